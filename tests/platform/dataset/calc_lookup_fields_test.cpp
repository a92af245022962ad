#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/numeric_fields.h"
#include "platform/dataset/string_fields.h"
#include "tests/support/platform/array_dataset.h"
#include "tests/support/platform/recording_data_link.h"

namespace {

using db::TFieldKind;
using db::TFieldType;
using testing_support::EventLog;
using testing_support::RecordingDataLink;
using testing_support::TArrayDataSet;

// Readings with a calculated field and three lookups:
//  - Tester: integer key TesterCode -> Testers.Code (integer) -> Name;
//  - Verdict: text key Judgement ("1", "2", as the sample table keeps it)
//    -> Verdicts.Code (integer) -> Text;
//  - UnitName: integer key UnitCode -> Units.Abbrev (text "1", "2") -> Name.
class CalcAndLookupFields : public ::testing::Test {
  protected:
    void SetUp() override {
        testers.FieldDefs().Add("Code", TFieldType::ftInteger);
        testers.FieldDefs().Add("Name", TFieldType::ftString, 20);
        testers.Open();
        testers.AppendRecord({1, "Meier"});
        testers.AppendRecord({2, "Schulz"});

        verdicts.FieldDefs().Add("Code", TFieldType::ftSmallint);
        verdicts.FieldDefs().Add("Text", TFieldType::ftString, 20);
        verdicts.Open();
        verdicts.AppendRecord({1, "i.O."});
        verdicts.AppendRecord({2, "n.i.O."});

        units.FieldDefs().Add("Abbrev", TFieldType::ftString, 6);
        units.FieldDefs().Add("Name", TFieldType::ftString, 20);
        units.Open();
        units.AppendRecord({"1", "Newton"});
        units.AppendRecord({"2", "Millimeter"});

        readings.FieldDefs().Add("Value", TFieldType::ftFloat);
        readings.FieldDefs().Add("TesterCode", TFieldType::ftInteger);
        readings.FieldDefs().Add("Judgement", TFieldType::ftString, 6);
        readings.FieldDefs().Add("UnitCode", TFieldType::ftSmallint);
        readings.AddField<db::TFloatField>("Value");
        readings.AddField<db::TIntegerField>("TesterCode");
        readings.AddField<db::TStringField>("Judgement", 6);
        readings.AddField<db::TSmallintField>("UnitCode");
        readings.AddField<db::TFloatField>("Doubled", 0, TFieldKind::fkCalculated);
        AddLookup("Tester", testers, "TesterCode", "Code", "Name");
        AddLookup("Verdict", verdicts, "Judgement", "Code", "Text");
        AddLookup("UnitName", units, "UnitCode", "Abbrev", "Name");
        readings.OnCalcFields = [this](db::TDataSet& d) {
            calc_states.push_back(d.State());
            if (!d.FieldByName("Value")->IsNull()) {
                d.FieldByName("Doubled")->SetAsFloat(d.FieldByName("Value")->AsFloat() * 2);
            }
        };
        readings.Open();
        readings.AppendRecord({1.5, 1, "1", 2});
        readings.AppendRecord({4.0, 2, "2", 1});
        readings.AppendRecord({5.0, 7, "x", 9});  // no tester 7, no verdict "x", no unit 9
        readings.First();
    }

    void AddLookup(const char* name, TArrayDataSet& lookup, const char* key, const char* lookup_key,
                   const char* result) {
        auto& field = readings.AddField<db::TStringField>(name, 20, TFieldKind::fkLookup);
        field.SetLookupDataSet(&lookup);
        field.SetKeyFields(key);
        field.SetLookupKeyFields(lookup_key);
        field.SetLookupResultField(result);
    }

    std::string Text(const char* name) { return readings.FieldByName(name)->AsString(); }

