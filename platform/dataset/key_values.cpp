/*
 * Turns the key values of a search into the variant kind of the field they are compared with, then
 * tests a field value against such a key. ConvertToFieldType picks one conversion per field type.
 * Integer types go through IntegerKey, which also range-checks the key, and any rtl::Exception
 * raised by a conversion becomes nullopt. KeyValueMatches then compares in one of three ways:
 * wide-string fields with FoldWide case folding, other text values with the rtl text helpers, and
 * everything else by variant value, with any exception read as no match.
 */
#include "platform/dataset/key_values.h"

#include <limits>
#include <string>

#include "platform/rtl/codec.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/text_case.h"

namespace db {

namespace {

// Only these two text kinds get text parsing; every other kind goes through the variant's own
// 64-bit conversion.
bool IsTextKind(rtl::TVarType type) {
    return type == rtl::varString || type == rtl::varOleStr;
}

// An integer key within [low, high]; texts must be integers, not just numbers,
// so "1.5" finds no record instead of the record with 2.
std::optional<rtl::Variant> IntegerKey(const rtl::Variant& key, std::int64_t low,
                                       std::int64_t high) {
    std::int64_t value = 0;
    if (IsTextKind(key.VarType())) {
        std::string text = key.AsString();
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (!rtl::TryStrToInt64(text, value)) return std::nullopt;
    } else {
        // If AsInt64 throws, the exception reaches ConvertToFieldType's catch and the key becomes
        // nullopt.
        value = key.AsInt64();
    }
    if (value < low || value > high) return std::nullopt;
    // Keys of types whose upper limit fits 32 bits become 32-bit variants: for ftWord, "700" gives
    // 700, while "70000" already failed the range check. ftLargeint keys stay 64-bit.
    if (high <= std::numeric_limits<std::int32_t>::max())
        return rtl::Variant(static_cast<std::int32_t>(value));
    return rtl::Variant::FromInt64(value);
}

// Case fold of UTF-16 text for the characters that have a Windows-1252 capital.
std::u16string FoldWide(std::u16string_view text) {
    std::u16string result(text);
    for (char16_t& c : result) {
        // Code points below 0x100 are mapped through Windows-1252, uppercased there and mapped
        // back, so 'a' and 'A' fold to the same character.
        if (c < 0x100) {
            const char ansi = rtl::WideCharToAnsi(c);
            c = rtl::AnsiCharToWide(rtl::AnsiUpperChar(ansi));
        } else if (c == 0x0161 || c == 0x0153 || c == 0x017E) {
            c = static_cast<char16_t>(c - 1);  // š œ ž
        }
    }
    return result;
}

}  // namespace

std::optional<rtl::Variant> ConvertToFieldType(const rtl::Variant& key, TFieldType type) {
    // Null, Empty and array keys never reach the conversions below.
    if (key.IsNullOrEmpty() || key.IsArray()) return std::nullopt;
    try {
        switch (type) {
            case TFieldType::ftString:
            case TFieldType::ftFixedChar:
            case TFieldType::ftGuid:
            case TFieldType::ftMemo:
            case TFieldType::ftFmtMemo:
                // GUIDs and memos are compared as narrow text, like plain strings.
                return rtl::Variant(key.AsString());
            case TFieldType::ftWideString:
                return rtl::Variant(key.AsWideString());
            case TFieldType::ftSmallint:
                return IntegerKey(key, -32768, 32767);
            case TFieldType::ftWord:
                return IntegerKey(key, 0, 65535);
            case TFieldType::ftInteger:
            case TFieldType::ftAutoInc:
                return IntegerKey(key, std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max());
            case TFieldType::ftLargeint:
                return IntegerKey(key, std::numeric_limits<std::int64_t>::min(),
                                  std::numeric_limits<std::int64_t>::max());
            case TFieldType::ftFloat:
            case TFieldType::ftBCD:
                // BCD keys become doubles, the same kind as float keys.
                return rtl::Variant(key.AsDouble());
            case TFieldType::ftCurrency:
                return rtl::Variant(key.AsCurrency());
            case TFieldType::ftBoolean:
                return rtl::Variant(key.AsBoolean());
            case TFieldType::ftDate:
            case TFieldType::ftTime:
            case TFieldType::ftDateTime:
            case TFieldType::ftTimeStamp:
                return rtl::Variant::FromDate(key.AsDateTime());
            default:
                // Any type not listed keeps the key in its own kind, and KeyValueMatches then
                // compares by value.
                return key;
        }
    } catch (const rtl::Exception&) {
        // A key that does not convert cannot match any value of the field.
        return std::nullopt;
    }
}

bool KeyValueMatches(const rtl::Variant& field_value, const rtl::Variant& key, TFieldType type,
                     TLocateOptions options) {
    // With a Null key, a Null field value matches and any other value does not.
    if (key.IsNullOrEmpty()) return field_value.IsNullOrEmpty();
    if (field_value.IsNullOrEmpty()) return false;
    const bool case_insensitive = HasOption(options, TLocateOption::loCaseInsensitive);
    const bool partial = HasOption(options, TLocateOption::loPartialKey);
    try {
        if (type == TFieldType::ftWideString) {
            std::u16string value = field_value.AsWideString();
            std::u16string wanted = key.AsWideString();
            if (case_insensitive) {
                value = FoldWide(value);
                wanted = FoldWide(wanted);
            }
            // A wanted text longer than the value makes the substring compare fail: value "Sm"
            // with wanted "Smith" gives false, and "Smith" with "Sm" gives true.
            if (partial)
                return value.compare(0, wanted.size(), wanted) == 0 &&
                       value.size() >= wanted.size();
            return value == wanted;
        }
        // The branch depends on the value's variant kind, not on the field type, so any text value
        // compares as text.
        if (IsTextKind(field_value.VarType())) {
            const std::string value = field_value.AsString();
            const std::string wanted = key.AsString();
            if (partial) {
                return case_insensitive ? rtl::StartsWithText(value, wanted)
                                        : value.starts_with(wanted);
            }
            return case_insensitive ? rtl::SameText(value, wanted) : value == wanted;
        }
        // Only an exact vrEqual counts; unordered or differing results do not match.
        return rtl::VarCompareValue(field_value, key) == rtl::TVariantRelationship::vrEqual;
    } catch (const rtl::Exception&) {
        return false;
    }
}

}  // namespace db
