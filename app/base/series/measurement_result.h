#pragma once
// The series of one multi-step measurement and its overall verdict, as the
// result window shows them. A measurement is a run of series from one with
// step number (LnrMessung) 1 up to the next one with step number 1.

#include <array>
#include <optional>
#include <string>

namespace db {
class TDataSet;
}

namespace app {

// ResultLnr keeps the keys of at most this many series (entries 1 .. 30).
inline constexpr int kResultLnrSlots = 30;

struct TMeasurementSeries {
    std::array<int, kResultLnrSlots + 1> ResultLnr{};  // entry 0 unused
    int ResultLnrCount = 0;
    // The first and last series of the measurement. The last is found even
    // past the 30th series, whose keys are not kept.
    int FirstLnr = 0;
    int LastLnr = 0;
};

// From the current series backwards to the measurement's first step, then
// forwards over its series. Nothing when the walk reaches the first row
// without finding a first step. Leaves series on the row after the last.
std::optional<TMeasurementSeries> CollectMeasurement(db::TDataSet& series);

// field >=first and field <=last, as the filters of the series and of the
// readings take it.
std::string RangeFilter(const std::string& field, int first, int last);

// Whether the measurement failed: any of its series, from the current row
// to the end of series, judged outside (UrteilCode 2). Every series counts,
// whatever its step number: a step that kept no series of its own leaves a
// gap in the numbering that must not hide a failed step after it.
bool MeasurementFailed(db::TDataSet& series);

}  // namespace app
