// A measurement run at the pace of an instrument that streams at 115 200
// baud: the real run loop of the run window TFormComTest with the graph
// window TFormMain made and showing (through the run windows the program uses),
// instrument 1 on a fake port that lets line n arrive n x 1 111 microseconds
// after the acquisition started (900 short lines a second, whether or not
// the program keeps up), 10 000 readings in one series, on a data file in a
// temporary folder. Once with the graph in histogram mode (the mode the
// graph window opens in) and once in curve mode.
//
// For each thousand readings it prints what a reading cost the window thread
// (the line taken in, the row posted, the run window's labels, the graph's
// live view and the stop test: the time that was neither spent waiting for
// the next line nor in the window events of the loop's pumps), what the
// window events cost per reading (painting both windows, the chart brought
// up to date, layouts), and the longest wait of a line between its arrival
// and its reading. Then the lines passed over between the first and the last
// stored one, the lines lost because the program did not read the port for
// longer than its 4 096-byte buffer holds, how often each window painted at
// most within one second, how often the program painted while a line that
// had arrived was not yet read, and one full frame of the chart after the
// run. Beside the times of each thousand stand the window thread's
// instructions per reading where the processor counts them (they do not grow
// with load, so the slowest thousand's cost on a quiet core can be judged
// on a shared machine) and how often the system took the core from it.
//
//   bench_run_pace [readings, default 10000] [histogram | curve, default both]
//                  [--no-instructions] [--awake-core]
//
// --awake-core keeps the bench's core from going idle while the run waits for
// its next line: a child process of the lowest priority spins on the same
// core and gets only the time the run leaves (the window thread takes the
// core back at once when a line comes). In a virtual machine an idle core
// may be given to other guests between lines, and the run then finds its
// caches cold; its thousands then shift between two speeds some 1.4x apart
// with the same instructions. With the option the times show the program's
// own cost, as on a station's own processor.
//
// Runs offscreen unless QT_QPA_PLATFORM names another platform; pin it to a
// core (taskset -c 3) on a shared machine. Run it from the release build
// (build/release/bench/bench_run_pace).
//
// Where the processor counts no instructions (a virtual machine), the
// program runs the same readings again under callgrind (valgrind's tool) and
// prints each thousand's instructions per reading outside window events
// beside the times; under callgrind each line is there as soon as the last
// one is read, so that the slowed program reads every line, one at a time,
// and paints only after the run. Its profile, a callgrind file a thousand:
//   valgrind --tool=callgrind --collect-atstart=no bench_run_pace 2000
//     histogram --instructions-child
// By hand, the whole run at a slower pace (window events included, which
// then come more often per reading):
//   BENCH_RUN_PACE_SLOWER=60 valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect='*Station::Run*' bench_run_pace 2000 histogram --no-instructions

#include <linux/perf_event.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS
#endif

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/firm_data.h"
#include "app/base/state/services.h"
#include "app/instruments/instrument_driver.h"
#include "app/instruments/motor/motor_driver.h"
#include "app/instruments/run/measurement_run.h"
#include "app/program/plan_editor_link.h"
#include "app/testplans/plans/station_model.h"
#include "app/windows/graph/graph_series.h"
#include "app/windows/graph/graph_window.h"
#include "app/windows/plans/plan_editor.h"
#include "app/windows/run/run_links.h"
#include "app/windows/run/run_window.h"
#include "app/windows/settings/com_dev_form.h"
#include "app/windows/views/window_views.h"
#include "bench/support/callgrind_child.h"
#include "engine/frontend/components/table.h"
#include "platform/chart/chart.h"
#include "platform/dataset/field.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/format_settings.h"
#include "platform/serial/serial_port_base.h"
#include "tests/support/app/program_folder.h"
#include "tests/support/platform/temp_dir.h"
#include "tests/support/serial/fake_serial_port.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kBucket = 1000;
// 900 short lines a second: an instrument streaming at 115 200 baud.
constexpr double kLineMicros = 1e6 / 900;
// The tenth of a line's time that a reading may cost.
constexpr double kBudgetMicros = kLineMicros / 10;
// What a serial line's driver buffers while nobody reads it.
constexpr std::size_t kLineBuffer = 4096;

// This program runs under callgrind for the instructions of the run's
// readings (CountReadingInstructions): it counts the window thread's work
// outside window events and dumps the count at each thousand.
bool counting_child = false;

// The lines' spacing: kLineMicros, BENCH_RUN_PACE_SLOWER times that for a run
// under an instruction counter that slows the program down (see the top).
double LineSpacingMicros() {
    static const double spacing = [] {
        const char* slower = std::getenv("BENCH_RUN_PACE_SLOWER");
        const double factor = slower != nullptr ? std::atof(slower) : 1.0;
        return kLineMicros * (factor >= 1.0 ? factor : 1.0);
    }();
    return spacing;
}

