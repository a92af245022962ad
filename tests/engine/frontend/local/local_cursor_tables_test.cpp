/*
 * Tests what a local cursor does to whole tables in each engine: creating over an existing table,
 * emptying, renaming, deleting, adding and dropping indexes, temporary indexes through projection
 * aliases, copying field values between cursors, locking and renaming fields. Failing calls must
 * leave the cursor closed, no table data behind and the database lock free, which
 * DatabaseLockIsFree probes from another thread. Two tests reopen the table after each index or
 * constraint change and check the new cursor sees it. Further suites cover transient tables and
 * disk-only table data sharing, exclusive opens and connections.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/null_bitmap.h"
#include "engine/storage/tables/database_data.h"
#include "tests/engine/frontend/local/local_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"

namespace local_cursor_tables_test {

using namespace testing_support;
using ::testing::HasSubstr;
using zeb::TZEBDataType;

// Age is field 2, which AddPerson leaves unset and RenameField renames.
const std::vector<FakeField> kPeople = {{"ID", TZEBDataType::Integer},
                                        {"Name", TZEBDataType::String, 20},
                                        {"Age", TZEBDataType::Integer}};

// Builds a string list in the given order, for projections and index field, direction and case
// lists.
rtl::TStringList List(std::initializer_list<const char*> items) {
    rtl::TStringList list;
    for (const char* item : items) list.Add(item);
    return list;
}

// Compares names exactly, so after a case-only rename the old spelling is no longer found.
bool Listed(zeb::TZEBLocalSession& session, const std::string& name) {
    rtl::TStringList list;
    session.GetTablesList(list);
    for (int i = 0; i < list.Count(); ++i)
        if (list[i] == name) return true;
    return false;
}

void AddPerson(zeb::TZEBLocalCursor& cursor, int id, const std::string& name) {
    // Sets ID and Name of a new current record and inserts it; Age stays unset.
    CurrentRecord record(cursor);
    zeb::TZEBVariant value;
    value.SetAsInteger(id);
    cursor.SetFieldValue(value, 0, nullptr, false);
    SetText(cursor, 1, name);
    InsertCurrent(cursor);
}

// ---- The same on MEMORY, TEMP and a file --------------------------------------------------------

class LocalCursorTables : public ::testing::TestWithParam<Kind> {
  protected:
    // Each test gets a new database of its Kind and one session; some tests make their own
    // instead.
    LocalDatabase db{GetParam()};
    std::unique_ptr<zeb::TZEBLocalSession> session = db.Connect();
};

// A key buffer is a byte shorter than a record buffer: making it ready for
// a key must stay inside it.
TEST_P(LocalCursorTables, KeyBufferInitStaysInsideTheKeyBuffer) {
    LocalDatabase db(GetParam());
    auto session = db.Connect();
    auto cursor = db.Create(*session, "K",
                            {{"ID", TZEBDataType::Integer}, {"Name", TZEBDataType::String, 9}});
    // The block is one record plus 8 bytes, all 0xAB, so any write past KeyBufferSize shows up as
    // a changed byte.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(cursor->RecordBufferSize) + 8, 0xAB);
    cursor->InitKeyBuffer(block.data());
    // Init sets the bits of both fields, the same bits CopyFieldTo sets for NULL, so a new key
    // holds no values.
    EXPECT_TRUE(zeb::GetBufferBit(0, block.data()));
    EXPECT_TRUE(zeb::GetBufferBit(1, block.data()));
    for (std::size_t i = static_cast<std::size_t>(cursor->KeyBufferSize); i < block.size(); ++i)
        ASSERT_EQ(block[i], 0xAB) << "byte " << i;
}

TEST_P(LocalCursorTables, CreateOverAnExistingTableReplacesIt) {
    {
        // The first cursor is closed at the end of the block before the same name is created
        // again.
        auto cursor = db.Create(*session, "A", kPeople);
        AddPerson(*cursor, 1, "Anna");
        AddPerson(*cursor, 2, "Bert");
        EXPECT_EQ(CountRecords(*cursor), 2);
    }
    // The new definition wins: one field named Text and neither of the two rows.
    auto cursor = db.Create(*session, "A", {{"Text", TZEBDataType::String, 5}});
    ASSERT_EQ(cursor->FieldDefs->GetCount(), 1);
    EXPECT_EQ(cursor->FieldDefs->GetFieldDef(0).Name(), "Text");
    EXPECT_EQ(CountRecords(*cursor), 0);
}

TEST_P(LocalCursorTables, AnOpenCursorCreatingItsOwnTableReplacesIt) {
    auto cursor = db.Create(*session, "A", kPeople);
    AddPerson(*cursor, 1, "Anna");
    // CreateTable on the cursor's own open table closes the cursor; it has to be opened and its
    // field defs loaded again before use.
    cursor->CreateTable(*MakeFields({{"Other", TZEBDataType::Integer}}), zeb::TZEBIndexDefs(),
                        zeb::TZEBConstraintDefs());
    EXPECT_FALSE(cursor->Opened);
    cursor->OpenTable(nullptr, nullptr, nullptr);
    cursor->InitFieldDefs();
    EXPECT_EQ(cursor->FieldDefs->GetCount(), 1);
    EXPECT_EQ(CountRecords(*cursor), 0);
}

TEST_P(LocalCursorTables, TableOperationsLeaveTheCursorClosed) {
    auto cursor = db.Create(*session, "A", kPeople);
    AddPerson(*cursor, 1, "Anna");
    // EmptyTable keeps the table's three fields but drops its rows, and closes the cursor along
    // with its table data.
    cursor->EmptyTable();
    EXPECT_FALSE(cursor->Opened);
    EXPECT_EQ(cursor->TableData(), nullptr);
    cursor->OpenTable(nullptr, nullptr, nullptr);
    cursor->InitFieldDefs();
    EXPECT_EQ(CountRecords(*cursor), 0);
    EXPECT_EQ(cursor->FieldDefs->GetCount(), 3);

    // Rename also closes the cursor and points TableName at the new name, so OpenTable then opens
    // B.
    cursor->RenameTable(db.Table("B"));
    EXPECT_FALSE(cursor->Opened);
    EXPECT_EQ(cursor->TableName, db.Table("B"));
    EXPECT_FALSE(session->TableExists(db.Table("A")));
    cursor->OpenTable(nullptr, nullptr, nullptr);
    cursor->InitFieldDefs();
    EXPECT_EQ(cursor->FieldDefs->GetFieldDef(1).Name(), "Name");
    cursor->DeleteTable();
    EXPECT_FALSE(session->TableExists(db.Table("B")));
}

TEST_P(LocalCursorTables, RenameRefusesItselfAndAnotherTableButTakesACaseChange) {
    db.Create(*session, "Other", kPeople);
    auto cursor = db.Create(*session, "Alpha", kPeople);
    std::string message;
    // Renaming to its own name and to another table's name fail with different codes; the clash is
    // found regardless of case, as OTHER shows.
    EXPECT_EQ(EngineErrorCode([&] { cursor->RenameTable(db.Table("Alpha")); }, &message), 30452);
    EXPECT_THAT(message, HasSubstr("Cannot rename table '" + db.Table("Alpha") + "' into itself"));
    EXPECT_EQ(EngineErrorCode([&] { cursor->RenameTable(db.Table("Other")); }, &message), 30451);
    EXPECT_THAT(message, HasSubstr("Table " + db.Table("Other") + " already exists"));
    EXPECT_EQ(EngineErrorCode([&] { cursor->RenameTable(db.Table("OTHER")); }), 30451);
    EXPECT_FALSE(cursor->Opened);
    EXPECT_TRUE(Listed(*session, db.Table("Alpha")));

    // A case-only change of the cursor's own name is accepted, while a case variant of another
    // table's name is refused.
    const std::string lower = db.Table("alpha");
    cursor->RenameTable(lower);
    EXPECT_EQ(cursor->TableName, lower);
    EXPECT_TRUE(Listed(*session, lower));
    EXPECT_FALSE(Listed(*session, db.Table("Alpha")));
    cursor->OpenTable(nullptr, nullptr, nullptr);
    cursor->InitFieldDefs();
    EXPECT_EQ(cursor->FieldDefs->GetCount(), 3);
}

TEST_P(LocalCursorTables, OperationsOnAMissingTableNameIt) {
    auto cursor = db.NewCursor(*session, "Missing");
    // Each error message names the table as db.Table spells it.
    const std::string expected = "Table '" + db.Table("Missing") + "' not found";
    struct Case {
        const char* operation;
        std::function<void()> call;
        std::int32_t code;
    };
    // Delete, empty and rename each report the missing table with a code of their own, and rename
    // creates no target.
    const Case cases[] = {
        {"delete", [&] { cursor->DeleteTable(); }, 20132},
        {"empty", [&] { cursor->EmptyTable(); }, 20133},
        {"rename", [&] { cursor->RenameTable(db.Table("Elsewhere")); }, 20134},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(EngineErrorCode(c.call, &message), c.code) << c.operation;
        EXPECT_THAT(message, HasSubstr(expected)) << c.operation;
        EXPECT_FALSE(cursor->Opened) << c.operation;
    }
    EXPECT_FALSE(session->TableExists(db.Table("Missing")));
    EXPECT_FALSE(session->TableExists(db.Table("Elsewhere")));
}

TEST_P(LocalCursorTables, FailedCreateLeavesNoTableBehind) {
    auto cursor = db.NewCursor(*session, "Empty");
    // A definition without fields cannot make a table, and the failed attempt must not leave one
    // under the name.
    const zeb::TZEBFieldDefs no_fields;
    EXPECT_NE(EngineErrorCode([&] {
                  cursor->CreateTable(no_fields, zeb::TZEBIndexDefs(), zeb::TZEBConstraintDefs());
              }),
              0);
    EXPECT_FALSE(cursor->Opened);
    EXPECT_FALSE(session->TableExists(db.Table("Empty")));
    // The name is free for a table made properly afterwards.
    auto made = db.Create(*session, "Empty", kPeople);
    EXPECT_EQ(made->FieldDefs->GetCount(), 3);
}

TEST_P(LocalCursorTables, DeletingATableAnotherCursorHasOpenIsRefusedAndLeavesItOpen) {
    auto reader = db.Create(*session, "A", kPeople);
    AddPerson(*reader, 1, "Anna");
    auto deleter = db.NewCursor(*session, "A");
    // The refusal comes while reader has A open; reader keeps its row and stays open, and once it
    // closes the same deleter succeeds.
    EXPECT_EQ(EngineErrorCode([&] { deleter->DeleteTable(); }),
              zeb::storage_error::kDeleteTableOpenElsewhere.Code);
    EXPECT_FALSE(deleter->Opened);
    EXPECT_TRUE(reader->Opened);
    EXPECT_EQ(CountRecords(*reader), 1);
    reader->CloseTable();
    deleter->DeleteTable();
    EXPECT_FALSE(session->TableExists(db.Table("A")));
}

TEST_P(LocalCursorTables, IndexesAreAddedAndDeletedByName) {
    zeb::TZEBIndexDefs indexes;
    AddIndexDef(indexes, "ByName", {"Name"});
    auto cursor = db.Create(*session, "A", kPeople, indexes);
    ASSERT_NE(cursor->IndexDefs->FindItemByName("ByName"), nullptr);

    zeb::TZEBIndexDefs more;
    // The duplicate ByName is refused although it lists other columns, since the error is about
    // the name already existing.
    AddIndexDef(more, "ByName", {"Age"});
    AddIndexDef(more, "ByAge", {"Age"});
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { cursor->AddIndex(more.GetIndexDef(0)); }, &message), 20022);
    EXPECT_THAT(message, HasSubstr("Cannot create index 'ByName'. Index already exists"));
    EXPECT_EQ(EngineErrorCode([&] { cursor->DeleteIndex("Nowhere"); }, &message), 20021);
    EXPECT_THAT(message, HasSubstr("Cannot delete index 'Nowhere'. Index not found"));

    cursor->AddIndex(more.GetIndexDef(1));
    EXPECT_NE(cursor->IndexDefs->FindItemByName("ByAge"), nullptr);
    // Another cursor sees it through GetIndexDefs.
    auto other = db.Open(*session, "A");
    EXPECT_NE(other->GetIndexDefs().FindItemByName("ByAge"), nullptr);

    cursor->DeleteIndex("ByName");
    EXPECT_EQ(cursor->IndexDefs->FindItemByName("ByName"), nullptr);
    EXPECT_EQ(other->GetIndexDefs().FindItemByName("ByName"), nullptr);
    cursor->DeleteAllIndexes();
    EXPECT_EQ(cursor->IndexDefs->GetCount(), 0);
}

TEST_P(LocalCursorTables, TemporaryIndexOverAnAliasIndexesThePhysicalField) {
    auto cursor = db.Create(*session, "A", kPeople);
    AddPerson(*cursor, 1, "Bert");
    AddPerson(*cursor, 2, "Anna");
    // Name is shown as Who and ID under its own name (empty alias); with ProjectionActive the
    // field lists below use these names.
    cursor->SetProjection(List({"Name", "ID"}), List({"Who", ""}));
    cursor->ProjectionActive = true;

    // FindIndexForFields rewrites the alias to the physical name in the list it is given, which is
    // why the list is rebuilt before each call; no index on Name exists yet, so it returns false.
    auto fields = List({"Who"});
    auto directions = List({"ASC"});
    auto cases = List({"CASE"});
    EXPECT_FALSE(cursor->FindIndexForFields(fields, directions, cases));
    EXPECT_EQ(fields[0], "Name");

    fields = List({"Who"});
    std::string index_name;
    bool created = false;
    // CreateTemporaryIndex returns the new index's name and sets created; the index has one
    // column, the physical Name.
    cursor->CreateTemporaryIndex(fields, directions, cases, index_name, created);
    EXPECT_TRUE(created);
    EXPECT_EQ(fields[0], "Name");
    const zeb::TZEBIndexDef* index = cursor->IndexDefs->FindByName(index_name);
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(index->GetColumnCount(), 1);
    EXPECT_EQ(index->GetColumn(0).FieldName, "Name");

    fields = List({"Who"});
    EXPECT_TRUE(cursor->FindIndexForFields(fields, directions, cases));

    fields = List({"Who"});
    // SetTemporaryIndex makes that index current by name and id.
    cursor->SetTemporaryIndex(fields, directions, cases);
    EXPECT_EQ(cursor->IndexName, index_name);
    EXPECT_NE(cursor->IndexID, -1);
    EXPECT_EQ(cursor->DistinctFieldCount, 1);
}

TEST_P(LocalCursorTables, CopyFieldToConvertsCopiesAndSetsNull) {
    auto source = db.Create(*session, "Source",
                            {{"ID", TZEBDataType::Integer},
                             {"Name", TZEBDataType::String, 20},
                             {"Memo", TZEBDataType::Memo}});
    auto target = db.Create(*session, "Target",
                            {{"Text", TZEBDataType::String, 20},
                             {"Number", TZEBDataType::Integer},
                             {"Memo", TZEBDataType::Memo}});
    CurrentRecord from(*source);
    CurrentRecord to(*target);
    zeb::TZEBVariant value;
    value.SetAsInteger(4711);
    source->SetFieldValue(value, 0, nullptr, false);
    SetBlob(*source, 2, "a memo, longer than the record");

    // INTEGER into STRING converts.
    source->CopyFieldTo(0, false, *target, 0);
    target->GetFieldValue(value, 0, false);
    EXPECT_EQ(value.GetAsString(), "4711");
    // Same type and size copies the bytes.
    source->CopyFieldTo(0, true, *target, 1);
    target->GetFieldValue(value, 1, false);
    EXPECT_EQ(value.GetAsInteger(), 4711);
    // NULL sets NULL, also over a value.
    EXPECT_FALSE(zeb::GetBufferBit(0, to.get()));
    source->CopyFieldTo(1, false, *target, 0);
    EXPECT_TRUE(zeb::GetBufferBit(0, to.get()));
    // BLOB into BLOB of another table.
    source->CopyFieldTo(2, false, *target, 2);
    EXPECT_FALSE(zeb::GetBufferBit(2, to.get()));
    EXPECT_EQ(GetBlob(*target, 2), "a memo, longer than the record");
    InsertCurrent(*target);
    EXPECT_EQ(CountRecords(*target), 1);
    // A NULL BLOB sets NULL; text that is no number leaves the number as it was.
    SetBlob(*source, 2, "");
    source->CopyFieldTo(2, false, *target, 2);
    EXPECT_TRUE(zeb::GetBufferBit(2, to.get()));
    SetText(*source, 1, "no number");
    EXPECT_NE(EngineErrorCode([&] { source->CopyFieldTo(1, false, *target, 1); }), 0);
    target->GetFieldValue(value, 1, false);
    EXPECT_EQ(value.GetAsInteger(), 4711);

    struct Case {
        std::int32_t from, to, code;
    };
    // A bad source number gives 10501 and names from, a bad target number gives 10502 and names
    // to; both tables have three fields.
    for (const Case& c :
         {Case{3, 0, 10501}, Case{-1, 0, 10501}, Case{0, 3, 10502}, Case{0, -1, 10502}}) {
        std::string message;
        EXPECT_EQ(
            EngineErrorCode([&] { source->CopyFieldTo(c.from, false, *target, c.to); }, &message),
            c.code)
            << c.from << " " << c.to;
        EXPECT_THAT(message, HasSubstr("Invalid field number - FieldNo = " +
                                       std::to_string(c.code == 10501 ? c.from : c.to) +
                                       ", FieldCount = 3"));
    }
}

TEST_P(LocalCursorTables, CopyFieldToCountsPhysicalOrVisibleFields) {
    auto source = db.Create(*session, "Source", kPeople);
    auto target = db.Create(*session, "Target", {{"Text", TZEBDataType::String, 20}});
    CurrentRecord from(*source);
    CurrentRecord to(*target);
    zeb::TZEBVariant value;
    value.SetAsInteger(7);
    source->SetFieldValue(value, 0, nullptr, true);
    SetText(*source, 1, "Anna");
    // Only Name is visible, so visible field 0 is Name while physical field 0 is ID: the copies
    // give "Anna" and "7".
    source->SetProjection(List({"Name"}), List({""}));
    source->ProjectionActive = true;

    source->CopyFieldTo(0, false, *target, 0);
    target->GetFieldValue(value, 0, false);
    EXPECT_EQ(value.GetAsString(), "Anna");
    source->CopyFieldTo(0, true, *target, 0);
    target->GetFieldValue(value, 0, false);
    EXPECT_EQ(value.GetAsString(), "7");
    // The visible list has one field, the physical list three.
    EXPECT_EQ(EngineErrorCode([&] { source->CopyFieldTo(1, false, *target, 0); }), 10501);
    source->CopyFieldTo(2, true, *target, 0);
    EXPECT_TRUE(zeb::GetBufferBit(0, to.get()));
}

TEST_P(LocalCursorTables, CopyFieldToWithoutARecordIsRefused) {
    auto source = db.Create(*session, "Source", kPeople);
    auto target = db.Create(*session, "Target", kPeople);
    // Without a current record on either side the copy is refused, and giving only the source one
    // is not enough. Once the target is closed, the code is the one used for a bad target number.
    EXPECT_EQ(EngineErrorCode([&] { source->CopyFieldTo(0, false, *target, 0); }), 20151);
    CurrentRecord from(*source);
    EXPECT_EQ(EngineErrorCode([&] { source->CopyFieldTo(0, false, *target, 0); }), 20151);
    target->CloseTable();
    EXPECT_EQ(EngineErrorCode([&] { source->CopyFieldTo(0, false, *target, 0); }), 10502);
}

TEST_P(LocalCursorTables, FailedIndexLeavesTheDefinitionsAsTheyWere) {
    auto cursor = db.Create(*session, "A", kPeople);
    AddPerson(*cursor, 1, "Anna");
    AddPerson(*cursor, 2, "Anna");
    zeb::TZEBIndexDefs indexes;
    // The first definition names a field that does not exist; its failure must leave ByName out of
    // both the cursor's list and the table's.
    AddIndexDef(indexes, "ByName", {"Nowhere"});
    AddIndexDef(indexes, "ByName", {"Name"});
    EXPECT_NE(EngineErrorCode([&] { cursor->AddIndex(indexes.GetIndexDef(0)); }), 0);
    EXPECT_EQ(cursor->IndexDefs->FindItemByName("ByName"), nullptr);
    EXPECT_EQ(cursor->GetIndexDefs().FindItemByName("ByName"), nullptr);
    // The same name then succeeds over Name, even with Anna twice, and both rows are kept.
    cursor->AddIndex(indexes.GetIndexDef(1));
    EXPECT_NE(cursor->IndexDefs->FindItemByName("ByName"), nullptr);
    EXPECT_EQ(CountRecords(*cursor), 2);
}

TEST_P(LocalCursorTables, DeleteForgetsTheSessionsSequenceValuesOfTheTable) {
    std::int32_t id_object = 0;
    {
        auto cursor = db.Create(*session, "A", {{"ID", TZEBDataType::AutoInc}});
        // The AutoInc field's ObjectID is the id its session sequence value is stored under.
        id_object = cursor->FieldDefs->GetFieldDef(0).ObjectID;
    }
    session->AddNamedObject(
        std::make_unique<zeb::TZEBSessionNamedObjectSequenceValue>(id_object, 5));
    session->AddNamedObject(std::make_unique<zeb::TZEBSessionNamedObjectSequenceValue>(-77, 9));
    // Deleting A drops the session entry for its field and keeps the one with the unrelated id
    // -77.
    db.NewCursor(*session, "A")->DeleteTable();
    EXPECT_EQ(session->FindNamedObjectById(id_object), nullptr);
    EXPECT_NE(session->FindNamedObjectById(-77), nullptr);
}

TEST_P(LocalCursorTables, RenameOfATableInUseIsRefused) {
    auto reader = db.Create(*session, "A", kPeople);
    auto renamer = db.NewCursor(*session, "A");
    // reader holds A open, so the rename fails and changes neither the cursor's name nor the
    // tables present.
    EXPECT_NE(EngineErrorCode([&] { renamer->RenameTable(db.Table("B")); }), 0);
    EXPECT_FALSE(renamer->Opened);
    EXPECT_EQ(renamer->TableName, db.Table("A"));
    EXPECT_TRUE(session->TableExists(db.Table("A")));
    EXPECT_FALSE(session->TableExists(db.Table("B")));
    EXPECT_EQ(CountRecords(*reader), 0);
}

// Whether another thread can take the database's lock now.
bool DatabaseLockIsFree(zeb::TZEBLocalSession& session) {
    bool free = false;
    // The probe runs on another thread because the lock is recursive: the test's own thread could
    // take it again even while held.
    std::thread probe([&] {
        std::recursive_mutex& lock = session.DatabaseData()->CriticalSection();
        // try_lock never waits, so a lock left held makes free false instead of blocking the test.
        free = lock.try_lock();
        if (free) lock.unlock();
    });
    probe.join();
    return free;
}

TEST_P(LocalCursorTables, FailedOperationsReleaseTheirLocks) {
    auto cursor = db.Create(*session, "A", kPeople);
    auto other = db.NewCursor(*session, "A");
    auto fields = List({"Nowhere"});
    auto directions = List({"ASC"});
    auto cases = List({"CASE"});
    // Five different failures: a temporary index over a field that does not exist, a rename to its
    // own name, deleting a table another cursor has open, emptying a table that does not exist and
    // creating one without fields.
    const std::function<void()> failing[] = {
        [&] { cursor->SetTemporaryIndex(fields, directions, cases); },
        [&] { other->RenameTable(db.Table("A")); },
        [&] { other->DeleteTable(); },
        [&] { db.NewCursor(*session, "Missing")->EmptyTable(); },
        [&] {
            db.NewCursor(*session, "B")
                ->CreateTable(zeb::TZEBFieldDefs(), zeb::TZEBIndexDefs(),
                              zeb::TZEBConstraintDefs());
        },
    };
    for (std::size_t i = 0; i < std::size(failing); ++i) {
        EXPECT_NE(EngineErrorCode(failing[i]), 0) << i;
        EXPECT_TRUE(DatabaseLockIsFree(*session)) << i;
    }
}

TEST_P(LocalCursorTables, LocksNeedAnOpenTable) {
    auto cursor = db.NewCursor(*session, "A");
    // A cursor that never opened its table is refused for each lock call and for InitFieldDefs,
    // each with a code of its own.
    EXPECT_EQ(EngineErrorCode([&] { cursor->Lock(); }), 10260);
    EXPECT_EQ(EngineErrorCode([&] { cursor->Unlock(); }), 10261);
    EXPECT_EQ(EngineErrorCode(
                  [&] { cursor->LockTable(zeb::TZEBTableLockType::Transaction, 1, 0, false); }),
              20221);
    EXPECT_EQ(
        EngineErrorCode([&] { cursor->UnlockTable(zeb::TZEBTableLockType::Transaction, false); }),
        20222);
    EXPECT_EQ(EngineErrorCode([&] { cursor->InitFieldDefs(); }), 20151);
    auto open = db.Create(*session, "A", kPeople);
    open->Lock();
    open->Unlock();
    // Single-user and in-memory tables take no table locks.
    EXPECT_TRUE(open->LockTable(zeb::TZEBTableLockType::Transaction, 1, 0, false));
    EXPECT_TRUE(open->UnlockTable(zeb::TZEBTableLockType::Transaction, false));
}

TEST_P(LocalCursorTables, RenamedFieldReachesTheTable) {
    auto cursor = db.Create(*session, "A", kPeople);
    // The rename must reach the stored definition: a cursor opened after this one closes sees
    // Years as field 2. Unknown names and names already in use are refused.
    cursor->RenameField("Age", "Years");
    EXPECT_EQ(EngineErrorCode([&] { cursor->RenameField("Nope", "X"); }),
              zeb::storage_error::kRenameFieldNotFound.Code);
    EXPECT_EQ(EngineErrorCode([&] { cursor->RenameField("ID", "Name"); }),
              zeb::storage_error::kRenameFieldExists.Code);
    cursor->CloseTable();
    auto reopened = db.Open(*session, "A");
    EXPECT_EQ(reopened->FieldDefs->GetFieldDef(2).Name(), "Years");
}

// Cursors opened one after another share one copy of the table's
// constraints; every change to them (an index added, renamed fields, an
// index dropped) must reach the next cursor opened, while the table data
// stays open throughout.
TEST_P(LocalCursorTables, ConstraintChangesReachEveryLaterOpen) {
    auto holder = db.Create(*session, "A", kPeople);
    // Returns the first column of the first Unique constraint, "" when there is none and "?" for
    // one without columns.
    const auto unique_name = [](const zeb::TZEBLocalCursor& cursor) -> std::string {
        for (std::int32_t i = 0; i < cursor.ConstraintDefs->GetCount(); ++i) {
            const auto& definition = (*cursor.ConstraintDefs)[i];
            if (definition.ConstraintType() == zeb::TZEBConstraintType::Unique) {
                const auto& columns =
                    static_cast<const zeb::TZEBConstraintDefUnique&>(definition).Columns;
                return columns.empty() ? "?" : columns[0].FieldName;
            }
        }
        return "";
    };
    // A temporary table's indexes make no constraints.
    const auto made = [](const char* name) {
        return GetParam() == Kind::Temporary ? std::string() : std::string(name);
    };
    // before opens ahead of any change and must keep showing no constraint.
    auto before = db.Open(*session, "A");
    EXPECT_EQ(unique_name(*before), "");

    zeb::TZEBIndexDefs indexes;
    // ByName is added with the extra true flag, and a cursor opened afterwards shows a Unique
    // constraint on Name, except on the temporary engine.
    AddIndexDef(indexes, "ByName", {"Name"}, true);
    holder->AddIndex(indexes.GetIndexDef(0));
    // Each check opens a new cursor while holder keeps the table data open, so a change must reach
    // what later opens read, not only holder.
    EXPECT_EQ(unique_name(*db.Open(*session, "A")), made("Name"));
    // A cursor keeps what it opened with.
    EXPECT_EQ(unique_name(*before), "");

    // The constraint follows the field rename to FullName.
    holder->RenameField("Name", "FullName");
    EXPECT_EQ(unique_name(*db.Open(*session, "A")), made("FullName"));

    holder->DeleteIndex("ByName");
    EXPECT_EQ(unique_name(*db.Open(*session, "A")), "");
}

// Cursors opened one after another share one copy of the table's index
// list; every change to it, by a cursor of this session or of another one,
// must reach the next cursor opened, while the table data stays open. A
// cursor opened before a change keeps the list it opened with.
TEST_P(LocalCursorTables, IndexChangesReachEveryLaterOpen) {
    auto holder = db.Create(*session, "A", kPeople);
    // A temporary table is its session's alone.
    auto second_session = db.Connect();
    zeb::TZEBLocalSession& other_session =
        GetParam() == Kind::Temporary ? *session : *second_session;
    // Lists the non-temporary indexes as name, colon and column names, joined by spaces, e.g.
    // "ByName:Name ByAge:Age".
    const auto columns = [](zeb::TZEBLocalCursor& cursor) {
        std::string text;
        const zeb::TZEBIndexDefs& indexes = cursor.GetIndexDefs();
        for (std::int32_t i = 0; i < indexes.GetCount(); ++i) {
            const zeb::TZEBIndexDef& index = indexes[i];
            if (index.IsTemporary()) continue;
            text += (text.empty() ? "" : " ") + std::string(index.Name()) + ":";
            for (std::int32_t c = 0; c < index.GetColumnCount(); ++c)
                text += index.GetColumn(c).FieldName;
        }
        return text;
    };
    auto before = db.Open(*session, "A");
    EXPECT_EQ(columns(*before), "");
    // The shared pointer keeps before's list alive; its count staying 0 after AddIndex shows a
    // change brings a new list rather than altering the old one.
    const std::shared_ptr<const zeb::TZEBIndexDefs> before_list = before->IndexDefs;

    zeb::TZEBIndexDefs indexes;
    AddIndexDef(indexes, "ByName", {"Name"});
    AddIndexDef(indexes, "ByAge", {"Age"});
    holder->AddIndex(indexes.GetIndexDef(0));
    EXPECT_EQ(columns(*db.Open(*session, "A")), "ByName:Name");
    EXPECT_EQ(before_list->GetCount(), 0);

    // The second index comes through a cursor of the other session and still reaches this
    // session's next open.
    db.Open(other_session, "A")->AddIndex(indexes.GetIndexDef(1));
    EXPECT_EQ(columns(*db.Open(*session, "A")), "ByName:Name ByAge:Age");

    holder->RenameField("Name", "FullName");
    EXPECT_EQ(columns(*db.Open(*session, "A")), "ByName:FullName ByAge:Age");

    // Records written through the indexes leave every later list alike.
    AddPerson(*holder, 1, "Anna");
    EXPECT_EQ(columns(*db.Open(other_session, "A")), "ByName:FullName ByAge:Age");

    db.Open(other_session, "A")->DeleteIndex("ByName");
    EXPECT_EQ(columns(*db.Open(*session, "A")), "ByAge:Age");
    holder->DeleteAllIndexes();
    // DeleteAllIndexes by holder empties what other_session's next cursor sees.
    EXPECT_EQ(columns(*db.Open(other_session, "A")), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, LocalCursorTables,
                         ::testing::Values(Kind::Memory, Kind::Temporary, Kind::Disk),
                         testing_support::KindCaseName);

// ---- Transient tables of the process databases --------------------------------------------------

class LocalCursorTransient : public ::testing::TestWithParam<Kind> {};

TEST_P(LocalCursorTransient, MissingTableIsMadeOnOpenAndDroppedOnClose) {
    LocalDatabase db(GetParam());
    auto session = db.Connect();
    auto cursor = db.NewCursor(*session, "Scratch");
    std::string message;
    // Without Transient a table that does not exist is refused with this code and a message naming
    // it.
    EXPECT_EQ(EngineErrorCode([&] { cursor->OpenTable(nullptr, nullptr, nullptr); }, &message),
              10028);
    EXPECT_THAT(message, HasSubstr("Table not found, table name = " + db.Table("Scratch")));
    EXPECT_FALSE(cursor->Opened);

    cursor->Transient = true;
    auto fields = MakeFields(kPeople);
    zeb::TZEBIndexDefs indexes;
    AddIndexDef(indexes, "ByName", {"Name"});
    // With Transient set, OpenTable creates the table from the given fields and indexes;
    // CloseTable drops it again with its rows.
    cursor->OpenTable(fields.get(), &indexes, nullptr);
    cursor->InitFieldDefs();
    EXPECT_TRUE(cursor->Opened);
    EXPECT_TRUE(session->TableExists(db.Table("Scratch")));
    EXPECT_EQ(cursor->FieldDefs->GetCount(), 3);
    EXPECT_NE(cursor->IndexDefs->FindItemByName("ByName"), nullptr);
    AddPerson(*cursor, 1, "Anna");
    cursor->CloseTable();
    EXPECT_FALSE(session->TableExists(db.Table("Scratch")));

    // A transient cursor over an existing table opens it.
    db.Create(*session, "Kept", kPeople);
    auto kept = db.NewCursor(*session, "Kept");
    kept->Transient = true;
    // Transient on an existing table just opens it with its stored fields.
    kept->OpenTable(nullptr, nullptr, nullptr);
    kept->InitFieldDefs();
    EXPECT_EQ(kept->FieldDefs->GetCount(), 3);
}

TEST_P(LocalCursorTransient, TransientOpenWithoutFieldsLeavesNoTable) {
    LocalDatabase db(GetParam());
    auto session = db.Connect();
    auto cursor = db.NewCursor(*session, "Nothing");
    cursor->Transient = true;
    // Transient with no field definitions cannot make the table; the cursor stays closed, without
    // table data, and nothing is created.
    EXPECT_NE(EngineErrorCode([&] { cursor->OpenTable(nullptr, nullptr, nullptr); }), 0);
    EXPECT_FALSE(cursor->Opened);
    EXPECT_EQ(cursor->TableData(), nullptr);
    EXPECT_FALSE(session->TableExists(db.Table("Nothing")));
}

// Only Memory and Temporary run this suite.
INSTANTIATE_TEST_SUITE_P(Kinds, LocalCursorTransient,
                         ::testing::Values(Kind::Memory, Kind::Temporary),
                         testing_support::KindCaseName);

// ---- Disk only ----------------------------------------------------------------------------------

TEST(LocalCursorDisk, OpenOfAMissingTableLeavesTheCursorClosedAndNoTableData) {
    LocalDatabase db(Kind::Disk);
    auto session = db.Connect();
    auto cursor = db.NewCursor(*session, "Missing");
    // The failed open must register no table data: the database's table count stays 0.
    EXPECT_NE(EngineErrorCode([&] { cursor->OpenTable(nullptr, nullptr, nullptr); }), 0);
    EXPECT_FALSE(cursor->Opened);
    EXPECT_EQ(cursor->TableData(), nullptr);
    EXPECT_EQ(session->DatabaseData()->TableCount(), 0);
}

TEST(LocalCursorDisk, TableDataGoesWithItsLastCursor) {
    LocalDatabase db(Kind::Disk);
    auto session = db.Connect();
    auto first = db.Create(*session, "A", kPeople);
    // The name "a" opens the same table data as "A"; it stays registered until the second cursor
    // also closes.
    auto second = db.Open(*session, "a");
    EXPECT_EQ(first->TableData(), second->TableData());
    EXPECT_EQ(session->DatabaseData()->TableCount(), 1);
    first->CloseTable();
    EXPECT_EQ(session->DatabaseData()->TableCount(), 1);
    second->CloseTable();
    EXPECT_EQ(session->DatabaseData()->TableCount(), 0);
}

}  // namespace local_cursor_tables_test

namespace local_cursor_tables_test {

TEST(LocalCursorDisk, ExclusiveOpenOfATableInUseIsRefusedAndLeavesTheCursorClosed) {
    LocalDatabase db(Kind::Disk);
    auto session = db.Connect();
    auto reader = db.Create(*session, "A", kPeople);
    auto exclusive = db.NewCursor(*session, "A");
    exclusive->Exclusive = true;
    // The exclusive open is refused while reader holds A and leaves nothing registered; once the
    // count drops to 0 the same cursor opens.
    EXPECT_EQ(EngineErrorCode([&] { exclusive->OpenTable(nullptr, nullptr, nullptr); }),
              zeb::storage_error::kExclusiveOpenRefused.Code);
    EXPECT_FALSE(exclusive->Opened);
    EXPECT_EQ(exclusive->TableData(), nullptr);
    reader->CloseTable();
    EXPECT_EQ(session->DatabaseData()->TableCount(), 0);
    exclusive->OpenTable(nullptr, nullptr, nullptr);
    EXPECT_TRUE(exclusive->Opened);
}

// Two connections to one file (two session names of one process behave as
// two processes): each sees the other's tables.
TEST(LocalCursorDisk, TableOperationsSeeTablesOfAnotherConnection) {
    LocalDatabase db(Kind::Disk, /*multi_user=*/true);
    auto one = db.Connect("One");
    auto two = db.Connect("Two");
    db.Create(*one, "A", kPeople);
    db.Create(*one, "B", kPeople);
    // two sees A, made through one.
    EXPECT_TRUE(two->TableExists("A"));
    // Created again by the other connection: replaced, not listed twice.
    auto replaced = db.Create(*two, "A", {{"Text", TZEBDataType::String, 5}});
    EXPECT_EQ(replaced->FieldDefs->GetCount(), 1);
    replaced->CloseTable();
    auto seen = db.Open(*one, "A");
    EXPECT_EQ(seen->FieldDefs->GetCount(), 1);
    seen->CloseTable();
    auto renamer = db.NewCursor(*two, "A");
    // B, made by one, blocks two's rename of A.
    EXPECT_EQ(EngineErrorCode([&] { renamer->RenameTable("B"); }), 30451);
    // two deletes B; one sees it gone and lists only A.
    db.NewCursor(*two, "B")->DeleteTable();
    EXPECT_FALSE(one->TableExists("B"));
    rtl::TStringList tables;
    one->GetTablesList(tables);
    EXPECT_EQ(tables.Count(), 1);
}

