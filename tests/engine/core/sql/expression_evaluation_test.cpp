// Evaluation paths that run for every row: integer overflow in each of
// them, comparisons of fields against constants checked against the value
// comparison they shortcut, the cost of long concatenations and the absence
// of allocations once a node has computed its first value.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/sql/expression.h"
#include "engine/core/sql/sql_lexer.h"
#include "engine/core/zeb_exception.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "tests/engine/core/variant_test_support.h"
#include "tests/support/engine/fake_cursor.h"
#include "tests/support/platform/allocation_watch.h"
#include "tests/support/platform/trials.h"

namespace zeb {
namespace {

using namespace zeb::testing;
using testing_support::AllocationWatch;
using testing_support::FakeCursor;
using D = TZEBDataType;
using Op = TZEBExprOperator;

class ExpressionRows : public ::testing::Test {
  protected:
    ExpressionRows()
        : cursor{{"SM", D::SmallInt},  {"I", D::Integer},    {"L", D::LargeInt},
                 {"B", D::Byte},       {"W", D::Word},       {"F", D::Float},
                 {"S", D::String, 20}, {"C", D::String, 20}, {"WS", D::WideString, 20},
                 {"SH", D::ShortInt},  {"CA", D::Cardinal}} {
        record = cursor.NewRecord();
    }

    // A value expression compiled for the cursor and bound to the record.
    std::unique_ptr<TZEBExpression> CompileValue(std::string_view text) {
        TZEBLexer lexer(text, nullptr);
        lexer.NextCommand();
        auto expression = std::make_unique<TZEBExpression>();
        expression->Cursor = &cursor;
        expression->ParseValue(nullptr, lexer);
        EXPECT_TRUE(expression->Root) << text;
        expression->SetRecordBuffer(record, 0);
        return expression;
    }

    std::unique_ptr<TZEBExpression> CompileFilter(std::string_view text) {
        auto expression = std::make_unique<TZEBExpression>();
        expression->ParseFilter(&cursor, text, false, false);
        expression->SetRecordBuffer(record, 0);
        return expression;
    }

