/*
 * Builds the text of each EZEBException: the message (formatted from its arguments when there are
 * any), then the separator and the native code, so the code always ends the message.
 */
#include "engine/core/zeb_exception.h"

#include <cstdio>

namespace zeb {
namespace {

constexpr std::string_view kSeparator = " - Native error: ";

// Example: code 42 with "%.5d" appends "00042", and with "%5d" it appends "   42". Both are added
// after " - Native error: ".
std::string WithCode(std::string text, std::int32_t code, const char* pattern) {
    char digits[32];
    std::snprintf(digits, sizeof digits, pattern, static_cast<int>(code));
    text += kSeparator;
    text += digits;
    return text;
}

std::string FormatOrFallback(std::string_view fmt, rtl::FormatArgs args) {
    try {
        return rtl::Format(fmt, args);
    } catch (const rtl::Exception&) {
        // A message that does not fit its arguments must still reach the user.
        std::string text(fmt);
        text += " Arguments are invalid!";
        return text;
    }
}

}  // namespace

EZEBException::EZEBException(std::int32_t native_error, std::string_view message)
    : rtl::Exception(WithCode(std::string(message), native_error, "%.5d")),
      native_error_(native_error) {}

EZEBException::EZEBException(std::int32_t native_error, std::string_view fmt, rtl::FormatArgs args)
    : rtl::Exception(WithCode(FormatOrFallback(fmt, args), native_error, "%5d")),
      native_error_(native_error) {}

}  // namespace zeb
