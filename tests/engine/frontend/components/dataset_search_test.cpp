#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/sql/expression.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/dataset.h"
#include "engine/frontend/components/session.h"
#include "engine/frontend/engine_startup.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/database_error.h"
#include "platform/dataset/numeric_fields.h"
#include "platform/dataset/string_fields.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "tests/engine/frontend/components/dataset_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/other_session.h"
#include "tests/support/platform/temp_dir.h"

namespace dataset_search_test {

using testing_support::DataSetDatabase;
using testing_support::Kind;
using testing_support::TestDataSet;
using zeb::TZEBDataType;

// Plan steps as the application filters them.
class DataSetSearch : public ::testing::TestWithParam<Kind> {
  protected:
    DataSetSearch() : db(GetParam()) {
        db.CreateTable("S", {{"ID", TZEBDataType::Integer},
                             {"DEVICE", TZEBDataType::String, 5},
                             {"STEP", TZEBDataType::Integer},
                             {"UseThisStep", TZEBDataType::Logical},
                             {"Datum", TZEBDataType::Date}});
        TestDataSet ds(db, "S");
        ds.Open();
        struct Row {
            const char* device;
            int step;
            bool use;
            int month;
        };
        const Row rows[] = {{"A", 1, true, 1},
                            {"A", 2, false, 2},
                            {"B", 2, true, 3},
                            {"a", 2, true, 4},
                            {"abcde", 3, false, 5}};
        int id = 0;
        for (const Row& row : rows) {
            ds.Append();
            ds.FieldByName("ID")->SetAsInteger(++id);
            ds.FieldByName("DEVICE")->SetAsString(row.device);
            ds.FieldByName("STEP")->SetAsInteger(row.step);
            ds.FieldByName("UseThisStep")->SetAsBoolean(row.use);
            ds.FieldByName("Datum")->SetAsDateTime(rtl::EncodeDate(2024, row.month, 15));
            ds.Post();
        }
    }

    static std::vector<int> Ids(TestDataSet& ds) {
        std::vector<int> ids;
        for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName("ID")->AsInteger());
        return ids;
    }

    DataSetDatabase db;
};

INSTANTIATE_TEST_SUITE_P(Tables, DataSetSearch, ::testing::Values(Kind::Memory, Kind::Disk),
                         testing_support::KindCaseName);

TEST_P(DataSetSearch, FilterTextsOfTheApplication) {
    rtl::ScopedFormatSettings german(rtl::FormatSettings::German());
    struct Case {
        const char* filter;
        std::vector<int> ids;
    };
    const Case cases[] = {
        {"DEVICE='A'and STEP=2", {2}},
        {"DEVICE = 'B'or STEP = 1", {1, 3}},
        {"UseThisStep = 'True'", {1, 3, 4}},
        {"(Datum >= '15.03.2024') and STEP >= 0", {3, 4, 5}},
        {"(STEP >= 2) and (STEP <= 2) and ID >= 0", {2, 3, 4}},
    };
    TestDataSet ds(db, "S");
    ds.Open();
    ds.SetFiltered(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        ds.Last();  // the new filter moves to the first record it shows
        ds.SetFilterText(c.filter);
        ASSERT_FALSE(ds.Eof());
        EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), c.ids.front());
        EXPECT_EQ(ds.RecordCount(), static_cast<int>(c.ids.size()));
        EXPECT_EQ(Ids(ds), c.ids);
    }
    // Unfiltered with the text kept: every record again.
    ds.SetFiltered(false);
    EXPECT_EQ(Ids(ds), (std::vector<int>{1, 2, 3, 4, 5}));
    // Filtered with an empty text and no handler shows everything. The
    // setter named like the getter sets the same text.
    ds.SetFilter("");
    EXPECT_EQ(ds.Filter(), "");
    EXPECT_EQ(ds.FilterText(), "");
    ds.SetFiltered(true);
    EXPECT_EQ(ds.RecordCount(), 5);
    // A text that does not parse fails in the expression compiler.
    EXPECT_THROW(ds.SetFilterText("DEVICE = = 'A'"), zeb::EZEBException);
}

