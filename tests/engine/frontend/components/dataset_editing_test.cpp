#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/data_types.h"
#include "engine/core/zeb_exception.h"
#include "engine/core/zeb_variant.h"
#include "engine/frontend/components/dataset.h"
#include "engine/frontend/components/engine_error.h"
#include "platform/dataset/database_error.h"
#include "platform/rtl/date_time.h"
#include "tests/engine/frontend/components/dataset_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"

namespace dataset_editing_test {

using testing_support::DataSetDatabase;
using testing_support::Kind;
using testing_support::TestDataSet;
using zeb::TZEBDataType;

std::vector<std::string> Names(TestDataSet& ds) {
    std::vector<std::string> names;
    for (ds.First(); !ds.Eof(); ds.Next()) names.push_back(ds.FieldByName("NAME")->AsString());
    return names;
}

class DataSetEditing : public ::testing::TestWithParam<Kind> {
  protected:
    DataSetEditing() : db(GetParam()) {
        db.CreateTable("T", {{"ID", TZEBDataType::Integer}, {"NAME", TZEBDataType::String, 20}});
    }

    void Add(TestDataSet& ds, int id, const std::string& name) {
        ds.Append();
        ds.FieldByName("ID")->SetAsInteger(id);
        ds.FieldByName("NAME")->SetAsString(name);
        ds.Post();
    }

    DataSetDatabase db;
};

INSTANTIATE_TEST_SUITE_P(Tables, DataSetEditing, ::testing::Values(Kind::Memory, Kind::Disk),
                         testing_support::KindCaseName);

TEST_P(DataSetEditing, InsertEditPostCancelAndDeleteReachTheTable) {
    TestDataSet ds(db, "T");
    ds.Open();
    Add(ds, 1, "a");
    Add(ds, 2, "b");
    Add(ds, 3, "c");
    EXPECT_EQ(Names(ds), (std::vector<std::string>{"a", "b", "c"}));

    ds.SetRecNo(2);
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("B");
    EXPECT_EQ(ds.FieldByName("NAME")->OldValue().AsString(), "b");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "B");

    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("lost");
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "B");

    ds.Insert();
    ds.FieldByName("NAME")->SetAsString("never");
    ds.Cancel();
    EXPECT_EQ(ds.RecordCount(), 3);

    // Deleting makes the following record current.
    ds.SetRecNo(2);
    ds.Delete();
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "c");
    EXPECT_EQ(Names(ds), (std::vector<std::string>{"a", "c"}));

    // What was posted is in the table for a dataset opened afresh.
    TestDataSet other(db, "T");
    other.Open();
    EXPECT_EQ(Names(other), (std::vector<std::string>{"a", "c"}));
}

// A post the cursor refuses raises the engine error with its code and text;
// the dataset stays in edit state with the record as it was, so that the
// user can post again.
TEST_P(DataSetEditing, RefusedPostRaisesTheEngineErrorAndKeepsTheEdit) {
    TestDataSet ds(db, "T");
    ds.Open();
    Add(ds, 1, "a");
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("A");
    ds.Scripted().post_code = -4;
    ds.Scripted().once = true;
    int error_events = 0;
    ds.OnPostError = [&](db::TDataSet&, db::EDatabaseError& error, db::TDataAction& action) {
        ++error_events;
        EXPECT_NE(dynamic_cast<zeb::EZEBEngineError*>(&error), nullptr);
        action = db::TDataAction::daFail;
    };
    try {
        ds.Post();
        ADD_FAILURE() << "no error";
    } catch (const zeb::EZEBEngineError& error) {
        EXPECT_EQ(error.ErrorCode(), -4);
        EXPECT_EQ(error.Message(),
                  "Quendril Engine Error # -4 Error updating record - record was modified by "
                  "other process");
    }
    EXPECT_EQ(error_events, 1);
    EXPECT_EQ(ds.State(), db::TDataSetState::dsEdit);
    EXPECT_EQ(ds.FieldByName("NAME")->OldValue().AsString(), "a");
    ds.Post();
    EXPECT_EQ(ds.State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(Names(ds), (std::vector<std::string>{"A"}));
}

// The insert-record road raises every code the cursor reports: a locked
// table or a refused constraint stores nothing either.
TEST_P(DataSetEditing, AddRecordRaisesEveryRefusal) {
    struct Case {
        std::int32_t code;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {-13, "", "Quendril Engine Error # -13 Table is locked"},
        {-8, "Constraint CHK failed", "Quendril Engine Error # -8 Constraint CHK failed"},
        {-1, "", "Error adding record"},
    };
    TestDataSet ds(db, "T");
    ds.Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ds.Append();
        ds.FieldByName("ID")->SetAsInteger(7);
        ds.Scripted().post_code = c.code;
        ds.Scripted().post_text = c.text;
        std::string message;
        try {
            ds.AddActiveRecord();
        } catch (const db::EDatabaseError& error) {
            message = error.Message();
            const auto* engine = dynamic_cast<const zeb::EZEBEngineError*>(&error);
            EXPECT_EQ(engine != nullptr, c.code != -1);
        }
        EXPECT_EQ(message.substr(0, std::string(c.message).size()), c.message);
        ds.Scripted().post_code = 0;
        ds.Cancel();
    }
    ds.Append();
    ds.FieldByName("ID")->SetAsInteger(8);
    ds.AddActiveRecord();
    ds.Cancel();
    ds.Refresh();
    EXPECT_EQ(ds.RecordCount(), 1);
}

