// What a tester meets on the program as it starts: a restart keeps the
// sample that is current at start-up with its plan and tester (and starting
// and quitting changes no stored sample), the starter plan judges the
// maximum against the limits the plan editor shows, the selection reports a
// date it cannot read and keeps its list, a text export to a full disk keeps
// the old file and says why, the large value field of the series list
// follows a step number beyond the plan's last step to the last step, the
// motor-stop hint reads as such in both languages, and the settings file is
// read once per start. Each through the program as it starts, with its own
// windows; with TORVANE_SCREENSHOT_DIR set (under xvfb-run with
// QT_QPA_PLATFORM=xcb) the windows the tester sees are kept as pictures.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/data/data_module.h"
#include "app/base/state/app_state.h"
#include "app/instruments/installed_instance.h"
#include "app/instruments/instrument_driver.h"
#include "app/instruments/instrument_prompts.h"
#include "app/windows/graph/graph_window.h"
#include "app/windows/main/form_start.h"
#include "app/windows/plans/plan_editor.h"
#include "app/windows/readings/form_messwerte.h"
#include "app/windows/samples/new_sample_dialog.h"
#include "app/windows/samples/sample_header.h"
#include "app/windows/samples/sample_list.h"
#include "app/windows/samples/sample_selection.h"
#include "app/windows/series/series_list.h"
#include "engine/frontend/components/engine_dialogs.h"
#include "platform/dataset/field.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/message_service.h"
#include "platform/serial/port_path.h"
#include "platform/serial/qt_serial_port.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_grid_model.h"
#include "platform/widgets/db_lookup_combo_box.h"
#include "platform/widgets/db_text.h"
#include "platform/widgets/message_service.h"
#include "tests/app/program/program_fixture.h"
#include "tests/app/road/road_outputs.h"
#include "tests/app/road/window_script.h"
#include "tests/support/app/program_folder.h"
#include "tests/support/serial/sim_process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FileTable;

constexpr const char* kTesterRoadPlan = "Kraftmessung Standard";
constexpr const char* kTester =
    "Pr\xfc"
    "fer";  // 8-bit, as the data file holds it

// Every stored field of every row of a table, as the bytes the field holds
// (a memo by its text), in the order of the rows.
using Rows = std::vector<std::vector<std::string>>;