double Micros(SteadyClock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// The processor time of the calling thread: on a shared machine the wall
// time of a reading includes the time other programs held the core.
std::chrono::nanoseconds ThreadCpu() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Of it, the time the thread spent in the kernel (system calls, page faults).
std::chrono::nanoseconds ThreadKernel() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return std::chrono::seconds(usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_stime.tv_usec);
}

// How often the system took the core from the thread while it could run:
// a sign of other programs sharing the core.
long long ThreadPreemptions() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nivcsw;
}

// The instructions the calling thread retires in user space, counted by the
// processor (the same count on a busy machine as on a quiet one). -1 where
// the system offers no such counter (many virtual machines).
class ThreadInstructions {
  public:
    ThreadInstructions() {
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~ThreadInstructions() {
        if (fd_ >= 0) close(fd_);
    }
    ThreadInstructions(const ThreadInstructions&) = delete;
    ThreadInstructions& operator=(const ThreadInstructions&) = delete;
    bool Counting() const { return fd_ >= 0; }
    long long Now() const {
        long long count = -1;
        if (fd_ < 0 || read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count))
            return -1;
        return count;
    }

  private:
    int fd_ = -1;
};

// What one look at the processor time costs (a system call on some
// machines): each timed window event adds about two, one inside the event
// and one outside, which the counts below leave out.
double ThreadCpuCostMicros() {
    constexpr int kLooks = 20000;
    const auto start = ThreadCpu();
    for (int i = 0; i < kLooks; ++i) (void)ThreadCpu();
    return Micros(ThreadCpu() - start) / kLooks;
}

// Instrument 1: line n ("+n/1000" with three decimals, ended by CR) arrives
// n x 1 111 microseconds after Start(). What arrived is handed over when the
// port is read; lines that find the line's buffer full because the program
// has not read for a while are lost, as on a real line. A wait for data
// sleeps until the next line is due.
class StreamingPort final : public serial::SerialPortBase {
  public:
    void Start() {
        start_ = SteadyClock::now();
        streaming_ = true;
        next_ = 1;
        lost_ = 0;
        taken_ = 0;
        unread_ = 0;
        last_read_ = start_;
    }
    void Stop() { streaming_ = false; }
    SteadyClock::time_point Due(long long n) const {
        return start_ +
               std::chrono::nanoseconds(static_cast<long long>(n * LineSpacingMicros() * 1000));
    }
    // Lines that have arrived (or were lost) by now. Under callgrind the
    // next line is always there as soon as the last one is taken: each
    // reading costs what it costs at full speed, and no paint comes between
    // readings (a line always waits), so the count holds the readings' own
    // work.
    long long Arrived(SteadyClock::time_point now) const {
        if (!streaming_) return next_ - 1;
        if (counting_child) return taken_ + 1;
        return static_cast<long long>(Micros(now - start_) / LineSpacingMicros());
    }
    long long Lost() const { return lost_; }
    long long Sent() const { return next_ - 1; }
    // A line has arrived whose terminator the driver has not taken yet.
    bool LineWaiting(SteadyClock::time_point now) const {
        return streaming_ && Arrived(now) - lost_ > taken_;
    }
    // Seconds spent waiting for data.
    SteadyClock::duration Idle() const { return idle_; }

    char GetChar() override {
        const char c = SerialPortBase::GetChar();
        if (c == '\r') ++taken_;
        return c;
    }

  protected:
    void DeviceOpen() override {}
    void DeviceClose() override {}
    void DeviceApplyFraming() override {}
    void DeviceSetDtr(bool) override {}
    void DeviceWrite(std::string_view) override {}
    void DeviceFlushOut() override {}
    void DeviceRead(std::string& into) override {
        if (!streaming_) return;
        const auto now = SteadyClock::now();
        const long long due = Arrived(now);
        // What came while the port was not read fills the line's buffer first.
        unread_ = 0;
        char line[32];
        for (; next_ <= due; ++next_) {
            const int length =
                std::snprintf(line, sizeof line, "+%lld.%03lld\r", next_ / 1000, next_ % 1000);
            if (unread_ + static_cast<std::size_t>(length) > kLineBuffer) {
                ++lost_;
                continue;
            }
            unread_ += static_cast<std::size_t>(length);
            into.append(line, static_cast<std::size_t>(length));
        }
        last_read_ = now;
    }
    bool DeviceWaitForData(std::uint32_t max_ms) override {
        if (!streaming_) return false;
        if (counting_child) return true;
        const auto start = SteadyClock::now();
        const auto due = Due(next_);
        const auto limit = start + std::chrono::milliseconds(max_ms);
        const bool comes = due <= limit;
        if (due > start) std::this_thread::sleep_until(comes ? due : limit);
        idle_ += SteadyClock::now() - start;
        return comes;
    }

