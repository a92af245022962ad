// Table data and database data: field renames that reach indexes and
// constraints, indexes that derive constraints, rollback across tables, the
// checks of delete and rename, and the lifetime of database data objects in
// their list.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/error_codes.h"
#include "engine/storage/pages/page_manager.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/database_data_list.h"
#include "platform/rtl/string_list.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/table_fixture.h"

namespace {

using testing_support::Engine;
using testing_support::EngineErrorCode;
using testing_support::EngineName;
using testing_support::FakeCursor;
using testing_support::Int;
using testing_support::TableFixture;
using testing_support::TestDatabaseData;
using testing_support::TestSession;
using testing_support::Text;
using zeb::TZEBDataType;

// Each TEST_P runs once per engine, the test engine and the memory engine, with the instance named
// by EngineName.
class TableData : public ::testing::TestWithParam<Engine> {};
INSTANTIATE_TEST_SUITE_P(Engines, TableData, ::testing::Values(Engine::Test, Engine::Memory),
                         [](const auto& info) { return EngineName(info.param); });

// Three integer fields and a string field N; the tests refer to these names, in places with
// different letter case.
const std::vector<testing_support::FakeField> kFields = {{"A", TZEBDataType::Integer},
                                                         {"B", TZEBDataType::Integer},
                                                         {"C", TZEBDataType::Integer},
                                                         {"N", TZEBDataType::String, 20}};

// Looks a constraint up by name in the table's constraint definitions; the tests compare the
// result with nullptr to check that it is absent.
const zeb::TZEBConstraintDef* FindConstraint(TableFixture& t, std::string_view name) {
    return t.table->ConstraintManager()->ConstraintDefs().FindByName(name);
}

TEST_P(TableData, AddIndexDerivesTheConstraintOfPrimaryAndUniqueIndexes) {
    TableFixture t(GetParam(), kFields);
    // The flags make IX_PK primary and IX_U unique. Only these two derive constraints, so the
    // plain and temporary indexes on N leave the count at 2.
    const std::int32_t pk = t.AddIndex("IX_PK", {"A", "B"}, false, true);
    const std::int32_t unique = t.AddIndex("IX_U", {"C"}, true);
    t.AddIndex("IX_PLAIN", {"N"});
    rtl::TStringList names, directions, cases;
    names.Add("N");
    directions.Add("ASC");
    cases.Add("NO_CASE");
    std::string temporary;
    bool created = false;
    // CreateTemporaryIndex reports through `created`; requiring it makes the constraint count
    // below cover a temporary index as well.
    t.table->CreateTemporaryIndex(t.cursor, names, temporary, created, directions, cases);
    ASSERT_TRUE(created);

    const zeb::TZEBConstraintDefs& constraints = t.table->ConstraintManager()->ConstraintDefs();
    ASSERT_EQ(constraints.GetCount(), 2);
    const auto* primary =
        dynamic_cast<const zeb::TZEBConstraintDefPrimary*>(FindConstraint(t, "C_PK$A$B"));
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->TargetID, pk);
    // Column 1 of the primary constraint is bound to field B by ObjectID, not only by name.
    EXPECT_EQ(primary->Columns[1].FieldID, t.table->FieldDefs()[1].ObjectID);
    ASSERT_NE(FindConstraint(t, "C_Unique$C"), nullptr);
    EXPECT_EQ(FindConstraint(t, "C_Unique$C")->TargetID, unique);

    // The derived constraint checks writes.
    t.Insert({{"A", Int(1)}, {"B", Int(1)}, {"C", Int(1)}});
    // A record repeating A and B (1,1) of the inserted row fails the derived primary constraint,
    // and the check raises code 30319.
    EXPECT_EQ(EngineErrorCode([&] {
                  t.table->ConstraintManager()->CheckConstraints(
                      0, t.Record({{"A", Int(1)}, {"B", Int(1)}}), true, {}, true, nullptr);
              }),
              30319);

    // Deleting an index through a cursor drops its derived constraint together with its
    // definition.
    t.table->DeleteIndex(unique, &t.cursor);
    EXPECT_EQ(FindConstraint(t, "C_Unique$C"), nullptr);
    EXPECT_EQ(t.Indexes().IndexDefs().FindByObjectID(unique), nullptr);
    // Without a cursor the constraint stays (the caller drops it).
    t.table->DeleteIndex(pk, nullptr);
    EXPECT_NE(FindConstraint(t, "C_PK$A$B"), nullptr);
}

