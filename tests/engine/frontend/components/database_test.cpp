/*
 * Tests the database component against real files in a temporary folder: create, open, close,
 * delete, transactions, table lists, password prompts, the repair question, old-format conversion,
 * the closing order of attached datasets and shared local sessions. ScriptedDialogs installs
 * itself as the engine's dialog handler for its lifetime. It answers password prompts from a queue
 * and Yes/No messages with one fixed answer, and records every message shown. DamageHeader
 * rewrites the header on disk to mimic a commit cut short or an old format, and RepairQuestion
 * applies it in SetUp so that each of its tests opens a file that asks for repair. Every Make call
 * gives a new component name and database name but the same data.zeb, so several objects in one
 * test open one file.
 */
#include "engine/frontend/components/database.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/engine_dialogs.h"
#include "engine/frontend/components/session.h"
#include "engine/frontend/components/session_dataset.h"
#include "engine/frontend/engine_startup.h"
#include "engine/frontend/local/local_session.h"
#include "engine/storage/disk/database_file.h"
#include "engine/storage/disk/database_file_format.h"
#include "platform/dataset/database_error.h"
#include "platform/rtl/format_settings.h"
#include "tests/engine/frontend/local/local_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/platform/temp_dir.h"

namespace database_test {

using testing_support::DatabaseErrorText;
using testing_support::EngineErrorCode;
using zeb::TZEBDatabase;
using zeb::TZEBMessageAnswer;
using zeb::TZEBMessageButtons;
using zeb::TZEBMessageKind;

// Answers the engine's prompts from a script and records what was shown.
class ScriptedDialogs final : public zeb::TZEBEngineDialogs {
  public:
    // Registers with the engine on construction and unregisters in the destructor, so prompts
    // reach this object only while it is in scope.
    ScriptedDialogs() { zeb::SetEngineDialogs(this); }
    ~ScriptedDialogs() override { zeb::SetEngineDialogs(nullptr); }

    // Each prompt takes the next scripted password in order. An empty queue answers Cancel by
    // returning false, which ends the engine's retries.
    bool AskPassword(std::string& password, std::string_view text) override {
        ++password_prompts;
        // The engine passes no prompt text in any of these tests.
        EXPECT_TRUE(text.empty());
        if (passwords.empty()) return false;  // Cancel
        password = passwords.front();
        passwords.pop_front();
        return true;
    }
    TZEBMessageAnswer ShowMessage(TZEBMessageKind kind, std::string_view text,
                                  TZEBMessageButtons buttons) override {
        messages.emplace_back(kind, std::string(text));
        // Only Yes/No prompts get the scripted answer; every other button set is answered Ok, so
        // notices and warnings are recorded but never change the flow.
        if (buttons == TZEBMessageButtons::YesNo) return answer;
        return TZEBMessageAnswer::Ok;
    }

