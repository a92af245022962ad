// The expression functions and operators against SQLite, an independent
// implementation, over a few thousand generated inputs where the two
// dialects mean the same thing.
//
// Known differences of this dialect, kept out of the generated inputs:
// - An empty text is NULL here (TRIM of blanks, SUBSTRING past the end);
//   SQLite keeps ''.
// - SUBSTRING with a start below 1 counts from 1 without shortening the
//   length, and a negative length gives the empty text; SQLite counts
//   positions left of the text and takes characters before the start.
// - ROUND(x) rounds half to even; SQLite's round() rounds half away from
//   zero, which ROUND(x, n, HALFUP) matches (decimal ties such as 2.675
//   included).
// - CEIL, FLOOR and ROUND(x) give integers (LARGEINT) here, REAL in SQLite:
//   they are compared as numbers.
// - UPPER and LOWER map the letters of Windows-1252 here (ä and Ä), SQLite
//   only ASCII; TRIM removes control characters here, SQLite only blanks.
// - An integer result its type cannot hold raises here; SQLite turns to
//   REAL. The operands stay small enough for neither to happen.
// - LOG is the natural logarithm (SQLite's ln); POS(needle, text) is
//   instr(text, needle).
// - Domain errors and overflow raise here; SQLite answers NULL.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/sql/expression.h"
#include "engine/core/sql/expression_functions.h"
#include "engine/core/sql/sql_lexer.h"
#include "platform/rtl/format_settings.h"

namespace zeb {
namespace {

using S = TZEBStorageType;

// NULL, an integer, a real or a text.
using Outcome = std::variant<std::monostate, std::int64_t, double, std::string>;

std::string Describe(const Outcome& outcome) {
    if (std::holds_alternative<std::monostate>(outcome)) return "NULL";
    if (const auto* i = std::get_if<std::int64_t>(&outcome)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&outcome)) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", *d);
        return text;
    }
    return "'" + std::get<std::string>(outcome) + "'";
}

class SqliteReference {
  public:
    SqliteReference() {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK)
            throw std::runtime_error("cannot open SQLite");
    }
    ~SqliteReference() { sqlite3_close(db_); }
    SqliteReference(const SqliteReference&) = delete;
    SqliteReference& operator=(const SqliteReference&) = delete;

    Outcome Evaluate(const std::string& expression) {
        const std::string sql = "SELECT " + expression;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error("SQLite: " + std::string(sqlite3_errmsg(db_)) + " in " + sql);
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(statement, sqlite3_finalize);
        if (sqlite3_step(statement) != SQLITE_ROW)
            throw std::runtime_error("SQLite: no row for " + sql);
        switch (sqlite3_column_type(statement, 0)) {
            case SQLITE_INTEGER:
                return static_cast<std::int64_t>(sqlite3_column_int64(statement, 0));
            case SQLITE_FLOAT:
                return sqlite3_column_double(statement, 0);
            case SQLITE_TEXT:
                return std::string(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            default:
                return std::monostate{};
        }
    }

  private:
    sqlite3* db_ = nullptr;
};

Outcome EvaluateOurs(const std::string& text) {
    TZEBLexer lexer(text, nullptr);
    lexer.NextCommand();
    TZEBExpression expression;
    expression.ParseValue(nullptr, lexer);
    if (!expression.Root || lexer.CurrentToken() != nullptr)
        throw std::runtime_error("does not compile: " + text);
    const TZEBVariant& value = *expression.GetValue(true);
    if (value.IsNull()) return std::monostate{};
    const S type = value.StorageType();
    if (IsStringStorageType(type)) return value.GetAsString();
    if (type >= S::ShortInt && type <= S::Cardinal) return value.GetAsLargeInt();
    if (type == S::Logical) return std::int64_t{value.GetAsBoolean() ? 1 : 0};
    return value.GetAsDouble();
}