TEST_P(DataSetEditing, ReadOnlyDataSetRefusesChangesBeforeTheCursor) {
    {
        TestDataSet writer(db, "T");
        writer.Open();
        Add(writer, 1, "a");
    }
    TestDataSet ds(db, "T");
    ds.SetReadOnly(true);
    ds.Open();
    EXPECT_THROW(ds.Edit(), db::EDatabaseError);
    EXPECT_EQ(ds.State(), db::TDataSetState::dsBrowse);
    EXPECT_THROW(ds.Append(), db::EDatabaseError);
    EXPECT_EQ(testing_support::EngineErrorCode([&] { ds.Delete(); }), 10069);
    EXPECT_EQ(ds.RecordCount(), 1);
    std::string message;
    EXPECT_EQ(
        testing_support::EngineErrorCode(
            [&] { ds.CreateBlobStream(*ds.FieldByName("NAME"), db::TBlobStreamMode::bmWrite); },
            &message),
        10107);
}

// ---- Dates and times ---------------------------------------------------------------------------

class DataSetDateTime : public ::testing::TestWithParam<Kind> {
  protected:
    DataSetDateTime() : db(GetParam()) {
        db.CreateTable("DT", {{"ID", TZEBDataType::Integer},
                              {"D", TZEBDataType::Date},
                              {"T", TZEBDataType::Time},
                              {"DT", TZEBDataType::DateTime},
                              {"TS", TZEBDataType::TimeStamp}});
    }

    // The engine's stored form of visible field N of the active record.
    zeb::TZEBVariant Stored(TestDataSet& ds, int field_no) {
        zeb::TZEBVariant value;
        ds.ReadFieldValue(value, field_no, false);
        return value;
    }

    DataSetDatabase db;
};

INSTANTIATE_TEST_SUITE_P(Tables, DataSetDateTime, ::testing::Values(Kind::Memory, Kind::Disk),
                         testing_support::KindCaseName);

