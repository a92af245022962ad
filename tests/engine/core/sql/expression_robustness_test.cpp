// Damaged and random texts fed to the lexer and to every entry point of the
// expression compiler, and whatever compiles evaluated over a cursor: each
// text must compile or fail with one of the engine's own errors, never crash,
// trip a sanitizer, escape as a foreign exception or run without end.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/sql/expression.h"
#include "engine/core/sql/sql_lexer.h"
#include "engine/core/sql/sql_reserved_words.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/variant.h"
#include "tests/engine/core/variant_test_support.h"
#include "tests/support/engine/fake_cursor.h"
#include "tests/support/platform/trials.h"

namespace zeb {
namespace {

using namespace zeb::testing;
using testing_support::FakeCursor;
using D = TZEBDataType;

// Filters of the program and expressions of its statements: the material
// the mutations start from.
const char* const kSeeds[] = {
    "Type = 'M'and ParityCode = 'S'or Type = 'X'",
    "(Datum >= '24.12.2004') and (SkalaID <= 'P-17') and SkalaID >= 0",
    "(LaufendeNr >= 3) and (LaufendeNr <= 7) and MainID >= 0",
    "UseThisStep = 'True'",
    "NOT (I = 1 OR S = 'abc') AND B IS NOT UNKNOWN",
    "S LIKE 'ab%' OR S NOT LIKE 'a\\_b%' ESCAPE '\\'",
    "I BETWEEN 1 AND 10 AND F NOT BETWEEN -1.5e3 AND .5",
    "I IN (1, 2 3, NULL) OR S NOT IN ('a', 'b')",
    "UPPER(S) = 'ABC' AND LOWER(C) <> 'x' AND TRIM(S) || LTRIM(S) || RTRIM(S) = ''",
    "SUBSTRING(S FROM 2 FOR 3) = 'bc' OR SUBSTRING(S, 0, 3) = POS('b', S)",
    "POSITION('b' IN S) + LENGTH(S) * 2 - I / 3 > 4",
    "CASE I WHEN 1 THEN 'one' WHEN NULL THEN 'none' ELSE 'many' END = 'one'",
    "CASE WHEN I > 1 THEN F WHEN B THEN 2 ELSE NULL END >= 1",
    "COALESCE(S, WS, 'x') = 'x' AND COALESCE(NULL, 2 3) = 2",
    "CAST(I AS VARCHAR(5)) || 'x' = '1x' AND CAST(NULL, INTEGER) IS NULL",
    "CAST(S AS INTEGER) + CAST(F AS LARGEINT) > CAST('7' AS FLOAT)",
    "D = TODATE('24.12.2004', 'DD.MM.YYYY') OR DT > TODATE(S, 'YYYY-MM-DD HH24:NN:SS')",
    "TOSTRING(DT, 'DD.MM.YYYY HH12:NN AMPM Q RM DY DW DAY MONTH') <> ''",
    "TOSTRING(D FROM '\"Tag\" DDD, D. MON YY') = S",
    "EXTRACT(YEAR FROM D) = 2004 AND EXTRACT(SECOND FROM (NOW)) >= 0",
    "ROUND(F) + ROUND(F, 2) + ROUND(F, -2, HALFUP) + ROUND(F, 1, RNDDOWN) > 0",
    "ABS(I) + ACOS(0.5) + ASIN(0) + ATAN(F) + CEIL(F) + COS(F) + EXP(1) > FLOOR(F)",
    "LOG(F) + POWER(F, 2) + RAND(10) + SIGN(F) + SIN(F) + SQR(I) + SQRT(F) < 1e300",
    "NOW - 1 < CURRENT_TIMESTAMP AND CURRENT_DATE >= DATE '2004-05-06' + 1",
    "CURRENT_TIME > TIME '12:00:00' OR DT < TIMESTAMP '2004-05-06 12:30:00'",
    "SYSDATE - D > 30 AND 'x' - DATE '2004-01-01' IS NULL",
    "MIMETOBIN('SGVsbG8=') = 'Hello' AND MIMETOBIN('***') IS NULL",
    "1 + UPPER(S) = '1ABC' AND 1 + 2 || 'x' = '12x' AND 1 + LENGTH(S) = 4",
    "t.S = 'x' AND [S] = `S` AND \"quoted\" = S",
    "I = 2147483646 OR L = 2147483647 OR L = 99999999999999999999",
    "(I = 1) IS FALSE OR (S = 'a') IS NOT TRUE OR B IS TRUE OR B",
    "W * -I > F AND I - -1 = 2 AND +I = I",
    "M LIKE '%memo%' OR WM = 'wide' OR M || WM <> ''",
    "S = 'abc*' OR S <> '*' OR S > 'a%'",
    "ROWNUM > 0 AND I = ROWNUM",
    "a) (",
    "x = 1.2.3",
    "12abc = 1",
    "'unterminated",
    "-- a comment\nI = 1 /* and more */ AND S = 'x'; I = 2",
    "SELECT I FROM T WHERE I IN (SELECT I FROM U) AND EXISTS (SELECT 1)",
    "COUNT(*) > 1 OR SUM(F) > AVG(I) OR MIN(S) < MAX(DISTINCT S) OR COUNT(DISTINCT I) = 0",
    "LASTAUTOINC(T MEMORY, I) = 1",
    ":p1 = I AND ? = S AND :\"p 2\" = F AND :[p3] IS NULL",
};

// Tokens of the language and things that are almost tokens.
std::vector<std::string> Vocabulary() {
    // The reserved words come first, so that mutations and soups insert keywords the lexer knows.
    std::vector<std::string> words(SQLReservedWords.begin(), SQLReservedWords.end());
    // The extras are the cursor's field names, punctuation, quoted and bracketed names, literals,
    // malformed numbers, comment markers, whitespace, stray bytes and a NUL byte; the NUL is built
    // with std::string(1, '\0') because a "\0" literal converted to std::string would be empty.
    const std::vector<std::string> extras = {"I",
                                             "L",
                                             "W",
                                             "F",
                                             "S",
                                             "C",
                                             "WS",
                                             "D",
                                             "T",
                                             "DT",
                                             "B",
                                             "M",
                                             "WM",
                                             "Type",
                                             "Datum",
                                             "t.S",
                                             "x",
                                             "(",
                                             ")",
                                             ",",
                                             ".",
                                             ";",
                                             "=",
                                             "<>",
                                             "<",
                                             ">",
                                             "<=",
                                             ">=",
                                             "!=",
                                             "+",
                                             "-",
                                             "*",
                                             "/",
                                             "||",
                                             "|",
                                             "?",
                                             ":p1",
                                             ":",
                                             ":'p 2'",
                                             ":[",
                                             "'",
                                             "\"",
                                             "[",
                                             "]",
                                             "`",
                                             "'abc'",
                                             "'a%'",
                                             "'*'",
                                             "''",
                                             "\"dq\"",
                                             "[br]",
                                             "`bq`",
                                             "0",
                                             "1",
                                             "-1",
                                             "2147483647",
                                             "99999999999999999999999",
                                             "1.5",
                                             ".5",
                                             "1e5",
                                             "1E-5",
                                             "1e",
                                             "1e999",
                                             "1.2.3",
                                             "'2004-05-06'",
                                             "'12:30:00'",
                                             "'DD.MM.YYYY'",
                                             "'YYYY-MM-DD HH24:NN:SS'",
                                             "'AMPM'",
                                             "'SGVsbG8='",
                                             "--",
                                             "/*",
                                             "*/",
                                             "\n",
                                             "\t",
                                             "\r",
                                             "\\",
                                             "@",
                                             "#",
                                             "$",
                                             "\x80",
                                             "\xff",
                                             std::string(1, '\0')};
    // Word() picks uniformly over this combined list, so an entry that appears twice is drawn
    // twice as often.
    words.insert(words.end(), extras.begin(), extras.end());
    return words;
}

// Holds one cursor with two records and one parameter list for every text; Feed runs each entry
// point under Guard, and Failures() collects every outcome that was neither a result nor an engine
// error.
class RobustnessRun {
  public:
    // The cursor has a field of each data type the language reads, plus the names the seed filters
    // use, so that seeds resolve their names instead of failing on unknown fields.
    RobustnessRun()
        : cursor_{{"I", D::Integer},
                  {"L", D::LargeInt},
                  {"W", D::Word},
                  {"F", D::Float},
                  {"S", D::String, 20},
                  {"C", D::Char, 5},
                  {"WS", D::WideString, 10},
                  {"D", D::Date},
                  {"T", D::Time},
                  {"DT", D::DateTime},
                  {"B", D::Logical},
                  {"M", D::Memo},
                  {"WM", D::WideMemo},
                  {"Type", D::String, 4},
                  {"ParityCode", D::String, 4},
                  {"Datum", D::Date},
                  {"SkalaID", D::String, 10},
                  {"LaufendeNr", D::Integer},
                  {"MainID", D::Integer},
                  {"UseThisStep", D::String, 8},
                  {"x", D::Integer}} {
        // The full record holds values at the edges of their types: L the smallest 64-bit integer,
        // W the largest 16-bit word, x the smallest 32-bit integer, and DT at 86399999 ms, one
        // millisecond before midnight. ParityCode, SkalaID, LaufendeNr, MainID and UseThisStep are
        // never set here.
        full_ = cursor_.NewRecord();
        cursor_.Set(full_, "I", Int(3));
        cursor_.Set(full_, "L", Large(-9223372036854775807LL - 1));
        cursor_.Set(full_, "W", Word(65535));
        cursor_.Set(full_, "F", Dbl(2.675));
        cursor_.Set(full_, "S", Str("abc"));
        cursor_.Set(full_, "C", Str("x"));
        cursor_.Set(full_, "WS", Wide(u"wide"));
        cursor_.Set(full_, "D", Day(kMay6th2004));
        cursor_.Set(full_, "T", Ms(45000000));
        cursor_.Set(full_, "DT", Stamp(kMay6th2004, 86399999));
        cursor_.Set(full_, "B", Bool(true));
        cursor_.SetBlob(full_, "M", "a memo");
        // Eight bytes, w, i, d and e each followed by a zero byte; the explicit length keeps the
        // embedded zeros, where the char* constructor would stop at the first one.
        cursor_.SetBlob(full_, "WM", std::string("w\0i\0d\0e\0", 8));
        cursor_.Set(full_, "Type", Str("M"));
        cursor_.Set(full_, "Datum", Day(1));
        cursor_.Set(full_, "x", Int(-2147483647 - 1));
        // Created with no Set calls, so evaluation also meets the all-NULL case.
        empty_ = cursor_.NewRecord();  // every field NULL

        // p1 is an integer 7 and p2 is a string named with a space, matching the :p1 and :"p 2"
        // forms in the seeds; p3 is given a name and nothing else.
        TZEBSQLParam& p1 = params_.AddParam();
        p1.Name = "p1";
        p1.Reset(TZEBStorageType::Integer);
        p1.SetAsInteger(7);
        TZEBSQLParam& p2 = params_.AddParam();
        p2.Name = "p 2";
        p2.Reset(TZEBStorageType::String);
        p2.SetAsString("x");
        TZEBSQLParam& p3 = params_.AddParam();
        p3.Name = "p3";
    }

