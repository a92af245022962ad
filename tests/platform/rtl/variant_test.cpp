/*
 * Tests Variant: construction and the kind it reports, the Null and Empty predicates, copying,
 * conversion to each target under explicit or global FormatSettings, 8-bit and UTF-16 text,
 * variant arrays, and value comparison. Convert turns either the result or a caught error into one
 * string, so a ConversionCase table can mix successes and failures, and ExpectConversions reports
 * each mismatch by row. ExpectComparisons checks every CompareCase row with its operands both ways
 * round. CastError and OverflowError rebuild the library's exact error text.
 */
#include "platform/rtl/variant.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "platform/rtl/codec.h"
#include "platform/rtl/date_time.h"

namespace rtl {
namespace {

// Selects the As... accessor that Convert calls; Currency and DateTime results are shown as
// doubles.
enum class Target { Integer, Int64, Double, Currency, Boolean, DateTime, String, WideString };

// Fifteen significant digits make a float widened to double show its binary error, so 0.1f prints
// as 0.100000001490116, while ordinary doubles print as written. %g drops trailing zeros, giving
// '42' rather than '42.000000'.
std::string Number(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
}

// The converted value as text, or the class and message of the error, so that
// one table holds successes and failures.
std::string Convert(const Variant& source, Target target, const FormatSettings& settings) {
    // Only the two conversion error classes are caught; any other exception escapes and fails the
    // test.
    try {
        switch (target) {
            case Target::Integer:
                return std::to_string(source.AsInteger(settings));
            case Target::Int64:
                return std::to_string(source.AsInt64(settings));
            case Target::Double:
                return Number(source.AsDouble(settings));
            case Target::Currency:
                return Number(source.AsCurrency(settings).ToDouble());
            case Target::Boolean:
                return source.AsBoolean(settings) ? "True" : "False";
            case Target::DateTime:
                return Number(source.AsDateTime(settings));
            case Target::String:
                return source.AsString(settings);
            case Target::WideString:
                // Wide results become UTF-8 so that they compare against the same std::string
                // expectations as 8-bit text.
                return WideToUtf8(source.AsWideString(settings));
        }
    } catch (const EVariantTypeCastError& e) {
        return "cast: " + e.Message();
    } catch (const EVariantOverflowError& e) {
        return "overflow: " + e.Message();
    }
    // Every case of the switch returns, so this is reached only for a value outside the
    // enumerators.
    return "(unreachable)";
}

// One table row: the source, the accessor to apply, and either the expected text or a string from
// CastError or OverflowError.
struct ConversionCase {
    Variant source;
    Target target;
    std::string expected;
};

// The row number goes into the message because many rows share the same source value.
void ExpectConversions(const std::vector<ConversionCase>& cases, const FormatSettings& settings) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ConversionCase& c = cases[i];
        EXPECT_EQ(Convert(c.source, c.target, settings), c.expected)
            << "row " << i << ": " << ::testing::PrintToString(c.source);
    }
}

// Builds the message of EVariantTypeCastError with the 'cast: ' prefix that Convert adds. from and
// to are type names as TypeName gives them, so the date target is 'Date' and the wide one
// 'OleStr'.
std::string CastError(const char* from, const char* to) {
    return std::string("cast: Could not convert variant of type (") + from + ") into type (" + to +
           ")";
}

// The overflow counterpart of CastError, with the prefix Convert adds for EVariantOverflowError.
std::string OverflowError(const char* from, const char* to) {
    return std::string("overflow: Overflow while converting variant of type (") + from +
           ") into type (" + to + ")";
}

constexpr double kMarch15th2023 = 45000.0;  // 2023-03-15

// Construction -----------------------------------------------------------------

