#pragma once
// The sample statistics window TFChargen (histogram classes and capability
// statistics; its window is never shown) as the other windows reach it.
// It is built with the evaluation (app/evaluation); the program installs it
// in WindowViews when it creates it.

class QWidget;

namespace app {

class SampleStatisticsRoutines;

class SampleStatisticsView {
  public:
    virtual ~SampleStatisticsView() = default;

    // The window; its position is kept in the settings file (CH).
    virtual QWidget* Window() { return nullptr; }
    // The sample statistics and histogram over the readings shown, rebuilt
    // from the readings (TFChargen's MakeBarDataMemVar and MakeStatMem).
    virtual void RebuildSampleStatistics() {}
    // The histogram classes and capability statistics the window holds for
    // the program; nullptr before there is a window.
    virtual SampleStatisticsRoutines* Routines() { return nullptr; }
};

}  // namespace app
