/*
 * Covers the time and random services through their fake and system versions. A fake sleep
 * advances the fake clock, so ticks, the performance counter and Now all move together. The 32-bit
 * tick count wraps on unsigned overflow. FakeRandom returns scripted values before its seeded
 * sequence. SystemRandom stays in range and repeats for one seed, SecureRandomBytes fills its
 * buffer, and SystemClock gives a plausible date with a counter that does not run backwards.
 */
#include "platform/rtl/clock.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <vector>

#include "platform/rtl/date_time.h"
#include "tests/support/platform/fake_clock.h"

namespace rtl {
namespace {

using testing_support::FakeClock;
using testing_support::FakeRandom;
using testing_support::FakeServices;
using testing_support::FakeSleeper;

TEST(Services, FakeSleepAdvancesTheFakeClockInstantly) {
    FakeServices services;
    services.clock.SetNow(EncodeDate(2004, 5, 6));
    // The tick count is read after SetNow, so only the sleeps below account for the difference.
    const std::uint32_t start = GetTickCount(services.clock);
    const std::int64_t counter = services.clock.PerformanceCounter();
    std::vector<std::uint32_t> seen_in_hook;
    services.sleeper.OnSleep([&](std::uint32_t ms) {
        seen_in_hook.push_back(ms);
        EXPECT_EQ(services.sleeper.Calls().back(), ms);  // recorded before the hook runs
    });

    // Both sleeps return at once; the hook sees 90000 and then 250.
    Sleep(90000, services.sleeper);
    Sleep(250, services.sleeper);

    // The two sleeps add up to 90000 + 250 = 90250 ms on the tick count.
    EXPECT_EQ(GetTickCount(services.clock) - start, 90250u);
    EXPECT_EQ(services.clock.PerformanceCounter() - counter,
              90250 * services.clock.PerformanceFrequency() / 1000);
    // Now counts in days, so 90250 ms is added as 90250 / kMSecsPerDay of a day.
    EXPECT_DOUBLE_EQ(Now(services.clock), EncodeDate(2004, 5, 6) + 90250.0 / kMSecsPerDay);
    EXPECT_EQ(services.sleeper.Calls(), (std::vector<std::uint32_t>{90000, 250}));
    EXPECT_EQ(services.sleeper.TotalMilliseconds(), 90250u);
    EXPECT_EQ(seen_in_hook, (std::vector<std::uint32_t>{90000, 250}));

    // Ticks do not move by themselves.
    EXPECT_EQ(GetTickCount(services.clock), GetTickCount(services.clock));
}

TEST(Services, FakeTickCounterWrapsLikeTheRealOne) {
    FakeClock clock;
    // 0xFFFFFF00 is 256 ticks below the 32-bit limit, so advancing 0x200 (512) wraps to 512 - 256
    // = 0x100.
    clock.SetTickCount(0xFFFFFF00u);
    const std::uint32_t start = clock.TickCount();
    clock.Advance(0x200);
    EXPECT_EQ(clock.TickCount(), 0x100u);
    EXPECT_EQ(clock.TickCount() - start, 0x200u);  // unsigned difference survives the wrap
}

TEST(Services, FakeSleeperWithoutClockOnlyRecords) {
    FakeSleeper sleeper;
    sleeper.Sleep(5);
    EXPECT_EQ(sleeper.Calls(), (std::vector<std::uint32_t>{5}));
}

TEST(Services, FakeRandomGivesTheScriptThenASeededSequence) {
    FakeRandom random(7);
    // Scripted values come out first and in order, whatever range is passed, while Ranges still
    // records each requested range.
    random.Script({3, 0});
    random.ScriptDoubles({0.25});
    EXPECT_EQ(random.Next(10), 3);
    EXPECT_EQ(random.Next(1), 0);
    EXPECT_EQ(random.NextDouble(), 0.25);
    EXPECT_EQ(random.Ranges(), (std::vector<std::int32_t>{10, 1}));

    // A second instance with the same seed, after the same scripted calls, must give the same
    // seeded values from then on.
    FakeRandom same_seed(7);
    same_seed.Script({3, 0});
    same_seed.Next(10);
    same_seed.Next(1);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(random.Next(1000), same_seed.Next(1000));

    // A scripted value outside [0, range) throws out_of_range: 10 for Next(10), and 1.0 for
    // NextDouble.
    random.Script({10});
    EXPECT_THROW(random.Next(10), std::out_of_range);
    random.ScriptDoubles({1.0});
    EXPECT_THROW(random.NextDouble(), std::out_of_range);
}

TEST(SystemRandom, StaysInRangeAndRepeatsForOneSeed) {
    SystemRandom a(12345);
    SystemRandom b(12345);
    std::array<int, 10> hits{};
    for (int i = 0; i < 2000; ++i) {
        const std::int32_t value = a.Next(10);
        ASSERT_GE(value, 0);
        ASSERT_LT(value, 10);
        ++hits[static_cast<std::size_t>(value)];
        ASSERT_EQ(value, b.Next(10));
    }
    // 2000 draws over 10 values average 200 each, so more than 100 allows for wide spread yet
    // catches a value that is never or rarely drawn.
    for (const int count : hits) EXPECT_GT(count, 100);  // 200 expected for each value

    // 0x7FFFFFFF is the largest positive 32-bit range.
    for (const std::int32_t range : {1, 2, 3, 1000, 0x7FFFFFFF}) {
        for (int i = 0; i < 100; ++i) {
            const std::int32_t value = a.Next(range);
            ASSERT_GE(value, 0);
            ASSERT_LT(value, range);
        }
    }
    // A zero or negative range gives 0 instead of failing.
    EXPECT_EQ(a.Next(0), 0);
    EXPECT_EQ(a.Next(-5), 0);
    for (int i = 0; i < 1000; ++i) {
        const double d = a.NextDouble();
        ASSERT_GE(d, 0.0);
        ASSERT_LT(d, 1.0);
    }
}

TEST(SystemRandom, SecureBytesFillTheWholeBuffer) {
    // 4096 zero bytes from a working generator are not a realistic outcome.
    std::vector<unsigned char> buffer(4096, 0);
    SecureRandomBytes(buffer.data(), buffer.size());
    std::size_t zeros_at_end = 0;
    // This counts the zero bytes at the end of the buffer. A fill that stopped early would leave a
    // zero tail, while 16 random zero bytes in a row are about a 2^-128 chance.
    for (std::size_t i = buffer.size(); i > 0 && buffer[i - 1] == 0; --i) ++zeros_at_end;
    EXPECT_LT(zeros_at_end, 16u);
    // A null buffer of length zero must be accepted.
    SecureRandomBytes(nullptr, 0);
}

TEST(SystemClock, GivesAPlausibleLocalDateAndAMonotonicCounter) {
    SystemClock clock;
    const double now = clock.Now();
    EXPECT_GT(now, EncodeDate(2020, 1, 1));
    EXPECT_LT(now, EncodeDate(2200, 1, 1));
    const std::int64_t first = clock.PerformanceCounter();
    EXPECT_GE(clock.PerformanceCounter(), first);
    EXPECT_GT(clock.PerformanceFrequency(), 0);
}

}  // namespace
}  // namespace rtl
