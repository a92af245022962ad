// The acquisition path of a measurement run: a line of a streaming
// instrument taken in by the driver, the reading posted as a WerteStat row,
// the run window's live labels and a live chart updated, the stop test run;
// 10 000 readings in one series, on a data file in a temporary folder.
//
//   - as fast as taken: the instrument's next line is there whenever the run
//     asks; the cost per reading by the series' length (per 1 000 readings),
//     without a chart, with a chart that takes the readings by frame, and
//     with each reading appended to a Qt Charts line series (which redoes
//     the whole curve per point: the cost grows with the series);
//   - paced: an instrument on a pseudo-terminal that streams a numbered line
//     every 1 111 microseconds (short lines at 115 200 baud), whether or not
//     the program keeps up, with the chart by frame; how many lines became
//     readings, how many were passed over and whether they stayed in order;
//   - the row alone: the same rows posted through the data module without
//     the run (the engine's share), beside SQLite inserting the same rows in
//     autocommit without syncing (Debian's library, a prepared statement).
//
// Prints microseconds per reading side by side, readings per second, the
// growth from the first to the last thousand, and the ratio to the line's
// budget. Run it from the release build (build/release/bench/bench_acquisition).

#include <sqlite3.h>

#include <QApplication>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/firm_data.h"
#include "app/base/state/services.h"
#include "app/instruments/instrument_driver.h"
#include "app/instruments/motor/motor_driver.h"
#include "app/instruments/run/measurement_run.h"
#include "app/testplans/plans/station_model.h"
#include "app/windows/run/run_links.h"
#include "app/windows/run/run_window.h"
#include "app/windows/settings/com_dev_form.h"
#include "bench/support/peer_support.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/format_settings.h"
#include "platform/serial/qt_serial_port.h"
#include "tests/support/app/program_folder.h"
#include "tests/support/app/stand_in_views.h"
#include "tests/support/platform/temp_dir.h"
#include "tests/support/serial/fake_serial_port.h"
#include "tools/instrument_sim/pty.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kReadings = 10000;
constexpr int kBucket = 1000;
constexpr int kBuckets = kReadings / kBucket;
// 900 short lines a second: an instrument streaming at 115 200 baud.
constexpr double kLineMicros = 1e6 / 900;

