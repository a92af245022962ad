// The dataset model's contract (event order, leaving edits, deleting,
// bookmarks) run over an engine table instead of the array dataset.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/data_source.h"
#include "platform/dataset/database_error.h"
#include "tests/engine/frontend/components/dataset_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/platform/dataset_event_contract.h"
#include "tests/support/platform/recording_data_link.h"

namespace dataset_contract_test {

using testing_support::DataSetDatabase;
using testing_support::EventLog;
using testing_support::Kind;
using testing_support::RecordingDataLink;
using testing_support::TestDataSet;
using zeb::TZEBDataType;

// Records (1, a), (2, b), (3, c) of an engine table, standing on the second,
// watched by a recording link, every event in one log.
class EngineWorld {
  public:
    // Recording starts only after the three rows are appended, and the log is cleared after moving
    // to the second record, so a test sees only the events of its own actions.
    explicit EngineWorld(Kind kind) : db(kind) {
        db.CreateTable("W", {{"ID", TZEBDataType::Integer}, {"Name", TZEBDataType::String, 20}});
        ds = std::make_unique<TestDataSet>(db, "W");
        ds->Open();
        for (int id = 1; id <= 3; ++id) {
            ds->Append();
            ds->FieldByName("ID")->SetAsInteger(id);
            ds->FieldByName("Name")->SetAsString(std::string(1, static_cast<char>('a' + id - 1)));
            ds->Post();
        }
        source.SetDataSet(ds.get());
        link.SetDataSource(&source);
        testing_support::RecordStateChanges(source, log);
        testing_support::RecordDataSetEvents(*ds, log);
        ds->First();
        ds->Next();
        log.clear();
    }
    // Unhooks the link from the source and the source from the dataset before the members are
    // destroyed.
    ~EngineWorld() {
        link.SetDataSource(nullptr);
        source.SetDataSet(nullptr);
    }

    int Id() { return ds->FieldByName("ID")->AsInteger(); }
    // Walks every record with controls disabled so the walk sends no events to the link, then goes
    // back to the saved bookmark; an empty dataset gives an empty bookmark and skips the return.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        ds->DisableControls();
        const db::TBookmark mark = ds->GetBookmark();
        for (ds->First(); !ds->Eof(); ds->Next())
            names.push_back(ds->FieldByName("Name")->AsString());
        if (!mark.empty()) ds->GotoBookmark(mark);
        ds->EnableControls();
        return names;
    }

    DataSetDatabase db;
    std::unique_ptr<TestDataSet> ds;
    db::TDataSource source;
    EventLog log;
    RecordingDataLink link{log};
};

class DataSetContract : public ::testing::TestWithParam<Kind> {};

INSTANTIATE_TEST_SUITE_P(Tables, DataSetContract, ::testing::Values(Kind::Memory, Kind::Disk),
                         [](const auto& info) {
                             return std::string(testing_support::KindName(info.param));
                         });

TEST_P(DataSetContract, EventsComeInThePlatformsOrder) {
    // A fresh world for each case, and the log is cleared after prepare, so only the events of act
    // are compared with the expected list.
    for (const testing_support::DataSetEventCase& c : testing_support::DataSetEventCases()) {
        SCOPED_TRACE(c.name);
        EngineWorld world(GetParam());
        if (c.prepare) c.prepare(*world.ds);
        world.log.clear();
        c.act(*world.ds);
        EXPECT_EQ(world.log, c.expected);
    }
}

TEST_P(DataSetContract, LeavingAnEditPostsItAndAnUntouchedInsertGoes) {
    EngineWorld w(GetParam());
    w.ds->Edit();
    w.ds->FieldByName("Name")->SetAsString("changed");
    // Moving away while editing posts the edit and leaves the dataset in browse state.
    w.ds->Next();
    EXPECT_EQ(w.ds->State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(w.Names(), (std::vector<std::string>{"a", "changed", "c"}));
    // An append with no field set is dropped when the dataset moves away, so the count stays 3;
    // once ID is set, the same move posts it and the count becomes 4.
    w.ds->Append();
    w.ds->First();
    EXPECT_EQ(w.ds->RecordCount(), 3);
    w.ds->Append();
    w.ds->FieldByName("ID")->SetAsInteger(4);
    w.ds->First();
    EXPECT_EQ(w.ds->RecordCount(), 4);
}

TEST_P(DataSetContract, DeleteMovesToTheFollowingRecordAndEndsAtEof) {
    EngineWorld w(GetParam());
    const db::TBookmark mark = w.ds->GetBookmark();
    // Deleting record 2, the current one, makes record 3 current, and the old bookmark turns
    // invalid.
    w.ds->Delete();
    EXPECT_EQ(w.Id(), 3);
    EXPECT_FALSE(w.ds->BookmarkValid(mark));
    // The engine reports the record it cannot read (the model's own text
    // would be "Record not found").
    EXPECT_EQ(testing_support::EngineErrorCode([&] { w.ds->GotoBookmark(mark); }), 10026);
    EXPECT_EQ(w.Id(), 3);
    w.ds->Last();
    w.ds->Delete();  // the last one: its predecessor becomes current
    EXPECT_EQ(w.Id(), 1);
    // Deletes record 1, the last that is left, so the dataset is empty with both Bof and Eof true.
    w.ds->Delete();
    EXPECT_TRUE(w.ds->IsEmpty());
    EXPECT_TRUE(w.ds->Eof());
    EXPECT_TRUE(w.ds->Bof());
    // A delete on the empty dataset is refused by the model itself with EDatabaseError.
    EXPECT_THROW(w.ds->Delete(), db::EDatabaseError);
    // Edit of an empty dataset appends.
    w.ds->Edit();
    EXPECT_EQ(w.ds->State(), db::TDataSetState::dsInsert);
    w.ds->FieldByName("ID")->SetAsInteger(9);
    w.ds->Post();
    EXPECT_EQ(w.ds->RecordCount(), 1);
}

}  // namespace dataset_contract_test