    std::deque<std::string> passwords;
    int password_prompts = 0;
    // Defaults to No, so a repair question is declined unless a test sets Yes.
    TZEBMessageAnswer answer = TZEBMessageAnswer::No;
    std::vector<std::pair<TZEBMessageKind, std::string>> messages;
};

// Rewrites the file header as a crash in the middle of a commit leaves it
// (write state 1), or with an old format version.
void DamageHeader(const std::string& path, std::uint8_t write_state, double version) {
    // Opened for reading and writing without truncation; binary so that no byte is translated.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::uint8_t bytes[zeb::kFileHeaderSize];
    file.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    // The Load and Store round trip keeps every other header field as it was; only the write state
    // and the version change.
    zeb::TZEBDatabaseFileHeader header = zeb::TZEBDatabaseFileHeader::Load(bytes);
    header.WriteState = write_state;
    header.Version = version;
    header.Store(bytes);
    // Reading moved the position past the header, so it is reset to rewrite the header in place.
    // The file length stays the same.
    file.seekp(0);
    file.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

class Database : public ::testing::Test {
  protected:
    void SetUp() override { zeb::StartupEngine(); }

    // A component database on a new file name in the temporary folder.
    std::unique_ptr<TZEBDatabase> Make(const std::string& password = "") {
        auto database = std::make_unique<TZEBDatabase>();
        // The counter gives each object its own names: Db1 with a1, then Db2 with a2. The messages
        // checked below start with that component name.
        database->SetName("Db" + std::to_string(++count_));
        database->SetDatabaseName("a" + std::to_string(count_));
        database->SetDatabaseFileName(dir_.File("data.zeb"));
        database->SetPassword(password);
        return database;
    }

    testing_support::TempDir dir_;
    int count_ = 0;
};

TEST_F(Database, CreateOpenCloseDeleteAndExists) {
    auto database = Make();
    EXPECT_FALSE(database->Exists());
    EXPECT_EQ(DatabaseErrorText([&] { database->Open(); }),
              "Db1: Database file '" + dir_.File("data.zeb") + "' does not exist");
    database->PageSize = 8192;
    database->CreateDatabase();
    EXPECT_TRUE(database->Exists());
    EXPECT_FALSE(database->Connected());
    // Settings made after creation are overwritten on connect by what the file holds: PageSize
    // 8192 from the create and MaxConnections 500, not the 4096 and 7 set here.
    database->PageSize = 4096;
    database->MaxConnections = 7;
    database->SetConnected(true);
    ASSERT_NE(database->LocalSession(), nullptr);
    // Read back from the file.
    EXPECT_EQ(database->PageSize, 8192u);
    EXPECT_EQ(database->MaxConnections, 500);
    // While connected, both creating the file and renaming the database are refused with the same
    // message.
    EXPECT_EQ(DatabaseErrorText([&] { database->CreateDatabase(); }),
              "Db1: Cannot perform this operation on an open database");
    EXPECT_EQ(DatabaseErrorText([&] { database->SetDatabaseName("x"); }),
              "Db1: Cannot perform this operation on an open database");
    // Another file name closes the connection.
    database->SetDatabaseFileName(dir_.File("other.zeb"));
    EXPECT_FALSE(database->Connected());
    database->SetDatabaseFileName(dir_.File("data.zeb"));
    database->DeleteDatabase();
    EXPECT_FALSE(database->Exists());
    database->DeleteDatabase();  // a failing delete is not reported

    // With neither a component name nor a database name set, the error carries no name prefix.
    TZEBDatabase unnamed;
    EXPECT_EQ(DatabaseErrorText([&] { unnamed.Open(); }), "Database name missing");
}

TEST_F(Database, FormDesignerShowsAFailedOpenInsteadOfRaising) {
    ScriptedDialogs dialogs;
    auto database = Make();
    // The design-time flag turns Open's error into an Error message through the installed dialogs
    // instead of an exception. The flag is cleared right after so that later opens raise again.
    zeb::SetDesignTimeDatabaseFlag(true);
    EXPECT_NO_THROW(database->Open());
    zeb::SetDesignTimeDatabaseFlag(false);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].first, TZEBMessageKind::Error);
    EXPECT_EQ(dialogs.messages[0].second,
              "Db1: Database file '" + dir_.File("data.zeb") + "' does not exist");
}

TEST_F(Database, TransactionsAndTables) {
    auto database = Make();
    database->CreateDatabase();
    // A database that was only created is not connected, so starting a transaction is refused.
    EXPECT_EQ(DatabaseErrorText([&] { database->StartTransaction(); }),
              "Db1: Cannot perform this operation on a closed database");
    EXPECT_FALSE(database->InTransaction());
    EXPECT_FALSE(database->TableExists("T"));  // opens and stays open
    EXPECT_TRUE(database->Connected());
    {
        // The table is created through a local cursor on the database's own session, so no table
        // component is needed. The cursor is destroyed before the transaction begins.
        zeb::TZEBLocalCursor cursor;
        cursor.Session = database->LocalSession();
        cursor.TableName = "T";
        cursor.CreateTable(*testing_support::MakeFields({{"ID", zeb::TZEBDataType::Integer}}),
                           zeb::TZEBIndexDefs(), zeb::TZEBConstraintDefs());
    }
    database->StartTransaction();
    EXPECT_TRUE(database->InTransaction());
    EXPECT_EQ(DatabaseErrorText([&] { database->StartTransaction(); }),
              "Database is already within a transaction");
    database->Commit(true);
    EXPECT_FALSE(database->InTransaction());
    // Rolling back with no open transaction raises engine code 20229.
    EXPECT_EQ(EngineErrorCode([&] { database->Rollback(); }), 20229);
    database->Close();

    rtl::TStringList tables;
    // Unlike TableExists, GetTablesList leaves a closed database closed after reading the list.
    database->GetTablesList(tables);
    EXPECT_FALSE(database->Connected());
    ASSERT_EQ(tables.Count(), 1);
    EXPECT_EQ(tables[0], "T");

    // A missing file gives an empty list and no error.
    database->SetDatabaseFileName(dir_.File("missing.zeb"));
    rtl::TStringList none;
    database->GetTablesList(none);
    EXPECT_EQ(none.Count(), 0);
}

