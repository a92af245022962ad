// A run that can always be stopped, against instruments that come and go.
// The real program is started as the station road starts it (its windows as
// the program makes them, on a program folder of its own), with the
// program's own message boxes, and measures from the instrument simulator
// over a pseudo-terminal. For each case of a table the instrument falls
// silent, sends a line that never ends, sends rubbish or is unplugged (the
// simulator closes its terminal), or stays healthy; the tester clicks STOP
// (QTest::mouseClick on the button) or presses Esc in the window that has
// the focus, as a person would, and an unplugged instrument ends the run by
// itself with its message. Each run ends within a second of the click or the
// loss, keeps the readings stored before, gives the windows back enabled,
// and the next START works: at the end a restarted instrument under a new
// terminal name measures a whole series. A port that cannot be opened at
// START stores nothing and shows its message once. A disk that runs full as
// a run ends keeps the run's readings, says once which data file did not
// take the series' results, and the next opening of the file completes them;
// one that runs full while the run goes ends the run at once, keeps the
// readings stored before, and the next opening completes the series too.
//
// With TORVANE_SCREENSHOT_DIR set (under xvfb-run with a window manager and
// QT_QPA_PLATFORM=xcb) the screen is kept while each run goes.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/base/data/data_module.h"
#include "app/base/state/app_state.h"
#include "app/instruments/run/measurement_run.h"
#include "app/windows/dialogs/program_messages.h"
#include "app/windows/graph/graph_window.h"
#include "app/windows/main/form_start.h"
#include "app/windows/run/run_window.h"
#include "app/windows/samples/new_sample_dialog.h"
#include "app/windows/samples/sample_header.h"
#include "app/windows/samples/sample_list.h"
#include "app/windows/series/series_list.h"
#include "engine/frontend_qt/qt_engine_dialogs.h"
#include "platform/dataset/field.h"
#include "platform/inifile/ini_file.h"
#include "platform/rtl/codec.h"
#include "platform/widgets/db_lookup_combo_box.h"
#include "platform/widgets/message_service.h"
#include "tests/app/program/program_fixture.h"
#include "tests/support/engine/full_disk_file_system.h"
#include "tests/support/qt/window_picture.h"
#include "tests/support/serial/sim_process.h"

namespace {

// The number the run stores its next reading under (0 before the program
// has made its run).
int RunPoint() {
    if (app::FormComTest == nullptr || app::FormComTest->Run() == nullptr) return 0;
    return app::FormComTest->Run()->Variables().PunktNr;
}

using Clock = std::chrono::steady_clock;

constexpr const char* kSample = "S-1";
constexpr const char* kStarterPlan = "Kraftmessung Standard";
// The starter plan's step stops at 100 points.
constexpr int kReadings = 100;
// A run ends within this time of the click or the loss.
constexpr auto kEndsWithin = std::chrono::milliseconds(1000);

long long Ms(Clock::duration span) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
}

// The program's message boxes as a tester meets them: each one that shows is
// counted with its text and closed by a click on its button. A box that
// cannot be clicked (a disabled one) is a failure and is closed after a
// while, so a test never waits on it.
class MessageBoxes : public QObject {
  public:
    struct Shown {
        std::string text;
        bool enabled;
        Clock::time_point at;
    };

    MessageBoxes() { qApp->installEventFilter(this); }
    ~MessageBoxes() override { qApp->removeEventFilter(this); }
    MessageBoxes(const MessageBoxes&) = delete;
    MessageBoxes& operator=(const MessageBoxes&) = delete;

    std::vector<Shown> shown;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (event->type() != QEvent::Show || box == nullptr || !box->isWindow()) return false;
        shown.push_back({box->text().toStdString(), box->isEnabled(), Clock::now()});
        QPointer<QMessageBox> open(box);
        // A moment for the person to read it.
        QTimer::singleShot(50, box, [open] {
            if (open.isNull()) return;
            QAbstractButton* button = open->defaultButton();
            if (button == nullptr && !open->buttons().isEmpty()) button = open->buttons().front();
            if (button != nullptr) QTest::mouseClick(button, Qt::LeftButton);
        });
        QTimer::singleShot(3000, box, [open] {
            if (open.isNull() || !open->isVisible()) return;
            ADD_FAILURE() << "a message box that a click does not close: "
                          << open->text().toStdString();
            open->done(QMessageBox::Cancel);
        });
        return false;
    }
};

