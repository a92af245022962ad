/*
 * Converts between stored $00BBGGRR colour values, QColor and text. ColorToQColor splits a plain
 * value into its bytes, sends nine system colours to the running QApplication palette and the
 * other system colours to a fixed classic table indexed by their low byte. One name table serves
 * both ColorToString and StringToColor, so a value and its name convert both ways through the same
 * entries, and unnamed values are written and read as $ with hexadecimal digits.
 */
#include "platform/widgets/colors.h"

#include <QApplication>
#include <QPalette>
#include <array>
#include <charconv>
#include <cstdio>

#include "platform/rtl/text_case.h"

namespace ui {

namespace {

// Pairs a colour value with its platform name; kColorNames is searched front to back, so the first
// entry whose value matches gives the name.
struct ColorName {
    TColor Value;
    const char* Name;
};

constexpr std::array kColorNames{
    ColorName{clBlack, "clBlack"},
    ColorName{clMaroon, "clMaroon"},
    ColorName{clGreen, "clGreen"},
    ColorName{clOlive, "clOlive"},
    ColorName{clNavy, "clNavy"},
    ColorName{clPurple, "clPurple"},
    ColorName{clTeal, "clTeal"},
    ColorName{clGray, "clGray"},
    ColorName{clSilver, "clSilver"},
    ColorName{clRed, "clRed"},
    ColorName{clLime, "clLime"},
    ColorName{clYellow, "clYellow"},
    ColorName{clBlue, "clBlue"},
    ColorName{clFuchsia, "clFuchsia"},
    ColorName{clAqua, "clAqua"},
    ColorName{clWhite, "clWhite"},
    ColorName{clMoneyGreen, "clMoneyGreen"},
    ColorName{clSkyBlue, "clSkyBlue"},
    ColorName{clCream, "clCream"},
    ColorName{clMedGray, "clMedGray"},
    ColorName{clScrollBar, "clScrollBar"},
    ColorName{clBackground, "clBackground"},
    ColorName{clActiveCaption, "clActiveCaption"},
    ColorName{clInactiveCaption, "clInactiveCaption"},
    ColorName{clMenu, "clMenu"},
    ColorName{clWindow, "clWindow"},
    ColorName{clWindowFrame, "clWindowFrame"},
    ColorName{clMenuText, "clMenuText"},
    ColorName{clWindowText, "clWindowText"},
    ColorName{clCaptionText, "clCaptionText"},
    ColorName{clActiveBorder, "clActiveBorder"},
    ColorName{clInactiveBorder, "clInactiveBorder"},
    ColorName{clAppWorkSpace, "clAppWorkSpace"},
    ColorName{clHighlight, "clHighlight"},
    ColorName{clHighlightText, "clHighlightText"},
    ColorName{clBtnFace, "clBtnFace"},
    ColorName{clBtnShadow, "clBtnShadow"},
    ColorName{clGrayText, "clGrayText"},
    ColorName{clBtnText, "clBtnText"},
    ColorName{clInactiveCaptionText, "clInactiveCaptionText"},
    ColorName{clBtnHighlight, "clBtnHighlight"},
    ColorName{cl3DDkShadow, "cl3DDkShadow"},
    ColorName{cl3DLight, "cl3DLight"},
    ColorName{clInfoText, "clInfoText"},
    ColorName{clInfoBk, "clInfoBk"},
    ColorName{clNone, "clNone"},
    ColorName{clDefault, "clDefault"},
};

// The classic desktop's system colours ($00BBGGRR), for the elements that
// Qt's palette does not carry.
constexpr std::array<TColor, 25> kClassicSystemColors{
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000,
    0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xFF9933, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D,
    0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000, 0xE1FFFF,
};

// Red comes from the low byte, green from the next and blue from the third; the top byte is
// ignored. For example 0x00FDE2DF gives red 0xDF, green 0xE2, blue 0xFD.
QColor Rgb(TColor color) {
    const auto value = static_cast<std::uint32_t>(color);
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

}  // namespace

QColor ColorToQColor(TColor color) {
    // clNone and clDefault are tested before the system-colour check, so they always give an
    // invalid QColor and are never looked up.
    if (color == clNone || color == clDefault) return {};
    if (!IsSystemColor(color)) return Rgb(color);
    // The low byte of a system colour is its element number, used below as the index into
    // kClassicSystemColors.
    const int element = color & 0xFF;
    const QPalette palette = QApplication::palette();
    // Only these nine elements follow the running palette, with clGrayText taking the disabled
    // text colour; every other system colour falls through to the classic table.
    switch (color) {
        case clWindow:
            return palette.color(QPalette::Base);
        case clWindowText:
            return palette.color(QPalette::Text);
        case clBtnFace:
            return palette.color(QPalette::Button);
        case clBtnText:
            return palette.color(QPalette::ButtonText);
        case clHighlight:
            return palette.color(QPalette::Highlight);
        case clHighlightText:
            return palette.color(QPalette::HighlightedText);
        case clInfoBk:
            return palette.color(QPalette::ToolTipBase);
        case clInfoText:
            return palette.color(QPalette::ToolTipText);
        case clGrayText:
            return palette.color(QPalette::Disabled, QPalette::Text);
        default:
            break;
    }
    if (element < static_cast<int>(kClassicSystemColors.size()))
        return Rgb(kClassicSystemColors[static_cast<std::size_t>(element)]);
    return {};
}

TColor QColorToColor(const QColor& color) {
    // Packs red into the low byte, the reverse of Rgb, so Rgb(QColorToColor(c)) gives back the
    // red, green and blue of c.
    return static_cast<TColor>(static_cast<std::uint32_t>(color.red()) |
                               (static_cast<std::uint32_t>(color.green()) << 8) |
                               (static_cast<std::uint32_t>(color.blue()) << 16));
}

std::string ColorToString(TColor color) {
    for (const ColorName& name : kColorNames) {
        if (name.Value == color) return name.Name;
    }
    // A value with no name becomes $ and eight upper-case hex digits: 0xFDE2DF is written
    // "$00FDE2DF", which StringToColor reads back.
    char text[16];
    std::snprintf(text, sizeof text, "$%08X", static_cast<unsigned>(color));
    return text;
}

std::optional<TColor> StringToColor(std::string_view text) {
    for (const ColorName& name : kColorNames) {
        if (rtl::SameText(text, name.Name)) return name.Value;
    }
    if (text.empty()) return std::nullopt;
    const bool hex = text.front() == '$';
    if (hex) text.remove_prefix(1);
    // A leading minus is taken only for decimal text; after $ it stays among the digits and
    // from_chars refuses it for the unsigned value.
    const bool negative = !hex && !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    // More than ten digits cannot fit 32 bits in either base, so longer text is refused before
    // parsing.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, hex ? 16 : 10);
    // The whole text must be consumed, so "$12G" or "12 " is refused, and a value above 32 bits
    // comes back from from_chars as an error.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // A negative decimal wraps as two's complement: "-1" gives 0xFFFFFFFF.
    if (negative) value = 0u - value;
    return static_cast<TColor>(value);
}

}  // namespace ui
