/*
 * Checks the PPM coder: round trips at every level, the stored header and refusal of other
 * variants, output bounds, restarts on large inputs, byte-exact golden streams, and independence
 * of calls on several threads. Compress and Decompress wrap PPMCompress and PPMDecompress, taking
 * order and model memory for a level from PPMModelOrders and PPMModelMemory. Both return an empty
 * vector when the call returns 0.
 */
#include "engine/core/ppm_coder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/compression.h"
#include "tests/engine/core/compression_test_inputs.h"

namespace zeb {
namespace {

using namespace compression_test_inputs;
using ByteVector = std::vector<std::uint8_t>;

ByteVector Compress(const ByteVector& in, int level, PPMCodingInfo* info = nullptr) {
    // PPMOutputCapacity gives the output size allowed for an input of this length. The result is
    // then trimmed to the length PPMCompress returns.
    ByteVector out(
        static_cast<std::size_t>(PPMOutputCapacity(static_cast<std::int64_t>(in.size()))));
    const std::int64_t n = PPMCompress(in.data(), static_cast<std::int64_t>(in.size()), out.data(),
                                       static_cast<std::int64_t>(out.size()), PPMModelOrders[level],
                                       PPMModelMemory[level], info);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Decodes with room for exactly `expected` bytes; an empty result means 0.
ByteVector Decompress(const ByteVector& stream, std::size_t expected,
                      PPMCodingInfo* info = nullptr) {
    // The buffer is one byte longer than the capacity passed, so out.data() points into a real
    // allocation even when expected is 0.
    ByteVector out(expected + 1);
    const std::int64_t n = PPMDecompress(stream.data(), static_cast<std::int64_t>(stream.size()),
                                         out.data(), static_cast<std::int64_t>(expected), info);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

ByteVector ReadFixture(const std::string& name) {
    std::ifstream file(std::string(TORVANE_TEST_DATA_DIR) + "/engine/core/fixtures/" + name,
                       std::ios::binary);
    EXPECT_TRUE(file) << name;
    return ByteVector(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(PPMCoder, OneByteRoundTripsBehindTheModelHeader) {
    const ByteVector in = {'A'};
    const ByteVector stream = Compress(in, 5);
    ASSERT_GT(stream.size(),
              kPPMHeaderSize + 4);  // header, then the coder's bytes and its 4 flush bytes
    // Level 5: order 7, 22 MB, variant G.
    EXPECT_EQ(LoadU32(stream.data()), (7u - 1) | ((22u - 1) << 4) | (6u << 12));
    EXPECT_EQ(Decompress(stream, 1), in);
}

TEST(PPMCoder, RefusesHeadersOfOtherVariants) {
    ByteVector stream = Compress(MeasurementText(500), 3);
    const std::uint32_t good = LoadU32(stream.data());
    ASSERT_EQ(Decompress(stream, 500), MeasurementText(500));
    // Each header changes one field: variant 0, 5 or 7; a stray bit 16 or 31; or an order field of
    // 0, that is order 1, which PPMCompress also refuses.
    for (std::uint32_t header :
         {good & 0xFFFu, (good & 0xFFFu) | (5u << 12), (good & 0xFFFu) | (7u << 12),
          good | (1u << 16), good | (1u << 31), (good & ~0xFu)}) {
        StoreU32(stream.data(), header);
        EXPECT_TRUE(Decompress(stream, 500).empty()) << std::hex << header;
    }
}

TEST(PPMCoder, LevelOneRestartsOnSeveralMegabytesOfTextAndStillDecodes) {
    // 5 << 19 is 2,621,440 bytes, enough to make level 1 restart its model.
    const ByteVector text = LogWithMixedWords(5 << 19);
    PPMCodingInfo encoded;
    const ByteVector stream = Compress(text, 1, &encoded);
    ASSERT_FALSE(stream.empty());
    EXPECT_GT(encoded.Restarts, 0);
    // The moment of every restart is part of the stored form.
    EXPECT_EQ(stream.size(), 911120u);
    EXPECT_EQ(CRC32(0, stream.data(), static_cast<std::int64_t>(stream.size())), 0xA5A0F586u);

    PPMCodingInfo decoded;
    EXPECT_EQ(Decompress(stream, text.size(), &decoded), text);
    // The decoder restarts at the same points, so it reports the same count.
    EXPECT_EQ(decoded.Restarts, encoded.Restarts);
}

TEST(PPMCoder, RoundTripsRandomAndRepetitiveDataAtEveryLevel) {
    const std::vector<ByteVector> inputs = {RandomBytes(16 * 1024), Repetitive(32 * 1024),
                                            SensorSamples(16000)};
    for (int level = 1; level <= 9; ++level) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const ByteVector stream = Compress(inputs[i], level);
            ASSERT_FALSE(stream.empty()) << "level " << level << " input " << i;
            EXPECT_EQ(Decompress(stream, inputs[i].size()), inputs[i])
                << "level " << level << " input " << i;
        }
    }
}

TEST(PPMCoder, RepetitiveDataShrinksAndRandomDataStaysWithinTheOutputAllowance) {
    // 64 KiB of repeated data at level 9 must come out under 1000 bytes.
    EXPECT_LT(Compress(Repetitive(64 * 1024), 9).size(), 1000u);
    const ByteVector random = RandomBytes(48 * 1024);
    for (int level : {1, 9}) {
        const ByteVector stream = Compress(random, level);
        ASSERT_FALSE(stream.empty());
        EXPECT_LE(static_cast<std::int64_t>(stream.size()),
                  PPMOutputCapacity(static_cast<std::int64_t>(random.size())));
    }
}

// The stored format must not drift: these streams were written once and are
// compared byte for byte.
TEST(PPMCoder, MatchesGoldenStreams) {
    struct Golden {
        const char* file;
        ByteVector input;
        int level;
    };
    const Golden goldens[] = {
        {"ppm_measurement_text_level1.bin", MeasurementText(6000), 1},
        {"ppm_measurement_text_level5.bin", MeasurementText(6000), 5},
        {"ppm_measurement_text_level9.bin", MeasurementText(6000), 9},
        {"ppm_sensor_samples_level3.bin", SensorSamples(4000), 3},
    };
    for (const Golden& g : goldens) {
        const ByteVector stored = ReadFixture(g.file);
        ASSERT_FALSE(stored.empty()) << g.file;
        EXPECT_EQ(Compress(g.input, g.level), stored) << g.file;
        EXPECT_EQ(Decompress(stored, g.input.size()), g.input) << g.file;
    }
}

// 64-bit FNV-1a with its standard offset basis and prime, used to pin stream contents without
// storing the streams.
std::uint64_t Fnv1a(const ByteVector& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

// Larger inputs whose contexts grow to hundreds of states, most of them
// masked after escapes, and get rescaled: the paths that sum, search and
// sort whole state arrays. Their streams are pinned by size and digest
// (written once with the plain state-by-state coder).
TEST(PPMCoder, MatchesGoldenDigestsWhereContextsHoldManyStates) {
    struct Golden {
        int input;  // 0 sensor samples, 1 random bytes
        int level;
        std::size_t size;
        std::uint64_t digest;
    };
    const ByteVector inputs[] = {SensorSamples(96 * 1024), RandomBytes(64 * 1024)};
    const Golden goldens[] = {
        {0, 1, 89648, 0xc7f105c5aaa2b598ull}, {0, 5, 86157, 0x5a6e22f9299e062full},
        {0, 9, 86157, 0xdf823338079f43efull}, {1, 1, 67081, 0x24de1d3c292d700cull},
        {1, 5, 67090, 0xd0db79c5dd8f404eull}, {1, 9, 67090, 0x0d28f6cf11064b0eull},
    };
    for (const Golden& g : goldens) {
        const ByteVector& input = inputs[g.input];
        const ByteVector stream = Compress(input, g.level);
        EXPECT_EQ(stream.size(), g.size) << "input " << g.input << " level " << g.level;
        EXPECT_EQ(Fnv1a(stream), g.digest) << "input " << g.input << " level " << g.level;
        EXPECT_EQ(Decompress(stream, input.size()), input)
            << "input " << g.input << " level " << g.level;
    }
}

TEST(PPMCoder, FailsWhenTheOutputIsTooSmall) {
    const ByteVector random = RandomBytes(10000);
    ByteVector out(random.size());
    // Random bytes do not shrink, so an output of the input's own size is too small and
    // PPMCompress returns 0. A 3-byte output fails as well.
    EXPECT_EQ(PPMCompress(random.data(), 10000, out.data(), 10000, 4, 16), 0);
    EXPECT_EQ(PPMCompress(random.data(), 10000, out.data(), 3, 4, 16), 0);
}

TEST(PPMCoder, FailsWhenTheStreamDecodesToMoreThanExpected) {
    const ByteVector text = MeasurementText(3000);
    const ByteVector stream = Compress(text, 4);
    // A capacity one byte short, or zero, makes decoding fail rather than truncate.
    EXPECT_TRUE(Decompress(stream, text.size() - 1).empty());
    EXPECT_TRUE(Decompress(stream, 0).empty());
    // More room than needed: the end mark ends the data.
    EXPECT_EQ(Decompress(stream, text.size() + 100), text);
}

TEST(PPMCoder, RejectsOrdersAndMemoryOutsideTheModel) {
    const ByteVector text = MeasurementText(100);
    ByteVector out(static_cast<std::size_t>(PPMOutputCapacity(100)));
    const auto compress = [&](int order, int memory) {
        return PPMCompress(text.data(), 100, out.data(), static_cast<std::int64_t>(out.size()),
                           order, memory);
    };
    // Accepted orders run from 2 to 16 and model memory from 1 to 256. One step outside either
    // range returns 0.
    EXPECT_EQ(compress(1, 2), 0);
    EXPECT_EQ(compress(17, 2), 0);
    EXPECT_EQ(compress(2, 0), 0);
    EXPECT_EQ(compress(2, 257), 0);
    EXPECT_GT(compress(16, 1), 0);
}

// Every call has a model of its own, so calls on several threads give the
// same bytes as one after the other.
TEST(PPMCoder, CallsOnSeveralThreadsDoNotShareTheModel) {
    const std::vector<ByteVector> inputs = {MeasurementText(20000, 1), MixedWords(20000, 2),
                                            SensorSamples(20000, 3), MeasurementText(20000, 4)};
    std::vector<ByteVector> expected;
    // Compress serially first to get the reference bytes.
    for (const ByteVector& in : inputs) expected.push_back(Compress(in, 3));
    std::vector<ByteVector> parallel(inputs.size());
    std::vector<ByteVector> decoded(inputs.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Each thread compresses and decodes its own input twice, writing only its own slots in
        // parallel and decoded.
        threads.emplace_back([&, i] {
            for (int round = 0; round < 2; ++round) {
                parallel[i] = Compress(inputs[i], 3);
                decoded[i] = Decompress(parallel[i], inputs[i].size());
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(parallel[i], expected[i]);
        EXPECT_EQ(decoded[i], inputs[i]);
    }
}

}  // namespace
}  // namespace zeb