Rows StoredRows(const std::string& data_file, const char* table_name) {
    FileTable table(data_file, table_name);
    Rows rows;
    for (table->First(); !table->Eof(); table->Next()) {
        std::vector<std::string> row;
        for (const db::TField* field : table->Fields()) {
            if (field->FieldKind() != db::TFieldKind::fkData) continue;
            if (field->IsBlob()) {
                row.push_back(field->AsString());
                continue;
            }
            std::string bytes(static_cast<std::size_t>(field->BufferSize()), '\0');
            if (!field->GetData(bytes.data())) bytes = "<null>";
            row.push_back(field->FieldName() + "=" + bytes);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

class TesterRoad : public testing_support::ProgramFixture {
  protected:
    // The log-in is answered by the fixture's own script.
    TesterRoad() {
        script_.Leave("PasswordDlg");
        FreshInstrumentDriver();
    }
    ~TesterRoad() override {
        // The windows go before the driver they use.
        program.reset();
        installed_.reset();
    }

    // The instrument driver as a new process makes it. The program's own
    // lives as long as the process: a second start in this process must not
    // find the port and state of the last one.
    void FreshInstrumentDriver() {
        installed_.reset();
        // The last one closes its ports (a terminal opens for one at a time).
        driver_.reset();
        auto port1 = std::make_unique<serial::QtSerialPort>();
        auto port2 = std::make_unique<serial::QtSerialPort>();
        port1->SetPortName(serial::ComPortPath(7));
        port1->SetBaud(9600);
        port2->SetPortName(serial::ComPortPath(1));
        port2->SetBaud(9600);
        port2->SetParity(serial::Parity::Even);
        driver_ = std::make_unique<app::TFormTaster5>(std::move(port1), std::move(port2), prompts_,
                                                      app::State());
        installed_.emplace(*driver_);
    }

    // The instrument of the station is the simulator, device 22, with this
    // curve.
    // curve; then, when given, the simulator's script (as "send 100; curve
    // line:10,1" for a second run).
    void Instrument(const std::string& curve, const std::string& then = {}) {
        std::vector<std::string> args{"--code", "22", "--delay", "2", "--curve", curve};
        if (!then.empty()) args.insert(args.end(), {"--do", then});
        sim_ = std::make_unique<testing_support::SimProcess>(std::move(args));
        ASSERT_FALSE(sim_->Path().empty()) << sim_->Log();
        testing_support::WriteFile(File("userforms.ini"),
                                   "[SerialPorts]\r\nCOM1=" + sim_->Path() + "\r\n");
    }

    // The program started again on the same folder, as a new process starts
    // it: with its state as at any start.
    void Restart() {
        Exit();
        restarted_.reset();
        restarted_.emplace();
        FreshInstrumentDriver();
        ended = false;
        StartLoggedIn();
    }

    static zeb::TZEBTable& T(const char* table) { return app::DM->Table(table); }
    static const db::TField& F(const char* table, const char* field) {
        return *T(table).FieldByName(field);
    }

    // A new sample by the new-sample dialog's "enter every field anew".
    void NewSample(const std::string& number) {
        script_.On("FormDialogNew", [number](QDialog& shown) {
            auto& dialog = static_cast<app::TFormDialogNew&>(shown);
            dialog.Edit1->setText(QString::fromStdString(number));
            dialog.BitBtn1->click();
        });
        app::FormStart->Neu1->trigger();
        Settle();
        ASSERT_EQ(F("skalen", "SkalaID").AsString(), number);
    }

    // The plan chosen from the sample header's plan box, as a click in its
    // list does.
    void ChoosePlan(const char* plan) {
        ui::TDBLookupComboBox& box = *app::FHeadText->FrameStart1->DBLookupComboBox5;
        box.DropDownList();
        const int index = box.findText(QString::fromUtf8(plan));
        ASSERT_GE(index, 0) << plan;
        box.setCurrentIndex(index);
        emit box.activated(index);
        Settle();
    }

    // START in the series list; returns when the run has ended.
    void Measure() {
        app::FAuflistMessungen->LMDButtonStart->click();
        Settle();
    }

    std::string PlanBoxText() const {
        return app::FHeadText->FrameStart1->DBLookupComboBox5->currentText().toStdString();
    }

    // The text of the sample list's cell in the row of the current sample.
    static std::string SampleListCell(const char* field) {
        ui::TDBGrid& grid = *app::FormAuflistfenster->FrameAuflist1->DBGrid2;
        const int column = grid.Columns().IndexOf(grid.Columns().FindColumn(field));
        const QModelIndex cell = grid.View().currentIndex().isValid()
                                     ? grid.Model().index(grid.View().currentIndex().row(), column)
                                     : grid.Model().index(0, column);
        return grid.Model().data(cell, Qt::DisplayRole).toString().toStdString();
    }

    std::vector<std::string> ErrorsShown() const {
        std::vector<std::string> errors;
        for (const auto& message : dialogs.messages)
            if (message.kind == rtl::TMessageKind::Error) errors.push_back(message.text);
        return errors;
    }

    app::InstrumentPrompts prompts_;
    std::unique_ptr<app::TFormTaster5> driver_;
    std::optional<app::ScopedInstance<app::TFormTaster5>> installed_;
    std::unique_ptr<testing_support::SimProcess> sim_;
    std::optional<app::ScopedAppState> restarted_;
    // The wall clock fixed; the exports kept where TORVANE_ROAD_OUTPUTS says.
    testing_support::RoadOutputs outputs_;
    testing_support::WindowScript script_;
    testing_support::RoadPictures pictures_;
};

// ---- A restart keeps the sample current at start-up ------------------------------------------

TEST_F(TesterRoad, TheSampleCurrentAtStartKeepsItsPlanAndTesterAndStartingChangesNoSample) {
    // Two runs: a force rising to 600 N, then a line from 10 N on.
    Instrument("forcepath:600,50,40", "send 100; curve line:10,1");
    StartLoggedIn();
    NewSample("P-001");
    ChoosePlan(kTesterRoadPlan);
    Measure();
    ASSERT_EQ(T("StatMat").RecordCount(), 1);
    Exit();
    const Rows measured = StoredRows(DataFile(), "skalen");
    ASSERT_EQ(measured.size(), 1u);

    // Started and quit twice: P-001 is the sample current at start-up; it
    // shows its plan and tester, and the file's sample is as it was.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        Restart();
        ASSERT_EQ(F("skalen", "SkalaID").AsString(), "P-001");
        EXPECT_EQ(PlanBoxText(), kTesterRoadPlan);
        EXPECT_EQ(F("skalen", "LookupPruefer").AsString(), kTester);
        EXPECT_EQ(SampleListCell("LookupPruefer"), "Prüfer");
        Exit();
        EXPECT_EQ(StoredRows(DataFile(), "skalen"), measured);
    }

    // And START measures into it without a word.
    Restart();
    dialogs.messages.clear();
    Measure();
    EXPECT_EQ(T("StatMat").RecordCount(), 2);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text;
    Exit();
}

// ---- The starter plan judges its maximum -------------------------------------------------------

TEST_F(TesterRoad, TheStarterPlanJudgesASeriesAboveTheUpperLimitTheTesterSetAsOutside) {
    // The force rises to 810 N.
    Instrument("forcepath:810,50,40");
    StartLoggedIn();
    NewSample("P-002");
    ChoosePlan(kTesterRoadPlan);
    // The tester opens the plan from the header's plan caption and sets the
    // upper limit of Max to 700 N.
    script_.On("FMessArt", [this](QDialog& shown) {
        auto& editor = static_cast<app::TFMessArt&>(shown);
        ui::TDBEdit& upper = *editor.DBEdit23;
        upper.setFocus();
        upper.selectAll();
        QTest::keyClicks(&upper, "700");
        pictures_.Take(editor, "plan_upper_limit_700");
        editor.BtBack->click();
    });
    QLabel& plan_caption = *app::FHeadText->FrameStart1->Label8;
    QTest::mouseClick(&plan_caption, Qt::LeftButton, {}, plan_caption.rect().center());
    Settle();
    EXPECT_EQ(F("MessArtStep", "MaxU").AsFloat(), 700);

    Measure();
    ASSERT_EQ(T("StatMat").RecordCount(), 1);
    EXPECT_EQ(F("StatMat", "Max").AsFloat(), 810);
    EXPECT_EQ(F("StatMat", "UrteilCode").AsInteger(), 2);
    app::TFAuflistMessungen& list = *app::FAuflistMessungen;
    EXPECT_EQ(list.Label2->text().toStdString().find("[0 - 700]") != std::string::npos, true)
        << list.Label2->text().toStdString();
    EXPECT_EQ(list.DBText1->palette().color(QPalette::Window), ui::ColorToQColor(ui::clRed));
    pictures_.Take(list, "starter_plan_series_outside");
    Exit();
}

// ---- The selection reports a date it cannot read ----------------------------------------------

TEST_F(TesterRoad, TheSelectionShowsTheFilterErrorKeepsItsListAndFiltersAgain) {
    // The program writes dates as 12/15/2026.
    rtl::ScopedFormatSettings english(rtl::FormatSettings::English());
    const double today = std::floor(rtl::Date());
    {
        FileTable samples(DataFile(), "skalen");
        for (const char* number : {"A-1", "A-2", "A-3"}) {
            samples->Append();
            samples->FieldByName("SkalaID")->SetAsString(number);
            samples->FieldByName("Datum")->SetAsDateTime(today);
            samples->Post();
        }
    }
    StartLoggedIn();
    const std::string shown_date = F("skalen", "Datum").DisplayText();
    ASSERT_EQ(shown_date, rtl::DateToStr(today));

    bool seen = false;
    script_.On("FormAuswahl", [&](QDialog& shown) {
        auto& selection = static_cast<app::TFormAuswahl&>(shown);
        auto filter = [&] {
            QTest::mouseClick(selection.ToolButton1, Qt::LeftButton);
            Settle();
        };
        filter();
        EXPECT_EQ(selection.Label2->text().toStdString(), "3 / 3");
        // A date in another form than the program's.
        selection.Edit1->setText(QStringLiteral("15.12.2026"));
        const std::size_t before = ErrorsShown().size();
        filter();
        const std::vector<std::string> errors = ErrorsShown();
        ASSERT_EQ(errors.size(), before + 1) << "the filter error is shown";
        // The engine's own word: the text is no date.
        EXPECT_NE(errors.back().find("'DATE'"), std::string::npos) << errors.back();
        // The list stays as it was, and so does its count.
        EXPECT_EQ(T("skalen").RecordCount(), 3);
        EXPECT_EQ(selection.Label2->text().toStdString(), "3 / 3");
        if (std::getenv("TORVANE_SCREENSHOT_DIR") != nullptr) {
            // For the picture: the error box just recorded, shown again in
            // the program's own message boxes (owned by the window in front).
            const auto& error = dialogs.messages.back();
            ASSERT_EQ(error.kind, rtl::TMessageKind::Error);
            rtl::TMessage again;
            again.Kind = error.kind;
            again.Caption = error.caption;
            again.Text = error.text;
            script_.On(ui::kMessageBoxName, [this](QDialog& shown) {
                QTimer::singleShot(500, &shown, [this, &shown] {
                    pictures_.Take(shown, "selection_date_error");
                    shown.accept();
                });
            });
            ui::TMessageBoxes().Show(again);
        }
        // Without criteria every sample shows again.
        selection.Edit1->clear();
        filter();
        EXPECT_EQ(T("skalen").RecordCount(), 3);
        EXPECT_EQ(selection.Label2->text().toStdString(), "3 / 3");
        // The date as the program shows it selects.
        selection.Edit1->setText(QString::fromStdString(shown_date));
        selection.Edit2->setText(QString::fromStdString(shown_date));
        filter();
        EXPECT_EQ(T("skalen").RecordCount(), 3);
        EXPECT_EQ(ErrorsShown().size(), before + 1);
        selection.Edit1->setText(QString::fromStdString(rtl::DateToStr(today + 1)));
        selection.Edit2->clear();
        filter();
        EXPECT_EQ(T("skalen").RecordCount(), 0);
        EXPECT_EQ(ErrorsShown().size(), before + 1);
        seen = true;
        selection.reject();
    });
    app::FormStart->Suche1->trigger();
    Settle();
    EXPECT_TRUE(seen);
    Exit();
}

// ---- A text export to a full disk keeps the old file ------------------------------------------

TEST_F(TesterRoad, ATextExportThatCannotBeWrittenKeepsTheOldFileAndSaysWhy) {
    // A sample with a long series, so that its export is far larger than
    // the settings file.
    {
        FileTable samples(DataFile(), "skalen");
        samples->Append();
        samples->FieldByName("SkalaID")->SetAsString("E-1");
        samples->FieldByName("MessArtCode")->SetAsInteger(1);
        samples->Post();
        const int main_id = samples->FieldByName("MainID")->AsInteger();
        FileTable series(DataFile(), "StatMat");
        series->Append();
        series->FieldByName("MainID")->SetAsInteger(main_id);
        series->FieldByName("MessungNr")->SetAsInteger(1);
        series->Post();
        const int lnr = series->FieldByName("Lnr")->AsInteger();
        FileTable readings(DataFile(), "WerteStat");
        for (int i = 1; i <= 3000; ++i) {
            readings->Append();
            readings->FieldByName("MainID")->SetAsInteger(main_id);
            readings->FieldByName("LnrStatMat")->SetAsInteger(lnr);
            readings->FieldByName("LaufendeNr")->SetAsInteger(i);
            readings->FieldByName("Haerte")->SetAsFloat(i * 0.25);
            readings->Post();
        }
    }
    const fs::path exports = dir.path() / "exports";
    fs::create_directories(exports);
    const std::string target = (exports / "E-1_1.TXT").string();
    const std::string old_content = "the export of last week\r\n";
    testing_support::WriteFile(target, old_content);

    StartLoggedIn();
    ASSERT_EQ(F("skalen", "SkalaID").AsString(), "E-1");
    const std::size_t settings_size = fs::file_size(File("userforms.ini"));
    // The disk is full past a few kilobytes: the settings file still fits,
    // the export does not.
    const rlim_t limit = settings_size + 8192;

    auto export_text = [&](bool full_disk) {
        script_.On("FormMesswerte", [&, full_disk](QDialog& shown) {
            auto& editor = static_cast<app::TFormMesswerte&>(shown);
            script_.On("QFileDialog", [&](QDialog& dialog) {
                static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(target));
                dialog.accept();
            });
            // The dialog asks before it lets the old file be replaced.
            script_.On("QMessageBox", [](QDialog& dialog) {
                static_cast<QMessageBox&>(dialog).button(QMessageBox::Yes)->click();
            });
            rlimit saved{};
            getrlimit(RLIMIT_FSIZE, &saved);
            sighandler_t saved_signal = SIG_DFL;
            if (full_disk) {
                // A write past the limit fails with EFBIG instead of ending
                // the process.
                saved_signal = signal(SIGXFSZ, SIG_IGN);
                rlimit small = saved;
                small.rlim_cur = limit;
                setrlimit(RLIMIT_FSIZE, &small);
            }
            QTest::mouseClick(editor.ToolButton21, Qt::LeftButton);
            if (full_disk) {
                setrlimit(RLIMIT_FSIZE, &saved);
                signal(SIGXFSZ, saved_signal);
            }
            editor.accept();
        });
        app::FormMain->ToolButtonWerte->click();
        Settle();
    };

    export_text(true);
    EXPECT_EQ(testing_support::ReadFile(target), old_content);
    const std::vector<std::string> errors = ErrorsShown();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(target), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(std::strerror(EFBIG)), std::string::npos) << errors[0];
    // Nothing is left beside it.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(exports))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"E-1_1.TXT"});

    // With room on the disk the export replaces the old file.
    export_text(false);
    const std::string written = testing_support::ReadFile(target);
    EXPECT_NE(written.find("E-1"), std::string::npos);
    EXPECT_NE(written.find("3000\t\t750"), std::string::npos);
    EXPECT_EQ(ErrorsShown().size(), 1u);
    outputs_.Keep(target);
    Exit();
}

