// What the tester sees of the program as it starts: a failure inside a
// window event shows the program's own error box, a data file opened from
// the menu after a failed one lets the program work again, and the windows
// the program places stay within reach (wholly on the screen, below the main
// menu; a minimised window comes back from its menu command).

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/base/data/data_module.h"
#include "app/base/state/app_state.h"
#include "app/testplans/plans/settings_switches.h"
#include "app/windows/dialogs/program_messages.h"
#include "app/windows/main/form_start.h"
#include "app/windows/maintenance/data_file_opener.h"
#include "app/windows/samples/new_sample_dialog.h"
#include "app/windows/samples/sample_header.h"
#include "app/windows/samples/sample_list.h"
#include "app/windows/samples/sample_selection.h"
#include "app/windows/series/series_list.h"
#include "app/windows/settings/com_dev_form.h"
#include "app/windows/settings/get_address.h"
#include "app/windows/settings/sensor_form.h"
#include "platform/dataset/field.h"
#include "platform/rtl/codec.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/message_service.h"
#include "tests/app/program/program_fixture.h"
#include "tests/app/road/window_script.h"
#include "tests/support/app/program_folder.h"
#include "tests/support/engine/full_disk_file_system.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FileTable;

class ProgramReach : public testing_support::ProgramFixture {
  protected:
    // The program's own boxes show; the script finds and closes them.
    ProgramReach() {
        dialogs.shown_by = &boxes_;
        script_.Leave("PasswordDlg");
    }
    // The program ends while its boxes still show; they end before the
    // fixture's recorder.
    ~ProgramReach() override {
        program.reset();
        dialogs.shown_by = nullptr;
    }

    // The next error box the program shows: its text kept, closed with its
    // OK button as a tester closes it.
    void CloseNextBox(std::string& text, const std::string& picture = {}) {
        script_.On(ui::kMessageBoxName, [this, &text, picture](QDialog& shown) {
            auto& box = static_cast<QMessageBox&>(shown);
            text = box.text().toStdString();
            if (!picture.empty()) pictures_.Take(box, picture);
            QAbstractButton* ok = box.button(QMessageBox::Ok);
            ASSERT_NE(ok, nullptr);
            QTest::mouseClick(ok, Qt::LeftButton);
        });
    }

    static int SampleCount() {
        db::TDataSet& samples = app::DM->Table("skalen");
        int count = 0;
        for (samples.First(); !samples.Eof(); samples.Next()) ++count;
        return count;
    }

    app::ProgramMessageBoxes boxes_{state.state()};
    testing_support::WindowScript script_;
    testing_support::RoadPictures pictures_;
};

