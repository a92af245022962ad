/*
 * Computes one sample's statistics, and its histogram bars, against the step's limits. Only with
 * both limits set are the in-tolerance share and CPK derived, and does each class get a coloured
 * second bar.
 */
#include "app/evaluation/statistics/sample_statistics.h"

#include <cmath>

#include "app/evaluation/statistics/series_statistics.h"
#include "platform/rtl/number_text.h"

namespace app {

SampleStatistics ComputeSampleStatistics(std::span<const double> values, const StepLimits& limits) {
    SampleStatistics s;
    const std::size_t n = values.size();
    // Fewer than three values set only the count; every other figure stays as SampleStatistics
    // starts it.
    if (n < 3) {
        s.Anzahl = static_cast<double>(n);
        return s;
    }
    double max = kSampleMaxStart;
    double min = kSampleMinStart;
    double sum = 0;
    for (const double v : values) {
        if (v > max) max = v;
        if (v < min) min = v;
        sum += v;
    }
    const double count = static_cast<double>(n);
    const double m = sum / count;
    double ss = 0;
    for (const double v : values) ss += (m - v) * (m - v);
    // c counts the values inside both limits. With no limits every value counts as good; with only
    // one limit none does.
    std::size_t c = 0;
    if (limits.L && limits.U) {
        for (const double v : values) {
            if (*limits.L <= v && v <= *limits.U) ++c;
        }
    } else if (!limits.L && !limits.U) {
        c = n;
    }
    // All values equal: everything 0, the count as well.
    if (ss == 0) return s;

    // For example, 2, 4 and 6 without limits give mean 4, ss 8, variance 8 / 2 = 4 and sigma 2.
    // All three are good, so Gut is 3 / 0.03 = 100 and Schlecht is 0.
    const double sigma = std::sqrt(ss / (count - 1));
    s.Anzahl = count;
    s.Max = max;
    s.Min = min;
    s.Range = max - min;
    s.Mittelwert = m;
    // Only the shown deviation is rounded: variance, CPK and CM use the unrounded sigma, while
    // VarKoef takes the rounded one.
    s.StAbweichung = RoundToHundredths(sigma);
    s.Gut = static_cast<double>(c) / (count / 100);
    s.Schlecht = (count - static_cast<double>(c)) / (count / 100);
    s.Varianz = ss / (count - 1);
    // The values are magnitudes, so a spread means a mean above 0.
    s.VarKoef = s.Mittelwert != 0 ? s.StAbweichung / s.Mittelwert * 100 : 0;
    if (limits.L && limits.U) {
        const double L = *limits.L;
        const double U = *limits.U;
        s.CPK = U - m > m - std::abs(L) ? (m - L) / (3 * sigma) : (U - m) / (3 * sigma);
    }
    s.CM = (limits.U.value_or(0) - limits.L.value_or(0)) / (6 * sigma);
    return s;
}

ui::TColor ClassBarColour() {
    return 0xFFBBBB;
}

std::vector<ClassBar> ClassBars(const ClassList& classes, const StepLimits& limits) {
    std::vector<ClassBar> bars;
    const bool judged = limits.L && limits.U;
    // A KlassenLetzter of -1 gives no bars. With both limits each class gets two bars of the same
    // value and frequency, the second lime inside the limits and red outside.
    for (int i = 0; i <= classes.KlassenLetzter; ++i) {
        const double value = classes.KlassenWert[static_cast<std::size_t>(i)];
        const double frequency = classes.KlassenAnzahl[static_cast<std::size_t>(i)];
        const std::string label = rtl::FloatToStr(value);
        bars.push_back({value, frequency, label, ClassBarColour()});
        if (judged) {
            const bool inside = *limits.L <= value && value <= *limits.U;
            bars.push_back({value, frequency, label, inside ? ui::clLime : ui::clRed});
        }
    }
    return bars;
}

}  // namespace app
