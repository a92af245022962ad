// MIN and MAX of a column may be answered from the end of an index whose
// first column it is, instead of a walk over the table. Whatever the column's
// type, whatever indexes it has (primary, unique, plain, descending,
// case-blind, the first or second of two columns, none), whatever NULLs it
// holds and however the rows change (ends deleted, new ends added, changes of
// an open transaction and their rollback, another session's commit, every
// value NULL, no row), every statement must answer as the same text over a
// copy of the table without any index, and as SQLite where both write values
// alike. Statements kept prepared must read the table as it is at every run,
// also after its index or the table itself was dropped and made anew, and
// after another program committed to the file.

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <functional>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/session.h"
#include "engine/frontend/engine_startup.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/other_session.h"
#include "tests/support/engine/second_program_writer.h"
#include "tests/support/engine/sqlite_peer.h"
#include "tests/support/platform/temp_dir.h"

namespace sql_min_max_review_test {

using testing_support::Kind;
using testing_support::TableDatabase;
using zeb::TZEBQuery;

// A run's rows twice: with NULL marked (to compare two runs of the engine)
// and as the SQLite peer writes them (NULL as the empty text).
struct Answer {
    std::string marked;
    std::string peer;
};

Answer ReadRows(TZEBQuery& query) {
    Answer answer;
    std::string error;
    try {
        query.Open();
        for (query.First(); !query.Eof(); query.Next()) {
            answer.marked += "|";
            answer.peer += "|";
            for (int i = 0; i < query.FieldCount(); ++i) {
                const db::TField& field = *query.Fields()[i];
                answer.marked += " " + (field.IsNull() ? std::string("<null>") : field.AsString());
                // A time's text may not show its milliseconds; its number does.
                if (!field.IsNull() && field.DataType() != db::TFieldType::ftString) {
                    std::ostringstream number;
                    number << std::setprecision(17) << field.AsFloat();
                    answer.marked += "=" + number.str();
                }
                answer.peer += " " + field.AsString();
            }
        }
        query.Close();
    } catch (const rtl::Exception& e) {
        error = e.what();
    }
    if (!error.empty()) {
        if (query.Active()) query.Close();
        answer.marked = answer.peer = "error " + error;
    }
    return answer;
}

// The text with the whole words T, P and U standing for the tables' names.
std::string Named(const std::string& sql, const std::string& t, const std::string& p,
                  const std::string& u) {
    std::string text;
    for (std::size_t at = 0; at < sql.size(); ++at) {
        const char c = sql[at];
        const bool alone =
            (at == 0 || !(std::isalnum(static_cast<unsigned char>(sql[at - 1])) ||
                          sql[at - 1] == '_' || sql[at - 1] == '\'')) &&
            (at + 1 == sql.size() || !(std::isalnum(static_cast<unsigned char>(sql[at + 1])) ||
                                       sql[at + 1] == '_' || sql[at + 1] == '\''));
        if (alone && c == 'T')
            text += t;
        else if (alone && c == 'P')
            text += p;
        else if (alone && c == 'U')
            text += u;
        else
            text += c;
    }
    return text;
}

struct ColumnType {
    const char* name;
    const char* sql;
    // Values in the order MIN and MAX compare them; the first and the last are
    // the only smallest and largest.
    std::vector<std::string> values;
    // Beyond every value, on either side.
    std::string below;
    std::string above;
    bool numeric;
    bool text;
    // SQLite writes the values as the engine does.
    bool peer;
    // Every kind of index is made over this type.
    bool every_index = false;
    // Values a unique index takes as equal to one of `values`.
    std::vector<std::string> equal = {};
};

const std::vector<ColumnType>& ColumnTypes() {
    static const std::vector<ColumnType> types = {
        {"Int16",
         "SMALLINT",
         {"-32767", "-300", "-1", "0", "1", "7", "255", "256", "32766"},
         "-32768",
         "32767",
         true,
         false,
         true},
        {"Int32",
         "INTEGER",
         {"-2147483647", "-65536", "-256", "-1", "0", "1", "255", "256", "65535", "2147483646"},
         "-2147483647 - 1",
         "2147483647",
         true,
         false,
         true,
         true},
        {"Int64",
         "LARGEINT",
         {"-9223372036854775806", "-4294967296", "-2147483649", "-1", "0", "1", "2147483648",
          "4294967296", "9223372036854775806"},
         "-9223372036854775807",
         "9223372036854775807",
         true,
         false,
         true},
        {"Int8",
         "SHORTINT",
         {"-127", "-100", "-1", "0", "1", "100", "126"},
         "-128",
         "127",
         true,
         false,
         true},
        {"Word",
         "WORD",
         {"1", "2", "127", "128", "255", "256", "32767", "32768", "65534"},
         "0",
         "65535",
         true,
         false,
         true},
        // NULL given for it takes the next number.
        {"AutoInc",
         "AUTOINC",
         {"1", "2", "3", "1000", "65536", "100000"},
         "0",
         "2000000",
         true,
         false,
         false},
        {"Cardinal",
         "CARDINAL",
         {"1", "5", "2147483647", "2147483648", "3000000000", "4294967294"},
         "0",
         "4294967295",
         true,
         false,
         true},
        {"Date",
         "DATE",
         {"'0001-01-02'", "'1899-12-29'", "'1899-12-30'", "'1970-01-01'", "'2000-02-29'",
          "'2024-02-29'", "'2024-03-01'", "'9999-12-30'"},
         "'0001-01-01'",
         "'9999-12-31'",
         false,
         false,
         false},
        {"Time",
         "TIME",
         {"'00:00:00.001'", "'00:00:01'", "'09:30:00'", "'12:00:00'", "'12:00:00.5'",
          "'23:59:59.998'"},
         "'00:00:00'",
         "'23:59:59.999'",
         false,
         false,
         false},
        {"Timestamp",
         "TIMESTAMP",
         {"'0001-01-01 00:00:01'", "'1899-12-29 23:59:59'", "'1899-12-30 00:00:00'",
          "'2024-02-29 12:34:56'", "'2024-02-29 12:34:57'", "'2024-03-01 00:00:00'",
          "'9999-12-31 23:59:58'"},
         "'0001-01-01 00:00:00'",
         "'9999-12-31 23:59:59'",
         false,
         false,
         false},
        {"Float",
         "FLOAT",
         {"-1.0E300", "-2.5", "-0.5", "-0.0", "0.25", "3.5", "1.0E300"},
         "-1.7E308",
         "1.7E308",
         true,
         false,
         false,
         false,
         {"0.0"}},
        // Case-blind indexes hold 'a' and 'A' as equals in the order they came;
        // an index holds only the first 20 characters of a text.
        {"Text",
         "VARCHAR(30)",
         {"'!x'", "'1'", "'A'", "'a'", "'aaaaaaaaaaaaaaaaaaaaz'", "'aaaaaaaaaaaaaaaaaaaab'", "'B'",
          "'b'", "'m'", "'M'", "'ZZ'", "'zzz'"},
         "'!!'",
         "'zzzz'",
         false,
         true,
         false,
         true},
    };
    return types;
}

struct Index {
    const char* name;
    // The index on C (with T for the table), or "" for none.
    const char* sql;
    // Made for every type; the others only for the types that show every
    // kind of index.
    bool every_type = false;
    bool primary = false;
    bool unique = false;
    bool text_only = false;
};

const std::vector<Index>& Indexes() {
    static const std::vector<Index> indexes = {
        {"none", "", true},
        {"primary", "", false, true, true},
        {"unique", "CREATE UNIQUE INDEX CIdx ON T (C)", false, false, true},
        {"ascending", "CREATE INDEX CIdx ON T (C)", true},
        {"descending", "CREATE INDEX CIdx ON T (C DESC)", true},
        {"unique descending", "CREATE UNIQUE INDEX CIdx ON T (C DESC)", true, false, true},
        {"C first of two", "CREATE INDEX CIdx ON T (C, D)"},
        {"C first of two, descending", "CREATE INDEX CIdx ON T (C DESC, D)"},
        {"C second of two", "CREATE INDEX CIdx ON T (D, C)"},
        {"case-blind", "CREATE INDEX CIdx ON T (C NOCASE)", false, false, false, true},
        {"case-blind descending", "CREATE INDEX CIdx ON T (C DESC NOCASE)", false, false, false,
         true},
    };
    return indexes;
}

struct Statement {
    const char* sql;
    bool numeric_only = false;
    // SQLite writes it alike (for the types it writes alike).
    bool peer = true;
};

const std::vector<Statement>& Statements() {
    static const std::vector<Statement> statements = {
        {"SELECT ID, G, C, D FROM T ORDER BY ID"},
        {"SELECT MIN(C) FROM T"},
        {"SELECT MAX(C) FROM T"},
        {"SELECT MIN(C), MAX(C), MIN(C) FROM T"},
        {"SELECT COUNT(*), COUNT(C), MIN(C), SUM(D), MAX(C) FROM T"},
        {"SELECT MAX(C) FROM T HAVING MIN(C) IS NOT NULL"},
        {"SELECT MIN(C) FROM T HAVING COUNT(*) > 5"},
        {"SELECT MAX(C) + 1, MIN(C) - 1 FROM T", true, false},
        {"SELECT MAX(DISTINCT C), MIN(DISTINCT C) FROM T"},
        {"SELECT MIN(C), MAX(D) FROM T"},
        {"SELECT MAX(D), MIN(D) FROM T"},
        {"SELECT MAX(C), MIN(C) FROM T WHERE G = 1 OR ID > 12"},
        {"SELECT MAX(C), MIN(C) FROM T WHERE ID > 12"},
        {"SELECT MIN(C), MAX(C) FROM T WHERE C > {v}"},
        {"SELECT MIN(x.C), MAX(x.C) FROM T x WHERE x.C <> (SELECT MAX(y.C) FROM T y)"},
        {"SELECT U.ID, (SELECT (SELECT MIN(C) FROM T) FROM U WHERE ID = 1), (SELECT MAX(C) FROM "
         "T) FROM U"},
        {"SELECT U.ID, (SELECT MAX(x.C) FROM T x WHERE x.G = U.ID), (SELECT MIN(x.C) FROM T x "
         "WHERE x.G = U.ID) FROM U"},
        {"SELECT MAX(x.C), COUNT(*) FROM T x JOIN U ON U.ID = x.G"},
        {"SELECT MIN(C) FROM T UNION SELECT MAX(C) FROM T", false, false},
    };
    return statements;
}

using Param = std::tuple<Kind, std::size_t>;

class MinMaxIndexReview : public ::testing::TestWithParam<Param> {
  protected:
    MinMaxIndexReview() : db_(std::get<0>(GetParam())) {
        if (Disk()) {
            db_.Component()->Open();
            testing_support::OpenOtherSession(other_session_, other_, other_writer_,
                                              "MinMaxReviewOther",
                                              db_.Component()->DatabaseFileName());
        }
        writer_.SetDatabaseName(db_.DatabaseName());
        t_ = db_.Table("T");
        p_ = db_.Table("P");
        u_ = db_.Table("U");
        Exec(writer_, "CREATE TABLE U (ID INTEGER, PRIMARY KEY pk (ID))");
        Exec(writer_, "INSERT INTO U (ID) VALUES (0), (1), (2), (3)");
        peer_.Exec("CREATE TABLE U (ID INTEGER)");
        peer_.Exec("INSERT INTO U (ID) VALUES (0), (1), (2), (3)");
    }
    ~MinMaxIndexReview() override {
        writer_.Disconnect();
        if (Disk()) {
            other_writer_.Disconnect();
            other_.Close();
        }
    }

