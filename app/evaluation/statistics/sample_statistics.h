#pragma once
// The statistics of the readings collected last (the sample's row of
// StatAll) and the bars of their classes.
//
// Stored rows carry these numbers, so the arithmetic stays as the station
// has always done it:
// - fewer than 3 values: the count and zeros;
// - all values equal: zeros, the count included;
// - Gut and Schlecht are c / (n / 100) and (n - c) / (n / 100), c counting
//   the values within both limits; with one limit missing c stays 0, so
//   Gut is 0 % and Schlecht 100 %; with none, c is n;
// - the deviation is rounded to 0.01, the coefficient of variation uses the
//   rounded deviation, the capability indices the unrounded one;
// - CPK is 0 without both limits; otherwise (m - L) / 3s when U - m is
//   greater than m - |L|, else (U - m) / 3s;
// - CM is (U - L) / 6s, a missing limit counting as 0.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/evaluation/statistics/histogram_classes.h"
#include "platform/rtl/color_values.h"

namespace app {

struct StepLimits {
    std::optional<double> L;  // MaxL of the step
    std::optional<double> U;  // MaxU of the step
};

struct SampleStatistics {
    double Anzahl = 0;
    double Max = 0;
    double Min = 0;
    double Range = 0;
    double Mittelwert = 0;
    double StAbweichung = 0;
    double Gut = 0;
    double Schlecht = 0;
    double Varianz = 0;
    double VarKoef = 0;
    double CPK = 0;
    double CM = 0;
};

// Where the search for the extremes starts.
inline constexpr double kSampleMaxStart = -22222.0;
inline constexpr double kSampleMinStart = 22222.0;

SampleStatistics ComputeSampleStatistics(std::span<const double> values, const StepLimits& limits);

// One bar of the histogram: a class at its value with its frequency,
// labelled with the value (8-bit text).
struct ClassBar {
    double X = 0;
    double Y = 0;
    std::string Label;
    ui::TColor Color = ui::clNone;

    friend bool operator==(const ClassBar&, const ClassBar&) = default;
};

// The light blue of every class bar ($FFBBBB).
ui::TColor ClassBarColour();

// The bars of the classes: each class in light blue and, when both limits
// are set, a second bar at the same place that covers it, green within the
// limits and red outside.
std::vector<ClassBar> ClassBars(const ClassList& classes, const StepLimits& limits);

}  // namespace app
