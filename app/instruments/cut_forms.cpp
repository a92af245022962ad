/*
 * Cuts numbers out of text with 1-based positions, clamped so substr is never called past the end.
 * Also splits at '#', trims, and converts with the global format settings.
 */
#include "app/instruments/cut_forms.h"

#include "app/base/state/helpers.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"

namespace app {

std::string CopyText(std::string_view text, int pos, int count) {
    if (pos < 1) pos = 1;
    // CopyText("12345", 4, 5) gives "45", and a pos of 0 counts as 1. A count of 0 or less gives
    // an empty text.
    if (count <= 0 || static_cast<std::size_t>(pos) > text.size()) return {};
    return std::string(
        text.substr(static_cast<std::size_t>(pos - 1), static_cast<std::size_t>(count)));
}

std::string CopyFrom(std::string_view text, int pos) {
    if (pos < 1) pos = 1;
    // pos equal to the length gives the last character; pos one past it gives nothing.
    if (static_cast<std::size_t>(pos) > text.size()) return {};
    return std::string(text.substr(static_cast<std::size_t>(pos - 1)));
}

std::string TrimText(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
    return std::string(text.substr(begin, end - begin));
}

std::string TZ(std::string text) {
    TrimZeros(text);
    return text;
}

std::string TZS(std::string text) {
    TrimZerosSigned(text);
    return text;
}

std::string LeftOfHash(std::string_view text) {
    std::size_t hash = text.find('#');
    // Without a '#' the left part is empty, not the whole text.
    return hash == std::string_view::npos ? std::string() : std::string(text.substr(0, hash));
}

std::string RightOfHash(std::string_view text) {
    std::size_t hash = text.find('#');
    return hash == std::string_view::npos ? std::string(text) : std::string(text.substr(hash + 1));
}

std::string PointToSeparator4(std::string_view text, char decimal_separator) {
    std::size_t point = text.find('.');
    if (point == std::string_view::npos) return std::string(text);
    return std::string(text.substr(0, point)) + decimal_separator +
           std::string(text.substr(point + 1, 4));
}

double ToFloat(std::string_view text) {
    // Reads the global format settings at each call, so a change of separator applies at once.
    return static_cast<double>(rtl::StrToFloat(text, rtl::GlobalFormatSettings()));
}

}  // namespace app