TEST(Variant, TakesTheKindOfItsSource) {
    struct Case {
        Variant value;
        TVarType type;
        const char* name;
    };
    // The constructor overload picks the kind from the C++ type: plain int gives Integer, 7LL
    // gives Int64, unsigned int gives LongWord, and char and char16_t text give String and OleStr.
    // The smaller kinds also have named factories. An array reports varArray combined with its
    // element kind varVariant, while TypeName says only Array.
    const std::vector<Case> cases = {
        {Variant(), varEmpty, "Empty"},
        {Variant::Empty(), varEmpty, "Empty"},
        {Variant::Null(), varNull, "Null"},
        {Variant(true), varBoolean, "Boolean"},
        {Variant(std::int32_t{7}), varInteger, "Integer"},
        {Variant(std::int64_t{7}), varInt64, "Int64"},
        {Variant(7LL), varInt64, "Int64"},
        {Variant(std::int16_t{7}), varSmallint, "Smallint"},
        {Variant(std::int8_t{7}), varShortInt, "ShortInt"},
        {Variant(std::uint8_t{7}), varByte, "Byte"},
        {Variant(std::uint16_t{7}), varWord, "Word"},
        {Variant(7u), varLongWord, "LongWord"},
        {Variant(std::uint64_t{7}), varUInt64, "UInt64"},
        {Variant(1.5), varDouble, "Double"},
        {Variant(1.5f), varSingle, "Single"},
        {Variant(Currency::FromScaled(15000)), varCurrency, "Currency"},
        {Variant("abc"), varString, "String"},
        {Variant(std::string("abc")), varString, "String"},
        {Variant(std::string_view("abc")), varString, "String"},
        {Variant(u"abc"), varOleStr, "OleStr"},
        {Variant(std::u16string(u"abc")), varOleStr, "OleStr"},
        {Variant::FromDate(kMarch15th2023), varDate, "Date"},
        {Variant::FromSmallint(-3), varSmallint, "Smallint"},
        {Variant::FromShortInt(-3), varShortInt, "ShortInt"},
        {Variant::FromByte(3), varByte, "Byte"},
        {Variant::FromWord(3), varWord, "Word"},
        {Variant::FromLongWord(3), varLongWord, "LongWord"},
        {Variant::FromSingle(0.5f), varSingle, "Single"},
        {VarArrayOf({1, 2}), varArray | varVariant, "Array"},
    };
    // The member VarType, the free VarType and TypeName must agree for every row.
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.VarType(), c.type) << c.name;
        EXPECT_EQ(VarType(c.value), c.type) << c.name;
        EXPECT_EQ(c.value.TypeName(), c.name);
    }
}

// Empty and Null are distinct: VarIsClear holds for Empty alone, an empty string is neither, and
// an array with no elements, bounds 0..-1, still counts as an array.
TEST(Variant, NullAndEmptyPredicates) {
    EXPECT_TRUE(VarIsEmpty(Variant()));
    EXPECT_TRUE(VarIsClear(Variant()));
    EXPECT_FALSE(VarIsNull(Variant()));
    EXPECT_TRUE(VarIsNull(Variant::Null()));
    EXPECT_FALSE(VarIsEmpty(Variant::Null()));
    EXPECT_FALSE(VarIsClear(Variant::Null()));
    EXPECT_FALSE(VarIsNull(Variant(0)));
    EXPECT_FALSE(VarIsEmpty(Variant("")));
    EXPECT_FALSE(VarIsArray(Variant("")));
    EXPECT_TRUE(VarIsArray(VarArrayCreate(0, -1)));
}

TEST(Variant, CopiesAreIndependentAndMovesLeaveEmpty) {
    Variant text("abc");
    Variant copy = text;
    Variant moved = std::move(text);
    EXPECT_TRUE(text.IsEmpty());  // a moved-from variant is Empty
    EXPECT_EQ(copy.AsString(), "abc");
    EXPECT_EQ(moved.AsString(), "abc");

    // Copying an array variant copies its elements, so writing through array_copy[0] leaves the
    // original's first element at 1.
    Variant array = VarArrayOf({1, "two"});
    Variant array_copy = array;
    array_copy[0] = 5;
    EXPECT_EQ(array[0].AsInteger(), 1);
    EXPECT_EQ(array_copy[0].AsInteger(), 5);

    const Variant& same = array;
    array = same;  // self-assignment keeps the value
    EXPECT_EQ(array[1].AsString(), "two");
}

// Conversions ------------------------------------------------------------------

