/*
 * Checks the exact order of entries that a data link and its source's state recorder write into
 * one shared event log as the dataset opens, closes, edits and navigates. Each test gets a fresh
 * dataset from the parameter's maker and fills it before the source and link are hooked up. Most
 * tests clear the log before the action under test, then compare the whole sequence.
 */
#pragma once
// The dataset model's data-link contract: links activated and deactivated
// with their dataset and source, DisableControls/EnableControls holding back
// the notifications, AutoEdit and read-only links, and links, sources and
// datasets that go away. Instantiated by each program with its dataset
// makers (see dataset_maker.h).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/data_source.h"
#include "platform/dataset/database_error.h"
#include "platform/dataset/dataset.h"
#include "tests/support/platform/dataset_maker.h"
#include "tests/support/platform/recording_data_link.h"

namespace testing_support {

// Records 1..5 on the first, a link attached, the source's states logged.
class ContractDataLinks : public ::testing::TestWithParam<DataSetMakerParam> {
  protected:
    // Filling before anything listens keeps the five appends out of the log; First leaves the
    // dataset on the record with ID 1.
    void SetUp() override {
        ds.Open();
        for (int i = 1; i <= 5; ++i) AppendValues(ds, {i});
        ds.First();
        source.SetDataSet(&ds);
        // The state recorder is hooked before the link is attached, so the log starts with
        // link:active alone.
        testing_support::RecordStateChanges(source, log);
        link.SetDataSource(&source);
    }

    // Members initialise in declaration order: maker before owned, owned before ds, and log before
    // link, which holds a reference to it.
    std::unique_ptr<DataSetMaker> maker = GetParam().make();
    std::unique_ptr<db::TDataSet> owned =
        maker->Make("Numbers", {{"ID", db::TFieldType::ftInteger}});
    db::TDataSet& ds = *owned;
    db::TDataSource source;
    EventLog log;
    RecordingDataLink link{log};
};

TEST_P(ContractDataLinks, AttachingToAnOpenDatasetActivatesTheLink) {
    EXPECT_TRUE(link.Active());
    EXPECT_EQ(log, (EventLog{"link:active"}));
    log.clear();
    ds.Close();
    EXPECT_EQ(log, (EventLog{"link:inactive", "state:inactive"}));
    EXPECT_FALSE(link.Active());
}

// Disabling twice needs two enables; nothing done in between is replayed, and the last enable
// sends a single refresh.
TEST_P(ContractDataLinks, DisabledControlsHearNothingUntilTheLastEnable) {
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

TEST_P(ContractDataLinks, StateChangedWhileDisabledIsReportedOnEnable) {
    log.clear();
    ds.DisableControls();
    ds.Edit();
    ds.EnableControls();
    // The state entries come before the single refresh.
    EXPECT_EQ(log, (EventLog{"link:editing", "state:edit", "link:changed"}));
    log.clear();
    ds.DisableControls();
    ds.Cancel();
    ds.Close();
    ds.EnableControls();  // closed: the state goes, no refresh of a closed dataset
    EXPECT_EQ(log, (EventLog{"link:inactive", "link:browsing", "state:inactive"}));
}

// Turning the source off deactivates the link while the dataset stays open, so the Next in between
// leaves no entry; turning it on reports the current browse state again.
TEST_P(ContractDataLinks, DisabledSourceDeactivatesItsLinks) {
    log.clear();
    source.SetEnabled(false);
    EXPECT_FALSE(link.Active());
    EXPECT_EQ(source.State(), db::TDataSetState::dsInactive);
    ds.Next();
    source.SetEnabled(true);
    EXPECT_TRUE(link.Active());
    EXPECT_EQ(log, (EventLog{"link:inactive", "state:inactive", "link:active", "state:browse"}));
}

TEST_P(ContractDataLinks, SourceReportsDataChangesAndEditsOnlyWithAutoEdit) {
    std::vector<std::string> changes;
    source.OnDataChange = [&](db::TDataSource&, db::TField* field) {
        changes.push_back(field != nullptr ? field->FieldName() : "-");
    };
    EXPECT_FALSE(link.Editing());
    source.SetAutoEdit(false);
    EXPECT_FALSE(link.Edit());
    EXPECT_EQ(ds.State(), db::TDataSetState::dsBrowse);
    source.SetAutoEdit(true);
    EXPECT_TRUE(link.Edit());
    EXPECT_EQ(ds.State(), db::TDataSetState::dsEdit);
    ds.FieldByName("ID")->SetAsInteger(7);
    ds.Post();
    // Edit with AutoEdit gives the first "-", setting the field gives "ID", and Post gives the
    // last "-"; the refused Edit added nothing.
    EXPECT_EQ(changes, (std::vector<std::string>{"-", "ID", "-"}));

    // A read-only link refuses Edit even though AutoEdit is still on.
    link.SetReadOnly(true);
    EXPECT_FALSE(link.Edit());
    EXPECT_EQ(ds.State(), db::TDataSetState::dsBrowse);
}

TEST_P(ContractDataLinks, FixedSourceCannotChange) {
    link.SetDataSourceFixed(true);
    try {
        link.SetDataSource(nullptr);
        FAIL();
    } catch (const db::EDatabaseError& e) {
        // Only the message text is compared; the flag is cleared again at the end of the test.
        EXPECT_EQ(e.Message(), "DataSource cannot be changed");
    }
    link.SetDataSourceFixed(false);
}

TEST_P(ContractDataLinks, EachSideLetsGoOfTheOther) {
    EventLog other_log;
    std::unique_ptr<db::TDataSet> other =
        maker->Make("Others", {{"ID", db::TFieldType::ftInteger}});
    other->Open();
    auto other_source = std::make_unique<db::TDataSource>(other.get());
    auto other_link = std::make_unique<RecordingDataLink>(other_log);
    // A buffer count set on the link before it is attached reaches the dataset once the link joins
    // the source.
    other_link->SetBufferCount(4);
    other_link->SetDataSource(other_source.get());
    EXPECT_EQ(other->BufferCount(), 4);

    other_source.reset();  // the link loses its source, the dataset its listener
    EXPECT_EQ(other_link->DataSource(), nullptr);
    EXPECT_FALSE(other_link->Active());
    // The link no longer refers to the destroyed source, so moving the dataset must not reach it.
    other->Next();

    other_source = std::make_unique<db::TDataSource>(other.get());
    other_link->SetDataSource(other_source.get());
    other.reset();  // the source loses its dataset
    EXPECT_EQ(other_source->DataSet(), nullptr);
    EXPECT_FALSE(other_link->Active());
    // Destroying the link removes it from the source's list, leaving the count at zero.
    other_link.reset();
    EXPECT_EQ(other_source->DataLinkCount(), 0);
}

}  // namespace testing_support