TEST_P(TableData, RenameFieldReachesIndexesAndConstraints) {
    TableFixture t(GetParam(), kFields);
    t.AddIndex("IX_PK", {"A", "B"}, false, true);
    zeb::TZEBBaseConstraintManager& constraints = *t.table->ConstraintManager();
    zeb::TZEBConstraintDefNotNull& not_null = constraints.ConstraintDefs().AddNotNull();
    not_null.SetName("NN");
    not_null.SetTargetName("n");
    zeb::TZEBConstraintDefCheck& check = constraints.ConstraintDefs().AddCheck();
    check.SetName("CK");
    check.SetTargetName("C");
    constraints.BindConstraints();

    // The old name is looked up without regard to case, so "a" renames A.
    t.table->RenameField("a", "X");
    t.table->RenameField("N", "NAME");
    t.table->RenameField("C", "Cnt");
    EXPECT_EQ(t.Indexes().IndexDefs()[0].GetColumn(0).FieldName, "X");
    const auto& primary =
        static_cast<const zeb::TZEBConstraintDefPrimary&>(*FindConstraint(t, "C_PK$A$B"));
    EXPECT_EQ(primary.Columns[0].FieldName, "X");
    // The NOT NULL constraint targeted "n" and still followed the rename of N, so constraint
    // targets match field names without regard to case.
    EXPECT_EQ(FindConstraint(t, "NN")->TargetName(), "NAME");
    EXPECT_EQ(FindConstraint(t, "CK")->TargetName(), "Cnt");
    // A restructure, copy, compact or repair binds by name again.
    EXPECT_EQ(EngineErrorCode([&] { constraints.BindConstraints(); }), 0);
    // The index still finds its field (the fake cursor keeps the old names).
    t.Indexes().FreeIndexObject(t.Indexes().IndexDefs()[0].ObjectID);
    t.Insert({{"A", Int(1)}, {"B", Int(2)}});

    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { t.table->RenameField("Q", "R"); }, &message),
              zeb::storage_error::kRenameFieldNotFound.Code);
    EXPECT_THAT(message, testing::HasSubstr("Field 'Q' not found"));
    // "name" collides with the field already renamed to NAME, so the existence check also ignores
    // case.
    EXPECT_EQ(EngineErrorCode([&] { t.table->RenameField("B", "name"); }, &message),
              zeb::storage_error::kRenameFieldExists.Code);
    EXPECT_THAT(message,
                testing::HasSubstr("Cannot rename field 'B'. Field 'name' already exists"));
}

TEST_P(TableData, DeleteAndRenameRefuseWhileCursorsAreConnected) {
    TableFixture t(GetParam(), kFields);
    // Connecting the fixture's own cursor is enough for the non-forced delete and the rename to
    // refuse.
    t.table->ConnectCursor(&t.cursor);
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { t.table->DeleteTable(&t.cursor, false); }, &message),
              zeb::storage_error::kDeleteTableOpenElsewhere.Code);
    EXPECT_THAT(message,
                testing::HasSubstr("Cannot delete table 'T'. Table is open by another dataset"));
    // Only the test engine provides test_table, so the Deleted flag is checked for that engine
    // alone.
    if (t.test_table) {
        EXPECT_FALSE(t.test_table->Deleted());
    }
    EXPECT_EQ(t.Database().TableCount(), 1);
    EXPECT_EQ(EngineErrorCode([&] { t.table->RenameTable("U", t.cursor); }, &message),
              zeb::storage_error::kRenameTableOpenElsewhere.Code);
    EXPECT_THAT(message,
                testing::HasSubstr("Cannot rename table 'T'. Table is open by another dataset"));
    // Forced: a table with connected cursors stays until they are gone.
    t.table->DeleteTable(&t.cursor, true);
    if (t.test_table) {
        EXPECT_TRUE(t.test_table->Deleted());
    }
    EXPECT_EQ(t.Database().TableCount(), 1);

    t.table->DisconnectCursor(&t.cursor);
    // After disconnecting, the rename succeeds. Lookups by table name ignore case, and
    // FindTableData returns nullptr for an unknown name.
    t.table->RenameTable("Werte", t.cursor);
    EXPECT_TRUE(t.Database().TableExists("WERTE"));
    t.cursor.TableName = "wErTe";
    EXPECT_EQ(t.Database().FindTableData(t.cursor), t.table);
    EXPECT_EQ(t.Database().GetTableData(t.cursor), t.table);
    t.cursor.TableName = "Other";
    EXPECT_EQ(t.Database().FindTableData(t.cursor), nullptr);
}

TEST_P(TableData, EmptyTableWithoutCursorEmptiesTheIndexesForTheSystemSession) {
    TableFixture t(GetParam(), kFields);
    const std::int32_t index = t.AddIndex("IX", {"A"});
    // 50 records go into the table and into index IX before emptying.
    for (int i = 0; i < 50; ++i) t.Insert({{"A", Int(i)}});
    // The test table's base operation leaves the records to the caller.
    if (t.test_table) t.test_table->Records().EmptyTable(zeb::kSystemSessionId);
    // A null cursor empties on behalf of the system session. The commit must then leave the index
    // empty, no records, and no pending pages for that session.
    t.table->EmptyTable(nullptr);
    t.table->CommitChanges(zeb::kSystemSessionId, false);
    EXPECT_TRUE(t.IndexOrder(index).empty());
    EXPECT_EQ(t.table->RecordManager()->GetRecordCount(), 0);
    EXPECT_FALSE(t.table->PageManager()->HasSessionChanges(zeb::kSystemSessionId));
}

