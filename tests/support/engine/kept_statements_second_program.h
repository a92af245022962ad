#pragma once
// Kept queries read while a second program commits to their file: before
// its first round and after each, read twice, every kept query answers as
// its text parsed fresh and as SQLite over the same rows.
//
//   testing_support::KeptStatementsSecondProgram check;
//   check.make = {"CREATE TABLE S ...", "INSERT INTO S ..."};
//   check.peer_make = {"CREATE TABLE S (ID INTEGER PRIMARY KEY)", "INSERT INTO S ..."};
//   check.rounds = {{"DELETE FROM S WHERE ID = 1"}, ...};
//   check.statements = {"SELECT ...", ...};
//   check.Run("station");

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

namespace testing_support {

struct KeptStatementsSecondProgram {
    // The file's tables and rows, in this engine's dialect and in SQLite's.
    std::vector<std::string> make;
    std::vector<std::string> peer_make;
    // What the second program commits, a round at a time; SQLite runs the
    // same statements.
    std::vector<std::vector<std::string>> rounds;
    std::vector<std::string> statements;
    // Whether each query must have run its kept statement again after its
    // second run (some texts are parsed anew at each run by design).
    bool expect_kept = true;

    // `name` names the file's creator, writer and reader.
    void Run(const std::string& name) const {
        zeb::StartupEngine();
        TempDir dir;
        const std::string path = dir.File("station.zeb");
        ASSERT_TRUE(CreateDatabaseFile(path, name + "creator", make));
        SQLitePeer peer;
        for (const std::string& sql : peer_make) peer.Exec(sql);
        SecondProgramWriter writer(path, name + "writer", rounds);
        ASSERT_TRUE(writer.Started());
        zeb::TZEBDatabase reader;
        NameDatabase(reader, name + "reader", path);
        reader.Open();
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
                zeb::TZEBQuery fresh;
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
        if (expect_kept) {
            for (const auto& query : kept) EXPECT_TRUE(query->ResultHandedAgain());
        }
        for (std::size_t round = 0; round < rounds.size(); ++round) {
            ASSERT_TRUE(writer.RunRound());
            for (const std::string& sql : rounds[round]) peer.Exec(sql);
            compare("round " + std::to_string(round + 1) + ": " + rounds[round][0]);
            compare("round " + std::to_string(round + 1) + " read again");
        }
        for (auto& query : kept) query->Disconnect();
        reader.Close();
    }
};

}  // namespace testing_support
