#pragma once
// Engine texts are Windows-1252 bytes; Qt's are Unicode. Every text that
// crosses into or out of a window goes through these two.

#include <QString>
#include <string>
#include <string_view>

#include "platform/rtl/codec.h"

namespace zeb {

inline QString AnsiToQString(std::string_view text) {
    return QString::fromStdU16String(rtl::AnsiToWide(text));
}

inline std::string QStringToAnsi(const QString& text) {
    return rtl::WideToAnsi(text.toStdU16String());
}

}  // namespace zeb