    // Every entry point over one text; an outcome that is neither success
    // nor an engine error is kept in Failures().
    void Feed(const std::string& text) {
        // Reads every token of every command; a text with ';' holds several commands, so the outer
        // loop runs until NextCommand reports no more.
        Guard(text, "lexer", [&] {
            TZEBLexer lexer(text, &params_);
            while (lexer.NextCommand()) {
                TToken token;
                while (lexer.GetNextToken(token)) {
                }
            }
        });
        // The two partial flags both take partial_, which alternates from text to text.
        Guard(text, "filter", [&] {
            TZEBExpression expression;
            expression.ParseFilter(&cursor_, text, partial_, partial_);
            Evaluate(expression);
        });
        // The lexer carries params_, so parameter references can bind; a text with no command at
        // all is skipped rather than compiled.
        Guard(text, "condition with parameters", [&] {
            TZEBLexer lexer(text, &params_);
            if (!lexer.NextCommand()) return;
            TZEBExpression expression;
            expression.Cursor = &cursor_;
            expression.ParseCondition(nullptr, lexer);
            Evaluate(expression);
        });
        // The same text is also tried as a stored default value, given as a string variant.
        Guard(text, "value", [&] {
            TZEBExpression expression;
            if (expression.ParseValueText(text) && expression.Root) Evaluate(expression);
            IsExpressionDefaultValue(Str(text));
        });
        // ParseValue can return with no tree, so evaluation runs only when Root is set.
        Guard(text, "value over the cursor", [&] {
            TZEBLexer lexer(text, &params_);
            if (!lexer.NextCommand()) return;
            TZEBExpression expression;
            expression.Cursor = &cursor_;
            expression.ParseValue(nullptr, lexer);
            if (expression.Root) Evaluate(expression);
        });
        // The names are the text up to its first space, '=' or '('; with none of these,
        // find_first_of gives npos and substr keeps the whole text. For example, "UPPER(S) =
        // 'ABC'" gives "UPPER". The second call passes the whole text as names with a two-element
        // value array.
        Guard(text, "locate", [&] {
            TZEBExpression expression;
            const std::string names = text.substr(0, text.find_first_of(" =("));
            expression.ParseForLocate(&cursor_, names, rtl::Variant(text), partial_, partial_);
            Evaluate(expression);
            expression.ParseForLocate(&cursor_, text,
                                      rtl::VarArrayOf({rtl::Variant(3), rtl::Variant(text)}), false,
                                      true);
            Evaluate(expression);
        });
        // Flipping after each text makes consecutive texts alternate between the two flag
        // settings.
        partial_ = !partial_;
    }

