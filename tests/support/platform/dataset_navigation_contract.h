#pragma once
// The dataset model's navigation contract: walking, MoveBy, RecNo,
// bookmarks and Refresh over 0, 1 and 100 records with windows of several
// sizes, how the windows of the links follow, reads that fail, and windows
// growing while a record is inserted. Each program instantiates the suites
// with its dataset makers (see dataset_maker.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/dataset/data_source.h"
#include "platform/dataset/database_error.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/numeric_fields.h"
#include "tests/support/platform/dataset_maker.h"
#include "tests/support/platform/recording_data_link.h"

namespace testing_support {

struct WindowCase {
    int buffers;
    int records;
};

inline void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.buffers << " buffers, " << c.records << " records";
}

using NavigationParam = std::tuple<DataSetMakerParam, WindowCase>;

inline std::string NavigationCaseName(const ::testing::TestParamInfo<NavigationParam>& info) {
    const WindowCase& window = std::get<1>(info.param);
    return std::string(std::get<0>(info.param).name) + "Buffers" + std::to_string(window.buffers) +
           "Records" + std::to_string(window.records);
}

inline std::vector<WindowCase> NavigationWindows() {
    return {WindowCase{1, 0},  WindowCase{1, 1},  WindowCase{1, 100},
            WindowCase{3, 0},  WindowCase{3, 1},  WindowCase{3, 100},
            WindowCase{20, 0}, WindowCase{20, 1}, WindowCase{20, 100}};
}

// A dataset of `records` records with IDs 1..n, watched by a link that shows
// `buffers` records at once (a grid of that many rows).
class ContractNavigation : public ::testing::TestWithParam<NavigationParam> {
  protected:
    void SetUp() override {
        ds.Open();
        for (int i = 1; i <= count(); ++i) AppendValues(ds, {i});
        source.SetDataSet(&ds);
        link.SetBufferCount(window().buffers);
        link.SetDataSource(&source);
        ds.First();
    }

    const WindowCase& window() const { return std::get<1>(GetParam()); }
    int count() const { return window().records; }
    int Id() { return ds.FieldByName("ID")->AsInteger(); }

    // The link's window shows consecutive records with the active one at
    // its ActiveRecord row, as a grid painting its rows would read them.
    void ExpectConsistentWindow() {
        ASSERT_LE(link.RecordCount(), window().buffers);
        if (ds.IsEmpty()) {
            EXPECT_EQ(link.RecordCount(), 0);
            return;
        }
        const int active = link.ActiveRecord();
        ASSERT_GE(active, 0);
        ASSERT_LT(active, link.RecordCount());
        const int current = Id();
        for (int row = 0; row < link.RecordCount(); ++row) {
            link.SetActiveRecord(row);
            EXPECT_EQ(Id(), current - active + row) << "row " << row;
        }
        link.SetActiveRecord(active);
        EXPECT_EQ(Id(), current);
        // A window that could show more records does so.
        EXPECT_EQ(link.RecordCount(), std::min(window().buffers, count()));
    }

    std::unique_ptr<DataSetMaker> maker = std::get<0>(GetParam()).make();
    std::unique_ptr<db::TDataSet> owned =
        maker->Make("Numbers", {{"ID", db::TFieldType::ftInteger}});
    db::TDataSet& ds = *owned;
    db::TDataSource source;
    EventLog log;
    RecordingDataLink link{log};
};

TEST_P(ContractNavigation, ForwardWalkVisitsEveryRecord) {
    std::vector<int> ids;
    // Counting and positions are asked through a read-only view as well.
    const db::TDataSet& view = ds;
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.Eof(), count() == 0);
    EXPECT_EQ(ds.IsEmpty(), count() == 0);
    EXPECT_EQ(view.RecordCount(), count());
    while (!ds.Eof()) {
        ExpectConsistentWindow();
        ids.push_back(Id());
        EXPECT_EQ(view.RecNo(), static_cast<int>(ids.size()));
        ds.Next();
    }
    std::vector<int> expected;
    for (int i = 1; i <= count(); ++i) expected.push_back(i);
    EXPECT_EQ(ids, expected);
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), count() == 0 ? -1 : count());  // stays on the last record
    EXPECT_EQ(ds.Bof(), count() == 0);
}

TEST_P(ContractNavigation, BackwardWalkFromLast) {
    ds.Last();
    EXPECT_TRUE(ds.Eof());
    std::vector<int> ids;
    while (!ds.Bof()) {
        ExpectConsistentWindow();
        ids.push_back(Id());
        EXPECT_EQ(ds.RecNo(), count() - static_cast<int>(ids.size()) + 1);
        ds.Prior();
    }
    ASSERT_EQ(static_cast<int>(ids.size()), count());
    for (int i = 0; i < count(); ++i) EXPECT_EQ(ids[static_cast<std::size_t>(i)], count() - i);
    EXPECT_EQ(ds.RecNo(), count() == 0 ? -1 : 1);
}

