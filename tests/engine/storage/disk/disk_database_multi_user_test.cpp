// The disk engine shared: two processes (fork) or two connections of one
// process (separate file descriptions lock each other out as processes do) on
// one database file in multi-user mode.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/error_codes.h"
#include "engine/core/index_position_cache.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/sql/expression.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/disk/table_locks_file.h"
#include "engine/storage/tables/index_manager.h"
#include "platform/rtl/scope_guard.h"
#include "tests/engine/storage/disk/disk_database_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/platform/temp_dir.h"

namespace disk_database_multi_user_test {

using testing_support::Connection;
using testing_support::CreateDatabase;
using testing_support::EngineErrorCode;
using testing_support::Post;
using testing_support::RowCursor;
using testing_support::ShortWaits;
using testing_support::TempDir;

std::vector<char> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void CreateWithTable(const std::string& path, const std::string& table) {
    CreateDatabase(path);
    Connection db(path, false);
    db.Connect();
    RowCursor rows(db.data, db.session, table);
    rows.Create();
}

// A file with table T and two multi-user connections to it with short
// waits, both connected.
struct TwoConnections {
    explicit TwoConnections(const std::string& name) : path(dir.File(name)) {
        CreateWithTable(path, "T");
        a.Connect();
        b.Connect();
    }

    TempDir dir;
    const std::string path;
    Connection a{path, true, zeb::DefaultEnvironment(), ShortWaits()};
    Connection b{path, true, zeb::DefaultEnvironment(), ShortWaits()};
};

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

int WaitChild(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

std::vector<int> Keys(RowCursor& rows) {
    std::vector<int> keys;
    for (const auto& row : rows.ReadAll()) keys.push_back(row.key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::vector<int> Range(int from, int to) {
    std::vector<int> keys;
    for (int i = from; i < to; ++i) keys.push_back(i);
    return keys;
}

TEST(DiskDatabaseMultiUser, TwoProcessesSeeEachOthersCommittedRows) {
    TempDir dir;
    const std::string path = dir.File("shared.zeb");
    CreateWithTable(path, "T");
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
            for (int i = 1000; i < 1010; ++i) Post(rows, [&] { rows.Insert(i, "child"); });
            Channel::Send(channel.to_parent[1]);
            Channel::Receive(channel.to_child[0]);
            std::vector<int> expected = Range(0, 10);
            for (int k : Range(1000, 1010)) expected.push_back(k);
            if (Keys(rows) != expected) code = 2;
            if (rows.Table().GetPhysicalRecordCount(rows.Cursor()) != 20) code = 3;
        } catch (...) {
            code = 1;
        }
        _exit(code);
    }
    close(channel.to_child[0]);
    close(channel.to_parent[1]);
    // The child is never left waiting, whatever fails here.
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
    ASSERT_TRUE(Channel::Receive(channel.to_parent[0]));
    EXPECT_EQ(Keys(rows), Range(1000, 1010));
    for (int i = 0; i < 10; ++i) Post(rows, [&] { rows.Insert(i, "parent"); });
    EXPECT_EQ(rows.ReadAll().size(), 20u);
    Channel::Send(channel.to_child[1]);
    EXPECT_EQ(WaitChild(pid), 0);
}

TEST(DiskDatabaseMultiUser, ExclusiveOpenConflicts) {
    TempDir dir;
    const std::string path = dir.File("excl.zeb");
    CreateWithTable(path, "T");
    Connection a(path, true, zeb::DefaultEnvironment(), ShortWaits());
    a.Connect();
    RowCursor first(a.data, a.session, "T");
    first.Open();
    // Same process, same database data: refused at once.
    RowCursor second(a.data, a.session, "T");
    EXPECT_EQ(EngineErrorCode([&] { second.Open(true); }),
              zeb::storage_error::kExclusiveOpenRefused.Code);

    // Another connection: refused after the (shortened) wait, and the
    // refused cursor is not left in the table's list.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int code = 0;
        try {
            Connection b(path, true, zeb::DefaultEnvironment(), ShortWaits());
            b.Connect();
            RowCursor other(b.data, b.session, "T");
            if (EngineErrorCode([&] { other.Open(true); }) != 20208) code = 2;
            if (b.data.TableCount() != 0) code = 3;
        } catch (...) {
            code = 1;
        }
        _exit(code);
    }
    EXPECT_EQ(WaitChild(pid), 0);

    // Once the first cursor is gone, the exclusive open works.
    first.Close();
    Connection b(path, true, zeb::DefaultEnvironment(), ShortWaits());
    b.Connect();
    RowCursor other(b.data, b.session, "T");
    other.Open(true);
    EXPECT_TRUE(other.Table().Exclusive());
    // ... and shuts the first connection out.
    RowCursor again(a.data, a.session, "T");
    EXPECT_EQ(EngineErrorCode([&] { again.Open(); }), zeb::storage_error::kOpenTableLocked.Code);
    EXPECT_EQ(a.data.TableCount(), 0);
}

TEST(DiskDatabaseMultiUser, RefusedReadLockIsReportedAsTableLocked) {
    TwoConnections shared("read.zeb");
    Connection& a = shared.a;
    Connection& b = shared.b;
    RowCursor writer(a.data, a.session, "T");
    RowCursor reader(b.data, b.session, "T");
    writer.Open();
    reader.Open();
    Post(writer, [&] { writer.Insert(1, "one"); });
    // A commit lock keeps readers out.
    ASSERT_TRUE(
        writer.Table().LockTable(a.session.SessionID, zeb::TZEBTableLockType::Commit, false, 5, 3));
    reader.Fake().NewRecord();
    reader.Cursor().Bof = true;
    std::string message;
    EXPECT_EQ(
        EngineErrorCode([&] { reader.Table().GetRecord(reader.Cursor(), zeb::TZEBGetMode::Next); },
                        &message),
        20212);
    EXPECT_NE(message.find("Table is locked"), std::string::npos);
    EXPECT_EQ(EngineErrorCode([&] { reader.Table().GetPhysicalRecordCount(reader.Cursor()); }),
              20218);
    ASSERT_TRUE(
        writer.Table().UnlockTable(a.session.SessionID, zeb::TZEBTableLockType::Commit, false));
    EXPECT_EQ(reader.ReadAll().size(), 1u);
}

std::int32_t CurrentKey(RowCursor& rows) {
    const auto* bytes = static_cast<const std::uint8_t*>(rows.Cursor().CurrentRecordBuffer);
    return zeb::LoadI32(bytes + rows.Table().FieldDefs()[testing_support::kKeyField].BufferOffset);
}

// A search key for the index on K.
std::vector<std::uint8_t> KeyBuffer(RowCursor& rows, std::int32_t key) {
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(
            std::max(rows.Cursor().RecordBufferSize, rows.Cursor().KeyBufferSize)),
        0);
    zeb::StoreI32(buffer.data() + rows.Table().FieldDefs()[testing_support::kKeyField].BufferOffset,
                  key);
    zeb::SetBufferBit(false, testing_support::kKeyField, buffer.data());
    return buffer;
}

