/*
 * Expands a printf-like pattern into text. Run copies the literal stretches and hands each
 * placeholder to Placeholder, which reads an optional argument index, a left-justify minus, a
 * width and a precision. Convert then turns the next argument into text by its type letter, and
 * Placeholder pads the result with blanks. Arguments are taken in order through NextArg, and an
 * index moves that order. A malformed placeholder, a missing argument or an argument of the wrong
 * kind raises EConvertError quoting the whole pattern.
 */
#include "platform/rtl/format.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/float_digits.h"
#include "platform/rtl/number_text.h"

namespace rtl {

// Copies only the union member that kind_ selects; Currency shares the integer member that holds
// its scaled amount.
FormatArg::FormatArg(const FormatArg& other)
    : kind_(other.kind_), text_(other.text_), char_(other.char_) {
    switch (kind_) {
        case Kind::Int:
        case Kind::Currency:
            int_ = other.int_;
            break;
        case Kind::UInt:
            uint_ = other.uint_;
            break;
        case Kind::Float:
            float_ = other.float_;
            break;
        case Kind::Pointer:
            pointer_ = other.pointer_;
            break;
        case Kind::Text:
            break;
        // The copy's text must point at its own character, not the original's.
        case Kind::Char:
            text_ = std::string_view(&char_, 1);
            break;
    }
}

namespace {

// Widths and precisions above this are refused: a format such as "%999999999d"
// would otherwise allocate without bound.
constexpr std::int64_t kMaxWidth = 1000000;

// Single-use: pos_ and next_arg_ only advance, and fmt_, args_ and settings_ refer to the caller's
// data, so the pattern, arguments and settings must outlive it.
class Formatter {
  public:
    Formatter(std::string_view fmt, FormatArgs args, const FormatSettings& settings)
        : fmt_(fmt), args_(args.begin()), arg_count_(args.size()), settings_(settings) {}

    std::string Run() {
        std::string out;
        out.reserve(fmt_.size());
        while (pos_ < fmt_.size()) {
            const std::size_t percent = fmt_.find('%', pos_);
            if (percent == std::string_view::npos) {
                out.append(fmt_.substr(pos_));
                break;
            }
            out.append(fmt_.substr(pos_, percent - pos_));
            pos_ = percent + 1;
            // A doubled percent emits one '%' and consumes no argument; a lone '%' at the very end
            // reaches Placeholder and raises there.
            if (pos_ < fmt_.size() && fmt_[pos_] == '%') {
                out.push_back('%');
                ++pos_;
                continue;
            }
            Placeholder(out);
        }
        return out;
    }

  private:
    [[noreturn]] void Invalid() const {
        throw EConvertError("Format '" + std::string(fmt_) +
                            "' invalid or incompatible with argument");
    }

    bool AtEnd() const { return pos_ >= fmt_.size(); }
    char Peek() const { return AtEnd() ? '\0' : fmt_[pos_]; }

    const FormatArg& NextArg() {
        // Running out of arguments raises, also when an index pointed past the end.
        if (next_arg_ >= arg_count_) Invalid();
        return args_[next_arg_++];
    }

    // Digits or "*" (the next argument, which must be an integer).
    std::optional<std::int64_t> Number() {
        // A '*' width may be negative down to -kMaxWidth; Placeholder then treats it as left
        // justification, so '%*d' with -5 and 42 gives '42   '.
        if (Peek() == '*') {
            ++pos_;
            const FormatArg& arg = NextArg();
            if (arg.kind() == FormatArg::Kind::Int) {
                const std::int64_t v = arg.AsInt();
                if (v > kMaxWidth || v < -kMaxWidth) Invalid();
                return v;
            }
            if (arg.kind() == FormatArg::Kind::UInt) {
                if (arg.AsUInt() > static_cast<std::uint64_t>(kMaxWidth)) Invalid();
                return static_cast<std::int64_t>(arg.AsUInt());
            }
            Invalid();
        }
        // No digit and no star gives nullopt, so callers can tell an absent number from zero.
        if (Peek() < '0' || Peek() > '9') return std::nullopt;
        std::int64_t v = 0;
        while (Peek() >= '0' && Peek() <= '9') {
            v = v * 10 + (fmt_[pos_++] - '0');
            // Checked after every digit, so v never exceeds 10 * kMaxWidth + 9 and cannot overflow
            // before the refusal.
            if (v > kMaxWidth) Invalid();
        }
        return v;
    }

    void Placeholder(std::string& out) {
        bool left = false;
        std::optional<std::int64_t> width = Number();
        // In '%1:-5s' the leading 1 becomes the index, so the second argument is formatted next,
        // and the minus and width are read afresh after the colon.
        if (Peek() == ':') {
            // An index re-positions the argument pointer.
            if (!width || *width < 0) Invalid();
            next_arg_ = static_cast<std::size_t>(*width);
            ++pos_;
            width.reset();
        }
        // A minus is only looked for when no width came before it, so '%-5d' sets left, but in
        // '%5-d' the minus is taken as the type letter and raises.
        if (!width) {
            if (Peek() == '-') {
                left = true;
                ++pos_;
            }
            width = Number();
        }
        std::optional<std::int64_t> precision;
        if (Peek() == '.') {
            ++pos_;
            precision = Number();
            // A dot without a number, as in '%.d', means precision 0.
            if (!precision) precision = 0;
            if (*precision < 0) precision.reset();  // a negative "*" precision means none
        }
        if (AtEnd()) Invalid();
        // OR-ing 0x20 lower-cases ASCII letters, so 'D' acts as 'd'; every other character maps to
        // no known type and raises in Convert.
        const char type = static_cast<char>(fmt_[pos_] | 0x20);  // letters in either case
        ++pos_;
        // The value argument comes after any '*' width and precision arguments, which were
        // consumed first.
        const FormatArg& arg = NextArg();

        std::string text = Convert(type, arg, precision);
        std::int64_t w = width.value_or(0);
        if (w < 0) {
            left = true;
            w = -w;
        }
        // Text longer than the width is never cut; only precision shortens strings.
        if (static_cast<std::int64_t>(text.size()) < w) {
            const auto pad = static_cast<std::size_t>(w) - text.size();
            if (left) {
                text.append(pad, ' ');
            } else {
                text.insert(0, pad, ' ');
            }
        }
        out += text;
    }

