/*
 * Checks index definitions: their saved form, the read-back of damaged forms, column assignment
 * from keyword lists, and FindIndexIDForFields, which picks an index whose leading columns match
 * given fields, directions and case settings. Lists are built with AddIndex from string lists and
 * then compared byte by byte or reloaded through StreamOf. The finder fixture pairs a small field
 * list with four indexes whose columns overlap.
 */
#include "engine/core/index_defs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/field_defs.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/core/definitions_test_support.h"

namespace zeb {
namespace {

using test::Bytes;
using test::SavedBytes;
using test::StreamOf;
using testing_support::EngineErrorCode;

// Builds a string list in the given order; AssignColumns and the finder read entry i of each list
// together.
rtl::TStringList List(std::initializer_list<const char*> items) {
    rtl::TStringList list;
    for (const char* item : items) list.Add(item);
    return list;
}

TZEBIndexDef& AddIndex(TZEBIndexDefs& defs, const std::string& name, std::int32_t object_id,
                       std::initializer_list<const char*> fields,
                       std::initializer_list<const char*> directions,
                       std::initializer_list<const char*> cases) {
    TZEBIndexDef& index = defs.AddIndexDef();
    index.SetName(name);
    index.ObjectID = object_id;
    // Three parallel lists: field names, direction keywords and case keywords.
    index.AssignColumns(List(fields), List(directions), List(cases));
    return index;
}

TEST(IndexDefs, StoredFormLeavesOutTheTemporarySibling) {
    TZEBIndexDefs defs;
    TZEBIndexDef& primary =
        AddIndex(defs, "PK", 4, {"ID", "Name"}, {"ASC", "DESC"}, {"CASE", "NO_CASE"});
    primary.Unique = true;
    primary.Primary = true;
    primary.RootPageNo = 17;
    // Raised above the 20 that the first column gets in the expected form.
    primary.GetColumn(1).MaxIndexedSize = 40;
    TZEBIndexDef& temporary = AddIndex(defs, "TEMPORARY_INDEX_X", 5, {"Name"}, {"ASC"}, {"CASE"});
    // The temporary index is not written: the count is 1 and only PK follows.
    temporary.Temporary = kTemporaryIndex;
    temporary.SessionID = 2;

    Bytes expected;
    expected.I32(1);                                    // one stored index
    expected.Short("PK").I32(4).U8(0).U8(255).U8(255);  // base, kind, unique, primary
    expected.I32(2).I32(17);                            // columns, root page
    expected.Short("ID").U8(0).U8(0).I32(20);
    // True booleans are written as 255 and false as 0.
    expected.Short("Name").U8(255).U8(255).I32(40);
    EXPECT_EQ(SavedBytes(defs), expected.data);
}

TEST(IndexDefs, RoundTripReadsNoTemporaryIndex) {
    TZEBIndexDefs defs;
    AddIndex(defs, "A", 1, {"X"}, {"ASC"}, {"CASE"}).RootPageNo = 3;
    TZEBIndexDef& temporary = AddIndex(defs, "T", 2, {"X"}, {"DESC"}, {"CASE"});
    temporary.Temporary = kTemporaryIndex;
    temporary.SessionID = 1;
    AddIndex(defs, "B", 3, {"Y", "Z"}, {"DESC", "ASC"}, {"NO_CASE", "CASE"});

    const auto bytes = SavedBytes(defs);
    TZEBIndexDefs loaded;
    // A stale entry is in place before loading, and the count of 2 shows that the load replaces
    // it.
    AddIndex(loaded, "Stale", 9, {"Q"}, {"ASC"}, {"CASE"});
    loaded.LoadFromStream(*StreamOf(bytes));

    ASSERT_EQ(loaded.GetCount(), 2);
    EXPECT_EQ(SavedBytes(loaded), bytes);
    EXPECT_EQ(loaded[0].RootPageNo, 3);
    EXPECT_EQ(loaded[1].Name(), "B");
    EXPECT_TRUE(loaded[1].GetColumn(0).Descending);
    EXPECT_TRUE(loaded[1].GetColumn(0).CaseInsensitive);
    for (int i = 0; i < loaded.GetCount(); ++i) {
        // Read-back indexes are not temporary and carry session -1.
        EXPECT_EQ(loaded[i].Temporary, 0);
        EXPECT_EQ(loaded[i].SessionID, -1);
    }
}

TEST(IndexDefs, AnyNonZeroBooleanByteReadsTrue) {
    Bytes form;
    // Unique is 1, Primary is 7 and the descending byte is 2, all nonzero but not 255.
    form.I32(1).Short("I").I32(1).U8(0).U8(1).U8(7).I32(1).I32(-1).Short("F").U8(2).U8(0).I32(20);
    TZEBIndexDefs loaded;
    loaded.LoadFromStream(*StreamOf(form.data));
    EXPECT_TRUE(loaded[0].Unique);
    EXPECT_TRUE(loaded[0].Primary);
    EXPECT_TRUE(loaded[0].GetColumn(0).Descending);
    EXPECT_FALSE(loaded[0].GetColumn(0).CaseInsensitive);
}

TEST(IndexDefs, DamagedColumnCountGivesItsReadError) {
    // A column count far beyond the stream must fail before columns are made.
    Bytes form;
    // A column count of 0x7FFFFFFF with no column bytes after it.
    form.I32(1).Short("I").I32(1).U8(0).U8(0).U8(0).I32(0x7FFFFFFF).I32(-1);
    TZEBIndexDefs loaded;
    EXPECT_EQ(EngineErrorCode([&] { loaded.LoadFromStream(*StreamOf(form.data)); }), 10352);
    // A failed load keeps no index.
    EXPECT_EQ(loaded.GetCount(), 0);

    Bytes negative;
    // A column count of -1 is refused the same way.
    negative.I32(1).Short("I").I32(1).U8(0).U8(0).U8(0).I32(-1).I32(-1);
    EXPECT_EQ(EngineErrorCode([&] { loaded.LoadFromStream(*StreamOf(negative.data)); }), 10352);
}

TEST(IndexDef, AssignColumnsTakesOnlyExactKeywords) {
    TZEBIndexDef index;
    // Keywords match only in upper case: "desc" and "no_case" leave the first column ascending and
    // case-sensitive, and "X" is no keyword either.
    index.AssignColumns(List({"A", "B", "C"}), List({"desc", "DESC", "ASC"}),
                        List({"no_case", "NO_CASE", "X"}));
    ASSERT_EQ(index.GetColumnCount(), 3);
    EXPECT_FALSE(index.GetColumn(0).Descending);
    EXPECT_FALSE(index.GetColumn(0).CaseInsensitive);
    EXPECT_TRUE(index.GetColumn(1).Descending);
    EXPECT_TRUE(index.GetColumn(1).CaseInsensitive);
    // A column given no size gets MaxIndexedSize 20.
    EXPECT_EQ(index.GetColumn(2).MaxIndexedSize, 20);

    EXPECT_EQ(EngineErrorCode([&] {
                  // Too few directions give 10278, and too few case entries give 10279.
                  index.AssignColumns(List({"A", "B"}), List({"ASC"}), List({"CASE", "CASE"}));
              }),
              10278);
    EXPECT_EQ(EngineErrorCode([&] { index.AssignColumns(List({"A"}), List({"ASC"}), List({})); }),
              10279);
    EXPECT_EQ(index.GetColumnCount(), 3);  // a refused assignment changes nothing
}

TEST(IndexDef, ColumnCountAndAssign) {
    TZEBIndexDef index;
    index.SetColumnCount(2);
    index.GetColumn(1).FieldName = "B";
    // Growing the count keeps existing columns and adds empty ones.
    index.SetColumnCount(3);
    EXPECT_EQ(index.GetColumn(1).FieldName, "B");
    EXPECT_EQ(index.GetColumn(2).FieldName, "");
    EXPECT_THROW(index.GetColumn(3), rtl::EListError);

    index.SetName("I");
    index.Temporary = kTemporaryIndex;
    index.SessionID = 4;
    index.ChangeCounter = 12;
    TZEBIndexDef copy;
    // Assign also copies the temporary marking, the session and the change counter.
    copy.Assign(index);
    EXPECT_EQ(copy.GetColumnCount(), 3);
    EXPECT_EQ(copy.GetColumn(1).FieldName, "B");
    EXPECT_EQ(copy.SessionID, 4);
    EXPECT_EQ(copy.ChangeCounter, 12);
    EXPECT_TRUE(copy.IsTemporary());
}

class FindIndexIDForFields : public ::testing::Test {
  protected:
    void SetUp() override {
        // A is a text and B and C are INTEGERs; the type decides whether "CASE" restricts a
        // column, as shown below.
        fields_.AddFieldDef().SetName("A");
        fields_[0].SetDataType(TZEBDataType::String, 10);
        fields_.AddFieldDef().SetName("B");
        fields_[1].SetDataType(TZEBDataType::Integer, 0);
        fields_.AddFieldDef().SetName("C");
        fields_[2].SetDataType(TZEBDataType::Integer, 0);
        // Where several indexes fit, these tests expect ABC over A_DESC_NOCASE.
        AddIndex(indexes_, "BA", 10, {"B", "A"}, {"ASC", "ASC"}, {"CASE", "CASE"});
        AddIndex(indexes_, "ABC", 11, {"A", "B", "C"}, {"ASC", "ASC", "ASC"},
                 {"CASE", "CASE", "CASE"});
        AddIndex(indexes_, "A_DESC_NOCASE", 12, {"A"}, {"DESC"}, {"NO_CASE"});
        AddIndex(indexes_, "B_NOCASE", 13, {"B"}, {"ASC"}, {"NO_CASE"});
    }
    std::int32_t Find(std::initializer_list<const char*> names,
                      std::initializer_list<const char*> directions,
                      std::initializer_list<const char*> cases, std::int32_t session = 0) {
        auto n = List(names), d = List(directions), c = List(cases);
        // Lists are passed by pointer; a null list is refused, as the last test shows.
        return indexes_.FindIndexIDForFields(&n, &d, &c, &fields_, session);
    }
    TZEBFieldDefs fields_;
    TZEBIndexDefs indexes_;
};

TEST_F(FindIndexIDForFields, MatchesLeadingColumnsInOrder) {
    // Names match ignoring case, and they must be the index's leading columns in the same order.
    EXPECT_EQ(Find({"a", "b"}, {"", ""}, {"", ""}), 11);  // (A,B,C), not (B,A)
    EXPECT_EQ(Find({"B", "A"}, {"", ""}, {"", ""}), 10);
    EXPECT_EQ(Find({"C"}, {""}, {""}), -1);
    // More names than any index has columns finds nothing.
    EXPECT_EQ(Find({"A", "B", "C", "A"}, {"", "", "", ""}, {"", "", "", ""}), -1);
}

TEST_F(FindIndexIDForFields, DirectionAndCaseEntriesRestrictTheColumns) {
    // An empty entry accepts either direction or either case setting, while a keyword restricts
    // it.
    EXPECT_EQ(Find({"A"}, {"DESC"}, {""}), 12);
    EXPECT_EQ(Find({"A"}, {"ASC"}, {""}), 11);
    EXPECT_EQ(Find({"A"}, {""}, {"NO_CASE"}), 12);
    // "CASE" asks a case-sensitive column only of a text field ...
    EXPECT_EQ(Find({"A"}, {"DESC"}, {"CASE"}), -1);
    // ... so a case-insensitive column of an INTEGER field still serves ...
    indexes_.Delete(0);
    indexes_.Delete(0);
    // B_NOCASE is case-insensitive, yet it serves "CASE" because B is an INTEGER.
    EXPECT_EQ(Find({"B"}, {"ASC"}, {"CASE"}), 13);
    // ... while "NO_CASE" asks it of every field.
    AddIndex(indexes_, "C_CASE", 14, {"C"}, {"ASC"}, {"CASE"});
    // C_CASE is case-sensitive, so "NO_CASE" refuses it even for an INTEGER field.
    EXPECT_EQ(Find({"C"}, {""}, {"NO_CASE"}), -1);
}

TEST_F(FindIndexIDForFields, TemporaryIndexServesOnlyItsSession) {
    TZEBIndexDef& temporary = AddIndex(indexes_, "T", 20, {"C"}, {"ASC"}, {"CASE"});
    temporary.Temporary = kTemporaryIndex;
    temporary.SessionID = 3;
    EXPECT_EQ(Find({"C"}, {""}, {""}, 3), 20);
    // Another session does not see the temporary index.
    EXPECT_EQ(Find({"C"}, {""}, {""}, 4), -1);
    auto n = List({"C"}), d = List({""}), c = List({""});
    // HasIndexForFields gives the same answer as the finder, as a yes or no.
    EXPECT_TRUE(indexes_.HasIndexForFields(&n, &d, &c, &fields_, 3));
    EXPECT_FALSE(indexes_.HasIndexForFields(&n, &d, &c, &fields_, 4));
}

TEST_F(FindIndexIDForFields, RefusesMissingAndUnequalLists) {
    auto one = List({"A"}), two = List({"A", "B"});
    // Each missing list has its own code: names 10389, directions 10390 and cases 10391; lists
    // whose length differs from the names give 10276 for directions and 10277 for cases.
    EXPECT_EQ(
        EngineErrorCode([&] { indexes_.FindIndexIDForFields(nullptr, &one, &one, &fields_, 0); }),
        10389);
    EXPECT_EQ(
        EngineErrorCode([&] { indexes_.FindIndexIDForFields(&one, nullptr, &one, &fields_, 0); }),
        10390);
    EXPECT_EQ(
        EngineErrorCode([&] { indexes_.FindIndexIDForFields(&one, &one, nullptr, &fields_, 0); }),
        10391);
    EXPECT_EQ(
        EngineErrorCode([&] { indexes_.FindIndexIDForFields(&one, &two, &one, &fields_, 0); }),
        10276);
    EXPECT_EQ(
        EngineErrorCode([&] { indexes_.FindIndexIDForFields(&one, &one, &two, &fields_, 0); }),
        10277);
}

}  // namespace
}  // namespace zeb
