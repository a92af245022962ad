/*
 * Builds the stay-on-top sample list window, places it from settings section AF when it is made,
 * and writes its placement back when it is destroyed.
 */
#include "app/shell/samples/sample_list.h"

#include "app/shell/settings/settings_file.h"
#include "app/shell/settings/window_placement.h"
#include "platform/widgets/window_geometry.h"

namespace app {

TFormAuflistfenster* FormAuflistfenster = nullptr;

TFormAuflistfenster::TFormAuflistfenster(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
    setObjectName("FormAuflistfenster");
    FormCreate();
}

TFormAuflistfenster::~TFormAuflistfenster() {
    FormDestroy();
    if (FormAuflistfenster == this) FormAuflistfenster = nullptr;
}

void TFormAuflistfenster::ReshowSampleList() {
    if (!isVisible()) return;
    close();
    show();
}

void TFormAuflistfenster::FormCreate() {
    WindowBounds bounds;
    ReadIniAF(bounds);
    // The stored size is clipped before use, so a stored 800 x 500 is applied as 630 x 500.
    ApplyWindowBounds(*this, ToSectionBounds(ui::ClipSize(ToScreenBounds(bounds), 630, 600)));
    ui::KeepWindowMinimumSize(*this, 300, 200);
}

void TFormAuflistfenster::FormDestroy() {
    // Any exception is swallowed because this runs from the destructor, where one escaping would
    // end the program.
    try {
        WriteIniAF(WindowBoundsOf(*this), isMaximized());
    } catch (...) {
        // The program is ending: a settings file that cannot be written
        // keeps the position it had.
    }
}

}  // namespace app
