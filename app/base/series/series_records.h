#pragma once
// What the series list and the main window do to the rows of StatMat (the
// series of the current sample) and its dependent tables, without a window:
// a new series row, the series filter off, renumbering, deleting every
// series of a sample, and the plan snapshot of a finished series.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace db {
class TDataSet;
}
namespace zeb {
class TZEBDatabase;
}

namespace app {

struct AppState;
class TDM;

// The row of a new series (the start of NeueMessung), appended with
// MessungNr := the last series' number + 1 (1 for the first) and StepCode
// := the Code of the current plan step; stored, and the current row.
// Display controls are off meanwhile.
void AppendSeriesRow(db::TDataSet& series, const db::TDataSet& step);

// The series filter cleared and switched off (display controls off around
// it), unless a follow-up measurement keeps the current series selected.
// Answers whether it acted.
bool SeriesFilterOff(db::TDataSet& series, const AppState& state);

// MessungNr := 1, 2, 3 ... in Lnr order in
// one transaction on the data file, committed with flushing; gaps close and
// the order never changes. A failure rolls the numbers back.
void RenumberSeries(db::TDataSet& series, zeb::TZEBDatabase& data_file, AppState& state);

// The five statements that delete the series of sample main_id with their
// readings, curves, switch points and plan snapshots, in their order.
std::vector<std::string> DeleteAllSeriesStatements(std::int64_t main_id);

// Runs the five statements in one transaction: the sample's series go all
// or none. A failing statement rolls back the ones before it and raises.
void DeleteAllSeries(zeb::TZEBDatabase& data_file,
                     const std::function<void(const std::string& sql)>& run_statement,
                     std::int64_t main_id);

// A series by its sample (MainID) and its own key (Lnr).
struct SeriesKey {
    std::int64_t MainID = 0;
    std::int64_t Lnr = 0;
};

// The series of the data file (every sample's) that hold two readings or
// more but no results: their count is empty, which every finishing and
// every statistics routine fills (0 when it zeroes it). Such a series was
// measured, but its finishing was never stored. In the order of their keys.
std::vector<SeriesKey> SeriesWithoutResults(zeb::TZEBDatabase& data_file);

// Station values the snapshot keeps in place of three step fields.
struct SnapshotStationValues {
    std::string Messgeraet;      // -> Text
    double UeberlastGrenze = 0;  // -> HandlingPos
    std::string SensorResA;      // -> LabMinP
};

// The plan snapshot of a finished series, so that later plan changes do not
// alter how it was measured: a row appended (the
// master link gives MainID and LnrStatMat); field k (from 3 on) takes the
// text of field k - 2 of the current step, which pairs the fields of the
// same name from PPCode on; then the three station values; posted.
void WritePlanSnapshot(db::TDataSet& snapshot, const db::TDataSet& step,
                       const SnapshotStationValues& station);

// WriteMessArtStatMat: the snapshot of the data module's current plan step
// for the current series, with the station's instrument, the run's overload
// limit and the sensor (empty when their table is closed).
void WriteMessArtStatMat(TDM& dm, double overload_limit);

}  // namespace app