    bool Disk() const { return db_.Component() != nullptr; }
    const ColumnType& Type() const { return ColumnTypes()[std::get<1>(GetParam())]; }

    std::string Named(const std::string& sql) const {
        return sql_min_max_review_test::Named(sql, t_, p_, u_);
    }
    void Exec(TZEBQuery& query, const std::string& sql) {
        query.SQL().SetText(Named(sql));
        try {
            query.ExecSQL();
        } catch (const rtl::Exception& e) {
            ADD_FAILURE() << Named(sql) << ": " << e.what();
        }
    }
    // A change of T, made alike to its copy P and to the peer's T.
    void Change(TZEBQuery& query, const std::string& sql) {
        Exec(query, sql);
        Exec(query, sql_min_max_review_test::Named(sql, "P", "P", "U"));
        if (Type().peer) peer_.Exec(sql_min_max_review_test::Named(sql, "T", "T", "U"));
    }

    // T with the index, P alike without any (not even a primary key), each with the type's values
    // (the first and last twice where the index lets them) and NULLs where the
    // index lets them. G cycles through 0..3, D runs against C.
    void Make(const Index& index) {
        for (const std::string table : {"T", "P"}) {
            const std::string key = table == "P"    ? ""
                                    : index.primary ? ", PRIMARY KEY pk (C)"
                                                    : ", PRIMARY KEY pk (ID)";
            Exec(writer_, "CREATE TABLE " + table + " (ID INTEGER, G INTEGER, C " + Type().sql +
                              ", D INTEGER" + key + ")");
        }
        if (index.sql[0] != '\0') Exec(writer_, index.sql);
        if (Type().peer) peer_.Exec("CREATE TABLE T (ID INTEGER, G INTEGER, C INTEGER, D INTEGER)");
        std::vector<std::string> column = Type().values;
        if (!index.unique) {
            column.insert(column.end(), Type().equal.begin(), Type().equal.end());
            column.push_back(Type().values.front());
            column.insert(column.begin() + 2, Type().values.back());
        }
        // A unique index holds NULL as a value: once.
        if (!index.unique) {
            column.insert(column.begin(), "NULL");
            column.push_back("NULL");
        }
        if (!index.primary)
            column.insert(column.begin() + static_cast<std::ptrdiff_t>(column.size() / 2), "NULL");
        for (std::size_t i = 0; i < column.size(); ++i) {
            const int id = static_cast<int>(i) + 1;
            Change(writer_, "INSERT INTO T (ID, G, C, D) VALUES (" + std::to_string(id) + ", " +
                                std::to_string(id % 4) + ", " + column[i] + ", " +
                                std::to_string(100 - id * 7 % 13) + ")");
        }
    }

