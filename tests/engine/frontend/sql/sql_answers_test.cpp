// Statements and the answers they must give over a few small tables, MEMORY
// and disk: how names are resolved (aliases, enclosing queries, select-list
// aliases), projections through TOP and derived tables, values that do not
// fit their column, and statements that must be refused with a statement
// error. Each table row is a statement and its rows ("v1,v2" per row) or the
// native code it raises.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/engine_error.h"

namespace sql_answers_test {

using testing_support::Kind;
using testing_support::TableDatabase;
using Rows = std::vector<std::string>;

// r1(a, b): (1, 10) (2, 20) (3, 30)
// t(id, a, b): (1, 1, 2) (2, 2, 3) (3, 3, 9)
// u(a, c): (1, 'x') (3, 'y')
// m1(v, s, memo): (5, 'Ab', 'Memo Text')
class SQLAnswers : public ::testing::TestWithParam<Kind> {
  protected:
    SQLAnswers() : db_(GetParam()) {
        query_.SetDatabaseName(db_.DatabaseName());
        for (const char* name : {"r1", "t", "u", "m1", "n1", "bl"}) names_.insert(name);
        Exec("CREATE TABLE r1 (a INTEGER, b INTEGER)");
        Exec("INSERT INTO r1 VALUES (1, 10), (2, 20), (3, 30)");
        Exec("CREATE TABLE t (id INTEGER, a INTEGER, b INTEGER)");
        Exec("INSERT INTO t VALUES (1, 1, 2), (2, 2, 3), (3, 3, 9)");
        Exec("CREATE TABLE u (a INTEGER, c VARCHAR(5))");
        Exec("INSERT INTO u VALUES (1, 'x'), (3, 'y')");
        Exec("CREATE TABLE m1 (v INTEGER, s VARCHAR(5), memo MEMO)");
        Exec("INSERT INTO m1 VALUES (5, 'Ab', 'Memo Text')");
    }
    ~SQLAnswers() override { query_.Disconnect(); }

    // The text with the tables' names as this database has them (MEMORY
    // tables are named uniquely in the process).
    std::string Text(const std::string& text) {
        std::string out;
        std::size_t i = 0;
        while (i < text.size()) {
            const auto word = [&](std::size_t at) {
                return std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_';
            };
            if (!word(i)) {
                out += text[i++];
                continue;
            }
            std::size_t end = i;
            while (end < text.size() && word(end)) ++end;
            const std::string token = text.substr(i, end - i);
            const bool qualified_column = i > 0 && text[i - 1] == '.';
            out += names_.count(token) && !qualified_column ? db_.Table(token) : token;
            i = end;
        }
        return out;
    }
    void Exec(const std::string& text) {
        query_.Close();
        query_.SQL().SetText(Text(text));
        query_.ExecSQL();
    }
    // The rows as "v1,v2,..." (a NULL reads as the empty text).
    Rows Run(const std::string& text) {
        query_.Close();
        query_.SQL().SetText(Text(text));
        query_.Open();
        Rows rows;
        for (query_.First(); !query_.Eof(); query_.Next()) {
            std::string row;
            for (int i = 0; i < query_.FieldCount(); ++i)
                row += (i ? "," : "") + query_.Fields()[i]->AsString();
            rows.push_back(row);
        }
        return rows;
    }
    std::string Header() {
        std::string header;
        for (int i = 0; i < query_.FieldCount(); ++i)
            header += (i ? "," : "") + query_.Fields()[i]->FieldName();
        return header;
    }
    // The native code a statement raises, 0 when it runs; a SELECT is opened.
    std::int32_t Error(const std::string& text, std::string* message = nullptr) {
        query_.Close();
        query_.SQL().SetText(Text(text));
        const bool select = text.rfind("SELECT", 0) == 0;
        return testing_support::EngineErrorCode([&] { select ? query_.Open() : query_.ExecSQL(); },
                                                message);
    }

    struct Answer {
        const char* statement;
        Rows rows;
    };
    void ExpectAnswers(const std::vector<Answer>& answers) {
        for (const Answer& answer : answers) {
            SCOPED_TRACE(answer.statement);
            try {
                EXPECT_EQ(Run(answer.statement), answer.rows);
            } catch (const rtl::Exception& error) {
                ADD_FAILURE() << error.Message();
            }
        }
    }

