/*
 * Tests compiled SQL expressions: filters, values, aggregates and tree operations. The
 * ExpressionEval fixture builds one FakeCursor record with a field of each data type. Its Filter
 * and Value helpers each parse text against that cursor, point the expression at the record buffer
 * and evaluate it. Each test sets field bytes through the cursor before evaluating, because
 * evaluation reads the buffer when it is called, not when the text is parsed. Other tests bind
 * expressions to an operator's row source, to an enclosing query's row, or combine and inspect
 * parsed trees without a cursor.
 */
#include "engine/core/sql/expression.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/sql/expression_compiler.h"
#include "engine/core/zeb_exception.h"
#include "platform/rtl/format_settings.h"
#include "tests/engine/core/variant_test_support.h"
#include "tests/support/engine/expression_dump.h"
#include "tests/support/engine/fake_cursor.h"

namespace zeb {
namespace {

using namespace zeb::testing;
using testing_support::DumpExpression;
using testing_support::FakeCursor;
using D = TZEBDataType;

// One record of every kind of field, evaluated through filters and values
// compiled for the cursor.
class ExpressionEval : public ::testing::Test {
  protected:
    // Each entry is a field name and type, with a size for the text types (S holds 20, C 5, WS
    // 10). The concatenation and cast tests check result sizes derived from these widths, so
    // changing a width changes those expectations. P and Q are two separate logical fields so the
    // three-valued tables can vary them independently of B.
    ExpressionEval()
        : cursor{{"I", D::Integer},         {"L", D::LargeInt},   {"W", D::Word},
                 {"F", D::Float},           {"S", D::String, 20}, {"C", D::Char, 5},
                 {"WS", D::WideString, 10}, {"D", D::Date},       {"T", D::Time},
                 {"DT", D::DateTime},       {"B", D::Logical},    {"P", D::Logical},
                 {"Q", D::Logical},         {"M", D::Memo},       {"WM", D::WideMemo}} {
        // The record is allocated once per test; tests overwrite its fields or mark them NULL
        // between evaluations instead of making new records.
        record = cursor.NewRecord();
    }

    // "TRUE", "FALSE" or "NULL".
    std::string Filter(std::string_view text, bool case_insensitive = false, bool partial = false) {
        // A fresh expression per call, so no parse state carries over between filters in a loop.
        TZEBExpression expression;
        expression.ParseFilter(&cursor, text, case_insensitive, partial);
        expression.SetRecordBuffer(record, 0);
        const TZEBVariant* value = expression.GetValue(true);
        // The NULL check must come first: a NULL result is reported as NULL rather than read as a
        // boolean.
        return value->IsNull() ? "NULL" : value->GetAsBoolean() ? "TRUE" : "FALSE";
    }

    // A value over the record, as Describe shows it.
    std::string Value(std::string_view text, std::int32_t* size = nullptr,
                      std::string* tree = nullptr) {
        // ParseValue reads from a lexer, so the text is tokenised here and NextCommand positions
        // it on the first token.
        TZEBLexer lexer(text, nullptr);
        lexer.NextCommand();
        TZEBExpression expression;
        // ParseValue takes no cursor argument; fields resolve through the Cursor member, which
        // must be set before parsing.
        expression.Cursor = &cursor;
        expression.ParseValue(nullptr, lexer);
        if (!expression.Root) return "no value";
        // A non-null current token means the parser stopped early; the leftover text is returned
        // so the test fails with a readable message instead of evaluating a partial value.
        if (lexer.CurrentToken() != nullptr) return "left over: " + lexer.CurrentToken()->Text;
        expression.SetRecordBuffer(record, 0);
        // The description is taken before GetDataSize and DumpExpression, so both are read from an
        // expression that has already been evaluated.
        const std::string described = Describe(*expression.GetValue(true));
        if (size != nullptr) *size = expression.GetDataSize();
        if (tree != nullptr) *tree = DumpExpression(expression);
        return described;
    }