TEST_P(DataSetDateTime, ValuesKeepTheirEngineFormAndComeBackExactly) {
    const double day_1850 = rtl::EncodeDate(1850, 6, 15);
    const std::int32_t day_number_1850 = zeb::PackDate(day_1850);
    const rtl::TDateTime before_1900 = zeb::UnpackDateTime(day_number_1850, 37800000);  // 10:30
    const rtl::TDateTime modern = rtl::EncodeDate(2024, 2, 29) + rtl::EncodeTime(23, 59, 59, 999);
    struct Case {
        const char* name;
        rtl::TDateTime value;
        zeb::TZEBDateTime stored;
    };
    const Case cases[] = {
        {"noon",
         rtl::EncodeDate(2001, 1, 1) + rtl::EncodeTime(12, 0, 0, 0),
         {zeb::PackDate(rtl::EncodeDate(2001, 1, 1)), 43200000}},
        {"before 1899-12-30", before_1900, {day_number_1850, 37800000}},
        {"last millisecond of a leap day",
         modern,
         {zeb::PackDate(rtl::EncodeDate(2024, 2, 29)), 86399999}},
    };
    TestDataSet ds(db, "DT");
    ds.Open();
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ds.Append();
        ds.FieldByName("ID")->SetAsInteger(++id);
        ds.FieldByName("D")->SetAsDateTime(c.value);
        ds.FieldByName("T")->SetAsDateTime(c.value);
        ds.FieldByName("DT")->SetAsDateTime(c.value);
        ds.FieldByName("TS")->SetAsDateTime(c.value);
        ds.Post();
        ASSERT_EQ(ds.FieldByName("ID")->AsInteger(), id);
        EXPECT_EQ(Stored(ds, 1).GetAsDateNumber(), c.stored.Date);
        EXPECT_EQ(Stored(ds, 2).GetAsTimeNumber(), c.stored.Time);
        EXPECT_EQ(Stored(ds, 3).GetAsDateTimeRecord(), c.stored);
        EXPECT_EQ(Stored(ds, 4).GetAsDateTimeRecord(), c.stored);
        EXPECT_EQ(ds.FieldByName("DT")->AsDateTime(), c.value);
        EXPECT_EQ(ds.FieldByName("TS")->AsDateTime(), c.value);
        EXPECT_EQ(zeb::PackDate(ds.FieldByName("D")->AsDateTime()), c.stored.Date);
        EXPECT_EQ(zeb::PackTime(ds.FieldByName("T")->AsDateTime()), c.stored.Time);
    }
}

// The native date-time form counts milliseconds; half a millisecond rounds
// to the even one when it is stored.
TEST_P(DataSetDateTime, HalfMillisecondsRoundToEven) {
    TestDataSet ds(db, "DT");
    ds.Open();
    const std::int32_t day = zeb::PackDate(rtl::EncodeDate(1700, 3, 1));
    const struct {
        double ms;
        std::int32_t stored;
    } cases[] = {{2.5, 2}, {3.5, 4}, {86399999.5, 0}};
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        ds.Append();
        ds.FieldByName("ID")->SetAsInteger(++id);
        const double native = static_cast<double>(day) * 86400000.0 + c.ms;
        ds.FieldByName("DT")->SetData(&native);
        ds.Post();
        const zeb::TZEBDateTime stored = Stored(ds, 3).GetAsDateTimeRecord();
        EXPECT_EQ(stored.Time, c.stored);
        // A day's last half millisecond rounds into the next day.
        EXPECT_EQ(stored.Date, c.stored == 0 ? day + 1 : day);
    }
}

// Deletes in a row in record order, over several record pages: after each
// one the record that followed it is current, also where the deleted record
// was the first or the last of its page, and the walk keeps every other row.
TEST_P(DataSetEditing, DeletesInARowMakeTheFollowingRecordCurrentAcrossPages) {
    TestDataSet ds(db, "T");
    ds.Open();
    constexpr int kRows = 600;
    for (int i = 0; i < kRows; ++i) Add(ds, i, "n" + std::to_string(i));
    std::vector<std::string> kept;
    for (ds.First(); !ds.Eof();) {
        const int id = ds.FieldByName("ID")->AsInteger();
        if (id % 3 != 1) {
            kept.push_back(ds.FieldByName("NAME")->AsString());
            ds.Next();
            continue;
        }
        ds.Delete();
        if (id + 1 < kRows) {
            ASSERT_FALSE(ds.Eof()) << id;
            ASSERT_EQ(ds.FieldByName("ID")->AsInteger(), id + 1) << id;
        }
    }
    EXPECT_EQ(Names(ds), kept);
    EXPECT_EQ(ds.RecordCount(), static_cast<int>(kept.size()));
}