    const std::vector<std::string>& Failures() const { return failures_; }

  private:
    // The engine error is caught first, so it is never recorded even if its type also derives from
    // std::exception; an exception of any other type leaves Feed and reaches the test framework.
    template <typename Action>
    void Guard(const std::string& text, const char* what, Action action) {
        try {
            action();
        } catch (const rtl::Exception&) {
            // An engine error is a proper answer to a damaged text.
        } catch (const std::exception& e) {
            failures_.push_back(std::string(what) + ": " + e.what() + " for: " + text);
        }
    }

    // Each phase has its own try, so an engine error in one phase does not skip the phases after
    // it.
    void Evaluate(TZEBExpression& expression) {
        // Both records and both GetValue flags, so every tree is read once over set values and
        // once over NULLs.
        for (void* record : {full_, empty_}) {
            try {
                expression.SetRecordBuffer(record, 0);
                expression.GetValue(true);
                expression.GetValue(false);
            } catch (const rtl::Exception&) {
            }
        }
        // The type and size are asked first, and the tree is evaluated again afterwards.
        try {
            expression.GetDataType();
            expression.GetDataSize();
            // Sizing may wrap operands in casts; the tree must still evaluate.
            expression.GetValue(true);
        } catch (const rtl::Exception&) {
        }
        // Runs the aggregate cycle of reset, accumulate and read, whether or not the tree has
        // aggregates.
        try {
            expression.HasAggregates();
            expression.ResetAggregates();
            expression.AccumulateAggregates();
            expression.GetValue(true);
        } catch (const rtl::Exception&) {
        }
    }

