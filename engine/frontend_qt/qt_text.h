#pragma once
// Engine texts are Windows-1252 bytes; Qt's are Unicode. Every text that
// crosses into or out of a window goes through these two, which are the
// conversion of the platform's Qt controls.

#include <QString>
#include <string>
#include <string_view>

#include "platform/widgets/qt_text.h"

namespace zeb {

inline QString AnsiToQString(std::string_view text) {
    return ui::ToQString(text);
}

inline std::string QStringToAnsi(const QString& text) {
    return ui::FromQString(text);
}

}  // namespace zeb
