#include "app/program/program_windows.h"

#include <QApplication>
#include <QMenuBar>
#include <utility>

#include "app/base/data/data_module.h"
#include "app/instruments/motor/motor_driver.h"
#include "app/instruments/motor/motor_driver_link.h"
#include "app/program/locale_formats.h"
#include "app/program/plan_editor_link.h"
#include "app/windows/dialogs/info_form.h"
#include "app/windows/dialogs/ok_right_dlg.h"
#include "app/windows/dialogs/splash_form.h"
#include "app/windows/graph/graph_window.h"
#include "app/windows/graph/series_grid_frame.h"
#include "app/windows/main/form_start.h"
#include "app/windows/maintenance/data_file_opener.h"
#include "app/windows/maintenance/reorg_db.h"
#include "app/windows/master_data/field_captions_editor.h"
#include "app/windows/master_data/master_data_editors.h"
#include "app/windows/motor/motor_form.h"
#include "app/windows/plans/plan_editor.h"
#include "app/windows/readings/form_messwerte.h"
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
#include "app/windows/settings/plan_editor_links.h"
#include "app/windows/settings/sensor_form.h"
#include "app/windows/statistics/sample_statistics_window.h"
#include "app/windows/testers/log_in_dialog.h"
#include "app/windows/testers/tester_editor.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend_qt/qt_engine_dialogs.h"
#include "platform/dataset/database_error.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/message_service.h"
#include "platform/widgets/qt_text.h"
#include "platform/widgets/window_geometry.h"

namespace app {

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

// The engine's boxes go through the program's message service as well; its
// wait windows and password prompt stay the engine's.
class ProgramEngineDialogs final : public zeb::TZEBQtEngineDialogs {
  public:
    zeb::TZEBMessageAnswer ShowMessage(zeb::TZEBMessageKind kind, std::string_view text,
                                       zeb::TZEBMessageButtons buttons) override {
        ui::TMessage message;
        message.Text = ui::ToQString(text);
        switch (kind) {
            case zeb::TZEBMessageKind::Information:
                message.Kind = ui::TMessageKind::Information;
                message.Caption = QStringLiteral("Information");
                break;
            case zeb::TZEBMessageKind::Warning:
                message.Kind = ui::TMessageKind::Warning;
                message.Caption = QStringLiteral("Warning");
                break;
            case zeb::TZEBMessageKind::Error:
                message.Kind = ui::TMessageKind::Error;
                message.Caption = QStringLiteral("Error");
                break;
            case zeb::TZEBMessageKind::Confirmation:
                message.Kind = ui::TMessageKind::Question;
                message.Caption = QStringLiteral("Confirm");
                break;
        }
        if (buttons == zeb::TZEBMessageButtons::YesNo) message.Buttons = ui::TMessageButtons::YesNo;
        switch (ui::Messages().Show(message)) {
            case ui::TMessageAnswer::Ok:
                return zeb::TZEBMessageAnswer::Ok;
            case ui::TMessageAnswer::Yes:
                return zeb::TZEBMessageAnswer::Yes;
            case ui::TMessageAnswer::No:
                return zeb::TZEBMessageAnswer::No;
            case ui::TMessageAnswer::Cancel:
                break;
        }
        return zeb::TZEBMessageAnswer::Cancel;
    }
};

}  // namespace

ProgramWindows::ProgramWindows(ProgramOptions options) : options_(std::move(options)) {}

