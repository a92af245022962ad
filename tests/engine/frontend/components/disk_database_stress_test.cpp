// The disk engine under load: two processes changing one file at once against
// a reference model, and a writer killed with SIGKILL at random moments.
// CI runs a few trials; TORVANE_LONG_TESTS runs many (see trials.h).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/engine_startup.h"
#include "engine/storage/tables/index_manager.h"
#include "tests/engine/storage/disk/disk_database_fixture.h"
#include "tests/support/platform/temp_dir.h"
#include "tests/support/platform/trials.h"

namespace disk_database_stress_test {

using testing_support::Connection;
using testing_support::CreateDatabase;
using testing_support::Post;
using testing_support::RowCursor;
using testing_support::TempDir;
using testing_support::Trials;

using Model = std::map<int, std::string>;

// Creates the file and its table T. The connection ends when db goes out of scope, so the file is
// complete before any process opens it.
void CreateWithTable(const std::string& path) {
    CreateDatabase(path);
    Connection db(path, false);
    db.Connect();
    RowCursor rows(db.data, db.session, "T");
    rows.Create();
}

// What the file holds: every row by key; empty on a duplicate key.
struct Contents {
    // Maps each key to its name in physical record order; when a key appears twice, the first name
    // is kept.
    Model rows;
    bool duplicates = false;
    // True when the keys read through the index equal the sorted keys of rows.
    bool index_matches = false;
    // The table's own physical record count, which is checked against the number of rows read.
    std::int64_t counted = 0;
};

// Reads the table twice, once in physical order and once through its first index. Because std::map
// sorts its keys, a physical order of 3,1,2 yields keys 1,2,3, and the index must then yield
// exactly 1,2,3: each row once, in key order.
Contents ReadContents(RowCursor& rows) {
    Contents contents;
    for (const auto& row : rows.ReadAll()) {
        // emplace reports false when the key is already present, which marks a duplicate.
        if (!contents.rows.emplace(row.key, row.name).second) contents.duplicates = true;
    }
    std::vector<int> by_index;
    const std::int32_t index_id = rows.Table().IndexManager()->IndexDefs()[0].ObjectID;
    for (const auto& row : rows.ReadAll(index_id)) by_index.push_back(row.key);
    std::vector<int> keys;
    for (const auto& [key, name] : contents.rows) keys.push_back(key);
    contents.index_matches = by_index == keys;
    contents.counted = rows.Table().GetPhysicalRecordCount(rows.Cursor());
    return contents;
}

// One process's share of the mixed run: its own keys only, so that its model
// is exact whatever the other process does meanwhile.
Model RunMixed(const std::string& path, int base, int operations, unsigned seed) {
    Connection db(path, true);
    db.Connect();
    RowCursor rows(db.data, db.session, "T");
    rows.Open();
    // The seed fixes each process's sequence of operations, so a run can be repeated.
    std::mt19937 rng(seed);
    Model model;
    // Keeps the record ID of each key, so an update or delete can put the cursor on that record.
    std::map<int, zeb::TZEBRecordID> ids;
    // During a transaction, changes go to copies of the model and the IDs. The copies replace the
    // originals on commit and are dropped on rollback.
    Model pending;
    std::map<int, zeb::TZEBRecordID> pending_ids;
    int next = 0;
    int in_transaction = 0;
    for (int op = 0; op < operations; ++op) {
        // Outside a transaction, about one operation in twenty starts one; in_transaction then
        // counts the 1 to 4 operations it spans.
        if (in_transaction == 0 && rng() % 20 == 0) {
            db.session.StartTransaction();
            pending = model;
            pending_ids = ids;
            in_transaction = 1 + static_cast<int>(rng() % 4);
        }
        Model& target = in_transaction ? pending : model;
        auto& target_ids = in_transaction ? pending_ids : ids;
        const unsigned kind = rng() % 10;
        // Kinds 0-4 insert, 5-7 update and 8-9 delete. An empty model always inserts, because an
        // update or a delete needs an existing row.
        if (kind < 5 || target.empty()) {
            // Each process's keys start at its own base (0 or 1000000), so the two key ranges stay
            // apart as long as operations stays below 1000000.
            const int key = base + next++;
            const std::string name = "n" + std::to_string(rng() % 1000);
            Post(rows, [&] { rows.Insert(key, name); });
            target[key] = name;
            // After the insert is posted, the cursor holds the new record's ID.
            target_ids[key] = rows.Cursor().CurrentRecordID;
        } else {
            auto it = target.begin();
            std::advance(it, static_cast<long>(rng() % target.size()));
            const int key = it->first;
            if (kind < 8) {
                const std::string name = "u" + std::to_string(rng() % 1000);
                Post(rows, [&] {
                    // The first buffer holds the row as it stands and becomes the old record; the
                    // second holds the new name. UpdateRecord gets both buffers and the stored
                    // record ID.
                    void* old_record = rows.NewRow(key, it->second);
                    rows.NewRow(key, name);
                    rows.Cursor().OldRecordBuffer = old_record;
                    rows.Cursor().CurrentRecordID = target_ids[key];
                    rows.Table().UpdateRecord(rows.Cursor());
                });
                it->second = name;
            } else {
                Post(rows, [&] {
                    // A delete needs the row in the buffer and the cursor placed on its record ID.
                    rows.NewRow(key, it->second);
                    rows.Cursor().CurrentRecordID = target_ids[key];
                    rows.Table().DeleteRecord(rows.Cursor());
                });
                target.erase(it);
                target_ids.erase(key);
            }
        }
        // The count drops after each operation, and the transaction ends when it reaches zero: one
        // time in three it rolls back, otherwise it commits and the copies are promoted.
        if (in_transaction && --in_transaction == 0) {
            if (rng() % 3 == 0) {
                db.data.Rollback(db.session.SessionID);
            } else {
                db.data.Commit(db.session.SessionID, false);
                model = pending;
                ids = pending_ids;
            }
            // Commit and rollback go through db.data, so the session's flag is cleared here by
            // hand.
            db.session.InTransaction = false;
        }
    }
    // A transaction still open when the operations run out is committed, so that the returned
    // model matches the file.
    if (in_transaction) {
        db.data.Commit(db.session.SessionID, false);
        db.session.InTransaction = false;
        model = pending;
    }
    return model;
}

// After the fork, the child runs seed 11 on keys from 1000000 and the parent runs seed 7 on keys
// from 0, both on the same file at once. The child writes its model to a text file, which the
// parent merges with its own before checking the file.
TEST(DiskDatabaseStress, TwoProcessesMixedChangesMatchTheModel) {
    TempDir dir;
    const std::string path = dir.File("mixed.zeb");
    const std::string child_model = dir.File("child.txt");
    CreateWithTable(path);
    const int operations = Trials(200);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int code = 0;
        try {
            const Model model = RunMixed(path, 1000000, operations, 11);
            std::ofstream out(child_model);
            for (const auto& [key, name] : model) out << key << ' ' << name << '\n';
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
            code = 1;
        }
        // _exit skips atexit handlers and static destructors in the child; its exit code tells the
        // parent whether the run threw.
        _exit(code);
    }
    Model expected = RunMixed(path, 0, operations, 7);
    int status = 0;
    waitpid(pid, &status, 0);
    // The parent reads the child's model only after the child has exited successfully.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(child_model);
    int key = 0;
    std::string name;
    while (in >> key >> name) expected[key] = name;