// Keys met stepping through the cursor's order from one end.
std::vector<int> Walk(RowCursor& rows, zeb::TZEBGetMode mode) {
    zeb::TZEBCursor& cursor = rows.Cursor();
    cursor.Bof = mode == zeb::TZEBGetMode::Next;
    cursor.Eof = !cursor.Bof;
    std::vector<int> keys;
    while (rows.Table().GetRecord(cursor, mode) == zeb::TZEBNavigationResult::Found)
        keys.push_back(CurrentKey(rows));
    return keys;
}

// Searches, record numbers and counts go through the base class's scans, which
// read records through the same session again: the inner reads must neither
// fail on the session's own read lock nor leave one behind.
TEST(DiskDatabaseMultiUser, SearchesAndRecordNumbersUnderTheReadRule) {
    zeb::InstallExpressionHooks();
    TwoConnections shared("search.zeb");
    Connection& a = shared.a;
    Connection& b = shared.b;
    RowCursor rows(a.data, a.session, "T");
    RowCursor other(b.data, b.session, "T");
    rows.Open();
    other.Open();
    for (const int key : {30, 10, 40, 20}) Post(rows, [&] { rows.Insert(key, "r"); });
    zeb::TZEBDiskTableData& table = rows.Table();
    zeb::TZEBCursor& cursor = rows.Cursor();
    rows.Fake().NewRecord();
    const std::int32_t index_id = table.IndexManager()->IndexDefs()[0].ObjectID;

    EXPECT_EQ(table.GetRecordCount(cursor), 4);
    zeb::TZEBExpression found;
    found.ParseFilter(&cursor, "K = 40", false, false);
    ASSERT_TRUE(table.LocateRecord(cursor, &found));
    EXPECT_EQ(CurrentKey(rows), 40);
    zeb::TZEBExpression missing;
    missing.ParseFilter(&cursor, "K = 99", false, false);
    EXPECT_FALSE(table.LocateRecord(cursor, &missing));

    cursor.IndexID = index_id;
    const struct {
        zeb::TZEBScanOperator kind;
        std::int32_t key;
        int expected;  // 0: none
    } searches[] = {{zeb::TZEBScanOperator::Equal, 20, 20},
                    {zeb::TZEBScanOperator::Equal, 25, 0},
                    {zeb::TZEBScanOperator::GreaterOrEqual, 25, 30},
                    {zeb::TZEBScanOperator::GreaterOrEqual, 41, 0}};
    for (const auto& search : searches) {
        const std::vector<std::uint8_t> key = KeyBuffer(rows, search.key);
        ASSERT_EQ(table.FindKey(cursor, search.kind, key.data(), 1), search.expected != 0)
            << search.key;
        if (search.expected == 0) continue;
        ASSERT_EQ(table.GetRecord(cursor, zeb::TZEBGetMode::Current),
                  zeb::TZEBNavigationResult::Found);
        EXPECT_EQ(CurrentKey(rows), search.expected);
    }

    // In index order and in physical order, with and without a filter.
    const auto round_trip = [&](const std::vector<int>& order) {
        for (std::size_t n = 1; n <= order.size(); ++n) {
            table.SetRecNo(cursor, static_cast<std::int64_t>(n));
            ASSERT_EQ(table.GetRecord(cursor, zeb::TZEBGetMode::Current),
                      zeb::TZEBNavigationResult::Found);
            EXPECT_EQ(CurrentKey(rows), order[n - 1]) << n;
            EXPECT_EQ(table.GetRecNo(cursor), static_cast<std::int64_t>(n));
        }
    };
    round_trip({10, 20, 30, 40});
    EXPECT_EQ(Walk(rows, zeb::TZEBGetMode::Next), (std::vector<int>{10, 20, 30, 40}));
    cursor.IndexID = -1;
    round_trip({30, 10, 40, 20});

    cursor.OnFilterRecord = [&](zeb::TZEBCursor&, void* record) {
        return zeb::LoadI32(static_cast<const std::uint8_t*>(record) +
                            table.FieldDefs()[testing_support::kKeyField].BufferOffset) >= 20;
    };
    EXPECT_EQ(table.GetRecordCount(cursor), 3);
    EXPECT_EQ(Walk(rows, zeb::TZEBGetMode::Next), (std::vector<int>{30, 40, 20}));
    EXPECT_EQ(Walk(rows, zeb::TZEBGetMode::Prior), (std::vector<int>{20, 40, 30}));
    round_trip({30, 40, 20});
    cursor.IndexID = index_id;
    EXPECT_EQ(table.GetRecordCount(cursor), 3);
    EXPECT_EQ(Walk(rows, zeb::TZEBGetMode::Next), (std::vector<int>{20, 30, 40}));
    EXPECT_EQ(Walk(rows, zeb::TZEBGetMode::Prior), (std::vector<int>{40, 30, 20}));
    round_trip({20, 30, 40});
    // A filtered count scans the records: it sees another connection's row.
    Post(other, [&] { other.Insert(50, "o"); });
    EXPECT_EQ(table.GetRecordCount(cursor), 4);
    EXPECT_EQ(Walk(rows, zeb::TZEBGetMode::Next), (std::vector<int>{20, 30, 40, 50}));
    cursor.OnFilterRecord = nullptr;
    cursor.IndexID = -1;
    EXPECT_EQ(table.GetRecordCount(cursor), 5);

    // No read lock of the session outlived the calls: a commit lock, which
    // any reader keeps out, is granted to the other connection.
    ASSERT_TRUE(
        other.Table().LockTable(b.session.SessionID, zeb::TZEBTableLockType::Commit, false, 5, 3));
    ASSERT_TRUE(
        other.Table().UnlockTable(b.session.SessionID, zeb::TZEBTableLockType::Commit, false));
}

