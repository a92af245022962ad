#pragma once
// The measurement run window TFormComTest as the other windows reach it.
// The program makes the run and hands it to the window; it installs the
// window in WindowViews when it creates it. The graph window hands START to
// the run through it; without the window, nothing runs.

class QWidget;

namespace app {

class RunWindowView {
  public:
    virtual ~RunWindowView() = default;

    // The window; its top and left are kept in the settings file (CT).
    virtual QWidget* Window() { return nullptr; }

    // The whole of a START (TMeasurementRun::Start).
    virtual void StartRun() {}
    // The START button marks the run's START as in progress before it hands
    // START on, and clears the mark when the START never reached the run
    // (TMeasurementRun::MarkStarted); without a run, nothing.
    virtual void MarkStarted(bool) {}
    // The last START, a follow-up, stored readings after the series' last.
    virtual bool FollowUpAddedReadings() const { return false; }
    // The run's overload limit (0 without a run).
    virtual double OverloadLimit() const { return 0; }
    // Series of the data file whose results were not stored get them (at
    // every opening of a data file).
    virtual void CompleteUnfinishedSeries() {}
};

}  // namespace app
