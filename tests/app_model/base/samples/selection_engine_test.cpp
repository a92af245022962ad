// What the engine does with the texts and numbers of the sample selection:
// a sample number compared with the number 0, and the sample numbers
// (MainID) handed out again after the samples table was emptied.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/variant.h"
#include "tests/app_model/base/station_file.h"

namespace {

using db::TFieldType;
using rtl::Variant;
using testing_support::StationFile;

std::vector<std::string> Shown(db::TDataSet& samples, const std::string& filter) {
    samples.SetFilterText(filter);
    samples.SetFiltered(true);
    std::vector<std::string> shown;
    for (samples.First(); !samples.Eof(); samples.Next())
        shown.push_back(samples.FieldByName("SkalaID")->AsString());
    return shown;
}

class SelectionEngine : public ::testing::Test {
  protected:
    SelectionEngine() {
        file.Create("skalen",
                    {{"MainID", TFieldType::ftAutoInc}, {"SkalaID", TFieldType::ftString, 50}},
                    {{"idxPrimaryKey", "MainID", db::Option(db::TIndexOption::ixPrimary)},
                     {"ISkalaID", "SkalaID;MainID"}});
    }
    void Add(const std::vector<std::string>& numbers) {
        std::vector<std::vector<Variant>> rows;
        for (const std::string& n : numbers) rows.push_back({Variant::Empty(), Variant(n)});
        file.Fill("skalen", rows);
    }
    StationFile file{"standard.zeb"};
};

TEST_F(SelectionEngine, ANumberComparedWithZeroComparesAsText) {
    Add({"A-17", "-1", "#5", "", " 5", "007", "12", "0", "x"});
    auto samples = file.Table("skalen", "ISkalaID");
    samples->Open();
    EXPECT_EQ(Shown(*samples, "SkalaID >= 0"),
              (std::vector<std::string>{"0", "007", "12", "A-17", "x"}));
    EXPECT_EQ(Shown(*samples, "MainID >= 0").size(), 9u);
}

// Numbers of deleted samples are not handed out again while the table
// lives; emptying it starts them from 1, so rows keyed by an old sample's
// number would belong to the next sample made.
TEST_F(SelectionEngine, OnlyEmptyingTheSamplesHandsTheirNumbersOutAgain) {
    Add({"1", "2", "3"});
    auto samples = file.Table("skalen", "idxPrimaryKey");
    samples->Open();
    samples->Last();
    EXPECT_EQ(samples->FieldByName("MainID")->AsInteger(), 3);
    samples->Delete();
    samples->Close();
    Add({"4"});
    samples->Open();
    samples->Last();
    EXPECT_EQ(samples->FieldByName("MainID")->AsInteger(), 4);
    samples->Close();

    samples->SetExclusive(true);
    samples->EmptyTable();
    samples->SetExclusive(false);
    Add({"neu"});
    samples->Open();
    ASSERT_EQ(samples->RecordCount(), 1);
    EXPECT_EQ(samples->FieldByName("MainID")->AsInteger(), 1);
}

}  // namespace
