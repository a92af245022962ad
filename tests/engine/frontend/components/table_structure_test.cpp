// TZEBTable structure operations as the application uses them: CreateTable
// from FieldDefs, AddIndex, DeleteIndex, EmptyTable, RenameTable, RenameField,
// DeleteTable, and their refusals, over a MEMORY and a disk database.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/database_error.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/engine_error.h"

namespace table_structure_test {

using db::TFieldType;
using db::TIndexOption;
using testing_support::EngineErrorCode;
using testing_support::Kind;
using testing_support::TableDatabase;
using zeb::TZEBTable;

// Parameterized over memory and disk; each test builds its own tables from db.
class TableStructure : public ::testing::TestWithParam<Kind> {
  protected:
    TableStructure() : db(GetParam()) {}

    // The start-up fix of the data module: Bezeichnung made when missing,
    // then its indexes added when missing.
    std::unique_ptr<TZEBTable> MakeBezeichnung() {
        auto table = db.MakeTable("Bezeichnung");
        if (!table->Exists()) {
            table->FieldDefs().Clear();
            table->FieldDefs().Add("Code", TFieldType::ftAutoInc);
            table->FieldDefs().Add("name", TFieldType::ftString, 20);
            table->IndexDefs().Clear();
            table->CreateTable();
        }
        table->IndexDefs().SetUpdated(false);
        table->IndexDefs().Update();
        if (table->AdvIndexDefs().Find("icode") == nullptr)
            table->AddIndex("ICode", "Code", db::Option(TIndexOption::ixPrimary));
        if (table->AdvIndexDefs().Find("IName") == nullptr) table->AddIndex("IName", "name");
        return table;
    }

    // Names are read in the order of the current index.
    std::vector<std::string> Names(TZEBTable& table) {
        std::vector<std::string> names;
        for (table.First(); !table.Eof(); table.Next())
            names.push_back(table.FieldByName("name")->AsString());
        return names;
    }

