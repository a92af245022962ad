// A one-table SELECT whose filter is one equality on an indexed column finds
// its rows through the index, and a prepared one keeps that plan between
// runs. Each answer must be the one the same filter gives over a copy of the
// table without any index (a plain scan testing each record), whatever the
// value (present, absent, NULL, the first and last key, a number or text of
// another type) and whatever changed between runs.

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/session.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "platform/dataset/params.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/other_session.h"
#include "tests/support/engine/query_rows.h"
#include "tests/support/engine/second_program_writer.h"
#include "tests/support/platform/temp_dir.h"

namespace sql_key_equal_filter_test {

using testing_support::Kind;
using testing_support::QueryRowsText;
using testing_support::TableDatabase;
using zeb::TZEBQuery;

// T(ID primary key, U unique and leading a second index, G under a
// non-unique index, S unique text): equalities on each, with constants of every kind.
const std::vector<std::string>& ConstantFilters() {
    static const std::vector<std::string> filters = {
        "ID = 3",           "ID = 1",    "ID = 8",   "ID = 0",   "ID = 99",
        "ID = -2147483648", "ID = NULL", "ID = 3.0", "ID = 3.5", "ID = '3'",
        "U = 30",           "U = NULL",  "G = 2",    "G = 5",    "S = 'c'",
        "S = 'C'",          "S = 'c '",  "S = ''",   "S = NULL",
    };
    return filters;
}

// A disk database with T and its copy P without indexes, and a second
// database component of another session on the same file.
class KeyEqualFilter : public ::testing::Test {
  protected:
    KeyEqualFilter() : db_(Kind::Disk) {
        db_.Component()->Open();
        writer_.SetDatabaseName(db_.DatabaseName());
        testing_support::OpenOtherSession(other_session_, other_, other_writer_,
                                          "KeyEqualFilterOther",
                                          db_.Component()->DatabaseFileName());
        Exec(writer_,
             "CREATE TABLE T (ID INTEGER, U INTEGER, G INTEGER, S VARCHAR(10), "
             "PRIMARY KEY pk (ID))");
        OnT(writer_, "CREATE UNIQUE INDEX TU ON T (U)");
        OnT(writer_, "CREATE INDEX TG ON T (G)");
        OnT(writer_, "CREATE INDEX TUG ON T (U, G)");
        OnT(writer_, "CREATE UNIQUE INDEX TS ON T (S)");
        for (int id = 1; id <= 8; ++id) {
            const std::string u = id == 4 ? "NULL" : std::to_string(id * 10);
            const std::string s = id == 6 ? "NULL" : "'" + std::string(1, char('a' + id - 1)) + "'";
            Exec(writer_, "INSERT INTO T (ID, U, G, S) VALUES (" + std::to_string(id) + ", " + u +
                              ", " + std::to_string(id % 3) + ", " + s + ")");
        }
    }
    ~KeyEqualFilter() override {
        writer_.Disconnect();
        other_writer_.Disconnect();
        other_.Close();
    }

    // Runs sql on T and the same text on P.
    static void Exec(TZEBQuery& query, const std::string& sql) {
        OnT(query, sql);
        std::string plain = sql + " ";
        plain.replace(plain.find(" T "), 3, " P ");
        plain.pop_back();
        // P has no primary key: the copy of the table's definition drops it.
        const std::size_t key = plain.find(", PRIMARY KEY pk (ID)");
        if (key != std::string::npos) plain.erase(key, 21);
        OnT(query, plain);
    }
    static void OnT(TZEBQuery& query, const std::string& sql) {
        query.SQL().SetText(sql);
        query.ExecSQL();
    }

