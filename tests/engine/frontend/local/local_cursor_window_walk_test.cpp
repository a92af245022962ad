// A cursor that reads ahead answers its steps, the step beyond the table's
// end included, from records it read earlier. Whatever comes between two
// steps, each step must leave the cursor exactly as the ordinary step does:
// the same answer, record, record id, Bof and Eof flags and record number.
// A second cursor of the same session takes the same steps with its
// read-ahead dropped before each one, and the two are compared after every
// step of a random walk over a small table that changes under them: rows
// added and deleted at either end, keys moved past either end, by another
// cursor of the session, by another session (committed, rolled back or left
// open) and by the walker itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/record_id.h"
#include "platform/rtl/variant.h"
#include "tests/engine/frontend/local/local_fixture.h"
#include "tests/engine/frontend/local/local_rows.h"
#include "tests/support/platform/trials.h"

namespace local_cursor_window_walk_test {

using namespace testing_support;
using zeb::TZEBLocalSession;

struct Order {
    const char* name;
    // The walk's index ("" walks in physical order) and filter.
    const char* index;
    const char* filter;
};

const Order kOrders[] = {
    {"ByID", "ByID", ""},
    // Few names: long runs of equal keys, also at both ends of the index.
    {"ByName", "ByName", ""},
    {"Physical", "", ""},
    {"ByIDFiltered", "ByID", "ID > 9985"},
    {"PhysicalFiltered", "", "Name <> 'b'"},
};

const char* const kNames[] = {"a", "b", "c"};

class WindowWalk {
  public:
    WindowWalk(Kind kind, bool multi_user, const Order& order, std::uint32_t seed)
        : db_(kind, multi_user, zeb::DefaultEnvironment(), QuickRetryPolicy()),
          multi_user_(multi_user),
          order_(order),
          random_(seed) {
        sa_ = db_.Connect("A");
        sb_ = db_.Connect("B");
        auto cursor = db_.Create(*sa_, "T", Rows::Fields());
        zeb::TZEBIndexDefs indexes;
        AddIndexDef(indexes, "ByID", {"ID"}, true);
        AddIndexDef(indexes, "ByName", {"Name"}, false);
        cursor->AddIndex(indexes.GetIndexDef(0));
        cursor->AddIndex(indexes.GetIndexDef(1));
        mine_ = std::make_unique<Rows>(std::move(cursor));
        theirs_ = std::make_unique<Rows>(db_.Open(*sb_, "T"));
        for (int i = 0; i < 12; ++i) Add(*mine_);
        walker_ = std::make_unique<Rows>(OpenWalk());
        oracle_ = std::make_unique<Rows>(OpenWalk());
    }
    ~WindowWalk() {
        if (sb_->InTransaction) sb_->Rollback();
        if (sa_->InTransaction) sa_->Rollback();
        walker_.reset();
        oracle_.reset();
        mine_.reset();
        theirs_.reset();
    }

    void Run(int steps) {
        // From the first record: the buffers hold a record from here on.
        Both([](Rows& rows) { rows.cursor().First(); });
        Step(db::TGetMode::gmNext);
        Compare();
        for (int step = 0; step < steps; ++step) {
            const std::string act = Act();
            SCOPED_TRACE("step " + std::to_string(step) + ": " + act);
            Compare();
            if (::testing::Test::HasFailure()) return;
        }
    }

  private:
    std::unique_ptr<zeb::TZEBLocalCursor> OpenWalk() {
        auto cursor = db_.Open(*sa_, "T");
        if (*order_.index != '\0') cursor->SetIndexName(order_.index);
        if (*order_.filter != '\0') cursor->SetFilter(order_.filter, false, false);
        return cursor;
    }
    int Pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }
    const char* Name() { return kNames[Pick(3)]; }

