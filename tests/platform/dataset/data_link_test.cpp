#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset.h"
#include "tests/support/platform/array_dataset.h"
#include "tests/support/platform/recording_data_link.h"

namespace {

using db::TDataSetState;
using db::TFieldType;
using testing_support::EventLog;
using testing_support::RecordingDataLink;
using testing_support::TArrayDataSet;

class DataLinks : public ::testing::Test {
  protected:
    void SetUp() override {
        ds.FieldDefs().Add("ID", TFieldType::ftInteger);
        ds.Open();
        for (int i = 1; i <= 5; ++i) ds.AppendRecord({i});
        ds.First();
        source.SetDataSet(&ds);
        testing_support::RecordStateChanges(source, log);
        link.SetDataSource(&source);
    }

    TArrayDataSet ds;
    db::TDataSource source;
    EventLog log;
    RecordingDataLink link{log};
};

TEST_F(DataLinks, AttachingToAnOpenDatasetActivatesTheLink) {
    EXPECT_TRUE(link.Active());
    EXPECT_EQ(log, (EventLog{"link:active"}));
    log.clear();
    ds.Close();
    EXPECT_EQ(log, (EventLog{"link:inactive", "state:inactive"}));
    EXPECT_FALSE(link.Active());
}

TEST_F(DataLinks, DisabledControlsHearNothingUntilTheLastEnable) {
    log.clear();
    ds.DisableControls();
    ds.DisableControls();
    EXPECT_TRUE(ds.ControlsDisabled());
    ds.Next();
    ds.Edit();
    ds.FieldByName("ID")->SetAsInteger(20);
    ds.Post();
    ds.Append();
    ds.Cancel();
    ds.Last();
    EXPECT_TRUE(log.empty());
    ds.EnableControls();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(ds.ControlsDisabled());
    ds.EnableControls();
    EXPECT_EQ(log, (EventLog{"link:changed"}));  // one refresh
    EXPECT_FALSE(ds.ControlsDisabled());
    ds.EnableControls();  // one too many changes nothing
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(DataLinks, StateChangedWhileDisabledIsReportedOnEnable) {
    log.clear();
    ds.DisableControls();
    ds.Edit();
    ds.EnableControls();
    EXPECT_EQ(log, (EventLog{"link:editing", "state:edit", "link:changed"}));
    log.clear();
    ds.DisableControls();
    ds.Cancel();
    ds.Close();
    ds.EnableControls();  // closed: the state goes, no refresh of a closed dataset
    EXPECT_EQ(log, (EventLog{"link:inactive", "link:browsing", "state:inactive"}));
}

TEST_F(DataLinks, DisabledSourceDeactivatesItsLinks) {
    log.clear();
    source.SetEnabled(false);
    EXPECT_FALSE(link.Active());
    EXPECT_EQ(source.State(), TDataSetState::dsInactive);
    ds.Next();
    source.SetEnabled(true);
    EXPECT_TRUE(link.Active());
    EXPECT_EQ(log, (EventLog{"link:inactive", "state:inactive", "link:active", "state:browse"}));
}

TEST_F(DataLinks, SourceReportsDataChangesAndEditsOnlyWithAutoEdit) {
    std::vector<std::string> changes;
    source.OnDataChange = [&](db::TDataSource&, db::TField* field) {
        changes.push_back(field != nullptr ? field->FieldName() : "-");
    };
    EXPECT_FALSE(link.Editing());
    source.SetAutoEdit(false);
    EXPECT_FALSE(link.Edit());
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    source.SetAutoEdit(true);
    EXPECT_TRUE(link.Edit());
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    ds.FieldByName("ID")->SetAsInteger(7);
    ds.Post();
    EXPECT_EQ(changes, (std::vector<std::string>{"-", "ID", "-"}));

    link.SetReadOnly(true);
    EXPECT_FALSE(link.Edit());
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
}

TEST_F(DataLinks, FixedSourceCannotChange) {
    link.SetDataSourceFixed(true);
    try {
        link.SetDataSource(nullptr);
        FAIL();
    } catch (const db::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "DataSource cannot be changed");
    }
    link.SetDataSourceFixed(false);
}

TEST(DataLinkLifetime, EachSideLetsGoOfTheOther) {
    EventLog log;
    auto ds = std::make_unique<TArrayDataSet>();
    ds->FieldDefs().Add("ID", TFieldType::ftInteger);
    ds->Open();
    auto source = std::make_unique<db::TDataSource>(ds.get());
    auto link = std::make_unique<RecordingDataLink>(log);
    link->SetBufferCount(4);
    link->SetDataSource(source.get());
    EXPECT_EQ(ds->BufferCount(), 4);

    source.reset();  // the link loses its source, the dataset its listener
    EXPECT_EQ(link->DataSource(), nullptr);
    EXPECT_FALSE(link->Active());
    ds->Next();

    source = std::make_unique<db::TDataSource>(ds.get());
    link->SetDataSource(source.get());
    ds.reset();  // the source loses its dataset
    EXPECT_EQ(source->DataSet(), nullptr);
    EXPECT_FALSE(link->Active());
    link.reset();
    EXPECT_EQ(source->DataLinkCount(), 0);
}

}  // namespace
