#include "app/windows/statistics/sample_statistics_window.h"

#include "app/base/data/data_module.h"
#include "app/base/settings/settings_file.h"
#include "app/windows/views/window_placement.h"

namespace app {

TFChargen* FChargen = nullptr;

TFChargen::TFChargen(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("FChargen");
    FormCreate();
}

TFChargen::~TFChargen() {
    if (FChargen == this) FChargen = nullptr;
}

void TFChargen::FormCreate() {
    WindowBounds bounds;
    ReadIniCH(bounds);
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
    app::RebuildSampleStatistics();
}

void RebuildSampleStatistics() {
    if (DM == nullptr) return;
    const StatisticsTables tables = StatisticsTablesOf(*DM);
    ChargenRoutines().MakeBarDataMemVar(tables, 3, "haerte");
    ChargenRoutines().MakeStatMem(tables);
}

SampleStatisticsRoutines& ChargenRoutines() {
    static SampleStatisticsRoutines fallback;
    return FChargen != nullptr ? FChargen->Routines() : fallback;
}

}  // namespace app
