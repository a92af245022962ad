// A repair that the system stops: through the fake file system every call
// of a kind (open, write, sync, remove) fails in turn, once or from there
// on, while a repair runs on a clean file and on a file cut in the middle of
// a commit whose journal's name a folder holds. The repair completes or
// raises; when it raises, the file is byte for byte as it was and nothing
// new stands beside it; when it returns, the file is repaired: it opens
// without the question, with every table and every committed row.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "engine/storage/disk/database_file_format.h"
#include "engine/storage/disk/rollback_journal.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"

namespace database_repair_faults_test {

using db::TFieldType;
using testing_support::EngineErrorCode;
using testing_support::FakeEnvironment;
using testing_support::FakeFileCall;
using zeb::TZEBDatabase;
using zeb::TZEBTable;

constexpr const char* kPath = "/db/station.zeb";
using Bytes = std::vector<std::uint8_t>;

// What the disk holds: files by name, and folders.
struct Files {
    std::map<std::string, Bytes> files;
    std::vector<std::string> folders;

    void Into(FakeEnvironment& env) const {
        for (const auto& [path, bytes] : files) env.files.SetContents(path, bytes);
        for (const std::string& folder : folders) env.files.MakeFolder(folder);
    }
    std::vector<std::string> Paths() const {
        FakeEnvironment env;
        Into(env);
        return env.files.Paths();
    }
};

std::string NoteOf(int code) {
    return code % 3 == 0 ? std::string(1500 + code * 7, static_cast<char>('a' + code % 26))
                         : std::string();
}

class RepairFaults : public ::testing::Test {
  protected:
    void SetUp() override { zeb::StartupEngine(); }

    std::unique_ptr<TZEBDatabase> Make(FakeEnvironment& env) {
        auto database = std::make_unique<TZEBDatabase>();
        database->SetName("Repair" + std::to_string(++count_));
        database->SetDatabaseName("repair" + std::to_string(count_));
        database->SetDatabaseFileName(kPath);
        database->SetEnvironment(env.environment);
        database->SilentMode = true;
        return database;
    }

    std::unique_ptr<TZEBTable> Table(TZEBDatabase& database, const std::string& name) {
        auto table = std::make_unique<TZEBTable>();
        table->SetDatabaseName(database.DatabaseName());
        table->SetTableName(name);
        return table;
    }

    void Append(TZEBTable& table, int code) {
        table.Append();
        table.FieldByName("Code")->SetAsInteger(code);
        table.FieldByName("Name")->SetAsString("P" + std::to_string(code));
        if (!NoteOf(code).empty()) table.FieldByName("Notiz")->SetAsString(NoteOf(code));
        table.Post();
    }

    // Two tables: samples with notes (codes 1..40) and readings (1..60).
    Files Clean() {
        FakeEnvironment env;
        auto database = Make(env);
        database->CreateDatabase();
        {
            auto samples = Table(*database, "Proben");
            samples->FieldDefs().Add("Code", TFieldType::ftInteger, 0, true);
            samples->FieldDefs().Add("Name", TFieldType::ftString, 40);
            samples->FieldDefs().Add("Notiz", TFieldType::ftMemo);
            samples->IndexDefs().Add("ICode", "Code", db::Option(db::TIndexOption::ixPrimary));
            samples->CreateTable();
            samples->Open();
            for (int code = 1; code <= 40; ++code) Append(*samples, code);
            samples->Close();
            auto readings = Table(*database, "Werte");
            readings->FieldDefs().Add("Nr", TFieldType::ftInteger, 0, true);
            readings->FieldDefs().Add("Wert", TFieldType::ftFloat);
            readings->CreateTable();
            readings->Open();
            for (int nr = 1; nr <= 60; ++nr) {
                readings->Append();
                readings->FieldByName("Nr")->SetAsInteger(nr);
                readings->FieldByName("Wert")->SetAsFloat(nr * 0.5);
                readings->Post();
            }
            readings->Close();
        }
        database->Close();
        return {{{kPath, env.files.Contents(kPath)}}, {}};
    }