    TableDatabase db_;
    TZEBQuery writer_;
    zeb::TZEBSession other_session_;
    zeb::TZEBDatabase other_;
    TZEBQuery other_writer_;
};

constexpr const char* kColumns = "SELECT ID, U, G, S FROM T WHERE ";
constexpr const char* kPlainColumns = "SELECT ID, U, G, S FROM P WHERE ";

// Prepared queries with constant filters, run again after each change on the
// table by this and another session.
TEST_F(KeyEqualFilter, ConstantEqualityReadsAsAScan) {
    std::vector<std::unique_ptr<TZEBQuery>> kept;
    for (const std::string& filter : ConstantFilters()) {
        auto query = std::make_unique<TZEBQuery>();
        query->SetDatabaseName(db_.DatabaseName());
        query->SQL().SetText(kColumns + filter);
        kept.push_back(std::move(query));
    }
    const auto compare = [&](const std::string& after) {
        SCOPED_TRACE("after " + after);
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const std::string& filter = ConstantFilters()[i];
            SCOPED_TRACE(filter);
            TZEBQuery scan;
            scan.SetDatabaseName(db_.DatabaseName());
            scan.SQL().SetText(kPlainColumns + filter);
            const std::string expected = QueryRowsText(scan);
            scan.Disconnect();
            EXPECT_EQ(QueryRowsText(*kept[i]), expected);
        }
    };
    compare("the first run");
    compare("a run without changes");
    Exec(other_writer_, "DELETE FROM T WHERE ID = 3");
    compare("a row deleted by another session");
    Exec(other_writer_, "INSERT INTO T (ID, U, G, S) VALUES (3, 30, 2, 'c')");
    compare("the row added again by another session");
    Exec(writer_, "UPDATE T SET ID = 99, U = 31, G = 5, S = 'C' WHERE ID = 3");
    compare("the keys of a row changed by this session");
    Exec(other_writer_, "UPDATE T SET ID = 0, U = 30, S = 'c ' WHERE ID = 1");
    compare("the keys of the first row changed by another session");
    Exec(other_writer_, "INSERT INTO T (ID, U, G, S) VALUES (100, 1000, 2, 'zz')");
    compare("a row added by another session");
    OnT(other_writer_, "DROP INDEX T.TU");
    OnT(other_writer_, "DROP INDEX T.TUG");
    compare("the indexes of U dropped by another session");
    OnT(writer_, "CREATE INDEX TU ON T (U, ID)");
    Exec(writer_, "INSERT INTO T (ID, U, G, S) VALUES (101, 1000, 2, 'zy')");
    compare("a non-unique index made again in place of the unique one");
    Exec(writer_, "DELETE FROM T");
    compare("every row deleted");
    for (auto& query : kept) query->Disconnect();
}

// One prepared query whose parameter takes values of every kind, each run
// compared with the scan of the same value.
TEST_F(KeyEqualFilter, ParameterEqualityReadsAsAScan) {
    struct Value {
        const char* name;
        std::function<void(db::TParam&)> set;
    };
    const std::vector<Value> values = {
        {"2", [](db::TParam& p) { p.SetAsInteger(2); }},
        {"5", [](db::TParam& p) { p.SetAsInteger(5); }},
        {"1", [](db::TParam& p) { p.SetAsInteger(1); }},
        {"8", [](db::TParam& p) { p.SetAsInteger(8); }},
        {"0", [](db::TParam& p) { p.SetAsInteger(0); }},
        {"99", [](db::TParam& p) { p.SetAsInteger(99); }},
        {"NULL", [](db::TParam& p) { p.Clear(); }},
        {"2 again", [](db::TParam& p) { p.SetAsInteger(2); }},
        {"3.0", [](db::TParam& p) { p.SetAsFloat(3.0); }},
        {"3.5", [](db::TParam& p) { p.SetAsFloat(3.5); }},
        {"'4'", [](db::TParam& p) { p.SetAsString("4"); }},
        {"'c'", [](db::TParam& p) { p.SetAsString("c"); }},
        {"large", [](db::TParam& p) { p.SetAsLargeInt(4); }},
        // Values the columns cannot hold, whose cut-down forms are keys.
        {"2^32 + 2", [](db::TParam& p) { p.SetAsLargeInt(4294967298LL); }},
        {"'abcdefghij'", [](db::TParam& p) { p.SetAsString("abcdefghij"); }},
        {"'abcdefghijk'", [](db::TParam& p) { p.SetAsString("abcdefghijk"); }},
        {"6", [](db::TParam& p) { p.SetAsInteger(6); }},
    };
    for (const std::string filter : {"ID = :p", "U = :p", "G = :p", "S = :p"}) {
        SCOPED_TRACE(filter);
        Exec(writer_, "INSERT INTO T (ID, U, G, S) VALUES (1002, 2, 9, 'abcdefghij')");
        TZEBQuery kept;
        kept.SetDatabaseName(db_.DatabaseName());
        kept.SQL().SetText(kColumns + filter);
        int run = 0;
        for (const Value& value : values) {
            SCOPED_TRACE(value.name);
            // Rows change under the kept plan every few runs, on both sides.
            if (run == 3) Exec(other_writer_, "UPDATE T SET ID = ID + 10, U = U + 1 WHERE ID = 8");
            if (run == 6) Exec(writer_, "INSERT INTO T (ID, U, G, S) VALUES (5000, 5, 6, '4')");
            if (run == 9) Exec(other_writer_, "DELETE FROM T WHERE ID = 2 OR ID = 5");
            ++run;
            TZEBQuery scan;
            scan.SetDatabaseName(db_.DatabaseName());
            scan.SQL().SetText(kPlainColumns + filter);
            value.set(scan.Params().ParamByName("p"));
            const std::string expected = QueryRowsText(scan);
            scan.Disconnect();
            value.set(kept.Params().ParamByName("p"));
            EXPECT_EQ(QueryRowsText(kept), expected);
        }
        kept.Disconnect();
        Exec(writer_, "DELETE FROM T WHERE ID >= 1000");
    }
}

