// A walk to the one record of a unique key: the statement's source walk that
// finds it answers the step after it without a search, and a scan from the
// edge finds it with one search. Whatever the key (descending, case-blind
// text, NULL, a value of another type or out of range), the other filters,
// the direction and what changed between runs or steps, every answer must be
// the one the same statement or walk gives over a copy of the table without
// any index.

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/session.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "platform/dataset/params.h"
#include "platform/rtl/variant.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/query_rows.h"

namespace sql_unique_key_walk_review_test {

using testing_support::Kind;
using testing_support::QueryRowsText;
using testing_support::TableDatabase;
using zeb::TZEBQuery;

struct Value {
    const char* name;
    std::function<void(db::TParam&)> set;
};

// Keys that move at each run, stay for a run, are absent, NULL, of another
// type or beyond the column.
const std::vector<Value>& Values() {
    static const std::vector<Value> values = {
        {"3", [](db::TParam& p) { p.SetAsInteger(3); }},
        {"5", [](db::TParam& p) { p.SetAsInteger(5); }},
        {"5 again", [](db::TParam& p) { p.SetAsInteger(5); }},
        {"7", [](db::TParam& p) { p.SetAsInteger(7); }},
        {"1", [](db::TParam& p) { p.SetAsInteger(1); }},
        {"99", [](db::TParam& p) { p.SetAsInteger(99); }},
        {"NULL", [](db::TParam& p) { p.Clear(); }},
        {"2", [](db::TParam& p) { p.SetAsInteger(2); }},
        {"3.5", [](db::TParam& p) { p.SetAsFloat(3.5); }},
        {"2^32 + 3", [](db::TParam& p) { p.SetAsLargeInt(4294967299LL); }},
        {"'8'", [](db::TParam& p) { p.SetAsString("8"); }},
        {"'c'", [](db::TParam& p) { p.SetAsString("c"); }},
        {"'C'", [](db::TParam& p) { p.SetAsString("C"); }},
        {"8", [](db::TParam& p) { p.SetAsInteger(8); }},
        {"3 again", [](db::TParam& p) { p.SetAsInteger(3); }},
        // A key that stays for several runs: a run may take the rows the
        // last one judged.
        {"3 a third time", [](db::TParam& p) { p.SetAsInteger(3); }},
        {"3 a fourth time", [](db::TParam& p) { p.SetAsInteger(3); }},
        {"2 again", [](db::TParam& p) { p.SetAsInteger(2); }},
        {"2 a third time", [](db::TParam& p) { p.SetAsInteger(2); }},
        {"2 a fourth time", [](db::TParam& p) { p.SetAsInteger(2); }},
    };
    return values;
}

// T(ID primary key, U unique with one NULL (a second is refused), D unique descending, S unique
// case-blind text, V plain) and its copy P without indexes; a second session
// on the same file.
class UniqueKeyWalk : public ::testing::Test {
  protected:
    UniqueKeyWalk() : db_(Kind::Disk) {
        db_.Component()->Open();
        writer_.SetDatabaseName(db_.DatabaseName());
        other_session_.SetSessionName("UniqueKeyWalkOther");
        other_.SetSessionName("UniqueKeyWalkOther");
        other_.SetName("UniqueKeyWalkOtherDb");
        other_.SetDatabaseName("UniqueKeyWalkOtherDb");
        other_.SetDatabaseFileName(db_.Component()->DatabaseFileName());
        other_.Open();
        other_writer_.SetSessionName("UniqueKeyWalkOther");
        other_writer_.SetDatabaseName("UniqueKeyWalkOtherDb");
        OnT(writer_,
            "CREATE TABLE T (ID INTEGER, U INTEGER, D INTEGER, S VARCHAR(10), V INTEGER, "
            "PRIMARY KEY pk (ID))");
        OnT(writer_, "CREATE TABLE P (ID INTEGER, U INTEGER, D INTEGER, S VARCHAR(10), V INTEGER)");
        OnT(writer_, "CREATE UNIQUE INDEX TU ON T (U)");
        OnT(writer_, "CREATE UNIQUE INDEX TD ON T (D DESC)");
        OnT(writer_, "CREATE UNIQUE INDEX TS ON T (S NOCASE)");
        FillT();
    }
    ~UniqueKeyWalk() override {
        writer_.Disconnect();
        other_writer_.Disconnect();
        other_.Close();
    }