// Every read of a searcher that cannot get its read lock names the operation.
TEST(DiskDatabaseMultiUser, RefusedReadLockOfASearchNamesTheOperation) {
    zeb::InstallExpressionHooks();
    TwoConnections shared("refused.zeb");
    Connection& a = shared.a;
    Connection& b = shared.b;
    RowCursor holder(a.data, a.session, "T");
    RowCursor reader(b.data, b.session, "T");
    holder.Open();
    reader.Open();
    for (const int key : {1, 2}) Post(holder, [&] { holder.Insert(key, "r"); });
    zeb::TZEBDiskTableData& table = reader.Table();
    zeb::TZEBCursor& cursor = reader.Cursor();
    reader.Fake().NewRecord();
    cursor.IndexID = table.IndexManager()->IndexDefs()[0].ObjectID;
    zeb::TZEBExpression condition;
    condition.ParseFilter(&cursor, "K = 2", false, false);
    const std::vector<std::uint8_t> key = KeyBuffer(reader, 2);
    ASSERT_TRUE(table.FindKey(cursor, zeb::TZEBScanOperator::Equal, key.data(), 1));

    const struct {
        std::int32_t code;
        std::function<void()> read;
    } reads[] = {
        {20214, [&] { table.LocateRecord(cursor, &condition); }},
        {20215, [&] { table.FindKey(cursor, zeb::TZEBScanOperator::Equal, key.data(), 1); }},
        {20216, [&] { table.SetRecNo(cursor, 1); }},
        {20217, [&] { table.GetRecNo(cursor); }},
        {20218,
         [&] {
             cursor.OnFilterRecord = [](zeb::TZEBCursor&, void*) { return true; };
             auto plain = rtl::OnExit([&] { cursor.OnFilterRecord = nullptr; });
             table.GetRecordCount(cursor);
         }},
    };
    // A commit in progress keeps every reader out (the exclusive type cannot
    // be had while the reader has the table open).
    ASSERT_TRUE(
        holder.Table().LockTable(a.session.SessionID, zeb::TZEBTableLockType::Commit, false, 5, 3));
    for (const auto& read : reads) {
        const zeb::TZEBRecordID before = cursor.CurrentRecordID;
        std::string message;
        EXPECT_EQ(EngineErrorCode(read.read, &message), read.code);
        EXPECT_NE(message.find("Table is locked"), std::string::npos) << message;
        EXPECT_EQ(cursor.CurrentRecordID, before);
    }
    ASSERT_TRUE(
        holder.Table().UnlockTable(a.session.SessionID, zeb::TZEBTableLockType::Commit, false));
    // The refused reads took nothing: the reader goes on, the holder locks again.
    EXPECT_TRUE(table.LocateRecord(cursor, &condition));
    EXPECT_EQ(table.GetRecNo(cursor), 2);
    ASSERT_TRUE(
        holder.Table().LockTable(a.session.SessionID, zeb::TZEBTableLockType::Commit, false, 5, 3));
    ASSERT_TRUE(
        holder.Table().UnlockTable(a.session.SessionID, zeb::TZEBTableLockType::Commit, false));
}

