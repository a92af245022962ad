// The text export of a sample with all its series and readings, compared
// with golden files written under German and English number formats, its
// readings as the grid and the protocol show them, and the main window's
// command around it (its save dialog, the export folder kept, a cancelled
// dialog).

#include "app/windows/main/sample_text_export.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/testplans/plans/display_formats.h"
#include "app/testplans/plans/station_model.h"
#include "app/windows/main/form_start.h"
#include "platform/dataset/numeric_fields.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/scope_guard.h"
#include "tests/app/windows/samples/sample_fixture.h"
#include "tests/support/app/recording_dialogs.h"

namespace {

std::string GoldenPath(const std::string& name) {
    return std::string(TORVANE_SOURCE_DIR) + "/tests/app/windows/main/" + name;
}

std::string Golden(const std::string& name) {
    return testing_support::ReadFile(GoldenPath(name));
}

// With TORVANE_UPDATE_GOLDEN set the golden file is written from the output
// (to be read over before it is committed).
void ExpectGolden(const std::string& text, const std::string& name) {
    if (std::getenv("TORVANE_UPDATE_GOLDEN") != nullptr)
        testing_support::WriteFile(GoldenPath(name), text);
    EXPECT_EQ(text, Golden(name));
}

class SampleTextExport : public testing_support::SampleFixture {
  protected:
    SampleTextExport() {
        // The plan's labels of the characteristics.
        auto plans = Plain("MessArt");
        plans->Open();
        plans->Edit();
        const std::pair<const char*, const char*> labels[] = {
            {"LabMax", "Höchstwert"}, {"LabMid", "Mittelwert"}, {"LabMin", "Min"},
            {"LabEinY", "Ein 5"},     {"LabAusY", "Aus"},       {"LabEinX", "Einx"},
            {"LabAusX", "Ausx"}};
        for (const auto& [field, text] : labels)
            plans->FieldByName(field)->SetAsString(rtl::Utf8ToAnsi(text));
        plans->Post();
        plans->Close();
        T("MessArt").Refresh();

        id_ = AddRow("skalen", {{"SkalaID", rtl::Variant("P/7")},
                                {"ChargenNr", rtl::Variant("C-9")},
                                {"Datum", rtl::Variant::FromDate(rtl::EncodeDate(2025, 3, 14))},
                                {"PrueferCode", rtl::Variant(1)},
                                {"MessArtCode", rtl::Variant(1)},
                                {"Lieferant", rtl::Variant(rtl::Utf8ToAnsi("Müller GmbH"))},
                                {"Abteilung", rtl::Variant("QS")},
                                {"Beurteilung", rtl::Variant("1")},
                                {"Bemerk", rtl::Variant("Probe aus Los 4")}});
        const rtl::Variant main{static_cast<double>(id_)};
        // Series 1 with three readings; series 2 without any.
        const int first =
            AddRow("StatMat", {{"MainID", main},
                               {"MessungNr", rtl::Variant(1)},
                               {"Max", rtl::Variant(12.5)},
                               {"Mittelwert", rtl::Variant(10.0)},
                               {"Min", rtl::Variant(-7.75)},
                               {"Ein", rtl::Variant(1234567.891)},
                               {"Datum", rtl::Variant::FromDate(rtl::EncodeDate(2025, 3, 14))},
                               {"Zeit", rtl::Variant::FromDate(rtl::EncodeTime(9, 26, 53, 0))}});
        const double readings[] = {12.5, 7.754, 9.745};
        for (int r = 0; r < 3; ++r)
            AddRow("WerteStat", {{"MainID", main},
                                 {"LnrStatMat", rtl::Variant(static_cast<double>(first))},
                                 {"LaufendeNr", rtl::Variant(r + 1)},
                                 {"Haerte", rtl::Variant(readings[r])}});
        AddRow("StatMat", {{"MainID", main},
                           {"MessungNr", rtl::Variant(2)},
                           {"Max", rtl::Variant(0.00004)},
                           // Too many digits for the fixed form: exponent form.
                           {"Mittelwert", rtl::Variant(98765432109.75)},
                           {"Datum", rtl::Variant::FromDate(rtl::EncodeDate(2025, 3, 15))},
                           {"Zeit", rtl::Variant::FromDate(rtl::EncodeTime(14, 5, 0, 0))}});
        RefreshSamples();
        EXPECT_TRUE(T("skalen").Locate("SkalaID", rtl::Variant("P/7"), 0));
        T("StatMat").Refresh();
        T("WerteStat").Refresh();
        // Max, mean, Min and Ein selected; Aus, Einx and Ausx not.
        views_.ExportedCharacteristics = [] {
            return app::ExportedCharacteristics{true, true, true, true, false, false, false};
        };
    }

    std::string Export() {
        std::ostringstream out;
        app::WriteSampleExport(out, {T("skalen"), T("MessArt"), T("StatMat"), T("WerteStat")},
                               app::Views().FMessArt->ExportedCharacteristics());
        return out.str();
    }