double Micros(SteadyClock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// Microseconds per reading of each thousand, from the times of readings
// 0, 1000, 2000, ...
std::vector<double> PerBucket(const std::vector<SteadyClock::time_point>& marks) {
    std::vector<double> out;
    for (std::size_t i = 1; i < marks.size(); ++i)
        out.push_back(Micros(marks[i] - marks[i - 1]) / kBucket);
    return out;
}

// The window events, and the fake instrument's next line as soon as the
// run has taken the last one.
class LinePump final : public app::Pump {
  public:
    void ProcessMessages() override {
        QApplication::processEvents();
        if (port == nullptr || !sending) return;
        // A line the run takes without storing it (the closing reading) is
        // answered after a couple of passes of the driver's wait.
        if (sent <= taken || ++waited > 2) Send();
    }
    void Send() {
        port->Feed("+012." + std::to_string(100 + sent % 900) + "\r");
        ++sent;
        waited = 0;
    }

    testing_support::FakeSerialPort* port = nullptr;
    bool sending = false;
    int sent = 0;
    int taken = 0;
    int waited = 0;
};

// How the live chart takes the readings: not at all (the run's own path),
// each reading appended to the chart's line series, or by frame.
enum class Live { None, ByReading, ByFrame };

// An instrument on a pseudo-terminal that streams line n as "+n/1000" every
// 1 111 microseconds from Start() on, on a thread of its own; what the
// terminal cannot take is lost, as on a serial line nobody reads.
class StreamingInstrument {
  public:
    ~StreamingInstrument() { Stop(); }
    const std::string& Path() const { return pty_.Path(); }
    void Start() {
        Stop();
        stop_ = false;
        sent_ = 0;
        thread_ = std::thread([this] {
            const auto start = SteadyClock::now();
            char line[32];
            while (!stop_) {
                const double due = Micros(SteadyClock::now() - start) / kLineMicros;
                while (sent_ < due) {
                    const int n = sent_ + 1;
                    std::snprintf(line, sizeof line, "+%d.%03d\r", n / 1000, n % 1000);
                    pty_.Write(line);
                    ++sent_;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    }
    // Stops sending; the number of lines sent.
    int Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return sent_;
    }

  private:
    instrument_sim::PseudoTerminal pty_;
    std::thread thread_;
    std::atomic<bool> stop_{true};
    std::atomic<int> sent_{0};
};

// The program's run windows, with the routines the bench replaces.
class BenchRunWindows final : public app::ProgramRunWindows {
  public:
    std::function<void()> on_neue_messung;
    std::function<void()> on_refresh_graph;
    std::function<void(std::int32_t, double)> on_graph_live_reading;

    // The series row the bench appends before a run (the run appends the
    // rows of later series itself).
    void NeueMessung() { on_neue_messung(); }
    void RefreshGraph() override { on_refresh_graph(); }
    bool GraphShowing() override { return true; }
    void GraphLiveReading(std::int32_t laufende_nr, double y) override {
        on_graph_live_reading(laufende_nr, y);
    }
};

class Station {
  public:
    Station() {
        testing_support::CopyProgramFolder(dir_.path());
        app::AppState& state = app::State();
        state.ExeDir = dir_.path().string() + "/";
        app::SetSettingsFile(state, state.ExeDir);
        app::InitFirmData(state);
        dm_ = std::make_unique<app::TDM>(app::State());
        dm_->DataModuleCreate();
        app::TFDict(app::State(), dm_->DictTables()).ReadText("d");
        auto one = std::make_unique<testing_support::FakeSerialPort>(rtl::SystemClock::Instance());
        pump_.port = one.get();
        driver_ = std::make_unique<app::TFormTaster5>(
            std::move(one),
            std::make_unique<testing_support::FakeSerialPort>(rtl::SystemClock::Instance()),
            prompts_, app::State());
        motor_ = std::make_unique<app::TMotor1>(
            std::make_unique<testing_support::FakeSerialPort>(rtl::SystemClock::Instance()),
            prompts_, app::State());
        scoped_driver_ = std::make_unique<app::ScopedFormTaster5>(*driver_);
        scoped_motor_ = std::make_unique<app::ScopedMotor1>(*motor_);

        // Device 48 streams lines ended by CR; at 115 200 baud; no overload.
        auto& setup = dm_->Table("SetUpSt");
        setup.Edit();
        setup.FieldByName("CodeGeraet")->SetAsInteger(48);
        setup.FieldByName("CodeCOM")->SetAsInteger(5);
        setup.FieldByName("CodeBaud")->SetAsInteger(9);
        setup.FieldByName("MaxKraft")->SetAsFloat(1e9);
        setup.Post();
        // The starter plan without its limits: 10 000 points over the point number.
        auto& step = dm_->Table("MessArtStep");
        step.Edit();
        step.FieldByName("MaxWerte")->SetAsInteger(kReadings);
        step.FieldByName("StopWeg")->SetAsFloat(1e9);
        step.FieldByName("StopZeit")->SetAsFloat(1e6);
        step.Post();
        auto& sample = dm_->Table("skalen");
        sample.Append();
        sample.FieldByName("SkalaID")->SetAsString("B-1");
        sample.FieldByName("PrueferCode")->SetAsInteger(1);
        sample.FieldByName("MessArtCode")->SetAsInteger(1);
        sample.Post();

        interface_ = std::make_unique<app::TFormComDev>(model_, app::State());
        interface_->Prepare();
        // The run opens the ports through the interface window's view.
        app::Views().FormComDev = interface_.get();
        MakeRun(*driver_);

        chart_view_.setChart(&chart_);
        chart_.addSeries(&live_);
        chart_.createDefaultAxes();
        chart_.axes(Qt::Horizontal).first()->setRange(0, kReadings);
        chart_.axes(Qt::Vertical).first()->setRange(0, 13);
        chart_view_.resize(800, 400);
        chart_view_.show();

        run_windows_.on_neue_messung = [this] {
            auto& series = dm_->Table("StatMat");
            series.Append();
            series.FieldByName("MessungNr")->SetAsInteger(++series_number_);
            series.Post();
        };
        // The instrument starts sending when the acquisition starts (the
        // port set-up before flushes what came earlier).
        run_windows_.on_refresh_graph = [this] {
            if (instrument_ != nullptr) {
                instrument_->Start();
            } else {
                pump_.sending = true;
            }
        };
        run_windows_.on_graph_live_reading = [this](std::int32_t number, double y) {
            if (live_mode_ == Live::ByFrame) {
                pending_.append(QPointF(number, y));
                if (SteadyClock::now() - drawn_ >= frame_) Draw();
            } else if (live_mode_ == Live::ByReading) {
                live_.append(number, y);
            }
            if (pump_.taken % kBucket == 0) marks_.push_back(SteadyClock::now());
            ++pump_.taken;
            values_.push_back(y);
        };
    }
    ~Station() {
        window_->SetRun(nullptr);
        window_.reset();
        run_.reset();
        interface_.reset();
        chart_.removeSeries(&live_);
        chart_view_.setChart(new QChart());
    }

    struct Result {
        std::vector<double> per_bucket;
        double seconds = 0;
        int sent = 0;
        int stored = 0;
        int frames = 0;
        double painting = 0;  // seconds
        // Of the numbered lines of the streaming instrument: those before the
        // first stored one, those passed over between the first and the
        // last, and readings stored after a later line.
        int before_first = 0;
        int passed_over = 0;
        int out_of_order = 0;
    };

    // The streaming instrument on a pseudo-terminal, read by the driver
    // through a real serial port on it, with the chart by frame.
    Result RunPaced(StreamingInstrument& instrument) {
        scoped_driver_.reset();
        paced_driver_ = std::make_unique<app::TFormTaster5>(
            std::make_unique<serial::QtSerialPort>(),
            std::make_unique<testing_support::FakeSerialPort>(rtl::SystemClock::Instance()),
            prompts_, app::State());
        paced_driver_->PortPaths[5] = instrument.Path();
        scoped_driver_ = std::make_unique<app::ScopedFormTaster5>(*paced_driver_);
        // The run takes the driver in force when the window makes it.
        MakeRun(*paced_driver_);
        instrument_ = &instrument;
        Result result = Run(Live::ByFrame);
        long long last = 0;
        for (double y : values_) {
            const long long n = std::llround(y * 1000);
            if (last == 0) {
                result.before_first = static_cast<int>(n - 1);
            } else if (n <= last) {
                ++result.out_of_order;
                continue;
            } else {
                result.passed_over += static_cast<int>(n - last - 1);
            }
            last = n;
        }
        return result;
    }

    Result Run(Live live) {
        values_.clear();
        live_.clear();
        pending_.clear();
        shown_.clear();
        live_mode_ = live;
        frame_ = kFrame;
        painting_ = {};
        frames_ = 0;
        drawn_ = SteadyClock::now();
        marks_.clear();
        pump_.sent = 0;
        pump_.taken = 0;
        pump_.waited = 0;
        run_windows_.NeueMessung();
        run_->BeforeStart();
        run_->PrepareStep();
        const auto start = SteadyClock::now();
        run_->Measure();
        Draw();
        const auto end = SteadyClock::now();
        pump_.sending = false;
        const int sent = instrument_ != nullptr ? instrument_->Stop() : pump_.sent;
        marks_.push_back(end);
        window_->close();
        Result result;
        result.per_bucket = PerBucket(marks_);
        result.seconds = std::chrono::duration<double>(end - start).count();
        result.sent = sent;
        result.frames = frames_;
        result.painting = std::chrono::duration<double>(painting_).count();
        result.stored = dm_->Table("WerteStat").RecordCount();
        return result;
    }

    // The same rows posted through the data module alone.
    std::vector<double> PostAlone() {
        run_windows_.NeueMessung();
        auto& rows = dm_->Table("WerteStat");
        db::TField& number = *rows.FieldByName("LaufendeNr");
        db::TField& value = *rows.FieldByName("Haerte");
        std::vector<SteadyClock::time_point> marks;
        for (int i = 0; i < kReadings; ++i) {
            if (i % kBucket == 0) marks.push_back(SteadyClock::now());
            rows.Append();
            number.SetAsInteger(i + 1);
            value.SetAsFloat(12.1 + i % 900 / 1000.0);
            rows.Post();
        }
        marks.push_back(SteadyClock::now());
        return PerBucket(marks);
    }

  private:
    testing_support::TempDir dir_;
    rtl::ScopedFormatSettings format_{rtl::FormatSettings::English()};
    app::ScopedAppState state_;
    LinePump pump_;
    app::ScopedServices services_{
        {&rtl::SystemClock::Instance(), &rtl::SystemSleeper::Instance(), &pump_}};
    std::unique_ptr<app::TDM> dm_;
    app::InstrumentPrompts prompts_;
    std::unique_ptr<app::TFormTaster5> driver_;
    std::unique_ptr<app::TFormTaster5> paced_driver_;
    StreamingInstrument* instrument_ = nullptr;
    std::vector<double> values_;
    std::unique_ptr<app::TMotor1> motor_;
    std::unique_ptr<app::ScopedFormTaster5> scoped_driver_;
    std::unique_ptr<app::ScopedMotor1> scoped_motor_;
    testing_support::StandInViews views_;
    BenchRunWindows run_windows_;
    // The station model the bench's windows and run share.
    app::StationModel model_;
    std::unique_ptr<app::TFormComDev> interface_;
    std::unique_ptr<app::TFormComTest> window_;
    std::unique_ptr<app::TMeasurementRun> run_;
    // The run window and its run, measuring with the given driver.
    void MakeRun(app::TFormTaster5& driver) {
        if (window_ != nullptr) window_->SetRun(nullptr);
        window_.reset();
        run_.reset();
        window_ = std::make_unique<app::TFormComTest>(model_, state_.state());
        run_ = std::make_unique<app::TMeasurementRun>(*window_, run_windows_, driver, *motor_, *dm_,
                                                      model_, app::State());
        window_->SetRun(run_.get());
    }
    // The readings since the last frame go to the chart at once and it is
    // painted; the next frame comes after 40 ms, or later when painting the
    // grown curve takes longer, so that painting takes at most a tenth of
    // the time.
    void Draw() {
        const auto start = SteadyClock::now();
        // One change of the series for the whole frame: appending a list
        // would redo the curve's geometry once per point.
        if (!pending_.isEmpty()) {
            shown_.append(pending_);
            live_.replace(shown_);
        }
        pending_.clear();
        chart_view_.viewport()->repaint();
        drawn_ = SteadyClock::now();
        painting_ += drawn_ - start;
        ++frames_;
        frame_ = std::max<SteadyClock::duration>(kFrame, kPaintShare * (drawn_ - start));
    }

    static constexpr auto kFrame = std::chrono::milliseconds(40);
    static constexpr int kPaintShare = 9;
    SteadyClock::duration painting_{};
    int frames_ = 0;
    SteadyClock::duration frame_ = kFrame;
    QChart chart_;
    QLineSeries live_;
    QList<QPointF> pending_;
    QList<QPointF> shown_;
    Live live_mode_ = Live::None;
    SteadyClock::time_point drawn_;
    QChartView chart_view_;
    std::vector<SteadyClock::time_point> marks_;
    int series_number_ = 0;
};

// SQLite inserting the rows of a series, one autocommit statement each,
// into a table of the same shape with the same index, without syncing.
std::vector<double> SqliteInserts() {
    using bench_support::Check;
    using bench_support::Exec;
    const std::string folder = bench_support::ScratchFolder("bench_acquisition");
    const std::string file = folder + "/peer.db";
    std::filesystem::remove(file);
    sqlite3* db = nullptr;
    Check(sqlite3_open(file.c_str(), &db), db);
    Exec(db, "PRAGMA synchronous=OFF");
    Exec(db,
         "CREATE TABLE WerteStat (Nummer INTEGER PRIMARY KEY AUTOINCREMENT, MainID REAL, "
         "LnrStatMat REAL, LaufendeNr INTEGER, Tiefe REAL, Haerte REAL, Tiefe2 REAL, "
         "Haerte2 REAL, Datum INTEGER, Zeit INTEGER, OperatorCode INTEGER, Bemerk TEXT, "
         "Urteil TEXT, UrteilCode INTEGER, Unit TEXT)");
    Exec(db, "CREATE INDEX IMainIDLnrStatMat ON WerteStat (MainID, LnrStatMat, LaufendeNr)");
    Exec(db, "CREATE INDEX IAllStatMat ON WerteStat (MainID, LnrStatMat)");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db,
                             "INSERT INTO WerteStat (MainID, LnrStatMat, LaufendeNr, Haerte, "
                             "Datum, Zeit, OperatorCode) VALUES (1, 1, ?, ?, 739000, ?, 1)",
                             -1, &insert, nullptr),
          db);
    std::vector<SteadyClock::time_point> marks;
    for (int i = 0; i < kReadings; ++i) {
        if (i % kBucket == 0) marks.push_back(SteadyClock::now());
        sqlite3_bind_int(insert, 1, i + 1);
        sqlite3_bind_double(insert, 2, 12.1 + i % 900 / 1000.0);
        sqlite3_bind_int(insert, 3, 36000000 + i);
        Check(sqlite3_step(insert), db);
        sqlite3_reset(insert);
    }
    marks.push_back(SteadyClock::now());
    sqlite3_finalize(insert);
    sqlite3_close(db);
    std::filesystem::remove_all(folder);
    return PerBucket(marks);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    StreamingInstrument instrument;
    Station station;
    const Station::Result bare = station.Run(Live::None);
    const Station::Result framed = station.Run(Live::ByFrame);
    const Station::Result each = station.Run(Live::ByReading);
    const std::vector<double> post = station.PostAlone();
    const std::vector<double> sqlite = SqliteInserts();
    const Station::Result paced = station.RunPaced(instrument);

    std::printf("Acquisition of one series of %d readings (microseconds per reading)\n", kReadings);
    std::printf(
        "run: line in, row posted, live labels, stop test, and a live chart (800 x 400):\n"
        "  no chart; chart by frame: the readings of a frame (40 ms, longer while\n"
        "  painting would take over a tenth of the time) appended at once and painted;\n"
        "  chart by reading: each reading appended to the chart's line series\n"
        "row alone: the same rows posted through the data module without the run\n"
        "SQLite row: the rows inserted by SQLite, autocommit, synchronous=OFF\n\n");
    std::printf("%-14s %10s %10s %10s %10s %10s %10s\n", "readings", "run", "run, chart",
                "run, chart", "row alone", "SQLite row", "row/SQLite");
    std::printf("%-14s %10s %10s %10s %10s %10s %10s\n", "", "no chart", "by frame", "by reading",
                "", "", "");
    auto at = [](const std::vector<double>& v, int b) {
        return b < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(b)] : 0.0;
    };
    for (int b = 0; b < kBuckets; ++b) {
        std::printf("%6d - %-6d %10.1f %10.1f %10.1f %10.1f %10.1f %10.2f\n", b * kBucket + 1,
                    (b + 1) * kBucket, at(bare.per_bucket, b), at(framed.per_bucket, b),
                    at(each.per_bucket, b), post[b], sqlite[b], post[b] / sqlite[b]);
    }
    auto summary = [](const char* name, const Station::Result& r) {
        const double first = r.per_bucket.front();
        const double last = r.per_bucket.back();
        const double slowest = *std::max_element(r.per_bucket.begin(), r.per_bucket.end());
        std::printf("\n%s: %d readings in %.2f s, %.0f readings/s\n", name, r.stored, r.seconds,
                    r.stored / r.seconds);
        std::printf("  cost per reading, last thousand / first thousand: %.2f\n", last / first);
        std::printf("  slowest thousand: %.1f us per reading = %.2f of a line's %.0f us\n", slowest,
                    slowest / kLineMicros, kLineMicros);
    };
    summary("run, no chart, lines as fast as taken", bare);
    summary("run, chart by frame, lines as fast as taken", framed);
    summary("run, chart by reading, lines as fast as taken", each);
    std::printf("\nrow alone / SQLite row over the series: %.2f\n",
                std::accumulate(post.begin(), post.end(), 0.0) /
                    std::accumulate(sqlite.begin(), sqlite.end(), 0.0));
    std::printf(
        "\nPaced: an instrument on a pseudo-terminal streams numbered lines at 900 lines/s\n"
        "(115 200 baud) through a real serial port, chart by frame, until %d are stored:\n",
        kReadings);
    const Station::Result& r = paced;
    std::printf(
        "  %d lines sent in %.2f s (the line takes %.2f s for %d), %d stored, %.0f "
        "readings/s\n",
        r.sent, r.seconds, kReadings * kLineMicros / 1e6, kReadings, r.stored,
        r.stored / r.seconds);
    std::printf(
        "  passed over between the first and the last stored line: %d (%.1f%%); out of "
        "order: %d; sent before the first: %d\n",
        r.passed_over, 100.0 * r.passed_over / (r.stored + r.passed_over), r.out_of_order,
        r.before_first);
    std::printf("  the chart painted %d frames in %.2f s (%.0f%% of the run)\n", r.frames,
                r.painting, 100 * r.painting / r.seconds);
    return 0;
}
