// TZEBTable copies: the record copier with its progress (events, the wait
// window, abort), ImportTable from a table and from a plain dataset,
// CopyTable / CopyTableTo and their refusals, RestructureTable with its
// restore on every failure, the recovery of a restructure a crash cut short,
// and RepairTable.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/engine_dialogs.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/components/table_restructure.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/guid.h"
#include "platform/rtl/string_list.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/platform/array_dataset.h"
#include "tests/support/platform/temp_dir.h"

namespace table_copy_test {

using db::TFieldType;
using db::TIndexOption;
using testing_support::EngineErrorCode;
using testing_support::Kind;
using testing_support::TableDatabase;
using zeb::TZEBDataType;
using zeb::TZEBTable;

// Wait windows that record what they were asked to show.
class RecordingDialogs : public zeb::TZEBEngineDialogs {
  public:
    // Each window writes into its owner: StartWait adds the message, Progress records the percent,
    // and StopWait counts closes.
    class Window : public zeb::TZEBWaitWindow {
      public:
        explicit Window(RecordingDialogs& owner) : owner_(owner) {}
        void StartWait(std::string_view message) override { owner_.messages.emplace_back(message); }
        // Returning false asks the copy to stop. With abort_at at 1000 this never happens for
        // percents in 0..100; at 50 it happens on the call that reports 50.
        bool Progress(std::int32_t percent) override {
            owner_.percents.push_back(percent);
            return percent < owner_.abort_at;
        }
        void StopWait() override { ++owner_.stopped; }

      private:
        RecordingDialogs& owner_;
    };

    // Installs itself as the engine's dialogs for its lifetime and removes itself in the
    // destructor, so a test's instance must outlive the copies it watches.
    RecordingDialogs() { zeb::SetEngineDialogs(this); }
    ~RecordingDialogs() override { zeb::SetEngineDialogs(nullptr); }

    // StartWait is called here, on creation, so every window records its message before any
    // progress.
    std::unique_ptr<zeb::TZEBWaitWindow> CreateWaitWindow(std::string_view message) override {
        auto window = std::make_unique<Window>(*this);
        window->StartWait(message);
        return window;
    }

    std::vector<std::string> messages;
    std::vector<std::int32_t> percents;
    int stopped = 0;
    // The percent at which Progress starts returning false.
    std::int32_t abort_at = 1000;
};

class TableCopyBase : public ::testing::Test {
  protected:
    // Every fixture table lives in a TableDatabase of the given kind.
    explicit TableCopyBase(Kind kind) : db(kind) {}

    // The definitions of the closed table read again, so that the
    // restructure copies can be edited.
    static void ReadDefinitions(TZEBTable& table) {
        // The updated flag is cleared first, so Update reads the index list again even after an
        // earlier read.
        table.FieldDefs().Update();
        table.IndexDefs().SetUpdated(false);
        table.IndexDefs().Update();
    }

    // Teile(Code primary, Name, Wert) with `rows` records: Code i, Name "T<i>", Wert i / 2.
    std::unique_ptr<TZEBTable> MakeParts(const std::string& name, int rows) {
        auto table = db.MakeTable(name);
        table->FieldDefs().Add("Code", TFieldType::ftInteger, 0, true);
        table->FieldDefs().Add("Name", TFieldType::ftString, 20);
        table->FieldDefs().Add("Wert", TFieldType::ftFloat);
        table->IndexDefs().Add("ICode", "Code", db::Option(TIndexOption::ixPrimary));
        table->CreateTable();
        table->Open();
        // Records are posted one by one, and the table is closed on return. For example, record 5
        // gets Name "T5" and Wert 2.5.
        for (int i = 1; i <= rows; ++i) {
            table->Append();
            table->FieldByName("Code")->SetAsInteger(i);
            table->FieldByName("Name")->SetAsString("T" + std::to_string(i));
            table->FieldByName("Wert")->SetAsFloat(i / 2.0);
            table->Post();
        }
        table->Close();
        return table;
    }

    // "Code:Name" of every record, in Code order.
    static std::vector<std::string> Rows(TZEBTable& table, const std::string& name_field = "Name") {
        // An open table is left open, with its cursor at Eof; a closed table is opened for the
        // read and closed again.
        const bool was_open = table.Active();
        if (!was_open) table.Open();
        std::vector<std::string> rows;
        for (table.First(); !table.Eof(); table.Next()) {
            rows.push_back(table.FieldByName("Code")->AsString() + ":" +
                           table.FieldByName(name_field)->AsString());
        }
        if (!was_open) table.Close();
        return rows;
    }

    // Gives what Rows returns for an unchanged MakeParts table: Expected(2) is {"1:T1", "2:T2"}.
    static std::vector<std::string> Expected(int rows) {
        std::vector<std::string> expected;
        for (int i = 1; i <= rows; ++i)
            expected.push_back(std::to_string(i) + ":T" + std::to_string(i));
        return expected;
    }

