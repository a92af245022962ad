#pragma once
// Texts of the dataset model are Windows-1252 bytes; Qt's are Unicode. Every
// text a control shows or takes back goes through these two.

#include <QString>
#include <string>
#include <string_view>

#include "platform/rtl/codec.h"

namespace ui {

inline QString ToQString(std::string_view text) {
    return QString::fromStdU16String(rtl::AnsiToWide(text));
}

inline std::string FromQString(const QString& text) {
    return rtl::WideToAnsi(text.toStdU16String());
}

}  // namespace ui
