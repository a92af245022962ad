#include "app/program/program_windows.h"

#include <QApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <optional>
#include <string>
#include <utility>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/file_faults.h"
#include "app/base/state/message_box.h"
#include "app/instruments/installed_instance.h"
#include "app/instruments/instrument_driver.h"
#include "app/instruments/instrument_prompts.h"
#include "app/instruments/motor/motor_driver.h"
#include "app/instruments/run/measurement_run.h"
#include "app/program/locale_formats.h"
#include "app/program/plan_editor_link.h"
#include "app/program/system_end.h"
#include "app/testplans/plans/station_model.h"
#include "app/windows/dialogs/info_form.h"
#include "app/windows/dialogs/ok_right_dlg.h"
#include "app/windows/dialogs/program_messages.h"
#include "app/windows/dialogs/splash_form.h"
#include "app/windows/graph/graph_window.h"
#include "app/windows/graph/series_grid_frame.h"
#include "app/windows/main/form_start.h"
#include "app/windows/maintenance/data_file_opener.h"
#include "app/windows/maintenance/reorg_db.h"
#include "app/windows/master_data/field_captions_editor.h"
#include "app/windows/master_data/master_data_editors.h"
#include "app/windows/motor/motor_driver_link.h"
#include "app/windows/motor/motor_form.h"
#include "app/windows/plans/plan_editor.h"
#include "app/windows/readings/form_messwerte.h"
#include "app/windows/run/run_links.h"
#include "app/windows/run/run_window.h"
#include "app/windows/samples/new_sample_dialog.h"
#include "app/windows/samples/sample_header.h"
#include "app/windows/samples/sample_list.h"
#include "app/windows/samples/sample_selection.h"
#include "app/windows/series/result_window.h"
#include "app/windows/series/series_list.h"
#include "app/windows/settings/com_dev_form.h"
#include "app/windows/settings/direct_test.h"
#include "app/windows/settings/get_address.h"
#include "app/windows/settings/sensor_form.h"
#include "app/windows/statistics/sample_statistics_window.h"
#include "app/windows/testers/log_in_dialog.h"
#include "app/windows/testers/tester_editor.h"
#include "app/windows/views/first_start_layout.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend_qt/qt_engine_dialogs.h"
#include "platform/dataset/database_error.h"
#include "platform/rtl/codec.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/window_geometry.h"

