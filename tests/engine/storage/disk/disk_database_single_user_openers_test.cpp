// Several openers of one database file in single-user mode: database objects
// of one program and other programs (fork). The first opener holds every
// session slot and is the only one that writes; every later opener gets a
// read-only connection that sees the writer's commits, and no opener's close
// takes the writer's hold away.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/environment.h"
#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "platform/rtl/clock.h"
#include "tests/engine/storage/disk/disk_database_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/killing_file_system.h"
#include "tests/support/platform/temp_dir.h"
#include "tests/support/platform/trials.h"

namespace disk_database_single_user_openers_test {

using testing_support::Connection;
using testing_support::CreateDatabase;
using testing_support::EngineErrorCode;
using testing_support::RowCursor;
using testing_support::ShortWaits;
using testing_support::TempDir;

void CreateWithTable(const std::string& path) {
    CreateDatabase(path);
    Connection db(path, false);
    db.Connect();
    RowCursor rows(db.data, db.session, "T");
    rows.Create();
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

// Inserts the keys [from, to) in one transaction and commits them.
void InsertCommitted(Connection& db, RowCursor& rows, int from, int to) {
    db.session.StartTransaction();
    try {
        for (int k = from; k < to; ++k) rows.Insert(k, "r" + std::to_string(k));
        db.data.Commit(db.session.SessionID, false);
    } catch (...) {
        db.data.Rollback(db.session.SessionID);
        db.session.InTransaction = false;
        throw;
    }
    db.session.InTransaction = false;
}

// The keys a fresh single-user connection finds in the file, and whether it
// found the file needing repair.
struct Stored {
    std::vector<int> keys;
    bool repair_needed = true;
};
Stored ReadStored(const std::string& path) {
    Connection db(path, false);
    db.Connect();
    RowCursor rows(db.data, db.session, "T");
    rows.Open();
    Stored stored{Keys(rows), db.data.RepairNeeded};
    return stored;
}

// A program forked off the test that opens the file single-user, answers
// whether it got a read-only connection, and on each request tries to insert
// and commit a block of keys, answering whether the commit went through.
class OtherProgram {
  public:
    explicit OtherProgram(const std::string& path) {
        if (pipe(to_child_) != 0 || pipe(to_parent_) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) Run(path);
        close(to_child_[0]);
        close(to_parent_[1]);
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;
    ~OtherProgram() { Finish(); }

    // 'w' when it may write, 'r' when it reads only, 0 when it failed.
    char Mode() { return Receive(); }
    // Whether its commit of [from, to) went through; 'n' means it was refused
    // with an engine error.
    char Insert(int from, int to) {
        const int range[2] = {from, to};
        if (write(to_child_[1], range, sizeof range) != sizeof range) return 0;
        return Receive();
    }
    // What it reads in the file now, as the count of keys.
    int CountKeys() {
        const int range[2] = {0, 0};
        if (write(to_child_[1], range, sizeof range) != sizeof range) return -1;
        int count = -1;
        if (read(to_parent_[0], &count, sizeof count) != sizeof count) return -1;
        return count;
    }
    // Closes its connection and ends; its exit code. Asked for in words, not
    // by the end of the pipe: a program forked later holds a copy of it.
    int Finish() {
        if (pid_ <= 0) return -1;
        const int quit[2] = {1, 0};
        (void)!write(to_child_[1], quit, sizeof quit);
        close(to_child_[1]);
        close(to_parent_[0]);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }

  private:
    char Receive() {
        char answer = 0;
        return read(to_parent_[0], &answer, 1) == 1 ? answer : 0;
    }
    void Send(char answer) {
        if (write(to_parent_[1], &answer, 1) != 1) _exit(3);
    }

    [[noreturn]] void Run(const std::string& path) {
        close(to_child_[1]);
        close(to_parent_[0]);
        int code = 0;
        try {
            Connection db(path, false, zeb::DefaultEnvironment(), ShortWaits());
            db.Connect();
            RowCursor rows(db.data, db.session, "T");
            rows.Open();
            Send(db.data.ReadOnly ? 'r' : 'w');
            int range[2] = {0, 0};
            while (read(to_child_[0], range, sizeof range) == sizeof range &&
                   range[0] <= range[1]) {
                if (range[0] == range[1]) {
                    const int count = static_cast<int>(Keys(rows).size());
                    if (write(to_parent_[1], &count, sizeof count) != sizeof count) _exit(3);
                    continue;
                }
                const int error =
                    EngineErrorCode([&] { InsertCommitted(db, rows, range[0], range[1]); });
                Send(error == 0 ? 'y' : 'n');
            }
            rows.Close();
            db.Disconnect();
        } catch (...) {
            code = 1;
        }
        _exit(code);
    }

    int to_child_[2] = {-1, -1};
    int to_parent_[2] = {-1, -1};
    pid_t pid_ = -1;
};

// Two database objects of one program on one file: the second reads only,
// cannot commit, and sees what the first commits.
TEST(SingleUserOpeners, SecondObjectOfAProgramReadsOnlyAndSeesTheFirstsCommits) {
    TempDir dir;
    const std::string path = dir.File("two.zeb");
    CreateWithTable(path);
    Connection first(path, false, zeb::DefaultEnvironment(), ShortWaits());
    first.Connect();
    RowCursor first_rows(first.data, first.session, "T");
    first_rows.Open();
    InsertCommitted(first, first_rows, 0, 1000);

    Connection second(path, false, zeb::DefaultEnvironment(), ShortWaits());
    second.Connect();
    ASSERT_FALSE(first.data.ReadOnly);
    ASSERT_TRUE(second.data.ReadOnly);
    ASSERT_TRUE(second.session.ReadOnly);
    RowCursor second_rows(second.data, second.session, "T");
    second_rows.Open();
    EXPECT_EQ(Keys(second_rows), Range(0, 1000));

    EXPECT_EQ(EngineErrorCode([&] { InsertCommitted(second, second_rows, 5000, 5001); }),
              zeb::storage_error::kSharedFileReadOnly.Code);
    InsertCommitted(first, first_rows, 1000, 1001);
    EXPECT_EQ(Keys(second_rows), Range(0, 1001));
    EXPECT_EQ(Keys(first_rows), Range(0, 1001));

    second_rows.Close();
    second.Disconnect();
    first_rows.Close();
    first.Disconnect();
    const Stored stored = ReadStored(path);
    EXPECT_EQ(stored.keys, Range(0, 1001));
    EXPECT_FALSE(stored.repair_needed);
}

// Another program that opens the file after this one reads only, cannot
// commit, and sees this program's commits; this program's cache sees that
// nothing else was written.
TEST(SingleUserOpeners, ProgramOpeningAfterTheWriterReadsOnly) {
    TempDir dir;
    const std::string path = dir.File("program.zeb");
    CreateWithTable(path);
    Connection writer(path, false, zeb::DefaultEnvironment(), ShortWaits());
    writer.Connect();
    RowCursor rows(writer.data, writer.session, "T");
    rows.Open();
    InsertCommitted(writer, rows, 0, 1000);

    OtherProgram other(path);
    ASSERT_EQ(other.Mode(), 'r');
    EXPECT_EQ(other.Insert(5000, 5001), 'n');
    InsertCommitted(writer, rows, 1000, 1001);
    EXPECT_EQ(other.CountKeys(), 1001);
    EXPECT_EQ(other.Finish(), 0);
    EXPECT_EQ(Keys(rows), Range(0, 1001));

    rows.Close();
    writer.Disconnect();
    const Stored stored = ReadStored(path);
    EXPECT_EQ(stored.keys, Range(0, 1001));
    EXPECT_FALSE(stored.repair_needed);
}

// Whatever else of this program opens and closes the file, the writer keeps
// its hold: a program opening afterwards reads only. (Locks owned by the
// process rather than by the open file would go with the first close of any
// descriptor of the file.)
TEST(SingleUserOpeners, ClosesElsewhereInTheProgramKeepTheWritersHold) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> open_and_close;
    };
    const std::vector<Case> cases = {
        {"a second database object connects and disconnects",
         [](const std::string& path) {
             Connection second(path, false, zeb::DefaultEnvironment(), ShortWaits());
             second.Connect();
             RowCursor rows(second.data, second.session, "T");
             rows.Open();
             (void)rows.ReadAll();
             rows.Close();
             second.Disconnect();
         }},
        {"a plain descriptor of the file is opened and closed",
         [](const std::string& path) {
             const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             char byte = 0;
             ASSERT_EQ(pread(fd, &byte, 1, 0), 1);
             close(fd);
         }},
        {"a multi-user connection is refused",
         [](const std::string& path) {
             Connection multi(path, true, zeb::DefaultEnvironment(), ShortWaits());
             EXPECT_NE(EngineErrorCode([&] { multi.Connect(); }), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("hold.zeb");
        CreateWithTable(path);
        Connection writer(path, false, zeb::DefaultEnvironment(), ShortWaits());
        writer.Connect();
        RowCursor rows(writer.data, writer.session, "T");
        rows.Open();
        InsertCommitted(writer, rows, 0, 100);
        c.open_and_close(path);

        OtherProgram other(path);
        ASSERT_EQ(other.Mode(), 'r');
        EXPECT_EQ(other.Insert(5000, 5001), 'n');
        InsertCommitted(writer, rows, 100, 101);
        EXPECT_EQ(other.CountKeys(), 101);
        EXPECT_EQ(other.Finish(), 0);
        EXPECT_EQ(Keys(rows), Range(0, 101));
        rows.Close();
        writer.Disconnect();
        EXPECT_EQ(ReadStored(path).keys, Range(0, 101));
    }
}

// When the writing object closes, the file is free: the next opener writes,
// and an object that read only all along sees its commits.
TEST(SingleUserOpeners, NextOpenerWritesAfterTheWriterClosed) {
    TempDir dir;
    const std::string path = dir.File("next.zeb");
    CreateWithTable(path);
    auto writer =
        std::make_unique<Connection>(path, false, zeb::DefaultEnvironment(), ShortWaits());
    writer->Connect();
    Connection reader(path, false, zeb::DefaultEnvironment(), ShortWaits());
    reader.Connect();
    ASSERT_TRUE(reader.data.ReadOnly);
    RowCursor reader_rows(reader.data, reader.session, "T");
    reader_rows.Open();
    {
        RowCursor rows(writer->data, writer->session, "T");
        rows.Open();
        InsertCommitted(*writer, rows, 0, 10);
    }
    writer.reset();
    EXPECT_EQ(Keys(reader_rows), Range(0, 10));

    OtherProgram other(path);
    ASSERT_EQ(other.Mode(), 'w');
    EXPECT_EQ(other.Insert(10, 20), 'y');
    EXPECT_EQ(Keys(reader_rows), Range(0, 20));
    EXPECT_EQ(other.Finish(), 0);
    reader_rows.Close();
    reader.Disconnect();
    const Stored stored = ReadStored(path);
    EXPECT_EQ(stored.keys, Range(0, 20));
    EXPECT_FALSE(stored.repair_needed);
}

// Two programs that open the file at the same moment and both try to commit:
// one of them writes, the other's commit is refused, and the file holds the
// writer's rows and nothing else, undamaged. Which one writes is the race
// of their openings; TORVANE_LONG_TESTS runs many trials.
TEST(SingleUserOpeners, ProgramsOpeningTogetherNeverBothWrite) {
    const int trials = testing_support::Trials(6);
    TempDir dir;
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const std::string path = dir.File("race" + std::to_string(trial) + ".zeb");
        CreateWithTable(path);
        OtherProgram a(path);
        OtherProgram b(path);
        const char mode_a = a.Mode();
        const char mode_b = b.Mode();
        ASSERT_TRUE((mode_a == 'w' && mode_b == 'r') || (mode_a == 'r' && mode_b == 'w'))
            << mode_a << mode_b;
        // Both try, in an order that changes with the trial.
        char done_a = 0;
        char done_b = 0;
        if (trial % 2 == 0) {
            done_a = a.Insert(0, 300);
            done_b = b.Insert(1000, 1300);
        } else {
            done_b = b.Insert(1000, 1300);
            done_a = a.Insert(0, 300);
        }
        EXPECT_EQ(done_a, mode_a == 'w' ? 'y' : 'n');
        EXPECT_EQ(done_b, mode_b == 'w' ? 'y' : 'n');
        EXPECT_EQ(a.CountKeys(), 300);
        EXPECT_EQ(b.CountKeys(), 300);
        EXPECT_EQ(a.Finish(), 0);
        EXPECT_EQ(b.Finish(), 0);
        const Stored stored = ReadStored(path);
        EXPECT_EQ(stored.keys, mode_a == 'w' ? Range(0, 300) : Range(1000, 1300));
        EXPECT_FALSE(stored.repair_needed);
    }
}

// A program that only looked at the file while the writer had it open must
// leave the writer's protection of its commits in place: the writer, killed
// in the middle of its next commit, leaves a file that the next opening
// brings back to the last complete commit, without asking for a repair.
TEST(SingleUserOpeners, ReaderThatCameAndWentLeavesTheWritersCommitsUndoable) {
    TempDir dir;
    for (const int kill_at : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) {
        SCOPED_TRACE("killed at write " + std::to_string(kill_at));
        const std::string path = dir.File("kill" + std::to_string(kill_at) + ".zeb");
        CreateWithTable(path);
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
                testing_support::KillingFileSystem files;
                const zeb::TZEBEnvironment environment(rtl::SystemClock::Instance(),
                                                       rtl::SystemSleeper::Instance(),
                                                       rtl::SystemRandom::Instance(), files);
                Connection db(path, false, environment, ShortWaits());
                db.Connect();
                RowCursor rows(db.data, db.session, "T");
                rows.Open();
                InsertCommitted(db, rows, 0, 300);
                char byte = 1;
                if (write(to_parent[1], &byte, 1) != 1) _exit(3);
                if (read(to_child[0], &byte, 1) != 1) _exit(3);
                const std::vector<RowCursor::Row> stored = rows.ReadAll();
                db.session.StartTransaction();
                for (const auto& row : stored) rows.Update(row.record_id, row.key + 10000, "u", "");
                files.KillAtWrite(kill_at);
                db.data.Commit(db.session.SessionID, false);
                db.session.InTransaction = false;
                rows.Close();
                db.Disconnect();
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
            Connection reader(path, false, zeb::DefaultEnvironment(), ShortWaits());
            reader.Connect();
            ASSERT_TRUE(reader.data.ReadOnly);
            RowCursor rows(reader.data, reader.session, "T");
            rows.Open();
            EXPECT_EQ(Keys(rows), Range(0, 300));
        }
        ASSERT_EQ(write(to_child[1], &byte, 1), 1);
        close(to_child[1]);
        close(to_parent[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        // A point past the commit's last write lets it finish.
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
        const Stored stored = ReadStored(path);
        EXPECT_FALSE(stored.repair_needed);
        if (killed) {
            EXPECT_TRUE(stored.keys == Range(0, 300) || stored.keys == Range(10000, 10300));
        } else {
            EXPECT_EQ(stored.keys, Range(10000, 10300));
        }
    }
}

}  // namespace disk_database_single_user_openers_test