    void Drop() {
        Exec(writer_, "DROP TABLE T");
        Exec(writer_, "DROP TABLE P");
        if (Type().peer) peer_.Exec("DROP TABLE T");
    }

    TableDatabase db_;
    testing_support::SQLitePeer peer_;
    TZEBQuery writer_;
    zeb::TZEBSession other_session_;
    zeb::TZEBDatabase other_;
    TZEBQuery other_writer_;
    std::string t_;
    std::string p_;
    std::string u_;
};

TEST_P(MinMaxIndexReview, AnswersAsAnUnindexedCopyThroughChanges) {
    const ColumnType& type = Type();
    std::vector<const Statement*> statements;
    for (const Statement& statement : Statements())
        if (type.numeric || !statement.numeric_only) statements.push_back(&statement);
    for (const Index& index : Indexes()) {
        if ((index.text_only && !type.text) || !(index.every_type || type.every_index)) continue;
        SCOPED_TRACE(std::string("index ") + index.name);
        Make(index);
        if (::testing::Test::HasFailure()) return;
        // {v} stands for a value between the ends.
        const auto text_of = [&](const Statement& statement) {
            std::string text = statement.sql;
            const std::size_t at = text.find("{v}");
            if (at != std::string::npos) text.replace(at, 3, type.values[2]);
            return text;
        };
        std::vector<std::unique_ptr<TZEBQuery>> kept;
        for (const Statement* statement : statements) {
            auto query = std::make_unique<TZEBQuery>();
            query->SetDatabaseName(db_.DatabaseName());
            query->SQL().SetText(Named(text_of(*statement)));
            kept.push_back(std::move(query));
        }
        // While another session's transaction is open, this session's
        // answers are only held against its own walk of the copy: sessions of
        // one program on a file opened single-user share its connection, so
        // this one reads the other's uncommitted changes and SQLite does not.
        const auto compare = [&](const char* after, bool other_open = false) {
            for (std::size_t i = 0; i < statements.size(); ++i) {
                const Statement& statement = *statements[i];
                TZEBQuery plain;
                plain.SetDatabaseName(db_.DatabaseName());
                plain.SQL().SetText(sql_min_max_review_test::Named(text_of(statement), p_, p_, u_));
                const Answer want = ReadRows(plain);
                const Answer got = ReadRows(*kept[i]);
                EXPECT_EQ(got.marked, want.marked) << statement.sql << " after " << after;
                if (type.peer && statement.peer && !other_open) {
                    EXPECT_EQ(got.peer, peer_.Rows(text_of(statement)))
                        << statement.sql << " after " << after << " (SQLite)";
                }
                plain.Disconnect();
            }
        };
        const std::string& first = type.values.front();
        const std::string& last = type.values.back();
        // A unique index never holds a value twice: a row gives its value up
        // before another takes it.
        const std::string null_or_below = index.unique ? type.below : "NULL";
        compare("the first run");
        compare("a run without changes");
        Change(writer_, "DELETE FROM T WHERE C = " + first + " OR C = " + last);
        compare("the smallest and largest rows deleted");
        Change(writer_, "INSERT INTO T (ID, G, C, D) VALUES (1001, 1, " + type.below + ", 5), " +
                            "(1002, 2, " + type.above + ", 6)");
        compare("rows added beyond both ends");
        if (Disk()) {
            // Seen by this session only, then undone.
            Exec(writer_, "START TRANSACTION");
            if (type.peer) peer_.Exec("BEGIN");
            Change(writer_, "DELETE FROM T WHERE C = " + type.values[1]);
            Change(writer_, "UPDATE T SET C = " + type.values[1] + " WHERE ID = 1002");
            Change(writer_, "DELETE FROM T WHERE ID = 1001");
            Change(writer_,
                   "INSERT INTO T (ID, G, C, D) VALUES (1003, 3, " + null_or_below + ", 7)");
            compare("the ends changed in an open transaction");
            Exec(writer_, "ROLLBACK");
            if (type.peer) peer_.Exec("ROLLBACK");
            compare("the transaction rolled back");
        }
        // By another session where there is one.
        TZEBQuery& other = Disk() ? other_writer_ : writer_;
        Change(other, "DELETE FROM T WHERE C = " + type.values[3]);
        Change(other, "UPDATE T SET C = " + type.values[3] + " WHERE ID = 1002");
        Change(other, "DELETE FROM T WHERE ID = 1001");
        compare("the ends changed and deleted by another session");
        if (Disk()) {
            // Another session's changes of the ends, then rolled back.
            Exec(other, "START TRANSACTION");
            for (const std::string& change :
                 {"DELETE FROM T WHERE ID = 1002 OR C = " + type.values[1],
                  "INSERT INTO T (ID, G, C, D) VALUES (1004, 1, " + type.below +
                      ", 5), (1005, 2, " + type.above + ", 6)"}) {
                Exec(other, change);
                Exec(other, sql_min_max_review_test::Named(change, "P", "P", "U"));
            }
            compare("another session's changes of the ends before its rollback", true);
            Exec(other, "ROLLBACK");
        }
        if (index.primary)
            Change(writer_, "DELETE FROM T WHERE ID > 2");
        else if (index.unique)
            Change(writer_, "DELETE FROM T WHERE C IS NOT NULL");
        else
            Change(writer_, "UPDATE T SET C = NULL");
        compare(index.primary ? "all but two rows deleted" : "every value NULL");
        Change(writer_, "DELETE FROM T");
        compare("every row deleted");
        Change(writer_, "INSERT INTO T (ID, G, C, D) VALUES (1, 1, " + type.values[4] +
                            ", 1), (2, 2, " + type.values[1] + ", 2)");
        compare("rows added to the emptied table");
        for (auto& query : kept) query->Disconnect();
        Drop();
        if (::testing::Test::HasFailure()) return;
    }
}

// Kept statements and the same texts over a copy without indexes, run after
// each step.
class KeptAgainstCopy {
  public:
    KeptAgainstCopy(const std::string& database, std::vector<std::string> texts, std::string t,
                    std::string p, std::string u)
        : database_(database),
          texts_(std::move(texts)),
          t_(std::move(t)),
          p_(std::move(p)),
          u_(std::move(u)) {
        for (const std::string& text : texts_) {
            auto query = std::make_unique<TZEBQuery>();
            query->SetDatabaseName(database_);
            query->SQL().SetText(sql_min_max_review_test::Named(text, t_, p_, u_));
            kept_.push_back(std::move(query));
        }
    }
    ~KeptAgainstCopy() {
        for (auto& query : kept_) query->Disconnect();
    }
    KeptAgainstCopy(const KeptAgainstCopy&) = delete;
    KeptAgainstCopy& operator=(const KeptAgainstCopy&) = delete;

