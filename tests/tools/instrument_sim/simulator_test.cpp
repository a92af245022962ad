// The instrument simulator without its pseudo-terminal: its script and
// curves, and every device code it speaks read back by the station's driver
// over the fake port as the values it sent.

#include "tools/instrument_sim/simulator.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "app/instruments/device_tables.h"
#include "tests/app_model/instruments/driver_fixture.h"

namespace instruments_test {
namespace {

using instrument_sim::Curve;
using instrument_sim::Form;
using instrument_sim::Options;
using instrument_sim::Simulator;

// The simulator on the fake port: what the driver writes goes to the
// simulator, and what the simulator sends arrives as the fake clock runs.
struct SimBench : DriverBench {
    SimBench(int port_number, Options options) : sim(std::move(options)) {
        port = port_number == 1 ? port1 : port2;
        sim.Start(fakes.clock.TickCount());
        port->SetResponder([this](std::string_view bytes) {
            sim.Received(bytes, fakes.clock.TickCount());
            return std::string();
        });
        pump.on_pass = [this] {
            std::string out = sim.Output(fakes.clock.TickCount());
            if (!out.empty()) port->Feed(out);
            if (fakes.clock.TickCount() - start >= 60000) {
                driver->Heidenhain1.CancelJob = true;
                driver->Heidenhain2.CancelJob = true;
            }
        };
    }
    Simulator sim;
    testing_support::FakeSerialPort* port;
    std::uint32_t start = fakes.clock.TickCount();
};

Options For(app::DeviceCode code, const char* value = "const:-12.5",
            const char* second = "const:45.5") {
    const instrument_sim::Profile* profile = instrument_sim::FindProfile(code);
    if (profile == nullptr) throw std::invalid_argument("no profile for " + std::to_string(code));
    Options options;
    options.profile = *profile;
    options.value = Curve::Parse(value);
    options.second = Curve::Parse(second);
    options.interval_ms = 20;
    return options;
}

// Codes without a set-up of their own, and codes that read trigger lines but
// arm no trigger, are opened through one that frames their port the same way
// and arms their terminator (a real station cannot use them; see the README).
app::DeviceCode SetUpCodeFor(int port, app::DeviceCode code) {
    if (port == 1 && (code == 5 || code == 101)) return 24;
    if (port == 2) {
        if (code == 19) return 9;
        if (code == 5 || code == 51 || code == 76 || code == 92) return 24;
        if (code == 75) return 45;
        if (code == 6911) return 69;
    }
    if (app::FindSetupRow(port, code) != nullptr) return code;
    if (code == 900) return 800;
    if (code == 2100) return 21;
    return 1;
}

struct Expected {
    double value;
    double second;
};

Expected ExpectedFor(int port, app::DeviceCode code) {
    constexpr double kUnchanged = -8;
    const app::ReadingRow* row = app::FindReadingRow(port, code);
    double value = -12.5;
    if (code == 6) value = -7;  // its row takes no value
    if (code == 29) value *= 2.5;
    if (code == 30) value *= 10;
    // Rows that give a second value.
    const std::set<app::DeviceCode> two_values = {21,  35,   36,   38,   40,   43,    52,
                                                  55,  69,   74,   83,   84,   88,    99,
                                                  103, 2100, 3800, 4200, 6900, 210000};
    bool second = two_values.count(code) != 0 && !(port == 2 && code == 4200);
    (void)row;
    return {value, second ? 45.5 : kUnchanged};
}

// Reads one value of the code through the driver, the simulator answering.
Expected ReadThrough(int port, app::DeviceCode code) {
    SimBench bench(port, For(code));
    auto& d = *bench.driver;
    app::State().CurKorrekturfaktor = 1;
    const app::DeviceCode setup = SetUpCodeFor(port, code);
    if (port == 1) {
        d.initcom(static_cast<std::uint16_t>(setup), 1, 9600);
        d.DriverCode1 = static_cast<std::uint16_t>(code);
        // The run starts the torque head and arms its line.
        if (code == 21 || code == 2100) {
            d.SendC(21, 1);
            d.TriggerMode1 = true;
        }
    } else {
        d.initcom(1, 1, 9600);
        d.initcom2(static_cast<std::uint16_t>(setup), 2, 9600);
        d.DriverCode2 = static_cast<std::uint16_t>(code);
    }
    Expected got{-7, -8};
    if (port == 1) {
        d.TT1GetVal(code, 1, false, got.second, got.value);
    } else {
        d.TT2GetVal(code, 2, false, got.second, got.value);
    }
    EXPECT_FALSE(d.Heidenhain1.CancelJob || d.Heidenhain2.CancelJob) << "no reply within a minute";
    EXPECT_TRUE(bench.Messages().empty());
    return got;
}

TEST(InstrumentSimulator, EveryCodeItSpeaksReadsBackAsTheValuesSent) {
    for (const instrument_sim::Profile& profile : instrument_sim::Profiles()) {
        for (int port : {1, 2}) {
            const app::DeviceCode code = profile.code;
            if (app::FindReadingRow(port, code) == nullptr) continue;
            // Where the two ports' rows differ the simulator speaks port 1's layout.
            if (port == 2 && (code == 4200 || code == 21)) continue;
            SCOPED_TRACE("port " + std::to_string(port) + " code " + std::to_string(code));
            Expected expected = ExpectedFor(port, code);
            Expected got = ReadThrough(port, code);
            EXPECT_NEAR(got.value, expected.value, 1e-9);
            EXPECT_NEAR(got.second, expected.second, 1e-9);
        }
    }
}

TEST(InstrumentSimulator, SpeaksEveryCodeInstrumentOneReads) {
    std::set<app::DeviceCode> missing;
    for (const app::ReadingRow& row : app::Port1ReadingTable()) {
        for (app::DeviceCode code : row.codes) {
            if (instrument_sim::FindProfile(code) == nullptr) missing.insert(code);
        }
    }
    EXPECT_TRUE(missing.empty()) << "first missing: " << *missing.begin();
}

TEST(InstrumentSimulator, ScriptStepsAndTheirMistakes) {
    auto steps = instrument_sim::ParseScript(
        "send 2; garble 1\nletters 3 # a comment\n silence 500; silence; delay 7; interval 9;"
        "curve line:1,2; raw !\\r\\x41; unplug; quit");
    ASSERT_EQ(steps.size(), 11u);
    using K = instrument_sim::Step::Kind;
    EXPECT_EQ(steps[0].kind, K::Send);
    EXPECT_EQ(steps[0].count, 2u);
    EXPECT_EQ(steps[2].kind, K::Letters);
    EXPECT_EQ(steps[3].count, 500u);
    EXPECT_TRUE(steps[4].endless);
    EXPECT_EQ(steps[8].text, "!\rA");
    EXPECT_EQ(steps[10].kind, K::Quit);
    for (const char* bad : {"send", "send x", "garble -1", "wait 5", "unplug now", "curve"}) {
        EXPECT_THROW(instrument_sim::ParseScript(bad), std::invalid_argument) << bad;
    }
    EXPECT_THROW(Curve::Parse("line:1"), std::invalid_argument);
    EXPECT_THROW(Curve::Parse("sine:1,2"), std::invalid_argument);
    EXPECT_THROW(Curve::Parse("const:x"), std::invalid_argument);
    EXPECT_THROW(Curve::Parse("forcepath:100,0,5"), std::invalid_argument);
}

TEST(InstrumentSimulator, CurvesRiseToTheirPeakAndBreak) {
    Curve line = Curve::Parse("line:10,0.5");
    EXPECT_DOUBLE_EQ(line.At(0), 10);
    EXPECT_DOUBLE_EQ(line.At(4), 12);
    Curve force = Curve::Parse("forcepath:500,100,20");
    EXPECT_DOUBLE_EQ(force.At(0), 0);
    EXPECT_NEAR(force.At(100), 500, 1e-9);
    EXPECT_LT(force.At(50), 500);
    EXPECT_GT(force.At(50), force.At(10));
    EXPECT_NEAR(force.At(110), 250, 1e-9);
    EXPECT_DOUBLE_EQ(force.At(200), 0);
    // Noise is the same for the same seed.
    instrument_sim::Noise a(2, 7);
    instrument_sim::Noise b(2, 7);
    for (int i = 0; i < 10; ++i) {
        double x = a.Next();
        EXPECT_EQ(x, b.Next());
        EXPECT_LE(std::abs(x), 2);
    }
}

TEST(InstrumentSimulator, RepliesSilenceFaultsAndUnplugInScriptOrder) {
    Options options = For(60, "line:1,1");
    options.delay_ms = 10;
    options.script = instrument_sim::ParseScript(
        "send 1; garble 1; letters 1; junk 1; silence 100; send 1; unplug");
    Simulator sim(options);
    std::uint64_t now = 1000;
    sim.Start(now);
    auto ask = [&] {
        sim.Received("?", now);
        now += 10;
        return sim.Output(now);
    };
    EXPECT_EQ(ask(), "+001.000\r");
    EXPECT_EQ(ask(), "+00-.000\r");
    EXPECT_EQ(ask(), "+00A.000\r");
    EXPECT_EQ(ask(), "#?%&/+-=\r");
    // Silent: the request gets no answer, also not later.
    EXPECT_EQ(ask(), "");
    now += 100;
    EXPECT_EQ(sim.Output(now), "");
    EXPECT_EQ(ask(), "+005.000\r");
    EXPECT_TRUE(sim.Unplugged());
    EXPECT_FALSE(sim.HasPending());
}

TEST(InstrumentSimulator, ALineWithoutEndAndRubbishGoOutAfterTheReplyAKilobyteAMillisecond) {
    Options options = For(22, "line:1,1");
    options.delay_ms = 2;
    options.script = instrument_sim::ParseScript("send 1; noend 3000; rubbish 2048; send 1");
    Simulator sim(options);
    std::uint64_t now = 0;
    sim.Start(now);
    sim.Received("?", now);
    std::string out;
    for (; now < 20; ++now) out += sim.Output(now);
    // The reply first, then the digits without a line end, then the rubbish.
    ASSERT_EQ(out.size(), 9u + 3000u + 2048u);
    EXPECT_EQ(out.substr(0, 9), "+001.000\r");
    const std::string digits = out.substr(9, 3000);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
    const std::string rubbish = out.substr(3009);
    EXPECT_EQ(rubbish.find_first_of("0123456789"), std::string::npos);
    EXPECT_NE(rubbish.find('\r'), std::string::npos);
    // The same rubbish for the same seed.
    Simulator again(options);
    again.Start(0);
    again.Received("?", 0);
    std::string out_again;
    for (std::uint64_t t = 0; t < 20; ++t) out_again += again.Output(t);
    EXPECT_EQ(out_again, out);
    // Then it answers again.
    sim.Received("?", now);
    EXPECT_EQ(sim.Output(now + 2), "+002.000\r");
}

TEST(InstrumentSimulator, StreamsAtItsIntervalAndTheTorqueHeadOnRequest) {
    Options options = For(24, "line:1,1");
    options.interval_ms = 50;
    Simulator sim(options);
    sim.Start(0);
    EXPECT_EQ(sim.Output(49), "");
    EXPECT_EQ(sim.Output(50), "+001.000\r");
    EXPECT_EQ(sim.Output(120), "+002.000\r");
    // Far behind: one line, not a burst.
    EXPECT_EQ(sim.Output(1000), "+003.000\r");

    Simulator head(For(21, "line:1,1"));
    head.Start(0);
    EXPECT_EQ(head.Output(500), "");
    head.Received("\r?", 500);
    EXPECT_EQ(head.Output(550), "0001.00#0045.5\r");
    head.Received("r", 560);
    head.Received("u2\rx10\r", 600);
    EXPECT_EQ(head.Output(700), "");
    EXPECT_EQ(head.Output(800), ">");
    head.Received("\x1B\x0B\x1B\x2Cm", 900);
    EXPECT_EQ(head.Output(925), "  45.500#+00001391\r");
}

}  // namespace
}  // namespace instruments_test
