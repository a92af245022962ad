// TZEBTable editing on a disk table of a multi-user database: two connections
// (two database components on one file) and two tables of one connection,
// with the engine's waits shortened by the fake environment; and a second
// program (fork) reading a single-user file that the first one writes.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/engine_error.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "platform/rtl/scope_guard.h"
#include "tests/engine/frontend/local/local_fixture.h"
#include "tests/support/engine/fake_environment.h"
#include "tests/support/platform/temp_dir.h"

namespace table_multi_user_test {

using db::TDataSetState;
using db::TFieldType;
using testing_support::FakeEnvironment;
using zeb::TZEBDatabase;
using zeb::TZEBTable;

// The code of the engine error f raises; 0 when it raises none.
int EngineErrorOf(const std::function<void()>& f) {
    // Only EZEBEngineError is turned into its code. Any other exception passes on to the test.
    try {
        f();
    } catch (const zeb::EZEBEngineError& error) {
        return error.ErrorCode();
    }
    return 0;
}

// Two database components, a and b, open one file in a fresh temp dir as multi-user. The quick
// retry policy keeps the engine's waits on locks short. ta works through a and tb through b on the
// same Bezeichnung table.
class TwoConnections : public ::testing::Test {
  protected:
    TwoConnections() : policy(testing_support::QuickRetryPolicy()) {
        zeb::StartupEngine();
        // The static counter gives each fixture instance its own names, for example mu1a/mu1b and
        // then mu2a/mu2b, and both names map to the same file.
        static std::atomic<int> counter{0};
        const std::string stem = "mu" + std::to_string(++counter);
        for (auto* database : {&a, &b}) {
            const std::string name = stem + (database == &a ? "a" : "b");
            database->SetName(name);
            database->SetDatabaseName(name);
            // The environment, policy and MultiUser are set before either database opens.
            database->SetEnvironment(env.environment, policy);
            database->MultiUser = true;
            database->SetDatabaseFileName(dir.File("station.zeb"));
        }
        // Only a creates the file; b opens the file a made.
        a.CreateDatabase();
        a.Open();
        b.Open();

        ta = MakeTable(a);
        // Code is required (the fourth argument), and ICode makes it the primary key.
        ta->FieldDefs().Add("Code", TFieldType::ftInteger, 0, true);
        ta->FieldDefs().Add("name", TFieldType::ftString, 20);
        ta->IndexDefs().Add("ICode", "Code", db::Option(db::TIndexOption::ixPrimary));
        ta->CreateTable();
        ta->SetIndexName("ICode");
        ta->Open();
        for (int code : {1, 2}) {
            ta->Append();
            ta->FieldByName("Code")->SetAsInteger(code);
            ta->FieldByName("name")->SetAsString(code == 1 ? "one" : "two");
            ta->Post();
        }
        // tb is made only after ta created and filled the table, so it opens the existing table
        // through b.
        tb = MakeTable(b);
        tb->Open();
    }
    // The tables are released before their databases are closed.
    ~TwoConnections() override {
        ta.reset();
        tb.reset();
        a.Close();
        b.Close();
    }

    // The component name is derived from the database name, so the two tables of one fixture do
    // not share a name. ICode is set so FindKey and FindNearest search by Code.
    std::unique_ptr<TZEBTable> MakeTable(TZEBDatabase& database) {
        auto table = std::make_unique<TZEBTable>();
        table->SetName("T_" + database.DatabaseName());
        table->SetDatabaseName(database.DatabaseName());
        table->SetTableName("Bezeichnung");
        table->SetIndexName("ICode");
        return table;
    }
    static std::string Name(TZEBTable& table) { return table.FieldByName("name")->AsString(); }

