#pragma once
// Every wait, tick count and random number goes through these services so that
// tests can replace them: a 90-second lock wait then takes no time. There are
// no process-wide setters: whoever waits or draws receives the services (the
// engine through its environment object, engine/core/environment.h), and code
// that is given none uses the system ones below.

#include <cstddef>
#include <cstdint>

namespace rtl {

class Clock {
  public:
    virtual ~Clock() = default;
    // Local wall-clock time as a TDateTime.
    virtual double Now() = 0;
    // Milliseconds since an arbitrary start; wraps at 2^32 like the classic tick counter.
    virtual std::uint32_t TickCount() = 0;
    // A high-resolution counter and its ticks per second.
    virtual std::int64_t PerformanceCounter() = 0;
    virtual std::int64_t PerformanceFrequency() = 0;
};

class Sleeper {
  public:
    virtual ~Sleeper() = default;
    virtual void Sleep(std::uint32_t milliseconds) = 0;
};

class Random {
  public:
    virtual ~Random() = default;
    // Uniform in 0 .. range-1; 0 when range <= 0.
    virtual std::int32_t Next(std::int32_t range) = 0;
    // Uniform in [0, 1).
    virtual double NextDouble() = 0;
};

class SystemClock final : public Clock {
  public:
    // The one system clock of the process.
    static SystemClock& Instance();

    double Now() override;
    std::uint32_t TickCount() override;
    std::int64_t PerformanceCounter() override;
    std::int64_t PerformanceFrequency() override;
};

class SystemSleeper final : public Sleeper {
  public:
    static SystemSleeper& Instance();

    void Sleep(std::uint32_t milliseconds) override;
};

// A fast non-cryptographic generator, seeded from the system at start-up.
class SystemRandom final : public Random {
  public:
    SystemRandom();
    explicit SystemRandom(std::uint64_t seed);
    // The process's shared generator, seeded once; safe from several threads.
    static SystemRandom& Instance();

    std::int32_t Next(std::int32_t range) override;
    double NextDouble() override;

  private:
    std::uint64_t state_;
};

inline std::uint32_t GetTickCount(Clock& clock = SystemClock::Instance()) {
    return clock.TickCount();
}
inline void Sleep(std::uint32_t milliseconds, Sleeper& sleeper = SystemSleeper::Instance()) {
    sleeper.Sleep(milliseconds);
}

// Fills a buffer with bytes from the operating system's secure generator
// (GUIDs, salts); raises EOSError when it cannot.
void SecureRandomBytes(void* buffer, std::size_t count);

}  // namespace rtl
