/*
 * A fixture builds three small lookup datasets (Testers, Verdicts, Units) and a Readings dataset
 * that carries one calculated field and three lookup fields into them, all through the maker that
 * each instantiation supplies. SetUp fills every dataset, leaves Readings open on its first record
 * and records in calc_states the dataset state seen by each OnCalcFields call. The tests read the
 * computed values while scrolling, editing, closing the lookup datasets and calling Lookup. A
 * RecordingDataLink checks which notifications the controls receive during these steps.
 */
#pragma once
// The dataset model's contract for calculated and lookup fields: computed on
// every read in the calculation state, following their keys while editing,
// lookups that leave the lookup dataset where it is, incomplete definitions
// and lookup datasets that go away. Instantiated by each program with its
// dataset makers (see dataset_maker.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/data_source.h"
#include "platform/dataset/database_error.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/numeric_fields.h"
#include "platform/dataset/string_fields.h"
#include "tests/support/platform/dataset_maker.h"
#include "tests/support/platform/recording_data_link.h"

namespace testing_support {

// Readings with a calculated field and three lookups:
//  - Tester: integer key TesterCode -> Testers.Code (integer) -> Name;
//  - Verdict: text key Judgement ("1", "2", as the sample table keeps it)
//    -> Verdicts.Code (integer) -> Text;
//  - UnitName: integer key UnitCode -> Units.Abbrev (text "1", "2") -> Name.
class ContractCalcLookup : public ::testing::TestWithParam<DataSetMakerParam> {
  protected:
    // Each lookup dataset is opened and filled before Readings opens, so the lookup fields already
    // have data when Readings first computes them.
    void SetUp() override {
        testers.Open();
        AppendValues(testers, {1, "Meier"});
        AppendValues(testers, {2, "Schulz"});

        verdicts.Open();
        AppendValues(verdicts, {1, "i.O."});
        AppendValues(verdicts, {2, "n.i.O."});

        units.Open();
        AppendValues(units, {"1", "Newton"});
        AppendValues(units, {"2", "Millimeter"});

        // Fields added with AddField must come before Open. Only the first four match the
        // definitions given to Make; Doubled and the three lookups exist only as fields.
        readings.AddField<db::TFloatField>("Value");
        readings.AddField<db::TIntegerField>("TesterCode");
        readings.AddField<db::TStringField>("Judgement", 6);
        readings.AddField<db::TSmallintField>("UnitCode");
        readings.AddField<db::TFloatField>("Doubled", 0, db::TFieldKind::fkCalculated);
        AddLookup("Tester", testers, "TesterCode", "Code", "Name");
        AddLookup("Verdict", verdicts, "Judgement", "Code", "Text");
        AddLookup("UnitName", units, "UnitCode", "Abbrev", "Name");
        // The handler runs for each computed record and logs its state first, so tests can count
        // the calculations and check the state.
        readings.OnCalcFields = [this](db::TDataSet& d) {
            calc_states.push_back(d.State());
            // Doubled is assigned only when Value holds a value; otherwise it stays as the
            // calculation left it.
            if (!d.FieldByName("Value")->IsNull()) {
                d.FieldByName("Doubled")->SetAsFloat(d.FieldByName("Value")->AsFloat() * 2);
            }
        };
        readings.Open();
        // The four values fill Value, TesterCode, Judgement and UnitCode in that order. Calculated
        // and lookup fields receive nothing here.
        AppendValues(readings, {1.5, 1, "1", 2});
        AppendValues(readings, {4.0, 2, "2", 1});
        // This third row has keys that match nothing, so its tests expect empty lookup results.
        AppendValues(readings, {5.0, 7, "x", 9});  // no tester 7, no verdict "x", no unit 9
        readings.First();
    }

    // The lookup field takes its key from the Readings field `key` and finds the row whose
    // `lookup_key` equals it. It then shows `result` from that row.
    void AddLookup(const char* name, db::TDataSet& lookup, const char* key, const char* lookup_key,
                   const char* result) {
        auto& field = readings.AddField<db::TStringField>(name, 20, db::TFieldKind::fkLookup);
        field.SetLookupDataSet(&lookup);
        field.SetKeyFields(key);
        field.SetLookupKeyFields(lookup_key);
        field.SetLookupResultField(result);
    }

    std::string Text(const char* name) { return readings.FieldByName(name)->AsString(); }