TEST(DiskDatabaseMultiUser, CommitWhoseLockFailsReportsAndWritesNothing) {
    TwoConnections shared("commit.zeb");
    Connection& a = shared.a;
    Connection& b = shared.b;
    RowCursor writer(a.data, a.session, "T");
    RowCursor reader(b.data, b.session, "T");
    writer.Open();
    reader.Open();
    Post(writer, [&] { writer.Insert(1, "committed"); });

    a.session.StartTransaction();
    Post(writer, [&] { writer.Insert(2, "pending"); });
    // A reader holds type 1: the commit's type 4 cannot be had.
    ASSERT_TRUE(
        reader.Table().LockTable(b.session.SessionID, zeb::TZEBTableLockType::Read, true, 5, 3));
    const std::vector<char> before = FileBytes(shared.path);
    EXPECT_EQ(EngineErrorCode([&] { a.data.Commit(a.session.SessionID, true); }), 20233);
    EXPECT_EQ(FileBytes(shared.path), before);
    ASSERT_TRUE(
        reader.Table().UnlockTable(b.session.SessionID, zeb::TZEBTableLockType::Read, false));
    EXPECT_EQ(reader.ReadAll().size(), 1u);

    // The transaction is still whole: it commits once the reader is gone.
    a.data.Commit(a.session.SessionID, true);
    a.session.InTransaction = false;
    EXPECT_EQ(reader.ReadAll().size(), 2u);
}

TEST(DiskDatabaseMultiUser, CommitReportsLocksItCouldNotSettle) {
    TempDir dir;
    const std::string path = dir.File("release.zeb");
    CreateWithTable(path, "T");
    {
        Connection db(path, false);
        db.Connect();
        RowCursor other(db.data, db.session, "U");
        other.Create();
    }
    Connection a(path, true, zeb::DefaultEnvironment(), ShortWaits());
    Connection b(path, true, zeb::DefaultEnvironment(), ShortWaits());
    a.Connect();
    b.Connect();
    RowCursor writer(a.data, a.session, "T");
    RowCursor writer_u(a.data, a.session, "U");
    RowCursor reader(b.data, b.session, "T");
    RowCursor other_u(b.data, b.session, "U");
    writer.Open();
    writer_u.Open();
    reader.Open();
    other_u.Open();
    a.session.StartTransaction();
    Post(writer, [&] { writer.Insert(1, "row"); });
    // The writer holds a record lock on U, which its commit backs with type 2;
    // another transaction's type 3 on U makes that impossible.
    ASSERT_TRUE(writer_u.Table().LockRecord(a.session.SessionID, zeb::TZEBRecordID{5, 0}, 5, 3));
    ASSERT_TRUE(other_u.Table().LockTable(b.session.SessionID, zeb::TZEBTableLockType::Transaction,
                                          false, 5, 3));
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { a.data.Commit(a.session.SessionID, false); }, &message), 20233);
    EXPECT_NE(message.find("record locks are not backed"), std::string::npos) << message;
    a.session.InTransaction = false;
    // The pages were written: the row is there for everyone.
    EXPECT_EQ(reader.ReadAll().size(), 1u);
    EXPECT_TRUE(b.data.LockManager()->ReleaseTransactionLocks(b.session.SessionID));
}

TEST(DiskDatabaseMultiUser, DisconnectingInsideATransactionRollsBack) {
    TempDir dir;
    const std::string path = dir.File("tx.zeb");
    CreateWithTable(path, "T");
    {
        Connection a(path, true);
        a.Connect();
        RowCursor rows(a.data, a.session, "T");
        rows.Open();
        Post(rows, [&] { rows.Insert(1, "kept"); });
        a.session.StartTransaction();
        Post(rows, [&] { rows.Insert(2, "dropped"); });
        Post(rows, [&] { rows.Insert(3, "dropped"); });
        rows.Close();
        a.Disconnect();
    }
    Connection check(path, true);
    check.Connect();
    RowCursor rows(check.data, check.session, "T");
    rows.Open();
    EXPECT_EQ(Keys(rows), std::vector<int>{1});
    EXPECT_FALSE(check.data.RepairNeeded);
}

