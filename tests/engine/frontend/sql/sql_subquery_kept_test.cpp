// Prepared queries whose statements hold sub-selects run again without being
// parsed: each run must read as the same text parsed fresh, and as SQLite
// reads it over the same rows, whatever changed between the runs (rows
// written by this and another session, an index added and dropped, a column
// added, a table dropped and made again, parameters taking new values).

#include <gtest/gtest.h>
#include <sqlite3.h>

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
#include "tests/engine/frontend/components/table_database_fixture.h"

namespace {

using testing_support::Kind;
using testing_support::TableDatabase;
using zeb::TZEBQuery;

// Tells whether the last open ran the kept statement again.
class KeptQuery : public TZEBQuery {
  public:
    using TZEBQuery::ResultHandedAgain;
};

// SQLite over the same rows, in memory.
class Peer {
  public:
    Peer() { sqlite3_open(":memory:", &db_); }
    ~Peer() { sqlite3_close(db_); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    void Exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (error != nullptr ? error : "");
            sqlite3_free(error);
        }
    }
    // The rows as ReadRows writes them; NULL as the empty text, as a field
    // shows it.
    std::string Rows(const std::string& sql, const int* parameter) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
            return {};
        }
        if (parameter != nullptr)
            sqlite3_bind_int(statement, sqlite3_bind_parameter_index(statement, ":p"), *parameter);
        std::string text;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            text += "|";
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const unsigned char* value = sqlite3_column_text(statement, i);
                text +=
                    " " + std::string(value != nullptr ? reinterpret_cast<const char*>(value) : "");
            }
        }
        sqlite3_finalize(statement);
        return text;
    }

  private:
    sqlite3* db_ = nullptr;
};

// Every row of the query's result as text; the query is opened and closed.
std::string ReadRows(TZEBQuery& query) {
    query.Open();
    std::string text;
    for (query.First(); !query.Eof(); query.Next()) {
        text += "|";
        for (int i = 0; i < query.FieldCount(); ++i) text += " " + query.Fields()[i]->AsString();
    }
    query.Close();
    return text;
}

struct Statement {
    const char* sql;
    // A parameter :p of the text, set before every run.
    bool has_parameter = false;
    // The kept statement runs again without parsing (else it is parsed each
    // run, which must give the same answers all the same).
    bool runs_kept = true;
};

// The statements under test: sub-selects as scalars, IN lists and EXISTS
// tests, self-contained and correlated, nested, with parameters outside and
// inside them.
const std::vector<Statement>& Statements() {
    static const std::vector<Statement> statements = {
        {"SELECT ID, (SELECT MAX(V) FROM F) AS M FROM S"},
        {"SELECT ID, (SELECT (SELECT MAX(V) FROM F) FROM F WHERE ID = 1) AS M FROM S"},
        {"SELECT ID, (SELECT (SELECT (SELECT V FROM F WHERE ID = 2) FROM S WHERE ID = 1) FROM F "
         "WHERE ID = 1) AS M FROM S WHERE ID < 4"},
        {"SELECT ID FROM S WHERE ID IN (SELECT V FROM F WHERE V > 0)"},
        {"SELECT ID FROM S WHERE ID < 5 AND ID IN (SELECT V FROM F WHERE V IN "
         "(SELECT ID + 1 FROM S WHERE ID < 9))"},
        {"SELECT ID FROM S WHERE EXISTS (SELECT ID FROM F WHERE V = 3)"},
        {"SELECT ID FROM S WHERE NOT EXISTS (SELECT ID FROM F WHERE V = 4) OR ID = 1"},
        {"SELECT ID, (SELECT MAX(V) FROM F WHERE F.ID <= S.ID) AS M FROM S"},
        {"SELECT ID FROM S WHERE EXISTS (SELECT ID FROM F WHERE F.V = S.ID)"},
        {"SELECT ID FROM S WHERE ID > :p AND ID IN (SELECT V FROM F)", true},
        {"SELECT ID FROM S WHERE ID IN (SELECT V FROM F WHERE V > :p)", true},
        {"SELECT ID FROM S WHERE ID > :p AND ID IN (SELECT V FROM F WHERE V > :p)", true},
        {"SELECT ID FROM S WHERE ID < 7 AND ID IN (SELECT V FROM F WHERE V IN "
         "(SELECT ID + :p FROM S WHERE ID < 9))",
         true},
        {"SELECT ID FROM S WHERE ID > (SELECT MIN(V) FROM F WHERE V > :p)", true},
        {"SELECT ID, (SELECT COUNT(*) FROM F WHERE V > :p) AS C FROM S", true, false},
        {"SELECT ID, (SELECT MAX(W) FROM G) AS M FROM S WHERE ID < 3"},
        {"SELECT ID, (SELECT W FROM G WHERE ID = 1) AS M FROM S WHERE ID < 3"},
        {"SELECT MIN(V), MAX(V), COUNT(*), COUNT(V), SUM(V) FROM F"},
        {"SELECT AVG(V) FROM F WHERE ID < 4"},
        {"SELECT COUNT(*) FROM F WHERE V > 3"},
        {"SELECT V, COUNT(*) AS N, SUM(ID) AS T FROM F GROUP BY V ORDER BY V"},
        {"SELECT ID, (SELECT MIN(V) + MAX(V) FROM F) AS M FROM S WHERE ID < 3"},
        {"SELECT ID, (SELECT COUNT(*) FROM F WHERE V > 3) AS C FROM S WHERE ID < 3"},
    };
    return statements;
}