    // A table of the test's database by its full name.
    std::unique_ptr<TZEBTable> Named(const std::string& full_name) {
        auto table = std::make_unique<TZEBTable>();
        table->SetDatabaseName(db.DatabaseName());
        table->SetTableName(full_name);
        return table;
    }

    TableDatabase db;
};

class TableCopy : public TableCopyBase, public ::testing::WithParamInterface<Kind> {
  protected:
    TableCopy() : TableCopyBase(GetParam()) {}
};

// Session-made databases (MEMORY, TEMP) are silent: wait windows need a
// database component.
class TableCopyDisk : public TableCopyBase {
  protected:
    TableCopyDisk() : TableCopyBase(Kind::Disk) {}
};

// Appends one record with only Code set, and posts it.
void AddCode(TZEBTable& table, int code) {
    table.Append();
    table.FieldByName("Code")->SetAsInteger(code);
    table.Post();
}

INSTANTIATE_TEST_SUITE_P(Tables, TableCopy, ::testing::Values(Kind::Memory, Kind::Disk),
                         testing_support::KindCaseName);

// ---- CopyDataSetRecords ---------------------------------------------------------------------

TEST_P(TableCopy, CopiesRecordsWithProgressAndStopsWhenTheEventSaysSo) {
    // The target lacks Wert, so only Code and Name are copied. The asserted percents fit from +
    // (to - from) × copied / count: 10 records over 0..100 give 10, 20, ... 100.
    auto source = MakeParts("Source", 10);
    auto target = db.MakeTable("Target");
    target->FieldDefs().Add("Code", TFieldType::ftInteger);
    target->FieldDefs().Add("Name", TFieldType::ftString, 20);
    target->CreateTable();
    source->Open();
    target->Open();

    std::vector<std::int32_t> percents;
    std::string log;
    bool go_on = true;
    const auto record = [&percents](db::TDataSet&, std::int32_t percent, bool&) {
        percents.push_back(percent);
    };
    EXPECT_TRUE(zeb::CopyDataSetRecords(*source, *source, *target, log, go_on, false, false, record,
                                        0, 100));
    EXPECT_EQ(log, "");
    EXPECT_EQ(percents, (std::vector<std::int32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    EXPECT_EQ(Rows(*target), Expected(10));

    // A range of 5 over 10 records: the percentages start at the bottom.
    percents.clear();
    target->Close();
    target->EmptyTable();
    target->Open();
    // Records 1, 4, 7 and 10 give 50.5, 52, 53.5 and 55, which round to 50, 52, 54 and 55.
    EXPECT_TRUE(zeb::CopyDataSetRecords(*source, *source, *target, log, go_on, false, false, record,
                                        50, 55));
    // Every third record; the shares 0.5 and 3.5 round to even.
    EXPECT_EQ(percents, (std::vector<std::int32_t>{50, 52, 54, 55}));

    // Stopping after the third record.
    target->Close();
    target->EmptyTable();
    target->Open();
    // Record 3 reports 30, so the event clears the flag after that record is posted. The result is
    // three rows, a false return, go_on cleared and the termination line in the log.
    const auto stop = [](db::TDataSet&, std::int32_t percent, bool& continue_) {
        continue_ = percent < 30;
    };
    EXPECT_FALSE(
        zeb::CopyDataSetRecords(*source, *source, *target, log, go_on, false, false, stop, 0, 100));
    EXPECT_FALSE(go_on);
    EXPECT_EQ(log, "Terminated by User.\r\n");
    EXPECT_EQ(Rows(*target), Expected(3));

    // A range given upside down still copies (its step would be 0).
    target->Close();
    target->EmptyTable();
    target->Open();
    percents.clear();
    // go_on is set again after the stopped copy cleared it.
    go_on = true;
    EXPECT_TRUE(zeb::CopyDataSetRecords(*source, *source, *target, log, go_on, false, false, record,
                                        10, 0));
    EXPECT_EQ(Rows(*target), Expected(10));
    EXPECT_EQ(percents.size(), 10u);
    // There are ten reports, and the last one is 0.
    EXPECT_EQ(percents.back(), 0);
}

TEST_P(TableCopy, RecordFailuresAreLoggedWithIgnoreErrorsAndRaisedWithout) {
    auto source = MakeParts("Source", 4);
    // Name is required in the target: records 2 and 4 come without one.
    source->Open();
    for (int code : {2, 4}) {
        ASSERT_TRUE(source->Locate("Code", rtl::Variant(code), {}));
        source->Edit();
        source->FieldByName("Name")->Clear();
        source->Post();
    }
    auto target = db.MakeTable("Target");
    target->FieldDefs().Add("Code", TFieldType::ftInteger);
    target->FieldDefs().Add("Name", TFieldType::ftString, 20, true);
    target->CreateTable();
    target->Open();

    std::string log;
    bool go_on = true;
    // The sixth argument turns record failures into log entries. Records 2 and 4 are skipped, the
    // copy returns false, and the target is left browsing.
    EXPECT_FALSE(
        zeb::CopyDataSetRecords(*source, *source, *target, log, go_on, true, false, {}, 0, 100));
    EXPECT_EQ(Rows(*target), (std::vector<std::string>{"1:T1", "3:T3"}));
    // Each entry names the table and the record's position and ends with a blank line, hence the
    // trailing "\r\n\r\n".
    const std::string head = "Error copying table \"" + source->TableName() +
                             "\". Record #2 was not imported due to error: ";
    EXPECT_EQ(log.compare(0, head.size(), head), 0) << log;
    EXPECT_NE(
        log.find("\r\n\r\nError copying table \"" + source->TableName() + "\". Record #4 was not"),
        std::string::npos)
        << log;
    EXPECT_EQ(log.substr(log.size() - 4), "\r\n\r\n");
    EXPECT_EQ(target->State(), db::TDataSetState::dsBrowse);

    // Without ignore errors the first failure ends the copy; the source is
    // back where it stood.
    target->Close();
    target->EmptyTable();
    target->Open();
    // The source cursor is placed on Code 3 to check that it is restored after the raise.
    ASSERT_TRUE(source->Locate("Code", rtl::Variant(3), {}));
    log.clear();
    EXPECT_ANY_THROW(
        zeb::CopyDataSetRecords(*source, *source, *target, log, go_on, false, false, {}, 0, 100));
    EXPECT_NE(log.find("Record #2 was not imported"), std::string::npos);
    EXPECT_EQ(Rows(*target), (std::vector<std::string>{"1:T1"}));
    EXPECT_EQ(source->FieldByName("Code")->AsInteger(), 3);
}

// CopyTable on a disk table shows a window titled "Copy Table...". Over 4 records it reports 0 on
// opening and then 25 more per record, and it closes once.
TEST_F(TableCopyDisk, ProgressGoesToTheWaitWindowUnlessAnEventOrSilenceSaysOtherwise) {
    auto source = MakeParts("Source", 4);
    RecordingDialogs dialogs;
    const std::string copy = db.Table("Copy");
    source->CopyTable(copy);
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"Copy Table..."}));
    // The window opens at 0 %.
    EXPECT_EQ(dialogs.percents, (std::vector<std::int32_t>{0, 25, 50, 75, 100}));
    EXPECT_EQ(dialogs.stopped, 1);