    TableDatabase db_;
    zeb::TZEBQuery query_;
    std::set<std::string> names_;
};

INSTANTIATE_TEST_SUITE_P(Tables, SQLAnswers, ::testing::Values(Kind::Memory, Kind::Disk),
                         testing_support::KindCaseName);

TEST_P(SQLAnswers, QualifiersBindToTheNearestQueryThatNamesThem) {
    ExpectAnswers({
        // The inner x is r1 again; the outer r1.b is the outer row's.
        {"SELECT a, (SELECT count(*) FROM r1 AS x WHERE x.b < r1.b) FROM r1 ORDER BY a",
         {"1,0", "2,1", "3,2"}},
        {"SELECT a FROM r1 WHERE EXISTS (SELECT * FROM r1 x WHERE x.b = r1.b + 10) ORDER BY a",
         {"1", "2"}},
        {"SELECT a FROM r1 y WHERE 2 = (SELECT count(*) FROM r1 WHERE r1.b <= y.b) ORDER BY a",
         {"2"}},
        // An aliased table still answers to its own name where nothing else does.
        {"SELECT r1.a FROM r1 AS x ORDER BY 1", {"1", "2", "3"}},
        {"SELECT a FROM r1 x WHERE r1.b > 15 ORDER BY a", {"2", "3"}},
    });
    Exec("DELETE FROM t WHERE EXISTS (SELECT * FROM t x WHERE x.b = t.id)");
    EXPECT_EQ(Run("SELECT id FROM t ORDER BY id"), (Rows{"1"}));
}

TEST_P(SQLAnswers, AQualifiedNameIsTheTablesColumnNotASelectListAlias) {
    ExpectAnswers({
        {"SELECT t.b AS a FROM t WHERE t.a = 1", {"2"}},
        {"SELECT t.b AS a FROM t WHERE a = 3", {"3"}},
        {"SELECT t.b AS a, u.c FROM t JOIN u ON t.a = u.a ORDER BY u.c", {"2,x", "9,y"}},
        {"SELECT b AS a FROM t WHERE t.a > 1 ORDER BY 1", {"3", "9"}},
    });
}

TEST_P(SQLAnswers, StarShowsTheColumnsOfItsSource) {
    ExpectAnswers({
        {"SELECT TOP 2 * FROM r1 ORDER BY a DESC", {"3,30", "2,20"}},
        {"SELECT TOP 2 * FROM r1", {"1,10", "2,20"}},
        {"SELECT TOP 1 * FROM (SELECT * FROM u) d ORDER BY a", {"1,x"}},
        {"SELECT * FROM (SELECT a FROM t) d, u WHERE d.a = u.a ORDER BY 1", {"1,1,x", "3,3,y"}},
        {"SELECT * FROM (SELECT b, a FROM t WHERE a < 3) d ORDER BY a", {"2,1", "3,2"}},
    });
    Run("SELECT TOP 2 * FROM t ORDER BY a");
    EXPECT_EQ(Header(), "id,a,b");
    Run("SELECT * FROM (SELECT a FROM t) d, u");
    EXPECT_EQ(Header(), "a,a_1,c");
}

TEST_P(SQLAnswers, ValidStatementsRun) {
    ExpectAnswers({
        {"SELECT a AS z FROM r1 ORDER BY z DESC", {"3", "2", "1"}},
        {"SELECT a AS z, b FROM r1 WHERE b > 10 ORDER BY z", {"2,20", "3,30"}},
        {"SELECT * FROM (SELECT a FROM r1 UNION SELECT a FROM u) d ORDER BY a", {"1", "2", "3"}},
        {"SELECT UPPER(memo), LOWER(memo), TRIM(memo) FROM m1", {"MEMO TEXT,memo text,Memo Text"}},
        {"SELECT v - -2, v + -2, v * -3, -v - -v FROM m1", {"7,3,-15,0"}},
        {"SELECT v FROM m1 WHERE (v - -2) > 3 AND (v + +2) = 7", {"5"}},
        // Correlated sub-selects over the first tables of a join of three.
        {"SELECT r1.a, (SELECT count(*) FROM u WHERE u.a = r1.a) FROM r1, t, m1 "
         "WHERE r1.a = t.id ORDER BY 1",
         {"1,1", "2,0", "3,1"}},
        {"SELECT t.id FROM r1, t, u WHERE r1.a = t.id AND t.a = u.a AND "
         "(EXISTS (SELECT * FROM u x WHERE x.a = r1.a) OR t.id = 0) ORDER BY 1",
         {"1", "3"}},
        {"SELECT r1.a FROM r1 LEFT JOIN t ON r1.a = t.id LEFT JOIN u ON t.a = u.a "
         "WHERE EXISTS (SELECT * FROM t y WHERE y.id = r1.a AND y.b > 2) ORDER BY 1",
         {"2", "3"}},
    });
}

// A table named with a database file lives in that file, also for a query
// over MEMORY: INTO, FROM and CREATE TABLE.
TEST_P(SQLAnswers, StatementsOnATableOfAnotherDatabaseFile) {
    TableDatabase other(Kind::Disk);
    ASSERT_NE(other.Component(), nullptr);
    const std::string file = "\"" + other.Component()->DatabaseFileName() + "\"";
    Exec("SELECT a, b INTO " + file + ".kopie FROM r1 WHERE a > 1");
    // A second run writes the table anew.
    Exec("SELECT a, b INTO " + file + ".kopie FROM r1 WHERE a > 1");
    EXPECT_EQ(Run("SELECT b FROM " + file + ".kopie k ORDER BY b DESC"), (Rows{"30", "20"}));
    Exec("CREATE TABLE " + file + ".leer (x INTEGER)");
    Exec("INSERT INTO " + file + ".leer VALUES (4)");
    EXPECT_EQ(Run("SELECT x FROM " + file + ".leer"), (Rows{"4"}));
    zeb::TZEBTable in_file;
    in_file.SetDatabaseName(other.DatabaseName());
    in_file.SetTableName("leer");
    EXPECT_TRUE(in_file.Exists());
    zeb::TZEBTable copy;
    copy.SetDatabaseName(other.DatabaseName());
    copy.SetTableName("kopie");
    copy.Open();
    std::vector<std::string> rows;
    for (copy.First(); !copy.Eof(); copy.Next())
        rows.push_back(copy.FieldByName("a")->AsString() + "," + copy.FieldByName("b")->AsString());
    copy.Close();
    EXPECT_EQ(rows, (Rows{"2,20", "3,30"}));
}

// A number goes into an integer column by the value conversion's rule,
// truncated toward zero, from VALUES, UPDATE and a SELECT alike; one the
// column cannot hold is refused instead of cut.
TEST_P(SQLAnswers, NumbersIntoIntegerColumns) {
    Exec(
        "CREATE TABLE n1 (id INTEGER, i INTEGER, s SMALLINT, f FLOAT, t SHORTINT, y BYTE, "
        "c CARDINAL)");
    Exec("INSERT INTO n1 VALUES (1, -1.5, 2.7, -1.5)");
    Exec("INSERT INTO n1 (id, i, s) SELECT 2, f, f FROM n1 WHERE id = 1");
    Exec("UPDATE n1 SET f = 7.9 WHERE id = 2");
    Exec("INSERT INTO n1 (id, i) SELECT 3, f FROM n1 WHERE id = 2");
    EXPECT_EQ(Run("SELECT id, i, s FROM n1 ORDER BY id"), (Rows{"1,-1,2", "2,-1,-1", "3,7,"}));
    std::string message;
    EXPECT_EQ(Error("INSERT INTO n1 (id, i) VALUES (4, 3000000000)", &message), 30051) << message;
    EXPECT_EQ(Error("INSERT INTO n1 (id, s) VALUES (4, 40000)", &message), 30051) << message;
    EXPECT_EQ(Error("UPDATE n1 SET i = 2147483648 WHERE id = 1", &message), 30051) << message;
    EXPECT_EQ(Error("INSERT INTO n1 (id, i) SELECT 5, 1.0E12 FROM n1", &message), 30051) << message;
    // Columns narrower than the dataset's fields: their own range.
    Exec("UPDATE n1 SET t = -128, y = 255, c = 4294967295 WHERE id = 1");
    Exec("UPDATE n1 SET t = 127, y = 0, c = 0 WHERE id = 2");
    for (const char* statement :
         {"INSERT INTO n1 (id, t) VALUES (4, 200)", "INSERT INTO n1 (id, t) VALUES (4, -129)",
          "INSERT INTO n1 (id, y) VALUES (4, 300)", "INSERT INTO n1 (id, y) VALUES (4, -1)",
          "INSERT INTO n1 (id, c) VALUES (4, 5000000000)", "INSERT INTO n1 (id, c) VALUES (4, -1)",
          "UPDATE n1 SET t = t + 1 WHERE id = 2",
          "INSERT INTO n1 (id, y) SELECT 4, y + 1 FROM n1"}) {
        EXPECT_EQ(Error(statement, &message), 30051) << statement << ": " << message;
    }
    EXPECT_EQ(Run("SELECT count(*) FROM n1"), (Rows{"3"}));
    EXPECT_EQ(Run("SELECT i FROM n1 WHERE id = 1"), (Rows{"-1"}));
    EXPECT_EQ(Run("SELECT t, y, c FROM n1 WHERE id < 3 ORDER BY id"),
              (Rows{"-128,255,4294967295", "127,0,0"}));
}

// A unary minus gives what 0 - x gives, in its type too: unsigned columns
// and the most negative SHORTINT and SMALLINT negate into a wider type.
TEST_P(SQLAnswers, UnaryMinusOfIntegerColumnsAnswersAsZeroMinus) {
    names_.insert("um");
    Exec(
        "CREATE TABLE um (id INTEGER, t SHORTINT, s SMALLINT, y BYTE, w WORD, c CARDINAL, "
        "i INTEGER, l LARGEINT)");
    Exec("INSERT INTO um VALUES (1, -128, -32768, 5, 65535, 4294967295, 0, 0)");
    Exec("INSERT INTO um VALUES (2, 127, 32767, 0, 1, 1, 0, 0)");
    Exec("INSERT INTO um (id) VALUES (3)");
    const Rows negated = {"1,128,32768,-5,-65535,-4294967295", "2,-127,-32767,0,-1,-1", "3,,,,,"};
    EXPECT_EQ(Run("SELECT id, -t, -s, -y, -w, -c FROM um ORDER BY id"), negated);
    EXPECT_EQ(Run("SELECT id, 0 - t, 0 - s, 0 - y, 0 - w, 0 - c FROM um ORDER BY id"), negated);
    ExpectAnswers({
        {"SELECT id FROM um WHERE -y = -5", {"1"}},
        {"SELECT id FROM um WHERE -t > 127 AND -(-w) = w", {"1"}},
        {"SELECT SUM(-y), MIN(-c) FROM um", {"-5,-4294967295"}},
    });
    Exec("UPDATE um SET i = -w, l = -c WHERE id = 1");
    EXPECT_EQ(Run("SELECT i, l FROM um WHERE id = 1"), (Rows{"-65535,-4294967295"}));
}

// UPDATE writes its values into a row of its own, and so does INSERT ...
// VALUES into a table without BLOB columns; into one with a BLOB (cv's memo)
// INSERT goes through the dataset's record. A value must come out of all
// three alike, or be refused by all with the same error.
TEST_P(SQLAnswers, UpdateStoresEveryValueAsInsertDoes) {
    names_.insert("cv");
    names_.insert("cw");
    const std::string columns =
        "id INTEGER, s VARCHAR(5), si SMALLINT, i INTEGER, li LARGEINT, y BYTE, c CARDINAL, "
        "f FLOAT, sg SINGLE, cu CURRENCY, bo BOOLEAN, d DATE, tm TIME, dt DATETIME, "
        "ts TIMESTAMP, vb VARBYTES(4)";
    Exec("CREATE TABLE cv (" + columns + ", m MEMO)");
    Exec("CREATE TABLE cw (" + columns + ")");
    struct Case {
        const char* column;
        const char* value;
    };
    const Case cases[] = {
        {"s", "'abc'"},
        {"s", "'abcdefgh'"},
        {"s", "12"},
        {"s", "1.5"},
        {"s", "''"},
        {"s", "NULL"},
        {"si", "12.7"},
        {"si", "-40000"},
        {"si", "'17'"},
        {"si", "'x1'"},
        {"i", "-2.5"},
        {"i", "'42'"},
        {"i", "2147483648"},
        {"li", "9007199254740993"},
        {"li", "-2.9"},
        {"y", "255"},
        {"y", "256"},
        {"c", "4294967295"},
        {"f", "1.25"},
        {"f", "'3.5'"},
        {"f", "7"},
        {"f", "0.5 * 3 + 1"},
        {"sg", "1.1"},
        {"sg", "1.0E300"},
        {"cu", "12.345678"},
        {"bo", "TRUE"},
        {"bo", "1"},
        {"d", "CAST('2024-02-29' AS DATE)"},
        {"d", "'2024-02-29'"},
        {"tm", "CAST('12:34:56' AS TIME)"},
        {"dt", "CAST('2024-02-29 12:34:56' AS TIMESTAMP)"},
        {"ts", "'2024-02-29 12:34:56.789'"},
        {"vb", "'ab'"},
        {"m", "'Memo'"},
    };
    for (const Case& c : cases) {
        const std::string column = c.column;
        SCOPED_TRACE(column + " = " + c.value);
        std::string inserted_message;
        const std::int32_t inserted = Error(
            "INSERT INTO cv (id, " + column + ") VALUES (1, " + c.value + ")", &inserted_message);
        Exec("INSERT INTO cv (id) VALUES (2)");
        std::string updated_message;
        const std::int32_t updated =
            Error("UPDATE cv SET " + column + " = " + c.value + " WHERE id = 2", &updated_message);
        EXPECT_EQ(updated, inserted) << updated_message << " / " << inserted_message;
        const Rows stored =
            inserted == 0 ? Run("SELECT " + column + " FROM cv WHERE id = 1") : Rows{""};
        EXPECT_EQ(Run("SELECT " + column + " FROM cv WHERE id = 2"), stored);
        Exec("DELETE FROM cv");
        if (column == "m") continue;
        std::string row_message;
        EXPECT_EQ(
            Error("INSERT INTO cw (id, " + column + ") VALUES (1, " + c.value + ")", &row_message),
            inserted)
            << row_message << " / " << inserted_message;
        EXPECT_EQ(Run("SELECT " + column + " FROM cw WHERE id = 1"),
                  inserted == 0 ? stored : Rows{});
        Exec("DELETE FROM cw");
    }

    // A NOT NULL column refuses NULL from both alike, and the row stays.
    names_.insert("cn");
    Exec("CREATE TABLE cn (id INTEGER, nn INTEGER NOT NULL)");
    Exec("INSERT INTO cn VALUES (1, 5)");
    const auto refusal = [&](const std::string& statement) {
        return testing_support::DatabaseErrorText([&] { Exec(statement); });
    };
    const std::string inserted = refusal("INSERT INTO cn VALUES (2, NULL)");
    EXPECT_NE(inserted, "");
    EXPECT_EQ(refusal("UPDATE cn SET nn = NULL WHERE id = 1"), inserted);
    EXPECT_EQ(Run("SELECT id, nn FROM cn"), Rows{"1,5"});
}

TEST_P(SQLAnswers, StatementErrors) {
    struct Case {
        const char* statement;
        std::int32_t code;
    };
    const Case cases[] = {
        {"SELECT SUM(COUNT(*)) FROM r1", 30135},
        {"SELECT a FROM r1 HAVING a > 1", 20244},
        {"SELECT a FROM r1 GROUP BY a ORDER BY b", 30195},
        {"SELECT x.a FROM r1 AS y", 30327},
        // An overflow is an engine error with its code, as is a float
        // overflow or invalid operation.
        {"SELECT a * 2147483646 FROM r1 WHERE a = 2", 30125},
        {"SELECT a * 1.0E308 * 10 FROM r1", 30157},
        {"SELECT SUM(b * 1.0E307) FROM r1", 30157},
        {"SELECT EXP(b * 100) FROM r1", 30163},
        {"SELECT POWER(-b, 0.5) FROM r1", 30163},
        {"SELECT a FROM r1 WHERE SQRT(-a) > 0", 30163},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        std::string message;
        EXPECT_EQ(Error(c.statement, &message), c.code) << message;
    }
    // An index over a BLOB or memo column: the engine's own refusal inside
    // the statement's, and no table made.
    for (const char* statement : {"CREATE TABLE bl (a BLOB, INDEX (a))",
                                  "CREATE TABLE bl (a MEMO PRIMARY KEY, b INTEGER)"}) {
        SCOPED_TRACE(statement);
        std::string message;
        EXPECT_EQ(Error(statement, &message), 30248);
        EXPECT_NE(message.find("Cannot index BLOB field 'a'."), std::string::npos) << message;
        EXPECT_EQ(Error("SELECT * FROM bl"), 10303);
    }
    // The rest of a statement that is not its end is named with the code.
    std::string message;
    EXPECT_EQ(Error("SELECT a FROM r1 ORDER BY a a a", &message), 20260);
    EXPECT_EQ(message.rfind("End of SQL command expected, but 'a' found at line 1, column ", 0), 0u)
        << message;
    const std::string code = " - Native error: 20260";
    EXPECT_EQ(message.substr(message.size() - std::min(message.size(), code.size())), code);
}

}  // namespace sql_answers_test
