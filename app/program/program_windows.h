#pragma once
// The station program as it comes up and goes down. Start-up shows the
// splash window, creates the windows in their fixed order (the main window
// first, the data module after every window but the graph window, the
// sample header and the new-sample dialog), frees the splash and shows the
// main window, whose show and activation steps run from the message loop.
// The end destroys them in the reverse order, which runs their destroy
// events (the sample list keeps its position in the settings file).
//
// The windows are installed in WindowViews as they are created, so every
// window reaches the others by their instance names.

#include <functional>
#include <memory>
#include <vector>

#include "app/windows/maintenance/file_chooser.h"

namespace app {

class MotorDriverLink;
class PlanEditorLink;
class TSplashForm;

struct ProgramOptions {
    // The open dialog of a data file; the desktop's when empty.
    FileChooser ChooseDataFile;
};

class ProgramWindows {
  public:
    explicit ProgramWindows(ProgramOptions options = {});
    // Destroys every window and the data module, the last made first.
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

    // The splash, every window and the data module in their order.
    void Create();
    // The main window shown maximised; its show step follows from the
    // message loop.
    void ShowMainWindow();

  private:
    template <typename T, typename... Args>
    T* Make(T*& instance, Args&&... args);
    // The calls between windows that neither may make itself.
    void LinkWindows();

    ProgramOptions options_;
    PlanEditorLink* plan_editor_link_ = nullptr;
    MotorDriverLink* motor_driver_link_ = nullptr;
    // How to free what was made, in the order it was made.
    std::vector<std::function<void()>> made_;
};

// The program: the engine's dialogs, the locale's number and date formats,
// the windows, the message loop until the main window closes. Needs the
// application object; answers the exit code.
int RunProgram(ProgramOptions options = {});

}  // namespace app