TEST(LocalCursorDisk, FailedCloseStillLeavesTheCursorClosed) {
    testing_support::FakeEnvironment env;
    LocalDatabase db(Kind::Disk, /*multi_user=*/true, env.environment);
    auto session = db.Connect("S");
    auto cursor = db.Create(*session, "A", kPeople);
    // With the files cut off CloseTable fails, yet the cursor ends closed with no table data, no
    // field defs and no registered table.
    env.files.Disconnect();
    const std::int32_t code = EngineErrorCode([&] { cursor->CloseTable(); });
    env.files.Reconnect();
    // A lost handle is tried again no sooner than a second after it failed.
    env.clock.Advance(1000);
    EXPECT_NE(code, 0);
    EXPECT_FALSE(cursor->Opened);
    EXPECT_EQ(cursor->TableData(), nullptr);
    EXPECT_EQ(cursor->FieldDefs, nullptr);
    EXPECT_EQ(session->DatabaseData()->TableCount(), 0);
    // After reconnecting and the clock's second, the same cursor opens the table again and finds
    // it empty.
    cursor->OpenTable(nullptr, nullptr, nullptr);
    cursor->InitFieldDefs();
    EXPECT_TRUE(cursor->Opened);
    EXPECT_EQ(CountRecords(*cursor), 0);
}

}  // namespace local_cursor_tables_test

