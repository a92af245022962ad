/*
 * Copies one dataset field's value into another while bridging type differences that a plain
 * Assign would not handle. AssignFieldValue picks the first matching case in a fixed order:
 * VARBYTES sources, 64-bit integer sources, BLOB to BLOB, wide text into a BLOB, BLOB into wide
 * text, 64-bit integer destinations, and finally plain Assign. The three helpers in the anonymous
 * namespace hold the byte handling for the BLOB cases.
 */
#include "engine/frontend/components/field_value_copy.h"

#include <cstdint>
#include <string>

#include "platform/rtl/variant.h"

namespace zeb {

namespace {

using db::TFieldType;

// Both the source and the destination are tested through this one predicate, so every BLOB case
// follows whatever IsBlob counts as a BLOB.
bool BlobLike(const db::TField& field) {
    return field.IsBlob();
}

// The header a stored picture carries in front of its data.
std::string WithoutPictureHeader(std::string bytes) {
    // A value shorter than the 8-byte header cannot carry it and is returned unchanged.
    if (bytes.size() < 8) return bytes;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // The header fields are read little-endian, whatever the host's byte order is.
    const std::uint16_t first = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    const std::uint16_t second = static_cast<std::uint16_t>(p[2] | (p[3] << 8));
    const std::uint32_t length =
        static_cast<std::uint32_t>(p[4]) | (static_cast<std::uint32_t>(p[5]) << 8) |
        (static_cast<std::uint32_t>(p[6]) << 16) | (static_cast<std::uint32_t>(p[7]) << 24);
    // The header is dropped only when all three fields match, including a length equal to the
    // bytes after it. Example: for 20 bytes whose bytes 4 to 7 encode 12, the result is the last
    // 12 bytes; if they encode 13, all 20 bytes stay.
    if (first == 1 && second == 256 && length == bytes.size() - 8) bytes.erase(0, 8);
    return bytes;
}

// Each UTF-16 unit becomes two bytes, low byte first, so 'A' (0x0041) becomes 0x41 0x00 and the
// output is exactly twice the input length.
std::string WideToBytes(const std::u16string& text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (const char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    return bytes;
}

// This is the inverse of WideToBytes. It pairs bytes low-first, and a trailing odd byte is
// dropped: the three bytes 0x41 0x00 0x42 give the single character 'A'.
std::u16string BytesToWide(const std::string& bytes) {
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return text;
}

}  // namespace

void AssignFieldValue(const db::TField& source, db::TField& destination) {
    const TFieldType source_type = source.DataType();
    const TFieldType destination_type = destination.DataType();
    // VARBYTES is checked first, so such a source never reaches the BLOB or integer cases below.
    if (source_type == TFieldType::ftVarBytes) {
        const bool source_null = source.IsNull();
        const bool destination_null = destination.IsNull();
        // The destination is written only when the value would change: both null, or both non-null
        // with equal variants, leave it untouched.
        if (source_null && destination_null) return;
        if (!source_null && !destination_null && source.AsVariant() == destination.AsVariant())
            return;
        destination.Assign(source);
        return;
    }
    // A 64-bit source is read and written through the large-integer accessors, so its value is not
    // narrowed to 32 bits on the way.
    if (source_type == TFieldType::ftLargeint) {
        if (source.IsNull()) {
            destination.Clear();
        } else {
            destination.SetAsLargeInt(source.AsLargeInt());
        }
        return;
    }
    // A BLOB-to-BLOB copy goes through the byte string, so a stored picture header is removed on
    // the way.
    if (BlobLike(source) && BlobLike(destination)) {
        if (source.IsNull()) {
            destination.Clear();
        } else {
            destination.SetAsString(WithoutPictureHeader(source.AsString()));
        }
        return;
    }
    // A null source clears the destination in this branch and the ones below, instead of writing
    // an empty value.
    if (source_type == TFieldType::ftWideString && BlobLike(destination)) {
        if (source.IsNull()) {
            destination.Clear();
        } else {
            destination.SetAsString(WideToBytes(source.AsWideString()));
        }
        return;
    }
    if (BlobLike(source) && destination_type == TFieldType::ftWideString) {
        if (source.IsNull()) {
            destination.Clear();
        } else {
            destination.SetAsWideString(BytesToWide(source.AsString()));
        }
        return;
    }
    // This covers non-integer sources such as strings or floats going into a 64-bit field. The
    // source's own AsLargeInt does the conversion.
    if (destination_type == TFieldType::ftLargeint) {
        if (source.IsNull()) {
            destination.Clear();
        } else {
            destination.SetAsLargeInt(source.AsLargeInt());
        }
        return;
    }
    // Any pairing not matched above is left to the field's own Assign.
    destination.Assign(source);
}

}  // namespace zeb