// A walk in record order that deletes as it goes reads on from what it read
// ahead: whichever records go (the first, the last, every other one, runs
// that span record pages, all), each delete makes the following record
// current, and the table holds what is left, for this dataset and for
// another one that stood in the middle of the table meanwhile.
TEST_P(DataSetEditing, DeletesDuringAWalkLeaveTheFollowingRecordsAsStored) {
    constexpr int kRows = 600;
    struct Pattern {
        const char* name;
        bool (*goes)(int id);
    };
    const Pattern patterns[] = {
        {"first and last", [](int id) { return id == 0 || id == kRows - 1; }},
        {"every other", [](int id) { return id % 2 == 0; }},
        {"runs of 70", [](int id) { return (id / 70) % 2 == 1; }},
        {"all", [](int) { return true; }},
    };
    int table = 0;
    for (const Pattern& pattern : patterns) {
        SCOPED_TRACE(pattern.name);
        const std::string name = "W" + std::to_string(table++);
        db.CreateTable(name, {{"ID", TZEBDataType::Integer}, {"NAME", TZEBDataType::String, 20}});
        TestDataSet ds(db, name);
        ds.Open();
        for (int i = 0; i < kRows; ++i) Add(ds, i, "n" + std::to_string(i));
        TestDataSet other(db, name);
        other.Open();
        for (other.First(); other.FieldByName("ID")->AsInteger() < kRows / 2;) other.Next();
        std::vector<std::string> kept;
        for (int i = 0; i < kRows; ++i)
            if (!pattern.goes(i)) kept.push_back("n" + std::to_string(i));
        for (ds.First(); !ds.Eof();) {
            const int id = ds.FieldByName("ID")->AsInteger();
            if (!pattern.goes(id)) {
                ds.Next();
                continue;
            }
            ds.Delete();
            // (The last record gone, the dataset stands on the one before.)
            if (id + 1 < kRows) {
                ASSERT_EQ(ds.FieldByName("ID")->AsInteger(), id + 1) << id;
            }
        }
        EXPECT_EQ(Names(ds), kept);
        EXPECT_EQ(ds.RecordCount(), static_cast<int>(kept.size()));
        EXPECT_EQ(Names(other), kept);
    }
}

}  // namespace dataset_editing_test

namespace dataset_editing_test {

// After a post the inserted record shows as the table stores it (the read
// after the post may copy it from the buffer it was posted from): its
// values, its place among the others, a later edit and delete; a record the
// filter hides does not stay current.
TEST_P(DataSetEditing, AnInsertedRecordShowsAsStored) {
    TestDataSet ds(db, "T");
    ds.Open();
    Add(ds, 1, "a");
    ds.Append();
    ds.FieldByName("ID")->SetAsInteger(2);
    // A longer text first: what is left of it behind the shorter one must
    // not make the shown record differ from the stored one.
    ds.FieldByName("NAME")->SetAsString("a much longer name");
    ds.FieldByName("NAME")->SetAsString("b");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "b");
    const db::TBookmark posted = ds.GetBookmark();
    ds.Prior();
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "a");
    ds.GotoBookmark(posted);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("B");
    ds.Post();
    Add(ds, 3, "c");
    ds.Delete();
    EXPECT_EQ(Names(ds), (std::vector<std::string>{"a", "B"}));

    ds.SetFilterText("ID > 10");
    ds.SetFiltered(true);
    Add(ds, 11, "shown");
    Add(ds, 4, "hidden");
    EXPECT_NE(ds.FieldByName("NAME")->AsString(), "hidden");
    EXPECT_EQ(Names(ds), (std::vector<std::string>{"shown"}));
    ds.SetFiltered(false);
    EXPECT_EQ(Names(ds), (std::vector<std::string>{"a", "B", "shown", "hidden"}));
}