TEST(VariantConversion, FromEveryKindUnderEnglishSettings) {
    // English settings use '.' as the decimal separator and month/day/year dates with a 12-hour
    // clock; the table below groups rows by source kind and tries each target.
    const FormatSettings en = FormatSettings::English();
    // A one-element array; every conversion from it must fail with a cast error.
    const Variant array = VarArrayOf({1});
    // True is -1 in every numeric kind. A value outside the target's range overflows, a NaN is a
    // cast error, and infinity overflows. Doubles round half to even when made integer, so 2.5
    // gives 2, 3.5 gives 4, and 2147483647.6 rounds out of the Integer range while 2147483647.4
    // stays in it. Currency rounds the same way, and -2.5001 lies past the halfway point, so it
    // gives -3. Large doubles print with a capital E, and a Single prints at its own precision, so
    // 0.1f shows as 0.1.
    const std::vector<ConversionCase> cases = {
        // Empty is the zero of every kind.
        {Variant(), Target::Integer, "0"},
        {Variant(), Target::Int64, "0"},
        {Variant(), Target::Double, "0"},
        {Variant(), Target::Currency, "0"},
        {Variant(), Target::Boolean, "False"},
        {Variant(), Target::DateTime, "0"},
        {Variant(), Target::String, ""},
        {Variant(), Target::WideString, ""},
        // Null is text "" and nothing else.
        {Variant::Null(), Target::Integer, CastError("Null", "Integer")},
        {Variant::Null(), Target::Int64, CastError("Null", "Int64")},
        {Variant::Null(), Target::Double, CastError("Null", "Double")},
        {Variant::Null(), Target::Currency, CastError("Null", "Currency")},
        {Variant::Null(), Target::Boolean, CastError("Null", "Boolean")},
        {Variant::Null(), Target::DateTime, CastError("Null", "Date")},
        {Variant::Null(), Target::String, ""},
        {Variant::Null(), Target::WideString, ""},
        // Booleans: True is -1.
        {Variant(true), Target::Integer, "-1"},
        {Variant(true), Target::Int64, "-1"},
        {Variant(true), Target::Double, "-1"},
        {Variant(true), Target::Currency, "-1"},
        {Variant(true), Target::DateTime, "-1"},
        {Variant(true), Target::String, "True"},
        {Variant(true), Target::WideString, "True"},
        {Variant(false), Target::Integer, "0"},
        {Variant(false), Target::String, "False"},
        // Integers.
        {Variant::FromSmallint(-5), Target::Integer, "-5"},
        {Variant::FromSmallint(-5), Target::String, "-5"},
        {Variant::FromSmallint(-5), Target::Boolean, "True"},
        {Variant(0), Target::Boolean, "False"},
        {Variant(42), Target::Double, "42"},
        {Variant(42), Target::Currency, "42"},
        {Variant(42), Target::DateTime, "42"},
        {Variant(42), Target::WideString, "42"},
        {Variant(std::int64_t{1} << 40), Target::Integer, OverflowError("Int64", "Integer")},
        {Variant(std::int64_t{1} << 40), Target::Int64, "1099511627776"},
        {Variant(std::int64_t{1} << 40), Target::String, "1099511627776"},
        {Variant(std::numeric_limits<std::int64_t>::max()), Target::Currency,
         OverflowError("Int64", "Currency")},
        {Variant::FromLongWord(4294967295u), Target::Integer, OverflowError("LongWord", "Integer")},
        {Variant::FromLongWord(4294967295u), Target::Int64, "4294967295"},
        {Variant::FromUInt64(std::numeric_limits<std::uint64_t>::max()), Target::Int64,
         OverflowError("UInt64", "Int64")},
        {Variant::FromUInt64(std::numeric_limits<std::uint64_t>::max()), Target::String,
         "18446744073709551615"},
        {Variant::FromByte(255), Target::String, "255"},
        {Variant::FromByte(255), Target::Integer, "255"},
        // Floating point: integers round half to even.
        {Variant(2.5), Target::Integer, "2"},
        {Variant(3.5), Target::Integer, "4"},
        {Variant(-2.5), Target::Int64, "-2"},
        {Variant(2.6), Target::Integer, "3"},
        {Variant(1.5), Target::String, "1.5"},
        {Variant(1.5), Target::Currency, "1.5"},
        {Variant(1.5), Target::Boolean, "True"},
        {Variant(0.0), Target::Boolean, "False"},
        {Variant(1.5), Target::DateTime, "1.5"},
        {Variant(1e300), Target::Integer, OverflowError("Double", "Integer")},
        {Variant(1e300), Target::Currency, OverflowError("Double", "Currency")},
        {Variant(1e300), Target::String, "1E300"},
        {Variant(2147483647.4), Target::Integer, "2147483647"},
        {Variant(2147483647.6), Target::Integer, OverflowError("Double", "Integer")},
        {Variant(std::numeric_limits<double>::quiet_NaN()), Target::Integer,
         CastError("Double", "Integer")},
        {Variant(std::numeric_limits<double>::infinity()), Target::Int64,
         OverflowError("Double", "Int64")},
        {Variant(0.1f), Target::String, "0.1"},
        {Variant(0.1f), Target::Double, "0.100000001490116"},
        {Variant(2.5f), Target::Integer, "2"},
        // Currency.
        {Variant(Currency::FromScaled(25000)), Target::Integer, "2"},
        {Variant(Currency::FromScaled(35000)), Target::Integer, "4"},
        {Variant(Currency::FromScaled(-25001)), Target::Integer, "-3"},
        {Variant(Currency::FromScaled(12345)), Target::String, "1.2345"},
        {Variant(Currency::FromScaled(12345)), Target::Double, "1.2345"},
        {Variant(Currency::FromScaled(0)), Target::Boolean, "False"},
        // Dates: only the date at midnight, only the time on day 0.
        {Variant::FromDate(kMarch15th2023), Target::String, "3/15/2023"},
        {Variant::FromDate(kMarch15th2023 + 0.5), Target::String, "3/15/2023 12:00:00 PM"},
        {Variant::FromDate(0.25), Target::String, "6:00:00 AM"},
        {Variant::FromDate(0), Target::String, "12/30/1899"},
        {Variant::FromDate(kMarch15th2023 + 0.5), Target::Integer, "45000"},
        {Variant::FromDate(kMarch15th2023 + 0.5), Target::Double, "45000.5"},
        {Variant::FromDate(kMarch15th2023), Target::WideString, "3/15/2023"},
        {Variant::FromDate(1e300), Target::String, CastError("Date", "String")},
        // 8-bit texts.
        {Variant("123"), Target::Integer, "123"},
        {Variant(" 123"), Target::Integer, "123"},
        {Variant("$FF"), Target::Integer, "255"},
        {Variant("12x"), Target::Integer, CastError("String", "Integer")},
        {Variant(""), Target::Integer, CastError("String", "Integer")},
        {Variant("1.5"), Target::Integer, "2"},
        {Variant("99999999999"), Target::Integer, OverflowError("String", "Integer")},
        {Variant("99999999999"), Target::Int64, "99999999999"},
        {Variant("1.5"), Target::Double, "1.5"},
        {Variant("1,5"), Target::Double, CastError("String", "Double")},
        {Variant("abc"), Target::Double, CastError("String", "Double")},
        {Variant("1e999"), Target::Double, CastError("String", "Double")},
        {Variant("1.23456"), Target::Currency, "1.2346"},
        {Variant("abc"), Target::Currency, CastError("String", "Currency")},
        {Variant("True"), Target::Boolean, "True"},
        {Variant("false"), Target::Boolean, "False"},
        {Variant("0"), Target::Boolean, "False"},
        {Variant("yes"), Target::Boolean, CastError("String", "Boolean")},
        {Variant("3/15/2023"), Target::DateTime, "45000"},
        {Variant("3/15/2023 12:00:00 PM"), Target::DateTime, "45000.5"},
        {Variant("x"), Target::DateTime, CastError("String", "Date")},
        {Variant("abc"), Target::String, "abc"},
        // Wide texts.
        {Variant(u"42"), Target::Integer, "42"},
        {Variant(u"4x"), Target::Int64, CastError("OleStr", "Int64")},
        {Variant(u"2.25"), Target::Double, "2.25"},
        {Variant(u"true"), Target::Boolean, "True"},
        {Variant(u"3/15/2023"), Target::DateTime, "45000"},
        {Variant(u"abc"), Target::WideString, "abc"},
        // Arrays convert to nothing.
        {array, Target::Integer, CastError("Array", "Integer")},
        {array, Target::Double, CastError("Array", "Double")},
        {array, Target::Boolean, CastError("Array", "Boolean")},
        {array, Target::DateTime, CastError("Array", "Date")},
        {array, Target::Currency, CastError("Array", "Currency")},
        {array, Target::String, CastError("Array", "String")},
        {array, Target::WideString, CastError("Array", "OleStr")},
    };
    // Text sources are parsed: leading blanks are accepted, '$' marks hexadecimal, decimal text
    // rounds to Integer, empty text is a cast error, and an out-of-range exponent such as 1e999 is
    // a cast error rather than an overflow. Currency keeps four decimals, so '1.23456' becomes
    // 1.2346. Boolean text accepts True or False in any case and numbers, but not 'yes'. A date
    // too large to format is a cast error.
    ExpectConversions(cases, en);
}