// A record page freed by a commit keeps the freed mark in the file until it
// is written again. A transaction that takes the page again for a new row
// reads its own copy of it: the row it put there can be read back, changed
// and deleted before the commit (it used to be "Record not found").
TEST(DiskDatabaseMultiUser, RowOnAPageTakenAgainIsFoundBeforeTheCommit) {
    TempDir dir;
    const std::string path = dir.File("reused.zeb");
    CreateWithTable(path, "T");
    Connection db(path, true);
    db.Connect();
    RowCursor rows(db.data, db.session, "T");
    rows.Open();
    const int per_page = rows.Table().DiskRecordManager()->GetRecordsPerPage();
    for (int key = 0; key <= per_page; ++key) Post(rows, [&] { rows.Insert(key, "r"); });
    // The only row of the second record page goes, and the page with it.
    const auto all = rows.ReadAll();
    const auto last = std::find_if(all.begin(), all.end(),
                                   [per_page](const auto& row) { return row.key == per_page; });
    ASSERT_NE(last, all.end());
    Post(rows, [&] { rows.Delete(last->record_id); });
    db.session.StartTransaction();
    Post(rows, [&] { rows.Insert(1000, "again"); });
    const zeb::TZEBRecordID taken = rows.Cursor().CurrentRecordID;
    ASSERT_EQ(taken.Number, last->record_id.Number) << "the freed page was not taken again";
    Post(rows, [&] { rows.Update(taken, 1001, "changed", "memo"); });
    Post(rows, [&] { rows.Delete(taken); });
    db.data.Commit(db.session.SessionID, false);
    db.session.InTransaction = false;
    EXPECT_EQ(Keys(rows), Range(0, per_page));
}

TEST(DiskDatabaseMultiUser, SecondSingleUserProcessIsReadOnly) {
    TempDir dir;
    const std::string path = dir.File("single.zeb");
    CreateWithTable(path, "T");
    Connection owner(path, false);
    owner.Connect();
    EXPECT_FALSE(owner.data.ReadOnly);
    EXPECT_TRUE(owner.data.AllSlotsLocked());
    Connection second(path, false);
    second.Connect();
    EXPECT_TRUE(second.data.ReadOnly);
    EXPECT_TRUE(second.session.ReadOnly);
    // A multi-user connection finds no free slot.
    Connection multi(path, true);
    EXPECT_EQ(EngineErrorCode([&] { multi.Connect(); }),
              zeb::storage_error::kSessionSlotsExhausted.Code);
}

// The rows a writer holds after each round of changes of the test below:
// key -> name.
using RowModel = std::map<int, std::string>;

// One round of changes of a single-user writer; applied to the model as
// well. Rounds split leaves and inner pages of the index, move keys,
// delete rows and add memos, some in one transaction and some row by row.
void WriterRound(int round, RowCursor* rows, zeb::TZEBBaseSession* session,
                 zeb::TZEBDiskDatabaseData* data, RowModel& model) {
    std::map<int, zeb::TZEBRecordID> ids;
    if (rows && (round == 2 || round == 3))
        for (const auto& row : rows->ReadAll()) ids[row.key] = row.record_id;
    const auto find_id = [&](int key) {
        const auto it = ids.find(key);
        if (it == ids.end()) throw zeb::EZEBException(20144, "Record not found");
        return it->second;
    };
    const auto bulk = [&](auto&& change) {
        if (!rows) return change();
        session->StartTransaction();
        change();
        data->Commit(session->SessionID, false);
        session->InTransaction = false;
    };
    switch (round) {
        case 0:
            bulk([&] {
                for (int k = 0; k < 3000; ++k) {
                    if (rows) Post(*rows, [&] { rows->Insert(k * 2, "a" + std::to_string(k)); });
                    model[k * 2] = "a" + std::to_string(k);
                }
            });
            break;
        case 1:
            // Row by row, between the keys already there.
            for (int k = 1; k < 400; k += 2) {
                if (rows) Post(*rows, [&] { rows->Insert(k, "b" + std::to_string(k)); });
                model[k] = "b" + std::to_string(k);
            }
            break;
        case 2:
            bulk([&] {
                for (int k = 0; k < 6000; k += 6) {
                    if (rows) {
                        const zeb::TZEBRecordID id = find_id(k);
                        Post(*rows, [&] {
                            rows->Update(id, 100000 + k, "u", "memo " + std::to_string(k));
                        });
                    }
                    model.erase(k);
                    model[100000 + k] = "u";
                }
            });
            break;
        case 3:
            for (int k = 4; k < 6000; k += 12) {
                if (rows) {
                    const zeb::TZEBRecordID id = find_id(k);
                    Post(*rows, [&] { rows->Delete(id); });
                }
                model.erase(k);
            }
            break;
        default:
            bulk([&] {
                for (int k = 0; k < 500; ++k) {
                    if (rows) Post(*rows, [&] { rows->Insert(-1 - k, "c"); });
                    model[-1 - k] = "c";
                }
            });
            break;
    }
}

