/*
 * Computes journal checksums as CRC-32C over 1 KiB blocks: each block's CRC register starts from
 * the inverted seed, and the registers are fed, as little-endian bytes, into a second CRC-32C
 * register whose inverse is the sum. The portable path uses eight 256-entry tables built at
 * compile time and takes eight bytes a step. On x86-64 under GCC or Clang, a one-time processor
 * check selects the SSE4.2 path instead. That path runs four blocks in parallel lanes and folds
 * their registers into the sum two at a time through one 64-bit CRC instruction, which takes the
 * bytes in the same little-endian order that Feed does.
 */
#include "engine/storage/disk/journal_checksum.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <nmmintrin.h>
#define TORVANE_JOURNAL_CRC_HARDWARE 1
#endif

namespace zeb {

namespace {

constexpr std::uint32_t kCastagnoli = 0x82F63B78u;  // reflected
constexpr std::size_t kBlock = 1024;
constexpr std::size_t kLanes = 4;

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
    Tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i;
        // One shift per bit of the byte, XOR-ing in the reflected polynomial when a 1 falls off:
        // t[0][i] is the register after byte i.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) != 0 ? kCastagnoli : 0u);
        t[0][i] = crc;
    }
    for (std::size_t k = 1; k < 8; ++k) {
        for (std::size_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
    }
    return t;
}

constexpr Tables kTables = MakeTables();

std::uint32_t LoadLE32(const std::uint8_t* p) noexcept {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The CRC register after the bytes (no inversion on either side).
std::uint32_t UpdateTable(std::uint32_t crc, const std::uint8_t* p, std::size_t n) noexcept {
    const Tables& t = kTables;
    for (; n >= 8; p += 8, n -= 8) {
        // The register lines up with the first four input bytes, so it is XOR-ed into them; the
        // next four bytes are taken as they are.
        const std::uint32_t lo = LoadLE32(p) ^ crc;
        const std::uint32_t hi = LoadLE32(p + 4);
        // The first byte of the step is followed by seven more and uses t[7]; the last byte uses
        // t[0].
        crc = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^
              t[4][lo >> 24] ^ t[3][hi & 0xFFu] ^ t[2][(hi >> 8) & 0xFFu] ^
              t[1][(hi >> 16) & 0xFFu] ^ t[0][hi >> 24];
    }
    // Fewer than eight bytes are left; these go through the byte-wise table one at a time.
    for (; n > 0; ++p, --n) crc = t[0][(crc ^ *p) & 0xFFu] ^ (crc >> 8);
    return crc;
}

using Update = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::size_t) noexcept;

// Streams a block's CRC register, stored little-endian, into the running
// register of the sum.
std::uint32_t Feed(std::uint32_t sum, std::uint32_t block_crc, Update update) noexcept {
    // Feeding the register's bytes low first matches the hardware path, which feeds the 32-bit
    // value directly.
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(block_crc), static_cast<std::uint8_t>(block_crc >> 8),
        static_cast<std::uint8_t>(block_crc >> 16), static_cast<std::uint8_t>(block_crc >> 24)};
    return update(sum, bytes, sizeof bytes);
}

// The sum of the blocks one at a time: each block's CRC register starts from
// the seed, and the registers are summed up as a CRC of their own.
std::uint32_t SumBlocks(std::uint32_t seed, const std::uint8_t* bytes, std::size_t size,
                        Update update) noexcept {
    std::uint32_t sum = ~seed;
    // Example: 2500 bytes make blocks of 1024, 1024 and 452. With 0 bytes the loop does not run
    // and the result is ~~seed, which is the seed.
    for (std::size_t at = 0; at < size; at += kBlock) {
        const std::size_t n = size - at < kBlock ? size - at : kBlock;
        const std::uint32_t block = update(~seed, bytes + at, n);
        sum = Feed(sum, block, update);
    }
    return ~sum;
}

#ifdef TORVANE_JOURNAL_CRC_HARDWARE

__attribute__((target("sse4.2"))) std::uint32_t UpdateHardware(std::uint32_t crc,
                                                               const std::uint8_t* p,
                                                               std::size_t n) noexcept {
    // The 64-bit instruction keeps its result in the low 32 bits; memcpy reads the unaligned
    // words.
    std::uint64_t c = crc;
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        c = _mm_crc32_u64(c, word);
    }
    auto c32 = static_cast<std::uint32_t>(c);
    for (; n > 0; ++p, --n) c32 = _mm_crc32_u8(c32, *p);
    return c32;
}

