// What a commit promises, proven with real processes: a writer changes rows
// (memos of 0 to 100 KB, two indexes) in transactions of several rows and is
// killed with SIGKILL at a random moment. The file it leaves, reopened, holds
// every committed transaction and nothing of the interrupted one, or all of
// it: each row exactly, both indexes agreeing with the rows, and no repair
// asked for. Flushing on and off, single- and multi-user, and with a memory
// allowance of two pages, so that the transactions' pages spill to the
// temporary file and come back at their commits; and with the journal the
// kill left written again in the layout of a build from before journals
// named their database.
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
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/disk/database_file_format.h"
#include "engine/storage/tables/index_manager.h"
#include "tests/engine/storage/disk/disk_database_fixture.h"
#include "tests/support/engine/previous_journal.h"
#include "tests/support/platform/temp_dir.h"
#include "tests/support/platform/trials.h"

namespace {

using testing_support::Connection;
using testing_support::Post;
using testing_support::RowCursor;
using testing_support::TempDir;

// Two indexes: on the key and on the name.
const zeb::TZEBIndexDefs& TwoIndexes() {
    static const zeb::TZEBIndexDefs* const indexes = [] {
        auto* made = new zeb::TZEBIndexDefs();
        for (const auto& [name, field] : {std::pair{"IK", "K"}, std::pair{"IN", "Name"}}) {
            zeb::TZEBIndexDef& index = made->AddIndexDef();
            index.SetName(name);
            index.SetColumnCount(1);
            index.GetColumn(0).FieldName = field;
        }
        return made;
    }();
    return *indexes;
}

struct Row {
    std::string name;
    int version = 0;
    std::size_t note = 0;  // memo length
    bool operator==(const Row&) const = default;
};
using Model = std::map<int, Row>;

// A memo's bytes follow from its row, so that a reader can check every one.
std::string NoteOf(int key, const Row& row) {
    std::string note(row.note, '\0');
    std::uint32_t x = static_cast<std::uint32_t>(key) * 2654435761u + row.version * 40503u + 1;
    for (char& c : note) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>('a' + (x >> 16) % 26);
    }
    return note;
}

enum class Op { Insert, Update, Delete };
struct Change {
    Op op;
    int key;
    Row row;
};

// Mostly short memos, some long ones up to 100 KB.
std::size_t NoteLength(std::mt19937& rng) {
    const unsigned kind = rng() % 10;
    if (kind < 4) return 0;
    if (kind < 7) return rng() % 300;
    if (kind < 9) return rng() % 6000;
    return rng() % 100001;
}

// The next transaction, from the committed rows and the generator. Writer and
// checker both call it with the same rows and the same generator state, so
// the checker knows every transaction the writer ran.
std::vector<Change> NextTransaction(const Model& committed, int& next_key, std::mt19937& rng) {
    Model rows = committed;
    std::vector<Change> changes;
    const int count = 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i < count; ++i) {
        const unsigned kind = rng() % 10;
        if (rows.empty() || (kind < 4 && rows.size() < 40)) {
            Row row{"n" + std::to_string(rng() % 100), 0, NoteLength(rng)};
            changes.push_back({Op::Insert, next_key, row});
            rows[next_key++] = row;
            continue;
        }
        auto it = rows.begin();
        std::advance(it, static_cast<long>(rng() % rows.size()));
        if (kind < 7 && rows.size() < 40) {
            Row row{"u" + std::to_string(rng() % 100), it->second.version + 1, NoteLength(rng)};
            changes.push_back({Op::Update, it->first, row});
            it->second = row;
        } else {
            changes.push_back({Op::Delete, it->first, it->second});
            rows.erase(it);
        }
    }
    return changes;
}

void Apply(Model& rows, const std::vector<Change>& changes) {
    for (const Change& change : changes) {
        if (change.op == Op::Delete)
            rows.erase(change.key);
        else
            rows[change.key] = change.row;
    }
}

struct Variant {
    bool multi_user;
    bool flush;
    // The writer's allowance of modified pages in memory; -1: the default.
    std::int32_t spill_pages = -1;
    // The writer opens the file exclusively: its allocations write the maps
    // at its commits only.
    bool exclusive = false;
    // Nonzero: the journal the writer left is written again in the layout
    // of that version (1 or 2) of a build from before journals named their
    // database, as a station may hold it.
    std::uint32_t previous_layout = 0;
};