    // Abort in the window stops the copy; the window still closes.
    dialogs.messages.clear();
    dialogs.percents.clear();
    // Progress returns false at 50, after record 2. The copy ends with go_on false and the
    // termination line, still returns true, and closes the window, the second close so far.
    dialogs.abort_at = 50;
    std::string log;
    bool go_on = true;
    EXPECT_TRUE(
        source->CopyTableTo(db.Table("Copy2"), log, go_on, "", "", false, false, true, 0, 100));
    EXPECT_FALSE(go_on);
    EXPECT_EQ(log, "Terminated by User.\r\n");
    EXPECT_EQ(Rows(*Named(db.Table("Copy2"))), Expected(2));
    EXPECT_EQ(dialogs.stopped, 2);
    dialogs.abort_at = 1000;

    // An assigned event takes the place of the window.
    int before = 0;
    int after = 0;
    std::vector<std::int32_t> percents;
    // With BeforeCopy, AfterCopy and OnCopyProgress set, no window opens. The before and after
    // events fire once per copy, and progress fires once per record, without the 0 % opening
    // report.
    source->BeforeCopy = [&before](db::TDataSet&) { ++before; };
    source->AfterCopy = [&after](db::TDataSet&) { ++after; };
    source->OnCopyProgress = [&percents](db::TDataSet&, std::int32_t percent, bool&) {
        percents.push_back(percent);
    };
    dialogs.messages.clear();
    source->CopyTable(db.Table("Copy3"));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(percents.size(), 4u);

    // Restructure and import show their own texts.
    source->BeforeCopy = nullptr;
    source->AfterCopy = nullptr;
    source->OnCopyProgress = nullptr;
    // The restructure copies need fresh definitions of the closed table.
    ReadDefinitions(*source);
    log.clear();
    EXPECT_TRUE(source->RestructureTable(log)) << log;
    auto imported = db.MakeTable("Imported");
    source->Open();
    EXPECT_TRUE(imported->ImportTable(*source, log, nullptr)) << log;
    EXPECT_EQ(dialogs.messages,
              (std::vector<std::string>{"Restructure Table...", "Import Table..."}));
    // Two more windows, one for the restructure and one for the import, bring the close count to
    // 4.
    EXPECT_EQ(dialogs.stopped, 4);