  private:
    SteadyClock::time_point start_;
    SteadyClock::time_point last_read_;
    bool streaming_ = false;
    long long next_ = 1;
    long long lost_ = 0;
    long long taken_ = 0;
    std::size_t unread_ = 0;
    SteadyClock::duration idle_{};
};

// The system's sleeper, counting the time slept as waiting.
class CountingSleeper final : public rtl::Sleeper {
  public:
    void Sleep(std::uint32_t milliseconds) override {
        const auto start = SteadyClock::now();
        rtl::SystemSleeper::Instance().Sleep(milliseconds);
        slept += SteadyClock::now() - start;
    }
    SteadyClock::duration slept{};
};

// The window events handled by the loop's pumps, timed; paints counted per
// window, and every event that painted while a line that had arrived was not
// yet read.
class BenchApplication final : public QApplication {
  public:
    BenchApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_ > 0) {
            if (event->type() == QEvent::Paint && receiver->isWidgetType()) {
                QWidget* window = static_cast<QWidget*>(receiver)->window();
                if (window == run_window) painted_run_ = true;
                if (window == graph_window) painted_graph_ = true;
            }
            ++depth_;
            const bool result = QApplication::notify(receiver, event);
            --depth_;
            return result;
        }
        // Under callgrind only the work outside window events is counted.
        const bool counted = counting_child && measuring;
        if (counted) CALLGRIND_TOGGLE_COLLECT;
        const auto start = SteadyClock::now();
        const auto cpu_start = ThreadCpu();
        const bool waiting = port != nullptr && port->LineWaiting(start);
        const int views = chart != nullptr ? chart->ViewUpdates() : 0;
        // The receiver may be gone afterwards (a single-shot timer).
        QWidget* widget = receiver->isWidgetType() ? static_cast<QWidget*>(receiver) : nullptr;
        QWidget* window = widget != nullptr ? widget->window() : nullptr;
        painted_run_ = event->type() == QEvent::Paint && window != nullptr && window == run_window;
        painted_graph_ =
            event->type() == QEvent::Paint && window != nullptr && window == graph_window;
        const int type = event->type();
        // The class's name is static text, kept after the receiver is gone;
        // the object's name is read only where the layouts are counted.
        const char* class_name = receiver->metaObject()->className();
        const std::string layout_name =
            type == QEvent::LayoutRequest
                ? std::string(class_name) + " " + receiver->objectName().toStdString()
                : std::string();
        ++depth_;
        const bool result = QApplication::notify(receiver, event);
        --depth_;
        const auto end = SteadyClock::now();
        const auto cpu_end = ThreadCpu();
        events += end - start;
        events_cpu += cpu_end - cpu_start;
        ++event_count;
        const bool chart_followed = chart != nullptr && chart->ViewUpdates() != views;
        if (measuring) {
            by_type[type].first += 1;
            by_type[type].second += cpu_end - cpu_start;
            if (type == QEvent::LayoutRequest) ++layout_receivers[layout_name];
            if (cpu_end - cpu_start > slowest.cpu) {
                slowest = {cpu_end - cpu_start, type, class_name, chart_followed,
                           painted_run_ || painted_graph_};
            }
        }
        if (painted_run_ || painted_graph_ || chart_followed) {
            if (painted_run_) run_paints.push_back(end);
            if (painted_graph_) graph_paints.push_back(end);
            if (waiting && measuring) {
                ++paints_while_waiting;
                painting_while_waiting += end - start;
            }
        }
        if (counted) CALLGRIND_TOGGLE_COLLECT;
        return result;
    }

    // The window event that took the most processor time while measuring.
    struct SlowestEvent {
        std::chrono::nanoseconds cpu{};
        int type = 0;
        std::string receiver;
        bool chart_followed = false;
        bool painted = false;
    };
    SlowestEvent slowest;
    StreamingPort* port = nullptr;
    chart::TChart* chart = nullptr;
    QWidget* run_window = nullptr;
    QWidget* graph_window = nullptr;
    bool measuring = false;
    SteadyClock::duration events{};
    std::chrono::nanoseconds events_cpu{};
    long long event_count = 0;
    std::vector<SteadyClock::time_point> run_paints;
    std::vector<SteadyClock::time_point> graph_paints;
    int paints_while_waiting = 0;
    SteadyClock::duration painting_while_waiting{};

    // Count and wall time of the window events by type (RUN_PACE_EVENTS=1 prints them).
    std::map<int, std::pair<long long, std::chrono::nanoseconds>> by_type;
    std::map<std::string, long long> layout_receivers;

  private:
    int depth_ = 0;
    bool painted_run_ = false;
    bool painted_graph_ = false;
};

// The program's run windows, with the routines the bench sets replaced.
class BenchRunWindows final : public app::ProgramRunWindows {
  public:
    std::function<void()> on_neue_messung;
    std::function<void()> on_refresh_graph;
    std::function<void(std::int32_t, double)> on_graph_live_reading;