namespace app {

TFormStart* FormStart = nullptr;
TGetAddress* GetAddress = nullptr;
TFormComDev* FormComDev = nullptr;
TFInfo* FInfo = nullptr;
TFormAuswahl* FormAuswahl = nullptr;
TFormPruef* FormPruef = nullptr;
TFormMotor* FormMotor = nullptr;
TFChargen* FChargen = nullptr;
TFormAuflistfenster* FormAuflistfenster = nullptr;
TPasswordDlg* PasswordDlg = nullptr;
TOKRightDlg* OKRightDlg = nullptr;
TFormSensor* FormSensor = nullptr;
TFDBProjekt* FDBProjekt = nullptr;
TFAuflistMessungen* FAuflistMessungen = nullptr;
TFormComTest* FormComTest = nullptr;
TFMessArt* FMessArt = nullptr;
TFormMesswerte* FormMesswerte = nullptr;
TFResults* FResults = nullptr;
TDirectTest* DirectTest = nullptr;
TFSchrauben* FSchrauben = nullptr;
TFFestigkeit* FFestigkeit = nullptr;
TFormMain* FormMain = nullptr;
TFHeadText* FHeadText = nullptr;
TFormDialogNew* FormDialogNew = nullptr;

namespace {

// The lowest screen line of the main window's menu bar. Before the window
// manager has framed the main window (the first start shows the working
// windows with it), its title bar is assumed above the menu.
int MainMenuBottom(const QMainWindow& main) {
    const QMenuBar* bar = main.menuBar();
    const bool framed = main.frameGeometry() != main.geometry();
    if (main.isVisible() && bar->isVisible() && (framed || !ui::HasWindowFrames()))
        return bar->mapToGlobal(QPoint(0, bar->height())).y();
    const int title = ui::HasWindowFrames() ? ui::kAssumedTitleBar : 0;
    return ui::AvailableRectOf(main).top() + title + bar->sizeHint().height();
}

// The windows the program placed are looked at again when the main window
// moves or changes size (the window manager framing or maximising it): the
// main menu they stay below may have moved.
class MenuWatch final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
            event->type() == QEvent::WindowStateChange) {
            if (!pending_) {
                pending_ = true;
                QTimer::singleShot(0, this, [this] {
                    pending_ = false;
                    ui::KeepPlacedWindowsOnScreen();
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool pending_ = false;
};

// The working windows of a first start laid out on the room the screen
// leaves below the main menu (the window manager's frames assumed).
void LayOutFirstStartWindows(const QMainWindow& main) {
    const QMargins frame = ui::HasWindowFrames()
                               ? QMargins(ui::kAssumedBorder, ui::kAssumedTitleBar,
                                          ui::kAssumedBorder, ui::kAssumedBorder)
                               : QMargins();
    if (const std::optional<FirstStartLayout> layout =
            LayOutFirstStart(ui::AvailableRectOf(main), MainMenuBottom(main), frame))
        UseAsWindowDefaults(*layout);
}

}  // namespace

ProgramWindows::ProgramWindows(ProgramOptions options)
    : options_(std::move(options)),
      own_state_(options_.StationState == nullptr ? std::make_unique<AppState>() : nullptr),
      state_(options_.StationState != nullptr ? *options_.StationState : *own_state_),
      state_in_force_(state_) {}

ProgramWindows::~ProgramWindows() {
    // The windows stop reaching each other before they go.
    ResetWindowViews();
    ui::SetMenuBottom({});
    ClearWindowDefaults();
    db::SetApplicationExceptionHandler({});
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) (*it)();
    made_.clear();
    // The run's window and data module are gone; nothing reaches it now.
    run_.reset();
    run_windows_.reset();
    // After the windows: the last of them write their sections as they go.
    SetSettingsWriteReporter({});
    EndDrivers();
    system_end_.reset();
}

void ProgramWindows::MakeDrivers() {
    // A driver a test put in place stays; the program makes the others.
    driver_prompts_ = std::make_unique<InstrumentPrompts>();
    if (InstalledInstance<TFormTaster5>() == nullptr) {
        instrument_driver_ = MakeFormTaster5(*driver_prompts_, state_);
        InstalledInstance<TFormTaster5>() = instrument_driver_.get();
    }
    if (InstalledInstance<TMotor1>() == nullptr) {
        motor_driver_ = MakeMotor1(*driver_prompts_, state_);
        InstalledInstance<TMotor1>() = motor_driver_.get();
    }
}

void ProgramWindows::EndDrivers() {
    // The windows are gone; the drivers close their ports now, while the
    // application object their Qt ports belong to still exists.
    if (instrument_driver_ != nullptr &&
        InstalledInstance<TFormTaster5>() == instrument_driver_.get())
        InstalledInstance<TFormTaster5>() = nullptr;
    if (motor_driver_ != nullptr && InstalledInstance<TMotor1>() == motor_driver_.get())
        InstalledInstance<TMotor1>() = nullptr;
    motor_driver_.reset();
    instrument_driver_.reset();
    driver_prompts_.reset();
}

template <typename T, typename... Args>
T* ProgramWindows::Make(T*& instance, Args&&... args) {
    T* made = new T(std::forward<Args>(args)...);
    instance = made;
    // The instance name forgets the window with it.
    made_.push_back([made, &instance] {
        if (instance == made) instance = nullptr;
        delete made;
    });
    return made;
}

void ProgramWindows::Create() {
    // Before any window or file: no file may take the environment's decimal
    // comma through the C library.
    KeepCNumberFormatting();
    EndOnSystemRequests();
    auto splash = std::make_unique<TSplashForm>(state_);
    splash->ShowNow();
    QApplication::setApplicationName(QStringLiteral("Torvane"));
    // A failure inside a window event is shown in the program's error box
    // (through the message service), never dropped, in the language in force
    // when it happens.
    ui::InstallErrorMessageBox(
        [this](std::exception_ptr error) { return FailureText(error, state_.LanguageCode); });
    ui::InstallRaiseModalDialogs();
    // A settings file the program folder does not let it write is said once
    // a start, in the tester's language; the program runs on.
    SetSettingsWriteReporter([this](const std::string& why) {
        ShowWarningMessage(UiText(state_, text::kSettingsFileNotWritten) + "\n\n" +
                           rtl::Utf8ToAnsi(why));
    });

    // The windows in the order the program makes them; a window's creation
    // reads at most the settings file, as the data module comes late. The
    // main window is the first; the data module follows all but the graph
    // window, the sample header and the new-sample dialog. Each of the plan
    // editor, the series list, the run window and the measured-value editor
    // is made once: making them again would only read the same settings.
    // The drivers of the instruments and of the motor come first: the
    // windows that use them find them in place. Windows still to join go at their place in this
    // order: the plan copy window TFMArtSkal after the interface window; the
    // new-number dialog, the frame list and the result window after the
    // measured-value editor, before the data module (the result window is
    // there).
    MakeDrivers();
    WindowViews& views = Views();
    // The series list shows its series in the series frame.
    views.MakeSeriesFrame = [this](QWidget* parent) -> SeriesFrameView* {
        return new TFrMReihen(state_, parent);
    };
    TFormStart* main = Make(FormStart, station_, state_);
    views.FormStart = main;
    // A station that may not write its own files cannot measure: that is
    // said once, before any other window is made or any data file opened,
    // and the program ends without writing anything.
    if (const std::string refusal = StationFilesRefusal(state_); !refusal.empty()) {
        splash->hide();
        WriteToErrorOutput(refusal);
        ShowErrorMessage(refusal);
        ended_at_start_ = true;
        return;
    }
    // The windows the program places keep the main menu free.
    ui::SetMenuBottom([main] { return MainMenuBottom(*main); });
    main->installEventFilter(new MenuWatch(main));
    LayOutFirstStartWindows(*main);
    views.GetAddress = Make(GetAddress, station_, state_, main);
    views.Motor1 = Make(motor_driver_link_);
    views.FormComDev = Make(FormComDev, station_, state_, main);
    views.FInfo = Make(FInfo, state_, main);
    views.FormAuswahl = Make(FormAuswahl, state_, main);
    views.FormPruef = Make(FormPruef, state_, main);
    views.FormMotor = Make(FormMotor, station_, state_, main);
    views.FChargen = Make(FChargen, station_, state_, main);
    views.FormAuflistfenster = Make(FormAuflistfenster, state_, main);
    views.PasswordDlg = Make(PasswordDlg, state_, main);
    views.OKRightDlg = Make(OKRightDlg, state_, main);
    views.FormSensor = Make(FormSensor, state_, main);
    views.FDBProjekt = Make(FDBProjekt, state_);
    FDBProjekt->OpenDB =
        options_.ChooseDataFile ? options_.ChooseDataFile : DesktopFileChooser(main);
    views.FAuflistMessungen = Make(FAuflistMessungen, state_, main);
    // The run window is a window of its own, not one of the main window's:
    // the START disables the main window, and a child window would go with
    // it, its STOP greyed and Esc lost until the run ended.
    views.FormComTest = Make(FormComTest, station_, state_);
    Make(FMessArt, station_, state_, main);
    TFMessArt* plan_editor = FMessArt;
    views.FMessArt = Make(plan_editor_link_, *plan_editor);
    views.FormMesswerte = Make(FormMesswerte, state_, main);
    views.FResults = Make(FResults, state_, main);
    Make(DirectTest, main);
    Make(DM, state_);
    if (options_.DataFileEnvironment != nullptr)
        DM->Database("a5").SetEnvironment(*options_.DataFileEnvironment);
    DM->DataModuleCreate();
    // The run, with the data module it measures into, owned here and handed
    // to the window that shows it.
    run_windows_ = std::make_unique<ProgramRunWindows>();
    run_ = std::make_unique<TMeasurementRun>(*FormComTest, *run_windows_, FormTaster5(), Motor1(),
                                             *DM, station_, state_);
    FormComTest->SetRun(run_.get());
    // New series are stamped while the run's START goes.
    DM->SetRunActivity(run_.get());
    // The editors of the strength classes and screws, which nothing opens,
    // bind the data module's tables when they are made.
    Make(FSchrauben, state_, main);
    Make(FFestigkeit, state_, main);
    views.FormMain = Make(FormMain, station_, state_, main);
    views.FHeadText = Make(FHeadText, state_, main);
    views.FormDialogNew = Make(FormDialogNew, state_, main);

    LinkWindows();
    // Series whose results a full disk or a dying program kept from being
    // stored get them now, before any window shows them.
    if (state_.NoDatabase == kFlagOff) run_->CompleteUnfinishedSeries();

    splash->hide();
}

void ProgramWindows::EndOnSystemRequests() {
    SystemEndRequests::Ending ending;
    ending.StopRun = [this] {
        if (run_ == nullptr || !run_->MeasurementStarted()) return false;
        // STOP as the tester presses it, once: the run then ends, stores
        // and finishes its series as after any STOP.
        const bool stopped = run_->Variables().RunStopped;
        if (FormComTest != nullptr && FormComTest->isVisible() && !stopped)
            FormComTest->SpStopButt->click();
        return true;
    };
    ending.Closing = [this] { state_.Terminating = kFlagOn; };
    ending.Quit = [] {
        if (FormStart == nullptr || !FormStart->isVisible()) return false;
        FormStart->Beenden1Click();
        return true;
    };
    system_end_ = std::make_unique<SystemEndRequests>(std::move(ending));
}

void ProgramWindows::LinkWindows() {
    // The master-data editors of the main menu, each made for its command.
    WindowViews& views = Views();
    views.ShowFormSkala = [this] { ShowEditor<TFormSkala>(state_, FormStart); };
    views.ShowFormKunde = [this] { ShowEditor<TFormKunde>(state_, FormStart); };
    views.ShowFormUrteil = [this] { ShowEditor<TFormUrteil>(state_, FormStart); };
    views.ShowFTexte = [this] { ShowEditor<TFTexte>(state_, FormStart); };
    views.ShowReorgDB = [this] { ShowReorgDB(state_, FormStart); };
}

void ProgramWindows::ShowMainWindow() {
    if (ended_at_start_) return;
    // A desktop without a window manager does not maximise: the window then
    // covers the screen's work area all the same.
    FormStart->setGeometry(ui::ScreenRectOf(*FormStart));
    FormStart->showMaximized();
}

int RunProgram(ProgramOptions options) {
    rtl::InstallFormatSettings(LocaleFormatSettings());
    // The station's state, made here when the caller hands none, so that the
    // boxes, which outlive the windows, speak its language to the end.
    const auto own_state = options.StationState == nullptr ? std::make_unique<AppState>() : nullptr;
    if (own_state != nullptr) options.StationState = own_state.get();
    // Every message of the program, the engine's among them, shows in the
    // program's message boxes.
    ScopedProgramMessageBoxes boxes(*options.StationState);
    zeb::TZEBQtEngineDialogs dialogs;
    zeb::SetEngineDialogs(&dialogs);
    int code = 0;
    {
        ProgramWindows program(std::move(options));
        program.Create();
        if (program.EndedAtStart()) {
            code = 1;
        } else {
            program.ShowMainWindow();
            code = QApplication::exec();
        }
    }
    zeb::SetEngineDialogs(nullptr);
    return code;
}

}  // namespace app
