// Steps of a cursor that walks on in one direction are answered from records
// read ahead of it, also through a filter. Whatever happens between two steps
// (a change through another cursor, a commit or rollback of another session,
// the walker's own post, a turn of direction), each step must show what a
// cursor opened at that moment (with the same filter) finds next to the same
// record.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/record_id.h"
#include "engine/core/zeb_variant.h"
#include "tests/engine/frontend/local/local_fixture.h"
#include "tests/engine/frontend/local/local_rows.h"

namespace local_cursor_read_ahead_test {

using namespace testing_support;
using zeb::TZEBLocalSession;
using Row = Rows::Row;

constexpr int kRows = 300;

// IDs inserted out of their order, so that the physical order is not the
// index order and both orders cross many pages.
int IdOfInsert(int i) {
    return (i * 7919) % 1000 * 2;
}

struct Walk {
    // grouped: the records' names fall into three groups, interleaved in the
    // file, with an index on the name that is not unique.
    Walk(Kind kind, bool indexed, std::string filter = {}, bool grouped = false, int rows = kRows)
        : db(kind), indexed(indexed), filter(std::move(filter)) {
        sa = db.Connect("A");
        sb = db.Connect("B");
        auto cursor = db.Create(*sa, "T", Rows::Fields());
        zeb::TZEBIndexDefs indexes;
        AddIndexDef(indexes, "ByID", {"ID"}, true);
        cursor->AddIndex(indexes.GetIndexDef(0));
        if (grouped) {
            AddIndexDef(indexes, "ByName", {"Name"}, false);
            cursor->AddIndex(indexes.GetIndexDef(1));
        }
        walker = std::make_unique<Rows>(std::move(cursor));
        other = std::make_unique<Rows>(Open(*sa));
        other_session = std::make_unique<Rows>(Open(*sb));
        for (int i = 0; i < rows; ++i) {
            const std::string name =
                grouped ? "g" + std::to_string(i % 3) : "n" + std::to_string(IdOfInsert(i));
            if (other->Insert(IdOfInsert(i), name) != 0) ADD_FAILURE() << "insert " << i;
        }
        if (indexed) walker->cursor().SetIndexName("ByID");
        if (!this->filter.empty()) walker->cursor().SetFilter(this->filter, false, false);
        walker->cursor().CurrentRecordBuffer = walker->buffer();
        walker->cursor().First();
    }
    ~Walk() {
        walker.reset();
        other.reset();
        other_session.reset();
    }

    std::unique_ptr<zeb::TZEBLocalCursor> Open(TZEBLocalSession& session) {
        auto cursor = db.Open(session, "T");
        if (indexed) cursor->SetIndexName("ByID");
        return cursor;
    }
    // The table in the walker's order as a cursor of the walker's session
    // opened now reads it.
    std::vector<Row> Fresh() {
        auto cursor = Open(*sa);
        if (keep) {
            // Read without the filter, so that a fault of the filtered path
            // itself does not hide in both readings.
            Rows all(std::move(cursor));
            std::vector<Row> rows = all.All();
            rows.erase(std::remove_if(rows.begin(), rows.end(),
                                      [&](const Row& row) { return !keep(row); }),
                       rows.end());
            return rows;
        }
        if (!filter.empty()) cursor->SetFilter(filter, false, false);
        Rows fresh(std::move(cursor));
        return fresh.All();
    }
    // One step of the walker; false at either end.
    bool Step(bool forward, Row& row) {
        zeb::TZEBLocalCursor& cursor = walker->cursor();
        cursor.CurrentRecordBuffer = walker->buffer();
        if (cursor.GetRecord(forward ? db::TGetMode::gmNext : db::TGetMode::gmPrior) !=
            db::TGetResult::grOK)
            return false;
        walker->StoreId();
        row = {walker->Int(0), walker->Name()};
        return true;
    }
    // Steps count times (backward when negative), each checked against a
    // fresh reading of the table; the walker must stand on a record.
    void CheckedSteps(int count, const std::string& where) {
        const std::vector<Row> expected = Fresh();
        for (int i = 0; i < std::abs(count); ++i) {
            const bool forward = count > 0;
            const int id = walker->Int(0);
            auto at = std::find_if(expected.begin(), expected.end(),
                                   [id](const Row& row) { return row.first == id; });
            ASSERT_NE(at, expected.end()) << where << ": walker on " << id;
            Row row;
            const bool stepped = Step(forward, row);
            if (forward ? at + 1 == expected.end() : at == expected.begin()) {
                EXPECT_FALSE(stepped) << where << ": beyond the end after " << id;
                // As a dataset does: back onto the record its buffer shows.
                zeb::TZEBLocalCursor& cursor = walker->cursor();
                cursor.CurrentRecordID = zeb::LoadRecordId(
                    static_cast<const std::uint8_t*>(walker->buffer()) + cursor.RecordIDOffset);
                cursor.Bof = false;
                cursor.Eof = false;
                return;
            }
            ASSERT_TRUE(stepped) << where << ": step " << i << " from " << id;
            EXPECT_EQ(row, forward ? *(at + 1) : *(at - 1)) << where << ": step " << i;
        }
    }
    // The record `offset` places after the walker's in the walker's order.
    int IdAhead(int offset) {
        const std::vector<Row> rows = Fresh();
        const int id = walker->Int(0);
        auto at = std::find_if(rows.begin(), rows.end(),
                               [id](const Row& row) { return row.first == id; });
        return (at + offset)->first;
    }

