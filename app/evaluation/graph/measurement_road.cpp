/*
 * Fills the measuring routine's links with routines that look up their window each time they are
 * called, not when the links are made. A window made or closed later is therefore reached or
 * passed over as it stands at that moment.
 */
#include "app/evaluation/graph/measurement_road.h"

#include "app/windows/readings/form_messwerte.h"
#include "app/windows/run/run_window.h"
#include "app/windows/views/window_views.h"

namespace app {

MeasurementRoadLinks DefaultMeasurementRoadLinks() {
    MeasurementRoadLinks links;
    links.NeueMessung = [] { Views().FormStart->NeueMessung(); };
    links.StoreSeries = [] {
        if (FormMesswerte != nullptr) FormMesswerte->StoreMyMessNrTStatMat();
    };
    // The run window's routines; without the window, nothing.
    auto run = [](void (TFormComTest::*routine)()) {
        return [routine] {
            if (FormComTest != nullptr) (FormComTest->*routine)();
        };
    };
    links.BeforeStart = run(&TFormComTest::BeforeStart);
    links.Nullen = run(&TFormComTest::Nullen);
    links.Button1Click = run(&TFormComTest::Button1Click);
    links.StaticText7Click = run(&TFormComTest::StaticText7Click);
    links.OneTestFinished = run(&TFormComTest::OneTestFinished);
    links.CloseRunWindow = run(&TFormComTest::CloseWindow);
    // Without the run window the count reads as 0 and a new value is dropped.
    links.TestDone = [] { return FormComTest != nullptr ? FormComTest->TestDone() : 0; };
    links.SetTestDone = [](std::int32_t value) {
        if (FormComTest != nullptr) FormComTest->SetTestDone(value);
    };
    // The series list owns the deletion and the restoring: one road,
    // whichever window started the run.
    links.MessreiheDel = [] { Views().FAuflistMessungen->MessreiheDel(); };
    links.NachDerMessung = [] { Views().FAuflistMessungen->NachDerMessung(); };
    return links;
}

}  // namespace app
