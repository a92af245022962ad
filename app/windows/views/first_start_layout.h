#pragma once
// Where the working windows open at a first start, when the settings file
// holds no place for them yet: laid out on the room the screen leaves below
// the main menu, so that no window covers another's title bar or controls.
// The sample header and the series list (with START) share the left column,
// the graph window and the sample list the right one.

#include <QMargins>
#include <QRect>
#include <optional>

#include "app/base/settings/settings_file.h"

namespace app {

struct FirstStartLayout {
    WindowBounds Header;   // section ST
    WindowBounds Series;   // section AM
    WindowBounds Graph;    // section Ma
    WindowBounds Samples;  // section AF
};

// Bounds as the settings file keeps them (the frame's top left, the inner
// size). Nothing when the room is too small for the windows' minimum sizes
// side by side: the windows then keep their own defaults.
std::optional<FirstStartLayout> LayOutFirstStart(const QRect& area, int menu_bottom,
                                                 const QMargins& frame);

// The layout handed to the settings file as the sections' defaults.
void UseAsWindowDefaults(const FirstStartLayout& layout);

}  // namespace app