    void Compare(const std::string& after) {
        for (std::size_t i = 0; i < texts_.size(); ++i) {
            TZEBQuery plain;
            plain.SetDatabaseName(database_);
            plain.SQL().SetText(sql_min_max_review_test::Named(texts_[i], p_, p_, u_));
            const Answer want = ReadRows(plain);
            plain.Disconnect();
            EXPECT_EQ(ReadRows(*kept_[i]).marked, want.marked) << texts_[i] << " after " << after;
        }
    }

  private:
    std::string database_;
    std::vector<std::string> texts_;
    std::string t_;
    std::string p_;
    std::string u_;
    std::vector<std::unique_ptr<TZEBQuery>> kept_;
};

const std::vector<std::string>& KeptTexts() {
    static const std::vector<std::string> texts = {
        "SELECT MIN(C) FROM T",
        "SELECT MAX(C) FROM T",
        "SELECT MIN(C), MAX(C), COUNT(*) FROM T",
        "SELECT MAX(ID), MIN(ID) FROM T",
        "SELECT MAX(D), MIN(D) FROM T",
        "SELECT U.ID, (SELECT MAX(x.C) FROM T x WHERE x.D = U.ID), (SELECT MIN(x.C) FROM T x "
        "WHERE x.D = U.ID) FROM U",
    };
    return texts;
}

class MinMaxIndexMadeAnew : public ::testing::TestWithParam<Kind> {
  protected:
    MinMaxIndexMadeAnew() : db_(GetParam()) {
        if (db_.Component() != nullptr) db_.Component()->Open();
        writer_.SetDatabaseName(db_.DatabaseName());
        t_ = db_.Table("T");
        p_ = db_.Table("P");
        u_ = db_.Table("U");
        Exec("CREATE TABLE U (ID INTEGER, PRIMARY KEY pk (ID))");
        Exec("INSERT INTO U (ID) VALUES (0), (1), (2), (3)");
    }
    ~MinMaxIndexMadeAnew() override { writer_.Disconnect(); }