    int id_ = 0;
};

TEST_F(SampleTextExport, MatchesTheGoldenFileInGermanNumbers) {
    ExpectGolden(Export(), "sample_export_de.txt");
    EXPECT_EQ(T("StatMat").FieldByName("MessungNr")->AsInteger(), 1) << "first series current";
}

TEST_F(SampleTextExport, MatchesTheGoldenFileInEnglishNumbers) {
    rtl::ScopedFormatSettings english(rtl::FormatSettings::English());
    ExpectGolden(Export(), "sample_export_en.txt");
}

// A reading reads the same in the export as in the grid and the protocol,
// which show the field with the display format of the plan's decimals:
// halves of the last decimal that the double holds a little below the half
// (50.345, 1.005) round up there, and so they do here.
TEST_F(SampleTextExport, ReadingsReadAsTheGridAndTheProtocolShowThem) {
    const double halves[] = {50.345, 0.355, -0.435, 1.005,    9.745, 2.675,  1.115,
                             -1.005, 0.125, -2.5,   1234.565, 0.005, -0.005, 8.675};
    const int lnr = T("StatMat").FieldByName("Lnr")->AsInteger();
    {
        auto readings = Plain("WerteStat");
        readings->Open();
        while (!readings->IsEmpty()) readings->Delete();
        readings->Close();
    }
    int number = 0;
    for (double value : halves)
        AddRow("WerteStat", {{"MainID", rtl::Variant(static_cast<double>(id_))},
                             {"LnrStatMat", rtl::Variant(static_cast<double>(lnr))},
                             {"LaufendeNr", rtl::Variant(++number)},
                             {"Haerte", rtl::Variant(value)}});
    T("WerteStat").Refresh();
    const auto decimals =
        static_cast<std::uint16_t>(T("MessArt").FieldByName("LookScalY1Dec")->AsInteger());
    ASSERT_EQ(decimals, 2);
    auto& haerte = dynamic_cast<db::TNumericField&>(*T("WerteStat").FieldByName("Haerte"));
    haerte.SetDisplayFormat(app::DecimalsFormat(decimals));

    for (const rtl::FormatSettings& numbers :
         {rtl::FormatSettings::German(), rtl::FormatSettings::English()}) {
        rtl::ScopedFormatSettings in_force(numbers);
        // The reading lines: number, two TABs, the value, a TAB.
        std::vector<std::string> exported;
        std::istringstream lines(Export());
        for (std::string line; std::getline(lines, line);) {
            const std::size_t tabs = line.find("\t\t");
            if (tabs != std::string::npos && tabs > 0 && line.find("Nr") == std::string::npos)
                exported.push_back(line.substr(tabs + 2, line.find('\t', tabs + 2) - tabs - 2));
        }
        std::vector<std::string> shown;
        db::TDataSet& readings = T("WerteStat");
        for (readings.First(); !readings.Eof(); readings.Next())
            shown.push_back(haerte.DisplayText());
        ASSERT_EQ(shown.size(), std::size(halves));
        EXPECT_EQ(exported, shown);
        ASSERT_FALSE(exported.empty());
        EXPECT_EQ(exported.front(), std::string("50") + numbers.DecimalSeparator + "35");
    }
}

// The main window's command: the save dialog with the sample's name, the
// export folder kept, the file written; a cancelled dialog changes nothing.
TEST_F(SampleTextExport, TheMainWindowAsksForTheFileAndKeepsItsFolder) {
    setenv("TORVANE_HOME", dir_.path().c_str(), 1);
    auto unset = rtl::OnExit([] { unsetenv("TORVANE_HOME"); });
    app::StationModel station;
    app::TFormStart form(station, app::State());
    const std::filesystem::path folder = dir_.path() / "export";
    std::filesystem::create_directory(folder);
    app::State().ExportDir = (folder / "alt").string();
    app::WriteIniDir1(app::State());

    int asked = 0;
    views_.ChooseSaveFile = [&](const app::SaveFileRequest&) {
        ++asked;
        return std::optional<std::string>();
    };
    form.DatenExportAllClick();
    EXPECT_EQ(asked, 1);
    app::State().ExportDir.clear();
    app::ReadIniDir1(app::State());
    EXPECT_EQ(app::State().ExportDir, (folder / "alt").string());
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    app::SaveFileRequest request;
    const std::string chosen = (folder / "P_7_1.TXT").string();
    views_.ChooseSaveFile = [&](const app::SaveFileRequest& r) {
        request = r;
        return std::optional<std::string>(chosen);
    };
    form.DatenExportAllClick();
    EXPECT_EQ(Utf8(request.Title), "Proben-Nr. als Textdatei speichern");
    EXPECT_EQ(request.Folder, folder.string());
    EXPECT_EQ(request.FileName, "P_7_1");
    EXPECT_EQ(request.DefaultSuffix, "TXT");
    EXPECT_EQ(testing_support::ReadFile(chosen), Golden("sample_export_de.txt"));
    app::ReadIniDir1(app::State());
    EXPECT_EQ(app::State().ExportDir, (folder / "P_7_1").string());

    // A file that cannot be made is reported in the error box; nothing is
    // made and nothing is left open.
    testing_support::RecordingDialogs dialogs;
    views_.ChooseSaveFile = [&](const app::SaveFileRequest&) {
        return std::optional<std::string>((folder / "fehlt" / "x.TXT").string());
    };
    EXPECT_NO_THROW(form.DatenExportAllClick());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, rtl::TMessageKind::Error);
    EXPECT_NE(dialogs.messages[0].text.find("x.TXT"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder / "fehlt"));
    EXPECT_FALSE(app::State().ExportFile.is_open());
}

}  // namespace
