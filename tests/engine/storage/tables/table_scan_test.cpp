#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/constraint_defs.h"
#include "engine/core/error_codes.h"
#include "engine/core/memory_manager.h"
#include "engine/core/sql/expression.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/index.h"
#include "engine/storage/tables/record_buffer_hooks.h"
#include "engine/storage/tables/scan_planner.h"
#include "engine/storage/tables/scan_walk.h"
#include "engine/storage/tables/table_data.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/table_fixture.h"
#include "tests/support/platform/trials.h"

namespace zeb {
namespace {

using testing_support::Int;
using testing_support::Null;
using testing_support::TableFixture;
using testing_support::Text;

using Ids = std::vector<TZEBRecordID>;

std::vector<testing_support::FakeField> Fields() {
    return {{"ID", TZEBDataType::Integer},
            {"X", TZEBDataType::Integer},
            {"Y", TZEBDataType::Integer},
            {"S", TZEBDataType::String, 10}};
}

std::int32_t AddIndex(TableFixture& t, const std::string& name,
                      const std::vector<std::string>& fields, bool descending = false,
                      bool no_case = false) {
    TZEBIndexDef definition;
    definition.SetName(name);
    definition.SetColumnCount(static_cast<std::int32_t>(fields.size()));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        TZEBIndexColumn& column = definition.GetColumn(static_cast<std::int32_t>(i));
        column.FieldName = fields[i];
        column.Descending = descending;
        column.CaseInsensitive = no_case;
    }
    const std::int32_t id = t.table->AddIndex(definition, &t.cursor);
    t.table->CommitChanges(t.session.SessionID, false);
    return id;
}

// A table with a cursor ready to navigate, and the plain model of what the
// cursor must see: every live record in the cursor's order, tested one by one.
class ScanTable {
  public:
    ScanTable() : t(Fields()) {
        InstallExpressionHooks();
        InstallStorageHooks();
    }

    void Insert(int id, int x, int y, const std::string& s) {
        t.Insert({{"ID", Int(id)},
                  {"X", x < 0 ? Null() : Int(x)},
                  {"Y", y < 0 ? Null() : Int(y)},
                  {"S", s.empty() ? Null() : Text(s)}});
    }

    // The cursor at BOF with its own record buffer, in the order of index_id.
    TZEBCursor& Ready(std::int32_t index_id) {
        TZEBCursor& c = t.cursor;
        c.CurrentRecordBuffer = t.cursor.NewRecord();
        c.IndexID = index_id;
        c.Bof = true;
        c.Eof = false;
        c.ResetRecordBitmap();
        return c;
    }

    void SetFilter(const std::string& text, bool partial = false) {
        t.cursor.FilterExpression = MakeErased<TZEBExpression>();
        t.cursor.FilterExpression->ParseFilter(&t.cursor, text, false, partial);
        t.cursor.ResetRecordBitmap();
    }

    Ids Forward() {
        TZEBCursor& c = t.cursor;
        c.Bof = true;
        c.Eof = false;
        Ids ids;
        while (t.table->GetRecord(c, TZEBGetMode::Next) == TZEBNavigationResult::Found) {
            ids.push_back(c.CurrentRecordID);
            if (ids.size() > 10000) break;
        }
        return ids;
    }

    Ids Backward() {
        TZEBCursor& c = t.cursor;
        c.Bof = false;
        c.Eof = true;
        Ids ids;
        while (t.table->GetRecord(c, TZEBGetMode::Prior) == TZEBNavigationResult::Found) {
            ids.insert(ids.begin(), c.CurrentRecordID);
            if (ids.size() > 10000) break;
        }
        return ids;
    }

    // Every live record in the order of index_id (physical order for -1).
    Ids Order(std::int32_t index_id) {
        if (index_id != -1) return t.IndexOrder(index_id);
        Ids ids;
        for (const auto& [id, bytes] : t.test_table->Records().Records()) ids.push_back(id);
        return ids;
    }

    // The stored record in a buffer of its own.
    MemBlock Read(const TZEBRecordID& id) {
        MemBlock buffer(t.cursor.RecordBufferSize, true);
        TZEBRecordNavigation read;
        read.RecordId = id;
        read.RecordBuffer = buffer.get();
        t.table->RecordManager()->GetRecord(kSystemSessionId, read);
        return buffer;
    }

    std::int32_t Field(const void* record, const std::string& name) {
        std::int32_t value = 0;
        if (!t.cursor.GetFieldData(t.cursor.FieldNumber(name), &value, record)) return -1;
        return value;
    }

    TableFixture t;
};

// ---- Faults of the scan planning -----------------------------------------------------------

class ScanFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 8; ++i) table.Insert(i, i, i % 3, "");
    }

    std::vector<int> XOf(const Ids& ids) {
        std::vector<int> xs;
        for (const TZEBRecordID& id : ids) xs.push_back(table.Field(table.Read(id).get(), "X"));
        return xs;
    }

    ScanTable table;
};

TEST_F(ScanFaults, ColumnOnTheRightIsMirrored) {
    AddIndex(table.t, "IX", {"X"});
    table.Ready(-1);
    table.SetFilter("5 < X");
    EXPECT_EQ(XOf(table.Forward()), (std::vector<int>{6, 7}));
    table.SetFilter("5 >= X AND 2 < X");
    EXPECT_EQ(XOf(table.Forward()), (std::vector<int>{3, 4, 5}));
}

TEST_F(ScanFaults, ValueTheColumnCannotHoldKeepsTheRecordCheck) {
    AddIndex(table.t, "IX", {"X"});
    table.Ready(-1);
    table.SetFilter("X >= 2.5 AND X < 5");
    EXPECT_EQ(XOf(table.Forward()), (std::vector<int>{3, 4}));
    table.SetFilter("X = 2.5");
    EXPECT_TRUE(table.Forward().empty());
}