    void Exec(const std::string& sql) {
        writer_.SQL().SetText(sql_min_max_review_test::Named(sql, t_, p_, u_));
        try {
            writer_.ExecSQL();
        } catch (const rtl::Exception& e) {
            ADD_FAILURE() << writer_.SQL().Text() << ": " << e.what();
        }
    }
    // On T and on its copy P.
    void Both(const std::string& sql) {
        Exec(sql);
        Exec(sql_min_max_review_test::Named(sql, "P", "P", "U"));
    }
    // T (its key on `key`) and P (no key) with rows 1..rows: C of `type` from
    // value(id), NULL where it gives "NULL"; D is ID modulo 50; X stays NULL.
    void Make(const std::string& type, const std::string& key, int rows,
              const std::function<std::string(int)>& value) {
        Exec("CREATE TABLE T (ID INTEGER, X INTEGER, C " + type + ", D INTEGER, PRIMARY KEY pk (" +
             key + "))");
        Exec("CREATE TABLE P (ID INTEGER, X INTEGER, C " + type + ", D INTEGER)");
        std::string values;
        for (int id = 1; id <= rows; ++id)
            values += std::string(id == 1 ? "" : ", ") + "(" + std::to_string(id) + ", " +
                      value(id) + ", " + std::to_string(id % 50) + ")";
        if (rows > 0) Both("INSERT INTO T (ID, C, D) VALUES " + values);
    }