    // Runs sql on T and the same text on P.
    // Rows 1 to 8 in both tables (whatever they held before): U = D = ID
    // but U of row 4 NULL, S 'a' to 'h', V = ID mod 3.
    void FillT() {
        Exec(writer_, "DELETE FROM T");
        for (int id = 1; id <= 8; ++id) {
            const std::string n = std::to_string(id);
            Exec(writer_, "INSERT INTO T (ID, U, D, S, V) VALUES (" + n + ", " +
                              (id == 4 ? "NULL" : n) + ", " + n + ", '" + char('a' + id - 1) +
                              "', " + std::to_string(id % 3) + ")");
        }
    }
    static void Exec(TZEBQuery& query, const std::string& sql) {
        OnT(query, sql);
        OnT(query, Plain(sql));
    }
    static void OnT(TZEBQuery& query, const std::string& sql) {
        query.SQL().SetText(sql);
        query.ExecSQL();
    }
    static std::string Plain(std::string sql) {
        for (std::size_t at = 0; (at = sql.find(" T", at)) != std::string::npos; at += 2) {
            const char next = at + 2 < sql.size() ? sql[at + 2] : ' ';
            if (next == ' ' || next == '.') sql.replace(at, 2, " P");
        }
        for (std::size_t at = 0; (at = sql.find("(T.", at)) != std::string::npos; at += 3)
            sql.replace(at, 3, "(P.");
        return sql;
    }
    std::unique_ptr<TZEBQuery> NewQuery(const std::string& sql) {
        auto query = std::make_unique<TZEBQuery>();
        query->SetDatabaseName(db_.DatabaseName());
        query->SQL().SetText(sql);
        return query;
    }

