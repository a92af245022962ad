/*
 * Parses a curve spec of the form KIND:NUMBERS into a Curve and gives its value at each sample
 * index, and draws seeded uniform noise. Parse splits the spec at the first colon and reads the
 * comma-separated numbers through ReadNumber, so the result does not depend on the process locale.
 * The kind is chosen by its name together with how many numbers follow it. At then reads a_, b_
 * and c_ in the way that kind sets them. Noise only uses its generator when its amplitude is
 * nonzero.
 */
#include "tools/instrument_sim/curve.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace instrument_sim {

bool ReadNumber(std::string_view text, double& value) {
    // std::from_chars does not accept a leading plus sign, so one is dropped first and "+2" reads
    // as 2.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "1.5x" stops at 'x' and is refused. Empty text fails as
    // an error.
    return error == std::errc() && end == text.data() + text.size();
}

namespace {

// Each comma ends one item. An empty item, as in "1,,2", a trailing comma, or nothing after the
// colon makes ReadNumber fail and throws. So do inf and nan.
std::vector<double> Numbers(std::string_view text, std::string_view spec) {
    std::vector<double> numbers;
    std::string item;
    auto flush = [&] {
        double value = 0;
        // Not stod: it follows the locale of the process (a test's), which
        // may read a decimal comma.
        const bool read = ReadNumber(item, value);
        if (!read || !std::isfinite(value)) {
            throw std::invalid_argument("not a number in curve '" + std::string(spec) + "': '" +
                                        item + "'");
        }
        numbers.push_back(value);
        item.clear();
    };
    for (char c : text) {
        if (c == ',') {
            flush();
        } else {
            item += c;
        }
    }
    // The item after the last comma has no comma to flush it.
    flush();
    return numbers;
}

}  // namespace

Curve Curve::Parse(std::string_view spec) {
    // The first colon splits the spec: "line:1,2" gives kind "line" and numbers [1, 2].
    std::size_t colon = spec.find(':');
    if (colon == std::string_view::npos) {
        throw std::invalid_argument("curve '" + std::string(spec) + "' needs KIND:NUMBERS");
    }
    std::string_view kind = spec.substr(0, colon);
    std::vector<double> n = Numbers(spec.substr(colon + 1), spec);
    Curve curve;
    if (kind == "const" && n.size() == 1) {
        curve.kind_ = Kind::Constant;
        curve.a_ = n[0];
    } else if (kind == "line" && n.size() == 2) {
        curve.kind_ = Kind::Line;
        curve.a_ = n[0];
        curve.b_ = n[1];
    } else if (kind == "forcepath" && n.size() == 3 && n[1] >= 1 && n[2] >= 1) {
        curve.kind_ = Kind::ForcePath;
        curve.a_ = n[0];
        curve.b_ = n[1];
        curve.c_ = n[2];
    } else {
        throw std::invalid_argument("unknown curve '" + std::string(spec) +
                                    "' (const:V, line:START,STEP, forcepath:PEAK,AT,FALL)");
    }
    return curve;
}

double Curve::At(std::uint64_t n) const {
    const double x = static_cast<double>(n);
    switch (kind_) {
        case Kind::Constant:
            return a_;
        case Kind::Line:
            return a_ + b_ * x;
        case Kind::ForcePath:
            // Rises as a quarter sine. With PEAK 100 and AT 50, sample 25 gives 100*sin(pi/4),
            // about 70.7, and sample 50 gives 100.
            if (x <= b_) return a_ * std::sin(std::numbers::pi / 2 * x / b_);
            // Falls in a straight line and is clamped at zero. With FALL 20, sample 60 gives
            // 100*(1-10/20) = 50, and every sample from 70 on gives 0.
            return std::max(0.0, a_ * (1 - (x - b_) / c_));
    }
    return 0;
}

double Noise::Next() {
    if (amplitude_ == 0) return 0;
    // 2x-1 takes NextDouble's 0 to -amplitude and its 1 to +amplitude.
    return (random_.NextDouble() * 2 - 1) * amplitude_;
}

}  // namespace instrument_sim