// A walk reads records ahead; a delete still checks the record against the
// table as it is: one that another dataset changed meanwhile is refused and
// kept, whatever order the walk takes, and the walk's next delete goes on.
TEST_P(DataSetEditing, AWalksDeleteOfARecordChangedMeanwhileIsRefused) {
    zeb::TZEBIndexDefs indexes;
    testing_support::AddIndexDef(indexes, "ByName", {"NAME"});
    db.CreateTable("C", {{"ID", TZEBDataType::Integer}, {"NAME", TZEBDataType::String, 20}},
                   indexes);
    for (const char* index : {"", "ByName"}) {
        SCOPED_TRACE(index);
        TestDataSet ds(db, "C");
        ds.index_name = index;
        ds.Open();
        for (ds.First(); !ds.Eof();) ds.Delete();
        for (int i = 0; i < 200; ++i) Add(ds, i, "n" + std::to_string(1000 + i));
        ds.First();
        for (int i = 0; i < 5; ++i) ds.Next();
        const std::string name = ds.FieldByName("NAME")->AsString();
        ASSERT_EQ(name, "n1005");
        TestDataSet other(db, "C");
        other.Open();
        for (other.First(); other.FieldByName("NAME")->AsString() != name;) other.Next();
        other.Edit();
        other.FieldByName("ID")->SetAsInteger(-5);
        other.Post();
        bool refused = false;
        try {
            ds.Delete();
        } catch (...) {
            refused = true;
        }
        EXPECT_TRUE(refused);
        other.Close();
        ds.Refresh();
        ds.First();
        for (int i = 0; i < 6; ++i) ds.Next();
        ds.Delete();
        std::vector<int> ids;
        for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName("ID")->AsInteger());
        ASSERT_EQ(ids.size(), 199u);
        EXPECT_EQ(ids[5], -5);
        EXPECT_EQ(ids[6], 7);
    }
}

// The same walk in the order of an index, ascending or descending, over
// names in another order than the records': each delete makes the record
// that follows it in the index current, none is skipped or met twice, and
// what is left keeps the index's order.
TEST_P(DataSetEditing, DeletesDuringAWalkInIndexOrderLeaveTheFollowingRecordsAsStored) {
    constexpr int kRows = 600;
    zeb::TZEBIndexDefs indexes;
    testing_support::AddIndexDef(indexes, "ByName", {"NAME"});
    testing_support::AddIndexDef(indexes, "ByNameDown", {"NAME"});
    indexes[1].GetColumn(0).Descending = true;
    const auto name_of = [](int id) {
        char name[16];
        std::snprintf(name, sizeof name, "n%04d", (id * 263) % kRows);
        return std::string(name);
    };
    struct Pattern {
        const char* name;
        bool (*goes)(int position);  // by position in the index's order
    };
    const Pattern patterns[] = {
        {"first and last", [](int at) { return at == 0 || at == kRows - 1; }},
        {"every third", [](int at) { return at % 3 == 0; }},
        {"runs of 70", [](int at) { return (at / 70) % 2 == 1; }},
        {"all", [](int) { return true; }},
    };
    int table = 0;
    for (const char* index : {"ByName", "ByNameDown"}) {
        for (const Pattern& pattern : patterns) {
            SCOPED_TRACE(std::string(index) + ", " + pattern.name);
            const std::string name = "X" + std::to_string(table++);
            db.CreateTable(
                name, {{"ID", TZEBDataType::Integer}, {"NAME", TZEBDataType::String, 20}}, indexes);
            TestDataSet ds(db, name);
            ds.index_name = index;
            ds.Open();
            for (int i = 0; i < kRows; ++i) Add(ds, i, name_of(i));
            std::vector<std::string> ordered;
            for (int i = 0; i < kRows; ++i) ordered.push_back(name_of(i));
            std::sort(ordered.begin(), ordered.end());
            if (index == std::string("ByNameDown")) std::reverse(ordered.begin(), ordered.end());
            ASSERT_EQ(Names(ds), ordered);
            std::vector<std::string> kept;
            for (int at = 0; at < kRows; ++at)
                if (!pattern.goes(at)) kept.push_back(ordered[static_cast<std::size_t>(at)]);
            int at = 0;
            for (ds.First(); !ds.Eof();) {
                ASSERT_LT(at, kRows);
                ASSERT_EQ(ds.FieldByName("NAME")->AsString(), ordered[static_cast<std::size_t>(at)])
                    << at;
                if (!pattern.goes(at)) {
                    ++at;
                    ds.Next();
                    continue;
                }
                ds.Delete();
                ++at;
                // (The last record gone, the dataset stands on the one before.)
                if (at == kRows) break;
            }
            EXPECT_EQ(at, kRows);
            EXPECT_EQ(Names(ds), kept);
            EXPECT_EQ(ds.RecordCount(), static_cast<int>(kept.size()));
        }
    }
}