TEST_F(Database, WrongPasswordIsAskedAgainUntilRightOrCancelled) {
    auto creator = Make("secret");
    creator->CreateDatabase();
    creator.reset();

    ScriptedDialogs dialogs;
    // The wrong initial password "guess" triggers the first prompt, which supplies "wrong" and
    // fails again; the second prompt supplies "secret". That gives two prompts, and the password
    // that worked is kept.
    dialogs.passwords = {"wrong", "secret"};
    auto database = Make("guess");
    database->Open();
    EXPECT_TRUE(database->Connected());
    EXPECT_EQ(dialogs.password_prompts, 2);
    EXPECT_EQ(database->Password(), "secret");
    database->Close();

    // Cancel: the file's password error propagates and the object stays closed.
    dialogs.password_prompts = 0;
    // Trace: "bad" fails, the first prompt supplies "wrong", which also fails, and the second
    // prompt finds the queue empty and cancels. That makes two prompts, and Password is left at
    // the last value tried.
    dialogs.passwords = {"wrong"};
    database->SetPassword("bad");
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { database->Open(); }, &message),
              zeb::storage_error::kPasswordIncorrect.Code);
    EXPECT_EQ(dialogs.password_prompts, 2);
    EXPECT_FALSE(database->Connected());
    EXPECT_EQ(database->Password(), "wrong");
    // The error message does not repeat the password that was entered.
    EXPECT_EQ(message.find("wrong"), std::string::npos);

    // SilentMode: no prompt at all.
    dialogs.password_prompts = 0;
    // SilentMode skips the prompt, so the first failure raises at once.
    database->SilentMode = true;
    EXPECT_EQ(EngineErrorCode([&] { database->Open(); }),
              zeb::storage_error::kPasswordIncorrect.Code);
    EXPECT_EQ(dialogs.password_prompts, 0);
}

TEST_F(Database, SilentDefaultAndPasswordHandler) {
    auto creator = Make("secret");
    creator->CreateDatabase();
    creator.reset();
    // No dialogs installed: the prompt answers Cancel, so Open gives up at once.
    auto database = Make("bad");
    EXPECT_EQ(EngineErrorCode([&] { database->Open(); }),
              zeb::storage_error::kPasswordIncorrect.Code);

    int asked = 0;
    // The handler is called after each failed attempt. It sets the next password and asks for a
    // retry: "still wrong" twice, then "secret" on the third call, so asked ends at 3.
    database->OnPassword = [&asked](TZEBDatabase& sender, bool& continue_) {
        ++asked;
        sender.SetPassword(asked < 3 ? "still wrong" : "secret");
        continue_ = true;
    };
    database->Open();
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(database->Connected());
}

// Leaves the file as a crash in the middle of a commit does.
class RepairQuestion : public Database {
  protected:
    void SetUp() override {
        Database::SetUp();
        auto creator = Make();
        creator->CreateDatabase();
        creator.reset();
        // The version is kept at 5.17, the current version reported by CurrentVersion, so only the
        // write state of 1 triggers the repair question and no conversion takes place.
        DamageHeader(dir_.File("data.zeb"), zeb::kWriteStateWriting, 5.17);
    }
};

class RepairingDatabase final : public TZEBDatabase {
  public:
    // Replaces the real repair. It counts calls, records whether NoPrompt was set during the
    // repair, and marks the header consistent so the open that follows proceeds.
    bool RepairDatabase(std::string& log) override {
        ++repairs;
        saw_no_prompt = NoPrompt();
        DamageHeader(DatabaseFileName(), zeb::kWriteStateConsistent, 5.17);
        log = "1 page repaired";
        return true;
    }
    int repairs = 0;
    bool saw_no_prompt = false;
};

TEST_F(RepairQuestion, AskedThroughTheHandlerAndDeclined) {
    auto database = Make();
    int asked = 0;
    database->OnNeedRepair = [&asked](TZEBDatabase&, bool& do_repair) {
        ++asked;
        do_repair = false;
    };
    database->Open();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(database->Connected());
    // Only the connection that opened the file is asked.
    auto second = Make();
    // The handler is copied, so any question put to the second object would also raise the shared
    // counter.
    second->OnNeedRepair = database->OnNeedRepair;
    second->Open();
    EXPECT_EQ(asked, 1);
}

