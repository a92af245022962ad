// Two connections of one program on a file opened multi-user: one drops its
// tables and makes new ones, which take the freed pages. The other still
// holds those pages in its cache from the dropped tables; it must read and
// write the new tables from what the file holds now, whatever the change
// counts of the old and the new tables happen to be.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/session.h"
#include "engine/frontend/sql/query.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/query_rows.h"
#include "tests/support/engine/second_program_writer.h"

namespace sql_multi_user_tables_made_again_test {

using testing_support::EngineErrorCode;
using testing_support::Kind;
using testing_support::QueryRowsText;
using testing_support::TableDatabase;

class MultiUserTablesMadeAgain : public ::testing::Test {
  protected:
    MultiUserTablesMadeAgain() : db_(Kind::Disk) {
        db_.Component()->MultiUser = true;
        db_.Component()->Open();
        other_session_.SetSessionName("MadeAgainOther");
        other_.SetSessionName("MadeAgainOther");
        other_.SetName("MadeAgainOtherDb");
        other_.SetDatabaseName("MadeAgainOtherDb");
        other_.SetDatabaseFileName(db_.Component()->DatabaseFileName());
        other_.MultiUser = true;
        other_.Open();
        there_.SetSessionName("MadeAgainOther");
        there_.SetDatabaseName("MadeAgainOtherDb");
        here_.SetDatabaseName(db_.DatabaseName());
    }
    ~MultiUserTablesMadeAgain() override {
        here_.Disconnect();
        there_.Disconnect();
        other_.Close();
    }

    static void Exec(zeb::TZEBQuery& query, const std::string& sql) {
        query.SQL().SetText(sql);
        ASSERT_EQ(EngineErrorCode([&] { query.ExecSQL(); }), 0) << sql;
    }
    static std::string Read(zeb::TZEBQuery& query, const std::string& sql) {
        query.SQL().SetText(sql);
        return QueryRowsText(query);
    }

    TableDatabase db_;
    zeb::TZEBSession other_session_;
    zeb::TZEBDatabase other_;
    zeb::TZEBQuery there_;
    zeb::TZEBQuery here_;
};

TEST_F(MultiUserTablesMadeAgain, TheOtherConnectionReadsAndWritesTheNewTables) {
    // Made again the same way, a new table reaches the change count its
    // dropped namesake had; a round where the other connection writes ends
    // with other counts.
    const struct {
        const char* name;
        bool there_writes;
    } rounds[] = {{"X", false}, {"X", false}, {"X", true}, {"Y", false}, {"X", true}};
    for (const auto& round : rounds) {
        const std::string x = round.name;
        SCOPED_TRACE(x + (round.there_writes ? ", written there" : ", read there"));
        Exec(here_, "CREATE TABLE " + x + " (ID INTEGER, C INTEGER, PRIMARY KEY pk (ID))");
        Exec(here_, "INSERT INTO " + x + " (ID, C) VALUES (1, 10), (2, 20)");
        Exec(here_, "CREATE TABLE U (ID INTEGER, PRIMARY KEY pk (ID))");
        Exec(here_, "INSERT INTO U (ID) VALUES (1), (2), (3)");

        EXPECT_EQ(Read(there_, "SELECT ID, C FROM " + x + " ORDER BY ID"), "| 1 10| 2 20");
        EXPECT_EQ(Read(there_, "SELECT ID FROM U ORDER BY ID"), "| 1| 2| 3");
        std::string joined = "| 1 1| 2 2";
        if (round.there_writes) {
            Exec(there_, "INSERT INTO " + x + " (ID, C) VALUES (3, 30)");
            Exec(there_, "UPDATE U SET ID = 9 WHERE ID = 2");
            joined = "| 1 1| 3 3";
        }
        const std::string join =
            "SELECT a.ID, U.ID FROM " + x + " a JOIN U ON U.ID = a.ID ORDER BY a.ID";
        EXPECT_EQ(Read(here_, join), joined);
        EXPECT_EQ(Read(there_, join), joined);

        Exec(here_, "DROP TABLE " + x);
        Exec(here_, "DROP TABLE U");
    }
    // What both wrote last is what the file holds.
    Exec(here_, "CREATE TABLE Z (ID INTEGER, PRIMARY KEY pk (ID))");
    Exec(there_, "INSERT INTO Z (ID) VALUES (5)");
    here_.Disconnect();
    there_.Disconnect();
    other_.Close();
    db_.Component()->Close();
    db_.Component()->Open();
    other_.Open();
    EXPECT_EQ(Read(here_, "SELECT ID FROM Z"), "| 5");
}

// The same with the tables dropped and made again by a second program.
TEST(MultiUserTablesMadeAgainSecondProgram, TheReaderSeesTheNewTables) {
    TableDatabase db(Kind::Disk);
    const std::string path = db.Component()->DatabaseFileName();
    const std::vector<std::string> make = {
        "CREATE TABLE X (ID INTEGER, C INTEGER, PRIMARY KEY pk (ID))",
        "INSERT INTO X (ID, C) VALUES (1, 10), (2, 20)",
        "CREATE TABLE U (ID INTEGER, PRIMARY KEY pk (ID))", "INSERT INTO U (ID) VALUES (1), (2)"};
    std::vector<std::string> again = {"DROP TABLE X", "DROP TABLE U"};
    again.insert(again.end(), make.begin(), make.end());
    testing_support::SecondProgramWriter writer(path, "MadeAgainWriter", {make, again, again},
                                                true);
    ASSERT_TRUE(writer.Started());
    db.Component()->MultiUser = true;
    db.Component()->Open();
    zeb::TZEBQuery here;
    here.SetDatabaseName(db.DatabaseName());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(writer.RunRound());
        here.SQL().SetText("SELECT a.ID, a.C, U.ID FROM X a JOIN U ON U.ID = a.ID ORDER BY a.ID");
        EXPECT_EQ(QueryRowsText(here), "| 1 10 1| 2 20 2");
    }
    here.Disconnect();
}

}  // namespace sql_multi_user_tables_made_again_test