    // A restructure that fails in the middle of the copy still closes its window.
    source->Close();
    ReadDefinitions(*source);
    // A new required field with no default fails on the first record, so the copy raises partway
    // through.
    source->RestructureFieldDefs().Add("Pflicht", TZEBDataType::Integer, 0, true);
    EXPECT_ANY_THROW(source->RestructureTable(log));
    EXPECT_EQ(dialogs.messages.back(), "Restructure Table...");
    EXPECT_EQ(dialogs.stopped, 5);
    // After the failure the source still has its four rows.
    EXPECT_EQ(Rows(*source), Expected(4));
}

// A database in SilentMode shows no window for CopyTable, and neither does CopyTable on a
// temporary table. Only the import, whose target is a table of the disk database, opens one.
TEST(TableCopyWindow, SilentDatabasesAndTemporaryTablesShowNoWaitWindow) {
    TableDatabase db(Kind::Disk);
    db.Component()->SilentMode = true;
    auto table = db.MakeTable("Source");
    table->FieldDefs().Add("Code", TFieldType::ftInteger);
    table->CreateTable();
    table->Open();
    AddCode(*table, 1);
    table->Close();
    RecordingDialogs dialogs;
    table->CopyTable(db.Table("Copy"));
    EXPECT_TRUE(dialogs.messages.empty());
    TZEBTable copy_check;
    copy_check.SetDatabaseName(db.DatabaseName());
    copy_check.SetTableName(db.Table("Copy"));
    EXPECT_TRUE(copy_check.Exists());
    db.Component()->SilentMode = false;

    TZEBTable temporary;
    temporary.SetTemporary(true);
    // Eight characters of a new GUID, after its opening brace, keep the temporary name apart from
    // other runs.
    temporary.SetTableName("CopyTemp" + rtl::GUIDToString(rtl::CreateGUID()).substr(1, 8));
    temporary.FieldDefs().Add("Code", TFieldType::ftInteger);
    temporary.CreateTable();
    temporary.Open();
    AddCode(temporary, 1);
    temporary.Close();
    std::string log;
    auto imported = db.MakeTable("Imported");
    temporary.Open();
    EXPECT_TRUE(imported->ImportTable(temporary, log, nullptr)) << log;
    temporary.Close();
    temporary.CopyTable(temporary.TableName() + "B");
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"Import Table..."}));
    TZEBTable copy;
    copy.SetTemporary(true);
    copy.SetTableName(temporary.TableName() + "B");
    // Both temporary tables are deleted by name at the end.
    copy.DeleteTable();
    temporary.DeleteTable();
}

// ---- ImportTable -----------------------------------------------------------------------------

TEST_P(TableCopy, ImportsStructureIndexesAndRowsFromATable) {
    // The import copies the field definitions with their Required flag, the indexes ICode and
    // IName, and all rows, and then leaves the target closed. The index TemporaryByWert is not
    // carried over.
    auto source = MakeParts("Source", 5);
    source->AddIndex("IName", "Name", db::Option(TIndexOption::ixDescending));
    source->AddIndex("TemporaryByWert", "Wert");
    source->Open();
    auto imported = db.MakeTable("Imported");
    std::string log;
    EXPECT_TRUE(imported->ImportTable(*source, log, nullptr)) << log;
    EXPECT_EQ(log, "");
    EXPECT_FALSE(imported->Active());
    imported->Open();
    ASSERT_EQ(imported->AdvFieldDefs().GetCount(), 3);
    EXPECT_TRUE(imported->AdvFieldDefs()[0].Required);
    EXPECT_NE(imported->IndexDefs().FindDef("ICode"), nullptr);
    EXPECT_NE(imported->IndexDefs().FindDef("IName"), nullptr);
    EXPECT_EQ(imported->IndexDefs().FindDef("TemporaryByWert"), nullptr);
    EXPECT_EQ(Rows(*imported), Expected(5));
    // Rows left the cursor on the last record, Code 5, whose Wert is 5 / 2 = 2.5.
    EXPECT_DOUBLE_EQ(imported->FieldByName("Wert")->AsFloat(), 2.5);
    imported->Close();

    // A second import makes the table anew.
    EXPECT_TRUE(imported->ImportTable(*source, log, nullptr)) << log;
    EXPECT_EQ(Rows(*imported), Expected(5));
}