TEST_F(RepairQuestion, AnsweredYesRunsTheRepairAndShowsItsLog) {
    ScriptedDialogs dialogs;
    dialogs.answer = TZEBMessageAnswer::Yes;
    // Built without Make, so it has no component name. The two messages show the question and then
    // the log returned by the repair.
    RepairingDatabase database;
    database.SetDatabaseName("rep");
    database.SetDatabaseFileName(dir_.File("data.zeb"));
    database.Open();
    EXPECT_TRUE(database.Connected());
    EXPECT_EQ(database.repairs, 1);
    // NoPrompt is set only while the repair runs and is cleared once Open finishes.
    EXPECT_TRUE(database.saw_no_prompt);
    EXPECT_FALSE(database.NoPrompt());
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0].first, TZEBMessageKind::Confirmation);
    EXPECT_EQ(dialogs.messages[0].second,
              "Database file was not correctly closed last time. Do you want to repair it?");
    EXPECT_EQ(dialogs.messages[1].first, TZEBMessageKind::Warning);
    EXPECT_EQ(dialogs.messages[1].second, "1 page repaired");
}

TEST_F(RepairQuestion, FailedRepairFailsOpenWith20238) {
    // The repair's copy cannot be made: another compaction holds it (a copy
    // nobody holds would be taken back).
    { std::ofstream(dir_.File("data.zeb") + ".tmp") << "taken"; }
    // Acquire returns 0 on success here. While this lock holds the .tmp copy, the repair cannot
    // create its own copy.
    zeb::TZEBCopyLock other(zeb::DefaultEnvironment().GetFileSystem());
    ASSERT_EQ(other.Acquire(dir_.File("data.zeb")), 0);
    auto database = Make();
    database->OnNeedRepair = [](TZEBDatabase&, bool& do_repair) { do_repair = true; };
    std::string message;
    // The failed repair fails Open with 20238 and this exact message, and the database stays
    // closed.
    EXPECT_EQ(EngineErrorCode([&] { database->Open(); }, &message), 20238);
    EXPECT_EQ(message, "Cannot convert database to the new format. - Native error: 20238");
    EXPECT_FALSE(database->Connected());
}

TEST_F(RepairQuestion, StaleCopyDoesNotStopTheRepair) {
    // Left by a repair that was killed: nobody holds it.
    { std::ofstream(dir_.File("data.zeb") + ".tmp") << "stale"; }
    auto database = Make();
    database->OnNeedRepair = [](TZEBDatabase&, bool& do_repair) { do_repair = true; };
    database->Open();
    EXPECT_TRUE(database->Connected());
    // The repair removes the stale copy before making its own, and does not leave one behind when
    // it succeeds.
    EXPECT_FALSE(std::filesystem::exists(dir_.File("data.zeb") + ".tmp"));
}

TEST_F(RepairQuestion, SilentModeOpensWithoutAsking) {
    ScriptedDialogs dialogs;
    auto database = Make();
    database->SilentMode = true;
    // In SilentMode the damaged file opens with no question and no message at all.
    database->Open();
    EXPECT_TRUE(database->Connected());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(Database, OldFormatShowsTheConversionNotice) {
    auto creator = Make();
    creator->CreateDatabase();
    creator.reset();
    // A consistent write state with version 2.5 gives only the conversion notice, with no repair
    // question.
    DamageHeader(dir_.File("data.zeb"), zeb::kWriteStateConsistent, 2.5);
    ScriptedDialogs dialogs;
    auto database = Make();
    database->Open();
    EXPECT_TRUE(database->Connected());
    database->Close();
    // Converted: the file now carries the current format.
    {
        std::ifstream file(dir_.File("data.zeb"), std::ios::binary);
        std::uint8_t bytes[zeb::kFileHeaderSize];
        file.read(reinterpret_cast<char*>(bytes), sizeof bytes);
        // After closing, the header holds a version of at least kLowestCurrentVersion, so the
        // conversion was written to disk.
        EXPECT_GE(zeb::TZEBDatabaseFileHeader::Load(bytes).Version, zeb::kLowestCurrentVersion);
    }
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].first, TZEBMessageKind::Information);
    EXPECT_EQ(dialogs.messages[0].second,
              "Database file you are opening is of old format. It will be converted to the "
              "current Quendril Database format now. It is recommended to make a backup of the "
              "database before continuing.");
}

