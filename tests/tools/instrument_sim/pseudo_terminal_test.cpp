// The station's driver against the instrument simulator on a pseudo-terminal,
// over the real serial component: one device code of each kind of reader
// (request and reply, a stream with a trigger, several lines per reading, the
// torque head), with good lines, garbled lines, letters in numbers, silence
// ended by STOP, and a line that is unplugged.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/state/app_state.h"
#include "app/base/state/services.h"
#include "app/instruments/instrument_driver.h"
#include "app/instruments/instrument_prompts.h"
#include "platform/rtl/codec.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/message_service.h"
#include "platform/serial/qt_serial_port.h"
#include "tests/support/app/recording_dialogs.h"
#include "tests/support/platform/temp_dir.h"
#include "tests/support/serial/sim_process.h"

namespace {

using testing_support::SimProcess;

// The window thread's event loop; STOP can be pressed at a given moment,
// and passes after it are counted. A reading that never ends is stopped
// after half a minute so that a fault fails the test instead of hanging it.
class RoadPump final : public app::Pump {
  public:
    void ProcessMessages() override {
        QCoreApplication::processEvents();
        ++passes;
        auto now = std::chrono::steady_clock::now();
        if (stop_at && now >= *stop_at && !stopped) {
            stopped = true;
            passes_at_stop = passes;
            if (cancel != nullptr) *cancel = true;
        }
        if (now >= safety && cancel != nullptr) {
            timed_out = true;
            *cancel = true;
        }
    }
    void StopIn(int milliseconds, bool* flag) {
        stop_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        stopped = false;
        cancel = flag;
    }
    long PassesAfterStop() const { return passes - passes_at_stop; }

    bool* cancel = nullptr;
    std::optional<std::chrono::steady_clock::time_point> stop_at;
    std::chrono::steady_clock::time_point safety =
        std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool stopped = false;
    bool timed_out = false;
    long passes = 0;
    long passes_at_stop = 0;
};

class PseudoTerminalRoad : public ::testing::Test {
  protected:
    PseudoTerminalRoad()
        : format_(rtl::FormatSettings::English()),
          services_({&rtl::SystemClock::Instance(), &rtl::SystemSleeper::Instance(), &pump}) {
        app::State().UiTexts[253] = "Port failure";
        app::State().CurKorrekturfaktor = 1;
        driver = std::make_unique<app::TFormTaster5>(std::make_unique<serial::QtSerialPort>(),
                                                     std::make_unique<serial::QtSerialPort>(),
                                                     prompts, app::State());
        pump.cancel = &driver->Heidenhain1.CancelJob;
    }
    ~PseudoTerminalRoad() override { driver.reset(); }

    // The texts of the plain messages and of the warnings shown so far.
    std::vector<std::string> Messages() const {
        return dialogs.Texts(rtl::TMessageKind::Information);
    }
    std::vector<std::string> Warnings() const { return dialogs.Texts(rtl::TMessageKind::Warning); }

    // Starts the simulator and sets instrument 1 up on its terminal.
    std::unique_ptr<SimProcess> Connect(app::DeviceCode code, std::vector<std::string> args) {
        args.insert(args.begin(), {"--code", std::to_string(code)});
        auto sim = std::make_unique<SimProcess>(std::move(args));
        EXPECT_FALSE(sim->Path().empty()) << sim->Log();
        driver->PortPaths[5] = sim->Path();
        driver->initcom(static_cast<std::uint16_t>(code), 5, 9600);
        pump.cancel = &driver->Heidenhain1.CancelJob;
        // Each simulator gets its own half minute: a loaded machine running
        // several of them in one test must not run into the safety stop.
        pump.safety = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        return sim;
    }

    struct Reading {
        double value;
        double second;
    };
    Reading Read(app::DeviceCode code, double value = -1, double second = -1) {
        Reading r{value, second};
        driver->TT1GetVal(code, 5, false, r.second, r.value);
        return r;
    }

    // STOP after `ms`; true when the reading saw it within one pass.
    bool ReadUntilStop(app::DeviceCode code, int ms, Reading& reading) {
        pump.StopIn(ms, &driver->Heidenhain1.CancelJob);
        driver->TT1GetVal(code, 5, false, reading.second, reading.value);
        return pump.stopped && pump.PassesAfterStop() <= 1;
    }

    // After the line went: lines still on their way may be read, then the
    // wait ends by itself, the instrument ended and the loss reported. The
    // ending call hands back the last complete line as a STOP does; on a
    // loaded machine that may be a record (its value then comes back with
    // the end), so the value of that call is not what is checked.
    bool StopsAfterWhatWasSent(app::DeviceCode code) {
        for (int i = 0; i < 4; ++i) {
            Reading r{1, 2};
            driver->TT1GetVal(code, 5, false, r.second, r.value);
            if (driver->Heidenhain1.CancelJob) return driver->LineLost1;
        }
        return false;
    }