// A second program that opens a file another program has open single-user
// gets a read-only connection. It must see each of the writer's commits,
// whatever pages it has in its cache from before, and go on doing so after
// that writer closed and another one opened the file.
TEST(DiskDatabaseMultiUser, ReadOnlySecondProgramSeesEveryCommitOfTheWriter) {
    TempDir dir;
    const std::string path = dir.File("reader.zeb");
    CreateWithTable(path, "T");
    constexpr int kFirstWriterRounds = 4;
    constexpr int kRounds = 5;
    // A writer process runs the given rounds, each when the reader asks.
    const auto start_writer = [&](int first, int last, Channel& channel) {
        const pid_t pid = fork();
        if (pid != 0) return pid;
        close(channel.to_child[1]);
        close(channel.to_parent[0]);
        int code = 0;
        try {
            Connection db(path, false);
            db.Connect();
            if (db.data.ReadOnly) _exit(4);
            RowCursor rows(db.data, db.session, "T");
            rows.Open();
            RowModel ignored;
            Channel::Send(channel.to_parent[1]);
            for (int round = first; round < last; ++round) {
                if (!Channel::Receive(channel.to_child[0])) _exit(5);
                WriterRound(round, &rows, &db.session, &db.data, ignored);
                Channel::Send(channel.to_parent[1]);
            }
            rows.Close();
            db.Disconnect();
        } catch (...) {
            code = 1;
        }
        _exit(code);
    };
    struct Writer {
        Channel channel;
        pid_t pid = -1;
        ~Writer() {
            close(channel.to_child[1]);
            if (pid > 0) waitpid(pid, nullptr, 0);
        }
    };

    auto first = std::make_unique<Writer>();
    first->pid = start_writer(0, kFirstWriterRounds, first->channel);
    ASSERT_GE(first->pid, 0);
    close(first->channel.to_child[0]);
    close(first->channel.to_parent[1]);
    ASSERT_TRUE(Channel::Receive(first->channel.to_parent[0]));

    Connection reader(path, false);
    reader.Connect();
    ASSERT_TRUE(reader.data.ReadOnly);
    RowCursor rows(reader.data, reader.session, "T");
    rows.Open();
    const std::int32_t index_id = rows.Table().IndexManager()->IndexDefs()[0].ObjectID;
    RowModel model;
    // What the reader sees: every row in physical order and by the index.
    const auto check = [&](const std::string& when) {
        std::vector<std::pair<int, std::string>> physical;
        for (const auto& row : rows.ReadAll()) physical.emplace_back(row.key, row.name);
        std::sort(physical.begin(), physical.end());
        std::vector<std::pair<int, std::string>> by_index;
        for (const auto& row : rows.ReadAll(index_id)) by_index.emplace_back(row.key, row.name);
        const std::vector<std::pair<int, std::string>> expected(model.begin(), model.end());
        EXPECT_EQ(physical, expected) << when;
        EXPECT_EQ(by_index, expected) << when;
        EXPECT_EQ(rows.Table().GetPhysicalRecordCount(rows.Cursor()),
                  static_cast<std::int64_t>(model.size()))
            << when;
    };
    check("before any change");
    for (int round = 0; round < kFirstWriterRounds; ++round) {
        Channel::Send(first->channel.to_child[1]);
        ASSERT_TRUE(Channel::Receive(first->channel.to_parent[0]));
        WriterRound(round, nullptr, nullptr, nullptr, model);
        // Read at once and again: the second read runs on what the first cached.
        ASSERT_NO_FATAL_FAILURE(check("after round " + std::to_string(round)));
        ASSERT_NO_FATAL_FAILURE(check("again after round " + std::to_string(round)));
    }
    close(first->channel.to_child[1]);
    first->channel.to_child[1] = -1;
    EXPECT_EQ(WaitChild(first->pid), 0);
    first->pid = -1;
    check("after the writer closed");

    // The reader holds no slot, so the next program to open the file writes it.
    auto second = std::make_unique<Writer>();
    second->pid = start_writer(kFirstWriterRounds, kRounds, second->channel);
    ASSERT_GE(second->pid, 0);
    close(second->channel.to_child[0]);
    close(second->channel.to_parent[1]);
    ASSERT_TRUE(Channel::Receive(second->channel.to_parent[0]));
    Channel::Send(second->channel.to_child[1]);
    ASSERT_TRUE(Channel::Receive(second->channel.to_parent[0]));
    WriterRound(kFirstWriterRounds, nullptr, nullptr, nullptr, model);
    check("after the second writer's round");
    close(second->channel.to_child[1]);
    second->channel.to_child[1] = -1;
    EXPECT_EQ(WaitChild(second->pid), 0);
    second->pid = -1;
}