// A plain dataset gives the import no index list, so the indexes come from the third argument.
TEST_P(TableCopy, ImportsFromAPlainDatasetAndLogsIndexesItCannotMake) {
    testing_support::TArrayDataSet source("Plain");
    source.FieldDefs().Add("Nr", TFieldType::ftInteger);
    source.FieldDefs().Add("Text", TFieldType::ftString, 10);
    source.FieldDefs().Add("Big", TFieldType::ftLargeint);
    source.Open();
    source.AppendRecord(
        {rtl::Variant(2), rtl::Variant("zwei"), rtl::Variant(std::int64_t{1} << 40)});
    source.AppendRecord({rtl::Variant(1), rtl::Variant("eins"), rtl::Variant()});

    db::TIndexDefs indexes;
    // An index without a name becomes the primary key idxPrimaryKey.
    indexes.Add("", "Nr", db::Option(TIndexOption::ixPrimary));
    // An index with no fields is logged as unsupported and skipped. The import returns false, but
    // the table is still made.
    indexes.Add("ByExpression", "");
    indexes.Add("IText", "Text", db::Option(TIndexOption::ixDescending)).SetDescFields("Text");

    auto imported = db.MakeTable("Imported");
    // The import appends to the log rather than replacing it.
    std::string log = "before\r\n";
    EXPECT_FALSE(imported->ImportTable(source, log, &indexes));
    EXPECT_EQ(log,
              "before\r\nCannot import index 'ByExpression'. Index type is not supported, index "
              "skipped");
    imported->Open();
    EXPECT_NE(imported->IndexDefs().FindDef("idxPrimaryKey"), nullptr);
    ASSERT_NE(imported->IndexDefs().FindDef("IText"), nullptr);
    imported->SetIndexName("IText");
    std::vector<std::string> texts;
    for (imported->First(); !imported->Eof(); imported->Next())
        texts.push_back(imported->FieldByName("Text")->AsString());
    // With Text descending, zwei sorts before eins.
    EXPECT_EQ(texts, (std::vector<std::string>{"zwei", "eins"}));
    imported->SetIndexName("idxPrimaryKey");
    imported->First();
    // In primary order Nr 1 comes first, and its null Big stays null. Nr 2 keeps 2^40, a value
    // beyond 32 bits.
    EXPECT_TRUE(imported->FieldByName("Big")->IsNull());
    imported->Next();
    EXPECT_EQ(imported->FieldByName("Big")->AsLargeInt(), std::int64_t{1} << 40);
    imported->Close();

    // Only the first index without a name becomes the primary key; the
    // second leaves the table uncreated.
    indexes.Add("", "Text");
    auto refused = db.MakeTable("Refused");
    log.clear();
    EXPECT_FALSE(refused->ImportTable(source, log, &indexes));
    // The entries are joined with no separator, so the skip line runs straight into the creation
    // error.
    EXPECT_NE(log.find("skippedError importing table. Cannot create table due to error: Invalid "
                       "index name ''"),
              std::string::npos)
        << log;
    // After that failure no table is left behind.
    EXPECT_FALSE(refused->Exists());
}

// ---- CopyTable / CopyTableTo -----------------------------------------------------------------

TEST_P(TableCopy, CopiesIntoTheSameDatabaseAndRefusesWhatWouldLoseData) {
    // CopyTable copies the rows and the ICode index into a new table of the same database.
    auto source = MakeParts("Source", 3);
    const std::string copy_name = db.Table("Copy");
    source->CopyTable(copy_name);
    auto copy = Named(copy_name);
    EXPECT_EQ(Rows(*copy), Expected(3));
    copy->IndexDefs().Update();
    EXPECT_NE(copy->IndexDefs().FindDef("ICode"), nullptr);

    // An existing destination: refused, or replaced with overwrite.
    std::string message;
    // By default an existing destination raises 30448.
    EXPECT_EQ(EngineErrorCode([&] { source->CopyTable(copy_name); }, &message), 30448);
    EXPECT_NE(message.find("Table '." + source->TableName() + "' already exists"),
              std::string::npos)
        << message;
    source->Open();
    source->Append();
    source->FieldByName("Code")->SetAsInteger(4);
    source->FieldByName("Name")->SetAsString("T4");
    source->Post();
    ASSERT_TRUE(source->Locate("Code", rtl::Variant(2), {}));
    std::string log;
    bool go_on = true;
    // Of the three flags after the two empty strings, the first turns a refusal into a log entry
    // and a false result, and the second replaces an existing destination.
    EXPECT_FALSE(source->CopyTableTo(copy_name, log, go_on, "", "", true, false, true, 0, 100));
    EXPECT_EQ(log, "Table '." + source->TableName() + "' already exists");
    log.clear();
    // With the second flag on, the copy overwrites: there are now 4 rows, and the rebuilt copy
    // reads back no index definitions.
    EXPECT_TRUE(source->CopyTableTo(copy_name, log, go_on, "", "", false, true, false, 0, 100));
    EXPECT_EQ(log, "");
    // An open source stays open on its record.
    EXPECT_TRUE(source->Active());
    EXPECT_EQ(source->FieldByName("Code")->AsInteger(), 2);
    source->Close();
    EXPECT_EQ(Rows(*copy), Expected(4));
    copy->IndexDefs().SetUpdated(false);
    copy->IndexDefs().Update();
    EXPECT_EQ(copy->IndexDefs().Count(), 0);

    // Onto itself: refused before anything is deleted, also with overwrite.
    EXPECT_EQ(EngineErrorCode(
                  [&] {
                      source->CopyTableTo(source->TableName(), log, go_on, "", "", false, true,
                                          true, 0, 100);
                  },
                  &message),
              30447);
    EXPECT_NE(message.find("Cannot copy table '." + source->TableName() + "' into it self"),
              std::string::npos);
    // With the first flag, the same refusal only returns false; either way the rows stay.
    EXPECT_FALSE(
        source->CopyTableTo(source->TableName(), log, go_on, "", "", true, true, true, 0, 100));
    EXPECT_EQ(Rows(*source), Expected(4));
}