    TableDatabase db_;
    TZEBQuery writer_;
    std::string t_;
    std::string p_;
    std::string u_;
};

// Enough rows that the NULLs at one end of the index and the deleted ends fill
// whole pages of it.
TEST_P(MinMaxIndexMadeAnew, KeptStatementsFollowIndexesAndTablesMadeAnew) {
    constexpr int kRows = 2000;
    Make("INTEGER", "ID", kRows, [](int id) {
        return id % 5 < 2 ? std::string("NULL") : std::to_string(id * 7919 % 4001 - 2000);
    });
    KeptAgainstCopy kept(db_.DatabaseName(), KeptTexts(), t_, p_, u_);
    const struct {
        const char* name;
        std::function<void()> step;
    } steps[] = {
        {"no index on C", [] {}},
        {"an index made on C", [&] { Exec("CREATE INDEX CIdx ON T (C)"); }},
        {"a column before C dropped", [&] { Both("ALTER TABLE T DROP (X)"); }},
        {"the 300 smallest and largest values deleted",
         [&] { Both("DELETE FROM T WHERE C < -1700 OR C > 1700"); }},
        {"the index made anew descending",
         [&] {
             Exec("DROP INDEX T.CIdx");
             Exec("CREATE INDEX CIdx ON T (C DESC)");
         }},
        {"every value above 0 made NULL", [&] { Both("UPDATE T SET C = NULL WHERE C > 0"); }},
        {"the index made anew with C second",
         [&] {
             Exec("DROP INDEX T.CIdx");
             Exec("CREATE INDEX CIdx ON T (D, C)");
         }},
        {"the index made anew with C first and new ends added",
         [&] {
             Exec("DROP INDEX T.CIdx");
             Exec("CREATE INDEX CIdx ON T (C, D DESC)");
             Both("INSERT INTO T (ID, C, D) VALUES (5001, 99999, 3), (5002, -99999, 49)");
         }},
        {"the index dropped", [&] { Exec("DROP INDEX T.CIdx"); }},
        {"the table made anew with floats",
         [&] {
             Both("DROP TABLE T");
             Make("FLOAT", "ID", 300, [](int id) {
                 return id % 7 == 0 ? std::string("NULL")
                                    : std::to_string((id * 37 % 301 - 150) * 0.25);
             });
             Exec("CREATE INDEX CIdx ON T (C DESC)");
         }},
        {"the table made anew with texts and a case-blind index",
         [&] {
             Both("DROP TABLE T");
             Make("VARCHAR(12)", "ID", 300, [](int id) {
                 if (id % 9 == 0) return std::string("NULL");
                 std::string text(1, static_cast<char>((id % 2 == 0 ? 'a' : 'A') + id * 7 % 26));
                 return "'" + text + std::to_string(id % 3) + "'";
             });
             Exec("CREATE INDEX CIdx ON T (C NOCASE)");
         }},
        {"the table made anew with large integers keyed on C",
         [&] {
             Both("DROP TABLE T");
             Make("LARGEINT", "C", 300, [](int id) {
                 return std::to_string((id * 131LL % 307 - 150) * 59000000000000000LL);
             });
             Exec("CREATE INDEX DIdx ON T (D DESC)");
         }},
        {"the table emptied", [&] { Both("DELETE FROM T"); }},
    };
    for (const auto& step : steps) {
        step.step();
        if (::testing::Test::HasFailure()) return;
        kept.Compare(step.name);
    }
}

// Values an index holds in an order of its own, at both ends of the table:
// texts equal but for case under a case-blind index, and zeros of both
// signs. MIN and MAX must answer as the walk over a copy without indexes,
// whichever came first.
TEST_P(MinMaxIndexMadeAnew, EndsAnIndexHoldsAsEqualAnswerAsAWalk) {
    const struct {
        const char* type;
        const char* index;
        std::vector<std::string> values;
    } cases[] = {
        {"VARCHAR(40)", "C NOCASE", {"'ZZ'", "'m'", "'zz'", "'A'", "'a'"}},
        {"VARCHAR(40)", "C NOCASE", {"'zz'", "'a'", "'ZZ'", "'A'", "'m'"}},
        {"VARCHAR(40)", "C DESC NOCASE", {"'ZZ'", "'zz'", "'A'", "'m'", "'a'"}},
        {"VARCHAR(40)", "C DESC NOCASE", {"'a'", "'zz'", "'A'", "'m'", "'ZZ'"}},
        {"FLOAT", "C", {"0.0", "-0.0"}},
        {"FLOAT", "C", {"-0.0", "0.0"}},
        {"FLOAT", "C DESC", {"0.0", "-0.0"}},
        {"FLOAT", "C DESC", {"-0.0", "0.0"}},
    };
    for (const auto& ends : cases) {
        std::string rows;
        for (std::size_t i = 0; i < ends.values.size(); ++i)
            rows += std::string(i == 0 ? "" : ", ") + "(" + std::to_string(i + 1) + ", " +
                    ends.values[i] + ", 0)";
        SCOPED_TRACE(std::string(ends.type) + " index (" + ends.index + ") rows " + rows);
        Make(ends.type, "ID", 0, [](int) { return std::string(); });
        Exec(std::string("CREATE INDEX CIdx ON T (") + ends.index + ")");
        Both("INSERT INTO T (ID, C, D) VALUES " + rows);
        for (const char* text :
             {"SELECT MIN(C) FROM T", "SELECT MAX(C) FROM T", "SELECT MAX(C), MIN(C) FROM T"}) {
            TZEBQuery indexed;
            indexed.SetDatabaseName(db_.DatabaseName());
            indexed.SQL().SetText(sql_min_max_review_test::Named(text, t_, p_, u_));
            TZEBQuery plain;
            plain.SetDatabaseName(db_.DatabaseName());
            plain.SQL().SetText(sql_min_max_review_test::Named(text, p_, p_, u_));
            EXPECT_EQ(ReadRows(indexed).marked, ReadRows(plain).marked) << text;
            indexed.Disconnect();
            plain.Disconnect();
        }
        Both("DROP TABLE T");
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, MinMaxIndexMadeAnew, ::testing::Values(Kind::Memory, Kind::Disk),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return info.param == Kind::Memory ? std::string("Memory")
                                                               : std::string("Disk");
                         });

// A second program reads the file the station holds; the station commits
// changes of the ends between the reader's runs.
TEST(MinMaxIndexSecondProgram, KeptStatementsSeeTheStationsCommits) {
    zeb::StartupEngine();
    testing_support::TempDir dir;
    const std::string path = dir.File("station.zeb");
    std::vector<std::string> make = {
        "CREATE TABLE U (ID INTEGER, PRIMARY KEY pk (ID))",
        "INSERT INTO U (ID) VALUES (0), (1), (2), (3)",
        "CREATE TABLE T (ID INTEGER, C INTEGER, D INTEGER, PRIMARY KEY pk (ID))",
        "CREATE INDEX CIdx ON T (C)",
        "CREATE TABLE S (ID INTEGER, C INTEGER, D INTEGER, PRIMARY KEY pk (ID))",
        "CREATE INDEX CIdx ON S (C DESC)",
        "CREATE TABLE P (ID INTEGER, C INTEGER, D INTEGER)",
    };
    std::string rows;
    for (int id = 1; id <= 200; ++id)
        rows += std::string(id == 1 ? "" : ", ") + "(" + std::to_string(id) + ", " +
                (id % 4 == 0 ? std::string("NULL") : std::to_string(id * 37 % 211 - 100)) + ", " +
                std::to_string(id % 4) + ")";
    for (const char* table : {"T", "S", "P"})
        make.push_back(std::string("INSERT INTO ") + table + " (ID, C, D) VALUES " + rows);
    ASSERT_TRUE(testing_support::CreateDatabaseFile(path, "minmaxcreator", make));
    const std::vector<std::string> changes = {
        "DELETE FROM T WHERE C < -90 OR C > 90",
        "INSERT INTO T (ID, C, D) VALUES (1001, 5000, 1), (1002, -5000, 2)",
        "UPDATE T SET C = NULL WHERE ID = 1001 OR ID = 1002 OR C < 0",
        "DELETE FROM T",
        "INSERT INTO T (ID, C, D) VALUES (1, 7, 1), (2, NULL, 2), (3, -7, 3)",
    };
    std::vector<std::vector<std::string>> rounds;
    for (const std::string& change : changes)
        rounds.push_back({change, sql_min_max_review_test::Named(change, "S", "S", "U"),
                          sql_min_max_review_test::Named(change, "P", "P", "U")});
    testing_support::SecondProgramWriter writer(path, "minmaxstation", rounds);
    ASSERT_TRUE(writer.Started());
    zeb::TZEBDatabase reader;
    testing_support::NameDatabase(reader, "minmaxreader", path);
    reader.Open();
    // The copy itself must show each commit, or a reader that missed them all
    // would agree with it.
    const std::vector<std::string> copy_ends = {"| -99 110 200", "| -90 90 180", "| -5000 5000 182",
                                                "| 1 90 182",    "|   0",        "| -7 7 3"};
    const auto copy_shows = [&](std::size_t round) {
        TZEBQuery copy;
        copy.SetDatabaseName("minmaxreader");
        copy.SQL().SetText("SELECT MIN(C), MAX(C), COUNT(*) FROM P");
        EXPECT_EQ(ReadRows(copy).peer, copy_ends[round]) << "round " << round;
        copy.Disconnect();
    };
    {
        KeptAgainstCopy ascending("minmaxreader", KeptTexts(), "T", "P", "U");
        KeptAgainstCopy descending("minmaxreader", KeptTexts(), "S", "P", "U");
        copy_shows(0);
        ascending.Compare("no commit");
        descending.Compare("no commit");
        for (std::size_t round = 0; round < changes.size(); ++round) {
            ASSERT_TRUE(writer.RunRound());
            copy_shows(round + 1);
            ascending.Compare(changes[round]);
            descending.Compare(changes[round]);
        }
    }
    reader.Close();
}

// Another session of this program changes the ends of a table inside a
// transaction and rolls it back, while this session reads the table.
class MinMaxIndexOtherTransaction : public ::testing::Test {
  protected:
    MinMaxIndexOtherTransaction() : db_(Kind::Disk) {
        db_.Component()->Open();
        testing_support::OpenOtherSession(other_session_, other_, other_writer_,
                                          "MinMaxOtherTransaction",
                                          db_.Component()->DatabaseFileName());
        reader_.SetDatabaseName(db_.DatabaseName());
        t_ = db_.Table("T");
        u_ = db_.Table("U");
        Exec(reader_, "CREATE TABLE T (ID INTEGER, G INTEGER, C INTEGER, PRIMARY KEY pk (ID))");
        Exec(reader_, "CREATE INDEX CIdx ON T (C)");
        Exec(reader_,
             "INSERT INTO T (ID, G, C) VALUES (1, 1, 10), (2, 2, 20), (3, 3, 30), "
             "(4, 0, 40), (5, 1, 50)");
        Exec(reader_, "CREATE TABLE U (ID INTEGER, PRIMARY KEY pk (ID))");
        Exec(reader_, "INSERT INTO U (ID) VALUES (0), (1), (2), (3)");
    }
    ~MinMaxIndexOtherTransaction() override {
        reader_.Disconnect();
        other_writer_.Disconnect();
        other_.Close();
    }

