/*
 * Runs the engine's value conversions through a table of source values, target storage types and
 * locales. Each table case builds a fresh variant under scoped format settings, casts it in place
 * with CastTo, and compares the result as Describe prints it, or the native error code raised. A
 * failed cast must leave the value unchanged. Separate tests call ConvertValue and
 * ConvertToAnsiText directly on raw buffers. They check the size reported, how a given text length
 * limits reading, that explicit format settings win over the ambient ones, that failures free what
 * they allocated, and that messages name both storage types.
 */
#include "engine/core/value_conversion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "engine/core/memory_manager.h"
#include "platform/rtl/format_settings.h"
#include "tests/engine/core/variant_test_support.h"

namespace zeb {
namespace {

using namespace zeb::testing;

// German settings format decimals with a comma and Point uses the English ones, as the
// number-to-text rows show. Float text is still parsed only with '.', while currency text such as
// '12,5' follows the locale.
enum class Locale { German, Point };

rtl::FormatSettings SettingsOf(Locale locale) {
    return locale == Locale::German ? rtl::FormatSettings::German()
                                    : rtl::FormatSettings::English();
}

// One table row. The source is a factory, so every call gets a fresh variant that the cast can
// change without touching another. A non-zero error marks a row that must raise that code, and its
// expected text is then unused.
struct CastCase {
    const char* name;
    std::function<TZEBVariant()> source;
    S target;
    Locale locale;
    // The result as Describe gives it, or the native code of the failure.
    std::string expected;
    // Zero means the cast must succeed; the default lets success rows leave it out.
    std::int32_t error = 0;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const CastCase& c, std::ostream* os) {
    *os << c.name;
}

// Cast a copy of the source in place (CastTo goes through ConvertValue).
std::string CastAndDescribe(const CastCase& c, std::int32_t& error, std::string& message) {
    // The settings stay in force for the whole cast, so locale-dependent parsing and formatting
    // see the row's locale; they are restored when the function returns.
    rtl::ScopedFormatSettings settings(SettingsOf(c.locale));
    // A new variant, separate from the one the test describes as 'before', so the comparison after
    // a failure is meaningful.
    TZEBVariant v = c.source();
    // EngineErrorCode runs the lambda and returns the native code of an engine failure, filling
    // message; the test treats zero as no failure.
    error = EngineErrorCode([&] { v.CastTo(c.target); }, &message);
    // Describe runs whether or not the cast failed, so a failure reports whatever state the
    // variant was left in.
    return Describe(v);
}

// Times are milliseconds since midnight: 07:08:09 is 7*3600000 + 8*60000 + 9000 = 25689000, and a
// DATETIME prints as day/ms. Integer narrowing keeps the low bits: 4294967297 is 2^32 + 1, giving
// INTEGER 1, and Dbl(3e9) truncates to 3000000000, which wraps to 3000000000 - 4294967296 =
// -1294967296. A float becomes day and fraction of 86400000 ms, so 731707.25 gives
// 731707/21600000. A float cast to TIME keeps 90000000 mod 86400000 = 3600000, but an integer
// stays unreduced.
const CastCase kCastCases[] = {
    // Texts to numbers: numbers are read with "." whatever the locale says.
    {"TextToInteger", [] { return Str("12"); }, S::Integer, Locale::German, "INTEGER 12"},
    {"BadTextToInteger", [] { return Str("12x"); }, S::Integer, Locale::German, "", 30051},
    {"TextBeyond32BitsToInteger", [] { return Str("99999999999"); }, S::Integer, Locale::Point, "",
     30051},
    {"TextToLargeIntIs64Bit", [] { return Str("99999999999"); }, S::LargeInt, Locale::Point,
     "LARGEINT 99999999999"},
    {"PointTextToFloatUnderComma", [] { return Str("1.5"); }, S::Float, Locale::German,
     "FLOAT 1.5"},
    {"CommaTextToFloatUnderComma", [] { return Str("1,5"); }, S::Float, Locale::German, "", 30051},
    {"ExponentTextToFloat", [] { return Str("1e3"); }, S::Float, Locale::Point, "FLOAT 1000"},
    {"WideTextToSmallInt", [] { return Wide(u"-42"); }, S::SmallInt, Locale::Point, "SMALLINT -42"},
    {"MemoToInteger", [] { return Raw(S::Memo, "42"); }, S::Integer, Locale::Point, "INTEGER 42"},
    {"CommaTextToCurrencyUnderComma", [] { return Str("12,5"); }, S::Currency, Locale::German,
     "CURRENCY 12.5"},
    {"PointTextToCurrencyUnderPoint", [] { return Str("12.5"); }, S::Currency, Locale::Point,
     "CURRENCY 12.5"},
    // Texts to Booleans: upper-cased, not trimmed.
    {"YesToLogical", [] { return Str("yes"); }, S::Logical, Locale::Point, "LOGICAL False"},
    {"TrueToLogical", [] { return Str("true"); }, S::Logical, Locale::Point, "LOGICAL True"},
    {"OneToLogical", [] { return Str("1"); }, S::Logical, Locale::Point, "LOGICAL True"},
    {"BlankTrueToLogical", [] { return Str(" true"); }, S::Logical, Locale::Point, "LOGICAL False"},
    // Texts to dates: literal forms first, then the locale's.
    {"IsoTextToDate", [] { return Str("2004-05-06"); }, S::Date, Locale::German, "DATE 731707"},
    {"GermanTextToDate", [] { return Str("06.05.2004"); }, S::Date, Locale::German, "DATE 731707"},
    {"IsoStampTextToDate", [] { return Str("2004-05-06 07:08:09"); }, S::Date, Locale::Point,
     "DATE 731707"},
    {"IsoStampTextToDateTime", [] { return Str("2004-05-06 07:08:09"); }, S::DateTime,
     Locale::Point, "DATETIME 731707/25689000"},
    {"ImpossibleDateText", [] { return Str("2004-13-01"); }, S::Date, Locale::Point, "", 30051},
    {"LiteralTextToTime", [] { return Str("07:08:09"); }, S::Time, Locale::German, "TIME 25689000"},
    {"ShortTextToTime", [] { return Str("7:08"); }, S::Time, Locale::German, "TIME 25680000"},
    {"WideTextToDate", [] { return Wide(u"06.05.2004"); }, S::Date, Locale::German, "DATE 731707"},
    // Numbers to texts in the locale.
    {"IntegerToText", [] { return Int(-42); }, S::String, Locale::German, "STRING '-42'"},
    {"CardinalToTextUnsigned", [] { return Card(4294967295u); }, S::String, Locale::Point,
     "STRING '4294967295'"},
    {"ShortIntToWideText", [] { return Short(-5); }, S::WideString, Locale::Point,
     "WIDESTRING '-5'"},
    {"FloatToTextUnderComma", [] { return Dbl(1.5); }, S::String, Locale::German, "STRING '1,5'"},
    {"FloatToTextUnderPoint", [] { return Dbl(1.5); }, S::String, Locale::Point, "STRING '1.5'"},
    {"SingleToText", [] { return Sgl(0.5f); }, S::String, Locale::German, "STRING '0,5'"},
    {"CurrencyToTextFourDecimals", [] { return Curr(12.34567); }, S::String, Locale::German,
     "STRING '12,3457'"},
    {"LogicalToText", [] { return Bool(true); }, S::String, Locale::German, "STRING 'True'"},
    {"LogicalToWideText", [] { return Bool(false); }, S::WideString, Locale::German,
     "WIDESTRING 'False'"},
    // Dates and times to texts.
    {"DateToTextGerman", [] { return Day(kMay6th2004); }, S::String, Locale::German,
     "STRING '06.05.2004'"},
    {"DateToTextPoint", [] { return Day(kMay6th2004); }, S::String, Locale::Point,
     "STRING '5/6/2004'"},
    {"EmptyDateToText", [] { return Day(kEmptyDate); }, S::String, Locale::German, "STRING ''"},
    {"MidnightTimeToText", [] { return Ms(0); }, S::String, Locale::German, "STRING ''"},
    {"TimeToTextGerman", [] { return Ms(21600000); }, S::String, Locale::German,
     "STRING '06:00:00'"},
    {"TimeToTextPoint", [] { return Ms(21600000); }, S::String, Locale::Point,
     "STRING '6:00:00 AM'"},
    {"DateTimeToTextGerman", [] { return Stamp(kMay6th2004, 25689000); }, S::String, Locale::German,
     "STRING '06.05.2004 07:08:09'"},
    {"DateTimeWithoutDateToText", [] { return Stamp(kEmptyDate, 21600000); }, S::String,
     Locale::German, "STRING '06:00:00'"},
    {"EmptyDateTimeToText", [] { return Stamp(kEmptyDate, 0); }, S::String, Locale::German,
     "STRING ''"},
    // Integers: extended by their own sign and cut to the target's width.
    {"LargeIntCutToInteger", [] { return Large(4294967297LL); }, S::Integer, Locale::Point,
     "INTEGER 1"},
    {"MinusOneToWord", [] { return Int(-1); }, S::Word, Locale::Point, "WORD 65535"},
    {"WordToShortInt", [] { return Word(65535); }, S::ShortInt, Locale::Point, "SHORTINT -1"},
    {"ShortIntToCardinal", [] { return Short(-1); }, S::Cardinal, Locale::Point,
     "CARDINAL 4294967295"},
    {"CardinalToLargeIntUnsigned", [] { return Card(4294967295u); }, S::LargeInt, Locale::Point,
     "LARGEINT 4294967295"},
    // Floats to integers: truncated toward zero, then cut.
    {"FloatTruncatedToInteger", [] { return Dbl(2.9); }, S::Integer, Locale::Point, "INTEGER 2"},
    {"NegativeFloatTruncatedToInteger", [] { return Dbl(-2.9); }, S::Integer, Locale::Point,
     "INTEGER -2"},
    {"FloatCutToInteger", [] { return Dbl(3e9); }, S::Integer, Locale::Point,
     "INTEGER -1294967296"},
    {"HugeFloatToInteger", [] { return Dbl(1e30); }, S::Integer, Locale::Point, "", 30051},
    {"CurrencyToInteger", [] { return Curr(12.75); }, S::Integer, Locale::Point, "INTEGER 12"},
    // Between floats.
    {"ExtendedToFloat", [] { return Ext(1.25L); }, S::Float, Locale::Point, "FLOAT 1.25"},
    {"FloatTooLargeForSingle", [] { return Dbl(1e300); }, S::Single, Locale::Point, "", 30051},
    {"WordToSingle", [] { return Word(5); }, S::Single, Locale::Point, "SINGLE 5"},
    // Dates, times and date-times among themselves and numbers.
    {"TimeToDateTime", [] { return Ms(21600000); }, S::DateTime, Locale::Point,
     "DATETIME -2147483648/21600000"},
    {"DateToDateTime", [] { return Day(kMay6th2004); }, S::DateTime, Locale::Point,
     "DATETIME 731707/0"},
    {"DateToTimeTakesRemainder", [] { return Day(kMay6th2004); }, S::Time, Locale::Point,
     "TIME 731707"},
    {"DateTimeToDate", [] { return Stamp(kMay6th2004, 25689000); }, S::Date, Locale::Point,
     "DATE 731707"},
    {"DateTimeToTime", [] { return Stamp(kMay6th2004, 25689000); }, S::Time, Locale::Point,
     "TIME 25689000"},
    {"DateTimeToFloat", [] { return Stamp(kMay6th2004, 43200000); }, S::Float, Locale::Point,
     "FLOAT 731707.5"},
    {"DateTimeWithoutDateToFloat", [] { return Stamp(kEmptyDate, 43200000); }, S::Float,
     Locale::Point, "FLOAT 0.5"},
    {"DateTimeToCurrency", [] { return Stamp(kMay6th2004, 43200000); }, S::Currency, Locale::Point,
     "CURRENCY 731707.5"},
    {"DateToInteger", [] { return Day(kMay6th2004); }, S::Integer, Locale::Point, "INTEGER 731707"},
    {"FloatToDateTime", [] { return Dbl(731707.25); }, S::DateTime, Locale::Point,
     "DATETIME 731707/21600000"},
    {"FloatToDate", [] { return Dbl(731707.75); }, S::Date, Locale::Point, "DATE 731707"},
    {"FloatToTimeKeepsRemainder", [] { return Dbl(90000000.5); }, S::Time, Locale::Point,
     "TIME 3600000"},
    {"IntegerToTimeUnreduced", [] { return Int(100000000); }, S::Time, Locale::Point,
     "TIME 100000000"},
    {"IntegerToDateTime", [] { return Int(-5); }, S::DateTime, Locale::Point, "DATETIME -5/0"},
    // Booleans.
    {"LogicalToInteger", [] { return Bool(true); }, S::Integer, Locale::Point, "INTEGER 1"},
    {"IntegerToLogical", [] { return Int(7); }, S::Logical, Locale::Point, "LOGICAL True"},
    {"ZeroToLogical", [] { return Int(0); }, S::Logical, Locale::Point, "LOGICAL False"},
    {"EmptyDateToLogical", [] { return Day(kEmptyDate); }, S::Logical, Locale::Point,
     "LOGICAL False"},
    {"MidnightToLogical", [] { return Ms(0); }, S::Logical, Locale::Point, "LOGICAL False"},
    {"DateTimeToLogical", [] { return Stamp(kEmptyDate, 1); }, S::Logical, Locale::Point,
     "LOGICAL True"},
    // Texts between encodings: Windows-1252 for 8-bit text.
    {"WideToAnsi", [] { return Wide(u"Gr\u00fc\u00dfe"); }, S::String, Locale::Point,
     "STRING 'Gr\xFC\xDF"
     "e'"},
    {"WideOutsideCodePageToAnsi", [] { return Wide(u"\u03a9"); }, S::String, Locale::Point,
     "STRING '?'"},
    {"AnsiToWide", [] { return Str("\xFC"); }, S::WideString, Locale::Point,
     "WIDESTRING '\xC3\xBC'"},
    {"MemoToString", [] { return Raw(S::Memo, "abc"); }, S::String, Locale::Point, "STRING 'abc'"},
    // BLOB takes texts only, with their terminator.
    {"TextToBlob", [] { return Str("abc"); }, S::Blob, Locale::Point, "BLOB 61 62 63 00"},
    {"WideTextToBlob", [] { return Wide(u"ab"); }, S::Blob, Locale::Point,
     "BLOB 61 00 62 00 00 00"},
    {"IntegerToBlob", [] { return Int(1); }, S::Blob, Locale::Point, "", 30052},
    // Pairs that never convert.
    {"LogicalToDate", [] { return Bool(true); }, S::Date, Locale::Point, "", 30052},
    {"LogicalToCurrency", [] { return Bool(true); }, S::Currency, Locale::Point, "", 30052},
    {"CurrencyToDate", [] { return Curr(1); }, S::Date, Locale::Point, "", 30052},
    {"BlobToString", [] { return Raw(S::Blob, "0123456789"); }, S::String, Locale::Point, "",
     30052},
    {"BytesToString", [] { return Raw(S::Bytes, "ab"); }, S::String, Locale::Point, "", 30052},
    {"IntegerToMemo", [] { return Int(1); }, S::Memo, Locale::Point, "", 30052},
    {"IntegerToVarBytes", [] { return Int(1); }, S::VarBytes, Locale::Point, "", 30052},
};

// An empty fixture whose only job is to let TEST_P take a CastCase as its parameter.
class CastTable : public ::testing::TestWithParam<CastCase> {};

TEST_P(CastTable, ConvertsOrRaises) {
    const CastCase& c = GetParam();
    std::int32_t error = 0;
    std::string message;
    // The value before the cast is described under the same locale from its own fresh variant, so
    // a failed cast can be compared with the untouched value.
    const std::string before = [&] {
        rtl::ScopedFormatSettings settings(SettingsOf(c.locale));
        return Describe(c.source());
    }();
    const std::string result = CastAndDescribe(c, error, message);
    if (c.error != 0) {
        // Rows expecting 30051 hold values that cannot be read or do not fit (a comma in float
        // text, 1e30 to INTEGER, 1e300 to SINGLE); rows expecting 30052 are pairs with no
        // conversion at all.
        EXPECT_EQ(error, c.error) << message;
        // A failed cast leaves the value as it was.
        EXPECT_EQ(result, before);
    } else {
        // The engine's message is streamed so an unexpected failure shows its text.
        EXPECT_EQ(error, 0) << message;
        // Exact text, including locale output such as currency to text at four decimals (12.34567
        // gives '12,3457') and a date-time with 43200000 ms becoming 731707 + 43200000/86400000 =
        // 731707.5.
        EXPECT_EQ(result, c.expected);
    }
}

// Each row's name becomes the test name, so names must be unique and made only of letters, digits
// and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Pairs, CastTable, ::testing::ValuesIn(kCastCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Both kinds of failure, text that cannot be read and a pair with no conversion, put the source
// and target storage type names into the message; HasSubstr allows for the native-error suffix the
// exception appends.
TEST(ConvertValue, FailureNamesBothStorageTypes) {
    std::string message;
    EXPECT_EQ(EngineErrorCode([] { Str("12x").CastTo(S::Integer); }, &message), 30051);
    EXPECT_THAT(message, ::testing::HasSubstr("Cannot cast from 'STRING' to 'INTEGER'"));
    EXPECT_EQ(EngineErrorCode([] { Bool(true).CastTo(S::Date); }, &message), 30052);
    EXPECT_THAT(message, ::testing::HasSubstr("Cannot cast from 'LOGICAL' to 'DATE'"));
}

// ConvertValue takes a buffer, its length, the source type, an output size and the target type,
// and returns a MemBlock owning the result. With -1 the text here runs to its terminator.
TEST(ConvertValue, ReturnsAnOwnedBlockOfTheResultSize) {
    const char text[] = "2004-05-06";
    std::int32_t size = 0;
    MemBlock block = ConvertValue(text, -1, S::String, size, S::Date);
    // A DATE result is the four-byte day number, read back with LoadI32.
    ASSERT_EQ(size, 4);
    EXPECT_EQ(block.size(), 4);
    EXPECT_EQ(LoadI32(block.get()), kMay6th2004);

    // Assigning the new block releases the previous one, and size is overwritten with the new
    // result's size.
    block = ConvertValue(text, -1, S::String, size, S::WideString);
    EXPECT_EQ(size, 22);  // ten characters and the terminator, two bytes each
}

TEST(ConvertValue, ReadsTextsOnlyWithinAGivenSize) {
    // No terminator inside the four bytes given: the text ends with them.
    const char bytes[] = {'1', '2', '3', '4', '5', '6'};
    std::int32_t size = 0;
    // With a length of 4 the text is '1234'; the array has no terminator at all, so reading must
    // stop at the given size.
    MemBlock block = ConvertValue(bytes, 4, S::String, size, S::Integer);
    EXPECT_EQ(LoadI32(block.get()), 1234);
}

TEST(ConvertValue, TakesTheSettingsGiven) {
    const rtl::FormatSettings german = rtl::FormatSettings::German();
    unsigned char value[8];
    StoreF64(value, 2.25);
    // ConvertToAnsiText formats with the settings passed in, not the ambient ones; the eight bytes
    // hold 2.25 as written by StoreF64.
    EXPECT_EQ(ConvertToAnsiText(value, 8, S::Float, german), "2,25");
    EXPECT_EQ(ConvertToAnsiText(value, 8, S::Float, rtl::FormatSettings::English()), "2.25");
}

TEST(ConvertValue, FailedConversionLeavesNoBlockBehind) {
    // The MemoryManager byte count must be unchanged after both failures, so neither an unreadable
    // text nor a conversion to BYTES may leave a block allocated.
    const std::int64_t before = MemoryManager().AllocatedBytes();
    std::int32_t size = 0;
    EXPECT_EQ(EngineErrorCode([&] { ConvertValue("12x", -1, S::String, size, S::Integer); }),
              30051);
    EXPECT_EQ(EngineErrorCode([&] { ConvertValue("x", -1, S::String, size, S::Bytes); }), 30052);
    EXPECT_EQ(MemoryManager().AllocatedBytes(), before);
}

}  // namespace
}  // namespace zeb