// German settings use ',' as the decimal separator, day.month.year dates and a 24-hour clock, so
// '1.5' and the English date form fail to parse. Boolean text is 'True' whatever the settings.
TEST(VariantConversion, UsesGermanSeparatorsAndDates) {
    const FormatSettings de = FormatSettings::German();
    const std::vector<ConversionCase> cases = {
        {Variant(1.5), Target::String, "1,5"},
        {Variant(0.1f), Target::String, "0,1"},
        {Variant(Currency::FromScaled(12500)), Target::String, "1,25"},
        {Variant(1.5), Target::WideString, "1,5"},
        {Variant("1,5"), Target::Double, "1.5"},
        {Variant("1,5"), Target::Integer, "2"},
        {Variant("2,25"), Target::Currency, "2.25"},
        {Variant("1.5"), Target::Double, CastError("String", "Double")},
        {Variant::FromDate(kMarch15th2023), Target::String, "15.03.2023"},
        {Variant::FromDate(kMarch15th2023 + 0.75), Target::String, "15.03.2023 18:00:00"},
        {Variant::FromDate(0.75), Target::String, "18:00:00"},
        {Variant("15.03.2023"), Target::DateTime, "45000"},
        {Variant("3/15/2023"), Target::DateTime, CastError("String", "Date")},
        {Variant(true), Target::String, "True"},
    };
    ExpectConversions(cases, de);
}