    TableDatabase db_;
    TZEBQuery writer_;
    zeb::TZEBSession other_session_;
    zeb::TZEBDatabase other_;
    TZEBQuery other_writer_;
};

// Prepared statements of one unique-key equality among other filters, run
// with each value while rows and indexes change between some runs; each run
// reads as a fresh query over the copy.
TEST_F(UniqueKeyWalk, PreparedKeyFilterReadsAsAScan) {
    const std::vector<std::string> statements = {
        "SELECT ID, U, D, S, V FROM T WHERE ID = :p",
        "SELECT ID, U, D, S, V FROM T WHERE U = :p",
        "SELECT ID, U, D, S, V FROM T WHERE D = :p",
        "SELECT ID, U, D, S, V FROM T WHERE S = :p",
        "SELECT ID, U, D, S, V FROM T WHERE UPPER(S) = UPPER(:p)",
        "SELECT ID, U, D, S, V FROM T WHERE U = :p AND V = 1",
        "SELECT ID, U, D, S, V FROM T WHERE V = 1 AND D = :p",
        "SELECT ID, U, D, S, V FROM T WHERE ID = :p OR V = 2",
        "SELECT ID, U, D, S, V FROM T WHERE U = :p OR U IS NULL",
        "SELECT ID, U, D, S, V FROM T WHERE D = :p ORDER BY ID DESC",
        "SELECT ID, U, D, S, V FROM T WHERE ID = :p AND U = :p",
        "SELECT COUNT(*), MAX(ID) FROM T WHERE D = :p",
        "SELECT ID FROM T WHERE ID = :p UNION SELECT ID FROM T WHERE D = :p + 1",
        "SELECT ID, (SELECT S FROM T T2 WHERE T2.D = :p) FROM T WHERE U = :p",
    };
    // Changes made every few runs, on both tables.
    const std::vector<std::function<void()>> changes = {
        [&] { Exec(other_writer_, "UPDATE T SET ID = 30, U = 30, D = 30, S = 'cc' WHERE ID = 3"); },
        [&] { Exec(other_writer_, "UPDATE T SET ID = 3, U = 3, D = 3, S = 'C' WHERE ID = 5"); },
        [&] {
            db_.Component()->StartTransaction();
            Exec(writer_, "UPDATE T SET ID = 50, U = 50, D = 50, S = 'x' WHERE ID = 3");
            Exec(writer_, "UPDATE T SET ID = 3, U = 3, D = 3, S = 'c' WHERE ID = 7");
            db_.Component()->Rollback();
        },
        [&] { Exec(writer_, "UPDATE T SET U = 77, D = 70 WHERE ID = 7"); },
        [&] {
            OnT(other_writer_, "DROP INDEX T.TD");
            OnT(other_writer_, "CREATE INDEX TD ON T (D DESC)");
            Exec(other_writer_, "INSERT INTO T (ID, U, D, S, V) VALUES (100, 100, 8, 'zz', 1)");
        },
        [&] { Exec(writer_, "DELETE FROM T WHERE ID = 1 OR ID = 2"); },
    };
    for (const std::string& sql : statements) {
        SCOPED_TRACE(sql);
        auto kept = NewQuery(sql);
        std::size_t run = 0;
        for (const Value& value : Values()) {
            SCOPED_TRACE(value.name);
            if (run % 2 == 1 && run / 2 < changes.size()) changes[run / 2]();
            ++run;
            auto scan = NewQuery(Plain(sql));
            value.set(scan->Params().ParamByName("p"));
            const std::string expected = QueryRowsText(*scan);
            scan->Disconnect();
            value.set(kept->Params().ParamByName("p"));
            EXPECT_EQ(QueryRowsText(*kept), expected);
        }
        kept->Disconnect();
        // Back to the first rows and indexes for the next statement.
        Exec(writer_, "DELETE FROM T");
        OnT(writer_, "DROP INDEX T.TD");
        OnT(writer_, "CREATE UNIQUE INDEX TD ON T (D DESC)");
        FillT();
    }
}

// A primary key and a unique index of two columns, filtered on their first
// column only: several records share it, so the walk goes on past the first.
TEST_F(UniqueKeyWalk, KeyOfTwoColumnsFilteredOnItsFirstReadsAsAScan) {
    OnT(writer_, "CREATE TABLE K (A INTEGER, B INTEGER, C INTEGER, PRIMARY KEY pk (A, B))");
    OnT(writer_, "CREATE UNIQUE INDEX KC ON K (C, A)");
    OnT(writer_, "CREATE TABLE KP (A INTEGER, B INTEGER, C INTEGER)");
    for (const char* table : {"K", "KP"}) {
        OnT(writer_, std::string("INSERT INTO ") + table +
                         " (A, B, C) VALUES (1, 1, 1), (1, 2, 2), (2, 1, 1), (3, 3, 3), "
                         "(3, 1, 1), (3, 2, 2)");
    }
    for (const std::string filter : {"A = :p", "C = :p", "A = :p AND B > 1"}) {
        SCOPED_TRACE(filter);
        auto kept = NewQuery("SELECT A, B, C FROM K WHERE " + filter);
        for (int value : {3, 1, 1, 2, 3, 4}) {
            SCOPED_TRACE(value);
            auto scan = NewQuery("SELECT A, B, C FROM KP WHERE " + filter);
            scan->Params().ParamByName("p").SetAsInteger(value);
            const std::string expected = QueryRowsText(*scan);
            scan->Disconnect();
            kept->Params().ParamByName("p").SetAsInteger(value);
            EXPECT_EQ(QueryRowsText(*kept), expected);
        }
        kept->Disconnect();
    }
}

// Walks of the table itself: a live result of a prepared key filter and
// filtered tables (through no index, a descending unique index, a range on
// the key), stepped both ways with edits and moves of the key by this and
// another session between the steps, side by side with the same walk over
// the copy.
TEST_F(UniqueKeyWalk, WalkStepsBetweenChangesReadAsOverTheCopy) {
    using DS = zeb::TZEBDataSet;
    const auto at = [](DS& data) {
        std::string text = data.Eof() ? "eof " : data.Bof() ? "bof " : "";
        if (!data.IsEmpty()) text += data.FieldByName("ID")->AsString();
        return text;
    };
    // Moves the key of the record the walk stands on to another record and
    // back, on both tables, through the given query.
    const auto move_key = [&](DS& data, TZEBQuery& through) {
        if (data.IsEmpty() || data.FieldByName("U")->IsNull()) return;
        const std::string u = data.FieldByName("U")->AsString();
        const std::string id = data.FieldByName("ID")->AsString();
        Exec(through, "UPDATE T SET U = U + 1000, D = D + 1000 WHERE ID = " + id);
        Exec(through, "UPDATE T SET U = " + u + ", D = " + u + " WHERE ID = 8 AND ID <> " + id);
    };
    struct Step {
        const char* name;
        std::function<void(DS&)> apply;
    };
    const std::vector<Step> steps = {
        {"first", [](DS& d) { d.First(); }},
        {"prior", [](DS& d) { d.Prior(); }},
        {"next", [](DS& d) { d.Next(); }},
        {"next again", [](DS& d) { d.Next(); }},
        {"last", [](DS& d) { d.Last(); }},
        {"prior from last", [](DS& d) { d.Prior(); }},
        {"next from bof", [](DS& d) { d.Next(); }},
        {"locate the key's record", [](DS& d) { d.Locate("ID", rtl::Variant(3), 0); }},
        {"next after locate", [](DS& d) { d.Next(); }},
        {"first again", [](DS& d) { d.First(); }},
        {"another session moves the key onto record 8", [&](DS& d) { move_key(d, other_writer_); }},
        {"next after the move", [](DS& d) { d.Next(); }},
        {"first after the move", [](DS& d) { d.First(); }},
        {"this session moves the key in a transaction rolled back",
         [&](DS& d) {
             db_.Component()->StartTransaction();
             move_key(d, writer_);
             db_.Component()->Rollback();
         }},
        {"prior after the rollback", [](DS& d) { d.Prior(); }},
        {"last after the rollback", [](DS& d) { d.Last(); }},
        {"own edit of V, then next",
         [](DS& d) {
             if (d.IsEmpty()) return;
             d.Edit();
             d.FieldByName("V")->SetAsInteger(d.FieldByName("V")->AsInteger() + 10);
             d.Post();
             d.Next();
         }},
        {"first, own edit moves the key away, prior",
         [](DS& d) {
             d.First();
             if (d.IsEmpty()) return;
             d.Edit();
             d.FieldByName("U")->SetAsInteger(d.FieldByName("U")->AsInteger() + 500);
             d.Post();
             d.Prior();
         }},
        {"last at the end", [](DS& d) { d.Last(); }},
    };
    const auto walk = [&](DS& keyed, DS& plain) {
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            step.apply(keyed);
            step.apply(plain);
            EXPECT_EQ(at(keyed), at(plain));
        }
        // Counted at the end only: a count builds the subset, whose answers
        // would stand in for the walk's own steps.
        EXPECT_EQ(keyed.RecordCount(), plain.RecordCount());
    };

