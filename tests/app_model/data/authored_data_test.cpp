// The authored data as the program meets it: the tables of the built program
// folder opened with the schema's lookups and links, the station's default
// rows pointing at rows that exist, the starter plan with its step and frames.

#include <gtest/gtest.h>

#include <string>

#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/codec.h"
#include "platform/rtl/format_settings.h"
#include "tests/support/app/program_folder.h"
#include "tests/support/platform/temp_dir.h"

namespace {

using testing_support::SchemaTables;

// The field's text as UTF-8, to compare with the literals here.
std::string FieldText(zeb::TZEBTable& table, const char* field) {
    return rtl::AnsiToUtf8(table.FieldByName(field)->AsString());
}

class AuthoredData : public ::testing::Test {
  protected:
    void SetUp() override { testing_support::CopyProgramFolder(dir_.path()); }
    rtl::ScopedFormatSettings format_{rtl::FormatSettings::German()};
    testing_support::TempDir dir_;
};

TEST_F(AuthoredData, StationDefaultsFindEveryRowTheyName) {
    SchemaTables tables(dir_.path());
    zeb::TZEBTable& setup = tables.Table("SetUpSt");
    ASSERT_EQ(setup.RecordCount(), 1);
    // The lookups the interface and settings windows show, across three files.
    EXPECT_EQ(FieldText(setup, "LookGeraet"), "Messgerät 0022");
    EXPECT_EQ(FieldText(setup, "LookBoud"), "9600");
    EXPECT_EQ(FieldText(setup, "LooCom"), "COM1");
    EXPECT_EQ(FieldText(setup, "LookMotorCom"), "COM3");
    EXPECT_EQ(FieldText(setup, "LookMotorTyp"), "kein Motor");
    EXPECT_EQ(FieldText(setup, "ScaleLookUp"), "N");
    EXPECT_EQ(FieldText(setup, "LookupPruefer"), "Prüfer");
    EXPECT_EQ(FieldText(setup, "LookSensorA"), "Kraftsensor 1 kN");
    EXPECT_EQ(FieldText(setup, "LookSensorA"), FieldText(setup, "Messgeraet"));
    // The device lookup goes by the row number of the device list; the
    // instrument code must be that row's code.
    zeb::TZEBTable& devices = tables.Table("GERLIST");
    ASSERT_TRUE(devices.Locate("autocode", setup.FieldByName("Ger1CodeShow")->AsVariant(), 0));
    EXPECT_EQ(devices.FieldByName("Code")->AsInteger(),
              setup.FieldByName("CodeGeraet")->AsInteger());

    const std::string reserve = FieldText(setup, "Reserve");
    EXPECT_EQ(reserve.size(), 30u);
    EXPECT_EQ(reserve.find_first_not_of("01"), std::string::npos);
    EXPECT_EQ(setup.FieldByName("MaxKraft")->AsFloat(),
              setup.FieldByName("SensorMaxWert1")->AsFloat());
}

TEST_F(AuthoredData, StarterPlanHasOneActiveStepWithThirtyFramesAndFindsItsTexts) {
    SchemaTables tables(dir_.path());
    zeb::TZEBTable& plans = tables.Table("MessArt");
    ASSERT_EQ(plans.RecordCount(), 1);
    const std::string options = FieldText(plans, "KurveNach");
    ASSERT_EQ(options.size(), 80u);
    EXPECT_EQ(options.substr(13, 2), "11");
    // The plan judges its maximum against the limits the plan editor shows,
    // and nothing else.
    EXPECT_EQ(options.substr(15, 3), "001");
    EXPECT_EQ(options.find('1', 18), std::string::npos);
    EXPECT_EQ(FieldText(plans, "LookAblauf"), "Kraft bis Grenze");
    EXPECT_EQ(FieldText(plans, "LookYType"), "Kraft");
    EXPECT_EQ(FieldText(plans, "LookYScale"), "N");
    EXPECT_EQ(FieldText(plans, "LookXType"), "Messpunkt");
    EXPECT_EQ(FieldText(plans, "LookXScale"), "Pkt");
    EXPECT_EQ(plans.FieldByName("LookScalY1Dec")->AsInteger(), 2);

    // The step follows the plan, the frames follow the step.
    zeb::TZEBTable& steps = tables.Table("MessArtStep");
    ASSERT_EQ(steps.RecordCount(), 1);
    EXPECT_EQ(steps.FieldByName("Contrast")->AsInteger(), 1);
    EXPECT_TRUE(steps.FieldByName("UseThisStep")->AsBoolean());
    EXPECT_EQ(FieldText(steps, "KurveNach"), options);
    EXPECT_EQ(FieldText(steps, "LookMessrichtung"), "vorwärts (+)");
    zeb::TZEBTable& frames = tables.Table("PPFrames");
    ASSERT_EQ(frames.RecordCount(), 30);
    for (int row = 1; row <= 30; ++row) {
        frames.SetRecNo(row);
        EXPECT_EQ(frames.FieldByName("RahmenNr")->AsInteger(), row);
        EXPECT_EQ(frames.FieldByName("Aktiv")->AsBoolean(), row == 1) << row;
        EXPECT_FALSE(FieldText(frames, "Function").empty()) << row;
    }
}

TEST_F(AuthoredData, SampleLookupsFindTheirRowsAndAMissingKeyReadsEmpty) {
    SchemaTables tables(dir_.path());
    zeb::TZEBTable& samples = tables.Table("skalen");
    samples.Append();
    samples.FieldByName("SkalaID")->SetAsString("P-1");
    samples.FieldByName("PrueferCode")->SetAsInteger(1);
    samples.FieldByName("MessArtCode")->SetAsInteger(1);
    samples.FieldByName("GeraetCode")->SetAsInteger(18);
    samples.FieldByName("Beurteilung")->SetAsString("2");
    samples.FieldByName("Sollwert")->SetAsFloat(3);
    samples.FieldByName("KundeCode")->SetAsInteger(99);
    samples.Post();
    EXPECT_EQ(FieldText(samples, "LookupPruefer"), "Prüfer");
    EXPECT_EQ(FieldText(samples, "LookMessArt"), "Kraftmessung Standard");
    EXPECT_EQ(FieldText(samples, "LookUrteil"), "nicht in Ordnung");  // a text key against a number
    EXPECT_EQ(FieldText(samples, "LookBezeichnung"), "Schraube");  // a float key against a number
    EXPECT_EQ(FieldText(samples, "LookKunde"), "");                // no customer 99
    EXPECT_EQ(FieldText(samples, "LookupSkala"), "");
}

TEST_F(AuthoredData, TextsAndTranslatedTablesHoldBothLanguages) {
    SchemaTables tables(dir_.path());
    zeb::TZEBTable& captions = tables.Table("TEXTE");
    ASSERT_EQ(captions.RecordCount(), 2);
    captions.SetRecNo(1);
    EXPECT_EQ(FieldText(captions, "Feld1"), "Proben-Nr.");
    captions.SetRecNo(2);
    EXPECT_EQ(FieldText(captions, "Feld1"), "Sample no.");
    for (const char* field :
         {"Feld1", "Feld2", "Feld3", "Feld4", "Feld5", "Feld6", "Feld7", "Feld8", "Feld11",
          "Feld12", "Feld14", "Feld15", "Feld16", "Feld17", "T1"}) {
        for (int row : {1, 2}) {
            captions.SetRecNo(row);
            EXPECT_FALSE(FieldText(captions, field).empty()) << field << " row " << row;
        }
    }
    // The language switch copies the column of the language into the text
    // column, so every row needs both.
    const std::pair<const char*, const char*> translated[] = {
        {"KanalX", "Kanal"},   {"Ablauf", "Ablaufmodus"}, {"KanalY", "Kanal"},
        {"TypeX", "TypeXTxt"}, {"TypeY", "TypeYTxt"},     {"ScaleX", "ScaleXTxt"}};
    for (const auto& [name, text_column] : translated) {
        zeb::TZEBTable& table = tables.Table(name);
        ASSERT_GT(table.RecordCount(), 0) << name;
        for (table.First(); !table.Eof(); table.Next()) {
            EXPECT_FALSE(FieldText(table, "d").empty()) << name;
            EXPECT_FALSE(FieldText(table, "e").empty()) << name;
            EXPECT_EQ(FieldText(table, text_column), FieldText(table, "d")) << name;
        }
    }
    zeb::TZEBTable& verdicts = tables.Table("UrteilTxt");
    EXPECT_EQ(verdicts.RecordCount(), 2);
    zeb::TZEBTable& testers = tables.Table("PRUEFER");
    ASSERT_EQ(testers.RecordCount(), 1);
    EXPECT_TRUE(testers.FieldByName("Passwort")->IsNull());
    EXPECT_FALSE(testers.FieldByName("Passwort")->Visible());
}

}  // namespace
