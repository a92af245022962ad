// The reading buffers filled from the rows of a series: every slot cleared
// first, empty fields as 0, the count; a series longer than the buffers
// fills them to the last slot and no further; the field of the caller's
// choice; the limit-curve points cut to four decimals.

#include "app/base/series/reading_buffers.h"

#include <gtest/gtest.h>

#include "app/base/state/app_state.h"
#include "platform/dataset/field.h"
#include "tests/support/platform/array_dataset.h"
#include "tests/support/platform/recorded_messages.h"

namespace {

using testing_support::TArrayDataSet;

// Row i holds LaufendeNr i, Haerte 0.5i, Tiefe 0.25i (null in row 2), Haerte2 -i and Tiefe2 2i;
// row 3, for example, is 3, 1.5, 0.75, -3, 6.
void MakeRows(TArrayDataSet& rows, int count) {
    for (const char* name : {"LaufendeNr", "Haerte", "Tiefe", "Haerte2", "Tiefe2"})
        rows.FieldDefs().Add(name, std::string_view(name) == "LaufendeNr"
                                       ? db::TFieldType::ftInteger
                                       : db::TFieldType::ftFloat);
    rows.Open();
    for (int i = 1; i <= count; ++i)
        rows.AppendRecord({i, 0.5 * i, i == 2 ? rtl::Variant::Null() : rtl::Variant(0.25 * i),
                           -1.0 * i, 2.0 * i});
}

TEST(ReadingBuffers, AFillClearsEverySlotAndCountsTheRows) {
    app::ScopedAppState scoped;
    app::AppState& state = scoped.state();
    state.CopyHaerte[5] = 99;
    state.CopyCount = 7;
    // ClearForCopy zeroes the slots but leaves CopyCount as it was.
    app::ClearForCopy(state);
    EXPECT_EQ(state.CopyHaerte[5], 0);
    EXPECT_EQ(state.CopyCount, 7);  // the count is the fill's

    state.CopyTiefe[4] = 99;
    TArrayDataSet rows;
    MakeRows(rows, 3);
    // Slot 4 was set to 99 and lies beyond the three rows, so its 0 afterwards shows that the fill
    // cleared it first.
    app::CopyRowsToBuffers(rows, state);
    EXPECT_EQ(state.CopyCount, 3);
    EXPECT_EQ(state.CopyLaufendeNr[3], 3);
    EXPECT_EQ(state.CopyHaerte[3], 1.5);
    EXPECT_EQ(state.CopyTiefe[2], 0);  // empty field
    EXPECT_EQ(state.CopyTiefe[3], 0.75);
    EXPECT_EQ(state.CopyHaerte2[1], -1);
    EXPECT_EQ(state.CopyTiefe2[1], 2);
    EXPECT_EQ(state.CopyTiefe[4], 0);
    EXPECT_EQ(state.CopyHaerte[0], 0);  // slot 0 is never used

    // An empty data set must still reset the count to 0 and clear slot 1.
    TArrayDataSet none;
    MakeRows(none, 0);
    app::CopyRowsToBuffers(none, state);
    EXPECT_EQ(state.CopyCount, 0);
    EXPECT_EQ(state.CopyHaerte[1], 0);
}

TEST(ReadingBuffers, ASeriesLongerThanTheBuffersFillsThemToTheLastSlot) {
    app::ScopedAppState scoped;
    app::AppState& state = scoped.state();
    TArrayDataSet rows;
    // Five rows more than there are slots; the extra rows must not be written.
    MakeRows(rows, app::kCopySlots + 5);
    app::CopyRowsToBuffers(rows, state);
    EXPECT_EQ(state.CopyCount, app::kCopySlots);
    EXPECT_EQ(state.CopyLaufendeNr[app::kCopySlots], app::kCopySlots);
    EXPECT_EQ(state.CopyHaerte[app::kCopySlots], 0.5 * app::kCopySlots);

    // With 2 and "Tiefe2", CopyHaerte is filled from Tiefe2 (2i), so the last slot holds 2 *
    // kCopySlots. The data set's controls are also expected to be enabled again afterwards.
    app::ReadFieldVar(2, "Tiefe2", rows, rows, state);
    EXPECT_EQ(state.CopyCount, app::kCopySlots);
    EXPECT_EQ(state.CopyHaerte[app::kCopySlots], 2.0 * app::kCopySlots);
    EXPECT_FALSE(rows.ControlsDisabled());
    // With 3 the buffers are left cleared and the count is 0.
    app::ReadFieldVar(3, "Tiefe2", rows, rows, state);
    EXPECT_EQ(state.CopyCount, 0);
    EXPECT_EQ(state.CopyHaerte[1], 0);
}

// Expected values lie one above (ObenY) and one below (UntenY) the reading, cut towards zero.
// 12.345678 gives 13.345678, then 13.3456; -2.55555 gives -1.55555, then -1.5555 rather than
// -1.5556.
TEST(ReadingBuffers, LimitCurvePointsAreCutTowardsZeroToFourDecimals) {
    app::ScopedAppState scoped;
    app::AppState& state = scoped.state();
    TArrayDataSet points;
    for (const char* name : {"ObenY", "ObenX", "UntenY", "UntenX"})
        points.FieldDefs().Add(name, db::TFieldType::ftFloat);
    points.FieldDefs().Add("LNr", db::TFieldType::ftInteger);
    points.Open();
    // The count shows in a plain message box.
    testing_support::RecordedMessages messages;
    // With a count of 0, the message shows "0" and no row is added.
    app::EinfugenGrenzKurven(points, state);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].Text, "0");
    EXPECT_EQ(messages.shown[0].Kind, rtl::TMessageKind::Information);
    EXPECT_EQ(points.RecordCount(), 0);

    state.CopyCount = 2;
    state.CopyHaerte[1] = 12.345678;
    state.CopyTiefe[1] = 3.14159;
    state.CopyLaufendeNr[1] = 1;
    state.CopyHaerte[2] = -2.55555;
    state.CopyLaufendeNr[2] = 2;
    app::EinfugenGrenzKurven(points, state);
    // The test posts the last appended point itself before reading the rows back.
    points.Post();
    EXPECT_EQ(messages.shown.back().Text, "2");
    points.First();
    EXPECT_NEAR(points.FieldByName("ObenY")->AsFloat(), 13.3456, 1e-12);
    EXPECT_NEAR(points.FieldByName("UntenY")->AsFloat(), 11.3456, 1e-12);
    EXPECT_NEAR(points.FieldByName("ObenX")->AsFloat(), 3.1415, 1e-12);
    points.Next();
    EXPECT_NEAR(points.FieldByName("ObenY")->AsFloat(), -1.5555, 1e-12);
    EXPECT_NEAR(points.FieldByName("UntenY")->AsFloat(), -3.5555, 1e-12);
    EXPECT_EQ(points.FieldByName("LNr")->AsInteger(), 2);
}

}  // namespace
