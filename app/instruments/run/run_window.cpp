#include "app/instruments/run/run_window.h"

#include "app/shell/settings/settings_file.h"
#include "app/shell/settings/window_placement.h"

namespace app {

TFormComTest* FormComTest = nullptr;

TFormComTest::TFormComTest(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("FormComTest");
    FormCreate();
}

TFormComTest::~TFormComTest() {
    if (FormComTest == this) FormComTest = nullptr;
}

void TFormComTest::FormCreate() {
    // The section holds only the position: the size stays the window's own.
    WindowBounds bounds = WindowBoundsOf(*this);
    ReadIniCT(bounds);
    ApplyWindowBounds(*this, bounds);
}

}  // namespace app
