#pragma once
// Between the window sections of the settings file and the windows: a
// window takes the position and size its section holds, and its current
// position and size go back into the section's values.

#include "app/base/settings/settings_file.h"
#include "platform/widgets/window_geometry.h"

class QWidget;

namespace app {

ui::TWindowBounds ToScreenBounds(const WindowBounds& bounds);
WindowBounds ToSectionBounds(const ui::TWindowBounds& bounds);

void ApplyWindowBounds(QWidget& window, const WindowBounds& bounds);
WindowBounds WindowBoundsOf(const QWidget& window);

}  // namespace app
