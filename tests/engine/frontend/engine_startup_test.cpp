/*
 * Checks that engine start-up and shut-down can each be called twice without harm and can be
 * repeated in one process. After start-up there are two databases and one default session.
 * Shut-down ends the engine's own objects and deactivates sessions the program made itself. A
 * second test checks that OpenAutoincTable holds a reference on the default session's MEMORY
 * database only while its result is alive.
 */
#include "engine/frontend/engine_startup.h"

#include <gtest/gtest.h>

#include "engine/core/sql/expression_functions.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/session.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/database_data_list.h"
#include "tests/engine/frontend/local/local_fixture.h"
#include "tests/support/engine/engine_error.h"

namespace engine_startup_test {

// Start-up and shut-down twice in one process; the sanitizer's leak check
// sees whatever either of them leaves behind.
TEST(EngineStartup, StartsAndShutsDownTwiceAndIdempotently) {
    // Two rounds show that a start after a shut-down rebuilds the same state.
    for (int round = 0; round < 2; ++round) {
        zeb::StartupEngine();
        zeb::StartupEngine();
        ASSERT_TRUE(zeb::EngineStarted());
        zeb::TZEBDatabaseDataList& list = zeb::DatabaseDataList();
        ASSERT_EQ(list.Count(), 2);
        EXPECT_NE(list.FindByName("MEMORY"), nullptr);
        EXPECT_NE(list.FindByName("TEMP"), nullptr);
        EXPECT_EQ(zeb::Sessions().Count(), 1);
        EXPECT_EQ(zeb::Sessions().GetDefaultSession()->SessionName(), "Default");
        EXPECT_FALSE(zeb::DesignTimeDatabaseFlag());
        EXPECT_NE(zeb::GetAutoincTableOpener(), nullptr);
        // A cell added here must be gone after shut-down, where the count is expected to be 0.
        zeb::AddWideStringCell() = u"calculated";

        // Objects alive at shut-down are ended by it: a session-made database
        // that is still open, and a component database of the default session.
        zeb::Sessions().GetDefaultSession()->OpenDatabase("MEMORY");
        auto component = std::make_unique<zeb::TZEBDatabase>();
        component->SetDatabaseName("Kept");
        // A session of the program's own outlives the shut-down, deactivated.
        auto own = std::make_unique<zeb::TZEBSession>();
        own->SetSessionName("Own");
        own->OpenDatabase("TEMP");

        // The second call must leave the stopped engine unchanged.
        zeb::ShutdownEngine();
        zeb::ShutdownEngine();
        EXPECT_FALSE(zeb::EngineStarted());
        EXPECT_EQ(zeb::WideStringCellCount(), 0u);
        EXPECT_EQ(zeb::GetAutoincTableOpener(), nullptr);
        EXPECT_FALSE(own->Active());
        EXPECT_TRUE(own->Databases().empty());
        // Both objects are destroyed only after the shut-down, so their destructors run against a
        // stopped engine.
        own.reset();
        component.reset();
    }
    // The test ends with the engine started again.
    zeb::StartupEngine();
}

TEST(EngineStartup, LastAutoincOpensTheTableThroughTheDefaultSession) {
    zeb::StartupEngine();
    const std::string table = "LastAutoincTable";
    {
        // The table is made in a scope of its own, so its session and cursor are gone before
        // OpenAutoincTable runs. The table itself stays in MEMORY.
        zeb::TZEBLocalSession session;
        session.DatabaseName = "MEMORY";
        session.SetConnected(true);
        zeb::TZEBLocalCursor cursor;
        cursor.Session = &session;
        cursor.TableName = table;
        cursor.CreateTable(*testing_support::MakeFields({{"ID", zeb::TZEBDataType::AutoInc},
                                                         {"Name", zeb::TZEBDataType::String, 10}}),
                           zeb::TZEBIndexDefs(), zeb::TZEBConstraintDefs());
    }
    zeb::TZEBDataType type = zeb::TZEBDataType::None;
    {
        // Sets type to the data type of the named field.
        auto opened = zeb::OpenAutoincTable("a5", table, true, "id", type);
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(type, zeb::TZEBDataType::AutoInc);
        // A field name the table lacks raises engine error 30337.
        EXPECT_EQ(testing_support::EngineErrorCode(
                      [&] { zeb::OpenAutoincTable("a5", table, true, "Missing", type); }),
                  30337);
        EXPECT_EQ(zeb::Sessions().GetDefaultSession()->FindDatabase("MEMORY")->ReferenceCount(), 1);
    }
    // Leaving the block destroys opened, which drops the reference count from 1 to 0.
    EXPECT_EQ(zeb::Sessions().GetDefaultSession()->FindDatabase("MEMORY")->ReferenceCount(), 0);
    zeb::TZEBLocalSession session;
    session.DatabaseName = "MEMORY";
    session.SetConnected(true);
    zeb::TZEBLocalCursor cursor;
    cursor.Session = &session;
    cursor.TableName = table;
    // Deletes the table so that MEMORY keeps nothing from this test.
    cursor.DeleteTable();
}

}  // namespace engine_startup_test
