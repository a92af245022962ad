#include "platform/rtl/clock.h"

#include <sys/random.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"

namespace rtl {

namespace {

constexpr std::uint64_t kGoldenGamma = 0x9E3779B97F4A7C15ULL;

std::uint64_t SplitMix64Mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

timespec ReadClock(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return ts;
}

std::int64_t Nanoseconds(const timespec& ts) {
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::uint64_t SeedFromSystem(const void* salt) {
    std::uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed)) {
        return seed;
    }
    // Early in boot the entropy pool may not be ready; a mixed time is enough
    // for a non-cryptographic generator.
    seed = static_cast<std::uint64_t>(Nanoseconds(ReadClock(CLOCK_REALTIME)));
    seed ^= SplitMix64Mix(static_cast<std::uint64_t>(Nanoseconds(ReadClock(CLOCK_MONOTONIC))));
    seed ^= SplitMix64Mix(reinterpret_cast<std::uintptr_t>(salt));
    return seed;
}

}  // namespace

SystemClock& SystemClock::Instance() {
    static SystemClock clock;
    return clock;
}

SystemSleeper& SystemSleeper::Instance() {
    static SystemSleeper sleeper;
    return sleeper;
}

SystemRandom& SystemRandom::Instance() {
    static SystemRandom random;
    return random;
}

double SystemClock::Now() {
    // localtime_r need not read TZ itself; tzset makes the zone current once.
    static std::once_flag tz_once;
    std::call_once(tz_once, [] { tzset(); });
    const timespec ts = ReadClock(CLOCK_REALTIME);
    tm local{};
    if (localtime_r(&ts.tv_sec, &local) == nullptr) {
        RaiseLastOSError("Cannot read the local time");
    }
    // A leap second (tm_sec 60) is shown as the last second of its minute.
    const int second = std::min(local.tm_sec, 59);
    const TDateTime day = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    const TDateTime time =
        EncodeTime(local.tm_hour, local.tm_min, second, static_cast<int>(ts.tv_nsec / 1000000));
    return day + time;
}

std::uint32_t SystemClock::TickCount() {
    return static_cast<std::uint32_t>(Nanoseconds(ReadClock(CLOCK_MONOTONIC)) / 1000000);
}

std::int64_t SystemClock::PerformanceCounter() {
    return Nanoseconds(ReadClock(CLOCK_MONOTONIC));
}

std::int64_t SystemClock::PerformanceFrequency() {
    return 1000000000;
}

void SystemSleeper::Sleep(std::uint32_t milliseconds) {
    timespec wanted{static_cast<time_t>(milliseconds / 1000),
                    static_cast<long>(milliseconds % 1000) * 1000000L};
    timespec remaining{};
    // A signal cuts nanosleep short; the rest of the pause is still owed.
    while (nanosleep(&wanted, &remaining) != 0 && errno == EINTR) wanted = remaining;
}

SystemRandom::SystemRandom() : state_(SeedFromSystem(this)) {}

SystemRandom::SystemRandom(std::uint64_t seed) : state_(seed) {}

namespace {

// SplitMix64 advances its state by a constant, so one atomic add makes the
// shared generator safe to use from several threads.
std::uint64_t NextRaw(std::uint64_t& state) {
    const std::uint64_t previous =
        std::atomic_ref<std::uint64_t>(state).fetch_add(kGoldenGamma, std::memory_order_relaxed);
    return SplitMix64Mix(previous + kGoldenGamma);
}

}  // namespace

std::int32_t SystemRandom::Next(std::int32_t range) {
    if (range <= 0) return 0;
    // Multiply-shift with rejection of the few biased products, so every value
    // of the range is equally likely.
    const auto r = static_cast<std::uint32_t>(range);
    std::uint64_t product = (NextRaw(state_) >> 32) * r;
    auto low = static_cast<std::uint32_t>(product);
    if (low < r) {
        const std::uint32_t threshold = (0u - r) % r;
        while (low < threshold) {
            product = (NextRaw(state_) >> 32) * r;
            low = static_cast<std::uint32_t>(product);
        }
    }
    return static_cast<std::int32_t>(product >> 32);
}

double SystemRandom::NextDouble() {
    return static_cast<double>(NextRaw(state_) >> 11) * 0x1.0p-53;
}

void SecureRandomBytes(void* buffer, std::size_t count) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        const ssize_t got = getrandom(out, count, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            RaiseLastOSError("Cannot read secure random bytes");
        }
        out += got;
        count -= static_cast<std::size_t>(got);
    }
}

}  // namespace rtl