TEST_P(DataSetSearch, FilterHandlerDecidesAndItsFailureGoesToTheApplication) {
    TestDataSet ds(db, "S");
    ds.Open();
    bool fail = false;
    ds.SetOnFilterRecord([&](db::TDataSet& set, bool& accept) {
        const int id = set.FieldByName("ID")->AsInteger();
        accept = id % 2 == 1;
        if (fail && id == 3) throw std::runtime_error("handler failed");
    });
    ds.SetFiltered(true);
    EXPECT_EQ(Ids(ds), (std::vector<int>{1, 3, 5}));

    // The failure neither ends the navigation nor escapes it: the
    // application hears of it, and Accept stays as the handler left it.
    std::vector<std::string> reported;
    db::SetApplicationExceptionHandler([&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            reported.emplace_back(e.what());
        }
    });
    fail = true;
    ds.Refresh();  // asks the handler again for every record
    EXPECT_EQ(Ids(ds), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(ds.RecordCount(), 3);
    db::SetApplicationExceptionHandler(nullptr);
    EXPECT_EQ(ds.State(), db::TDataSetState::dsBrowse);
    ASSERT_FALSE(reported.empty());
    for (const std::string& text : reported) EXPECT_EQ(text, "handler failed");

    // A handler that never sets Accept lets every record through.
    ds.SetOnFilterRecord([](db::TDataSet&, bool&) {});
    EXPECT_EQ(ds.RecordCount(), 5);
}

TEST_P(DataSetSearch, FindNextUsesTheFilterTextWithoutFiltering) {
    TestDataSet ds(db, "S");
    ds.Open();
    ds.SetFilterText("STEP = 2");
    EXPECT_TRUE(ds.FindFirst());
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);
    EXPECT_TRUE(ds.FindNext());
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 3);
    EXPECT_TRUE(ds.FindLast());
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 4);
    EXPECT_FALSE(ds.FindNext());
    EXPECT_FALSE(ds.Filtered());
    EXPECT_EQ(ds.RecordCount(), 5);
}

// The executor's compiled condition restricts the dataset beside its filter.
TEST_P(DataSetSearch, SqlFilterRestrictsTheRecords) {
    TestDataSet ds(db, "S");
    ds.Open();
    ds.SetFilterText("DEVICE = 'A'");
    ds.SetFiltered(true);
    EXPECT_EQ(Ids(ds), (std::vector<int>{1, 2}));
    // Records the filter has already judged are judged again.
    zeb::TZEBExpression condition;
    condition.ParseFilter(ds.Cursor(), "STEP = 2", false, true);
    ds.SetSQLFilter(&condition);
    EXPECT_EQ(ds.RecordCount(), 1);
    ds.SetFiltered(false);
    EXPECT_EQ(Ids(ds), (std::vector<int>{2, 3, 4}));
    ds.SetSQLFilter(nullptr);
    EXPECT_EQ(ds.RecordCount(), 5);
}

// Record numbers and counts are those of the records the filter shows.
TEST_P(DataSetSearch, RecordNumbersCountTheVisibleRecords) {
    TestDataSet ds(db, "S");
    ds.Open();
    ds.SetFilterText("STEP = 2");
    ds.SetFiltered(true);
    int expected = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) EXPECT_EQ(ds.RecNo(), ++expected);
    EXPECT_EQ(expected, 3);
    ds.SetRecNo(2);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 3);
    ds.First();
    const db::TBookmark first = ds.GetBookmark();
    ds.Last();
    EXPECT_EQ(ds.CompareBookmarks(first, ds.GetBookmark()), -1);
}

// The readings' fields from their table and "Device", a lookup of the step's
// DEVICE by the reading's STEPID.
db::TField& AddDeviceLookup(TestDataSet& readings, TestDataSet& steps) {
    readings.FieldDefs().Update();
    for (const auto& def : readings.FieldDefs()) readings.AddField(def->CreateField());
    auto& device = readings.AddField<db::TStringField>("Device", 5, db::TFieldKind::fkLookup);
    device.SetLookupDataSet(&steps);
    device.SetKeyFields("STEPID");
    device.SetLookupKeyFields("ID");
    device.SetLookupResultField("DEVICE");
    return device;
}