// How a case's run comes to its end.
enum class Ending {
    Click,   // the tester clicks STOP
    Escape,  // the tester presses Esc in the window that has the focus
    Loss,    // the instrument is unplugged: the run ends by itself
};

struct Case {
    const char* name;
    // The station's instrument: device 22 answers each request; device
    // 4200 is asked at the port's start before it sends.
    int code;
    // What the simulated instrument does.
    const char* script;
    // Readings stored before the fault.
    int before;
    Ending ending;
};

const Case kCases[] = {
    {"silent_at_start", 4200, "silence", 0, Ending::Click},
    {"silent", 22, "send 6; silence", 6, Ending::Click},
    {"line_without_end", 22, "send 6; noend 1048576; silence", 6, Ending::Escape},
    {"rubbish", 22, "send 6; rubbish 65536; silence", 6, Ending::Click},
    {"unplugged", 22, "send 6; silence 1500; unplug", 6, Ending::Loss},
    {"healthy", 22, "", 20, Ending::Escape},
};

class RunStop : public testing_support::ProgramFixture {
  protected:
    RunStop() {
        // The program's own boxes, as the program installs them; the
        // fixture's recording service lets the message boxes show.
        zeb::SetEngineDialogs(&qt_dialogs_);
        dialogs.shown_by = &program_boxes_.emplace(app::State());
    }
    ~RunStop() override {
        program.reset();
        dialogs.shown_by = nullptr;
        zeb::SetEngineDialogs(nullptr);
    }

    // The simulator answering as the station's instrument on COM 1; the
    // station is set to its device code.
    std::unique_ptr<testing_support::SimProcess> Instrument(const std::string& script,
                                                            int code = 22) {
        db::TDataSet& station = app::DM->Table("SetUpSt");
        station.Edit();
        station.FieldByName("CodeGeraet")->SetAsInteger(code);
        station.Post();
        std::vector<std::string> args = {"--code",  std::to_string(code), "--delay",    "2",
                                         "--curve", "line:10,0.5",        "--interval", "20"};
        if (!script.empty()) args.insert(args.end(), {"--do", script});
        auto sim = std::make_unique<testing_support::SimProcess>(args);
        EXPECT_FALSE(sim->Path().empty()) << sim->Log();
        NameComPort(sim->Path());
        return sim;
    }

    // COM 1 of the settings file names this device from the next START on.
    void NameComPort(const std::string& path) {
        ini::TMemIniFile file(File("userforms.ini"));
        file.WriteString("SerialPorts", "COM1", path);
        file.UpdateFile();
    }

    void StartWithSample() {
        StartLoggedIn();
        ASSERT_NE(app::FormStart, nullptr);
        // A new sample with the starter plan, as the tester makes it.
        QTimer::singleShot(0, [] {
            auto* dialog = app::FormDialogNew;
            ASSERT_NE(dialog, nullptr);
            dialog->Edit1->setText(QString::fromUtf8(kSample));
            dialog->BitBtn1->click();
        });
        app::FormStart->Neu1->trigger();
        Settle();
        ASSERT_EQ(app::DM->Field("skalen", "SkalaID").AsString(), kSample);
        ui::TDBLookupComboBox& box = *app::FHeadText->FrameStart1->DBLookupComboBox5;
        box.DropDownList();
        const int index = box.findText(QString::fromUtf8(kStarterPlan));
        ASSERT_GE(index, 0);
        box.setCurrentIndex(index);
        emit box.activated(index);
        Settle();
    }

    // The program ended and started again on the same folder, as a new
    // process starts it: with its state as at any start.
    void Restart() {
        Exit();
        dialogs.shown_by = nullptr;
        program_boxes_.reset();
        restarted_.reset();
        restarted_.emplace();
        dialogs.shown_by = &program_boxes_.emplace(app::State());
        ended = false;
        StartLoggedIn();
    }

