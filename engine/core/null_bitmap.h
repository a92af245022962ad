#pragma once
// Bits of a byte buffer: bit i lives in byte i / 8 at bit position i % 8,
// least significant bit first. Every null bitmap of a record (bit set = the
// field is NULL) and the bit array use this numbering.

#include <cstdint>

namespace zeb {

inline bool GetBufferBit(std::int32_t index, const void* buffer) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    return (bytes[index >> 3] >> (index & 7)) & 1u;
}

inline void SetBufferBit(bool value, std::int32_t index, void* buffer) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    const auto mask = static_cast<std::uint8_t>(1u << (index & 7));
    if (value) {
        bytes[index >> 3] |= mask;
    } else {
        bytes[index >> 3] &= static_cast<std::uint8_t>(~mask);
    }
}

// Bytes of a null bitmap for field_count fields: ceil(field_count / 8).
constexpr std::int32_t NullBitmapSize(std::int32_t field_count) {
    return field_count / 8 + (field_count % 8 != 0 ? 1 : 0);
}

}  // namespace zeb