    FakeCursor cursor;
    void* record;
};

// Each row gives P and Q and the expected AND, OR and NOT P. For example FALSE AND NULL is FALSE
// and TRUE OR NULL is TRUE, because one operand alone decides; TRUE AND NULL stays NULL.
TEST_F(ExpressionEval, CombinesTruthValuesInThreeValuedLogic) {
    struct Row {
        const char* p;
        const char* q;
        const char* p_and_q;
        const char* p_or_q;
        const char* not_p;
    };
    const Row rows[] = {
        {"TRUE", "TRUE", "TRUE", "TRUE", "FALSE"},    {"TRUE", "FALSE", "FALSE", "TRUE", "FALSE"},
        {"TRUE", "NULL", "NULL", "TRUE", "FALSE"},    {"FALSE", "TRUE", "FALSE", "TRUE", "TRUE"},
        {"FALSE", "FALSE", "FALSE", "FALSE", "TRUE"}, {"FALSE", "NULL", "FALSE", "NULL", "TRUE"},
        {"NULL", "TRUE", "NULL", "TRUE", "NULL"},     {"NULL", "FALSE", "FALSE", "NULL", "NULL"},
        {"NULL", "NULL", "NULL", "NULL", "NULL"},
    };
    // NULL is written as a cleared field rather than a value, so the evaluator sees a real NULL
    // field instead of a NULL constant.
    const auto set = [&](const char* field, std::string_view truth) {
        if (truth == "NULL") {
            cursor.SetNull(record, field);
        } else {
            cursor.Set(record, field, Bool(truth == "TRUE"));
        }
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.p) + " " + row.q);
        set("P", row.p);
        set("Q", row.q);
        EXPECT_EQ(Filter("P AND Q"), row.p_and_q);
        EXPECT_EQ(Filter("P OR Q"), row.p_or_q);
        EXPECT_EQ(Filter("NOT P"), row.not_p);
        // IS NULL never yields NULL itself: it is TRUE only for the NULL row and FALSE otherwise.
        EXPECT_EQ(Filter("P IS NULL"), std::string(row.p) == "NULL" ? "TRUE" : "FALSE");
    }
    // A NULL condition reads as False where no NULL is allowed.
    cursor.SetNull(record, "P");
    TZEBExpression expression;
    expression.ParseFilter(&cursor, "P", false, false);
    expression.SetRecordBuffer(record, 0);
    // IsTrue folds the NULL result of a NULL field into false.
    EXPECT_FALSE(expression.IsTrue());
    TZEBExpression empty;
    // An expression with nothing parsed throws from IsTrue, while GetValue(false) on it returns a
    // null pointer instead of throwing.
    EXPECT_EQ(EngineErrorCode([&] { empty.IsTrue(); }), 30110);
    EXPECT_EQ(empty.GetValue(false), nullptr);
}

// Every case runs twice: first with I, L and S all NULL, then with I = 5, L = 6 and S = 'b'. "I =
// L" is FALSE in both runs, since 5 differs from 6.
TEST_F(ExpressionEval, ComparesWithNullInBothModes) {
    struct Case {
        const char* filter;
        const char* with_null;   // I and S NULL
        const char* with_value;  // I = 5, S = 'b'
    };
    const Case cases[] = {
        // Strict mode: every comparison with NULL is false, "<>" included.
        {"I <> 5", "FALSE", "FALSE"},
        {"I = 5", "FALSE", "TRUE"},
        {"I > 1", "FALSE", "TRUE"},
        {"I = L", "FALSE", "FALSE"},
        // NULL-lowest: NULL equals NULL and is below every text.
        {"I = NULL", "TRUE", "FALSE"},
        {"I <> NULL", "FALSE", "TRUE"},
        {"S < 'a'", "TRUE", "FALSE"},
        {"S <> 'a'", "TRUE", "TRUE"},
        {"S >= 'a'", "FALSE", "TRUE"},
        {"S = ''", "TRUE", "FALSE"},
        {"S <> ''", "FALSE", "TRUE"},
        // IN and BETWEEN give NULL for a NULL value.
        {"I IN (5, 6)", "NULL", "TRUE"},
        {"I IN (1, NULL)", "NULL", "FALSE"},
        {"I NOT IN (1, NULL)", "NULL", "TRUE"},
        {"I BETWEEN 1 AND 9", "NULL", "TRUE"},
        {"I NOT BETWEEN 1 AND 9", "NULL", "FALSE"},
        {"I BETWEEN NULL AND 9", "NULL", "NULL"},
        {"I IS NOT NULL", "FALSE", "TRUE"},
    };
    // The NULL state is set again at the top of each iteration because the previous iteration left
    // I, L and S holding values.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        cursor.SetNull(record, "I");
        cursor.SetNull(record, "L");
        cursor.SetNull(record, "S");
        EXPECT_EQ(Filter(c.filter), c.with_null);
        cursor.Set(record, "I", Int(5));
        cursor.Set(record, "L", Large(6));
        cursor.Set(record, "S", Str("b"));
        EXPECT_EQ(Filter(c.filter), c.with_value);
    }
}

