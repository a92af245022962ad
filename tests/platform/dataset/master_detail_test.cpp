#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/numeric_fields.h"
#include "platform/dataset/string_fields.h"
#include "tests/support/platform/array_dataset.h"
#include "tests/support/platform/recording_data_link.h"

namespace {

using db::TDataSetState;
using db::TFieldType;
using testing_support::TArrayDataSet;

// Samples 1, 2 and 3; readings 1-3 belong to sample 1, 4-5 to sample 2,
// none to sample 3. The readings follow the samples through MainID.
class MasterDetail : public ::testing::Test {
  protected:
    void SetUp() override {
        samples.FieldDefs().Add("MainID", TFieldType::ftAutoInc);
        samples.FieldDefs().Add("Name", TFieldType::ftString, 20);
        samples.Open();
        for (const char* name : {"A", "B", "C"})
            samples.AppendRecord({rtl::Variant::Empty(), name});

        readings.FieldDefs().Add("MainID",
                                 TFieldType::ftFloat);  // the schema keeps the key as float
        readings.FieldDefs().Add("Nr", TFieldType::ftInteger);
        readings.FieldDefs().Add("Value", TFieldType::ftFloat);
        readings.Open();
        readings.AppendRecord({2.0, 1, 40.0});
        readings.AppendRecord({1.0, 3, 12.0});
        readings.AppendRecord({1.0, 1, 10.0});
        readings.AppendRecord({2.0, 2, 41.0});
        readings.AppendRecord({1.0, 2, 11.0});

        master_source.SetDataSet(&samples);
        readings.SetIndexFieldNames("MainID;Nr");
        readings.SetMasterSource(&master_source);
        readings.SetMasterFields("MainID");
        samples.First();
    }

    std::vector<double> Values() {
        std::vector<double> values;
        for (readings.First(); !readings.Eof(); readings.Next())
            values.push_back(readings.FieldByName("Value")->AsFloat());
        readings.First();
        return values;
    }

    TArrayDataSet samples;
    db::TDataSource master_source;
    TArrayDataSet readings;
};

TEST_F(MasterDetail, ScrollingTheMasterRefiltersTheDetail) {
    EXPECT_EQ(readings.RecordCount(), 3);
    EXPECT_EQ(readings.RecNo(), 1);
    EXPECT_EQ(Values(), (std::vector<double>{10, 11, 12}));
    samples.Next();
    EXPECT_EQ(readings.RecordCount(), 2);
    EXPECT_EQ(readings.RecNo(), 1);  // on the first record of the new range
    EXPECT_EQ(readings.FieldByName("Value")->AsFloat(), 40.0);
    samples.Next();
    EXPECT_EQ(readings.RecordCount(), 0);
    EXPECT_TRUE(readings.Eof());
    EXPECT_TRUE(readings.IsEmpty());
    samples.First();
    EXPECT_EQ(readings.RecordCount(), 3);
    // Locate and RecNo stay within the range.
    EXPECT_FALSE(readings.Locate("Value", rtl::Variant(40.0), 0));
    EXPECT_TRUE(readings.Locate("value", rtl::Variant(12.0), 0));
    EXPECT_EQ(readings.RecNo(), 3);
}

TEST_F(MasterDetail, NewDetailRecordGetsTheMasterKeyBeforeOnNewRecord) {
    samples.Next();
    std::vector<rtl::Variant> seen;
    readings.OnNewRecord = [&](db::TDataSet& d) {
        seen.push_back(d.FieldByName("MainID")->AsVariant());
    };
    readings.Append();
    readings.FieldByName("Nr")->SetAsInteger(3);
    readings.Post();
    readings.Insert();
    readings.FieldByName("Nr")->SetAsInteger(0);
    readings.Post();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].AsDouble(), 2.0);
    EXPECT_EQ(seen[1].AsDouble(), 2.0);
    EXPECT_EQ(readings.RecordCount(), 4);

    // Editing the empty range of sample 3 appends a reading of sample 3.
    samples.Next();
    ASSERT_TRUE(readings.IsEmpty());
    readings.Edit();
    EXPECT_EQ(readings.State(), TDataSetState::dsInsert);
    EXPECT_EQ(readings.FieldByName("MainID")->AsInteger(), 3);
    readings.FieldByName("Nr")->SetAsInteger(1);
    readings.Post();
    EXPECT_EQ(readings.RecordCount(), 1);
}

TEST_F(MasterDetail, MovingTheMasterPostsThePendingDetailEdit) {
    readings.Edit();
    readings.FieldByName("Value")->SetAsFloat(99);
    samples.Next();
    EXPECT_EQ(readings.State(), TDataSetState::dsBrowse);
    samples.First();
    EXPECT_EQ(Values(), (std::vector<double>{99, 11, 12}));
}

