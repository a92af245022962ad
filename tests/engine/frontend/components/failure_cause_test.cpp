// What a program learns of a failed engine call: the cause (a full disk, a
// missing permission, a file another connection holds, a damaged file),
// the file and the system's error, as the engine's own operations raise
// them on a file system that fails where a test says.

#include "engine/frontend/components/failure_cause.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "engine/storage/disk/rollback_journal.h"
#include "tests/support/engine/fake_environment.h"

namespace failure_cause_test {

using testing_support::FakeEnvironment;
using testing_support::FakeFileCall;
using zeb::TZEBFailure;
using zeb::TZEBFailureCause;

constexpr const char* kPath = "/station/Data/standard.zeb";

class FailureCause : public ::testing::Test {
  protected:
    void SetUp() override {
        zeb::StartupEngine();
        // A database with a table of samples.
        auto database = Make();
        database->CreateDatabase();
        auto samples = Samples(*database);
        samples->FieldDefs().Add("Code", db::TFieldType::ftInteger, 0, true);
        samples->CreateTable();
        database->Close();
    }

    std::unique_ptr<zeb::TZEBDatabase> Make() {
        auto database = std::make_unique<zeb::TZEBDatabase>();
        const std::string name = "cause" + std::to_string(++count_);
        database->SetName(name);
        database->SetDatabaseName(name);
        database->SetDatabaseFileName(kPath);
        database->SetEnvironment(env_.environment);
        database->Exclusive = true;
        database->SilentMode = true;
        return database;
    }

    static std::unique_ptr<zeb::TZEBTable> Samples(zeb::TZEBDatabase& database) {
        auto table = std::make_unique<zeb::TZEBTable>();
        table->SetDatabaseName(database.DatabaseName());
        table->SetTableName("Proben");
        return table;
    }

    // A new sample stored on the open database; what stopped it.
    static TZEBFailure NewSample(zeb::TZEBDatabase& database) {
        auto samples = Samples(database);
        samples->Open();
        return Failure([&] {
            samples->Append();
            samples->FieldByName("Code")->SetAsInteger(1);
            samples->Post();
        });
    }

    static TZEBFailure Failure(const std::function<void()>& call) {
        try {
            call();
        } catch (...) {
            return zeb::DescribeFailure(std::current_exception());
        }
        ADD_FAILURE() << "the call did not fail";
        return {};
    }

    FakeEnvironment env_;
    int count_ = 0;
};

TEST_F(FailureCause, AFullDiskNamesTheFileThatFoundNoRoom) {
    // The data file's own writes first (its new page counts), or the
    // journal of the commit that could not be made.
    struct Room {
        FakeFileCall refused;
        std::string file;
        std::int32_t code;
    };
    for (const Room& room :
         {Room{FakeFileCall::WriteAt, kPath, 10469},
          Room{FakeFileCall::Open, zeb::TZEBRollbackJournal::PathFor(kPath), 20252}}) {
        auto database = Make();
        database->Open();
        env_.files.FailFrom(room.refused, ENOSPC);
        const TZEBFailure failure = NewSample(*database);
        env_.files.ClearFaults();
        EXPECT_EQ(failure.Cause, TZEBFailureCause::DiskFull) << room.file;
        EXPECT_EQ(failure.FileName, room.file);
        EXPECT_EQ(failure.OsError, ENOSPC);
        EXPECT_EQ(failure.NativeError, room.code);
    }
}

TEST_F(FailureCause, AJournalTheFolderRefusesIsAMissingPermission) {
    auto database = Make();
    database->Open();
    env_.files.FailNext(FakeFileCall::Open, EACCES);
    const TZEBFailure failure = NewSample(*database);
    EXPECT_EQ(failure.Cause, TZEBFailureCause::NoPermission);
    EXPECT_EQ(failure.FileName, zeb::TZEBRollbackJournal::PathFor(kPath));
    EXPECT_EQ(failure.OsError, EACCES);
}

TEST_F(FailureCause, AFileWhoseLockIsTakenIsHeldElsewhereHoweverTheSystemWordsIt) {
    // The system may answer a taken lock with EACCES as well as EAGAIN: it
    // is never taken for a missing permission.
    for (const int refusal : {EAGAIN, EACCES}) {
        env_.files.FailNext(FakeFileCall::Lock, refusal);
        auto database = Make();
        const TZEBFailure failure = Failure([&] { database->Open(); });
        EXPECT_EQ(failure.Cause, TZEBFailureCause::HeldElsewhere) << refusal;
        EXPECT_EQ(failure.FileName, kPath);
        EXPECT_EQ(failure.NativeError, 30364);
    }
    // A file the user may not open at all (for writing, then for reading)
    // is the permission's.
    env_.files.FailNext(FakeFileCall::Open, EACCES);
    env_.files.FailNext(FakeFileCall::Open, EACCES);
    auto database = Make();
    EXPECT_EQ(Failure([&] { database->Open(); }).Cause, TZEBFailureCause::NoPermission);
}

TEST_F(FailureCause, ADamagedFileIsNamedByTheOpening) {
    auto bytes = env_.files.Contents(kPath);
    for (std::size_t i = 0; i < 64; ++i) bytes[i] = 0x5a;
    env_.files.SetContents(kPath, bytes);
    auto database = Make();
    const TZEBFailure failure = Failure([&] { database->Open(); });
    EXPECT_EQ(failure.Cause, TZEBFailureCause::Damaged);
    EXPECT_EQ(failure.FileName, kPath);
    EXPECT_EQ(failure.OsError, 0);
}

TEST_F(FailureCause, AnythingElseIsOther) {
    // A failure of no engine class, and none at all.
    EXPECT_EQ(zeb::DescribeFailure(std::make_exception_ptr(std::runtime_error("x"))).Cause,
              TZEBFailureCause::Other);
    EXPECT_EQ(zeb::DescribeFailure(nullptr).Cause, TZEBFailureCause::Other);
    // A write the disk fails: the system's error, not one the station names.
    auto database = Make();
    database->Open();
    env_.files.FailFrom(FakeFileCall::WriteAt, EIO);
    const TZEBFailure failure = NewSample(*database);
    env_.files.ClearFaults();
    EXPECT_EQ(failure.Cause, TZEBFailureCause::Other);
    EXPECT_EQ(failure.OsError, EIO);
}

}  // namespace failure_cause_test