// English format settings govern how quoted dates such as '5/6/2004' are read; they stay in force
// until the German settings below take over.
TEST_F(ExpressionEval, ComparesAcrossTypes) {
    rtl::ScopedFormatSettings english(rtl::FormatSettings::English());
    cursor.Set(record, "I", Int(5));
    cursor.Set(record, "L", Large(5));
    cursor.Set(record, "W", Word(5));
    cursor.Set(record, "F", Dbl(5.0));
    cursor.Set(record, "S", Str("Meier"));
    cursor.Set(record, "C", Str("ab"));
    cursor.Set(record, "WS", Wide(u"wide"));
    cursor.Set(record, "D", Day(kMay6th2004));
    cursor.Set(record, "T", Ms((12 * 60 + 30) * 60000));
    cursor.Set(record, "DT", Stamp(kMay6th2004, (12 * 60 + 30) * 60000));
    cursor.Set(record, "B", Bool(true));
    // Each filter must be TRUE on the record above. These show integer widths and floats compare
    // by value, the text 'Meier' counts as above both 'Maier' and 'meier', quoted text compares
    // with dates and logicals, and a logical field alone is a condition.
    const char* true_filters[] = {
        "I = L",
        "I = F",
        "W = I",
        "F > 4.5",
        "L < 5.5",
        "I * 2 = 10.0",
        "2147483647 > I",
        "S = 'Meier'",
        "S > 'Maier'",
        "S > 'meier'",
        "C = 'ab'",
        "WS = 'wide'",
        "'wide' = WS",
        "D = DATE '2004-05-06'",
        "D = '5/6/2004'",
        "D < DT",
        "T = TIME '12:30:00'",
        "DT = TIMESTAMP '2004-05-06 12:30:00'",
        "B = 'True'",
        "B = TRUE",
        "B",
    };
    for (const char* filter : true_filters) {
        SCOPED_TRACE(filter);
        EXPECT_EQ(Filter(filter), "TRUE");
    }
    // A quoted date in the user's format.
    rtl::ScopedFormatSettings german(rtl::FormatSettings::German());
    EXPECT_EQ(Filter("D = '06.05.2004'"), "TRUE");
    EXPECT_EQ(Filter("(D >= '01.05.2004') and (D <= '31.05.2004') and I >= 0"), "TRUE");
    // The date is exactly 6 May 2004, so a strict greater-than fails.
    EXPECT_EQ(Filter("D > '06.05.2004'"), "FALSE");
}

TEST_F(ExpressionEval, RunsTheApplicationsFilters) {
    // The device list: Type M with parity S, or Type X.
    FakeCursor devices{{"Type", D::String, 1}, {"ParityCode", D::String, 1}};
    // No space separates the closing quotes from "and" and "or", so the lexer must end a quoted
    // text at its closing quote. AND binds tighter than OR: (Type = 'M' and ParityCode = 'S') or
    // Type = 'X'.
    const char* filter = "Type = 'M'and ParityCode = 'S'or Type = 'X'";
    TZEBExpression expression;
    // The filter is parsed once and re-evaluated against a new record per row, pointed at with
    // SetRecordBuffer.
    expression.ParseFilter(&devices, filter, false, false);
    struct Device {
        const char* type;
        const char* parity;
        bool kept;
    };
    // The last row, "m" with "S", is dropped because the default filter compares text with case.
    const Device rows[] = {{"M", "S", true},
                           {"M", "N", false},
                           {"X", "N", true},
                           {"Y", "S", false},
                           {"m", "S", false}};
    for (const Device& row : rows) {
        void* device = devices.NewRecord();
        devices.Set(device, "Type", Str(row.type));
        devices.Set(device, "ParityCode", Str(row.parity));
        expression.SetRecordBuffer(device, 0);
        EXPECT_EQ(expression.IsTrue(), row.kept) << row.type << row.parity;
    }
    // Case-insensitive filters compare texts ignoring case.
    expression.ParseFilter(&devices, filter, true, false);
    expression.SetRecordBuffer(devices.NewRecord(), 0);
    // The fields are written after SetRecordBuffer, which works because IsTrue reads the buffer's
    // bytes when it is called.
    devices.Set(devices.CurrentRecordBuffer, "Type", Str("m"));
    devices.Set(devices.CurrentRecordBuffer, "ParityCode", Str("s"));
    EXPECT_TRUE(expression.IsTrue());

    cursor.Set(record, "S", Str("O'Brien"));
    // Two quotes inside a quoted text stand for one quote character.
    EXPECT_EQ(Filter("S = 'O''Brien'"), "TRUE");
    cursor.Set(record, "I", Int(3));
    EXPECT_EQ(Filter("I >= 0 and I >=3 and I <=7"), "TRUE");
}