// A read-only second program's walk of a small table reads the rest of it at
// its first step and knows where it ends. A row the writer adds beyond the
// last one, or the last row it deletes, between two steps moves that end.
TEST(DiskDatabaseMultiUser, ReadOnlySecondProgramsWalkEndsWhereTheWritersTableEnds) {
    TempDir dir;
    const std::string path = dir.File("walk.zeb");
    CreateWithTable(path, "T");
    Channel channel;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(channel.to_child[1]);
        close(channel.to_parent[0]);
        int code = 0;
        try {
            Connection db(path, false);
            db.Connect();
            if (db.data.ReadOnly) _exit(4);
            RowCursor rows(db.data, db.session, "T");
            rows.Open();
            for (int k = 1; k <= 4; ++k) Post(rows, [&] { rows.Insert(k * 10, "w"); });
            Channel::Send(channel.to_parent[1]);
            // Requests in turn: a row beyond the end, the last row deleted.
            for (int round = 0; Channel::Receive(channel.to_child[0]); ++round) {
                if (round % 2 == 0) {
                    Post(rows, [&] { rows.Insert(1000 + round, "beyond"); });
                } else {
                    zeb::TZEBRecordID last;
                    int highest = -1;
                    for (const auto& row : rows.ReadAll())
                        if (row.key > highest) {
                            highest = row.key;
                            last = row.record_id;
                        }
                    Post(rows, [&] { rows.Delete(last); });
                }
                Channel::Send(channel.to_parent[1]);
            }
            rows.Close();
            db.Disconnect();
        } catch (...) {
            code = 1;
        }
        _exit(code);
    }
    close(channel.to_child[0]);
    close(channel.to_parent[1]);
    ASSERT_TRUE(Channel::Receive(channel.to_parent[0]));

    Connection reader(path, false);
    reader.Connect();
    ASSERT_TRUE(reader.data.ReadOnly);
    RowCursor rows(reader.data, reader.session, "T");
    rows.Open();
    const std::int32_t index_id = rows.Table().IndexManager()->IndexDefs()[0].ObjectID;
    zeb::TZEBCursor& cursor = rows.Cursor();
    // As a local cursor has: the index place a walk keeps between its steps.
    cursor.PositionCache = std::make_unique<zeb::TZEBIndexPositionCache>();
    const zeb::TZEBFieldDefs& fields = rows.Table().FieldDefs();
    const auto key_of = [&] {
        return zeb::LoadI32(static_cast<const std::uint8_t*>(cursor.CurrentRecordBuffer) +
                            fields[testing_support::kKeyField].BufferOffset);
    };
    int round = 0;
    for (const std::int32_t order : {index_id, std::int32_t{-1}}) {
        for (int walk = 0; walk < 2; ++walk, ++round) {
            SCOPED_TRACE(testing::Message() << "order " << order << " round " << round);
            std::vector<int> expected;
            for (const auto& row : rows.ReadAll(order)) expected.push_back(row.key);
            ASSERT_GE(expected.size(), 3u);
            cursor.CurrentRecordBuffer = rows.Fake().NewRecord();
            cursor.IndexID = order;
            cursor.Bof = true;
            cursor.Eof = false;
            // Onto the last record before a row is added beyond it, onto the
            // one before it before the last is deleted; then the change.
            const std::size_t before_change = walk == 0 ? expected.size() : expected.size() - 1;
            std::vector<int> seen;
            for (std::size_t i = 0; i < before_change; ++i) {
                ASSERT_EQ(rows.Table().GetRecord(cursor, zeb::TZEBGetMode::Next),
                          zeb::TZEBNavigationResult::Found);
                seen.push_back(key_of());
            }
            Channel::Send(channel.to_child[1]);
            ASSERT_TRUE(Channel::Receive(channel.to_parent[0]));
            while (rows.Table().GetRecord(cursor, zeb::TZEBGetMode::Next) ==
                   zeb::TZEBNavigationResult::Found)
                seen.push_back(key_of());
            std::vector<int> now;
            for (const auto& row : rows.ReadAll(order)) now.push_back(row.key);
            EXPECT_EQ(seen, now);
        }
    }
    close(channel.to_child[1]);
    EXPECT_EQ(WaitChild(pid), 0);
}