// A lookup field of another engine dataset reads its value through Lookup;
// a key without a match leaves it empty.
TEST_P(DataSetSearch, LookupFieldsReadTheirValueFromTheLookupDataSet) {
    db.CreateTable("R", {{"ID", TZEBDataType::Integer}, {"STEPID", TZEBDataType::Integer}});
    TestDataSet steps(db, "S");
    steps.Open();
    TestDataSet readings(db, "R");
    db::TField& device = AddDeviceLookup(readings, steps);
    readings.Open();
    for (int id : {3, 9, 1}) {
        readings.Append();
        readings.FieldByName("STEPID")->SetAsInteger(id);
        readings.Post();
    }
    steps.SetRecNo(4);
    std::vector<std::string> devices;
    for (readings.First(); !readings.Eof(); readings.Next()) devices.push_back(device.AsString());
    EXPECT_EQ(devices, (std::vector<std::string>{"B", "", "A"}));
    EXPECT_EQ(steps.FieldByName("ID")->AsInteger(), 4);
    // A closed lookup dataset gives empty values.
    steps.Close();
    readings.First();
    EXPECT_EQ(device.AsString(), "");
}

// Lookup answers may be kept between calls, but a lookup field shows the
// lookup table as it is when its record is read: after any change of the
// lookup dataset, through it or through another dataset on its table, and
// after a change of its filter or its closing.
struct LookupChange {
    const char* name;
    std::function<void(TestDataSet& steps, TestDataSet& other)> change;
    std::vector<std::string> devices;  // of the readings of steps 3, 9, 1, 3
};

class DataSetLookupCache : public ::testing::TestWithParam<std::tuple<Kind, LookupChange>> {};

TEST_P(DataSetLookupCache, ALookupFieldSeesEveryChangeOfItsLookupTableAtOnce) {
    const auto& [kind, c] = GetParam();
    DataSetDatabase db(kind);
    db.CreateTable("S", {{"ID", TZEBDataType::Integer},
                         {"DEVICE", TZEBDataType::String, 5},
                         {"STEP", TZEBDataType::Integer}});
    db.CreateTable("R", {{"ID", TZEBDataType::Integer}, {"STEPID", TZEBDataType::Integer}});
    TestDataSet steps(db, "S");
    steps.Open();
    for (int id : {1, 2, 3}) {
        steps.Append();
        steps.FieldByName("ID")->SetAsInteger(id);
        steps.FieldByName("DEVICE")->SetAsString(std::string(1, static_cast<char>('A' + id - 1)));
        steps.FieldByName("STEP")->SetAsInteger(id);
        steps.Post();
    }
    TestDataSet readings(db, "R");
    db::TField& device = AddDeviceLookup(readings, steps);
    readings.Open();
    for (int id : {3, 9, 1, 3}) {
        readings.Append();
        readings.FieldByName("STEPID")->SetAsInteger(id);
        readings.Post();
    }
    const auto devices = [&] {
        std::vector<std::string> shown;
        for (readings.First(); !readings.Eof(); readings.Next()) shown.push_back(device.AsString());
        return shown;
    };
    // Twice, so that the second pass may answer from what the first kept.
    ASSERT_EQ(devices(), (std::vector<std::string>{"C", "", "A", "C"}));
    ASSERT_EQ(devices(), (std::vector<std::string>{"C", "", "A", "C"}));
    TestDataSet other(db, "S");
    other.Open();
    c.change(steps, other);
    EXPECT_EQ(devices(), c.devices);
}

const auto kEditStep = [](TestDataSet& dataset, int id, const char* device) {
    ASSERT_TRUE(dataset.Locate("ID", rtl::Variant(id), 0));
    dataset.Edit();
    dataset.FieldByName("DEVICE")->SetAsString(device);
    dataset.Post();
};

const LookupChange kLookupChanges[] = {
    {"PostThroughTheLookupDataSet",
     [](TestDataSet& s, TestDataSet&) { kEditStep(s, 3, "Q"); },
     {"Q", "", "A", "Q"}},
    {"PostThroughAnotherDataSet",
     [](TestDataSet&, TestDataSet& o) { kEditStep(o, 1, "Z"); },
     {"C", "", "Z", "C"}},
    {"EditLeftOpenIsPostedFirst",
     [](TestDataSet& s, TestDataSet&) {
         ASSERT_TRUE(s.Locate("ID", rtl::Variant(1), 0));
         s.Edit();
         s.FieldByName("DEVICE")->SetAsString("E");
     },
     {"C", "", "E", "C"}},
    {"DeleteThroughAnotherDataSet",
     [](TestDataSet&, TestDataSet& o) {
         ASSERT_TRUE(o.Locate("ID", rtl::Variant(3), 0));
         o.Delete();
     },
     {"", "", "A", ""}},
    {"InsertThroughAnotherDataSet",
     [](TestDataSet&, TestDataSet& o) {
         o.Append();
         o.FieldByName("ID")->SetAsInteger(9);
         o.FieldByName("DEVICE")->SetAsString("N");
         o.Post();
     },
     {"C", "N", "A", "C"}},
    {"FilterOfTheLookupDataSet",
     [](TestDataSet& s, TestDataSet&) {
         s.SetFilter("STEP > 1");
         s.SetFiltered(true);
     },
     {"C", "", "", "C"}},
    {"FilterCallbackOfTheLookupDataSet",
     [](TestDataSet& s, TestDataSet&) {
         s.SetOnFilterRecord(
             [](db::TDataSet& d, bool& accept) { accept = d.FieldByName("ID")->AsInteger() != 3; });
         s.SetFiltered(true);
     },
     {"", "", "A", ""}},
    {"ClosedLookupDataSet", [](TestDataSet& s, TestDataSet&) { s.Close(); }, {"", "", "", ""}},
};