TEST_P(ContractNavigation, MoveByStopsAtTheEnds) {
    const int moved = ds.MoveBy(50);
    EXPECT_EQ(moved, std::max(0, std::min(50, count() - 1)));
    EXPECT_EQ(ds.Eof(), count() <= 50);
    if (count() > 0) {
        EXPECT_EQ(ds.RecNo(), 1 + moved);
    }
    ExpectConsistentWindow();

    ds.MoveBy(1000);
    EXPECT_TRUE(ds.Eof());
    if (count() > 0) {
        EXPECT_EQ(Id(), count());
    }
    ExpectConsistentWindow();

    ds.MoveBy(-1000);
    EXPECT_TRUE(ds.Bof());
    if (count() > 0) {
        EXPECT_EQ(Id(), 1);
    }
    ExpectConsistentWindow();
}

TEST_P(ContractNavigation, RecNoAssignmentMovesAndClampsToTheLast) {
    ds.SetRecNo(37);
    if (count() == 0) {
        EXPECT_TRUE(ds.Eof());
        EXPECT_EQ(ds.RecNo(), -1);
        return;
    }
    EXPECT_EQ(ds.RecNo(), std::min(37, count()));
    EXPECT_EQ(Id(), std::min(37, count()));
    ExpectConsistentWindow();
    ds.SetRecNo(count() + 10);
    EXPECT_EQ(Id(), count());
    ExpectConsistentWindow();
}

TEST_P(ContractNavigation, BookmarksAndRefreshKeepTheRecord) {
    if (count() == 0) {
        EXPECT_TRUE(ds.GetBookmark().empty());
        ds.Refresh();
        EXPECT_TRUE(ds.IsEmpty());
        return;
    }
    ds.MoveBy(count() / 2);
    const int id = Id();
    const db::TBookmark mark = ds.GetBookmark();
    ASSERT_FALSE(mark.empty());
    EXPECT_TRUE(ds.BookmarkValid(mark));
    ds.Refresh();
    EXPECT_EQ(Id(), id);
    ExpectConsistentWindow();
    ds.First();
    ds.GotoBookmark(mark);
    EXPECT_EQ(Id(), id);
    EXPECT_EQ(ds.RecNo(), id);
    ExpectConsistentWindow();
    const db::TBookmark first = [&] {
        ds.First();
        return ds.GetBookmark();
    }();
    EXPECT_EQ(ds.CompareBookmarks(first, mark), id == 1 ? 0 : -1);
    EXPECT_EQ(ds.CompareBookmarks(db::TBookmark{}, mark), 1);
    EXPECT_EQ(ds.CompareBookmarks(mark, db::TBookmark{}), -1);
}

// Records 1..n of one integer field ID, for the window cases below.
class ContractWindow : public ::testing::TestWithParam<DataSetMakerParam> {
  protected:
    void Fill(int records) {
        ds.Open();
        for (int i = 1; i <= records; ++i) AppendValues(ds, {i});
    }

    std::unique_ptr<DataSetMaker> maker = GetParam().make();
    std::unique_ptr<db::TDataSet> owned =
        maker->Make("Numbers", {{"ID", db::TFieldType::ftInteger}});
    db::TDataSet& ds = *owned;
};

TEST_P(ContractWindow, ScrollsTellTheLinkHowFarItsRowsMoved) {
    Fill(10);
    db::TDataSource source(&ds);
    EventLog log;
    RecordingDataLink grid(log);
    grid.SetBufferCount(3);
    grid.SetDataSource(&source);
    ds.First();
    log.clear();

    ds.Next();  // inside the window: the marker moves, the rows stay
    ds.Next();
    ds.Next();  // beyond the window: the rows move up by one
    EXPECT_EQ(log, (EventLog{"link:check", "link:scrolled(0)", "link:check", "link:scrolled(0)",
                             "link:check", "link:scrolled(1)"}));
    EXPECT_EQ(grid.ActiveRecord(), 2);
    log.clear();
    ds.MoveBy(-3);  // to the top of the window and one beyond
    EXPECT_EQ(log, (EventLog{"link:check", "link:scrolled(-1)"}));
    EXPECT_EQ(grid.ActiveRecord(), 0);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 1);
}

TEST_P(ContractWindow, GrowingTheWindowAtTheEndShowsTheRecordsBefore) {
    Fill(30);
    ds.Last();
    db::TDataSource source(&ds);
    EventLog log;
    RecordingDataLink grid(log);
    grid.SetBufferCount(20);
    grid.SetDataSource(&source);
    EXPECT_EQ(grid.RecordCount(), 20);
    EXPECT_EQ(grid.ActiveRecord(), 19);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 30);
    grid.SetActiveRecord(0);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 11);
    grid.SetActiveRecord(19);
}