    // A live prepared result, opened again with a key that moves each time.
    for (const std::string filter : {"U = :p", "ID = :p", "D = :p AND V < 9"}) {
        SCOPED_TRACE(filter);
        auto keyed = NewQuery("SELECT * FROM T WHERE " + filter);
        auto plain = NewQuery("SELECT * FROM P WHERE " + filter);
        for (TZEBQuery* query : {keyed.get(), plain.get()}) query->SetRequestLive(true);
        for (int value : {3, 5, 3, 3, 7}) {
            SCOPED_TRACE(value);
            FillT();
            for (TZEBQuery* query : {keyed.get(), plain.get()}) {
                query->Params().ParamByName("p").SetAsInteger(value);
                query->Open();
            }
            walk(*keyed, *plain);
            keyed->Close();
            plain->Close();
        }
        keyed->Disconnect();
        plain->Disconnect();
    }

    // Filtered tables in the order of each index, and a range on the key.
    // The copy walks in the same order through non-unique indexes.
    OnT(writer_, "CREATE INDEX TU ON P (U)");
    OnT(writer_, "CREATE INDEX TD ON P (D DESC)");
    struct Order {
        const char* index;
        const char* filter;
        bool range;
    };
    for (const Order& order :
         {Order{"", "U = 3", false}, Order{"TD", "D = 3", false}, Order{"TU", "U = 3", false},
          Order{"TU", "", true}, Order{"TD", "V = 0", true}, Order{"", "U = NULL", false}}) {
        SCOPED_TRACE(std::string(order.index) + " " + order.filter +
                     (order.range ? " ranged" : ""));
        FillT();
        zeb::TZEBTable keyed;
        zeb::TZEBTable plain;
        for (auto [table, name] : {std::pair{&keyed, "T"}, std::pair{&plain, "P"}}) {
            table->SetDatabaseName(db_.DatabaseName());
            table->SetTableName(name);
            table->SetIndexName(order.index);
            table->SetFilterText(order.filter);
            table->SetFiltered(*order.filter != 0);
            table->Open();
            if (order.range) table->SetRange({rtl::Variant(3)}, {rtl::Variant(3)});
        }
        walk(keyed, plain);
        keyed.Close();
        plain.Close();
    }
}

}  // namespace sql_unique_key_walk_review_test
