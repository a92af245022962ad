#pragma once
// The frequency classes of the readings collected last: each magnitude is
// rounded to the plan's Y decimals (F = 10 to their power, the class width
// 1/F) and the non-empty classes are kept in ascending order with their
// frequency and value.
//
// The working data live from one collection to the next, as the station's
// statistics always kept them: collecting nothing keeps the previous
// classes, and so does a collection that spans 1,000,001 class positions or
// more. The counters are zeroed only over the span a collection uses.
//
// Append adds one more reading to what was collected and keeps the classes
// equal to collecting everything again, at a cost that does not grow with
// the number of readings: the live view of a run calls it per reading.

#include <cstdint>
#include <span>
#include <vector>

namespace app {

// Class positions a collection may span.
inline constexpr std::int64_t kClassSpanLimit = 1000001;
// Where the search for the extremes of a collection starts.
inline constexpr double kClassMaxStart = -999999.0;
inline constexpr double kClassMinStart = 999999.0;

struct ClassList {
    std::vector<int> KlassenAnzahl;   // frequency of each class
    std::vector<double> KlassenWert;  // value of each class
    int KlassenLetzter = -1;          // index of the last class
};

// What one more value changed in the classes.
struct ClassChange {
    enum class Kind {
        None,     // the classes stay as they were
        Counted,  // the class at `index` counts one more
        Added,    // a new class at `index`, the classes from there on one further
        Rebuilt,  // classed again from all values
    };
    Kind kind = Kind::None;
    int index = -1;
};

class ReadingClasses {
  public:
    // A collection of no rows: StatAnzahl 0, the classes stay.
    void CollectNothing();
    // Collects the magnitudes (taken here) of the values and classes them
    // with the factor F.
    void Collect(std::span<const double> values, double factor);
    // One more value, as if Collect had seen it with the others.
    ClassChange Append(double value, double factor);

    const std::vector<double>& StatWerte() const { return values_; }
    int StatAnzahl() const { return static_cast<int>(values_.size()); }
    const ClassList& Classes() const { return classes_; }

  private:
    // The class position of a value: its rounding to the class width.
    static double Position(double value, double factor);
    bool SpanFits(double factor) const;
    void Rebuild(double factor);

    std::vector<double> values_;
    double min_ = kClassMinStart;
    double max_ = kClassMaxStart;
    ClassList classes_;
    // Absolute class position of each class, in step with classes_.
    std::vector<std::int64_t> positions_;
    // Counters of the span in use (index: position - lowest position).
    std::vector<int> counters_;
    // The classes describe values_, classed with factor_.
    bool current_ = false;
    double factor_ = 0;
};

}  // namespace app
