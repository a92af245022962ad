/*
 * Runs a top-level window that restores its bounds from the settings file when created and
 * forwards its statistics building to its routines over the data module's statistics tables.
 * Without a data module each forwarder does nothing or returns an empty list.
 * RebuildSampleStatistics builds bar data of kind 3 for "haerte" and then the statistics memory,
 * using the routines of the open window if it has some.
 */
#include "app/windows/statistics/sample_statistics_window.h"

#include "app/base/data/data_module.h"
#include "app/base/settings/settings_file.h"
#include "app/testplans/plans/station_model.h"
#include "app/windows/views/window_placement.h"
#include "app/windows/views/window_views.h"

namespace app {

TFChargen::TFChargen(const StationModel& station, AppState& state, QWidget* parent)
    : QWidget(parent, Qt::Window), station_(station), state_(state), routines_(station) {
    setObjectName("FChargen");
    FormCreate();
}

TFChargen::~TFChargen() {}

void TFChargen::FormCreate() {
    WindowBounds bounds;
    ReadIniCH(state_, bounds);
    ApplyWindowBounds(*this, bounds);
}

void TFChargen::MakeBarDataMemVar(int kind, std::string_view field) {
    if (DM != nullptr) routines_.MakeBarDataMemVar(StatisticsTablesOf(*DM), kind, field);
}

void TFChargen::MakeStatMem() {
    if (DM != nullptr) routines_.MakeStatMem(StatisticsTablesOf(*DM));
}

std::vector<ClassBar> TFChargen::MakeGrafMem() const {
    if (DM == nullptr) return {};
    return routines_.MakeGrafMem(StatisticsTablesOf(*DM));
}

void TFChargen::RebuildSampleStatistics() {
    app::RebuildSampleStatistics(station_);
}

void RebuildSampleStatistics(const StationModel& station) {
    if (DM == nullptr) return;
    const StatisticsTables tables = StatisticsTablesOf(*DM);
    // The bar data is built before the statistics memory.
    ChargenRoutines(station).MakeBarDataMemVar(tables, 3, "haerte");
    ChargenRoutines(station).MakeStatMem(tables);
}

SampleStatisticsRoutines& ChargenRoutines(const StationModel& station) {
    // Uses the window's routines when it provides them; otherwise it uses one static set, created
    // with the station of the first call.
    if (SampleStatisticsRoutines* routines = Views().FChargen->Routines()) return *routines;
    static SampleStatisticsRoutines fallback(station);
    // The classes collected stay; the factor follows the model in force.
    fallback.ClassFactor = [&station] { return static_cast<double>(station.FaktorY); };
    return fallback;
}

}  // namespace app
