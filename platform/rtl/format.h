#pragma once
// Format: the printf-style formatter of the platform, typed so that a wrong
// argument can never misbehave. Placeholders:
//   "%" [index ":"] ["-"] [width] ["." precision] type
// with type d, u, x (integers), e, f, g, n, m (floating point and money),
// s (text), p (pointer) and "%%" for a percent sign. Width and precision may be
// "*", taken from the next argument. A placeholder whose argument is missing
// or of the wrong kind, or a malformed placeholder, raises EConvertError
// "Format '<fmt>' invalid or incompatible with argument".

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/rtl/currency.h"
#include "platform/rtl/format_settings.h"

namespace rtl {

class FormatArg {
  public:
    enum class Kind { Int, UInt, Float, Currency, Text, Char, Pointer };

    template <typename T>
    requires(std::is_integral_v<T>&& std::is_signed_v<T> && !std::is_same_v<T, char>) FormatArg(T v)
        : kind_(Kind::Int), int_(v) {}
    template <typename T>
    requires(std::is_integral_v<T>&& std::is_unsigned_v<T> && !std::is_same_v<T, bool> &&
             !std::is_same_v<T, char>) FormatArg(T v)
        : kind_(Kind::UInt), uint_(v) {}
    FormatArg(bool v) : kind_(Kind::Int), int_(v ? 1 : 0) {}
    FormatArg(double v) : kind_(Kind::Float), float_(v) {}
    FormatArg(float v) : kind_(Kind::Float), float_(v) {}
    FormatArg(long double v) : kind_(Kind::Float), float_(v) {}
    FormatArg(Currency v) : kind_(Kind::Currency), int_(v.Scaled) {}
    FormatArg(char v) : kind_(Kind::Char), text_(&char_, 1), char_(v) {}
    FormatArg(const char* v) : kind_(Kind::Text), text_(v ? v : "") {}
    FormatArg(const std::string& v) : kind_(Kind::Text), text_(v) {}
    FormatArg(std::string_view v) : kind_(Kind::Text), text_(v) {}
    FormatArg(const void* v) : kind_(Kind::Pointer), pointer_(v) {}

    // A FormatArg borrows texts; it only lives for the Format call.
    FormatArg(const FormatArg& other);
    FormatArg& operator=(const FormatArg&) = delete;

    Kind kind() const { return kind_; }
    std::int64_t AsInt() const { return int_; }
    std::uint64_t AsUInt() const { return uint_; }
    long double AsFloat() const { return float_; }
    std::string_view AsText() const { return text_; }
    const void* AsPointer() const { return pointer_; }

  private:
    Kind kind_;
    union {
        std::int64_t int_;
        std::uint64_t uint_;
        long double float_;
        const void* pointer_;
    };
    std::string_view text_;
    char char_ = 0;
};

using FormatArgs = std::initializer_list<FormatArg>;

// Formats with the process-wide settings (decimal and thousands separators,
// currency for %m).
std::string Format(std::string_view fmt, FormatArgs args);
std::string Format(std::string_view fmt, FormatArgs args, const FormatSettings& settings);

}  // namespace rtl