    // A new row with an ID no row has held, mostly beyond the others.
    void Add(Rows& rows) {
        const int id = Pick(4) == 0 ? --low_ : ++high_;
        if (rows.Insert(id, Name()) != 0) ADD_FAILURE() << "insert " << id;
    }
    // The IDs as the walker's session reads them now.
    std::vector<int> Ids() {
        Rows all(db_.Open(*sa_, "T"));
        std::vector<int> ids;
        for (const Rows::Row& row : all.All()) ids.push_back(row.first);
        return ids;
    }
    // The IDs in the walker's order, as a cursor of its session opened with
    // its index and filter reads them now.
    std::vector<int> WalkIds() {
        Rows all(OpenWalk());
        std::vector<int> ids;
        for (const Rows::Row& row : all.All()) ids.push_back(row.first);
        return ids;
    }
    // A row at either end of the ID order, or anywhere.
    int SomeId() {
        const std::vector<int> ids = Ids();
        if (ids.empty()) return 0;
        switch (Pick(3)) {
            case 0:
                return *std::max_element(ids.begin(), ids.end());
            case 1:
                return *std::min_element(ids.begin(), ids.end());
            default:
                return ids[static_cast<std::size_t>(Pick(static_cast<int>(ids.size())))];
        }
    }
    // The row's key moved past either end of both indexes, or to another name.
    void Move(Rows& rows, int id) {
        if (!rows.Seek(id) || rows.Edit() != 0) return;
        const int to = Pick(3);
        if (to < 2) rows.SetInt(0, to == 0 ? ++high_ : --low_);
        if (rows.Post(to == 0 ? "z" : to == 1 ? "0" : Name()) != 0) rows.cursor().Cancel(false);
    }
    // A change by `rows` (another cursor of the walker's session, or of the
    // other session).
    std::string Change(Rows& rows) {
        const int what = Pick(4);
        if (what == 0) {
            Add(rows);
            return "add";
        }
        const int id = SomeId();
        if (what == 1) {
            rows.Delete(id);
            return "delete " + std::to_string(id);
        }
        Move(rows, id);
        return "move " + std::to_string(id);
    }

    // Both cursors take the same step; the oracle reads the table the
    // ordinary way.
    void Step(db::TGetMode mode) {
        oracle_->cursor().RecordWindow.reset();
        for (Rows* rows : {walker_.get(), oracle_.get()}) {
            zeb::TZEBLocalCursor& cursor = rows->cursor();
            cursor.CurrentRecordBuffer = rows->buffer();
            const db::TGetResult result = cursor.GetRecord(mode);
            if (result == db::TGetResult::grOK) rows->StoreId();
            (rows == walker_.get() ? walker_result_ : oracle_result_) = result;
        }
    }
    template <typename F>
    void Both(F&& f) {
        for (Rows* rows : {walker_.get(), oracle_.get()}) {
            rows->cursor().CurrentRecordBuffer = rows->buffer();
            f(*rows);
        }
    }
    // Back onto the record the buffer shows, as a dataset does after an
    // end or after its own change.
    static void BackToBuffer(Rows& rows) {
        zeb::TZEBLocalCursor& cursor = rows.cursor();
        cursor.CurrentRecordID = zeb::LoadRecordId(static_cast<const std::uint8_t*>(rows.buffer()) +
                                                   cursor.RecordIDOffset);
        cursor.Bof = false;
        cursor.Eof = false;
    }
    bool WalkerOnRecord() {
        const zeb::TZEBLocalCursor& cursor = walker_->cursor();
        return walker_result_ == db::TGetResult::grOK && !cursor.Bof && !cursor.Eof;
    }