// Accessors called without settings use the global FormatSettings, which ScopedFormatSettings sets
// to German here; an explicit argument still takes precedence.
TEST(VariantConversion, WithoutSettingsUsesTheGlobalOnes) {
    ScopedFormatSettings german(FormatSettings::German());
    EXPECT_EQ(Variant(1.5).AsString(), "1,5");
    EXPECT_EQ(VarToStr(Variant(1.5)), "1,5");
    EXPECT_EQ(Variant("2,5").AsDouble(), 2.5);
    EXPECT_EQ(Variant(1.5).AsString(FormatSettings::English()), "1.5");
}

// 8-bit text is read as Windows-1252 when widened and written back the same way, so the round trip
// is exact for characters in that code page. A character outside the BMP, stored as two UTF-16
// units, still becomes a single '?'.
TEST(VariantConversion, TextsMoveBetweenWindows1252AndUtf16) {
    EXPECT_EQ(Variant("\x80uro \xE4").AsWideString(), u"\u20ACuro \u00E4");
    EXPECT_EQ(Variant(u"\u20ACuro \u00E4").AsString(), "\x80uro \xE4");
    // Characters that Windows-1252 lacks become '?'.
    EXPECT_EQ(Variant(u"\u03A9 and \U0001F600").AsString(), "? and ?");
}

// Both Null and Empty give empty text; other values convert as AsString does.
TEST(VariantConversion, VarToStrGivesEmptyTextForNullAndEmpty) {
    EXPECT_EQ(VarToStr(Variant::Null()), "");
    EXPECT_EQ(VarToStr(Variant()), "");
    EXPECT_EQ(VarToWideStr(Variant::Null()), u"");
    EXPECT_EQ(VarToStr(Variant(7)), "7");
}

// VarAsType returns a variant of exactly the requested kind, checked through VarType, and enforces
// that kind's range: 40000 overflows Smallint, -1 overflows every unsigned kind, and 1e39
// overflows Single, while 65535.0 fits Word. Unlike AsString, it refuses Null to String. varEmpty
// and varNull drop the value, and an unknown kind code is a cast error to 'Unknown'.
TEST(VariantConversion, VarAsTypeConvertsAndRangeChecks) {
    const FormatSettings en = FormatSettings::English();
    struct Case {
        Variant source;
        TVarType type;
        std::string expected;  // "<kind> <text>" or the error
    };
    const std::vector<Case> cases = {
        {Variant("42"), varSmallint, "Smallint 42"},
        {Variant(40000), varSmallint, OverflowError("Integer", "Smallint")},
        {Variant(-1), varByte, OverflowError("Integer", "Byte")},
        {Variant(255), varByte, "Byte 255"},
        {Variant(-129), varShortInt, OverflowError("Integer", "ShortInt")},
        {Variant(65535.0), varWord, "Word 65535"},
        {Variant(-1), varLongWord, OverflowError("Integer", "LongWord")},
        {Variant("4294967295"), varLongWord, "LongWord 4294967295"},
        {Variant("18446744073709551615"), varUInt64, "UInt64 18446744073709551615"},
        {Variant(-1), varUInt64, OverflowError("Integer", "UInt64")},
        {Variant(1.8e19), varUInt64, "UInt64 18000000000000000000"},
        {Variant(1e39), varSingle, OverflowError("Double", "Single")},
        {Variant(1.5), varSingle, "Single 1.5"},
        {Variant(7), varDouble, "Double 7"},
        {Variant("1.25"), varCurrency, "Currency 1.25"},
        {Variant(kMarch15th2023), varDate, "Date 3/15/2023"},
        {Variant("1"), varBoolean, "Boolean True"},
        {Variant(3), varString, "String 3"},
        {Variant(3), varOleStr, "OleStr 3"},
        {Variant(3), varInt64, "Int64 3"},
        {Variant(3), varEmpty, "Empty "},
        {Variant(3), varNull, "Null "},
        {Variant::Null(), varString, CastError("Null", "String")},
        {Variant::Null(), varInteger, CastError("Null", "Integer")},
        {Variant(3), varArray | varVariant, CastError("Integer", "Array")},
        {VarArrayOf({1}), varInteger, CastError("Array", "Integer")},
        {Variant(3), 0x0123, CastError("Integer", "Unknown")},
    };
    for (const Case& c : cases) {
        std::string outcome;
        try {
            const Variant result = VarAsType(c.source, c.type, en);
            // The outcome is the kind name, a blank, then the text form, so 'Empty ' and 'Null '
            // end in a blank because their text is empty.
            outcome = result.TypeName() + " " + result.AsString(en);
            EXPECT_EQ(result.VarType(), c.type);
        } catch (const EVariantTypeCastError& e) {
            outcome = "cast: " + e.Message();
        } catch (const EVariantOverflowError& e) {
            outcome = "overflow: " + e.Message();
        }
        EXPECT_EQ(outcome, c.expected) << ::testing::PrintToString(c.source);
    }
    const Variant array = VarArrayOf({1, 2});
    // Asking for the kind an array already has returns an equal array rather than raising.
    EXPECT_TRUE(VarAsType(array, varArray | varVariant) == array);
}

