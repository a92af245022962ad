/*
 * Checks the field and index definition lists: lookup by name without regard to case, numbering
 * after a deletion, copying by Assign, making a field object from a definition, and choosing an
 * index for a field list. A dataset subclass counts cursor opens and closes to show that reading
 * definitions on a closed dataset releases the cursor it opened, even when the read throws. A last
 * test checks that option sets combine with | and & and can be tested with HasOption, all without
 * casts.
 */
#include <gtest/gtest.h>

#include "platform/dataset/field_defs.h"
#include "platform/dataset/index_defs.h"
#include "platform/dataset/numeric_fields.h"
#include "platform/dataset/string_fields.h"
#include "tests/support/platform/array_dataset.h"

namespace {

using db::TFieldType;
using db::TIndexOption;

TEST(FieldDefs, NumberNamesAndMakeFields) {
    db::TFieldDefs defs;
    defs.Add("Code", TFieldType::ftAutoInc);
    defs.Add("Name", TFieldType::ftString, 30, true);
    defs.Add("Flag", TFieldType::ftBoolean);
    // Find ignores case; FieldNo counts from 1, so Name, the second definition, is 2, while
    // IndexOf counts from 0 and gives Flag 2.
    EXPECT_EQ(defs.Find("name").FieldNo(), 2);
    EXPECT_TRUE(defs.Find("Name").Required());
    EXPECT_EQ(defs.IndexOf("FLAG"), 2);
    try {
        // Duplicate names are compared without regard to case, so CODE clashes with Code.
        defs.Add("CODE", TFieldType::ftInteger);
        FAIL();
    } catch (const db::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Duplicate field name 'CODE'");
    }
    EXPECT_THROW(defs.Find("Other"), db::EDatabaseError);

    const auto field = defs.Find("Name").CreateField();
    EXPECT_NE(dynamic_cast<db::TStringField*>(field.get()), nullptr);
    EXPECT_EQ(field->FieldName(), "Name");
    EXPECT_EQ(field->Size(), 30);
    EXPECT_TRUE(field->Required());

    // Deleting Code moves Flag from number 3 to 2.
    defs.Delete(0);
    EXPECT_EQ(defs.Find("Flag").FieldNo(), 2);  // renumbered

    db::TFieldDefs copy;
    copy.Assign(defs);
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy[1].Name(), "Flag");
}

TEST(FieldDefs, TypesWithoutFieldClassAreRefused) {
    db::TFieldDefs defs;
    // Add accepts a type that has no field class; only CreateField refuses it.
    defs.Add("Amount", TFieldType::ftBCD);
    try {
        defs[0].CreateField();
        FAIL();
    } catch (const db::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Field 'Amount' is of an unknown type");
    }
}

// Holds a handle from OpenCursor to CloseCursor, as the engine's datasets
// hold a cursor and their database; the structure read can be made to fail.
class HandleHoldingDataSet : public testing_support::TArrayDataSet {
  public:
    // Destroying is called here, where virtual calls still reach this class's overrides; from the
    // base destructor they would reach only the base versions.
    ~HandleHoldingDataSet() override { Destroying(); }

    int handles = 0;
    bool structure_fails = false;

  protected:
    void OpenCursor(bool info_query) override {
        ++handles;
        TArrayDataSet::OpenCursor(info_query);
    }
    void CloseCursor() override {
        TArrayDataSet::CloseCursor();
        if (handles > 0) --handles;
    }
    // Replaces the base reading: it throws when asked to, and otherwise leaves the definitions the
    // test added.
    void InternalInitFieldDefs() override {
        if (structure_fails) throw db::EDatabaseError("no structure");
    }
};

TEST(FieldDefs, ReadingThemOnAClosedDatasetReleasesItsCursor) {
    HandleHoldingDataSet ds;
    ds.FieldDefs().Add("ID", TFieldType::ftInteger);
    // On a closed dataset InitFieldDefs opens and closes a cursor itself, and handles is back at 0
    // even when the read throws.
    ds.InitFieldDefs();
    EXPECT_EQ(ds.handles, 0);
    EXPECT_FALSE(ds.Active());
    ds.structure_fails = true;
    EXPECT_THROW(ds.InitFieldDefs(), db::EDatabaseError);
    EXPECT_EQ(ds.handles, 0);
    ds.structure_fails = false;
    // An open dataset reads them through the cursor it has.
    ds.Open();
    ds.InitFieldDefs();
    EXPECT_EQ(ds.handles, 1);
    EXPECT_TRUE(ds.Active());
    ds.Close();
    EXPECT_EQ(ds.handles, 0);
}

TEST(IndexDefs, FindIndexesByNameAndByFields) {
    db::TIndexDefs defs;
    defs.Add("Primary", "MainID", db::Option(TIndexOption::ixPrimary));
    defs.Add("ByDate", "Datum;Zeit", db::Option(TIndexOption::ixDescending));
    defs.Add("ByMainNr", "MainID;LaufendeNr", 0);
    defs.Add("ByNameCI", "Name", db::Option(TIndexOption::ixCaseInsensitive));

    EXPECT_EQ(defs.Find("bymainnr").Fields(), "MainID;LaufendeNr");
    try {
        defs.Find("Nope");
        FAIL();
    } catch (const db::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Index 'Nope' not found");
    }
    // Exact field lists win over leading parts; case and blanks do not matter.
    EXPECT_EQ(defs.FindIndexForFields("mainid").Name(), "Primary");
    EXPECT_EQ(defs.FindIndexForFields("MainID; LaufendeNr").Name(), "ByMainNr");
    EXPECT_EQ(defs.GetIndexForFields("Name", true)->Name(), "ByNameCI");
    // A request for a case-insensitive index accepts only an index with that option, and Primary
    // lacks it.
    EXPECT_EQ(defs.GetIndexForFields("MainID", true), nullptr);  // not case-insensitive
    // A descending index is not used for a field list.
    EXPECT_EQ(defs.GetIndexForFields("Datum", false), nullptr);
    try {
        defs.FindIndexForFields("Datum");
        FAIL();
    } catch (const db::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "No index for fields 'Datum'");
    }
    EXPECT_EQ(defs.GetIndexForFields("Main", false), nullptr);  // whole names only
}

}  // namespace

// Option sets combine and test without casts, as application code writes them.
TEST(OptionSets, CombineAndTestWithoutCasts) {
    using db::TLocateOption;
    constexpr db::TIndexOptions key = TIndexOption::ixPrimary | TIndexOption::ixUnique;
    static_assert(key == 3);
    // These checks run at compile time, so TIndexOptions and its operators must be usable in
    // constant expressions.
    static_assert((key & TIndexOption::ixUnique) != 0);
    static_assert((key & TIndexOption::ixDescending) == 0);
    db::TLocateOptions locate = db::Option(TLocateOption::loCaseInsensitive);
    EXPECT_FALSE(locate & TLocateOption::loPartialKey);
    locate |= TLocateOption::loPartialKey;
    EXPECT_EQ(locate, TLocateOption::loCaseInsensitive | TLocateOption::loPartialKey);
    EXPECT_TRUE(db::HasOption(locate, TLocateOption::loPartialKey));
}