INSTANTIATE_TEST_SUITE_P(Changes, DataSetLookupCache,
                         ::testing::Combine(::testing::Values(Kind::Memory, Kind::Disk),
                                            ::testing::ValuesIn(kLookupChanges)),
                         [](const auto& info) {
                             return std::string(
                                        testing_support::KindName(std::get<0>(info.param))) +
                                    std::get<1>(info.param).name;
                         });

// A record being edited shows at each change of one of its fields the
// lookup table as it is then, also where its key did not change. A change
// that leaves the lookup's answer as it stands tells the controls nothing
// about the lookup field.
TEST_P(DataSetSearch, AFieldChangeShowsTheLookupTableAsItIsNow) {
    db.CreateTable("R", {{"ID", TZEBDataType::Integer}, {"STEPID", TZEBDataType::Integer}});
    TestDataSet steps(db, "S");
    steps.Open();
    TestDataSet other(db, "S");
    other.Open();
    TestDataSet readings(db, "R");
    db::TField& device = AddDeviceLookup(readings, steps);
    readings.Open();
    int device_changes = 0;
    db::TDataSource source(&readings);
    source.OnDataChange = [&](db::TDataSource&, db::TField* field) {
        if (field == &device) ++device_changes;
    };
    readings.Append();
    readings.FieldByName("STEPID")->SetAsInteger(3);
    const int after_key = device_changes;
    EXPECT_GE(after_key, 1);
    readings.FieldByName("ID")->SetAsInteger(1);
    ASSERT_EQ(device.AsString(), "B");
    EXPECT_EQ(device_changes, after_key);
    ASSERT_TRUE(other.Locate("ID", rtl::Variant(3), 0));
    other.Edit();
    other.FieldByName("DEVICE")->SetAsString("Q");
    other.Post();
    readings.FieldByName("ID")->SetAsInteger(2);
    EXPECT_EQ(device.AsString(), "Q");
    EXPECT_GT(device_changes, after_key);
    steps.SetFilter("ID <> 3");
    steps.SetFiltered(true);
    readings.FieldByName("ID")->SetAsInteger(3);
    EXPECT_EQ(device.AsString(), "");
    steps.SetFiltered(false);
    readings.FieldByName("ID")->SetAsInteger(4);
    EXPECT_EQ(device.AsString(), "Q");
    readings.Post();
    EXPECT_EQ(device.AsString(), "Q");
}

// New records one after the other, each showing first the answer for its
// empty key (a step whose ID is Null answers "N") and then the one for the
// key it is given (step 3 is "B", 4 is "a"), also after the lookup table
// changed between them.
TEST_P(DataSetSearch, NewRecordsShowTheEmptyKeysAnswerUntilTheirKeyIsSet) {
    db.CreateTable("R", {{"ID", TZEBDataType::Integer}, {"STEPID", TZEBDataType::Integer}});
    TestDataSet steps(db, "S");
    steps.Open();
    steps.Append();
    steps.FieldByName("DEVICE")->SetAsString("N");
    steps.Post();
    TestDataSet readings(db, "R");
    db::TField& device = AddDeviceLookup(readings, steps);
    readings.Open();
    struct Row {
        int step;
        const char* before;                   // after a change of ID alone
        const char* after;                    // after STEPID is set
        const char* renamed_step3 = nullptr;  // step 3's device from now on
    };
    const Row rows[] = {
        {3, "N", "B"}, {4, "N", "a"}, {3, "N", "B", "Q"}, {3, "N", "Q"}, {9, "N", ""}};
    int id = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE("row " + std::to_string(id));
        if (row.renamed_step3 != nullptr) {
            TestDataSet other(db, "S");
            other.Open();
            ASSERT_TRUE(other.Locate("ID", rtl::Variant(3), 0));
            other.Edit();
            other.FieldByName("DEVICE")->SetAsString(row.renamed_step3);
            other.Post();
        }
        readings.Append();
        readings.FieldByName("ID")->SetAsInteger(++id);
        EXPECT_EQ(device.AsString(), row.before);
        readings.FieldByName("STEPID")->SetAsInteger(row.step);
        EXPECT_EQ(device.AsString(), row.renamed_step3 != nullptr ? row.renamed_step3 : row.after);
        readings.FieldByName("ID")->SetAsInteger(100 + id);
        EXPECT_EQ(device.AsString(), row.renamed_step3 != nullptr ? row.renamed_step3 : row.after);
        readings.Post();
    }
}

