/*
 * Loads and stores fixed-width little-endian values at any address, whatever the host's byte
 * order. LoadLE and StoreLE copy through memcpy, so the pointer needs no alignment. On a
 * big-endian host they reverse the bytes of a local copy. The named wrappers fix the width and
 * signedness of each field, so callers never spell out a template argument. The 80-bit extended
 * form is declared here and converted by hand in byte_order.cpp.
 */
#pragma once
// Little-endian access to unaligned bytes. Every stored form is read and written
// field by field through these helpers; no struct is ever cast over a buffer.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace zeb {

// The swap below handles only the two pure orders, so a mixed-endian host fails to compile instead
// of reading fields wrongly.
static_assert(std::endian::native == std::endian::little ||
              std::endian::native == std::endian::big);

template <typename T>
requires(std::is_arithmetic_v<T> || std::is_enum_v<T>) inline T LoadLE(const void* source) {
    // Copying into a local first means the source pointer may be unaligned or point into any byte
    // buffer.
    T value;
    std::memcpy(&value, source, sizeof(T));
    // Single bytes need no swap. On a little-endian host the memcpy above already gave the value,
    // so this block compiles away.
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        // Reverses in place. For 4 bytes it swaps 0 with 3 and 1 with 2, so stored bytes 01 02 03
        // 04 read as 0x04030201.
        for (std::size_t i = 0; i < sizeof(T) / 2; ++i)
            std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
        std::memcpy(&value, bytes, sizeof(T));
    }
    return value;
}

template <typename T>
requires(std::is_arithmetic_v<T> || std::is_enum_v<T>) inline void StoreLE(void* destination,
                                                                           T value) {
    // The reversal works on a local copy, so the caller's value is never changed. The destination
    // gets exactly sizeof(T) bytes either way.
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (std::size_t i = 0; i < sizeof(T) / 2; ++i)
            std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
        std::memcpy(destination, bytes, sizeof(T));
    } else {
        std::memcpy(destination, &value, sizeof(T));
    }
}

inline std::uint8_t LoadU8(const void* p) {
    return LoadLE<std::uint8_t>(p);
}
inline std::int8_t LoadI8(const void* p) {
    return LoadLE<std::int8_t>(p);
}
inline std::uint16_t LoadU16(const void* p) {
    return LoadLE<std::uint16_t>(p);
}
inline std::int16_t LoadI16(const void* p) {
    return LoadLE<std::int16_t>(p);
}
inline std::uint32_t LoadU32(const void* p) {
    return LoadLE<std::uint32_t>(p);
}
inline std::int32_t LoadI32(const void* p) {
    return LoadLE<std::int32_t>(p);
}
inline std::uint64_t LoadU64(const void* p) {
    return LoadLE<std::uint64_t>(p);
}
inline std::int64_t LoadI64(const void* p) {
    return LoadLE<std::int64_t>(p);
}
inline float LoadF32(const void* p) {
    return LoadLE<float>(p);
}
inline double LoadF64(const void* p) {
    return LoadLE<double>(p);
}

inline void StoreU8(void* p, std::uint8_t v) {
    StoreLE(p, v);
}
inline void StoreI8(void* p, std::int8_t v) {
    StoreLE(p, v);
}
inline void StoreU16(void* p, std::uint16_t v) {
    StoreLE(p, v);
}
inline void StoreI16(void* p, std::int16_t v) {
    StoreLE(p, v);
}
inline void StoreU32(void* p, std::uint32_t v) {
    StoreLE(p, v);
}
inline void StoreI32(void* p, std::int32_t v) {
    StoreLE(p, v);
}
inline void StoreU64(void* p, std::uint64_t v) {
    StoreLE(p, v);
}
inline void StoreI64(void* p, std::int64_t v) {
    StoreLE(p, v);
}
inline void StoreF32(void* p, float v) {
    StoreLE(p, v);
}
inline void StoreF64(void* p, double v) {
    StoreLE(p, v);
}

// 80-bit x87 extended values: 64-bit mantissa with explicit integer bit, then
// sign and 15-bit exponent. Converted explicitly so the stored form never
// depends on the compiler's long double.
void StoreExtended(void* destination, long double value);
long double LoadExtended(const void* source);

}  // namespace zeb
