// A power loss while a station commits readings without flushing. Rows
// committed with flushing are followed by a run of commits without it (new
// rows with memos, edits, a delete), single-user, opened exclusively,
// multi-user and encrypted; through the fake file system the power goes at
// every write of the run and of the close after it (any of the writes since
// the last sync reached the disk or not), and the system starts again. The
// opening either asks for the repair, and the repaired file reads whole and
// keeps every row the run left alone, or it does not ask, and then every
// row reads and the rows are those of one commit: never an opening that
// succeeds and then fails a read. The same after a commit that fails and
// whose undo fails as well. Without the power loss (a program that dies in
// the same run of the system) nothing asks for a repair.
// CI checks a few pictures of each write; TORVANE_LONG_TESTS all of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "engine/storage/disk/database_file_format.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"
#include "tests/support/platform/trials.h"

namespace database_unflushed_power_loss_test {

using db::TFieldType;
using testing_support::EngineErrorCode;
using testing_support::FakeEnvironment;
using testing_support::FakeFileCall;
using zeb::TZEBDatabase;
using zeb::TZEBTable;

constexpr const char* kPath = "/db/station.zeb";
using Bytes = std::vector<std::uint8_t>;
using Files = std::map<std::string, Bytes>;
// Nr -> name and memo
using Rows = std::map<int, std::pair<std::string, std::string>>;
// Every version of every row that was committed.
using Versions = std::set<std::pair<int, std::pair<std::string, std::string>>>;

struct Mode {
    const char* name;
    bool exclusive;
    bool multi_user;
    bool encrypted;
};

std::string Memo(int nr, int version) {
    if ((nr + version) % 3 != 0) return std::string();
    std::string memo(static_cast<std::size_t>(900 + nr * 37 % 2000), '\0');
    std::uint32_t x = static_cast<std::uint32_t>(nr) * 2654435761u + version * 40503u + 1;
    for (char& c : memo) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>('a' + (x >> 16) % 26);
    }
    return memo;
}

// The base rows 1..40, committed with flushing.
constexpr int kBaseRows = 40;

class UnflushedPowerLoss : public ::testing::TestWithParam<Mode> {
  protected:
    void SetUp() override { zeb::StartupEngine(); }

    std::unique_ptr<TZEBDatabase> Make(FakeEnvironment& env) {
        const Mode mode = GetParam();
        auto database = std::make_unique<TZEBDatabase>();
        database->SetName("Station" + std::to_string(++count_));
        database->SetDatabaseName("station" + std::to_string(count_));
        database->SetDatabaseFileName(kPath);
        database->SetEnvironment(env.environment);
        database->SilentMode = true;
        database->Exclusive = mode.exclusive;
        database->MultiUser = mode.multi_user;
        if (mode.encrypted) database->SetPassword("geheim");
        return database;
    }

    // The database opened on the environment's file, and its table open.
    std::pair<std::unique_ptr<TZEBDatabase>, std::unique_ptr<TZEBTable>> OpenReadings(
        FakeEnvironment& env) {
        auto database = Make(env);
        database->Open();
        auto table = Readings(*database);
        table->Open();
        return {std::move(database), std::move(table)};
    }

    // A database whose opening asks about a repair as the program does: the
    // question sets `asked` and is answered with `repair`.
    std::unique_ptr<TZEBDatabase> MakeAsking(FakeEnvironment& env, bool& asked, bool repair) {
        auto database = Make(env);
        database->SilentMode = false;
        database->OnNeedRepair = [&asked, repair](TZEBDatabase&, bool& do_repair) {
            asked = true;
            do_repair = repair;
        };
        return database;
    }

    std::unique_ptr<TZEBTable> Readings(TZEBDatabase& database) {
        auto table = std::make_unique<TZEBTable>();
        table->SetDatabaseName(database.DatabaseName());
        table->SetTableName("Werte");
        return table;
    }

    static void Set(TZEBTable& table, int nr, const std::string& name, const std::string& memo) {
        table.FieldByName("Nr")->SetAsInteger(nr);
        table.FieldByName("Name")->SetAsString(name);
        if (memo.empty())
            table.FieldByName("Notiz")->Clear();
        else
            table.FieldByName("Notiz")->SetAsString(memo);
    }

