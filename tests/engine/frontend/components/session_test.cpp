/*
 * Tests the engine's session list and TZEBSession: finding the default session, auto-numbered
 * session names, the rules and error texts for naming and activating a session, and how a session
 * hands its name and lifetime to its databases. The Sessions fixture starts the engine before each
 * test, and the tests then expect zeb::Sessions() to hold a default session. Components, sessions
 * and databases are built on the stack, so destruction order is part of what some tests check.
 * Several tests compare exact error texts through DatabaseErrorText and EngineErrorCode, so
 * changing a message breaks them.
 */
#include "engine/frontend/components/session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/frontend/components/database.h"
#include "engine/frontend/engine_startup.h"
#include "engine/frontend/local/local_session.h"
#include "platform/dataset/database_error.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/platform/temp_dir.h"

namespace session_test {

using testing_support::DatabaseErrorText;
using zeb::TZEBComponent;
using zeb::TZEBDatabase;
using zeb::TZEBSession;

class Sessions : public ::testing::Test {
  protected:
    void SetUp() override { zeb::StartupEngine(); }
};

// The empty name and any casing of "Default" both reach the default session. An unknown name gives
// nullptr from FindSession but raises native error 20002 from GetSession.
TEST_F(Sessions, DefaultSessionIsFoundByEmptyNameAndUnknownNamesRaise) {
    zeb::TZEBSessionList& list = zeb::Sessions();
    TZEBSession* fallback = list.FindSession("");
    ASSERT_NE(fallback, nullptr);
    EXPECT_TRUE(fallback->IsDefault());
    EXPECT_EQ(fallback->SessionName(), "Default");
    EXPECT_EQ(list.FindSession("dEfAuLt"), fallback);
    EXPECT_EQ(list.FindSession("Nobody"), nullptr);
    std::string message;
    // EngineErrorCode runs the lambda, returns the engine error code it raised and stores the
    // message text.
    EXPECT_EQ(testing_support::EngineErrorCode([&] { list.GetSession("Nobody"); }, &message),
              20002);
    EXPECT_EQ(message, "Invalid session name 'Nobody' - Native error: 20002");
}

// Each session sits on its own form, and its name is the component name plus "_" and the lowest
// number no other session uses. The first gets 1 and the second 2; once the first is destroyed,
// its 1 is free again for the third.
TEST_F(Sessions, AutoSessionNamesAreNumberedWithTheLowestFreeNumber) {
    TZEBComponent form1;
    TZEBComponent form2;
    TZEBComponent form3;
    auto first = std::make_unique<TZEBSession>(&form1);
    first->SetName("Session1");
    first->SetAutoSessionName(true);
    TZEBSession second(&form2);
    second.SetName("Session1");
    second.SetAutoSessionName(true);
    EXPECT_EQ(first->SessionName(), "Session1_1");
    EXPECT_EQ(second.SessionName(), "Session1_2");
    // Destroying the first session frees Session1_1, so the third takes it rather than Session1_3.
    first.reset();
    TZEBSession third(&form3);
    third.SetName("Session1");
    third.SetAutoSessionName(true);
    EXPECT_EQ(third.SessionName(), "Session1_1");
    // Renaming the component renames the session.
    third.SetName("Other");
    EXPECT_EQ(third.SessionName(), "Other_1");
}

TEST_F(Sessions, SessionNameRulesAndTexts) {
    TZEBComponent form;
    TZEBSession session(&form);
    session.SetName("S");
    // The default session's name counts as taken whatever its casing, so "DEFAULT" is a duplicate.
    session.SetSessionName("Alpha");
    EXPECT_EQ(DatabaseErrorText([&] { session.SetSessionName("DEFAULT"); }),
              "Duplicate session name 'DEFAULT'");

    // A second session on the form forbids AutoSessionName.
    {
        // other lives only in this block. Once it is gone, session is alone on the form and can
        // enable AutoSessionName below.
        TZEBSession other(&form);
        EXPECT_EQ(DatabaseErrorText([&] { session.SetAutoSessionName(true); }),
                  "Cannot enable AutoSessionName property with more than one session on a form "
                  "or data-module");
    }
    session.SetAutoSessionName(true);
    // S_1 comes from the component name S, not from the session name Alpha set earlier.
    EXPECT_EQ(session.SessionName(), "S_1");
    EXPECT_EQ(DatabaseErrorText([&] { session.SetSessionName("Beta"); }),
              "Cannot modify SessionName while AutoSessionName is enabled");
    // With AutoSessionName on, even constructing a second session on that form raises.
    EXPECT_EQ(DatabaseErrorText([&] { TZEBSession extra(&form); }),
              "Cannot add a session to the form or data-module while session 'S' has "
              "AutoSessionName enabled");

    TZEBComponent empty_form;
    TZEBSession unnamed(&empty_form);
    // A session with an empty name and no auto name refuses to activate and stays inactive.
    EXPECT_EQ(DatabaseErrorText([&] { unnamed.SetActive(true); }), "Session name missing");
    EXPECT_FALSE(unnamed.Active());
    unnamed.SetSessionName("Gamma");
    int startups = 0;
    unnamed.OnStartup = [&startups](TZEBSession&) { ++startups; };
    // Activating runs OnStartup exactly once, and the default session ends up active as well.
    unnamed.SetActive(true);
    EXPECT_EQ(startups, 1);
    EXPECT_TRUE(zeb::Sessions().GetDefaultSession()->Active());
    // While the session is active its name cannot change; it is deactivated before the test ends.
    EXPECT_EQ(DatabaseErrorText([&] { unnamed.SetSessionName("Delta"); }),
              "Cannot perform this operation on an active session");
    unnamed.SetActive(false);
}

// The auto name reaches a database created before the session, through SetAutoSessionName, and one
// created after it. Both are bound to that session.
TEST_F(Sessions, AutoSessionNameReachesTheDatabasesOfTheForm) {
    TZEBComponent form;
    TZEBDatabase before(&form);
    TZEBSession session(&form);
    session.SetName("Mod");
    session.SetAutoSessionName(true);
    EXPECT_EQ(before.SessionName(), "Mod_1");
    EXPECT_EQ(before.Session(), &session);
    // A database added later joins through the form's insert notification.
    TZEBDatabase after(&form);
    EXPECT_EQ(after.Session(), &session);
    EXPECT_EQ(after.SessionName(), "Mod_1");
}

// OpenDatabase("MEMORY") makes a database owned by the session, marked SessionMade, silent and
// connected. Each open of the same name, in any casing, returns it and adds a reference, and each
// CloseDatabase drops one. With KeepConnections off, the last close removes it from Databases: two
// opens and two closes leave the list empty.
TEST_F(Sessions, SessionMadeDatabaseIsFreedAtLastReferenceWithoutKeepConnections) {
    TZEBSession session;
    session.SetSessionName("Made");
    session.KeepConnections = false;
    TZEBDatabase& database = session.OpenDatabase("MEMORY");
    EXPECT_TRUE(database.SessionMade());
    EXPECT_TRUE(database.SilentMode);
    EXPECT_TRUE(database.Connected());
    EXPECT_EQ(&session.OpenDatabase("memory"), &database);  // by name, case-insensitive
    EXPECT_EQ(database.ReferenceCount(), 2);
    ASSERT_EQ(session.Databases().size(), 1u);
    session.CloseDatabase(database);
    EXPECT_EQ(session.Databases().size(), 1u);
    session.CloseDatabase(database);
    EXPECT_TRUE(session.Databases().empty());

    // With KeepConnections it stays until the session ends.
    session.SetActive(false);
    session.KeepConnections = true;
    TZEBDatabase& kept = session.OpenDatabase("MEMORY");
    // With KeepConnections on, dropping the last reference leaves the database connected in the
    // list; only deactivating the session removes it.
    session.CloseDatabase(kept);
    ASSERT_EQ(session.Databases().size(), 1u);
    EXPECT_TRUE(kept.Connected());
    session.SetActive(false);
    EXPECT_TRUE(session.Databases().empty());
}

// A made database that fails to open raises and is not left in the session's list.
TEST_F(Sessions, SessionMadeDatabaseThatFailsToOpenIsFreed) {
    TZEBSession session;
    session.SetSessionName("Failing");
    EXPECT_ANY_THROW(session.OpenDatabase("no-such-database"));
    EXPECT_TRUE(session.Databases().empty());
}

// A database component owned by the session is found by its DatabaseName, case-insensitively,
// instead of a new one being made. With KeepConnection off, closing the last reference disconnects
// it. A second component may not take the same name in any casing, and the error text is prefixed
// with that component's name.
TEST_F(Sessions, ComponentDatabaseOfTheSameNameIsUsedAndDuplicatesRefused) {
    TZEBSession session;
    session.SetSessionName("Named");
    testing_support::TempDir dir;
    TZEBDatabase database(&session);
    database.SetName("Db1");
    database.SetDatabaseName("Main");
    database.SetDatabaseFileName(dir.File("main.zeb"));
    database.CreateDatabase();
    database.SetKeepConnection(false);
    // Found by the component's name, not made; closed at the last reference.
    TZEBDatabase& found = session.OpenDatabase("MAIN");
    EXPECT_EQ(&found, &database);
    EXPECT_TRUE(database.Connected());
    session.CloseDatabase(found);
    EXPECT_FALSE(database.Connected());
    TZEBDatabase twin(&session);
    twin.SetName("Db2");
    EXPECT_EQ(DatabaseErrorText([&] { twin.SetDatabaseName("main"); }),
              "Db2: Duplicate database name 'main'");
}

// Freeing a session disconnects its database, clears its session name and attaches it to the
// default session. The database can then be opened again from its file.
TEST_F(Sessions, DatabaseOfAFreedSessionMovesToTheDefaultSession) {
    testing_support::TempDir dir;
    auto session = std::make_unique<TZEBSession>();
    session->SetSessionName("Short");
    TZEBDatabase database(session.get());
    database.SetDatabaseName("Moving");
    database.SetDatabaseFileName(dir.File("moving.zeb"));
    database.CreateDatabase();
    database.Open();
    EXPECT_EQ(database.SessionName(), "Short");
    session.reset();
    EXPECT_FALSE(database.Connected());
    EXPECT_EQ(database.SessionName(), "");
    EXPECT_EQ(database.Session(), zeb::Sessions().GetDefaultSession());
    database.Open();
    EXPECT_TRUE(database.Connected());
}

}  // namespace session_test