// A table filtered on one key value, walked back and forth while the key
// moves to another record between its steps (by another session, and by this
// one in a transaction rolled back): each step must answer as the same walk
// over the copy without indexes. On a unique key the step after the one
// matching record is answered without a search only while nothing changed.
TEST_F(KeyEqualFilter, FilteredTableStepsFollowAKeyMovedBetweenThem) {
    // Long text keys that share a long prefix: L with a unique index on K,
    // LP its plain copy.
    const std::string pad(70, 'x');
    for (const char* table : {"L", "LP"}) {
        OnT(writer_, std::string("CREATE TABLE ") + table + " (K VARCHAR(100), V INTEGER)");
        for (int i = 1; i <= 8; ++i) {
            OnT(writer_, std::string("INSERT INTO ") + table + " (K, V) VALUES ('" + pad +
                             char('a' + i - 1) + "', " + std::to_string(i) + ")");
        }
    }
    OnT(writer_, "CREATE UNIQUE INDEX LK ON L (K)");
    // Runs sql on L and the same text on LP.
    const auto on_l = [](TZEBQuery& query, const std::string& sql) {
        OnT(query, sql);
        std::string plain = sql;
        plain.replace(plain.find(" L "), 3, " LP ");
        OnT(query, plain);
    };
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    const std::string c = "'" + pad + "c'";
    const std::string g = "'" + pad + "g'";
    const std::string cc = "'" + pad + "cc'";
    const std::vector<Change> changes = {
        {"nothing", [] {}},
        {"the key moved to a later record by another session",
         [&] {
             Exec(other_writer_, "UPDATE T SET ID = 30, U = 300, S = 'cc' WHERE ID = 3");
             Exec(other_writer_, "UPDATE T SET ID = 3, U = 30, S = 'c' WHERE ID = 7");
             on_l(other_writer_, "UPDATE L SET K = " + cc + " WHERE K = " + c);
             on_l(other_writer_, "UPDATE L SET K = " + c + " WHERE K = " + g);
         }},
        {"the key moved back by this session in a transaction rolled back",
         [&] {
             db_.Component()->StartTransaction();
             Exec(writer_, "UPDATE T SET ID = 7, U = 70, S = 'g' WHERE ID = 3");
             Exec(writer_, "UPDATE T SET ID = 3, U = 30, S = 'c' WHERE ID = 30");
             on_l(writer_, "UPDATE L SET K = " + g + " WHERE K = " + c);
             on_l(writer_, "UPDATE L SET K = " + c + " WHERE K = " + cc);
             db_.Component()->Rollback();
         }},
        {"the key moved back by this session",
         [&] {
             Exec(writer_, "UPDATE T SET ID = 7, U = 70, S = 'g' WHERE ID = 3");
             Exec(writer_, "UPDATE T SET ID = 3, U = 30, S = 'c' WHERE ID = 30");
             on_l(writer_, "UPDATE L SET K = " + g + " WHERE K = " + c);
             on_l(writer_, "UPDATE L SET K = " + c + " WHERE K = " + cc);
         }},
    };
    // The keyed table and its copy walked side by side: First, the change
    // (made on both), then steps both ways, each answer compared.
    const auto open = [&](zeb::TZEBTable& table, const char* name, const std::string& filter) {
        table.SetDatabaseName(db_.DatabaseName());
        table.SetTableName(name);
        table.SetFilterText(filter);
        table.SetFiltered(true);
        table.Open();
    };
    const auto at = [](zeb::TZEBTable& table) {
        std::string text = table.Eof() ? "eof " : table.Bof() ? "bof " : "";
        if (!table.IsEmpty()) text += table.Fields()[0]->AsString();
        return text;
    };
    struct Walk {
        const char* keyed;
        const char* plain;
        std::string filter;
    };
    for (const Walk& walk : {Walk{"T", "P", "ID = 3"}, Walk{"T", "P", "U = 30"},
                             Walk{"T", "P", "S = 'c'"}, Walk{"L", "LP", "K = " + c}}) {
        SCOPED_TRACE(walk.filter);
        for (const Change& change : changes) {
            SCOPED_TRACE(change.name);
            zeb::TZEBTable keyed;
            zeb::TZEBTable plain;
            open(keyed, walk.keyed, walk.filter);
            open(plain, walk.plain, walk.filter);
            const auto step = [&](const char* name, void (zeb::TZEBTable::*move)()) {
                SCOPED_TRACE(name);
                (keyed.*move)();
                (plain.*move)();
                EXPECT_EQ(at(keyed), at(plain));
            };
            step("first", &zeb::TZEBTable::First);
            change.apply();
            step("next", &zeb::TZEBTable::Next);
            step("next again", &zeb::TZEBTable::Next);
            step("prior", &zeb::TZEBTable::Prior);
            step("last", &zeb::TZEBTable::Last);
            step("prior from last", &zeb::TZEBTable::Prior);
            EXPECT_EQ(keyed.RecordCount(), plain.RecordCount());
            keyed.Close();
            plain.Close();
        }
    }
}