    // The file with the base rows, closed.
    Files Base(Rows& rows) {
        FakeEnvironment env;
        auto database = Make(env);
        database->CreateDatabase();
        database->Open();
        {
            auto table = Readings(*database);
            table->FieldDefs().Add("Nr", TFieldType::ftInteger, 0, true);
            table->FieldDefs().Add("Name", TFieldType::ftString, 20);
            table->FieldDefs().Add("Notiz", TFieldType::ftMemo);
            table->IndexDefs().Add("INr", "Nr", db::Option(db::TIndexOption::ixPrimary));
            table->CreateTable();
            table->Open();
            database->StartTransaction();
            for (int nr = 1; nr <= kBaseRows; ++nr) {
                table->Append();
                Set(*table, nr, "b" + std::to_string(nr), Memo(nr, 0));
                table->Post();
                rows[nr] = {"b" + std::to_string(nr), Memo(nr, 0)};
            }
            database->Commit(true);
            table->Close();
        }
        database->Close();
        Files files;
        for (const std::string& path : env.files.Paths()) files[path] = env.files.Contents(path);
        return files;
    }

    // The base file, and what is known of it before the run.
    void Start() {
        files_ = Base(base_);
        states_ = {base_};
        versions_ = Versions(base_.begin(), base_.end());
    }
    // A new environment on the base file.
    void Load(FakeEnvironment& env) const {
        for (const auto& [path, bytes] : files_) env.files.SetContents(path, bytes);
    }

    // The run: each change its own commit, none flushed. `states` gets the
    // rows after each of them; every version of every row goes to `versions`.
    void Run(TZEBTable& table, Rows rows, std::vector<Rows>& states, Versions& versions) {
        const auto record = [&] {
            states.push_back(rows);
            for (const auto& row : rows) versions.insert(row);
        };
        const auto go_to = [&](int nr) {
            for (table.First(); !table.Eof(); table.Next()) {
                if (table.FieldByName("Nr")->AsInteger() == nr) return;
            }
            FAIL() << "row " << nr << " not found";
        };
        for (int step = 0; step < 8; ++step) {
            const int nr = 100 + step;
            table.Append();
            Set(table, nr, "r" + std::to_string(step), Memo(nr, 1));
            table.Post();
            rows[nr] = {"r" + std::to_string(step), Memo(nr, 1)};
            record();
            if (step % 3 == 1) {
                const int edited = 3 * step + 2;
                go_to(edited);
                table.Edit();
                Set(table, edited, "e" + std::to_string(step), Memo(edited, 2));
                table.Post();
                rows[edited] = {"e" + std::to_string(step), Memo(edited, 2)};
                record();
            }
            if (step == 5) {
                go_to(20);
                table.Delete();
                rows.erase(20);
                record();
            }
        }
    }

    // Every row in the order of the records, and the numbers in the order
    // of the index.
    void ReadAll(TZEBDatabase& database, Rows& rows, std::vector<int>& by_index) {
        auto table = Readings(database);
        table->Open();
        for (table->First(); !table->Eof(); table->Next()) {
            rows[table->FieldByName("Nr")->AsInteger()] = {table->FieldByName("Name")->AsString(),
                                                           table->FieldByName("Notiz")->AsString()};
        }
        table->SetIndexName("INr");
        for (table->First(); !table->Eof(); table->Next())
            by_index.push_back(table->FieldByName("Nr")->AsInteger());
        table->Close();
    }

    // What an opening after the power loss finds in the pictures.
    struct Counts {
        int pictures = 0;
        int repaired = 0;
        int whole = 0;
    };

    void Check(const std::vector<Files>& pictures, const Rows& base,
               const std::vector<Rows>& states, const Versions& versions,
               const std::set<int>& touched, Counts& counts) {
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            SCOPED_TRACE("picture " + std::to_string(i));
            FakeEnvironment lost;
            lost.files.RestartSystem();
            for (const auto& [path, bytes] : pictures[i]) lost.files.SetContents(path, bytes);
            bool asked = false;
            auto database = MakeAsking(lost, asked, true);
            std::string message;
            ASSERT_EQ(EngineErrorCode([&] { database->Open(); }, &message), 0) << message;
            Rows rows;
            std::vector<int> by_index;
            // Every row reads, in the order of the records and of the index.
            ASSERT_EQ(EngineErrorCode([&] { ReadAll(*database, rows, by_index); }, &message), 0)
                << message << (asked ? " (repaired)" : "");
            std::vector<int> keys;
            for (const auto& row : rows) keys.push_back(row.first);
            EXPECT_EQ(by_index, keys);
            ++counts.pictures;
            if (asked) {
                ++counts.repaired;
                // Only rows that were committed (a memo whose pages the
                // power loss took is gone with them), and every one the run
                // left alone.
                for (const auto& row : rows) {
                    const bool known =
                        versions.count(row) == 1 ||
                        (row.second.second.empty() &&
                         std::any_of(versions.begin(), versions.end(), [&](const auto& version) {
                             return version.first == row.first &&
                                    version.second.first == row.second.first;
                         }));
                    EXPECT_TRUE(known) << "row " << row.first << " '" << row.second.first
                                       << "' with " << row.second.second.size() << " bytes of memo";
                }
                for (const auto& [nr, row] : base) {
                    if (touched.count(nr) != 0) continue;
                    const auto it = rows.find(nr);
                    EXPECT_TRUE(it != rows.end() && it->second == row) << "row " << nr;
                }
            } else {
                ++counts.whole;
                EXPECT_TRUE(std::find(states.begin(), states.end(), rows) != states.end())
                    << rows.size() << " rows";
            }
            database->Close();
            if (::testing::Test::HasFailure()) return;
        }
    }

    int count_ = 0;
    Rows base_;
    Files files_;
    std::vector<Rows> states_;
    Versions versions_;
};