// The writer: transactions until it is killed; 'B' on the pipe before each
// commit, 'E' after it returned, and 'S' before the 'B' of a transaction
// with pages in the spill file.
[[noreturn]] void RunWriter(const std::string& path, const Variant& variant, unsigned seed,
                            int report) {
    try {
        Connection db(path, variant.multi_user);
        db.session.Exclusive = variant.exclusive;
        db.Connect();
        if (variant.spill_pages >= 0)
            db.data.DiskPageManager()->SetSessionPageLimit(variant.spill_pages);
        RowCursor rows(db.data, db.session, "T");
        rows.Open();
        std::mt19937 rng(seed);
        Model model;
        std::map<int, zeb::TZEBRecordID> ids;
        int next_key = 0;
        for (;;) {
            const std::vector<Change> changes = NextTransaction(model, next_key, rng);
            std::map<int, zeb::TZEBRecordID> pending_ids = ids;
            Model pending = model;
            db.session.StartTransaction();
            for (const Change& change : changes) {
                const auto run = [&](auto&& body) {
                    if (variant.multi_user)
                        Post(rows, body);
                    else
                        body();
                };
                if (change.op == Op::Insert) {
                    run([&] {
                        rows.Insert(change.key, change.row.name, NoteOf(change.key, change.row));
                    });
                    pending_ids[change.key] = rows.Cursor().CurrentRecordID;
                } else if (change.op == Op::Update) {
                    run([&] {
                        rows.Update(pending_ids.at(change.key), change.key, change.row.name,
                                    NoteOf(change.key, change.row));
                    });
                } else {
                    run([&] { rows.Delete(pending_ids.at(change.key)); });
                    pending_ids.erase(change.key);
                }
                Apply(pending, {change});
            }
            if (!db.data.DiskPageManager()->SessionSpilledPages(db.session.SessionID).empty()) {
                const char spilled = 'S';
                if (write(report, &spilled, 1) != 1) _exit(3);
            }
            const char begin = 'B';
            if (write(report, &begin, 1) != 1) _exit(3);
            db.data.Commit(db.session.SessionID, variant.flush);
            db.session.InTransaction = false;
            const char end = 'E';
            if (write(report, &end, 1) != 1) _exit(3);
            model = std::move(pending);
            ids = std::move(pending_ids);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "writer: %s\n", e.what());
    }
    _exit(2);
}

// What the reopened file holds: every row with its memo, and the rows as
// each index and the count see them.
struct Held {
    bool repair_needed = false;
    std::map<int, std::pair<std::string, std::string>> rows;  // key -> name, memo
    bool duplicates = false;
    std::vector<int> by_key;
    std::vector<std::string> by_name;
    std::int64_t counted = 0;
};

Held ReadBack(const std::string& path, bool multi_user) {
    Held held;
    Connection db(path, multi_user);
    db.Connect();
    held.repair_needed = db.data.RepairNeeded;
    if (held.repair_needed) return held;
    RowCursor rows(db.data, db.session, "T");
    rows.Open();
    for (const auto& row : rows.ReadAll()) {
        if (!held.rows.emplace(row.key, std::pair{row.name, row.note}).second)
            held.duplicates = true;
    }
    const zeb::TZEBIndexDefs& indexes = rows.Table().IndexManager()->IndexDefs();
    for (const auto& row : rows.ReadAll(indexes[0].ObjectID)) held.by_key.push_back(row.key);
    for (const auto& row : rows.ReadAll(indexes[1].ObjectID)) held.by_name.push_back(row.name);
    held.counted = rows.Table().GetPhysicalRecordCount(rows.Cursor());
    return held;
}

// Whether the file holds exactly these rows, and its indexes agree.
bool Holds(const Held& held, const Model& model) {
    if (held.rows.size() != model.size() || held.duplicates ||
        held.counted != static_cast<std::int64_t>(model.size()))
        return false;
    std::vector<int> keys;
    std::vector<std::string> names;
    for (const auto& [key, row] : model) {
        const auto it = held.rows.find(key);
        if (it == held.rows.end() || it->second.first != row.name ||
            it->second.second != NoteOf(key, row))
            return false;
        keys.push_back(key);
        names.push_back(row.name);
    }
    // Names are "n" or "u" and digits: the engine's order of them is the
    // order of their bytes.
    std::sort(names.begin(), names.end());
    return held.by_key == keys && held.by_name == names;
}

