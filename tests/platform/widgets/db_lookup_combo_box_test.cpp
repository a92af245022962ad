// The lookup box over engine tables: bound to a lookup field, and bound to a
// plain key field whose type differs from the list's key.

#include "platform/widgets/db_lookup_combo_box.h"

#include <gtest/gtest.h>

#include <QTest>

#include "platform/dataset/dataset.h"
#include "tests/platform/widgets/station_tables.h"

namespace {

using testing_support::StationTables;
using ui::TDBLookupComboBox;

TEST(LookupComboBox, LookupFieldShowsTheNameAndStoresTheChosenKey) {
    StationTables tables;
    tables.testers->Last();
    TDBLookupComboBox box;
    box.SetDataSource(&tables.readings_source);
    box.SetDataField("LookupPruefer");
    box.show();
    EXPECT_EQ(box.Text(), "Anna");
    tables.readings->MoveBy(2);  // code 9: no tester
    EXPECT_EQ(box.Text(), "");
    EXPECT_TRUE(ui::SameKey(box.KeyValue(), rtl::Variant(9)));

    box.DropDownList();
    ASSERT_EQ(box.count(), 3);
    EXPECT_EQ(box.itemText(1), "Bernd");
    EXPECT_EQ(box.currentIndex(), -1);
    // Reading the list left the testers where they stood.
    EXPECT_EQ(tables.testers->FieldByName("Code")->AsInteger(), 3);

    int close_ups = 0;
    box.OnCloseUp = [&] {
        ++close_ups;
        // The key is stored when the hook runs, and the chosen tester is current.
        EXPECT_EQ(tables.readings->FieldByName("PrueferCode")->AsInteger(), 2);
        EXPECT_EQ(tables.testers->FieldByName("Pruefer")->AsString(), "Bernd");
    };
    emit box.activated(1);
    EXPECT_EQ(close_ups, 1);
    EXPECT_EQ(tables.readings->State(), db::TDataSetState::dsEdit);
    EXPECT_EQ(box.Text(), "Bernd");
    tables.readings->Post();
    EXPECT_EQ(tables.readings->FieldByName("LookupPruefer")->AsString(), "Bernd");

    // Keys typed elsewhere into the key field show at once.
    tables.readings->Edit();
    tables.readings->FieldByName("PrueferCode")->SetAsInteger(3);
    EXPECT_EQ(box.Text(), "Clara");
    tables.readings->Cancel();
    EXPECT_EQ(box.Text(), "Bernd");
}

TEST(LookupComboBox, PlainKeyFieldMatchesKeysAcrossTypes) {
    StationTables tables;
    // A Float field holds the testers' Integer codes, as samples keep plans.
    zeb::TZEBTable& readings = *tables.readings;
    TDBLookupComboBox box;
    box.SetListSource(&tables.testers_source);
    box.SetKeyField("Code");
    box.SetListField("Pruefer");
    box.SetDataSource(&tables.readings_source);
    box.SetDataField("Haerte");
    EXPECT_EQ(box.Text(), "");  // 101.5 is no tester
    readings.Edit();
    readings.FieldByName("Haerte")->SetAsFloat(2.0);
    EXPECT_EQ(box.Text(), "Bernd");
    box.DropDownList();
    EXPECT_EQ(box.currentIndex(), 1);
    emit box.activated(2);
    EXPECT_EQ(readings.FieldByName("Haerte")->AsFloat(), 3.0);
    EXPECT_EQ(box.Text(), "Clara");
    readings.Cancel();

    // Without a data field the program sets the key itself.
    TDBLookupComboBox free_box;
    free_box.SetListSource(&tables.testers_source);
    free_box.SetKeyField("Code");
    free_box.SetListField("Pruefer");
    free_box.SetKeyValue(rtl::Variant(1.0));
    EXPECT_EQ(free_box.Text(), "Anna");
    free_box.DropDownList();
    emit free_box.activated(2);
    EXPECT_TRUE(ui::SameKey(free_box.KeyValue(), rtl::Variant(3)));
    EXPECT_EQ(tables.testers->FieldByName("Code")->AsInteger(), 3);
}

TEST(LookupComboBox, KeysCompareAsNumbersOrText) {
    using rtl::Variant;
    EXPECT_TRUE(ui::SameKey(Variant(3), Variant(3.0)));
    EXPECT_TRUE(ui::SameKey(Variant(std::int16_t{7}), Variant(7)));
    EXPECT_TRUE(ui::SameKey(Variant("12"), Variant(12)));
    EXPECT_FALSE(ui::SameKey(Variant("12a"), Variant(12)));
    EXPECT_TRUE(ui::SameKey(Variant("Ab"), Variant("Ab")));
    EXPECT_FALSE(ui::SameKey(Variant("Ab"), Variant("ab")));
    EXPECT_FALSE(ui::SameKey(Variant::Null(), Variant::Null()));
    EXPECT_FALSE(ui::SameKey(Variant(), Variant(0)));
}

}  // namespace