// A reading being edited with two lookups on the steps: "Device" by its one
// key STEPID (S.ID), "Step" (the step's ID) by its two keys DEV;STEPNO
// (S.DEVICE;STEP). The stored reading has STEPID 3, DEV "A", STEPNO 2
// (Device "B", Step 2).
// After its preparation each case makes its changes, counting what the
// controls hear of each lookup field: a lookup follows a change of any of
// its keys and of nothing else, which leaves its value and looks up nothing.
TEST_P(DataSetSearch, AFieldChangeLooksUpOnlyWhatItIsAKeyOf) {
    using Step = std::function<void(TestDataSet&)>;
    const auto set = [](const char* name, rtl::Variant value) -> Step {
        return [name, value](TestDataSet& r) { r.FieldByName(name)->SetAsVariant(value); };
    };
    const auto steps_of = [](std::vector<Step> list) -> Step {
        return [list](TestDataSet& r) {
            for (const Step& step : list) step(r);
        };
    };
    const Step edit = [](TestDataSet& r) { r.Edit(); };
    struct Case {
        const char* name;
        Step prepare;
        Step change;
        const char* device;
        int step_id;  // 0: empty
        int device_changes;
        int step_id_changes;
    };
    const Case cases[] = {
        {"unrelated field", edit, set("NOTE", rtl::Variant("y")), "B", 2, 0, 0},
        {"unrelated fields in a row", steps_of({edit, set("NOTE", rtl::Variant("y"))}),
         steps_of({set("NOTE", rtl::Variant("z")), set("ID", rtl::Variant(7))}), "B", 2, 0, 0},
        {"the one key", steps_of({edit, set("NOTE", rtl::Variant("y"))}),
         set("STEPID", rtl::Variant(1)), "A", 2, 1, 0},
        {"first of two keys", steps_of({edit, set("NOTE", rtl::Variant("y"))}),
         set("DEV", rtl::Variant("B")), "B", 3, 0, 1},
        {"second of two keys", steps_of({edit, set("NOTE", rtl::Variant("y"))}),
         set("STEPNO", rtl::Variant(1)), "B", 1, 0, 1},
        {"unrelated fields after the keys",
         steps_of({edit, set("STEPID", rtl::Variant(1)), set("DEV", rtl::Variant("a"))}),
         steps_of({set("NOTE", rtl::Variant("y")), set("NOTE", rtl::Variant("z"))}), "A", 4, 0, 0},
        {"new record",
         steps_of({[](TestDataSet& r) { r.Append(); }, set("NOTE", rtl::Variant("n"))}),
         steps_of({set("STEPID", rtl::Variant(5)), set("NOTE", rtl::Variant("o")),
                   set("DEV", rtl::Variant("abcde")), set("STEPNO", rtl::Variant(3)),
                   set("NOTE", rtl::Variant("p"))}),
         "abcde", 5, 1, 2},
        {"after a cancel",
         steps_of({edit, set("STEPID", rtl::Variant(1)), [](TestDataSet& r) { r.Cancel(); }, edit,
                   set("NOTE", rtl::Variant("y"))}),
         set("NOTE", rtl::Variant("z")), "B", 2, 0, 0},
        // A value written into the lookup field goes at the next change.
        {"written lookup value",
         steps_of({edit, set("NOTE", rtl::Variant("y")), set("Device", rtl::Variant("Z"))}),
         set("NOTE", rtl::Variant("z")), "B", 2, 1, 0},
    };
    TestDataSet steps(db, "S");
    steps.Open();
    int table = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "R" + std::to_string(++table);
        db.CreateTable(name, {{"ID", TZEBDataType::Integer},
                              {"STEPID", TZEBDataType::Integer},
                              {"DEV", TZEBDataType::String, 5},
                              {"STEPNO", TZEBDataType::Integer},
                              {"NOTE", TZEBDataType::String, 10}});
        TestDataSet readings(db, name);
        db::TField& device = AddDeviceLookup(readings, steps);
        auto& step_id = readings.AddField<db::TIntegerField>("Step", 0, db::TFieldKind::fkLookup);
        step_id.SetLookupDataSet(&steps);
        step_id.SetKeyFields("DEV;STEPNO");
        step_id.SetLookupKeyFields("DEVICE;STEP");
        step_id.SetLookupResultField("ID");
        readings.Open();
        readings.Append();
        for (const auto& [field, value] :
             {std::pair{"ID", rtl::Variant(1)}, std::pair{"STEPID", rtl::Variant(3)},
              std::pair{"DEV", rtl::Variant("A")}, std::pair{"STEPNO", rtl::Variant(2)},
              std::pair{"NOTE", rtl::Variant("x")}})
            readings.FieldByName(field)->SetAsVariant(value);
        readings.Post();
        ASSERT_EQ(device.AsString(), "B");
        ASSERT_EQ(step_id.AsInteger(), 2);
        c.prepare(readings);
        int device_changes = 0;
        int step_id_changes = 0;
        db::TDataSource source(&readings);
        source.OnDataChange = [&](db::TDataSource&, db::TField* field) {
            device_changes += field == &device ? 1 : 0;
            step_id_changes += field == &step_id ? 1 : 0;
        };
        c.change(readings);
        EXPECT_EQ(device.AsString(), c.device);
        if (c.step_id == 0) {
            EXPECT_TRUE(step_id.IsNull());
        } else {
            EXPECT_EQ(step_id.AsInteger(), c.step_id);
        }
        EXPECT_EQ(device_changes, c.device_changes);
        EXPECT_EQ(step_id_changes, c.step_id_changes);
        readings.Post();
        EXPECT_EQ(device.AsString(), c.device);
        if (c.step_id != 0) {
            EXPECT_EQ(step_id.AsInteger(), c.step_id);
        }
    }
}