    TableDatabase db;
};

INSTANTIATE_TEST_SUITE_P(Tables, TableStructure, ::testing::Values(Kind::Memory, Kind::Disk),
                         testing_support::KindCaseName);

TEST_P(TableStructure, CreatesBezeichnungAndAddsItsIndexesAsAtStartUp) {
    auto table = MakeBezeichnung();
    EXPECT_TRUE(table->Exists());
    // MakeBezeichnung leaves the table closed and not holding the database.
    EXPECT_FALSE(table->Active());
    EXPECT_EQ(table->Database(), nullptr);

    table->Open();
    ASSERT_EQ(table->FieldDefs().Count(), 2);
    EXPECT_EQ(table->FieldDefs()[0].DataType(), TFieldType::ftAutoInc);
    EXPECT_EQ(table->FieldDefs()[1].DataType(), TFieldType::ftString);
    EXPECT_EQ(table->FieldDefs()[1].Size(), 20);
    for (const char* name : {"Schraube", "Mutter", "Bolzen"}) {
        table->Append();
        table->FieldByName("name")->SetAsString(name);
        table->Post();
    }
    // Three appends with no Code set took autoinc values 1, 2 and 3.
    EXPECT_EQ(table->GetLastAutoincValue("Code"), 3);
    table->SetIndexName("IName");
    EXPECT_EQ(Names(*table), (std::vector<std::string>{"Bolzen", "Mutter", "Schraube"}));
    // The primary index brings its constraint: a second Code 1 is refused.
    table->Append();
    table->FieldByName("Code")->SetAsInteger(1);
    table->FieldByName("name")->SetAsString("Doppelt");
    EXPECT_THROW(table->Post(), db::EDatabaseError);
    table->Cancel();
    table->Close();

    // A second start finds everything in place and adds nothing.
    auto again = MakeBezeichnung();
    again->Open();
    EXPECT_EQ(again->RecordCount(), 3);
    EXPECT_EQ(again->IndexDefs().Count(), 2);
}

TEST_P(TableStructure, AddIndexOnAnOpenTableAndDeleteIndex) {
    auto table = db.MakeTable("Items");
    table->FieldDefs().Add("Code", TFieldType::ftInteger);
    table->FieldDefs().Add("name", TFieldType::ftString, 20);
    table->CreateTable();
    table->Open();
    for (const char* name : {"b", "c", "a"}) {
        table->Append();
        table->FieldByName("name")->SetAsString(name);
        table->Post();
    }
    // ixDescending orders names c, b, a. Adding the index to an open table leaves the table open.
    table->AddIndex("ByName", "name", db::Option(TIndexOption::ixDescending));
    EXPECT_TRUE(table->Active());
    table->IndexDefs().Update();  // read again on demand
    EXPECT_NE(table->IndexDefs().FindDef("ByName"), nullptr);
    table->SetIndexName("ByName");
    EXPECT_EQ(Names(*table), (std::vector<std::string>{"c", "b", "a"}));
    // The index is deselected before it is deleted.
    table->SetIndexName("");
    table->DeleteIndex("ByName");
    table->IndexDefs().Update();
    EXPECT_EQ(table->IndexDefs().FindDef("ByName"), nullptr);
    table->Close();

    // Refusals, before anything changes.
    EXPECT_EQ(EngineErrorCode([&] { table->AddIndex("", "name"); }), 20046);
    EXPECT_EQ(EngineErrorCode([&] { table->AddIndex("X", ""); }), 20047);
    EXPECT_EQ(EngineErrorCode([&] { table->AddIndex("X", "nothing"); }), 20050);
    // ByName was already deleted, so deleting it again is refused with 20021.
    EXPECT_EQ(EngineErrorCode([&] { table->DeleteIndex("ByName"); }), 20021);
    // The refused calls leave no database held.
    EXPECT_EQ(table->Database(), nullptr);
}

TEST_P(TableStructure, EmptiesRenamesAndDeletesTheTable) {
    auto table = db.MakeTable("Old");
    table->FieldDefs().Add("Code", TFieldType::ftInteger);
    table->FieldDefs().Add("Text", TFieldType::ftString, 10);
    table->CreateTable();
    table->Open();
    table->Append();
    table->FieldByName("Code")->SetAsInteger(7);
    table->FieldByName("Text")->SetAsString("seven");
    table->Post();
    table->Close();

    const std::string new_name = db.Table("New");
    // The table is closed; the rename moves the data, and "Old" no longer exists.
    table->RenameTable(new_name);
    EXPECT_EQ(table->TableName(), new_name);
    EXPECT_FALSE(db.MakeTable("Old")->Exists());
    // The field is renamed on the closed table, and the row keeps its value under the new field
    // name.
    table->RenameField("Text", "Bezeichnung");
    table->Open();
    EXPECT_EQ(table->FieldByName("Bezeichnung")->AsString(), "seven");
    EXPECT_FALSE(table->Exclusive());
    // An open table is not emptied.
    EXPECT_THROW(table->EmptyTable(), db::EDatabaseError);
    table->Close();
    table->EmptyTable();
    table->Open();
    EXPECT_EQ(table->RecordCount(), 0);

    table->DeleteTable();  // closes first
    EXPECT_FALSE(table->Active());
    EXPECT_FALSE(table->Exists());
    // Deleting a table that no longer exists is refused with 20132.
    EXPECT_EQ(EngineErrorCode([&] { table->DeleteTable(); }), 20132);
    EXPECT_EQ(table->Database(), nullptr);

    // Definitions the engine cannot make.
    auto bad = db.MakeTable("Bad");
    // A zero-size string field is refused with 30453, and no table is created.
    bad->FieldDefs().Add("S", TFieldType::ftString, 0);
    EXPECT_EQ(EngineErrorCode([&] { bad->CreateTable(); }), 30453);
    EXPECT_FALSE(bad->Exists());
    TZEBTable unnamed;
    unnamed.SetDatabaseName(db.DatabaseName());
    // A component with no table name cannot create a table.
    EXPECT_THROW(unnamed.CreateTable(), db::EDatabaseError);
}

// An index over a BLOB or memo column is refused with the engine's own
// message, by CreateTable (the refused definition is dropped from the list
// it was built from) and by AddIndex, and nothing of it stays behind.
TEST_P(TableStructure, AnIndexOverABlobColumnIsRefusedAndLeavesNothingBehind) {
    for (const TFieldType type : {TFieldType::ftBlob, TFieldType::ftMemo}) {
        SCOPED_TRACE(static_cast<int>(type));
        // Each call builds a fresh component for Blobs, with or without the index on Data.
        const auto define = [&](bool index_data) {
            auto table = db.MakeTable("Blobs");
            table->FieldDefs().Add("Code", TFieldType::ftInteger);
            table->FieldDefs().Add("Data", type);
            table->IndexDefs().Add("ICode", "Code", db::Option(TIndexOption::ixPrimary));
            if (index_data) table->IndexDefs().Add("IData", "Data");
            return table;
        };
        auto refused = define(true);
        std::string message;
        EXPECT_EQ(EngineErrorCode([&] { refused->CreateTable(); }, &message), 20295);
        // rfind at position 0 returns 0 only when the message starts with this text.
        EXPECT_EQ(message.rfind("Cannot index BLOB field 'Data'.", 0), 0u) << message;
        EXPECT_FALSE(refused->Exists());

        auto table = define(false);
        table->CreateTable();
        // On an existing table AddIndex is refused with the same code. Only ICode stays, and the
        // Data column still takes values.
        EXPECT_EQ(EngineErrorCode([&] { table->AddIndex("IData", "Data"); }), 20295);
        table->Open();
        table->IndexDefs().Update();
        EXPECT_EQ(table->IndexDefs().Count(), 1);
        table->Append();
        table->FieldByName("Code")->SetAsInteger(1);
        table->FieldByName("Data")->SetAsString("Inhalt");
        table->Post();
        EXPECT_EQ(table->RecordCount(), 1);
        // The table is dropped so the next type can create Blobs again.
        table->DeleteTable();
    }
}

TEST(TableStructureTransaction, OperationsAreRefusedInsideATransaction) {
    TableDatabase db(Kind::Disk);
    auto table = db.MakeTable("Items");
    table->FieldDefs().Add("Code", TFieldType::ftInteger);
    table->CreateTable();
    table->Open();  // holds the database open
    // While the transaction is open, each structure operation is refused with its own code.
    db.Component()->StartTransaction();
    auto other = db.MakeTable("Other");
    other->FieldDefs().Add("Code", TFieldType::ftInteger);
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { other->CreateTable(); }, &message), 20182);
    EXPECT_NE(message.find("Cannot perform 'CreateTable' operation on a database in transaction"),
              std::string::npos);
    EXPECT_EQ(EngineErrorCode([&] { table->AddIndex("ICode", "Code"); }), 20175);
    // A second, never-opened component on Items; SetTableName copies the name the first table
    // resolved to.
    auto closed = db.MakeTable("Items");
    closed->SetTableName(table->TableName());
    EXPECT_EQ(EngineErrorCode([&] { closed->RenameTable("Items2"); }), 20181);
    EXPECT_EQ(EngineErrorCode([&] { closed->DeleteTable(); }), 20183);
    db.Component()->Rollback();
    // After Rollback, Other was never created and Items is still there.
    EXPECT_FALSE(other->Exists());
    EXPECT_TRUE(closed->Exists());
}

}  // namespace table_structure_test
