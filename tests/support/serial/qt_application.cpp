/*
 * Makes the process's one Qt application when none exists yet; it lives until the process ends.
 */
#include "tests/support/serial/qt_application.h"

#include <QApplication>

namespace testing_support {

void EnsureQtApplication() {
    if (QCoreApplication::instance() != nullptr) return;
    // Static, because QApplication keeps argc and argv by reference for its whole lifetime.
    static int argc = 1;
    static char name[] = "torvane_tests";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
}

}  // namespace testing_support
