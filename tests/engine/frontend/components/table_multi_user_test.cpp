// TZEBTable editing on a disk table of a multi-user database: two connections
// (two database components on one file) and two tables of one connection,
// with the engine's waits shortened by the fake environment.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/engine_error.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "tests/engine/frontend/local/local_fixture.h"
#include "tests/support/engine/fake_environment.h"
#include "tests/support/platform/temp_dir.h"

namespace {

using db::TDataSetState;
using db::TFieldType;
using testing_support::FakeEnvironment;
using zeb::TZEBDatabase;
using zeb::TZEBTable;

// The code of the engine error f raises; 0 when it raises none.
int EngineErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const zeb::EZEBEngineError& error) {
        return error.ErrorCode();
    }
    return 0;
}

class TwoConnections : public ::testing::Test {
  protected:
    TwoConnections() : policy(testing_support::QuickRetryPolicy()) {
        zeb::StartupEngine();
        static std::atomic<int> counter{0};
        const std::string stem = "mu" + std::to_string(++counter);
        for (auto* database : {&a, &b}) {
            const std::string name = stem + (database == &a ? "a" : "b");
            database->SetName(name);
            database->SetDatabaseName(name);
            database->SetEnvironment(env.environment, policy);
            database->MultiUser = true;
            database->SetDatabaseFileName(dir.File("station.zeb"));
        }
        a.CreateDatabase();
        a.Open();
        b.Open();

        ta = MakeTable(a);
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
        tb = MakeTable(b);
        tb->Open();
    }
    ~TwoConnections() override {
        ta.reset();
        tb.reset();
        a.Close();
        b.Close();
    }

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

TEST_F(TwoConnections, ARecordBeingEditedIsRefusedToTheOtherConnection) {
    ASSERT_TRUE(tb->FindKey({rtl::Variant(1)}));
    tb->Edit();
    ASSERT_EQ(tb->State(), TDataSetState::dsEdit);

    ASSERT_TRUE(ta->FindKey({rtl::Variant(1)}));
    EXPECT_EQ(EngineErrorOf([&] { ta->Edit(); }), -12);
    EXPECT_EQ(ta->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(EngineErrorOf([&] { ta->Delete(); }), -12);
    EXPECT_EQ(ta->RecordCount(), 2);

    // Once the other side lets go, the edit goes through.
    tb->Cancel();
    ta->Edit();
    ta->FieldByName("name")->SetAsString("eins");
    ta->Post();
    tb->Refresh();
    EXPECT_EQ(Name(*tb), "eins");
}

TEST_F(TwoConnections, AnEditOfARecordChangedMeanwhileIsRefused) {
    ASSERT_TRUE(ta->FindKey({rtl::Variant(2)}));
    ASSERT_TRUE(tb->FindKey({rtl::Variant(2)}));
    tb->Edit();
    tb->FieldByName("name")->SetAsString("zwei");
    tb->Post();

    // ta still shows the old record: its edit is refused and nothing changes.
    EXPECT_EQ(Name(*ta), "two");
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
    EXPECT_NE(EngineErrorOf([&] { tb->Post(); }), 0);
    EXPECT_EQ(tb->State(), TDataSetState::dsInsert);
    tb->Cancel();
}

}  // namespace
