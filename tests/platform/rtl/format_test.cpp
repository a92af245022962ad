/*
 * Tests Format, which fills %-placeholders from a braced list of FormatArg values, using the given
 * FormatSettings or, without them, the process-wide ones. Most cases run under both English and
 * German settings, which shows that only decimal marks, grouping and money texts change between
 * them. Each invalid format or mismatched argument in the error table must raise EConvertError
 * with a message quoting the whole format. Any prefix of the sample format must either format or
 * raise EConvertError.
 */
#include "platform/rtl/format.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/rtl/exceptions.h"

namespace rtl {
namespace {

using FormatRun = std::function<std::string(const FormatSettings&)>;

// run takes the settings, so one lambda produces both the English and the German result.
struct FormatCase {
    const char* name;
    FormatRun run;
    const char* english;
    const char* german;
};

TEST(Format, FormatsPlaceholdersUnderBothSettings) {
    const FormatCase cases[] = {
        {"precision pads with zeros", [](auto& s) { return Format("%.5d", {2011}, s); }, "02011",
         "02011"},
        {"width pads with blanks", [](auto& s) { return Format("%5d", {2011}, s); }, " 2011",
         " 2011"},
        {"minus before the zeros", [](auto& s) { return Format("%.5d", {-42}, s); }, "-00042",
         "-00042"},
        {"64-bit and unsigned",
         [](auto& s) {
             // A 64-bit unsigned argument prints as unsigned under %d.
             return Format("%d %d", {INT64_MIN, UINT64_MAX}, s);
         },
         "-9223372036854775808 18446744073709551615", "-9223372036854775808 18446744073709551615"},
        {"left aligned", [](auto& s) { return Format("%-5s|", {"ab"}, s); }, "ab   |", "ab   |"},
        {"star width",
         [](auto& s) {
             // Each * takes the next argument as the width: 4 pads 7 to "   7", and 3 with the
             // minus pads 8 on the right.
             return Format("%*d|%-*d|", {4, 7, 3, 8}, s);
         },
         "   7|8  |", "   7|8  |"},
        {"star precision",
         [](auto& s) {
             // The precision 3 comes from the argument list, ahead of the value.
             return Format("%.*f", {3, 2.5}, s);
         },
         "2.500", "2,500"},
        {"index",
         [](auto& s) {
             return Format("%1:s %0:s", {"a", "b"}, s);
         },
         "b a", "b a"},
        {"index moves the pointer",
         [](auto& s) {
             // An index sets where the next plain placeholder reads. %1: prints b, the following
             // %s takes c, %0: prints a, and the last %s takes b.
             return Format("%1:s %s %0:s %s", {"a", "b", "c"}, s);
         },
         "b c a b", "b c a b"},
        {"percent", [](auto& s) { return Format("100%% %s", {"sure"}, s); }, "100% sure",
         "100% sure"},
        {"hex upper case",
         [](auto& s) {
             // Hex digits are upper case even for %x, and precision pads with zeros, so 10 becomes
             // 000A.
             return Format("%x %.4x %X", {255, 10, 48879u}, s);
         },
         "FF 000A BEEF", "FF 000A BEEF"},
        {"negative int as 32-bit pattern",
         [](auto& s) {
             // A negative int prints as its 32-bit pattern, so -1 gives FFFFFFFF and 4294967295.
             return Format("%x %u", {-1, -1}, s);
         },
         "FFFFFFFF 4294967295", "FFFFFFFF 4294967295"},
        {"text truncated by precision",
         [](auto& s) {
             // Precision cuts the text before width pads it: xyz becomes xy, then "   xy".
             return Format("[%.3s][%5.2s]", {"abcdef", "xyz"}, s);
         },
         "[abc][   xy]", "[abc][   xy]"},
        {"char and std::string",
         [](auto& s) {
             return Format("%s%s", {'x', std::string("yz")}, s);
         },
         "xyz", "xyz"},
        {"upper-case types",
         [](auto& s) {
             return Format("%D %S", {1, "a"}, s);
         },
         "1 a", "1 a"},
        {"fixed default two decimals", [](auto& s) { return Format("%f", {3.14159}, s); }, "3.14",
         "3,14"},
        {"fixed rounds half away",
         [](auto& s) {
             // 0.125 is exact in binary, so it is a true half and rounds up to 0.13; -2.5 rounds
             // away from zero to -3.
             return Format("%.2f|%.0f", {0.125, -2.5}, s);
         },
         "0.13|-3", "0,13|-3"},
        {"fixed of money",
         [](auto& s) { return Format("%.1f", {Currency::FromScaled(-12345)}, s); }, "-1.2", "-1,2"},
        {"fixed never shows minus zero", [](auto& s) { return Format("%.2f", {-0.001}, s); },
         "0.00", "0,00"},
        {"exponent", [](auto& s) { return Format("%e", {1000.0}, s); }, "1.00000000000000E+003",
         "1,00000000000000E+003"},
        {"exponent with precision", [](auto& s) { return Format("%.3e", {-0.0012345}, s); },
         "-1.23E-003", "-1,23E-003"},
        {"general",
         [](auto& s) {
             // %g keeps the short form: 0.1 stays 0.1, 1e20 prints as 1E20, and %.3g keeps three
             // significant digits, giving 0.667.
             return Format("%g|%g|%.3g", {0.1, 1e20, 2.0 / 3}, s);
         },
         "0.1|1E20|0.667", "0,1|1E20|0,667"},
        {"number with grouping", [](auto& s) { return Format("%n", {1234567.891}, s); },
         "1,234,567.89", "1.234.567,89"},
        {"number without decimals", [](auto& s) { return Format("%.0n", {-9876543.5}, s); },
         "-9,876,544", "-9.876.544"},
        {"money", [](auto& s) { return Format("%m", {1234.5}, s); }, "$1,234.50", "1.234,50 \x80"},
        {"negative money", [](auto& s) { return Format("%m", {-1234.5}, s); }, "($1,234.50)",
         "-1.234,50 \x80"},
        {"money from Currency",
         [](auto& s) { return Format("%.4m", {Currency::FromScaled(5)}, s); }, "$0.0005",
         "0,0005 \x80"},
        {"width on floats",
         [](auto& s) {
             // Width counts the whole number text: 1.50 is padded to 8 on the left, and 1.5 is
             // padded to 8 on the right.
             return Format("%8.2f|%-8.1f|", {1.5, 1.5}, s);
         },
         "    1.50|1.5     |", "    1,50|1,5     |"},
        {"infinity and NaN",
         [](auto& s) {
             return Format("%f %g %e",
                           {1.0 / 0.0, -1.0 / 0.0, std::numeric_limits<double>::quiet_NaN()}, s);
         },
         "INF -INF NAN", "INF -INF NAN"},
        {"extra arguments are ignored",
         [](auto& s) {
             // Arguments that no placeholder reads are ignored without error.
             return Format("%d", {1, 2}, s);
         },
         "1", "1"},
        {"no placeholder", [](auto& s) { return Format("plain", {}, s); }, "plain", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(FormatSettings::English()), c.english);
        EXPECT_EQ(c.run(FormatSettings::German()), c.german);
    }
}

TEST(Format, PointerIsUpperCaseHexOfFullWidth) {
    const int object = 0;
    // %p prints two upper-case hex digits for each byte of a pointer, leading zeros included.
    const std::string text = Format("%p", {static_cast<const void*>(&object)});
    EXPECT_EQ(text.size(), sizeof(void*) * 2);
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST(Format, UsesProcessWideSettingsByDefault) {
    ScopedFormatSettings german(FormatSettings::German());
    // Under German settings 2.25 rounds to 2,3, and 1000 is grouped as 1.000,00.
    EXPECT_EQ(Format("%.1f %n", {2.25, 1000.0}), "2,3 1.000,00");
}

TEST(Format, RaisesOnInvalidOrIncompatibleArgument) {
    struct ErrorCase {
        const char* fmt;
        FormatRun run;
    };
    // These formats raise for several reasons: a missing argument, or a type the placeholder does
    // not take (text, float, char or Currency for %d, or an int for %f, %s or %p). They also raise
    // for a format cut off after % or inside a placeholder, an unknown type letter, or an index
    // past the last argument or left empty. A star width raises when it is not an int, has no
    // argument left, or is out of range, and so does a huge written width.
    const ErrorCase cases[] = {
        {"%s", [](auto& s) { return Format("%s", {}, s); }},
        {"%s and %s", [](auto& s) { return Format("%s and %s", {"one"}, s); }},
        {"%d", [](auto& s) { return Format("%d", {"text"}, s); }},
        {"%d", [](auto& s) { return Format("%d", {1.5}, s); }},
        {"%d", [](auto& s) { return Format("%d", {'c'}, s); }},
        {"%d", [](auto& s) { return Format("%d", {Currency::FromScaled(1)}, s); }},
        {"%f", [](auto& s) { return Format("%f", {1}, s); }},
        {"%m", [](auto& s) { return Format("%m", {"1"}, s); }},
        {"%s", [](auto& s) { return Format("%s", {7}, s); }},
        {"%x", [](auto& s) { return Format("%x", {2.0}, s); }},
        {"%p", [](auto& s) { return Format("%p", {1}, s); }},
        {"100%", [](auto& s) { return Format("100%", {1}, s); }},
        {"%5", [](auto& s) { return Format("%5", {1}, s); }},
        {"%.", [](auto& s) { return Format("%.", {1}, s); }},
        {"%-", [](auto& s) { return Format("%-", {1}, s); }},
        {"%q", [](auto& s) { return Format("%q", {1}, s); }},
        {"%2:d",
         [](auto& s) {
             // Indexes count from 0, so with two arguments the index 2 is past the end.
             return Format("%2:d", {1, 2}, s);
         }},
        {"%:d", [](auto& s) { return Format("%:d", {1}, s); }},
        {"%*d",
         [](auto& s) {
             return Format("%*d", {"5", 1}, s);
         }},
        {"%*d", [](auto& s) { return Format("%*d", {5}, s); }},
        {"%999999999d", [](auto& s) { return Format("%999999999d", {1}, s); }},
        {"%*s",
         [](auto& s) {
             return Format("%*s", {INT64_MAX, "x"}, s);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fmt);
        try {
            c.run(FormatSettings::English());
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(),
                      std::string("Format '") + c.fmt + "' invalid or incompatible with argument");
        }
    }
}

TEST(Format, EveryTruncationOfAFormatFormatsOrRaises) {
    // Cutting a format anywhere must never read past its end.
    const std::string full = "a%1:-8.3s|%*.*f|%%|%-5d|%x|%.2m|%g|%0:s";
    // Each prefix, from empty to whole, is run; an exception other than EConvertError fails the
    // test.
    for (std::size_t n = 0; n <= full.size(); ++n) {
        const std::string fmt = full.substr(0, n);
        SCOPED_TRACE(fmt);
        try {
            Format(fmt, {"left", "right", 6, 2, 3.25, 17, 255, 9.5, 1e-7});
        } catch (const EConvertError&) {
        }
    }
    // Traced: %1:-8.3s cuts right to rig and pads it to 8, then %*.*f takes width 6, precision 2
    // and 3.25. Next, %-5d takes 17, %x takes 255, %.2m takes 9.5 and %g takes 1e-7. Finally %0:s
    // goes back to left.
    EXPECT_EQ(
        Format(full, {"left", "right", 6, 2, 3.25, 17, 255, 9.5, 1e-7}, FormatSettings::English()),
        "arig     |  3.25|%|17   |FF|$9.50|1E-7|left");
}

TEST(Format, CopiedCharArgumentKeepsItsOwnCharacter) {
    const FormatArg original('z');
    const FormatArg copy(original);
    EXPECT_EQ(copy.AsText(), "z");
    // The different data addresses show that the copy's text is held by the copy, not by the
    // original.
    EXPECT_NE(copy.AsText().data(), original.AsText().data());
}

}  // namespace
}  // namespace rtl