// Copies into the MEMORY database and reads the copy back through an in-memory component with the
// same name. A second copy there raises 10515. For a MEMORY source, copying to its own name in
// MEMORY is a copy onto itself and raises 30447.
TEST_P(TableCopy, CopiesIntoMemory) {
    auto source = MakeParts("Source", 2);
    const std::string name = "CopyToMemory" + rtl::GUIDToString(rtl::CreateGUID()).substr(1, 8);
    source->CopyTable(name, "MEMORY");
    TZEBTable copy;
    copy.SetInMemory(true);
    copy.SetTableName(name);
    EXPECT_EQ(Rows(copy), Expected(2));
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { source->CopyTable(name, "MEMORY"); }, &message), 10515);
    EXPECT_NE(message.find("Table 'MEMORY." + source->TableName() + "' already exists"),
              std::string::npos);
    copy.DeleteTable();
    if (GetParam() == Kind::Memory) {
        EXPECT_EQ(EngineErrorCode([&] { source->CopyTable(source->TableName(), "MEMORY"); }),
                  30447);
    }
}

TEST(TableCopyFiles, CopiesIntoAnotherFileAndKnowsItsOwnFileUnderAnotherSpelling) {
    TableDatabase db(Kind::Disk);
    testing_support::TempDir dir;
    const std::string other_file = dir.File("other.zdb");
    {
        // The creator only makes the other database file and is destroyed at the end of the block.
        zeb::TZEBDatabase creator;
        creator.SetDatabaseName("othercreator");
        creator.SetDatabaseFileName(other_file);
        creator.CreateDatabase();
    }
    auto source = db.MakeTable("Teile");
    source->FieldDefs().Add("Code", TFieldType::ftInteger);
    source->FieldDefs().Add("Memo", TFieldType::ftMemo);
    source->CreateTable();
    source->Open();
    source->Append();
    source->FieldByName("Code")->SetAsInteger(1);
    source->FieldByName("Memo")->SetAsString("lang");
    source->Post();
    source->Close();

    // A file name given as the destination database copies the table, memo included, into that
    // file. It is read back through a database component on the same file.
    source->CopyTable("Teile", other_file);
    zeb::TZEBDatabase other;
    other.SetDatabaseName("othercopy");
    other.SetDatabaseFileName(other_file);
    TZEBTable copy;
    copy.SetDatabaseName("othercopy");
    copy.SetTableName("Teile");
    copy.Open();
    EXPECT_EQ(copy.FieldByName("Memo")->AsString(), "lang");
    copy.Close();
    other.Close();
    // The destination now holds Teile, so the same copy raises 30448.
    EXPECT_EQ(EngineErrorCode([&] { source->CopyTable("Teile", other_file); }), 30448);

    // The own file under another spelling is still the own file.
    const std::string own = db.Component()->DatabaseFileName();
    const auto slash = own.rfind('/');
    // For example, "/d/a.zdb" becomes "/d/./a.zdb". Even with "teile" in another casing, the copy
    // is still seen as onto itself, and the source survives.
    const std::string respelled = own.substr(0, slash) + "/./" + own.substr(slash + 1);
    EXPECT_EQ(EngineErrorCode([&] { source->CopyTable("teile", respelled); }), 30447);
    EXPECT_TRUE(source->Exists());

    // A destination file that cannot be opened: raised, or logged.
    EXPECT_ANY_THROW(source->CopyTable("Teile", dir.File("missing.zdb")));
    std::string log;
    bool go_on = true;
    EXPECT_FALSE(source->CopyTableTo("Teile", log, go_on, dir.File("missing.zdb"), "", true, false,
                                     true, 0, 100));
    EXPECT_EQ(log.rfind("Cannot open database '", 0), 0u) << log;
}

