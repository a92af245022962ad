// Index searches of a disk table read the upper pages of the tree from copies
// kept between searches. Whatever changes those pages between two searches (a
// split or merge of this session, its rollback, another session's commit,
// another program's commit on a shared file), every search must find what a
// fresh descent finds: here, what a model of the stored keys says.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/pages/btree_page.h"
#include "engine/storage/tables/index_manager.h"
#include "tests/engine/storage/disk/disk_database_fixture.h"
#include "tests/support/platform/temp_dir.h"

namespace {

using testing_support::Connection;
using testing_support::Post;
using testing_support::RowCursor;
using testing_support::TempDir;

// Small pages, so that a few thousand keys make a tree of three levels
// whose root and nodes change with splits and merges.
void CreateWithTable(const std::string& path) {
    {
        zeb::TZEBDiskDatabaseData data;
        data.FileName = path;
        data.PageSize = 512;
        data.Open();
    }
    Connection db(path, false);
    db.Connect();
    RowCursor rows(db.data, db.session, "T");
    rows.Create();
}

std::int32_t CurrentKey(RowCursor& rows) {
    const auto* bytes = static_cast<const std::uint8_t*>(rows.Cursor().CurrentRecordBuffer);
    return zeb::LoadI32(bytes + rows.Table().FieldDefs()[testing_support::kKeyField].BufferOffset);
}

// The key found by a search of the index on K, or -1 when it finds nothing.
std::int32_t Search(RowCursor& rows, zeb::TZEBScanOperator kind, std::int32_t key) {
    zeb::TZEBCursor& cursor = rows.Cursor();
    if (cursor.CurrentRecordBuffer == nullptr) rows.Fake().NewRecord();
    cursor.IndexID = rows.Table().IndexManager()->IndexDefs()[0].ObjectID;
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::max(cursor.RecordBufferSize, cursor.KeyBufferSize)), 0);
    zeb::StoreI32(buffer.data() + rows.Table().FieldDefs()[testing_support::kKeyField].BufferOffset,
                  key);
    zeb::SetBufferBit(false, testing_support::kKeyField, buffer.data());
    if (!rows.Table().FindKey(cursor, kind, buffer.data(), 1)) return -1;
    if (rows.Table().GetRecord(cursor, zeb::TZEBGetMode::Current) !=
        zeb::TZEBNavigationResult::Found)
        return -2;
    return CurrentKey(rows);
}

// Every key up to `top` searched for equal and, when absent, for the next
// one above it, against the model; the first disagreement, or "" when none.
std::string Disagreement(RowCursor& rows, const std::set<int>& model, int top) {
    for (int key = 0; key <= top; ++key) {
        const int equal = Search(rows, zeb::TZEBScanOperator::Equal, key);
        const int want_equal = model.count(key) != 0 ? key : -1;
        if (equal != want_equal)
            return "equal " + std::to_string(key) + " found " + std::to_string(equal);
        if (want_equal >= 0) continue;
        const auto next = model.lower_bound(key);
        const int at_or_above = Search(rows, zeb::TZEBScanOperator::GreaterOrEqual, key);
        const int want_next = next == model.end() ? -1 : *next;
        if (at_or_above != want_next)
            return ">= " + std::to_string(key) + " found " + std::to_string(at_or_above);
    }
    return "";
}

// Keys for a tree of two levels at first, three after the splits.
constexpr int kTop = 3000;

void InsertKeys(RowCursor& rows, std::set<int>& model, int from, int to, int step) {
    for (int key = from; key < to; key += step) {
        Post(rows, [&] { rows.Insert(key, "r"); });
        model.insert(key);
    }
}

void DeleteKeys(RowCursor& rows, std::set<int>& model, const std::function<bool(int)>& goes) {
    for (const auto& row : rows.ReadAll()) {
        if (!goes(row.key)) continue;
        Post(rows, [&] { rows.Delete(row.record_id); });
        model.erase(row.key);
    }
}