    // The texts of the boxes shown from the n-th on.
    std::vector<std::string> BoxesFrom(std::size_t n) const {
        std::vector<std::string> texts;
        for (std::size_t i = n; i < boxes_.shown.size(); ++i) texts.push_back(boxes_.shown[i].text);
        return texts;
    }

    // The five windows a run disables.
    static std::vector<QWidget*> MainWindows() {
        return {app::FAuflistMessungen, app::FormStart, app::FormMain, app::FormAuflistfenster,
                app::FHeadText};
    }

    // The series of the sample in the data file, oldest first, each with its
    // readings in the order of their numbers (which must run from 1); read
    // through a connection of its own after the program has ended, as
    // another program reads it.
    std::vector<std::vector<double>> SeriesInDataFile() const {
        std::vector<std::int32_t> series;
        {
            testing_support::FileTable table(DataFile(), "StatMat");
            for (table->First(); !table->Eof(); table->Next())
                series.push_back(table->FieldByName("Lnr")->AsInteger());
        }
        std::sort(series.begin(), series.end());
        std::vector<std::vector<std::pair<int, double>>> numbered(series.size());
        testing_support::FileTable rows(DataFile(), "WerteStat");
        for (rows->First(); !rows->Eof(); rows->Next()) {
            const auto at = std::find(series.begin(), series.end(),
                                      rows->FieldByName("LnrStatMat")->AsInteger());
            if (at == series.end()) continue;
            numbered[static_cast<std::size_t>(at - series.begin())].push_back(
                {rows->FieldByName("LaufendeNr")->AsInteger(),
                 rows->FieldByName("Haerte")->AsFloat()});
        }
        std::vector<std::vector<double>> readings;
        for (auto& one : numbered) {
            std::sort(one.begin(), one.end());
            readings.emplace_back();
            // Numbered from 1 without a gap.
            for (const auto& [number, value] : one) {
                readings.back().push_back(value);
                EXPECT_EQ(number, static_cast<int>(readings.back().size()));
            }
        }
        return readings;
    }

    // The series of the sample and its readings, as the program holds them.
    static int SeriesCount() { return app::DM->Table("StatMat").RecordCount(); }

    // The screen (under a window manager) or the run window, kept as a picture.
    void Picture(const std::string& name) {
        if (std::getenv("TORVANE_SCREENSHOT_DIR") == nullptr) return;
        QImage picture;
        QScreen* screen = QGuiApplication::primaryScreen();
        if (QGuiApplication::platformName() == "xcb" && screen != nullptr)
            picture = screen->grabWindow(0).toImage();
        else
            picture = app::FormComTest->grab().toImage();
        testing_support::CheckAndKeepPicture(picture, "stop_" + name);
    }

    // Presses START in the series list and, while the run goes, acts at the
    // moment `due` first holds; returns when START has returned.
    void RunWhile(const std::function<bool()>& due, const std::function<void()>& act) {
        bool acted = false;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (acted || !due()) return;
            acted = true;
            act();
        });
        watch.start();
        QTest::mouseClick(app::FAuflistMessungen->LMDButtonStart, Qt::LeftButton);
        watch.stop();
        EXPECT_TRUE(acted) << "the run ended before the moment to act came";
    }

    // The run window as the tester sees it while the run goes: on top of the
    // screen with its title bar, STOP visible and enabled, the keyboard's
    // focus in it; every other window disabled.
    static void ExpectRunWindowReachable() {
        app::TFormComTest& run = *app::FormComTest;
        EXPECT_TRUE(run.isVisible());
        EXPECT_TRUE(run.isEnabled());
        EXPECT_TRUE(run.SpStopButt->isVisible());
        EXPECT_TRUE(run.SpStopButt->isEnabled());
        EXPECT_EQ(QApplication::activeWindow(), &run);
        for (QWidget* window : MainWindows())
            EXPECT_FALSE(window->isEnabled()) << window->objectName().toStdString();
        const QRect screen = run.screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(run.frameGeometry()))
            << "frame " << run.frameGeometry().x() << "," << run.frameGeometry().y();
    }

    static void ExpectWindowsBack() {
        for (QWidget* window : MainWindows())
            EXPECT_TRUE(window->isEnabled()) << window->objectName().toStdString();
        EXPECT_FALSE(app::FormComTest->isVisible());
        EXPECT_TRUE(app::FAuflistMessungen->LMDButtonStart->isVisible());
    }

    zeb::TZEBQtEngineDialogs qt_dialogs_;
    // The program's boxes speak the language of the state in force.
    std::optional<app::ProgramMessageBoxes> program_boxes_;
    MessageBoxes boxes_;
    std::optional<app::ScopedAppState> restarted_;
    // The disk the data file lies on, which a test may fill.
    testing_support::FullDiskFileSystem disk_;
    zeb::TZEBEnvironment disk_environment_{zeb::DefaultEnvironment().GetClock(),
                                           zeb::DefaultEnvironment().GetSleeper(),
                                           zeb::DefaultEnvironment().GetRandom(), disk_};
};

