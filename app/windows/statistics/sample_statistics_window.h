#pragma once
// TFChargen: the sample statistics (histogram classes and capability
// statistics of the readings collected last). Its window is never shown,
// but it is created at start-up, its position is kept in the settings file
// (section CH), and other windows run its routines: the graph window when it
// switches to the histogram, the measured-value editor after it filters the
// readings. The other windows reach it through SampleStatisticsView.

#include <QWidget>

#include "app/evaluation/statistics/statistics_tables.h"
#include "app/windows/views/sample_statistics_view.h"

namespace app {

struct AppState;

class TFChargen : public QWidget, public SampleStatisticsView {
    Q_OBJECT

  public:
    TFChargen(const StationModel& station, AppState& state, QWidget* parent = nullptr);
    ~TFChargen() override;

    QWidget* Window() override { return this; }
    void RebuildSampleStatistics() override;

    // On the data module's tables.
    void MakeBarDataMemVar(int kind, std::string_view field);
    void MakeStatMem();
    std::vector<ClassBar> MakeGrafMem() const;

    SampleStatisticsRoutines* Routines() override { return &routines_; }

  private:
    void FormCreate();

    const StationModel& station_;
    AppState& state_;

    SampleStatisticsRoutines routines_;
};

// The sample statistics routines in force: the window's (Views().FChargen),
// or one set kept for the program until it is made, which takes its class
// factor from the caller's model.
SampleStatisticsRoutines& ChargenRoutines(const StationModel& station);

// The sample statistics over the readings shown (histogram classes of the
// hardness, then the statistics), on the data module's tables.
void RebuildSampleStatistics(const StationModel& station);

}  // namespace app