    Connection db(path, true);
    db.Connect();
    // A run in which no process was killed must not leave the file flagged for repair.
    EXPECT_FALSE(db.data.RepairNeeded);
    RowCursor rows(db.data, db.session, "T");
    rows.Open();
    const Contents contents = ReadContents(rows);
    EXPECT_FALSE(contents.duplicates);
    EXPECT_TRUE(contents.index_matches);
    EXPECT_EQ(contents.counted, static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(contents.rows, expected);
}

// The child inserts rows one commit each and reports on a pipe: 'B' before a
// commit starts, 'E' when it returned. A file the kill left flagged for
// repair is repaired and must then hold every committed row.
TEST(DiskDatabaseStress, KilledWriterNeverLosesACommittedRow) {
    zeb::StartupEngine();
    TempDir dir;
    const int trials = Trials(8);
    int repaired = 0;
    // A fixed seed makes the kill delays the same on every run.
    std::mt19937 rng(2026);
    for (int trial = 0; trial < trials; ++trial) {
        const std::string path = dir.File("crash" + std::to_string(trial) + ".zeb");
        CreateWithTable(path);
        int pipe_fds[2];
        // The pipe carries the child's B and E reports. The parent closes its write end, so
        // reading stops at end of file once the child is dead.
        ASSERT_EQ(pipe(pipe_fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(pipe_fds[0]);
            try {
                Connection db(path, false);
                db.Connect();
                RowCursor rows(db.data, db.session, "T");
                rows.Open();
                for (int i = 0;; ++i) {
                    const char begin = 'B';
                    // A failed report exits with 3 and any exception exits with 2, so every way
                    // the writer can stop by itself fails the WIFSIGNALED check.
                    if (write(pipe_fds[1], &begin, 1) != 1) _exit(3);
                    rows.Insert(i, "r" + std::to_string(i),
                                i % 5 == 0 ? std::string(3000, 'm') : "");
                    const char end = 'E';
                    if (write(pipe_fds[1], &end, 1) != 1) _exit(3);
                }
            } catch (...) {
                _exit(2);
            }
        }
        close(pipe_fds[1]);
        // The kill lands 20 to 219 ms after the fork.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 200));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";
        std::string reports;
        char buffer[4096];
        for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
            reports.append(buffer, n);
        close(pipe_fds[0]);
        // Each 'E' is an insert that returned, so keys 0 to committed-1 must exist. For example,
        // "BEBEB" gives committed 2 with a commit running, so the file may hold 2 or 3 rows.
        const int committed = static_cast<int>(std::count(reports.begin(), reports.end(), 'E'));
        const bool commit_running = !reports.empty() && reports.back() == 'B';

        // Every committed row is there, the interrupted one at most once more.
        bool failed = false;
        // The same holds for a repaired copy: no row twice (a kill that cut a
        // record page's write once left a used slot without a record, copied
        // as an extra row), its index matching its records.
        const auto check_rows = [&](Connection& db, bool after_repair) {
            SCOPED_TRACE(after_repair ? "after the repair" : "as the writer left it");
            RowCursor rows(db.data, db.session, "T");
            rows.Open();
            const Contents contents = ReadContents(rows);
            // held may exceed committed by one only when the kill came during an insert.
            const int held = static_cast<int>(contents.rows.size());
            bool all_there = true;
            for (int i = 0; i < committed; ++i) all_there = all_there && contents.rows.count(i);
            EXPECT_TRUE(all_there) << "a committed row is missing";
            EXPECT_TRUE(held == committed || (commit_running && held == committed + 1))
                << held << " rows, " << committed << " committed";
            // failed repeats the EXPECT results, so the trial keeps its files and stops.
            failed = failed || !all_there ||
                     !(held == committed || (commit_running && held == committed + 1));
            EXPECT_FALSE(contents.duplicates);
            EXPECT_TRUE(contents.index_matches);
            EXPECT_EQ(contents.counted, held);
            failed = failed || contents.duplicates || !contents.index_matches;
        };
        bool repair = false;
        {
            Connection db(path, false);
            db.Connect();
            // A flagged file is accepted only if a commit was running at the kill. Such a file is
            // repaired rather than checked as left.
            if (db.data.RepairNeeded) {
                EXPECT_TRUE(commit_running) << "flagged although no commit was running";
                failed = !commit_running;
                repair = true;
            } else {
                check_rows(db, false);
            }
        }
        if (repair && !failed) {
            // A file flagged for repair is repaired as the database component
            // does it, and keeps every committed row.
            const std::string kept_before = path + ".flagged";
            // The flagged file is kept beside the original for diagnosis and removed later if the
            // trial passes.
            std::filesystem::copy_file(path, kept_before,
                                       std::filesystem::copy_options::overwrite_existing);
            std::string log;
            {
                // The component is scoped, so it is gone before the repaired file is opened again.
                zeb::TZEBDatabase database;
                database.SetName("Crash" + std::to_string(trial));
                database.SetDatabaseName("crash" + std::to_string(trial));
                database.SetDatabaseFileName(path);
                database.SilentMode = true;
                database.RepairDatabase(log);
            }
            // A repair that lost the table is a failure with the files kept.
            try {
                // Any exception while reading the repaired file becomes a test failure that shows
                // the repair log.
                Connection db(path, false);
                db.Connect();
                EXPECT_FALSE(db.data.RepairNeeded) << log;
                check_rows(db, true);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "reading the repaired file: " << e.what() << "\n" << log;
            }
            // Counts the trials that went through a repair; the total is reported when the test
            // ends.
            ++repaired;
            if (!failed && !::testing::Test::HasFailure()) std::filesystem::remove(kept_before);
        }
        if (failed || ::testing::Test::HasFailure()) {
            // Names the copy by process ID and trial and places it in the system temp directory,
            // outside TempDir.
            const std::string kept =
                (std::filesystem::temp_directory_path() /
                 ("disk_crash_" + std::to_string(getpid()) + "_" + std::to_string(trial) + ".zeb"))
                    .string();
            std::filesystem::copy_file(path, kept,
                                       std::filesystem::copy_options::overwrite_existing);
            // The file as the kill left it, before a repair.
            if (std::filesystem::exists(path + ".flagged")) {
                std::filesystem::copy_file(path + ".flagged", kept + ".flagged",
                                           std::filesystem::copy_options::overwrite_existing);
            }
            ADD_FAILURE() << "trial " << trial << " kept at " << kept;
            // The first failing trial ends the test.
            return;
        }
        // A passing trial's file is deleted before the next trial.
        std::filesystem::remove(path);
    }
    // RecordProperty adds repaired_trials to the test's report.
    RecordProperty("repaired_trials", repaired);
}

}  // namespace disk_database_stress_test