// LIKE uses % for any run of characters and _ for exactly one. It matches case-sensitively unless
// the filter is case-insensitive, and integers are matched through their text.
TEST_F(ExpressionEval, MatchesLikePatterns) {
    cursor.Set(record, "S", Str("Meier"));
    cursor.Set(record, "WS", Wide(u"Müller"));
    cursor.Set(record, "I", Int(123));
    // "M_er" fails because _ matches one character, giving four characters against the five of
    // "Meier".
    const std::pair<const char*, const char*> cases[] = {
        {"S LIKE 'Me%'", "TRUE"},      {"S LIKE 'me%'", "FALSE"},  {"S LIKE '%ei%'", "TRUE"},
        {"S LIKE 'M_ier'", "TRUE"},    {"S LIKE 'M_er'", "FALSE"}, {"S NOT LIKE '%x%'", "TRUE"},
        {"S NOT LIKE 'Me%'", "FALSE"}, {"S LIKE S", "TRUE"},       {"WS LIKE 'M%ller'", "TRUE"},
        {"I LIKE '12%'", "TRUE"},      {"I LIKE '%3'", "TRUE"},    {"S LIKE NULL", "NULL"},
    };
    for (const auto& [filter, expected] : cases) {
        SCOPED_TRACE(filter);
        EXPECT_EQ(Filter(filter), expected);
    }
    EXPECT_EQ(Filter("S LIKE 'me%'", true), "TRUE");
    EXPECT_EQ(Filter("S LIKE '%EI%'", true), "TRUE");
    cursor.Set(record, "S", Str("100%"));
    // With backslash as the escape, \% is a literal percent, so the pattern is exactly "100%".
    EXPECT_EQ(Filter("S LIKE '100\\%' ESCAPE '\\'"), "TRUE");
    // Here !% is a literal percent, so the pattern is the text "10%", which differs from "100%".
    EXPECT_EQ(Filter("S LIKE '10!%' ESCAPE '!'"), "FALSE");
    // A NULL value is the empty text: "%" alone matches it.
    cursor.SetNull(record, "S");
    // A NULL field compares as the empty text here, so % matches but _% needs at least one
    // character.
    EXPECT_EQ(Filter("S LIKE '%'"), "TRUE");
    EXPECT_EQ(Filter("S LIKE '_%'"), "FALSE");
    EXPECT_EQ(Filter("S LIKE 'a%'"), "FALSE");
    EXPECT_EQ(Filter("S NOT LIKE 'a%'"), "TRUE");

    std::string message;
    // A non-text pattern raises 30120, and the message names LIKE.
    EXPECT_EQ(EngineErrorCode([&] { Filter("I LIKE 5"); }, &message), 30120);
    EXPECT_EQ(message, "Not string argument in function 'LIKE' - Native error: 30120");
}

// The third Filter argument turns on partial matching, where a trailing '*' in the compared text
// matches any rest. Without it the '*' is an ordinary character.
TEST_F(ExpressionEval, ComparesPartiallyAndIgnoringCaseWhereAsked) {
    cursor.Set(record, "S", Str("Meier"));
    EXPECT_EQ(Filter("S = 'Mei*'", false, true), "TRUE");
    EXPECT_EQ(Filter("S = 'mei*'", true, true), "TRUE");
    EXPECT_EQ(Filter("S = 'Mei*'", false, false), "FALSE");
    EXPECT_EQ(Filter("S = '*'", false, true), "TRUE");
    cursor.SetNull(record, "S");
    // Even the bare wildcard does not match a NULL field in partial mode.
    EXPECT_EQ(Filter("S = '*'", false, true), "FALSE");
    // IN and BETWEEN ignore case even where the comparisons do not.
    cursor.Set(record, "S", Str("Meier"));
    EXPECT_EQ(Filter("S = 'MEIER'"), "FALSE");
    EXPECT_EQ(Filter("S IN ('x', 'MEIER')"), "TRUE");
    EXPECT_EQ(Filter("S BETWEEN 'm' AND 'n'"), "TRUE");
}

