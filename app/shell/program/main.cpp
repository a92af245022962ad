#include <QApplication>

#include "app/shell/program/program_windows.h"
#include "platform/widgets/single_instance.h"

int main(int argc, char* argv[]) {
    // One station program at a time: a second copy ends here, before it
    // shows a window or reads or writes a file.
    ui::TSingleInstanceGuard guard(ui::CurrentExecutablePath());
    if (guard.Check() == ui::TInstanceCheck::AnotherCopyRuns) return 0;

    QApplication application(argc, argv);
    QApplication::setApplicationName("Torvane");
    return app::RunProgram();
}
