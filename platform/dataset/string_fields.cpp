/*
 * Stores text fields in the record buffer and converts between their text and other value kinds.
 * TStringField reads the buffer through ReadText and writes it through SetAsStringValue. Every
 * other getter and setter of TStringField goes through GetAsString or SetAsString with an rtl
 * conversion, so numbers, dates and booleans are stored as their text. TWideStringField works the
 * same way with UTF-16 code units and converts 8-bit text with AnsiToWide and WideToAnsi.
 * TGuidField checks that a text parses as a GUID before it stores that text through TStringField.
 */
#include "platform/dataset/string_fields.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/dataset/database_error.h"
#include "platform/dataset/dataset_messages.h"
#include "platform/rtl/codec.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/guid.h"
#include "platform/rtl/number_text.h"

namespace db {

TStringField::TStringField() : TField(TFieldType::ftString, 20) {}

TStringField::TStringField(TFieldType type, int size) : TField(type, size) {}

void TStringField::SetFixedChar(bool value) {
    CheckInactive();
    Touch();
    SetDataType(value ? TFieldType::ftFixedChar : TFieldType::ftString);
}

bool TStringField::ReadText(std::string& text) const {
    // Most texts are short: their buffer lives on the stack, not the heap.
    constexpr std::size_t kShort = 256;
    std::array<char, kShort> small{};
    std::vector<char> large;
    // One byte beyond the field's buffer keeps a terminator: BufferSize 20 reads into 21 stack
    // bytes, BufferSize 300 into a 301-byte heap vector, and a negative size counts as 0.
    const std::size_t size = static_cast<std::size_t>(std::max(BufferSize(), 0)) + 1;
    char* buffer = small.data();
    if (size > kShort) {
        large.assign(size, '\0');
        buffer = large.data();
    }
    // A null value reads as "" and answers false; GetAsString ignores the answer, so null and
    // empty look alike there.
    if (!GetData(buffer)) {
        text.clear();
        return false;
    }
    // The terminator is guaranteed by the extra byte even if the stored value
    // lacks one.
    text.assign(buffer, strnlen(buffer, size));
    // Only trailing blanks are removed: "AB   " reads as "AB", while "  AB" is kept as it is.
    if (FixedChar()) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
    }
    return true;
}

std::string TStringField::GetAsString() const {
    std::string text;
    ReadText(text);
    return text;
}

void TStringField::SetAsStringValue(std::string_view value) {
    // The buffer starts zeroed, so a shorter value leaves zeros after it in the record.
    std::vector<char> buffer(BufferSize(), '\0');
    // Values longer than the field are cut, as the column cannot hold them.
    const std::size_t length = std::min<std::size_t>(value.size(), std::max(StorageSize(), 0));
    // An embedded zero ends the value, as it would in the record.
    const std::size_t stored = std::min(length, std::string_view(value.data(), length).find('\0'));
    // If StorageSize is 5, "Hello world" stores "Hello".
    std::memcpy(buffer.data(), value.data(), stored);
    SetData(buffer.data());
}

std::u16string TStringField::GetAsWideString() const {
    return rtl::AnsiToWide(GetAsString());
}

void TStringField::SetAsWideStringValue(std::u16string_view value) {
    SetAsString(rtl::WideToAnsi(value));
}

std::int32_t TStringField::GetAsInteger() const {
    return rtl::StrToInt(GetAsString());
}

void TStringField::SetAsIntegerValue(std::int32_t value) {
    SetAsString(rtl::IntToStr(value));
}

std::int64_t TStringField::GetAsLargeInt() const {
    return rtl::StrToInt64(GetAsString());
}

void TStringField::SetAsLargeIntValue(std::int64_t value) {
    SetAsString(rtl::IntToStr(value));
}

double TStringField::GetAsFloat() const {
    return static_cast<double>(rtl::StrToFloat(GetAsString()));
}

void TStringField::SetAsFloatValue(double value) {
    SetAsString(rtl::FloatToStr(value));
}

rtl::Currency TStringField::GetAsCurrency() const {
    return rtl::StrToCurr(GetAsString());
}

void TStringField::SetAsCurrencyValue(rtl::Currency value) {
    SetAsString(rtl::CurrToStr(value));
}

bool TStringField::GetAsBoolean() const {
    const std::string text = GetAsString();
    // Only the first character counts: "Yes", "true" and "T" are true, while "No", "1" and a null
    // value are false; the T or F written below reads back the same.
    return !text.empty() && (text[0] == 'T' || text[0] == 't' || text[0] == 'Y' || text[0] == 'y');
}

void TStringField::SetAsBooleanValue(bool value) {
    SetAsString(value ? "T" : "F");
}

rtl::TDateTime TStringField::GetAsDateTime() const {
    return rtl::StrToDateTime(GetAsString());
}

void TStringField::SetAsDateTimeValue(rtl::TDateTime value) {
    SetAsString(rtl::DateTimeToStr(value));
}

rtl::Variant TStringField::GetAsVariant() const {
    // A null value gives a Variant holding an empty string, since GetAsString answers "" for null.
    return rtl::Variant(GetAsString());
}

void TStringField::SetVarValue(const rtl::Variant& value) {
    SetAsString(rtl::VarToStr(value));
}

TWideStringField::TWideStringField() : TField(TFieldType::ftWideString, 20) {}

std::u16string TWideStringField::GetAsWideString() const {
    // BufferSize counts bytes and each UTF-16 unit takes two, so a 42-byte buffer holds 21 units;
    // one more zero unit ends the text when the stored value fills the buffer.
    const int units = BufferSize() / 2;
    std::vector<char16_t> buffer(units + 1, u'\0');
    if (!GetData(buffer.data())) return {};
    std::size_t length = 0;
    while (length < buffer.size() && buffer[length] != u'\0') ++length;
    return std::u16string(buffer.data(), length);
}

void TWideStringField::SetAsWideStringValue(std::u16string_view value) {
    std::vector<char16_t> buffer(BufferSize() / 2, u'\0');
    // At most StorageSize units are copied, an embedded zero unit ends the value earlier, and the
    // rest of the zeroed buffer stays zero.
    const std::size_t limit = std::min<std::size_t>(value.size(), std::max(StorageSize(), 0));
    std::size_t length = 0;
    while (length < limit && value[length] != u'\0') ++length;
    std::copy_n(value.data(), length, buffer.data());
    SetData(buffer.data());
}

std::string TWideStringField::GetAsString() const {
    return rtl::WideToAnsi(GetAsWideString());
}

void TWideStringField::SetAsStringValue(std::string_view value) {
    SetAsWideString(rtl::AnsiToWide(value));
}

rtl::Variant TWideStringField::GetAsVariant() const {
    return rtl::Variant(GetAsWideString());
}

void TWideStringField::SetVarValue(const rtl::Variant& value) {
    SetAsWideString(rtl::VarToWideStr(value));
}

TGuidField::TGuidField() : TStringField(TFieldType::ftGuid, 38) {}

void TGuidField::SetAsStringValue(std::string_view value) {
    // An empty text sets the field to null instead of being refused as a GUID.
    if (value.empty()) {
        Clear();
        return;
    }
    try {
        // The parse is only a check: its result is discarded and the text itself is stored as
        // given.
        rtl::StringToGUID(value);
    } catch (const rtl::EConvertError&) {
        // A text that does not parse is reported with the value and the field's display name.
        DatabaseErrorFmt(msg::kInvalidGuidValue, {value, DisplayName()});
    }
    TStringField::SetAsStringValue(value);
}

}  // namespace db