    // The fake cursor whose fields the filters and locates read.
    FakeCursor cursor_;
    // Record buffers returned by NewRecord; the expressions are pointed at them through
    // SetRecordBuffer.
    void* full_ = nullptr;
    void* empty_ = nullptr;
    // Passed to every lexer, so texts with parameters resolve against p1, p2 and p3.
    TZEBSQLParams params_;
    // Toggled by Feed after each text.
    bool partial_ = false;
    // One line per foreign exception, naming the entry point and the text.
    std::vector<std::string> failures_;
};

// Generates every random text from one mt19937 seeded in the constructor, so a given seed always
// yields the same sequence of texts.
class TextMaker {
  public:
    explicit TextMaker(std::uint32_t seed) : random_(seed), words_(Vocabulary()) {}

    // Takes the raw mt19937 output modulo n. The engine's sequence is fixed by the C++ standard,
    // while the library distributions are not. For n == 0 it returns 0, which avoids a division by
    // zero when a text is empty.
    std::size_t Below(std::size_t n) {
        // The engine's output alone, so that the texts are the same with every
        // standard library.
        return n == 0 ? 0 : static_cast<std::size_t>(random_() % n);
    }

    const std::string& Word() { return words_[Below(words_.size())]; }

    // std::size counts the seed array at compile time, so a new seed is drawn without further
    // changes.
    std::string Seed() { return kSeeds[Below(std::size(kSeeds))]; }

    // One to four edits of a real text.
    std::string Mutated() {
        // Each mutation starts from one real seed.
        std::string text = Seed();
        const std::size_t edits = 1 + Below(4);
        for (std::size_t e = 0; e < edits; ++e) {
            // at may equal the size, so inserts can append. An erase at the end removes nothing,
            // and erase clamps a count that runs past the end.
            const std::size_t at = Below(text.size() + 1);
            switch (Below(7)) {
                case 0:
                    text.erase(at, 1 + Below(8));
                    break;
                case 1:
                    text.insert(at, Word());
                    break;
                case 2:
                    text.insert(at, " " + Word() + " ");
                    break;
                case 3:
                    // Any byte value can replace the character, including zero and bytes above
                    // 127.
                    if (at < text.size()) text[at] = static_cast<char>(Below(256));
                    break;
                case 4:
                    // Copies a slice of the text itself into it, up to 20 characters; on an empty
                    // text Below(0) gives 0 and substr yields an empty string.
                    text.insert(at, text.substr(Below(text.size()), 1 + Below(20)));
                    break;
                case 5:
                    // Truncates at the chosen position, which can leave a quote, comment or
                    // parenthesis open.
                    text.resize(at);
                    break;
                default:
                    // The remaining draw inserts a whole second seed inside the text.
                    text.insert(at, Seed());
                    break;
            }
        }
        return text;
    }