TEST_F(Database, CurrentVersionIgnoresTheLocale) {
    TZEBDatabase database;
    // The version string comes out identical under both format settings, so it does not depend on
    // the locale's number format.
    for (const rtl::FormatSettings& settings :
         {rtl::FormatSettings::German(), rtl::FormatSettings::English()}) {
        rtl::ScopedFormatSettings scoped(settings);
        EXPECT_EQ(database.CurrentVersion(), "5.17 ");
    }
    // Setting the version has no effect on the value reported.
    database.SetCurrentVersion("5.16 ");
    EXPECT_EQ(database.CurrentVersion(), "5.17 ");
}

// Records the order in which its database closes it.
class OrderDataSet final : public zeb::TZEBSessionDataSet {
  public:
    OrderDataSet(TZEBDatabase& database, std::string name, bool query,
                 std::vector<std::string>& closed)
        : database_(database), name_(std::move(name)), query_(query), closed_(closed) {
        // Every instance registers itself, and CloseForDatabase unregisters it. That is why the
        // database's list is empty after Close.
        database_.AddDataSet(*this);
    }
    // The database uses this flag to choose the closing order.
    bool IsQuery() const override { return query_; }
    void CloseForDatabase() override {
        closed_.push_back(name_);
        database_.RemoveDataSet(*this);
    }
    const std::string& GetSessionName() const override { return session_name_; }
    void SetSessionName(std::string_view name) override { session_name_ = std::string(name); }
    void StoreSessionName(std::string_view name) override { session_name_ = std::string(name); }

  private:
    TZEBDatabase& database_;
    std::string name_;
    bool query_;
    std::vector<std::string>& closed_;
    std::string session_name_;
};

TEST_F(Database, CloseClosesQueriesFirstThenTheOthersLastFirst) {
    auto database = Make();
    database->CreateDatabase();
    database->Open();
    std::vector<std::string> closed;
    std::vector<zeb::TZEBDatabaseEvent> events;
    zeb::TZEBSession* session = database->Session();
    session->OnDatabaseNotification = [&events](zeb::TZEBDatabaseEvent event, TZEBDatabase&) {
        events.push_back(event);
    };
    OrderDataSet t1(*database, "T1", false, closed);
    OrderDataSet q1(*database, "Q1", true, closed);
    OrderDataSet t2(*database, "T2", false, closed);
    OrderDataSet q2(*database, "Q2", true, closed);
    OrderDataSet t3(*database, "T3", false, closed);
    // Queries close first in the order they were added (Q1, Q2), then the other datasets in
    // reverse order (T3, T2, T1). Only one Closing event is sent.
    database->Close();
    // Cleared so that no later notification writes into events, which goes out of scope before
    // database does.
    session->OnDatabaseNotification = nullptr;
    EXPECT_EQ(closed, (std::vector<std::string>{"Q1", "Q2", "T3", "T2", "T1"}));
    EXPECT_EQ(events, std::vector<zeb::TZEBDatabaseEvent>{zeb::TZEBDatabaseEvent::Closing});
    EXPECT_TRUE(database->DataSets().empty());
    EXPECT_FALSE(database->Connected());
}

TEST_F(Database, HandleSharedDatabasesShareOneLocalSession) {
    auto first = Make();
    first->CreateDatabase();
    first->HandleShared = true;
    first->Open();
    auto second = std::make_unique<TZEBDatabase>();
    second->SetName("Second");
    // Without HandleShared, a second object cannot take a database name already in use. The
    // message names the second component and the taken name a1.
    EXPECT_EQ(DatabaseErrorText([&] { second->SetDatabaseName(first->DatabaseName()); }),
              "Second: Duplicate database name 'a1'");
    second->HandleShared = true;
    second->SetDatabaseName(first->DatabaseName());
    // With HandleShared set on both objects, the second reuses the first one's local session
    // instead of opening its own.
    second->Open();
    EXPECT_TRUE(second->SharesLocalSession());
    EXPECT_EQ(second->LocalSession(), first->LocalSession());
    // Closing the first object leaves the shared session connected, so the second can still query
    // the file.
    first->Close();
    EXPECT_TRUE(second->LocalSession()->GetConnected());
    EXPECT_FALSE(second->TableExists("nothing"));
    second->Close();
}

}  // namespace database_test