    // The series row the bench appends before a run (the run appends the
    // rows of later series itself).
    void NeueMessung() {
        if (on_neue_messung) on_neue_messung();
    }
    void RefreshGraph() override {
        if (on_refresh_graph) return on_refresh_graph();
        ProgramRunWindows::RefreshGraph();
    }
    void GraphLiveReading(std::int32_t laufende_nr, double y) override {
        if (on_graph_live_reading) return on_graph_live_reading(laufende_nr, y);
        ProgramRunWindows::GraphLiveReading(laufende_nr, y);
    }
};

// The most paints within any one second.
int MostPerSecond(const std::vector<SteadyClock::time_point>& times) {
    int most = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        while (times[i] - times[first] >= std::chrono::seconds(1)) ++first;
        most = std::max(most, static_cast<int>(i - first + 1));
    }
    return most;
}

struct Bucket {
    double reading = 0;       // us per reading, the window thread's own work (processor time)
    double reading_wall = 0;  // the same in wall time
    double row = 0;           // of it, the row (appended and posted), processor time
    double events = 0;        // us per reading in window events (processor time)
    double idle = 0;          // us per reading waiting for lines
    double longest_wait = 0;  // ms, a line's wait between arrival and reading
    double kernel = 0;        // us per reading the window thread spent in the kernel
    // Instructions per reading of the window thread, everything included
    // (window events too); -1 without a counter.
    double instructions = -1;
    // Instructions per reading outside window events, as callgrind counts
    // them in a run of its own (the same readings, lines further apart); -1
    // without one.
    double reading_instructions = -1;
    long long preemptions = 0;  // times the system took the core from the window thread
};

struct Result {
    std::vector<Bucket> buckets;
    int stored = 0;
    double seconds = 0;
    long long sent = 0;
    long long lost = 0;
    long long passed_over = 0;
    long long out_of_order = 0;
    int run_paints_per_second = 0;
    int graph_paints_per_second = 0;
    int chart_views = 0;
    BenchApplication::SlowestEvent slowest;
    int paints_while_waiting = 0;
    double painting_while_waiting_ms = 0;
    double frame_after_ms = 0;
    std::size_t drawn_points = 0;
    // The same rows posted through the data module without the run.
    double row_alone = 0;
    double row_alone_wall = 0;
};

class Station {
  public:
    Station(BenchApplication& application, int readings) : application_(application) {
        testing_support::CopyProgramFolder(dir_.path());
        app::AppState& state = app::State();
        state.ExeDir = dir_.path().string() + "/";
        app::SetSettingsFile(state, state.ExeDir);
        app::InitFirmData(state);
        dm_ = std::make_unique<app::TDM>(app::State());
        app::DM = dm_.get();
        dm_->DataModuleCreate();
        app::TFDict(app::State(), dm_->DictTables()).ReadText("d");
        dm_->GetLabels();
        auto one = std::make_unique<StreamingPort>();
        port_ = one.get();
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
        // The starter plan's step for `readings` points over the point
        // number, with limits that colour the histogram's classes.
        auto& step = dm_->Table("MessArtStep");
        step.Edit();
        step.FieldByName("MaxWerte")->SetAsInteger(readings);
        step.FieldByName("StopWeg")->SetAsFloat(1e9);
        step.FieldByName("StopZeit")->SetAsFloat(1e6);
        step.FieldByName("MaxL")->SetAsFloat(2);
        step.FieldByName("MaxU")->SetAsFloat(8);
        step.Post();
        auto& sample = dm_->Table("skalen");
        sample.Append();
        sample.FieldByName("SkalaID")->SetAsString("B-1");
        sample.FieldByName("PrueferCode")->SetAsInteger(1);
        sample.FieldByName("MessArtCode")->Assign(*dm_->Table("MessArt").FieldByName("Code"));
        sample.Post();

        editor_ = std::make_unique<app::TFMessArt>(model_, state_.state());
        editor_->Prepare();
        editor_view_ = std::make_unique<app::PlanEditorLink>(*editor_);
        app::Views().FMessArt = editor_view_.get();
        interface_ = std::make_unique<app::TFormComDev>(model_, app::State());
        interface_->Prepare();
        // The run opens the ports through the interface window's view.
        app::Views().FormComDev = interface_.get();
        run_window_ = std::make_unique<app::TFormComTest>(model_, state_.state());
        run_ = std::make_unique<app::TMeasurementRun>(*run_window_, run_windows_, *driver_, *motor_,
                                                      *dm_, model_, app::State());
        run_window_->SetRun(run_.get());
        graph_ = std::make_unique<app::TFormMain>(model_, state_.state());
        app::Views().FormMain = graph_.get();
        graph_->resize(900, 600);
        graph_->show();
        QApplication::processEvents();

        application_.port = port_;
        application_.chart = graph_->DBChart1;
        application_.run_window = run_window_.get();
        application_.graph_window = graph_.get();

        // The program's run windows, with the series row of the
        // main window, the instrument starting with the acquisition and the
        // readings counted as they reach the graph.
        run_windows_.on_neue_messung = [this] {
            auto& series = dm_->Table("StatMat");
            series.Append();
            series.FieldByName("MessungNr")->SetAsInteger(++series_number_);
            series.FieldByName("StepCode")->Assign(*dm_->Table("MessArtStep").FieldByName("Code"));
            series.Post();
        };
        run_windows_.on_refresh_graph = [this] {
            run_windows_.ProgramRunWindows::RefreshGraph();
            port_->Start();
        };
        // The row of each reading inside the run: from the append to the end
        // of its post.
        auto& rows = dm_->Table("WerteStat");
        rows.BeforeInsert = [this](db::TDataSet&) { row_start_ = ThreadCpu(); };
        rows.AfterPost = [this](db::TDataSet&) {
            if (row_start_.count() != 0) row_cpu_ += ThreadCpu() - row_start_;
            row_start_ = {};
        };
        run_windows_.on_graph_live_reading = [this](std::int32_t number, double y) {
            const auto now = SteadyClock::now();
            const long long n = std::llround(y * 1000);
            longest_wait_ = std::max(longest_wait_, Micros(now - port_->Due(n)) / 1000);
            if (stored_ % kBucket == 0) Mark(now);
            ++stored_;
            values_.push_back(n);
            run_windows_.ProgramRunWindows::GraphLiveReading(number, y);
        };
    }
    ~Station() {
        application_.port = nullptr;
        application_.chart = nullptr;
        application_.run_window = nullptr;
        application_.graph_window = nullptr;
        graph_.reset();
        run_window_->SetRun(nullptr);
        run_window_.reset();
        run_.reset();
        interface_.reset();
        editor_view_.reset();
        editor_.reset();
        app::DM = nullptr;
        dm_.reset();
    }

