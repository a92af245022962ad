/*
 * Checks the expression compiler's built-in functions by compiling one value text the way a SELECT
 * list item is compiled, evaluating it, and comparing the value, its storage type, and the data
 * type and size the root node reports. Compiled wraps the lexer-and-parse path, and ExpectValues
 * and ExpectEngineErrors run tables of cases through it, each under its own trace so one bad case
 * does not hide the rest. Fake cursors, environments (clock and random source) and an autoinc
 * table opener keep every result fixed. The fixture puts English format settings in place for each
 * test, and the date tests layer German over them where they need it.
 */
#include "engine/core/sql/expression_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/core/sql/expression.h"
#include "engine/core/sql/sql_lexer.h"
#include "engine/core/string_compare.h"
#include "engine/core/zeb_exception.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "tests/support/engine/fake_cursor.h"
#include "tests/support/engine/fake_environment.h"

namespace zeb {
namespace {

using D = TZEBDataType;
using S = TZEBStorageType;

// Compiles one value the way a SELECT list item is compiled and evaluates it.
class Compiled {
  public:
    // Compilation happens here rather than in Value, so parse errors surface from the constructor
    // and ExpectEngineErrors catches compile-time and run-time errors in the same try block.
    explicit Compiled(std::string_view text, const TZEBSQLParams* params = nullptr,
                      TZEBSQLQuery* query = nullptr, TZEBCursor* cursor = nullptr,
                      const TZEBEnvironment* environment = nullptr)
        : lexer_(text, params) {
        // The lexer is moved to the first command of the text before ParseValue reads from it.
        lexer_.NextCommand();
        // Cursor and Environment are set before parsing, so the nodes built by ParseValue see the
        // cursor's fields and the environment's clock and random source.
        expression_.Cursor = cursor;
        expression_.Environment = environment;
        expression_.ParseValue(query, lexer_);
        // A text the parser accepts without error can still leave tokens unread or build no root.
        // These std::runtime_error throws are not EZEBException, so ExpectEngineErrors reports
        // them as failures and never takes them for an expected engine error.
        if (!expression_.Root) throw std::runtime_error("no value compiled");
        if (lexer_.CurrentToken() != nullptr)
            throw std::runtime_error("text left over at '" + lexer_.CurrentToken()->Text + "'");
    }

    // Each call evaluates again. ROWNUM gives 1, 2, 3 and CURRENT_TIME follows the clock on
    // repeated calls to the same Compiled.
    TZEBVariant& Value() { return *expression_.GetValue(true); }
    D Type() { return expression_.GetDataType(); }
    // Numbers, dates and times report 0 here. Texts report a width that can exceed the value's
    // length: UPPER(12345) reports 11.
    std::int32_t Size() { return expression_.GetDataSize(); }
    TZEBExprNode& Root() { return *expression_.Root; }