bool Agree(const Outcome& ours, const Outcome& theirs) {
    if (ours.index() == theirs.index() && !std::holds_alternative<double>(ours))
        return ours == theirs;
    // Numbers meet as numbers: CEIL and FLOOR are integers here, REAL there.
    auto number = [](const Outcome& o) -> std::optional<double> {
        if (const auto* i = std::get_if<std::int64_t>(&o)) return static_cast<double>(*i);
        if (const auto* d = std::get_if<double>(&o)) return *d;
        return std::nullopt;
    };
    const std::optional<double> a = number(ours);
    const std::optional<double> b = number(theirs);
    if (!a || !b) return false;
    if (*a == *b) return true;
    // The same libm functions, reached by different roads, may differ in
    // the last place.
    return std::fabs(*a - *b) <= 4 * std::numeric_limits<double>::epsilon() * std::fabs(*b);
}

class Generator {
  public:
    explicit Generator(std::uint32_t seed) : random_(seed) {}

    int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    double Real(double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random_);
    }

    // A text of 1 to 10 characters that neither dialect can read as empty.
    std::string Text() {
        static constexpr char kAlphabet[] = "abcdeXYZ019-_.  ";
        std::string text;
        const int length = Int(1, 10);
        for (int i = 0; i < length; ++i) text += kAlphabet[Int(0, sizeof kAlphabet - 2)];
        if (text.find_first_not_of(' ') == std::string::npos) text.back() = 'q';
        return text;
    }

    static std::string Quoted(const std::string& text) { return "'" + text + "'"; }

    // A real in fixed notation with every digit needed to read it back exactly.
    static std::string Literal(double value) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17f", value);
        return text;
    }

  private:
    std::mt19937 random_;
};

struct Pair {
    std::string ours;
    std::string sqlite;
};

std::vector<Pair> GenerateCases(Generator& g) {
    std::vector<Pair> cases;
    auto same = [&](const std::string& text) { cases.push_back({text, text}); };
    for (int round = 0; round < 250; ++round) {
        const std::string s = Generator::Quoted(g.Text());
        const std::string t = g.Text();
        same("UPPER(" + s + ")");
        same("LOWER(" + s + ")");
        same("LENGTH(" + s + ")");
        same(s + " || " + Generator::Quoted(t));
        // Texts of blanks only are left out: they trim to the empty text.
        const std::string padded = Generator::Quoted("  " + t + " ");
        if (t.find_first_not_of(' ') != std::string::npos) {
            same("TRIM(" + padded + ")");
            same("LTRIM(" + padded + ")");
            same("RTRIM(" + padded + ")");
        }
        const int start = g.Int(1, 10);
        const int count = g.Int(1, 10);
        if (start <= static_cast<int>(s.size()) - 2) {
            cases.push_back({"SUBSTRING(" + s + ", " + std::to_string(start) + ", " +
                                 std::to_string(count) + ")",
                             "substr(" + s + ", " + std::to_string(start) + ", " +
                                 std::to_string(count) + ")"});
            cases.push_back({"SUBSTRING(" + s + " FROM " + std::to_string(start) + ")",
                             "substr(" + s + ", " + std::to_string(start) + ")"});
        }
        const std::string needle =
            g.Int(0, 1) == 0
                ? Generator::Quoted(s.substr(1 + g.Int(0, static_cast<int>(s.size()) - 3), 1))
                : Generator::Quoted(g.Text());
        cases.push_back({"POS(" + needle + ", " + s + ")", "instr(" + s + ", " + needle + ")"});

        const int a = g.Int(-40000, 40000);
        const int b = g.Int(-40000, 40000);
        const std::string sa = std::to_string(a);
        const std::string sb = "(" + std::to_string(b) + ")";
        same(sa + " + " + sb);
        same(sa + " - " + sb);
        same(sa + " * " + sb);
        if (b != 0) same(sa + " / " + sb);
        same("ABS(" + sa + ")");
        same("SIGN(" + sa + ")");
        same("COALESCE(NULL, " + sa + ", 1)");
        same("CASE WHEN " + sa + " > " + sb + " THEN 'x' ELSE 'y' END");
        same("CASE " + std::to_string(a % 3) +
             " WHEN 0 THEN 'zero' WHEN 1 THEN 'one' ELSE 'other' END");

        const double x = g.Real(0.001, 700);
        const double y = g.Real(-5, 5);
        const double unit = g.Real(-1, 1);
        const std::string lx = Generator::Literal(x);
        const std::string ly = Generator::Literal(std::fabs(y));
        const std::string lu = Generator::Literal(std::fabs(unit));
        same("SQRT(" + lx + ")");
        same("EXP(" + Generator::Literal(x / 20) + ")");
        cases.push_back({"LOG(" + lx + ")", "ln(" + lx + ")"});
        same("SIN(" + lx + ")");
        same("COS(" + lx + ")");
        same("ATAN(" + lx + ")");
        same("ACOS(" + lu + ")");
        same("ASIN(" + lu + ")");
        same("POWER(" + lx + ", " + ly + ")");
        same("CEIL(" + lx + ")");
        same("FLOOR(" + lx + ")");
        same("CEIL(-" + lx + ")");
        same("FLOOR(-" + lx + ")");
        same(lx + " / " + Generator::Literal(g.Real(0.5, 50)));
        same(lx + " * " + ly);

        // Three decimals rounded to fewer; every tenth one a decimal tie
        // (2.675 to 2 places), which both round as its decimal digits say.
        const int digits = g.Int(0, 2);
        const int scale = digits == 0 ? 1000 : digits == 1 ? 100 : 10;
        int thousandths = g.Int(-200000, 200000);
        if (round % 10 == 0)
            thousandths = thousandths / scale * scale + (thousandths < 0 ? -scale : scale) / 2;
        char value[32];
        std::snprintf(value, sizeof value, "%.3f", thousandths / 1000.0);
        cases.push_back(
            {"ROUND(" + std::string(value) + ", " + std::to_string(digits) + ", HALFUP)",
             "round(" + std::string(value) + ", " + std::to_string(digits) + ")"});
    }
    return cases;
}