// Each case gives the text and the type and value Describe shows. I + L * 2 is 5 + 4 * 2 = 13 and
// comes out as LARGEINT because L is one. I / 2 truncates to 2. I * F is 5 * 2.5 = 12.5 as FLOAT.
TEST_F(ExpressionEval, ComputesArithmetic) {
    cursor.Set(record, "I", Int(5));
    cursor.Set(record, "L", Large(4));
    cursor.Set(record, "W", Word(5));
    cursor.Set(record, "F", Dbl(2.5));
    const std::pair<const char*, const char*> cases[] = {
        {"I + L * 2", "LARGEINT 13"},
        {"I - L - 1", "LARGEINT 0"},
        {"-I", "INTEGER -5"},
        {"I / 2", "INTEGER 2"},  // integers divide as integers
        {"I * F", "FLOAT 12.5"},
        // An unsigned operand is subtracted in the common type, not negated
        // in its own width first.
        {"10 - W", "INTEGER 5"},
        {"I - W", "INTEGER 0"},
        {"NULL", "INTEGER NULL"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Value(text), expected);
    }
    cursor.SetNull(record, "L");
    // Any NULL operand makes the sum NULL, and the result keeps I's INTEGER type.
    EXPECT_EQ(Value("I + L"), "INTEGER NULL");
    // The NULL sum compared with 5 is FALSE, matching the strict comparison mode above.
    EXPECT_EQ(Filter("I + L = 5"), "FALSE");
    EXPECT_EQ(EngineErrorCode([&] { Value("I / 0"); }), 30128);
}

// The size is the result width from GetDataSize, built from the operand widths. For example S || C
// gives 20 + 5 = 25, with C cast to STRING as the tree shows.
TEST_F(ExpressionEval, ConcatenatesAndReportsTheSize) {
    rtl::ScopedFormatSettings english(rtl::FormatSettings::English());
    cursor.Set(record, "S", Str("ab"));
    cursor.Set(record, "C", Str("cd"));
    cursor.Set(record, "I", Int(5));
    std::int32_t size = 0;
    std::string tree;
    // Operands of another type are cast to the result type for the size.
    EXPECT_EQ(Value("S || C", &size, &tree), "STRING 'abcd'");
    EXPECT_EQ(size, 25);
    EXPECT_EQ(tree, "(|| [S] (CAST:STRING [C]))");
    EXPECT_EQ(Value("S || I", &size), "STRING 'ab5'");
    EXPECT_EQ(size, 31);
    EXPECT_EQ(Value("S || 'xyz'", &size), "STRING 'abxyz'");
    // A literal's width is its length: 20 + 3 = 23.
    EXPECT_EQ(size, 23);
    // Addition binds tighter than ||, so 1 + 2 is computed to 3 before it is appended as text,
    // giving '3x'; the expectation '12x' instead shows each side turned into text separately.
    EXPECT_EQ(Value("1 + 2 || 'x'"), "STRING '12x'");
    EXPECT_EQ(Value("'x' || 1.5"), "STRING 'x1.5'");
    // NULL acts as the empty text; only NULL with NULL is NULL.
    cursor.SetNull(record, "C");
    // One NULL side counts as empty text, in either order.
    EXPECT_EQ(Value("S || C"), "STRING 'ab'");
    EXPECT_EQ(Value("C || S"), "STRING 'ab'");
    cursor.SetNull(record, "S");
    EXPECT_EQ(Value("S || C"), "STRING NULL");
}