// The steps S (1 "A", 2 "B", 3 "C") and the readings R of steps 3, 9, 1, 3
// with a lookup field "Device" on S, in the file of a database component.
struct LookupFile {
    explicit LookupFile(const std::string& database)
        : steps(database, "S"), readings(database, "R") {}

    static void Fill(TestDataSet& steps, TestDataSet& readings) {
        steps.Open();
        for (int id : {1, 2, 3}) {
            steps.Append();
            steps.FieldByName("ID")->SetAsInteger(id);
            steps.FieldByName("DEVICE")->SetAsString(
                std::string(1, static_cast<char>('A' + id - 1)));
            steps.Post();
        }
        readings.Open();
        for (int id : {3, 9, 1, 3}) {
            readings.Append();
            readings.FieldByName("STEPID")->SetAsInteger(id);
            readings.Post();
        }
    }
    void OpenWithLookup() {
        steps.Open();
        device = &AddDeviceLookup(readings, steps);
        readings.Open();
    }
    std::vector<std::string> Devices() {
        std::vector<std::string> shown;
        for (readings.First(); !readings.Eof(); readings.Next())
            shown.push_back(device->AsString());
        return shown;
    }

    TestDataSet steps;
    TestDataSet readings;
    db::TField* device = nullptr;
};

const std::vector<std::string> kDevicesAsFilled = {"C", "", "A", "C"};

