#include <QApplication>

#include "app/base/state/program_folder.h"
#include "app/program/program_windows.h"
#include "platform/widgets/single_instance.h"

int main(int argc, char* argv[]) {
    // One station program per program folder: a second copy on the same
    // folder (its data file, its settings) ends here, before it shows a
    // window or reads or writes a file. A station with a program folder of
    // its own (TORVANE_HOME) runs beside it. The lock lies in the user's
    // runtime folder, so a read-only program folder is guarded as well.
    ui::TSingleInstanceGuard guard(ui::CurrentExecutablePath(),
                                   QString::fromStdString(app::ProgramFolder()));
    if (guard.Check() == ui::TInstanceCheck::AnotherCopyRuns) return 0;

    QApplication application(argc, argv);
    QApplication::setApplicationName("Torvane");
    return app::RunProgram();
}