TEST_F(ScanFaults, TwoUpperBoundsOnOneIndexAreNoRange) {
    const std::int32_t xy = AddIndex(table.t, "IXY", {"X", "Y"});
    TZEBCursor& c = table.Ready(xy);
    // The range ends at (3, 1) over two fields; the filter X < 3 ends the
    // same index over one: both are upper bounds and neither merges.
    void* end = table.t.Record({{"X", Int(3)}, {"Y", Int(1)}});
    c.SetRange(nullptr, end, 0, 2, false, false);
    c.CurrentRecordBuffer = table.t.cursor.NewRecord();
    table.SetFilter("X < 3");
    EXPECT_EQ(XOf(table.Forward()), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(XOf(table.Backward()), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(table.t.table->GetRecordCount(c), 3);
}

TEST_F(ScanFaults, RecordNumbersBelowOneGoToTheFirstRecord) {
    const std::int32_t ix = AddIndex(table.t, "IX", {"X"});
    TableFixture& t = table.t;
    for (const std::int32_t index : {-1, ix}) {
        for (const bool filtered : {false, true}) {
            TZEBCursor& c = table.Ready(index);
            c.FilterExpression.reset();
            if (filtered) table.SetFilter("X > 1");
            const Ids expected = table.Forward();
            ASSERT_FALSE(expected.empty());
            for (const std::int64_t n : {0, -1, -1000}) {
                t.table->SetRecNo(c, n);
                EXPECT_EQ(c.CurrentRecordID, expected.front()) << index << filtered << n;
                EXPECT_EQ(t.table->GetRecNo(c), 1);
            }
            t.table->SetRecNo(c, 1000);
            EXPECT_EQ(c.CurrentRecordID, expected.back());
        }
    }
}

TEST_F(ScanFaults, AllSetBitmapOnlyWithoutHoles) {
    TableFixture& t = table.t;
    t.Delete(table.Order(-1)[2]);
    TZEBCursor& c = table.Ready(-1);
    // A subset that no condition describes (distinct without an index) takes
    // the bitmap shortcut where it holds.
    c.DistinctFieldCount = 1;
    EXPECT_EQ(t.table->GetRecordCount(c), 7);
    TZEBRecordBitmap bitmap(t.table);
    TZEBRecordID unused;
    c.Bof = true;
    t.table->Scan(c, nullptr, true, &bitmap, unused, true, true, nullptr);
    EXPECT_EQ(bitmap.VisibleCount(), 7);
    EXPECT_EQ(t.table->ScanCount(TZEBScanStrategy::AllBitsSet), 0);
}

TEST_F(ScanFaults, BitmapGoesStaleWhenTheCounterComesBack) {
    TableFixture& t = table.t;
    TZEBCursor& c = table.Ready(-1);
    table.SetFilter("Y = 0");
    EXPECT_EQ(t.table->GetRecordCount(c), 3);
    const std::int32_t counter = t.table->RecordManager()->GetChangeCounter();
    table.Insert(100, 1, 0, "");
    // The stored counter read back from the shared state equals the old one.
    t.table->RecordManager()->SetChangeCounter(counter);
    EXPECT_EQ(t.table->GetRecordCount(c), 4);
}

TEST_F(ScanFaults, FailedScanPutsTheFilterBack) {
    AddIndex(table.t, "IX", {"X"});
    TZEBCursor& c = table.Ready(-1);
    table.SetFilter("X = 3 AND Y = 0");
    c.OnFilterRecord = [](TZEBCursor&, void*) -> bool { throw EZEBException(1, "refused"); };
    EXPECT_EQ(testing_support::EngineErrorCode([&] { table.Forward(); }), 1);
    c.OnFilterRecord = nullptr;
    ASSERT_EQ(c.FilterExpression->Root->OperandCount(), 2);
    EXPECT_EQ(c.FilterExpression->Root->Operand(0).Code, TZEBExprOperator::Equal);
    EXPECT_EQ(XOf(table.Forward()), (std::vector<int>{3}));
}

TEST_F(ScanFaults, FindKeyWithoutIndexIsRefused) {
    TZEBCursor& c = table.Ready(-1);
    void* key = table.t.Record({{"X", Int(3)}});
    std::string message;
    EXPECT_EQ(testing_support::EngineErrorCode(
                  [&] { table.t.table->FindKey(c, TZEBScanOperator::Equal, key, 1); }, &message),
              zeb::storage_error::kKeySearchWithoutIndex.Code);
    EXPECT_EQ(message.rfind("No active index is set for Key search. Set Table.IndexName to the "
                            "index on search fields.",
                            0),
              0u);
}

TEST_F(ScanFaults, NilArgumentsAreRefused) {
    TZEBCursor& c = table.Ready(-1);
    EXPECT_EQ(testing_support::EngineErrorCode([&] { table.t.table->LocateRecord(c, nullptr); }),
              zeb::storage_error::kLocateWithoutCondition.Code);
    TZEBRecordNavigation navigation;
    EXPECT_EQ(testing_support::EngineErrorCode([&] {
                  table.t.table->Navigate(0, navigation, table.t.table->PositionStamp(), nullptr);
              }),
              zeb::storage_error::kNavigateWithoutRecordBuffer.Code);
}

// ---- Access-path choice ----------------------------------------------------------------

class AccessPath : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 200; ++i) table.Insert(i, i % 50, i % 3, "");
        x = AddIndex(table.t, "IX", {"X"});
        id = table.t.AddIndex("IID", {"ID"}, true);
        table.Ready(-1);
    }

    // The chosen conditions as "operator@index" (empty for none).
    std::pair<std::string, std::string> Choose(const std::string& filter, bool forward) {
        table.SetFilter(filter);
        TZEBScanPlanner planner(*table.t.table);
        auto conditions = planner.CollectConditions(table.t.cursor, nullptr, nullptr, forward);
        bool contradiction = false;
        planner.SimplifyConditions(*conditions, contradiction);
        if (contradiction) return {"contradiction", ""};
        std::int32_t primary = -1;
        std::int32_t secondary = -1;
        planner.ChooseAccessPath(table.t.cursor, *conditions, forward, primary, secondary);
        const auto name = [&](std::int32_t i) -> std::string {
            if (i < 0) return "";
            const TZEBScanSearchCondition& c = (*conditions)[i];
            return std::to_string(static_cast<int>(c.ScanOperator)) + "@" +
                   (c.IndexID == x ? "X" : "ID");
        };
        return {name(primary), name(secondary)};
    }

    ScanTable table;
    std::int32_t x = -1;
    std::int32_t id = -1;
};

TEST_F(AccessPath, UniqueEqualityIsTakenWithoutEstimate) {
    EXPECT_EQ(Choose("X > 2 AND X < 4 AND ID = 5", true),
              std::make_pair(std::string("1@ID"), std::string("")));
}

TEST_F(AccessPath, RangeStartsAtTheBoundOfTheScanDirection) {
    EXPECT_EQ(Choose("X < 10 AND X > 2", true),
              std::make_pair(std::string("3@X"), std::string("2@X")));
    EXPECT_EQ(Choose("X < 10 AND X > 2", false),
              std::make_pair(std::string("2@X"), std::string("3@X")));
}

TEST_F(AccessPath, MergedBoundsAndContradictions) {
    EXPECT_EQ(Choose("X > 45 AND X > 47", true),
              std::make_pair(std::string("3@X"), std::string("")));
    EXPECT_EQ(Choose("X >= 5 AND X <= 5", true),
              std::make_pair(std::string("1@X"), std::string("")));
    EXPECT_EQ(Choose("X = 5 AND X = 6", true).first, "contradiction");
    // A range as wide as the table whose records must be read anyway costs
    // more than reading the table.
    EXPECT_EQ(Choose("X >= 0 AND Y = 1", true), std::make_pair(std::string(""), std::string("")));
}

