/*
 * Builds the frame of the hidden sample statistics window, placing it at the bounds saved in the
 * settings file as soon as it is constructed.
 */
#include "app/evaluation/statistics/sample_statistics_window.h"

#include "app/shell/settings/settings_file.h"
#include "app/shell/settings/window_placement.h"

namespace app {

TFChargen* FChargen = nullptr;

TFChargen::TFChargen(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("FChargen");
    FormCreate();
}

TFChargen::~TFChargen() {
    // Only the instance held in FChargen clears it, so destroying any other TFChargen leaves the
    // global pointer untouched.
    if (FChargen == this) FChargen = nullptr;
}

void TFChargen::FormCreate() {
    WindowBounds bounds;
    ReadIniCH(bounds);
    ApplyWindowBounds(*this, bounds);
}

}  // namespace app