namespace local_cursor_tables_test {

TEST(LocalCursorDisk, RefusedDeleteLeavesNoTableDataBehind) {
    zeb::TZEBDiskRetryPolicy quick;
    // One try and no delay each, so the refused delete fails at once without retrying.
    quick.open_tries = 1;
    quick.open_delay_ms = 0;
    quick.tables_tries = 1;
    quick.tables_delay_ms = 0;
    LocalDatabase db(Kind::Disk, /*multi_user=*/true, zeb::DefaultEnvironment(), quick);
    auto one = db.Connect("One");
    auto two = db.Connect("Two");
    db.Create(*one, "A", kPeople);
    auto holder = db.NewCursor(*one, "A");
    // holder keeps A open exclusively in connection one, so two's delete is refused.
    holder->Exclusive = true;
    holder->OpenTable(nullptr, nullptr, nullptr);
    // The second pass gives two a session sequence value first, so the refusal is checked with and
    // without one present.
    for (const bool with_sequence_values : {false, true}) {
        if (with_sequence_values) {
            two->AddNamedObject(std::make_unique<zeb::TZEBSessionNamedObjectSequenceValue>(1, 1));
        }
        auto deleter = db.NewCursor(*two, "A");
        EXPECT_NE(EngineErrorCode([&] { deleter->DeleteTable(); }), 0) << with_sequence_values;
        // Neither refusal may leave A's table data registered in two's database data.
        EXPECT_EQ(two->DatabaseData()->TableCount(), 0) << with_sequence_values;
    }
    // A still exists after both refusals.
    EXPECT_TRUE(two->TableExists("A"));
}

}  // namespace local_cursor_tables_test
