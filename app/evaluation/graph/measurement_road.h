#pragma once
// What the graph window's measuring routine (TFormMain::ButtonMessenClick)
// calls in other windows: the main window's new series row, the
// measured-value editor's series bookmark, the run window's preparation,
// run and finishing, and the series list's deletion of a short series and
// its restoring of the windows after the run.
//
// The defaults reach the program's windows where they exist (the run
// window FormComTest, the others through their views); without the series
// list a short series stays and nothing is restored, as every view does
// nothing until its window is there. A test puts a scripted run in place.

#include <cstdint>
#include <functional>

namespace app {

struct MeasurementRoadLinks {
    // A new series row (number last + 1), current.
    std::function<void()> NeueMessung;
    // The current series remembered.
    std::function<void()> StoreSeries;
    // The run window TFormComTest.
    std::function<void()> BeforeStart;
    std::function<void()> Nullen;
    std::function<void()> Button1Click;
    std::function<void()> StaticText7Click;
    std::function<void()> OneTestFinished;
    std::function<void()> CloseRunWindow;
    std::function<std::int32_t()> TestDone;
    std::function<void(std::int32_t)> SetTestDone;
    // The current series deleted without
    // asking, the others renumbered, the newest made current.
    std::function<void()> MessreiheDel;
    // What the START disabled restored.
    std::function<void()> NachDerMessung;
};

MeasurementRoadLinks DefaultMeasurementRoadLinks();

}  // namespace app