// Another session of this program on the file changes the lookup table in
// transactions: at every step the lookup field shows what a dataset opened
// anew shows, a commit and a rollback included, whatever the readings' own
// table commits meanwhile.
TEST(DataSetLookupCacheSharing, ALookupFieldFollowsAnotherConnectionsCommit) {
    DataSetDatabase db(Kind::Disk);
    db.CreateTable("S", {{"ID", TZEBDataType::Integer}, {"DEVICE", TZEBDataType::String, 5}});
    db.CreateTable("R", {{"ID", TZEBDataType::Integer}, {"STEPID", TZEBDataType::Integer}});
    {
        TestDataSet steps(db, "S");
        TestDataSet readings(db, "R");
        LookupFile::Fill(steps, readings);
    }
    LookupFile station(db.DatabaseName());
    station.OpenWithLookup();
    // Another session of this program on the file, with its own transactions.
    zeb::TZEBSession other_session;
    zeb::TZEBDatabase other;
    zeb::TZEBQuery other_sql;
    testing_support::OpenOtherSession(other_session, other, other_sql, "LookupOther",
                                      db.Component()->DatabaseFileName());
    const auto other_exec = [&](const std::string& text) {
        other_sql.SQL().SetText(text);
        other_sql.ExecSQL();
    };
    const auto post_reading = [&] {
        station.readings.Append();
        station.readings.FieldByName("STEPID")->SetAsInteger(7);
        station.readings.Post();
        station.readings.Delete();
    };

    // What a dataset opened anew shows: nothing kept from before.
    const auto fresh = [&] {
        LookupFile anew(db.DatabaseName());
        anew.OpenWithLookup();
        return anew.Devices();
    };
    const std::vector<std::string> changed = {"Q", "", "A", "Q"};

    ASSERT_EQ(station.Devices(), kDevicesAsFilled);
    ASSERT_EQ(station.Devices(), kDevicesAsFilled);
    other.StartTransaction();
    other_exec("UPDATE S SET DEVICE = 'Q' WHERE ID = 3");
    EXPECT_EQ(station.Devices(), fresh()) << "in the other's transaction";
    post_reading();
    EXPECT_EQ(station.Devices(), fresh()) << "after a reading posted meanwhile";
    other.Commit(true);
    EXPECT_EQ(station.Devices(), changed);
    post_reading();
    EXPECT_EQ(station.Devices(), changed);

    other.StartTransaction();
    other_exec("UPDATE S SET DEVICE = 'Z' WHERE ID = 1");
    EXPECT_EQ(station.Devices(), fresh()) << "in the other's transaction";
    other.Rollback();
    EXPECT_EQ(station.Devices(), changed);
    other_exec("UPDATE S SET DEVICE = 'Y' WHERE ID = 1");
    EXPECT_EQ(station.Devices(), (std::vector<std::string>{"Q", "", "Y", "Q"}));
    other_sql.Disconnect();
    other.Close();
}