TEST_F(ExpressionEval, CastsValues) {
    rtl::ScopedFormatSettings english(rtl::FormatSettings::English());
    cursor.Set(record, "I", Int(12345));
    cursor.Set(record, "S", Str("42"));
    cursor.Set(record, "F", Dbl(2.5));
    struct Case {
        const char* text;
        const char* value;
        std::int32_t size;
    };
    // Each case gives the text, its Describe output and its data size. The size is 0 for the
    // non-text results and for MEMO, and the given length when VARCHAR or WIDECHAR states one, so
    // VARCHAR(3) cuts 'abcdef' to 'abc'.
    const Case cases[] = {
        {"CAST(I AS VARCHAR)", "STRING '12345'", 11},
        {"CAST('abcdef' AS VARCHAR(3))", "STRING 'abc'", 3},
        {"CAST(S AS INTEGER)", "INTEGER 42", 0},
        {"CAST(S, LARGEINT) + 1", "LARGEINT 43", 0},
        {"CAST(F AS VARCHAR)", "STRING '2.5'", 26},
        {"CAST('abcdef' AS WIDECHAR(2))", "WIDECHAR 'ab'", 2},
        {"CAST(NULL AS DATE)", "DATE NULL", 0},
        {"CAST('2004-05-06' AS DATE)", "DATE 731707", 0},
        {"CAST(S AS MEMO)", "STRING '42'", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::int32_t size = -1;
        EXPECT_EQ(Value(c.text, &size), c.value);
        EXPECT_EQ(size, c.size);
    }
    // Text that is not a number cannot be cast to INTEGER and raises 30051.
    EXPECT_EQ(EngineErrorCode([&] { Value("CAST('x' AS INTEGER)"); }), 30051);
}

TEST_F(ExpressionEval, ReadsMemosThroughTheBlobReader) {
    cursor.SetBlob(record, "M", "a long memo text");
    std::string wide_bytes;
    // The wide memo is stored as UTF-16 little-endian bytes: low byte, then high byte of each code
    // unit.
    for (char16_t c : std::u16string(u"Größe")) {
        wide_bytes.push_back(static_cast<char>(c & 0xFF));
        wide_bytes.push_back(static_cast<char>(c >> 8));
    }
    cursor.SetBlob(record, "WM", wide_bytes);
    EXPECT_EQ(Filter("M = 'a long memo text'"), "TRUE");
    EXPECT_EQ(Filter("M LIKE '%memo%'"), "TRUE");
    EXPECT_EQ(Value("WM"), "WIDESTRING 'Größe'");
    EXPECT_EQ(Filter("WM LIKE 'Gr%e'"), "TRUE");
    // The four evaluations above account for the four blob reads counted here.
    EXPECT_EQ(cursor.BlobReads(), 4);
    cursor.SetNull(record, "M");
    EXPECT_EQ(Filter("M IS NULL"), "TRUE");
    // The count is unchanged after IS NULL on the NULL memo, so the NULL is answered without
    // reading the blob.
    EXPECT_EQ(cursor.BlobReads(), 4);
}

TEST_F(ExpressionEval, ReadsTheCurrentBytesOfTheRecordBuffer) {
    TZEBExpression expression;
    // Parsed before any field is set, to show the expression keeps no values from parse time.
    expression.ParseFilter(&cursor, "S = 'abc' and I = 1", false, false);
    void* second = cursor.NewRecord();
    cursor.Set(record, "S", Str("abc"));
    cursor.Set(record, "I", Int(1));
    cursor.Set(second, "S", Str("abd"));
    cursor.Set(second, "I", Int(1));
    expression.SetRecordBuffer(record, 0);
    EXPECT_TRUE(expression.IsTrue());
    expression.SetRecordBuffer(second, 0);
    EXPECT_FALSE(expression.IsTrue());
    // Changing the second record's bytes after binding changes the result without a new
    // SetRecordBuffer.
    cursor.Set(second, "S", Str("abc"));
    EXPECT_TRUE(expression.IsTrue());
    // Only the node's own source takes a buffer.
    expression.SetRecordBuffer(record, 1);
    cursor.Set(second, "I", Int(2));
    EXPECT_FALSE(expression.IsTrue());
}

TEST_F(ExpressionEval, BindsFieldsThroughTheCursorsProjection) {
    cursor.Set(record, "S", Str("x"));
    // After projection the field S is also visible as Alias. The filter below finds it under both
    // the alias and the lower-case underlying name.
    cursor.Project({{"S", "Alias"}, {"I", "I"}});
    EXPECT_EQ(Filter("Alias = 'x' and s = 'x'"), "TRUE");
    TZEBExpression expression;
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { expression.ParseFilter(&cursor, "Nothing = 1", false, false); },
                              &message),
              30115);
    EXPECT_EQ(message, "Field 'Nothing' not found - Native error: 30115");

    // Without a cursor the fields stay unbound, so evaluating raises 30196 until BindToCursor
    // resolves them. Binding to a null cursor raises 30202.
    expression.ParseFilter(nullptr, "t.S = 'x'", false, false);
    EXPECT_EQ(EngineErrorCode([&] { expression.GetValue(true); }), 30196);
    expression.BindToCursor(&cursor, nullptr, nullptr);
    expression.SetRecordBuffer(record, 0);
    EXPECT_TRUE(expression.IsTrue());
    EXPECT_EQ(EngineErrorCode([&] { expression.BindToCursor(nullptr, nullptr, nullptr); }), 30202);
}

TEST_F(ExpressionEval, ReadsOuterReferencesFromTheEnclosingRow) {
    FakeCursor outer{{"Nr", D::Integer}};
    void* outer_row = outer.NewRecord();
    outer.Set(outer_row, "Nr", Int(5));
    cursor.Set(record, "I", Int(5));
    TZEBExpression expression;
    expression.ParseFilter(nullptr, "I = Nr", false, false);
    // Planning finds Nr only in the enclosing query's cursor.
    TZEBExprNode& nr = expression.Root->Operand(1);
    // CanEvaluateIn succeeds only through the outer cursor argument, and this call is what marks
    // the field as an outer reference.
    EXPECT_TRUE(nr.CanEvaluateIn(nullptr, nullptr, false, &outer));
    EXPECT_TRUE(static_cast<TZEBExprNodeField&>(nr).IsOuterReference);
    expression.BindToCursor(&cursor, nullptr, &outer);
    expression.SetRecordBuffer(record, 0);
    // Index 1 carries the enclosing row, and index 0 the inner record.
    expression.SetRecordBuffer(outer_row, 1);
    EXPECT_TRUE(expression.IsTrue());
    outer.Set(outer_row, "Nr", Int(6));
    // Changing the outer row's bytes is seen at the next evaluation, as with the inner buffer.
    EXPECT_FALSE(expression.IsTrue());
    // A new inner row leaves the outer reference on the enclosing row.
    void* next_row = cursor.NewRecord();
    cursor.Set(next_row, "I", Int(6));
    expression.SetRecordBuffer(next_row, 0);
    EXPECT_TRUE(expression.IsTrue());
}

