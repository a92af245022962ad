// TZEBTable: opening by name, index choice, index definitions, Exists, key
// searches, set-key state and ranges, over a MEMORY and a disk table.

#include "engine/frontend/components/table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/engine_error.h"
#include "platform/dataset/database_error.h"
#include "platform/dataset/numeric_fields.h"
#include "platform/dataset/params.h"
#include "platform/dataset/string_fields.h"
#include "platform/rtl/string_list.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/engine_error.h"

namespace table_test {

using db::TFieldType;
using db::TIndexOption;
using testing_support::DatabaseErrorText;
using testing_support::EngineErrorCode;
using testing_support::Kind;
using testing_support::TableDatabase;
using zeb::TZEBTable;

constexpr db::TIndexOptions Options(TIndexOption option) {
    return db::Option(option);
}

// Items(Code, Name) with the primary index ICode and the index IName; Code
// 1..5 with names whose order differs from the codes' order.
class Table : public ::testing::TestWithParam<Kind> {
  protected:
    Table() : db(GetParam()) {
        table = db.MakeTable("Items");
        table->FieldDefs().Add("Code", TFieldType::ftInteger, 0, true);
        table->FieldDefs().Add("Name", TFieldType::ftString, 20);
        table->IndexDefs().Add("ICode", "Code", Options(TIndexOption::ixPrimary));
        table->IndexDefs().Add("IName", "Name");
        table->CreateTable();
        table->Open();
        for (const auto& [code, name] : std::vector<std::pair<int, std::string>>{
                 {3, "alpha"}, {1, "delta"}, {5, "beta"}, {2, "echo"}, {4, "charlie"}}) {
            table->Append();
            table->FieldByName("Code")->SetAsInteger(code);
            table->FieldByName("Name")->SetAsString(name);
            table->Post();
        }
    }

    std::vector<int> Codes() {
        std::vector<int> codes;
        for (table->First(); !table->Eof(); table->Next())
            codes.push_back(table->FieldByName("Code")->AsInteger());
        return codes;
    }
    int Code() { return table->FieldByName("Code")->AsInteger(); }
    static int Code(const std::unique_ptr<TZEBTable>& of) {
        return of->FieldByName("Code")->AsInteger();
    }

