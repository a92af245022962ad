#include "app/evaluation/graph/graph_window.h"

#include "app/shell/settings/settings_file.h"
#include "app/shell/settings/window_placement.h"

namespace app {

TFormMain* FormMain = nullptr;

TFormMain::TFormMain(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("FormMain");
    FormCreate();
}

TFormMain::~TFormMain() {
    if (FormMain == this) FormMain = nullptr;
}

void TFormMain::FormCreate() {
    // The axis choices read back are applied to nothing.
    GraphWindowSettings settings;
    ReadIniMa(settings);
    ApplyWindowBounds(*this, settings.window);
}

}  // namespace app