    std::string Act() {
        const int what = Pick(20);
        if (what < 12) {
            // A run of steps one way, as a grid or a report reads: each step
            // is compared, the last one by the caller.
            const bool forward = what < 7;
            int steps = 1 + Pick(12);
            // Often exactly onto the last (first) record, where the next step
            // is the end a window may know.
            if (Pick(2) == 0 && WalkerOnRecord()) {
                const std::vector<int> ids = WalkIds();
                const auto at = std::find(ids.begin(), ids.end(), walker_->Int(0));
                if (at != ids.end()) {
                    const auto before = static_cast<int>(at - ids.begin());
                    steps = forward ? static_cast<int>(ids.size()) - 1 - before : before;
                }
            }
            if (steps == 0) return "on the edge already";
            for (int i = 1; i < steps; ++i) {
                Step(forward ? db::TGetMode::gmNext : db::TGetMode::gmPrior);
                Compare();
                if (::testing::Test::HasFailure()) break;
            }
            Step(forward ? db::TGetMode::gmNext : db::TGetMode::gmPrior);
            return std::to_string(steps) + (forward ? " next" : " prior");
        }
        if (what == 12) {
            Both([](Rows& rows) { rows.cursor().First(); });
            Step(db::TGetMode::gmNext);
            return "first";
        }
        if (what == 13) {
            Both([](Rows& rows) { rows.cursor().Last(); });
            Step(db::TGetMode::gmPrior);
            return "last";
        }
        if (what == 14) {
            Both(BackToBuffer);
            return "back to the buffer";
        }
        if (what == 15) {
            const std::int64_t count = walker_->cursor().GetRecordCount();
            if (count <= 0) return "no record number";
            const std::int64_t number = 1 + Pick(static_cast<int>(count));
            // As a dataset does: the record number's record, then its read.
            Both([&](Rows& rows) { rows.cursor().SetRecNo(number); });
            Step(db::TGetMode::gmCurrent);
            return "record number " + std::to_string(number);
        }
        if (what == 16) {
            const int id = SomeId();
            for (Rows* rows : {walker_.get(), oracle_.get()}) {
                rows->cursor().CurrentRecordBuffer = rows->buffer();
                const bool found = rows->cursor().Locate("ID", rtl::Variant(id), 0);
                if (found) rows->StoreId();
                (rows == walker_.get() ? walker_result_ : oracle_result_) =
                    found ? db::TGetResult::grOK : db::TGetResult::grError;
            }
            return "locate " + std::to_string(id);
        }
        if (what == 17) {
            // The walker's session: a change, or its transaction begun or
            // ended around the changes that follow.
            if (!multi_user_ && Pick(3) == 0) {
                if (!sa_->InTransaction) {
                    sa_->StartTransaction();
                    return "mine: start";
                }
                if (Pick(2) == 0) {
                    sa_->Commit(false);
                    return "mine: commit";
                }
                sa_->Rollback();
                return "mine: rollback";
            }
            return "mine: " + Change(*mine_);
        }
        if (what == 18) {
            // Another session: committed at once, rolled back, or left open
            // for the steps that follow (the next change of it ends it).
            if (sb_->InTransaction) {
                if (Pick(2) == 0) {
                    sb_->Commit(false);
                    return "theirs: commit";
                }
                sb_->Rollback();
                return "theirs: rollback";
            }
            const int end = Pick(3);
            if (end < 2 && !multi_user_) sb_->StartTransaction();
            const std::string change = Change(*theirs_);
            if (sb_->InTransaction && end == 0) sb_->Commit(false);
            return "theirs: " + change;
        }
        // The walker changes its own record: its key moves or it goes.
        if (!WalkerOnRecord()) return "walker not on a record";
        const int id = walker_->Int(0);
        const zeb::TZEBRecordID deleted = walker_->cursor().CurrentRecordID;
        std::string change;
        if (Pick(3) == 0) {
            walker_->cursor().Delete();
            change = "own delete " + std::to_string(id);
        } else {
            if (walker_->Edit() != 0) return "own edit refused";
            const int to = Pick(2);
            walker_->SetInt(0, to == 0 ? ++high_ : --low_);
            if (walker_->Post(to == 0 ? "z" : "0") != 0) walker_->cursor().Cancel(false);
            change = "own move " + std::to_string(id);
        }
        // The oracle stands where the walker's change left the walker.
        zeb::TZEBLocalCursor& from = walker_->cursor();
        zeb::TZEBLocalCursor& to = oracle_->cursor();
        std::memcpy(oracle_->buffer(), walker_->buffer(),
                    static_cast<std::size_t>(from.RecordBufferSize));
        to.CurrentRecordID = from.CurrentRecordID;
        to.Bof = from.Bof;
        to.Eof = from.Eof;
        // A dataset reads on from a deleted record at once. In record order
        // without a filter it goes on from the deleted record itself (which
        // the table leaves as the start): it reads it, then steps either way.
        if (change.starts_with("own delete") && *order_.index == '\0' && *order_.filter == '\0' &&
            Pick(2) == 0) {
            Both([&](Rows& rows) {
                zeb::TZEBLocalCursor& cursor = rows.cursor();
                if (cursor.Bof && cursor.CurrentRecordID == deleted) cursor.Bof = false;
            });
            Step(db::TGetMode::gmCurrent);
            Compare();
            Step(Pick(3) == 0 ? db::TGetMode::gmPrior : db::TGetMode::gmNext);
            return change + ", read on from it";
        }
        if (change.starts_with("own delete")) Step(db::TGetMode::gmNext);
        return change;
    }

