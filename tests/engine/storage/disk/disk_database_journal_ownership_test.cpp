// Which file a rollback journal belongs to. A station's files begin as
// copies of one file, so two of them may stand at the same ChangeCounter
// with the same geometry: a journal moved from one to the other (renamed,
// copied back from a backup, left by a tool) must never be rolled into it.
// Through the fake file system a writer dies at every write of a commit (in
// the middle of one, too) on one copy; beside the file it leaves goes its
// own journal, the journal of another copy (written apart from the same
// file, dying in the same transaction), or that of a file made apart from
// it, each in the layout of this build and in the two layouts of builds
// from before journals named their database. Its own journal is rolled
// back in every layout; the others never touch the file, which takes the
// repair road when its header says a commit was cut.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/compression.h"
#include "engine/storage/disk/database_file_format.h"
#include "engine/storage/disk/journal_checksum.h"
#include "engine/storage/disk/rollback_journal.h"
#include "platform/rtl/clock.h"
#include "tests/engine/storage/disk/disk_database_fixture.h"
#include "tests/engine/storage/disk/journal_test_rows.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"
#include "tests/support/engine/killing_file_system.h"
#include "tests/support/engine/previous_journal.h"
#include "tests/support/platform/temp_dir.h"

namespace disk_database_journal_ownership_test {

using testing_support::Connection;
using testing_support::FakeClock;
using testing_support::FakeFileCall;
using testing_support::FakeFileSystem;
using testing_support::FakeRandom;
using testing_support::FakeSleeper;
using testing_support::RowCursor;

constexpr const char* kPath = "/db/station.zeb";
using Bytes = std::vector<std::uint8_t>;
using Rows = testing_support::JournalTestRows;

// The fakes with a random source of a given seed: files made apart from
// each other get other write counters on their pages.
struct Environment {
    explicit Environment(std::uint64_t seed = 1) : random(seed) {}
    FakeClock clock;
    FakeSleeper sleeper{&clock};
    FakeRandom random;
    FakeFileSystem files;
    zeb::TZEBEnvironment environment{clock, sleeper, random, files};
};

constexpr auto* Memo = &testing_support::JournalTestMemo;
constexpr auto* Read = &testing_support::ReadJournalTestRows;

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::map<int, zeb::TZEBRecordID> Ids(RowCursor& cursor) {
    std::map<int, zeb::TZEBRecordID> ids;
    for (const auto& row : cursor.ReadAll()) ids[row.key] = row.record_id;
    return ids;
}

// 30 rows, every third with a memo; `seed` makes a file apart from the others.
Bytes BaseFile(Rows& rows, std::uint64_t seed = 1) {
    Environment env(seed);
    return testing_support::JournalTestFile(kPath, env.environment, env.files, 30, 3, 2500, rows);
}

// A change of rows, made through a cursor and on the rows expected.
struct Edit {
    enum Kind { Update, Insert, Delete } kind;
    int key;
    std::string name;
    std::string memo;
};

void Apply(RowCursor* cursor, Rows& rows, const std::vector<Edit>& edits) {
    const std::map<int, zeb::TZEBRecordID> ids =
        cursor ? Ids(*cursor) : std::map<int, zeb::TZEBRecordID>();
    for (const Edit& edit : edits) {
        if (edit.kind == Edit::Delete) {
            if (cursor) cursor->Delete(ids.at(edit.key));
            rows.erase(edit.key);
            continue;
        }
        if (cursor && edit.kind == Edit::Update)
            cursor->Update(ids.at(edit.key), edit.key, edit.name, edit.memo);
        if (cursor && edit.kind == Edit::Insert) cursor->Insert(edit.key, edit.name, edit.memo);
        rows[edit.key] = {edit.name, edit.memo};
    }
}

// What makes two copies of one file differ: each commits changes of its own
// (other rows, other memos) before the transaction that is cut.
std::vector<Edit> Diverge(char copy) {
    const std::string name(1, copy);
    const int version = copy == 'A' ? 1 : 2;
    std::vector<Edit> edits;
    for (const int key : copy == 'A' ? std::vector<int>{3, 6, 7} : std::vector<int>{12, 13})
        edits.push_back({Edit::Update, key, name, Memo(key, version, 2600)});
    const int added = copy == 'A' ? 100 : 200;
    edits.push_back({Edit::Insert, added, name, Memo(added, version, 1500)});
    return edits;
}

// The transaction each copy is cut in: the same rows changed the same way.
std::vector<Edit> Change() {
    std::vector<Edit> edits;
    for (const int key : {0, 1, 9}) edits.push_back({Edit::Update, key, "v", Memo(key, 9, 3000)});
    edits.push_back({Edit::Insert, 300, "n", Memo(300, 9, 1800)});
    edits.push_back({Edit::Delete, 4, "", ""});
    return edits;
}

// One copy's life: its own commit, then the cut transaction; with `cut` >= 0
// the process dies after that many writes of its commit (in the middle of the
// next one when torn). Answers the writes the cut commit made; `committed`
// and `changed` are the rows before and after it.
struct Left {
    Bytes file;
    Bytes journal;
    bool journal_complete = false;
};

int Write(const Bytes& base, char copy, bool exclusive, int cut, bool torn, Rows& committed,
          Rows& changed, Left& left) {
    Environment env;
    env.files.SetContents(kPath, base);
    int writes = 0;
    {
        Connection db(kPath, false, env.environment);
        db.session.Exclusive = exclusive;
        db.Connect();
        RowCursor cursor(db.data, db.session, "T");
        cursor.Open();
        db.session.StartTransaction();
        Apply(&cursor, committed, Diverge(copy));
        db.data.Commit(db.session.SessionID, true);
        db.session.InTransaction = false;
        changed = committed;
        db.session.StartTransaction();
        Apply(&cursor, changed, Change());
        const int before = env.files.Calls(FakeFileCall::WriteAt);
        if (cut >= 0) env.files.CrashAfterWrites(cut, torn);
        (void)testing_support::EngineErrorCode([&] { db.data.Commit(db.session.SessionID, true); });
        writes = env.files.Calls(FakeFileCall::WriteAt) - before;
        // Nothing of a dead process reaches the files: its connection goes
        // without a word.
        if (cut >= 0) {
            left.file = env.files.Contents(kPath);
            left.journal = env.files.Contents(zeb::TZEBRollbackJournal::PathFor(kPath));
            testing_support::PreviousJournal unused;
            left.journal_complete = testing_support::ReadJournal(
                env.files, zeb::TZEBRollbackJournal::PathFor(kPath), unused);
        }
    }
    return writes;
}

// The journal a death left beside `file`, in the layout named: 0 this
// build's, 1 or 2 a build's from before journals named their database.
Bytes InLayout(const Bytes& journal, const Bytes& file, std::uint32_t layout) {
    if (layout == 0) return journal;
    FakeFileSystem files;
    const std::string path = "/j";
    files.SetContents(path, journal);
    testing_support::PreviousJournal read;
    if (!testing_support::ReadJournal(files, path, read)) return journal;
    testing_support::KeepFileSalt(read, zeb::LoadU32(file.data() + zeb::kFileSaltOffset));
    return testing_support::WritePreviousJournal(read, layout);
}

// The file as the opening with the journal beside it leaves it.
struct Opened {
    bool repair_needed = false;
    bool journal_left = false;
    Bytes file;
    Rows rows;
};

Opened OpenWith(const Bytes& file, const Bytes& journal) {
    Environment env;
    env.files.SetContents(kPath, file);
    const std::string journal_path = zeb::TZEBRollbackJournal::PathFor(kPath);
    if (!journal.empty()) env.files.SetContents(journal_path, journal);
    Opened opened;
    {
        Connection db(kPath, false, env.environment);
        db.Connect();
        opened.repair_needed = db.data.RepairNeeded;
        // What the opening wrote, before anything reads the file.
        opened.file = env.files.Contents(kPath);
        opened.journal_left = env.files.Exists(journal_path);
        if (!opened.repair_needed) {
            // Every row reads.
            std::string message;
            EXPECT_EQ(testing_support::EngineErrorCode(
                          [&] {
                              RowCursor cursor(db.data, db.session, "T");
                              cursor.Open();
                              opened.rows = Read(cursor);
                          },
                          &message),
                      0)
                << message;
        }
    }
    return opened;
}

TEST(JournalOwnership, OnlyTheFilesOwnJournalIsRolledIn) {
    Rows base_rows;
    const Bytes base = BaseFile(base_rows);
    Rows apart_rows;
    const Bytes apart = BaseFile(apart_rows, 77);
    ASSERT_EQ(zeb::LoadI32(base.data() + 38), zeb::LoadI32(apart.data() + 38));
    for (const bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        // The journals of the other files, each left by a death in the middle
        // of the same transaction, at a write after its journal was sealed.
        const auto other_journal = [&](const Bytes& from, char copy) {
            for (int cut = 1;; ++cut) {
                Rows committed = base_rows;
                Rows changed;
                Left left;
                Write(from, copy, exclusive, cut, false, committed, changed, left);
                if (left.journal_complete && left.file[42] == zeb::kWriteStateWriting) return left;
                if (cut > 50) {
                    ADD_FAILURE() << "no journal of copy " << copy;
                    return Left();
                }
            }
        };
        const Left copy_left = other_journal(base, 'A');
        const Left apart_left = other_journal(apart, 'A');
        Rows committed = base_rows;
        Rows changed;
        Left unused;
        const int writes = Write(base, 'B', exclusive, -1, false, committed, changed, unused);
        ASSERT_GT(writes, 5);
        std::map<std::string, int> rolled;
        std::map<std::string, int> refused;
        for (int cut = 0; cut <= writes; ++cut) {
            for (const bool torn : {false, true}) {
                Rows before = base_rows;
                Rows after;
                Left left;
                Write(base, 'B', exclusive, cut, torn, before, after, left);
                const bool flagged = left.file[42] == zeb::kWriteStateWriting;
                for (const std::uint32_t layout : {0u, 1u, 2u}) {
                    const struct {
                        const char* name;
                        const Left& left;
                        bool own;
                    } journals[] = {
                        {"own", left, true},
                        {"another copy's", copy_left, false},
                        {"a file made apart's", apart_left, false},
                    };
                    for (const auto& j : journals) {
                        const std::string what = std::string(j.name) + " journal, layout " +
                                                 std::to_string(layout) + ", cut at write " +
                                                 std::to_string(cut) + (torn ? " (torn)" : "");
                        SCOPED_TRACE(what);
                        if (j.own && !left.journal_complete) continue;
                        const Opened opened =
                            OpenWith(left.file, InLayout(j.left.journal, j.left.file, layout));
                        EXPECT_FALSE(opened.journal_left);
                        const std::string key = std::string(j.name) + " " + std::to_string(layout);
                        if (j.own) {
                            // Rolled back, or left as the finished commit made it.
                            EXPECT_FALSE(opened.repair_needed);
                            EXPECT_TRUE(opened.rows == before || opened.rows == after)
                                << opened.rows.size() << " rows";
                            rolled[key] += flagged;
                        } else {
                            // Never rolled in: the file is as the death left it.
                            EXPECT_TRUE(opened.file == left.file);
                            EXPECT_EQ(opened.repair_needed, flagged);
                            if (!opened.repair_needed) {
                                EXPECT_TRUE(opened.rows == before || opened.rows == after);
                            }
                            refused[key] += flagged;
                        }
                        if (::testing::Test::HasFailure()) return;
                    }
                }
            }
        }
        for (const auto& [key, count] : rolled)
            std::printf("[ journal ownership ] %s: %s journal rolled back %d cut commits\n",
                        exclusive ? "exclusive" : "shared", key.c_str(), count);
        for (const auto& [key, count] : refused)
            std::printf("[ journal ownership ] %s: %s journal refused at %d cut commits\n",
                        exclusive ? "exclusive" : "shared", key.c_str(), count);
        EXPECT_GT(rolled["own 0"], writes / 2);
        EXPECT_GT(refused["another copy's 0"], writes / 2);
    }
}

// The same with real processes: two copies of one file on the disk, each
// written by a program of its own that is killed (SIGKILL) at the same write
// of the same transaction. Swapped, the journals are refused and the files
// stay as the kills left them; put back, each rolls its own file back.
TEST(JournalOwnership, KilledWritersOfTwoCopiesKeepTheirJournalsApart) {
    testing_support::TempDir dir;
    const std::string base = dir.File("base.zeb");
    Rows base_rows;
    WriteFile(base, BaseFile(base_rows));
    int swapped = 0;
    for (const int kill_at : {2, 3, 4, 5, 6, 8, 10}) {
        SCOPED_TRACE("killed at write " + std::to_string(kill_at));
        std::map<char, std::string> paths;
        for (const char copy : {'A', 'B'}) {
            const std::string path =
                dir.File(std::string(1, copy) + std::to_string(kill_at) + ".zeb");
            std::filesystem::copy_file(base, path);
            paths[copy] = path;
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                try {
                    testing_support::KillingFileSystem files;
                    const zeb::TZEBEnvironment environment(rtl::SystemClock::Instance(),
                                                           rtl::SystemSleeper::Instance(),
                                                           rtl::SystemRandom::Instance(), files);
                    Connection db(path, false, environment);
                    db.Connect();
                    RowCursor cursor(db.data, db.session, "T");
                    cursor.Open();
                    Rows rows;
                    db.session.StartTransaction();
                    Apply(&cursor, rows, Diverge(copy));
                    db.data.Commit(db.session.SessionID, true);
                    db.session.InTransaction = false;
                    db.session.StartTransaction();
                    Apply(&cursor, rows, Change());
                    files.KillAtWrite(kill_at);
                    db.data.Commit(db.session.SessionID, true);
                } catch (...) {
                }
                _exit(1);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        }
        const Bytes file_b = ReadFile(paths['B']);
        const std::string journal_a = zeb::TZEBRollbackJournal::PathFor(paths['A']);
        const std::string journal_b = zeb::TZEBRollbackJournal::PathFor(paths['B']);
        testing_support::PreviousJournal unused;
        zeb::TZEBFileSystem& files = zeb::TZEBPosixFileSystem::Instance();
        if (!testing_support::ReadJournal(files, journal_a, unused) ||
            !testing_support::ReadJournal(files, journal_b, unused))
            continue;
        const Bytes own = ReadFile(journal_b);
        WriteFile(journal_b, ReadFile(journal_a));
        {
            Connection db(paths['B'], false);
            db.Connect();
            EXPECT_EQ(db.data.RepairNeeded, file_b[42] == zeb::kWriteStateWriting);
            EXPECT_TRUE(ReadFile(paths['B']) == file_b);
            EXPECT_FALSE(std::filesystem::exists(journal_b));
        }
        ++swapped;
        WriteFile(paths['B'], file_b);
        WriteFile(journal_b, own);
        Rows committed = base_rows;
        Apply(nullptr, committed, Diverge('B'));
        Rows changed = committed;
        Apply(nullptr, changed, Change());
        Connection db(paths['B'], false);
        db.Connect();
        EXPECT_FALSE(db.data.RepairNeeded);
        RowCursor cursor(db.data, db.session, "T");
        cursor.Open();
        const Rows rows = Read(cursor);
        EXPECT_TRUE(rows == committed || rows == changed) << rows.size() << " rows";
    }
    std::printf("[ journal ownership ] killed writers: %d journals swapped and refused\n", swapped);
    EXPECT_GT(swapped, 0);
}

// Every copy of a file names itself anew in the header at the first commit
// of each opening, so the journals of two copies written apart never share
// their identity; the byte copy of a file shares it until then.
TEST(JournalOwnership, FirstCommitOfAnOpeningDrawsTheFilesSalt) {
    Rows rows;
    const Bytes base = BaseFile(rows);
    std::vector<std::uint32_t> salts{zeb::LoadU32(base.data() + zeb::kFileSaltOffset)};
    Environment env;
    env.files.SetContents(kPath, base);
    for (int opening = 0; opening < 3; ++opening) {
        Connection db(kPath, false, env.environment);
        db.Connect();
        EXPECT_EQ(zeb::LoadU32(env.files.Contents(kPath).data() + zeb::kFileSaltOffset),
                  salts.back());
        RowCursor cursor(db.data, db.session, "T");
        cursor.Open();
        for (int n = 0; n < 2; ++n) {
            cursor.Insert(1000 + opening * 10 + n, "s");
            const std::uint32_t salt =
                zeb::LoadU32(env.files.Contents(kPath).data() + zeb::kFileSaltOffset);
            EXPECT_NE(salt, 0u);
            if (n == 0) {
                EXPECT_TRUE(std::find(salts.begin(), salts.end(), salt) == salts.end());
                salts.push_back(salt);
            } else {
                EXPECT_EQ(salt, salts.back());
            }
        }
    }
}

// A build from before the mark of unflushed commits summed the header's word
// of it into the identity of its journals too. Such a journal of a file this
// build had marked (and that build went on writing) is rolled back, as is
// this build's own, whose identity leaves the word out.
TEST(JournalOwnership, JournalOfABuildThatSummedTheMarkIsRolledBack) {
    Rows base_rows;
    const Bytes base = BaseFile(base_rows);
    const std::string journal_path = zeb::TZEBRollbackJournal::PathFor(kPath);
    int rolled_back = 0;
    for (int cut = 1; cut < 12; ++cut) {
        SCOPED_TRACE("cut at write " + std::to_string(cut));
        Environment env;
        env.files.SetContents(kPath, base);
        Rows committed = base_rows;
        Rows changed;
        {
            Connection db(kPath, false, env.environment);
            db.Connect();
            RowCursor cursor(db.data, db.session, "T");
            cursor.Open();
            // Without flushing: the file is marked.
            db.session.StartTransaction();
            Apply(&cursor, committed, Diverge('A'));
            db.data.Commit(db.session.SessionID, false);
            db.session.InTransaction = false;
            changed = committed;
            db.session.StartTransaction();
            Apply(&cursor, changed, Change());
            env.files.CrashAfterWrites(cut);
            (void)testing_support::EngineErrorCode(
                [&] { db.data.Commit(db.session.SessionID, false); });
        }
        env.files.CrashAfterWrites(-1);
        const Bytes file = env.files.Contents(kPath);
        testing_support::PreviousJournal unused;
        if (file[42] != zeb::kWriteStateWriting ||
            !testing_support::ReadJournal(env.files, journal_path, unused))
            continue;
        ASSERT_NE(zeb::LoadU32(file.data() + zeb::kUnflushedRunOffset), 0u);
        Bytes journal = env.files.Contents(journal_path);
        // The identity with the word of the mark summed: the header's fields
        // that commits leave alone, the encryption block, page 2's header.
        Bytes header(file.begin(), file.begin() + zeb::kFileHeaderSize);
        std::fill_n(header.begin() + 30, 13, 0);
        std::uint32_t identity = zeb::CRC32(0, header.data(), zeb::kFileHeaderSize);
        identity =
            zeb::CRC32(identity, file.data() + zeb::kFileHeaderSize, zeb::kEncryptionBlockSize);
        identity = zeb::CRC32(identity, file.data() + 380 + 2 * 4096, zeb::page_header::kSize);
        ASSERT_NE(identity, zeb::LoadU32(journal.data() + 56));
        for (const bool summed : {false, true}) {
            SCOPED_TRACE(summed ? "mark summed" : "this build's");
            if (summed) {
                zeb::StoreU32(journal.data() + 56, identity);
                zeb::StoreU32(journal.data() + 60, zeb::JournalChecksum(0, journal.data(), 60));
            }
            const Opened opened = OpenWith(file, journal);
            EXPECT_FALSE(opened.repair_needed);
            EXPECT_FALSE(opened.journal_left);
            EXPECT_TRUE(opened.rows == committed || opened.rows == changed)
                << opened.rows.size() << " rows";
        }
        ++rolled_back;
    }
    EXPECT_GT(rolled_back, 0);
}

}  // namespace disk_database_journal_ownership_test