// Deleting a record between two others makes the following record (in the
// current order) current; deleting the last leaves the dataset at its end.
TEST_P(DataSetEditing, DeleteMakesTheFollowingRecordCurrent) {
    zeb::TZEBIndexDefs indexes;
    testing_support::AddIndexDef(indexes, "ByName", {"NAME"});
    db.CreateTable("I", {{"ID", TZEBDataType::Integer}, {"NAME", TZEBDataType::String, 20}},
                   indexes);
    for (const char* index : {"", "ByName"}) {
        SCOPED_TRACE(index);
        TestDataSet ds(db, "I");
        ds.index_name = index;
        ds.Open();
        for (ds.First(); !ds.Eof();) ds.Delete();
        for (const char* name : {"d", "b", "c", "a"}) Add(ds, 1, name);
        const std::vector<std::string> order = std::string(index).empty()
                                                   ? std::vector<std::string>{"d", "b", "c", "a"}
                                                   : std::vector<std::string>{"a", "b", "c", "d"};
        ASSERT_EQ(Names(ds), order);
        EXPECT_EQ(ds.FieldByName("NAME")->IsIndexField(), !order.empty() && index[0] != '\0');
        EXPECT_FALSE(ds.FieldByName("ID")->IsIndexField());
        ds.SetRecNo(2);
        ds.Delete();
        EXPECT_EQ(ds.FieldByName("NAME")->AsString(), order[2]);
        ds.Last();
        ds.Delete();
        EXPECT_EQ(ds.FieldByName("NAME")->AsString(), order[2]);
        EXPECT_EQ(ds.RecordCount(), 2);
    }
}

}  // namespace dataset_editing_test

namespace dataset_editing_test {

// Every engine type travels through the platform's native form and back,
// whatever the widths of the two forms (a BYTE in a 16-bit word, a CARDINAL
// in 64 bits, SINGLE and EXTENDED as double).
TEST(DataSetFieldTypes, ValuesOfEveryTypeComeBackAsWritten) {
    struct Case {
        const char* name;
        TZEBDataType type;
        std::int32_t size;
        rtl::Variant value;
        std::string text;
    };
    const Case cases[] = {
        {"SHORTINT", TZEBDataType::ShortInt, 0, rtl::Variant(-100), "-100"},
        {"SMALLINT", TZEBDataType::SmallInt, 0, rtl::Variant(-30000), "-30000"},
        {"BYTE", TZEBDataType::Byte, 0, rtl::Variant(255), "255"},
        {"WORD", TZEBDataType::Word, 0, rtl::Variant(65535), "65535"},
        {"INTEGER", TZEBDataType::Integer, 0, rtl::Variant(-2000000000), "-2000000000"},
        {"CARDINAL", TZEBDataType::Cardinal, 0, rtl::Variant(std::int64_t{4000000000}),
         "4000000000"},
        {"LARGEINT", TZEBDataType::LargeInt, 0, rtl::Variant(std::int64_t{-9000000000000}),
         "-9000000000000"},
        {"SINGLE", TZEBDataType::Single, 0, rtl::Variant(0.5), "0.5"},
        {"FLOAT", TZEBDataType::Float, 0, rtl::Variant(1234.5678), "1234.5678"},
        {"EXTENDED", TZEBDataType::Extended, 0, rtl::Variant(-2.25), "-2.25"},
        {"LOGICAL", TZEBDataType::Logical, 0, rtl::Variant(true), "True"},
        {"CHAR", TZEBDataType::Char, 4, rtl::Variant("abcd"), "abcd"},
        {"STRING", TZEBDataType::String, 8, rtl::Variant("Prüfung"), "Prüfung"},
        {"GUID", TZEBDataType::Guid, 38, rtl::Variant("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"),
         "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
    };
    DataSetDatabase db(Kind::Memory);
    int table = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "Types" + std::to_string(++table);
        db.CreateTable(name, {{"ID", TZEBDataType::Integer}, {"F", c.type, c.size}});
        {
            TestDataSet ds(db, name);
            ds.Open();
            ds.Append();
            ds.FieldByName("ID")->SetAsInteger(1);
            ds.FieldByName("F")->SetAsVariant(c.value);
            ds.Post();
        }
        TestDataSet ds(db, name);
        ds.Open();
        EXPECT_EQ(ds.FieldByName("F")->AsString(), c.text);
        EXPECT_FALSE(ds.FieldByName("F")->IsNull());
    }
}

}  // namespace dataset_editing_test