// An operator's current row.
class FakeRowSource final : public TZEBExprRowSource {
  public:
    // Reports one match at position 0 for Nr, unqualified or qualified with "t", and no match for
    // any other name.
    std::int32_t FindFields(std::string_view name, std::string_view qualifier, bool,
                            std::vector<std::int32_t>* positions, bool, bool) override {
        if (!(qualifier.empty() || qualifier == "t") || name != "Nr") return 0;
        if (positions) positions->push_back(0);
        return 1;
    }
    // Returns the current row member on every call, so a test changes the operator's row by
    // assigning row.
    void GetFieldValue(TZEBVariant& value, std::int32_t, bool) override { value = Int(row); }
    TZEBDataType GetFieldDataType(std::int32_t) override { return D::Integer; }
    std::int32_t GetFieldSize(std::int32_t) override { return 0; }
    std::int32_t GetFieldPrecision(std::int32_t) override { return 0; }
    std::string GetFieldName(std::int32_t) override { return "Nr"; }
    std::int32_t row = 0;
};

// ParseCondition reads from a lexer like ParseValue; BindToOperator then resolves t.Nr through
// FindFields.
TEST_F(ExpressionEval, ReadsTheRowsOfAnOperator) {
    FakeRowSource source;
    TZEBLexer lexer("t.Nr > 2", nullptr);
    lexer.NextCommand();
    TZEBExpression expression;
    expression.ParseCondition(nullptr, lexer);
    expression.BindToOperator(&source, nullptr, nullptr);
    source.row = 3;
    EXPECT_TRUE(expression.IsTrue());
    source.row = 2;
    EXPECT_FALSE(expression.IsTrue());
    // The field node takes its type from the source's GetFieldDataType.
    EXPECT_EQ(expression.Root->Operand(0).GetDataType(), D::Integer);

    TZEBLexer unknown("u.Name = 1", nullptr);
    unknown.NextCommand();
    expression.ParseCondition(nullptr, unknown);
    std::string message;
    // The qualifier u is unknown to the source, so binding fails with 30197 and the message gives
    // the qualified name.
    EXPECT_EQ(
        EngineErrorCode([&] { expression.BindToOperator(&source, nullptr, nullptr); }, &message),
        30197);
    EXPECT_EQ(message, "Field 'u.Name' not found - Native error: 30197");
}

