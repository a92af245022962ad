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
// window reaches the others by their instance names. The program also owns
// the drivers of the instruments and of the motor: it makes them before the
// windows and destroys them after the windows, while the application object
// still exists (their serial ports are Qt objects).

#include <functional>
#include <memory>
#include <vector>

#include "app/base/state/app_state.h"
#include "app/testplans/plans/station_model.h"
#include "app/windows/maintenance/file_chooser.h"

namespace zeb {
class TZEBEnvironment;
}

namespace app {

class MotorDriverLink;
class SystemEndRequests;
class PlanEditorLink;
class ProgramRunWindows;
class TMeasurementRun;
class InstrumentPrompts;
class TDirectTest;
class TFAuflistMessungen;
class TFChargen;
class TFDBProjekt;
class TFFestigkeit;
class TFHeadText;
class TFInfo;
class TFMessArt;
class TFResults;
class TFSchrauben;
class TFormAuflistfenster;
class TFormAuswahl;
class TFormComDev;
class TFormComTest;
class TFormDialogNew;
class TFormMain;
class TFormMesswerte;
class TFormMotor;
class TFormPruef;
class TFormSensor;
class TFormStart;
class TGetAddress;
class TMotor1;
class TOKRightDlg;
class TPasswordDlg;
class TFormTaster5;
class TSplashForm;

// The windows the program made, by their instance names: nullptr before it
// made them and after it destroyed them. Only the program (and tests of the
// whole program) use these; a window reaches another through Views().
extern TFormStart* FormStart;
extern TGetAddress* GetAddress;
extern TFormComDev* FormComDev;
extern TFInfo* FInfo;
extern TFormAuswahl* FormAuswahl;
extern TFormPruef* FormPruef;
extern TFormMotor* FormMotor;
extern TFChargen* FChargen;
extern TFormAuflistfenster* FormAuflistfenster;
extern TPasswordDlg* PasswordDlg;
extern TOKRightDlg* OKRightDlg;
extern TFormSensor* FormSensor;
extern TFDBProjekt* FDBProjekt;
extern TFAuflistMessungen* FAuflistMessungen;
extern TFormComTest* FormComTest;
extern TFMessArt* FMessArt;
extern TFormMesswerte* FormMesswerte;
extern TFResults* FResults;
extern TDirectTest* DirectTest;
extern TFSchrauben* FSchrauben;
extern TFFestigkeit* FFestigkeit;
extern TFormMain* FormMain;
extern TFHeadText* FHeadText;
extern TFormDialogNew* FormDialogNew;

struct ProgramOptions {
    // The open dialog of a data file; the desktop's when empty.
    FileChooser ChooseDataFile;
    // The files the user data file is opened through (a test's disk that
    // runs full); the system's when none. It must outlive the program.
    const zeb::TZEBEnvironment* DataFileEnvironment = nullptr;
    // The station's state the program works on (a test's); the program's
    // own when none. It must outlive the program.
    AppState* StationState = nullptr;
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
    // message loop. Nothing when the program ended at the start.
    void ShowMainWindow();
    // True when Create found files the station may not write, said so and
    // made no window but the main window, which is never shown.
    bool EndedAtStart() const { return ended_at_start_; }

    // The station model the program's windows share.
    StationModel& Model() { return station_; }

  private:
    template <typename T, typename... Args>
    T* Make(T*& instance, Args&&... args);
    // The calls between windows that neither may make itself.
    void LinkWindows();
    // The system's requests to end the program handled from now on.
    void EndOnSystemRequests();

    // The drivers and the boxes they show, made before the windows and
    // destroyed after them.
    void MakeDrivers();
    void EndDrivers();

    ProgramOptions options_;
    // The station's state: made here unless the options name one, handed to
    // the drivers and the data module, and put in force for the windows for
    // the program's life. It outlives the windows, as the destructor frees
    // them first.
    std::unique_ptr<AppState> own_state_;
    AppState& state_;
    ScopedAppState state_in_force_;
    // Handed to the windows that read or edit it; it outlives them, as the
    // destructor frees them first.
    StationModel station_;
    std::unique_ptr<InstrumentPrompts> driver_prompts_;
    std::unique_ptr<TFormTaster5> instrument_driver_;
    std::unique_ptr<TMotor1> motor_driver_;
    // The measurement run and what it tells the windows: made with the data
    // module, freed after the windows.
    std::unique_ptr<ProgramRunWindows> run_windows_;
    std::unique_ptr<TMeasurementRun> run_;
    PlanEditorLink* plan_editor_link_ = nullptr;
    MotorDriverLink* motor_driver_link_ = nullptr;
    // The system's SIGTERM, SIGHUP and SIGINT end the program as its menu
    // does, for as long as the program's windows live.
    std::unique_ptr<SystemEndRequests> system_end_;
    // How to free what was made, in the order it was made.
    std::vector<std::function<void()>> made_;
    bool ended_at_start_ = false;
};

// The program: the engine's dialogs, the locale's number and date formats,
// the windows, the message loop until the main window closes. Needs the
// application object; answers the exit code.
int RunProgram(ProgramOptions options = {});

}  // namespace app