    void Compare() {
        zeb::TZEBLocalCursor& w = walker_->cursor();
        zeb::TZEBLocalCursor& o = oracle_->cursor();
        EXPECT_EQ(static_cast<int>(walker_result_), static_cast<int>(oracle_result_));
        EXPECT_EQ(w.CurrentRecordID, o.CurrentRecordID);
        EXPECT_EQ(w.Bof, o.Bof);
        EXPECT_EQ(w.Eof, o.Eof);
        if (walker_result_ == db::TGetResult::grOK && oracle_result_ == db::TGetResult::grOK) {
            EXPECT_EQ(walker_->Int(0), oracle_->Int(0));
            EXPECT_EQ(walker_->Name(), oracle_->Name());
        }
        // The record number of a record the cursor stands on (not of one
        // it was on when its step ended or its record went).
        if (walker_result_ == db::TGetResult::grOK && oracle_result_ == db::TGetResult::grOK &&
            !w.Bof && !w.Eof) {
            walker_->cursor().CurrentRecordBuffer = walker_->buffer();
            oracle_->cursor().CurrentRecordBuffer = oracle_->buffer();
            EXPECT_EQ(w.GetRecNo(), o.GetRecNo());
        }
    }

    LocalDatabase db_;
    bool multi_user_;
    const Order& order_;
    std::mt19937 random_;
    std::unique_ptr<TZEBLocalSession> sa_;
    std::unique_ptr<TZEBLocalSession> sb_;
    std::unique_ptr<Rows> mine_;
    std::unique_ptr<Rows> theirs_;
    std::unique_ptr<Rows> walker_;
    std::unique_ptr<Rows> oracle_;
    // The answers of the last step.
    db::TGetResult walker_result_ = db::TGetResult::grBOF;
    db::TGetResult oracle_result_ = db::TGetResult::grBOF;
    int high_ = 10000;
    int low_ = 9990;
};

struct Database {
    Kind kind;
    bool multi_user;
    const char* name;
};

const Database kDatabases[] = {
    {Kind::Memory, false, "Memory"},
    {Kind::Temporary, false, "Temporary"},
    {Kind::Disk, false, "Disk"},
    // Steps of a shared file never read ahead: the same walk, as a check of
    // the comparison itself.
    {Kind::Disk, true, "DiskMultiUser"},
};

class LocalCursorWindowWalk : public ::testing::TestWithParam<std::tuple<Database, Order>> {};

TEST_P(LocalCursorWindowWalk, EveryStepLeavesTheCursorAsTheOrdinaryStep) {
    const auto& [database, order] = GetParam();
    const int trials = Trials(4);
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("seed " + std::to_string(trial));
        WindowWalk walk(database.kind, database.multi_user, order,
                        static_cast<std::uint32_t>(trial));
        walk.Run(300);
        if (HasFailure()) return;
    }
}

std::string WalkCaseName(const ::testing::TestParamInfo<std::tuple<Database, Order>>& info) {
    return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Walks, LocalCursorWindowWalk,
                         ::testing::Combine(::testing::ValuesIn(kDatabases),
                                            ::testing::ValuesIn(kOrders)),
                         WalkCaseName);

}  // namespace local_cursor_window_walk_test
