#pragma once
// Every wait, tick count and random number goes through these services so that
// tests can replace them: a 90-second lock wait then takes no time.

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
    double Now() override;
    std::uint32_t TickCount() override;
    std::int64_t PerformanceCounter() override;
    std::int64_t PerformanceFrequency() override;
};

class SystemSleeper final : public Sleeper {
  public:
    void Sleep(std::uint32_t milliseconds) override;
};

// A fast non-cryptographic generator, seeded from the system at start-up.
class SystemRandom final : public Random {
  public:
    SystemRandom();
    explicit SystemRandom(std::uint64_t seed);
    std::int32_t Next(std::int32_t range) override;
    double NextDouble() override;

  private:
    std::uint64_t state_;
};

// The services in use. They start as the system ones; tests install fakes.
Clock& CurrentClock();
Sleeper& CurrentSleeper();
Random& CurrentRandom();
// Installs a replacement (nullptr restores the system one). The caller keeps
// ownership and uninstalls it before destroying it.
void SetClock(Clock* clock);
void SetSleeper(Sleeper* sleeper);
void SetRandom(Random* random);

// Convenience wrappers over the current services.
inline std::uint32_t GetTickCount() {
    return CurrentClock().TickCount();
}
inline void Sleep(std::uint32_t milliseconds) {
    CurrentSleeper().Sleep(milliseconds);
}

// Fills a buffer with bytes from the operating system's secure generator
// (GUIDs, salts); raises EOSError when it cannot.
void SecureRandomBytes(void* buffer, std::size_t count);

}  // namespace rtl