// ---- RestructureTable ------------------------------------------------------------------------

TEST_P(TableCopy, RestructureAddsAndRenamesFieldsAndKeepsEveryRow) {
    // The restructure adds Bemerkung and Faktor, renames Name to Bezeichnung, drops Wert and adds
    // the index IBezeichnung. While it runs, the old table sits under OLD_<name>_{GUID}, the name
    // BeforeRestructure sees. Afterwards that table is gone and the table has its own name back.
    auto table = MakeParts("Teile", 6);
    std::string old_name;
    table->BeforeRestructure = [&old_name](db::TDataSet& dataset) {
        old_name = static_cast<TZEBTable&>(dataset).TableName();
    };
    ReadDefinitions(*table);
    table->RestructureFieldDefs().Add("Bemerkung", TZEBDataType::String, 200, false);
    table->RestructureFieldDefs().Add("Faktor", TZEBDataType::Float, 0, false);
    table->RestructureFieldDefs().Find("Name")->Name = "Bezeichnung";
    table->RestructureFieldDefs().Delete("Wert");
    table->RestructureIndexDefs().Add();
    table->RestructureIndexDefs()[1].Name = "IBezeichnung";
    table->RestructureIndexDefs()[1].Fields = "Bezeichnung";
    const std::string name = table->TableName();

    std::string log;
    EXPECT_TRUE(table->RestructureTable(log)) << log;
    EXPECT_EQ(log, "");
    EXPECT_EQ(table->TableName(), name);
    EXPECT_EQ(old_name.rfind("OLD_" + name + "_{", 0), 0u) << old_name;
    EXPECT_FALSE(Named(old_name)->Exists());

    table->Open();
    // The fields are Code, Bezeichnung, Bemerkung and Faktor. The renamed field keeps its values,
    // and the new fields are null.
    EXPECT_EQ(table->FieldCount(), 4);
    EXPECT_EQ(table->FindField("Wert"), nullptr);
    EXPECT_EQ(table->FieldByName("Bemerkung")->Size(), 200);
    EXPECT_EQ(Rows(*table, "Bezeichnung"), Expected(6));
    for (table->First(); !table->Eof(); table->Next()) {
        EXPECT_TRUE(table->FieldByName("Bemerkung")->IsNull());
        EXPECT_TRUE(table->FieldByName("Faktor")->IsNull());
    }
    EXPECT_NE(table->IndexDefs().FindDef("IBezeichnung"), nullptr);
    // The primary key still holds.
    table->Append();
    table->FieldByName("Code")->SetAsInteger(1);
    EXPECT_ANY_THROW(table->Post());
    table->Cancel();
}

// Four failing restructures, each checked by intact(): the table has its name back, is closed,
// keeps all 10 rows and its 3 old fields, and no table is left aside.
TEST_P(TableCopy, AFailedRestructureLeavesTheOldTableWithAllItsRows) {
    auto table = MakeParts("Teile", 10);
    const std::string name = table->TableName();
    std::string old_name;
    table->BeforeRestructure = [&old_name](db::TDataSet& dataset) {
        old_name = static_cast<TZEBTable&>(dataset).TableName();
    };
    // Each case needs fresh definitions, and the added Neu field is what makes it a restructure.
    const auto prepare = [&] {
        ReadDefinitions(*table);
        table->RestructureFieldDefs().Add("Neu", TZEBDataType::Integer, 0, false);
    };
    const auto intact = [&] {
        EXPECT_EQ(table->TableName(), name);
        EXPECT_FALSE(table->Active());
        EXPECT_EQ(Rows(*table), Expected(10));
        auto reread = Named(name);
        reread->FieldDefs().Update();
        EXPECT_EQ(reread->FieldDefs().Count(), 3);
        if (!old_name.empty()) {
            EXPECT_FALSE(Named(old_name)->Exists());
        }
    };

    // A failure in the middle of the copy.
    prepare();
    int calls = 0;
    // Throws on the fourth progress report, partway through the copy, and the exception leaves
    // RestructureTable unchanged.
    table->OnRestructureProgress = [&calls](db::TDataSet&, std::int32_t, bool&) {
        if (++calls == 4) throw rtl::Exception("injected");
    };
    std::string log;
    EXPECT_THROW(table->RestructureTable(log), rtl::Exception);
    EXPECT_EQ(calls, 4);
    intact();

    // Stopped by the user.
    prepare();
    // Stopping at 50 % gives false and the termination line, and the old table is restored.
    table->OnRestructureProgress = [](db::TDataSet&, std::int32_t percent, bool& go_on) {
        go_on = percent < 50;
    };
    log.clear();
    EXPECT_FALSE(table->RestructureTable(log));
    EXPECT_EQ(log, "Terminated by User.\r\n");
    intact();
    table->OnRestructureProgress = nullptr;

    // A new structure the engine cannot create.
    old_name.clear();
    ReadDefinitions(*table);
    // A string field of size 0 cannot be created, so the error is logged and false is returned.
    table->RestructureFieldDefs().Add("Leer", TZEBDataType::String, 0, false);
    log.clear();
    EXPECT_FALSE(table->RestructureTable(log));
    EXPECT_EQ(log.rfind("Error restructuring table. Cannot create table due to error: Cannot "
                        "create table '" +
                            name + "' with field: Leer",
                        0),
              0u)
        << log;
    intact();

    // Record failures: a new required field without a default.
    ReadDefinitions(*table);
    // The required field has no value in any copied record, so record 1 fails and the restructure
    // raises.
    table->RestructureFieldDefs().Add("Pflicht", TZEBDataType::Integer, 0, true);
    log.clear();
    EXPECT_ANY_THROW(table->RestructureTable(log));
    EXPECT_NE(log.find("Record #1 was not imported"), std::string::npos) << log;
    intact();
}

