/*
 * Tests how the engine picks a common type for two operands and how it orders values.
 * GetCommonStorageType and GetCommonDataType choose the type separately for arithmetic and for
 * comparison. TZEBVariant::Compare yields null-aware result codes, either folded or raw.
 * CompareValueBuffers and CompareValueBuffersSign compare values where they lie in record memory,
 * with optional comparison lengths and buffer sizes. Other tests check that comparisons allocate
 * nothing, using the MemoryManager byte count and an allocation watch, and read engine errors
 * through EngineErrorCode.
 */
#include "engine/core/value_compare.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "engine/core/error_codes.h"
#include "engine/core/memory_manager.h"
#include "tests/engine/core/variant_test_support.h"
#include "tests/support/platform/allocation_watch.h"

namespace zeb {
namespace {

using namespace zeb::testing;
using R = TZEBCompareResult;
using D = TZEBDataType;
using ::testing::HasSubstr;

// ---- Promotion ---------------------------------------------------------------------

TEST(GetCommonStorageType, FollowsTheTableInItsOrder) {
    // Each cell gives two operand types and the expected common type, once for arithmetic (third
    // argument false) and once for comparison (true).
    struct Cell {
        S first, second, arithmetic, comparison;
    };
    const Cell cells[] = {
        {S::ShortInt, S::Word, S::Integer, S::Integer},
        {S::Word, S::ShortInt, S::Integer, S::Integer},
        {S::Byte, S::ShortInt, S::SmallInt, S::SmallInt},
        {S::Cardinal, S::Integer, S::LargeInt, S::LargeInt},
        {S::Integer, S::String, S::String, S::String},
        {S::String, S::WideChar, S::WideChar, S::WideChar},
        {S::WideChar, S::String, S::WideChar, S::WideChar},
        {S::Char, S::WideMemo, S::WideChar, S::WideChar},
        {S::Memo, S::Memo, S::Char, S::Char},
        {S::Single, S::Currency, S::Currency, S::Currency},  // not symmetric:
        {S::Currency, S::Single, S::Single, S::Single},      // the table decides
        {S::Logical, S::ShortInt, S::ShortInt, S::ShortInt},
        {S::Date, S::Time, S::DateTime, S::DateTime},
        {S::Date, S::Integer, S::Date, S::Date},
        // A text meets a date: the text wins in arithmetic, the date in comparisons.
        {S::Date, S::String, S::String, S::Date},
        {S::String, S::Date, S::String, S::Date},
        {S::WideString, S::DateTime, S::WideString, S::DateTime},
        {S::Time, S::Char, S::Char, S::Time},
        // Types that cannot meet.
        {S::Date, S::Logical, S::None, S::None},
        {S::Logical, S::Currency, S::None, S::None},
        {S::Blob, S::Blob, S::None, S::None},
        {S::Memo, S::Integer, S::None, S::None},
        {S::Bytes, S::Bytes, S::None, S::None},
        {S::None, S::Integer, S::None, S::None},
        {static_cast<S>(99), S::Integer, S::None, S::None},
    };
    // Failures print both type names through GetStorageTypeName so the failing cell can be found.
    for (const Cell& c : cells) {
        EXPECT_EQ(GetCommonStorageType(c.first, c.second, false), c.arithmetic)
            << GetStorageTypeName(c.first) << "," << GetStorageTypeName(c.second);
        EXPECT_EQ(GetCommonStorageType(c.first, c.second, true), c.comparison)
            << GetStorageTypeName(c.first) << "," << GetStorageTypeName(c.second);
    }
}

// When either operand's data type would fit, the first one given is kept: AutoInc with Integer
// gives AutoInc, and the reverse gives Integer. Otherwise the result follows the storage table, so
// ShortInt with Word gives Integer and Memo with Memo gives Char.
TEST(GetCommonDataType, PrefersTheDataTypesGiven) {
    EXPECT_EQ(GetCommonDataType(D::AutoInc, D::Integer, false), D::AutoInc);
    EXPECT_EQ(GetCommonDataType(D::Integer, D::AutoInc, false), D::Integer);
    EXPECT_EQ(GetCommonDataType(D::TimeStamp, D::Date, true), D::TimeStamp);
    EXPECT_EQ(GetCommonDataType(D::ShortInt, D::Word, false), D::Integer);
    EXPECT_EQ(GetCommonDataType(D::Memo, D::Memo, false), D::Char);
    EXPECT_EQ(GetCommonDataType(D::Date, D::Logical, true), D::None);
}

// ---- Comparison ----------------------------------------------------------------------

struct CompareCase {
    // The name is printed by PrintTo and becomes the test instance name, so it must be unique in
    // the table and use only letters, digits and underscores.
    const char* name;
    // The operands are built by factories called when the test runs, not when the static table is
    // set up.
    std::function<TZEBVariant()> first;
    std::function<TZEBVariant()> second;
    bool case_insensitive;
    // When set, a longer first text equals a shorter second text it starts with: "abcdef" against
    // "abc" gives Equal, and Greater without this flag.
    bool partial;
    // folded is the expected result with the raw flag off, where nulls fold to Less, Greater or
    // Equal. raw is the result with the flag on, where FirstNull, SecondNull and BothNull are
    // kept.
    R folded;
    R raw;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const CompareCase& c, std::ostream* os) {
    *os << c.name;
}

// A null sorts below any value once folded, even against a type it could not otherwise meet (Blob
// against Integer), and raises no error. A logical value of 1 equals one of -1.
const CompareCase kCompareCases[] = {
    {"NullAgainstValue", [] { return Typed(S::Integer); }, [] { return Int(5); }, false, false,
     R::Less, R::FirstNull},
    {"ValueAgainstNull", [] { return Int(5); }, [] { return Typed(S::Integer); }, false, false,
     R::Greater, R::SecondNull},
    {"NullAgainstNull", [] { return Typed(S::Integer); }, [] { return Typed(S::String); }, false,
     false, R::Equal, R::BothNull},
    {"NullAgainstIncompatibleType", [] { return Typed(S::Blob); }, [] { return Int(5); }, false,
     false, R::Less, R::FirstNull},
    {"ShortIntAgainstWord", [] { return Short(-1); }, [] { return Word(5); }, false, false, R::Less,
     R::Less},
    {"WordAgainstShortInt", [] { return Word(5); }, [] { return Short(-1); }, false, false,
     R::Greater, R::Greater},
    {"CardinalAgainstInteger", [] { return Card(4000000000u); }, [] { return Int(-1); }, false,
     false, R::Greater, R::Greater},
    {"LogicalOneAgainstMinusOne", [] { return RawBool(1); }, [] { return RawBool(-1); }, false,
     false, R::Equal, R::Equal},
    {"FalseAgainstTrue", [] { return Bool(false); }, [] { return Bool(true); }, false, false,
     R::Less, R::Less},
    {"TextCaseSensitive", [] { return Str("abc"); }, [] { return Str("ABC"); }, false, false,
     R::Less, R::Less},
    {"TextCaseInsensitive", [] { return Str("abc"); }, [] { return Str("ABC"); }, true, false,
     R::Equal, R::Equal},
    {"PartialPrefix", [] { return Str("abcdef"); }, [] { return Str("abc"); }, false, true,
     R::Equal, R::Equal},
    {"WholeTextLonger", [] { return Str("abcdef"); }, [] { return Str("abc"); }, false, false,
     R::Greater, R::Greater},
    {"WideAgainstAnsi", [] { return Wide(u"\u00e4b"); },
     [] {
         // The byte E4 here and the wide u00e4 compare Equal, because a String meeting a WideChar
         // compares in the wide type, as the promotion table shows.
         return Str(
             "\xE4"
             "b");
     },
     false, false, R::Equal, R::Equal},
    {"UmlautBesideItsLetter", [] { return Str("\xE4"); }, [] { return Str("b"); }, false, false,
     R::Less, R::Less},
    {"DateAgainstText", [] { return Day(kMay6th2004); }, [] { return Str("2004-05-06"); }, false,
     false, R::Equal, R::Equal},
    {"TextAgainstDate", [] { return Str("2004-05-07"); }, [] { return Day(kMay6th2004); }, false,
     false, R::Greater, R::Greater},
    // Deliberate: an INTEGER meets a STRING as text, so 10 sorts before "9".
    {"IntegerAgainstTextComparesText", [] { return Int(10); }, [] { return Str("9"); }, false,
     false, R::Less, R::Less},
    {"DateTimeDaysFirst", [] { return Stamp(5, 100); }, [] { return Stamp(6, 0); }, false, false,
     R::Less, R::Less},
    {"DateTimeThenMilliseconds", [] { return Stamp(6, 100); }, [] { return Stamp(6, 99); }, false,
     false, R::Greater, R::Greater},
    {"DateAgainstDateTime", [] { return Day(6); }, [] { return Stamp(6, 1); }, false, false,
     R::Less, R::Less},
    {"NaNEqualsAnything", [] { return Dbl(std::nan("")); }, [] { return Dbl(1); }, false, false,
     R::Equal, R::Equal},
    {"ExtendedOrder", [] { return Ext(-1.5L); }, [] { return Ext(-1.25L); }, false, false, R::Less,
     R::Less},
    {"CurrencyAgainstInteger", [] { return Curr(2.5); }, [] { return Int(2); }, false, false,
     R::Greater, R::Greater},
    {"MemoAgainstString", [] { return Raw(S::Memo, "abc"); }, [] { return Str("abc"); }, false,
     false, R::Equal, R::Equal},
    {"MemoAgainstMemo", [] { return Raw(S::Memo, "abd"); }, [] { return Raw(S::Memo, "abc"); },
     false, false, R::Greater, R::Greater},
    // Byte strings compare as bytes: a zero byte does not end them.
    {"BytesPastAZeroByte", [] { return Raw(S::Bytes, std::string_view("\x01\0\x02", 3)); },
     [] { return Raw(S::Bytes, std::string_view("\x01\0\x03", 3)); }, false, false, R::Less,
     R::Less},
    {"BytesAreNotText", [] { return Raw(S::Bytes, "a"); }, [] { return Raw(S::Bytes, "B"); }, true,
     false, R::Greater, R::Greater},
    {"ShorterBytesFirst", [] { return Raw(S::Bytes, "ab"); },
     [] { return Raw(S::Bytes, std::string_view("ab\0", 3)); }, false, false, R::Less, R::Less},
    {"EqualBytes", [] { return Raw(S::Bytes, "\xFF\x01"); },
     [] { return Raw(S::Bytes, "\xFF\x01"); }, false, false, R::Equal, R::Equal},
};

class CompareTable : public ::testing::TestWithParam<CompareCase> {};

// Each pair is compared twice, with the raw flag off and then on, and only the null cases give
// different codes.
TEST_P(CompareTable, GivesFoldedAndRawCodes) {
    const CompareCase& c = GetParam();
    const TZEBVariant first = c.first();
    const TZEBVariant second = c.second();
    EXPECT_EQ(first.Compare(second, false, c.case_insensitive, c.partial), c.folded);
    EXPECT_EQ(first.Compare(second, true, c.case_insensitive, c.partial), c.raw);
}

// The name generator gives each instance its case name, so a report reads
// Pairs/CompareTable.GivesFoldedAndRawCodes/NullAgainstValue.
INSTANTIATE_TEST_SUITE_P(Pairs, CompareTable, ::testing::ValuesIn(kCompareCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Date against Logical raises 30044, with both type names in the message. Blob and VarBytes raise
// kKeyDataTypeUnknown even against their own type. A text that does not read as a date raises
// 30051 when it meets a date.
TEST(CompareValueBuffers, TypesThatCannotMeetOrHaveNoOrder) {
    std::string message;
    // EngineErrorCode runs the lambda and returns the engine error code it raised, writing that
    // error's message into message.
    EXPECT_EQ(EngineErrorCode([&] { Day(1).Compare(Bool(true)); }, &message), 30044);
    EXPECT_THAT(message, HasSubstr("Cannot compare Incompatible DataTypes: 'DATE' and 'LOGICAL'"));
    EXPECT_EQ(
        EngineErrorCode([&] { Raw(S::Blob, "0123456789").Compare(Raw(S::Blob, "0123456789")); },
                        &message),
        zeb::storage_error::kKeyDataTypeUnknown.Code);
    EXPECT_THAT(message, HasSubstr("Unknown DataType: 'BLOB'"));
    EXPECT_EQ(EngineErrorCode([&] { Raw(S::VarBytes, "a").Compare(Raw(S::VarBytes, "a")); }),
              zeb::storage_error::kKeyDataTypeUnknown.Code);
    EXPECT_EQ(EngineErrorCode([&] { Day(1).Compare(Str("not a date")); }), 30051);
}

// A null buffer pointer raises 30140 instead of being read as a null value, whether or not the two
// types match.
TEST(CompareValueBuffers, MissingBufferOfAValueIsAnError) {
    const std::int32_t five = 5;
    EXPECT_EQ(EngineErrorCode([&] {
                  CompareValueBuffers(nullptr, &five, S::Integer, S::Integer, false, false);
              }),
              30140);
    EXPECT_EQ(EngineErrorCode(
                  [&] { CompareValueBuffers(nullptr, "1", S::Integer, S::String, false, false); }),
              30140);
}

// The fields start at odd offsets, so the comparison reads unaligned memory. -7 against 3 gives
// -1, so the integers are read as signed. "Apfel" and "apfelbaum" differ in the case of their
// first letter and in length, so each 0 below needs both case folding and a comparison cut to five
// characters.
TEST(CompareValueBuffers, ComparesRecordBytesInPlace) {
    // Key parts as they lie in a record: unaligned, little-endian, texts with
    // their zero and the rest of the field zero-filled.
    unsigned char record[32] = {};
    StoreI32(record + 1, -7);
    StoreI32(record + 5, 3);
    std::memcpy(record + 9, "Apfel", 5);
    std::memcpy(record + 21, "apfelbaum", 9);
    EXPECT_EQ(CompareValueBuffersSign(record + 1, record + 5, S::Integer, S::Integer, false, false),
              -1);
    EXPECT_EQ(CompareValueBuffersSign(record + 9, record + 21, S::String, S::String, false, false),
              -1);
    EXPECT_EQ(CompareValueBuffersSign(record + 9, record + 21, S::String, S::String, false, false,
                                      -1, true),
              -1);
    EXPECT_EQ(CompareValueBuffersSign(record + 9, record + 21, S::String, S::String, false, false,
                                      5, true),
              0);
    EXPECT_EQ(CompareValueBuffersSign(record + 9, record + 21, S::String, S::String, true, false),
              -1);
    EXPECT_EQ(CompareValueBuffersSign(record + 9, record + 21, S::String, S::String, true, true),
              0);
}

// The two arrays agree in their first two bytes (1, 0) and differ in the third (2 < 3). Byte
// strings have no terminator, so a length or two buffer sizes must be given.
TEST(CompareValueBuffers, BytesTakeTheirLengthFromTheCaller) {
    const unsigned char a[] = {1, 0, 2, 9};
    const unsigned char b[] = {1, 0, 3, 0};
    // Only the first two bytes: equal.
    EXPECT_EQ(CompareValueBuffers(a, b, S::Bytes, S::Bytes, false, false, 2), R::Equal);
    EXPECT_EQ(CompareValueBuffers(a, b, S::Bytes, S::Bytes, false, false, 3), R::Less);
    EXPECT_EQ(CompareValueBuffers(a, b, S::Bytes, S::Bytes, false, false, -1, false, 4, 4),
              R::Less);
    // No length at all cannot be compared safely.
    EXPECT_EQ(EngineErrorCode([&] { CompareValueBuffers(a, b, S::Bytes, S::Bytes, false, false); }),
              zeb::storage_error::kKeyDataTypeUnknown.Code);
}

// Same-type comparisons of timestamps and of strings, case-sensitive and case-insensitive, must
// leave MemoryManager's allocated byte count unchanged. Case-sensitively "Kette" orders after
// "kette", the reverse of plain byte order.
TEST(CompareValueBuffers, SameTypeComparisonTakesNoMemory) {
    const TZEBVariant a = Stamp(kMay6th2004, 5), b = Stamp(kMay6th2004, 6);
    const TZEBVariant s = Str("Kette"), t = Str("kette");
    const std::int64_t before = MemoryManager().AllocatedBytes();
    EXPECT_EQ(a.Compare(b), R::Less);
    EXPECT_EQ(s.Compare(t), R::Greater);
    EXPECT_EQ(s.Compare(t, false, true), R::Equal);
    EXPECT_EQ(MemoryManager().AllocatedBytes(), before);
}

// A wide text in its in-memory form, without terminator.
std::string WideForm(std::u16string_view text) {
    // Each UTF-16 unit is written with StoreU16, two bytes per character and no terminator, so
    // u"kl" becomes four bytes.
    std::string bytes(text.size() * 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) StoreU16(bytes.data() + 2 * i, text[i]);
    return bytes;
}

// CHAR, STRING and MEMO hold one form of text, WIDECHAR, WIDESTRING and
// WIDEMEMO the other: whatever their storage types, two texts of one form
// compare where they lie, also when they are too long for a short-string
// buffer. Comparisons run for every record of a filter.
TEST(CompareValueBuffers, TextsOfOneFormCompareWithoutCopies) {
    // Skips where AllocationWatch cannot count, instead of reporting a false result.
    if (!testing_support::AllocationWatch::Available())
        GTEST_SKIP() << "needs the address sanitizer's hooks";
    const std::string text(100, 'k');
    const std::u16string wide(100, u'k');
    const TZEBVariant memo = Raw(S::Memo, text), longer_memo = Raw(S::Memo, text + "l");
    // chars ends with a zero, so its text stops after 100 characters and equals memo, as
    // results[3] expects.
    const TZEBVariant chars = Raw(S::Char, text + '\0'), string = Str(text + "l");
    const TZEBVariant wide_memo = Raw(S::WideMemo, WideForm(wide));
    const TZEBVariant longer_wide_memo = Raw(S::WideMemo, WideForm(wide + u"l"));
    const TZEBVariant wide_chars = Raw(S::WideChar, WideForm(wide + u'\0'));
    const TZEBVariant wide_string = Wide(wide + u"l");

    // The results are collected while the watch counts and checked only afterwards, so any
    // allocations made by gtest's assertions stay out of the count.
    R results[8];
    long allocations = 0;
    {
        testing_support::AllocationWatch count;
        results[0] = memo.Compare(longer_memo);
        // The last argument lets the longer first text (100 'k' and an 'l') equal chars, which it
        // starts with.
        results[1] = longer_memo.Compare(chars, false, false, true);
        results[2] = chars.Compare(string);
        results[3] = memo.Compare(chars);
        results[4] = wide_memo.Compare(longer_wide_memo);
        results[5] = wide_chars.Compare(wide_string);
        results[6] = wide_string.Compare(wide_memo);
        results[7] = longer_memo.Compare(string, false, true);
        allocations = count.Count();
    }
    EXPECT_EQ(allocations, 0);
    // Each expected value follows from length alone, since every text is 100 'k' with or without a
    // trailing 'l'. results[7] is Equal because both sides are the same 101 characters.
    const R expected[8] = {R::Less, R::Equal, R::Less,    R::Equal,
                           R::Less, R::Less,  R::Greater, R::Equal};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(results[i], expected[i]) << i;
}

// A text buffer of known size is never read past that size, also when a
// damaged value has no terminator inside it.
TEST(CompareValueBuffers, TextsStayWithinTheirKnownSize) {
    // Three-byte buffers with no terminator: the sizes passed last let the comparison stop at the
    // buffer's end. Sizes 3 and 2 turn the pair into "abc" against "ab", so the first is Greater.
    const auto a = std::make_unique<char[]>(3);
    const auto b = std::make_unique<char[]>(3);
    std::memcpy(a.get(), "abc", 3);
    std::memcpy(b.get(), "abc", 3);
    EXPECT_EQ(
        CompareValueBuffers(a.get(), b.get(), S::String, S::String, false, false, -1, false, 3, 3),
        R::Equal);
    EXPECT_EQ(
        CompareValueBuffers(a.get(), b.get(), S::Char, S::String, false, false, -1, false, 3, 2),
        R::Greater);
    // Five bytes hold two whole wide units and one odd byte, which is ignored. Sizes 5 and 3 give
    // "ab" against "a", hence Greater.
    const auto wa = std::make_unique<unsigned char[]>(5);
    const auto wb = std::make_unique<unsigned char[]>(5);
    std::memcpy(wa.get(), "a\0b\0c", 5);
    std::memcpy(wb.get(), "a\0b\0c", 5);
    // An odd size holds two whole characters.
    EXPECT_EQ(CompareValueBuffers(wa.get(), wb.get(), S::WideString, S::WideString, false, false,
                                  -1, false, 5, 5),
              R::Equal);
    EXPECT_EQ(CompareValueBuffers(wa.get(), wb.get(), S::WideMemo, S::WideChar, false, false, -1,
                                  false, 5, 3),
              R::Greater);
}

// FoldCompareResult orders a null below any value, and CompareResultSign maps the raw null codes
// straight to -1, 1 and 0.
TEST(CompareResult, FoldAndSign) {
    EXPECT_EQ(FoldCompareResult(R::FirstNull), R::Less);
    EXPECT_EQ(FoldCompareResult(R::SecondNull), R::Greater);
    EXPECT_EQ(FoldCompareResult(R::BothNull), R::Equal);
    EXPECT_EQ(CompareResultSign(R::FirstNull), -1);
    EXPECT_EQ(CompareResultSign(R::SecondNull), 1);
    EXPECT_EQ(CompareResultSign(R::BothNull), 0);
}

}  // namespace
}  // namespace zeb
