/*
 * Tests the text conversions for floats, integers, money and Booleans against two fixed
 * FormatSettings: English with a point and German with a comma as decimal separator. Each
 * formatting case runs under both settings, so a separator taken from the wrong place shows. Try
 * functions must return false and leave their target untouched, while the raising forms throw
 * EConvertError with a message quoting the text. A last test checks the digit generator behind
 * float output against printf.
 */
#include "platform/rtl/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/float_digits.h"

namespace rtl {
namespace {

// These settings are built once and passed explicitly, so the cases do not depend on the
// process-wide settings that the default overloads use.
const FormatSettings kEnglish = FormatSettings::English();
const FormatSettings kGerman = FormatSettings::German();

// ----------------------------------------------------------------- floats

TEST(FloatToStr, GivesGeneralTextWithFifteenDigits) {
    struct Case {
        long double value;
        const char* english;
        const char* german;
    };
    // General text keeps 15 significant digits and switches to exponent form when the value needs
    // more integer digits than that, or is as small as 0.00001. For example, 999999999999999.9
    // rounds to sixteen integer digits and so becomes 1E15.
    const Case cases[] = {
        {0.1, "0.1", "0,1"},  // a double: 0.1000000000000000055...
        {0.1L, "0.1", "0,1"},
        {1.0 / 3, "0.333333333333333", "0,333333333333333"},
        {2.0L / 3, "0.666666666666667", "0,666666666666667"},
        {2.5, "2.5", "2,5"},
        {-1234.5, "-1234.5", "-1234,5"},
        {100, "100", "100"},
        {0, "0", "0"},
        {-0.0, "0", "0"},
        {1e20, "1E20", "1E20"},
        {1.5e-10, "1.5E-10", "1,5E-10"},
        {-1.5e-10, "-1.5E-10", "-1,5E-10"},
        {0.0001, "0.0001", "0,0001"},
        {0.00001, "1E-5", "1E-5"},
        {123456789012345678.0, "1.23456789012346E17", "1,23456789012346E17"},
        {999999999999999.0, "999999999999999", "999999999999999"},
        {1e15, "1E15", "1E15"},
        {999999999999999.9, "1E15", "1E15"},  // rounding adds an integer digit
        {1e-300, "1E-300", "1E-300"},
        {1e4000L, "1E4000", "1E4000"},
        {std::numeric_limits<long double>::quiet_NaN(), "NAN", "NAN"},
        {std::numeric_limits<long double>::infinity(), "INF", "INF"},
        {-std::numeric_limits<long double>::infinity(), "-INF", "-INF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(FloatToStr(c.value, kEnglish), c.english);
        EXPECT_EQ(FloatToStr(c.value, kGerman), c.german);
    }
}

TEST(FloatToStr, UsesProcessWideSettingsByDefault) {
    // ScopedFormatSettings installs the German settings for this scope only, so the overloads
    // without a settings argument pick up its comma and its grouping point.
    ScopedFormatSettings german(kGerman);
    EXPECT_EQ(FloatToStr(12.75), "12,75");
    EXPECT_EQ(FloatToStrF(1234.5, TFloatFormat::ffNumber, 15, 1), "1.234,5");
}

TEST(FloatToStrF, FormatsEachKind) {
    using F = TFloatFormat;
    struct Case {
        long double value;
        F format;
        int precision;
        int digits;
        const char* english;
        const char* german;
    };
    // For ffFixed, precision caps the significant digits and digits sets the decimals. So
    // 1.23456789... keeps five digits, 1.2346, and is then padded to eight decimals, while
    // 123456789012 has twelve integer digits, more than precision 10, and falls back to exponent
    // form. For ffExponent and ffGeneral, digits is the least count of exponent digits.
    const Case cases[] = {
        // Ties of the decimal digits round half away from zero.
        {0.125, F::ffFixed, 15, 2, "0.13", "0,13"},
        {2.5, F::ffFixed, 15, 0, "3", "3"},
        {-2.5, F::ffFixed, 15, 0, "-3", "-3"},
        {-0.001, F::ffFixed, 15, 2, "0.00", "0,00"},
        {3, F::ffFixed, 10, 4, "3.0000", "3,0000"},
        {1.23456789012345678L, F::ffFixed, 5, 8, "1.23460000", "1,23460000"},
        {123456789012.0, F::ffFixed, 10, 2, "1.234567890E+11", "1,234567890E+11"},
        {1234567.891, F::ffNumber, 15, 2, "1,234,567.89", "1.234.567,89"},
        {-999.5, F::ffNumber, 15, 0, "-1,000", "-1.000"},
        {1234.5, F::ffExponent, 6, 2, "1.23450E+03", "1,23450E+03"},
        {-0.000123, F::ffExponent, 3, 0, "-1.23E-4", "-1,23E-4"},
        {0, F::ffExponent, 4, 3, "0.000E+000", "0,000E+000"},
        {1.23456, F::ffGeneral, 3, 0, "1.23", "1,23"},
        {1e20, F::ffGeneral, 15, 3, "1E020", "1E020"},
        {1234.5, F::ffCurrency, 15, 2, "$1,234.50", "1.234,50 \x80"},
        {-1234.5, F::ffCurrency, 15, 2, "($1,234.50)", "-1.234,50 \x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits, kEnglish), c.english);
        EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits, kGerman), c.german);
    }
}

TEST(FloatToStrF, PlacesCurrencySymbolByEveryFormat) {
    FormatSettings s = kEnglish;
    s.CurrencyString = "DM";
    const char* positive[] = {"DM1.50", "1.50DM", "DM 1.50", "1.50 DM"};
    // CurrencyFormat values 0 to 3 put the symbol before or after the number, with or without a
    // space, in the order of this list.
    for (int f = 0; f < 4; ++f) {
        s.CurrencyFormat = f;
        EXPECT_EQ(FloatToStrF(1.5, TFloatFormat::ffCurrency, 15, 2, s), positive[f]);
    }
    const char* negative[] = {"(DM1.50)", "-DM1.50",  "DM-1.50",   "DM1.50-",
                              "(1.50DM)", "-1.50DM",  "1.50-DM",   "1.50DM-",
                              "-1.50 DM", "-DM 1.50", "1.50 DM-",  "DM 1.50-",
                              "DM -1.50", "1.50- DM", "(DM 1.50)", "(1.50 DM)"};
    // NegCurrFormat picks one of 16 layouts of symbol, minus sign or parentheses, and space; the
    // list is indexed by the format number.
    for (int f = 0; f < 16; ++f) {
        s.NegCurrFormat = f;
        EXPECT_EQ(FloatToStrF(-1.5, TFloatFormat::ffCurrency, 15, 2, s), negative[f]) << f;
    }
}

TEST(FormatFloat, AppliesPictures) {
    struct Case {
        const char* picture;
        long double value;
        const char* english;
        const char* german;
    };
    // A picture has up to three sections split by ';', for positive, negative and zero values.
    // Quoted text is copied as is, '0' forces a digit, '#' writes one only when needed, and ','
    // turns on grouping. E+ always writes the exponent sign, while E- writes only a minus.
    const Case cases[] = {
        // 1.005 is 1.00499999999999989... as a double; pictures round the
        // 15-digit value, so users see "1.01".
        {"0.00", 1.005, "1.01", "1,01"},
        {"0.00", -5, "-5.00", "-5,00"},
        {"0.00", -0.001, "0.00", "0,00"},
        {"0.0#", 2.0, "2.0", "2,0"},
        {"0.0#", 2.345, "2.35", "2,35"},
        {"#,##0.00", 1234567.891, "1,234,567.89", "1.234.567,89"},
        {"#,##0", 999.6, "1,000", "1.000"},
        {"#,##0", -12, "-12", "-12"},
        {"0000", 42, "0042", "0042"},
        {"#.##", 0.5, ".5", ",5"},
        {"#", 0, "", ""},
        {"0.###E+00", 12345, "1.235E+04", "1,235E+04"},
        {"0.00E-00", 0.00012345, "1.23E-04", "1,23E-04"},
        {"0.00E-00", 12345, "1.23E04", "1,23E04"},
        {"0.00e+0", 0, "0.00e+0", "0,00e+0"},
        {"0;(0);'zero'", 7, "7", "7"},
        {"0;(0);'zero'", -5, "(5)", "(5)"},
        {"0;(0);'zero'", 0, "zero", "zero"},
        {"0;(0);'zero'", -0.2, "zero", "zero"},  // shown as zero: the zero section
        {"0.00;;'nil'", -3, "-3.00", "-3,00"},   // empty negative section
        {"'Preis: '#,##0.00 \"EUR\"", -1234.5, "Preis: -1,234.50 EUR", "Preis: -1.234,50 EUR"},
        {"'a;b' 0", 1, "a;b 1", "a;b 1"},
        {"", 1.5, "1.5", "1,5"},
        {"0.00", 1e25, "1E25", "1E25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        EXPECT_EQ(FormatFloat(c.picture, c.value, kEnglish), c.english);
        EXPECT_EQ(FormatFloat(c.picture, c.value, kGerman), c.german);
    }
}

TEST(FloatText, RoundTripsThroughStrToFloatUnderBothSettings) {
    // Values with at most 15 significant digits, which the general text keeps.
    const double values[] = {0.1,  1e20,   -1.5e-10, 123.456, 1234567.891, 2.5,
                             -0.0, 1e-300, 4.9e-324, 1e308,   -7,          0.0001};
    // Each value is written by FloatToStr and read back by both TryStrToFloat and StrToFloat under
    // the same settings.
    for (const FormatSettings* s : {&kEnglish, &kGerman}) {
        for (double v : values) {
            const std::string text = FloatToStr(v, *s);
            SCOPED_TRACE(text);
            // back starts at 99, so a parse that reports success without writing still fails the
            // check.
            double back = 99;
            ASSERT_TRUE(TryStrToFloat(text, back, *s));
            EXPECT_EQ(back, v);
            EXPECT_EQ(static_cast<double>(StrToFloat(text, *s)), v);
        }
    }
}

TEST(StrToFloat, AcceptsOnlyTheSettingsSeparatorAndPlainNumbers) {
    struct Case {
        const char* text;
        const FormatSettings* settings;
        bool ok;
        long double value;
    };
    // Only the settings' decimal separator is accepted, with no grouping, hex, INF or NAN, and
    // spaces only around the number. A result too small to hold becomes zero, but one too large is
    // refused.
    const Case cases[] = {
        {" 1.5 ", &kEnglish, true, 1.5},
        {"-2e3", &kEnglish, true, -2000},
        {"+.5", &kEnglish, true, 0.5},
        {"1.", &kEnglish, true, 1},
        {"1E+2", &kEnglish, true, 100},
        {"2.5e-1", &kEnglish, true, 0.25},
        {"1e-6000", &kEnglish, true, 0},  // too small to hold is zero
        {"1,5", &kGerman, true, 1.5},
        {"-0,25E1", &kGerman, true, -2.5},
        {"1,5", &kEnglish, false, 0},
        {"1.5", &kGerman, false, 0},
        {"1,000.5", &kEnglish, false, 0},
        {"1.000,5", &kGerman, false, 0},
        {"", &kEnglish, false, 0},
        {"   ", &kEnglish, false, 0},
        {".", &kEnglish, false, 0},
        {"1e", &kEnglish, false, 0},
        {"e5", &kEnglish, false, 0},
        {"1.5x", &kEnglish, false, 0},
        {"1 5", &kEnglish, false, 0},
        {"--1", &kEnglish, false, 0},
        {"INF", &kEnglish, false, 0},
        {"NAN", &kEnglish, false, 0},
        {"0x10", &kEnglish, false, 0},
        {"1e5000", &kEnglish, false, 0},
        {"-1e99999999999999999999", &kEnglish, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        long double value = 0;
        EXPECT_EQ(TryStrToFloat(c.text, value, *c.settings), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(StrToFloat, RaisesConversionErrorWithTheText) {
    // Empty text and an overflowing exponent get the same message as text that is not a number at
    // all.
    for (const char* text : {"abc", "", "1e5000"}) {
        try {
            StrToFloat(text, kEnglish);
            ADD_FAILURE() << text;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(),
                      std::string("'") + text + "' is not a valid floating point value");
        }
    }
}

// The double overload refuses 1E400, which is beyond double range, and leaves value at 7. An
// underflow such as 1E-400 still succeeds with zero.
TEST(StrToFloat, RefusesOverflowOfDouble) {
    double value = 7;
    EXPECT_FALSE(TryStrToFloat("1E400", value, kEnglish));
    EXPECT_FALSE(TryStrToFloat("-1E5000", value, kEnglish));
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(TryStrToFloat("1E-400", value, kEnglish));
    EXPECT_EQ(value, 0);
}

// --------------------------------------------------------------- integers

TEST(StrToInt, ParsesDecimalAndHex) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // A leading $ or 0x marks hex, and hex is read as a bit pattern, so $FFFFFFFF is -1 in 32
    // bits. A minus may come before the hex mark.
    const Case cases[] = {
        {"0", 0},
        {"  42", 42},
        {"+7", 7},
        {"-2147483648", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"000123", 123},
        {"$FF", 255},
        {"0x1f", 31},
        {"0XAb", 171},
        {"$FFFFFFFF", -1},  // the bit pattern IntToHex writes
        {"-$10", -16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToInt(c.text), c.value);
    }
    EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
    EXPECT_EQ(StrToInt64("4294967296"), 4294967296LL);
}

TEST(StrToInt, RaisesOnMalformedOrOutOfRangeText) {
    // Hex needing more than 32 bits, such as $100000000 or -$80000001, is out of range just like
    // its decimal counterparts. Trailing spaces are refused even though leading ones are accepted.
    const char* bad32[] = {"",    " ",          "-",          "12 ",
                           "1.5", "abc",        "12a",        "$",
                           "0x",  "$G",         "2147483648", "-2147483649",
                           "--1", "$100000000", "-$80000001", "99999999999999999999999999"};
    for (const char* text : bad32) {
        SCOPED_TRACE(text);
        // value starts at 5 to show that a failed TryStrToInt leaves it untouched.
        std::int32_t value = 5;
        EXPECT_FALSE(TryStrToInt(text, value));
        EXPECT_EQ(value, 5);
        try {
            StrToInt(text);
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + text + "' is not a valid integer value");
        }
    }
    for (const char* text : {"9223372036854775808", "-9223372036854775809", "$10000000000000000"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(StrToInt64(text), EConvertError);
    }
    EXPECT_EQ(StrToIntDef("x", 7), 7);
    EXPECT_EQ(StrToIntDef("8", 7), 8);
}

TEST(IntToStr, WritesDecimalAndHex) {
    EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(UIntToStr(UINT64_MAX), "18446744073709551615");
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    // The width is a minimum: zero still gives one digit, and a longer value is never cut.
    EXPECT_EQ(IntToHex(0, 0), "0");
    EXPECT_EQ(IntToHex(0xDEADBEEF, 2), "DEADBEEF");
    // A negative number makes the round trip through its 8-digit two's-complement hex text.
    EXPECT_EQ(StrToInt("$" + IntToHex(static_cast<std::uint32_t>(-12345), 8)), -12345);
}

// ------------------------------------------------------------------ money

TEST(CurrToStr, GivesUpToFourDecimalsWithoutGrouping) {
    struct Case {
        std::int64_t scaled;
        const char* english;
        const char* german;
    };
    // A Currency holds a count of ten-thousandths, so 12345 is 1.2345. Trailing decimal zeros are
    // dropped, no grouping is written, and INT64_MIN shows the full range.
    const Case cases[] = {
        {12345, "1.2345", "1,2345"},
        {-10000, "-1", "-1"},
        {5, "0.0005", "0,0005"},
        {0, "0", "0"},
        {1234567890000, "123456789", "123456789"},
        {-15000, "-1.5", "-1,5"},
        {INT64_MIN, "-922337203685477.5808", "-922337203685477,5808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(CurrToStr(Currency::FromScaled(c.scaled), kEnglish), c.english);
        EXPECT_EQ(CurrToStr(Currency::FromScaled(c.scaled), kGerman), c.german);
    }
}

TEST(StrToCurr, RoundsHalfToEvenAtTheFourthDecimal) {
    struct Case {
        const char* text;
        std::int64_t scaled;
    };
    // Ties round to even at the fourth decimal. 0.00015 is 1.5 ten-thousandths and becomes 2,
    // -0.00025 is -2.5 and becomes -2, and 0.000050001 lies just above a tie and becomes 1.
    const Case cases[] = {
        {"1.23456", 12346},
        {"0.00005", 0},
        {"0.00015", 2},
        {"-0.00025", -2},
        {"0.000050001", 1},
        {"2.5E3", 25000000},
        {"1e-10", 0},
        {" -7 ", -70000},
        {"922337203685477.5807", INT64_MAX},
        {"-922337203685477.5808", INT64_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToCurr(c.text, kEnglish).Scaled, c.scaled);
    }
    EXPECT_EQ(StrToCurr("12,5", kGerman).Scaled, 125000);
    // One ten-thousandth above INT64_MAX already overflows, and every failure here uses the
    // floating point message.
    for (const char* text : {"922337203685477.5808", "1e20", "abc", "1,5", ""}) {
        SCOPED_TRACE(text);
        try {
            StrToCurr(text, kEnglish);
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(),
                      std::string("'") + text + "' is not a valid floating point value");
        }
    }
}

TEST(Currency, FromDoubleRoundsHalfToEvenAndRefusesOverflow) {
    // 0.03125 and 0.09375 are exact in binary, so these are true ties: 312.5 goes down to 312 and
    // 937.5 goes up to 938.
    EXPECT_EQ(Currency::FromDouble(1.5).Scaled, 15000);
    EXPECT_EQ(Currency::FromDouble(0.03125).Scaled, 312);  // exactly 312.5 ten-thousandths
    EXPECT_EQ(Currency::FromDouble(0.09375).Scaled, 938);  // exactly 937.5
    EXPECT_EQ(Currency::FromDouble(-0.03125).Scaled, -312);
    // Near the lower limit the scaled value still fits in 64 bits, while 1e15 below lies past the
    // range and raises EOverflow.
    EXPECT_EQ(Currency::FromDouble(-922337203685477.5).Scaled, -9223372036854775000);
    for (double bad : {1e15, -1e15, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(bad);
        try {
            Currency::FromDouble(bad);
            ADD_FAILURE() << "no exception";
        } catch (const EOverflow& e) {
            EXPECT_EQ(e.Message(), "Floating point overflow");
        }
    }
    // NaN raises EInvalidOp rather than EOverflow.
    EXPECT_THROW(Currency::FromDouble(std::numeric_limits<double>::quiet_NaN()), EInvalidOp);
}

// --------------------------------------------------------------- Booleans

TEST(BoolText, WritesAndReadsBooleans) {
    EXPECT_EQ(BoolToStr(true), "True");
    EXPECT_EQ(BoolToStr(false), "False");
    // With false as the second argument, the Boolean is written as -1 or 0.
    EXPECT_EQ(BoolToStr(true, false), "-1");
    EXPECT_EQ(BoolToStr(false, false), "0");
    EXPECT_TRUE(StrToBool("true"));
    EXPECT_FALSE(StrToBool("FALSE"));
    EXPECT_FALSE(StrToBool("0"));
    EXPECT_TRUE(StrToBool("-1"));
    // Any integer text reads as a Boolean, with nonzero giving true.
    EXPECT_TRUE(StrToBool("5"));
    for (const char* text : {"yes", "", "1.5", "Truee"}) {
        SCOPED_TRACE(text);
        try {
            StrToBool(text);
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + text + "' is not a valid boolean value");
        }
    }
}

// The digits of a value are those printf gives for it as a long double: the
// exact binary value correctly rounded to 18 digits, an exact tie to even.
// Doubles take a faster conversion; it must not change a digit.
TEST(FloatDigits, MatchPrintfForDoublesAndLongDoubles) {
    // %.17Le writes one digit before the point and 17 after, 18 significant digits in all. The
    // exponent is raised by one so the digits read as 0.d1d2...; for example, 1.0 gives
    // 1.00000000000000000e+00, digits "1" and exponent 1. Trailing zeros are stripped, and fabs
    // drops the sign, which is checked separately.
    const auto printf_digits = [](long double value) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17Le", std::fabs(value));
        detail::FloatDigits d;
        const char* p = text;
        for (; *p != 'e'; ++p)
            if (*p >= '0' && *p <= '9') d.digits.push_back(*p);
        d.exponent = std::atoi(p + 1) + 1;
        while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
        return d;
    };
    // 1 + 3 x 2^-18 is 1.000011444091796875: its 19th digit 5 follows an odd 7 and rounds up. 1 +
    // 2^-18 keeps its even 2, so ties of both parities are met.
    std::vector<long double> values = {
        1.0, 0.1, 1.005, 123456.789, 1e-310, std::numeric_limits<double>::max(),
        std::numeric_limits<double>::denorm_min(), 9007199254740993.0, 18446744073709551615.0,
        // Exact ties at the eighteenth digit: 1 + 2^-18 is 1.000003814697265625.
        1.0 + std::ldexp(1.0, -18), 3.0 + std::ldexp(1.0, -18), 1.0 + 3 * std::ldexp(1.0, -18),
        // Not a double: the long double conversion.
        1.0L + std::ldexp(1.0L, -60), 0.1L};
    // Doubles with nineteen or twenty significant digits end in 5 exactly
    // often enough among m x 2^-k to meet ties of both parities.
    std::mt19937_64 random(20261215);
    for (int i = 0; i < 20000; ++i) {
        // The shift is at least 11, so m has at most 53 bits and converts to double exactly.
        const std::uint64_t m = random() >> (11 + random() % 40);
        values.push_back(std::ldexp(static_cast<double>(m), -static_cast<int>(random() % 30)));
        // A random bit pattern read as a double reaches every exponent; NaN and infinity are
        // skipped.
        std::uint64_t bits = random();
        double any;
        std::memcpy(&any, &bits, sizeof any);
        if (std::isfinite(any)) values.push_back(any);
    }
    for (const long double value : values) {
        // Zero has no significant digits to compare.
        if (value == 0) continue;
        const detail::FloatDigits want = printf_digits(value);
        const detail::FloatDigits got = detail::DigitsOf(value);
        ASSERT_EQ(got.digits, want.digits) << static_cast<double>(value);
        ASSERT_EQ(got.exponent, want.exponent) << static_cast<double>(value);
        ASSERT_EQ(got.negative, value < 0);
    }
}

}  // namespace
}  // namespace rtl