TEST_P(ContractWindow, ShrinkingTheWindowKeepsTheActiveRecord) {
    Fill(30);
    db::TDataSource source(&ds);
    EventLog log;
    {
        RecordingDataLink grid(log);
        grid.SetBufferCount(20);
        grid.SetDataSource(&source);
        ds.Last();
        ds.MoveBy(-2);
        EXPECT_EQ(ds.BufferCount(), 20);
    }  // the grid goes away
    EXPECT_EQ(ds.BufferCount(), 1);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 28);
    ds.Next();
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 29);
    ds.Prior();
    ds.Prior();
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 27);
}

TEST_P(ContractWindow, AGrowingWindowLeavesOtherLinksOnTheirRows) {
    Fill(30);
    ds.Last();
    db::TDataSource source(&ds);
    EventLog log;
    RecordingDataLink edit(log, "edit");
    edit.SetBufferCount(3);
    edit.SetDataSource(&source);
    ASSERT_EQ(edit.ActiveRecord(), 2);
    // A grid opened at the last record reads the records before it.
    RecordingDataLink grid(log, "grid");
    grid.SetBufferCount(20);
    grid.SetDataSource(&source);
    ASSERT_EQ(grid.ActiveRecord(), 19);
    // The three-row link still shows 28, 29 and 30 with 30 in its last row.
    EXPECT_EQ(edit.ActiveRecord(), 2);
    EXPECT_EQ(edit.RecordCount(), 3);
    edit.SetActiveRecord(0);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 28);
    edit.SetActiveRecord(2);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 30);
}

TEST_P(ContractWindow, LinksFillTheirRowsWhenRecordsLeaveTheWindow) {
    Fill(6);
    db::TDataSource source(&ds);
    EventLog log;
    RecordingDataLink small(log, "small");
    small.SetBufferCount(3);
    small.SetDataSource(&source);
    auto grid = std::make_unique<RecordingDataLink>(log, "grid");
    grid->SetBufferCount(6);
    grid->SetDataSource(&source);
    auto rows = [&] {
        std::vector<int> ids;
        const int active = small.ActiveRecord();
        for (int row = 0; row < small.RecordCount(); ++row) {
            small.SetActiveRecord(row);
            ids.push_back(ds.FieldByName("ID")->AsInteger());
        }
        small.SetActiveRecord(active);
        return ids;
    };
    ds.Last();
    EXPECT_EQ(rows(), (std::vector<int>{4, 5, 6}));
    ds.Delete();  // the last record goes: the rows take the one before
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 5);
    EXPECT_EQ(rows(), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(small.ActiveRecord(), 2);

    ds.Prior();
    grid.reset();  // the window shrinks to the small link's three rows
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 4);
    EXPECT_EQ(rows(), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(small.ActiveRecord(), 2);
}

// Records 1..6 whose calculated field fails once, for the record with the
// armed ID, as an OnCalcFields handler or an engine read error can fail.
class ContractFailedRead : public ::testing::TestWithParam<DataSetMakerParam> {
  protected:
    void Open(int buffers) {
        ds.AddField<db::TIntegerField>("ID");
        ds.AddField<db::TIntegerField>("Twice", 0, db::TFieldKind::fkCalculated);
        ds.OnCalcFields = [this](db::TDataSet& d) {
            const int id = d.FieldByName("ID")->AsInteger();
            if (id == fail_on) {
                fail_on = 0;
                throw db::EDatabaseError("read failed");
            }
            d.FieldByName("Twice")->SetAsInteger(2 * id);
        };
        ds.Open();
        for (int i = 1; i <= 6; ++i) AppendValues(ds, {i});
        source.SetDataSet(&ds);
        grid.SetBufferCount(buffers);
        grid.SetDataSource(&source);
        ds.First();
    }

    int Id() { return ds.FieldByName("ID")->AsInteger(); }
    std::vector<int> RestForward() {
        std::vector<int> ids;
        for (; !ds.Eof(); ds.Next()) ids.push_back(Id());
        return ids;
    }

    std::unique_ptr<DataSetMaker> maker = GetParam().make();
    std::unique_ptr<db::TDataSet> owned =
        maker->Make("Numbers", {{"ID", db::TFieldType::ftInteger}});
    db::TDataSet& ds = *owned;
    db::TDataSource source;
    EventLog log;
    RecordingDataLink grid{log};
    int fail_on = 0;
};

