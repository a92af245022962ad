/*
 * Creates the measured-value editor as a top-level window and places it at the bounds read from
 * the settings file while it is being built.
 */
#include "app/testplans/values/measured_value_editor.h"

#include "app/shell/settings/settings_file.h"
#include "app/shell/settings/window_placement.h"

namespace app {

TFormMesswerte* FormMesswerte = nullptr;

TFormMesswerte::TFormMesswerte(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("FormMesswerte");
    FormCreate();
}

TFormMesswerte::~TFormMesswerte() {
    // The global is cleared only when it points at this editor.
    if (FormMesswerte == this) FormMesswerte = nullptr;
}

void TFormMesswerte::FormCreate() {
    WindowBounds bounds;
    ReadIniMes(bounds);
    ApplyWindowBounds(*this, bounds);
}

}  // namespace app