TEST_P(TableData, TableWithoutFieldsIsRefused) {
    zeb::TZEBFieldDefs none;
    std::string message;
    // The test engine refuses in AddTable. The memory engine first creates its table data from a
    // one-field cursor, and only CreateTable with the empty list fails, with code 10025. Both
    // report the same message.
    if (GetParam() == Engine::Test) {
        TestDatabaseData database;
        EXPECT_EQ(EngineErrorCode([&] { database.AddTable("EMPTY", none); }, &message),
                  zeb::storage_error::kTableWithoutFields.Code);
    } else {
        zeb::TZEBMemoryDatabaseData database;
        FakeCursor cursor({{"A", TZEBDataType::Integer}});
        cursor.TableName = "EMPTY";
        auto* table = static_cast<zeb::TZEBMemoryTableData*>(database.CreateTableData(cursor));
        EXPECT_EQ(EngineErrorCode([&] { table->CreateTable(cursor, none, {}, {}); }, &message),
                  10025);
    }
    EXPECT_THAT(message, testing::HasSubstr("Error creating table - no fields were specified"));
}

TEST(DatabaseData, RollbackReachesEveryTable) {
    // Runs on the fixture's default engine, with a second table U that gets no index and no
    // records.
    TableFixture t(kFields);
    FakeCursor cursor_u(kFields);
    cursor_u.TableName = "U";
    testing_support::TestTableData& u = t.database.AddTable("U", *cursor_u.FieldDefs);
    t.AddIndex("IX", {"A"});
    // This insert is made outside a transaction and survives the rollback.
    t.Insert({{"A", Int(1)}});
    const std::uint64_t epoch_t = t.table->ChangeEpoch().Value();
    const std::uint64_t epoch_u = u.ChangeEpoch().Value();

    // The second insert is inside a transaction of session 0, leaving page changes for the
    // rollback to undo.
    t.session.InTransaction = true;
    t.Insert({{"A", Int(2)}});
    EXPECT_TRUE(t.database.Pages().HasSessionChanges(0));
    t.database.Rollback(0);
    t.session.InTransaction = false;

    // Rollback reaches U exactly once even though U had no changes, and it raises both change
    // epochs.
    EXPECT_EQ(t.test_table->RollbackCalls(), 1);
    EXPECT_EQ(u.RollbackCalls(), 1);
    EXPECT_GT(t.table->ChangeEpoch().Value(), epoch_t);
    EXPECT_GT(u.ChangeEpoch().Value(), epoch_u);
    // Only the first record remains, in the table and in IX, and session 0 has no pending page
    // changes left.
    EXPECT_EQ(t.test_table->Records().GetRecordCount(), 1);
    EXPECT_FALSE(t.database.Pages().HasSessionChanges(0));
    EXPECT_EQ(t.IndexOrder(t.Indexes().IndexDefs()[0].ObjectID).size(), 1u);
    rtl::TStringList tables;
    t.database.GetTablesList(tables);
    EXPECT_EQ(tables.Count(), 2);
}

TEST(DatabaseDataList, CloseDropsTheDatabaseOnlyWithoutSessions) {
    zeb::TZEBDatabaseDataList list;
    // The list takes the unique_ptr and returns the raw pointer it holds.
    auto* database = static_cast<TestDatabaseData*>(list.Add(std::make_unique<TestDatabaseData>()));
    database->DatabaseName = "Pruefung";
    EXPECT_EQ(list.FindByName("Pruefung"), database);
    TestSession session;
    database->Connect(session);
    // Close with a connected session leaves the database in the list; only after Disconnect does
    // Close remove it.
    database->Close();
    ASSERT_TRUE(list.Contains(database));
    database->Disconnect(session);
    database->Close();
    EXPECT_FALSE(list.Contains(database));
    EXPECT_EQ(list.Count(), 0);
}

TEST(DatabaseDataList, CloseReportsUncommittedPages) {
    zeb::TZEBDatabaseDataList list;
    auto* database = static_cast<TestDatabaseData*>(list.Add(std::make_unique<TestDatabaseData>()));
    {
        // A modified page released back to the page manager counts as uncommitted when Close runs.
        zeb::TZEBPage* page = database->Pages().NewPage(3, 12);
        page->modified = true;
        database->Pages().ReleasePage(*page);
    }
    std::string message;
    // Close fails with kUncommittedPagesLeft, and the message names the uncommitted pages.
    EXPECT_EQ(EngineErrorCode([&] { database->Close(); }, &message),
              zeb::storage_error::kUncommittedPagesLeft.Code);
    EXPECT_THAT(message, testing::HasSubstr("Cannot free non-commited pages"));
    // Reported, and still gone: nobody is left holding it.
    EXPECT_EQ(list.Count(), 0);
}

}  // namespace
