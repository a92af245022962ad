#pragma once
// The dataset model's master-detail contract: a detail ordered by its key
// follows the master's record, gets the master's key in new records, posts
// its pending edit when the master moves, holds still while the master's
// controls are disabled, and refuses circular links. Instantiated by each
// program with its dataset makers (see dataset_maker.h).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dataset/data_source.h"
#include "platform/dataset/database_error.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field_data_link.h"
#include "platform/dataset/numeric_fields.h"
#include "platform/dataset/string_fields.h"
#include "tests/support/platform/dataset_maker.h"

namespace testing_support {

// Samples 1, 2 and 3; readings 1-3 belong to sample 1, 4-5 to sample 2,
// none to sample 3. The readings follow the samples through MainID.
class ContractMasterDetail : public ::testing::TestWithParam<DataSetMakerParam> {
  protected:
    void SetUp() override {
        samples.Open();
        for (const char* name : {"A", "B", "C"})
            AppendValues(samples, {rtl::Variant::Empty(), name});

        readings.Open();
        AppendValues(readings, {2.0, 1, 40.0});
        AppendValues(readings, {1.0, 3, 12.0});
        AppendValues(readings, {1.0, 1, 10.0});
        AppendValues(readings, {2.0, 2, 41.0});
        AppendValues(readings, {1.0, 2, 11.0});

        master_source.SetDataSet(&samples);
        maker->SetIndexFieldNames(readings, "MainID;Nr");
        maker->SetMasterSource(readings, &master_source);
        maker->SetMasterFields(readings, "MainID");
        samples.First();
    }

    std::vector<double> Values() {
        std::vector<double> values;
        for (readings.First(); !readings.Eof(); readings.Next())
            values.push_back(readings.FieldByName("Value")->AsFloat());
        readings.First();
        return values;
    }

