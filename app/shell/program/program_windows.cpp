#include "app/shell/program/program_windows.h"

#include <QApplication>
#include <utility>

#include "app/evaluation/graph/graph_window.h"
#include "app/evaluation/statistics/sample_statistics_window.h"
#include "app/instruments/interface/interface_window.h"
#include "app/instruments/motor/motor_driver.h"
#include "app/instruments/motor/motor_window.h"
#include "app/instruments/run/run_window.h"
#include "app/shell/data/data_module.h"
#include "app/shell/dialogs/info_form.h"
#include "app/shell/dialogs/ok_right_dlg.h"
#include "app/shell/dialogs/splash_form.h"
#include "app/shell/main_window/form_start.h"
#include "app/shell/maintenance/data_file_opener.h"
#include "app/shell/program/locale_formats.h"
#include "app/shell/program/plan_editor_link.h"
#include "app/shell/samples/new_sample_dialog.h"
#include "app/shell/samples/sample_header.h"
#include "app/shell/samples/sample_list.h"
#include "app/shell/samples/sample_selection.h"
#include "app/shell/series/series_list.h"
#include "app/shell/testers/log_in_dialog.h"
#include "app/shell/testers/tester_editor.h"
#include "app/shell/windows/window_views.h"
#include "app/testplans/plan_editor/plan_editor.h"
#include "app/testplans/settings/settings_window.h"
#include "app/testplans/values/measured_value_editor.h"
#include "engine/frontend_qt/qt_engine_dialogs.h"
#include "platform/widgets/window_geometry.h"

namespace app {

ProgramWindows::ProgramWindows(ProgramOptions options) : options_(std::move(options)) {}

ProgramWindows::~ProgramWindows() {
    // The shell stops reaching the windows above it before they go.
    ResetWindowViews();
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) (*it)();
    made_.clear();
}

template <typename T, typename... Args>
T* ProgramWindows::Make(T*& instance, Args&&... args) {
    T* made = new T(std::forward<Args>(args)...);
    instance = made;
    made_.push_back([made] { delete made; });
    return made;
}

void ProgramWindows::Create() {
    auto splash = std::make_unique<TSplashForm>();
    splash->ShowNow();
    QApplication::setApplicationName(QStringLiteral("Torvane"));

    // The windows in the order the program makes them; a window's creation
    // reads at most the settings file, as the data module comes late. The
    // main window is the first; the data module follows all but the graph
    // window, the sample header and the new-sample dialog. Each of the plan
    // editor, the series list, the run window and the measured-value editor
    // is made once: making them again would only read the same settings.
    // Windows still to join go at their place in this order: the plan copy
    // window TFMArtSkal after the interface window; the sensor window after
    // the message dialog; the new-number dialog, the frame list and the
    // result window after the measured-value editor, before the data module.
    TFormStart* main = Make(FormStart);
    WindowViews& views = Views();
    views.GetAddress = Make(GetAddress, main);
    views.Motor1 = Make(Motor1);
    views.FormComDev = Make(FormComDev, main);
    Make(FInfo, main);
    Make(FormAuswahl, main);
    Make(FormPruef, main);
    views.FormMotor = Make(FormMotor, main);
    views.FChargen = Make(FChargen, main);
    Make(FormAuflistfenster, main);
    Make(PasswordDlg, main);
    Make(OKRightDlg, main);
    Make(FDBProjekt);
    FDBProjekt->OpenDB =
        options_.ChooseDataFile ? options_.ChooseDataFile : DesktopFileChooser(main);
    Make(FAuflistMessungen, main);
    views.FormComTest = Make(FormComTest, main);
    Make(FMessArt, main);
    TFMessArt* plan_editor = FMessArt;
    views.FMessArt = Make(plan_editor_link_, *plan_editor);
    views.FormMesswerte = Make(FormMesswerte, main);
    Make(DM)->DataModuleCreate();
    views.FormMain = Make(FormMain, main);
    Make(FHeadText, main);
    Make(FormDialogNew, main);

    splash->hide();
}

void ProgramWindows::ShowMainWindow() {
    // A desktop without a window manager does not maximise: the window then
    // covers the screen's work area all the same.
    FormStart->setGeometry(ui::ScreenRectOf(*FormStart));
    FormStart->showMaximized();
}

int RunProgram(ProgramOptions options) {
    rtl::InstallFormatSettings(LocaleFormatSettings());
    zeb::TZEBQtEngineDialogs dialogs;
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
