/*
 * Tests the expression compiler, which reads a condition or value from a TZEBLexer into a tree;
 * the tree is checked through DumpExpression's prefix notation. A field is written in brackets and
 * a constant as TYPE:value. ":lowest" marks a NULL-lowest comparison, ":partial" a prefix
 * comparison and ":ci" a case-insensitive one. The tests cover the grammar, parameters, error
 * codes with line and column, nesting limits and the entry points' handling of the lexer. They
 * also cover value texts, expression defaults, locate conditions against a FakeCursor, and
 * sub-selects handed to a process-wide parser that a fixture installs and removes. Process-wide
 * hooks and format settings are restored by scope objects.
 */
#include "engine/core/sql/expression_compiler.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/field_defs.h"
#include "engine/core/sql/expression.h"
#include "engine/core/sql/expression_hooks.h"
#include "engine/core/zeb_exception.h"
#include "platform/rtl/format_settings.h"
#include "tests/support/engine/expression_dump.h"
#include "tests/support/engine/fake_cursor.h"

namespace zeb {
namespace {

using testing_support::DumpExpression;
using testing_support::FakeCursor;
using D = TZEBDataType;

// The tree of a condition compiled as a statement's WHERE would be (no
// cursor, no query), followed by " | rest: <token>" when the compiler left
// tokens behind.
std::string Compile(std::string_view text, bool partial = false, bool case_insensitive = false,
                    const TZEBSQLParams* params = nullptr) {
    // NextCommand must run before parsing so that the first command's tokens are current; params,
    // when given, feed the ":name" references.
    TZEBLexer lexer(text, params);
    lexer.NextCommand();
    TZEBExpression expression;
    // Both flags are set before ParseCondition because they decide the node markers at compile
    // time, not at evaluation.
    expression.PartialCompare = partial;
    expression.CaseInsensitive = case_insensitive;
    // With no query, SELECT and LASTAUTOINC are refused with 30065.
    expression.ParseCondition(nullptr, lexer);
    std::string dump = DumpExpression(expression);
    // Appends the token the compiler stopped at. For "x IN (1,)" the IN branch fails, compilation
    // ends after [x] and the dump ends "| rest: IN".
    if (const TToken* rest = lexer.CurrentToken()) dump += " | rest: " + rest->Text;
    return dump;
}

// A source text paired with the dump its compiled tree must give.
struct DumpCase {
    const char* text;
    const char* tree;
};

// Subtraction is stored as "+" with a negated term. An empty text constant turns "=" and "<>" into
// NULL tests. A failed IN or an unclosed parenthesis leaves the rest of the tokens in the lexer
// instead of throwing here.
TEST(ExpressionCompiler, BuildsTheTreesOfTheGrammar) {
    const DumpCase cases[] = {
        // The device filter; AND binds more strongly than OR.
        {"Type = 'M'and ParityCode = 'S'or Type = 'X'",
         "(OR (AND (=:lowest [Type] STRING:'M') (=:lowest [ParityCode] STRING:'S')) "
         "(=:lowest [Type] STRING:'X'))"},
        {"a = 1 or b = 2 and c = 3",
         "(OR (= [a] INTEGER:1) (AND (= [b] INTEGER:2) (= [c] INTEGER:3)))"},
        {"a = 1 or b = 2 or c = 3",
         "(OR (OR (= [a] INTEGER:1) (= [b] INTEGER:2)) (= [c] INTEGER:3))"},
        // The top-level AND is flattened: nested operands move to the end.
        {"a = 1 and (b = 2 and c = 3) and d = 4",
         "(AND (= [a] INTEGER:1) (= [d] INTEGER:4) (= [b] INTEGER:2) (= [c] INTEGER:3))"},
        {"UseThisStep = 'True'", "(=:lowest [UseThisStep] STRING:'True')"},
        {"(Datum >= '24.12.2004') and (SkalaID <= 'P-17') and SkalaID >= 0",
         "(AND (>=:lowest [Datum] STRING:'24.12.2004') (<=:lowest [SkalaID] STRING:'P-17') "
         "(>= [SkalaID] INTEGER:0))"},
        {"(LaufendeNr >= 3) and (LaufendeNr <= 7) and MainID >= 0",
         "(AND (>= [LaufendeNr] INTEGER:3) (<= [LaufendeNr] INTEGER:7) (>= [MainID] INTEGER:0))"},
        {"NOT a = 1", "(NOT (= [a] INTEGER:1))"},
        {"NOT (a = 1 OR b = 2)", "(NOT (OR (= [a] INTEGER:1) (= [b] INTEGER:2)))"},
        // Truth tests.
        {"x IS NOT UNKNOWN", "(IS-NOT-NULL [x])"},
        {"x IS UNKNOWN", "(IS-NULL [x])"},
        {"(a = 1) IS FALSE", "(NOT (= [a] INTEGER:1))"},
        {"(a = 1) IS NOT FALSE", "(= [a] INTEGER:1)"},
        {"(a = 1) IS NOT TRUE", "(NOT (= [a] INTEGER:1))"},
        {"x IS NULL", "(IS-NULL [x])"},
        {"x IS NOT NULL and y", "(AND (IS-NOT-NULL [x]) [y])"},
        {"flag", "[flag]"},
        {"TRUE", "LOGICAL:True"},
        {"x = TRUE", "(= [x] LOGICAL:True)"},
        // NULL modes: a field against a text, date or NULL constant, or a
        // text constant against anything but a constant, is NULL-lowest.
        {"x = NULL", "(=:lowest [x] NULL:INTEGER)"},
        {"x = ''", "(IS-NULL [x])"},
        {"'' <> x", "(IS-NOT-NULL [x])"},
        {"x > DATE '2004-05-06'", "(>:lowest [x] DATE:2004-05-06)"},
        {"x + 1 = 'a'", "(=:lowest (+ [x] INTEGER:1) STRING:'a')"},
        {"1 = 'a'", "(= INTEGER:1 STRING:'a')"},
        {"x = y", "(= [x] [y])"},
        // Literals.
        {"2147483646 = 2147483647", "(= INTEGER:2147483646 LARGEINT:2147483647)"},
        {"x = 1.5e-3 or x = .5", "(OR (= [x] FLOAT:0.0015) (= [x] FLOAT:0.5))"},
        {"x = 99999999999999999999", "(= [x] FLOAT:1E20)"},
        {"t = TIME '12:30:00' or s = TIMESTAMP '2004-05-06 12:30:00'",
         "(OR (=:lowest [t] TIME:12:30:00) (=:lowest [s] DATETIME:2004-05-06 12:30:00))"},
        {"Name = 'O''Brien'", "(=:lowest [Name] STRING:'O'Brien')"},
        // Names.
        {"t.a = u.b", "(= [t.a] [u.b])"},
        {"[my col] = 1 and `select` = 2 and t.`from` = 3",
         "(AND (= [my col] INTEGER:1) (= [select] INTEGER:2) (= [t.from] INTEGER:3))"},
        // Arithmetic: the sign belongs to the term.
        {"a - b > 0", "(> (+ [a] (- [b])) INTEGER:0)"},
        {"a - b * c > 0", "(> (+ [a] (* (- [b]) [c])) INTEGER:0)"},
        {"a * -b = 1", "(= (* [a] (- [b])) INTEGER:1)"},
        {"a / b * c = 1", "(= (* (/ [a] [b]) [c]) INTEGER:1)"},
        {"-(a + 1) = 1", "(= (- (+ [a] INTEGER:1)) INTEGER:1)"},
        // After "+" or "-" a term may have a sign of its own.
        {"a + -b = 1", "(= (+ [a] (- [b])) INTEGER:1)"},
        {"a - -b = 1", "(= (+ [a] (- (- [b]))) INTEGER:1)"},
        // Texts concatenate; once "||" follows, every "+" of the chain does.
        {"'a' + 'b' = x", "(= (|| STRING:'a' STRING:'b') [x])"},
        {"1 + 2 || 'x' = x", "(= (|| INTEGER:1 INTEGER:2 STRING:'x') [x])"},
        {"DATE '2004-05-06' - 1 = d", "(= (+ DATE:2004-05-06 (- INTEGER:1)) [d])"},
        // LIKE: a constant prefix pattern becomes a prefix comparison.
        {"x LIKE 'ab%'", "(=:lowest:partial [x] STRING:'ab')"},
        {"x NOT LIKE 'ab%'", "(<>:lowest:partial [x] STRING:'ab')"},
        {"x LIKE 'a_b%'", "(LIKE [x] STRING:'a_b%')"},
        {"x LIKE '%'", "(LIKE [x] STRING:'%')"},
        {"x LIKE '%ab'", "(LIKE [x] STRING:'%ab')"},
        {"x LIKE 'a%b%'", "(LIKE [x] STRING:'a%b%')"},
        {"x LIKE 'ab%' ESCAPE '\\'", "(LIKE:escape=\\ [x] STRING:'ab%')"},
        {"x NOT LIKE y", "(NOT-LIKE [x] [y])"},
        // BETWEEN and IN.
        {"x BETWEEN 1 AND 5", "(BETWEEN [x] INTEGER:1 INTEGER:5)"},
        {"x NOT BETWEEN 1 AND 5 AND y = 2",
         "(AND (NOT-BETWEEN [x] INTEGER:1 INTEGER:5) (= [y] INTEGER:2))"},
        {"x IN (1, 2 3)", "(IN [x] INTEGER:1 INTEGER:2 INTEGER:3)"},
        {"x NOT IN ('a', NULL)", "(NOT-IN [x] STRING:'a' NULL:INTEGER)"},
        {"x IN (1,)", "[x] | rest: IN"},
        {"x IN ()", "[x] | rest: IN"},
        // CAST.
        {"CAST(x AS VARCHAR(10)) = 'a'", "(=:lowest (CAST:STRING [x] INTEGER:10) STRING:'a')"},
        {"CAST(x, INTEGER) = 1", "(= (CAST:INTEGER [x]) INTEGER:1)"},
        {"CAST(x DATE) = d", "(= (CAST:DATE [x]) [d])"},
        {"CAST(NULL AS INTEGER) IS NULL", "(IS-NULL (CAST:INTEGER NULL:INTEGER))"},
        {"CAST(NULL, INTEGER) IS NULL", "(IS-NULL (CAST:INTEGER NULL:INTEGER))"},
        // Aggregates.
        {"COUNT(*) > 1", "(> (COUNT(*)) INTEGER:1)"},
        {"SUM(DISTINCT x) = AVG(y)", "(= (SUM:distinct [x]) (AVG [y]))"},
        {"MAX(x) >= MIN(y + 1)", "(>= (MAX [x]) (MIN (+ [y] INTEGER:1)))"},
        // The token after a parenthesised condition closes it, whatever it is.
        {"(a = 1 b = 2)", "(= [a] INTEGER:1) | rest: ="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case compiles with the default flags and without parameters.
        EXPECT_EQ(Compile(c.text), c.tree);
    }
}

// The tokens are delete, from, WerteStat, where, MainID, so position 4 starts the compiler at the
// condition.
TEST(ExpressionCompiler, CompilesTheConditionOfAStatement) {
    // The only statement the application runs: the WHERE condition is
    // compiled from the statement's lexer, which stays behind it.
    TZEBLexer lexer("delete from WerteStat where MainID=12", nullptr);
    ASSERT_TRUE(lexer.NextCommand());
    lexer.SetTokenPosition(4);
    TZEBExpression expression;
    expression.ParseCondition(nullptr, lexer);
    EXPECT_EQ(DumpExpression(expression), "(= [MainID] INTEGER:12)");
    // The whole condition is consumed, and the expression clears its Lexer pointer, so it does not
    // keep a reference to the statement's lexer.
    EXPECT_EQ(lexer.CurrentToken(), nullptr);
    EXPECT_EQ(expression.Lexer, nullptr);
}

// With partial compare on, a text constant ending in "*" becomes a prefix comparison without the
// star, while a star elsewhere stays part of the text. Case-insensitivity marks every text
// comparison, including LIKE and the prefix form LIKE turns into.
TEST(ExpressionCompiler, RewritesPartialComparesAndCaseInsensitiveNodes) {
    const DumpCase partial[] = {
        {"x = 'abc*'", "(=:lowest:partial [x] STRING:'abc')"},
        // "*" alone: the empty prefix, which every non-NULL text has.
        {"x = '*'", "(=:lowest:partial [x] STRING:'')"},
        {"x = 'a*b'", "(=:lowest [x] STRING:'a*b')"},
        {"x >= 'abc*'", "(>=:lowest:partial [x] STRING:'abc')"},
    };
    for (const auto& c : partial) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Compile(c.text, true), c.tree);
    }
    // Without partial compare the trailing star is an ordinary character.
    EXPECT_EQ(Compile("x = 'abc*'"), "(=:lowest [x] STRING:'abc*')");
    EXPECT_EQ(Compile("x = 'a' and x LIKE 'b%' and x LIKE '%c'", false, true),
              "(AND (=:lowest:ci [x] STRING:'a') (=:lowest:ci:partial [x] STRING:'b') "
              "(LIKE:ci [x] STRING:'%c'))");
}

// Parameter values enter the tree as typed constants. A NULL parameter keeps its storage type,
// which decides whether "=" becomes a NULL test or a NULL-lowest comparison.
TEST(ExpressionCompiler, TakesParameterValuesAsConstants) {
    TZEBSQLParams params;
    // AddParam returns a reference to the new parameter, which is then named and given a value.
    auto& flag = params.AddParam();
    flag.Name = "flag";
    flag.SetAsBoolean(true);
    auto& empty_text = params.AddParam();
    empty_text.Name = "text";
    // Reset gives the parameter a storage type but leaves it without a value.
    empty_text.Reset(TZEBStorageType::String);
    auto& empty_number = params.AddParam();
    empty_number.Name = "number";
    empty_number.Reset(TZEBStorageType::Integer);
    auto& day = params.AddParam();
    day.Name = "day";
    day.Reset(TZEBStorageType::Date);
    // The date number is the parameter's value; the dump shows it as DATE:2005-05-06.
    day.SetAsDateNumber(732072);
    auto& five = params.AddParam();
    five.Name = "five";
    five.SetAsInteger(5);

    const DumpCase cases[] = {
        {":flag", "LOGICAL:True"},
        // A NULL text parameter on "=" tests for NULL; a NULL number compares.
        {"x = :text", "(IS-NULL [x])"},
        {"x = :number", "(=:lowest [x] NULL:INTEGER)"},
        {"x < :day + 1", "(< [x] (+ DATE:2005-05-06 (+ INTEGER:1)))"},
        {"x = :five * 2", "(= [x] (* INTEGER:5 INTEGER:2))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Compile(c.text, false, false, &params), c.tree);
    }
}

struct CompileErrorCase {
    const char* text;
    std::int32_t code;
    const char* message;
};

// ParseFilter compiles straight from the text. The native code names the place where compilation
// failed, such as 30069 after AND and 30070 after OR. Columns are 1-based, and the end of the text
// is reported one column past its last character, for example column 10 for "a = 1 and".
TEST(ExpressionCompiler, ReportsSyntaxErrorsWithTheirPositions) {
    const CompileErrorCase cases[] = {
        {"", 30119, "Blank SQL command - Native error: 30119"},
        {"-- nothing", 30119, "Blank SQL command - Native error: 30119"},
        // Leftover text is an error: a missing AND would otherwise drop a term.
        {"Type = 'M' ParityCode = 'S'", 30063,
         "Unexpected token 'ParityCode' found at line 1, column 12 - Native error: 30063"},
        {"a = 1;\nb = 2", 30063,
         "Unexpected token 'b' found at line 2, column 1 - Native error: 30063"},
        {"x IN (1,)", 30063,
         "Unexpected token 'IN' found at line 1, column 3 - Native error: 30063"},
        {"= 1", 30066,
         "Boolean expression expected, but '=' found at line 1, column 1 - Native error: 30066"},
        {"a = 1 and", 30069,
         "Boolean expression expected, but '' found at line 1, column 10 - Native error: 30069"},
        {"a = 1 or =", 30070,
         "Boolean expression expected, but '=' found at line 1, column 10 - Native error: 30070"},
        {"a IS 5", 30067,
         "Token 'TRUE, FALSE or UNKNOWN' expected, but '5' found at line 1, column 6 - Native "
         "error: 30067"},
        {"x LIKE 'a%' ESCAPE 'ab'", 20294,
         "Invalid escape character length (should be a single character) at line 1, column 20 - "
         "Native error: 20294"},
        {"COUNT(*x) = 1", 30073,
         "Token ')' expected, but 'x' found at line 1, column 8 - Native error: 30073"},
        {"SUM x = 1", 30074,
         "Token '(' expected, but 'x' found at line 1, column 5 - Native error: 30074"},
        {"SUM(x y) = 1", 30075,
         "Token ')' expected, but 'y' found at line 1, column 7 - Native error: 30075"},
        {"SUM() = 1", 30102,
         "Argument expected for function 'SUM' at line 1, column 5 - Native error: 30102"},
        {"CAST(x AS BLOB) = 1", 30077,
         "Cannot convert an expression to specified type: 'BLOB' - Native error: 30077"},
        {"CAST(x AS INT) = 1", 30077,
         "Cannot convert an expression to specified type: 'Unknown' - Native error: 30077"},
        {"CAST(x AS VARCHAR y) = 1", 30076,
         "Token ')' expected, but 'y' found at line 1, column 19 - Native error: 30076"},
        {"CAST(x AS VARCHAR()) = 1", 30465,
         "Token ')' expected, but ')' found at line 1, column 19 - Native error: 30465"},
        {"d = DATE 5", 20283,
         "Date string expected \"YYYY-MM-DD\", but found \"5\" at line 1, column 10 - Native "
         "error: "
         "20283"},
        {"d = DATE '2004-13-01'", 20284,
         "Token 'YYYY-MM-DD' expected, but '2004-13-01' found at line 1, column 10 - Native error: "
         "20284"},
        {"d = DATE '06.05.2004'", 20284,
         "Token 'YYYY-MM-DD' expected, but '06.05.2004' found at line 1, column 10 - Native error: "
         "20284"},
        {"t = TIME 5", 20285,
         "Time string expected \"HH:MM:SS\", but found \"5\" at line 1, column 10 - Native error: "
         "20285"},
        {"t = TIME '25:00:00'", 20286,
         "Token 'HH:MM:SS' expected, but '25:00:00' found at line 1, column 10 - Native error: "
         "20286"},
        {"t = TIMESTAMP", 20287,
         "Time string expected \"HH:MM:SS\", but found \"\" at line 1, column 14 - Native error: "
         "20287"},
        {"t = TIMESTAMP '2004-05-06'", 20288,
         "Token 'YYYY-MM-DD' expected, but '2004-05-06' found at line 1, column 15 - Native error: "
         "20288"},
        {"x = 1.2.3", 30062,
         "Invalid numeric symbol '1.2.3' at line 1, column 5 - Native error: 30062"},
        // Sub-selects and LASTAUTOINC need the query that runs them.
        {"x IN (SELECT a FROM t)", 30065,
         "'SELECT' is not allowed in this expression at line 1, column 7 - Native error: 30065"},
        {"EXISTS ((SELECT a FROM t))", 30065,
         "'SELECT' is not allowed in this expression at line 1, column 10 - Native error: 30065"},
        {"x = (SELECT a FROM t)", 30065,
         "'SELECT' is not allowed in this expression at line 1, column 6 - Native error: 30065"},
        {"LASTAUTOINC(t, f) = 1", 30065,
         "'LASTAUTOINC' is not allowed in this expression at line 1, column 1 - Native error: "
         "30065"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TZEBExpression expression;
        try {
            // No query is given, so sub-selects and LASTAUTOINC fail here.
            expression.ParseFilter(nullptr, c.text, false, false);
            ADD_FAILURE() << "compiled to " << DumpExpression(expression);
        } catch (const EZEBException& e) {
            EXPECT_EQ(e.NativeError(), c.code);
            EXPECT_EQ(e.Message(), c.message);
        }
        // A failed compile leaves no partial tree behind.
        EXPECT_TRUE(expression.IsEmpty());
    }
}

// Deep parentheses, a long OR chain and a long product each exceed a nesting limit and raise 30064
// instead of exhausting the stack.
TEST(ExpressionCompiler, RefusesNestingBeyondItsLimits) {
    const std::string deep = std::string(400, '(') + "a" + std::string(400, ')') + " = 1";
    std::string chain = "a = 0";
    for (int i = 1; i < 1500; ++i) chain += " or a = " + std::to_string(i);
    std::string products = "a";
    for (int i = 0; i < 1500; ++i) products += " * a";
    for (const std::string& text : {deep, chain, products + " = 1"}) {
        TZEBExpression expression;
        try {
            expression.ParseFilter(nullptr, text, false, false);
            ADD_FAILURE() << "compiled";
        } catch (const EZEBException& e) {
            EXPECT_EQ(e.NativeError(), 30064) << e.Message();
        }
    }
    // Within the limits nesting compiles, and quickly: failed alternatives
    // are not tried again at the same place.
    const std::string nested = std::string(60, '(') + "a = 1" + std::string(60, ')');
    TZEBExpression expression;
    expression.ParseFilter(nullptr, nested, false, false);
    EXPECT_EQ(DumpExpression(expression), "(= [a] INTEGER:1)");
    std::string concatenated = "a";
    for (int i = 0; i < 40; ++i) concatenated = "(" + concatenated + ") || 'x'";
    expression.ParseFilter(nullptr, concatenated + " = 'y'", false, false);
    // Operand(0) is the left side of "=". It has two operands, the parenthesised inner chain and
    // 'x', so parentheses stop a "||" chain from being flattened.
    EXPECT_EQ(expression.Root->Operand(0).OperandCount(), 2);
    std::string long_chain = "a = 0";
    for (int i = 1; i < 500; ++i) long_chain += " or a = " + std::to_string(i);
    expression.ParseFilter(nullptr, long_chain, false, false);
    // The 500 comparisons hang under 499 left-nested ORs, and each comparison adds two levels, its
    // node and its leaves: 499 + 2 = 501.
    EXPECT_EQ(expression.Root->Height(), 501);
}

// The tokens a, =, 1 sit at positions 0 to 2, so position 3 is past the end. Each entry point then
// reports the end of the command at column 6 with its own native code.
TEST(ExpressionCompiler, EntryPointsReportAMissingStart) {
    TZEBLexer lexer("a = 1", nullptr);
    lexer.NextCommand();
    lexer.SetTokenPosition(3);
    TZEBExpression expression;
    // Captureless lambdas convert to plain function pointers, which lets one table hold each entry
    // point with its code.
    const std::pair<std::int32_t, void (*)(TZEBExpression&, TZEBLexer&)> entries[] = {
        {30118, [](TZEBExpression& e, TZEBLexer& l) { e.ParseCondition(nullptr, l); }},
        {30136, [](TZEBExpression& e, TZEBLexer& l) { e.ParseValue(nullptr, l); }},
        {30497, [](TZEBExpression& e, TZEBLexer& l) { e.ParseSubquery(nullptr, l); }},
    };
    for (const auto& [code, entry] : entries) {
        try {
            entry(expression, lexer);
            ADD_FAILURE() << code;
        } catch (const EZEBException& e) {
            EXPECT_EQ(e.NativeError(), code);
            EXPECT_EQ(e.Message(),
                      "Unexpected end of SQL command found at line 1, column 6 - Native "
                      "error: " +
                          std::to_string(code));
        }
    }
    // A value leaves the lexer behind it, as a statement parser expects.
    TZEBLexer values("1 + 2, 3", nullptr);
    values.NextCommand();
    expression.ParseValue(nullptr, values);
    EXPECT_EQ(DumpExpression(expression), "(+ INTEGER:1 INTEGER:2)");
    EXPECT_EQ(values.GetTokenPosition(), 3);
    values.SetTokenPosition(0);
    // A text with no value at its start does not throw from ParseValue; the expression stays
    // empty.
    TZEBLexer none("=", nullptr);
    none.NextCommand();
    expression.ParseValue(nullptr, none);
    EXPECT_TRUE(expression.IsEmpty());
}

// ParseValueText reports failure as false instead of throwing. It allows one leftover token,
// refuses a second command after ";", and refuses sub-selects because it has no query. It always
// clears the expression's Lexer pointer.
TEST(ExpressionCompiler, ParsesStandAloneValueTexts) {
    const std::pair<const char*, bool> cases[] = {
        {"1 2", true},  // one token may be left over
        {"1 2 3", false}, {"1; 2", false},  {"", false}, {"(SELECT a FROM t)", false},
        {"12abc", false}, {"'text'", true},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        TZEBExpression expression;
        EXPECT_EQ(expression.ParseValueText(text), expected);
        EXPECT_EQ(expression.Lexer, nullptr);
    }
    TZEBExpression expression;
    ASSERT_TRUE(expression.ParseValueText("1 + 2 * 3"));
    // GetValue evaluates the tree; 1 + 2 * 3 = 7 shows that multiplication binds more strongly.
    EXPECT_EQ(expression.GetValue(true)->GetAsInteger(), 7);
}

// Only a String variant whose text compiles into more than a plain value counts as an expression
// default. Numbers, dates, times, booleans, quoted texts and names stay values.
TEST(ExpressionCompiler, TellsExpressionDefaultsFromPlainValues) {
    const auto is_expression = [](std::string_view text) {
        TZEBVariant value(TZEBStorageType::String);
        value.SetAsString(text);
        return IsExpressionDefaultValue(value);
    };
    for (const char* text : {"1+1", "2 * 3", "'a' || 'b'", "-(1 + 1)"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(is_expression(text));
    }
    // Plain values of every type stay values; 2004-01-10 is a date, not 1993.
    for (const char* text : {"12", "007", "1.5", "-5", "1e3", "2004-01-10", "12:30:00",
                             "2004-01-10 12:30:00", "True", "'quoted'", "Name", "", "x y z"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(is_expression(text));
    }
    {
        // Under German settings "10.01.2004" reads as a date and "1,5" as a decimal, so neither
        // counts as an expression.
        rtl::ScopedFormatSettings german(rtl::FormatSettings::German());
        EXPECT_FALSE(is_expression("10.01.2004"));
        EXPECT_FALSE(is_expression("1,5"));
    }
    {
        rtl::ScopedFormatSettings english(rtl::FormatSettings::English());
        // Under English settings "1/10/2004" is a date, not a division.
        EXPECT_FALSE(is_expression("1/10/2004"));
    }
    TZEBVariant number(TZEBStorageType::Integer);
    number.SetAsInteger(5);
    // A non-String variant is never an expression default, and neither is a String variant without
    // a value.
    EXPECT_FALSE(IsExpressionDefaultValue(number));
    EXPECT_FALSE(IsExpressionDefaultValue(TZEBVariant(TZEBStorageType::String)));
}

TEST(ExpressionCompiler, CompilesDefaultsOfFieldDefinitionsThroughTheHooks) {
    // The hooks are process-wide: other tests find them as they were.
    struct Restore {
        // The destructor restores the saved hooks even when an ASSERT leaves the test early.
        TZEBExpressionHooks* saved = GetExpressionHooks();
        ~Restore() { SetExpressionHooks(saved); }
    } restore;
    // Field definitions reach the compiler only through the installed hooks.
    InstallExpressionHooks();
    TZEBFieldDef field;
    field.SetDataType(D::Integer, 0);
    field.DefaultValue.Reset(TZEBStorageType::String);
    field.DefaultValue.SetAsString("6 * 7");
    field.CompileDefaultExpression();
    ASSERT_NE(field.DefaultExpression, nullptr);
    EXPECT_EQ(field.DefaultExpression->GetValue(true)->GetAsInteger(), 42);

    field.DefaultValue.SetAsString("2004-01-10");
    // Compiling again after the text becomes a plain date clears the earlier expression.
    field.CompileDefaultExpression();
    EXPECT_EQ(field.DefaultExpression, nullptr);
}

// Names are split at ";", trimmed and uppercased. Empty entries are kept, including one after a
// trailing ";", while an empty text gives an empty list.
TEST(ExpressionCompiler, SplitsFieldNameLists) {
    EXPECT_EQ(ParseFieldNameList(" Name ; nr;;x "),
              (std::vector<std::string>{"NAME", "NR", "", "X"}));
    EXPECT_EQ(ParseFieldNameList("a;"), (std::vector<std::string>{"A", ""}));
    EXPECT_TRUE(ParseFieldNameList("").empty());
}

// ---- Locate conditions and comparisons built for a cursor ---------------------------------------

class LocateTest : public ::testing::Test {
  protected:
    // Name is a string of size 20.
    FakeCursor cursor{{"Name", D::String, 20}, {"Nr", D::Integer}, {"Datum", D::Date}};
};

// Field names are uppercased in the tree because they pass through ParseFieldNameList. A single
// Variant gives one comparison, an array gives an AND, and the last two arguments add ":ci" and
// ":partial" to every comparison.
TEST_F(LocateTest, BuildsOneComparisonPerKeyField) {
    TZEBExpression expression;
    expression.ParseForLocate(&cursor, "name", rtl::Variant("Meier"), false, false);
    EXPECT_EQ(DumpExpression(expression), "(=:lowest [NAME] STRING:'Meier')");
    EXPECT_FALSE(expression.StrictNullCompare);

    expression.ParseForLocate(&cursor, "Name; nr",
                              rtl::VarArrayOf({rtl::Variant("Me"), rtl::Variant(5)}), true, true);
    EXPECT_EQ(
        DumpExpression(expression),
        "(AND (=:lowest:ci:partial [NAME] STRING:'Me') (=:lowest:ci:partial [NR] INTEGER:5))");

    // An array of one value still gives an AND.
    expression.ParseForLocate(&cursor, "Nr", rtl::VarArrayOf({rtl::Variant(5)}), false, false);
    EXPECT_EQ(DumpExpression(expression), "(AND (=:lowest [NR] INTEGER:5))");

    // A number searched in a date field is a date.
    expression.ParseForLocate(&cursor, "Datum", rtl::Variant(38113.0), false, false);
    EXPECT_EQ(DumpExpression(expression), "(=:lowest [DATUM] DATETIME:2004-05-06 00:00:00)");
}

// The name count must equal the value count (30112), and each name must exist in the cursor
// (30115), with the uppercased name reported.
TEST_F(LocateTest, RefusesMismatchedOrUnknownFields) {
    TZEBExpression expression;
    try {
        expression.ParseForLocate(&cursor, "Name;Nr", rtl::Variant("x"), false, false);
        ADD_FAILURE();
    } catch (const EZEBException& e) {
        EXPECT_EQ(
            e.Message(),
            "Count of FieldNames (2) not equal counts of KeyValues (1) - Native error: 30112");
    }
    try {
        expression.ParseForLocate(&cursor, "Vorname", rtl::Variant("x"), false, false);
        ADD_FAILURE();
    } catch (const EZEBException& e) {
        EXPECT_EQ(e.Message(), "Field 'VORNAME' not found - Native error: 30115");
    }
}

// Unlike a locate, the field name keeps the case given, and an operator that is not a comparison
// raises EZEBException.
TEST_F(LocateTest, BuildsAFieldComparison) {
    TZEBExpression expression;
    TZEBVariant five(TZEBStorageType::Integer);
    five.SetAsInteger(5);
    expression.BuildFieldComparison(&cursor, "nr", five, TZEBExprOperator::Greater);
    EXPECT_EQ(DumpExpression(expression), "(>:lowest [nr] INTEGER:5)");
    EXPECT_THROW(expression.BuildFieldComparison(&cursor, "nr", five, TZEBExprOperator::And),
                 EZEBException);
}

// ---- Sub-selects through the SQL processor's parser
// ------------------------------------------------

// Stands for a compiled sub-select: its result is the set of integers
// between SELECT and the closing parenthesis.
class FakeSubquery final : public TZEBExprNodeSubquery {
  public:
    // The column and row flags go to the base node.
    FakeSubquery(bool column, bool row, std::vector<int> rows)
        : TZEBExprNodeSubquery(column, row), rows_(std::move(rows)) {}
    // The first row is the scalar value; with no rows the value stays NULL.
    TZEBVariant& GetValue() override {
        Value.Reset(TZEBStorageType::Integer);
        if (!rows_.empty()) Value.SetAsInteger(rows_.front());
        return Value;
    }
    bool Exists() override { return !rows_.empty(); }
    // A NULL value matches no row.
    bool Contains(const TZEBVariant& value) override {
        for (int row : rows_)
            if (!value.IsNull() && value.GetAsInteger() == row) return true;
        return false;
    }
    // Only ">" is answered. Quantifier 1 requires every row to be smaller, and any other
    // quantifier requires at least one; with no rows the answer is false.
    bool CompareQuantified(TZEBExprOperator code, std::uint8_t quantifier,
                           const TZEBVariant& value) override {
        if (rows_.empty() || code != TZEBExprOperator::Greater) return false;
        bool all = true;
        bool any = false;
        for (int row : rows_) {
            const bool greater = value.GetAsInteger() > row;
            all = all && greater;
            any = any || greater;
        }
        return quantifier == 1 ? all : any;
    }

  private:
    std::vector<int> rows_;
};

// Records each form it is asked for, then reads integer tokens after SELECT up to the closing
// parenthesis, which it leaves for the compiler. A Table form is built without the column flag,
// and only the Scalar form gets the row flag.
class FakeSubqueryParser final : public TZEBExprSubqueryParser {
  public:
    TZEBExprNodePtr ParseSubSelect(TZEBExprCompiler& compiler,
                                   TZEBExprSubSelectForm form) override {
        forms.push_back(form);
        std::vector<int> rows;
        compiler.Next();  // SELECT
        while (!compiler.AtEnd() && !compiler.IsKind(TTokenKind::tktRightParenthesis)) {
            rows.push_back(std::stoi(compiler.Current()->Text));
            compiler.Next();
        }
        return std::make_unique<FakeSubquery>(form != TZEBExprSubSelectForm::Table,
                                              form == TZEBExprSubSelectForm::Scalar, rows);
    }
    // The forms requested, in call order.
    std::vector<TZEBExprSubSelectForm> forms;
};

class SubSelectTest : public ::testing::Test {
  protected:
    // The parser is process-wide, so the fixture installs it for each test and removes it in the
    // destructor.
    SubSelectTest() { SetExprSubqueryParser(&parser); }
    ~SubSelectTest() override { SetExprSubqueryParser(nullptr); }

    // Compiled for a query and evaluated (the query is never looked at).
    std::string Evaluate(std::string_view text) {
        TZEBLexer lexer(text, nullptr);
        lexer.NextCommand();
        TZEBExpression expression;
        int query_stand_in = 0;
        // A non-null query pointer makes the compiler hand SELECT to the installed parser instead
        // of raising 30065.
        expression.ParseCondition(reinterpret_cast<TZEBSQLQuery*>(&query_stand_in), lexer);
        const TZEBVariant* value = expression.GetValue(true);
        // The suffix " | rest" marks tokens left in the lexer.
        const std::string rest = lexer.CurrentToken() ? " | rest" : "";
        return DumpExpression(expression) + " => " +
               (value->IsNull()         ? "NULL"
                : value->GetAsBoolean() ? "TRUE"
                                        : "FALSE") +
               rest;
    }

    FakeSubqueryParser parser;
};

TEST_F(SubSelectTest, HandsSubSelectsToTheSQLProcessor) {
    using F = TZEBExprSubSelectForm;
    // EXISTS asks for a Table form, IN and the quantified comparisons ask for Column, and a bare
    // sub-select compared with a value asks for Scalar. Extra parentheses around a sub-select keep
    // its form, and SOME compiles as ANY.
    EXPECT_EQ(Evaluate("EXISTS (SELECT 1 2)"), "(EXISTS (SUBQUERY)) => TRUE");
    EXPECT_EQ(Evaluate("EXISTS ((SELECT))"), "(EXISTS (SUBQUERY)) => FALSE");
    EXPECT_EQ(Evaluate("2 IN (SELECT 1 2)"), "(IN INTEGER:2 (SUBQUERY)) => TRUE");
    EXPECT_EQ(Evaluate("3 NOT IN (SELECT 1 2)"), "(NOT-IN INTEGER:3 (SUBQUERY)) => TRUE");
    EXPECT_EQ(Evaluate("3 > ALL (SELECT 1 2)"), "(>:all INTEGER:3 (SUBQUERY)) => TRUE");
    EXPECT_EQ(Evaluate("2 > ANY (SELECT 1 2)"), "(>:any INTEGER:2 (SUBQUERY)) => TRUE");
    EXPECT_EQ(Evaluate("2 > SOME (SELECT)"), "(>:any INTEGER:2 (SUBQUERY)) => FALSE");
    EXPECT_EQ(Evaluate("(SELECT 4) = 4"), "(= (SUBQUERY) INTEGER:4) => TRUE");
    EXPECT_EQ(parser.forms, (std::vector<F>{F::Table, F::Table, F::Column, F::Column, F::Column,
                                            F::Column, F::Column, F::Scalar}));
    try {
        // The fake parser stops at the ")" after 1; the outer parenthesis then finds x at column
        // 20, and the compiler raises 30492.
        Evaluate("EXISTS ((SELECT 1) x)");
        ADD_FAILURE();
    } catch (const EZEBException& e) {
        EXPECT_EQ(e.Message(), "Missing symbol ')' at line 1, column 20 - Native error: 30492");
    }
}

}  // namespace
}  // namespace zeb