    void Exec(TZEBQuery& query, const std::string& sql) {
        query.SQL().SetText(sql_min_max_review_test::Named(sql, t_, t_, u_));
        try {
            query.ExecSQL();
        } catch (const rtl::Exception& e) {
            ADD_FAILURE() << sql << ": " << e.what();
        }
    }
    std::string Read(TZEBQuery& query, const std::string& sql) {
        query.SQL().SetText(sql_min_max_review_test::Named(sql, t_, t_, u_));
        return ReadRows(query).peer;
    }
    // The other session deletes the largest row and adds a new largest one.
    void ChangeInOtherTransaction() {
        Exec(other_writer_, "START TRANSACTION");
        Exec(other_writer_, "DELETE FROM T WHERE ID = 5");
        Exec(other_writer_, "INSERT INTO T (ID, G, C) VALUES (6, 2, 60)");
    }

    TableDatabase db_;
    zeb::TZEBSession other_session_;
    zeb::TZEBDatabase other_;
    TZEBQuery other_writer_;
    TZEBQuery reader_;
    std::string t_;
    std::string u_;
};

// A join read here during the other session's transaction (it builds a
// temporary index) must leave that transaction to its own rollback.
TEST_F(MinMaxIndexOtherTransaction, ItsRollbackHoldsAfterThisSessionJoinsItsTable) {
    ChangeInOtherTransaction();
    Read(reader_, "SELECT MAX(x.C), COUNT(*) FROM T x JOIN U ON U.ID = x.G");
    Exec(other_writer_, "ROLLBACK");
    const std::string rows = "| 1| 2| 3| 4| 5";
    EXPECT_EQ(Read(reader_, "SELECT ID FROM T ORDER BY ID"), rows) << "here";
    EXPECT_EQ(Read(other_writer_, "SELECT ID FROM T ORDER BY ID"), rows) << "in the other session";
    EXPECT_EQ(Read(reader_, "SELECT MAX(C), MIN(C) FROM T"), "| 50 10");
}

// Sessions of one program on a file opened single-user share its one
// connection, so this session reads the other's open transaction; the
// index's ends and a walk must read it alike.
TEST_F(MinMaxIndexOtherTransaction, ItsOpenChangesReadAlikeByTheIndexsEndsAndByAWalk) {
    ChangeInOtherTransaction();
    EXPECT_EQ(Read(reader_, "SELECT MAX(C), MIN(C) FROM T"), "| 60 10") << "from the index's ends";
    EXPECT_EQ(Read(reader_, "SELECT MAX(C), COUNT(*) FROM T"), "| 60 5") << "by a walk";
    Exec(other_writer_, "ROLLBACK");
    EXPECT_EQ(Read(reader_, "SELECT MAX(C), MIN(C) FROM T"), "| 50 10") << "after the rollback";
}

// Every type on disk; in memory the types whose keys differ most.
std::vector<Param> Params() {
    std::vector<Param> params;
    for (std::size_t i = 0; i < ColumnTypes().size(); ++i) {
        const std::string name = ColumnTypes()[i].name;
        if (name == "Int32" || name == "Int64" || name == "Text")
            params.emplace_back(Kind::Memory, i);
    }
    for (std::size_t i = 0; i < ColumnTypes().size(); ++i) params.emplace_back(Kind::Disk, i);
    return params;
}

INSTANTIATE_TEST_SUITE_P(Engines, MinMaxIndexReview, ::testing::ValuesIn(Params()),
                         [](const ::testing::TestParamInfo<Param>& info) {
                             return std::string(std::get<0>(info.param) == Kind::Memory ? "Memory"
                                                                                        : "Disk") +
                                    "_" + ColumnTypes()[std::get<1>(info.param)].name;
                         });

}  // namespace sql_min_max_review_test