// An equality on the first column of a two-column index and bounds on the
// second give a range of two-column keys, so that only rows inside the bounds
// are read.
TEST(AccessPathNarrowing, BoundsOnTheNextColumnNarrowTheRange) {
    struct Case {
        const char* filter;
        int first_fields;
        int second_fields;
    };
    const Case cases[] = {{"X = 5 AND Y >= 1 AND Y < 2", 2, 2},
                          {"X = 5 AND Y > 0", 2, 1},
                          {"Y <= 1 AND X = 5", 1, 2},
                          {"X = 5 AND Y = 2", 2, 0},
                          {"X = 5 AND Y <> 1", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        ScanTable table;
        for (int i = 0; i < 60; ++i) table.Insert(i, i % 10, i % 3, "");
        const std::int32_t xy = AddIndex(table.t, "IXY", {"X", "Y"});
        table.Ready(xy);
        table.SetFilter(c.filter);
        const TZEBScanPlan plan =
            TZEBScanPlanner(*table.t.table).Plan(table.t.cursor, nullptr, nullptr, true, nullptr);
        ASSERT_GE(plan.Primary, 0);
        EXPECT_EQ(plan.Strategy, TZEBScanStrategy::IndexOrderRange);
        EXPECT_EQ(plan.Start().KeyFieldCount, c.first_fields);
        if (c.second_fields == 0) {
            EXPECT_EQ(plan.End(), nullptr);
        } else {
            ASSERT_NE(plan.End(), nullptr);
            EXPECT_EQ(plan.End()->KeyFieldCount, c.second_fields);
        }
        // Whatever the range, the rows are those of the filter.
        const Ids rows = table.Forward();
        TZEBExpression model;
        model.ParseFilter(&table.t.cursor, c.filter, false, false);
        Ids expected;
        for (const TZEBRecordID& id : table.Order(xy)) {
            MemBlock record = table.Read(id);
            model.SetRecordBuffer(record.get(), 0);
            if (model.IsTrue()) expected.push_back(id);
        }
        EXPECT_EQ(rows, expected);
        EXPECT_EQ(table.Backward(), expected);
    }
}

// A cursor keeps its scan between steps; whatever happens between two steps
// (a new record, a changed filter or range, a turn of direction) the next step
// sees it.
TEST(TableScan, StepsSeeWhatChangedBetweenThem) {
    ScanTable table;
    // X = i % 4 and Y = i % 10: X = 2 holds Y 2, 6, 0, 4, 8 twice each.
    for (int i = 0; i < 40; ++i) table.Insert(i, i % 4, i % 10, "");
    TableFixture& t = table.t;
    const TZEBRecordID doomed = t.Insert({{"ID", Int(102)}, {"X", Int(3)}, {"Y", Int(4)}});
    const std::int32_t xy = AddIndex(t, "IXY", {"X", "Y"});
    TZEBCursor& c = table.Ready(xy);
    table.SetFilter("Y >= 2 AND Y <= 7");
    void* key = t.Record({{"X", Int(2)}});
    c.SetRange(key, key, 1, 1, false, false);
    c.CurrentRecordBuffer = t.cursor.NewRecord();
    // (Y, ID) of the record a step reaches.
    const auto step = [&](TZEBGetMode mode) {
        EXPECT_EQ(t.table->GetRecord(c, mode), TZEBNavigationResult::Found);
        return std::make_pair(table.Field(c.CurrentRecordBuffer, "Y"),
                              table.Field(c.CurrentRecordBuffer, "ID"));
    };
    // A change through the same cursor, which then stands where it stood.
    const auto aside = [&](const std::function<void()>& change) {
        const TZEBRecordID at = c.CurrentRecordID;
        void* buffer = c.CurrentRecordBuffer;
        change();
        c.CurrentRecordID = at;
        c.CurrentRecordBuffer = buffer;
        c.Bof = false;
        c.Eof = false;
    };
    using P = std::pair<int, int>;
    c.Bof = true;
    c.Eof = false;
    EXPECT_EQ(step(TZEBGetMode::Next), P(2, 2));
    EXPECT_EQ(step(TZEBGetMode::Next), P(2, 22));
    EXPECT_EQ(step(TZEBGetMode::Next), P(4, 14));
    // A record that sorts ahead of the current one.
    aside([&] { table.Insert(100, 2, 5, ""); });
    EXPECT_EQ(step(TZEBGetMode::Next), P(4, 34));
    EXPECT_EQ(step(TZEBGetMode::Next), P(5, 100));
    // Back, then on again.
    EXPECT_EQ(step(TZEBGetMode::Prior), P(4, 34));
    EXPECT_EQ(step(TZEBGetMode::Next), P(5, 100));
    EXPECT_EQ(step(TZEBGetMode::Next), P(6, 6));
    // A narrower filter applies from the next step on.
    table.SetFilter("Y >= 2 AND Y <= 5");
    EXPECT_EQ(t.table->GetRecord(c, TZEBGetMode::Next), TZEBNavigationResult::Eof);

    // A range moved in place, in the same key buffer: X = 3 holds Y 1, 3, 5,
    // 7, 9 twice each, and the record 102 with Y 4.
    table.SetFilter("Y >= 0");
    c.Bof = true;
    c.Eof = false;
    EXPECT_EQ(step(TZEBGetMode::Next), P(0, 10));
    std::int32_t three = 3;
    c.SetFieldData(t.cursor.FieldNumber("X"), &three, key);
    c.SetRange(key, key, 1, 1, false, false);
    EXPECT_EQ(step(TZEBGetMode::Next), P(1, 11));
    EXPECT_EQ(step(TZEBGetMode::Next), P(1, 31));
    EXPECT_EQ(step(TZEBGetMode::Next), P(3, 3));
    EXPECT_EQ(step(TZEBGetMode::Next), P(3, 23));
    // The record ahead goes away.
    aside([&] { t.Delete(doomed); });
    EXPECT_EQ(step(TZEBGetMode::Next), P(5, 15));
}

// A scan from the first record again (a First after a SetRange, a second
// pass) may keep the plan of the last one; whatever changed in between (the
// records, the filter, a range set anew in the same key buffer, a new index)
// the next pass sees it.
TEST(TableScan, PassesFromTheEdgeSeeWhatChangedBetweenThem) {
    ScanTable table;
    TableFixture& t = table.t;
    for (int i = 0; i < 40; ++i) table.Insert(i, i % 5, i % 7, "");
    const std::int32_t ix = AddIndex(t, "IX", {"X"});
    const std::int32_t ixy = AddIndex(t, "IXY", {"X", "Y"});
    // The IDs the cursor must show: its order filtered one by one.
    const auto expected = [&](std::int32_t order, const std::function<bool(int, int)>& keep) {
        std::vector<int> ids;
        for (const TZEBRecordID& id : table.Order(order)) {
            MemBlock record = table.Read(id);
            if (keep(table.Field(record.get(), "X"), table.Field(record.get(), "Y")))
                ids.push_back(table.Field(record.get(), "ID"));
        }
        return ids;
    };
    const auto shown = [&](const Ids& ids) {
        std::vector<int> values;
        for (const TZEBRecordID& id : ids)
            values.push_back(table.Field(table.Read(id).get(), "ID"));
        return values;
    };
    TZEBCursor& c = table.Ready(ixy);
    table.SetFilter("X = 2 AND Y >= 3");
    const auto two_from_three = [](int x, int y) { return x == 2 && y >= 3; };
    EXPECT_EQ(shown(table.Forward()), expected(ixy, two_from_three));
    EXPECT_EQ(shown(table.Forward()), expected(ixy, two_from_three));

    const TZEBRecordID added = t.Insert({{"ID", Int(100)}, {"X", Int(2)}, {"Y", Int(5)}});
    table.Insert(101, 2, 1, "");
    EXPECT_EQ(shown(table.Forward()), expected(ixy, two_from_three));
    t.Delete(added);
    EXPECT_EQ(shown(table.Forward()), expected(ixy, two_from_three));

    table.SetFilter("X = 2 AND Y <= 3");
    const auto two_to_three = [](int x, int y) { return x == 2 && y <= 3; };
    EXPECT_EQ(shown(table.Forward()), expected(ixy, two_to_three));

    // A range on X moved in place, in the same key buffer.
    table.SetFilter("Y <= 3");
    void* key = t.Record({{"X", Int(1)}});
    c.SetRange(key, key, 1, 1, false, false);
    EXPECT_EQ(shown(table.Forward()), expected(ixy, [](int x, int y) { return x == 1 && y <= 3; }));
    std::int32_t four = 4;
    c.SetFieldData(t.cursor.FieldNumber("X"), &four, key);
    c.SetRange(key, key, 1, 1, false, false);
    EXPECT_EQ(shown(table.Forward()), expected(ixy, [](int x, int y) { return x == 4 && y <= 3; }));

    // A new index between two passes.
    const std::int32_t iy = AddIndex(t, "IY", {"Y"});
    EXPECT_EQ(shown(table.Forward()), expected(ixy, [](int x, int y) { return x == 4 && y <= 3; }));
    c.CancelRange();
    table.Ready(ix);
    table.SetFilter("Y = 3");
    EXPECT_EQ(shown(table.Forward()), expected(ix, [](int, int y) { return y == 3; }));
    EXPECT_EQ(shown(table.Forward()), expected(ix, [](int, int y) { return y == 3; }));
    EXPECT_GT(iy, 0);
}

// A range set anew (a SetRange per series) may keep the plan that merged the
// last range with the filter, when the new keys merge alike. Every merge
// outcome, and every change from one outcome to another, must find exactly
// what a plan made afresh finds: the ranges here run through keys below, at
// and above the filter's bounds, NULL keys, keys of one and two fields,
// open and closed ends.
TEST(TableScan, NewRangesFindWhatAFreshPlanFinds) {
    ScanTable table;
    TableFixture& t = table.t;
    std::mt19937 random(20261213);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // X from NULL to 5, Y from NULL to 8.
    for (int i = 0; i < 150; ++i) table.Insert(i, pick(7) - 1, pick(10) - 1, "");
    const std::int32_t xy = AddIndex(t, "IXY", {"X", "Y"});
    TZEBCursor& c = table.Ready(xy);
    void* current = c.CurrentRecordBuffer;
    struct Form {
        int fields;  // key fields of both ends
        bool low_exclusive;
        bool high_exclusive;
        bool one_key;  // start and end alike, as a series' range
    };
    const Form forms[] = {{1, false, false, true},  {1, false, false, false},
                          {1, true, false, false},  {1, false, true, false},
                          {2, false, false, false}, {2, true, true, false},
                          {2, false, false, true}};
    // Filters whose conditions on X merge with the range (every outcome of a
    // merge of two bounds or an equality), and one whose Y bounds narrow an
    // equality of the range.
    const char* filters[] = {"(Y >= 3) and (Y <= 7) and X >= 2",
                             "X > 2 and Y < 6",
                             "X <= 3",
                             "X < 3 and Y >= 1",
                             "X = 3 and Y > 4",
                             "X >= 1 and X <= 4 and Y <> 5",
                             "Y >= 2 and Y <= 6"};
    const auto key = [&](int x, int y, int fields) {
        if (fields == 1) return t.Record({{"X", x < 0 ? Null() : Int(x)}});
        return t.Record({{"X", x < 0 ? Null() : Int(x)}, {"Y", y < 0 ? Null() : Int(y)}});
    };
    for (const char* filter : filters) {
        table.SetFilter(filter);
        const std::int64_t kept_before = t.table->KeptRangePlanCount();
        for (const bool forward : {true, false}) {
            for (const Form& form : forms) {
                for (int round = 0; round < 20; ++round) {
                    const int low_x = pick(7) - 1;
                    const int high_x = form.one_key ? low_x : std::max(low_x, pick(7) - 1);
                    const int low_y = pick(10) - 1;
                    const int high_y = form.one_key ? low_y : pick(10) - 1;
                    SCOPED_TRACE(std::string(filter) + (forward ? " forward" : " backward") +
                                 " fields " + std::to_string(form.fields) + " range " +
                                 std::to_string(low_x) + "," + std::to_string(low_y) + " .. " +
                                 std::to_string(high_x) + "," + std::to_string(high_y));
                    c.SetRange(key(low_x, low_y, form.fields), key(high_x, high_y, form.fields),
                               form.fields, form.fields, form.low_exclusive, form.high_exclusive);
                    // Making a key moved the cursor's record buffer onto it.
                    c.CurrentRecordBuffer = current;
                    // A pass over the plan the last range left, then one over
                    // a plan made afresh, which the next range may keep.
                    const Ids kept = forward ? table.Forward() : table.Backward();
                    c.ScanWalk.reset();
                    EXPECT_EQ(kept, forward ? table.Forward() : table.Backward());
                }
            }
        }
        // The kept plans were used, not only planned afresh.
        EXPECT_GT(t.table->KeptRangePlanCount(), kept_before) << filter;
    }
    c.CancelRange();
}

// A plan whose range already enforces the filter leaves the filter's nodes
// out of the record check. Each filter inside each range must find what the
// range alone finds, filtered record by record, including the NULL keys that
// a range end without a value, or an upper bound on the second column alone,
// lets in.
TEST(TableScan, RangesThatEnforceTheFilterFindWhatTheRecordCheckFinds) {
    ScanTable table;
    TableFixture& t = table.t;
    std::mt19937 random(20261214);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // X from NULL to 5, Y from NULL to 8.
    for (int i = 0; i < 150; ++i) table.Insert(i, pick(7) - 1, pick(10) - 1, "");
    const std::int32_t xy = AddIndex(t, "IXY", {"X", "Y"});
    TZEBCursor& c = table.Ready(xy);
    void* current = c.CurrentRecordBuffer;
    struct Case {
        const char* filter;
        // Inside a one-key range with a value, the range enforces all of it.
        bool whole;
    };
    const Case cases[] = {
        {"(Y >= 3) and (Y <= 7) and X >= 0", true},
        {"Y > 2 and Y < 6", true},
        {"Y >= 3", true},
        {"Y <= 4", false},  // (x, NULL) lies inside the range
        {"X <= 3 and Y >= 1 and Y <= 5", true},
        {"X > 1 and X < 5 and Y > 0 and Y <= 6", true},
        {"X >= 2", true},
        {"X <= 3", true},  // a range of NULL keys meets it by the key order alone
        {"Y >= 2 and Y <= 6 and S = 'a'", false},
        {"Y >= 2.5 and Y <= 6", false},  // 2.5 is no key of an integer column
        {"Y >= 2 and Y = 4", false},
    };
    const auto key = [&](int x, int y, int fields) {
        if (fields == 1) return t.Record({{"X", x < 0 ? Null() : Int(x)}});
        return t.Record({{"X", x < 0 ? Null() : Int(x)}, {"Y", y < 0 ? Null() : Int(y)}});
    };
    const auto walk = [&](bool forward) {
        c.CurrentRecordBuffer = current;
        return forward ? table.Forward() : table.Backward();
    };
    struct Range {
        int fields, low_x, low_y, high_x, high_y;
    };
    // One-key ranges of every X, up from NULL and down to NULL, then wider
    // and longer ones.
    std::vector<Range> ranges;
    for (int round = 0; round < 30; ++round) {
        const int fields = round < 14 ? 1 : 1 + pick(2);
        const int low_x = round < 7 ? round - 1 : round < 14 ? 12 - round : pick(7) - 1;
        const int high_x = round < 14 ? low_x : std::max(low_x, pick(7) - 1);
        ranges.push_back({fields, low_x, pick(10) - 1, high_x, pick(10) - 1});
    }
    const auto set_range = [&](const Range& r) {
        c.SetRange(key(r.low_x, r.low_y, r.fields), key(r.high_x, r.high_y, r.fields), r.fields,
                   r.fields, false, false);
        c.CurrentRecordBuffer = current;
    };
    for (const Case& test : cases) {
        TZEBExpression model;
        model.ParseFilter(&c, test.filter, false, false);
        for (const bool forward : {true, false}) {
            // What the range alone finds, checked record by record.
            c.FilterExpression.reset();
            c.ScanWalk.reset();
            std::vector<Ids> expected;
            for (const Range& r : ranges) {
                set_range(r);
                c.ResetRecordBitmap();
                Ids passed;
                for (const TZEBRecordID& id : walk(forward)) {
                    MemBlock record = table.Read(id);
                    model.SetRecordBuffer(record.get(), 0);
                    if (model.IsTrue()) passed.push_back(id);
                }
                expected.push_back(std::move(passed));
            }
            // The filter inside each range: over the plan the last range
            // left (as a series' next range keeps it), then afresh.
            table.SetFilter(test.filter);
            for (std::size_t i = 0; i < ranges.size(); ++i) {
                const Range& r = ranges[i];
                SCOPED_TRACE(std::string(test.filter) + (forward ? " forward" : " backward") +
                             " fields " + std::to_string(r.fields) + " range " +
                             std::to_string(r.low_x) + "," + std::to_string(r.low_y) + " .. " +
                             std::to_string(r.high_x) + "," + std::to_string(r.high_y));
                set_range(r);
                EXPECT_EQ(walk(forward), expected[i]);
                c.ScanWalk.reset();
                EXPECT_EQ(walk(forward), expected[i]);
                if (i < 14 && r.low_x >= 0 && forward && !expected[i].empty()) {
                    ASSERT_NE(c.ScanWalk, nullptr);
                    EXPECT_EQ(c.ScanWalk->ChecksKnown && c.ScanWalk->NothingToCheck, test.whole);
                }
            }
        }
    }
    c.CancelRange();

    // Ranges open at one end, from the filter alone: on a key that cannot
    // hold NULL (ID, NOT NULL) the range enforces the bound; on X the open
    // end reaches the NULL keys, which the bound must still reject. Both
    // orders of each index, both directions of each bound.
    TZEBConstraintDefNotNull& not_null =
        t.table->ConstraintManager()->ConstraintDefs().AddNotNull();
    not_null.SetName("NN_ID");
    not_null.SetTargetName("ID");
    t.table->ConstraintManager()->BindConstraints();
    const std::int32_t id_up = AddIndex(t, "IID", {"ID"});
    const std::int32_t id_down = AddIndex(t, "IIDD", {"ID"}, true);
    const std::int32_t x_up = AddIndex(t, "IX", {"X"});
    const std::int32_t x_down = AddIndex(t, "IXD", {"X"}, true);
    struct OneEnd {
        std::int32_t index;
        const char* filter;
        // 1: the range enforces all of it, 0: the record check stays, -1:
        // either (the result is what counts).
        int whole;
    };
    const OneEnd one_ended[] = {
        {id_up, "ID < 40", 1},    {id_up, "ID >= 100", 1},  {id_up, "ID <= 0", 1},
        {id_down, "ID < 40", 1},  {id_down, "ID > 100", 1}, {id_up, "ID < 40 and X > 1", 0},
        {id_up, "ID < 39.5", -1}, {x_up, "X < 3", 0},       {x_up, "X <= 0", 0},
        {x_up, "X > 2", -1},      {x_down, "X < 3", 0},     {x_down, "X >= 4", -1},
        {id_up, "X < 2", 0},      {x_up, "ID > 120", -1},
    };
    for (const OneEnd& test : one_ended) {
        TZEBExpression model;
        model.ParseFilter(&c, test.filter, false, false);
        for (const bool forward : {true, false}) {
            SCOPED_TRACE(std::string(test.filter) + (forward ? " forward" : " backward") +
                         " index " + std::to_string(test.index));
            table.Ready(test.index);
            current = c.CurrentRecordBuffer;
            c.FilterExpression.reset();
            c.ScanWalk.reset();
            Ids expected;
            for (const TZEBRecordID& id : walk(forward)) {
                MemBlock record = table.Read(id);
                model.SetRecordBuffer(record.get(), 0);
                if (model.IsTrue()) expected.push_back(id);
            }
            ASSERT_FALSE(expected.empty());
            table.SetFilter(test.filter);
            EXPECT_EQ(walk(forward), expected);
            ASSERT_NE(c.ScanWalk, nullptr);
            if (test.whole >= 0) {
                EXPECT_EQ(c.ScanWalk->ChecksKnown && c.ScanWalk->NothingToCheck, test.whole == 1);
            }
            EXPECT_EQ(walk(forward), expected);
        }
    }
    c.FilterExpression.reset();
}

// Runs of equal keys from one to nine entries long, over several index pages:
// an equality scan ends exactly after its run's last entry in both
// directions, a locate through another index picks the first of the run in
// the cursor's order, and a key search the first of the run in its own.
TEST(TableScan, EqualKeyRunsEndAtTheirLastEntry) {
    ScanTable table;
    TableFixture& t = table.t;
    constexpr int kValues = 400;
    int id = 0;
    for (int v = 0; v < kValues; ++v) {
        for (int k = 0; k <= v % 9; ++k) table.Insert(id++, v, k, "");
    }
    const std::int32_t ix = AddIndex(t, "IX", {"X"});
    const std::int32_t id_down = AddIndex(t, "IDD", {"ID"}, true);
    const Ids x_order = table.Order(ix);
    std::vector<Ids> runs(kValues);
    for (const TZEBRecordID& record : x_order)
        runs[static_cast<std::size_t>(table.Field(table.Read(record).get(), "X"))].push_back(
            record);
    for (int v = 0; v < kValues; v += 7) {
        SCOPED_TRACE("X = " + std::to_string(v));
        const Ids& run = runs[static_cast<std::size_t>(v)];
        ASSERT_EQ(run.size(), static_cast<std::size_t>(v % 9 + 1));

        table.Ready(ix);
        table.SetFilter("X = " + std::to_string(v));
        EXPECT_EQ(table.Forward(), run);
        EXPECT_EQ(table.Backward(), run);
        t.cursor.FilterExpression.reset();
        t.cursor.ResetRecordBitmap();

        TZEBCursor& down = table.Ready(id_down);
        TZEBExpression locate;
        locate.ParseFilter(&down, "X = " + std::to_string(v), false, false);
        ASSERT_TRUE(t.table->LocateRecord(down, &locate));
        // Highest ID first: the run's last record.
        EXPECT_EQ(down.CurrentRecordID, run.back());

        TZEBCursor& by_x = table.Ready(ix);
        void* key = t.Record({{"X", Int(v)}});
        ASSERT_TRUE(t.table->FindKey(by_x, TZEBScanOperator::Equal, key, 1));
        EXPECT_EQ(by_x.CurrentRecordID, run.front());
    }
    // A key between runs finds nothing, and a locate in the last run
    // stops at the end of the index.
    TZEBCursor& by_x = table.Ready(ix);
    void* missing = t.Record({{"X", Int(kValues + 5)}});
    EXPECT_FALSE(t.table->FindKey(by_x, TZEBScanOperator::Equal, missing, 1));
    TZEBCursor& down = table.Ready(id_down);
    TZEBExpression last;
    last.ParseFilter(&down, "X = " + std::to_string(kValues - 1), false, false);
    ASSERT_TRUE(t.table->LocateRecord(down, &last));
    EXPECT_EQ(down.CurrentRecordID, runs.back().back());
    EXPECT_GT(t.table->ScanCount(TZEBScanStrategy::OtherIndex), 0);
}

// A filter served by one index while the cursor walks another: counting the
// records builds a bitmap of places in the cursor's order (one search per
// record for a few of them, one walk of the order for many), and the steps
// over it go on from the place the last one left. Each pass must show the
// filtered order exactly, forward and back, also when a change or a jump to
// another record comes between two steps.
TEST(TableScan, BitmapOverAnotherIndexKeepsTheCursorsOrder) {
    constexpr int kRecords = 1200;
    // A few records (searched one by one) and many (marked in one walk).
    for (const int below : {8, 1000}) {
        SCOPED_TRACE("ID < " + std::to_string(below));
        ScanTable table;
        TableFixture& t = table.t;
        for (int i = 0; i < kRecords; ++i) table.Insert((i * 7919) % kRecords, i % 37, i % 5, "");
        AddIndex(t, "IID", {"ID"});
        const std::int32_t ix = AddIndex(t, "IX", {"X"});
        const auto expected = [&] {
            Ids ids;
            for (const TZEBRecordID& id : table.Order(ix))
                if (table.Field(table.Read(id).get(), "ID") < below) ids.push_back(id);
            return ids;
        };
        TZEBCursor& c = table.Ready(ix);
        table.SetFilter("ID < " + std::to_string(below));
        const std::int64_t before = t.table->ScanCount(TZEBScanStrategy::OtherIndex);
        EXPECT_EQ(t.table->GetRecordCount(c), below);
        EXPECT_GT(t.table->ScanCount(TZEBScanStrategy::OtherIndex), before);
        const Ids all = expected();
        ASSERT_EQ(all.size(), static_cast<std::size_t>(below));
        EXPECT_EQ(table.Forward(), all);
        EXPECT_EQ(table.Backward(), all);

        // Halfway, the cursor is put on another record of the set and steps
        // on from there.
        c.Bof = true;
        c.Eof = false;
        for (int i = 0; i < below / 2; ++i)
            ASSERT_EQ(t.table->GetRecord(c, TZEBGetMode::Next), TZEBNavigationResult::Found);
        c.CurrentRecordID = all[2];
        ASSERT_EQ(t.table->GetRecord(c, TZEBGetMode::Next), TZEBNavigationResult::Found);
        EXPECT_EQ(c.CurrentRecordID, all[3]);
        ASSERT_EQ(t.table->GetRecord(c, TZEBGetMode::Prior), TZEBNavigationResult::Found);
        EXPECT_EQ(c.CurrentRecordID, all[2]);

        // A record ahead of the cursor (X 0 sorts first) and one at the
        // end come in between two steps.
        const TZEBRecordID at = c.CurrentRecordID;
        void* buffer = c.CurrentRecordBuffer;
        table.Insert(-1, 0, 0, "");
        table.Insert(-2, 36, 0, "");
        c.CurrentRecordID = at;
        c.CurrentRecordBuffer = buffer;
        c.Bof = false;
        c.Eof = false;
        // The count builds the bitmap anew; the steps go on over it.
        EXPECT_EQ(t.table->GetRecordCount(c), below + 2);
        const Ids now = expected();
        ASSERT_EQ(now.size(), all.size() + 2);
        Ids rest;
        while (t.table->GetRecord(c, TZEBGetMode::Next) == TZEBNavigationResult::Found)
            rest.push_back(c.CurrentRecordID);
        const auto from = std::find(now.begin(), now.end(), at);
        ASSERT_NE(from, now.end());
        EXPECT_EQ(rest, Ids(from + 1, now.end()));
        EXPECT_EQ(table.Forward(), now);
    }
}

// Ranges of zero to a dozen entries over several index pages, each bound
// inclusive or exclusive, walked forward and back: a range ends exactly at
// its bound, whether its first entries are checked by their keys or its end
// is searched for. The text index keeps three characters of each value, so
// its keys tie and the records settle the order.
TEST(TableScan, ShortRangesEndAtTheirBound) {
    ScanTable table;
    TableFixture& t = table.t;
    for (int i = 0; i < 900; ++i) {
        char text[8];
        std::snprintf(text, sizeof text, "pre%02d", i % 40);
        table.Insert(i, i % 60, i / 60, text);
    }
    const std::int32_t xy = AddIndex(t, "IXY", {"X", "Y"});
    TZEBIndexDef prefixed;
    prefixed.SetName("IS");
    prefixed.SetColumnCount(1);
    prefixed.GetColumn(0).FieldName = "S";
    prefixed.GetColumn(0).MaxIndexedSize = 3;
    const std::int32_t is = t.table->AddIndex(prefixed, &t.cursor);
    t.table->CommitChanges(t.session.SessionID, false);
    struct Case {
        std::int32_t index;
        testing_support::FieldValues low;
        testing_support::FieldValues high;
        int fields;
        bool low_exclusive;
        bool high_exclusive;
        const char* model;
    };
    const Case cases[] = {
        {xy,
         {{"X", Int(7)}, {"Y", Int(3)}},
         {{"X", Int(7)}, {"Y", Int(6)}},
         2,
         false,
         false,
         "X = 7 AND Y >= 3 AND Y <= 6"},
        {xy,
         {{"X", Int(7)}, {"Y", Int(3)}},
         {{"X", Int(7)}, {"Y", Int(6)}},
         2,
         true,
         true,
         "X = 7 AND Y > 3 AND Y < 6"},
        {xy,
         {{"X", Int(7)}, {"Y", Int(3)}},
         {{"X", Int(7)}, {"Y", Int(4)}},
         2,
         true,
         true,
         "X = 7 AND Y > 3 AND Y < 4"},
        {xy,
         {{"X", Int(12)}, {"Y", Int(0)}},
         {{"X", Int(12)}, {"Y", Int(14)}},
         2,
         false,
         false,
         "X = 12"},
        {xy, {{"X", Int(58)}}, {{"X", Int(59)}}, 1, false, false, "X >= 58"},
        {xy, {{"X", Int(20)}}, {{"X", Int(21)}}, 1, false, true, "X = 20"},
        {is, {{"S", Text("pre05")}}, {{"S", Text("pre05")}}, 1, false, false, "S = 'pre05'"},
        {is,
         {{"S", Text("pre05")}},
         {{"S", Text("pre07")}},
         1,
         true,
         false,
         "S > 'pre05' AND S <= 'pre07'"},
        {is, {{"S", Text("pre05")}}, {{"S", Text("pre06")}}, 1, false, true, "S = 'pre05'"},
        {is, {{"S", Text("pre39")}}, {{"S", Text("pzz")}}, 1, false, false, "S >= 'pre39'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        TZEBCursor& cursor = table.Ready(c.index);
        TZEBExpression model;
        model.ParseFilter(&cursor, c.model, false, false);
        Ids expected;
        for (const TZEBRecordID& id : table.Order(c.index)) {
            MemBlock record = table.Read(id);
            model.SetRecordBuffer(record.get(), 0);
            if (model.IsTrue()) expected.push_back(id);
        }
        cursor.SetRange(t.Record(c.low), t.Record(c.high), c.fields, c.fields, c.low_exclusive,
                        c.high_exclusive);
        // A new record buffer of the fake cursor becomes its current one.
        cursor.CurrentRecordBuffer = t.cursor.NewRecord();
        EXPECT_EQ(table.Forward(), expected);
        EXPECT_EQ(table.Backward(), expected);
        cursor.CancelRange();
    }
}

// A locate of one shape that the cursor keeps, its text rebound between the
// calls, over an index that keeps three characters of each text: a short
// text is held whole by the key, a longer one is not, so its key only starts
// the search and the record check must stay. Then the index is dropped and
// added again keeping whole texts, under the kept plan.
TEST(TableScan, KeptLocateWritesItsKeyAsTheIndexKeepsTexts) {
    ScanTable table;
    TableFixture& t = table.t;
    for (int i = 0; i < 40; ++i) {
        char text[8];
        std::snprintf(text, sizeof text, "pre%02d", i % 20);
        table.Insert(i, i, i, text);
    }
    table.Insert(40, 40, 40, "ab");
    table.Insert(41, 41, 41, "pr");
    const std::int32_t order = AddIndex(t, "IX", {"X"});
    TZEBIndexDef prefixed;
    prefixed.SetName("IS");
    prefixed.SetColumnCount(1);
    prefixed.GetColumn(0).FieldName = "S";
    prefixed.GetColumn(0).MaxIndexedSize = 3;
    const std::int32_t short_keys = t.table->AddIndex(prefixed, &t.cursor);
    t.table->CommitChanges(t.session.SessionID, false);
    TZEBCursor& c = table.Ready(order);
    c.KeptLocate = MakeErased<TZEBExpression>();
    c.KeptLocate->ParseFilter(&c, "S = 'ab'", false, false);
    c.KeptLocateGeneration = 1;
    ASSERT_EQ(c.KeptLocate->Root->Operand(1).Kind(), TZEBExprNodeKind::Const);
    auto& value = static_cast<TZEBExprNodeConst&>(c.KeptLocate->Root->Operand(1));
    const auto locate = [&](const char* text) {
        value.RebindText(text);
        c.Bof = true;
        c.Eof = false;
        if (!t.table->LocateRecord(c, c.KeptLocate.get())) return -1;
        return table.Field(table.Read(c.CurrentRecordID).get(), "X");
    };
    const std::vector<std::pair<const char*, int>> short_cases = {
        {"ab", 40}, {"pr", 41}, {"pre07", 7}, {"pr", 41}, {"pre13", 13}, {"pre25", -1}, {"ab", 40},
    };
    for (const auto& [text, x] : short_cases) EXPECT_EQ(locate(text), x) << text;

    t.table->DeleteIndex(short_keys, &c);
    AddIndex(t, "IS", {"S"});
    const std::vector<std::pair<const char*, int>> whole_cases = {
        {"pre07", 7}, {"pre08", 8}, {"pr", 41}, {"pre25", -1}, {"pre19", 19},
    };
    for (const auto& [text, x] : whole_cases) EXPECT_EQ(locate(text), x) << text;
}

// ---- One query with and without an index ------------------------------------------------

TEST(TableScan, SameRowsWithAndWithoutIndex) {
    struct Query {
        const char* filter;
        bool served_by_index;
    };
    const Query queries[] = {{"X >= 2 AND X < 6", true}, {"X = 4", true},
                             {"S = 'ab*'", false},       {"S LIKE 'b%'", true},
                             {"X IS NULL", true},        {"Y = 1 AND X > 3", true},
                             {"X <> 3", false}};
    for (const Query& query : queries) {
        const char* filter = query.filter;
        std::vector<Ids> answers;
        for (const bool indexed : {false, true}) {
            ScanTable table;
            for (int i = 0; i < 30; ++i) {
                const char* texts[] = {"ab", "abc", "b", "", "abd", "ba"};
                table.Insert(i, i % 7 == 5 ? -1 : i % 9, i % 4, texts[i % 6]);
            }
            if (indexed) {
                AddIndex(table.t, "IX", {"X"});
                AddIndex(table.t, "IS", {"S"});
            }
            table.Ready(-1);
            table.SetFilter(filter, true);
            answers.push_back(table.Forward());
            if (indexed && query.served_by_index) {
                EXPECT_GT(table.t.table->ScanCount(TZEBScanStrategy::PhysicalOrderIndex), 0)
                    << filter;
            }
        }
        EXPECT_EQ(answers[0], answers[1]) << filter;
        EXPECT_FALSE(answers[0].empty()) << filter;
    }
}

// A range open at its low end reaches the NULL keys first; once a record of
// the range passes, the rest of it is taken without reading records. Over
// many index pages, NULL keys before and inside the range's first page, both
// orders of the index, in physical order and in another index's order, both
// directions of the walk (a backward walk's plan names its range's ends the
// other way round), with and without further conditions: the same records as
// a walk that reads every record.
TEST(TableScan, IndexRangesFindWhatARecordByRecordWalkFinds) {
    const char* const filters[] = {
        "X < 300",
        "X <= 0",
        "X <= 599",
        "X < 0",
        "X > 150",
        "X >= 590",
        "X < 300 AND Y = 2",
        "X <= 200 AND S = 'b'",
        "X < 250 AND X > 20",
        "Y < 2 AND X <= 77",
        "X >= 100 AND X <= 110",
    };
    for (const bool descending : {false, true}) {
        for (const char* filter : filters) {
            // By order (physical, Y's index) and direction: what each table found.
            std::vector<Ids> answers[2];
            for (const bool indexed : {false, true}) {
                ScanTable table;
                for (int i = 0; i < 900; ++i) {
                    const char* texts[] = {"a", "b", "c"};
                    // Every third record has no X: 300 NULL keys ahead of the values.
                    table.Insert(i, i % 3 == 1 ? -1 : (i * 7) % 600, i % 4, texts[i % 3]);
                }
                const std::int32_t by_y = AddIndex(table.t, "IY", {"Y"});
                if (indexed) AddIndex(table.t, "IX", {"X"}, descending);
                for (const std::int32_t order : {-1, by_y}) {
                    for (const bool forward : {false, true}) {
                        table.Ready(order);
                        table.SetFilter(filter, true);
                        answers[indexed].push_back(forward ? table.Forward() : table.Backward());
                    }
                }
                if (indexed) {
                    EXPECT_GT(table.t.table->ScanCount(TZEBScanStrategy::PhysicalOrderIndex), 0)
                        << filter;
                }
            }
            SCOPED_TRACE(std::string(filter) + (descending ? " descending" : " ascending"));
            ASSERT_EQ(answers[1].size(), answers[0].size());
            for (std::size_t i = 0; i < answers[0].size(); ++i)
                EXPECT_EQ(answers[1][i], answers[0][i]) << "walk " << i;
            EXPECT_EQ(answers[0][0], answers[0][1]);
        }
    }
}

// Texts that begin alike are not neighbours in an index ("Ab" sorts between
// "ab" and "abc"), so a prefix search must not stop at the end of the first run.
TEST(TableScan, PrefixSearchThroughIndexFindsEveryMatch) {
    for (const char* filter : {"S = 'ab*'", "S LIKE 'ab%'"}) {
        std::vector<Ids> answers;
        for (const bool indexed : {false, true}) {
            ScanTable table;
            const char* texts[] = {"ab", "Ab", "AB", "abc", "b", "a", "aB", "abd"};
            for (int i = 0; i < 8; ++i) table.Insert(i, i, i, texts[i]);
            if (indexed) AddIndex(table.t, "IS", {"S"});
            table.Ready(-1);
            table.SetFilter(filter, true);
            answers.push_back(table.Forward());
            EXPECT_EQ(table.t.table->GetRecordCount(table.t.cursor), 3) << filter;
        }
        EXPECT_EQ(answers[0].size(), 3u) << filter;
        EXPECT_EQ(answers[0], answers[1]) << filter;
    }
}

// ---- Randomized oracle ----------------------------------------------------------------------

struct Trial {
    std::string filter;
    bool partial = false;
    int order = 0;  // 0 none, 1 X, 2 X descending, 3 Y, 4 (X, Y), 5 S, 6 S ignoring case
    bool callback = false;
    bool range = false;
    int range_low = 0, range_high = 0;
    bool low_exclusive = false, high_exclusive = false;
    bool distinct = false;
};

TEST(TableScan, RandomizedAgainstPlainModel) {
    std::mt19937 random(20261212);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::int64_t strategies[kScanStrategyCount] = {};
    for (int round = 0; round < testing_support::Trials(60); ++round) {
        ScanTable table;
        TableFixture& t = table.t;
        const int rows = 1 + pick(30);
        const char* texts[] = {"", "a", "ab", "Ab", "abc", "AB", "b", "ba"};
        for (int i = 0; i < rows; ++i) table.Insert(i, pick(6) - 1, pick(5) - 1, texts[pick(8)]);
        const std::int32_t indexes[] = {-1,
                                        AddIndex(t, "IX", {"X"}),
                                        AddIndex(t, "IXD", {"X"}, true),
                                        AddIndex(t, "IY", {"Y"}),
                                        AddIndex(t, "IXY", {"X", "Y"}),
                                        AddIndex(t, "IS", {"S"}),
                                        AddIndex(t, "ISC", {"S"}, false, true)};
        // Holes in the physical order.
        for (int d = pick(4); d > 0 && !table.Order(-1).empty(); --d) {
            const Ids all = table.Order(-1);
            t.Delete(all[static_cast<std::size_t>(pick(static_cast<int>(all.size())))]);
        }
        if (table.Order(-1).empty()) continue;

        Trial trial;
        const int v = pick(5);
        const int w = pick(5);
        const std::string sv = std::to_string(v);
        const std::string sw = std::to_string(w);
        switch (pick(19)) {
            case 0:
                trial.filter = "X = " + sv;
                break;
            case 1:
                trial.filter = "X > " + sv;
                break;
            case 2:
                trial.filter = sv + " < X";
                break;
            case 3:
                trial.filter = "X >= " + sv + " AND X < " + sw;
                break;
            case 4:
                trial.filter = "X <= " + sv;
                break;
            case 5:
                trial.filter = "X IS NULL";
                break;
            case 6:
                trial.filter = "X IS NOT NULL AND Y < " + sv;
                break;
            case 7:
                trial.filter = "Y = " + sv + " AND X > " + sw;
                break;
            case 8:
                trial.filter = "X <> " + sv;
                break;
            case 9:
                trial.filter = "X = " + sv + " AND Y = " + sw;
                break;
            case 10:
                trial.filter = "X >= 1.5";
                break;
            case 11:
                trial.filter = "S = 'ab*'";
                trial.partial = true;
                break;
            case 12:
                trial.filter = "X > " + sv + " OR Y = " + sw;
                break;
            case 13:
                trial.filter = "Y >= " + sv;
                break;
            default:
                break;  // no filter
        }
        trial.order = pick(7);
        trial.callback = pick(4) == 0;
        const bool ascending_order = trial.order == 1 || trial.order == 3 || trial.order == 4;
        if (ascending_order && pick(3) == 0) {
            trial.range = true;
            trial.range_low = pick(4) - 1;
            trial.range_high = std::max(trial.range_low, 0) + pick(4);
            trial.low_exclusive = pick(2) == 0;
            trial.high_exclusive = pick(2) == 0;
        }
        trial.distinct = (trial.order == 1 || trial.order == 4) && pick(4) == 0;
        const std::string label =
            "round " + std::to_string(round) + " filter '" + trial.filter + "' order " +
            std::to_string(trial.order) + (trial.range ? " range" : "") +
            (trial.distinct ? " distinct" : "") + (trial.callback ? " callback" : "");
        SCOPED_TRACE(label);

        // The model: every live record in order, tested one by one.
        const std::int32_t order_id = indexes[trial.order];
        const std::string range_field = trial.order == 3 ? "Y" : "X";
        TZEBExpression model_filter;
        if (!trial.filter.empty())
            model_filter.ParseFilter(&t.cursor, trial.filter, false, trial.partial);
        Ids model;
        std::vector<MemBlock> model_records;
        for (const TZEBRecordID& id : table.Order(order_id)) {
            MemBlock record = table.Read(id);
            if (!trial.filter.empty()) {
                model_filter.SetRecordBuffer(record.get(), 0);
                if (!model_filter.IsTrue()) continue;
            }
            if (trial.callback && table.Field(record.get(), "ID") % 3 == 1) continue;
            if (trial.range) {
                const int key = table.Field(record.get(), range_field);  // NULL: -1, lowest
                if (trial.low_exclusive ? key <= trial.range_low : key < trial.range_low) continue;
                if (trial.high_exclusive ? key >= trial.range_high : key > trial.range_high)
                    continue;
            }
            if (trial.distinct && !model_records.empty() &&
                table.Field(model_records.back().get(), "X") == table.Field(record.get(), "X")) {
                continue;
            }
            model.push_back(id);
            model_records.push_back(std::move(record));
        }

        TZEBCursor& c = table.Ready(order_id);
        if (!trial.filter.empty()) table.SetFilter(trial.filter, trial.partial);
        if (trial.callback) {
            c.OnFilterRecord = [&table](TZEBCursor&, void* record) {
                return table.Field(record, "ID") % 3 != 1;
            };
        }
        if (trial.range) {
            void* low =
                t.Record({{range_field, trial.range_low < 0 ? Null() : Int(trial.range_low)}});
            void* high = t.Record({{range_field, Int(trial.range_high)}});
            c.SetRange(low, high, 1, 1, trial.low_exclusive, trial.high_exclusive);
        }
        if (trial.distinct) c.DistinctFieldCount = 1;
        c.CurrentRecordBuffer = t.cursor.NewRecord();

        // Steps before and after the count (the count leaves a built bitmap).
        EXPECT_EQ(table.Forward(), model);
        if (!model.empty()) {
            EXPECT_EQ(c.CurrentRecordID, model.back());
        }
        if (!trial.distinct) {
            EXPECT_EQ(table.Backward(), model);
        }
        EXPECT_EQ(t.table->GetRecordCount(c), static_cast<std::int64_t>(model.size()));
        EXPECT_EQ(table.Forward(), model);
        if (!trial.distinct) {
            EXPECT_EQ(table.Backward(), model);
        }

        // Record numbers both ways, clamped at the ends; a step from a record
        // reached by number goes on from that record, not from the last step.
        const std::int64_t n = static_cast<std::int64_t>(model.size());
        for (std::int64_t k = 1; k <= n; ++k) {
            t.table->SetRecNo(c, k);
            ASSERT_EQ(c.CurrentRecordID, model[static_cast<std::size_t>(k - 1)]) << "recno " << k;
            ASSERT_EQ(t.table->GetRecNo(c), k);
            if (trial.distinct) continue;
            const bool forward = k % 2 == 0;
            const std::int64_t to = forward ? k : k - 2;
            const TZEBNavigationResult step =
                t.table->GetRecord(c, forward ? TZEBGetMode::Next : TZEBGetMode::Prior);
            if (to < 0 || to >= n) {
                EXPECT_NE(step, TZEBNavigationResult::Found) << "recno " << k;
            } else {
                ASSERT_EQ(step, TZEBNavigationResult::Found) << "recno " << k;
                ASSERT_EQ(c.CurrentRecordID, model[static_cast<std::size_t>(to)]) << "recno " << k;
            }
        }
        if (n > 0) {
            t.table->SetRecNo(c, 0);
            EXPECT_EQ(c.CurrentRecordID, model.front());
            t.table->SetRecNo(c, n + 3);
            EXPECT_EQ(c.CurrentRecordID, model.back());
        }

        if (!trial.distinct) {
            // Locate: the first visible record with Y = v in the cursor's order.
            const int y = pick(5) - 1;
            TZEBExpression locate;
            locate.ParseFilter(&c, y < 0 ? "Y IS NULL" : "Y = " + std::to_string(y), false, false);
            const TZEBRecordID before = n > 0 ? model.front() : TZEBRecordID{};
            c.CurrentRecordID = before;
            c.Bof = c.Eof = false;
            std::optional<TZEBRecordID> expected;
            for (std::size_t i = 0; i < model.size() && !expected; ++i) {
                if (table.Field(model_records[i].get(), "Y") == y) expected = model[i];
            }
            EXPECT_EQ(t.table->LocateRecord(c, &locate), expected.has_value());
            EXPECT_EQ(c.CurrentRecordID, expected.value_or(before));
            ASSERT_EQ(locate.Root->Code,
                      y < 0 ? TZEBExprOperator::IsNull : TZEBExprOperator::Equal);
        }

        if (order_id != -1 && !trial.distinct) {
            // FindKey on the first key field: exact, then nearest.
            TZEBIndex& index = t.Indexes().GetIndex(order_id);
            const int key_value = pick(6) - 1;
            const std::string key_field = trial.order == 3                       ? "Y"
                                          : trial.order == 5 || trial.order == 6 ? "S"
                                                                                 : "X";
            void* key = t.Record({{key_field, key_value < 0      ? Null()
                                              : key_field == "S" ? Text(texts[key_value % 8])
                                                                 : Int(key_value)}});
            for (const TZEBScanOperator kind :
                 {TZEBScanOperator::Equal, TZEBScanOperator::GreaterOrEqual}) {
                std::optional<TZEBRecordID> expected;
                for (std::size_t i = 0; i < model.size() && !expected; ++i) {
                    const int r = index.CompareKeyFields(model_records[i].get(), key, 1);
                    if (kind == TZEBScanOperator::Equal ? r == 0 : r >= 0) expected = model[i];
                }
                c.CurrentRecordID = TZEBRecordID{};
                EXPECT_EQ(t.table->FindKey(c, kind, key, 1), expected.has_value());
                if (expected) {
                    EXPECT_EQ(c.CurrentRecordID, *expected);
                }
            }
        }
        for (int s = 0; s < kScanStrategyCount; ++s)
            strategies[s] += t.table->ScanCount(static_cast<TZEBScanStrategy>(s));
    }
    EXPECT_GT(strategies[static_cast<int>(TZEBScanStrategy::Plain)], 0);
    EXPECT_GT(strategies[static_cast<int>(TZEBScanStrategy::IndexOrderRange)], 0);
    EXPECT_GT(strategies[static_cast<int>(TZEBScanStrategy::PhysicalOrderIndex)], 0);
    EXPECT_GT(strategies[static_cast<int>(TZEBScanStrategy::OtherIndex)], 0);
}

}  // namespace
}  // namespace zeb
