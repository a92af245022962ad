// The program started offscreen in a program folder of its own: the main
// window's caption and menus in both languages, the log-in, the tester's
// choice kept in the station file, the settings file written at the end
// (and the sections of maximised windows left alone), the start without a
// data file with a scripted open dialog, and a damaged data file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/schema/schema.h"
#include "app/base/state/helpers.h"
#include "app/instruments/run/measurement_run.h"
#include "app/windows/graph/graph_window.h"
#include "app/windows/maintenance/data_file_opener.h"
#include "app/windows/readings/form_messwerte.h"
#include "app/windows/run/run_window.h"
#include "app/windows/samples/sample_header.h"
#include "app/windows/samples/sample_list.h"
#include "app/windows/series/series_list.h"
#include "app/windows/views/value_editor_view.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/codec.h"
#include "platform/rtl/exceptions.h"
#include "platform/widgets/qt_text.h"
#include "tests/app/program/program_fixture.h"
#include "tests/support/platform/obey_file_permissions.h"

namespace {

namespace fs = std::filesystem;
using app::State;
using testing_support::ClickTester;
using testing_support::FileTable;
using testing_support::WriteFile;

struct MenuCaptions {
    std::string Datei1, Einstellungen, Prfplan1, DBOpen1, Beenden1, Suche1, Neu1;
};

MenuCaptions CaptionsNow() {
    const app::TFormStart& main = *app::FormStart;
    return {ui::FromQString(main.Datei1->title()),   ui::FromQString(main.Einstellungen->title()),
            ui::FromQString(main.Prfplan1->title()), ui::FromQString(main.DBOpen1->text()),
            ui::FromQString(main.Beenden1->text()),  ui::FromQString(main.Suche1->text()),
            ui::FromQString(main.Neu1->text())};
}

void ExpectCaptions(const MenuCaptions& expected) {
    const MenuCaptions shown = CaptionsNow();
    EXPECT_EQ(shown.Datei1, expected.Datei1);
    EXPECT_EQ(shown.Einstellungen, expected.Einstellungen);
    EXPECT_EQ(shown.Prfplan1, expected.Prfplan1);
    EXPECT_EQ(shown.DBOpen1, expected.DBOpen1);
    EXPECT_EQ(shown.Beenden1, expected.Beenden1);
    EXPECT_EQ(shown.Suche1, expected.Suche1);
    EXPECT_EQ(shown.Neu1, expected.Neu1);
}

// The menu captions of the authored dictionary and field captions.
const MenuCaptions kGerman = {"Datei",
                              "Einstellungen",
                              rtl::Utf8ToAnsi("Prüfplan"),
                              rtl::Utf8ToAnsi("Datendatei öffnen"),
                              "Beenden",
                              "Suche",
                              "Proben-Nr."};
const MenuCaptions kEnglish = {"File", "Settings", "Test plan", "Open data file",
                               "Exit", "Search",   "Sample no."};

class StartUp : public testing_support::ProgramFixture {
  protected:
    void AddTester(const std::string& name) {
        FileTable testers(DataFile(), "PRUEFER");
        testers->Append();
        testers->FieldByName("Pruefer")->SetAsString(name);
        testers->FieldByName("Level")->SetAsInteger(1);
        testers->Post();
    }
};

TEST_F(StartUp, LogsInOnceKeepsTheChoiceAndWritesTheSettingsAtExit) {
    AddTester("Zweiter");
    // A header smaller than it may be: the exit writes its minimum size.
    WriteFile(File("userforms.ini"), "[ST]\r\nHeight=150\r\nTop=20\r\nWidth=500\r\nLeft=30\r\n");
    log_in.answers.push_back(ClickTester(1));  // "Prüfer", "Zweiter"
    Start();
    ASSERT_TRUE(WaitFor([] { return !State().PrueferName.empty(); }));
    Settle();

    EXPECT_EQ(log_in.shown, 1);
    EXPECT_EQ(State().PrueferName, "Zweiter");
    EXPECT_EQ(State().NoDatabase, 0);
    EXPECT_GE(app::FormStart->ActivationCount(), 1);
    const std::string data_file = rtl::Utf8ToAnsi(DataFile());
    EXPECT_EQ(ui::FromQString(app::FormStart->windowTitle()),
              State().FirmName +
                  " VelmoraL  18.2L * Datendatei: " + data_file.substr(0, data_file.size() - 4));
    EXPECT_EQ(ui::FromQString(app::FormStart->Operator1->text()), "Zweiter     ");
    ExpectCaptions(kGerman);
    for (QWidget* window :
         {static_cast<QWidget*>(app::FAuflistMessungen),
          static_cast<QWidget*>(app::FormAuflistfenster), static_cast<QWidget*>(app::FormMain)})
        EXPECT_TRUE(window->isVisible()) << window->objectName().toStdString();
    EXPECT_EQ(ui::FromQString(app::FAuflistMessungen->windowTitle()), "Messreihen");

    // Another activation (after any modal window) loads the settings but
    // leaves the log-in alone while a tester is logged in.
    app::FormStart->FormActivate();
    Settle();
    EXPECT_EQ(log_in.shown, 1);

    app::FormStart->English1Click();
    ExpectCaptions(kEnglish);
    EXPECT_EQ(ui::FromQString(app::FAuflistMessungen->windowTitle()), "Measurement series");

    Exit();
    EXPECT_TRUE(ended);
    EXPECT_EQ(log_in.shown, 1);
    // The choice was posted: the next start opens on this tester.
    FileTable setup(File("stdat/stsys.zeb"), "SetUpSt");
    EXPECT_EQ(setup->FieldByName("ActiveUserCode")->AsInteger(), 2);
    EXPECT_EQ(setup->FieldByName("ActiveUserName")->AsString(), "Zweiter");
    // Every section of the exit, and the sample list's from its destruction.
    for (const char* section : {"AM", "Mes", "CT", "ST", "Ma", "CH", "AF"})
        EXPECT_NE(Ini(section, "Left"), "<none>") << section;
    EXPECT_EQ(Ini("ST", "Width"), "600");
    EXPECT_EQ(Ini("ST", "Height"), "200");
    // The large value field of the series list is at least 56 pixels high.
    EXPECT_EQ(Ini("AM", "Label"), "56");
    EXPECT_EQ(Ini("Ma", "Y2"), "0");
    EXPECT_EQ(Ini("Settings", "LogFile"), "0");
    EXPECT_EQ(Ini("Settings", "Korr"), "0");
    EXPECT_EQ(Ini("LastDir", "Language"), "2");
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"RegisterHotKey 1 1 9", "TaskBar on",
                                                     "UnregisterHotKey 1"}));
}

