// TZEBTable on the platform's component and dataset hooks: property changes
// and the index definitions, StoreDefs, the detail link fields, the
// insert-record road, the BLOB close chain and a table opened by its loading
// form.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/frontend/components/table.h"
#include "platform/dataset/blob_fields.h"
#include "platform/dataset/data_source.h"
#include "platform/rtl/component.h"
#include "tests/engine/frontend/components/table_database_fixture.h"

namespace table_component_hooks_test {

using db::TFieldType;
using db::TIndexOption;
using rtl::Variant;
using testing_support::Kind;
using testing_support::TableDatabase;
using zeb::TZEBTable;

// Each test runs on a memory database and on a disk database. The constructor creates the table
// Notes once, with an autoinc ID, an integer MainID, a memo Text, a primary index IID on ID and an
// index IMain on MainID;ID.
class TableHooks : public ::testing::TestWithParam<Kind> {
  protected:
    TableHooks() : db(GetParam()) {
        std::unique_ptr<TZEBTable> maker = db.MakeTable("Notes");
        // name keeps the table name as the maker reports it, so Table() reaches the same stored
        // table.
        name = maker->TableName();
        maker->FieldDefs().Add("ID", TFieldType::ftAutoInc);
        maker->FieldDefs().Add("MainID", TFieldType::ftInteger);
        maker->FieldDefs().Add("Text", TFieldType::ftMemo);
        maker->IndexDefs().Add("IID", "ID", db::Option(TIndexOption::ixPrimary));
        maker->IndexDefs().Add("IMain", "MainID;ID");
        maker->CreateTable();
    }
    // Each call gives a new, closed component on the test's table, so a test can hold several
    // components, such as a master and a detail, on one table.
    std::unique_ptr<TZEBTable> Table() {
        auto table = std::make_unique<TZEBTable>();
        table->SetDatabaseName(db.DatabaseName());
        table->SetTableName(name);
        return table;
    }

