// What the application's data-aware controls use of a data link: MoveBy, Bof
// and Eof through the link, and TFieldDataLink, the link of a control that
// shows one field.

#include "platform/dataset/field_data_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/data_source.h"
#include "platform/dataset/database_error.h"
#include "tests/support/platform/array_dataset.h"

namespace {

using db::TFieldType;
using rtl::Variant;

class FieldLink : public ::testing::Test {
  protected:
    FieldLink() {
        ds.FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
        ds.FieldDefs().Add("Name", TFieldType::ftString, 20);
        ds.Open();
        for (const char* name : {"a", "b", "c"}) {
            ds.AppendRecord({Variant(static_cast<int>(name[0])), Variant(name)});
        }
        ds.First();
        source.SetDataSet(&ds);
        link.OnDataChange = [this](db::TFieldDataLink& l) {
            shown = l.Field() != nullptr ? l.Field()->AsString() : std::string("-");
            ++data_changes;
        };
        link.OnUpdateData = [this](db::TFieldDataLink& l) { l.Field()->SetAsString(typed); };
        link.OnActiveChange = [this](db::TFieldDataLink& l) {
            log.push_back(l.Active() ? "active" : "inactive");
        };
        link.OnEditingChange = [this](db::TFieldDataLink& l) {
            log.push_back(l.Editing() ? "editing" : "browsing");
        };
    }
    ~FieldLink() override { link.SetDataSource(nullptr); }

    testing_support::TArrayDataSet ds;
    db::TDataSource source;
    db::TFieldDataLink link;
    std::string shown;
    std::string typed;
    int data_changes = 0;
    std::vector<std::string> log;
};

TEST_F(FieldLink, ShowsItsFieldAndFollowsTheDataSet) {
    link.SetFieldName("Name");
    EXPECT_EQ(link.Field(), nullptr);  // not linked yet
    link.SetDataSource(&source);
    EXPECT_EQ(link.Field(), ds.FieldByName("Name"));
    EXPECT_EQ(shown, "a");
    EXPECT_EQ(log, (std::vector<std::string>{"active"}));
    ds.Next();
    EXPECT_EQ(shown, "b");
    // A change of another field of the record does not repaint this control.
    ds.Edit();
    const int before = data_changes;
    ds.FieldByName("ID")->SetAsInteger(7);
    EXPECT_EQ(data_changes, before);
    ds.FieldByName("Name")->SetAsString("B");
    EXPECT_EQ(shown, "B");
    ds.Post();
    ds.Close();
    EXPECT_EQ(link.Field(), nullptr);
    EXPECT_EQ(log.back(), "inactive");
    // A name the dataset lacks raises as FieldByName does.
    ds.Open();
    EXPECT_THROW(link.SetFieldName("Missing"), db::EDatabaseError);
}

TEST_F(FieldLink, WritesTheControlsTextOnlyWhenModified) {
    link.SetFieldName("Name");
    link.SetDataSource(&source);
    EXPECT_TRUE(link.Edit());
    EXPECT_EQ(log, (std::vector<std::string>{"active", "editing"}));
    typed = "typed";
    ds.Post();  // not modified: the control's text is not written
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "a");
    EXPECT_EQ(log.back(), "browsing");

    link.Edit();
    link.Modified();
    EXPECT_TRUE(link.IsModified());
    ds.Post();
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "typed");
    EXPECT_FALSE(link.IsModified());

    // Reset shows the field again and drops the control's change.
    link.Edit();
    link.Modified();
    link.Reset();
    EXPECT_FALSE(link.IsModified());
    ds.Cancel();
}

TEST_F(FieldLink, ReadOnlyFieldOrLinkDoesNotEdit) {
    link.SetFieldName("Name");
    link.SetDataSource(&source);
    ds.FieldByName("Name")->SetReadOnly(true);
    EXPECT_FALSE(link.CanModify());
    EXPECT_FALSE(link.Edit());
    EXPECT_EQ(ds.State(), db::TDataSetState::dsBrowse);
    // Another control edits the record: this one still does not.
    ds.Edit();
    EXPECT_FALSE(link.Editing());
    ds.Cancel();
    ds.FieldByName("Name")->SetReadOnly(false);
    link.SetReadOnly(true);
    EXPECT_FALSE(link.Edit());
}

TEST_F(FieldLink, FocusControlReachesTheControlOfThatFieldOnly) {
    link.SetFieldName("Name");
    link.SetDataSource(&source);
    int focused = 0;
    link.OnFocusControl = [&](db::TFieldDataLink&) { ++focused; };
    ds.FieldByName("ID")->FocusControl();
    EXPECT_EQ(focused, 0);
    ds.FieldByName("Name")->FocusControl();
    EXPECT_EQ(focused, 1);
    // A required field left empty asks for its control as Post refuses.
    db::TFieldDataLink id_link;
    int id_focused = 0;
    id_link.OnFocusControl = [&](db::TFieldDataLink&) { ++id_focused; };
    id_link.SetFieldName("ID");
    id_link.SetDataSource(&source);
    ds.Append();
    EXPECT_THROW(ds.Post(), db::EDatabaseError);
    EXPECT_EQ(id_focused, 1);
    ds.Cancel();
    id_link.SetDataSource(nullptr);
}

TEST(DataLinkNavigation, MoveByBofAndEofGoThroughTheDataSet) {
    testing_support::TArrayDataSet ds;
    ds.FieldDefs().Add("ID", TFieldType::ftInteger);
    db::TDataSource source(&ds);
    db::TDataLink link;
    link.SetDataSource(&source);
    // Without an open dataset there is nowhere to go.
    EXPECT_EQ(link.MoveBy(1), 0);
    EXPECT_TRUE(link.Bof());
    EXPECT_TRUE(link.Eof());
    ds.Open();
    for (int id = 1; id <= 4; ++id) ds.AppendRecord({id});
    ds.First();
    EXPECT_TRUE(link.Bof());
    EXPECT_EQ(link.MoveBy(2), 2);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 3);
    EXPECT_FALSE(link.Bof());
    EXPECT_FALSE(link.Eof());
    EXPECT_EQ(link.MoveBy(5), 1);
    EXPECT_TRUE(link.Eof());
    EXPECT_EQ(link.MoveBy(-10), -3);
    EXPECT_TRUE(link.Bof());
    link.SetDataSource(nullptr);
}

}  // namespace
