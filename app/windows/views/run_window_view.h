#pragma once
// The measurement run window TFormComTest as the other windows reach it.
// The window is built with the instruments; the program installs it in
// WindowViews when it creates it. The graph window's measuring routine
// drives a measurement through it; without the window, nothing runs and no
// test is done.

#include <cstdint>

class QWidget;

namespace app {

class RunWindowView {
  public:
    virtual ~RunWindowView() = default;

    // The window; its top and left are kept in the settings file (CT).
    virtual QWidget* Window() { return nullptr; }

    // The run's steps in the order the measuring routine calls them: the
    // preparation, the zeroing, the acquisition (Button1Click, or
    // StaticText7Click for a measurement without a start of its own), the
    // window closed, and the finishing of a kept series.
    virtual void BeforeStart() {}
    virtual void Nullen() {}
    virtual void Button1Click() {}
    virtual void StaticText7Click() {}
    virtual void CloseWindow() {}
    // False when the data file did not take the series' results (the
    // message has been shown).
    virtual bool OneTestFinished() { return true; }
    // Series of the data file whose results were not stored get them (at
    // every opening of a data file).
    virtual void CompleteUnfinishedSeries() {}
    // Whether the run kept its series (non-zero) or was stopped (-1).
    virtual std::int32_t TestDone() const { return 0; }
    virtual void SetTestDone(std::int32_t) {}
};

}  // namespace app
