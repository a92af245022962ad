#pragma once
// The measurement run window TFormComTest as the shell's windows reach it.
// The window is built with the instruments (app/instruments); the program
// installs it in WindowViews when it creates it.

class QWidget;

namespace app {

class RunWindowView {
  public:
    virtual ~RunWindowView() = default;

    // The window; its top and left are kept in the settings file (CT).
    virtual QWidget* Window() { return nullptr; }
};

}  // namespace app