    TableDatabase db;
    std::string name;
};

TEST_P(TableHooks, EveryPropertyChangeMarksTheIndexDefinitionsAsNotUpdated) {
    auto table = Table();
    table->IndexDefs().Update();
    ASSERT_TRUE(table->IndexDefs().Updated());
    // A change of session name and a change of database name each clear the flag that Update set.
    // The session name goes back to empty before the second check, which starts from a fresh
    // Update.
    table->SetSessionName("Elsewhere");
    EXPECT_FALSE(table->IndexDefs().Updated());
    table->SetSessionName("");

    table->IndexDefs().Update();
    table->SetDatabaseName("Other");
    EXPECT_FALSE(table->IndexDefs().Updated());
}

// StoreDefs stays false after the table fills its definitions from the stored table (Open,
// IndexDefs.Update, FieldDefs.Update). It turns true once the user adds an index or a field
// definition, also on a component that was never opened.
TEST_P(TableHooks, StoreDefsFollowsTheUsersChangesNotTheTablesOwnReading) {
    auto table = Table();
    table->Open();
    table->IndexDefs().Update();
    table->Close();
    table->FieldDefs().Update();
    EXPECT_FALSE(table->StoreDefs());
    table->IndexDefs().Add("IExtra", "MainID");
    EXPECT_TRUE(table->StoreDefs());

    auto other = Table();
    other->FieldDefs().Add("Extra", TFieldType::ftInteger);
    EXPECT_TRUE(other->StoreDefs());
}

TEST_P(TableHooks, InsertAndAppendRecordPostThroughTheCursor) {
    auto table = Table();
    table->SetIndexName("IMain");
    table->Open();
    // The first value is null, so the table assigns the autoinc ID. With IMain as the order, the
    // inserted MainID 1 comes before the appended MainID 2, even though it was added second.
    table->AppendRecord({Variant(), Variant(2), Variant("second")});
    table->InsertRecord({Variant(), Variant(1), Variant("first")});
    // Both calls post, leaving the table browsing rather than in an insert state.
    EXPECT_EQ(table->State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(table->RecordCount(), 2);
    table->First();
    EXPECT_EQ(table->FieldByName("Text")->AsString(), "first");
    EXPECT_GT(table->FieldByName("ID")->AsInteger(), 0);
    table->Last();
    EXPECT_EQ(table->FieldByName("MainID")->AsInteger(), 2);
}

TEST_P(TableHooks, AWrittenMemoIsModifiedUntilThePostClosesIt) {
    auto table = Table();
    table->Open();
    table->Append();
    table->FieldByName("MainID")->SetAsInteger(1);
    // The cast holds because Text was created as ftMemo.
    auto& memo = dynamic_cast<db::TBlobField&>(*table->FieldByName("Text"));
    EXPECT_FALSE(memo.Modified());
    memo.SetAsString("written through a stream");
    EXPECT_TRUE(memo.Modified());
    // Post stores the memo and clears Modified. Cancel below clears it too and leaves the posted
    // text in place.
    table->Post();
    EXPECT_FALSE(memo.Modified());
    EXPECT_EQ(memo.AsString(), "written through a stream");

    // Reading marks nothing.
    EXPECT_EQ(memo.AsString(), "written through a stream");
    EXPECT_FALSE(memo.Modified());
    // A cancelled write is closed too, and stores nothing.
    table->Edit();
    memo.SetAsString("dropped");
    table->Cancel();
    EXPECT_FALSE(memo.Modified());
    EXPECT_EQ(memo.AsString(), "written through a stream");
}

// The link pairs each master field with the detail's index field in the same position.
// MasterFields names one field, so only MainID, from the front of IMain (MainID;ID), is paired.
// Both lists stay empty while the detail is closed.
TEST_P(TableHooks, DetailLinkFieldsAreTheMasterFieldsAndTheLeadingIndexFields) {
    auto master = Table();
    master->Open();
    master->AppendRecord({Variant(), Variant(5), Variant("m")});
    db::TDataSource source(master.get());
    auto detail = Table();
    detail->SetIndexName("IMain");
    detail->SetMasterSource(&source);
    detail->SetMasterFields("MainID");
    std::vector<db::TField*> master_fields;
    std::vector<db::TField*> detail_fields;
    detail->GetDetailLinkFields(master_fields, detail_fields);
    EXPECT_TRUE(master_fields.empty());  // closed
    detail->Open();
    detail->GetDetailLinkFields(master_fields, detail_fields);
    EXPECT_EQ(master_fields, (std::vector<db::TField*>{master->FieldByName("MainID")}));
    EXPECT_EQ(detail_fields, (std::vector<db::TField*>{detail->FieldByName("MainID")}));
    detail->Close();
    detail->SetMasterSource(nullptr);
}

// The table is owned by the form and listed among its components. Calling Open between
// BeginLoading and EndLoading does not open the table; EndLoading does.
TEST_P(TableHooks, TableOfALoadingFormOpensWhenTheFormHasLoaded) {
    rtl::TComponent form;
    TZEBTable table(&form);
    EXPECT_EQ(table.Owner(), &form);
    EXPECT_EQ(form.Components(), (std::vector<rtl::TComponent*>{&table}));
    form.BeginLoading();
    table.SetDatabaseName(db.DatabaseName());
    table.SetTableName(name);
    table.Open();
    EXPECT_FALSE(table.Active());
    form.EndLoading();
    EXPECT_TRUE(table.Active());
    table.Close();
}

// A query's leaf skips reading its index list again when it chooses an
// index the list already names; an index made for its ORDER BY is not in
// the list yet and must be read, so that the list shows what the cursor
// reads by.
TEST_P(TableHooks, AQueryLeafsIndexListShowsTheIndexItChose) {
    struct Case {
        const char* field;
        const char* direction;
        bool made;
    };
    // The first case orders by ID ascending, which IID already covers, so no index is made. The
    // second orders by MainID descending, which no existing index covers, so one is created. In
    // both cases the chosen index must show in IndexDefs and in AdvIndexDefs.
    for (const Case& c : {Case{"ID", "ASC", false}, Case{"MainID", "DESC", true}}) {
        SCOPED_TRACE(c.field);
        auto table = Table();
        table->SetReadOnlyLeaf(true);
        table->Open();
        rtl::TStringList fields;
        rtl::TStringList directions;
        rtl::TStringList cases;
        fields.Add(c.field);
        directions.Add(c.direction);
        cases.Add("CASE");
        bool created = false;
        const std::string index = table->CreateTemporaryIndex(fields, directions, cases, created);
        EXPECT_EQ(created, c.made);
        table->SetIndexName(index);
        EXPECT_EQ(table->IndexName(), index);
        EXPECT_NE(table->IndexDefs().FindDef(index), nullptr);
        EXPECT_NE(table->AdvIndexDefs().Find(index), nullptr);
    }
}

// Every test runs once per Kind, and KindName gives each instance its name.
INSTANTIATE_TEST_SUITE_P(Tables, TableHooks, ::testing::Values(Kind::Memory, Kind::Disk),
                         [](const auto& info) { return testing_support::KindName(info.param); });

}  // namespace table_component_hooks_test