// Inside a transaction RestructureTable raises 20181, and after the rollback the table is still
// there.
TEST(TableRestructureTransaction, IsRefusedInsideATransactionWithNothingChanged) {
    TableDatabase db(Kind::Disk);
    auto holder = db.MakeTable("Holder");
    holder->FieldDefs().Add("Code", TFieldType::ftInteger);
    holder->CreateTable();
    auto table = db.MakeTable("Teile");
    table->FieldDefs().Add("Code", TFieldType::ftInteger);
    table->CreateTable();
    holder->Open();
    db.Component()->StartTransaction();
    table->FieldDefs().Update();
    std::string log;
    EXPECT_EQ(EngineErrorCode([&] { table->RestructureTable(log); }), 20181);
    db.Component()->Rollback();
    EXPECT_TRUE(table->Exists());
}

// Tables named OLD_<name>_<GUID>, as a restructure leaves them, are renamed back only when one
// stands alone and its own name is free. Both already exists, Twice has two tables aside, and
// OLD_Plain has no GUID suffix, so those three stay as they are.
TEST(TableRestructureRecovery, ATableLeftAsideByACrashGetsItsNameBackOnOpen) {
    TableDatabase db(Kind::Disk);
    const auto make = [&](const std::string& name, int code) {
        auto table = db.MakeTable(name);
        table->FieldDefs().Add("Code", TFieldType::ftInteger);
        table->CreateTable();
        table->Open();
        AddCode(*table, code);
        table->Close();
        return table;
    };
    const auto aside = [](const std::string& name) {
        return "OLD_" + name + "_" + rtl::GUIDToString(rtl::CreateGUID());
    };
    // Lone: renamed back. Beside its own name (the crash came during the
    // copy): left alone. Two aside from one name: left alone.
    make("Lone", 1)->RenameTable(aside("Lone"));
    make("Both", 2)->RenameTable(aside("Both"));
    make("Both", 3);
    make("Twice", 4)->RenameTable(aside("Twice"));
    make("Twice", 5)->RenameTable(aside("Twice"));
    make("OLD_Plain", 6);
    db.Component()->Close();

    rtl::TStringList tables;
    db.Component()->GetTablesList(tables);
    std::vector<std::string> names;
    for (int i = 0; i < tables.Count(); ++i) names.push_back(tables[i]);
    std::sort(names.begin(), names.end());
    // Sorted, the six names are the recovered Lone, Both, and the four tables left aside.
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(names[0], "Both");
    EXPECT_EQ(names[1], "Lone");
    EXPECT_EQ(names[2].rfind("OLD_Both_{", 0), 0u);
    EXPECT_EQ(names[3], "OLD_Plain");
    EXPECT_EQ(names[4].rfind("OLD_Twice_{", 0), 0u);
    EXPECT_EQ(names[5].rfind("OLD_Twice_{", 0), 0u);
    // The recovered Lone holds the record it had before it was set aside.
    auto lone = db.MakeTable("Lone");
    lone->Open();
    EXPECT_EQ(lone->FieldByName("Code")->AsInteger(), 1);
}

// ---- RepairTable -----------------------------------------------------------------------------

TEST_P(TableCopy, RepairTableOpensInRepairModeAndKeepsTheRows) {
    // RepairTable leaves the table closed, with no database bound, and keeps its rows. On an open
    // table it raises EDatabaseError.
    auto table = MakeParts("Teile", 3);
    table->RepairTable();
    EXPECT_FALSE(table->Active());
    EXPECT_EQ(table->Database(), nullptr);
    EXPECT_EQ(Rows(*table), Expected(3));
    table->Open();
    EXPECT_THROW(table->RepairTable(), db::EDatabaseError);
}

}  // namespace table_copy_test
