/*
 * Tests a dataset component over a table, with each suite run once on an in-memory and once on an
 * on-disk table. The tests cover opening and closing against the database, the database name and
 * in-memory flag, navigation and record numbers, bookmarks, calculated wide-string fields kept per
 * record buffer, and a database moving to a session. Each fixture's constructor creates table T,
 * with an integer ID and a 20-character NAME, so every test starts with it empty. Tests open a
 * TestDataSet on T and fill it with Fill. Some attach a data source and a recording data link,
 * which keeps a window of record buffers around the active record.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/dataset.h"
#include "engine/frontend/components/session.h"
#include "engine/frontend/engine_startup.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/database_error.h"
#include "platform/dataset/string_fields.h"
#include "tests/engine/frontend/components/dataset_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/platform/recording_data_link.h"

namespace dataset_core_test {

using testing_support::DatabaseErrorText;
using testing_support::DataSetDatabase;
using testing_support::EngineErrorCode;
using testing_support::Kind;
using testing_support::TestDataSet;
using zeb::TZEBDataType;

// Appends records with ID 1..count (and NAME "n<ID>").
void Fill(TestDataSet& ds, int count) {
    // IDs run from 1, so a count of 0 appends nothing. Each record is posted before the next
    // Append starts.
    for (int i = 1; i <= count; ++i) {
        ds.Append();
        ds.FieldByName("ID")->SetAsInteger(i);
        ds.FieldByName("NAME")->SetAsString("n" + std::to_string(i));
        ds.Post();
    }
}

class DataSetCore : public ::testing::TestWithParam<Kind> {
  protected:
    // GetParam is already usable in the constructor of a TestWithParam fixture, so the table kind
    // is fixed before the table is created.
    DataSetCore() : db(GetParam()) {
        db.CreateTable("T", {{"ID", TZEBDataType::Integer}, {"NAME", TZEBDataType::String, 20}});
    }

    DataSetDatabase db;
};

INSTANTIATE_TEST_SUITE_P(Tables, DataSetCore, ::testing::Values(Kind::Memory, Kind::Disk),
                         testing_support::KindCaseName);

TEST_P(DataSetCore, OpensHoldsItsDatabaseAndLetsItGoOnClose) {
    TestDataSet ds(db, "T");
    ds.Open();
    ASSERT_TRUE(ds.Active());
    ASSERT_NE(ds.Cursor(), nullptr);
    // An open dataset registers itself with its database, so one open dataset means exactly one
    // entry in the list.
    EXPECT_TRUE(ds.DBFlag(zeb::kDBFlagOpen));
    zeb::TZEBDatabase* database = ds.Database();
    ASSERT_NE(database, nullptr);
    ASSERT_EQ(database->DataSets().size(), 1u);
    EXPECT_EQ(ds.FieldCount(), 2);
    EXPECT_EQ(ds.FieldByName("NAME")->DataType(), db::TFieldType::ftString);
    EXPECT_EQ(ds.FieldByName("NAME")->Size(), 20);
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecordCount(), 0);
    // An empty dataset has no current record, so its record number is -1 rather than 0.
    EXPECT_EQ(ds.RecNo(), -1);
    ds.Close();
    EXPECT_EQ(ds.Cursor(), nullptr);
    EXPECT_EQ(ds.Database(), nullptr);
    EXPECT_EQ(ds.DBFlags(), 0);
    EXPECT_EQ(ds.FieldCount(), 0);  // default fields go with the cursor
    // The component's dataset list and its close are checked only when the fixture exposes a
    // database component.
    if (db.Component() != nullptr) {
        EXPECT_TRUE(db.Component()->DataSets().empty());
        // The database closing closes its datasets.
        ds.Open();
        db.Component()->Close();
        EXPECT_FALSE(ds.Active());
        EXPECT_EQ(ds.Database(), nullptr);
        EXPECT_TRUE(db.Component()->DataSets().empty());
    }
}

TEST_P(DataSetCore, OpenFailuresLeaveNoCursorBehind) {
    TestDataSet blank(db, "T");
    // With a blank name, Open fails on the property check, before any cursor is made.
    blank.SetDatabaseName("");
    EXPECT_EQ(DatabaseErrorText([&] { blank.Open(); }),
              "TestDataSet: DatabaseName property is blank");
    EXPECT_FALSE(blank.Active());

    TestDataSet missing(db, "NoSuchTable");
    // A table that cannot be found raises the engine exception, and the checks below show the
    // failed open leaves no cursor or database behind.
    EXPECT_THROW(missing.Open(), zeb::EZEBException);
    EXPECT_FALSE(missing.Active());
    EXPECT_EQ(missing.Cursor(), nullptr);
    EXPECT_EQ(missing.Database(), nullptr);
}

TEST_P(DataSetCore, DatabaseNameAndInMemoryFollowEachOther) {
    TestDataSet ds(db, "T");
    // Setting the name "memory" turns InMemory on, and any other name turns it off.
    ds.SetDatabaseName("memory");
    EXPECT_TRUE(ds.InMemory());
    ds.SetDatabaseName("other");
    EXPECT_FALSE(ds.InMemory());
    ds.SetInMemory(true);
    // Going the other way, setting InMemory stores the name upper-cased as "MEMORY".
    EXPECT_EQ(ds.DatabaseName(), "MEMORY");
    EXPECT_EQ(ds.CurrentVersion(), "5.17 ");
    // The fixture's own database name is set back before opening, so Open does not use "MEMORY".
    ds.SetDatabaseName(db.DatabaseName());
    ds.Open();
    // Once the dataset is open, changing the name is refused with this error text.
    EXPECT_EQ(DatabaseErrorText([&] { ds.SetDatabaseName("x"); }),
              "TestDataSet: Cannot perform this operation on an open dataset");
}

// Navigation over 0, 1 and 100 records, forwards, backwards and by number.
class DataSetNavigation : public ::testing::TestWithParam<std::tuple<Kind, int>> {
  protected:
    DataSetNavigation() : db(std::get<0>(GetParam())) {
        db.CreateTable("T", {{"ID", TZEBDataType::Integer}, {"NAME", TZEBDataType::String, 20}});
    }
    // The record count is the second tuple element: 0, 1 or 100.
    int count() const { return std::get<1>(GetParam()); }

    DataSetDatabase db;
};

INSTANTIATE_TEST_SUITE_P(Tables, DataSetNavigation,
                         ::testing::Combine(::testing::Values(Kind::Memory, Kind::Disk),
                                            ::testing::Values(0, 1, 100)),
                         [](const auto& info) {
                             return std::string(
                                        testing_support::KindName(std::get<0>(info.param))) +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST_P(DataSetNavigation, VisitsEveryRecordBothWaysWithNumbersAndCount) {
    TestDataSet ds(db, "T");
    ds.Open();
    Fill(ds, count());
    // A grid of 7 rows keeps a window of buffers around the active record.
    db::TDataSource source;
    testing_support::EventLog log;
    testing_support::RecordingDataLink link(log);
    source.SetDataSet(&ds);
    link.SetBufferCount(7);
    link.SetDataSource(&source);

    EXPECT_EQ(ds.RecordCount(), count());
    std::vector<int> seen;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        seen.push_back(ds.FieldByName("ID")->AsInteger());
        // Record numbers are 1-based: after the first record, seen has one entry and RecNo is 1.
        EXPECT_EQ(ds.RecNo(), static_cast<int>(seen.size()));
        EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "n" + std::to_string(seen.back()));
    }
    std::vector<int> expected;
    for (int i = 1; i <= count(); ++i) expected.push_back(i);
    EXPECT_EQ(seen, expected);

    std::vector<int> back;
    // The backward walk collects IDs last to first, and reversing them must give the same
    // ascending list.
    for (ds.Last(); !ds.Bof(); ds.Prior()) back.push_back(ds.FieldByName("ID")->AsInteger());
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, expected);

    if (count() == 0) {
        EXPECT_TRUE(ds.IsEmpty());
        EXPECT_EQ(ds.RecNo(), -1);
        // On an empty dataset, SetRecNo(1) finds nothing and the dataset stays at its end.
        ds.SetRecNo(1);
        EXPECT_TRUE(ds.Eof());
        return;
    }
    // This picks the middle record: 51 for 100 records, and 1 for a single record.
    ds.SetRecNo(count() / 2 + 1);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), count() / 2 + 1);
    EXPECT_EQ(ds.RecNo(), count() / 2 + 1);
    // A number beyond the last record goes to the last.
    ds.SetRecNo(count() + 5);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), count());
    // MoveBy returns how far it actually moved. From the last of 100 records it moves -3, but with
    // 1 record it moves min(3, 0) = 0.
    EXPECT_EQ(ds.MoveBy(-3), -std::min(3, count() - 1));

    // Insert state has no record number.
    ds.Insert();
    EXPECT_EQ(ds.RecNo(), -1);
    ds.Cancel();
}

TEST_P(DataSetNavigation, BookmarksFindTheirRecordAndCompareByPosition) {
    TestDataSet ds(db, "T");
    ds.Open();
    Fill(ds, count());
    if (count() == 0) {
        // With no current record, the bookmark is empty.
        EXPECT_TRUE(ds.GetBookmark().empty());
        return;
    }
    ds.First();
    const db::TBookmark first = ds.GetBookmark();
    // Bookmarks of this dataset are 7 bytes long.
    ASSERT_EQ(first.size(), 7u);
    ds.Last();
    const db::TBookmark last = ds.GetBookmark();
    ds.GotoBookmark(first);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 1);
    ds.GotoBookmark(last);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), count());
    EXPECT_EQ(ds.CompareBookmarks(first, first), 0);
    // An empty bookmark compares after any real one, and two empty bookmarks compare equal.
    EXPECT_EQ(ds.CompareBookmarks({}, first), 1);
    EXPECT_EQ(ds.CompareBookmarks(first, {}), -1);
    EXPECT_EQ(ds.CompareBookmarks({}, {}), 0);
    if (count() > 1) {
        // Only with more than one record are the first and last bookmarks different records.
        EXPECT_EQ(ds.CompareBookmarks(first, last), -1);
        EXPECT_EQ(ds.CompareBookmarks(last, first), 1);
    }
    // Comparing does not move the dataset.
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), count());
    EXPECT_TRUE(ds.BookmarkValid(first));
    ds.GotoBookmark(first);
    // Deleting the first record makes its bookmark invalid.
    ds.Delete();
    EXPECT_FALSE(ds.BookmarkValid(first));
    // With a single record, last is the same record as first, so it is gone too.
    EXPECT_TRUE(ds.BookmarkValid(last) || count() == 1);
}

// Calculated fields live with their record buffer: every record of a grid
// window keeps its own value, and fetching records makes no heap cells.
TEST_P(DataSetCore, WideStringCalculatedFieldsStayWithTheirRecordBuffers) {
    TestDataSet ds(db, "T");
    // Fields are made from the table's definitions and added explicitly, alongside the calculated
    // LABEL field. LABEL's 12 characters hold "Nr. 30".
    ds.FieldDefs().Update();
    for (const auto& def : ds.FieldDefs()) ds.AddField(def->CreateField());
    auto& label = ds.AddField<db::TWideStringField>("LABEL", 12, db::TFieldKind::fkCalculated);
    // The handler derives LABEL from the ID of whichever record is being calculated.
    ds.OnCalcFields = [](db::TDataSet& set) {
        const int id = set.FieldByName("ID")->AsInteger();
        set.FieldByName("LABEL")->SetAsString("Nr. " + std::to_string(id));
    };
    ds.Open();
    Fill(ds, 30);
    db::TDataSource source;
    testing_support::EventLog log;
    testing_support::RecordingDataLink link(log);
    source.SetDataSet(&ds);
    // The 5-row window makes the 30-record walk reuse buffers, so each label must follow its
    // buffer.
    link.SetBufferCount(5);
    link.SetDataSource(&source);

    // The heap cell count is taken after the link attaches. Three full passes over 30 records must
    // leave it unchanged.
    const std::size_t cells = zeb::WideStringCellCount();
    for (int pass = 0; pass < 3; ++pass) {
        int id = 0;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            ++id;
            EXPECT_EQ(label.AsString(), "Nr. " + std::to_string(id));
        }
    }
    EXPECT_EQ(zeb::WideStringCellCount(), cells);
    // The rows of the window show their own records' values.
    ds.SetRecNo(10);
    for (int row = 0; row < link.RecordCount(); ++row) {
        link.SetActiveRecord(row);
        EXPECT_EQ(label.AsString(), "Nr. " + ds.FieldByName("ID")->AsString());
    }
}

}  // namespace dataset_core_test

namespace dataset_core_test {

// A database component whose session was made after it (still in the
// default session) moves to its own session when a dataset of that session
// opens on it.
TEST(DataSetSession, DatabaseMovesToTheSessionItNamesWhenADataSetOpens) {
    // The disk kind supplies the database component that the session test needs.
    DataSetDatabase db(Kind::Disk);
    db.CreateTable("T", {{"ID", TZEBDataType::Integer}, {"NAME", TZEBDataType::String, 20}});
    // The database names session "Own" before that session object exists, so it starts out in
    // another session.
    db.Component()->SetSessionName("Own");
    zeb::TZEBSession own;
    own.SetSessionName("Own");
    ASSERT_NE(db.Component()->Session(), &own);
    TestDataSet ds(db, "T");
    ds.SetSessionName("Own");
    // Opening a dataset that names "Own" moves the database into the session now carrying that
    // name.
    ds.Open();
    EXPECT_EQ(ds.Database(), db.Component());
    EXPECT_EQ(db.Component()->Session(), &own);
    // The dataset is closed before its database.
    ds.Close();
    db.Component()->Close();
}

}  // namespace dataset_core_test