    // Joins 1 to 30 vocabulary words. A space follows only two draws in three, so neighbours often
    // fuse into new tokens, as "-" and "-" fuse into a "--" comment.
    std::string Soup() {
        std::string text;
        const std::size_t count = 1 + Below(30);
        for (std::size_t i = 0; i < count; ++i) {
            text += Word();
            if (Below(3) != 0) text += ' ';
        }
        return text;
    }

    // Nesting around a real text, balanced or not: mostly shallow, sometimes
    // beyond what the compiler accepts.
    std::string Nested() {
        // One roll in 50 nests 100 to 249 deep, two in 50 nest 250 to 399, and the other 47 nest 1
        // to 40.
        const std::size_t roll = Below(50);
        const std::size_t depth = roll == 0  ? 100 + Below(150)
                                  : roll < 3 ? 250 + Below(150)
                                             : 1 + Below(40);
        std::string open;
        std::string close;
        // NOT and unary minus have no closer, so for them the closing count below changes nothing.
        switch (Below(6)) {
            case 0:
                open = "(";
                close = ")";
                break;
            case 1:
                open = "NOT ";
                break;
            case 2:
                open = "- ";
                break;
            case 3:
                open = "UPPER(";
                close = ")";
                break;
            case 4:
                open = "CASE WHEN TRUE THEN ";
                close = " END";
                break;
            default:
                open = "COALESCE(";
                close = ", 1)";
                break;
        }
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += open;
        // The core is a whole seed or the bare field I, each half the time.
        text += Below(2) == 0 ? Seed() : std::string("I");
        // One text in four gets between zero and depth + 1 closers, so it can end one closer
        // short, several short, or one too many.
        const std::size_t closing = Below(4) == 0 ? Below(depth + 2) : depth;
        for (std::size_t i = 0; i < closing; ++i) text += close;
        if (Below(2) == 0) text += " = 1";
        return text;
    }

    std::string Long() {
        switch (Below(4)) {
            case 0:
                return "S = '" + std::string(20000 + Below(50000), 'x') + "'";
            case 1: {
                std::string text = "I = 0";
                const std::size_t count = 100 + Below(500);
                const char* joint = Below(2) == 0 ? " or I = " : " and I <> ";
                // Starting at 1 adds count - 1 terms, so with the leading "I = 0" the chain has
                // count comparisons.
                for (std::size_t i = 1; i < count; ++i) text += joint + std::to_string(i);
                return text;
            }
            case 2: {
                std::string text = "S";
                const std::size_t count = 100 + Below(200);
                const char* sign = Below(2) == 0 ? " || 'y'" : " + I";
                for (std::size_t i = 0; i < count; ++i) text += sign;
                return text + " <> ''";
            }
            default: {
                std::string text;
                const std::size_t count = 20 + Below(100);
                for (std::size_t i = 0; i < count; ++i)
                    text += Seed() + (Below(2) ? " AND " : " ; ");
                return text;
            }
        }
    }

  private:
    std::mt19937 random_;
    std::vector<std::string> words_;
};

// Feeds every seed, then the generated texts, through every entry point, and fails for each
// foreign exception that was recorded.
TEST(ExpressionRobustness, DamagedAndRandomTextsGiveResultsOrEngineErrors) {
    RobustnessRun run;
    // A fixed seed makes each run produce the same texts, so a failure can be reproduced.
    TextMaker maker(20040506);
    // The seeds are first fed unchanged, so the texts the mutations start from are checked
    // themselves.
    for (const char* seed : kSeeds) run.Feed(seed);
    // The number of generated texts comes from testing_support::Trials, which is given 3000.
    for (int i = 0, n = testing_support::Trials(3000); i < n; ++i) {
        std::string text;
        // In each hundred texts, 59 are mutated seeds (i % 10 from 0 to 4, plus 9 out of 10 of the
        // nines), 30 are soups, 10 are nested, and one is long (i % 100 == 9).
        switch (i % 10) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
                text = maker.Mutated();
                break;
            case 5:
            case 6:
            case 7:
                text = maker.Soup();
                break;
            case 8:
                text = maker.Nested();
                break;
            default:
                text = i % 100 == 9 ? maker.Long() : maker.Mutated();
                break;
        }
        run.Feed(text);
    }
    // Failures are reported after the loop, each on its own, so one bad text does not hide the
    // ones after it.
    for (const std::string& failure : run.Failures()) ADD_FAILURE() << failure;
}

}  // namespace
}  // namespace zeb
