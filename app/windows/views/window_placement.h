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
// The bounds to keep in the settings file: those asked for while the window
// stands where the program put it (never a place clamped to a small screen,
// nor one a window frame shifted), else its own.
WindowBounds WindowBoundsOf(const QWidget& window);

}  // namespace app