// The Double-to-Integer overflow is caught through the EVariantError base, so one handler covers
// it.
TEST(VariantConversion, OverflowIsAVariantError) {
    try {
        (void)Variant(1e20).AsInteger();
        FAIL() << "no error";
    } catch (const EVariantError& e) {
        EXPECT_EQ(e.Message(),
                  "Overflow while converting variant of type (Double) into type (Integer)");
    }
}

// Arrays -------------------------------------------------------------------------

TEST(VariantArray, VarArrayOfCountsFromZero) {
    // VarArrayOf builds a one-dimensional array with bounds 0..n-1 from the listed values, Null
    // included.
    const Variant array = VarArrayOf({7, "x", Variant::Null()});
    EXPECT_EQ(VarArrayDimCount(array), 1);
    EXPECT_EQ(VarArrayLowBound(array), 0);
    EXPECT_EQ(VarArrayHighBound(array), 2);
    EXPECT_EQ(array[0].AsInteger(), 7);
    EXPECT_EQ(VarArrayGet(array, 1).AsString(), "x");
    EXPECT_TRUE(VarIsNull(array[2]));
}

// The bounds are inclusive, so -2..1 holds four Empty elements, indexed by those bounds rather
// than from zero.
TEST(VariantArray, VarArrayCreateHoldsEmptyElementsBetweenItsBounds) {
    Variant array = VarArrayCreate(-2, 1);
    EXPECT_EQ(array.ArrayLowBound(), -2);
    EXPECT_EQ(array.ArrayHighBound(), 1);
    for (int i = -2; i <= 1; ++i) EXPECT_TRUE(VarIsEmpty(array[i]));
    // VarArrayPut takes the value first and the index after it.
    VarArrayPut(array, Variant(5), -2);
    VarArrayPut(array, array[-2], 1);  // an element of the array itself
    EXPECT_EQ(array[1].AsInteger(), 5);

    // A high bound exactly one below the low bound gives a valid array with no elements.
    const Variant empty = VarArrayCreate(1, 0);
    EXPECT_EQ(VarArrayLowBound(empty), 1);
    EXPECT_EQ(VarArrayHighBound(empty), 0);
}

// VarArrayRedim changes only the high bound: growing adds Empty elements after the kept ones, and
// shrinking to 0 keeps only index 0.
TEST(VariantArray, RedimKeepsElements) {
    Variant array = VarArrayOf({1, 2});
    VarArrayRedim(array, 3);
    EXPECT_EQ(VarArrayHighBound(array), 3);
    EXPECT_EQ(array[1].AsInteger(), 2);
    EXPECT_TRUE(VarIsEmpty(array[3]));
    VarArrayRedim(array, 0);
    EXPECT_EQ(VarArrayHighBound(array), 0);
    EXPECT_EQ(array[0].AsInteger(), 1);
}

// An element may itself be an array, and indexing chains through it.
TEST(VariantArray, NestsArrays) {
    const Variant nested = VarArrayOf({VarArrayOf({1, 2}), "a"});
    EXPECT_TRUE(VarIsArray(nested[0]));
    EXPECT_EQ(nested[0][1].AsInteger(), 2);
}