    // Precision is a minimum digit count with the sign kept in front: '-7' at precision 3 becomes
    // '-007'.
    static std::string ZeroPadded(std::string digits, std::optional<std::int64_t> precision) {
        const bool negative = !digits.empty() && digits[0] == '-';
        const std::size_t count = digits.size() - (negative ? 1 : 0);
        if (precision && static_cast<std::size_t>(*precision) > count)
            digits.insert(negative ? 1 : 0, static_cast<std::size_t>(*precision) - count, '0');
        return digits;
    }

    // %u and %x show a negative value as the bit pattern of the 32-bit integer
    // it came from when it fits one, as callers passing an int expect.
    std::uint64_t UnsignedValue(const FormatArg& arg) const {
        if (arg.kind() == FormatArg::Kind::UInt) return arg.AsUInt();
        if (arg.kind() != FormatArg::Kind::Int) Invalid();
        const std::int64_t v = arg.AsInt();
        // -1 becomes 4294967295 for %u; values below the 32-bit range keep their 64-bit pattern.
        if (v < 0 && v >= std::numeric_limits<std::int32_t>::min())
            return static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
        return static_cast<std::uint64_t>(v);
    }

    detail::FloatDigits FloatValue(const FormatArg& arg) const {
        if (arg.kind() == FormatArg::Kind::Float) return detail::DigitsOf(arg.AsFloat());
        if (arg.kind() == FormatArg::Kind::Currency)
            return detail::DigitsOf(Currency::FromScaled(arg.AsInt()));
        Invalid();
    }

    std::string Convert(char type, const FormatArg& arg, std::optional<std::int64_t> precision) {
        // An explicit precision is clamped into range, so '%.30e' uses 18 and '%.0e' uses 1;
        // without one the fallback applies.
        auto prec = [&](int fallback, int low, int high) {
            return precision ? static_cast<int>(std::clamp<std::int64_t>(*precision, low, high))
                             : fallback;
        };
        switch (type) {
            case 'd':
                if (arg.kind() == FormatArg::Kind::Int)
                    return ZeroPadded(IntToStr(arg.AsInt()), precision);
                if (arg.kind() == FormatArg::Kind::UInt)
                    return ZeroPadded(UIntToStr(arg.AsUInt()), precision);
                // Invalid never returns, so 'd' never falls through into 'u'.
                Invalid();
            case 'u':
                return ZeroPadded(UIntToStr(UnsignedValue(arg)), precision);
            case 'x':
                return ZeroPadded(IntToHex(UnsignedValue(arg), 0), precision);
            case 'e':
                // For e and g the placeholder's precision becomes FormatDigits' precision; for f,
                // n and m it becomes the digits argument while the precision stays 18.
                return detail::FormatDigits(FloatValue(arg), TFloatFormat::ffExponent,
                                            prec(15, 1, 18), 3, settings_);
            case 'f':
                return detail::FormatDigits(FloatValue(arg), TFloatFormat::ffFixed, 18,
                                            prec(2, 0, 18), settings_);
            case 'g':
                return detail::FormatDigits(FloatValue(arg), TFloatFormat::ffGeneral,
                                            prec(15, 1, 18), 0, settings_);
            case 'n':
                return detail::FormatDigits(FloatValue(arg), TFloatFormat::ffNumber, 18,
                                            prec(2, 0, 18), settings_);
            case 'm':
                // Without a precision, %m uses the settings' CurrencyDecimals, still clamped to 0
                // through 18.
                return detail::FormatDigits(FloatValue(arg), TFloatFormat::ffCurrency, 18,
                                            prec(settings_.CurrencyDecimals, 0, 18), settings_);
            case 's': {
                if (arg.kind() != FormatArg::Kind::Text && arg.kind() != FormatArg::Kind::Char)
                    Invalid();
                std::string_view text = arg.AsText();
                // Precision truncates by byte count; a Char argument is a one-character view of
                // its own copy.
                if (precision && static_cast<std::size_t>(*precision) < text.size())
                    text = text.substr(0, static_cast<std::size_t>(*precision));
                return std::string(text);
            }
            case 'p':
                if (arg.kind() != FormatArg::Kind::Pointer) Invalid();
                // Shown in hex with sizeof(void*) * 2 digits, which is 16 where pointers are 8
                // bytes.
                return IntToHex(reinterpret_cast<std::uintptr_t>(arg.AsPointer()),
                                static_cast<int>(sizeof(void*) * 2));
            default:
                Invalid();
        }
    }

    std::string_view fmt_;
    const FormatArg* args_;
    std::size_t arg_count_;
    const FormatSettings& settings_;
    std::size_t pos_ = 0;
    // An index may set this past arg_count_; only the next NextArg call then raises.
    std::size_t next_arg_ = 0;
};

}  // namespace

std::string Format(std::string_view fmt, FormatArgs args) {
    return Format(fmt, args, GlobalFormatSettings());
}

std::string Format(std::string_view fmt, FormatArgs args, const FormatSettings& settings) {
    // A fresh Formatter per call, since its position and argument counters never rewind.
    return Formatter(fmt, args, settings).Run();
}

}  // namespace rtl