// Keeps a few pictures of each write (all of them in a long run), each once.
class Pictures {
  public:
    Pictures(testing_support::FakeFileSystem& files, unsigned seed)
        : files_(files), rng_(seed), per_write_(testing_support::Trials(1)) {}
    ~Pictures() { Stop(); }
    Pictures(const Pictures&) = delete;
    Pictures& operator=(const Pictures&) = delete;

    // From now on pictures are taken at every write and sync.
    void Watch() {
        files_.OnWrite([this] { Take(); });
        files_.OnSync([this] { Take(); });
    }
    void Stop() {
        files_.OnWrite(nullptr);
        files_.OnSync(nullptr);
    }

    void Take() {
        std::vector<Files> images = files_.PowerLossImages();
        std::shuffle(images.begin(), images.end(), rng_);
        int kept = 0;
        for (Files& image : images) {
            if (kept == per_write_) break;
            if (!seen_.insert(testing_support::FilesHash(image)).second) continue;
            taken.push_back(std::move(image));
            ++kept;
        }
        ++writes;
    }

    std::vector<Files> taken;
    int writes = 0;

  private:
    testing_support::FakeFileSystem& files_;
    std::mt19937 rng_;
    int per_write_;
    std::set<std::size_t> seen_;
};

TEST_P(UnflushedPowerLoss, OpeningAfterAPowerLossRepairsOrReadsWhole) {
    Start();
    FakeEnvironment env;
    Load(env);
    Pictures pictures(env.files, 1000u + static_cast<unsigned>(count_));
    {
        auto [database, table] = OpenReadings(env);
        pictures.Watch();
        Run(*table, base_, states_, versions_);
        table->Close();
        database->Close();
        pictures.Stop();
    }
    ASSERT_FALSE(::testing::Test::HasFailure());
    // The rows the run edited or deleted.
    std::set<int> touched{20};
    for (int step = 1; step < 8; step += 3) touched.insert(3 * step + 2);
    Counts counts;
    Check(pictures.taken, base_, states_, versions_, touched, counts);
    std::printf("[ unflushed power loss ] %s: %d writes, %d pictures, %d repaired, %d whole\n",
                GetParam().name, pictures.writes, counts.pictures, counts.repaired, counts.whole);
    EXPECT_GT(counts.repaired, 0);
    EXPECT_GT(counts.whole, 0);
}

// A commit without flushing fails at a write, and so does its undo: the file
// keeps its interrupted commit for the next opening, which a power loss
// meets at any write since the last sync.
TEST_P(UnflushedPowerLoss, PowerLossAfterAFailedUndo) {
    Start();
    Counts counts;
    int failed_undos = 0;
    for (int fail_at = 0; fail_at < 8; ++fail_at) {
        SCOPED_TRACE("writes fail from " + std::to_string(fail_at));
        FakeEnvironment env;
        Load(env);
        Pictures pictures(env.files, 2000u + static_cast<unsigned>(fail_at));
        Rows rows = base_;
        {
            auto [database, table] = OpenReadings(env);
            for (int nr = 200; nr < 203; ++nr) {
                table->Append();
                Set(*table, nr, "p", Memo(nr, 1));
                table->Post();
                rows[nr] = {"p", Memo(nr, 1)};
                states_.push_back(rows);
                versions_.insert(*rows.find(nr));
            }
            pictures.Watch();
            env.files.FailFrom(FakeFileCall::WriteAt, EIO, fail_at);
            const int error = EngineErrorCode([&] {
                table->Append();
                Set(*table, 300, "f", Memo(300, 1));
                table->Post();
            });
            // A change refused once the undo failed.
            const int refused = EngineErrorCode([&] {
                table->Cancel();
                table->Append();
                Set(*table, 301, "g", "");
                table->Post();
            });
            failed_undos += error != 0 && refused == 20239;
            versions_.insert({300, {"f", Memo(300, 1)}});
            (void)EngineErrorCode([&] {
                table->Cancel();
                table->Close();
                database->Close();
            });
            pictures.Stop();
            env.files.ClearFaults();
        }
        Check(pictures.taken, base_, states_, versions_, {}, counts);
        if (::testing::Test::HasFailure()) return;
    }
    std::printf(
        "[ unflushed power loss ] %s, failed undo: %d failed undos, %d pictures, %d repaired, "
        "%d whole\n",
        GetParam().name, failed_undos, counts.pictures, counts.repaired, counts.whole);
    EXPECT_GT(failed_undos, 0);
}