TEST(IndexSearch, SearchesSeeUpperPagesChangedBetweenThem) {
    TempDir dir;
    const std::string path = dir.File("searches.zeb");
    CreateWithTable(path);
    Connection db(path, false);
    db.Connect();
    // A second session of the same database data.
    testing_support::TestSession other_session;
    db.data.Connect(other_session);
    RowCursor rows(db.data, db.session, "T");
    RowCursor other(db.data, other_session, "T");
    rows.Open();
    other.Open();
    std::set<int> model;
    InsertKeys(rows, model, 0, kTop, 3);
    ASSERT_EQ(Disagreement(rows, model, kTop), "");

    // Each step changes the tree's upper pages, then every search runs again
    // in each session (from the second search on, from copies of the nodes).
    const struct {
        const char* name;
        std::function<void(std::set<int>&)> change;
    } steps[] = {
        {"this session's splits in a transaction",
         [&](std::set<int>& m) {
             db.session.StartTransaction();
             InsertKeys(rows, m, 1, kTop, 3);
         }},
        {"the rollback of those splits",
         [&](std::set<int>& m) {
             db.data.Rollback(db.session.SessionID);
             db.session.InTransaction = false;
             for (int key = 1; key < kTop; key += 3) m.erase(key);
         }},
        {"another session's committed splits",
         [&](std::set<int>& m) { InsertKeys(other, m, 2, kTop, 3); }},
        {"another session's committed merges",
         [&](std::set<int>& m) { DeleteKeys(other, m, [](int key) { return key % 5 != 0; }); }},
        {"this session's merges in a transaction",
         [&](std::set<int>& m) {
             db.session.StartTransaction();
             DeleteKeys(rows, m, [](int key) { return key < kTop / 2; });
         }},
        {"the rollback of those merges",
         [&](std::set<int>& m) {
             db.data.Rollback(db.session.SessionID);
             db.session.InTransaction = false;
             m.clear();
             for (const auto& row : other.ReadAll()) m.insert(row.key);
         }},
        {"this session's committed splits",
         [&](std::set<int>& m) {
             db.session.StartTransaction();
             InsertKeys(rows, m, 4, kTop, 5);
             db.data.Commit(db.session.SessionID, false);
             db.session.InTransaction = false;
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(model);
        EXPECT_EQ(Disagreement(rows, model, kTop), "");
        EXPECT_EQ(Disagreement(other, model, kTop), "");
    }
}

// The native error of a search, 0 when it raises none.
std::int32_t SearchError(RowCursor& rows, std::int32_t key) {
    try {
        Search(rows, zeb::TZEBScanOperator::Equal, key);
    } catch (const zeb::EZEBException& e) {
        return e.NativeError();
    }
    return 0;
}

// From the second search on, the nodes come from copies and the leaf is read
// where the cache holds it. A damaged link that leads to a cached page of
// another kind (here a record page) must be refused as a fresh descent refuses
// it, however often the search runs.
TEST(IndexSearch, KeptSearchesRefuseALinkToAnotherKindOfPageAsTheFirstDoes) {
    TempDir dir;
    const std::string path = dir.File("damaged.zeb");
    CreateWithTable(path);
    Connection db(path, false);
    db.Connect();
    RowCursor rows(db.data, db.session, "T");
    rows.Open();
    std::set<int> model;
    InsertKeys(rows, model, 0, kTop, 1);
    ASSERT_EQ(Search(rows, zeb::TZEBScanOperator::Equal, 7), 7);
    // A record page the cache holds, for it was just read.
    const std::int32_t record_page = rows.Cursor().CurrentRecordID.Number;
    const std::int32_t root = rows.Table().IndexManager()->IndexDefs()[0].RootPageNo;

    // Every link of the root goes to the record page, written as a change of
    // this session and committed, so that the cache holds the damaged root.
    zeb::TZEBPageManager& pages = *db.data.DiskPageManager();
    db.session.StartTransaction();
    {
        zeb::TZEBPage* page = pages.GetPage(db.session.SessionID, root, zeb::kAnyPageType, true);
        std::uint8_t* data = page->GetData();
        ASSERT_EQ(data[zeb::btree_layout::kIsLeaf], 0) << "the root must be a node";
        const int header = zeb::btree_layout::kHeaderSize +
                           zeb::LoadU16(data + zeb::btree_layout::kExtraHeaderSize);
        const int key_size = zeb::LoadU16(data + zeb::btree_layout::kKeySize);
        const int count = zeb::LoadU16(data + zeb::btree_layout::kEntryCount);
        for (int i = 0; i < count; ++i) {
            zeb::StoreI32(
                data + header + i * (key_size + zeb::btree_layout::kChildLinkSize) + key_size,
                record_page);
        }
        page->modified = true;
        pages.ReleasePage(*page);
    }
    db.data.Commit(db.session.SessionID, false);
    db.session.InTransaction = false;

    const std::int32_t first = SearchError(rows, 11);
    EXPECT_NE(first, 0);
    for (int run = 0; run < 3; ++run) EXPECT_EQ(SearchError(rows, 11 + run), first) << run;
}

// Pipes between the test and a forked child.
struct Channel {
    Channel() {
        if (pipe(to_child) != 0 || pipe(to_parent) != 0) std::abort();
    }
    static void Send(int fd) {
        const char byte = 1;
        if (write(fd, &byte, 1) != 1) std::abort();
    }
    static bool Receive(int fd) {
        char byte = 0;
        return read(fd, &byte, 1) == 1;
    }
    int to_child[2];
    int to_parent[2];
};

// On a file shared with another program, its commits change the tree behind
// this process's back: each search must still see them.
TEST(IndexSearch, SearchesOnASharedFileSeeAnotherProgramsSplits) {
    TempDir dir;
    const std::string path = dir.File("shared.zeb");
    CreateWithTable(path);
    Channel channel;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(channel.to_child[1]);
        close(channel.to_parent[0]);
        int code = 0;
        try {
            Connection db(path, true);
            db.Connect();
            RowCursor rows(db.data, db.session, "T");
            rows.Open();
            // Two rounds of many keys, each committed at once.
            for (const int first : {0, 1}) {
                if (!Channel::Receive(channel.to_child[0])) break;
                db.session.StartTransaction();
                for (int key = first; key < kTop; key += 3)
                    Post(rows, [&] { rows.Insert(key, "c"); });
                db.data.Commit(db.session.SessionID, false);
                db.session.InTransaction = false;
                Channel::Send(channel.to_parent[1]);
            }
        } catch (...) {
            code = 1;
        }
        _exit(code);
    }
    close(channel.to_child[0]);
    close(channel.to_parent[1]);
    struct Release {
        int fd;
        pid_t pid;
        ~Release() {
            close(fd);
            waitpid(pid, nullptr, WNOHANG);
        }
    } release{channel.to_child[1], pid};
    Connection db(path, true);
    db.Connect();
    RowCursor rows(db.data, db.session, "T");
    rows.Open();
    std::set<int> model;
    db.session.StartTransaction();
    InsertKeys(rows, model, 2, kTop, 3);
    db.data.Commit(db.session.SessionID, false);
    db.session.InTransaction = false;
    for (const int first : {0, 1}) {
        // Searches before each round, which could keep copies of the nodes.
        EXPECT_EQ(Disagreement(rows, model, kTop), "");
        Channel::Send(channel.to_child[1]);
        ASSERT_TRUE(Channel::Receive(channel.to_parent[0]));
        for (int key = first; key < kTop; key += 3) model.insert(key);
    }
    EXPECT_EQ(Disagreement(rows, model, kTop), "");
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