// The lambda returns the message of any EVariantError, or a marker if the call succeeds, so each
// refusal is checked by its text. Reads check the bounds, a dimension number past the dimension
// count is out of bounds, and array calls on a scalar report that it is not an array.
TEST(VariantArray, RefusesBadBoundsAndIndexes) {
    auto message = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const EVariantError& e) {
            return e.Message();
        }
        return "(no error)";
    };
    const Variant array = VarArrayOf({1, 2});
    const Variant scalar(1);
    EXPECT_EQ(message([&] { (void)array[2]; }), "Variant or safe array index out of bounds");
    EXPECT_EQ(message([&] { (void)array[-1]; }), "Variant or safe array index out of bounds");
    EXPECT_EQ(message([&] { (void)VarArrayHighBound(array, 2); }),
              "Variant or safe array index out of bounds");
    EXPECT_EQ(message([&] { (void)scalar[0]; }), "Variant is not an array");
    EXPECT_EQ(message([&] { (void)VarArrayLowBound(scalar); }), "Variant is not an array");
    // A high bound two below the low bound is refused, unlike the empty 1..0 case.
    EXPECT_EQ(message([&] { (void)VarArrayCreate(5, 3); }), "Error creating variant or safe array");
    // The count high - low + 1 here exceeds the int range, and creation is refused rather than
    // producing an array.
    EXPECT_EQ(message([&] {
                  (void)VarArrayCreate(std::numeric_limits<int>::min(),
                                       std::numeric_limits<int>::max());
              }),
              "Error creating variant or safe array");
    // An array whose only index is INT_MAX can be created and read. Redimensioning it to INT_MIN
    // puts the high bound far below the low bound, which must raise the creation error, not the
    // index error.
    EXPECT_EQ(message([&] {
                  Variant a = VarArrayCreate(std::numeric_limits<int>::max(),
                                             std::numeric_limits<int>::max());
                  (void)a[std::numeric_limits<int>::max()];
                  VarArrayRedim(a, std::numeric_limits<int>::min());
              }),
              "Error creating variant or safe array");
    // A scalar reports zero dimensions instead of raising.
    EXPECT_EQ(VarArrayDimCount(scalar), 0);
}

// Comparison ---------------------------------------------------------------------

using R = TVariantRelationship;

// One comparison row; expected is the relation of a to b.
struct CompareCase {
    Variant a;
    Variant b;
    R expected;
};

// Each row also runs with its operands swapped, where Less and Greater trade places and Equal and
// NotEqual stay the same.
void ExpectComparisons(const std::vector<CompareCase>& cases, const FormatSettings& settings) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const CompareCase& c = cases[i];
        EXPECT_EQ(VarCompareValue(c.a, c.b, settings), c.expected)
            << "row " << i << ": " << ::testing::PrintToString(c.a) << " vs "
            << ::testing::PrintToString(c.b);
        // The relation reverses with the operands.
        R reversed = c.expected;
        if (c.expected == R::vrLessThan) reversed = R::vrGreaterThan;
        if (c.expected == R::vrGreaterThan) reversed = R::vrLessThan;
        EXPECT_EQ(VarCompareValue(c.b, c.a, settings), reversed) << "row " << i << " reversed";
    }
}