    RoadPump pump;
    app::ScopedAppState state_;
    rtl::ScopedFormatSettings format_;
    app::ScopedServices services_;
    // The driver's boxes go to the program's message service, recorded.
    testing_support::RecordingDialogs dialogs;
    app::InstrumentPrompts prompts;
    std::unique_ptr<app::TFormTaster5> driver;
};

bool OnCurve(double value, double start, double step) {
    double k = (value - start) / step;
    return k >= -1e-9 && std::fabs(k - std::round(k)) < 1e-6;
}

// ---- Request and reply: device 60 asks "?" and reads one line -------------------------------

TEST_F(PseudoTerminalRoad, RequestAndReplyTakesEachLineAndSurvivesItsFaults) {
    auto sim = Connect(
        60, {"--curve", "line:10,0.25", "--do", "send 2; garble 1; letters 1; send 1; silence"});
    EXPECT_DOUBLE_EQ(Read(60).value, 10) << sim->Log();
    EXPECT_DOUBLE_EQ(Read(60).value, 10.25);
    // A garbled reply leaves the value as it was (this instrument ignores it).
    EXPECT_DOUBLE_EQ(Read(60, 99).value, 99);
    // A letter for the units digit of 10.75: the reader's filter drops it, but
    // the line is garbled and this instrument ignores it like any bad reply.
    EXPECT_DOUBLE_EQ(Read(60, 98).value, 98);
    EXPECT_DOUBLE_EQ(Read(60).value, 11);
    // Silence: STOP ends the wait within one pass; the value stays.
    Reading r{5, 6};
    EXPECT_TRUE(ReadUntilStop(60, 300, r));
    EXPECT_EQ(r.value, 5);
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(pump.timed_out);
}

TEST_F(PseudoTerminalRoad, RequestAndReplyOnAnUnpluggedLineReportsThePort) {
    auto sim = Connect(60, {"--curve", "const:3.5", "--do", "send 1; unplug"});
    EXPECT_DOUBLE_EQ(Read(60).value, 3.5) << sim->Log();
    ASSERT_TRUE(sim->WaitForExit());
    // The request cannot go out: no reading; the instrument is ended and the
    // loss reported once, naming the port.
    Reading r = Read(60, 7, 8);
    EXPECT_EQ(r.value, 7);
    EXPECT_EQ(r.second, 8);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("COM5 (" + sim->Path() + ")"), std::string::npos) << Messages()[0];
    EXPECT_EQ(app::State().ComError, -1);
    EXPECT_TRUE(driver->Heidenhain1.CancelJob);
    // The cancel that follows does not hang on the lost line either.
    driver->ONECancel5(60, 5);
    EXPECT_TRUE(driver->Heidenhain1.CancelJob);
}

// ---- A stream with a trigger: device 48 sends lines ended by CR --------------------------------

TEST_F(PseudoTerminalRoad, StreamGivesFreshLinesAndRetriesGarbledOnesUntilStop) {
    {
        auto sim = Connect(48, {"--interval", "20", "--curve", "line:20,1"});
        double last = -1;
        for (int i = 0; i < 5; ++i) {
            double value = Read(48).value;
            EXPECT_TRUE(OnCurve(value, 20, 1)) << value << sim->Log();
            EXPECT_GT(value, last);
            last = value;
        }
        driver->ONECancel5(48, 5);
    }
    {
        // Nothing but garbled lines: the reading keeps trying until STOP.
        auto sim = Connect(48, {"--interval", "20", "--do", "garble 100000"});
        Reading r{1, 2};
        EXPECT_TRUE(ReadUntilStop(48, 400, r)) << sim->Log();
        EXPECT_EQ(r.value, 1);
        EXPECT_TRUE(Messages().empty());
        driver->ONECancel5(48, 5);
    }
    {
        // Letters inside the numbers garble the lines: the reading retries
        // them, as lines that do not convert, until STOP.
        auto sim =
            Connect(48, {"--interval", "20", "--curve", "const:23.375", "--do", "letters 100000"});
        Reading r{1, 2};
        EXPECT_TRUE(ReadUntilStop(48, 400, r)) << sim->Log();
        EXPECT_EQ(r.value, 1);
        EXPECT_TRUE(Messages().empty());
        driver->ONECancel5(48, 5);
    }
    {
        // A few garbled lines among good ones: the next good line is read.
        auto sim = Connect(
            48, {"--interval", "20", "--curve", "const:23.375", "--do", "letters 3; send 100000"});
        EXPECT_DOUBLE_EQ(Read(48).value, 23.375) << sim->Log();
        driver->ONECancel5(48, 5);
    }
    {
        // A reading starts by flushing what is waiting, so the line is given
        // a second of lines before it goes: on a loaded machine the reading
        // may start well after the simulator.
        auto sim =
            Connect(48, {"--interval", "20", "--curve", "const:4", "--do", "send 50; unplug"});
        EXPECT_DOUBLE_EQ(Read(48).value, 4) << sim->Log();
        ASSERT_TRUE(sim->WaitForExit());
        // A stream that is gone sends nothing: the wait ends by itself.
        EXPECT_TRUE(StopsAfterWhatWasSent(48));
    }
    EXPECT_FALSE(pump.timed_out);
}

