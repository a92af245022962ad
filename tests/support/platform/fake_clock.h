#pragma once
// Fakes of the clock, sleeper and random services. Handed to the code under
// test, they make a long lock wait take no time and "now" whatever the test
// says.

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "platform/rtl/clock.h"

namespace testing_support {

// Wall-clock time is set by the test; the tick counter and the performance
// counter move only through Advance (or a FakeSleeper bound to the clock).
class FakeClock final : public rtl::Clock {
  public:
    // Starts at 2004-05-06 12:00:00 with the tick counter at `start_ticks`.
    explicit FakeClock(std::uint32_t start_ticks = 1000);

    double Now() override;
    std::uint32_t TickCount() override;
    std::int64_t PerformanceCounter() override;
    // Microseconds.
    std::int64_t PerformanceFrequency() override { return 1000000; }

    void SetNow(double now);
    // Puts the 32-bit tick counter anywhere, e.g. just before it wraps.
    void SetTickCount(std::uint32_t ticks);
    // Moves ticks, the performance counter and the wall clock forward.
    void Advance(std::uint32_t milliseconds);

  private:
    std::mutex mutex_;
    double now_;
    std::uint32_t ticks_;
    std::int64_t elapsed_ms_ = 0;
};

// Records every pause; when bound to a FakeClock the pause advances that
// clock, so code that waits for a deadline sees it pass.
class FakeSleeper final : public rtl::Sleeper {
  public:
    explicit FakeSleeper(FakeClock* clock = nullptr) : clock_(clock) {}

    void Sleep(std::uint32_t milliseconds) override;

    // Runs after each pause has been recorded and the clock advanced, e.g. to
    // release a lock that the code under test is waiting for.
    void OnSleep(std::function<void(std::uint32_t)> hook);

    std::vector<std::uint32_t> Calls() const;
    std::uint64_t TotalMilliseconds() const;

  private:
    FakeClock* clock_;
    mutable std::mutex mutex_;
    std::vector<std::uint32_t> calls_;
    std::function<void(std::uint32_t)> hook_;
};

// Gives scripted values first, then values of a generator with a fixed seed,
// so a test run is always the same.
class FakeRandom final : public rtl::Random {
  public:
    explicit FakeRandom(std::uint64_t seed = 1) : fallback_(seed) {}

    // A scripted value outside 0 .. range-1 of the call that takes it raises
    // std::out_of_range: the script does not fit the code under test.
    std::int32_t Next(std::int32_t range) override;
    double NextDouble() override;

    void Script(std::initializer_list<std::int32_t> values);
    void ScriptDoubles(std::initializer_list<double> values);
    // The ranges asked of Next, in order.
    std::vector<std::int32_t> Ranges() const;

  private:
    mutable std::mutex mutex_;
    rtl::SystemRandom fallback_;
    std::deque<std::int32_t> ints_;
    std::deque<double> doubles_;
    std::vector<std::int32_t> ranges_;
};

// All three fakes at once, the sleeper bound to the clock. Code under test is
// handed them (an engine environment, tests/support/engine/fake_environment.h,
// or a Clock& parameter):
//   testing_support::FakeServices services;
//   services.clock.SetNow(rtl::EncodeDate(2030, 1, 1));
//   rtl::StrToDate("1.2.30", settings, services.clock);
struct FakeServices {
    FakeClock clock;
    FakeSleeper sleeper{&clock};
    FakeRandom random;
};

}  // namespace testing_support