    FakeCursor cursor;
    void* record;
};

// ---- Integer overflow ----------------------------------------------------------------------

TEST_F(ExpressionRows, IntegerOverflowRaisesInEveryPath) {
    cursor.Set(record, "SM", Small(30000));
    cursor.Set(record, "I", Int(std::numeric_limits<std::int32_t>::min()));
    cursor.Set(record, "L", Large(std::numeric_limits<std::int64_t>::max()));
    cursor.Set(record, "B", Byte(200));
    cursor.Set(record, "W", Word(5));
    // Each gave a plausible wrong number before: 1410065408, -5536, ...
    for (const char* text :
         {"100000 * 100000", "SM + SM", "SM * SM", "SM - SM - SM - SM - SM", "I - 1", "-I", "L + 1",
          "L * 2", "B + B", "B * B", "W - W - W", "SQR(65536)", "ABS(I)"}) {
        SCOPED_TRACE(text);
        auto expression = CompileValue(text);
        std::string message;
        const std::int32_t code = EngineErrorCode([&] { expression->GetValue(true); }, &message);
        EXPECT_TRUE(code == 30125 || code == 30122) << code;
        EXPECT_EQ(message.rfind("Integer overflow - Native error: ", 0), 0u) << message;
    }
    // Results at the edge of their type still come out.
    EXPECT_EQ(Describe(*CompileValue("SM - SM + SM")->GetValue(true)), "SMALLINT 30000");
    EXPECT_EQ(Describe(*CompileValue("46340 * 46341")->GetValue(true)), "INTEGER 2147441940");
    EXPECT_EQ(Describe(*CompileValue("B + 55")->GetValue(true)), "INTEGER 255");
    EXPECT_EQ(Describe(*CompileValue("-(I + 1)")->GetValue(true)), "INTEGER 2147483647");
    // MIN / -1 keeps its division error.
    EXPECT_EQ(EngineErrorCode([&] { CompileValue("I / -1")->GetValue(true); }), 30128);
}

// A unary minus answers as 0 - x does, in the type of that difference: a
// narrow or unsigned integer and the most negative SHORTINT or SMALLINT
// negate into a wider type instead of overflowing their own width.
TEST_F(ExpressionRows, UnaryMinusAnswersAsZeroMinus) {
    cursor.Set(record, "B", Byte(5));
    cursor.Set(record, "W", Word(65535));
    cursor.Set(record, "CA", Card(4000000000U));
    cursor.Set(record, "SH", Short(-128));
    cursor.Set(record, "SM", Small(-32768));
    cursor.Set(record, "I", Int(std::numeric_limits<std::int32_t>::max()));
    cursor.Set(record, "L", Large(-3));
    cursor.Set(record, "F", Dbl(2.5));
    const struct {
        const char* field;
        const char* negated;
    } cases[] = {
        {"B", "INTEGER -5"},   {"W", "INTEGER -65535"}, {"CA", "LARGEINT -4000000000"},
        {"SH", "INTEGER 128"}, {"SM", "INTEGER 32768"}, {"I", "INTEGER -2147483647"},
        {"L", "LARGEINT 3"},   {"F", "FLOAT -2.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        auto minus = CompileValue(std::string("-") + c.field);
        auto difference = CompileValue(std::string("0 - ") + c.field);
        EXPECT_EQ(Describe(*minus->GetValue(true)), c.negated);
        EXPECT_EQ(Describe(*difference->GetValue(true)), c.negated);
        EXPECT_EQ(minus->GetDataType(), difference->GetDataType());
        // Twice negated, the value comes back in the wider type.
        auto twice = CompileValue(std::string("-(-") + c.field + ")");
        EXPECT_EQ(twice->GetValue(true)->Compare(*CompileValue(c.field)->GetValue(true)),
                  TZEBCompareResult::Equal);
        cursor.SetNull(record, c.field);
        EXPECT_TRUE(minus->GetValue(true)->IsNull());
    }
    // Where 0 - x overflows, so does -x.
    cursor.Set(record, "I", Int(std::numeric_limits<std::int32_t>::min()));
    EXPECT_EQ(EngineErrorCode([&] { CompileValue("-I")->GetValue(true); }), 30125);
    EXPECT_EQ(EngineErrorCode([&] { CompileValue("0 - I")->GetValue(true); }), 30125);
}

TEST_F(ExpressionRows, SumRaisesWhenItsSixtyFourBitsOverflow) {
    auto expression = CompileValue("SUM(L)");
    expression->ResetAggregates();
    cursor.Set(record, "L", Large(std::numeric_limits<std::int64_t>::max() - 1));
    expression->AccumulateAggregates();
    cursor.Set(record, "L", Large(1));
    expression->AccumulateAggregates();
    EXPECT_EQ(Describe(*expression->GetValue(true)), "LARGEINT 9223372036854775807");
    EXPECT_EQ(EngineErrorCode([&] { expression->AccumulateAggregates(); }), 30125);
}

// ---- Comparisons ---------------------------------------------------------------------------

// field <code> constant (or constant <code> field) over random values and
// NULLs, against the value comparison the evaluator shortcuts: the raw
// compare result of the two values, folded in the NULL-lowest mode.
TEST_F(ExpressionRows, FieldAgainstConstantAgreesWithTheValueComparison) {
    std::mt19937 random(20261212);
    const char* const words[] = {"", "M", "X", "m", "MM", "Meier", "meier", "M\xE4", "Ma"};
    const auto random_value = [&](TZEBStorageType type) -> TZEBVariant {
        switch (type) {
            case TZEBStorageType::Integer:
                return Int(static_cast<std::int32_t>(random() % 7) - 3);
            case TZEBStorageType::LargeInt:
                return Large(static_cast<std::int64_t>(random() % 7) - 3);
            case TZEBStorageType::Float:
                return Dbl((static_cast<double>(random() % 9) - 4) / 2);
            default:
                return Str(words[random() % 9]);
        }
    };
    const std::pair<TZEBStorageType, const char*> fields[] = {{TZEBStorageType::Integer, "I"},
                                                              {TZEBStorageType::LargeInt, "L"},
                                                              {TZEBStorageType::Float, "F"},
                                                              {TZEBStorageType::String, "S"}};
    const int trials = testing_support::Trials(2000);
    for (int trial = 0; trial < trials; ++trial) {
        const auto& [type, name] = fields[random() % 4];
        const TZEBVariant constant = random_value(type);
        const auto code = static_cast<Op>(1 + random() % 6);
        const bool field_first = random() % 2 == 0;
        const bool strict = random() % 2 == 0;
        const bool case_insensitive = random() % 4 == 0;

        TZEBExprNodePtr field = std::make_unique<TZEBExprNodeField>("", name, &cursor);
        field->SetRecordBuffer(record, 0);
        TZEBExprNodePtr value = std::make_unique<TZEBExprNodeConst>(constant);
        TZEBExprNodeComparison node(code, field_first ? std::move(field) : std::move(value),
                                    field_first ? std::move(value) : std::move(field),
                                    case_insensitive, false, strict);
        TZEBExprNodeField reader("", name, &cursor);
        reader.SetRecordBuffer(record, 0);
        // Two rows through the same node: the second one reuses what the
        // first worked out.
        for (int row = 0; row < 2; ++row) {
            TZEBVariant field_value = random_value(type);
            if (random() % 5 == 0 || field_value.IsNull()) {
                cursor.SetNull(record, name);
            } else {
                cursor.Set(record, name, field_value);
            }
            const TZEBVariant read = reader.GetValue();
            const TZEBVariant& left = field_first ? read : constant;
            const TZEBVariant& right = field_first ? constant : read;
            TZEBCompareResult r = left.Compare(right, true, case_insensitive, false);
            if (!strict) r = FoldCompareResult(r);
            const bool eq = r == TZEBCompareResult::Equal;
            const bool lt = r == TZEBCompareResult::Less;
            const bool gt = r == TZEBCompareResult::Greater;
            const bool expected = code == Op::Equal            ? eq
                                  : code == Op::NotEqual       ? (strict ? lt || gt : !eq)
                                  : code == Op::Greater        ? gt
                                  : code == Op::Less           ? lt
                                  : code == Op::GreaterOrEqual ? eq || gt
                                                               : eq || lt;
            SCOPED_TRACE(Describe(left) + " " + std::string(OperatorDisplayName(code)) + " " +
                         Describe(right) + (strict ? " strict" : " NULL-lowest") +
                         (case_insensitive ? " ci" : ""));
            ASSERT_EQ(node.Holds(), expected);
            ASSERT_EQ(Describe(node.GetValue()), expected ? "LOGICAL True" : "LOGICAL False");
        }
    }
}

// What a comparison works out once for its field and constant follows the
// tree: a filter bound to another cursor reads the field where that cursor
// keeps it, and a replaced constant is the one compared.
TEST_F(ExpressionRows, FieldComparisonFollowsRebindingAndReplacedOperands) {
    cursor.Set(record, "I", Int(7));
    cursor.Set(record, "S", Str("M"));
    auto expression = CompileFilter("I >= 5 and S = 'M'");
    EXPECT_TRUE(expression->IsTrue());

    // The same names at other places, I as a float.
    FakeCursor other{{"S", D::String, 4}, {"X", D::Integer}, {"I", D::Float}};
    void* other_record = other.NewRecord();
    other.Set(other_record, "X", Int(9));
    other.Set(other_record, "I", Dbl(4.5));
    other.Set(other_record, "S", Str("M"));
    expression->BindToCursor(&other, nullptr, nullptr);
    expression->SetRecordBuffer(other_record, 0);
    EXPECT_FALSE(expression->IsTrue());
    other.Set(other_record, "I", Dbl(5.5));
    EXPECT_TRUE(expression->IsTrue());

    expression->BindToCursor(&cursor, nullptr, nullptr);
    expression->SetRecordBuffer(record, 0);
    EXPECT_TRUE(expression->IsTrue());
    auto& comparison = expression->Root->Operand(0);
    ASSERT_TRUE(comparison.IsComparisonNode());
    comparison.Operands[1] = std::make_unique<TZEBExprNodeConst>(Int(8));
    EXPECT_FALSE(expression->IsTrue());
    cursor.Set(record, "I", Int(8));
    EXPECT_TRUE(expression->IsTrue());
}

// Planning can make a field an outer reference after the expression listed
// its fields by source: the enclosing query's buffer must then reach it.
TEST_F(ExpressionRows, FieldTurnedOuterReferenceTakesTheOuterBuffer) {
    cursor.Set(record, "I", Int(1));
    auto expression = CompileValue("I");
    EXPECT_EQ(Describe(*expression->GetValue(true)), "INTEGER 1");
    void* outer_record = cursor.NewRecord();
    cursor.Set(outer_record, "I", Int(2));
    ASSERT_TRUE(expression->Root->CanEvaluateIn(nullptr, nullptr, false, &cursor));
    expression->SetRecordBuffer(outer_record, 1);
    expression->SetRecordBuffer(record, 0);
    EXPECT_EQ(Describe(*expression->GetValue(true)), "INTEGER 2");
}

TEST_F(ExpressionRows, FieldTextWithoutTerminatorComparesAsItsWholeBuffer) {
    // A damaged record whose text fills its field without a zero.
    auto* bytes = static_cast<unsigned char*>(record);
    const std::int32_t at = cursor.FieldDefs->GetFieldDef(cursor.FieldNumber("S")).BufferOffset;
    const std::int32_t size = cursor.FieldDefs->GetFieldDef(cursor.FieldNumber("S")).BufferSize;
    cursor.Set(record, "S", Str("x"));
    for (std::int32_t i = 0; i < size; ++i) bytes[at + i] = 'M';
    const std::string whole(static_cast<std::size_t>(size), 'M');
    EXPECT_TRUE(CompileFilter("S = '" + whole + "'")->IsTrue());
    EXPECT_FALSE(CompileFilter("S = '" + whole.substr(1) + "'")->IsTrue());
    EXPECT_FALSE(CompileFilter("S = 'M'")->IsTrue());
    EXPECT_TRUE(CompileFilter("S <> 'M'")->IsTrue());
}

// AND and OR over every combination of three truth values, two and three
// operands deep, against three-valued logic: the last operand is taken as
// the result without a test of its own, which must not skip a NULL before it.
TEST(ExpressionLogic, AndOrFollowThreeValuedLogic) {
    const TZEBTruth values[] = {TZEBTruth::False, TZEBTruth::True, TZEBTruth::Unknown};
    const auto constant = [](TZEBTruth truth) {
        return std::make_unique<TZEBExprNodeConst>(truth == TZEBTruth::Unknown
                                                       ? Typed(TZEBStorageType::Logical)
                                                       : Bool(truth == TZEBTruth::True));
    };
    // Kleene logic: False < Unknown < True; AND is the minimum, OR the maximum.
    const auto rank = [](TZEBTruth t) {
        return t == TZEBTruth::False ? 0 : t == TZEBTruth::Unknown ? 1 : 2;
    };
    for (const Op code : {Op::And, Op::Or}) {
        for (int count = 2; count <= 3; ++count) {
            const int combinations = count == 2 ? 9 : 27;
            for (int combination = 0; combination < combinations; ++combination) {
                TZEBExprNodeBoolean node(code);
                std::string trace(OperatorDisplayName(code));
                TZEBTruth expected = code == Op::And ? TZEBTruth::True : TZEBTruth::False;
                for (int k = 0, rest = combination; k < count; ++k, rest /= 3) {
                    const TZEBTruth truth = values[rest % 3];
                    node.AddOperand(constant(truth));
                    trace += " " + std::to_string(rest % 3);
                    const bool lower = rank(truth) < rank(expected);
                    if (code == Op::And ? lower : rank(truth) > rank(expected)) expected = truth;
                }
                SCOPED_TRACE(trace);
                EXPECT_EQ(node.Evaluate(), expected);
                EXPECT_EQ(Describe(node.Value), expected == TZEBTruth::Unknown ? "LOGICAL NULL"
                                                : expected == TZEBTruth::True  ? "LOGICAL True"
                                                                               : "LOGICAL False");
            }
        }
    }
}

// ---- Cost ----------------------------------------------------------------------------------

// Each part of a long concatenation used to copy the text built so far: n
// parts took time and allocations in proportion to n times the result.
TEST(ExpressionCost, ConcatenationIsLinearInItsParts) {
    constexpr int kParts = 20000;
    TZEBExprNodeStringFunction concat(Op::Concat);
    for (int i = 0; i < kParts; ++i) {
        concat.AddOperand(std::make_unique<TZEBExprNodeConst>(
            i % 1000 == 999 ? Typed(TZEBStorageType::String) : Str(i % 2 == 0 ? "ab" : "c")));
    }
    AllocationWatch watch;
    const TZEBVariant& value = concat.GetValue();
    const long allocations = watch.Count();
    const std::int32_t expected_length = (kParts / 2) * 3 - 20 * 1;  // 20 NULL parts of "c"
    EXPECT_EQ(value.GetStringLength(), expected_length);
    EXPECT_EQ(value.GetAsString().substr(0, 6), "abcabc");
    if (AllocationWatch::Available()) {
        // A growing buffer doubles: a few dozen allocations, not one per part.
        EXPECT_LE(allocations, 64) << "allocations for " << kParts << " parts";
    }
}

// The same for wide texts, which kept the quadratic sum after the 8-bit
// texts had their run: an 8-bit head widened by the second part, wide parts
// of one and two characters and a few NULLs.
TEST(ExpressionCost, WideConcatenationIsLinearInItsParts) {
    constexpr int kParts = 20000;
    TZEBExprNodeStringFunction concat(Op::Concat);
    concat.AddOperand(std::make_unique<TZEBExprNodeConst>(Str("x")));
    for (int i = 1; i < kParts; ++i) {
        concat.AddOperand(std::make_unique<TZEBExprNodeConst>(
            i % 1000 == 999 ? Typed(TZEBStorageType::WideString)
                            : Wide(i % 2 == 0 ? u"ab" : u"\u03a9")));
    }
    AllocationWatch watch;
    const TZEBVariant& value = concat.GetValue();
    const long allocations = watch.Count();
    // 10000 odd parts of one character, 20 of them NULL; 9999 even ones of two.
    EXPECT_EQ(value.GetStringLength(), 1 + (10000 - 20) + 9999 * 2);
    EXPECT_EQ(value.StorageType(), TZEBStorageType::WideString);
    EXPECT_EQ(value.GetAsWideString().substr(0, 6), u"x\u03a9ab\u03a9a");
    if (AllocationWatch::Available()) {
        EXPECT_LE(allocations, 64) << "allocations for " << kParts << " parts";
    }
    // A second row gives the same text.
    const std::u16string first = value.GetAsWideString();
    EXPECT_EQ(concat.GetValue().GetAsWideString(), first);
}

TEST(ExpressionCost, ConcatenationKeepsTheSumRulesBetweenTypes) {
    rtl::ScopedFormatSettings english(rtl::FormatSettings::English());
    const auto concat = [](std::vector<TZEBVariant> parts) {
        TZEBExprNodeStringFunction node(Op::Concat);
        for (const TZEBVariant& part : parts)
            node.AddOperand(std::make_unique<TZEBExprNodeConst>(part));
        return Describe(node.GetValue());
    };
    EXPECT_EQ(concat({Str("a"), Int(5), Typed(TZEBStorageType::String), Dbl(1.5)}),
              "STRING 'a51.5'");
    // A NULL text takes the type of what follows, as the sum does.
    EXPECT_EQ(concat({Typed(TZEBStorageType::String), Int(4), Int(3)}), "INTEGER 7");
    EXPECT_EQ(concat({Str("a"), Wide(u"\u03a9"), Str("b")}),
              "WIDESTRING 'a\xCE\xA9"
              "b'");
    EXPECT_EQ(concat({Int(1), Str("x"), Int(2)}), "STRING '1x2'");
    // Wide runs keep the same rules: NULLs are skipped, numbers and 8-bit
    // texts join as text.
    EXPECT_EQ(
        concat({Wide(u"a"), Typed(TZEBStorageType::WideString), Int(5), Str("b"), Wide(u"\u03a9")}),
        "WIDESTRING 'a5b\xCE\xA9'");
    EXPECT_EQ(concat({Typed(TZEBStorageType::WideString), Wide(u"a"), Wide(u"b")}),
              "WIDESTRING 'ab'");
}

// Once a node has computed its first value, the rows after it cost no
// allocation: its value keeps its buffer.
TEST_F(ExpressionRows, RowsAfterTheFirstAllocateNothing) {
    if (!AllocationWatch::Available()) GTEST_SKIP() << "allocations are seen only under ASan";
    cursor.Set(record, "SM", Small(12));
    cursor.Set(record, "I", Int(5));
    cursor.Set(record, "L", Large(40));
    cursor.Set(record, "W", Word(3));
    cursor.Set(record, "F", Dbl(2.5));
    cursor.Set(record, "S", Str("  Zugfestigkeit 42 "));
    cursor.Set(record, "C", Str("Kraftaufnehmer Nr 7"));
    cursor.Set(record, "WS", Wide(u"  H\u00e4rtepr\u00fcfung Nr 7 "));
    const char* const values[] = {
        "I * 2 + L",
        "I - W",
        "-I",
        "I / 2",
        "F * 2.5 + I",
        "SM * I - L",
        "SQR(I)",
        "ABS(-I)",
        "UPPER(S)",
        "LOWER(C)",
        "TRIM(S)",
        "LTRIM(S)",
        "RTRIM(S)",
        "UPPER(WS)",
        "TRIM(WS)",
        "SUBSTRING(S FROM 3 FOR 5)",
        "SUBSTRING(WS FROM 3)",
        "LENGTH(S)",
        "LENGTH(WS)",
        "POSITION('42' IN S)",
        "S || C",
        "S || C || S",
    };
    const char* const filters[] = {
        "I IN (1, 3, 5)",        "S IN ('x', 'y')",       "I BETWEEN 1 AND 10",
        "S BETWEEN 'a' AND 'z'", "F NOT BETWEEN 1 AND 2", "SM = 12 and I >= 5 and F < 50.0",
        "S = 'M' or C <> 'x'",
    };
    std::vector<std::unique_ptr<TZEBExpression>> expressions;
    for (const char* text : values) expressions.push_back(CompileValue(text));
    for (const char* text : filters) expressions.push_back(CompileFilter(text));
    for (auto& expression : expressions) expression->GetValue(true);  // the first row
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        const char* text = i < std::size(values) ? values[i] : filters[i - std::size(values)];
        AllocationWatch watch;
        for (int row = 0; row < 3; ++row) {
            expressions[i]->SetRecordBuffer(record, 0);
            expressions[i]->GetValue(true);
        }
        EXPECT_EQ(watch.Count(), 0) << text;
    }
}

}  // namespace
}  // namespace zeb