// A disk database with S(ID) and F(ID, V), and a second database component
// of another session on the same file.
class KeptSubSelects : public ::testing::Test {
  protected:
    KeptSubSelects() : db_(Kind::Disk) {
        db_.Component()->Open();
        writer_.SetDatabaseName(db_.DatabaseName());
        other_session_.SetSessionName("KeptSubSelectsOther");
        other_.SetSessionName("KeptSubSelectsOther");
        other_.SetName("KeptSubSelectsOtherDb");
        other_.SetDatabaseName("KeptSubSelectsOtherDb");
        other_.SetDatabaseFileName(db_.Component()->DatabaseFileName());
        other_.Open();
        other_writer_.SetSessionName("KeptSubSelectsOther");
        other_writer_.SetDatabaseName("KeptSubSelectsOtherDb");
        Exec(writer_, "CREATE TABLE S (ID INTEGER, PRIMARY KEY pk (ID))",
             "CREATE TABLE S (ID INTEGER PRIMARY KEY)");
        for (int id = 1; id <= 8; ++id)
            Exec(writer_, "INSERT INTO S (ID) VALUES (" + std::to_string(id) + ")");
        MakeF();
        Exec(writer_, "CREATE TABLE G (ID INTEGER, W INTEGER, PRIMARY KEY pk (ID))",
             "CREATE TABLE G (ID INTEGER PRIMARY KEY, W INTEGER)");
        Exec(writer_, "INSERT INTO G (ID, W) VALUES (1, 5)");
        Exec(writer_, "CREATE TABLE H (ID INTEGER, Mark INTEGER, PRIMARY KEY pk (ID))",
             "CREATE TABLE H (ID INTEGER PRIMARY KEY, Mark INTEGER)");
        for (int id = 1; id <= 9; ++id)
            Exec(writer_, "INSERT INTO H (ID, Mark) VALUES (" + std::to_string(id) + ", 0)");
    }
    ~KeptSubSelects() override {
        writer_.Disconnect();
        other_writer_.Disconnect();
        other_.Close();
    }

    // Runs sql through query and on the peer (peer_sql there, unless it is
    // empty: a change that leaves every answer as it is).
    void Exec(TZEBQuery& query, const std::string& sql, const char* peer_sql = nullptr) {
        query.SQL().SetText(sql);
        query.ExecSQL();
        const std::string peer = peer_sql != nullptr ? peer_sql : sql;
        if (!peer.empty()) peer_.Exec(peer);
    }
    void MakeF(const char* rows = "(1, 2) (2, 3) (3, 5) (4, 9)") {
        Exec(writer_, "CREATE TABLE F (ID INTEGER, V INTEGER, PRIMARY KEY pk (ID))",
             "CREATE TABLE F (ID INTEGER PRIMARY KEY, V INTEGER)");
        std::string values = rows;
        for (std::size_t at = values.find('('); at != std::string::npos;
             at = values.find('(', at + 1))
            Exec(writer_, "INSERT INTO F (ID, V) VALUES " +
                              values.substr(at, values.find(')', at) - at + 1));
    }

    TableDatabase db_;
    Peer peer_;
    TZEBQuery writer_;
    zeb::TZEBSession other_session_;
    zeb::TZEBDatabase other_;
    TZEBQuery other_writer_;
};