    // The clean file with a transaction of new samples cut in its commit, once
    // the file shows WriteState 1; its journal's name holds a folder, so the
    // opening finds no journal and asks for the repair.
    Files CutWithFolderAtTheJournal(const Files& clean) {
        const std::string journal = zeb::TZEBRollbackJournal::PathFor(kPath);
        for (int writes = 1; writes < 100; ++writes) {
            FakeEnvironment env;
            clean.Into(env);
            {
                auto database = Make(env);
                database->Open();
                auto samples = Table(*database, "Proben");
                samples->Open();
                database->StartTransaction();
                for (int code = 100; code < 106; ++code) Append(*samples, code);
                env.files.CrashAfterWrites(writes);
                (void)EngineErrorCode([&] { database->Commit(true); });
                samples.reset();
                (void)EngineErrorCode([&] { database->Close(); });
            }
            env.files.CrashAfterWrites(-1);
            const Bytes cut = env.files.Contents(kPath);
            if (cut[42] != zeb::kWriteStateWriting || !env.files.Exists(journal)) continue;
            Files files{{{kPath, cut}}, {journal}};
            return files;
        }
        ADD_FAILURE() << "no commit was cut with WriteState 1";
        return clean;
    }

    // The file opens without the question and holds both tables, every
    // sample of the clean file once (with its note) and all readings.
    void ExpectRepaired(FakeEnvironment& env) {
        auto database = Make(env);
        database->SilentMode = false;
        int asked = 0;
        database->OnNeedRepair = [&asked](TZEBDatabase&, bool& do_repair) {
            ++asked;
            do_repair = false;
        };
        ASSERT_EQ(EngineErrorCode([&] { database->Open(); }), 0);
        EXPECT_EQ(asked, 0);
        std::map<int, int> samples;
        {
            auto table = Table(*database, "Proben");
            table->Open();
            for (table->First(); !table->Eof(); table->Next()) {
                const int code = table->FieldByName("Code")->AsInteger();
                ++samples[code];
                if (code <= 40) {
                    EXPECT_EQ(table->FieldByName("Notiz")->AsString(), NoteOf(code)) << code;
                }
            }
            table->Close();
        }
        for (int code = 1; code <= 40; ++code) EXPECT_EQ(samples[code], 1) << code;
        for (const auto& [code, times] : samples) EXPECT_EQ(times, 1) << code;
        auto readings = Table(*database, "Werte");
        readings->Open();
        EXPECT_EQ(readings->RecordCount(), 60);
        readings->Close();
        database->Close();
    }