    Result Run(bool histogram) {
        // A series of its own, the graph in the mode asked.
        run_windows_.NeueMessung();
        if (!histogram) graph_->BarOff();
        QApplication::processEvents();
        stored_ = 0;
        values_.clear();
        marks_.clear();
        longest_wait_ = 0;
        application_.run_paints.clear();
        application_.graph_paints.clear();
        application_.paints_while_waiting = 0;
        application_.by_type.clear();
        application_.slowest = {};
        application_.painting_while_waiting = {};
        const int views_before = graph_->DBChart1->ViewUpdates();
        run_->BeforeStart();
        run_->PrepareStep();
        application_.measuring = true;
        if (counting_child) CALLGRIND_TOGGLE_COLLECT;
        const auto start = SteadyClock::now();
        run_->Measure();
        Mark(SteadyClock::now());
        const auto end = SteadyClock::now();
        if (counting_child) CALLGRIND_TOGGLE_COLLECT;
        application_.measuring = false;
        port_->Stop();
        run_window_->close();
        // Under callgrind only the count was asked for: the frame after the
        // run would take minutes there.
        if (counting_child) return {};

        Result result;
        for (std::size_t i = 1; i < marks_.size(); ++i) {
            const Mark_& a = marks_[i - 1];
            const Mark_& b = marks_[i];
            const double wall = Micros(b.at - a.at);
            const double idle = Micros(b.idle - a.idle);
            const double events = Micros(b.events - a.events);
            const double looks = static_cast<double>(b.event_count - a.event_count) * look_cost_;
            // Less the clock reads of the timing itself: two per event and
            // two per row.
            const double cpu = Micros(b.cpu - a.cpu) - 2 * looks - 2 * look_cost_ * kBucket;
            const double events_cpu = Micros(b.events_cpu - a.events_cpu) - looks;
            Bucket bucket;
            bucket.reading = (cpu - events_cpu) / kBucket;
            bucket.row = (Micros(b.row_cpu - a.row_cpu) - 2 * look_cost_ * kBucket) / kBucket;
            bucket.reading_wall = (wall - idle - events) / kBucket;
            bucket.events = events_cpu / kBucket;
            bucket.idle = idle / kBucket;
            bucket.longest_wait = b.longest_wait;
            bucket.kernel = Micros(b.kernel - a.kernel) / kBucket;
            if (a.instructions >= 0 && b.instructions >= 0)
                bucket.instructions =
                    static_cast<double>(b.instructions - a.instructions) / kBucket;
            bucket.preemptions = b.preemptions - a.preemptions;
            result.buckets.push_back(bucket);
        }
        result.stored = dm_->Table("WerteStat").RecordCount();
        result.seconds = std::chrono::duration<double>(end - start).count();
        result.sent = port_->Sent();
        result.lost = port_->Lost();
        long long last = 0;
        for (long long n : values_) {
            if (last != 0 && n <= last) {
                ++result.out_of_order;
                continue;
            }
            if (last != 0) result.passed_over += n - last - 1;
            last = n;
        }
        result.run_paints_per_second = MostPerSecond(application_.run_paints);
        result.graph_paints_per_second = MostPerSecond(application_.graph_paints);
        result.chart_views = graph_->DBChart1->ViewUpdates() - views_before;
        result.paints_while_waiting = application_.paints_while_waiting;
        result.slowest = application_.slowest;
        result.painting_while_waiting_ms =
            std::chrono::duration<double, std::milli>(application_.painting_while_waiting).count();
        if (!qEnvironmentVariableIsEmpty("RUN_PACE_EVENTS")) {
            for (const auto& [name, seen] : application_.layout_receivers)
                std::printf("  layout request to %s: %lld\n", name.c_str(), seen);
            for (const auto& [type, seen] : application_.by_type)
                std::printf("  event type %4d: %8lld events, %8.1f ms\n", type, seen.first,
                            std::chrono::duration<double, std::milli>(seen.second).count());
        }

        // The series list after the run: the chart refreshed and redrawn, one
        // full frame.
        graph_->SetAutoRefresh(true);
        graph_->ShowGraph();
        const auto frame = SteadyClock::now();
        graph_->DBChart1->Repaint();
        graph_->repaint();
        result.frame_after_ms =
            std::chrono::duration<double, std::milli>(SteadyClock::now() - frame).count();
        result.drawn_points =
            graph_->Series(histogram ? app::kSeriesHistogram : app::kSeriesReadings)
                .Points()
                .size();

        // The row alone: a thousand rows of a new series, posted as the run
        // posts them, with the graph hidden.
        graph_->hide();
        run_windows_.NeueMessung();
        auto& rows = dm_->Table("WerteStat");
        rows.BeforeInsert = nullptr;
        rows.AfterPost = nullptr;
        db::TField& number = *rows.FieldByName("LaufendeNr");
        db::TField& value = *rows.FieldByName("Haerte");
        const auto row_start = SteadyClock::now();
        const auto row_cpu = ThreadCpu();
        for (int i = 1; i <= kBucket; ++i) {
            rows.Append();
            number.SetAsInteger(i);
            value.SetAsFloat(i / 1000.0);
            rows.Post();
        }
        result.row_alone = Micros(ThreadCpu() - row_cpu) / kBucket;
        result.row_alone_wall = Micros(SteadyClock::now() - row_start) / kBucket;
        return result;
    }

