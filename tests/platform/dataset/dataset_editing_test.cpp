/*
 * Exercises the array dataset's editing rules: the order of events, posting a pending edit on a
 * move, cancel, where an insert lands, delete and bookmarks, required fields, post-error handling,
 * refusals by closed and read-only datasets, and reopening. EditingWorld builds three records
 * standing on the second and wires a TDataSource and a RecordingDataLink to it. State changes,
 * link notices and dataset events all go into one shared log. DataSetEditing mixes that world into
 * a gtest fixture, DataSetEvents builds a fresh world for each case, and the DataSetRules tests
 * build their own datasets.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/string_fields.h"
#include "tests/support/platform/array_dataset.h"
#include "tests/support/platform/dataset_event_contract.h"
#include "tests/support/platform/recording_data_link.h"

namespace {

using db::TDataSetState;
using db::TFieldType;
using testing_support::EventLog;
using testing_support::RecordingDataLink;
using testing_support::TArrayDataSet;

// Records (1, a), (2, b), (3, c), standing on the second, watched by a
// recording link and with every dataset event written into the same log.
struct EditingWorld {
    // The rows are appended before the source, link and recorders are attached, so setup writes
    // nothing to the log. The moves to record 2 are logged but then cleared.
    EditingWorld() {
        ds.FieldDefs().Add("ID", TFieldType::ftInteger);
        ds.FieldDefs().Add("Name", TFieldType::ftString, 20);
        ds.Open();
        ds.AppendRecord({1, "a"});
        ds.AppendRecord({2, "b"});
        ds.AppendRecord({3, "c"});
        source.SetDataSet(&ds);
        link.SetDataSource(&source);
        testing_support::RecordStateChanges(source, log);
        testing_support::RecordDataSetEvents(ds, log);
        ds.First();
        ds.Next();
        log.clear();
    }

    int Id() { return ds.FieldByName("ID")->AsInteger(); }
    std::string Name() { return ds.FieldByName("Name")->AsString(); }
    // The walk runs with controls disabled and returns to the saved bookmark afterwards, so
    // callers stay on the record they were on.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        ds.DisableControls();
        const db::TBookmark mark = ds.GetBookmark();
        for (ds.First(); !ds.Eof(); ds.Next()) names.push_back(Name());
        ds.GotoBookmark(mark);
        ds.EnableControls();
        return names;
    }

    TArrayDataSet ds;
    db::TDataSource source;
    EventLog log;
    // Members are built in declaration order, so log already exists when the link takes a
    // reference to it.
    RecordingDataLink link{log};
};

class DataSetEditing : public ::testing::Test, public EditingWorld {};

// Each case gets a fresh world. prepare runs before the log is cleared, so only the events of act
// are compared with expected.
TEST(DataSetEvents, ComeInThePlatformsOrder) {
    for (const testing_support::DataSetEventCase& c : testing_support::DataSetEventCases()) {
        SCOPED_TRACE(c.name);
        EditingWorld world;
        if (c.prepare) c.prepare(world.ds);
        world.log.clear();
        c.act(world.ds);
        EXPECT_EQ(world.log, c.expected);
    }
}

// Edit followed by Next posts without an explicit Post. An Append with no field assigned is
// dropped when the cursor leaves it, so the count stays 3. One with ID set is stored when the
// cursor leaves it, giving 4.
TEST_F(DataSetEditing, MovingAwayPostsAPendingEdit) {
    ds.Edit();
    ds.FieldByName("Name")->SetAsString("changed");
    ds.Next();
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "changed", "c"}));

    ds.Append();  // nothing typed: leaving it discards the record
    ds.First();
    EXPECT_EQ(ds.RecordCount(), 3);

    ds.Append();
    ds.FieldByName("ID")->SetAsInteger(4);
    ds.First();  // typed: leaving it stores the record
    EXPECT_EQ(ds.RecordCount(), 4);
}

// While editing, OldValue still gives the stored "b" even though the field now reads "changed".
TEST_F(DataSetEditing, CancelRestoresTheRecord) {
    ds.Edit();
    ds.FieldByName("Name")->SetAsString("changed");
    EXPECT_EQ(ds.FieldByName("Name")->OldValue().AsString(), "b");
    EXPECT_TRUE(ds.Modified());
    ds.Cancel();
    EXPECT_EQ(Name(), "b");
    EXPECT_FALSE(ds.Modified());

    ds.Insert();
    ds.FieldByName("Name")->SetAsString("new");
    ds.Cancel();
    EXPECT_EQ(Id(), 2);  // back on the record the insert began at
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
}

// A record being inserted has no position yet (RecNo -1). Posted at record 2, it takes position 2
// and pushes b and c to 3 and 4. An append after four rows lands at 5.
TEST_F(DataSetEditing, InsertPutsTheRecordBeforeTheCurrentOne) {
    ds.Insert();
    EXPECT_EQ(ds.RecNo(), -1);
    ds.FieldByName("Name")->SetAsString("new");
    ds.Post();
    EXPECT_EQ(Name(), "new");
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "new", "b", "c"}));
    ds.Append();
    ds.FieldByName("Name")->SetAsString("last");
    ds.Post();
    EXPECT_EQ(ds.RecNo(), 5);
}

// With no record to edit, Edit switches the dataset to dsInsert, so the Post adds a first row.
TEST_F(DataSetEditing, EditOnAnEmptyDatasetAppends) {
    TArrayDataSet empty;
    empty.FieldDefs().Add("ID", TFieldType::ftInteger);
    empty.Open();
    empty.Edit();
    EXPECT_EQ(empty.State(), TDataSetState::dsInsert);
    empty.FieldByName("ID")->SetAsInteger(9);
    empty.Post();
    EXPECT_EQ(empty.RecordCount(), 1);
    EXPECT_EQ(empty.FieldByName("ID")->AsInteger(), 9);
}

// Starting on ID 2, a delete makes 3 current. Deleting the last row falls back to 1. Deleting that
// one leaves Bof and Eof both true, and a further Delete raises the empty-dataset error.
TEST_F(DataSetEditing, DeleteMovesToTheFollowingRecordAndEndsAtEof) {
    ds.Delete();
    EXPECT_EQ(Id(), 3);
    ds.Delete();  // the last one: its predecessor becomes current
    EXPECT_EQ(Id(), 1);
    ds.Delete();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Eof());
    EXPECT_TRUE(ds.Bof());
    try {
        ds.Delete();
        FAIL();
    } catch (const db::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Cannot perform this operation on an empty dataset");
    }
}

// After its record is deleted, the bookmark is reported invalid and GotoBookmark raises "Record
// not found".
TEST_F(DataSetEditing, BookmarkOfADeletedRecordIsInvalid) {
    const db::TBookmark mark = ds.GetBookmark();
    ds.Delete();
    EXPECT_FALSE(ds.BookmarkValid(mark));
    try {
        ds.GotoBookmark(mark);
        FAIL();
    } catch (const db::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Record not found");
    }
    EXPECT_THROW(ds.GotoBookmark(db::TBookmark(3)), db::EDatabaseError);  // not this dataset's size
}

// The failed Post leaves the dataset in dsInsert, so the missing value can be assigned and Post
// called again.
TEST(DataSetRules, RequiredFieldsAreCheckedBeforePost) {
    TArrayDataSet ds;
    ds.FieldDefs().Add("ID", TFieldType::ftAutoInc);
    ds.FieldDefs().Add("Name", TFieldType::ftString, 20, true);
    ds.Open();
    EXPECT_TRUE(ds.FieldByName("Name")->Required());
    ds.Append();
    try {
        ds.Post();
        FAIL();
    } catch (const db::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Field 'Name' must have a value");
    }
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
    ds.FieldByName("Name")->SetAsString("n");
    ds.Post();  // the autoincrement field is filled by the post, not required before
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 1);
}

// daRetry makes Post run again after the handler has filled Name, so the handler runs once and the
// second attempt succeeds. daAbort makes Post raise EAbort and leaves the record in dsInsert.
TEST(DataSetRules, PostErrorEventRetriesOrAborts) {
    TArrayDataSet ds;
    ds.FieldDefs().Add("Name", TFieldType::ftString, 20, true);
    ds.Open();
    int calls = 0;
    ds.OnPostError = [&](db::TDataSet& d, db::EDatabaseError&, db::TDataAction& action) {
        ++calls;
        d.FieldByName("Name")->SetAsString("fixed");
        action = db::TDataAction::daRetry;
    };
    ds.Append();
    ds.Post();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "fixed");

    ds.OnPostError = [](db::TDataSet&, db::EDatabaseError&, db::TDataAction& action) {
        action = db::TDataAction::daAbort;
    };
    ds.Append();
    EXPECT_THROW(ds.Post(), rtl::EAbort);
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
}

// The dataset name "Tab" prefixes each message. Navigation on a closed dataset is refused.
// Read-only is set before Open, so CanModify is false and Append is refused without leaving
// dsBrowse.
TEST(DataSetRules, ReadOnlyAndClosedDatasetsRefuseChanges) {
    TArrayDataSet ds("Tab");
    ds.FieldDefs().Add("ID", TFieldType::ftInteger);
    try {
        ds.First();
        FAIL();
    } catch (const db::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Tab: Cannot perform this operation on a closed dataset");
    }
    ds.SetReadOnly(true);
    ds.Open();
    EXPECT_FALSE(ds.CanModify());
    try {
        ds.Append();
        FAIL();
    } catch (const db::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Tab: Cannot modify a read-only dataset");
    }
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
}

// Rows are added while the dataset is writable, then it is reopened read-only. The first catch
// turns any EDatabaseError into a failure, so only a plain rtl::Exception passes. Afterwards both
// counts stay 2 and ID 1 stays current.
TEST(DataSetRules, DeleteOnAReadOnlyDatasetIsRefusedByTheCursor) {
    TArrayDataSet ds("Tab");
    ds.FieldDefs().Add("ID", TFieldType::ftInteger);
    ds.Open();
    ds.AppendRecord({1});
    ds.AppendRecord({2});
    ds.Close();
    ds.SetReadOnly(true);
    ds.Open();
    int error_events = 0;
    ds.OnDeleteError = [&](db::TDataSet&, db::EDatabaseError&, db::TDataAction&) {
        ++error_events;
    };
    // The platform leaves the refusal to the cursor, whose error is no
    // database error: the error event is not asked.
    try {
        ds.Delete();
        FAIL();
    } catch (const db::EDatabaseError&) {
        FAIL();
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), "Dataset is in read only mode");
    }
    EXPECT_EQ(error_events, 0);
    EXPECT_EQ(ds.StoredRowCount(), 2);
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 1);
}

// A handler throwing during Append undoes the append: the dataset returns to browse, still has one
// row, and stays on ID 1.
TEST(DataSetRules, FailingNewRecordHandlerReturnsToBrowse) {
    TArrayDataSet ds;
    ds.FieldDefs().Add("ID", TFieldType::ftInteger);
    ds.Open();
    ds.AppendRecord({1});
    ds.OnNewRecord = [](db::TDataSet&) { throw db::EDatabaseError("refused"); };
    EXPECT_THROW(ds.Append(), db::EDatabaseError);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 1);
}

// Closing keeps the stored rows. Reopening with a row present adds AfterScroll, which the empty
// first open did not send.
TEST(DataSetRules, ClosingAndReopeningKeepsTheRows) {
    TArrayDataSet ds;
    ds.FieldDefs().Add("ID", TFieldType::ftInteger);
    EventLog log;
    testing_support::RecordDataSetEvents(ds, log);
    ds.Open();
    EXPECT_EQ(log, (EventLog{"BeforeOpen", "AfterOpen"}));  // empty: no scroll
    ds.AppendRecord({1});
    log.clear();
    ds.Close();
    EXPECT_EQ(log, (EventLog{"BeforeClose", "AfterClose"}));
    log.clear();
    ds.Open();
    EXPECT_EQ(log, (EventLog{"BeforeOpen", "AfterOpen", "AfterScroll"}));
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 1);
}

}  // namespace
