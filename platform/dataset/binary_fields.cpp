/*
 * Converts byte-field values between strings, variant byte arrays and the record buffer. The
 * shared TBinaryField conversions all go through ReadBytes and WriteBytes. The fixed-size and
 * length-prefixed subclasses implement these over GetData and SetData on a zeroed buffer of
 * BufferSize bytes.
 */
#include "platform/dataset/binary_fields.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dataset/database_error.h"
#include "platform/dataset/dataset_messages.h"

namespace db {

TBinaryField::TBinaryField(TFieldType type, int size) : TField(type, size) {}

std::string TBinaryField::GetAsString() const {
    std::string bytes;
    ReadBytes(bytes);
    return bytes;
}

void TBinaryField::SetAsStringValue(std::string_view value) {
    WriteBytes(value);
}

rtl::Variant TBinaryField::GetAsVariant() const {
    std::string bytes;
    ReadBytes(bytes);
    // For an empty value the bounds are 0 and -1.
    rtl::Variant result = rtl::VarArrayCreate(0, static_cast<int>(bytes.size()) - 1);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        result[static_cast<int>(i)] = rtl::Variant::FromByte(static_cast<std::uint8_t>(bytes[i]));
    }
    return result;
}

void TBinaryField::SetVarValue(const rtl::Variant& value) {
    if (!value.IsArray()) {
        WriteBytes(value.AsString());
        return;
    }
    std::string bytes;
    // An element outside 0..255, such as 256 or -1, goes to DatabaseErrorFmt before WriteBytes
    // runs; a non-array variant is written as its text.
    for (int i = value.ArrayLowBound(); i <= value.ArrayHighBound(); ++i) {
        const std::int32_t byte = value[i].AsInteger();
        if (byte < 0 || byte > 255) DatabaseErrorFmt(msg::kFieldValueError, {DisplayName()});
        bytes.push_back(static_cast<char>(byte));
    }
    WriteBytes(bytes);
}

// Shows the type name in parentheses rather than the bytes, whatever display_text asks for.
void TBinaryField::GetText(std::string& text, bool) const {
    text = "(";
    text += FieldTypeName(DataType());
    text += ")";
}

TBytesField::TBytesField() : TBinaryField(TFieldType::ftBytes, 16) {}

bool TBytesField::ReadBytes(std::string& bytes) const {
    // Holds at least one byte, so data() points at storage even when BufferSize is zero.
    std::vector<char> buffer(std::max(BufferSize(), 1), '\0');
    if (!GetData(buffer.data())) {
        bytes.clear();
        return false;
    }
    // A read always yields StorageSize bytes, padding zeros included; a negative size gives an
    // empty string.
    bytes.assign(buffer.data(), static_cast<std::size_t>(std::max(StorageSize(), 0)));
    return true;
}

void TBytesField::WriteBytes(std::string_view bytes) {
    std::vector<char> buffer(std::max(BufferSize(), 1), '\0');
    // Copies at most StorageSize bytes and lets the zeroed buffer pad the rest, so with
    // StorageSize 16 a 20-byte value keeps its first 16 bytes and a 3-byte value gets 13 zeros.
    std::memcpy(buffer.data(), bytes.data(),
                std::min<std::size_t>(bytes.size(), std::max(StorageSize(), 0)));
    SetData(buffer.data());
}

TVarBytesField::TVarBytesField() : TBinaryField(TFieldType::ftVarBytes, 16) {}

int TVarBytesField::DataSize() const {
    return FieldDataSize(TFieldType::ftVarBytes, Size());
}

bool TVarBytesField::ReadBytes(std::string& bytes) const {
    std::vector<char> buffer(BufferSize(), '\0');
    if (!GetData(buffer.data())) {
        bytes.clear();
        return false;
    }
    std::uint16_t length = 0;
    // The first two bytes hold the length in host byte order, and the bytes follow them.
    std::memcpy(&length, buffer.data(), 2);
    // A stored length beyond the buffer is damage; read no further than it.
    const std::size_t available = buffer.size() - 2;
    bytes.assign(buffer.data() + 2, std::min<std::size_t>(length, available));
    return true;
}

void TVarBytesField::WriteBytes(std::string_view bytes) {
    std::vector<char> buffer(BufferSize(), '\0');
    // The length is the smallest of the value's size, StorageSize and 65535, so it fits the
    // two-byte prefix; with StorageSize 16 a 40-byte value stores length 16 and its first 16
    // bytes.
    const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(
        {bytes.size(), static_cast<std::size_t>(std::max(StorageSize(), 0)), 0xFFFF}));
    std::memcpy(buffer.data(), &length, 2);
    std::memcpy(buffer.data() + 2, bytes.data(), length);
    SetData(buffer.data());
}

}  // namespace db
