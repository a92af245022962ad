/*
 * Implements the test fakes for the clock, the sleeper and the random source. Each one keeps its
 * state behind its own mutex, so code under test may call it from several threads. A FakeSleeper
 * bound to a clock advances that clock on every pause, which moves the tick counter, the
 * performance counter and the wall clock together. FakeRandom returns its queued scripted values
 * in order and checks each against the call's range. Once a queue is empty, it returns values from
 * a seeded generator instead.
 */
#include "tests/support/platform/fake_clock.h"

#include <numeric>
#include <stdexcept>
#include <string>

#include "platform/rtl/date_time.h"

namespace testing_support {

FakeClock::FakeClock(std::uint32_t start_ticks)
    : now_(rtl::EncodeDate(2004, 5, 6) + rtl::EncodeTime(12, 0, 0, 0)), ticks_(start_ticks) {}

double FakeClock::Now() {
    std::lock_guard lock(mutex_);
    return now_;
}

std::uint32_t FakeClock::TickCount() {
    std::lock_guard lock(mutex_);
    return ticks_;
}

std::int64_t FakeClock::PerformanceCounter() {
    std::lock_guard lock(mutex_);
    // Elapsed milliseconds times 1000 gives microseconds, which matches PerformanceFrequency;
    // after Advance(3) this reports 3000. SetTickCount leaves this counter alone.
    return elapsed_ms_ * 1000;
}

void FakeClock::SetNow(double now) {
    std::lock_guard lock(mutex_);
    now_ = now;
}

void FakeClock::SetTickCount(std::uint32_t ticks) {
    std::lock_guard lock(mutex_);
    ticks_ = ticks;
}

void FakeClock::Advance(std::uint32_t milliseconds) {
    std::lock_guard lock(mutex_);
    ticks_ += milliseconds;  // wraps at 2^32 like the real counter
    elapsed_ms_ += milliseconds;
    // Converts the milliseconds to a fraction of a day, so Advance(500) adds 500 divided by the
    // milliseconds in a day.
    now_ += static_cast<double>(milliseconds) / rtl::kMSecsPerDay;
}

void FakeSleeper::Sleep(std::uint32_t milliseconds) {
    std::function<void(std::uint32_t)> hook;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(milliseconds);
        // The hook is copied under the lock, so an OnSleep call from another thread can replace it
        // without racing this call.
        hook = hook_;
    }
    // This runs after the sleeper's lock is released, and before the hook, so the hook already
    // sees the later time.
    if (clock_ != nullptr) clock_->Advance(milliseconds);
    // Outside the lock: the hook may well ask this sleeper for its calls.
    if (hook) hook(milliseconds);
}

void FakeSleeper::OnSleep(std::function<void(std::uint32_t)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

std::vector<std::uint32_t> FakeSleeper::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::uint64_t FakeSleeper::TotalMilliseconds() const {
    std::lock_guard lock(mutex_);
    // The sum starts as a 64-bit value, so many long pauses cannot wrap it at 32 bits.
    return std::accumulate(calls_.begin(), calls_.end(), std::uint64_t{0});
}

std::int32_t FakeRandom::Next(std::int32_t range) {
    std::lock_guard lock(mutex_);
    ranges_.push_back(range);
    // The range is recorded before this check, so Ranges also lists calls that the fallback
    // answered.
    if (ints_.empty()) return fallback_.Next(range);
    const std::int32_t value = ints_.front();
    ints_.pop_front();
    // A range of zero or less accepts only 0. With Next(5), a scripted 4 passes and a scripted 5
    // throws, and the value has already left the queue.
    if (range <= 0 ? value != 0 : (value < 0 || value >= range)) {
        throw std::out_of_range("FakeRandom: scripted value " + std::to_string(value) +
                                " is outside the range " + std::to_string(range));
    }
    return value;
}

double FakeRandom::NextDouble() {
    std::lock_guard lock(mutex_);
    if (doubles_.empty()) return fallback_.NextDouble();
    const double value = doubles_.front();
    doubles_.pop_front();
    // The negated test also rejects NaN.
    if (!(value >= 0.0 && value < 1.0)) {
        throw std::out_of_range("FakeRandom: scripted value " + std::to_string(value) +
                                " is outside [0, 1)");
    }
    return value;
}

void FakeRandom::Script(std::initializer_list<std::int32_t> values) {
    std::lock_guard lock(mutex_);
    ints_.insert(ints_.end(), values);
}

void FakeRandom::ScriptDoubles(std::initializer_list<double> values) {
    std::lock_guard lock(mutex_);
    doubles_.insert(doubles_.end(), values);
}

std::vector<std::int32_t> FakeRandom::Ranges() const {
    std::lock_guard lock(mutex_);
    return ranges_;
}

}  // namespace testing_support