TEST_F(StartUp, LeavesTheSectionsOfMaximisedWindowsAndStartsInTheKeptLanguage) {
    const std::string sections =
        "[LastDir]\r\nLanguage=2\r\nLastLanguage=2\r\n\r\n"
        "[AM]\r\nHeight=401\r\nTop=302\r\nWidth=503\r\nLeft=4\r\n"
        "Label=41\r\nLabel2=42\r\nLabel3=43\r\n\r\n"
        "[Ma]\r\nHeight=399\r\nTop=47\r\nWidth=488\r\nLeft=643\r\nX=7\r\nY1=8\r\nY2=9\r\n\r\n"
        "[AF]\r\nHeight=443\r\nTop=74\r\nWidth=365\r\nLeft=405\r\n\r\n"
        "[CH]\r\nHeight=645\r\nTop=74\r\nWidth=365\r\nLeft=647\r\n";
    WriteFile(File("userforms.ini"), sections);
    StartLoggedIn();
    ExpectCaptions(kEnglish);

    app::FAuflistMessungen->showMaximized();
    app::FormMain->showMaximized();
    app::FormAuflistfenster->showMaximized();
    Settle();
    Exit();

    const std::pair<const char*, const char*> series_list[] = {
        {"Height", "401"}, {"Top", "302"},   {"Width", "503"}, {"Left", "4"},
        {"Label", "41"},   {"Label2", "42"}, {"Label3", "43"}};
    for (const auto& [key, value] : series_list) EXPECT_EQ(Ini("AM", key), value) << key;
    EXPECT_EQ(Ini("Ma", "Width"), "488");
    EXPECT_EQ(Ini("Ma", "X"), "7");
    EXPECT_EQ(Ini("AF", "Left"), "405");
    // The windows that are not maximised are written as they stand.
    EXPECT_EQ(Ini("CH", "Height"), "645");
    EXPECT_NE(Ini("Mes", "Left"), "<none>");
    EXPECT_NE(Ini("ST", "Left"), "<none>");
}

