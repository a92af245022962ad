/*
 * Drives TZEBVariant's Add, Subtract, Multiply and Divide through a table of cases. Each case
 * names two variant factories, an operation, and either the Describe text of the result or the
 * native error code the call must raise. The parameterized test builds fresh operands for each
 * case, applies the operation in place to the left operand through Apply, and picks one of three
 * checks from the case's error field. Two negative sentinels stand for float and integer overflow,
 * whose codes and full messages are fixed; any other value is compared with the code raised, with
 * 0 meaning none. Separate tests pin the error texts, Negate on every kind of value, and
 * operations whose operand is the variant itself or borrows its buffer.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include "engine/core/zeb_variant.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/core/variant_test_support.h"

namespace zeb {
namespace {

using namespace zeb::testing;
using ::testing::HasSubstr;

enum class ArithmeticOp { Add, Subtract, Multiply, Divide };

// One row of the table; self and other are factories called when the test runs, so every case
// starts from freshly built variants and the table holds no variant of its own.
struct ArithmeticCase {
    const char* name;
    std::function<TZEBVariant()> self;
    ArithmeticOp op;
    std::function<TZEBVariant()> other;
    // The result as Describe gives it, or the native code of the failure
    // (kFloatOverflow and kIntegerOverflow: checked with their texts).
    std::string expected;
    // Zero means the operation must succeed and expected is compared; a positive value is the
    // native code the operation must raise; the two sentinels below route to the overflow branches
    // instead.
    std::int32_t error = 0;
};

// Sentinels are negative so they never collide with the positive native codes the table lists.
constexpr std::int32_t kFloatOverflow = -1;
constexpr std::int32_t kIntegerOverflow = -2;

// Failures name the case instead of dumping its bytes.
void PrintTo(const ArithmeticCase& c, std::ostream* os) {
    *os << c.name;
}

// The operation always changes self in place and other stays untouched. A new ArithmeticOp
// enumerator needs its own case here, or Apply silently does nothing for it.
void Apply(TZEBVariant& self, ArithmeticOp op, const TZEBVariant& other) {
    switch (op) {
        case ArithmeticOp::Add:
            self.Add(other);
            break;
        case ArithmeticOp::Subtract:
            self.Subtract(other);
            break;
        case ArithmeticOp::Multiply:
            self.Multiply(other);
            break;
        case ArithmeticOp::Divide:
            self.Divide(other);
            break;
    }
}

// 24 * 60 * 60 * 1000 milliseconds; kDayMs - 1000 is one second before midnight, used to make a
// DATETIME sum carry into the next day.
constexpr std::int32_t kDayMs = 86400000;

// Worked DATETIME cases: (kMay6th2004, 86399000) + (0, 2000) gives 86401000 ms, which carries one
// day and leaves 1000, so the day rises by one. (day, 1000) - 0.5 takes 43200000 ms, and 1000 -
// 43200000 is negative, so a day is borrowed: 1000 + 86400000 - 43200000 = 43201000. (2, 50000000)
// * (3, 2) gives 6 days and 100000000 ms, which carries to 7 days and 13600000. (10, 9000) / (3,
// 2000) divides each part: 3 and 4.
const ArithmeticCase kCases[] = {
    // NULL rules: a text survives a NULL on either side of a sum.
    {"NullAddedToText", [] { return Str("abc"); }, ArithmeticOp::Add,
     [] { return Typed(S::Integer); }, "STRING 'abc'"},
    {"TextAddedToNullText", [] { return Typed(S::String); }, ArithmeticOp::Add,
     [] { return Str("abc"); }, "STRING 'abc'"},
    {"ValueAddedToNullTextTakesItsType", [] { return Typed(S::String); }, ArithmeticOp::Add,
     [] { return Int(4); }, "INTEGER 4"},
    {"ValueAddedToNullInteger", [] { return Typed(S::Integer); }, ArithmeticOp::Add,
     [] { return Int(1); }, "INTEGER NULL"},
    {"NullAddedToInteger", [] { return Int(1); }, ArithmeticOp::Add,
     [] { return Typed(S::Integer); }, "INTEGER NULL"},
    {"NullTimesText", [] { return Str("abc"); }, ArithmeticOp::Multiply,
     [] { return Typed(S::Integer); }, "STRING NULL"},
    {"NullDividedBy", [] { return Typed(S::Float); }, ArithmeticOp::Divide, [] { return Int(0); },
     "FLOAT NULL"},
    {"NullSubtractedFromText", [] { return Str("abc"); }, ArithmeticOp::Subtract,
     [] { return Typed(S::Integer); }, "STRING 'abc'"},
    {"ValueSubtractedFromNullText", [] { return Typed(S::String); }, ArithmeticOp::Subtract,
     [] { return Int(4); }, "INTEGER -4"},
    // Sums.
    {"TextPlusNumberConcatenates", [] { return Str("abc"); }, ArithmeticOp::Add,
     [] { return Int(5); }, "STRING 'abc5'"},
    {"NumberPlusTextConcatenates", [] { return Int(5); }, ArithmeticOp::Add,
     [] { return Str("abc"); }, "STRING '5abc'"},
    {"WideConcatenation", [] { return Str("a"); }, ArithmeticOp::Add,
     [] { return Wide(u"\u03a9"); }, "WIDESTRING 'a\xCE\xA9'"},
    {"DatePlusDayIsNextDay", [] { return Day(kMay6th2004); }, ArithmeticOp::Add,
     [] { return Int(1); }, "DATE 731708"},
    {"DatePlusTextIsText", [] { return Day(kEmptyDate); }, ArithmeticOp::Add,
     [] { return Str("x"); }, "STRING 'x'"},
    {"DateTimeCarriesWholeDays", [] { return Stamp(kMay6th2004, kDayMs - 1000); },
     ArithmeticOp::Add, [] { return Stamp(0, 2000); }, "DATETIME 731708/1000"},
    {"TimeSumsAreNotReduced", [] { return Ms(86000000); }, ArithmeticOp::Add,
     [] { return Ms(1000000); }, "TIME 87000000"},
    // An integer result its type cannot hold raises in every width instead
    // of wrapping into a wrong number.
    {"SmallIntSumOverflows", [] { return Small(30000); }, ArithmeticOp::Add,
     [] { return Small(30000); }, "", kIntegerOverflow},
    {"IntegerSum", [] { return Int(-2147483000); }, ArithmeticOp::Add, [] { return Int(700); },
     "INTEGER -2147482300"},
    {"IntegerSumOverflows", [] { return Int(std::numeric_limits<std::int32_t>::max()); },
     ArithmeticOp::Add, [] { return Int(1); }, "", kIntegerOverflow},
    {"ByteSumOverflows", [] { return Byte(200); }, ArithmeticOp::Add, [] { return Byte(100); }, "",
     kIntegerOverflow},
    {"ShortIntSumOverflows", [] { return Short(100); }, ArithmeticOp::Add, [] { return Short(28); },
     "", kIntegerOverflow},
    {"CardinalSumOverflows", [] { return Card(4000000000u); }, ArithmeticOp::Add,
     [] { return Card(300000000u); }, "", kIntegerOverflow},
    {"LargeIntSumOverflows", [] { return Large(std::numeric_limits<std::int64_t>::max()); },
     ArithmeticOp::Add, [] { return Large(1); }, "", kIntegerOverflow},
    {"LargestSmallIntSum", [] { return Small(32766); }, ArithmeticOp::Add, [] { return Small(1); },
     "SMALLINT 32767"},
    {"ByteSumUpToItsLimit", [] { return Byte(200); }, ArithmeticOp::Add, [] { return Byte(55); },
     "BYTE 255"},
    {"MixedIntegersPromote", [] { return Short(-1); }, ArithmeticOp::Add, [] { return Word(5); },
     "INTEGER 4"},
    {"IntegerPlusFloat", [] { return Int(1); }, ArithmeticOp::Add, [] { return Dbl(0.5); },
     "FLOAT 1.5"},
    {"FloatPlusInteger", [] { return Dbl(0.5); }, ArithmeticOp::Add, [] { return Int(-3); },
     "FLOAT -2.5"},
    {"FloatPlusLargeInt", [] { return Dbl(0.5); }, ArithmeticOp::Add,
     [] { return Large(1LL << 40); }, "FLOAT 1099511627776.5"},
    {"FloatTimesInteger", [] { return Dbl(2.5); }, ArithmeticOp::Multiply, [] { return Int(-3); },
     "FLOAT -7.5"},
    {"FloatProductOverflowRaises", [] { return Dbl(1e300); }, ArithmeticOp::Multiply,
     [] { return Int(1000000000); }, "", kFloatOverflow},
    {"CurrencySum", [] { return Curr(1.25); }, ArithmeticOp::Add, [] { return Int(2); },
     "CURRENCY 3.25"},
    {"LogicalSumIsOr", [] { return Bool(false); }, ArithmeticOp::Add, [] { return Bool(true); },
     "LOGICAL True"},
    {"FloatOverflowRaises", [] { return Dbl(1e308); }, ArithmeticOp::Add, [] { return Dbl(1e308); },
     "", kFloatOverflow},
    {"BlobDoesNotAdd", [] { return Raw(S::Blob, "0123456789"); }, ArithmeticOp::Add,
     [] { return Int(1); }, "", 30052},
    // Differences: computed in the common type, never by a negation that
    // wraps in the operand's own width.
    {"IntegerMinusWord", [] { return Int(10); }, ArithmeticOp::Subtract, [] { return Word(5); },
     "INTEGER 5"},
    {"WordMinusInteger", [] { return Word(5); }, ArithmeticOp::Subtract, [] { return Int(10); },
     "INTEGER -5"},
    {"IntegerMinusSmallestShortInt", [] { return Int(10); }, ArithmeticOp::Subtract,
     [] { return Short(-128); }, "INTEGER 138"},
    {"WordMinusWordOverflows", [] { return Word(5); }, ArithmeticOp::Subtract,
     [] { return Word(10); }, "", kIntegerOverflow},
    {"SmallestIntegerMinusOneOverflows",
     [] { return Int(std::numeric_limits<std::int32_t>::min()); }, ArithmeticOp::Subtract,
     [] { return Int(1); }, "", kIntegerOverflow},
    {"SmallestLargeIntMinusOneOverflows",
     [] { return Large(std::numeric_limits<std::int64_t>::min()); }, ArithmeticOp::Subtract,
     [] { return Large(1); }, "", kIntegerOverflow},
    {"FloatDifference", [] { return Dbl(1); }, ArithmeticOp::Subtract, [] { return Dbl(0.25); },
     "FLOAT 0.75"},
    {"DateMinusDays", [] { return Day(kMay6th2004); }, ArithmeticOp::Subtract,
     [] { return Int(6); }, "DATE 731701"},
    {"DateTimeMinusDays", [] { return Stamp(kMay6th2004, 1000); }, ArithmeticOp::Subtract,
     [] { return Int(1); }, "DATETIME 731706/1000"},
    {"DateTimeBorrowsADay", [] { return Stamp(kMay6th2004, 1000); }, ArithmeticOp::Subtract,
     [] { return Dbl(0.5); }, "DATETIME 731706/43201000"},
    {"LogicalDifference", [] { return Bool(false); }, ArithmeticOp::Subtract,
     [] { return Bool(false); }, "LOGICAL True"},
    {"TextDoesNotSubtract", [] { return Str("abc"); }, ArithmeticOp::Subtract,
     [] { return Int(1); }, "", 30125},
    {"TimeCannotBeSubtracted", [] { return Int(1); }, ArithmeticOp::Subtract, [] { return Ms(1); },
     "", 30123},
    // Products.
    {"IntegerProductOverflows", [] { return Int(100000); }, ArithmeticOp::Multiply,
     [] { return Int(100000); }, "", kIntegerOverflow},
    {"LargestIntegerProduct", [] { return Int(46340); }, ArithmeticOp::Multiply,
     [] { return Int(46341); }, "INTEGER 2147441940"},
    {"LargeIntProductOverflows", [] { return Large(4294967296LL); }, ArithmeticOp::Multiply,
     [] { return Large(4294967296LL); }, "", kIntegerOverflow},
    {"SmallestLargeIntTimesMinusOne",
     [] { return Large(std::numeric_limits<std::int64_t>::min()); }, ArithmeticOp::Multiply,
     [] { return Large(-1); }, "", kIntegerOverflow},
    {"WordProductOverflows", [] { return Word(256); }, ArithmeticOp::Multiply,
     [] { return Word(256); }, "", kIntegerOverflow},
    {"WordTimesShortInt", [] { return Word(10); }, ArithmeticOp::Multiply, [] { return Short(-1); },
     "INTEGER -10"},
    {"TrueTimesFalseIsTrue", [] { return Bool(true); }, ArithmeticOp::Multiply,
     [] { return Bool(false); }, "LOGICAL True"},
    {"FalseTimesFalse", [] { return Bool(false); }, ArithmeticOp::Multiply,
     [] { return Bool(false); }, "LOGICAL False"},
    {"DateTimeProductCarries", [] { return Stamp(2, 50000000); }, ArithmeticOp::Multiply,
     [] { return Stamp(3, 2); }, "DATETIME 7/13600000"},
    {"SingleOverflowRaises", [] { return Sgl(3e38f); }, ArithmeticOp::Multiply,
     [] { return Sgl(10); }, "", kFloatOverflow},
    {"TextDoesNotMultiply", [] { return Str("2"); }, ArithmeticOp::Multiply, [] { return Int(2); },
     "", 30126},
    // Quotients.
    {"IntegerDivisionTruncates", [] { return Int(7); }, ArithmeticOp::Divide, [] { return Int(2); },
     "INTEGER 3"},
    {"NegativeIntegerDivisionTruncates", [] { return Int(-7); }, ArithmeticOp::Divide,
     [] { return Int(2); }, "INTEGER -3"},
    {"UnsignedDivision", [] { return Card(4000000000u); }, ArithmeticOp::Divide,
     [] { return Card(3); }, "CARDINAL 1333333333"},
    {"FloatDivision", [] { return Dbl(7); }, ArithmeticOp::Divide, [] { return Int(2); },
     "FLOAT 3.5"},
    {"TrueDividedByFalseIsTrue", [] { return Bool(true); }, ArithmeticOp::Divide,
     [] { return Bool(false); }, "LOGICAL True"},
    {"DateTimeQuotients", [] { return Stamp(10, 9000); }, ArithmeticOp::Divide,
     [] { return Stamp(3, 2000); }, "DATETIME 3/4"},
    {"IntegerByZero", [] { return Int(1); }, ArithmeticOp::Divide, [] { return Int(0); }, "",
     30128},
    {"SmallestIntegerByMinusOne", [] { return Int(std::numeric_limits<std::int32_t>::min()); },
     ArithmeticOp::Divide, [] { return Int(-1); }, "", 30128},
    {"SmallestShortIntByMinusOne", [] { return Short(-128); }, ArithmeticOp::Divide,
     [] { return Short(-1); }, "", 30128},
    {"SmallestLargeIntByMinusOne", [] { return Large(std::numeric_limits<std::int64_t>::min()); },
     ArithmeticOp::Divide, [] { return Large(-1); }, "", 30128},
    {"ByteByZero", [] { return Byte(1); }, ArithmeticOp::Divide, [] { return Byte(0); }, "", 30128},
    {"FloatByZero", [] { return Dbl(1); }, ArithmeticOp::Divide, [] { return Dbl(0); }, "", 30128},
    {"FloatByIntegerZero", [] { return Dbl(1); }, ArithmeticOp::Divide, [] { return Int(0); }, "",
     30128},
    {"ZeroByZero", [] { return Dbl(0); }, ArithmeticOp::Divide, [] { return Dbl(0); }, "", 30128},
    {"FloatQuotientOverflow", [] { return Dbl(1e308); }, ArithmeticOp::Divide,
     [] { return Dbl(1e-308); }, "", 30128},
    {"DateByZero", [] { return Day(5); }, ArithmeticOp::Divide, [] { return Int(0); }, "", 30128},
    // A DATETIME divides its milliseconds too, and an integer brings none.
    {"DateTimeByInteger", [] { return Stamp(10, 0); }, ArithmeticOp::Divide, [] { return Int(2); },
     "", 30128},
    {"TextDoesNotDivide", [] { return Str("4"); }, ArithmeticOp::Divide, [] { return Int(2); }, "",
     30127},
    {"IntegerByTextIsText", [] { return Int(4); }, ArithmeticOp::Divide, [] { return Str("2"); },
     "", 30127},
    // CURRENCY meets SINGLE in SINGLE, which cannot hold 1e300.
    {"FailedCastPassesUnchanged", [] { return Curr(1e300); }, ArithmeticOp::Divide,
     [] { return Sgl(1); }, "", 30051},
};

// Empty fixture; all behaviour comes from the ArithmeticCase each instance receives.
class ArithmeticTable : public ::testing::TestWithParam<ArithmeticCase> {};

// Integer limits the table checks per width: 30000 + 30000 leaves SMALLINT, 200 + 100 passes 255
// for BYTE, 100 + 28 passes 127 for SHORTINT, and 4000000000 + 300000000 passes 4294967295 for
// CARDINAL. In contrast, 32766 + 1 and 200 + 55 land exactly on the limits and succeed. The
// product 46340 * 46341 = 2147441940 still fits INTEGER, while 100000 * 100000 does not.
TEST_P(ArithmeticTable, ComputesOrRaises) {
    const ArithmeticCase& c = GetParam();
    // Not const, because Apply writes the result into it.
    TZEBVariant self = c.self();
    const TZEBVariant other = c.other();
    // Covers 1e308 + 1e308, 1e300 * 1e9, and SINGLE 3e38 * 10. A division that overflows, such as
    // 1e308 / 1e-308, is listed with 30128 instead and takes the last branch.
    if (c.error == kFloatOverflow) {
        // Floating-point overflow outside a division.
        std::string message;
        // The streamed Describe shows what self holds when no error was raised, so a wrapped
        // result is visible in the failure.
        EXPECT_EQ(EngineErrorCode([&] { Apply(self, c.op, other); }, &message), 30157)
            << "the result is " << Describe(self);
        EXPECT_EQ(message, "Floating point overflow - Native error: 30157");
        return;
    }
    // Every sentinel row expects code 30125 with this exact message, in any integer width and for
    // sums, differences and products alike; the most negative value times -1 is one of them.
    if (c.error == kIntegerOverflow) {
        // As ABS of the most negative value raises.
        std::string message;
        EXPECT_EQ(EngineErrorCode([&] { Apply(self, c.op, other); }, &message), 30125)
            << "the result is " << Describe(self);
        EXPECT_EQ(message, "Integer overflow - Native error: 30125");
        return;
    }
    std::string message;
    // Rows with a NULL operand never raise: a product of text and a NULL integer gives STRING
    // NULL, whereas the same product with a value raises 30126. A NULL text minus INTEGER 4 yields
    // INTEGER -4, taking the other operand's type.
    const std::int32_t error = EngineErrorCode([&] { Apply(self, c.op, other); }, &message);
    // For success rows c.error is 0, so this also asserts that nothing was raised; the message
    // then names the unexpected failure.
    EXPECT_EQ(error, c.error) << message;
    if (c.error == 0) {
        // Only checked on success; after a raise, self's content is not part of the case's
        // contract.
        EXPECT_EQ(Describe(self), c.expected);
    }
}

// Each instance is named after its row, so case names must stay unique and consist only of
// letters, digits and underscores, as gtest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(Operations, ArithmeticTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every division failure in the table shares code 30128; only the message separates a zero integer
// divisor, the most negative integer divided by -1, a float divided by zero, and 0/0.
TEST(TZEBVariantArithmetic, ErrorTexts) {
    std::string message;
    // The result of the throwing expression is discarded; only the text EngineErrorCode stores in
    // message matters here.
    EngineErrorCode([] { Int(1).Divide(Int(0)); }, &message);
    EXPECT_THAT(message, HasSubstr("Division error: Division by zero"));
    EngineErrorCode([] { Int(std::numeric_limits<std::int32_t>::min()).Divide(Int(-1)); },
                    &message);
    EXPECT_THAT(message, HasSubstr("Division error: Integer overflow"));
    EngineErrorCode([] { Dbl(1).Divide(Dbl(0)); }, &message);
    EXPECT_THAT(message, HasSubstr("Division error: Floating point division by zero"));
    EngineErrorCode([] { Dbl(0).Divide(Dbl(0)); }, &message);
    EXPECT_THAT(message, HasSubstr("Division error: Invalid floating point operation"));
    // Multiplying text raises the non-numeric operator error, naming the operator symbol in the
    // text.
    EngineErrorCode([] { Str("a").Multiply(Int(1)); }, &message);
    EXPECT_THAT(message, HasSubstr("Not numeric argument in numeric operator '*'"));
    EngineErrorCode([] { Ms(1).Negate(); }, &message);
    EXPECT_THAT(message, HasSubstr("Cannot invert value with not numeric type 'TIME'"));
}

// Successful negations: BYTE 0 stays 0, SHORTINT -127 becomes 127, a DATE negates its day number,
// a LOGICAL flips even when stored as raw 0, and a NULL TIME stays NULL without raising, although
// a TIME value cannot be negated.
TEST(TZEBVariantArithmetic, Negate) {
    const std::pair<std::function<TZEBVariant()>, const char*> cases[] = {
        {[] { return Byte(0); }, "BYTE 0"},
        {[] { return Short(-127); }, "SHORTINT 127"},
        {[] { return Large(5); }, "LARGEINT -5"},
        {[] { return Dbl(1.5); }, "FLOAT -1.5"},
        {[] { return Ext(2.5L); }, "EXTENDED -2.5"},
        {[] { return Curr(3); }, "CURRENCY -3"},
        {[] { return Day(kMay6th2004); }, "DATE -731707"},
        {[] { return Bool(true); }, "LOGICAL False"},
        {[] { return RawBool(0); }, "LOGICAL True"},
        {[] { return Typed(S::Time); }, "TIME NULL"},
    };
    // Each factory builds a fresh variant so one negation cannot leak into the next check.
    for (const auto& [make, expected] : cases) {
        TZEBVariant v = make();
        v.Negate();
        EXPECT_EQ(Describe(v), expected);
    }
    // A negation the type cannot hold: every unsigned value but 0, the most
    // negative value of a signed type.
    const std::function<TZEBVariant()> unheld[] = {
        [] { return Byte(1); },
        [] { return Word(5); },
        [] { return Card(7); },
        [] { return Short(-128); },
        [] { return Small(-32768); },
        [] { return Int(std::numeric_limits<std::int32_t>::min()); },
        [] { return Large(std::numeric_limits<std::int64_t>::min()); },
    };
    // A negation that cannot be held raises 30125 and must leave the value exactly as it was,
    // which the Describe text taken beforehand confirms.
    for (const auto& make : unheld) {
        TZEBVariant v = make();
        const std::string before = Describe(v);
        EXPECT_EQ(EngineErrorCode([&] { v.Negate(); }), 30125) << before;
        EXPECT_EQ(Describe(v), before);
    }
    // Non-NULL values of these four types raise 30123, the code whose text reads "Cannot invert
    // value with not numeric type".
    for (const S type : {S::Time, S::DateTime, S::String, S::WideString}) {
        // Builds a non-NULL value of each listed type, so the NULL exemption seen above does not
        // apply.
        TZEBVariant v = type == S::Time       ? Ms(1)
                        : type == S::DateTime ? Stamp(1, 1)
                        : type == S::String   ? Str("1")
                                              : Wide(u"1");
        EXPECT_EQ(EngineErrorCode([&] { v.Negate(); }), 30123) << GetStorageTypeName(type);
    }
}

// The operand passed by reference is the variant being changed, so each operation must read the
// operand fully before writing the result: 21 + 21 = 42, "ab" + "ab" = "abab", 3 - 3 = 0 in WORD.
TEST(TZEBVariantArithmetic, AnOperandMayBeTheVariantItself) {
    TZEBVariant n = Int(21);
    n.Add(n);
    EXPECT_EQ(Describe(n), "INTEGER 42");
    TZEBVariant s = Str("ab");
    s.Add(s);
    EXPECT_EQ(Describe(s), "STRING 'abab'");
    TZEBVariant w = Word(3);
    w.Subtract(w);
    EXPECT_EQ(Describe(w), "WORD 0");
    // An operand that borrows the variant's own buffer, which the sum
    // outgrows (and frees).
    TZEBVariant text = Str("abc");
    // Assign with false makes borrowed point into text's buffer rather than holding its own bytes.
    TZEBVariant borrowed;
    borrowed.Assign(text, false);
    // The six-byte result no longer fits text's old buffer, so the operand's bytes must be read
    // before that buffer is freed.
    text.Add(borrowed);
    EXPECT_EQ(Describe(text), "STRING 'abcabc'");
    // Now copied borrows text's new buffer, and text copies from its own borrower, so the copy's
    // source lies in the buffer being replaced.
    TZEBVariant copied;
    copied.Assign(text, false);
    text.Assign(copied, true);
    EXPECT_EQ(Describe(text), "STRING 'abcabc'");
}

}  // namespace
}  // namespace zeb