TEST_F(ProgramReach, ANewSampleOnAFullDiskShowsTheStationsMessageInTheErrorBox) {
    // The disk the data file lies on runs full: the new sample's commit
    // cannot write its journal.
    testing_support::FullDiskFileSystem disk;
    zeb::TZEBEnvironment environment(zeb::DefaultEnvironment().GetClock(),
                                     zeb::DefaultEnvironment().GetSleeper(),
                                     zeb::DefaultEnvironment().GetRandom(), disk);
    data_file_environment = &environment;
    StartLoggedIn();
    ASSERT_NE(app::FormStart, nullptr);

    std::string box_text;
    bool open_after_box = false;
    script_.On("FormDialogNew", [&](QDialog& shown) {
        auto& dialog = static_cast<app::TFormDialogNew&>(shown);
        QTest::keyClicks(dialog.Edit1, QStringLiteral("R-1"));
        pictures_.Take(dialog, "new_sample_over_header");
        CloseNextBox(box_text, "error_box");
        disk.Fill(testing_support::FullDisk::NoGrowth);
        QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
        disk.Fill(testing_support::FullDisk::Room);
        // The sample was not made: the dialog stays for another number or
        // for Cancel.
        open_after_box = dialog.isVisible();
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    app::FormStart->Neu1->trigger();
    Settle();

    EXPECT_TRUE(open_after_box);
    ASSERT_FALSE(box_text.empty()) << "the failure showed nothing";
    // The station's words, in the tester's language, naming the file, as the
    // message service was handed them.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, rtl::TMessageKind::Error);
    EXPECT_EQ(box_text,
              QString::fromStdU16String(rtl::AnsiToWide(dialogs.messages[0].text)).toStdString());
    EXPECT_EQ(box_text.rfind("Der Datentr\xc3\xa4ger ist voll", 0), 0u) << box_text;
    EXPECT_NE(box_text.find(DataFile()), std::string::npos) << box_text;
    EXPECT_EQ(SampleCount(), 0);
    Exit();
}

TEST_F(ProgramReach, ADataFileOpenedFromTheMenuAfterAFailedOneLetsTheProgramWorkAgain) {
    // The open dialog answers the damaged file first, then the good one.
    const std::string good = File("Data/kept.zeb");
    const std::string damaged = File("Data/damaged.zeb");
    testing_support::WriteFile(damaged, std::string(4096, 'x'));
    std::deque<std::string> answers = {damaged, good};
    StartLoggedIn();
    ASSERT_NE(app::FormStart, nullptr);
    app::TFormStart& main = *app::FormStart;
    app::FDBProjekt->OpenDB = [&answers](const app::FileChoice&) -> std::optional<std::string> {
        if (answers.empty()) return std::nullopt;
        std::string next = answers.front();
        answers.pop_front();
        return next;
    };
    // The file in use goes away (moved to another name), so the failed open
    // cannot fall back on it.
    fs::rename(DataFile(), good);

    std::string failure;
    CloseNextBox(failure);
    // With no data file open, the windows that show the sample and its
    // series fail and say so; each box is closed.
    for (int i = 0; i < 8; ++i) script_.On(ui::kMessageBoxName, [](QDialog& box) { box.accept(); });
    script_.Optional(ui::kMessageBoxName);
    // No tester can be picked without the data file: the log-in's OK.
    log_in.answers.push_back(
        [](app::TPasswordDlg& dialog) { QTest::mouseClick(dialog.dxButton1, Qt::LeftButton); });
    main.DBOpen1->trigger();
    Settle();
    ASSERT_FALSE(failure.empty());
    ASSERT_NE(app::State().NoDatabase, 0);

    // The repaint step renews the firm's colours; while the flag stays set
    // it does nothing.
    const auto colour = app::State().ColorForm;
    app::State().ColorForm = 0;

    log_in.answers.push_back(testing_support::ClickTester(0));
    main.DBOpen1->trigger();
    Settle();
    EXPECT_EQ(app::State().NoDatabase, 0);
    EXPECT_EQ(app::State().DataFile, good);
    EXPECT_EQ(app::FormStart->windowTitle().toStdString().find("damaged"), std::string::npos);
    main.repaint();
    EXPECT_TRUE(WaitFor([colour] { return app::State().ColorForm == colour; }));
    Exit();
}

TEST_F(ProgramReach, ATextTheFieldRefusesShowsOneErrorBoxEachTimeAndTheCorrectedValueIsStored) {
    StartLoggedIn();
    ASSERT_NE(app::FormStart, nullptr);
    // Every box is read and closed with its OK button; a second one for the
    // one refused text is the fault.
    std::vector<std::string> boxes;
    for (int i = 0; i < 6; ++i) {
        script_.On(ui::kMessageBoxName, [&boxes](QDialog& shown) {
            auto& box = static_cast<QMessageBox&>(shown);
            boxes.push_back(box.text().toStdString());
            QAbstractButton* ok = box.button(QMessageBox::Ok);
            ASSERT_NE(ok, nullptr);
            QTest::mouseClick(ok, Qt::LeftButton);
        });
    }
    script_.Optional(ui::kMessageBoxName);

    std::size_t boxes_after_refusal = 0;
    std::size_t boxes_after_escape = 0;
    bool open_after_box = false;
    bool open_after_escape = false;
    script_.On("FormSensor", [&](QDialog& shown) {
        auto& sensor = static_cast<app::TFormSensor&>(shown);
        // The sensor's maximum typed as a word, then back: the window stores
        // the row, and the field refuses the text.
        QTest::mouseClick(sensor.EditStrasse, Qt::LeftButton);
        QTest::keyClick(sensor.EditStrasse, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(sensor.EditStrasse, QStringLiteral("abc"));
        QTest::mouseClick(sensor.BtBack, Qt::LeftButton);
        Settle();
        boxes_after_refusal = boxes.size();
        open_after_box = sensor.isVisible();
        // Esc closes the window, which writes the sensor: refused once more,
        // and the window stays rather than leave the row with the text.
        QTest::keyClick(sensor.EditStrasse, Qt::Key_Escape);
        Settle();
        boxes_after_escape = boxes.size();
        open_after_escape = sensor.isVisible();
        // The tester corrects the number in the same edit and goes back.
        QTest::mouseClick(sensor.EditStrasse, Qt::LeftButton);
        QTest::keyClick(sensor.EditStrasse, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(sensor.EditStrasse, QStringLiteral("1200"));
        QTest::mouseClick(sensor.BtBack, Qt::LeftButton);
        Settle();
        if (sensor.isVisible()) {
            ADD_FAILURE() << "the sensor window stays after the corrected value";
            sensor.reject();
        }
    });
    script_.On("FormComDev", [this](QDialog& shown) {
        auto& interface = static_cast<app::TFormComDev&>(shown);
        // The sensor box's pop-up command.
        interface.Sensoreinstellungen1->trigger();
        Settle();
        QTest::mouseClick(interface.BtBack, Qt::LeftButton);
        Settle();
        if (interface.isVisible()) {
            ADD_FAILURE() << "the interface window stays after its back button";
            interface.reject();
        }
    });
    app::FormStart->Schnittstelle1->trigger();
    Settle();

    std::string shown;
    for (const std::string& text : boxes) shown += "\n  " + text;
    EXPECT_EQ(boxes_after_refusal, 1u) << "boxes:" << shown;
    EXPECT_EQ(boxes_after_escape, 2u) << "boxes:" << shown;
    // Nothing is refused after the correction, in the sensor window or in
    // the interface window that looks the sensor up.
    EXPECT_EQ(boxes.size(), 2u) << "boxes:" << shown;
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes[0].find("'abc' is not a valid floating point value"), std::string::npos)
        << boxes[0];
    EXPECT_TRUE(open_after_box) << "the window closed over a text it could not store";
    EXPECT_TRUE(open_after_escape) << "the window closed over a text it could not store";
    Exit();
    FileTable sensors(DataFile(), "Sensor");
    EXPECT_EQ(sensors->FieldByName("Max. Wert")->AsFloat(), 1200.0);
}

// The frame of a window: its title bar and borders, where the platform has
// them.
QRect FrameOf(const QWidget& window) {
    return window.frameGeometry();
}

TEST_F(ProgramReach, EveryPlacedWindowLiesOnTheScreenBelowTheMainMenu) {
    // Positions kept from another screen: far off to the right and below,
    // above the top edge, larger than the screen.
    testing_support::WriteFile(File("userforms.ini"),
                               "[ST]\r\nLeft=-40\r\nTop=-25\r\nWidth=700\r\nHeight=220\r\n"
                               "[AM]\r\nLeft=1500\r\nTop=1400\r\nWidth=900\r\nHeight=3000\r\n");
    StartLoggedIn();
    ASSERT_NE(app::FormStart, nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QMenuBar& menu = *app::FormStart->menuBar();
    const int menu_bottom = menu.mapToGlobal(QPoint(0, menu.height())).y();
    ASSERT_TRUE(WaitFor([] { return app::FHeadText != nullptr && app::FHeadText->isVisible(); }));
    Settle();
    pictures_.Take(*app::FormStart, "placed_windows");

    std::vector<QWidget*> placed = {app::FHeadText, app::FAuflistMessungen,
                                    app::FormAuflistfenster};
    for (QWidget* window : placed) {
        ASSERT_NE(window, nullptr);
        SCOPED_TRACE(window->objectName().toStdString());
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(screen.contains(FrameOf(*window))) << "frame off the screen";
        EXPECT_GE(FrameOf(*window).top(), menu_bottom) << "covers the main menu";
    }
    Exit();
}

TEST_F(ProgramReach, AMinimisedListComesBackFromItsMenuCommand) {
    StartLoggedIn();
    ASSERT_NE(app::FormStart, nullptr);
    app::TFormStart& main = *app::FormStart;
    struct Case {
        QWidget* window;
        QAction* command;
    };
    for (const Case& c : {Case{app::FormAuflistfenster, main.Liste1},
                          Case{app::FAuflistMessungen, main.ShowWerte1}}) {
        SCOPED_TRACE(c.window->objectName().toStdString());
        ASSERT_TRUE(c.window->isVisible());
        c.window->showMinimized();
        Settle();
        c.command->trigger();
        Settle();
        EXPECT_TRUE(c.window->isVisible());
        EXPECT_FALSE(c.window->isMinimized());
        // The command still closes a window that shows.
        c.command->trigger();
        Settle();
        EXPECT_FALSE(c.window->isVisible());
        c.command->trigger();
        Settle();
        EXPECT_TRUE(c.window->isVisible());
    }
    Exit();
}

TEST_F(ProgramReach, QtsOwnPrintDialogsSpeakTheProgramsGerman) {
    StartLoggedIn();
    ASSERT_NE(app::FormStart, nullptr);
    ASSERT_EQ(app::State().LanguageLetter, "d");
    // The list of the selection, printed: the preview's print command opens
    // the print dialog (or, without a printer, the dialog that prints to a
    // PDF file).
    std::string title;
    std::vector<std::string> buttons;
    auto answer_print = [&](QDialog& dialog) {
        title = dialog.windowTitle().toStdString();
        for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
            if (button->isVisible() && !button->text().isEmpty())
                buttons.push_back(button->text().toStdString());
        pictures_.Take(dialog, "print_dialog");
        dialog.reject();
    };
    script_.On("QPrintDialog", answer_print);
    script_.On("QFileDialog", answer_print);
    script_.On("QPrintPreviewDialog", [](QDialog& preview) {
        QAction* print = nullptr;
        for (QAction* action : preview.findChildren<QAction*>())
            if (action->text() == "Drucken" || action->text() == "Print") print = action;
        ASSERT_NE(print, nullptr);
        EXPECT_EQ(print->text().toStdString(), "Drucken");
        print->trigger();
        preview.reject();
    });
    script_.On("FormAuswahl", [](QDialog& shown) {
        auto& selection = static_cast<app::TFormAuswahl&>(shown);
        QTest::mouseClick(selection.ToolButton4, Qt::LeftButton);
        selection.reject();
    });
    // Only one of the two print dialogs shows.
    script_.Optional("QPrintDialog");
    script_.Optional("QFileDialog");
    app::FormStart->Suche1->trigger();
    Settle();
    ASSERT_FALSE(title.empty()) << "no print dialog";
    EXPECT_TRUE(title == "Drucken" || title == "PDF exportieren") << title;
    for (const std::string& button : buttons) {
        EXPECT_NE(button, "Cancel");
        EXPECT_NE(button, "Print");
        EXPECT_NE(button, "Save");
    }
    Exit();
}

}  // namespace
