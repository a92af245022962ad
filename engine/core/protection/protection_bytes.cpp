/*
 * Implements the byte helpers: plain loops for XOR, comparison and byte swaps, std::rotl and
 * std::rotr for rotation, a linear-congruential overwrite, a time-based seed, and wipes that write
 * through volatile pointers.
 */
#include "engine/core/protection/protection_bytes.h"

#include <bit>
#include <cstring>

#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"

namespace zeb {

void XorBuffersTo(const void* a, const void* b, std::int32_t count, void* dest) {
    const auto* pa = static_cast<const std::uint8_t*>(a);
    const auto* pb = static_cast<const std::uint8_t*>(b);
    auto* pd = static_cast<std::uint8_t*>(dest);
    for (std::int32_t i = 0; i < count; ++i) pd[i] = static_cast<std::uint8_t>(pa[i] ^ pb[i]);
}

// Bytes are widened to int before subtracting, so 0x01 against 0xFF gives -254 and the sign gives
// the order.
std::int32_t CompareMemBytes(const void* a, const void* b, std::int32_t size) {
    const auto* pa = static_cast<const std::uint8_t*>(a);
    const auto* pb = static_cast<const std::uint8_t*>(b);
    for (std::int32_t i = 0; i < size; ++i) {
        if (pa[i] != pb[i])
            return static_cast<std::int32_t>(pa[i]) - static_cast<std::int32_t>(pb[i]);
    }
    return 0;
}

std::uint32_t SwapBytes32(std::uint32_t value) {
    // e.g. 0x11223344 becomes 0x44332211.
    return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) |
           (value << 24);
}

void SwapBytes32Buffer(const void* source, void* dest, std::int32_t count) {
    const auto* ps = static_cast<const std::uint8_t*>(source);
    auto* pd = static_cast<std::uint8_t*>(dest);
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint32_t word;
        // memcpy copes with unaligned words, and each word is read before it is written, so dest
        // may equal source.
        std::memcpy(&word, ps + 4 * static_cast<std::ptrdiff_t>(i), 4);
        word = SwapBytes32(word);
        std::memcpy(pd + 4 * static_cast<std::ptrdiff_t>(i), &word, 4);
    }
}

std::uint32_t RotateLeft32(std::uint32_t value, std::uint32_t n) {
    // n is masked first: n = 33 rotates by 1, and n = 32 by 0.
    return std::rotl(value, static_cast<int>(n & 31u));
}

std::uint32_t RotateRight32(std::uint32_t value, std::uint32_t n) {
    return std::rotr(value, static_cast<int>(n & 31u));
}

std::uint32_t RandomOverwriteBuffer(std::uint32_t seed, void* buffer, std::int32_t length) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    for (std::int32_t i = 0; i < length; ++i) {
        // Only the low byte takes the buffer byte, so the bytes written depend on the data
        // overwritten; returning the seed lets a following call continue the sequence.
        seed = (seed & 0xFFFFFF00u) | ((seed ^ p[i]) & 0xFFu);
        seed = seed * 134775813u + 1u;
        p[i] = static_cast<std::uint8_t>(seed >> 24);
    }
    return seed;
}

std::uint32_t GetTimeSeed(rtl::Clock& clock) {
    int hour = 0, minute = 0, second = 0, msec = 0;
    rtl::DecodeTime(clock.Now(), hour, minute, second, msec);
    // A day has at most 86,399,999 milliseconds, which fits in 32 bits before both halves of the
    // counter are mixed in.
    auto seed = static_cast<std::uint32_t>(((hour * 60 + minute) * 60 + second) * 1000 + msec);
    const auto counter = static_cast<std::uint64_t>(clock.PerformanceCounter());
    return seed ^ static_cast<std::uint32_t>(counter) ^ static_cast<std::uint32_t>(counter >> 32);
}

void SecureFill(void* buffer, std::size_t count, std::uint8_t value) {
    // Writes through a volatile pointer: a plain memset before a free or a
    // refill may be removed by the optimiser.
    volatile auto* p = static_cast<volatile std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < count; ++i) p[i] = value;
}

void WipeString(std::string& text) {
    // Covers the whole capacity: a shorter text may have left older bytes
    // behind in the same storage.
    text.resize(text.capacity());
    SecureZero(text.data(), text.size());
    text.clear();
}

}  // namespace zeb
