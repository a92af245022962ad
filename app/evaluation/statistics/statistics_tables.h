#pragma once
// The statistics routines on the data module's tables, which the graph
// window (TFormMain) and the hidden sample statistics form (TFChargen)
// publish under these names:
//
// - MakeStat / MakeStatMVar: the statistics of the current series into its
//   StatMat row, from every reading of the series; SetStatToZero zeroes
//   them; PutDate and PutDateMain stamp series and sample with date, time
//   and tester; GetEHT finds the case-hardening depth of the series.
// - SampleStatisticsRoutines: MakeBarDataMemVar collects the magnitudes of
//   a field into classes, MakeStatMem writes their statistics into the
//   sample's StatAll row, MakeGrafMem gives the class bars.
//
// Each routine that changes a row posts it: the judgement that follows the
// statistics, the series grid and the protocol read the stored row, and a
// cancel further on must not lose the numbers. Without a current series
// (or sample) row nothing is changed, where an edit would append a row.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/evaluation/statistics/histogram_classes.h"
#include "app/evaluation/statistics/sample_statistics.h"

namespace db {
class TDataSet;
}

namespace app {

struct AppState;
class TDM;
struct StationModel;

struct StatisticsTables {
    db::TDataSet& StatMat;
    db::TDataSet& WerteStat;
    db::TDataSet& werte;
    db::TDataSet& skalen;
    db::TDataSet& StatAll;
    db::TDataSet& MessArt;
    db::TDataSet& MessArtStep;
    db::TDataSet& SetUpSt;
};

StatisticsTables StatisticsTablesOf(TDM& dm);

// The named field of every row of the dataset (an empty field counts as 0),
// with its controls switched off meanwhile; a closed dataset gives none.
std::vector<double> FieldValues(db::TDataSet& dataset, std::string_view field);

// StatFehler := 0; with two or more readings MakeStatMVar(2, "Haerte"),
// otherwise SetStatToZero.
void MakeStat(AppState& state, const StatisticsTables& tables);
// The statistics of the field over werte (kind 1) or WerteStat (kind 2);
// the value buffer gets the values (as far as it holds them). A failure
// shows warning 52, zeroes the statistics and sets StatFehler. The boxes go
// through the program's message service.
void MakeStatMVar(AppState& state, const StatisticsTables& tables, int kind,
                  std::string_view field);
// Count, extremes, mean, deviation, variance, coefficient, CPK and range
// := 0, and message 51 (in the state's language).
void SetStatToZero(const AppState& state, const StatisticsTables& tables);
// Date, time and tester (SetUpSt.ActiveUserCode) of the series.
void PutDate(const StatisticsTables& tables);
// The same for the sample, which stays current.
void PutDateMain(const StatisticsTables& tables);
// Einx := the case-hardening depth at MessArt.Sollwert, Ein := Sollwert.
void GetEHT(const StatisticsTables& tables);

// The step's limits MaxL and MaxU (an empty field is no limit).
StepLimits StepLimitsOf(const db::TDataSet& step);

class SampleStatisticsRoutines {
  public:
    // The class factor is read from the model at each collection: the plan
    // editor changes it with the plan's units.
    explicit SampleStatisticsRoutines(const StationModel& station);

    // Kind 1 StatMat, 2 werte, 3 WerteStat; the field by name, any case.
    void MakeBarDataMemVar(const StatisticsTables& tables, int kind, std::string_view field);
    // The statistics of what was collected last into the sample's StatAll
    // row (a new row when the sample has none).
    void MakeStatMem(const StatisticsTables& tables);
    // The class bars of what was collected last, coloured by the limits.
    std::vector<ClassBar> MakeGrafMem(const StatisticsTables& tables) const;

    // One reading more, as the live view of a run adds it.
    ClassChange AppendReading(double value) { return classes_.Append(value, ClassFactor()); }

    const ReadingClasses& Classes() const { return classes_; }
    // How many collections MakeBarDataMemVar has made.
    int Collections() const { return collections_; }
    // The class factor: the station model's FaktorY (from the plan's units).
    std::function<double()> ClassFactor;

  private:
    ReadingClasses classes_;
    int collections_ = 0;
};

}  // namespace app