    TableDatabase db;
    std::unique_ptr<TZEBTable> table;
};

INSTANTIATE_TEST_SUITE_P(Tables, Table, ::testing::Values(Kind::Memory, Kind::Disk),
                         testing_support::KindCaseName);

TEST_P(Table, OpensByNameAndRefusesAMissingNameOrTable) {
    table->Close();
    EXPECT_EQ(table->Database(), nullptr);
    table->Open();
    EXPECT_NE(table->Database(), nullptr);
    EXPECT_EQ(table->RecordCount(), 5);
    EXPECT_EQ(table->FieldCount(), 2);
    table->Close();
    EXPECT_EQ(table->Database(), nullptr);

    TZEBTable unnamed;
    unnamed.SetName("Unnamed");
    unnamed.SetDatabaseName(db.DatabaseName());
    unnamed.SetTableName("   ");
    EXPECT_EQ(DatabaseErrorText([&] { unnamed.Open(); }), "Unnamed: Missing TableName property");
    EXPECT_FALSE(unnamed.Active());
    EXPECT_EQ(unnamed.Database(), nullptr);

    auto missing = db.MakeTable("Missing");
    EXPECT_THROW(missing->Open(), zeb::EZEBException);
    EXPECT_FALSE(missing->Active());
    EXPECT_EQ(missing->Cursor(), nullptr);
    EXPECT_EQ(missing->Database(), nullptr);

    // TableName changes only while closed.
    table->Open();
    EXPECT_THROW(table->SetTableName("Other"), db::EDatabaseError);
}

TEST_P(Table, ChoosesTheIndexByNameOrByFieldsAndKeepsTheCurrentRecord) {
    EXPECT_EQ(Codes(), (std::vector<int>{3, 1, 5, 2, 4}));  // no index: physical order
    table->SetIndexName("IName");
    EXPECT_EQ(Codes(), (std::vector<int>{3, 5, 4, 1, 2}));
    EXPECT_EQ(table->IndexName(), "IName");
    EXPECT_EQ(table->IndexFieldNames(), "");

    // The current record stays current across a switch.
    ASSERT_TRUE(table->Locate("Code", rtl::Variant(4), 0));
    table->SetIndexFieldNames("Code");
    EXPECT_EQ(Code(), 4);
    EXPECT_EQ(table->RecNo(), 4);
    EXPECT_EQ(table->IndexName(), "");
    EXPECT_EQ(table->IndexFieldNames(), "Code");
    EXPECT_EQ(Codes(), (std::vector<int>{1, 2, 3, 4, 5}));

    // The choice survives a reopen; a field list no index starts with fails
    // on the open table at once and on open.
    table->Close();
    table->Open();
    EXPECT_EQ(Codes(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_THROW(table->SetIndexFieldNames("Name;Code"), db::EDatabaseError);
    EXPECT_EQ(table->IndexFieldNames(), "Code");
    table->Close();
    table->SetIndexFieldNames("Name;Code");
    EXPECT_THROW(table->Open(), db::EDatabaseError);
    EXPECT_FALSE(table->Active());
    EXPECT_EQ(table->Database(), nullptr);

    // An empty name means the physical order again.
    table->SetIndexName("");
    table->Open();
    table->SetIndexName("IName");
    table->SetIndexName("");
    EXPECT_EQ(Codes(), (std::vector<int>{3, 1, 5, 2, 4}));
}

TEST_P(Table, ReadsItsIndexDefinitionsOpenOrClosed) {
    table->Close();
    table->IndexDefs().Clear();
    table->IndexDefs().SetUpdated(false);
    table->IndexDefs().Update();
    ASSERT_EQ(table->IndexDefs().Count(), 2);
    const db::TIndexDef* primary = table->IndexDefs().FindDef("icode");
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->Fields(), "Code");
    EXPECT_TRUE(db::HasOption(primary->Options(), TIndexOption::ixPrimary));
    EXPECT_NE(table->AdvIndexDefs().Find("IName"), nullptr);
    // Reading them held the database only meanwhile.
    EXPECT_EQ(table->Database(), nullptr);

    // Closed FieldDefs come from the table.
    table->FieldDefs().Clear();
    table->FieldDefs().SetUpdated(false);
    table->FieldDefs().Update();
    ASSERT_EQ(table->FieldDefs().Count(), 2);
    EXPECT_EQ(table->FieldDefs()[1].Name(), "Name");
    EXPECT_EQ(table->FieldDefs()[1].Size(), 20);
    EXPECT_EQ(table->Database(), nullptr);
}

// An open builds the field definitions from the cursor it opens with, once;
// they must be those of the table at that open, never those of an earlier one.
TEST_P(Table, EachOpenShowsTheFieldsTheTableHasThen) {
    // Opened again, the component reads the definitions from its cursor.
    table->Close();
    table->Open();
    table->Close();
    // Read while closed, before the change below: the open must not take
    // these for the table's.
    table->FieldDefs().SetUpdated(false);
    table->FieldDefs().Update();
    ASSERT_EQ(table->FieldDefs().Count(), 2);
    auto other = db.MakeTable("Items");
    other->FieldDefs().Update();
    other->IndexDefs().Update();
    other->RestructureFieldDefs().Add("Note", zeb::TZEBDataType::String, 30, false);
    std::string log;
    ASSERT_TRUE(other->RestructureTable(log)) << log;

    // The component opened before, a new one that opens by an index, and one
    // with fields of its own, a calculated one among them (its value lives
    // in the record buffer behind the table's fields).
    auto by_name = db.MakeTable("Items");
    by_name->SetIndexName("IName");
    auto calculated = db.MakeTable("Items");
    calculated->AddField<db::TIntegerField>("Code");
    calculated->AddField<db::TStringField>("Name", 20);
    calculated->AddField<db::TStringField>("Note", 30);
    calculated->AddField<db::TStringField>("Label", 40, db::TFieldKind::fkCalculated);
    calculated->OnCalcFields = [](db::TDataSet& set) {
        set.FieldByName("Label")->SetAsString(std::string(39, 'x') +
                                              set.FieldByName("Code")->AsString());
    };
    for (TZEBTable* opened : {table.get(), by_name.get(), table.get(), calculated.get()}) {
        opened->Open();
        ASSERT_EQ(opened->FieldCount(), opened == calculated.get() ? 4 : 3);
        ASSERT_EQ(opened->FieldDefs().Count(), 3);
        EXPECT_EQ(opened->FieldDefs()[2].Name(), "Note");
        EXPECT_EQ(opened->FieldDefs()[2].Size(), 30);
        EXPECT_TRUE(opened->FieldDefs()[0].Required());
        EXPECT_EQ(opened->AdvFieldDefs().GetCount(), 3);
        opened->First();
        opened->Edit();
        opened->FieldByName("Note")->SetAsString("checked");
        opened->Post();
        EXPECT_EQ(opened->FieldByName("Note")->AsString(), "checked");
        if (opened == by_name.get()) {
            EXPECT_EQ(Code(by_name), 3);
        }  // "alpha" comes first
        if (opened == calculated.get()) {
            for (opened->First(); !opened->Eof(); opened->Next())
                EXPECT_EQ(opened->FieldByName("Label")->AsString(),
                          std::string(39, 'x') + opened->FieldByName("Code")->AsString());
        }
        opened->Close();
    }
}

TEST_P(Table, ExistsAnswersWithoutRaising) {
    EXPECT_TRUE(table->Exists());
    EXPECT_FALSE(db.MakeTable("Nothing")->Exists());
    TZEBTable nameless_database;
    nameless_database.SetTableName("Items");
    EXPECT_FALSE(nameless_database.Exists());
    // A database of a file that does not exist.
    zeb::TZEBDatabase missing;
    missing.SetName("MissingFileDb");
    missing.SetDatabaseName("MissingFileDb");
    missing.SetDatabaseFileName("/nonexistent/folder/none.zeb");
    TZEBTable orphan;
    orphan.SetDatabaseName("MissingFileDb");
    orphan.SetTableName("Items");
    EXPECT_FALSE(orphan.Exists());
    EXPECT_EQ(orphan.Database(), nullptr);
}

TEST_P(Table, FindsKeysExactlyOrNearest) {
    table->SetIndexName("IName");
    EXPECT_TRUE(table->FindKey({rtl::Variant("charlie")}));
    EXPECT_EQ(Code(), 4);
    // A key that is missing leaves the position.
    EXPECT_FALSE(table->FindKey({rtl::Variant("bravo")}));
    EXPECT_EQ(Code(), 4);
    table->FindNearest({rtl::Variant("bravo")});
    EXPECT_EQ(Code(), 4);  // charlie is the first name not below bravo
    table->FindNearest({rtl::Variant("a")});
    EXPECT_EQ(Code(), 3);

    table->SetKey();
    table->FieldByName("Name")->SetAsString("echo");
    EXPECT_TRUE(table->GotoKey());
    EXPECT_EQ(Code(), 2);
    // Only index fields can be written in set-key state.
    table->SetKey();
    EXPECT_EQ(EngineErrorCode([&] { table->FieldByName("Code")->SetAsInteger(1); }), 20019);
    table->Cancel();
    EXPECT_EQ(table->State(), db::TDataSetState::dsBrowse);
}

TEST_P(Table, CancelInSetKeyStateRestoresTheKeyBuffer) {
    table->SetIndexName("ICode");
    table->SetKey();
    table->FieldByName("Code")->SetAsInteger(2);
    table->Post();
    EXPECT_EQ(table->State(), db::TDataSetState::dsBrowse);

    table->SetKey();  // cleared ...
    EXPECT_TRUE(table->FieldByName("Code")->IsNull());
    table->FieldByName("Code")->SetAsInteger(5);
    table->Cancel();  // ... and restored
    EXPECT_TRUE(table->GotoKey());
    EXPECT_EQ(Code(), 2);
    table->EditKey();
    EXPECT_EQ(table->FieldByName("Code")->AsInteger(), 2);
    table->Cancel();

    // Likewise for the range buffers.
    table->SetRange({rtl::Variant(2)}, {rtl::Variant(3)});
    EXPECT_EQ(Codes(), (std::vector<int>{2, 3}));
    table->SetRangeStart();
    table->FieldByName("Code")->SetAsInteger(1);
    table->Cancel();
    table->EditRangeStart();
    EXPECT_EQ(table->FieldByName("Code")->AsInteger(), 2);
    table->Cancel();
    table->ApplyRange();  // nothing changed: the range stays
    EXPECT_EQ(Codes(), (std::vector<int>{2, 3}));
}

TEST_P(Table, RangesRestrictCountNumbersAndSearches) {
    table->SetIndexName("ICode");
    table->Last();
    table->SetRange({rtl::Variant(2)}, {rtl::Variant(4)});
    EXPECT_EQ(Code(), 2);  // on the first record of the range
    EXPECT_EQ(table->RecordCount(), 3);
    EXPECT_EQ(Codes(), (std::vector<int>{2, 3, 4}));
    EXPECT_FALSE(table->Locate("Code", rtl::Variant(5), 0));
    table->Last();
    EXPECT_EQ(table->RecNo(), 3);

    // Exclusive ends.
    table->EditRangeStart();
    table->SetKeyExclusive(true);
    table->Post();
    table->EditRangeEnd();
    table->SetKeyExclusive(true);
    table->Post();
    table->ApplyRange();
    EXPECT_EQ(Codes(), (std::vector<int>{3}));

    // A range over the leading fields of a longer key.
    table->SetRangeStart();
    table->FieldByName("Code")->SetAsInteger(9);
    table->Post();
    table->SetRangeEnd();
    table->FieldByName("Code")->SetAsInteger(12);
    table->Post();
    table->ApplyRange();
    EXPECT_TRUE(table->Eof());
    EXPECT_EQ(table->RecordCount(), 0);

    table->CancelRange();
    EXPECT_EQ(table->RecordCount(), 5);
    EXPECT_EQ(Codes(), (std::vector<int>{1, 2, 3, 4, 5}));
    // The same range again after a cancel is applied again.
    table->SetRange({rtl::Variant(2)}, {rtl::Variant(4)});
    table->CancelRange();
    table->SetRange({rtl::Variant(2)}, {rtl::Variant(4)});
    EXPECT_EQ(table->RecordCount(), 3);
}

// Within a range or an expression filter the table finds the records
// around a position only while the record there exists; deleting must still
// make the following record current and leave the rest of the range visible.
TEST_P(Table, DeleteInARangeOrAFilterMakesTheFollowingRecordCurrent) {
    for (int code = 6; code <= 8; ++code) {
        table->Append();
        table->FieldByName("Code")->SetAsInteger(code);
        table->Post();
    }
    table->SetIndexName("ICode");
    struct Restriction {
        const char* name;
        std::function<void()> apply;
        std::function<void()> remove;
    };
    const std::vector<Restriction> restrictions = {
        {"range", [&] { table->SetRange({rtl::Variant(1)}, {rtl::Variant(5)}); },
         [&] { table->CancelRange(); }},
        {"filter",
         [&] {
             table->SetFilterText("Code <= 5");
             table->SetFiltered(true);
         },
         [&] {
             table->SetFiltered(false);
             table->SetFilterText("");
         }},
    };
    for (const Restriction& r : restrictions) {
        SCOPED_TRACE(r.name);
        r.apply();
        table->First();
        table->Next();
        table->Delete();  // 2
        EXPECT_EQ(Code(), 3);
        EXPECT_EQ(table->RecNo(), 2);
        table->Last();
        table->Delete();  // 5: the one before shows, the range is not empty
        EXPECT_FALSE(table->IsEmpty());
        EXPECT_EQ(table->RecordCount(), 3);
        EXPECT_EQ(Code(), 4);
        EXPECT_EQ(Codes(), (std::vector<int>{1, 3, 4}));
        int deleted = 0;
        for (table->First(); !table->Eof(); ++deleted) table->Delete();
        EXPECT_EQ(deleted, 3);
        EXPECT_TRUE(table->IsEmpty());
        r.remove();
        EXPECT_EQ(Codes(), (std::vector<int>{6, 7, 8}));
        // Put back what the next restriction deletes.
        for (int code = 1; code <= 5; ++code) {
            table->Append();
            table->FieldByName("Code")->SetAsInteger(code);
            table->Post();
        }
    }
}

TEST_P(Table, AChangedRecordKeepsThePostingTableInEditState) {
    // Two tables of one connection: no lock parts them, the comparison with
    // the record as the edit began does.
    auto second = db.MakeTable("Items");
    second->SetTableName(table->TableName());
    second->Open();
    table->SetIndexName("ICode");
    second->SetIndexName("ICode");
    ASSERT_TRUE(table->FindKey({rtl::Variant(1)}));
    ASSERT_TRUE(second->FindKey({rtl::Variant(1)}));
    table->Edit();
    table->FieldByName("Name")->SetAsString("mine");
    second->Edit();
    second->FieldByName("Name")->SetAsString("theirs");
    second->Post();

    int code = 0;
    try {
        table->Post();
    } catch (const zeb::EZEBEngineError& error) {
        code = error.ErrorCode();
    }
    EXPECT_EQ(code, -4);
    EXPECT_EQ(table->State(), db::TDataSetState::dsEdit);
    EXPECT_EQ(table->FieldByName("Name")->AsString(), "mine");
    table->Cancel();
    EXPECT_EQ(table->State(), db::TDataSetState::dsBrowse);
    table->Refresh();
    EXPECT_EQ(table->FieldByName("Name")->AsString(), "theirs");

    // Deleted by the other table meanwhile: the post is refused and the
    // edit stays for a cancel.
    ASSERT_TRUE(second->FindKey({rtl::Variant(2)}));
    ASSERT_TRUE(table->FindKey({rtl::Variant(2)}));
    table->Edit();
    table->FieldByName("Name")->SetAsString("late");
    second->Delete();
    code = 0;
    try {
        table->Post();
    } catch (const zeb::EZEBEngineError& error) {
        code = error.ErrorCode();
    }
    EXPECT_EQ(code, -6);
    EXPECT_EQ(table->State(), db::TDataSetState::dsEdit);
    table->Cancel();
    table->Refresh();
    EXPECT_EQ(table->RecordCount(), 4);
}

TEST_P(Table, ServesTheExecutorAndTheProvider) {
    // A temporary index over Name descending becomes the current index.
    rtl::TStringList fields;
    rtl::TStringList directions;
    rtl::TStringList cases;
    fields.Add("Name");
    directions.Add("DESC");
    cases.Add("CASE");
    table->SetTemporaryIndex(fields, directions, cases);
    EXPECT_FALSE(table->IndexName().empty());
    EXPECT_EQ(Codes(), (std::vector<int>{2, 1, 4, 5, 3}));
    EXPECT_TRUE(table->FindIndexForFields(fields, directions, cases));
    auto follower = db.MakeTable("Items");
    follower->SetTableName(table->TableName());
    follower->Open();
    follower->AssignIndexFrom(*table);
    EXPECT_EQ(follower->IndexName(), table->IndexName());
    follower->First();
    EXPECT_EQ(follower->FieldByName("Code")->AsInteger(), 2);

    table->SetIndexName("IName");
    EXPECT_EQ(table->PSGetTableName(), table->TableName());
    auto order = table->PSGetDefaultOrder();
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->Name(), "IName");
    table->SetIndexName("");
    order = table->PSGetDefaultOrder();
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->Name(), "ICode");  // the primary index
    EXPECT_EQ(table->PSGetKeyFields(), "Code");
    EXPECT_EQ(table->PSGetIndexDefs(db::Option(TIndexOption::ixPrimary)).size(), 1u);

    // Parameters become a range over the current index.
    table->SetIndexName("ICode");
    db::TParams params;
    params.Add("").SetValue(rtl::Variant(4));
    table->PSSetParams(params);
    EXPECT_EQ(Codes(), (std::vector<int>{4}));
    table->PSSetParams(db::TParams());
    EXPECT_EQ(table->RecordCount(), 5);
}

TEST_P(Table, LastAutoincValueAndTemporaryFlag) {
    auto counted = db.MakeTable("Counted");
    counted->FieldDefs().Add("ID", TFieldType::ftAutoInc);
    counted->FieldDefs().Add("Text", TFieldType::ftString, 10);
    counted->CreateTable();
    counted->Open();
    for (int i = 0; i < 3; ++i) {
        counted->Append();
        counted->FieldByName("Text")->SetAsString("x");
        counted->Post();
    }
    EXPECT_EQ(counted->GetLastAutoincValue("ID"), 3);
    EXPECT_EQ(counted->GetLastAutoincValue(0), 3);

    TZEBTable temporary;
    temporary.SetTemporary(true);
    EXPECT_EQ(temporary.DatabaseName(), "TEMP");
    EXPECT_TRUE(temporary.Temporary());
}

}  // namespace table_test