// Numbers of different kinds compare by value. 2^53+1 against the double 2^53 and two int64s near
// 2^62 must compare exactly rather than after rounding to double. UInt64 max sits above -1, so
// unsigned values are not read as signed. NaN is NotEqual to everything, itself included, rather
// than less or greater.
TEST(VariantCompare, FollowsTheClassicRules) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Texts compare by character code after widening, so 8-bit and wide texts with the same
    // characters are equal and 'B' is below 'a'. A text against a number is parsed to the number's
    // kind. Booleans order False before True, and True equals 1 and the text 'True'.
    const std::vector<CompareCase> cases = {
        // Numbers across kinds.
        {Variant(1), Variant(1.0), R::vrEqual},
        {Variant(1), Variant(2), R::vrLessThan},
        {Variant((std::int64_t{1} << 53) + 1), Variant(9007199254740992.0), R::vrGreaterThan},
        {Variant((std::int64_t{1} << 62) + 1), Variant(std::int64_t{1} << 62), R::vrGreaterThan},
        {Variant::FromUInt64(std::numeric_limits<std::uint64_t>::max()), Variant(-1),
         R::vrGreaterThan},
        {Variant(Currency::FromScaled(15000)), Variant(1.5), R::vrEqual},
        {Variant(Currency::FromScaled(20000)), Variant::FromByte(2), R::vrEqual},
        {Variant(Currency::FromScaled(10001)), Variant(1), R::vrGreaterThan},
        {Variant(0.5f), Variant(0.5), R::vrEqual},
        {Variant::FromDate(kMarch15th2023), Variant(45000), R::vrEqual},
        {Variant(nan), Variant(nan), R::vrNotEqual},
        {Variant(nan), Variant(1), R::vrNotEqual},
        // Texts by character code, case-sensitive.
        {Variant("abc"), Variant("abd"), R::vrLessThan},
        {Variant("abc"), Variant(u"abc"), R::vrEqual},
        {Variant("B"), Variant("a"), R::vrLessThan},
        {Variant("ab"), Variant("abc"), R::vrLessThan},
        {Variant("\x80"), Variant(u"\u20AC"), R::vrEqual},
        {Variant("\x80"), Variant("\x81"), R::vrGreaterThan},  // U+20AC after U+0081
        // Text against a number takes the number's kind.
        {Variant("10"), Variant(9), R::vrGreaterThan},
        {Variant("1.5"), Variant(1.5), R::vrEqual},
        {Variant("9223372036854775807"), Variant(std::numeric_limits<std::int64_t>::max()),
         R::vrEqual},
        {Variant("1.5"), Variant(Currency::FromScaled(15000)), R::vrEqual},
        {Variant("3/15/2023"), Variant::FromDate(kMarch15th2023), R::vrEqual},
        // Booleans.
        {Variant(false), Variant(true), R::vrLessThan},
        {Variant(true), Variant("True"), R::vrEqual},
        {Variant(true), Variant(1), R::vrEqual},
        {Variant(false), Variant(0.0), R::vrEqual},
        // Null and Empty.
        {Variant::Null(), Variant::Null(), R::vrEqual},
        {Variant::Null(), Variant(0), R::vrNotEqual},
        {Variant::Null(), Variant(""), R::vrNotEqual},
        {Variant::Null(), Variant(), R::vrNotEqual},
        {Variant(), Variant(), R::vrEqual},
        {Variant(), Variant(0), R::vrEqual},
        {Variant(), Variant(1), R::vrLessThan},
        {Variant(), Variant(""), R::vrEqual},
        {Variant(), Variant("a"), R::vrLessThan},
        {Variant(), Variant(false), R::vrEqual},
        // Arrays.
        {VarArrayOf({1, "a"}), VarArrayOf({1.0, u"a"}), R::vrEqual},
        {VarArrayOf({1, "a"}), VarArrayOf({1, "b"}), R::vrNotEqual},
        {VarArrayOf({1}), VarArrayOf({1, 2}), R::vrNotEqual},
        {VarArrayOf({1}), Variant(1), R::vrNotEqual},
    };
    // Null equals only Null, Empty included among the values it differs from. Empty acts as zero,
    // false and empty text and sorts below other values. Arrays match only at equal length with
    // pairwise equal elements. The English settings let '1.5' and the date text parse.
    ExpectComparisons(cases, FormatSettings::English());
}

// The same parsing runs under German settings, where ',' marks decimals and dates are written
// day.month.year.
TEST(VariantCompare, ParsesTextsUnderTheGivenSettings) {
    const std::vector<CompareCase> cases = {
        {Variant("1,5"), Variant(1.5), R::vrEqual},
        {Variant("15.03.2023"), Variant::FromDate(kMarch15th2023), R::vrEqual},
    };
    ExpectComparisons(cases, FormatSettings::German());
}

// A text that cannot be parsed raises a cast error to Double instead of yielding NotEqual, and
// against a boolean it raises too.
TEST(VariantCompare, RaisesForATextThatIsNoNumber) {
    try {
        (void)VarCompareValue(Variant("x"), Variant(1), FormatSettings::English());
        FAIL() << "no error";
    } catch (const EVariantTypeCastError& e) {
        EXPECT_EQ(e.Message(), "Could not convert variant of type (String) into type (Double)");
    }
    EXPECT_THROW((void)VarCompareValue(Variant("maybe"), Variant(true)), EVariantTypeCastError);
}

// operator== and != do not raise: where VarCompareValue would throw, they treat the operands as
// unequal. '1' equals 1 because the text is parsed as a number under the English settings set
// here.
TEST(VariantCompare, EqualityOperatorNeverRaises) {
    ScopedFormatSettings english(FormatSettings::English());
    EXPECT_TRUE(Variant(1) == Variant("1"));
    EXPECT_TRUE(Variant::Null() == Variant::Null());
    EXPECT_FALSE(Variant::Null() == Variant(0));
    EXPECT_FALSE(Variant("x") == Variant(1));
    EXPECT_TRUE(Variant("x") != Variant(1));
    EXPECT_FALSE(Variant("maybe") == Variant(true));
}

}  // namespace
}  // namespace rtl