// Another window's dataset shows the sample name through a lookup field;
// setting its key looks the name up in the master without moving it, so the
// master's details keep what the user is typing.
TEST_F(MasterDetail, LookupIntoTheMasterLeavesItsDetailsEditing) {
    TArrayDataSet orders("Orders");
    orders.FieldDefs().Add("SampleID", TFieldType::ftInteger);
    orders.AddField<db::TIntegerField>("SampleID");
    auto& name = orders.AddField<db::TStringField>("SampleName", 20, db::TFieldKind::fkLookup);
    name.SetLookupDataSet(&samples);
    name.SetKeyFields("SampleID");
    name.SetLookupKeyFields("MainID");
    name.SetLookupResultField("Name");
    orders.Open();

    // A reading half typed: its key from the master and a number, no value yet.
    readings.Append();
    readings.FieldByName("Nr")->SetAsInteger(4);
    orders.Append();
    orders.FieldByName("SampleID")->SetAsInteger(2);
    EXPECT_EQ(name.AsString(), "B");
    orders.Post();
    EXPECT_EQ(readings.State(), TDataSetState::dsInsert);
    EXPECT_EQ(readings.FieldByName("Nr")->AsInteger(), 4);
    EXPECT_EQ(readings.StoredRowCount(), 5);

    readings.Cancel();
    readings.Edit();
    readings.FieldByName("Value")->SetAsFloat(99);
    orders.Edit();
    orders.FieldByName("SampleID")->SetAsInteger(3);
    EXPECT_EQ(name.AsString(), "C");
    EXPECT_EQ(readings.State(), TDataSetState::dsEdit);
    readings.Cancel();
    EXPECT_EQ(Values(), (std::vector<double>{10, 11, 12}));
    EXPECT_EQ(samples.FieldByName("Name")->AsString(), "A");
}

TEST_F(MasterDetail, ChangingTheMasterKeyFollowsAtOnce) {
    samples.Edit();
    samples.FieldByName("MainID")->SetAsInteger(2);
    EXPECT_EQ(readings.RecordCount(), 2);
    samples.Cancel();
    EXPECT_EQ(readings.RecordCount(), 3);
}

TEST_F(MasterDetail, EditingTheMasterKeepsTheDetailsPosition) {
    readings.Last();
    samples.Edit();
    samples.FieldByName("Name")->SetAsString("renamed");
    samples.Post();
    EXPECT_EQ(readings.RecNo(), 3);  // the range did not change, so neither did the record
}

TEST_F(MasterDetail, ClosingTheMasterShowsAllDetails) {
    samples.Close();
    EXPECT_EQ(readings.RecordCount(), 5);
    samples.Open();
    EXPECT_EQ(readings.RecordCount(), 3);
}

TEST_F(MasterDetail, DisabledMasterControlsHoldTheDetailUntilEnabled) {
    samples.DisableControls();
    samples.DisableControls();
    samples.Next();
    EXPECT_EQ(readings.RecordCount(), 3);  // still sample 1's readings
    samples.EnableControls();
    EXPECT_EQ(readings.RecordCount(), 3);
    samples.EnableControls();
    EXPECT_EQ(readings.RecordCount(), 2);
}

TEST_F(MasterDetail, MasterClosedWithDisabledControlsLeavesTheDetailUsable) {
    samples.DisableControls();
    samples.Close();  // its fields go; the detail's link is not told of the close yet
    readings.Refresh();
    readings.Append();
    readings.Cancel();
    samples.Open();
    samples.Next();
    samples.EnableControls();
    // Enabled again, the detail follows the master's record.
    EXPECT_EQ(readings.RecordCount(), 2);
    readings.Append();
    EXPECT_EQ(readings.FieldByName("MainID")->AsInteger(), 2);
    readings.Cancel();
}

TEST_F(MasterDetail, CircularLinksAreRefused) {
    auto expect_circular = [](auto&& action) {
        try {
            action();
            FAIL() << "no error";
        } catch (const db::EDatabaseError& e) {
            EXPECT_NE(e.Message().find("Circular datalinks are not allowed"), std::string::npos)
                << e.Message();
        }
    };
    db::TDataSource detail_source(&readings);
    // The master following its own detail.
    expect_circular([&] { samples.SetMasterSource(&detail_source); });
    // A dataset as its own master.
    db::TDataSource own(&samples);
    expect_circular([&] { samples.SetMasterSource(&own); });
    // The master's source made to show the detail.
    expect_circular([&] { master_source.SetDataSet(&readings); });
    // A longer circle: readings -> samples -> third -> readings.
    TArrayDataSet third;
    third.FieldDefs().Add("MainID", TFieldType::ftInteger);
    db::TDataSource third_source(&third);
    samples.SetMasterSource(&third_source);
    expect_circular([&] { third.SetMasterSource(&detail_source); });
    EXPECT_EQ(third.MasterSource(), nullptr);
    samples.SetMasterSource(nullptr);
}

}  // namespace
