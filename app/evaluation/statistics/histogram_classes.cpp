/*
 * Keeps the magnitudes of the readings and their classes. Collect clears the values and extremes,
 * stores the magnitudes, finds the extremes and calls Rebuild. Rebuild counts the values over the
 * span from the lowest to the highest position and keeps the non-empty classes in order. Append
 * updates the same state one value at a time, using positions_ to find or insert a class by binary
 * search.
 */
#include "app/evaluation/statistics/histogram_classes.h"

#include <algorithm>
#include <cmath>

namespace app {

// nearbyint rounds in the current rounding mode, which by default takes halves to even. With F =
// 10, the value 2.34 gives 23.4, so position 23 and class value 2.3.
double ReadingClasses::Position(double value, double factor) {
    return std::nearbyint(value * factor);
}

void ReadingClasses::CollectNothing() {
    values_.clear();
    min_ = kClassMinStart;
    max_ = kClassMaxStart;
    // The classes now describe an earlier collection.
    current_ = false;
}

void ReadingClasses::Collect(std::span<const double> values, double factor) {
    CollectNothing();
    if (values.empty()) return;
    values_.reserve(values.size());
    for (const double v : values) values_.push_back(std::abs(v));
    for (const double v : values_) {
        if (v > max_) max_ = v;
        if (v < min_) min_ = v;
    }
    Rebuild(factor);
}

bool ReadingClasses::SpanFits(double factor) const {
    // NaN and infinite extremes fail the comparison as well.
    return Position(max_, factor) - Position(min_, factor) < static_cast<double>(kClassSpanLimit);
}

void ReadingClasses::Rebuild(double factor) {
    if (!SpanFits(factor)) {
        current_ = false;
        return;
    }
    const auto lo = static_cast<std::int64_t>(Position(min_, factor));
    const auto hi = static_cast<std::int64_t>(Position(max_, factor));
    classes_ = ClassList();
    positions_.clear();
    current_ = true;
    factor_ = factor;
    // No value passed the search for the extremes (none is a number): no class.
    if (hi < lo) return;
    // Only the span in use is zeroed: with F = 10 and magnitudes from 1.2 to 1.5, lo is 12, hi is
    // 15 and four counters are used.
    counters_.assign(static_cast<std::size_t>(hi - lo + 1), 0);
    for (const double v : values_) {
        const double position = Position(v, factor) - static_cast<double>(lo);
        // A NaN position fails both comparisons and is left uncounted.
        if (position >= 0 && position <= static_cast<double>(hi - lo))
            ++counters_[static_cast<std::size_t>(position)];
    }
    for (std::int64_t p = 0; p <= hi - lo; ++p) {
        const int count = counters_[static_cast<std::size_t>(p)];
        if (count < 1) continue;
        classes_.KlassenAnzahl.push_back(count);
        classes_.KlassenWert.push_back(static_cast<double>(lo + p) / factor);
        positions_.push_back(lo + p);
    }
    classes_.KlassenLetzter = static_cast<int>(classes_.KlassenAnzahl.size()) - 1;
}

ClassChange ReadingClasses::Append(double value, double factor) {
    const double v = std::abs(value);
    values_.push_back(v);
    if (v > max_) max_ = v;
    if (v < min_) min_ = v;
    if (!SpanFits(factor)) {
        current_ = false;
        return {};
    }
    // Classes left stale by a span that did not fit or by CollectNothing, or made with another
    // factor, cannot be updated in place, so all values are classed again.
    if (!current_ || factor != factor_) {
        Rebuild(factor);
        return {ClassChange::Kind::Rebuilt, -1};
    }
    // A value that is not a number has no class, as in Rebuild.
    const double position = Position(v, factor);
    if (!std::isfinite(position)) return {};
    const auto key = static_cast<std::int64_t>(position);
    // positions_ is ascending, so the lower bound is either the value's class or the place that
    // keeps the order. Both class lists are inserted at the same index so they stay in step.
    const auto at = std::lower_bound(positions_.begin(), positions_.end(), key);
    const auto index = at - positions_.begin();
    if (at != positions_.end() && *at == key) {
        ++classes_.KlassenAnzahl[static_cast<std::size_t>(index)];
        return {ClassChange::Kind::Counted, static_cast<int>(index)};
    }
    positions_.insert(at, key);
    classes_.KlassenAnzahl.insert(classes_.KlassenAnzahl.begin() + index, 1);
    classes_.KlassenWert.insert(classes_.KlassenWert.begin() + index,
                                static_cast<double>(key) / factor);
    classes_.KlassenLetzter = static_cast<int>(classes_.KlassenAnzahl.size()) - 1;
    return {ClassChange::Kind::Added, static_cast<int>(index)};
}

}  // namespace app