TEST_F(ExpressionEval, AccumulatesAggregatesOverAGroup) {
    const auto run = [&](std::string_view text, const std::vector<TZEBVariant>& rows) {
        TZEBLexer lexer(text, nullptr);
        lexer.NextCommand();
        TZEBExpression expression;
        expression.Cursor = &cursor;
        expression.ParseValue(nullptr, lexer);
        EXPECT_TRUE(expression.HasAggregates());
        expression.ResetAggregates();
        for (const TZEBVariant& row : rows) {
            if (row.IsNull()) {
                cursor.SetNull(record, row.StorageType() == TZEBStorageType::String ? "S" : "I");
            } else {
                cursor.Set(record, row.IsStringType() ? "S" : "I", row);
            }
            expression.SetRecordBuffer(record, 0);
            expression.AccumulateAggregates();
        }
        // Reading the result leaves the group's state as it was.
        const std::string first = Describe(*expression.GetValue(true));
        // Evaluating twice must give the same description, so GetValue reads the accumulated state
        // without changing it.
        EXPECT_EQ(Describe(*expression.GetValue(true)), first) << text;
        return first;
    };
    // The third row is a typed NULL: SUM gives 1 + 2 = 3, AVG gives 3 / 2 = 1.5, and COUNT(I)
    // counts only the two values.
    const std::vector<TZEBVariant> numbers = {Int(1), Int(2), Typed(TZEBStorageType::Integer)};
    EXPECT_EQ(run("SUM(I)", numbers), "LARGEINT 3");
    EXPECT_EQ(run("AVG(I)", numbers), "FLOAT 1.5");
    EXPECT_EQ(run("COUNT(I)", numbers), "INTEGER 2");
    // DISTINCT takes each non-NULL value once; a NULL is no value.
    const std::vector<TZEBVariant> repeated = {
        Int(2), Int(1), Int(2), Typed(TZEBStorageType::Integer), Int(1), Int(4)};
    EXPECT_EQ(run("COUNT(DISTINCT I)", repeated), "INTEGER 3");
    EXPECT_EQ(run("SUM(DISTINCT I)", repeated), "LARGEINT 7");
    // The distinct values are 1, 2 and 4: their sum is 7, their average 7 / 3.
    EXPECT_EQ(run("AVG(DISTINCT I)", repeated), "FLOAT 2.33333333333333");
    EXPECT_EQ(run("MAX(DISTINCT I)", repeated), "INTEGER 4");
    EXPECT_EQ(run("COUNT(I)", repeated), "INTEGER 5");
    // DISTINCT counts "a" and "A" as two values, so it keeps case.
    EXPECT_EQ(run("COUNT(DISTINCT S)", {Str("a"), Str("A"), Str("a")}), "INTEGER 2");
    // COUNT(*) counts the NULL row too, giving 3.
    EXPECT_EQ(run("COUNT(*)", numbers), "INTEGER 3");
    EXPECT_EQ(run("MIN(I)", numbers), "INTEGER 1");
    EXPECT_EQ(run("MAX(I) + 1", numbers), "INTEGER 3");
    // A group holding only NULL sums to NULL, not 0.
    EXPECT_EQ(run("SUM(I)", {Typed(TZEBStorageType::Integer)}), "LARGEINT NULL");
    // SUM of INTEGER values runs in 64 bits, as its type says.
    EXPECT_EQ(run("SUM(I)", {Int(2147483647), Int(2147483647)}), "LARGEINT 4294967294");
    // The expectations put 'C' above 'b' and 'A' below 'b', so text order here does not follow
    // byte codes; MIN keeps the first of "A" and "a".
    EXPECT_EQ(run("MAX(S)", {Str("b"), Str("A"), Str("C")}), "STRING 'C'");
    EXPECT_EQ(run("MIN(S)", {Str("b"), Str("A"), Str("a")}), "STRING 'A'");
    // SUM of text raises 30132.
    EXPECT_EQ(EngineErrorCode([&] { run("SUM(S)", {Str("x")}); }), 30132);
}

TEST(Expression, CombinesAndInspectsTrees) {
    // Parsed with no cursor, so fields stay unresolved; these checks work on the tree alone.
    const auto compile = [](std::string_view text) {
        auto expression = std::make_unique<TZEBExpression>();
        expression->ParseFilter(nullptr, text, false, false);
        return expression;
    };
    auto first = compile("a = 1");
    auto second = compile("b = 2 and c = 3");
    // AndWith merges both trees into one flat AND of three comparisons and leaves the second
    // expression empty.
    first->AndWith(*second);
    EXPECT_EQ(DumpExpression(*first),
              "(AND (= [a] INTEGER:1) (= [b] INTEGER:2) (= [c] INTEGER:3))");
    EXPECT_TRUE(second->IsEmpty());
    // The list is separated by ';' with spaces allowed and names matched ignoring case; it must
    // name every field used, so "a;b" fails because c is missing.
    EXPECT_TRUE(first->UsesOnlyFields("A;b; C"));
    EXPECT_FALSE(first->UsesOnlyFields("a;b"));
    EXPECT_FALSE(first->HasFieldOperand());

    auto field = compile("t.Name");
    EXPECT_TRUE(field->IsFieldReference());
    std::string table;
    std::string name;
    field->GetFieldReference(table, name);
    EXPECT_EQ(table, "t");
    EXPECT_EQ(name, "Name");
    // GetFieldReference on anything other than a bare field reference raises 30198.
    EXPECT_EQ(EngineErrorCode([&] { first->GetFieldReference(table, name); }), 30198);
    EXPECT_TRUE(compile("x IS NULL")->HasFieldOperand());
    // The type of an unbound field is unknown, so asking the expression for its type raises 30284,
    // while a tree of constants has a type without binding.
    EXPECT_EQ(EngineErrorCode([&] { compile("x IS NULL")->GetDataType(); }), 30284);
    EXPECT_EQ(compile("1 + 2.5")->GetDataType(), D::Float);
    EXPECT_EQ(OperatorDisplayName(TZEBExprOperator::Exists), "unknown");
}

}  // namespace
}  // namespace zeb