  private:
    // Declared before expression_, so it is built before the constructor body parses from it and
    // is destroyed after the expression.
    TZEBLexer lexer_;
    TZEBExpression expression_;
};

// A null pointer, not "", marks an expected NULL. TODATE('00:00', ...) expects the empty text from
// a non-NULL value, and only the pointer comparison tells the two apart.
constexpr const char* kNull = nullptr;

struct ValueCase {
    const char* text;
    const char* value;  // the value's text, kNull for NULL
    S storage;          // storage type of the value
    D type;             // data type the node reports
    // For a text result this is the width the node reports, not the value's length. TRIM('  a b
    // ') gives 'a b' but reports 7.
    std::int32_t size;  // data size the node reports
};

// Each case is compiled with the shared params, then checked in this order: nullness, the text
// from GetAsString, storage type, data type, size. Storage is checked for NULL values too, so
// COALESCE(NULL, NULL) must give S::None. An exception from compiling or evaluating fails only
// that case, and the loop goes on.
void ExpectValues(std::initializer_list<ValueCase> cases, const TZEBSQLParams* params = nullptr) {
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            Compiled compiled(c.text, params);
            TZEBVariant& value = compiled.Value();
            if (c.value == kNull) {
                // If a value comes back where NULL was expected, its text is streamed with the
                // failure.
                EXPECT_TRUE(value.IsNull()) << value.GetAsString();
            } else {
                EXPECT_FALSE(value.IsNull());
                EXPECT_EQ(value.GetAsString(), c.value);
            }
            EXPECT_EQ(value.StorageType(), c.storage);
            EXPECT_EQ(compiled.Type(), c.type);
            EXPECT_EQ(compiled.Size(), c.size);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

struct FunctionErrorCase {
    const char* text;
    // Compared with NativeError(), the engine's numeric code. The message is checked separately.
    std::int32_t code;
    const char* message;  // without the native error suffix; nullptr: not checked
};

// Compile-time errors (at parse) and run-time errors (at evaluation) alike.
void ExpectEngineErrors(std::initializer_list<FunctionErrorCase> cases,
                        TZEBSQLQuery* query = nullptr) {
    for (const FunctionErrorCase& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // Value() is always called, so errors that appear only at evaluation (domain errors,
            // NULL arguments) are reached as well. A case that raises nothing falls through to "no
            // error".
            Compiled compiled(c.text, nullptr, query);
            compiled.Value();
            ADD_FAILURE() << "no error";
        } catch (const EZEBException& e) {
            EXPECT_EQ(e.NativeError(), c.code) << e.Message();
            if (c.message != nullptr) {
                // Only the part before the last " - Native error:" is compared. If the message has
                // no such suffix, rfind gives npos and substr keeps the whole message.
                EXPECT_EQ(e.Message().substr(0, e.Message().rfind(" - Native error:")), c.message);
            }
        } catch (const std::exception& e) {
            // Any other exception type fails the case, including the std::runtime_error that
            // Compiled throws for leftover text.
            ADD_FAILURE() << e.what();
        }
    }
}

class ExpressionFunctions : public ::testing::Test {
  protected:
    // Lives as long as each test, so number, boolean and date texts are written the English way:
    // CAST(TRUE AS VARCHAR) gives 'True', a date gives '5/6/2004'.
    rtl::ScopedFormatSettings english_{rtl::FormatSettings::English()};
};

// ---- String functions ------------------------------------------------------------------

TEST_F(ExpressionFunctions, StringFunctionsTable) {
    // UPPER and LOWER map Windows-1252 letters (\xC4 to \xE4), while \xDF stays as it is. A CHAR
    // argument keeps Char storage and its declared width 4. A number's text takes the width of
    // that number type's text, 11 for an integer. NULL text gives NULL from UPPER and SUBSTRING,
    // but 0 from LENGTH and POS. A SUBSTRING start below 1 still takes the full count from
    // position 1: ('abcdef', 0, 3) gives 'abc'.
    ExpectValues({
        {"UPPER('abc')", "ABC", S::String, D::String, 3},
        {"LOWER('\xC4Pfel')", "\xE4pfel", S::String, D::String, 5},
        {"UPPER('stra\xDF"
         "e')",
         "STRA\xDF"
         "E",
         S::String, D::String, 6},
        {"UPPER(CAST(NULL AS VARCHAR(8)))", kNull, S::String, D::String, 8},
        {"UPPER(CAST('ab' AS CHAR(4)))", "AB", S::Char, D::Char, 4},
        // A number's text: the node reports STRING and the width of the text.
        {"UPPER(12345)", "12345", S::String, D::String, 11},
        {"UPPER('a' || 1.5)", "A1.5", S::String, D::String, 27},
        {"TRIM('  a b  ')", "a b", S::String, D::String, 7},
        {"LTRIM('  a b  ')", "a b  ", S::String, D::String, 7},
        {"RTRIM('  a b  ')", "  a b", S::String, D::String, 7},
        {"TRIM('\t\r\n a \x01')", "a", S::String, D::String, 7},
        // Every empty text is NULL.
        {"TRIM('   ')", kNull, S::String, D::String, 3},
        {"LENGTH('abc')", "3", S::Integer, D::Integer, 0},
        {"LENGTH(CAST(NULL AS VARCHAR))", "0", S::Integer, D::Integer, 0},
        {"LENGTH(12345)", "5", S::Integer, D::Integer, 0},
        {"POS('b', 'abc')", "2", S::Integer, D::Integer, 0},
        {"POSITION('c' IN 'abc')", "3", S::Integer, D::Integer, 0},
        {"POS('x', 'abc')", "0", S::Integer, D::Integer, 0},
        {"POS('B', 'abc')", "0", S::Integer, D::Integer, 0},
        {"POS(CAST(NULL AS VARCHAR), 'abc')", "0", S::Integer, D::Integer, 0},
        {"POS('a', CAST(NULL AS VARCHAR))", "0", S::Integer, D::Integer, 0},
        {"POS(2, 123)", "2", S::Integer, D::Integer, 0},
        {"SUBSTRING('abcdef', 0, 3)", "abc", S::String, D::String, 6},
        {"SUBSTRING('abcdef', -5, 3)", "abc", S::String, D::String, 6},
        {"SUBSTRING('abcdef' FROM 2 FOR 3)", "bcd", S::String, D::String, 6},
        {"SUBSTRING('abcdef', 3)", "cdef", S::String, D::String, 6},
        {"SUBSTRING('abcdef', 3, 100)", "cdef", S::String, D::String, 6},
        {"SUBSTRING('abc', 5)", kNull, S::String, D::String, 3},
        {"SUBSTRING('abc', 2, -1)", kNull, S::String, D::String, 3},
        {"SUBSTRING(CAST(NULL AS VARCHAR), 1)", kNull, S::String, D::String, 11},
        {"SUBSTRING(CAST('abcdef' AS VARCHAR(0)), 2, 3)", kNull, S::String, D::String, 3},
        {"SUBSTRING(CAST(NULL AS VARCHAR(0)), 1)", kNull, S::String, D::String, 4096},
        {"SUBSTRING(2004, 3)", "04", S::String, D::String, 11},
        {"UPPER(SUBSTRING('abc', 2))", "BC", S::String, D::String, 3},
    });
}

TEST_F(ExpressionFunctions, StringFunctionsRaiseOnNullStartOrLength) {
    // A NULL text alone yields NULL, but a NULL start or length raises 30016. This holds even when
    // the text is NULL too, so the position arguments are checked whatever the text is.
    ExpectEngineErrors({
        {"SUBSTRING('abc', CAST(NULL AS INTEGER))", 30016, "Value is Null"},
        {"SUBSTRING('abc', 1, CAST(NULL AS INTEGER))", 30016, "Value is Null"},
        {"SUBSTRING(CAST(NULL AS VARCHAR), CAST(NULL AS INTEGER))", 30016, "Value is Null"},
    });
}

TEST_F(ExpressionFunctions, WideTextsStayWide) {
    // Both parameters are wide strings, so every text function here must keep WideString as both
    // reported type and storage, and never narrow to Windows-1252.
    TZEBSQLParams params;
    TZEBSQLParam& wide = params.AddParam();
    wide.Name = "w";
    wide.SetAsWideString(u"\u015Da\u03B2c");  // ŝaβc: none of it fits Windows-1252 but a, c
    TZEBSQLParam& needle = params.AddParam();
    needle.Name = "n";
    needle.SetAsWideString(u"\u03B2");
    for (const char* text : {"UPPER(:w)", "LOWER(:w)", "TRIM(:w)", "SUBSTRING(:w, 2, 2)"}) {
        SCOPED_TRACE(text);
        Compiled compiled(text, &params);
        EXPECT_EQ(compiled.Type(), D::WideString);
        EXPECT_EQ(compiled.Value().StorageType(), S::WideString);
    }
    EXPECT_EQ(Compiled("UPPER(:w)", &params).Value().GetAsWideString(), u"\u015CA\u0392C");
    EXPECT_EQ(Compiled("LOWER(UPPER(:w))", &params).Value().GetAsWideString(), u"\u015Da\u03B2c");
    EXPECT_EQ(Compiled("SUBSTRING(:w, 2, 2)", &params).Value().GetAsWideString(), u"a\u03B2");
    // LENGTH counts characters, not bytes: four for the four UTF-16 units of :w.
    EXPECT_EQ(Compiled("LENGTH(:w)", &params).Value().GetAsInteger(), 4);
    EXPECT_EQ(Compiled("POS(:n, :w)", &params).Value().GetAsInteger(), 3);
    // A narrow needle is widened for a wide text; a wide needle is narrowed
    // for a narrow text ('?' for what Windows-1252 cannot hold).
    EXPECT_EQ(Compiled("POS('c', :w)", &params).Value().GetAsInteger(), 4);
    // The wide needle narrows to '?', which sits at position 2 of 'x?y'.
    EXPECT_EQ(Compiled("POS(:n, 'x?y')", &params).Value().GetAsInteger(), 2);
}

TEST_F(ExpressionFunctions, MemoFieldsAreReadWhole) {
    // One narrow memo field M and one wide memo field W on a single record. The functions must
    // read the whole blob, not a fixed-size prefix.
    testing_support::FakeCursor cursor({{"M", D::Memo}, {"W", D::WideMemo}});
    void* record = cursor.NewRecord();
    const std::string memo(5000, 'x');
    cursor.SetBlob(record, "M", memo + "yz");
    // ä€ and a character beyond Windows-1252, as UTF-16LE bytes.
    cursor.SetBlob(record, "W", std::string("\xE4\x00\xAC\x20\x5D\x01h\x00i\x00", 10));
    struct Case {
        const char* text;
        D type;
    } cases[] = {{"UPPER(W)", D::WideMemo}, {"TRIM(W)", D::WideMemo}, {"UPPER(M)", D::Memo}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Compiled compiled(c.text, nullptr, nullptr, &cursor);
        // Text functions keep the memo types, WideMemo for W and Memo for M, rather than reporting
        // a plain string type.
        EXPECT_EQ(compiled.Type(), c.type);
    }
    EXPECT_EQ(Compiled("UPPER(W)", nullptr, nullptr, &cursor).Value().GetAsWideString(),
              u"\u00C4\u20AC\u015CHI");
    // The 10 blob bytes are five UTF-16LE units, so LENGTH gives 5 and 'i', the last unit, is at
    // position 5.
    EXPECT_EQ(Compiled("LENGTH(W)", nullptr, nullptr, &cursor).Value().GetAsInteger(), 5);
    EXPECT_EQ(Compiled("POS('i', W)", nullptr, nullptr, &cursor).Value().GetAsInteger(), 5);
    // 5000 'x' plus "yz" make 5002 characters. SUBSTRING from position 5000 takes the last 'x' and
    // the "yz" after it, which is "xyz".
    EXPECT_EQ(Compiled("LENGTH(M)", nullptr, nullptr, &cursor).Value().GetAsInteger(), 5002);
    EXPECT_EQ(Compiled("SUBSTRING(M, 5000)", nullptr, nullptr, &cursor).Value().GetAsString(),
              "xyz");
}

// ---- Numeric functions -------------------------------------------------------------------

TEST_F(ExpressionFunctions, NumericFunctionsTable) {
    // ABS and SQR keep the argument's type (SMALLINT stays SmallInt) but move to LargeInt when the
    // literal needs it. CEIL, FLOOR and ROUND without digits give LargeInt. ROUND(x) breaks ties
    // to even: 2.5 gives 2, 3.5 gives 4. ROUND with digits or a mode gives Float and rounds by
    // decimal digits, so the tie 2.675 goes to 2.68 and 2.665 to 2.66 under the default. ROUND(0.1
    // + 0.2, 1, RNDPOS) gives 0.3, so the binary excess over 0.3 is not rounded up.
    ExpectValues({
        {"ABS(-5)", "5", S::Integer, D::Integer, 0},
        {"ABS(5)", "5", S::Integer, D::Integer, 0},
        {"ABS(-2.5)", "2.5", S::Float, D::Float, 0},
        {"ABS(CAST(-7 AS SMALLINT))", "7", S::SmallInt, D::SmallInt, 0},
        {"ABS(CAST(NULL AS INTEGER))", kNull, S::Integer, D::Integer, 0},
        {"ABS(-5000000000)", "5000000000", S::LargeInt, D::LargeInt, 0},
        {"SQR(3)", "9", S::Integer, D::Integer, 0},
        {"SQR(-1.5)", "2.25", S::Float, D::Float, 0},
        {"SQR(CAST(NULL AS FLOAT))", kNull, S::Float, D::Float, 0},
        {"SQRT(16)", "4", S::Float, D::Float, 0},
        {"EXP(0)", "1", S::Float, D::Float, 0},
        {"LOG(1)", "0", S::Float, D::Float, 0},
        {"COS(0)", "1", S::Float, D::Float, 0},
        {"SIN(0)", "0", S::Float, D::Float, 0},
        {"ACOS(1)", "0", S::Float, D::Float, 0},
        {"ASIN(0)", "0", S::Float, D::Float, 0},
        {"ATAN(0)", "0", S::Float, D::Float, 0},
        {"POWER(2, 10)", "1024", S::Float, D::Float, 0},
        {"POWER(2, -1)", "0.5", S::Float, D::Float, 0},
        {"POWER(0, 0)", "1", S::Float, D::Float, 0},
        {"POWER(-8, 3)", "-512", S::Float, D::Float, 0},
        {"CEIL(2.1)", "3", S::LargeInt, D::LargeInt, 0},
        {"CEIL(-2.1)", "-2", S::LargeInt, D::LargeInt, 0},
        {"FLOOR(-2.1)", "-3", S::LargeInt, D::LargeInt, 0},
        {"FLOOR(2)", "2", S::LargeInt, D::LargeInt, 0},
        // Beyond 32 bits the full value comes back.
        {"CEIL(5000000000.5)", "5000000001", S::LargeInt, D::LargeInt, 0},
        {"FLOOR(-5000000000.5)", "-5000000001", S::LargeInt, D::LargeInt, 0},
        {"ROUND(2.5)", "2", S::LargeInt, D::LargeInt, 0},
        {"ROUND(3.5)", "4", S::LargeInt, D::LargeInt, 0},
        {"ROUND(-2.5)", "-2", S::LargeInt, D::LargeInt, 0},
        {"ROUND(5000000000.5)", "5000000000", S::LargeInt, D::LargeInt, 0},
        {"ROUND(2.5, 0, HALFUP)", "3", S::Float, D::Float, 0},
        {"ROUND(2.675, 2)", "2.68", S::Float, D::Float, 0},
        {"ROUND(2.665, 2)", "2.66", S::Float, D::Float, 0},
        {"ROUND(2.675, 2, HALFDOWN)", "2.67", S::Float, D::Float, 0},
        {"ROUND(1234.5, -2, HALFUP)", "1200", S::Float, D::Float, 0},
        {"ROUND(-2.5, 0, HALFNEG)", "-3", S::Float, D::Float, 0},
        {"ROUND(999999999999999.5, 0, RNDNEG)", "999999999999999", S::Float, D::Float, 0},
        {"ROUND(-2.5, 0, HALFPOS)", "-2", S::Float, D::Float, 0},
        {"ROUND(-2.5, 0, HALFEVEN)", "-2", S::Float, D::Float, 0},
        {"ROUND(2.1, 0, RNDPOS)", "3", S::Float, D::Float, 0},
        {"ROUND(-2.1, 0, RNDNEG)", "-3", S::Float, D::Float, 0},
        {"ROUND(-2.1, 0, RNDDOWN)", "-2", S::Float, D::Float, 0},
        {"ROUND(-2.1, 0, RNDUP)", "-3", S::Float, D::Float, 0},
        {"ROUND(0.1 + 0.2, 1, RNDPOS)", "0.3", S::Float, D::Float, 0},
        {"SIGN(-3.5)", "-1", S::Integer, D::Integer, 0},
        {"SIGN(0)", "0", S::Integer, D::Integer, 0},
        {"SIGN(7)", "1", S::Integer, D::Integer, 0},
        {"1 + LENGTH('ab')", "3", S::Integer, D::Integer, 0},
        {"-ABS(-3) * 2", "-6", S::Integer, D::Integer, 0},
    });
}

TEST_F(ExpressionFunctions, NumericFunctionsRaiseOnNullArguments) {
    // Unlike ABS and SQR, which return NULL for a NULL argument, each function here raises 30016
    // for a NULL argument. ROUND and POWER raise for a NULL in any argument position.
    ExpectEngineErrors({
        {"SQRT(CAST(NULL AS FLOAT))", 30016, "Value is Null"},
        {"CEIL(CAST(NULL AS FLOAT))", 30016, "Value is Null"},
        {"ROUND(CAST(NULL AS FLOAT), 2)", 30016, "Value is Null"},
        {"ROUND(2.5, CAST(NULL AS INTEGER))", 30016, "Value is Null"},
        {"POWER(2, CAST(NULL AS INTEGER))", 30016, "Value is Null"},
        {"SIGN(CAST(NULL AS INTEGER))", 30016, "Value is Null"},
        {"RAND(CAST(NULL AS INTEGER))", 30016, "Value is Null"},
    });
}

// Engine errors with a code and the platform's texts.
TEST_F(ExpressionFunctions, DomainAndOverflowErrorsRaise) {
    const char* invalid = "Invalid floating point operation";
    const char* zero_divide = "Floating point division by zero";
    const char* overflow = "Floating point overflow";
    // The last two cases show which node raises first. In EXP(1000) * 0, EXP overflows with 30163
    // before the multiplication runs. In 1E308 * 10 + EXP(1), the multiplication overflows with
    // the operator's code 30157. Integer ABS raises 30122 at the smallest value of its type, whose
    // magnitude the type cannot hold.
    ExpectEngineErrors({
        {"SQRT(-1)", 30163, invalid},
        {"LOG(-1)", 30163, invalid},
        {"ACOS(2)", 30163, invalid},
        {"ASIN(-1.5)", 30163, invalid},
        {"POWER(-8, 0.5)", 30163, invalid},
        {"LOG(0)", 30163, zero_divide},
        {"POWER(0, -1)", 30163, zero_divide},
        {"EXP(1000)", 30163, overflow},
        {"POWER(10, 400)", 30163, overflow},
        {"CEIL(1E19)", 30163, overflow},
        {"FLOOR(-1E300)", 30163, overflow},
        {"ROUND(1E19)", 30163, overflow},
        {"ROUND(5, -400, RNDUP)", 30163, overflow},
        {"ABS(CAST(-2147483648 AS INTEGER))", 30122, "Integer overflow"},
        {"ABS(CAST(-128 AS SHORTINT))", 30122, "Integer overflow"},
        {"EXP(1000) * 0", 30163, overflow},
        {"1E308 * 10 + EXP(1)", 30157, overflow},
    });
}

TEST_F(ExpressionFunctions, RandDrawsFromTheRandomSourceOfItsEnvironment) {
    testing_support::FakeEnvironment services;
    // Script queues the numbers the fake random source will return, one per draw, in order.
    services.random.Script({7, 0});
    Compiled compiled("RAND(10)", nullptr, nullptr, nullptr, &services.environment);
    // RAND(10) returns the scripted 7 and then 0 unchanged, so it draws nothing of its own.
    EXPECT_EQ(compiled.Value().GetAsInteger(), 7);
    EXPECT_EQ(compiled.Value().GetAsInteger(), 0);
    EXPECT_EQ(compiled.Type(), D::Integer);
    // Ranges records the argument passed with each draw: two evaluations of RAND(10) give {10,
    // 10}.
    EXPECT_EQ(services.random.Ranges(), (std::vector<std::int32_t>{10, 10}));
    // Without an environment, RAND(0) still evaluates and gives 0.
    EXPECT_EQ(Compiled("RAND(0)").Value().GetAsInteger(), 0);
    // Nested inside other nodes the function still draws from the environment.
    services.random.Script({3});
    // The scripted 3 passes through ABS and the addition: 1 + ABS(3) is 4.
    EXPECT_EQ(Compiled("1 + ABS(RAND(5))", nullptr, nullptr, nullptr, &services.environment)
                  .Value()
                  .GetAsInteger(),
              4);
}

// ---- CAST (the node of the compiler) as the functions use it ----------------------------------

TEST_F(ExpressionFunctions, CastTable) {
    // VARCHAR without a size takes a width from the source type: 11 for an integer, 26 for a real
    // or a date, 5 for a boolean, 20 for ROUND's LargeInt. A declared size cuts the text, so
    // VARCHAR(3) of 'abcdef' gives 'abc'. A negative size, even one written as an expression like
    // 0 - 2147483647, gives NULL with size 0.
    ExpectValues({
        {"CAST(12345 AS VARCHAR)", "12345", S::String, D::String, 11},
        {"CAST('abcdef' AS VARCHAR(3))", "abc", S::String, D::String, 3},
        {"CAST(2.5 AS VARCHAR)", "2.5", S::String, D::String, 26},
        {"CAST(DATE '2004-05-06' AS VARCHAR)", "5/6/2004", S::String, D::String, 26},
        {"CAST(TRUE AS VARCHAR)", "True", S::String, D::String, 5},
        {"CAST(CAST('abc' AS WIDESTRING) AS WIDESTRING(2))", "ab", S::WideString, D::WideString, 2},
        {"CAST(NULL AS INTEGER)", kNull, S::Integer, D::Integer, 0},
        {"CAST('12' AS INTEGER) + 1", "13", S::Integer, D::Integer, 0},
        {"CAST(ROUND(2.5) AS VARCHAR)", "2", S::String, D::String, 20},
        // A negative size cuts the text to nothing and is no column size.
        {"CAST('abc' AS VARCHAR(-5))", kNull, S::String, D::String, 0},
        {"CAST(12345 AS VARCHAR(0 - 2147483647))", kNull, S::String, D::String, 0},
    });
    // Both failures raise 30077. A type word that does not resolve is named 'Unknown' in the
    // message, not by its text.
    ExpectEngineErrors({
        {"CAST('x' AS BLOB)", 30077, "Cannot convert an expression to specified type: 'BLOB'"},
        {"CAST(1 AS FOO)", 30077, "Cannot convert an expression to specified type: 'Unknown'"},
    });
}

// ---- Date and time functions ---------------------------------------------------------------

TEST_F(ExpressionFunctions, CurrentDateAndTimeReadTheClockOfTheirEnvironment) {
    testing_support::FakeEnvironment services;
    const rtl::TDateTime now = rtl::EncodeDate(2004, 5, 6) + rtl::EncodeTime(7, 8, 9, 123);
    // All three timestamp words below must give exactly this instant, milliseconds included,
    // through PackDateTime.
    services.clock.SetNow(now);
    for (const char* word : {"NOW", "SYSDATE", "CURRENT_TIMESTAMP"}) {
        SCOPED_TRACE(word);
        Compiled compiled(word, nullptr, nullptr, nullptr, &services.environment);
        EXPECT_EQ(compiled.Type(), D::DateTime);
        EXPECT_EQ(compiled.Value().StorageType(), S::DateTime);
        EXPECT_EQ(compiled.Value().GetAsDateTimeRecord(), PackDateTime(now));
    }
    Compiled date("CURRENT_DATE", nullptr, nullptr, nullptr, &services.environment);
    EXPECT_EQ(date.Type(), D::Date);
    EXPECT_EQ(date.Value().GetAsDateNumber(), PackDate(now));
    Compiled time("CURRENT_TIME", nullptr, nullptr, nullptr, &services.environment);
    EXPECT_EQ(time.Type(), D::Time);
    // Milliseconds since midnight: 25,200,000 + 480,000 + 9,000 + 123 = 25,689,123.
    EXPECT_EQ(time.Value().GetAsTimeNumber(), 7 * 3600000 + 8 * 60000 + 9000 + 123);
    // Every evaluation reads the clock again.
    services.clock.Advance(1000);
    EXPECT_EQ(time.Value().GetAsTimeNumber(), 7 * 3600000 + 8 * 60000 + 10000 + 123);
}

TEST_F(ExpressionFunctions, DateFunctionsTable) {
    // German settings apply inside this test on top of the fixture's English ones, so names come
    // out as 'Sonntag' and 'M\xE4rz', and dates read as DD.MM.YYYY. TODATE picks the storage from
    // the parsed value: a DateTime format with midnight gives S::Date, and one on 1899-12-30 gives
    // S::Time, while the reported type stays DateTime. Midnight alone has the empty text.
    rtl::ScopedFormatSettings german(rtl::FormatSettings::German());
    ExpectValues({
        {"EXTRACT(YEAR FROM DATE '2004-05-06')", "2004", S::Word, D::Word, 0},
        {"EXTRACT(MONTH FROM DATE '2004-05-06')", "5", S::Word, D::Word, 0},
        {"EXTRACT(DAY FROM TIMESTAMP '2004-05-06 07:08:09')", "6", S::Word, D::Word, 0},
        {"EXTRACT(HOUR FROM TIMESTAMP '2004-05-06 07:08:09')", "7", S::Word, D::Word, 0},
        {"EXTRACT(MINUTE FROM TIME '07:08:09')", "8", S::Word, D::Word, 0},
        {"EXTRACT(SECOND FROM TIME '07:08:09')", "9", S::Word, D::Word, 0},
        {"EXTRACT(YEAR FROM CAST(NULL AS DATE))", kNull, S::Word, D::Word, 0},
        {"EXTRACT(YEAR FROM (DATE '2004-05-06' + 365))", "2005", S::Word, D::Word, 0},
        {"TODATE('06.05.2004', 'DD.MM.YYYY')", "06.05.2004", S::Date, D::Date, 0},
        {"TODATE('07:08', 'HH24:NN')", "07:08:00", S::Time, D::Time, 0},
        {"TODATE('00:00', 'HH24:NN')", "", S::Time, D::Time, 0},
        {"TODATE('30.12.1899', 'DD.MM.YYYY')", "30.12.1899", S::Date, D::Date, 0},
        {"TODATE('2004-05-06 07:08', 'YYYY-MM-DD HH24:NN')", "06.05.2004 07:08:00", S::DateTime,
         D::DateTime, 0},
        {"TODATE('2004-05-06 00:00', 'YYYY-MM-DD HH24:NN')", "06.05.2004", S::Date, D::DateTime, 0},
        {"TODATE('1899-12-30 07:08', 'YYYY-MM-DD HH24:NN')", "07:08:00", S::Time, D::DateTime, 0},
        {"TODATE(CAST(NULL AS VARCHAR), 'YYYY-MM-DD')", kNull, S::Date, D::Date, 0},
        {"TODATE('Mai 2004 6', 'MONTH YYYY D')", "06.05.2004", S::Date, D::Date, 0},
        {"TOSTRING(DATE '2004-05-06', 'DD.MM.YYYY')", "06.05.2004", S::String, D::String, 10},
        {"TOSTRING(TIMESTAMP '2004-03-07 13:05:09' FROM 'DAY, D. MONTH YYYY, HH12:NN AMPM')",
         "Sonntag, 7. M\xE4rz 2004, 01:05 PM", S::String, D::String, 42},
        {"TODATE('12:30 AM', 'HH12:NN AMPM')", "00:30:00", S::Time, D::Time, 0},
        {"TODATE('12:30 PM', 'HH12:NN AMPM')", "12:30:00", S::Time, D::Time, 0},
        {"TOSTRING(TIME '12:30:00', 'H12:NN AMPM')", "12:30 PM", S::String, D::String, 8},
        {"TOSTRING(TIME '00:30:00', 'HH:NN AMPM')", "12:30 AM", S::String, D::String, 8},
        {"TOSTRING(CAST(NULL AS DATE), 'YYYY')", kNull, S::String, D::String, 4},
        {"TOSTRING(TIME '07:08:09', 'HH24:NN:SS')", "07:08:09", S::String, D::String, 8},
        {"TOSTRING(TODATE('2004-05-06', 'YYYY-MM-DD'), 'DD.MM.YY')", "06.05.04", S::String,
         D::String, 8},
    });
}

// TODATE reads what TOSTRING writes, for every format word, under both
// locales.
TEST_F(ExpressionFunctions, ToDateReadsWhatToStringWrites) {
    // Some formats drop fields (the year in "DD.MM.YY", the month in "YEAR Q DD"), so the text
    // cannot always give back the original stamp.
    const char* formats[] = {
        "YYYY-MM-DD HH24:NN:SS",
        "DD.MM.YY H24.N.S",
        "YEAR Q DD",
        "DD MONTH YYYY",
        "DD-MON-YYYY HH12:NN:SS AMPM",
        "D. RM. YYYY H12:N AMPM",
        "DDD DD.M.YYYY HH:NN:SS AMPM",
        "DAY, DD.MM.YYYY H:NN AMPM",
        "DW YYYY DY",
        "\"Tag\" D \"im Monat\" M YYYY",
    };
    // The whole grid runs under each locale, so names and AM/PM words in both languages are read
    // back.
    for (const rtl::FormatSettings& settings :
         {rtl::FormatSettings::English(), rtl::FormatSettings::German()}) {
        rtl::ScopedFormatSettings scoped(settings);
        for (const char* format : formats) {
            for (const char* stamp : {"2004-01-07 13:05:09", "1999-12-31 00:00:00",
                                      "2029-04-30 12:30:59", "1930-10-01 23:59:01"}) {
                const std::string text =
                    std::string("TOSTRING(TIMESTAMP '") + stamp + "', '" + format + "')";
                const std::string round_trip = "TODATE(" + text + ", '" + format + "')";
                SCOPED_TRACE(round_trip);
                Compiled written(text);
                Compiled read(round_trip);
                // The expected value comes from reading the written text with TDateFormater, not
                // from the stamp. The check is that TODATE agrees with the formatter even where
                // the format has lost fields.
                TZEBVariant expected(S::DateTime);
                expected.SetAsDateTime(
                    TDateFormater(format).TextToDateTime(written.Value().GetAsString()));
                // Compared with Compare rather than the packed record, so any DateTime value equal
                // to the formatter's result passes.
                EXPECT_EQ(read.Value().Compare(expected), TZEBCompareResult::Equal)
                    << written.Value().GetAsString() << " read as " << read.Value().GetAsString();
            }
        }
    }
    // With a complete format the round trip is exact.
    Compiled full(
        "TODATE(TOSTRING(TIMESTAMP '2004-05-06 07:08:09', 'DAY DD MONTH YYYY HH24:NN:SS'), "
        "'DAY DD MONTH YYYY HH24:NN:SS')");
    // The format holds every field and the TIMESTAMP literal has no milliseconds, so the packed
    // record must match exactly.
    EXPECT_EQ(full.Value().GetAsDateTimeRecord(),
              PackDateTime(rtl::EncodeDate(2004, 5, 6) + rtl::EncodeTime(7, 8, 9, 0)));
}

TEST_F(ExpressionFunctions, DateFunctionErrors) {
    // Reading 'XM' fails only at evaluation with 30129. EXTRACT(YEAR FROM NOW) fails to compile at
    // column 19, where NOW begins. TODATE and TOSTRING need a constant format string.
    ExpectEngineErrors({
        {"TODATE('10:00 XM', 'HH12:NN AMPM')", 30129, "AM/PM word expected, but 'XM' found"},
        {"EXTRACT(YEAR FROM NOW)", 20281,
         "Argument expected for function 'EXTRACT (... FROM ...)' at line 1, column 19"},
        {"TODATE('2004', YYYY)", 30109,
         "Const DateFormat string expected, but 'YYYY' found at line 1, column 16"},
        {"TOSTRING(NOW, 5)", 30096,
         "Const DateFormat string expected, but '5' found at line 1, column 15"},
    });
    // Month 13 raises rtl::EConvertError, not EZEBException, so it is checked here on its own
    // rather than through ExpectEngineErrors.
    try {
        Compiled("TODATE('2004-13-01', 'YYYY-MM-DD')").Value();
        ADD_FAILURE() << "no error";
    } catch (const rtl::EConvertError& e) {
        EXPECT_EQ(e.Message(), "Invalid argument to date encode");
    }
    testing_support::FakeEnvironment services;
    // In parentheses NOW compiles as an argument of EXTRACT. The fake environment, whose clock is
    // not set here, gives the year 2004.
    EXPECT_EQ(Compiled("EXTRACT(YEAR FROM (NOW))", nullptr, nullptr, nullptr, &services.environment)
                  .Value()
                  .GetAsInteger(),
              2004);
}

// ---- CASE and COALESCE -----------------------------------------------------------------------

TEST_F(ExpressionFunctions, CaseAndCoalesceTable) {
    // The reported type comes from the first typed argument or branch, and the text width from the
    // widest one. COALESCE(NULL, 'ab', 12345) is a String of width 11, and CASE 3 with no matching
    // branch reports String of width 1 with S::None storage. CASE matches NULL to NULL and 'a' to
    // 'A'. COALESCE also accepts its arguments without commas.
    ExpectValues({
        {"COALESCE(NULL, NULL)", kNull, S::None, D::Integer, 0},
        {"COALESCE(NULL, 2, 3)", "2", S::Integer, D::Integer, 0},
        {"COALESCE(NULL 2 3)", "2", S::Integer, D::Integer, 0},
        {"COALESCE(CAST(NULL AS VARCHAR(3)), 'abcde')", "abcde", S::String, D::String, 5},
        {"COALESCE(NULL, 'ab', 12345)", "ab", S::String, D::String, 11},
        {"CASE NULL WHEN NULL THEN 1 END", "1", S::Integer, D::Integer, 0},
        {"CASE 'a' WHEN 'A' THEN 1 END", "1", S::Integer, D::Integer, 0},
        {"CASE 2 WHEN 1 THEN 'x' WHEN 2 THEN 'yy' ELSE 'zzz' END", "yy", S::String, D::String, 3},
        {"CASE 3 WHEN 1 THEN 'x' ELSE 'zzz' END", "zzz", S::String, D::String, 3},
        {"CASE 3 WHEN 1 THEN 'x' END", kNull, S::None, D::String, 1},
        {"CASE 1 WHEN 1 THEN 'abc' ELSE 12345 END", "abc", S::String, D::String, 11},
        {"CASE WHEN 1 = 2 THEN 'a' WHEN 2 = 2 THEN 'b' END", "b", S::String, D::String, 1},
        {"CASE WHEN 1 = 2 THEN 'a' ELSE 'c' END", "c", S::String, D::String, 1},
        // An unknown condition is not true: the next branch is tried.
        {"CASE WHEN CAST(NULL AS BOOLEAN) THEN 1 ELSE 2 END", "2", S::Integer, D::Integer, 0},
        {"CASE WHEN CAST(NULL AS BOOLEAN) THEN 1 WHEN 1 < 2 THEN 3 END", "3", S::Integer,
         D::Integer, 0},
        {"CASE WHEN 'x' LIKE 'x%' THEN 2.5 ELSE 1 END", "2.5", S::Float, D::Float, 0},
    });
}

TEST_F(ExpressionFunctions, CaseAndCoalesceErrors) {
    // Simple CASE (with a selector) raises codes 30468 to 30472, and searched CASE raises 30474 to
    // 30478. A missing END raises 30478 or 30472 whether or not ELSE came before it.
    ExpectEngineErrors({
        {"COALESCE 1", 20275, "Token '(' expected, but '1' found at line 1, column 10"},
        {"COALESCE()", 20276, "COALESCE arguments are missing at line 1, column 10"},
        {"COALESCE(1,)", 20276, "COALESCE arguments are missing at line 1, column 12"},
        {"CASE WHEN THEN 1 END", 30474,
         "Search Condition for CASE function expected, but 'THEN' found at line 1, column 11"},
        {"CASE WHEN 1 = 1 1 END", 30475,
         "Token 'THEN' expected, but '1' found at line 1, column 17"},
        {"CASE WHEN 1 = 1 THEN END", 30476,
         "When Expression for CASE function expected, but 'END' found at line 1, column 22"},
        {"CASE WHEN 1 = 1 THEN 1 ELSE END", 30477,
         "'Else Result Expression' for CASE function expected, but 'END' found at line 1, column "
         "29"},
        {"CASE WHEN 1 = 1 THEN 1", 30478, nullptr},
        {"CASE WHEN 1 = 1 THEN 1 ELSE 2", 30478, nullptr},
        {"CASE 1 THEN 1 END", 30468, "Token 'WHEN' expected, but 'THEN' found at line 1, column 8"},
        {"CASE 1 WHEN THEN 1 END", 30469, nullptr},
        {"CASE 1 WHEN 1 2 END", 30470, "Token 'THEN' expected, but '2' found at line 1, column 15"},
        {"CASE 1 WHEN 1 THEN END", 30469, nullptr},
        {"CASE 1 WHEN 1 THEN 2 ELSE END", 30471, nullptr},
        {"CASE 1 WHEN 1 THEN 2", 30472, nullptr},
    });
}

// ---- ROWNUM, MIMETOBIN, LASTAUTOINC ----------------------------------------------------------

TEST_F(ExpressionFunctions, RowNumCountsEvaluations) {
    // Each Value call on the same compiled ROWNUM raises the count by one, starting at 1.
    Compiled compiled("ROWNUM");
    EXPECT_EQ(compiled.Type(), D::Integer);
    for (int row = 1; row <= 3; ++row) EXPECT_EQ(compiled.Value().GetAsInteger(), row);
    // Each compiled statement counts on its own.
    EXPECT_EQ(Compiled("ROWNUM * 10").Value().GetAsInteger(), 10);
}

TEST_F(ExpressionFunctions, MimeToBinDecodesBytes) {
    // The argument is Base64. 'SGVsbG8=' gives the five bytes "Hello", held in String storage
    // while the node reports size 0.
    Compiled hello("MIMETOBIN('SGVsbG8=')");
    EXPECT_EQ(hello.Type(), D::String);
    EXPECT_EQ(hello.Size(), 0);
    EXPECT_EQ(hello.Value().StorageType(), S::String);
    EXPECT_EQ(hello.Value().GetAsString(), "Hello");
    // Zero bytes are kept: the size counts every byte and one terminating zero.
    Compiled binary("MIMETOBIN('AAEC/w==')");
    TZEBVariant& value = binary.Value();
    // 'AAEC/w==' decodes to four bytes including a zero byte, and the value's size 5 counts the
    // terminating zero as well.
    ASSERT_EQ(value.Size(), 5);
    EXPECT_EQ(std::string(static_cast<const char*>(value.Data()), 5),
              std::string("\x00\x01\x02\xFF\x00", 5));
    // An empty argument gives NULL, not an empty value.
    EXPECT_TRUE(Compiled("MIMETOBIN('')").Value().IsNull());
    ExpectEngineErrors({
        {"MIMETOBIN 'x'", 30479, "Token '(' expected, but 'x' found at line 1, column 11"},
        {"MIMETOBIN(5)", 30480,
         "String argument expected for function 'MimeToBin()', but '5' found at line 1, column 11"},
        {"MIMETOBIN('AA' 'BB')", 30481, "Token ')' expected, but 'BB' found at line 1, column 16"},
    });
}

// Field names are matched with SameAnsiText, so the query's "id" and "BigId" find ID and BIGID.
// Any other name gives D::None, which compilation reports as 30337 "Field ... not found".
class FakeAutoincTable final : public TZEBAutoincTable {
  public:
    explicit FakeAutoincTable(std::int64_t* last_value) : last_value_(last_value) {}
    TZEBDataType FindFieldDataType(std::string_view field_name) override {
        if (SameAnsiText(field_name, "ID")) return D::AutoInc;
        if (SameAnsiText(field_name, "BIGID")) return D::AutoIncLargeInt;
        return D::None;
    }
    // Reads through the opener's pointer, so a change to opener.last_value is seen by tables
    // already opened.
    std::int64_t GetLastAutoincValue(std::string_view) override { return *last_value_; }

