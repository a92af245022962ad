// The station's whole road in one scripted run of the real program, on a
// program folder of its own built from the authored data: started as the
// program starts, a tester logs in, makes a sample, gives it the starter
// plan in the sample header, presses START in the series list against the
// instrument simulator (a force-path curve over the limit), and the run goes
// to its end; the verdict shows in the series list, its grid and the result
// window; the statistics are those of the readings the instrument sent; the
// graph shows every reading; the protocol is printed as PDF from the
// preview; the series and the selection are written as
// workbooks and the sample as text; the data file is compacted, which ends
// the program, and the files hold everything as it was; started again, the
// program shows the sample, its series with their verdicts and the last
// curve as they were before. Every dialog is
// answered by the script; with TORVANE_SCREENSHOT_DIR set (a run under
// xvfb-run with QT_QPA_PLATFORM=xcb) each window the road passes is kept
// there as a picture.
//
// The road runs under the C locale and again under a German and an American
// one (tests/CMakeLists.txt), with the number formats the program takes from
// the locale at start: the workbooks hold the same numbers, dates and times
// under each, as a reader of spreadsheets (openpyxl) reads them, and the text
// export and the protocol write the readings with the station's decimal
// separator.
//
// The program's wall clock stands still at one moment (road_outputs.h), so
// the files it writes are the same on every run; TORVANE_ROAD_OUTPUTS keeps
// them.
//
// The road goes in named stages (road_stages.h): a stage that fails ends
// there, and the stages after it still run unless they need it.

#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/base/data/data_module.h"
#include "app/base/state/app_state.h"
#include "app/evaluation/statistics/sample_statistics.h"
#include "app/program/locale_formats.h"
#include "app/testplans/plans/settings_switches.h"
#include "app/windows/graph/graph_series.h"
#include "app/windows/graph/graph_window.h"
#include "app/windows/main/form_start.h"
#include "app/windows/readings/form_messwerte.h"
#include "app/windows/run/run_window.h"
#include "app/windows/samples/new_sample_dialog.h"
#include "app/windows/samples/sample_header.h"
#include "app/windows/samples/sample_list.h"
#include "app/windows/samples/sample_selection.h"
#include "app/windows/series/result_window.h"
#include "app/windows/series/series_list.h"
#include "platform/chart/chart.h"
#include "platform/dataset/field.h"
#include "platform/report/quick_rep.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/scope_guard.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_grid_model.h"
#include "platform/widgets/db_lookup_combo_box.h"
#include "platform/widgets/db_text.h"
#include "tests/app/program/program_fixture.h"
#include "tests/app/road/road_outputs.h"
#include "tests/app/road/road_stages.h"
#include "tests/app/road/window_script.h"
#include "tests/support/app/program_folder.h"
#include "tests/support/qt/run_tool.h"
#include "tests/support/qt/xlsx_reader.h"
#include "tests/support/serial/sim_process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FileTable;

constexpr const char* kSample = "R-47";
constexpr const char* kStationRoadPlan = "Kraftmessung Standard";
// The starter plan's step stops at 100 points.
constexpr int kReadings = 100;
// UrteilCode of a series inside and outside its limits.
constexpr int kInside = 1;
constexpr int kOutside = 2;

// A number as the station writes it: its decimal separator read as such,
// nothing else but digits and a sign; none when the text is not one.
std::optional<double> StationNumber(const std::string& text, char separator) {
    std::string plain = text;
    const std::size_t at = plain.find(separator);
    if (at != std::string::npos) plain[at] = '.';
    if (plain.find_first_not_of("-0123456789.") != std::string::npos) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (error != std::errc() || end != plain.data() + plain.size()) return std::nullopt;
    return value;
}

// The fixed-point text of a value with two decimals and the separator.
std::string Fixed2(double value, char separator) {
    char digits[64];
    const auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
    std::string text(digits, end);
    text[text.find('.')] = separator;
    return text;
}

