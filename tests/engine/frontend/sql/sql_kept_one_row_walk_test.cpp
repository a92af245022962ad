// A kept statement whose levels each walk to one row (a key's row, or the one
// row holding a value) learns the end of each walk from its first step, and
// its bitmaps keep their first record from run to run. Each run must still
// see what a second program committed in between: the row deleted, written
// again elsewhere in the file, its key moved, a second row of a value that
// had one, and that row gone again.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/frontend/components/database.h"
#include "engine/frontend/engine_startup.h"
#include "engine/frontend/sql/query.h"
#include "tests/support/engine/query_rows.h"
#include "tests/support/engine/second_program_writer.h"
#include "tests/support/engine/sqlite_peer.h"
#include "tests/support/platform/temp_dir.h"

namespace {

using testing_support::KeptQuery;
using testing_support::QueryRowsText;
using zeb::TZEBQuery;

TEST(KeptOneRowWalkSecondProgram, EachRunSeesTheOtherProgramsCommits) {
    zeb::StartupEngine();
    testing_support::TempDir dir;
    const std::string path = dir.File("station.zeb");
    const std::vector<std::string> make = {
        "CREATE TABLE S (ID INTEGER, PRIMARY KEY pk (ID))",
        "INSERT INTO S (ID) VALUES (1), (2), (3), (4), (5), (6)",
        "CREATE TABLE F (ID INTEGER, V INTEGER, PRIMARY KEY pk (ID))",
        "INSERT INTO F (ID, V) VALUES (1, 2), (2, 3), (3, 5), (4, 6)"};
    ASSERT_TRUE(testing_support::CreateDatabaseFile(path, "onerowcreator", make));
    testing_support::SQLitePeer peer;
    peer.Exec("CREATE TABLE S (ID INTEGER PRIMARY KEY)");
    peer.Exec("CREATE TABLE F (ID INTEGER PRIMARY KEY, V INTEGER)");
    peer.Exec(make[1]);
    peer.Exec(make[3]);
    const std::vector<std::vector<std::string>> rounds = {
        {"DELETE FROM F WHERE ID = 1"},       {"INSERT INTO F (ID, V) VALUES (1, 7)"},
        {"UPDATE F SET ID = 8 WHERE ID = 3"}, {"INSERT INTO F (ID, V) VALUES (3, 3)"},
        {"DELETE FROM F WHERE ID = 2"},       {"INSERT INTO F (ID, V) VALUES (9, 5)"},
        {"DELETE FROM F WHERE ID = 8"}};
    testing_support::SecondProgramWriter writer(path, "onerowwriter", rounds);
    ASSERT_TRUE(writer.Started());
    zeb::TZEBDatabase reader;
    testing_support::NameDatabase(reader, "onerowreader", path);
    reader.Open();
    const std::vector<std::string> statements = {
        "SELECT ID, (SELECT (SELECT V FROM F WHERE ID = 3) FROM F WHERE ID = 1) AS M FROM S "
        "WHERE ID < 4",
        "SELECT ID FROM S WHERE ID IN (SELECT ID FROM F WHERE V = 3)",
        "SELECT ID FROM S WHERE ID IN (SELECT ID - 3 FROM F WHERE V = 5)"};
    std::vector<std::unique_ptr<KeptQuery>> kept;
    for (const std::string& sql : statements) {
        auto query = std::make_unique<KeptQuery>();
        query->SetDatabaseName(reader.DatabaseName());
        query->SQL().SetText(sql);
        kept.push_back(std::move(query));
    }
    const auto compare = [&](const std::string& after) {
        SCOPED_TRACE("after " + after);
        for (std::size_t i = 0; i < statements.size(); ++i) {
            SCOPED_TRACE(statements[i]);
            TZEBQuery fresh;
            fresh.SetDatabaseName(reader.DatabaseName());
            fresh.SQL().SetText(statements[i]);
            const std::string expected = QueryRowsText(fresh);
            fresh.Disconnect();
            EXPECT_EQ(QueryRowsText(*kept[i]), expected);
            EXPECT_EQ(expected, peer.Rows(statements[i]));
        }
    };
    compare("the first run");
    compare("a run without changes");
    for (const auto& query : kept) EXPECT_TRUE(query->ResultHandedAgain());
    for (std::size_t round = 0; round < rounds.size(); ++round) {
        ASSERT_TRUE(writer.RunRound());
        for (const std::string& sql : rounds[round]) peer.Exec(sql);
        compare("round " + std::to_string(round + 1) + ": " + rounds[round][0]);
        compare("round " + std::to_string(round + 1) + " read again");
    }
    for (auto& query : kept) query->Disconnect();
    reader.Close();
}

}  // namespace