// ---- The series list's large field and the motor-stop hint ------------------------------------

TEST_F(TesterRoad, TheLargeFieldFollowsAStepNumberBeyondTheLastStepToTheLastStep) {
    // The starter plan's steps numbered 3 and 7 (the first ones deleted):
    // the step number 3 lies beyond the plan's two steps.
    {
        FileTable steps(DataFile(), "MessArtStep");
        steps->First();
        steps->Edit();
        steps->FieldByName("Contrast")->SetAsInteger(3);
        steps->Post();
        std::vector<std::pair<std::string, rtl::Variant>> copy;
        for (const db::TField* field : steps->Fields())
            if (field->FieldKind() == db::TFieldKind::fkData && field->FieldName() != "Code")
                copy.emplace_back(field->FieldName(), field->AsVariant());
        steps->Append();
        for (const auto& [name, value] : copy) steps->FieldByName(name)->SetAsVariant(value);
        steps->FieldByName("Contrast")->SetAsInteger(7);
        steps->FieldByName("MaxU")->SetAsFloat(500);
        steps->Post();
        FileTable samples(DataFile(), "skalen");
        samples->Append();
        samples->FieldByName("SkalaID")->SetAsString("S-7");
        samples->FieldByName("MessArtCode")->SetAsInteger(1);
        samples->Post();
    }
    StartLoggedIn();
    // The series list as the start shows it.
    app::TFAuflistMessungen& list = *app::FAuflistMessungen;
    EXPECT_EQ(T("MessArtStep").RecNo(), 2);
    EXPECT_EQ(F("MessArtStep", "Contrast").AsInteger(), 7);
    EXPECT_NE(list.Label2->text().toStdString().find("[0 - 500]"), std::string::npos)
        << list.Label2->text().toStdString();
    Exit();
}