    LocalDatabase db;
    bool indexed;
    // The walker's filter: its steps go through the records it lets pass.
    std::string filter;
    // When set, the rows the filter lets pass, as the test reads them.
    std::function<bool(const Row&)> keep;
    std::unique_ptr<TZEBLocalSession> sa;
    std::unique_ptr<TZEBLocalSession> sb;
    std::unique_ptr<Rows> walker;
    // Another cursor of the walker's session, and one of another session.
    std::unique_ptr<Rows> other;
    std::unique_ptr<Rows> other_session;
};

struct ReadAheadCase {
    const char* name;
    // What happens between the steps, after the walker went 20 steps on.
    std::function<void(Walk&)> change;
};

const ReadAheadCase kCases[] = {
    {"Nothing", [](Walk&) {}},
    {"UpdateAhead", [](Walk& w) { ASSERT_EQ(w.other->Update(w.IdAhead(3), "changed"), 0); }},
    {"DeleteAhead", [](Walk& w) { ASSERT_EQ(w.other->Delete(w.IdAhead(2)), 0); }},
    {"InsertAhead",
     [](Walk& w) {
         // An odd ID sorts between the walker's next two records.
         ASSERT_EQ(w.other->Insert(w.IdAhead(1) + 1, "new"), 0);
     }},
    {"OwnPostOfTheCurrentRecord",
     [](Walk& w) {
         ASSERT_EQ(w.walker->Edit(), 0);
         ASSERT_EQ(w.walker->Post("mine"), 0);
     }},
    {"OtherSessionUpdatesInATransaction",
     [](Walk& w) {
         const int ahead = w.IdAhead(4);
         w.sb->StartTransaction();
         ASSERT_EQ(w.other_session->Update(ahead, "later"), 0);
         w.CheckedSteps(2, "before the commit");
         w.sb->Commit(false);
     }},
    {"OtherSessionRollsBack",
     [](Walk& w) {
         const int ahead = w.IdAhead(5);
         w.sb->StartTransaction();
         ASSERT_EQ(w.other_session->Update(ahead, "never"), 0);
         ASSERT_EQ(w.other_session->Delete(w.IdAhead(3)), 0);
         w.CheckedSteps(1, "before the rollback");
         w.sb->Rollback();
     }},
};

class LocalCursorReadAhead
    : public ::testing::TestWithParam<std::tuple<Kind, bool, ReadAheadCase>> {};

void WalkAroundTheChange(Walk& w, const ReadAheadCase& c) {
    w.walker->cursor().First();
    Row row;
    ASSERT_TRUE(w.Step(true, row));
    w.CheckedSteps(20, "start");
    c.change(w);
    if (::testing::Test::HasFatalFailure()) return;
    w.CheckedSteps(40, "on");
    // Back over records read ahead and beyond, then on again.
    w.CheckedSteps(-70, "back");
    w.CheckedSteps(15, "on again");
    w.CheckedSteps(kRows, "to the end");
    w.CheckedSteps(-kRows, "to the start");
}

TEST_P(LocalCursorReadAhead, EveryStepShowsWhatTheTableHoldsThen) {
    const auto& [kind, indexed, c] = GetParam();
    Walk w(kind, indexed);
    WalkAroundTheChange(w, c);
}

// Through a filter on the indexed column, the walk steps through the records
// the filter's bitmap lists; those ahead are read together.
class LocalCursorFilteredReadAhead : public LocalCursorReadAhead {};

TEST_P(LocalCursorFilteredReadAhead, EveryStepShowsWhatTheTableHoldsThen) {
    const auto& [kind, indexed, c] = GetParam();
    Walk w(kind, indexed, "ID < 1400");
    WalkAroundTheChange(w, c);
}

// Through an equal filter on an index that is not unique (a series by its
// key): the first step builds the bitmap from the key's entries a leaf's run
// at a time, the later ones read the records it lists ahead. A change may
// take a record out of the group or put one in.
class LocalCursorGroupReadAhead : public LocalCursorReadAhead {};

// The cases above, but the walker's own post keeps its record in the group
// (a record that left it would leave the walker outside what it walks).
std::vector<ReadAheadCase> GroupCases() {
    std::vector<ReadAheadCase> cases(std::begin(kCases), std::end(kCases));
    for (ReadAheadCase& c : cases) {
        if (std::string(c.name) != "OwnPostOfTheCurrentRecord") continue;
        c.change = [](Walk& w) {
            const std::string group = w.walker->Name();
            ASSERT_EQ(w.walker->Edit(), 0);
            ASSERT_EQ(w.walker->Post(group), 0);
        };
    }
    return cases;
}

TEST_P(LocalCursorGroupReadAhead, EveryStepShowsWhatTheTableHoldsThen) {
    const auto& [kind, indexed, c] = GetParam();
    Walk w(kind, indexed, "Name = 'g1'", true);
    w.keep = [](const Row& row) { return row.second == "g1"; };
    WalkAroundTheChange(w, c);
}

// Through a range of the index (a series read by its key range) without a
// filter: no bitmap is built, and from the second step on the entries the
// range scan meets next are read with their records together, up to the end
// of the range.
class LocalCursorRangeReadAhead : public LocalCursorReadAhead {};

TEST_P(LocalCursorRangeReadAhead, EveryStepShowsWhatTheTableHoldsThen) {
    const auto& [kind, indexed, c] = GetParam();
    constexpr int kLow = 200;
    constexpr int kHigh = 1600;
    Walk w(kind, indexed);
    zeb::TZEBLocalCursor& cursor = w.walker->cursor();
    const auto key = [&](int id) {
        void* buffer = cursor.AllocRecordBuffer();
        cursor.InitRecord(buffer, false);
        zeb::TZEBVariant v;
        v.SetAsInteger(id);
        cursor.SetFieldValue(v, 0, buffer, true);
        return std::unique_ptr<void, std::function<void(void*)>>(
            buffer, [&cursor](void* b) { cursor.FreeRecordBuffer(b); });
    };
    const auto low = key(kLow);
    const auto high = key(kHigh);
    cursor.SetRange(low.get(), high.get(), 1, 1, false, false);
    w.keep = [](const Row& row) { return row.first >= kLow && row.first <= kHigh; };
    WalkAroundTheChange(w, c);
    cursor.CancelRange();
}

// A walk of a small table from its first record reads the rest at once and
// knows where the table ends. A change after any step shows: a record added
// beyond the last one or the last one deleted (by another cursor of the
// walker's session, or by another session's commit) moves the end, and the
// end leaves the cursor where the step that reads the table leaves it.
struct EndCase {
    const char* name;
    std::function<void(Walk&)> change;
};

const EndCase kEndCases[] = {
    {"Nothing", [](Walk&) {}},
    {"InsertBeyondTheEnd", [](Walk& w) { ASSERT_EQ(w.other->Insert(5000, "beyond"), 0); }},
    {"OtherSessionInsertsBeyondTheEnd",
     [](Walk& w) {
         w.sb->StartTransaction();
         ASSERT_EQ(w.other_session->Insert(5000, "beyond"), 0);
         w.sb->Commit(false);
     }},
    {"DeleteTheLast",
     [](Walk& w) {
         const std::vector<Row> rows = w.Fresh();
         if (rows.back().first != w.walker->Int(0)) {
             ASSERT_EQ(w.other->Delete(rows.back().first), 0);
         }
     }},
    {"OtherSessionDeletesTheLast",
     [](Walk& w) {
         const std::vector<Row> rows = w.Fresh();
         if (rows.back().first == w.walker->Int(0)) return;
         w.sb->StartTransaction();
         ASSERT_EQ(w.other_session->Delete(rows.back().first), 0);
         w.sb->Commit(false);
     }},
};

class LocalCursorReadAheadEnd : public ::testing::TestWithParam<std::tuple<Kind, bool, EndCase>> {};

TEST_P(LocalCursorReadAheadEnd, AWalkFromTheFirstRecordEndsWhereTheTableEnds) {
    const auto& [kind, indexed, c] = GetParam();
    constexpr int kSmall = 4;
    for (int before = 0; before < kSmall; ++before) {
        SCOPED_TRACE(before);
        Walk w(kind, indexed, {}, false, kSmall);
        w.walker->cursor().First();
        Row row;
        ASSERT_TRUE(w.Step(true, row));
        w.CheckedSteps(before, "before the change");
        c.change(w);
        if (HasFatalFailure()) return;
        const std::vector<Row> rows = w.Fresh();
        const int id = w.walker->Int(0);
        auto at =
            std::find_if(rows.begin(), rows.end(), [id](const Row& r) { return r.first == id; });
        ASSERT_NE(at, rows.end());
        for (++at; at != rows.end(); ++at) {
            ASSERT_TRUE(w.Step(true, row)) << "short of " << at->first;
            EXPECT_EQ(row, *at);
        }
        EXPECT_FALSE(w.Step(true, row)) << "beyond the end";
        // Where the end leaves the cursor: beyond the last record of an
        // index, on the last record in physical order.
        ASSERT_TRUE(w.Step(false, row)) << "back from the end";
        EXPECT_EQ(row, indexed ? rows.back() : rows[rows.size() - 2]);
    }
}

INSTANTIATE_TEST_SUITE_P(Walks, LocalCursorReadAheadEnd,
                         ::testing::Combine(::testing::Values(Kind::Memory, Kind::Disk),
                                            ::testing::Bool(), ::testing::ValuesIn(kEndCases)),
                         [](const auto& info) {
                             return std::string(KindName(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "Indexed" : "Physical") +
                                    std::get<2>(info.param).name;
                         });

INSTANTIATE_TEST_SUITE_P(Walks, LocalCursorReadAhead,
                         ::testing::Combine(::testing::Values(Kind::Memory, Kind::Disk),
                                            ::testing::Bool(), ::testing::ValuesIn(kCases)),
                         [](const auto& info) {
                             return std::string(KindName(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "Indexed" : "Physical") +
                                    std::get<2>(info.param).name;
                         });

INSTANTIATE_TEST_SUITE_P(Walks, LocalCursorFilteredReadAhead,
                         ::testing::Combine(::testing::Values(Kind::Memory, Kind::Disk),
                                            ::testing::Bool(), ::testing::ValuesIn(kCases)),
                         [](const auto& info) {
                             return std::string(KindName(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "Indexed" : "Physical") +
                                    std::get<2>(info.param).name;
                         });

INSTANTIATE_TEST_SUITE_P(Walks, LocalCursorGroupReadAhead,
                         ::testing::Combine(::testing::Values(Kind::Memory, Kind::Disk),
                                            ::testing::Bool(), ::testing::ValuesIn(GroupCases())),
                         [](const auto& info) {
                             return std::string(KindName(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "Indexed" : "Physical") +
                                    std::get<2>(info.param).name;
                         });

INSTANTIATE_TEST_SUITE_P(Walks, LocalCursorRangeReadAhead,
                         ::testing::Combine(::testing::Values(Kind::Memory, Kind::Disk),
                                            ::testing::Values(true), ::testing::ValuesIn(kCases)),
                         [](const auto& info) {
                             return std::string(KindName(std::get<0>(info.param))) +
                                    std::get<2>(info.param).name;
                         });

}  // namespace local_cursor_read_ahead_test