// The first commit without flushing fails at a write after it marked the
// file, and is undone from its journal, without a sync: the header the undo
// writes back keeps the mark, so a power loss that keeps the header and
// loses some of the pages the undo wrote back still asks for the repair.
TEST_P(UnflushedPowerLoss, PowerLossAfterAnUndoneFirstCommit) {
    Start();
    // A repair may find the rows the power loss kept of the failed commit.
    for (int nr = 400; nr < 410; ++nr) versions_.insert({nr, {"u", Memo(nr, 1)}});
    Counts counts;
    int undone = 0;
    for (int fail_at = 1; fail_at < 6; ++fail_at) {
        SCOPED_TRACE("write " + std::to_string(fail_at) + " fails");
        FakeEnvironment env;
        Load(env);
        Pictures pictures(env.files, 3000u + static_cast<unsigned>(fail_at));
        {
            auto [database, table] = OpenReadings(env);
            pictures.Watch();
            // Twice in a row: a write that fails is tried once more.
            env.files.FailNext(FakeFileCall::WriteAt, EIO, fail_at);
            env.files.FailNext(FakeFileCall::WriteAt, EIO);
            const int error = EngineErrorCode([&] {
                database->StartTransaction();
                for (int nr = 400; nr < 410; ++nr) {
                    table->Append();
                    Set(*table, nr, "u", Memo(nr, 1));
                    table->Post();
                }
                database->Commit(false);
            });
            // Undone: the file takes changes again.
            undone += error != 0 && EngineErrorCode([&] {
                                        table->Cancel();
                                        database->Rollback();
                                        table->Refresh();
                                    }) == 0;
            pictures.Stop();
            (void)EngineErrorCode([&] {
                table->Close();
                database->Close();
            });
        }
        Check(pictures.taken, base_, states_, versions_, {}, counts);
        if (::testing::Test::HasFailure()) return;
    }
    std::printf(
        "[ unflushed power loss ] %s, undone first commit: %d undone, %d pictures, %d "
        "repaired, %d whole\n",
        GetParam().name, undone, counts.pictures, counts.repaired, counts.whole);
    EXPECT_GT(undone, 0);
}

// The same run killed at every write (the system keeps what was written):
// the opening never asks for a repair and finds the rows of one commit.
TEST_P(UnflushedPowerLoss, ProgramDeathInTheSameRunNeedsNoRepair) {
    Start();
    int writes = 0;
    {
        FakeEnvironment env;
        Load(env);
        auto [database, table] = OpenReadings(env);
        const int before = env.files.Calls(FakeFileCall::WriteAt);
        Run(*table, base_, states_, versions_);
        writes = env.files.Calls(FakeFileCall::WriteAt) - before;
        table->Close();
        database->Close();
    }
    const int step = std::max(1, writes / testing_support::Trials(12));
    for (int cut = 0; cut < writes; cut += step) {
        SCOPED_TRACE("killed at write " + std::to_string(cut));
        FakeEnvironment env;
        Load(env);
        {
            auto [database, table] = OpenReadings(env);
            env.files.CrashAfterWrites(cut);
            std::vector<Rows> ignored_states;
            Versions ignored_versions;
            (void)EngineErrorCode([&] { Run(*table, base_, ignored_states, ignored_versions); });
            (void)EngineErrorCode([&] {
                table->Cancel();
                table->Close();
                database->Close();
            });
            env.files.CrashAfterWrites(-1);
        }
        bool asked = false;
        auto database = MakeAsking(env, asked, false);
        database->Open();
        EXPECT_FALSE(asked);
        Rows rows;
        std::vector<int> by_index;
        ReadAll(*database, rows, by_index);
        EXPECT_TRUE(std::find(states_.begin(), states_.end(), rows) != states_.end());
        EXPECT_EQ(by_index.size(), rows.size());
        database->Close();
        if (::testing::Test::HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, UnflushedPowerLoss,
                         ::testing::Values(Mode{"Plain", false, false, false},
                                           Mode{"Exclusive", true, false, false},
                                           Mode{"MultiUser", false, true, false},
                                           Mode{"Encrypted", false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace database_unflushed_power_loss_test