    std::unique_ptr<DataSetMaker> maker = GetParam().make();
    std::unique_ptr<db::TDataSet> owned_samples = maker->Make(
        "Samples", {{"MainID", db::TFieldType::ftAutoInc}, {"Name", db::TFieldType::ftString, 20}});
    // The schema keeps the readings' key as float.
    std::unique_ptr<db::TDataSet> owned_readings = maker->Make("Readings",
                                                               {{"MainID", db::TFieldType::ftFloat},
                                                                {"Nr", db::TFieldType::ftInteger},
                                                                {"Value", db::TFieldType::ftFloat}},
                                                               {"MainID;Nr"});
    db::TDataSet& samples = *owned_samples;
    db::TDataSource master_source;
    db::TDataSet& readings = *owned_readings;
};

TEST_P(ContractMasterDetail, ScrollingTheMasterRefiltersTheDetail) {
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

TEST_P(ContractMasterDetail, NewDetailRecordGetsTheMasterKeyBeforeOnNewRecord) {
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
    EXPECT_EQ(readings.State(), db::TDataSetState::dsInsert);
    EXPECT_EQ(readings.FieldByName("MainID")->AsInteger(), 3);
    readings.FieldByName("Nr")->SetAsInteger(1);
    readings.Post();
    EXPECT_EQ(readings.RecordCount(), 1);
}

// Deleting in the detail's range: the following record becomes current,
// deleting the last record shows the one before, and deleting until the end
// empties the range and nothing else.
TEST_P(ContractMasterDetail, DeleteMakesTheFollowingDetailRecordCurrent) {
    samples.Last();
    for (int nr = 1; nr <= 5; ++nr) AppendValues(readings, {rtl::Variant::Empty(), nr, 30.0 + nr});
    auto nr = [&] { return readings.FieldByName("Nr")->AsInteger(); };
    readings.First();
    readings.Next();
    readings.Delete();
    EXPECT_EQ(nr(), 3);
    EXPECT_EQ(readings.RecNo(), 2);
    EXPECT_EQ(readings.RecordCount(), 4);
    readings.Last();
    readings.Delete();
    EXPECT_FALSE(readings.IsEmpty());
    EXPECT_EQ(readings.RecordCount(), 3);
    EXPECT_EQ(nr(), 4);

    // Deleting while walking: each delete stands on the record after it.
    readings.First();
    while (!readings.Eof()) {
        if (nr() == 3) {
            readings.Delete();
        } else {
            readings.Next();
        }
    }
    EXPECT_EQ(Values(), (std::vector<double>{31, 34}));

    int deleted = 0;
    for (readings.First(); !readings.Eof(); ++deleted) readings.Delete();
    EXPECT_EQ(deleted, 2);
    EXPECT_TRUE(readings.IsEmpty());
    EXPECT_EQ(maker->StoredRowCount(readings), 5);
    samples.First();
    EXPECT_EQ(Values(), (std::vector<double>{10, 11, 12}));
}

TEST_P(ContractMasterDetail, MovingTheMasterPostsThePendingDetailEdit) {
    readings.Edit();
    readings.FieldByName("Value")->SetAsFloat(99);
    samples.Next();
    EXPECT_EQ(readings.State(), db::TDataSetState::dsBrowse);
    samples.First();
    EXPECT_EQ(Values(), (std::vector<double>{99, 11, 12}));
}

// Another window's dataset shows the sample name through a lookup field;
// setting its key looks the name up in the master without moving it, so the
// master's details keep what the user is typing.
TEST_P(ContractMasterDetail, LookupIntoTheMasterLeavesItsDetailsEditing) {
    std::unique_ptr<db::TDataSet> owned_orders =
        maker->Make("Orders", {{"SampleID", db::TFieldType::ftInteger}});
    db::TDataSet& orders = *owned_orders;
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
    EXPECT_EQ(readings.State(), db::TDataSetState::dsInsert);
    EXPECT_EQ(readings.FieldByName("Nr")->AsInteger(), 4);
    EXPECT_EQ(maker->StoredRowCount(readings), 5);

    readings.Cancel();
    readings.Edit();
    readings.FieldByName("Value")->SetAsFloat(99);
    orders.Edit();
    orders.FieldByName("SampleID")->SetAsInteger(3);
    EXPECT_EQ(name.AsString(), "C");
    EXPECT_EQ(readings.State(), db::TDataSetState::dsEdit);
    readings.Cancel();
    EXPECT_EQ(Values(), (std::vector<double>{10, 11, 12}));
    EXPECT_EQ(samples.FieldByName("Name")->AsString(), "A");
}

TEST_P(ContractMasterDetail, ChangingTheMasterKeyFollowsAtOnce) {
    samples.Edit();
    samples.FieldByName("MainID")->SetAsInteger(2);
    EXPECT_EQ(readings.RecordCount(), 2);
    samples.Cancel();
    EXPECT_EQ(readings.RecordCount(), 3);
}

TEST_P(ContractMasterDetail, EditingTheMasterKeepsTheDetailsPosition) {
    readings.Last();
    samples.Edit();
    samples.FieldByName("Name")->SetAsString("renamed");
    samples.Post();
    EXPECT_EQ(readings.RecNo(), 3);  // the range did not change, so neither did the record
}

TEST_P(ContractMasterDetail, ClosingTheMasterShowsAllDetails) {
    samples.Close();
    EXPECT_EQ(readings.RecordCount(), 5);
    samples.Open();
    EXPECT_EQ(readings.RecordCount(), 3);
}

TEST_P(ContractMasterDetail, DisabledMasterControlsHoldTheDetailUntilEnabled) {
    samples.DisableControls();
    samples.DisableControls();
    samples.Next();
    EXPECT_EQ(readings.RecordCount(), 3);  // still sample 1's readings
    samples.EnableControls();
    EXPECT_EQ(readings.RecordCount(), 3);
    samples.EnableControls();
    EXPECT_EQ(readings.RecordCount(), 2);
}

TEST_P(ContractMasterDetail, MasterClosedWithDisabledControlsLeavesTheDetailUsable) {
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

// A control on the master reads the details when the master moves: it finds
// those of the record moved to, also when the detail was linked again after
// the control (a relinked detail stands behind it in the source's list).
TEST_P(ContractMasterDetail, AControlToldOfAMasterMoveFindsTheDetailsOfTheNewRecord) {
    db::TFieldDataLink control;
    std::vector<std::pair<std::string, std::vector<double>>> seen;
    control.OnDataChange = [&](db::TFieldDataLink& link) {
        if (link.Field() != nullptr) seen.push_back({link.Field()->AsString(), Values()});
    };
    control.SetDataSource(&master_source);
    control.SetFieldName("Name");
    maker->SetMasterSource(readings, nullptr);
    maker->SetMasterSource(readings, &master_source);
    maker->SetMasterFields(readings, "MainID");
    ASSERT_EQ(Values(), (std::vector<double>{10, 11, 12}));
    seen.clear();
    samples.Next();
    samples.Next();
    samples.Locate("Name", rtl::Variant("A"), 0);
    samples.Last();
    samples.Prior();
    using Seen = std::pair<std::string, std::vector<double>>;
    EXPECT_EQ(seen,
              (std::vector<Seen>{
                  {"B", {40, 41}}, {"C", {}}, {"A", {10, 11, 12}}, {"C", {}}, {"B", {40, 41}}}));
}

TEST_P(ContractMasterDetail, CircularLinksAreRefused) {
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
    expect_circular([&] { maker->SetMasterSource(samples, &detail_source); });
    // A dataset as its own master.
    db::TDataSource own(&samples);
    expect_circular([&] { maker->SetMasterSource(samples, &own); });
    // The master's source made to show the detail.
    expect_circular([&] { master_source.SetDataSet(&readings); });
    // A longer circle: readings -> samples -> third -> readings.
    std::unique_ptr<db::TDataSet> owned_third =
        maker->Make("Third", {{"MainID", db::TFieldType::ftInteger}});
    db::TDataSet& third = *owned_third;
    db::TDataSource third_source(&third);
    maker->SetMasterSource(samples, &third_source);
    expect_circular([&] { maker->SetMasterSource(third, &detail_source); });
    EXPECT_EQ(third.GetDataSource(), nullptr);
    maker->SetMasterSource(samples, nullptr);
}

}  // namespace testing_support
