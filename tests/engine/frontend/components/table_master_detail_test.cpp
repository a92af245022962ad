// TZEBTable master-detail: a detail shaped like the station's series table
// (StatMat: MainID, Lnr) follows its samples (skalen: MainID), over a MEMORY
// and a disk database.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/frontend/components/table.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/database_error.h"
#include "tests/engine/frontend/components/table_database_fixture.h"

namespace table_master_detail_test {

using db::TFieldType;
using db::TIndexOption;
using testing_support::Kind;
using testing_support::TableDatabase;
using zeb::TZEBTable;

// Parameterized fixture: each test runs once per Kind, memory and disk. It builds skalen with
// three samples and StatMat with five series, then links StatMat to skalen through source.
class MasterDetail : public ::testing::TestWithParam<Kind> {
  protected:
    MasterDetail() : db(GetParam()) {
        samples = db.MakeTable("skalen");
        samples->FieldDefs().Add("MainID", TFieldType::ftAutoInc);
        samples->FieldDefs().Add("Name", TFieldType::ftString, 20);
        samples->IndexDefs().Add("IMainID", "MainID", db::Option(TIndexOption::ixPrimary));
        // Samples A, B and C are posted in that order, so their autoinc MainIDs are 1, 2 and 3.
        samples->CreateTable();

        series = db.MakeTable("StatMat");
        series->FieldDefs().Add("Lnr", TFieldType::ftAutoInc);
        series->FieldDefs().Add("MainID", TFieldType::ftFloat);  // the schema keeps it as float
        series->FieldDefs().Add("Nr", TFieldType::ftInteger);
        series->IndexDefs().Add("ILnr", "Lnr", db::Option(TIndexOption::ixPrimary));
        // IMain leads with MainID, the field the link matches on, and then sorts by Nr inside one
        // sample.
        series->IndexDefs().Add("IMain", "MainID;Nr");
        series->CreateTable();

        samples->Open();
        for (const char* name : {"A", "B", "C"}) {
            samples->Append();
            samples->FieldByName("Name")->SetAsString(name);
            samples->Post();
        }
        series->Open();
        // The rows are posted out of order on purpose. Sample 1 gets Nr 3, 1, 2 and sample 2 gets
        // Nr 1, 2, so only the index gives {1, 2, 3} for sample 1. Lnr takes 1..5 in posting
        // order.
        for (const auto& [main_id, nr] :
             std::vector<std::pair<double, int>>{{2, 1}, {1, 3}, {1, 1}, {2, 2}, {1, 2}}) {
            series->Append();
            series->FieldByName("MainID")->SetAsFloat(main_id);
            series->FieldByName("Nr")->SetAsInteger(nr);
            series->Post();
        }
        // The table is closed while the index name, master source and master fields are set, then
        // opened again with the link in place.
        series->Close();

        source.SetDataSet(samples.get());
        series->SetIndexName("IMain");
        series->SetMasterSource(&source);
        series->SetMasterFields("MainID");
        series->Open();
        // This puts the master on A (MainID 1), so every test starts with a three-record detail
        // range.
        samples->First();
    }
    // source is declared last, so it is destroyed before series. The link is removed here so
    // series does not keep a pointer to a destroyed source.
    ~MasterDetail() override {
        series->Close();
        series->SetMasterSource(nullptr);
    }

    // Collects Nr in index order within the current range. It ends on First, so callers get a
    // known position back.
    std::vector<int> Numbers() {
        std::vector<int> numbers;
        for (series->First(); !series->Eof(); series->Next())
            numbers.push_back(series->FieldByName("Nr")->AsInteger());
        series->First();
        return numbers;
    }

    TableDatabase db;
    std::unique_ptr<TZEBTable> samples;
    std::unique_ptr<TZEBTable> series;
    db::TDataSource source;
};

INSTANTIATE_TEST_SUITE_P(Tables, MasterDetail, ::testing::Values(Kind::Memory, Kind::Disk),
                         testing_support::KindCaseName);

TEST_P(MasterDetail, ScrollingTheMasterRerangesTheDetail) {
    EXPECT_EQ(series->RecordCount(), 3);
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3}));
    series->Last();
    // B has MainID 2: the range becomes Nr 1 and 2. The detail is placed on the first record of
    // that range even though it stood on Last before.
    samples->Next();
    EXPECT_EQ(series->RecordCount(), 2);
    EXPECT_EQ(series->RecNo(), 1);  // on the first record of the new range
    EXPECT_EQ(series->FieldByName("Nr")->AsInteger(), 1);
    EXPECT_EQ(series->FieldByName("MainID")->AsFloat(), 2.0);
    // C has no series, so the range is empty.
    samples->Next();
    EXPECT_EQ(series->RecordCount(), 0);
    EXPECT_TRUE(series->Eof());
    samples->First();
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3}));
    // Searches stay within the range.
    EXPECT_FALSE(series->Locate("MainID", rtl::Variant(2.0), 0));
    EXPECT_TRUE(series->Locate("nr", rtl::Variant(3), 0));
    EXPECT_EQ(series->RecNo(), 3);

    // Without master fields the detail shows everything.
    series->SetMasterFields("");
    EXPECT_EQ(series->RecordCount(), 5);
    series->SetMasterFields("MainID");
    EXPECT_EQ(series->RecordCount(), 3);
    // Reopening keeps the link.
    series->Close();
    series->Open();
    EXPECT_EQ(series->RecordCount(), 3);
}

TEST_P(MasterDetail, ANewDetailRecordCarriesTheMasterKeyBeforeOnNewRecord) {
    samples->Last();  // C, no series yet
    ASSERT_TRUE(series->IsEmpty());
    double seen = -1;
    // The handler records the MainID the new record already holds. With the master on C this is 3,
    // which shows the key is filled in before OnNewRecord runs.
    series->OnNewRecord = [&seen](db::TDataSet& dataset) {
        seen = dataset.FieldByName("MainID")->AsFloat();
        dataset.FieldByName("Nr")->SetAsInteger(1);
    };
    series->Append();
    EXPECT_EQ(seen, 3.0);
    series->Post();
    EXPECT_EQ(series->RecordCount(), 1);
    // Edit of the empty range of B... of a master with rows: insert again.
    series->Append();
    series->FieldByName("Nr")->SetAsInteger(2);
    series->Post();
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2}));
    samples->First();
    EXPECT_EQ(series->RecordCount(), 3);
    samples->Last();
    EXPECT_EQ(series->RecordCount(), 2);
    // The five fixture rows used Lnr 1..5; the two appends here took 6 and 7.
    EXPECT_EQ(series->GetLastAutoincValue("Lnr"), 7);
}

TEST_P(MasterDetail, RefusesACircularLinkAndFollowsTheMasterClosing) {
    db::TDataSource detail_source;
    detail_source.SetDataSet(series.get());
    // series already follows samples, so making samples follow series would close a loop. The link
    // is refused and samples keeps no master source.
    EXPECT_THROW(samples->SetMasterSource(&detail_source), db::EDatabaseError);
    EXPECT_EQ(samples->MasterSource(), nullptr);

    // With the master closed, the detail shows all 5 series. Reopening the master brings A's range
    // of 3 back.
    samples->Close();  // master disabled: the range goes
    EXPECT_EQ(series->RecordCount(), 5);
    samples->Open();
    EXPECT_EQ(series->RecordCount(), 3);
}

}  // namespace table_master_detail_test
