/*
 * Tests the engine's compression helpers: the CRC32 register, algorithm lookup by name, and
 * CompressBuffer and DecompressBuffer for zlib, bzip2 and PPM. The local Compress and Decompress
 * wrappers turn the out-parameter calls into value structs, so each test can compare byte vectors
 * directly. Round trips, known stream headers and byte-for-byte agreement with zlib's compress2
 * pin down the output format. The decompression tests treat the expected size as an upper bound,
 * watch the largest allocation, and feed in truncated, damaged and randomly mutated streams.
 */
#include "engine/core/compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/core/compression_test_inputs.h"
#include "tests/support/platform/allocation_watch.h"

namespace zeb {
namespace compression_test {

using namespace compression_test_inputs;
using Bytes = std::vector<std::uint8_t>;
using Alg = TZEBCompressionAlgorithm;

// The register arithmetic written out byte by byte, as the stored CRCs were
// computed.
std::uint32_t ReferenceCrc(std::uint32_t crc, const Bytes& data) {
    // The table is rebuilt on every call; entry i is byte i run through eight LSB-first shift
    // steps with the reflected CRC-32 polynomial.
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    // Neither the start value nor the result is inverted, so the caller's register passes straight
    // through, matching how CRC32 is expected to behave below.
    for (std::uint8_t b : data) crc = (crc >> 8) ^ table[(crc ^ b) & 0xFF];
    return crc;
}

struct Compressed {
    bool ok = false;
    Bytes bytes;
};

// The level is narrowed to uint8_t, so the out-of-range level 10 used below still arrives as 10.
Compressed Compress(Alg alg, int level, const Bytes& in) {
    std::unique_ptr<std::uint8_t[]> out;
    // Starting at -1 lets the checks below notice whether a failing call left the size untouched
    // or reset it.
    std::int64_t out_size = -1;
    Compressed result;
    result.ok = CompressBuffer(alg, static_cast<std::uint8_t>(level), in.data(),
                               static_cast<std::int64_t>(in.size()), out, out_size);
    if (result.ok) result.bytes.assign(out.get(), out.get() + out_size);
    // Success, a positive size and a non-null buffer must always come together; a failure leaves
    // out_size at zero or below.
    EXPECT_EQ(result.ok, out_size > 0);
    EXPECT_EQ(result.ok, out != nullptr);
    return result;
}

struct Decompressed {
    bool ok = false;
    std::int64_t size = 0;
    Bytes bytes;
};

// Size is in and out: it goes in as the caller's expectation and comes back as the bytes actually
// produced, or 0 after a failure.
Decompressed Decompress(Alg alg, const Bytes& in, std::int64_t expected) {
    std::unique_ptr<std::uint8_t[]> out;
    Decompressed result;
    result.size = expected;
    result.ok =
        DecompressBuffer(alg, in.data(), static_cast<std::int64_t>(in.size()), result.size, out);
    // Only result.size bytes are copied, which can be fewer than the expectation passed in.
    if (result.ok) result.bytes.assign(out.get(), out.get() + result.size);
    return result;
}

TEST(CRC32, StartsFromTheCallersValueWithoutInversion) {
    const Bytes abc = {'a', 'b', 'c'};
    EXPECT_EQ(CRC32(0, abc.data(), 3), 0xCA6598D0u);
    // The usual CRC-32 is the same register started from all ones and inverted.
    EXPECT_EQ(~CRC32(0xFFFFFFFFu, abc.data(), 3), 0x352441C2u);
    // It continues over pieces.
    EXPECT_EQ(CRC32(CRC32(0, abc.data(), 2), abc.data() + 2, 1), 0xCA6598D0u);

    // 70000 random bytes, checked from four start values including all ones, compare the library
    // against the byte-by-byte reference.
    const Bytes data = RandomBytes(70000);
    for (std::uint32_t start : {0u, 1u, 0x12345678u, 0xFFFFFFFFu}) {
        EXPECT_EQ(CRC32(start, data.data(), static_cast<std::int64_t>(data.size())),
                  ReferenceCrc(start, data));
    }
}

TEST(CRC32, MissingBufferOrEmptySizeKeepsTheValue) {
    const Bytes abc = {'a', 'b', 'c'};
    // A null buffer, a zero size and a negative size all return the start value unchanged.
    EXPECT_EQ(CRC32(0x1234u, nullptr, 10), 0x1234u);
    EXPECT_EQ(CRC32(0x1234u, abc.data(), 0), 0x1234u);
    EXPECT_EQ(CRC32(0x1234u, abc.data(), -1), 0x1234u);
}

TEST(CompressionAlgorithm, IsFoundByNameInAnyLetterCase) {
    // The match covers the whole string with case ignored: an unknown name, an empty string and a
    // trailing space all give None.
    const std::pair<const char*, Alg> cases[] = {
        {"bzip", Alg::BZIP}, {"Ppm", Alg::PPM},   {"ZLIB", Alg::ZLIB}, {"zLiB", Alg::ZLIB},
        {"NONE", Alg::None}, {"LZMA", Alg::None}, {"", Alg::None},     {"PPM ", Alg::None},
    };
    for (const auto& [name, alg] : cases)
        EXPECT_EQ(GetCompressionAlgorithmByName(name), alg) << name;
}

TEST(CompressBuffer, RoundTripsEveryAlgorithmAtEveryLevel) {
    const std::vector<Bytes> inputs = {MeasurementText(20000), RandomBytes(5000), Bytes{42},
                                       SensorSamples(7001)};
    for (Alg alg : {Alg::ZLIB, Alg::BZIP, Alg::PPM}) {
        // Zlib is tried from its stored mode at level 0 upward; the other two algorithms start at
        // 1.
        for (int level = alg == Alg::ZLIB ? 0 : 1; level <= 9; ++level) {
            for (std::size_t i = 0; i < inputs.size(); ++i) {
                const Compressed c = Compress(alg, level, inputs[i]);
                ASSERT_TRUE(c.ok) << int(alg) << "/" << level << "/" << i;
                const Decompressed d =
                    Decompress(alg, c.bytes, static_cast<std::int64_t>(inputs[i].size()));
                ASSERT_TRUE(d.ok) << int(alg) << "/" << level << "/" << i;
                EXPECT_EQ(d.bytes, inputs[i]) << int(alg) << "/" << level << "/" << i;
            }
        }
    }
}

TEST(CompressBuffer, StoresTheLibrariesOwnStreams) {
    const Bytes text = MeasurementText(3000);
    const Bytes zlib = Compress(Alg::ZLIB, 6, text).bytes;
    ASSERT_GE(zlib.size(), 2u);
    EXPECT_EQ(zlib[0], 0x78);  // RFC 1950 header, no framing of ours around it
    const Bytes bzip = Compress(Alg::BZIP, 9, text).bytes;
    ASSERT_GE(bzip.size(), 4u);
    // A bzip2 stream opens with "BZh" followed by the block-size digit, which equals the level
    // passed in, here 9.
    EXPECT_EQ(std::string(bzip.begin(), bzip.begin() + 4), "BZh9");
    const Bytes ppm = Compress(Alg::PPM, 2, text).bytes;
    ASSERT_GE(ppm.size(), 4u);
    EXPECT_EQ(ppm[1] >> 4, 6);  // variant G in the coder's header
}

// The deflate stream kept from one call to the next leaves nothing of an
// earlier input or level in the next output: the same input gives the same
// bytes as zlib's own one-shot compression, whatever came before.
TEST(CompressBuffer, ZlibOutputDoesNotDependOnEarlierCalls) {
    const std::vector<Bytes> inputs = {MeasurementText(20000), RandomBytes(5000), Bytes{42},
                                       SensorSamples(7001)};
    for (int round = 0; round < 2; ++round) {
        // Level 1 comes back after 9 and the list ends in stored mode, run twice, so any setting
        // left over from an earlier call would change the output.
        for (int level : {1, 6, 9, 1, 0}) {
            for (const Bytes& in : inputs) {
                // The compressBound result is zlib's worst-case output size, so compress2 cannot
                // run out of room.
                Bytes fresh(compressBound(static_cast<uLong>(in.size())));
                uLongf fresh_size = static_cast<uLongf>(fresh.size());
                ASSERT_EQ(compress2(fresh.data(), &fresh_size, in.data(),
                                    static_cast<uLong>(in.size()), level),
                          Z_OK);
                fresh.resize(fresh_size);
                EXPECT_EQ(Compress(Alg::ZLIB, level, in).bytes, fresh) << level;
            }
        }
    }
}

TEST(CompressBuffer, RefusesEmptyInputUnknownAlgorithmsAndLevelsOutOfRange) {
    const Bytes text = MeasurementText(100);
    for (Alg alg : {Alg::ZLIB, Alg::BZIP, Alg::PPM}) {
        std::unique_ptr<std::uint8_t[]> out;
        std::int64_t out_size = 5;
        // Zero input length fails and also resets out_size from 5 to 0.
        EXPECT_FALSE(CompressBuffer(alg, 5, text.data(), 0, out, out_size));
        EXPECT_EQ(out_size, 0);
        EXPECT_FALSE(Compress(alg, 10, text).ok);
    }
    EXPECT_FALSE(Compress(Alg::None, 5, text).ok);
    // A value cast to the enum that names no supported algorithm is refused just like None.
    EXPECT_FALSE(Compress(static_cast<Alg>(4), 5, text).ok);
    // Level 0 is zlib's stored mode; bzip2 and PPM take 1-9 only.
    EXPECT_TRUE(Compress(Alg::ZLIB, 0, text).ok);
    EXPECT_FALSE(Compress(Alg::BZIP, 0, text).ok);
    EXPECT_FALSE(Compress(Alg::PPM, 0, text).ok);
}

TEST(DecompressBuffer, NeverProducesMoreThanTheExpectedSize) {
    const Bytes text = MeasurementText(50000);
    const auto size = static_cast<std::int64_t>(text.size());
    for (Alg alg : {Alg::ZLIB, Alg::BZIP, Alg::PPM}) {
        const Bytes stream = Compress(alg, 5, text).bytes;
        // One byte short of the real size fails outright and reports size 0 rather than a partial
        // result.
        const Decompressed shorter = Decompress(alg, stream, size - 1);
        EXPECT_FALSE(shorter.ok) << int(alg);
        EXPECT_EQ(shorter.size, 0) << int(alg);
        const Decompressed exact = Decompress(alg, stream, size);
        EXPECT_TRUE(exact.ok && exact.bytes == text) << int(alg);
        // A larger expectation reports what the stream really holds.
        const Decompressed larger = Decompress(alg, stream, size + 1000);
        EXPECT_TRUE(larger.ok) << int(alg);
        EXPECT_EQ(larger.size, size) << int(alg);
        // An expected size of 0 fails even though the stream is valid.
        EXPECT_FALSE(Decompress(alg, stream, 0).ok) << int(alg);
    }
    // A tiny stream that inflates to megabytes stops at the expected size.
    const Bytes zeros(4 << 20, 0);
    for (Alg alg : {Alg::ZLIB, Alg::BZIP, Alg::PPM}) {
        const Bytes bomb = Compress(alg, 9, zeros).bytes;
        // The 4 MiB of zeros must compress below 40000 bytes, so the 4096-byte limit is what stops
        // the decoder.
        ASSERT_LT(bomb.size(), 40000u) << int(alg);
        EXPECT_FALSE(Decompress(alg, bomb, 4096).ok) << int(alg);
    }
}

// The expected size comes from a stored header and may be damaged: the
// decoders take memory as their output grows, not as it is claimed.
TEST(DecompressBuffer, TakesMemoryForWhatTheStreamHoldsNotForTheClaim) {
    const Bytes text = MeasurementText(3000);
    const std::int64_t claimed = std::int64_t{1} << 30;
    for (Alg alg : {Alg::ZLIB, Alg::BZIP, Alg::PPM}) {
        const Bytes stream = Compress(alg, 6, text).bytes;
        testing_support::AllocationWatch watch;
        const Decompressed d = Decompress(alg, stream, claimed);
        EXPECT_TRUE(d.ok && d.bytes == text) << int(alg);
        EXPECT_LT(watch.Largest(), std::size_t{16} << 20) << int(alg);
    }
    // Output that really is large still comes out whole.
    const Bytes zeros(3 << 20, 0);
    for (Alg alg : {Alg::ZLIB, Alg::BZIP, Alg::PPM}) {
        // With the same 1 GiB claim, 3 MiB of real output must still come back in full.
        const Decompressed d = Decompress(alg, Compress(alg, 9, zeros).bytes, claimed);
        EXPECT_TRUE(d.ok && d.bytes == zeros) << int(alg);
    }
}

TEST(DecompressBuffer, RejectsTruncatedAndDamagedLibraryStreams) {
    const Bytes text = MeasurementText(30000);
    const auto size = static_cast<std::int64_t>(text.size());
    // PPM is left out here because only the zlib and bzip2 streams carry their own checksums.
    for (Alg alg : {Alg::ZLIB, Alg::BZIP}) {
        const Bytes stream = Compress(alg, 6, text).bytes;
        for (std::size_t keep :
             {std::size_t{1}, std::size_t{4}, stream.size() / 2, stream.size() - 1}) {
            EXPECT_FALSE(Decompress(alg, Bytes(stream.begin(), stream.begin() + keep), size).ok)
                << int(alg) << " kept " << keep;
        }
        // Both libraries check their own checksum of the plain bytes.
        Bytes damaged = stream;
        // One bit in the middle byte is flipped; the check only requires that the call does not
        // both succeed and return the original text.
        damaged[damaged.size() / 2] ^= 0x10;
        const Decompressed d = Decompress(alg, damaged, size);
        EXPECT_FALSE(d.ok && d.bytes == text) << int(alg);
        // A hundred bytes of one repeated value are not a valid stream header for either library.
        EXPECT_FALSE(Decompress(alg, Bytes(100, 0xAB), size).ok) << int(alg);
    }
    EXPECT_FALSE(Decompress(Alg::ZLIB, Bytes{}, size).ok);
    EXPECT_FALSE(Decompress(Alg::None, text, size).ok);
    EXPECT_FALSE(Decompress(static_cast<Alg>(7), text, size).ok);
}

// Damaged input of every algorithm must end in a result, never in a crash, a
// hang or a buffer larger than expected (the sanitizers watch the rest).
TEST(DecompressBuffer, SurvivesThousandsOfRandomMutations) {
    const Bytes text = MeasurementText(2000);
    const auto size = static_cast<std::int64_t>(text.size());
    // The fixed seed makes the thousand mutations per algorithm the same on every run.
    Sequence seq(99);
    for (Alg alg : {Alg::ZLIB, Alg::BZIP, Alg::PPM}) {
        const Bytes stream = Compress(alg, 1, text).bytes;
        ASSERT_FALSE(stream.empty());
        int failures = 0;
        for (int round = 0; round < 1000; ++round) {
            Bytes damaged = stream;
            // The four kinds of damage are chosen with equal odds in each round.
            switch (seq.Below(4)) {
                case 0:  // a few flipped bits
                    for (std::uint32_t k = seq.Below(3) + 1; k > 0; --k) {
                        damaged[seq.Below(static_cast<std::uint32_t>(damaged.size()))] ^=
                            static_cast<std::uint8_t>(1u << seq.Below(8));
                    }
                    break;
                case 1:  // a random byte (the headers included)
                    // Only the first 16 bytes, or fewer in a shorter stream, are targeted, so the
                    // headers take the hit.
                    damaged[seq.Below(
                        std::min<std::uint32_t>(16, static_cast<std::uint32_t>(damaged.size())))] =
                        static_cast<std::uint8_t>(seq.Next());
                    break;
                case 2:  // cut short
                    // Between 1 byte and the whole stream is kept, so the input is never empty.
                    damaged.resize(seq.Below(static_cast<std::uint32_t>(damaged.size())) + 1);
                    break;
                default:  // a run of garbage
                    // Up to 32 bytes are overwritten from a random start, stopping at the end of
                    // the stream.
                    for (std::uint32_t i = seq.Below(static_cast<std::uint32_t>(damaged.size())),
                                       n = 0;
                         i < damaged.size() && n < 32; ++i, ++n) {
                        damaged[i] = static_cast<std::uint8_t>(seq.Next());
                    }
                    break;
            }
            const Decompressed d = Decompress(alg, damaged, size);
            // Even a failed or partial decode must never report more than the expected size.
            ASSERT_LE(d.size, size);
            if (!d.ok) ++failures;
        }
        // At least one mutation must be rejected, showing that the decoder does not accept every
        // input it is given.
        EXPECT_GT(failures, 0) << int(alg);
    }
}

}  // namespace compression_test
}  // namespace zeb