  private:
    struct Mark_ {
        SteadyClock::time_point at;
        SteadyClock::duration idle;
        SteadyClock::duration events;
        std::chrono::nanoseconds cpu;
        std::chrono::nanoseconds events_cpu;
        long long event_count;
        std::chrono::nanoseconds row_cpu;
        double longest_wait;
        std::chrono::nanoseconds kernel;
        long long instructions;
        long long preemptions;
    };
    void Mark(SteadyClock::time_point now) {
        // Under callgrind: the count starts at the first stored reading and
        // each thousand's count is a dump of its own.
        if (counting_child) {
            if (marks_.empty()) {
                CALLGRIND_ZERO_STATS;
            } else {
                CALLGRIND_DUMP_STATS;
            }
        }
        marks_.push_back({now, port_->Idle() + sleeper_.slept, application_.events, ThreadCpu(),
                          application_.events_cpu, application_.event_count, row_cpu_,
                          longest_wait_, ThreadKernel(), instructions_.Now(), ThreadPreemptions()});
        longest_wait_ = 0;
    }

    BenchApplication& application_;
    const double look_cost_ = ThreadCpuCostMicros();
    ThreadInstructions instructions_;
    testing_support::TempDir dir_;
    rtl::ScopedFormatSettings format_{rtl::FormatSettings::English()};
    app::ScopedAppState state_;
    app::ScopedWindowViews views_;
    CountingSleeper sleeper_;
    app::ScopedServices services_{
        {&rtl::SystemClock::Instance(), &sleeper_, &app::QtPump::Instance()}};
    std::unique_ptr<app::TDM> dm_;
    app::InstrumentPrompts prompts_;
    StreamingPort* port_ = nullptr;
    std::unique_ptr<app::TFormTaster5> driver_;
    std::unique_ptr<app::TMotor1> motor_;
    std::unique_ptr<app::ScopedFormTaster5> scoped_driver_;
    std::unique_ptr<app::ScopedMotor1> scoped_motor_;
    BenchRunWindows run_windows_;
    // The station model the bench's windows and run share.
    app::StationModel model_;
    std::unique_ptr<app::TFMessArt> editor_;
    std::unique_ptr<app::PlanEditorLink> editor_view_;
    std::unique_ptr<app::TFormComDev> interface_;
    std::unique_ptr<app::TFormComTest> run_window_;
    std::unique_ptr<app::TMeasurementRun> run_;
    std::unique_ptr<app::TFormMain> graph_;
    int series_number_ = 0;
    int stored_ = 0;
    std::chrono::nanoseconds row_start_{};
    std::chrono::nanoseconds row_cpu_{};
    double longest_wait_ = 0;
    std::vector<long long> values_;
    std::vector<Mark_> marks_;
};

