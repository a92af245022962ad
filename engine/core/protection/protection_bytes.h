#pragma once
// Byte helpers of the cipher library: XOR of buffers, byte comparison, byte-order
// reversal and rotation of 32-bit words, the pseudo-random overwrite used when
// feedback or digests are wiped, and the wipe of key material.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/rtl/clock.h"

namespace zeb {

// dest[i] = a[i] xor b[i] for count bytes; dest may be a or b.
void XorBuffersTo(const void* a, const void* b, std::int32_t count, void* dest);

// 0 when the first size bytes are equal, else the unsigned difference
// a[i] - b[i] of the first differing bytes.
std::int32_t CompareMemBytes(const void* a, const void* b, std::int32_t size);

// Reverses the byte order of a 32-bit word, or of count words from source to
// dest (dest may be source).
std::uint32_t SwapBytes32(std::uint32_t value);
void SwapBytes32Buffer(const void* source, void* dest, std::int32_t count);

// Rotation by n mod 32.
std::uint32_t RotateLeft32(std::uint32_t value, std::uint32_t n);
std::uint32_t RotateRight32(std::uint32_t value, std::uint32_t n);

// Per byte: the seed's low byte becomes (low byte xor buffer byte), the seed
// steps as seed * 134775813 + 1, and the buffer byte becomes the seed's high
// byte. Returns the last seed.
std::uint32_t RandomOverwriteBuffer(std::uint32_t seed, void* buffer, std::int32_t length);

// Milliseconds of the wall-clock day mixed with the performance counter, both
// read from the clock given.
std::uint32_t GetTimeSeed(rtl::Clock& clock = rtl::SystemClock::Instance());

// Overwrites count bytes with value in a way the compiler cannot drop as a dead
// store: key material must really leave memory.
void SecureFill(void* buffer, std::size_t count, std::uint8_t value);
inline void SecureZero(void* buffer, std::size_t count) {
    SecureFill(buffer, count, 0);
}

// Zeroes every byte the string's storage holds, then empties it; used for
// passwords and key texts that are about to be dropped.
void WipeString(std::string& text);

}  // namespace zeb