  private:
    std::int64_t* last_value_;
};

class FakeAutoincOpener final : public TZEBAutoincTableOpener {
  public:
    std::unique_ptr<TZEBAutoincTable> Open(std::string_view database_name,
                                           std::string_view table_name, bool in_memory) override {
        // Records "database/table", with " memory" when the table is an in-memory one. The texts
        // here name no database, so every entry begins with "/".
        opened.push_back(std::string(database_name) + "/" + std::string(table_name) +
                         (in_memory ? " memory" : ""));
        return std::make_unique<FakeAutoincTable>(&last_value);
    }
    std::vector<std::string> opened;
    std::int64_t last_value = 41;
};

TEST_F(ExpressionFunctions, LastAutoincReadsTheTable) {
    FakeAutoincOpener opener;
    // The opener is global state and stays installed until the reset further down, which the later
    // error checks depend on.
    SetAutoincTableOpener(&opener);
    // The compiler only asks whether a query runs the expression.
    int query_stand_in = 0;
    auto* query = reinterpret_cast<TZEBSQLQuery*>(&query_stand_in);
    {
        Compiled compiled("LASTAUTOINC(Werte, id)", nullptr, query);
        EXPECT_EQ(compiled.Type(), D::AutoInc);
        // Each evaluation asks the table again: 41 first, then 5000000000 after the change,
        // without recompiling.
        EXPECT_EQ(compiled.Value().GetAsLargeInt(), 41);
        opener.last_value = 5000000000;
        EXPECT_EQ(compiled.Value().GetAsLargeInt(), 5000000000);
        Compiled memory("LASTAUTOINC(Werte MEMORY, BigId)", nullptr, query);
        EXPECT_EQ(memory.Type(), D::AutoIncLargeInt);
        // The memory expression is never evaluated, yet its table is listed. The first expression,
        // evaluated twice, is listed once. So a table is opened once per compiled expression, at
        // compile time.
        EXPECT_EQ(opener.opened, (std::vector<std::string>{"/Werte", "/Werte memory"}));
    }
    ExpectEngineErrors(
        {
            {"LASTAUTOINC(Werte, Name)", 30337, "Field 'Name' not found"},
            {"LASTAUTOINC Werte", 30086,
             "Token '(' expected, but 'Werte' found at line 1, column 13"},
            {"LASTAUTOINC(Werte ID)", 30334,
             "Token ',' expected, but 'ID' found at line 1, column 19"},
            {"LASTAUTOINC(Werte, ID X)", 30089,
             "Token ')' expected, but 'X' found at line 1, column 23"},
        },
        query);
    // With no opener installed, the same text raises 30035 instead of opening a table.
    SetAutoincTableOpener(nullptr);
    ExpectEngineErrors({{"LASTAUTOINC(Werte, ID)", 30035, "Not implemented yet"}}, query);
    // A filter or a default value has no query to open the table for.
    ExpectEngineErrors({{"LASTAUTOINC(Werte, ID)", 30065, nullptr}});
}

// ---- Compile errors of the function forms ------------------------------------------------------

TEST_F(ExpressionFunctions, FunctionFormErrors) {
    // Each function has its own run of codes for the steps of its form: a missing '(', a missing
    // first argument, a missing separator, a missing later argument, and a missing ')'. Messages
    // give the column of the token found. The codes do not always follow the order of those steps:
    // POWER's leftover-token code 20266 lies below its separator code 20267.
    ExpectEngineErrors({
        {"UPPER 'a'", 30090, "Token '(' expected, but 'a' found at line 1, column 7"},
        {"UPPER('a' 'b')", 30091, "Token ')' expected, but 'b' found at line 1, column 11"},
        {"UPPER()", 30092,
         "String argument expected for function 'UPPER', but ')' found at line 1, column 7"},
        {"RTRIM()", 30092,
         "String argument expected for function 'RTRIM', but ')' found at line 1, column 7"},
        {"TOSTRING NOW", 30093, nullptr},
        {"TOSTRING(, 'YYYY')", 30094,
         "Argument expected for function 'TOSTRING' at line 1, column 10"},
        {"TOSTRING(NOW 'YYYY')", 30095,
         "Token ',' expected, but 'YYYY' found at line 1, column 14"},
        {"TOSTRING(NOW, 'YYYY' 1)", 30097, nullptr},
        {"SUBSTRING 'a'", 30098, nullptr},
        {"SUBSTRING(, 1)", 30099,
         "Argument expected for function 'SUBSTRING' at line 1, column 11"},
        {"SUBSTRING('a' 1)", 30100,
         "Token ',' or 'from' expected, but '1' found at line 1, column 15"},
        {"SUBSTRING('a', )", 30101, nullptr},
        {"SUBSTRING('a', 1 2)", 30103,
         "Token ')' or ',' or 'FOR' expected, but '2' found at line 1, column 18"},
        {"SUBSTRING('a', 1, 2 3)", 30104, nullptr},
        {"POS 'a'", 30078, nullptr},
        {"POS(, 'a')", 30079, "Argument expected for function 'POS' at line 1, column 5"},
        {"POS('a' 'b')", 30080, "Token ',' or 'IN' expected, but 'b' found at line 1, column 9"},
        {"POS('a', )", 30081, nullptr},
        {"POS('a', 'b' 'c')", 30082, nullptr},
        {"EXTRACT YEAR", 20277, nullptr},
        {"EXTRACT(5 FROM NOW)", 20278,
         "Token 'YEAR or MONTH or DAY or HOUR or MINUTE or SECOND' expected, but '5' found at line "
         "1, column 9"},
        {"EXTRACT(WEEK FROM NOW)", 20278, nullptr},
        {"EXTRACT(SELECT FROM NOW)", 20279, nullptr},
        {"EXTRACT(YEAR IN NOW)", 20280, nullptr},
        {"EXTRACT(YEAR FROM DATE '2004-01-01' 1)", 20282, nullptr},
        {"LENGTH 'a'", 30083, nullptr},
        {"LENGTH('a' 'b')", 30084, nullptr},
        {"LENGTH()", 30085, "Argument expected for function 'LENGTH' at line 1, column 8"},
        {"SQRT 4", 20261, nullptr},
        {"SQRT()", 20262, "Argument expected for function 'SQRT' at line 1, column 6"},
        {"SIN(1 2)", 20263, nullptr},
        {"POWER 2", 20264, nullptr},
        {"POWER(, 2)", 20265, "Argument expected for function 'POWER' at line 1, column 7"},
        {"POWER(2 2)", 20267, "comma (\",\") expected but not found at line 1, column 9"},
        {"POWER(2, )", 20268, nullptr},
        {"POWER(2, 2 3)", 20266, nullptr},
        {"ROUND 2", 30502, nullptr},
        {"ROUND()", 30503, "Argument expected for function 'ROUND' at line 1, column 7"},
        {"ROUND(2, )", 30504, nullptr},
        {"ROUND(2, 1, 'x')", 30505, nullptr},
        {"ROUND(2, 1, SELECT)", 30505, nullptr},
        {"ROUND(2, 1, HALFUP 2)", 30506, nullptr},
        {"TODATE '2004'", 30105, nullptr},
        {"TODATE(, 'YYYY')", 30107, "Argument expected for function 'ToDate' at line 1, column 8"},
        {"TODATE('2004' 'YYYY')", 30108, nullptr},
        {"TODATE('2004', 'YYYY' 'x')", 30106, nullptr},
    });
}

// ---- Nodes outside their codes
// -------------------------------------------------------------------

TEST_F(ExpressionFunctions, NodesRefuseCodesOutsideTheirClass) {
    struct Case {
        std::unique_ptr<TZEBExprNode> node;
        std::int32_t value_code;
        std::int32_t type_code;
    };
    Case cases[3];
    // Each node is built with an operator outside its class. Value and type requests must both
    // raise, each with the class's own code.
    cases[0] = {std::make_unique<TZEBExprNodeNumericCall>(TZEBExprOperator::Upper), 30121, 30121};
    // The date node uses two different codes: 30130 when asked for a value, 30287 when asked for a
    // type.
    cases[1] = {std::make_unique<TZEBExprNodeDateFunction>(TZEBExprOperator::Abs), 30130, 30287};
    cases[2] = {std::make_unique<TZEBExprNodeSystem>(TZEBExprOperator::Abs), 30338, 30338};
    for (Case& c : cases) {
        try {
            c.node->GetValue();
            ADD_FAILURE() << "no error";
        } catch (const EZEBException& e) {
            EXPECT_EQ(e.NativeError(), c.value_code);
        }
        try {
            c.node->GetDataType();
            ADD_FAILURE() << "no error";
        } catch (const EZEBException& e) {
            EXPECT_EQ(e.NativeError(), c.type_code);
        }
    }
    // For the string node only the raise of an EZEBException is checked here, not its code.
    TZEBExprNodeStringCall string_node(TZEBExprOperator::Abs);
    EXPECT_THROW(string_node.GetValue(), EZEBException);
}

}  // namespace
}  // namespace zeb