void Print(const char* mode, const Result& r) {
    std::printf(
        "\nGraph in %s mode: %d readings stored in %.2f s (the line takes %.2f s for them)\n", mode,
        r.stored, r.seconds, r.stored * kLineMicros / 1e6);
    std::printf("%-16s %12s %12s %12s %12s %12s %14s %10s %12s %14s %8s\n", "readings",
                "reading us", "row us", "(wall us)", "events us", "waiting us", "longest wait ms",
                "kernel us", "instr/read", "reading instr", "preempt");
    double slowest = 0;
    std::size_t slowest_at = 0;
    for (std::size_t b = 0; b < r.buckets.size(); ++b) {
        const Bucket& k = r.buckets[b];
        if (k.reading > slowest) {
            slowest = k.reading;
            slowest_at = b;
        }
        std::printf("%6zu - %-7zu %12.1f %12.1f %12.1f %12.1f %12.1f %14.1f %10.1f ",
                    b * kBucket + 1, (b + 1) * kBucket, k.reading, k.row, k.reading_wall, k.events,
                    k.idle, k.longest_wait, k.kernel);
        if (k.instructions >= 0)
            std::printf("%12.0f", k.instructions);
        else
            std::printf("%12s", "-");
        if (k.reading_instructions >= 0)
            std::printf(" %14.0f", k.reading_instructions);
        else
            std::printf(" %14s", "-");
        std::printf(" %8lld\n", k.preemptions);
    }
    if (!r.buckets.empty()) {
        std::printf(
            "  a reading, slowest thousand: %.1f us = %.2f of the budget (%.0f us, a "
            "tenth of the line's %.0f us); last / first thousand: %.2f\n",
            slowest, slowest / kBudgetMicros, kBudgetMicros, kLineMicros,
            r.buckets.back().reading / r.buckets.front().reading);
        // A thousand's processor time grows with what shares the core (caches,
        // its other thread, the clock's speed); its instructions do not. The
        // slowest thousand's instructions at the pace of the quickest thousand
        // (processor time per instruction, events included) is what it would
        // have taken on a quiet core.
        const Bucket& worst = r.buckets[slowest_at];
        double quickest_per_instruction = 0;
        for (const Bucket& k : r.buckets) {
            if (k.instructions <= 0) continue;
            const double per = (k.reading + k.events) / k.instructions;
            if (quickest_per_instruction == 0 || per < quickest_per_instruction)
                quickest_per_instruction = per;
        }
        long long preempted = 0;
        for (const Bucket& k : r.buckets) preempted += k.preemptions;
        if (worst.instructions > 0 && quickest_per_instruction > 0) {
            const double share = worst.reading / (worst.reading + worst.events);
            const double quiet =
                worst.instructions * quickest_per_instruction * (std::isfinite(share) ? share : 1);
            std::printf(
                "  the slowest thousand: %.0f instructions a reading (events included); at the "
                "quickest thousand's %.3f ns an instruction its reading takes %.1f us = %.2f of "
                "the budget\n",
                worst.instructions, quickest_per_instruction * 1e3, quiet, quiet / kBudgetMicros);
        } else {
            std::printf(
                "  instructions: no hardware counter on this machine; the window thread was "
                "preempted %lld times in the run\n",
                preempted);
        }
        // The same judgement from callgrind's count of the reading alone
        // (outside window events), where the processor counts nothing.
        double quickest_per_reading_instruction = 0;
        for (const Bucket& k : r.buckets) {
            if (k.reading_instructions <= 0) continue;
            const double per = k.reading / k.reading_instructions;
            if (quickest_per_reading_instruction == 0 || per < quickest_per_reading_instruction)
                quickest_per_reading_instruction = per;
        }
        if (worst.reading_instructions > 0 && quickest_per_reading_instruction > 0) {
            const double quiet = worst.reading_instructions * quickest_per_reading_instruction;
            std::printf(
                "  the slowest thousand: %.0f instructions a reading outside window events "
                "(callgrind); at the quickest thousand's %.3f ns an instruction its reading "
                "takes %.1f us = %.2f of the budget\n",
                worst.reading_instructions, quickest_per_reading_instruction * 1e3, quiet,
                quiet / kBudgetMicros);
        }
    }
    std::printf(
        "  lines sent %lld, passed over between the first and the last stored %lld, "
        "out of order %lld, lost in the line's buffer %lld\n",
        r.sent, r.passed_over, r.out_of_order, r.lost);
    std::printf(
        "  paints in one second at most: run window %d, graph window %d; chart brought "
        "up to date %d times\n",
        r.run_paints_per_second, r.graph_paints_per_second, r.chart_views);
    std::printf("  paints while a line that had arrived was not yet read: %d (%.1f ms)\n",
                r.paints_while_waiting, r.painting_while_waiting_ms);
    std::printf("  the slowest window event: %.1f ms, type %d to %s%s%s\n",
                std::chrono::duration<double, std::milli>(r.slowest.cpu).count(), r.slowest.type,
                r.slowest.receiver.c_str(),
                r.slowest.chart_followed ? ", the chart brought up to date" : "",
                r.slowest.painted ? ", a window painted" : "");
    std::printf(
        "  after the run: a full frame of the chart %.1f ms (%zu points in the %s "
        "series)\n",
        r.frame_after_ms, r.drawn_points, mode);
    std::printf(
        "  the row alone (posted through the data module without the run): %.1f us "
        "(wall %.1f us)\n",
        r.row_alone, r.row_alone_wall);
}

}  // namespace

