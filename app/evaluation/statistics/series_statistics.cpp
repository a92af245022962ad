/*
 * Computes a series' statistics in two passes over the readings: the sum and the extremes first,
 * then the squared deviations from the mean. Raises StatisticsError rather than return infinities
 * or NaN. Also interpolates the case-hardening depth from rows of depth and hardness.
 */
#include "app/evaluation/statistics/series_statistics.h"

#include <cmath>

namespace app {

double RoundToHundredths(double x) {
    // std::nearbyint rounds in the current rounding mode, by default to nearest with halves to
    // even: 0.125 * 100 = 12.5 gives 12, so 0.12.
    return std::nearbyint(x * 100) / 100;
}

SeriesStatistics ComputeSeriesStatistics(std::span<const double> readings,
                                         std::span<const double> beside) {
    SeriesStatistics s;
    const std::size_t n = readings.size();
    if (n < 2) throw StatisticsError("fewer than two readings");
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = readings[i];
        sum += v;
        // The comparison is strict, so an equal later reading does not take over and MaxP stays
        // with the first largest reading.
        if (v > s.Max) {
            s.Max = v;
            s.MaxP = i < beside.size() ? beside[i] : 0;
        }
        if (v < s.Min) s.Min = v;
    }
    const double count = static_cast<double>(n);
    const double mean = sum / count;
    double ss = 0;
    for (const double v : readings) ss += (mean - v) * (mean - v);
    s.Anzahl = count;
    s.Range = s.Max - s.Min;
    s.Mittelwert = mean;
    // The divisor is n - 1, which gives the sample deviation. The check for n >= 2 above keeps it
    // from being 0.
    s.StAbweichung = RoundToHundredths(std::sqrt(ss / (count - 1)));
    s.Varianz = ss / (count - 1);
    // The old platform raised on a division by zero and on overflow; the
    // series then gets zeros and a message instead of inf or NaN.
    if (s.Mittelwert == 0) throw StatisticsError("mean of 0");
    s.VarKoef = s.StAbweichung / s.Mittelwert * 100;
    // The rounded deviation is checked too, so an overflow in any stored field ends in
    // StatisticsError.
    for (const double field :
         {s.Max, s.Min, s.Range, s.Mittelwert, s.StAbweichung, s.Varianz, s.VarKoef}) {
        if (!std::isfinite(field)) throw StatisticsError("not a finite number");
    }
    return s;
}

std::optional<double> CaseHardeningDepth(std::span<const DepthHardness> rows, double limit) {
    // The negated test also rejects a first hardness that is NaN.
    if (limit == 0 || rows.size() < 3 || !(rows[0].Haerte > limit)) return std::nullopt;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // The test is strict, so a row exactly at the limit is passed over.
        if (rows[i].Haerte < limit) {
            const double d_i = rows[i].Tiefe;
            const double h_i = rows[i].Haerte;
            const double d_prev = rows[i - 1].Tiefe;
            const double h_prev = rows[i - 1].Haerte;
            // Linear interpolation between the two rows. For rows (0.5, 600) and (0.7, 500) at
            // limit 550: 0.7 + (-0.2 / 100) * (-50 / -1) = 0.7 - 0.1 = 0.6.
            return d_i + (d_prev - d_i) / 100 * ((h_i - limit) / ((h_i - h_prev) / 100));
        }
    }
    return std::nullopt;
}

}  // namespace app