// Acts once, when the widget hides.
class WhenHidden : public QObject {
  public:
    WhenHidden(QWidget& widget, std::function<void()> act) : act_(std::move(act)) {
        widget.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide && act_) std::exchange(act_, nullptr)();
        return false;
    }

  private:
    std::function<void()> act_;
};

// The results the finishing stores in a series' row, read back from the
// data file; empty fields as NaN.
struct StoredResults {
    double Anzahl = NAN;
    double Min = NAN;
    double Max = NAN;
    double Mittelwert = NAN;
    double UrteilCode = NAN;
    double LnrMessung = NAN;
    bool Dated = false;
    int Snapshots = 0;
};

StoredResults ResultsOfLastSeries(const std::string& data_file) {
    StoredResults r;
    testing_support::FileTable series(data_file, "StatMat");
    series->Last();
    auto value = [&series](const char* field) {
        const db::TField* f = series->FieldByName(field);
        return f->IsNull() ? NAN : f->AsFloat();
    };
    r.Anzahl = value("Anzahl");
    r.Min = value("Min");
    r.Max = value("Max");
    r.Mittelwert = value("Mittelwert");
    r.UrteilCode = value("UrteilCode");
    r.LnrMessung = value("LnrMessung");
    r.Dated = !series->FieldByName("Datum")->IsNull();
    const int lnr = series->FieldByName("Lnr")->AsInteger();
    testing_support::FileTable snapshots(data_file, "MessArtStatMat");
    for (snapshots->First(); !snapshots->Eof(); snapshots->Next())
        if (snapshots->FieldByName("LnrStatMat")->AsInteger() == lnr) ++r.Snapshots;
    return r;
}

