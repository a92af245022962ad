// The firm address and settings window on a temporary program folder: the
// address, protocol titles, logo switch and settings string stored and read
// back by the next start, the positions it does not own untouched; the
// string of a new station; the logo that does not load; the close it refuses.

#include "app/windows/settings/get_address.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <string>

#include "app/base/settings/settings_file.h"
#include "app/testplans/plans/settings_switches.h"
#include "platform/dataset/field.h"
#include "platform/widgets/db_edit.h"
#include "tests/support/app/station_fixture.h"
#include "tests/support/platform/temp_dir.h"

namespace {

using app::TGetAddress;
using testing_support::ShowActive;

// Runs the address window against the station's tables; Reserve and StoreReserve read and post the
// 30-character switch string of SetUpSt.
class GetAddressWindow : public testing_support::StationFixture {
  protected:
    std::string Reserve() { return T("SetUpSt").FieldByName("Reserve")->AsString(); }
    void StoreReserve(const std::string& reserve) {
        T("SetUpSt").Edit();
        T("SetUpSt").FieldByName("Reserve")->SetAsString(reserve);
        T("SetUpSt").Post();
    }
    void Type(ui::TDBEdit& edit, const QString& text) {
        edit.setFocus();
        edit.selectAll();
        // Selecting everything first makes the typed text replace the field's contents instead of
        // adding to them.
        testing_support::TypeText(edit, text);
    }
    // A string with something of its own at every position the window does
    // not write: 9, 10, 11, 14 and 18 to 30.
    static std::string Foreign() {
        std::string reserve(30, '0');
        // Positions are 1-based, so position 9 is index 8; of the foreign positions only 9, 10, 14
        // and the even ones from 18 get '1', so both a kept '0' and a kept '1' are checked.
        for (int position : {9, 10, 14, 18, 20, 22, 24, 26, 28, 30}) reserve[position - 1] = '1';
        return reserve;
    }
};

TEST_F(GetAddressWindow, AddressTitlesLogoAndSwitchesSurviveTheNextStart) {
    // With Korr on, the correction switch shows its stored value; without it the switch reads and
    // stores off.
    app::State().KorrOn = true;
    int switched = 0;
    int reshown = 0;
    // Each hook counts its calls, so closing can be checked to call each exactly once.
    views_.SwitchHints = [&] { ++switched; };
    views_.ReshowSeriesList = [&] { ++reshown; };
    std::string reserve = Foreign();
    for (int position : {2, 3, 6, 12, 16}) reserve[position - 1] = '1';
    StoreReserve(reserve);

    TGetAddress window{model_, app::State()};
    // Prepare reads the stored string into the switches before the window is shown.
    window.Prepare();
    EXPECT_FALSE(window.HintsYN->isChecked());
    EXPECT_FALSE(window.AutoExportYN->isChecked()) << "automatic export is never taken over";
    EXPECT_TRUE(window.MotorYN->isChecked());
    EXPECT_TRUE(window.ShowMax->isChecked());
    EXPECT_TRUE(window.KorrekturYN->isChecked()) << "with the setting Korr on";
    EXPECT_TRUE(window.laborfunktionen->isChecked()) << "its panel is hidden";
    EXPECT_TRUE(window.ResultYN->isChecked());
    EXPECT_FALSE(window.LogoYN->isChecked());

    ShowActive(window);
    EXPECT_EQ(window.windowTitle(), "Firmenanschrift");
    EXPECT_EQ(window.LabelFirma->text(), "Firma");
    EXPECT_EQ(window.LabelTitel->text(), "Protokolltitel");
    EXPECT_EQ(window.BitBtnBack->text(), "Zurück");
    EXPECT_TRUE(window.EditFirma->isVisible());
    EXPECT_TRUE(window.LogoYN->isVisible());
    EXPECT_FALSE(window.GroupBoxSettings->isVisible()) << "the switches keep their stored values";
    EXPECT_FALSE(window.DBEdit1->isVisible());
    // The data file field starts with the standard data file of the program folder.
    EXPECT_EQ(window.Edit1->text().toStdString(), app::State().ExeDir + "Data/standard.zeb");

    Type(*window.EditFirma, QString::fromUtf8("Härteprüfung Süd"));
    Type(*window.EditStadt, QString::fromUtf8("80331 München"));
    Type(*window.DBEditMessprotokollTitel, "Zugversuch");
    Type(*window.DBEdit2, "Los 7");
    // A real click, so the window loads logo.bmp; the switches below are set directly because only
    // their stored values are checked.
    QTest::mouseClick(window.LogoYN, Qt::LeftButton);
    EXPECT_TRUE(window.LogoYN->isChecked());
    EXPECT_TRUE(window.Image1->isVisible()) << "logo.bmp of the program folder";
    window.HintsYN->setChecked(true);
    window.ShowMax->setChecked(false);
    window.LineYN->setChecked(true);
    window.PrintBW->setChecked(true);
    QTest::mouseClick(window.BitBtnBack, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(switched, 1);
    EXPECT_EQ(reshown, 1);
    EXPECT_TRUE(Messages().empty());

    // Reopen reads the tables back, so the checks below see only what was posted.
    Reopen();
    db::TDataSet& setup = T("SetUpSt");
    EXPECT_EQ(Utf8(setup.FieldByName("Firma1")->AsString()), "Härteprüfung Süd");
    EXPECT_EQ(Utf8(setup.FieldByName("Stadt")->AsString()), "80331 München");
    EXPECT_EQ(Utf8(setup.FieldByName("Strasse")->AsString()), "Prüffeldstraße 1")
        << "an address line nobody touched";
    EXPECT_EQ(setup.FieldByName("MessprotokollTitel")->AsString(), "Zugversuch");
    EXPECT_EQ(setup.FieldByName("MessprotokollTitel2")->AsString(), "Los 7");
    std::string expected = Foreign();
    // Besides the kept 3, 12 and 16, position 1 is the hints switch and 17 black-and-white
    // printing; 13 comes out on, as in a new station.
    for (int position : {1, 3, 5, 12, 13, 15, 16, 17}) expected[position - 1] = '1';
    EXPECT_EQ(Reserve(), expected) << "2 written off, 6 switched off, 9-11, 14, 18-30 untouched";

    // The next start reads them back.
    TGetAddress again{model_, app::State()};
    again.Prepare();
    EXPECT_TRUE(again.HintsYN->isChecked());
    EXPECT_TRUE(again.LogoYN->isChecked());
    EXPECT_FALSE(again.ShowMax->isChecked());
    EXPECT_TRUE(again.LineYN->isChecked());
    EXPECT_TRUE(again.PrintBW->isChecked());
    EXPECT_TRUE(again.KorrekturYN->isChecked());
}

TEST_F(GetAddressWindow, ANewStationsStringBecomesThirtyZerosAndTheLaboratorySwitchIsSet) {
    // An empty string and the three characters "110" are both taken for a new station: the '1's of
    // "110" are not read as switches.
    for (const char* stored : {"", "110"}) {
        SCOPED_TRACE(stored);
        StoreReserve(stored);
        TGetAddress window{model_, app::State()};
        window.Prepare();
        EXPECT_EQ(Reserve(), std::string(30, '0')) << "replaced and posted before anything is read";
        for (int position : app::kSettingsWindowPositions) {
            if (position == app::kLaborfunktionen) continue;
            // Every position the window owns reads off, apart from the laboratory switch.
            EXPECT_FALSE(window.SwitchAt(position)->isChecked()) << position;
        }
        EXPECT_TRUE(window.laborfunktionen->isChecked());
        ShowActive(window);
        // accept writes the switches back into the string just reset to zeros.
        window.accept();
        // Without the setting Korr the correction is stored off.
        EXPECT_EQ(Reserve(), "000000000000100000000000000000");
    }
}

TEST_F(GetAddressWindow, ADamagedPositionReadsAsOffAndCorrectionIsStoredOffWithoutKorr) {
    // 17 characters, letters among them (positions 3, 5, 9 and 14).
    StoreReserve("11x1x000x1110x111");
    TGetAddress window{model_, app::State()};
    window.Prepare();
    EXPECT_TRUE(window.HintsYN->isChecked());
    EXPECT_FALSE(window.MotorYN->isChecked()) << "position 3 holds a letter";
    EXPECT_TRUE(window.AutoZipYN->isChecked());
    EXPECT_FALSE(window.LogoYN->isChecked());
    EXPECT_FALSE(window.KorrekturYN->isChecked()) << "the setting Korr is off";
    EXPECT_TRUE(window.PrintBW->isChecked()) << "position 17, the last one stored";
    ShowActive(window);
    window.accept();
    // Written in full; the letters at 9 and 14 are not the window's to change.
    EXPECT_EQ(Reserve(), "10010000x1101x111" + std::string(13, '0'));
}

TEST_F(GetAddressWindow, ALogoThatDoesNotLoadIsReportedAndSwitchedOff) {
    // Without logo.bmp in the program folder the logo cannot load.
    std::filesystem::remove(dir_.path() / "logo.bmp");
    StoreReserve(std::string(30, '0'));
    TGetAddress window{model_, app::State()};
    window.Prepare();
    ShowActive(window);
    QTest::mouseClick(window.LogoYN, Qt::LeftButton);
    EXPECT_FALSE(window.LogoYN->isChecked());
    EXPECT_FALSE(window.Image1->isVisible());
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Utf8(Messages()[0]), "Das Logo (logo.bmp) kann nicht geladen werden.");
    // Read before accept: after the refused load the logo position still holds '0'.
    EXPECT_EQ(Reserve()[app::kLogoYN - 1], '0');
    window.accept();
}

TEST_F(GetAddressWindow, WithTheZipArchiveOnItWillNotCloseWithoutADataFile) {
    std::string reserve(30, '0');
    // The constant is a 1-based position, hence the minus one.
    reserve[app::kAutoZipYN - 1] = '1';
    StoreReserve(reserve);
    TGetAddress window{model_, app::State()};
    window.Prepare();
    ShowActive(window);
    window.Edit1->clear();
    QTest::mouseClick(window.BitBtnBack, Qt::LeftButton);
    // With the zip archive on and no data file, the back button shows one message and leaves the
    // window open.
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Utf8(Messages()[0]), "Bitte zuerst eine Datendatei angeben.");

    const std::string data_file = app::State().ExeDir + "Data/standard.zeb";
    window.Edit1->setText(QString::fromStdString(data_file));
    // Escape now closes the window, as a data file is given.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    app::State().DataFile.clear();
    // DataFile is emptied first, so the value read back can only come from the stored settings.
    app::ReadIniDataDir(app::State());
    EXPECT_EQ(app::State().DataFile, data_file) << "the data file is kept in the settings";
}

}  // namespace