TEST_F(StartUp, TheSampleBeingEditedIsStoredAtExit) {
    {
        FileTable samples(DataFile(), "skalen");
        samples->Append();
        samples->FieldByName("SkalaID")->SetAsString("P-1");
        samples->Post();
    }
    StartLoggedIn();
    zeb::TZEBTable& samples = app::DM->Table("skalen");
    ASSERT_FALSE(samples.IsEmpty());
    samples.Edit();
    samples.FieldByName("ChargenNr")->SetAsString("C-7");
    Exit();
    EXPECT_TRUE(dialogs.messages.empty());
    FileTable stored(DataFile(), "skalen");
    EXPECT_EQ(stored->FieldByName("ChargenNr")->AsString(), "C-7");
}

// ---- Without a usable data file --------------------------------------------------------------

struct Chooser {
    std::vector<app::FileChoice> asked;
    std::vector<std::optional<std::string>> answers;

    app::FileChooser Script() {
        return [this](const app::FileChoice& choice) -> std::optional<std::string> {
            asked.push_back(choice);
            if (asked.size() > answers.size()) return std::nullopt;
            return answers[asked.size() - 1];
        };
    }
};

class NoDataFile : public StartUp, public ::testing::WithParamInterface<int> {};

TEST_P(NoDataFile, CancelledChoiceEndsTheProgramWithTheMessageOfItsLanguage) {
    const int language = GetParam();
    WriteFile(File("userforms.ini"), "[LastDir]\r\nLanguage=" + std::to_string(language) + "\r\n");
    fs::remove(DataFile());
    Chooser chooser;
    Start(chooser.Script());
    ASSERT_TRUE(WaitFor([this] { return ended; }));

    ASSERT_EQ(chooser.asked.size(), 1u);
    // The program folder holds "Data/"; the dialog asks for "data".
    EXPECT_EQ(chooser.asked[0].StartFolder, dir.path().string() + "/Data/");
    EXPECT_EQ(chooser.asked[0].Filter, "Quendril Database|*.zeb");
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0].kind, rtl::TMessageKind::Warning);
    EXPECT_EQ(dialogs.messages[0].text, app::NoDatabaseText(language));
    EXPECT_EQ(dialogs.messages[1].kind, rtl::TMessageKind::Error);
    EXPECT_EQ(dialogs.messages[1].text, app::NoDataFileClosingText(language));
    EXPECT_EQ(log_in.shown, 0);
    EXPECT_NE(State().Terminating, 0);
    Exit();
    // The closing steps ran: the settings are written as on every exit, the
    // sections in their order, the sample list's at its destruction.
    const std::string written = testing_support::ReadFile(File("userforms.ini"));
    std::size_t last = 0;
    for (const char* section :
         {"[LastDir]", "[AM]", "[Mes]", "[CT]", "[ST]", "[Ma]", "[CH]", "[Settings]", "[AF]"}) {
        const std::size_t at = written.find(section);
        ASSERT_NE(at, std::string::npos) << section;
        EXPECT_GE(at, last) << section;
        last = at;
    }
    EXPECT_FALSE(fs::exists(DataFile()));
}

INSTANTIATE_TEST_SUITE_P(Languages, NoDataFile, ::testing::Values(1, 2));

// Counts the settings loads of the activation.
class CountingSettings final : public app::SettingsWindowView {
  public:
    void Prepare() override { ++prepared; }
    int prepared = 0;
};

TEST_F(StartUp, AChosenDataFileIsOpenedAndTheStartGoesOnToTheLogIn) {
    const std::string chosen = File("elsewhere/mine.zeb");
    fs::create_directories(dir.path() / "elsewhere");
    fs::rename(DataFile(), chosen);
    Chooser chooser;
    chooser.answers = {chosen};
    CountingSettings settings;
    log_in.answers.push_back(ClickTester(0));
    Start(chooser.Script(), [&] { app::Views().GetAddress = &settings; });
    ASSERT_TRUE(WaitFor([] { return !State().PrueferName.empty(); }));
    Settle();

    EXPECT_EQ(chooser.asked.size(), 1u);
    EXPECT_EQ(State().NoDatabase, 0);
    EXPECT_GE(settings.prepared, 1);
    EXPECT_EQ(log_in.shown, 1);
    EXPECT_EQ(State().PrueferName, rtl::Utf8ToAnsi("Prüfer"));
    EXPECT_EQ(State().DataFile, chosen);
    EXPECT_EQ(Ini("LastDir", "DataDir"), chosen);
    EXPECT_EQ(app::DM->Table("GERLIST").Filter(), app::schema::kDeviceListFilter);
    const std::string caption = ui::FromQString(app::FormStart->windowTitle());
    EXPECT_EQ(caption.substr(caption.size() - (chosen.size() - 4)),
              chosen.substr(0, chosen.size() - 4));
    Exit();
}