TEST(ExpressionFunctionsAgainstSqlite, AgreeWhereTheDialectsMeanTheSame) {
    rtl::ScopedFormatSettings english(rtl::FormatSettings::English());
    Generator generator(20040506);
    SqliteReference sqlite;
    const std::vector<Pair> cases = GenerateCases(generator);
    ASSERT_GT(cases.size(), 3000u);
    int disagreements = 0;
    for (const Pair& c : cases) {
        Outcome ours;
        try {
            ours = EvaluateOurs(c.ours);
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.ours << " raised " << e.what();
            continue;
        }
        const Outcome theirs = sqlite.Evaluate(c.sqlite);
        if (!Agree(ours, theirs)) {
            ++disagreements;
            ADD_FAILURE() << c.ours << " gives " << Describe(ours) << ", SQLite " << c.sqlite
                          << " gives " << Describe(theirs);
            if (disagreements > 20) break;
        }
    }
}

// The known differences, shown once each so that a change on either side is
// noticed.
TEST(ExpressionFunctionsAgainstSqlite, KnownDifferencesStayAsListed) {
    rtl::ScopedFormatSettings english(rtl::FormatSettings::English());
    SqliteReference sqlite;
    struct Case {
        const char* ours;
        const char* ours_result;
        const char* sqlite;
        const char* sqlite_result;
    } cases[] = {
        {"TRIM('   ')", "NULL", "trim('   ')", "''"},
        {"SUBSTRING('abcdef', 0, 3)", "'abc'", "substr('abcdef', 0, 3)", "'ab'"},
        {"ROUND(2.5)", "2", "round(2.5)", "3"},
        {"UPPER('\xE4')", "'\xC4'", "upper('\xC3\xA4')", "'\xC3\xA4'"},
        {"CEIL(2.1)", "3", "ceil(2.1)", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ours);
        EXPECT_EQ(Describe(EvaluateOurs(c.ours)), c.ours_result);
        EXPECT_EQ(Describe(sqlite.Evaluate(c.sqlite)), c.sqlite_result);
    }
}

}  // namespace
}  // namespace zeb
