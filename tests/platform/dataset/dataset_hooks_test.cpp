// Hooks of the dataset model that components build on: the Active setting of
// a loading form, DataEvent overrides for structure changes, the refresh
// hooks, and the change notice of the definition lists.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/index_defs.h"
#include "tests/support/platform/array_dataset.h"

namespace {

using db::TDataEvent;
using db::TFieldType;

class HookedDataSet : public testing_support::TArrayDataSet {
  public:
    // The index list is given this dataset, which is how an Add on it reaches DefChanged:
    // def_changes is 2 after one field and one index are added.
    HookedDataSet() : index_defs_(this) {}

    // Only dePropertyChange and deFieldListChange are recorded, as ints so the test can compare a
    // plain vector; every event, recorded or not, is passed on to the base.
    void DataEvent(TDataEvent event, db::TField* field = nullptr, int info = 0) override {
        if (event == TDataEvent::dePropertyChange || event == TDataEvent::deFieldListChange)
            structure_events.push_back(static_cast<int>(event));
        TArrayDataSet::DataEvent(event, field, info);
    }
    void DefChanged() override { ++def_changes; }
    db::TIndexDefs& IndexDefs() { return index_defs_; }
    // What a dataset does when it reads its definitions from its table.
    void ReadDefsFromStructure() {
        // The scope object lives to the end of the body, so the field and the index are both added
        // as the dataset's own reading; the last test shows def_changes unchanged after them.
        const TDefsReadScope reading(*this);
        FieldDefs().Add("Read", TFieldType::ftInteger);
        index_defs_.Add("IRead", "Read");
    }
    void RemoveReadDefs() {
        const TDefsReadScope reading(*this);
        // Deletes by IndexOf, so ReadDefsFromStructure must have run first.
        FieldDefs().Delete(FieldDefs().IndexOf("Read"));
        index_defs_.Delete(index_defs_.IndexOf("IRead"));
    }

    std::vector<int> structure_events;
    int def_changes = 0;
    std::vector<std::string> refresh_log;

  protected:
    // Each hook logs before calling the base; the refresh test shows that the base hooks fire the
    // BeforeRefresh and AfterRefresh handlers.
    void DoBeforeRefresh() override {
        refresh_log.push_back("before");
        TArrayDataSet::DoBeforeRefresh();
    }
    void InternalRefresh() override {
        refresh_log.push_back("internal");
        TArrayDataSet::InternalRefresh();
    }
    void DoAfterRefresh() override {
        refresh_log.push_back("after");
        TArrayDataSet::DoAfterRefresh();
    }

  private:
    db::TIndexDefs index_defs_;
};

TEST(DataSetHooks, ActiveSetWhileTheFormLoadsOpensAtLoaded) {
    testing_support::TArrayDataSet ds;
    ds.FieldDefs().Add("ID", TFieldType::ftInteger);
    ds.BeginLoading();
    ds.Open();
    EXPECT_FALSE(ds.Active());
    ds.EndLoading();
    EXPECT_TRUE(ds.Active());
    ds.Close();
    // A dataset left closed while loading stays closed.
    ds.BeginLoading();
    ds.EndLoading();
    EXPECT_FALSE(ds.Active());
}

TEST(DataSetHooks, DataEventOverrideSeesStructureEvents) {
    HookedDataSet ds;
    ds.FieldDefs().Add("ID", TFieldType::ftInteger);
    ds.DataEvent(TDataEvent::dePropertyChange);
    ds.Open();
    ds.DataEvent(TDataEvent::deFieldListChange);
    // Exactly these two entries are expected, so Open must send neither structure event through
    // the override.
    EXPECT_EQ(ds.structure_events,
              (std::vector<int>{static_cast<int>(TDataEvent::dePropertyChange),
                                static_cast<int>(TDataEvent::deFieldListChange)}));
}

TEST(DataSetHooks, RefreshRunsBetweenItsHooks) {
    HookedDataSet ds;
    ds.FieldDefs().Add("ID", TFieldType::ftInteger);
    ds.Open();
    std::vector<std::string> events;
    ds.BeforeRefresh = [&](db::TDataSet&) { events.push_back("BeforeRefresh"); };
    ds.AfterRefresh = [&](db::TDataSet&) { events.push_back("AfterRefresh"); };
    ds.Refresh();
    // Refresh calls the three hooks in this order, and the user handlers come from the before and
    // after hooks.
    EXPECT_EQ(ds.refresh_log, (std::vector<std::string>{"before", "internal", "after"}));
    EXPECT_EQ(events, (std::vector<std::string>{"BeforeRefresh", "AfterRefresh"}));
}

TEST(DataSetHooks, DefinitionListsTellTheirChangesButNotTheDataSetsOwnReading) {
    HookedDataSet ds;
    int field_list_changes = 0;
    int index_list_changes = 0;
    ds.FieldDefs().OnChange = [&](db::TFieldDefs&) { ++field_list_changes; };
    ds.IndexDefs().OnChange = [&](db::TIndexDefs&) { ++index_list_changes; };

    ds.FieldDefs().Add("ID", TFieldType::ftInteger);
    ds.IndexDefs().Add("IID", "ID");
    EXPECT_EQ(ds.def_changes, 2);
    EXPECT_EQ(field_list_changes, 1);
    EXPECT_EQ(index_list_changes, 1);

    // Read from the structure, changed by loading: not the user's changes.
    ds.ReadDefsFromStructure();
    ds.RemoveReadDefs();
    ds.BeginLoading();
    ds.FieldDefs().Add("Stored", TFieldType::ftInteger);
    ds.IndexDefs().Clear();
    ds.EndLoading();
    EXPECT_EQ(ds.def_changes, 2);
    // Opening reads the definitions of the structure; nothing is told.
    ds.Open();
    ds.Close();
    EXPECT_EQ(ds.def_changes, 2);

    // Delete, Clear and Assign are changes.
    ds.FieldDefs().Delete(ds.FieldDefs().IndexOf("Stored"));
    db::TIndexDefs other;
    other.Add("IOther", "ID");
    ds.IndexDefs().Assign(other);
    ds.IndexDefs().Clear();
    // Field Delete, index Assign and index Clear add one DefChanged each, so 2 + 3 = 5; the field
    // list saw 1 + 1 = 2 changes and the index list 1 + 2 = 3.
    EXPECT_EQ(ds.def_changes, 5);
    EXPECT_EQ(field_list_changes, 2);
    EXPECT_EQ(index_list_changes, 3);
}

}  // namespace
