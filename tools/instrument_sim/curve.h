#pragma once
// The values an simulated instrument reports, sample after sample: a
// constant, a line, or the force-path curve of a test that rises to a peak
// and breaks, with optional noise.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/clock.h"

namespace instrument_sim {

// A number as the command line writes it ("0.5", "+2", "-1e3"), read the
// same under every locale; false for anything else.
bool ReadNumber(std::string_view text, double& value);

class Curve {
  public:
    enum class Kind { Constant, Line, ForcePath };

    // "const:V", "line:START,STEP", "forcepath:PEAK,AT,FALL" (the peak at
    // sample AT, then down to 0 within FALL samples). Raises
    // std::invalid_argument with the reason for anything else.
    static Curve Parse(std::string_view spec);

    // The value of sample n (0, 1, 2, ...) before noise.
    double At(std::uint64_t n) const;

    Kind kind() const { return kind_; }

  private:
    Kind kind_ = Kind::Line;
    double a_ = 0;
    double b_ = 0;
    double c_ = 0;
};

// Uniform noise of +-amplitude from a seeded generator: a run repeats exactly.
class Noise {
  public:
    Noise(double amplitude, std::uint64_t seed) : amplitude_(amplitude), random_(seed) {}
    double Next();

  private:
    double amplitude_;
    rtl::SystemRandom random_;
};

}  // namespace instrument_sim