TEST_F(RunStop, EveryRunEndsWithinASecondOfStopOrTheLossAndKeepsItsReadings) {
    StartWithSample();
    int series_before = 0;
    // What each kept series must hold: at least the readings stored when
    // it was stopped, all of them the instrument's values in order.
    struct Expected {
        const char* name;
        int stored_at_stop;
        std::vector<double> sent;
    };
    std::vector<Expected> expected;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto sim = Instrument(c.script, c.code);
        const std::size_t boxes_before = boxes_.shown.size();
        int last_count = -1;
        Clock::time_point last_change = Clock::now();
        Clock::time_point stopped_at;
        int stored_at_stop = 0;
        // The moment the unplugged instrument closed its terminal.
        QTimer loss_watch;
        loss_watch.setInterval(5);
        QObject::connect(&loss_watch, &QTimer::timeout, [&] {
            if (sim->Log().find("unplugged") == std::string::npos) return;
            stopped_at = Clock::now();
            loss_watch.stop();
        });
        if (c.ending == Ending::Loss) loss_watch.start();
        RunWhile(
            [&] {
                if (!app::FormComTest->isVisible()) return false;
                const int count = RunPoint();
                if (count != last_count) {
                    last_count = count;
                    last_change = Clock::now();
                }
                // The healthy instrument still sends; the unplugged one is
                // gone; the others have sent what they send and the run
                // has waited on them for a while.
                if (c.script[0] == '\0') return count > 20;
                if (sim->SentValues().size() < static_cast<std::size_t>(c.before)) return false;
                return Clock::now() - last_change >= std::chrono::milliseconds(400);
            },
            [&] {
                ExpectRunWindowReachable();
                Picture(c.name);
                stored_at_stop = RunPoint() - 1;
                if (c.ending != Ending::Loss) stopped_at = Clock::now();
                if (c.ending == Ending::Click) {
                    QTest::mouseClick(app::FormComTest->SpStopButt, Qt::LeftButton);
                } else if (c.ending == Ending::Escape) {
                    QWidget* focus = QApplication::focusWidget();
                    if (focus == nullptr) focus = QApplication::activeWindow();
                    ASSERT_NE(focus, nullptr) << "no window has the focus";
                    QTest::keyClick(focus, Qt::Key_Escape);
                }
            });
        const Clock::duration took = Clock::now() - stopped_at;
        EXPECT_LE(Ms(took), Ms(kEndsWithin)) << "the run ended only after " << Ms(took) << " ms";
        ExpectWindowsBack();

        // The messages: the lost instrument's, naming its port; none else.
        std::vector<std::string> texts;
        for (std::size_t i = boxes_before; i < boxes_.shown.size(); ++i)
            texts.push_back(boxes_.shown[i].text);
        if (c.ending == Ending::Loss) {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_NE(texts[0].find("COM1"), std::string::npos) << texts[0];
            EXPECT_NE(texts[0].find(sim->Path()), std::string::npos) << texts[0];
            EXPECT_NE(texts[0].find(rtl::AnsiToUtf8(app::UiText(951))), std::string::npos)
                << texts[0];
            EXPECT_TRUE(boxes_.shown[boxes_before].enabled);
            EXPECT_LE(Ms(boxes_.shown[boxes_before].at - stopped_at), Ms(kEndsWithin));
        } else {
            EXPECT_TRUE(texts.empty()) << texts.front();
        }

        // Every reading stored before the end is in the data file, in order:
        // the values the instrument sent.
        // A run without two readings keeps no series; the others keep the
        // readings stored before the end (checked in the data file below).
        const std::vector<double> sent = sim->SentValues();
        if (c.before == 0) {
            EXPECT_EQ(SeriesCount(), series_before);
            EXPECT_TRUE(sent.empty());
            continue;
        }
        EXPECT_EQ(SeriesCount(), ++series_before);
        expected.push_back({c.name, stored_at_stop, sent});
    }

    // ---- The instrument restarted under another terminal name ---------------------------------
    // The last one was unplugged; the station names the new terminal and
    // the next START measures a whole series from it.
    SCOPED_TRACE("reconnected");
    auto sim = Instrument("");
    const std::size_t boxes_before = boxes_.shown.size();
    bool seen = false;
    RunWhile([] { return RunPoint() > kReadings / 2; },
             [&] {
                 seen = true;
                 ExpectRunWindowReachable();
             });
    EXPECT_TRUE(seen);
    ExpectWindowsBack();
    EXPECT_EQ(boxes_.shown.size(), boxes_before) << boxes_.shown.back().text;
    EXPECT_EQ(SeriesCount(), series_before + 1);
    const std::vector<double> sent = sim->SentValues();
    ASSERT_GE(sent.size(), static_cast<std::size_t>(kReadings));
    Exit();

    // The data file holds every series as it was stored.
    const std::vector<std::vector<double>> series = SeriesInDataFile();
    ASSERT_EQ(series.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        const std::vector<double>& kept = series[i];
        const std::vector<double>& sent_then = expected[i].sent;
        ASSERT_FALSE(kept.empty());
        // The series starts with the instrument's first value, also after a
        // run whose instrument left a line unfinished, and holds every
        // reading stored before the end, in order.
        EXPECT_EQ(kept.front(), sent_then.front());
        EXPECT_GE(kept.size(), static_cast<std::size_t>(expected[i].stored_at_stop));
        ASSERT_LE(kept.size(), sent_then.size());
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), sent_then.begin()));
    }
    EXPECT_EQ(series.back(), std::vector<double>(sent.begin(), sent.begin() + kReadings));
}

