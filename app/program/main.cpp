#include <QApplication>

#include "app/base/state/program_folder.h"
#include "app/program/program_windows.h"
#include "app/program/second_copy.h"
#include "platform/widgets/single_instance.h"

int main(int argc, char* argv[]) {
    // One station program per program folder: a second copy on the same
    // folder (its data file, its settings) says so and ends, before it opens
    // a file or writes anything. The guard is a lock on the folder itself:
    // whichever path, user, program name or environment a copy comes with,
    // it meets the copy that runs there. A station with a program folder of
    // its own (TORVANE_HOME) runs beside it.
    const std::string folder = app::ProgramFolder();
    ui::TSingleInstanceGuard guard(QString::fromStdString(folder));
    const ui::TInstanceCheck check = guard.Check();

    QApplication application(argc, argv);
    QApplication::setApplicationName("Torvane");
    if (check == ui::TInstanceCheck::AnotherCopyRuns) return app::RunSecondCopy(folder);
    return app::RunProgram();
}