TEST_P(ContractFailedRead, NextReadsTheRecordThatFailed) {
    Open(1);
    ds.Next();
    fail_on = 3;
    EXPECT_THROW(ds.Next(), db::EDatabaseError);
    EXPECT_EQ(Id(), 2);
    ds.Next();
    EXPECT_EQ(Id(), 3);
    EXPECT_EQ(ds.FieldByName("Twice")->AsInteger(), 6);
    EXPECT_EQ(RestForward(), (std::vector<int>{3, 4, 5, 6}));
}

TEST_P(ContractFailedRead, PriorReadsTheRecordThatFailed) {
    Open(1);
    ds.Last();
    ds.Prior();
    fail_on = 4;
    EXPECT_THROW(ds.Prior(), db::EDatabaseError);
    EXPECT_EQ(Id(), 5);
    ds.Prior();
    EXPECT_EQ(Id(), 4);
    ds.Prior();
    EXPECT_EQ(Id(), 3);
}

TEST_P(ContractFailedRead, FirstThatFailsFillingTheWindowLeavesEveryRecordReachable) {
    Open(3);
    fail_on = 2;
    EXPECT_THROW(ds.First(), db::EDatabaseError);
    EXPECT_FALSE(ds.IsEmpty());
    EXPECT_EQ(Id(), 1);
    EXPECT_EQ(RestForward(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// A second grid attached while a record is being inserted reads the records
// after the new one into its rows; none of them may be left out.
struct GrowWhileInsertCase {
    int first_rows;         // rows of the window before the grid comes
    int moves;              // records moved past before the insert
    std::vector<int> rows;  // what the four-row grid shows (0: the new record)
    std::vector<int> after_post;
};

inline void PrintTo(const GrowWhileInsertCase& c, std::ostream* os) {
    *os << c.first_rows << " rows, " << c.moves << " moved";
}

using GrowWhileInsertParam = std::tuple<DataSetMakerParam, GrowWhileInsertCase>;

class ContractGrowingWindow : public ::testing::TestWithParam<GrowWhileInsertParam> {};

TEST_P(ContractGrowingWindow, ShowsEveryRecordAfterTheNewOne) {
    const GrowWhileInsertCase& c = std::get<1>(GetParam());
    std::unique_ptr<DataSetMaker> maker = std::get<0>(GetParam()).make();
    std::unique_ptr<db::TDataSet> owned =
        maker->Make("Numbers", {{"ID", db::TFieldType::ftInteger}});
    db::TDataSet& ds = *owned;
    ds.Open();
    for (int i = 1; i <= 6; ++i) AppendValues(ds, {i});
    db::TDataSource source(&ds);
    EventLog log;
    RecordingDataLink edit(log, "edit");
    edit.SetBufferCount(c.first_rows);
    edit.SetDataSource(&source);
    ds.First();
    ds.MoveBy(c.moves);
    ds.Insert();
    RecordingDataLink grid(log, "grid");
    grid.SetBufferCount(4);
    grid.SetDataSource(&source);
    std::vector<int> rows;
    const int active = grid.ActiveRecord();
    for (int row = 0; row < grid.RecordCount(); ++row) {
        grid.SetActiveRecord(row);
        rows.push_back(ds.FieldByName("ID")->AsInteger());
    }
    grid.SetActiveRecord(active);
    EXPECT_EQ(rows, c.rows);

    ds.FieldByName("ID")->SetAsInteger(99);
    ds.Post();
    if (const char* why = maker->DesignDifference(Check::kInsertKeepsItsPlace)) GTEST_SKIP() << why;
    std::vector<int> ids;
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName("ID")->AsInteger());
    EXPECT_EQ(ids, c.after_post);
}

inline std::vector<GrowWhileInsertCase> GrowWhileInsertCases() {
    return {// One row: the cursor stands on the record the new one goes before.
            GrowWhileInsertCase{1, 1, {0, 2, 3, 4}, {1, 99, 2, 3, 4, 5, 6}},
            // Two rows on the first: the cursor stands on the second, whose buffer
            // the insert pushes out of the window.
            GrowWhileInsertCase{2, 0, {0, 1, 2, 3}, {99, 1, 2, 3, 4, 5, 6}},
            // Three rows, inserting in the middle row.
            GrowWhileInsertCase{3, 1, {1, 0, 2, 3}, {1, 99, 2, 3, 4, 5, 6}}};
}

inline std::string GrowWhileInsertCaseName(
    const ::testing::TestParamInfo<GrowWhileInsertParam>& info) {
    const GrowWhileInsertCase& c = std::get<1>(info.param);
    return std::string(std::get<0>(info.param).name) + "Rows" + std::to_string(c.first_rows) +
           "Moved" + std::to_string(c.moves);
}

}  // namespace testing_support