    int count_ = 0;
};

struct Fault {
    const char* name;
    FakeFileCall call;
    int error;
    bool lasting;
};

TEST_F(RepairFaults, RepairStoppedAtAnyCallRaisesAndLeavesTheFileAsItWas) {
    const Files clean = Clean();
    const Files cut = CutWithFolderAtTheJournal(clean);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const Fault faults[] = {
        {"open EACCES", FakeFileCall::Open, EACCES, false},
        {"open EACCES on", FakeFileCall::Open, EACCES, true},
        {"write ENOSPC", FakeFileCall::WriteAt, ENOSPC, false},
        {"write ENOSPC on", FakeFileCall::WriteAt, ENOSPC, true},
        {"sync EIO", FakeFileCall::Sync, EIO, false},
        {"sync EIO on", FakeFileCall::Sync, EIO, true},
        {"remove EACCES", FakeFileCall::Remove, EACCES, false},
        {"remove EACCES on", FakeFileCall::Remove, EACCES, true},
    };
    for (const bool was_cut : {false, true}) {
        const Files& before = was_cut ? cut : clean;
        const std::vector<std::string> paths = before.Paths();
        for (const Fault& fault : faults) {
            // The calls of the kind a repair makes when nothing fails.
            int calls = 0;
            bool completes = false;
            {
                FakeEnvironment env;
                before.Into(env);
                auto database = Make(env);
                std::string log;
                const int at = env.files.Calls(fault.call);
                completes = EngineErrorCode([&] { database->RepairDatabase(log); }) == 0;
                calls = env.files.Calls(fault.call) - at;
            }
            // A folder at the journal's name stops the mend of the cut file.
            EXPECT_EQ(completes, !was_cut);
            int raised = 0;
            int repaired = 0;
            // At calls: the fault comes after every call the repair makes.
            for (int n = 0; n <= calls; ++n) {
                const std::string what = std::string(was_cut ? "cut file, " : "clean file, ") +
                                         fault.name + " at call " + std::to_string(n);
                SCOPED_TRACE(what);
                FakeEnvironment env;
                before.Into(env);
                auto database = Make(env);
                if (fault.lasting)
                    env.files.FailFrom(fault.call, fault.error, n);
                else
                    env.files.FailNext(fault.call, fault.error, n);
                std::string log;
                bool returned = false;
                std::string message;
                const std::int32_t error =
                    EngineErrorCode([&] { returned = database->RepairDatabase(log); }, &message);
                env.files.ClearFaults();
                database.reset();
                if (error != 0) {
                    ++raised;
                    EXPECT_EQ(message.find("Problem occured while copying table"),
                              std::string::npos)
                        << message;
                    EXPECT_EQ(env.files.Contents(kPath), before.files.at(kPath)) << message;
                } else {
                    ++repaired;
                    EXPECT_TRUE(returned) << log;
                    EXPECT_EQ(log, "");
                    ExpectRepaired(env);
                }
                if (fault.call != FakeFileCall::Remove) {
                    EXPECT_EQ(env.files.Paths(), paths) << message;
                } else {
                    // A removal the system refuses leaves what it was to
                    // remove: the stale copy, its journal or the byte copy of
                    // the original, which the next compaction or repair
                    // takes back.
                    for (const std::string& path : env.files.Paths()) {
                        if (std::find(paths.begin(), paths.end(), path) != paths.end()) continue;
                        EXPECT_TRUE(path == std::string(kPath) + ".tmp" ||
                                    path == std::string(kPath) + ".tmp.rollback" ||
                                    path == std::string(kPath) + ".original")
                            << path;
                    }
                    if (!was_cut) {
                        auto again = Make(env);
                        if (n % 2 == 0) {
                            EXPECT_TRUE(again->CompactDatabase());
                        } else {
                            EXPECT_TRUE(again->RepairDatabase(log)) << log;
                        }
                        EXPECT_EQ(env.files.Paths(), paths);
                    }
                }
                if (::testing::Test::HasFailure()) return;
            }
            std::printf("[ repair faults ] %s, %s: %d calls, %d raised, %d repaired\n",
                        was_cut ? "cut file" : "clean file", fault.name, calls, raised, repaired);
        }
    }
}

// A stale journal of the copy that cannot be removed (a folder at its name)
// stops the repair before it begins: nothing was copied or mended.
TEST_F(RepairFaults, CopysJournalThatCannotBeRemovedStopsTheRepair) {
    Files files = Clean();
    files.folders.push_back(std::string(kPath) + ".tmp.rollback");
    FakeEnvironment env;
    files.Into(env);
    auto database = Make(env);
    std::string log;
    std::string message;
    EXPECT_NE(EngineErrorCode([&] { database->RepairDatabase(log); }, &message), 0);
    EXPECT_NE(message.find(std::string(kPath) + ".tmp.rollback"), std::string::npos) << message;
    EXPECT_EQ(env.files.Contents(kPath), files.files.at(kPath));
    EXPECT_EQ(env.files.Paths(), files.Paths());
    ExpectRepaired(env);
}

}  // namespace database_repair_faults_test