ProgramWindows::~ProgramWindows() {
    // The shell stops reaching the windows above it before they go.
    ResetWindowViews();
    ui::SetMenuBottom({});
    db::SetApplicationExceptionHandler({});
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) (*it)();
    made_.clear();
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
    auto splash = std::make_unique<TSplashForm>();
    splash->ShowNow();
    QApplication::setApplicationName(QStringLiteral("Torvane"));
    // A failure inside a window event is shown in the program's error box
    // (through the message service), never dropped.
    ui::InstallErrorMessageBox();
    ui::InstallRaiseModalDialogs();

    // The windows in the order the program makes them; a window's creation
    // reads at most the settings file, as the data module comes late. The
    // main window is the first; the data module follows all but the graph
    // window, the sample header and the new-sample dialog. Each of the plan
    // editor, the series list, the run window and the measured-value editor
    // is made once: making them again would only read the same settings.
    // The drivers of the instruments and of the motor make themselves at
    // their first use. Windows still to join go at their place in this
    // order: the plan copy window TFMArtSkal after the interface window; the
    // new-number dialog, the frame list and the result window after the
    // measured-value editor, before the data module (the result window is
    // there).
    WindowViews& views = Views();
    // The series list shows its series in the series frame.
    views.MakeSeriesFrame = [](QWidget* parent) -> SeriesFrameView* {
        return new TFrMReihen(parent);
    };
    TFormStart* main = Make(FormStart);
    views.FormStart = main;
    // The windows the program places keep the main menu free.
    ui::SetMenuBottom([main] { return MainMenuBottom(*main); });
    views.GetAddress = Make(GetAddress, main);
    views.Motor1 = Make(motor_driver_link_);
    views.FormComDev = Make(FormComDev, main);
    Make(FInfo, main);
    Make(FormAuswahl, main);
    Make(FormPruef, main);
    views.FormMotor = Make(FormMotor, main);
    views.FChargen = Make(FChargen, main);
    views.FormAuflistfenster = Make(FormAuflistfenster, main);
    Make(PasswordDlg, main);
    Make(OKRightDlg, main);
    Make(FormSensor, main);
    Make(FDBProjekt);
    FDBProjekt->OpenDB =
        options_.ChooseDataFile ? options_.ChooseDataFile : DesktopFileChooser(main);
    views.FAuflistMessungen = Make(FAuflistMessungen, main);
    // The run window is a window of its own, not one of the main window's:
    // the START disables the main window, and a child window would go with
    // it, its STOP greyed and Esc lost until the run ended.
    views.FormComTest = Make(FormComTest);
    Make(FMessArt, main);
    TFMessArt* plan_editor = FMessArt;
    views.FMessArt = Make(plan_editor_link_, *plan_editor);
    LinkPlanEditor(*plan_editor);
    views.FormMesswerte = Make(FormMesswerte, main);
    Make(FResults, main);
    Make(DirectTest, main);
    Make(DM)->DataModuleCreate();
    // The editors of the strength classes and screws, which nothing opens,
    // bind the data module's tables when they are made.
    Make(FSchrauben, main);
    Make(FFestigkeit, main);
    views.FormMain = Make(FormMain, main);
    Make(FHeadText, main);
    Make(FormDialogNew, main);

    LinkWindows();

    splash->hide();
}

void ProgramWindows::LinkWindows() {
    // The interface window applies the main window's switches and has it
    // repainted (which loads the settings again).
    FormComDev->OnSwitchHints = [] { Views().FormStart->SwitchHints(); };
    FormComDev->OnRefreshMainWindow = [] {
        if (FormStart != nullptr) FormStart->update();
    };
    // The master-data editors of the main menu, each made for its command.
    WindowViews& views = Views();
    views.ShowFormSkala = [] { ShowEditor<TFormSkala>(FormStart); };
    views.ShowFormKunde = [] { ShowEditor<TFormKunde>(FormStart); };
    views.ShowFormUrteil = [] { ShowEditor<TFormUrteil>(FormStart); };
    views.ShowFTexte = [] { ShowEditor<TFTexte>(FormStart); };
    views.ShowReorgDB = [] { ShowReorgDB(FormStart); };
}

void ProgramWindows::ShowMainWindow() {
    // A desktop without a window manager does not maximise: the window then
    // covers the screen's work area all the same.
    FormStart->setGeometry(ui::ScreenRectOf(*FormStart));
    FormStart->showMaximized();
}

int RunProgram(ProgramOptions options) {
    rtl::InstallFormatSettings(LocaleFormatSettings());
    ProgramEngineDialogs dialogs;
    zeb::SetEngineDialogs(&dialogs);
    int code = 0;
    {
        ProgramWindows program(std::move(options));
        program.Create();
        program.ShowMainWindow();
        code = QApplication::exec();
    }
    zeb::SetEngineDialogs(nullptr);
    return code;
}

}  // namespace app