// A second program opens the file the station writes (and may only read
// it): what its lookup fields show follows the station's commits.
TEST(DataSetLookupCacheSharing, ALookupFieldOfAReadingProgramFollowsTheWritersCommit) {
    zeb::StartupEngine();
    testing_support::TempDir dir;
    const std::string path = dir.File("station.zeb");
    const auto name_database = [&](zeb::TZEBDatabase& database, const std::string& name) {
        database.SetName(name);
        database.SetDatabaseName(name);
        database.SetDatabaseFileName(path);
    };
    int to_child[2];
    int to_parent[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(to_parent), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(to_child[1]);
        close(to_parent[0]);
        int code = 0;
        try {
            zeb::TZEBDatabase writer;
            name_database(writer, "station");
            writer.CreateDatabase();
            writer.Open();
            zeb::TZEBQuery sql;
            sql.SetDatabaseName("station");
            for (const char* text : {"CREATE TABLE S (ID INTEGER, DEVICE VARCHAR(5))",
                                     "CREATE TABLE R (ID INTEGER, STEPID INTEGER)"}) {
                sql.SQL().SetText(text);
                sql.ExecSQL();
            }
            {
                TestDataSet steps("station", "S");
                TestDataSet readings("station", "R");
                LookupFile::Fill(steps, readings);
            }
            char byte = 1;
            if (write(to_parent[1], &byte, 1) != 1) _exit(3);
            if (read(to_child[0], &byte, 1) != 1) _exit(4);
            sql.SQL().SetText("UPDATE S SET DEVICE = 'Q' WHERE ID = 3");
            sql.ExecSQL();
            if (write(to_parent[1], &byte, 1) != 1) _exit(3);
            if (read(to_child[0], &byte, 1) != 1) _exit(4);
            sql.Disconnect();
            writer.Close();
        } catch (...) {
            code = 1;
        }
        _exit(code);
    }
    close(to_child[0]);
    close(to_parent[1]);
    char byte = 0;
    ASSERT_EQ(read(to_parent[0], &byte, 1), 1);
    {
        zeb::TZEBDatabase reader;
        name_database(reader, "reader");
        reader.Open();
        LookupFile second("reader");
        second.OpenWithLookup();
        const auto device_of_step_3 = [&] {
            return second.steps.Lookup("ID", rtl::Variant(3), "DEVICE").AsString();
        };
        EXPECT_EQ(second.Devices(), kDevicesAsFilled);
        EXPECT_EQ(second.Devices(), kDevicesAsFilled);
        EXPECT_EQ(device_of_step_3(), "C");
        EXPECT_EQ(device_of_step_3(), "C");
        ASSERT_EQ(write(to_child[1], &byte, 1), 1);
        ASSERT_EQ(read(to_parent[0], &byte, 1), 1);
        // Asked first, before anything else of the file is read again.
        EXPECT_EQ(device_of_step_3(), "Q");
        EXPECT_EQ(second.Devices(), (std::vector<std::string>{"Q", "", "A", "Q"}));
        second.readings.Close();
        second.steps.Close();
        reader.Close();
    }
    ASSERT_EQ(write(to_child[1], &byte, 1), 1);
    close(to_child[1]);
    close(to_parent[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_P(DataSetSearch, LocateFindsATimeOfDayByADateTimeKey) {
    // A time alone is a TDateTime of the day 0 (1899-12-30); the key is
    // compared as a time of day, as the field holds it.
    db.CreateTable("Times", {{"ID", TZEBDataType::Integer}, {"Zeit", TZEBDataType::Time}});
    TestDataSet ds(db, "Times");
    ds.Open();
    for (int hour : {8, 10, 12}) {
        ds.Append();
        ds.FieldByName("ID")->SetAsInteger(hour);
        ds.FieldByName("Zeit")->SetAsDateTime(rtl::EncodeTime(hour, 11, 12, 0));
        ds.Post();
    }
    EXPECT_TRUE(ds.Locate("Zeit", rtl::Variant::FromDate(rtl::EncodeTime(10, 11, 12, 0)), 0));
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 10);
    ds.Last();
    const rtl::Variant own = ds.FieldByName("Zeit")->AsVariant();
    ds.First();
    EXPECT_TRUE(ds.Locate("Zeit", own, 0));
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 12);
    EXPECT_FALSE(ds.Locate("Zeit", rtl::Variant::FromDate(rtl::EncodeTime(10, 11, 13, 0)), 0));
    EXPECT_EQ(
        ds.Lookup("Zeit", rtl::Variant::FromDate(rtl::EncodeTime(8, 11, 12, 0)), "ID").AsInteger(),
        8);
}

TEST_P(DataSetSearch, LocateAndLookup) {
    TestDataSet ds(db, "S");
    ds.Open();
    EXPECT_TRUE(ds.Locate("device", rtl::Variant("B"), 0));
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 3);
    EXPECT_TRUE(ds.Locate("DEVICE", rtl::Variant("a"), 0));
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 4);
    EXPECT_TRUE(ds.Locate("DEVICE", rtl::Variant("ABC"),
                          db::Option(db::TLocateOption::loCaseInsensitive) |
                              db::Option(db::TLocateOption::loPartialKey)));
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 5);
    // Not found: the dataset stays where it is.
    EXPECT_FALSE(ds.Locate("DEVICE", rtl::Variant("ABC"), 0));
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 5);
    EXPECT_TRUE(ds.Locate("DEVICE;STEP", rtl::VarArrayOf({rtl::Variant("A"), rtl::Variant(2)}), 0));
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);

    // Lookup reads without moving.
    EXPECT_EQ(ds.Lookup("ID", rtl::Variant(3), "DEVICE").AsString(), "B");
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);
    EXPECT_TRUE(ds.Lookup("ID", rtl::Variant(99), "DEVICE").IsNull());
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);
    ds.Next();
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 3);

    ds.Close();
    std::string message;
    EXPECT_EQ(
        testing_support::EngineErrorCode([&] { ds.Locate("ID", rtl::Variant(1), 0); }, &message),
        10271);
    EXPECT_EQ(message, "Cannot perform LOCATE on a closed dataset - Native error: 10271");
    EXPECT_EQ(testing_support::EngineErrorCode([&] { ds.Lookup("ID", rtl::Variant(1), "DEVICE"); },
                                               &message),
              10271);
    EXPECT_EQ(message, "Cannot perform LOCATE on a closed dataset - Native error: 10271");
}

}  // namespace dataset_search_test
