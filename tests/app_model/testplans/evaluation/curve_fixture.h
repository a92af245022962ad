#pragma once
// Curves for the evaluation tests: X and Y given as lists, running numbers
// 1 .. n unless given.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "app/testplans/evaluation/curve_buffer.h"

namespace testing_support {

inline std::vector<app::CurvePoint> Points(const std::vector<double>& x,
                                           const std::vector<double>& y,
                                           std::vector<std::int32_t> numbers = {}) {
    if (y.size() != x.size() || (!numbers.empty() && numbers.size() != x.size())) {
        throw std::invalid_argument("a curve needs as many Y values and numbers as X values");
    }
    std::vector<app::CurvePoint> points;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const std::int32_t number = numbers.empty() ? static_cast<std::int32_t>(i + 1) : numbers[i];
        points.push_back({x[i], y[i], number});
    }
    return points;
}

}  // namespace testing_support