    FakeEnvironment env;
    zeb::TZEBDiskRetryPolicy policy;
    testing_support::TempDir dir;
    TZEBDatabase a;
    TZEBDatabase b;
    std::unique_ptr<TZEBTable> ta;
    std::unique_ptr<TZEBTable> tb;
};

// The other connection's key searches, exact and nearest, find what this one
// wrote just before them: records added, renamed and deleted at random.
TEST_F(TwoConnections, KeySearchesFindTheOtherConnectionsChanges) {
    // model mirrors the expected table contents, mapping code to name, and starts with the
    // fixture's two rows.
    std::map<int, std::string> model = {{1, "one"}, {2, "two"}};
    // The fixed seed makes the 80 rounds the same on every run.
    std::mt19937 random(39);
    for (int round = 0; round < 80; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Codes 0..11: a code not in the model is appended, and one already present is deleted or
        // renamed on a coin flip.
        const int code = static_cast<int>(random() % 12);
        const std::string name = "v" + std::to_string(round);
        if (model.count(code) == 0) {
            ta->Append();
            ta->FieldByName("Code")->SetAsInteger(code);
            ta->FieldByName("name")->SetAsString(name);
            ta->Post();
            model[code] = name;
        } else {
            ASSERT_TRUE(ta->FindKey({rtl::Variant(code)}));
            if (random() % 2 == 0) {
                ta->Delete();
                model.erase(code);
            } else {
                ta->Edit();
                ta->FieldByName("name")->SetAsString(name);
                ta->Post();
                model[code] = name;
            }
        }
        // The probe ranges over -1..11. The value -1 lies below every key, which exercises the
        // nearest search before the first record.
        const int probe = static_cast<int>(random() % 13) - 1;
        const auto exact = model.find(probe);
        // tb is not refreshed, so its key search must see ta's last write on its own.
        ASSERT_EQ(tb->FindKey({rtl::Variant(probe)}), exact != model.end()) << probe;
        if (exact != model.end()) {
            EXPECT_EQ(Name(*tb), exact->second);
        }
        // lower_bound gives the first code not below the probe, which is what FindNearest must
        // land on. For example, probe -1 with model {1, 2} expects Code 1. When no code is that
        // large, the position is not checked.
        const auto nearest = model.lower_bound(probe);
        tb->FindNearest({rtl::Variant(probe)});
        if (nearest != model.end()) {
            EXPECT_EQ(tb->FieldByName("Code")->AsInteger(), nearest->first) << probe;
            EXPECT_EQ(Name(*tb), nearest->second);
        }
    }
}

TEST_F(TwoConnections, ARecordBeingEditedIsRefusedToTheOtherConnection) {
    ASSERT_TRUE(tb->FindKey({rtl::Variant(1)}));
    // tb's edit holds record 1 for connection b.
    tb->Edit();
    ASSERT_EQ(tb->State(), TDataSetState::dsEdit);

    ASSERT_TRUE(ta->FindKey({rtl::Variant(1)}));
    // While tb edits the record, ta's edit and delete both fail with -12. ta stays in browse state
    // and keeps both rows.
    EXPECT_EQ(EngineErrorOf([&] { ta->Edit(); }), -12);
    EXPECT_EQ(ta->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(EngineErrorOf([&] { ta->Delete(); }), -12);
    EXPECT_EQ(ta->RecordCount(), 2);

    // Once the other side lets go, the edit goes through.
    tb->Cancel();
    ta->Edit();
    ta->FieldByName("name")->SetAsString("eins");
    ta->Post();
    // tb must re-read the record to see ta's post.
    tb->Refresh();
    EXPECT_EQ(Name(*tb), "eins");
}

TEST_F(TwoConnections, AnEditOfARecordChangedMeanwhileIsRefused) {
    ASSERT_TRUE(ta->FindKey({rtl::Variant(2)}));
    ASSERT_TRUE(tb->FindKey({rtl::Variant(2)}));
    tb->Edit();
    tb->FieldByName("name")->SetAsString("zwei");
    // tb's post changes record 2 while ta's buffer still holds "two".
    tb->Post();

    // ta still shows the old record: its edit is refused and nothing changes.
    EXPECT_EQ(Name(*ta), "two");
    // ta's view of the record is out of date, so the edit is refused with -4 before any lock is
    // kept. After a Refresh the same edit goes through.
    EXPECT_EQ(EngineErrorOf([&] { ta->Edit(); }), -4);
    EXPECT_EQ(ta->State(), TDataSetState::dsBrowse);
    ta->Refresh();
    EXPECT_EQ(Name(*ta), "zwei");
    ta->Edit();
    ta->FieldByName("name")->SetAsString("deux");
    ta->Post();
    tb->Refresh();
    EXPECT_EQ(Name(*tb), "deux");
}

TEST_F(TwoConnections, PostRereadAndDeleteOfOneRecord) {
    ta->Append();
    ta->FieldByName("Code")->SetAsInteger(3);
    ta->FieldByName("name")->SetAsString("three");
    ta->Post();
    tb->Refresh();
    ASSERT_TRUE(tb->FindKey({rtl::Variant(3)}));
    EXPECT_EQ(Name(*tb), "three");
    // tb deletes the record that ta appended.
    tb->Delete();
    EXPECT_EQ(tb->RecordCount(), 2);

    // The deleting side's change reaches the first connection on re-read.
    ta->Refresh();
    EXPECT_EQ(ta->RecordCount(), 2);
    EXPECT_FALSE(ta->FindKey({rtl::Variant(3)}));
    // A key posted twice is refused by the primary index's constraint.
    tb->Append();
    tb->FieldByName("Code")->SetAsInteger(2);
    tb->FieldByName("name")->SetAsString("again");
    // The duplicate Code 2 is refused, and the table stays in insert state so the record could
    // still be changed. Cancel drops it.
    EXPECT_NE(EngineErrorOf([&] { tb->Post(); }), 0);
    EXPECT_EQ(tb->State(), TDataSetState::dsInsert);
    tb->Cancel();
}

// A second program that opens the file the station holds (both single-user,
// as the program opens its databases) may only read it, and its tables follow
// every commit of the first: after a Refresh they show what it committed.
TEST(SecondProgram, ReadOnlyTableFollowsTheWriterAfterRefresh) {
    zeb::StartupEngine();
    testing_support::TempDir dir;
    const std::string path = dir.File("station.zeb");
    // This only names the component and points it at the shared file. MultiUser stays unset, so
    // both programs open the file single-user.
    const auto open_database = [&](TZEBDatabase& database, const std::string& name) {
        database.SetName(name);
        database.SetDatabaseName(name);
        database.SetDatabaseFileName(path);
    };
    const auto make_table = [](TZEBDatabase& database) {
        auto table = std::make_unique<TZEBTable>();
        table->SetName("T_" + database.DatabaseName());
        table->SetDatabaseName(database.DatabaseName());
        table->SetTableName("Bezeichnung");
        table->SetIndexName("ICode");
        return table;
    };
    {
        TZEBDatabase creator;
        open_database(creator, "creator");
        creator.CreateDatabase();
        creator.Open();
        auto table = make_table(creator);
        table->FieldDefs().Add("Code", TFieldType::ftInteger, 0, true);
        table->FieldDefs().Add("name", TFieldType::ftString, 20);
        table->IndexDefs().Add("ICode", "Code", db::Option(db::TIndexOption::ixPrimary));
        table->CreateTable();
        table.reset();
        creator.Close();
    }
    // code -> name after each round of the writer.
    using Rows = std::map<int, std::string>;
    // One function drives both sides. With a table it writes, and with nullptr it only updates
    // rows. Round 0 appends codes 0..599 named a<code>. Round 1 renames multiples of 7 to r<code>.
    // Round 2 deletes the multiples of 5 still present. For example, 35 becomes r35 and is then
    // deleted, while 14 ends as r14.
    const auto round_of = [](int round, Rows& rows, TZEBTable* table) {
        for (int code = 0; code < 600; ++code) {
            const bool appends = round == 0;
            const bool renames = round == 1 && code % 7 == 0;
            const bool deletes = round == 2 && code % 5 == 0 && rows.count(code) > 0;
            if (!appends && !renames && !deletes) continue;
            const std::string name = (renames ? "r" : "a") + std::to_string(code);
            if (table && appends) {
                table->Append();
                table->FieldByName("Code")->SetAsInteger(code);
                table->FieldByName("name")->SetAsString(name);
                table->Post();
            } else if (table) {
                // A missing key throws. In the child this is caught and ends it with exit code 1.
                if (!table->FindKey({rtl::Variant(code)})) throw std::runtime_error("lost row");
                if (deletes) {
                    table->Delete();
                } else {
                    table->Edit();
                    table->FieldByName("name")->SetAsString(name);
                    table->Post();
                }
            }
            if (deletes)
                rows.erase(code);
            else
                rows[code] = name;
        }
    };
    constexpr int kRounds = 3;
    // to_child carries the parent's go signals and to_parent carries the child's ready and done
    // signals, one byte each.
    int to_child[2];
    int to_parent[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(to_parent), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child closes the ends it does not use, opens the writer and reports ready. Then, for
    // each round, it waits for a byte, runs the round and reports back. _exit skips exit handlers
    // and static destructors inherited from the parent. Codes 3 and 4 mark a failed write or read.
    if (pid == 0) {
        close(to_child[1]);
        close(to_parent[0]);
        int code = 0;
        try {
            TZEBDatabase writer;
            open_database(writer, "writer");
            writer.Open();
            auto table = make_table(writer);
            table->Open();
            Rows ignored;
            char byte = 1;
            if (write(to_parent[1], &byte, 1) != 1) _exit(3);
            for (int round = 0; round < kRounds; ++round) {
                if (read(to_child[0], &byte, 1) != 1) _exit(4);
                round_of(round, ignored, table.get());
                if (write(to_parent[1], &byte, 1) != 1) _exit(3);
            }
            table.reset();
            writer.Close();
        } catch (...) {
            code = 1;
        }
        _exit(code);
    }
    // The parent keeps only its writing end of to_child and its reading end of to_parent.
    close(to_child[0]);
    close(to_parent[1]);
    // This runs on every way out of the test, including a failed ASSERT. Closing the pipes makes a
    // waiting child's read return 0 and exit, and waitpid then reaps it and checks for status 0.
    const auto finish = rtl::OnExit([&] {
        close(to_child[1]);
        close(to_parent[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed";
    });
    char byte = 0;
    // The reader opens the file only after the writer has it open.
    ASSERT_EQ(read(to_parent[0], &byte, 1), 1);

    TZEBDatabase reader;
    open_database(reader, "reader");
    reader.Open();
    auto table = make_table(reader);
    table->Open();
    // Refresh comes before the scan; without it the reader would keep showing its earlier view.
    const auto shown = [&] {
        table->Refresh();
        Rows rows;
        for (table->First(); !table->Eof(); table->Next())
            rows[table->FieldByName("Code")->AsInteger()] = table->FieldByName("name")->AsString();
        return rows;
    };
    Rows expected;
    EXPECT_EQ(shown(), expected);
    for (int round = 0; round < kRounds; ++round) {
        // One byte releases exactly one round, and the reply means the round is finished. The
        // model is then advanced by the same round and compared with what the reader shows.
        ASSERT_EQ(write(to_child[1], &byte, 1), 1);
        ASSERT_EQ(read(to_parent[0], &byte, 1), 1);
        round_of(round, expected, nullptr);
        EXPECT_EQ(shown(), expected) << "after round " << round;
        EXPECT_EQ(table->RecordCount(), static_cast<int>(expected.size()))
            << "after round " << round;
        // Code 14 is never deleted (14 % 5 != 0), so it must be found after every round: a14 after
        // round 0, then r14.
        EXPECT_TRUE(table->FindKey({rtl::Variant(14)}));
        EXPECT_EQ(table->FieldByName("name")->AsString(), expected[14]) << "after round " << round;
    }
}

}  // namespace table_multi_user_test
