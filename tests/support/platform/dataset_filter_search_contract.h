#pragma once
// The dataset model's contract for filters and searches: OnFilterRecord
// filtering, FindFirst/FindNext, Locate with and without options, Null keys,
// FieldValues and the order by index fields. Instantiated by each program
// with its dataset makers (see dataset_maker.h).

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/database_error.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/numeric_fields.h"
#include "platform/dataset/string_fields.h"
#include "tests/support/platform/dataset_maker.h"

namespace testing_support {

// IDs 1..6 with names "abc", "ABD", "xyz", "abcdef", "Xyz", "q".
class ContractFilterSearch : public ::testing::TestWithParam<DataSetMakerParam> {
  protected:
    void SetUp() override {
        ds.Open();
        int id = 1;
        for (const char* name : {"abc", "ABD", "xyz", "abcdef", "Xyz", "q"})
            AppendValues(ds, {id++, name});
        ds.First();
    }

    int Id() { return ds.FieldByName("ID")->AsInteger(); }
    static void EvenIds(db::TDataSet& d, bool& accept) {
        accept = d.FieldByName("ID")->AsInteger() % 2 == 0;
    }

    std::unique_ptr<DataSetMaker> maker = GetParam().make();
    std::unique_ptr<db::TDataSet> owned = maker->Make(
        "Names", {{"ID", db::TFieldType::ftInteger}, {"Name", db::TFieldType::ftString, 20}},
        {"Name"});
    db::TDataSet& ds = *owned;
};

TEST_P(ContractFilterSearch, FilteredShowsAcceptedRecordsAndPostsAPendingEdit) {
    ds.SetOnFilterRecord(EvenIds);
    ds.Next();
    ds.Next();
    ds.Edit();
    ds.FieldByName("Name")->SetAsString("edited");
    ds.SetFiltered(true);
    EXPECT_EQ(ds.State(), db::TDataSetState::dsBrowse);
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

// Deleting in a filtered dataset ordered by an index: the following visible
// record becomes current, deleting the last shows the one before, and
// deleting until the end removes only what the filter shows.
TEST_P(ContractFilterSearch, DeleteInAFilterMakesTheFollowingVisibleRecordCurrent) {
    maker->SetIndexFieldNames(ds, "Name");
    ds.SetOnFilterRecord(
        [](db::TDataSet& d, bool& accept) { accept = d.FieldByName("ID")->AsInteger() <= 5; });
    ds.SetFiltered(true);
    std::vector<int> shown;
    for (ds.First(); !ds.Eof(); ds.Next()) shown.push_back(Id());
    ASSERT_EQ(shown.size(), 5u);

    ds.First();
    ds.Next();
    ds.Delete();
    EXPECT_EQ(Id(), shown[2]);
    EXPECT_EQ(ds.RecNo(), 2);
    ds.Last();
    ds.Delete();
    EXPECT_FALSE(ds.IsEmpty());
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(Id(), shown[3]);

    int deleted = 0;
    for (ds.First(); !ds.Eof(); ++deleted) ds.Delete();
    EXPECT_EQ(deleted, 3);
    EXPECT_TRUE(ds.IsEmpty());
    ds.SetFiltered(false);
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(Id(), 6);
}

TEST_P(ContractFilterSearch, HandlerAssignedToAFilteredDatasetAppliesAtOnce) {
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
    EXPECT_EQ(states.front(), db::TDataSetState::dsFilter);
    EXPECT_EQ(ds.State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(Id(), 5);
    // A handler that leaves Accept alone lets every record through.
    ds.SetOnFilterRecord([](db::TDataSet&, bool&) {});
    EXPECT_EQ(ds.RecordCount(), 6);
}

TEST_P(ContractFilterSearch, FailingHandlerDoesNotStopTheNavigation) {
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
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.front(), "bad record");
    if (const char* why = maker->DesignDifference(Check::kFilterAskedOncePerRecord))
        GTEST_SKIP() << why;
    EXPECT_EQ(reported, (std::vector<std::string>{"bad record"}));
}

TEST_P(ContractFilterSearch, FindFirstAndNextSearchWithoutFiltering) {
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

TEST_P(ContractFilterSearch, LocateMatchesWholeValuesOrWithOptions) {
    struct Case {
        const char* name;
        db::TLocateOptions options;
        int expected;  // 0: not found
    };
    const auto ci = db::Option(db::TLocateOption::loCaseInsensitive);
    const auto partial = db::Option(db::TLocateOption::loPartialKey);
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
    if (const char* why = maker->DesignDifference(Check::kUnknownFieldIsDatabaseError))
        GTEST_SKIP() << why;
    EXPECT_THROW(ds.Locate("Missing", rtl::Variant(1), 0), db::EDatabaseError);
}

TEST_P(ContractFilterSearch, FieldValuesReadSeveralFields) {
    const rtl::Variant values = ds.FieldValues("ID;Name");
    ASSERT_TRUE(values.IsArray());
    EXPECT_EQ(values[0].AsInteger(), 1);
    EXPECT_EQ(values[1].AsString(), "abc");
    EXPECT_EQ(ds.FieldValues("Name").AsString(), "abc");
}

TEST_P(ContractFilterSearch, IndexOrderAppliesAndKeepsTheRecord) {
    ds.SetRecNo(3);  // "xyz"
    maker->SetIndexFieldNames(ds, "Name");
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "xyz");
    EXPECT_TRUE(ds.FieldByName("Name")->IsIndexField());
    EXPECT_FALSE(ds.FieldByName("ID")->IsIndexField());
    if (const char* why = maker->DesignDifference(Check::kBinaryTextOrder)) GTEST_SKIP() << why;
    std::vector<std::string> names;
    for (ds.First(); !ds.Eof(); ds.Next()) names.push_back(ds.FieldByName("Name")->AsString());
    EXPECT_EQ(names, (std::vector<std::string>{"ABD", "Xyz", "abc", "abcdef", "q", "xyz"}));
}

// A Null key finds the records whose field is Null, as the engine's Locate
// takes NULL for equal to NULL; a Null field matches no other key.
TEST_P(ContractFilterSearch, NullKeysFindNullFieldsAndNothingElse) {
    std::unique_ptr<db::TDataSet> owned_coded =
        maker->Make("Coded", {{"ID", db::TFieldType::ftInteger},
                              {"Code", db::TFieldType::ftInteger},
                              {"Name", db::TFieldType::ftString, 20}});
    db::TDataSet& coded = *owned_coded;
    coded.Open();
    const rtl::Variant null = rtl::Variant::Null();
    AppendValues(coded, {1, 10, "a"});
    AppendValues(coded, {2, null, "b"});
    AppendValues(coded, {3, 30, null});
    AppendValues(coded, {4, null, null});
    struct Case {
        const char* fields;
        rtl::Variant keys;
        db::TLocateOptions options;
        int expected;  // 0: not found
    };
    const auto ci_partial = db::Option(db::TLocateOption::loCaseInsensitive) |
                            db::Option(db::TLocateOption::loPartialKey);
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
        coded.First();
        EXPECT_EQ(coded.Locate(c.fields, c.keys, c.options), c.expected != 0);
        EXPECT_EQ(coded.FieldByName("ID")->AsInteger(), c.expected != 0 ? c.expected : 1);
        if (c.options == 0) {
            const rtl::Variant id = coded.Lookup(c.fields, c.keys, "ID");
            if (c.expected != 0) {
                EXPECT_EQ(id.AsInteger(), c.expected);
            } else {
                EXPECT_TRUE(id.IsNull());
            }
        }
    }

    // A lookup field whose key is Null shows the record with a Null key.
    std::unique_ptr<db::TDataSet> owned_refs =
        maker->Make("Refs", {{"Ref", db::TFieldType::ftInteger}});
    db::TDataSet& refs = *owned_refs;
    refs.AddField<db::TIntegerField>("Ref");
    auto& name = refs.AddField<db::TStringField>("RefName", 20, db::TFieldKind::fkLookup);
    name.SetLookupDataSet(&coded);
    name.SetKeyFields("Ref");
    name.SetLookupKeyFields("Code");
    name.SetLookupResultField("Name");
    refs.Open();
    AppendValues(refs, {null});
    AppendValues(refs, {30});
    refs.First();
    EXPECT_EQ(name.AsString(), "b");
    refs.Next();
    EXPECT_TRUE(name.IsNull());
}

}  // namespace testing_support
