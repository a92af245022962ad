// The dataset model's contract cases (navigation, windows, calculated and
// lookup fields, master-detail, filters and searches, data links, the order
// of events) run over the table component, on a MEMORY table and on a disk
// table: the same cases the model's own tests run over the array dataset.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/frontend/components/table.h"
#include "platform/dataset/data_source.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/platform/dataset_calc_lookup_contract.h"
#include "tests/support/platform/dataset_data_link_contract.h"
#include "tests/support/platform/dataset_event_contract.h"
#include "tests/support/platform/dataset_filter_search_contract.h"
#include "tests/support/platform/dataset_maker.h"
#include "tests/support/platform/dataset_master_detail_contract.h"
#include "tests/support/platform/dataset_navigation_contract.h"
#include "tests/support/platform/recording_data_link.h"

namespace testing_support {

// Each dataset a table of its own, created with the fields asked for and an
// index for each order; the tables go with the maker.
class TableMaker final : public DataSetMaker {
  public:
    // The kind picks a MEMORY or a disk database for every table this maker creates.
    explicit TableMaker(Kind kind) : db_(kind) {}

    // For each contract check where the table behaves differently from the array dataset, gives
    // the text that explains how. Any other value falls through to nullptr.
    const char* DesignDifference(Check check) const override {
        switch (check) {
            case Check::kFilterAskedOncePerRecord:
                return "the cursor asks the filter handler on every scan it makes (First reads "
                       "forward, then back for the window), so a failing record is reported "
                       "once per scan";
            case Check::kUnknownFieldIsDatabaseError:
                return "Locate hands its key field names to the cursor, which refuses an "
                       "unknown one with EZEBException 30115";
            case Check::kBinaryTextOrder:
                return "index keys compare text in the user's locale (lower case first), "
                       "not by bytes";
            case Check::kInsertKeepsItsPlace:
                return "a table without an index shows its records in physical order, where "
                       "a posted record goes to the end";
        }
        return nullptr;
    }

    // Builds and creates the table but leaves it closed. The component's Name is set to the
    // requested name, while the stored table name comes from MakeTable.
    std::unique_ptr<db::TDataSet> Make(const std::string& name,
                                       const std::vector<FieldSpec>& fields,
                                       const std::vector<std::string>& orders) override {
        std::unique_ptr<zeb::TZEBTable> table = db_.MakeTable(name);
        table->SetName(name);
        for (const FieldSpec& field : fields)
            table->FieldDefs().Add(field.name, field.type, field.size);
        // Orders become indexes I1, I2, ... in the order given: {"ID", "Name;ID"} gives I1 on ID
        // and I2 on Name;ID.
        for (std::size_t i = 0; i < orders.size(); ++i)
            table->IndexDefs().Add("I" + std::to_string(i + 1), orders[i]);
        table->CreateTable();
        return table;
    }
    void SetIndexFieldNames(db::TDataSet& ds, const std::string& names) override {
        Table(ds).SetIndexFieldNames(names);
    }
    void SetMasterSource(db::TDataSet& ds, db::TDataSource* source) override {
        Table(ds).SetMasterSource(source);
    }
    void SetMasterFields(db::TDataSet& ds, const std::string& names) override {
        Table(ds).SetMasterFields(names);
    }
    // Counts through a second, fresh component on the same stored table, so the count does not
    // depend on the current state of ds.
    int StoredRowCount(db::TDataSet& ds) override {
        zeb::TZEBTable all;
        all.SetDatabaseName(db_.DatabaseName());
        all.SetTableName(Table(ds).TableName());
        all.Open();
        return all.RecordCount();
    }

  private:
    // The cast relies on every dataset handed to this maker having come from Make, which always
    // builds a TZEBTable.
    static zeb::TZEBTable& Table(db::TDataSet& ds) { return static_cast<zeb::TZEBTable&>(ds); }

    TableDatabase db_;
};

// The factory makes a new maker, and so a new database, each time a test calls it.
DataSetMakerParam MemoryTableMaker() {
    return {"MemoryTable",
            [] { return std::unique_ptr<DataSetMaker>(new TableMaker(Kind::Memory)); }};
}

DataSetMakerParam DiskTableMaker() {
    return {"DiskTable", [] { return std::unique_ptr<DataSetMaker>(new TableMaker(Kind::Disk)); }};
}

// Every contract suite below runs once with the memory maker and once with the disk maker.
const auto kTableMakers = ::testing::Values(MemoryTableMaker(), DiskTableMaker());

// The navigation and growing-window suites also combine each maker with every case from their own
// case lists.
INSTANTIATE_TEST_SUITE_P(Tables, ContractNavigation,
                         ::testing::Combine(kTableMakers, ::testing::ValuesIn(NavigationWindows())),
                         NavigationCaseName);
INSTANTIATE_TEST_SUITE_P(Tables, ContractWindow, kTableMakers, MakerCaseName);
INSTANTIATE_TEST_SUITE_P(Tables, ContractFailedRead, kTableMakers, MakerCaseName);
INSTANTIATE_TEST_SUITE_P(Tables, ContractGrowingWindow,
                         ::testing::Combine(kTableMakers,
                                            ::testing::ValuesIn(GrowWhileInsertCases())),
                         GrowWhileInsertCaseName);
INSTANTIATE_TEST_SUITE_P(Tables, ContractCalcLookup, kTableMakers, MakerCaseName);
INSTANTIATE_TEST_SUITE_P(Tables, ContractMasterDetail, kTableMakers, MakerCaseName);
INSTANTIATE_TEST_SUITE_P(Tables, ContractFilterSearch, kTableMakers, MakerCaseName);
INSTANTIATE_TEST_SUITE_P(Tables, ContractDataLinks, kTableMakers, MakerCaseName);

// The event order of the editing and navigation operations, each case on the
// second of the records (1, a), (2, b), (3, c).
class ContractTableEvents : public ::testing::TestWithParam<DataSetMakerParam> {};

INSTANTIATE_TEST_SUITE_P(Tables, ContractTableEvents, kTableMakers, MakerCaseName);

// Each case gets a new maker and a table with three records, with the cursor on the second record
// and an optional prepare step. The log is then cleared, so only the events that act causes are
// compared.
TEST_P(ContractTableEvents, EventsComeInThePlatformsOrder) {
    for (const DataSetEventCase& c : DataSetEventCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DataSetMaker> maker = GetParam().make();
        std::unique_ptr<db::TDataSet> ds = maker->Make(
            "Events", {{"ID", db::TFieldType::ftInteger}, {"Name", db::TFieldType::ftString, 20}});
        ds->Open();
        // The ID is the letter's place in the alphabet: a gives 1, b 2, c 3.
        for (const char* name : {"a", "b", "c"})
            AppendValues(*ds, {static_cast<int>(name[0] - 'a' + 1), name});
        db::TDataSource source(ds.get());
        EventLog log;
        RecordingDataLink link(log);
        link.SetDataSource(&source);
        // The log collects the link's notices, the data source's state changes and the dataset's
        // own events in one sequence.
        RecordStateChanges(source, log);
        RecordDataSetEvents(*ds, log);
        ds->First();
        ds->Next();
        if (c.prepare) c.prepare(*ds);
        log.clear();
        c.act(*ds);
        EXPECT_EQ(log, c.expected);
        // The link is detached before the next case builds a new dataset and source.
        link.SetDataSource(nullptr);
    }
}

}  // namespace testing_support