// Each statement is kept in one query and run after each change; a query
// made fresh for every run reads the same text beside it.
TEST_F(KeptSubSelects, EachRunReadsAsTheTextParsedFresh) {
    std::vector<std::unique_ptr<KeptQuery>> kept;
    for (const Statement& statement : Statements()) {
        auto query = std::make_unique<KeptQuery>();
        query->SetDatabaseName(db_.DatabaseName());
        query->SQL().SetText(statement.sql);
        kept.push_back(std::move(query));
    }
    // A prepared change whose rows a sub-select picks, run once after
    // every change on both sides.
    TZEBQuery marker;
    marker.SetDatabaseName(db_.DatabaseName());
    const std::string mark = "UPDATE H SET Mark = Mark + 1 WHERE ID IN (SELECT V FROM F)";
    marker.SQL().SetText(mark);
    int run = 0;
    const auto compare = [&](const std::string& after) {
        SCOPED_TRACE("after " + after);
        marker.ExecSQL();
        peer_.Exec(mark);
        TZEBQuery marks;
        marks.SetDatabaseName(db_.DatabaseName());
        marks.SQL().SetText("SELECT ID, Mark FROM H");
        EXPECT_EQ(ReadRows(marks), peer_.Rows("SELECT ID, Mark FROM H", nullptr));
        marks.Disconnect();
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const Statement& statement = Statements()[i];
            SCOPED_TRACE(statement.sql);
            TZEBQuery fresh;
            fresh.SetDatabaseName(db_.DatabaseName());
            fresh.SQL().SetText(statement.sql);
            // Another value each run, of the same type.
            const int value = run % 3 + 1;
            if (statement.has_parameter) {
                kept[i]->Params().ParamByName("p").SetAsInteger(value);
                fresh.Params().ParamByName("p").SetAsInteger(value);
            }
            const std::string expected = ReadRows(fresh);
            fresh.Disconnect();
            const std::string answer = ReadRows(*kept[i]);
            EXPECT_EQ(answer, expected);
            EXPECT_EQ(answer,
                      peer_.Rows(statement.sql, statement.has_parameter ? &value : nullptr));
        }
        ++run;
    };
    const auto ran_kept = [&] {
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (Statements()[i].runs_kept)
                EXPECT_TRUE(kept[i]->ResultHandedAgain()) << Statements()[i].sql;
        }
    };
    compare("the first run");
    compare("a run without changes");
    ran_kept();
    Exec(writer_, "INSERT INTO F (ID, V) VALUES (5, 4)");
    compare("a row added by this session");
    ran_kept();
    Exec(other_writer_, "UPDATE F SET V = 7 WHERE ID = 2");
    compare("a row changed by another session");
    ran_kept();
    Exec(other_writer_, "DELETE FROM S WHERE ID = 2");
    compare("a row deleted by another session");
    ran_kept();
    Exec(writer_, "UPDATE F SET V = 1 WHERE V = 9");
    compare("the greatest value lowered");
    Exec(other_writer_, "CREATE INDEX IV ON F (V)");
    compare("an index added");
    Exec(writer_, "INSERT INTO F (ID, V) VALUES (6, 8)");
    compare("a row added under the new index");
    Exec(writer_, "DROP INDEX F.IV", "DROP INDEX IV");
    compare("the index dropped");
    Exec(other_writer_, "ALTER TABLE F ADD (Extra INTEGER DEFAULT 7)",
         "ALTER TABLE F ADD COLUMN Extra INTEGER DEFAULT 7");
    compare("a column added");
    Exec(writer_, "DROP TABLE F");
    MakeF("(1, 8) (2, 2) (3, 4) (7, 6)");
    compare("the table dropped and made again");
    Exec(other_writer_, "DROP TABLE G");
    Exec(other_writer_, "CREATE TABLE G (ID INTEGER, W VARCHAR(10), PRIMARY KEY pk (ID))",
         "CREATE TABLE G (ID INTEGER PRIMARY KEY, W VARCHAR(10))");
    Exec(other_writer_, "INSERT INTO G (ID, W) VALUES (1, 'text')");
    compare("a table made again with a text column where a number was");
    compare("a run without changes after it");
    ran_kept();
    Exec(writer_, "INSERT INTO F (ID, V) VALUES (9, NULL)");
    compare("a row without a value");
    ran_kept();
    Exec(other_writer_, "DELETE FROM F");
    compare("every row deleted by another session");
    ran_kept();
    for (auto& query : kept) query->Disconnect();
    marker.Disconnect();
}

}  // namespace
