/*
 * Tests the dataset's field services, projections, wide-text cutting, closing during an edit and
 * the provider transaction hooks, once for each storage kind. The fixture builds a fresh database
 * of the given kind with tables A and B, which share one schema. Each test opens TestDataSet
 * objects on those tables and drives them through Append, Edit, Insert, Post and Close. Field
 * indexes passed to the services follow the fixture's field order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/zeb_exception.h"
#include "engine/core/zeb_variant.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/dataset.h"
#include "engine/frontend/local/local_session.h"
#include "platform/rtl/string_list.h"
#include "tests/engine/frontend/components/dataset_fixture.h"
#include "tests/support/engine/engine_error.h"

namespace dataset_services_test {

using testing_support::DataSetDatabase;
using testing_support::EngineErrorCode;
using testing_support::Kind;
using testing_support::TestDataSet;
using zeb::TZEBDataType;

// Both tables get the same three fields, so field n of A lines up with field n of B when values
// are copied between them.
class DataSetServices : public ::testing::TestWithParam<Kind> {
  protected:
    DataSetServices() : db(GetParam()) {
        const std::vector<testing_support::FakeField> fields = {
            {"ID", TZEBDataType::Integer},
            {"NAME", TZEBDataType::String, 20},
            {"WIDE", TZEBDataType::WideString, 10}};
        db.CreateTable("A", fields);
        db.CreateTable("B", fields);
    }

    DataSetDatabase db;
};

// Every test runs twice, once on Kind::Memory and once on Kind::Disk; KindCaseName turns each kind
// into the case name.
INSTANTIATE_TEST_SUITE_P(Tables, DataSetServices, ::testing::Values(Kind::Memory, Kind::Disk),
                         testing_support::KindCaseName);

// The executor reads and writes values and copies fields between datasets.
TEST_P(DataSetServices, ValuesMoveBetweenDataSetsThroughTheExecutorServices) {
    TestDataSet source(db, "A");
    TestDataSet target(db, "B");
    source.Open();
    target.Open();
    source.Append();
    zeb::TZEBVariant id;
    id.SetAsInteger(42);
    // The indexes follow the fixture's field order: 0 is ID, 1 is NAME, 2 is WIDE.
    source.WriteFieldValue(id, 0, false);
    zeb::TZEBVariant name;
    name.SetAsString("Haerte");
    source.WriteFieldValue(name, 1, true);
    source.Post();

    target.Append();
    // The copies fill target's appended record before its Post: field 0 goes to 0 and field 1 goes
    // to 1.
    source.CopyFieldTo(0, false, 0, &target);
    source.CopyFieldTo(1, true, 1, &target);
    target.Post();
    EXPECT_EQ(target.FieldByName("ID")->AsInteger(), 42);
    EXPECT_EQ(target.FieldByName("NAME")->AsString(), "Haerte");

    zeb::TZEBVariant read;
    target.ReadFieldValue(read, 1, false);
    EXPECT_EQ(read.GetAsString(), "Haerte");
    // WIDE was never written in target, so its value reads back as null.
    target.ReadFieldValue(read, 2, false);
    EXPECT_TRUE(read.IsNull());

    // Each lambda must raise an engine error with the given code: one for a null target, one for a
    // target that was never opened, and one for reading from that dataset.
    EXPECT_EQ(EngineErrorCode([&] { source.CopyFieldTo(0, false, 0, nullptr); }), 10503);
    TestDataSet closed(db, "B");
    EXPECT_EQ(EngineErrorCode([&] { source.CopyFieldTo(0, false, 0, &closed); }), 10504);
    EXPECT_EQ(EngineErrorCode([&] { closed.ReadFieldValue(read, 0, false); }), 10315);
}

// A projection reopens the dataset on the same cursor, whose visible fields
// become the named ones under their aliases.
TEST_P(DataSetServices, ProjectionKeepsTheCursorAndShowsTheNamedFields) {
    TestDataSet ds(db, "A");
    ds.Open();
    ds.Append();
    ds.FieldByName("ID")->SetAsInteger(7);
    ds.FieldByName("NAME")->SetAsString("Kraft");
    ds.Post();
    zeb::TZEBCursor* cursor = ds.Cursor();
    rtl::TStringList names;
    names.Add("NAME");
    names.Add("ID");
    rtl::TStringList aliases;
    aliases.Add("Label");
    aliases.Add("");
    // Aliases pair with names by position: NAME is shown as "Label", and ID, whose alias is empty,
    // keeps its own name.
    ds.SetProjection(names, aliases);
    EXPECT_EQ(ds.Cursor(), cursor);
    // The cursor itself does not report the projection; only the dataset's field list changes.
    EXPECT_FALSE(cursor->ProjectionActive);
    ASSERT_EQ(ds.FieldCount(), 2);
    // The order of the names sets the field order, so NAME comes first.
    EXPECT_EQ(ds.Fields()[0]->FieldName(), "Label");
    ds.First();
    EXPECT_EQ(ds.FieldByName("Label")->AsString(), "Kraft");
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 7);
    // A later close frees the cursor as its own.
    ds.Close();
    EXPECT_EQ(ds.Cursor(), nullptr);
}

TEST_P(DataSetServices, WideTextLongerThanItsFieldIsCut) {
    TestDataSet ds(db, "A");
    ds.Open();
    ds.Append();
    // Fifteen characters go into a field of width 10, and only the first ten remain after the
    // Post.
    ds.FieldByName("WIDE")->SetAsWideString(u"abcdefghijklmno");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("WIDE")->AsWideString(), u"abcdefghij");
}

// Closing in edit state drops the change at cursor level first.
TEST_P(DataSetServices, CloseInEditStateCancelsTheChange) {
    {
        TestDataSet ds(db, "A");
        ds.Open();
        ds.Append();
        ds.FieldByName("NAME")->SetAsString("alt");
        ds.Post();
        // "neu" is never posted; reopening after Close shows the posted "alt".
        ds.Edit();
        ds.FieldByName("NAME")->SetAsString("neu");
        ds.Close();
        ds.Open();
        EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "alt");
        // This insert is still unposted when ds is destroyed at the end of the block, so the new
        // dataset sees only the one posted record.
        ds.Insert();
        ds.FieldByName("NAME")->SetAsString("nie");
    }
    TestDataSet ds(db, "A");
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 1);
}

TEST_P(DataSetServices, ProviderTransactionsHoldTheDatabase) {
    TestDataSet ds(db, "A");
    ds.Open();
    EXPECT_FALSE(ds.PSInTransaction());
    // Starting a provider transaction sets kDBFlagProvider on the database, and PSEndTransaction
    // clears it again.
    ds.PSStartTransaction();
    EXPECT_TRUE(ds.DBFlag(zeb::kDBFlagProvider));
    EXPECT_TRUE(ds.PSInTransaction());
    ds.Append();
    ds.FieldByName("NAME")->SetAsString("x");
    ds.Post();
    ds.PSEndTransaction(false);
    EXPECT_FALSE(ds.DBFlag(zeb::kDBFlagProvider));
    EXPECT_FALSE(ds.PSInTransaction());
    ds.Refresh();
    // The in-memory engine keeps what it was given; a file rolls back.
    if (GetParam() == Kind::Disk) {
        EXPECT_EQ(ds.RecordCount(), 0);
    }
    // The provider quote character is a backtick.
    EXPECT_EQ(ds.PSGetQuoteChar(), "`");
    // With no OnUpdateRecord handler this returns false; once a handler sets uaApplied, the same
    // call returns true.
    EXPECT_FALSE(ds.PSUpdateRecord(zeb::TZEBUpdateKind::ukInsert, ds));
    ds.OnUpdateRecord = [](db::TDataSet&, zeb::TZEBUpdateKind, zeb::TZEBUpdateAction& action) {
        action = zeb::TZEBUpdateAction::uaApplied;
    };
    EXPECT_TRUE(ds.PSUpdateRecord(zeb::TZEBUpdateKind::ukInsert, ds));
}

}  // namespace dataset_services_test
