#pragma once
// Colours as the station stores and names them: a 32-bit value written
// $00BBGGRR (blue byte first), the platform's colour names (clRed, clLime)
// and its system colours (clBtnFace, clWindow), which follow the palette of
// the running desktop where it has an equivalent.

#include <QColor>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/rtl/color_values.h"

namespace ui {

// $00BBGGRR to Qt: red is the low byte. System colours give the running
// palette's colour where Qt has one, else the classic desktop's value; clNone
// and clDefault give an invalid QColor (the control keeps its own).
QColor ColorToQColor(TColor color);
// The plain value of a Qt colour (alpha dropped).
TColor QColorToColor(const QColor& color);

// The platform's colour name ("clRed") of a value, or "$00BBGGRR" for a
// value without a name.
std::string ColorToString(TColor color);
// "clRed" (case-insensitive), "$FDE2DF" / "$00FDE2DF" (hexadecimal) or a
// decimal number; nothing for any other text.
std::optional<TColor> StringToColor(std::string_view text);

}  // namespace ui
