#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/dataset.h"
#include "platform/dataset/numeric_fields.h"
#include "platform/dataset/string_fields.h"
#include "tests/support/platform/array_dataset.h"

namespace {

using db::TDataSetState;
using db::TFieldType;
using db::TLocateOption;
using testing_support::TArrayDataSet;

// IDs 1..6 with names "abc", "ABD", "xyz", "abcdef", "Xyz", "q".
class FilterAndSearch : public ::testing::Test {
  protected:
    void SetUp() override {
        ds.FieldDefs().Add("ID", TFieldType::ftInteger);
        ds.FieldDefs().Add("Name", TFieldType::ftString, 20);
        ds.Open();
        int id = 1;
        for (const char* name : {"abc", "ABD", "xyz", "abcdef", "Xyz", "q"})
            ds.AppendRecord({id++, name});
        ds.First();
    }

    int Id() { return ds.FieldByName("ID")->AsInteger(); }
    static void EvenIds(db::TDataSet& d, bool& accept) {
        accept = d.FieldByName("ID")->AsInteger() % 2 == 0;
    }

    TArrayDataSet ds;
};

TEST_F(FilterAndSearch, FilteredShowsAcceptedRecordsAndPostsAPendingEdit) {
    ds.SetOnFilterRecord(EvenIds);
    ds.Next();
    ds.Next();
    ds.Edit();
    ds.FieldByName("Name")->SetAsString("edited");
    ds.SetFiltered(true);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(Id(), 2);  // on the first visible record
    std::vector<int> ids;
    for (; !ds.Eof(); ds.Next()) ids.push_back(Id());
    EXPECT_EQ(ids, (std::vector<int>{2, 4, 6}));

    ds.SetFiltered(false);
    EXPECT_EQ(ds.RecordCount(), 6);
    ASSERT_TRUE(ds.Locate("ID", rtl::Variant(3), 0));
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "edited");

    ds.SetFiltered(false);  // unchanged, but still moves to the first record
    EXPECT_EQ(Id(), 1);
}

TEST_F(FilterAndSearch, HandlerAssignedToAFilteredDatasetAppliesAtOnce) {
    ds.SetFiltered(true);  // no handler: everything shows
    EXPECT_EQ(ds.RecordCount(), 6);
    ds.Last();
    std::vector<db::TDataSetState> states;
    ds.SetOnFilterRecord([&](db::TDataSet& d, bool& accept) {
        states.push_back(d.State());
        accept = d.FieldByName("ID")->AsInteger() > 4;
    });
    // The handler reads each record under test in the filter state.
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), TDataSetState::dsFilter);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(Id(), 5);
    // A handler that leaves Accept alone lets every record through.
    ds.SetOnFilterRecord([](db::TDataSet&, bool&) {});
    EXPECT_EQ(ds.RecordCount(), 6);
}

TEST_F(FilterAndSearch, FailingHandlerDoesNotStopTheNavigation) {
    std::vector<std::string> reported;
    db::SetApplicationExceptionHandler([&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            reported.emplace_back(e.what());
        }
    });
    ds.SetOnFilterRecord([](db::TDataSet& d, bool& accept) {
        accept = false;
        if (d.FieldByName("ID")->AsInteger() == 3) throw db::EDatabaseError("bad record");
    });
    ds.SetFiltered(true);
    db::SetApplicationExceptionHandler(nullptr);
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_EQ(reported, (std::vector<std::string>{"bad record"}));
}

TEST_F(FilterAndSearch, FindFirstAndNextSearchWithoutFiltering) {
    ds.SetOnFilterRecord(EvenIds);
    ASSERT_TRUE(ds.FindFirst());
    EXPECT_EQ(Id(), 2);
    ASSERT_TRUE(ds.FindNext());
    EXPECT_EQ(Id(), 4);
    ASSERT_TRUE(ds.FindNext());
    EXPECT_EQ(Id(), 6);
    EXPECT_FALSE(ds.FindNext());
    EXPECT_EQ(Id(), 6);  // a failed search stays
    ASSERT_TRUE(ds.FindPrior());
    EXPECT_EQ(Id(), 4);
    ASSERT_TRUE(ds.FindLast());
    EXPECT_EQ(Id(), 6);
    EXPECT_FALSE(ds.Filtered());
    EXPECT_EQ(ds.RecordCount(), 6);
}

