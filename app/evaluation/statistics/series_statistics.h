#pragma once
// The statistics of one measurement series, as they are stored in its row
// of StatMat: count, extremes, range, mean, standard deviation, variance and
// coefficient of variation, computed from every reading of the series.
//
// Stored series carry these numbers, so their arithmetic stays exactly as
// the station has always done it:
// - the largest reading starts its search at -22220 and the smallest at
//   22222, with strict comparisons, so readings at or beyond those values
//   leave them standing, and the first of equal extremes wins;
// - Max2 and Min2 are the constants -22220 and 22222;
// - the standard deviation is the sample deviation rounded to 0.01 (half
//   to even), the variance is not rounded;
// - the coefficient of variation divides the rounded deviation by the mean.
// Also the case-hardening depth: the depth at which the hardness of a
// series first falls below a limit, interpolated between two readings.

#include <optional>
#include <span>
#include <stdexcept>

namespace app {

inline constexpr double kSeriesMaxStart = -22220.0;
inline constexpr double kSeriesMinStart = 22222.0;

struct SeriesStatistics {
    double Anzahl = 0;
    double Max = kSeriesMaxStart;
    double MaxP = 0;
    double Min = kSeriesMinStart;
    double Max2 = kSeriesMaxStart;
    double Min2 = kSeriesMinStart;
    double Range = 0;
    double Mittelwert = 0;
    double StAbweichung = 0;
    double Varianz = 0;
    double VarKoef = 0;
};

// The statistics could not be computed: a mean of 0 under the coefficient
// of variation, or a result that is not a finite number.
class StatisticsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// x rounded to 0.01: x * 100 to the nearest integer, halves to even, / 100.
double RoundToHundredths(double x);

// The statistics of the readings (at least two). beside holds the X value
// kept beside each reading (MaxP is the one beside the largest); readings
// past its end have 0 beside them. Raises StatisticsError.
SeriesStatistics ComputeSeriesStatistics(std::span<const double> readings,
                                         std::span<const double> beside = {});

struct DepthHardness {
    double Tiefe = 0;
    double Haerte = 0;
};

// The case-hardening depth at the hardness limit: nothing for a limit of 0,
// fewer than 3 rows, a first hardness not above the limit, or no row below
// it; otherwise the depth between the first row below the limit and the row
// before it.
std::optional<double> CaseHardeningDepth(std::span<const DepthHardness> rows, double limit);

}  // namespace app