TEST_F(RunStop, APortThatCannotBeOpenedStoresNothingAndShowsItsMessageOnce) {
    StartWithSample();
    NameComPort(dir.path() / "no-such-terminal");
    QTest::mouseClick(app::FAuflistMessungen->LMDButtonStart, Qt::LeftButton);
    Settle();
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, rtl::AnsiToUtf8("A: " + app::UiText(253)));
    EXPECT_TRUE(boxes_.shown[0].enabled);
    EXPECT_EQ(SeriesCount(), 0);
    ExpectWindowsBack();
    // The instrument comes: the next START measures from it.
    auto sim = Instrument("");
    QTest::mouseClick(app::FAuflistMessungen->LMDButtonStart, Qt::LeftButton);
    Settle();
    EXPECT_EQ(boxes_.shown.size(), 1u);
    ExpectWindowsBack();
    const std::vector<double> sent = sim->SentValues();
    ASSERT_GE(sent.size(), static_cast<std::size_t>(kReadings));
    Exit();
    // The refused START left nothing in the data file: one series, that of
    // the second START.
    const std::vector<std::vector<double>> series = SeriesInDataFile();
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0], std::vector<double>(sent.begin(), sent.begin() + kReadings));
}

}  // namespace

namespace {

// ---- A full disk ----------------------------------------------------------------------------

class RunStopOnAFullDisk : public RunStop {
  protected:
    RunStopOnAFullDisk() { data_file_environment = &disk_environment_; }

    // The first case starts the program with its sample, each further one
    // starts it again.
    void StartCase() {
        if (started_) {
            Restart();
        } else {
            StartWithSample();
            started_ = true;
        }
    }

    // The boxes shown from the n-th on: the first names the data file and
    // says what was not stored (the dictionary's text of that number). A
    // disk that stays full refuses the sample's statistics the graph writes
    // as it shows: said once more, with the data file. Nothing else, at the
    // program's end neither.
    void ExpectOneMessageFrom(std::size_t n, int entry, bool stays_full) const {
        const std::vector<std::string> texts = BoxesFrom(n);
        auto names = [this](const std::string& text, int number) {
            return text.find(DataFile()) != std::string::npos &&
                   text.find(rtl::AnsiToUtf8(app::UiText(number))) != std::string::npos;
        };
        ASSERT_GE(texts.size(), 1u);
        EXPECT_TRUE(names(texts[0], entry)) << texts[0];
        EXPECT_LE(texts.size(), stays_full ? 2u : 1u) << texts.back();
        for (std::size_t i = 1; i < texts.size(); ++i)
            EXPECT_TRUE(names(texts[i], 953)) << texts[i];
    }

    // The next opening (on a disk with room) completes the last series over
    // its stored readings, as the finishing would have stored them, and
    // says nothing.
    void ExpectCompletedAtNextOpening(const std::vector<double>& readings) {
        const std::size_t boxes_then = boxes_.shown.size();
        Restart();
        Exit();
        EXPECT_TRUE(BoxesFrom(boxes_then).empty()) << BoxesFrom(boxes_then).front();
        const StoredResults r = ResultsOfLastSeries(DataFile());
        EXPECT_EQ(r.Anzahl, static_cast<double>(readings.size()));
        EXPECT_EQ(r.Min, *std::min_element(readings.begin(), readings.end()));
        EXPECT_EQ(r.Max, *std::max_element(readings.begin(), readings.end()));
        EXPECT_NEAR(r.Mittelwert,
                    std::accumulate(readings.begin(), readings.end(), 0.0) /
                        static_cast<double>(readings.size()),
                    1e-9);
        EXPECT_FALSE(std::isnan(r.UrteilCode));
        EXPECT_EQ(r.LnrMessung, 1);
        EXPECT_TRUE(r.Dated);
        EXPECT_EQ(r.Snapshots, 1);
        EXPECT_EQ(SeriesInDataFile().back(), readings);
    }