class CommitCrash : public ::testing::TestWithParam<Variant> {};

TEST_P(CommitCrash, KilledWriterLeavesEveryTransactionWholeOrAbsent) {
    const Variant variant = GetParam();
    TempDir dir;
    const int trials = testing_support::Trials(2);
    std::mt19937 timing(variant.multi_user * 2 + variant.flush + 97);
    int interrupted_commits = 0;
    int journals_left = 0;
    int journals_rewritten = 0;
    int spilled_commits = 0;
    for (int trial = 0; trial < trials; ++trial) {
        const std::string path = dir.File("crash" + std::to_string(trial) + ".zeb");
        testing_support::CreateDatabase(path);
        {
            Connection db(path, false);
            db.Connect();
            RowCursor rows(db.data, db.session, "T");
            rows.Create(TwoIndexes());
        }
        const unsigned seed = 5000u + static_cast<unsigned>(trial);
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(report[0]);
            RunWriter(path, variant, seed, report[1]);
        }
        close(report[1]);
        // A spilling writer gets longer, so that its transactions reach commits.
        const int spill_time = variant.spill_pages >= 0 ? 400000 : 0;
        std::this_thread::sleep_for(
            std::chrono::microseconds(5000 + spill_time + timing() % 250000));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        std::string reports;
        char buffer[4096];
        for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
            reports.append(buffer, static_cast<std::size_t>(n));
        close(report[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
        const int committed = static_cast<int>(std::count(reports.begin(), reports.end(), 'E'));
        spilled_commits += static_cast<int>(std::count(reports.begin(), reports.end(), 'S'));
        const bool running = !reports.empty() && reports.back() == 'B';
        interrupted_commits += running;

        // The rows after every committed transaction, and after the one the
        // kill interrupted.
        std::mt19937 rng(seed);
        Model before;
        int next_key = 0;
        for (int t = 0; t < committed; ++t) Apply(before, NextTransaction(before, next_key, rng));
        Model after = before;
        Apply(after, NextTransaction(after, next_key, rng));

        journals_left += std::filesystem::exists(path + ".rollback");
        testing_support::PreviousJournal journal;
        if (variant.previous_layout != 0 &&
            testing_support::ReadJournal(zeb::TZEBPosixFileSystem::Instance(), path + ".rollback",
                                         journal)) {
            std::uint8_t salt[4] = {};
            std::ifstream(path, std::ios::binary)
                .seekg(zeb::kFileSaltOffset)
                .read(reinterpret_cast<char*>(salt), sizeof salt);
            testing_support::KeepFileSalt(journal, zeb::LoadU32(salt));
            const std::vector<std::uint8_t> bytes =
                testing_support::WritePreviousJournal(journal, variant.previous_layout);
            std::ofstream(path + ".rollback", std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            ++journals_rewritten;
        }
        const Held held = ReadBack(path, variant.multi_user);
        EXPECT_FALSE(held.repair_needed) << "trial " << trial;
        const bool whole = Holds(held, before) || (running && Holds(held, after));
        EXPECT_TRUE(whole) << "trial " << trial << ": " << held.rows.size() << " rows after "
                           << committed << " commits" << (running ? ", one running" : "");
        EXPECT_FALSE(std::filesystem::exists(path + ".rollback")) << "trial " << trial;
        if (::testing::Test::HasFailure()) {
            const std::filesystem::path kept =
                std::filesystem::temp_directory_path() /
                ("commit_crash_" + std::to_string(getpid()) + "_" + std::to_string(trial) + ".zeb");
            std::filesystem::copy_file(path, kept,
                                       std::filesystem::copy_options::overwrite_existing);
            ADD_FAILURE() << "trial " << trial << " kept at " << kept.string();
            return;
        }
        std::filesystem::remove(path);
    }
    if (variant.spill_pages >= 0) {
        EXPECT_GT(spilled_commits, 0);
    }
    const std::string rewritten =
        variant.previous_layout != 0
            ? " (" + std::to_string(journals_rewritten) + " written again in an earlier layout)"
            : std::string();
    std::printf(
        "[ commit crash ] %d trials, %d killed during a commit, %d left a journal%s, "
        "%d commits of spilled pages\n",
        trials, interrupted_commits, journals_left, rewritten.c_str(), spilled_commits);
    RecordProperty("interrupted_commits", interrupted_commits);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CommitCrash,
    ::testing::Values(Variant{false, false}, Variant{false, true}, Variant{true, false},
                      Variant{true, true}, Variant{false, true, 2}, Variant{true, false, 2},
                      Variant{false, false, -1, true}, Variant{false, true, 2, true},
                      Variant{false, true, -1, false, 2}, Variant{true, true, -1, false, 1}),
    [](const auto& info) {
        return std::string(info.param.exclusive    ? "Exclusive"
                           : info.param.multi_user ? "MultiUser"
                                                   : "SingleUser") +
               (info.param.flush ? "Flushed" : "Unflushed") +
               (info.param.spill_pages >= 0 ? "Spilled" : "") +
               (info.param.previous_layout != 0
                    ? "PreviousJournal" + std::to_string(info.param.previous_layout)
                    : "");
    });

// An exclusive connection keeps the map bytes of its allocations in memory
// until its commit. A writer killed in the middle of a transaction that has
// taken many pages leaves them free; the pages of its committed rows stay
// marked, so that the rows written after the reopening take other pages and
// the committed ones read back whole.
TEST(CommitCrash, KilledExclusiveWriterLeavesItsUncommittedPagesFree) {
    TempDir dir;
    const std::string path = dir.File("exclusive.zeb");
    testing_support::CreateDatabase(path);
    {
        Connection db(path, false);
        db.Connect();
        RowCursor rows(db.data, db.session, "T");
        rows.Create(TwoIndexes());
    }
    const auto name = [](int key) { return "n" + std::to_string(key % 100); };
    const auto note = [](int key) { return NoteOf(key, Row{"x", 0, key % 7 == 0 ? 3000u : 40u}); };
    // Pages in use (map pages included) as the commit left them, told by the writer.
    const auto used_pages = [](zeb::TZEBDiskDatabaseData& data) {
        return data.DiskPageManager()->GetHeader().PageCount - testing_support::FreePageCount(data);
    };
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(report[0]);
        try {
            Connection db(path, false);
            db.session.Exclusive = true;
            db.Connect();
            RowCursor rows(db.data, db.session, "T");
            rows.Open();
            db.session.StartTransaction();
            for (int key = 0; key < 300; ++key) rows.Insert(key, name(key), note(key));
            db.data.Commit(db.session.SessionID, false);
            db.session.InTransaction = false;
            const std::int32_t used = used_pages(db.data);
            db.session.StartTransaction();
            for (int key = 1000; key < 1600; ++key) rows.Insert(key, name(key), note(key));
            if (write(report[1], &used, sizeof used) != sizeof used) _exit(3);
            pause();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "writer: %s\n", e.what());
        }
        _exit(2);
    }
    close(report[1]);
    std::int32_t used_at_commit = 0;
    ASSERT_EQ(read(report[0], &used_at_commit, sizeof used_at_commit),
              static_cast<ssize_t>(sizeof used_at_commit));
    close(report[0]);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    Connection db(path, false);
    db.Connect();
    ASSERT_FALSE(db.data.RepairNeeded);
    // Every page the lost transaction took is free again; the committed rows
    // keep theirs.
    EXPECT_EQ(used_pages(db.data), used_at_commit);
    RowCursor rows(db.data, db.session, "T");
    rows.Open();
    EXPECT_EQ(rows.ReadAll().size(), 300u);
    db.session.StartTransaction();
    for (int key = 2000; key < 2600; ++key) rows.Insert(key, name(key), note(key));
    db.data.Commit(db.session.SessionID, false);
    db.session.InTransaction = false;
    std::map<int, std::pair<std::string, std::string>> expected;
    for (int key = 0; key < 300; ++key) expected[key] = {name(key), note(key)};
    for (int key = 2000; key < 2600; ++key) expected[key] = {name(key), note(key)};
    std::map<int, std::pair<std::string, std::string>> found;
    for (const auto& row : rows.ReadAll()) found[row.key] = {row.name, row.note};
    EXPECT_TRUE(found == expected) << found.size() << " rows";
    const zeb::TZEBIndexDefs& indexes = rows.Table().IndexManager()->IndexDefs();
    EXPECT_EQ(rows.ReadAll(indexes[0].ObjectID).size(), expected.size());
    EXPECT_EQ(rows.ReadAll(indexes[1].ObjectID).size(), expected.size());
}

}  // namespace