    // Members are initialised in declaration order, so maker must precede the Make calls. The
    // references below bind only after their owning pointers are set.
    std::unique_ptr<DataSetMaker> maker = GetParam().make();
    std::unique_ptr<db::TDataSet> owned_testers = maker->Make(
        "Testers", {{"Code", db::TFieldType::ftInteger}, {"Name", db::TFieldType::ftString, 20}});
    std::unique_ptr<db::TDataSet> owned_verdicts = maker->Make(
        "Verdicts", {{"Code", db::TFieldType::ftSmallint}, {"Text", db::TFieldType::ftString, 20}});
    std::unique_ptr<db::TDataSet> owned_units = maker->Make(
        "Units", {{"Abbrev", db::TFieldType::ftString, 6}, {"Name", db::TFieldType::ftString, 20}});
    std::unique_ptr<db::TDataSet> owned_readings =
        maker->Make("Readings", {{"Value", db::TFieldType::ftFloat},
                                 {"TesterCode", db::TFieldType::ftInteger},
                                 {"Judgement", db::TFieldType::ftString, 6},
                                 {"UnitCode", db::TFieldType::ftSmallint}});
    db::TDataSet& testers = *owned_testers;
    db::TDataSet& verdicts = *owned_verdicts;
    db::TDataSet& units = *owned_units;
    db::TDataSet& readings = *owned_readings;
    std::vector<db::TDataSetState> calc_states;
};

TEST_P(ContractCalcLookup, AreComputedForEveryRecordOnScroll) {
    db::TDataSource source(&readings);
    EventLog log;
    RecordingDataLink link(log);
    link.SetDataSource(&source);
    // Clearing here drops what linking and SetUp recorded, so only the effects of the Next below
    // are compared.
    log.clear();
    calc_states.clear();
    EXPECT_EQ(readings.FieldByName("Doubled")->AsFloat(), 3.0);
    EXPECT_EQ(Text("Tester"), "Meier");
    EXPECT_EQ(Text("Verdict"), "i.O.");         // text key "1" finds the integer 1
    EXPECT_EQ(Text("UnitName"), "Millimeter");  // integer key 2 finds the text "2"
    readings.Next();
    // Reading a record computes its fields in the calculation state, which
    // the controls never see.
    EXPECT_EQ(calc_states, (std::vector<db::TDataSetState>{db::TDataSetState::dsCalcFields}));
    // One Next gives exactly a data check and one scroll notification. The calculation state
    // appears in calc_states but in none of these events.
    EXPECT_EQ(log, (EventLog{"link:check", "link:scrolled(1)"}));
    EXPECT_EQ(readings.State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(readings.FieldByName("Doubled")->AsFloat(), 8.0);
    EXPECT_EQ(Text("Tester"), "Schulz");
    EXPECT_EQ(Text("Verdict"), "n.i.O.");
    EXPECT_EQ(Text("UnitName"), "Newton");
    readings.Next();
    // Keys without a match (or that no key can equal) give empty values.
    EXPECT_TRUE(readings.FieldByName("Tester")->IsNull());
    EXPECT_EQ(Text("Verdict"), "");
    EXPECT_EQ(Text("UnitName"), "");
}

// While the record is being edited, changing a key field updates its lookup field at once, before
// the post.
TEST_P(ContractCalcLookup, FollowTheirKeysWhileEditing) {
    db::TDataSource source(&readings);
    EventLog log;
    RecordingDataLink link(log);
    link.SetDataSource(&source);
    readings.Edit();
    // The log is cleared after Edit so the state change is not counted among the field
    // notifications.
    log.clear();
    readings.FieldByName("TesterCode")->SetAsInteger(2);
    EXPECT_EQ(Text("Tester"), "Schulz");  // before the post
    // The controls of the lookup field hear of it as well as those of its key.
    EXPECT_NE(std::find(log.begin(), log.end(), "link:record(Tester)"), log.end());
    // Both notifications come from the key change, and the key field's own notification comes
    // last.
    EXPECT_EQ(log.back(), "link:record(TesterCode)");
    readings.FieldByName("Value")->SetAsFloat(10);
    EXPECT_EQ(readings.FieldByName("Doubled")->AsFloat(), 20.0);
    readings.FieldByName("Judgement")->SetAsString("2");
    EXPECT_EQ(Text("Verdict"), "n.i.O.");
    // After Post the edited key and value stay, and the fields computed from them keep their new
    // results.
    readings.Post();
    EXPECT_EQ(Text("Tester"), "Schulz");
    EXPECT_EQ(readings.FieldByName("Doubled")->AsFloat(), 20.0);
}

// Only Testers is closed, so Tester becomes null while Verdict, looked up in the still-open
// Verdicts, keeps its text. Refresh makes Readings compute its fields again.
TEST_P(ContractCalcLookup, ClosedLookupDatasetGivesEmptyValues) {
    testers.Close();
    readings.Refresh();
    EXPECT_TRUE(readings.FieldByName("Tester")->IsNull());
    EXPECT_EQ(Text("Verdict"), "i.O.");
    testers.Open();
    readings.Refresh();
    EXPECT_EQ(Text("Tester"), "Meier");
}

// Testers is moved to its last row, Code 2. Moving Readings computes its lookups, and the test
// checks that Testers still sits on Code 2.
TEST_P(ContractCalcLookup, LookupDoesNotMoveTheLookupDataset) {
    testers.Last();
    readings.Next();
    readings.First();
    EXPECT_EQ(testers.FieldByName("Code")->AsInteger(), 2);
    // The field name is given in lower case and the key as the text "1", yet it still finds the
    // integer Code 1.
    EXPECT_EQ(testers.Lookup("code", rtl::Variant("1"), "Name").AsString(), "Meier");
    EXPECT_TRUE(testers.Lookup("Code", rtl::Variant(99), "Name").IsNull());
    // With two result fields Lookup returns an array in the order named, so index 1 holds Name.
    const rtl::Variant both = testers.Lookup("Code", rtl::Variant(2), "Code;Name");
    ASSERT_TRUE(both.IsArray());
    EXPECT_EQ(both[1].AsString(), "Schulz");
    EXPECT_EQ(testers.FieldByName("Code")->AsInteger(), 2);
}

// Readings sits on its second record. TesterCode 1 finds the first record (Doubled 1.5 * 2 = 3.0),
// and UnitCode 1 finds the second (4.0, 8.0, Schulz).
TEST_P(ContractCalcLookup, LookupReadsCalculatedResultsOfTheFoundRecord) {
    readings.Next();
    calc_states.clear();
    EXPECT_EQ(readings.Lookup("TesterCode", rtl::Variant(1), "Doubled").AsDouble(), 3.0);
    const rtl::Variant values =
        readings.Lookup("UnitCode", rtl::Variant(1), "Value;Doubled;Tester");
    ASSERT_TRUE(values.IsArray());
    EXPECT_EQ(values[0].AsDouble(), 4.0);
    EXPECT_EQ(values[1].AsDouble(), 8.0);
    EXPECT_EQ(values[2].AsString(), "Schulz");
    // Each Lookup computes the found record once, so two calls leave two calculation-state
    // entries.
    EXPECT_EQ(calc_states, (std::vector<db::TDataSetState>{db::TDataSetState::dsCalcFields,
                                                           db::TDataSetState::dsCalcFields}));
    // The dataset stays on its record, whose fields it shows again.
    EXPECT_EQ(readings.State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(readings.FieldByName("Value")->AsFloat(), 4.0);
    EXPECT_EQ(readings.FieldByName("Doubled")->AsFloat(), 8.0);
}

// The lookup field has key fields but no lookup dataset, lookup keys or result field. Open must
// throw the error prefixed with the dataset name and leave the dataset inactive.
TEST_P(ContractCalcLookup, IncompleteLookupDefinitionRefusesToOpen) {
    std::unique_ptr<db::TDataSet> owned =
        maker->Make("Broken", {{"Key", db::TFieldType::ftInteger}});
    db::TDataSet& ds = *owned;
    auto& field = ds.AddField<db::TStringField>("Look", 20, db::TFieldKind::fkLookup);
    field.SetKeyFields("Key");
    try {
        ds.Open();
        FAIL();
    } catch (const db::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Broken: Lookup information for field 'Look' is incomplete");
    }
    EXPECT_FALSE(ds.Active());
}

// The lookup dataset is destroyed at the end of the inner block. The field must then report
// nullptr instead of keeping the old pointer.
TEST_P(ContractCalcLookup, LookupFieldForgetsADestroyedLookupDataset) {
    std::unique_ptr<db::TDataSet> owned =
        maker->Make("KeyedReadings", {{"Key", db::TFieldType::ftInteger}});
    db::TDataSet& keyed = *owned;
    keyed.AddField<db::TIntegerField>("Key");
    auto& look = keyed.AddField<db::TStringField>("Look", 20, db::TFieldKind::fkLookup);
    {
        std::unique_ptr<db::TDataSet> lookup = maker->Make(
            "Texts", {{"Key", db::TFieldType::ftInteger}, {"Text", db::TFieldType::ftString, 20}});
        look.SetLookupDataSet(lookup.get());
    }
    EXPECT_EQ(look.LookupDataSet(), nullptr);
}

}  // namespace testing_support