namespace dataset_editing_test {

// Two datasets on one table: a record changed or deleted by the other
// between Edit and Post is refused with the engine's code, and the edit
// stays for the user to cancel.
TEST_P(DataSetEditing, PostOfARecordTheOtherDataSetChangedIsRefused) {
    TestDataSet first(db, "T");
    TestDataSet second(db, "T");
    first.Open();
    Add(first, 1, "a");
    Add(first, 2, "b");
    second.Open();
    first.First();
    second.First();
    first.Edit();
    first.FieldByName("NAME")->SetAsString("mine");
    second.Edit();
    second.FieldByName("NAME")->SetAsString("theirs");
    second.Post();
    try {
        first.Post();
        ADD_FAILURE() << "no error";
    } catch (const zeb::EZEBEngineError& error) {
        EXPECT_EQ(error.ErrorCode(), -4);
    }
    EXPECT_EQ(first.State(), db::TDataSetState::dsEdit);
    first.Cancel();
    first.Refresh();
    EXPECT_EQ(first.FieldByName("NAME")->AsString(), "theirs");

    second.Last();
    first.Last();
    first.Edit();
    second.Delete();
    first.FieldByName("NAME")->SetAsString("gone");
    try {
        first.Post();
        ADD_FAILURE() << "no error";
    } catch (const zeb::EZEBEngineError& error) {
        EXPECT_EQ(error.ErrorCode(), -6);
    }
    first.Cancel();
    EXPECT_EQ(first.RecordCount(), 1);
}

}  // namespace dataset_editing_test

namespace dataset_editing_test {

// On a file shared in multi-user mode, Edit takes the record lock: a record
// another connection is editing is refused with -12 after the lock's
// rounds, and the dataset stays browsing.
TEST(DataSetMultiUser, EditOfARecordAnotherConnectionEditsIsRefused) {
    testing_support::FakeEnvironment env;
    testing_support::LocalDatabase local(Kind::Disk, true, env.environment);
    auto creator = local.Connect("A");
    local
        .Create(*creator, "T", {{"ID", TZEBDataType::Integer}, {"NAME", TZEBDataType::String, 20}})
        ->CloseTable();
    zeb::StartupEngine();
    zeb::TZEBDatabase database;
    database.SetName("Shared");
    database.SetDatabaseName("shared");
    database.SetDatabaseFileName(local.path());
    database.MultiUser = true;
    database.SetEnvironment(env.environment);
    {
        TestDataSet ds("shared", "T");
        ds.Open();
        ds.Append();
        ds.FieldByName("ID")->SetAsInteger(1);
        ds.FieldByName("NAME")->SetAsString("one");
        ds.Post();

        // Connection B edits the record.
        auto other_session = local.Connect("B");
        auto other = local.Open(*other_session, "T");
        void* buffer = other->AllocRecordBuffer();
        other->CurrentRecordBuffer = buffer;
        other->First();
        ASSERT_EQ(other->GetRecord(db::TGetMode::gmNext), db::TGetResult::grOK);
        zeb::StoreRecordId(static_cast<std::uint8_t*>(buffer) + other->RecordIDOffset,
                           other->CurrentRecordID);
        other->Edit();
        ASSERT_EQ(other->LastErrorCode, 0);

        try {
            ds.Edit();
            ADD_FAILURE() << "no error";
        } catch (const zeb::EZEBEngineError& error) {
            EXPECT_EQ(error.ErrorCode(), -12);
            EXPECT_EQ(error.Message().rfind("Quendril Engine Error # -12 ", 0), 0u);
        }
        EXPECT_EQ(ds.State(), db::TDataSetState::dsBrowse);

        other->Cancel(false);
        other->FreeRecordBuffer(buffer);
        other->CloseTable();
        ds.Edit();
        ds.FieldByName("NAME")->SetAsString("eins");
        ds.Post();
        EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "eins");
    }
    database.Close();
}

}  // namespace dataset_editing_test