TEST_F(FilterAndSearch, LocateMatchesWholeValuesOrWithOptions) {
    struct Case {
        const char* name;
        db::TLocateOptions options;
        int expected;  // 0: not found
    };
    const auto ci = db::Option(TLocateOption::loCaseInsensitive);
    const auto partial = db::Option(TLocateOption::loPartialKey);
    const std::vector<Case> cases = {
        {"abc", 0, 1},      {"ABC", 0, 0},           {"ABC", ci, 1},
        {"abd", ci, 2},     {"abcd", 0, 0},          {"abcd", partial, 4},
        {"Xy", partial, 5}, {"XY", ci | partial, 3}, {"nothing", ci | partial, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " options " + std::to_string(c.options));
        ds.SetRecNo(6);
        const bool found = ds.Locate("name", rtl::Variant(c.name), c.options);
        EXPECT_EQ(found, c.expected != 0);
        EXPECT_EQ(Id(), c.expected != 0 ? c.expected : 6);  // not found: the position stays
    }
    // Several key fields take a variant array of values.
    EXPECT_TRUE(ds.Locate("ID;Name", rtl::VarArrayOf({rtl::Variant(5), rtl::Variant("Xyz")}), 0));
    EXPECT_EQ(Id(), 5);
    EXPECT_FALSE(ds.Locate("ID;Name", rtl::VarArrayOf({rtl::Variant(5), rtl::Variant("xyz")}), 0));
    // A text key finds an integer field; one that is no number finds nothing.
    EXPECT_TRUE(ds.Locate("ID", rtl::Variant("2"), 0));
    EXPECT_EQ(Id(), 2);
    EXPECT_FALSE(ds.Locate("ID", rtl::Variant("2x"), 0));
    EXPECT_THROW(ds.Locate("Missing", rtl::Variant(1), 0), db::EDatabaseError);
}

TEST_F(FilterAndSearch, FieldValuesReadSeveralFields) {
    const rtl::Variant values = ds.FieldValues("ID;Name");
    ASSERT_TRUE(values.IsArray());
    EXPECT_EQ(values[0].AsInteger(), 1);
    EXPECT_EQ(values[1].AsString(), "abc");
    EXPECT_EQ(ds.FieldValues("Name").AsString(), "abc");
}

TEST_F(FilterAndSearch, IndexOrderAppliesAndKeepsTheRecord) {
    ds.SetRecNo(3);  // "xyz"
    ds.SetIndexFieldNames("Name");
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "xyz");
    std::vector<std::string> names;
    for (ds.First(); !ds.Eof(); ds.Next()) names.push_back(ds.FieldByName("Name")->AsString());
    EXPECT_EQ(names, (std::vector<std::string>{"ABD", "Xyz", "abc", "abcdef", "q", "xyz"}));
    EXPECT_TRUE(ds.FieldByName("Name")->IsIndexField());
    EXPECT_FALSE(ds.FieldByName("ID")->IsIndexField());
}

// A Null key finds the records whose field is Null, as the engine's Locate
// takes NULL for equal to NULL; a Null field matches no other key.
TEST(NullKeys, FindNullFieldsAndNothingElse) {
    TArrayDataSet ds;
    ds.FieldDefs().Add("ID", TFieldType::ftInteger);
    ds.FieldDefs().Add("Code", TFieldType::ftInteger);
    ds.FieldDefs().Add("Name", TFieldType::ftString, 20);
    ds.Open();
    const rtl::Variant null = rtl::Variant::Null();
    ds.AppendRecord({1, 10, "a"});
    ds.AppendRecord({2, null, "b"});
    ds.AppendRecord({3, 30, null});
    ds.AppendRecord({4, null, null});
    struct Case {
        const char* fields;
        rtl::Variant keys;
        db::TLocateOptions options;
        int expected;  // 0: not found
    };
    const auto ci_partial =
        db::Option(TLocateOption::loCaseInsensitive) | db::Option(TLocateOption::loPartialKey);
    const std::vector<Case> cases = {
        {"Code", null, 0, 2},
        {"Code", rtl::Variant::Empty(), 0, 2},
        {"Name", null, ci_partial, 3},
        {"Code;Name", rtl::VarArrayOf({null, null}), 0, 4},
        {"Code;Name", rtl::VarArrayOf({null, rtl::Variant("b")}), 0, 2},
        {"Code;Name", rtl::VarArrayOf({rtl::Variant(10), null}), 0, 0},
        {"Code", rtl::Variant(30), 0, 3},
        {"Code", rtl::Variant(0), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fields) + " expecting " + std::to_string(c.expected));
        ds.First();
        EXPECT_EQ(ds.Locate(c.fields, c.keys, c.options), c.expected != 0);
        EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), c.expected != 0 ? c.expected : 1);
        if (c.options == 0) {
            const rtl::Variant id = ds.Lookup(c.fields, c.keys, "ID");
            if (c.expected != 0) {
                EXPECT_EQ(id.AsInteger(), c.expected);
            } else {
                EXPECT_TRUE(id.IsNull());
            }
        }
    }

    // A lookup field whose key is Null shows the record with a Null key.
    TArrayDataSet refs;
    refs.FieldDefs().Add("Ref", TFieldType::ftInteger);
    refs.AddField<db::TIntegerField>("Ref");
    auto& name = refs.AddField<db::TStringField>("RefName", 20, db::TFieldKind::fkLookup);
    name.SetLookupDataSet(&ds);
    name.SetKeyFields("Ref");
    name.SetLookupKeyFields("Code");
    name.SetLookupResultField("Name");
    refs.Open();
    refs.AppendRecord({null});
    refs.AppendRecord({30});
    refs.First();
    EXPECT_EQ(name.AsString(), "b");
    refs.Next();
    EXPECT_TRUE(name.IsNull());
}

}  // namespace