TEST_F(StartUp, ADamagedDataFileLeavesTheProgramWithoutDataAndTheFileAsItWas) {
    std::string damaged = testing_support::ReadFile(DataFile());
    ASSERT_GT(damaged.size(), 4096u);
    for (std::size_t i = 0; i < 512; ++i) damaged[i] = static_cast<char>(0xA5 ^ i);
    damaged.resize(damaged.size() / 2);
    WriteFile(DataFile(), damaged);
    // The damaged file chosen again is refused again; then the dialog is
    // cancelled.
    Chooser chooser;
    chooser.answers = {DataFile()};
    Start(chooser.Script());
    ASSERT_TRUE(WaitFor([this] { return ended; }));

    EXPECT_EQ(chooser.asked.size(), 2u);
    ASSERT_EQ(dialogs.messages.size(), 3u);
    // Named as damaged at the start and when chosen again.
    const std::string damaged_text = rtl::Utf8ToAnsi("Die Datei ist beschädigt:\n\n") + DataFile();
    EXPECT_EQ(dialogs.messages[0].text.rfind(damaged_text, 0), 0u) << dialogs.messages[0].text;
    EXPECT_EQ(dialogs.messages[1].kind, rtl::TMessageKind::Error);
    EXPECT_EQ(dialogs.messages[1].text.rfind(damaged_text, 0), 0u) << dialogs.messages[1].text;
    EXPECT_EQ(dialogs.messages[2].text, app::NoDataFileClosingText(1));
    EXPECT_NE(State().NoDatabase, 0);
    EXPECT_EQ(log_in.shown, 0);
    Exit();
    EXPECT_EQ(testing_support::ReadFile(DataFile()), damaged);
}

// How the coming up may go under a window manager: the main window's
// activation swallowed, an activation before the window was shown, or a
// step of the showing that fails.
enum class StartCourse { NoActivation, ActivationFirst, FailingShowStep };

// The working windows' value editor whose set-up fails.
class FailingValueEditor final : public app::ValueEditorView {
  public:
    void setUpFrame() override { throw rtl::Exception("the frame cannot be set up"); }
};

// Swallows every activation of the window it watches.
class NoActivation final : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        return event->type() == QEvent::WindowActivate;
    }
};

class LogInAtStart : public StartUp, public ::testing::WithParamInterface<StartCourse> {};

TEST_P(LogInAtStart, EveryStartShowsTheLogInAndRunsWithTheChosenTester) {
    FailingValueEditor failing;
    NoActivation swallow;
    log_in.answers.push_back(ClickTester(0));
    Start({}, [&] {
        switch (GetParam()) {
            case StartCourse::NoActivation:
                app::FormStart->installEventFilter(&swallow);
                break;
            case StartCourse::ActivationFirst: {
                QEvent activation(QEvent::WindowActivate);
                QApplication::sendEvent(app::FormStart, &activation);
                break;
            }
            case StartCourse::FailingShowStep:
                app::Views().FormMesswerte = &failing;
                break;
        }
    });
    ASSERT_TRUE(WaitFor([] { return !State().PrueferName.empty(); }));
    Settle();
    EXPECT_EQ(log_in.shown, 1);
    EXPECT_EQ(State().PrueferName, rtl::Utf8ToAnsi("Prüfer"));
    // The showing went on past the failing step: the working windows are up.
    for (QWidget* window :
         {static_cast<QWidget*>(app::FAuflistMessungen), static_cast<QWidget*>(app::FormMain),
          static_cast<QWidget*>(app::FHeadText)})
        EXPECT_TRUE(window->isVisible()) << window->objectName().toStdString();
    if (GetParam() == StartCourse::FailingShowStep) {
        ASSERT_EQ(dialogs.Texts(rtl::TMessageKind::Error).size(), 1u);
        EXPECT_NE(dialogs.Texts(rtl::TMessageKind::Error)[0].find("cannot be set up"),
                  std::string::npos);
    } else {
        EXPECT_TRUE(dialogs.messages.empty());
    }
    app::FormStart->removeEventFilter(&swallow);
    app::Views().FormMesswerte = app::FormMesswerte;
    Exit();
}

INSTANTIATE_TEST_SUITE_P(Courses, LogInAtStart,
                         ::testing::Values(StartCourse::NoActivation, StartCourse::ActivationFirst,
                                           StartCourse::FailingShowStep));