// ---- Several lines per reading: device 33 reads lines until a full record -------------------

TEST_F(PseudoTerminalRoad, RecordsAmongOtherLinesAndTheWarningForOnesThatDoNotConvert) {
    {
        auto sim = Connect(33, {"--interval", "20", "--curve", "line:100,0.5"});
        double value = Read(33).value;
        EXPECT_TRUE(OnCurve(value, 100, 0.5)) << value << sim->Log();
        driver->ONECancel5(33, 5);
    }
    {
        // Junk lines are not records: the reader waits on, until STOP.
        auto sim = Connect(33, {"--interval", "20", "--do", "junk 100000"});
        Reading r{1, 2};
        EXPECT_TRUE(ReadUntilStop(33, 300, r)) << sim->Log();
        EXPECT_EQ(r.value, 1);
        driver->ONECancel5(33, 5);
    }
    for (const char* fault : {"garble 100000", "letters 100000"}) {
        SCOPED_TRACE(fault);
        dialogs.messages.clear();
        auto sim = Connect(33, {"--interval", "20", "--do", fault});
        Reading r = Read(33, 1, 2);
        // A record whose number does not convert ends the instrument with a warning.
        EXPECT_EQ(r.value, 1);
        ASSERT_EQ(Warnings().size(), 1u) << sim->Log();
        EXPECT_EQ(Warnings()[0], rtl::Utf8ToAnsi(app::FindReadingRow(1, 33)->message));
        EXPECT_TRUE(driver->Heidenhain1.CancelJob);
        EXPECT_FALSE(driver->ApdComPort1().IsOpen());
    }
    {
        auto sim = Connect(33, {"--interval", "20", "--do", "send 3; unplug"});
        Read(33);
        ASSERT_TRUE(sim->WaitForExit());
        EXPECT_TRUE(StopsAfterWhatWasSent(33));
    }
    EXPECT_FALSE(pump.timed_out);
}

// ---- The torque head: commands, torque and angle lines, emergency stop -------------------------

TEST_F(PseudoTerminalRoad, TorqueHeadMovesReportsAndStopsInAnEmergency) {
    auto sim = Connect(21, {"--interval", "20", "--curve", "line:5,0.5", "--second", "const:100",
                            "--do", "send 10; raw !; send 100000"});
    double factor = 0;
    driver->MotorCApGetWinkel(factor);
    // The position before the values start: angle and head units.
    double position = 0;
    double angle = 0;
    driver->MotorCApGetPosition(position, angle);
    EXPECT_DOUBLE_EQ(angle, 100) << sim->Log();
    EXPECT_DOUBLE_EQ(position, 3056);
    // A move by angle ends with the head's prompt.
    driver->MotorCapGo(factor, 90);
    driver->MotorCapAfterMove();
    EXPECT_FALSE(driver->Heidenhain1.CancelJob);
    // Torque and angle lines once the values are started.
    driver->SendC(21, 5);
    driver->TriggerMode1 = true;
    driver->MotorCapMoving = true;
    double last = -1;
    for (int i = 0; i < 25; ++i) {
        Reading r = Read(21);
        EXPECT_TRUE(OnCurve(r.value, 5, 0.5)) << r.value << sim->Log();
        EXPECT_DOUBLE_EQ(r.second, 100);
        EXPECT_GT(r.value, last);
        last = r.value;
    }
    // The emergency stop came once, as one box, and the head stopped moving.
    EXPECT_EQ(Messages(), std::vector<std::string>{"Notaus! Emergency switch!"});
    EXPECT_FALSE(driver->MotorCapMoving);
    EXPECT_FALSE(pump.timed_out);
}

TEST_F(PseudoTerminalRoad, TorqueHeadSilentOrUnpluggedEndsWithStop) {
    {
        auto sim = Connect(21, {"--interval", "20", "--do", "silence"});
        driver->SendC(21, 5);
        driver->TriggerMode1 = true;
        Reading r{1, 2};
        EXPECT_TRUE(ReadUntilStop(21, 300, r)) << sim->Log();
        EXPECT_EQ(r.value, 1);
        driver->ONECancel5(21, 5);
    }
    {
        auto sim = Connect(21, {"--interval", "20", "--do", "send 2; unplug"});
        driver->SendC(21, 5);
        driver->TriggerMode1 = true;
        ASSERT_TRUE(sim->WaitForExit());
        EXPECT_TRUE(StopsAfterWhatWasSent(21));
    }
    EXPECT_FALSE(pump.timed_out);
}

}  // namespace