// Seconds since midnight of an ISO time of day ("09:54:33.115000").
double SecondsOfDay(const std::string& iso) {
    const int hours = std::stoi(iso.substr(0, 2));
    const int minutes = std::stoi(iso.substr(3, 2));
    double seconds = 0;
    std::from_chars(iso.data() + 6, iso.data() + iso.size(), seconds);
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

// YYYY-MM-DD of a date.
std::string IsoDate(double date) {
    int year = 0, month = 0, day = 0;
    rtl::DecodeDate(date, year, month, day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

// What the road saw of a series, to be found again after the restart.
struct SeriesSeen {
    int number = 0;
    int verdict = 0;
    int count = 0;
    double max = 0, min = 0, mean = 0, deviation = 0;
    double date = 0;
    std::vector<double> readings;
    // The time of day of each reading, in seconds.
    std::vector<double> times;
    friend bool operator==(const SeriesSeen&, const SeriesSeen&) = default;
};

class StationRoad : public testing_support::ProgramFixture {
  protected:
    StationRoad()
        // Instrument 1 of the station is device 22, asked for each reading:
        // for the first run its force rises to 800 N at the 50th line and
        // falls back to 0 within 40 lines; for the second it is negative,
        // below the plan's lower limit of 0 N.
        : sim_({"--code", "22", "--delay", "2", "--curve", "forcepath:800,50,40", "--do",
                "send 100; curve line:-50,-1"}) {
        exports_ = dir.path() / "exports";
        fs::create_directories(exports_);
        // The station's COM 1 is the simulator's terminal.
        testing_support::WriteFile(File("userforms.ini"),
                                   "[SerialPorts]\r\nCOM1=" + sim_.Path() + "\r\n");
        // The station shows the result window after a run.
        FileTable station(File("stdat/stsys.zeb"), "SetUpSt");
        station->Edit();
        db::TField& reserve = *station->FieldByName("Reserve");
        reserve.SetAsString(app::WithReserveSwitch(reserve.AsString(), app::kResultYN, true));
        station->Post();
    }

    std::string Export(const std::string& name) const { return (exports_ / name).string(); }

    static zeb::TZEBTable& T(const char* table) { return app::DM->Table(table); }
    static const db::TField& F(const char* table, const char* field) {
        return *T(table).FieldByName(field);
    }

    // Started and logged in by a click on the first tester's tile.
    void StartAndLogIn(const std::string& picture) {
        script_.Leave("PasswordDlg");
        log_in.answers.push_back([this, picture](app::TPasswordDlg& dialog) {
            pictures_.Take(dialog, picture);
            testing_support::ClickTester(0)(dialog);
        });
        Start();
        ASSERT_TRUE(WaitFor([] { return !app::State().PrueferName.empty(); }));
        Settle();
    }

    // The save dialog of the next export answered with a file of the export
    // folder.
    void AnswerSaveDialog(const std::string& path) {
        script_.On("QFileDialog", [path](QDialog& dialog) {
            auto& files = static_cast<QFileDialog&>(dialog);
            files.selectFile(QString::fromStdString(path));
            dialog.accept();  // as the Save button: the dialog's own checks run
        });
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

    // The current sample's series, first to last, with their readings in
    // the order of their numbers.
    static std::vector<SeriesSeen> SeriesOf(db::TDataSet& series, db::TDataSet& rows) {
        std::vector<SeriesSeen> seen;
        auto number = [](db::TDataSet& table, const char* field) {
            return table.FieldByName(field)->AsFloat();
        };
        for (series.First(); !series.Eof(); series.Next()) {
            SeriesSeen s;
            s.number = series.FieldByName("MessungNr")->AsInteger();
            s.verdict = series.FieldByName("UrteilCode")->AsInteger();
            s.count = series.FieldByName("Anzahl")->AsInteger();
            s.max = number(series, "Max");
            s.min = number(series, "Min");
            s.mean = number(series, "Mittelwert");
            s.deviation = number(series, "StAbweichung");
            s.date = number(series, "Datum");
            std::vector<std::tuple<int, double, double>> numbered;
            for (rows.First(); !rows.Eof(); rows.Next()) {
                const double time = number(rows, "Zeit");
                numbered.push_back({rows.FieldByName("LaufendeNr")->AsInteger(),
                                    number(rows, "Haerte"), (time - std::floor(time)) * 86400});
            }
            std::sort(numbered.begin(), numbered.end());
            for (const auto& [n, value, time] : numbered) {
                s.readings.push_back(value);
                s.times.push_back(time);
            }
            seen.push_back(std::move(s));
        }
        return seen;
    }

    // Returns from the message loop as the program's own loop returns after
    // the program asked it to end.
    static void ReturnFromMessageLoop() {
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }

    // The colour a cell of a grid is drawn in.
    static QColor CellColour(ui::TDBGrid& grid, int row, const char* field) {
        grid.View().viewport()->repaint();
        const QImage picture = grid.View().viewport()->grab().toImage();
        const int column = grid.Columns().IndexOf(grid.Columns().FindColumn(field));
        const QRect cell = grid.View().visualRect(grid.Model().index(row, column));
        return picture.pixelColor(cell.topLeft() + QPoint(2, 2));
    }

    // The number formats the program installs at start, from the locale the
    // road runs under.
    rtl::ScopedFormatSettings formats_{app::LocaleFormatSettings()};
    // The wall clock fixed; the exports kept where TORVANE_ROAD_OUTPUTS says.
    testing_support::RoadOutputs outputs_;
    testing_support::SimProcess sim_;
    fs::path exports_;
    testing_support::WindowScript script_;
    testing_support::RoadPictures pictures_;
};

TEST_F(StationRoad, ATesterMeasuresSeesTheVerdictExportsAndCompactsAndTheFilesKeepItAll) {
    ASSERT_FALSE(sim_.Path().empty()) << sim_.Log();
    testing_support::RoadStages stages;
    // The program's red, once it has read its colours at start.
    QColor red;
    // What the runs stored, to be found again in the files and after the
    // restart.
    std::vector<SeriesSeen> measured;
    const std::string protocol = Export("R-47_2.pdf");
    const std::string series_book = Export("R-47_2.xls");
    const std::string text_export = Export("R-47_2.TXT");
    const std::string selection_book = Export("Auswahl.xls");
    // The messages shown before compaction, which shows one more.
    std::size_t before = 0;

    stages.Run("start and log in", [&] {
        StartAndLogIn("log_in");
        ASSERT_NE(app::FormStart, nullptr);
        red = ui::ColorToQColor(app::State().ColorRed);
        pictures_.Take(*app::FormStart, "main_window");
    });

    stages.Run("a new sample with the starter plan", {"start and log in"}, [&] {
        script_.On("FormDialogNew", [this](QDialog& shown) {
            auto& dialog = static_cast<app::TFormDialogNew&>(shown);
            dialog.Edit1->setText(QString::fromUtf8(kSample));
            pictures_.Take(dialog, "new_sample");
            dialog.BitBtn1->click();
        });
        app::FormStart->Neu1->trigger();
        Settle();
        ASSERT_EQ(F("skalen", "SkalaID").AsString(), kSample);
        ChoosePlan(kStationRoadPlan);
        EXPECT_EQ(F("skalen", "LookMessArt").AsString(), kStationRoadPlan);
        pictures_.Take(*app::FHeadText, "sample_header");
    });

    // START in the series list, twice: each run to its end.
    for (int run = 1; run <= 2; ++run) {
        const std::string stage = run == 1 ? "the first run" : "the second run";
        stages.Run(stage, {"a new sample with the starter plan"}, [&] {
            app::TFAuflistMessungen& list = *app::FAuflistMessungen;
            ASSERT_TRUE(list.LMDButtonStart->isVisible());
            const std::string name = run == 1 ? "" : "_again";
            // The run window, once it has shown readings for a while.
            bool run_seen = false;
            QTimer run_watch;
            run_watch.setInterval(20);
            QObject::connect(&run_watch, &QTimer::timeout, [&] {
                if (run_seen || app::FormComTest == nullptr || !app::FormComTest->isVisible() ||
                    app::FormComTest->Run()->Variables().PunktNr < kReadings / 2)
                    return;
                run_seen = true;
                pictures_.Take(*app::FormComTest, "run_window" + name);
            });
            run_watch.start();
            // The result window, opened by the series list after the run.
            std::string result_text;
            QColor result_colour;
            script_.On("FResults", [&](QDialog& shown) {
                auto& results = static_cast<app::TFResults&>(shown);
                result_text = results.Label1->text().toStdString();
                result_colour = results.Panel2->palette().color(QPalette::Window);
                pictures_.Take(results, "result_window" + name);
                results.BtBack->click();
            });
            list.LMDButtonStart->click();
            run_watch.stop();
            Settle();
            // The list stays on the series just measured.
            EXPECT_EQ(F("StatMat", "MessungNr").AsInteger(), run);
            EXPECT_TRUE(run_seen);
            EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text;
            // The verdict in the result window and the series list's value
            // field.
            const bool inside = run == 1;
            EXPECT_EQ(result_colour, inside ? ui::ColorToQColor(ui::clLime) : red);
            EXPECT_FALSE(result_text.empty());
            EXPECT_EQ(list.DBText1->palette().color(QPalette::Window),
                      ui::ColorToQColor(inside ? ui::clLime : ui::clRed));
            EXPECT_TRUE(list.isEnabled());
            EXPECT_TRUE(list.LMDButtonStart->isVisible());
            pictures_.Take(list, "series_list" + name);
        });
    }

    stages.Run("the readings, statistics and verdicts stored", {"the second run"}, [&] {
        // Every reading the instrument sent is stored, in order, 100 a
        // series.
        const std::vector<double> sent = sim_.SentValues();
        ASSERT_EQ(sent.size(), static_cast<std::size_t>(2 * kReadings)) << sim_.Log();
        measured = SeriesOf(T("StatMat"), T("WerteStat"));
        ASSERT_EQ(measured.size(), 2u);
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run + 1);
            const SeriesSeen& series = measured[static_cast<std::size_t>(run)];
            const std::vector<double> values(sent.begin() + run * kReadings,
                                             sent.begin() + (run + 1) * kReadings);
            EXPECT_EQ(series.number, run + 1);
            EXPECT_EQ(series.readings, values);
            // Its statistics are those of the readings sent.
            const double mean = std::accumulate(values.begin(), values.end(), 0.0) / kReadings;
            double squares = 0;
            for (double v : values) squares += (v - mean) * (v - mean);
            EXPECT_EQ(series.count, kReadings);
            EXPECT_EQ(series.max, *std::max_element(values.begin(), values.end()));
            EXPECT_EQ(series.min, *std::min_element(values.begin(), values.end()));
            EXPECT_NEAR(series.mean, mean, 1e-9);
            EXPECT_NEAR(series.deviation,
                        std::nearbyint(std::sqrt(squares / (kReadings - 1)) * 100) / 100, 1e-9);
            EXPECT_EQ(series.date, std::floor(testing_support::RoadOutputs::Moment()));
        }
        // The first peak lies within the plan's limits (0 to 1000 N), the
        // second curve below the lower one.
        EXPECT_EQ(measured[0].verdict, kInside);
        EXPECT_EQ(measured[1].verdict, kOutside);
        // The sample is stamped as tested.
        EXPECT_FALSE(F("skalen", "Datum").IsNull());
        // The series grid: the failed series red, the other not.
        app::TFAuflistMessungen& list = *app::FAuflistMessungen;
        EXPECT_NE(CellColour(*list.DBGrid2, 0, "Max"), red);
        EXPECT_EQ(CellColour(*list.DBGrid2, 1, "Max"), red);
        pictures_.Take(*app::FormAuflistfenster, "sample_list");
    });

    stages.Run(
        "the graph: the histogram, then the curve with every reading", {"the second run"}, [&] {
            app::TFormMain& graph = *app::FormMain;
            ASSERT_TRUE(graph.isVisible());
            ASSERT_EQ(measured.size(), 2u);
            // The histogram is that of the series shown: the classes of its
            // readings' magnitudes, every reading counted once; the sample
            // statistics written with it are those of the same readings.
            {
                std::vector<double> sizes;
                for (double v : measured[1].readings) sizes.push_back(std::abs(v));
                const double lowest = *std::min_element(sizes.begin(), sizes.end());
                const double highest = *std::max_element(sizes.begin(), sizes.end());
                const chart::TChartSeries& bars = graph.Series(app::kSeriesHistogram);
                EXPECT_TRUE(bars.Active());
                ASSERT_FALSE(bars.Points().empty());
                double counted = 0;
                std::vector<double> elsewhere;
                for (const chart::TChartPoint& bar : bars.Points()) {
                    if (bar.X < std::floor(lowest) || bar.X > std::ceil(highest))
                        elsewhere.push_back(bar.X);
                    // A bar and the green or red one that covers it count once.
                    if (bar.Color == ui::ColorToQColor(app::ClassBarColour())) counted += bar.Y;
                }
                EXPECT_TRUE(elsewhere.empty()) << "bars outside " << lowest << " .. " << highest
                                               << ": " << testing::PrintToString(elsewhere);
                EXPECT_EQ(counted, kReadings);
                const double mean = std::accumulate(sizes.begin(), sizes.end(), 0.0) /
                                    static_cast<double>(kReadings);
                EXPECT_EQ(F("StatAll", "Anzahl").AsFloat(), kReadings);
                EXPECT_EQ(F("StatAll", "Max").AsFloat(), highest);
                EXPECT_EQ(F("StatAll", "Min").AsFloat(), lowest);
                EXPECT_NEAR(F("StatAll", "Mittelwert").AsFloat(), mean, 1e-9);
            }
            pictures_.Take(graph, "graph_histogram");
            ASSERT_TRUE(graph.ToolButton8->isVisibleTo(&graph));
            graph.ToolButton8->click();
            Settle();
            std::vector<double> drawn;
            for (const chart::TChartPoint& point : graph.Series(app::kSeriesReadings).Points())
                drawn.push_back(point.Y);
            ASSERT_EQ(measured.size(), 2u);
            EXPECT_EQ(drawn, measured[1].readings);
            EXPECT_EQ(graph.windowTitle().toStdString(), std::string(kSample) + " / 2");
            pictures_.Take(graph, "graph_curve");
        });

    stages.Run("the protocol, from the graph's print button, as PDF", {"the second run"}, [&] {
        app::TFormMain& graph = *app::FormMain;
        // The preview shows (the script closes it) and the protocol is
        // written as PDF, as printing to a PDF printer from the preview does.
        {
            auto& preview = rpt::TQuickRep::PreviewHandler();
            preview = [&](rpt::TQuickRep& report, QWidget* parent) {
                auto handler = std::move(preview);
                preview = nullptr;
                report.PreviewModal(parent);
                report.ExportToPdf(protocol);
                preview = std::move(handler);
            };
            auto reset = rtl::OnExit([&preview] { preview = nullptr; });
            script_.On("QPrintPreviewDialog", [this](QDialog& dialog) {
                pictures_.Take(dialog, "protocol_preview");
                dialog.reject();
            });
            graph.ButtonPrintGr->click();
            Settle();
        }
        const std::string text = testing_support::RunTool(
            "pdftotext", {"-layout", QString::fromStdString(protocol), "-"});
        EXPECT_NE(text.find(kSample), std::string::npos) << text;
        // Every reading of the series printed, on more than one page.
        EXPECT_NE(text.find("-150"), std::string::npos) << text;
        EXPECT_NE(text.find("-249"), std::string::npos) << text;
        EXPECT_GE(std::count(text.begin(), text.end(), '\f'), 2) << text;
        // The series' mean as the station writes numbers.
        ASSERT_EQ(measured.size(), 2u);
        const std::string mean =
            Fixed2(measured[1].mean, rtl::GlobalFormatSettings().DecimalSeparator);
        EXPECT_NE(text.find(mean), std::string::npos) << mean << "\n" << text;
        if (const char* folder = std::getenv("TORVANE_SCREENSHOT_DIR")) {
            testing_support::RunTool(
                "pdftoppm",
                {"-png", "-r", "60", "-f", "1", "-l", "1", QString::fromStdString(protocol),
                 QString::fromLocal8Bit(folder) + "/road_protocol_page"});
        }
    });

    stages.Run("the protocol without the graph, from the print button's menu", {"the second run"},
               [&] {
                   app::TFormMain& graph = *app::FormMain;
                   bool previewed = false;
                   script_.On("QPrintPreviewDialog", [&previewed](QDialog& dialog) {
                       previewed = true;
                       dialog.reject();
                   });
                   // The press on the button's arrow opens its menu; the
                   // tester clicks the item without the graph.
                   std::string item;
                   QTimer chooser;
                   chooser.setInterval(5);
                   QObject::connect(&chooser, &QTimer::timeout, [&] {
                       auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                       if (menu == nullptr || !menu->isVisible()) return;
                       chooser.stop();
                       item = graph.M3ohneGraph1->text().toStdString();
                       QTest::mouseClick(menu, Qt::LeftButton, {},
                                         menu->actionGeometry(graph.M3ohneGraph1).center());
                   });
                   chooser.start();
                   QToolButton& print = *graph.ButtonPrintGr;
                   QTest::mouseClick(&print, Qt::LeftButton, {},
                                     QPoint(print.width() - 3, print.height() / 2));
                   Settle();
                   chooser.stop();
                   EXPECT_FALSE(item.empty()) << "the print button's arrow opened no menu";
                   EXPECT_TRUE(previewed) << "no protocol from the item " << item;
               });

    stages.Run("the series as a workbook, from the graph", {"the second run"}, [&] {
        AnswerSaveDialog(series_book);
        app::FormMain->ToolButton14->click();
        Settle();
        const testing_support::XlsxSheet sheet = testing_support::ReadFirstSheet(series_book);
        ASSERT_EQ(sheet.LastRow(), 12 + kReadings);
        ASSERT_EQ(measured.size(), 2u);
        for (int i = 0; i < kReadings; ++i) {
            ASSERT_NE(sheet.At(13 + i, 2), nullptr);
            EXPECT_EQ(sheet.At(13 + i, 1)->number, i + 1);
            EXPECT_NEAR(sheet.At(13 + i, 2)->number,
                        measured[1].readings[static_cast<std::size_t>(i)], 1e-9);
        }
        // As a spreadsheet reader reads it: every number, date and time of
        // day as the data file holds it, and every column width a number.
        using Kind = testing_support::ReadBackCell::Kind;
        const testing_support::ReadBackWorkbook book =
            testing_support::ReadWithOpenpyxl(series_book);
        for (int i = 0; i < kReadings; ++i) {
            SCOPED_TRACE(i + 1);
            const auto at = static_cast<std::size_t>(i);
            const auto* number = book.At(13 + i, 1);
            const auto* value = book.At(13 + i, 2);
            const auto* date = book.At(13 + i, 3);
            const auto* time = book.At(13 + i, 4);
            ASSERT_TRUE(number && value && date && time);
            EXPECT_EQ(number->number, i + 1);
            EXPECT_EQ(value->kind, Kind::Number);
            EXPECT_NEAR(value->number, measured[1].readings[at], 1e-9);
            EXPECT_EQ(date->kind, Kind::DateTime);
            EXPECT_EQ(date->text.substr(0, 10), IsoDate(measured[1].date));
            EXPECT_EQ(time->kind, Kind::Time);
            EXPECT_NEAR(SecondsOfDay(time->text), measured[1].times[at], 0.002);
        }
        EXPECT_EQ(book.widths.size(), 6u);
        for (const auto& [column, width] : book.widths) EXPECT_GT(width, 8) << column;
    });

    stages.Run("the sample as text, from the measured-value editor", {"the second run"}, [&] {
        script_.On("FormMesswerte", [&](QDialog& shown) {
            auto& editor = static_cast<app::TFormMesswerte&>(shown);
            pictures_.Take(editor, "measured_values");
            AnswerSaveDialog(text_export);
            editor.ToolButton21->click();
            editor.accept();
        });
        app::FormMain->ToolButtonWerte->click();
        Settle();
        std::ifstream in(text_export, std::ios::binary);
        ASSERT_TRUE(in.good()) << text_export;
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find(kSample), std::string::npos);
        // One line per reading of both series (and the lines of sample and
        // series).
        const std::string all = text.str();
        EXPECT_GE(std::count(all.begin(), all.end(), '\n'), 2 * kReadings);
        // Each reading line: its number, two TABs, the value with the
        // station's decimal separator (two decimals, the plan's Y scale),
        // a TAB and CR LF; every reading of both series, in order.
        const char separator = rtl::GlobalFormatSettings().DecimalSeparator;
        std::vector<double> written;
        std::istringstream lines(all);
        for (std::string line; std::getline(lines, line);) {
            ASSERT_TRUE(!line.empty() && line.back() == '\r') << line;
            line.pop_back();
            const std::size_t tabs = line.find("\t\t");
            if (tabs == std::string::npos || tabs == 0 || line.back() != '\t') continue;
            const std::string value = line.substr(tabs + 2, line.size() - tabs - 3);
            const std::optional<double> read = StationNumber(value, separator);
            ASSERT_TRUE(read.has_value()) << line;
            EXPECT_EQ(value.size() - value.find(separator), 3u) << line;
            written.push_back(*read);
        }
        ASSERT_EQ(measured.size(), 2u);
        ASSERT_EQ(written.size(), 2u * kReadings);
        for (std::size_t i = 0; i < written.size(); ++i) {
            const double reading = measured[i / kReadings].readings[i % kReadings];
            EXPECT_NEAR(written[i], reading, 0.005 + 1e-9) << i;
        }
    });

    stages.Run("the selection as a workbook, from the search",
               {"a new sample with the starter plan"}, [&] {
                   script_.On("FormAuswahl", [&](QDialog& shown) {
                       auto& selection = static_cast<app::TFormAuswahl&>(shown);
                       pictures_.Take(selection, "selection");
                       AnswerSaveDialog(selection_book);
                       selection.ToolButton13->click();
                       selection.reject();
                   });
                   app::FormStart->Suche1->trigger();
                   Settle();
                   const testing_support::XlsxSheet sheet =
                       testing_support::ReadFirstSheet(selection_book);
                   EXPECT_EQ(sheet.LastRow(), 2) << "the title row and the one sample";
                   ASSERT_NE(sheet.At(2, 2), nullptr);
                   EXPECT_EQ(sheet.At(2, 2)->text, kSample);
                   // As a spreadsheet reader reads it: the sample's number,
                   // its test date and time as the data file holds them.
                   using Kind = testing_support::ReadBackCell::Kind;
                   const testing_support::ReadBackWorkbook book =
                       testing_support::ReadWithOpenpyxl(selection_book);
                   const auto* main_id = book.At(2, 1);
                   const auto* date = book.At(2, 4);
                   const auto* time = book.At(2, 10);
                   ASSERT_TRUE(main_id && date && time);
                   EXPECT_EQ(main_id->number, F("skalen", "MainID").AsInteger());
                   EXPECT_EQ(date->kind, Kind::DateTime);
                   EXPECT_EQ(date->text.substr(0, 10), IsoDate(F("skalen", "Datum").AsFloat()));
                   EXPECT_EQ(time->kind, Kind::Time);
                   const double stamp = F("skalen", "Zeit").AsFloat();
                   EXPECT_NEAR(SecondsOfDay(time->text), (stamp - std::floor(stamp)) * 86400,
                               0.002);
                   EXPECT_FALSE(book.widths.empty());
                   for (const auto& [column, width] : book.widths) EXPECT_GT(width, 8) << column;
               });

    stages.Run("compaction, which ends the program", {"start and log in"}, [&] {
        script_.On("ReorgDB", [this](QDialog& shown) {
            // The window pumps events while it is being shown, so this runs
            // before the window manager can map it: taken from the window's
            // own loop, the picture shows it.
            QTimer::singleShot(0, &shown, [this, &shown] {
                pictures_.Take(shown, "compaction");
                shown.findChild<QPushButton*>("Button1")->click();
            });
        });
        before = dialogs.messages.size();
        const std::string done = app::UiText(242);
        app::FormStart->Datenbankreorganisation1->trigger();
        Settle();
        ASSERT_EQ(dialogs.messages.size(), before + 1);
        EXPECT_EQ(dialogs.messages.back().text, done);
        // The program ends as after its message loop: every window
        // destroyed.
        program.reset();
        ASSERT_EQ(app::FormStart, nullptr);
    });

    stages.Run("what the files hold after the end", {"compaction, which ends the program"}, [&] {
        // The compacted data file, opened as the program opens it, holds the
        // sample with its plan, both series, their statistics, verdicts and
        // readings.
        {
            testing_support::SchemaTables files(dir.path());
            zeb::TZEBTable& samples = files.Table("skalen");
            ASSERT_TRUE(samples.Locate("SkalaID", rtl::Variant(std::string(kSample)), {}));
            EXPECT_EQ(samples.FieldByName("LookMessArt")->AsString(), kStationRoadPlan);
            EXPECT_FALSE(samples.FieldByName("Datum")->IsNull());
            EXPECT_EQ(SeriesOf(files.Table("StatMat"), files.Table("WerteStat")), measured);
        }
        for (const std::string& file : {protocol, series_book, text_export, selection_book}) {
            EXPECT_TRUE(fs::exists(file)) << file;
            outputs_.Keep(file);
        }
    });

    stages.Run("a restart finds everything again", {"compaction, which ends the program"}, [&] {
        // Compaction ended the program through the message loop's exit; the
        // program's own loop returns then, and so does this one before the
        // second start (else every modal window of it would end at once).
        ReturnFromMessageLoop();
        app::ScopedAppState fresh;
        StartAndLogIn("restarted");
        ASSERT_NE(app::FormStart, nullptr);
        ASSERT_TRUE(T("skalen").Locate("SkalaID", rtl::Variant(std::string(kSample)), {}));
        Settle();
        EXPECT_EQ(F("skalen", "LookMessArt").AsString(), kStationRoadPlan);
        EXPECT_EQ(SeriesOf(T("StatMat"), T("WerteStat")), measured);
        app::TFAuflistMessungen& list_again = *app::FAuflistMessungen;
        EXPECT_NE(CellColour(*list_again.DBGrid2, 0, "Max"), red);
        EXPECT_EQ(CellColour(*list_again.DBGrid2, 1, "Max"), red);
        pictures_.Take(list_again, "series_list_restarted");
        // The last series' curve, every reading of it.
        ASSERT_TRUE(T("StatMat").Locate("MessungNr", rtl::Variant(2), {}));
        Settle();
        app::TFormMain& graph_again = *app::FormMain;
        if (!graph_again.Series(app::kSeriesReadings).Active()) graph_again.ToolButton8->click();
        Settle();
        std::vector<double> drawn_again;
        for (const chart::TChartPoint& point : graph_again.Series(app::kSeriesReadings).Points())
            drawn_again.push_back(point.Y);
        ASSERT_EQ(measured.size(), 2u);
        EXPECT_EQ(drawn_again, measured[1].readings);
        pictures_.Take(graph_again, "graph_restarted");
        EXPECT_TRUE(dialogs.messages.size() == before + 1) << dialogs.messages.back().text;
        Exit();
        EXPECT_EQ(app::FormStart, nullptr);
    });
}

}  // namespace