// The same reader while the writer commits without pause: no read may fall
// into a commit in progress. Every commit swaps rows in one transaction and
// keeps the count; each row carries its key in its name, so a row read from
// a half-written page or through an index page of another commit shows.
TEST(DiskDatabaseMultiUser, ReadOnlySecondProgramNeverReadsIntoACommit) {
    TempDir dir;
    const std::string path = dir.File("busy.zeb");
    CreateWithTable(path, "T");
    constexpr int kRows = 600;
    const auto name_of = [](int key) { return "n" + std::to_string(key); };
    {
        Connection db(path, false);
        db.Connect();
        RowCursor rows(db.data, db.session, "T");
        rows.Open();
        db.session.StartTransaction();
        for (int k = 0; k < kRows; ++k) Post(rows, [&] { rows.Insert(k, name_of(k)); });
        db.data.Commit(db.session.SessionID, false);
        db.session.InTransaction = false;
    }
    Channel channel;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(channel.to_child[1]);
        close(channel.to_parent[0]);
        int code = 0;
        try {
            Connection db(path, false);
            db.Connect();
            RowCursor rows(db.data, db.session, "T");
            rows.Open();
            Channel::Send(channel.to_parent[1]);
            // Until the reader closes the pipe: each commit deletes the 40
            // lowest keys and appends 40 above the highest, so pages split,
            // empty and go.
            int low = 0;
            int high = kRows;
            std::map<int, zeb::TZEBRecordID> ids;
            for (const auto& row : rows.ReadAll()) ids[row.key] = row.record_id;
            for (;;) {
                pollfd wait{channel.to_child[0], POLLIN, 0};
                if (poll(&wait, 1, 0) > 0) break;
                db.session.StartTransaction();
                for (int i = 0; i < 40; ++i, ++low) {
                    const zeb::TZEBRecordID id = ids.at(low);
                    ids.erase(low);
                    Post(rows, [&] { rows.Delete(id); });
                }
                for (int i = 0; i < 40; ++i, ++high) {
                    Post(rows, [&] { rows.Insert(high, name_of(high)); });
                    ids[high] = rows.Cursor().CurrentRecordID;
                }
                db.data.Commit(db.session.SessionID, false);
                db.session.InTransaction = false;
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
            if (fd >= 0) waitpid(pid, nullptr, 0);
        }
    } release{channel.to_child[1], pid};
    ASSERT_TRUE(Channel::Receive(channel.to_parent[0]));

    Connection reader(path, false);
    reader.Connect();
    ASSERT_TRUE(reader.data.ReadOnly);
    RowCursor rows(reader.data, reader.session, "T");
    rows.Open();
    const std::int32_t index_id = rows.Table().IndexManager()->IndexDefs()[0].ObjectID;
    int bad = 0;
    // Lowest keys the walks met: the writer moved on between them.
    std::set<int> lowest;
    // A count under a filter reads the whole table in one access: it must
    // meet exactly the rows of one commit, a run of kRows keys.
    const std::int32_t key_offset =
        rows.Table().FieldDefs()[testing_support::kKeyField].BufferOffset;
    std::vector<int> counted;
    int counts_built = 0;
    // The filter lets every row through; a count builds its bitmap again
    // only after a commit (else it meets no row).
    const zeb::TZEBFilterRecordEvent collect = [&](zeb::TZEBCursor&, void* record) {
        counted.push_back(zeb::LoadI32(static_cast<std::uint8_t*>(record) + key_offset));
        return true;
    };
    // On a loaded machine the writer may commit seldom between walks: walk on
    // until it has been seen moving often enough, within a bound.
    const auto seen_enough = [&] { return lowest.size() > 10u && counts_built > 10; };
    for (int walk = 0; bad == 0 && (walk < 150 || (!seen_enough() && walk < 5000)); ++walk) {
        try {
            counted.clear();
            rows.Cursor().OnFilterRecord = collect;
            const auto unfilter = rtl::OnExit([&] { rows.Cursor().OnFilterRecord = nullptr; });
            EXPECT_EQ(rows.Table().GetRecordCount(rows.Cursor()), kRows) << "walk " << walk;
            std::sort(counted.begin(), counted.end());
            if (!counted.empty()) {
                ++counts_built;
                if (counted.size() != static_cast<std::size_t>(kRows) ||
                    counted.back() - counted.front() != kRows - 1) {
                    ADD_FAILURE() << "walk " << walk << ": the count met " << counted.size()
                                  << " rows, keys " << counted.front() << " to " << counted.back();
                    ++bad;
                }
            }
        } catch (const zeb::EZEBException& error) {
            ADD_FAILURE() << "walk " << walk << ": " << error.NativeError() << " " << error.what();
            ++bad;
        }
        // A walk spans commits, so it may miss or meet moved rows; but each
        // row read is whole.
        try {
            int last = -1;
            const auto read = rows.ReadAll(walk % 2 == 0 ? index_id : -1);
            if (walk % 2 == 0 && !read.empty()) lowest.insert(read.front().key);
            for (const auto& row : read) {
                if (row.name != name_of(row.key) || (walk % 2 == 0 && row.key <= last)) {
                    ADD_FAILURE() << "walk " << walk << ": key " << row.key << " name " << row.name
                                  << " after " << last;
                    ++bad;
                    break;
                }
                last = row.key;
            }
        } catch (const zeb::EZEBException& error) {
            ADD_FAILURE() << "walk " << walk << ": " << error.NativeError() << " " << error.what();
            ++bad;
        }
    }
    close(channel.to_child[1]);
    release.fd = -1;
    EXPECT_EQ(WaitChild(pid), 0);
    EXPECT_GT(lowest.size(), 10u) << "the writer hardly committed during the reads";
    EXPECT_GT(counts_built, 10) << "the counts hardly read the table";
}

}  // namespace disk_database_multi_user_test