// Each thousand's instructions per reading outside window events, counted
// by callgrind in a run of this program under it (the same readings and mode,
// the lines further apart); empty when valgrind is not there.
std::vector<double> CountReadingInstructions(int readings, const char* mode) {
    const std::string out = (std::filesystem::temp_directory_path() /
                             ("bench_run_pace_callgrind_" + std::to_string(getpid())))
                                .string();
    const std::vector<double> totals = bench_support::CallgrindDumpTotals(
        {"--collect-atstart=no"}, {std::to_string(readings), mode, "--instructions-child"}, out);
    std::vector<double> per_reading;
    for (const double total : totals) per_reading.push_back(total / kBucket);
    return per_reading;
}

// A child of the lowest priority spinning on the caller's cores until the
// caller ends; 0 when it could not be started.
pid_t StartAwakeSpinner() {
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child != 0) return child < 0 ? 0 : child;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    if (nice(19) == -1) {
        // Still spins: at worst it takes a share of the idle time only.
    }
    sched_param param{};
    sched_setscheduler(0, SCHED_IDLE, &param);
    volatile unsigned spin = 0;
    for (;;) spin = spin + 1;
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApplication application(argc, argv);
    std::vector<std::string> positional;
    bool count_instructions = true;
    bool awake_core = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--instructions-child") {
            counting_child = true;
        } else if (arg == "--no-instructions") {
            count_instructions = false;
        } else if (arg == "--awake-core") {
            awake_core = true;
        } else {
            positional.push_back(arg);
        }
    }
    const int readings =
        !positional.empty()
            ? std::max(kBucket, std::atoi(positional[0].c_str()) / kBucket * kBucket)
            : 10000;
    const std::string only = positional.size() > 1 ? positional[1] : "";
    if (counting_child) {
        Station station(application, readings);
        (void)station.Run(only != "curve");
        return 0;
    }
    const pid_t spinner = awake_core ? StartAwakeSpinner() : 0;
    std::printf(
        "A run of %d readings from an instrument streaming at 115 200 baud (a line every "
        "%.0f us), the run window and the graph window showing.\n"
        "reading: the window thread's processor time for one reading outside window events "
        "(line in, row posted, run window, graph's live view, stop test), and the same in "
        "wall time;\n"
        "events: the processor time of the window events of the loop's pumps per reading "
        "(painting, the chart brought up to date, layouts); waiting: idle until the next "
        "line;\n"
        "kernel: of the window thread's processor time, what the system counted in the kernel "
        "(all of it, events included; sampled at the system's ticks, so rough per thousand);\n"
        "instr/read: the window thread's instructions per reading in user space, events "
        "included, where the processor counts them (the same on a busy machine);\n"
        "reading instr: where it counts none, the instructions per reading outside window "
        "events as callgrind counts them in a second run of the same readings under it, each "
        "line there as soon as the last one is read (--no-instructions leaves it out);\n"
        "preempt: how often the system took the core from the window thread.\n",
        readings, kLineMicros);
    if (awake_core)
        std::printf(spinner != 0 ? "The core is kept awake between lines by a child of the "
                                   "lowest priority.\n"
                                 : "(--awake-core: the spinning child could not be started)\n");
    for (const bool histogram : {true, false}) {
        const char* mode = histogram ? "histogram" : "curve";
        if (!only.empty() && only != mode) continue;
        Result result;
        {
            Station station(application, readings);
            result = station.Run(histogram);
        }
        const bool counted = !result.buckets.empty() && result.buckets.front().instructions >= 0;
        if (count_instructions && !counted) {
            const std::vector<double> per_reading = CountReadingInstructions(readings, mode);
            if (per_reading.empty())
                std::printf("\n(callgrind could not count the readings: is valgrind there?)\n");
            for (std::size_t b = 0; b < per_reading.size() && b < result.buckets.size(); ++b)
                result.buckets[b].reading_instructions = per_reading[b];
        }
        Print(mode, result);
    }
    if (spinner != 0) {
        kill(spinner, SIGKILL);
        waitpid(spinner, nullptr, 0);
    }
    return 0;
}