TEST_F(StartUp, NothingIsMeasuredWithoutATester) {
    StartLoggedIn();
    const int series = app::DM->Table("StatMat").RecordCount();
    // However the program came to run without a tester, START asks for one
    // first; left without one, nothing starts.
    State().PrueferName.clear();
    log_in.answers.push_back(testing_support::PressKey(Qt::Key_Escape));
    QTest::mouseClick(app::FAuflistMessungen->LMDButtonStart, Qt::LeftButton);
    EXPECT_EQ(log_in.shown, 2);
    EXPECT_TRUE(State().PrueferName.empty());
    EXPECT_FALSE(app::FormComTest->Run()->MeasurementStarted());
    EXPECT_EQ(app::DM->Table("StatMat").RecordCount(), series);
    EXPECT_TRUE(app::FAuflistMessungen->isEnabled());
    // Nor does the program stay so: the log-in comes back by itself.
    log_in.answers.push_back(ClickTester(0));
    ASSERT_TRUE(WaitFor([] { return !State().PrueferName.empty(); }));
    EXPECT_EQ(log_in.shown, 3);
    Exit();
}

TEST_F(StartUp, ANewSeriesIsStampedOnlyWhileTheProgramsRunHasAStartGoing) {
    StartLoggedIn();
    app::TMeasurementRun& run = *app::FormComTest->Run();
    zeb::TZEBTable& series = app::DM->Table("StatMat");
    for (bool started : {false, true}) {
        SCOPED_TRACE(started ? "a START goes" : "no START");
        run.MarkStarted(started);
        series.Append();
        EXPECT_EQ(series.FieldByName("Zeit")->IsNull(), !started);
        series.Cancel();
    }
    run.MarkStarted(false);
    Exit();
}

TEST_F(StartUp, TheValueEditorOpensAt550PixelsWideAndKeepsThatWidth) {
    StartLoggedIn();
    // Opened from the graph window as a tester does, in German; looked at
    // once it is up, then left with Esc.
    int width = 0;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(WaitFor([] { return app::FormMesswerte->isVisible(); }));
        Settle();
        width = app::FormMesswerte->width();
        QTest::keyClick(app::FormMesswerte, Qt::Key_Escape);
    });
    QTest::mouseClick(app::FormMain->ToolButtonWerte, Qt::LeftButton);
    EXPECT_EQ(width, 550);
    Exit();
    EXPECT_EQ(Ini("Mes", "Width"), "550");
}

// A program folder the tester may only read (a station installed by an
// administrator): the data files below it can be written, the settings file
// beside the program can be neither made nor replaced. The start itself
// says nothing; the first save the tester's work needs says once that the
// settings are not kept, whether it is a language chosen from the menu or
// the window positions at the exit.
class ReadOnlyFolder : public StartUp, public ::testing::WithParamInterface<bool> {};

TEST_P(ReadOnlyFolder, TheProgramRunsAndSaysOnceThatItsSettingsAreNotKept) {
    const bool choose_english = GetParam();
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    struct Writable {
        std::string folder;
        ~Writable() { ::chmod(folder.c_str(), 0755); }
    } writable{dir.path().string()};
    testing_support::ObeyFilePermissions obey;

    StartLoggedIn();
    EXPECT_EQ(log_in.shown, 1);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text;
    // The start's language went all the way: menus and window captions.
    ExpectCaptions(kGerman);
    EXPECT_EQ(ui::FromQString(app::FAuflistMessungen->windowTitle()), "Messreihen");
    if (choose_english) {
        app::FormStart->English1Click();
        ExpectCaptions(kEnglish);
        EXPECT_EQ(dialogs.messages.size(), 1U);
    }
    const std::string told = app::UiText(app::text::kSettingsFileNotWritten);
    Exit();

    EXPECT_TRUE(ended);
    ASSERT_EQ(dialogs.messages.size(), 1U);
    EXPECT_EQ(dialogs.messages[0].kind, rtl::TMessageKind::Warning);
    const std::string& text = dialogs.messages[0].text;
    EXPECT_EQ(text.rfind(told, 0), 0U) << text;
    EXPECT_GT(told.size(), 10U);
    EXPECT_NE(text.find(rtl::Utf8ToAnsi(File(app::kSettingsFileName))), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(File(app::kSettingsFileName)));
}

INSTANTIATE_TEST_SUITE_P(QuitOrChooseALanguage, ReadOnlyFolder, ::testing::Bool());

}  // namespace