  private:
    bool started_ = false;
};

// The end of a run.
TEST_F(RunStopOnAFullDisk, AFinishingThatMeetsAFullDiskStoresAllOfTheResultsOrTheNextOpeningDoes) {
    // The disk runs full in the moment the run's window closes, when every
    // reading is stored and the finishing is still to come: with nothing
    // more to grow (a journal or a page more finds no room), for one write
    // (and the engine's second try of it) after a few that found room, in
    // the journal, the pages or the headers of the commit, or for every
    // write until the program has ended (the undo of the failed commit
    // cannot write either).
    using testing_support::FullDisk;
    struct DiskCase {
        const char* name;
        FullDisk full;
        int writes;
        int refusals;
    };
    const DiskCase disks[] = {
        {"no_growth", FullDisk::NoGrowth, 0, -1},        {"first_write", FullDisk::NoWrites, 0, 2},
        {"second_write", FullDisk::NoWrites, 1, 2},      {"third_write", FullDisk::NoWrites, 2, 2},
        {"fifth_write", FullDisk::NoWrites, 4, 2},       {"ninth_write", FullDisk::NoWrites, 8, 2},
        {"nothing_writable", FullDisk::NoWrites, 0, -1},
    };
    for (const DiskCase& disk : disks) {
        SCOPED_TRACE(disk.name);
        StartCase();
        auto sim = Instrument("");
        const std::size_t boxes_before = boxes_.shown.size();
        const int series_before = SeriesCount();
        WhenHidden fill(*app::FormComTest,
                        [&] { disk_.Fill(disk.full, disk.writes, disk.refusals); });
        const int refused_before = disk_.Refused();
        QTest::mouseClick(app::FAuflistMessungen->LMDButtonStart, Qt::LeftButton);
        Settle();
        const bool refused = disk_.Refused() > refused_before;
        ExpectWindowsBack();
        EXPECT_EQ(SeriesCount(), series_before + 1);
        // The program stays in its data file: the tester sees the series and
        // its readings, and the graph closed and shown again by the menu
        // draws them without a new message.
        EXPECT_EQ(app::State().NoDatabase, app::kFlagOff);
        EXPECT_EQ(app::DM->Table("WerteStat").RecordCount(), kReadings);
        for (int i = 0; i < 4; ++i) {
            app::FormStart->Graph1->trigger();
            Settle();
        }
        EXPECT_TRUE(app::FormMain->isVisible());
        // The program's end on the same disk.
        Exit();
        disk_.Fill(FullDisk::Room);
        // One message: that the results were not stored.
        if (refused)
            ExpectOneMessageFrom(boxes_before, 952, disk.refusals < 0);
        else
            EXPECT_TRUE(BoxesFrom(boxes_before).empty()) << BoxesFrom(boxes_before).front();

        // Every reading is in the data file; the results all or none.
        const std::vector<double> sent = sim->SentValues();
        ASSERT_GE(sent.size(), static_cast<std::size_t>(kReadings));
        const std::vector<double> readings(sent.begin(), sent.begin() + kReadings);
        EXPECT_EQ(SeriesInDataFile().back(), readings);
        const StoredResults after_run = ResultsOfLastSeries(DataFile());
        EXPECT_EQ(std::isnan(after_run.Anzahl), refused);
        EXPECT_EQ(std::isnan(after_run.UrteilCode), refused);
        EXPECT_EQ(std::isnan(after_run.LnrMessung), refused);
        EXPECT_EQ(after_run.Snapshots, refused ? 0 : 1);

        ExpectCompletedAtNextOpening(readings);
    }
}

// A run that goes on.
TEST_F(RunStopOnAFullDisk, AReadingThatMeetsAFullDiskEndsTheRunAndKeepsTheReadingsBeforeIt) {
    // The disk runs full when the series holds kFullAt readings: for the
    // next write (and the engine's second try of it), or for every write
    // until the program has ended.
    using testing_support::FullDisk;
    constexpr int kFullAt = 40;
    struct DiskCase {
        const char* name;
        int refusals;
    };
    const DiskCase disks[] = {{"one_write", 2}, {"nothing_writable", -1}};
    for (const DiskCase& disk : disks) {
        SCOPED_TRACE(disk.name);
        StartCase();
        auto sim = Instrument("");
        const std::size_t boxes_before = boxes_.shown.size();
        const int series_before = SeriesCount();
        Clock::time_point full_at;
        RunWhile([] { return app::DM->Table("WerteStat").RecordCount() >= kFullAt; },
                 [&] {
                     disk_.Fill(FullDisk::NoWrites, 0, disk.refusals);
                     full_at = Clock::now();
                 });
        // The run ended by itself, at once, with the windows back.
        const Clock::duration took = Clock::now() - full_at;
        Settle();
        ExpectWindowsBack();
        EXPECT_EQ(SeriesCount(), series_before + 1);
        const int stored = app::DM->Table("WerteStat").RecordCount();
        EXPECT_GE(stored, kFullAt);
        EXPECT_EQ(app::State().NoDatabase, app::kFlagOff);
        Exit();
        EXPECT_LE(Ms(took), Ms(kEndsWithin)) << "the run ended only after " << Ms(took) << " ms";
        disk_.Fill(FullDisk::Room);

        // One message: that the reading was not stored (and the results
        // follow).
        ExpectOneMessageFrom(boxes_before, 954, disk.refusals < 0);

        // Every reading stored before the full disk is in the data file, in
        // order: the values the instrument sent. The series has no results.
        const std::vector<double> sent = sim->SentValues();
        ASSERT_GE(sent.size(), static_cast<std::size_t>(stored));
        const std::vector<double> readings(sent.begin(), sent.begin() + stored);
        EXPECT_EQ(SeriesInDataFile().back(), readings);
        EXPECT_TRUE(std::isnan(ResultsOfLastSeries(DataFile()).Anzahl));

        ExpectCompletedAtNextOpening(readings);
    }
}

// The system ends the program while it measures (a shutdown of the station's
// computer sends SIGTERM): the run stops as STOP stops it and finishes its
// series, the program ends as Datei -> Beenden ends it (the settings saved,
// the data file closed, no journal left beside it), and the next start finds
// the series with every reading.
TEST_F(RunStop, TheSystemsEndDuringARunStopsItAsStopDoesAndEndsAsTheMenuDoes) {
    StartWithSample();
    auto sim = Instrument("");
    int stored_at_end = 0;
    RunWhile([] { return RunPoint() > 20; },
             [&] {
                 stored_at_end = RunPoint() - 1;
                 ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
             });
    ASSERT_TRUE(WaitFor([this] { return ended; })) << "the program did not end";
    EXPECT_EQ(BoxesFrom(0), std::vector<std::string>());
    // The message loop returns: the program closes its files.
    program.reset();
    EXPECT_FALSE(std::filesystem::exists(DataFile() + ".rollback"));
    const ini::TMemIniFile settings(File("userforms.ini"));
    for (const char* section : {"ST", "Ma", "Settings"})
        EXPECT_TRUE(settings.SectionExists(section)) << section;

    // The series holds the readings stored before the end, the instrument's
    // values in order, and its results.
    const std::vector<std::vector<double>> series = SeriesInDataFile();
    ASSERT_EQ(series.size(), 1u);
    const std::vector<double> sent = sim->SentValues();
    EXPECT_GE(series[0].size(), static_cast<std::size_t>(stored_at_end));
    ASSERT_LE(series[0].size(), sent.size());
    EXPECT_TRUE(std::equal(series[0].begin(), series[0].end(), sent.begin()));
    EXPECT_EQ(ResultsOfLastSeries(DataFile()).Anzahl, static_cast<double>(series[0].size()));

    Restart();
    ASSERT_NE(app::FormStart, nullptr);
    EXPECT_EQ(app::DM->Field("skalen", "SkalaID").AsString(), kSample);
    EXPECT_EQ(SeriesCount(), 1);
    EXPECT_EQ(app::DM->Table("WerteStat").RecordCount(), static_cast<int>(series[0].size()));
    Exit();
}

}  // namespace
