/*
 * Runs one table's create, open and drop cycle, and the session's connect and disconnect, on each
 * kind of database through the LocalDatabase fixture.
 */
#include <gtest/gtest.h>

#include "tests/engine/frontend/local_fixture.h"
#include "tests/support/engine/engine_error.h"

namespace {

using namespace testing_support;

class LocalSessionKinds : public ::testing::TestWithParam<Kind> {};

TEST_P(LocalSessionKinds, CreatesOpensAndDropsATable) {
    LocalDatabase db(GetParam());
    auto session = db.Connect();
    ASSERT_TRUE(session->GetConnected());
    {
        auto cursor = db.Create(
            *session, "A",
            {{"ID", zeb::TZEBDataType::Integer}, {"Name", zeb::TZEBDataType::String, 20}});
        EXPECT_TRUE(cursor->Opened);
        EXPECT_EQ(cursor->FieldDefs->GetCount(), 2);
        EXPECT_EQ(cursor->VisibleFieldDefs->GetFieldDef(1).FieldNo, 1);
        EXPECT_EQ(cursor->RecordBufferSize, cursor->RecordDataSize + 7);
    }
    // Table() adds this database's prefix for Memory and Temporary, so the name matches what
    // Create made.
    EXPECT_TRUE(session->TableExists(db.Table("A")));
    auto cursor = db.NewCursor(*session, "A");
    // The cursor stays closed here; once the table is gone, the fixture's destructor skips it.
    cursor->DeleteTable();
    EXPECT_FALSE(session->TableExists(db.Table("A")));
    session->SetConnected(false);
    EXPECT_FALSE(session->GetConnected());
}

// Each instance is named by KindName, e.g. "Disk".
INSTANTIATE_TEST_SUITE_P(Kinds, LocalSessionKinds,
                         ::testing::Values(Kind::Memory, Kind::Temporary, Kind::Disk),
                         [](const auto& info) { return KindName(info.param); });

}  // namespace