    TArrayDataSet testers, verdicts, units;
    TArrayDataSet readings;
    std::vector<db::TDataSetState> calc_states;
};

TEST_F(CalcAndLookupFields, AreComputedForEveryRecordOnScroll) {
    db::TDataSource source(&readings);
    EventLog log;
    RecordingDataLink link(log);
    link.SetDataSource(&source);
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

TEST_F(CalcAndLookupFields, FollowTheirKeysWhileEditing) {
    db::TDataSource source(&readings);
    EventLog log;
    RecordingDataLink link(log);
    link.SetDataSource(&source);
    readings.Edit();
    log.clear();
    readings.FieldByName("TesterCode")->SetAsInteger(2);
    EXPECT_EQ(Text("Tester"), "Schulz");  // before the post
    // The controls of the lookup field hear of it as well as those of its key.
    EXPECT_NE(std::find(log.begin(), log.end(), "link:record(Tester)"), log.end());
    EXPECT_EQ(log.back(), "link:record(TesterCode)");
    readings.FieldByName("Value")->SetAsFloat(10);
    EXPECT_EQ(readings.FieldByName("Doubled")->AsFloat(), 20.0);
    readings.FieldByName("Judgement")->SetAsString("2");
    EXPECT_EQ(Text("Verdict"), "n.i.O.");
    readings.Post();
    EXPECT_EQ(Text("Tester"), "Schulz");
    EXPECT_EQ(readings.FieldByName("Doubled")->AsFloat(), 20.0);
}

TEST_F(CalcAndLookupFields, ClosedLookupDatasetGivesEmptyValues) {
    testers.Close();
    readings.Refresh();
    EXPECT_TRUE(readings.FieldByName("Tester")->IsNull());
    EXPECT_EQ(Text("Verdict"), "i.O.");
    testers.Open();
    readings.Refresh();
    EXPECT_EQ(Text("Tester"), "Meier");
}

TEST_F(CalcAndLookupFields, LookupDoesNotMoveTheLookupDataset) {
    testers.Last();
    readings.Next();
    readings.First();
    EXPECT_EQ(testers.FieldByName("Code")->AsInteger(), 2);
    EXPECT_EQ(testers.Lookup("code", rtl::Variant("1"), "Name").AsString(), "Meier");
    EXPECT_TRUE(testers.Lookup("Code", rtl::Variant(99), "Name").IsNull());
    const rtl::Variant both = testers.Lookup("Code", rtl::Variant(2), "Code;Name");
    ASSERT_TRUE(both.IsArray());
    EXPECT_EQ(both[1].AsString(), "Schulz");
    EXPECT_EQ(testers.FieldByName("Code")->AsInteger(), 2);
}

TEST_F(CalcAndLookupFields, LookupReadsCalculatedResultsOfTheFoundRecord) {
    readings.Next();
    calc_states.clear();
    EXPECT_EQ(readings.Lookup("TesterCode", rtl::Variant(1), "Doubled").AsDouble(), 3.0);
    const rtl::Variant values =
        readings.Lookup("UnitCode", rtl::Variant(1), "Value;Doubled;Tester");
    ASSERT_TRUE(values.IsArray());
    EXPECT_EQ(values[0].AsDouble(), 4.0);
    EXPECT_EQ(values[1].AsDouble(), 8.0);
    EXPECT_EQ(values[2].AsString(), "Schulz");
    EXPECT_EQ(calc_states, (std::vector<db::TDataSetState>{db::TDataSetState::dsCalcFields,
                                                           db::TDataSetState::dsCalcFields}));
    // The dataset stays on its record, whose fields it shows again.
    EXPECT_EQ(readings.State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(readings.FieldByName("Value")->AsFloat(), 4.0);
    EXPECT_EQ(readings.FieldByName("Doubled")->AsFloat(), 8.0);
}

// Reads a record into a buffer of its own and computes its calculated fields
// there, as the engine's Lookup does with the record its cursor located.
class TemporaryRecordReader : public TArrayDataSet {
  public:
    ~TemporaryRecordReader() override { Destroying(); }

    // The named fields of the number-th record (1-based).
    rtl::Variant Read(int number, std::string_view names) {
        std::byte* buffer = AllocRecordBuffer();
        rtl::Variant result;
        try {
            CursorPosChanged();
            InternalFirst();
            for (int i = 0; i < number; ++i) GetRecord(buffer, db::TGetMode::gmNext, true);
            // Only the stored fields come from the read.
            ClearCalcFields(buffer);
            ReadCalculatedRecord(buffer, [&] { result = FieldValues(names); });
        } catch (...) {
            FreeRecordBuffer(buffer);
            throw;
        }
        FreeRecordBuffer(buffer);
        return result;
    }
};

TEST(CalculatedRecord, DescendantReadsCalculatedFieldsOfATemporaryBuffer) {
    TemporaryRecordReader ds;
    ds.FieldDefs().Add("ID", TFieldType::ftInteger);
    ds.AddField<db::TIntegerField>("ID");
    ds.AddField<db::TIntegerField>("Twice", 0, TFieldKind::fkCalculated);
    std::vector<db::TDataSetState> states;
    ds.OnCalcFields = [&](db::TDataSet& d) {
        states.push_back(d.State());
        d.FieldByName("Twice")->SetAsInteger(2 * d.FieldByName("ID")->AsInteger());
    };
    ds.Open();
    for (int i = 1; i <= 3; ++i) ds.AppendRecord({i});
    ds.First();
    states.clear();

    const rtl::Variant values = ds.Read(3, "ID;Twice");
    ASSERT_TRUE(values.IsArray());
    EXPECT_EQ(values[0].AsInteger(), 3);
    EXPECT_EQ(values[1].AsInteger(), 6);
    EXPECT_EQ(ds.Read(2, "Twice").AsInteger(), 4);
    EXPECT_EQ(states.back(), db::TDataSetState::dsCalcFields);
    // A failing read leaves the dataset as it was.
    EXPECT_THROW(ds.Read(2, "Missing"), db::EDatabaseError);
    EXPECT_EQ(ds.State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 1);
    EXPECT_EQ(ds.FieldByName("Twice")->AsInteger(), 2);
    ds.Next();
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);
}

TEST_F(CalcAndLookupFields, IncompleteLookupDefinitionRefusesToOpen) {
    TArrayDataSet ds("Broken");
    ds.FieldDefs().Add("Key", TFieldType::ftInteger);
    auto& field = ds.AddField<db::TStringField>("Look", 20, TFieldKind::fkLookup);
    field.SetKeyFields("Key");
    try {
        ds.Open();
        FAIL();
    } catch (const db::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Broken: Lookup information for field 'Look' is incomplete");
    }
    EXPECT_FALSE(ds.Active());
}

TEST(LookupLifetime, LookupFieldForgetsADestroyedLookupDataset) {
    TArrayDataSet readings;
    readings.FieldDefs().Add("Key", TFieldType::ftInteger);
    readings.AddField<db::TIntegerField>("Key");
    auto& look = readings.AddField<db::TStringField>("Look", 20, TFieldKind::fkLookup);
    {
        TArrayDataSet lookup;
        lookup.FieldDefs().Add("Key", TFieldType::ftInteger);
        lookup.FieldDefs().Add("Text", TFieldType::ftString, 20);
        look.SetLookupDataSet(&lookup);
    }
    EXPECT_EQ(look.LookupDataSet(), nullptr);
}

}  // namespace
