/*
 * Exercises the owned lists of field and index definitions: adding items with their defaults,
 * lookup by name regardless of case, range-checked access, and Assign, which gives the target its
 * own copies of the source's items. Deleting an unknown field name raises an engine error with a
 * fixed message. For index lists, Assign with a second argument of true drops temporary entries,
 * even when the target and the source are the same list.
 */
#include "engine/frontend/components/adv_definitions.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"
#include "tests/support/engine/engine_error.h"

namespace adv_definitions_test {

using testing_support::EngineErrorCode;
using zeb::TZEBAdvFieldDefs;
using zeb::TZEBAdvIndexDefs;
using zeb::TZEBDataType;

TEST(AdvFieldDefs, AddFindDeleteAndAssignWorkOnOwnedItems) {
    TZEBAdvFieldDefs defs;
    defs.Add("Code", TZEBDataType::Integer, 0, true);
    zeb::TZEBAdvFieldDef& memo = defs.Add("Notiz", TZEBDataType::Memo, 0, false, 1, 6);
    memo.DefaultValue.SetAsString("leer");
    // Add with no arguments still makes an item, and the checks below show its defaults: FieldID
    // -1, the largest int64 as autoinc limit, a 102400-byte BLOB block and a NULL default value.
    const zeb::TZEBAdvFieldDef& empty = defs.Add();
    EXPECT_EQ(empty.FieldID, -1);
    EXPECT_EQ(empty.AutoincMaxValue, INT64_MAX);
    EXPECT_EQ(empty.BlobBlockSize, 102400);
    EXPECT_TRUE(empty.DefaultValue.IsNull());

    ASSERT_EQ(defs.GetCount(), 3);
    EXPECT_EQ(defs.Find("NOTIZ"), &defs[1]);
    EXPECT_EQ(defs.IndexOf("code"), 0);
    EXPECT_EQ(defs.Find("Missing"), nullptr);
    EXPECT_EQ(defs[1].BlobCompressionAlgorithm, 1);
    EXPECT_EQ(defs[1].BlobCompressionMode, 6);
    // Valid positions run from 0 to GetCount() - 1, so both 3 (one past the end) and -1 raise
    // EListError instead of reading outside the list.
    EXPECT_THROW(defs.GetItem(3), rtl::EListError);
    EXPECT_THROW(defs.GetItem(-1), rtl::EListError);

    TZEBAdvFieldDefs copy;
    copy.Add("Old", TZEBDataType::String, 5, false);
    // Assign replaces what the target held, so the "Old" item is gone and the count is 3, not 4.
    copy.Assign(defs);
    ASSERT_EQ(copy.GetCount(), 3);
    // Changing the copy's default leaves the source at "leer", so Assign copies each item instead
    // of sharing it.
    copy[1].DefaultValue.SetAsString("changed");
    EXPECT_EQ(defs[1].DefaultValue.GetAsString(), "leer");
    EXPECT_TRUE(copy[0].Required);

    std::string message;
    // An unknown name raises engine error 30349, and only the part of the message before " -
    // Native" is compared.
    EXPECT_EQ(EngineErrorCode([&] { defs.Delete("Nothing"); }, &message), 30349);
    EXPECT_EQ(message.substr(0, message.find(" - Native")), "Field 'Nothing' not found");
    // Delete matches the name regardless of case; removing item 0 shifts "Notiz" to the front.
    defs.Delete("CODE");
    ASSERT_EQ(defs.GetCount(), 2);
    EXPECT_EQ(defs[0].Name, "Notiz");
    defs.Clear();
    EXPECT_EQ(defs.GetCount(), 0);
}

TEST(AdvIndexDefs, AssignCanLeaveTemporaryItemsOut) {
    TZEBAdvIndexDefs source;
    source.Add().Name = "ByCode";
    auto& flagged = source.Add();
    flagged.Name = "Sort1";
    flagged.Temporary = true;
    source.Add().Name = "idx_temporary_7";  // named so, the flag unset
    source.Add().Name = "TemporalOrder";    // not the word
    source[0].Fields = "Code";

    TZEBAdvIndexDefs all(nullptr);
    all.Assign(source);
    ASSERT_EQ(all.GetCount(), 4);
    // Changing the copy leaves the source's Fields unchanged, so Assign copies the index items
    // too.
    all[0].Fields = "Other";
    EXPECT_EQ(source[0].Fields, "Code");

    TZEBAdvIndexDefs kept;
    // Filtering drops the flagged "Sort1" and also "idx_temporary_7", whose flag is unset, while
    // "TemporalOrder" stays, so 2 of the 4 items remain.
    kept.Assign(source, true);
    ASSERT_EQ(kept.GetCount(), 2);
    EXPECT_EQ(kept[0].Name, "ByCode");
    EXPECT_EQ(kept[1].Name, "TemporalOrder");
    EXPECT_EQ(kept.Find("bycode"), &kept[0]);

    // Filtering a list in place keeps the others.
    all.Assign(all, true);
    // Assigning a list to itself with filtering still removes its two temporary items, 4 down to
    // 2.
    EXPECT_EQ(all.GetCount(), 2);
}

}  // namespace adv_definitions_test