// Four whole blocks side by side: the instruction's latency is spent on the
// other three lanes.
__attribute__((target("sse4.2"))) void FourBlocks(std::uint32_t seed, const std::uint8_t* p,
                                                  std::uint32_t* crcs) noexcept {
    // The caller must supply four whole blocks (4096 bytes); lane a reads block 0, b block 1, c
    // block 2 and d block 3.
    std::uint64_t a = ~seed, b = ~seed, c = ~seed, d = ~seed;
    const auto word = [](const std::uint8_t* at) {
        std::uint64_t w;
        std::memcpy(&w, at, sizeof w);
        return w;
    };
    // Eight words a lane each round: the loop's own instructions (step,
    // compare, branch) come once per 256 bytes.
    for (std::size_t i = 0; i < kBlock; i += 64) {
        for (std::size_t k = 0; k < 64; k += 8) {
            a = _mm_crc32_u64(a, word(p + i + k));
            b = _mm_crc32_u64(b, word(p + kBlock + i + k));
            c = _mm_crc32_u64(c, word(p + 2 * kBlock + i + k));
            d = _mm_crc32_u64(d, word(p + 3 * kBlock + i + k));
        }
    }
    crcs[0] = static_cast<std::uint32_t>(a);
    crcs[1] = static_cast<std::uint32_t>(b);
    crcs[2] = static_cast<std::uint32_t>(c);
    crcs[3] = static_cast<std::uint32_t>(d);
}

__attribute__((target("sse4.2"))) std::uint32_t SumHardware(std::uint32_t seed,
                                                            const std::uint8_t* bytes,
                                                            std::size_t size) noexcept {
    std::uint32_t crcs[kLanes];
    // The blocks' CRCs go into the sum as their little-endian bytes would.
    std::uint64_t sum = ~seed;
    std::size_t at = 0;
    // Four-block rounds run while at least 4096 bytes remain. With 5000 bytes, one round takes
    // 4096 and one short block of 904 follows.
    for (; size - at >= kLanes * kBlock; at += kLanes * kBlock) {
        FourBlocks(seed, bytes + at, crcs);
        // Equal to feeding crcs[0] and then crcs[1], four bytes each, low byte first.
        sum = _mm_crc32_u64(sum, crcs[0] | static_cast<std::uint64_t>(crcs[1]) << 32);
        sum = _mm_crc32_u64(sum, crcs[2] | static_cast<std::uint64_t>(crcs[3]) << 32);
    }
    for (; at < size; at += kBlock) {
        const std::size_t n = size - at < kBlock ? size - at : kBlock;
        const std::uint32_t block = UpdateHardware(~seed, bytes + at, n);
        // Blocks that fall outside whole rounds, the last possibly short, are fed one register at
        // a time.
        sum = _mm_crc32_u32(static_cast<std::uint32_t>(sum), block);
    }
    return ~static_cast<std::uint32_t>(sum);
}

// SumHardware of 8 bytes: one block, summed up.
__attribute__((target("sse4.2"))) std::uint32_t HeadSumHardware(std::uint32_t seed,
                                                                const std::uint8_t* head) noexcept {
    std::uint64_t word;
    std::memcpy(&word, head, sizeof word);
    // The 8-byte head is exactly one word, so its block register takes a single instruction
    // starting from the inverted seed.
    const auto block = static_cast<std::uint32_t>(_mm_crc32_u64(~seed, word));
    // The sum register also starts from the inverted seed and takes the block register once;
    // inverting it gives the seed for the bytes that follow.
    return ~_mm_crc32_u32(~seed, block);
}

bool HasHardwareCRC() noexcept {
    // The processor's features are read here, whenever the first commit
    // comes (also from a constructor that runs before main).
    static const bool has = [] {
        __builtin_cpu_init();
        // The check runs once; a function-local static is initialized once, even under concurrent
        // first calls.
        return __builtin_cpu_supports("sse4.2") != 0;
    }();
    return has;
}

#endif

}  // namespace

std::uint32_t JournalChecksumPortable(std::uint32_t seed, const std::uint8_t* bytes,
                                      std::size_t size) noexcept {
    return SumBlocks(seed, bytes, size, UpdateTable);
}

std::uint32_t JournalChecksum(std::uint32_t seed, const std::uint8_t* bytes,
                              std::size_t size) noexcept {
#ifdef TORVANE_JOURNAL_CRC_HARDWARE
    // The result does not depend on the path taken, so journals written on either machine check
    // the same.
    if (HasHardwareCRC()) return SumHardware(seed, bytes, size);
#endif
    return JournalChecksumPortable(seed, bytes, size);
}

std::uint32_t JournalChecksumAfterHead(std::uint32_t seed, const std::uint8_t* head,
                                       const std::uint8_t* bytes, std::size_t size) noexcept {
#ifdef TORVANE_JOURNAL_CRC_HARDWARE
    if (HasHardwareCRC()) return SumHardware(HeadSumHardware(seed, head), bytes, size);
#endif
    // Two table passes give what the hardware path gets from HeadSumHardware followed by
    // SumHardware.
    return JournalChecksumPortable(JournalChecksumPortable(seed, head, 8), bytes, size);
}

std::uint32_t CRC32C(const std::uint8_t* bytes, std::size_t size) noexcept {
    // A single pass over the bytes with no blocks, so for the same bytes it differs from
    // JournalChecksum.
    return ~UpdateTable(~0u, bytes, size);
}

}  // namespace zeb