TEST_F(TesterRoad, TheMotorStopButtonIsHintedAsSuchInBothLanguages) {
    StartLoggedIn();
    app::TFAuflistMessungen& list = *app::FAuflistMessungen;
    EXPECT_EQ(list.ToolButton1->toolTip().toStdString(), "Motor stoppen");
    app::FormStart->English2->trigger();
    Settle();
    EXPECT_EQ(app::FAuflistMessungen->ToolButton1->toolTip().toStdString(), "Stop the motor");
    Exit();
}

// ---- The settings file is read once per start ---------------------------------------------------

TEST_F(TesterRoad, TheSettingsFileIsReadOncePerStartAndReadsBackWhatTheProgramWrote) {
    // A settings file of many sections of another program beside the
    // station's own keys.
    std::string settings = "[LastDir]\r\nLanguage=2\r\n";
    for (int i = 0; i < 2000; ++i)
        settings += "[Other" + std::to_string(i) + "]\r\nKey=" + std::string(100, 'x') + "\r\n";
    testing_support::WriteFile(File("userforms.ini"), settings);

    // Every opening of the file by name (a writer replaces it through a new
    // file of another name).
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_OPEN), 0);
    auto openings = [watch] {
        int count = 0;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = read(watch, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::strcmp(event->name, "userforms.ini") == 0) ++count;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    };

    StartLoggedIn();
    EXPECT_EQ(app::State().LanguageCode, 2);
    EXPECT_EQ(openings(), 1) << "before and through the log-in";
    // The language the tester chooses is written, and read back from the
    // program's own copy.
    app::FormStart->Deutsch2->trigger();
    Settle();
    app::ReadIniLanguage(app::State());
    EXPECT_EQ(app::State().LanguageCode, 1);
    EXPECT_EQ(openings(), 0);
    Exit();
    EXPECT_EQ(openings(), 0) << "the exit writes, and reads nothing";

    // The next start reads what the last one wrote, once.
    Restart();
    EXPECT_EQ(app::State().LanguageCode, 1);
    EXPECT_EQ(openings(), 1);
    const std::string kept = testing_support::ReadFile(File("userforms.ini"));
    EXPECT_NE(kept.find("[Other1999]"), std::string::npos);
    Exit();
    close(watch);
}

}  // namespace