// The same walk while a second program holds the file and moves the key to a
// later record between First and the next step.
TEST(KeyEqualFilterSecondProgram, FilteredTableStepsFollowTheWritersMovedKey) {
    zeb::StartupEngine();
    testing_support::TempDir dir;
    const std::string path = dir.File("station.zeb");
    ASSERT_TRUE(testing_support::CreateDatabaseFile(
        path, "keyequalcreator",
        {"CREATE TABLE T (ID INTEGER, V INTEGER, PRIMARY KEY pk (ID))",
         "CREATE TABLE P (ID INTEGER, V INTEGER)",
         "INSERT INTO T (ID, V) VALUES (1, 10), (2, 20), (3, 30), (4, 40), (5, 50), (6, 60), "
         "(7, 70), (8, 80)",
         "INSERT INTO P (ID, V) VALUES (1, 10), (2, 20), (3, 30), (4, 40), (5, 50), (6, 60), "
         "(7, 70), (8, 80)"}));
    std::vector<std::string> moves;
    for (const char* table : {"T", "P"}) {
        moves.push_back(std::string("UPDATE ") + table + " SET ID = 30 WHERE ID = 3");
        moves.push_back(std::string("UPDATE ") + table + " SET ID = 3 WHERE ID = 7");
    }
    testing_support::SecondProgramWriter writer(path, "keyequalwriter", {moves});
    ASSERT_TRUE(writer.Started());
    zeb::TZEBDatabase reader;
    testing_support::NameDatabase(reader, "keyequalreader", path);
    reader.Open();
    zeb::TZEBTable keyed;
    zeb::TZEBTable plain;
    for (auto [table, name] : {std::pair{&keyed, "T"}, std::pair{&plain, "P"}}) {
        table->SetDatabaseName(reader.DatabaseName());
        table->SetTableName(name);
        table->SetFilterText("ID = 3");
        table->SetFiltered(true);
        table->Open();
    }
    const auto at = [](zeb::TZEBTable& table) {
        std::string text = table.Eof() ? "eof " : table.Bof() ? "bof " : "";
        if (!table.IsEmpty()) text += table.FieldByName("V")->AsString();
        return text;
    };
    const auto step = [&](const char* name, void (zeb::TZEBTable::*move)()) {
        SCOPED_TRACE(name);
        (keyed.*move)();
        (plain.*move)();
        EXPECT_EQ(at(keyed), at(plain));
    };
    step("first", &zeb::TZEBTable::First);
    ASSERT_TRUE(writer.RunRound());
    step("next", &zeb::TZEBTable::Next);
    step("next again", &zeb::TZEBTable::Next);
    step("prior", &zeb::TZEBTable::Prior);
    step("last", &zeb::TZEBTable::Last);
    EXPECT_EQ(at(keyed), "eof 70");
    EXPECT_EQ(keyed.RecordCount(), plain.RecordCount());
    keyed.Close();
    plain.Close();
    reader.Close();
}

}  // namespace sql_key_equal_filter_test
