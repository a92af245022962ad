// The interface window's connection test: the live values of the instrument
// simulator on a pseudo-terminal with four decimals, an overload that stops
// and cancels the instrument, a missing port, and the window closed or
// destroyed while the live loop runs.

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QToolButton>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/instruments/run/overload.h"
#include "app/testplans/plans/station_model.h"
#include "app/windows/settings/com_dev_form.h"
#include "platform/widgets/qt_text.h"
#include "tests/app/instruments/station_bench.h"
#include "tests/support/serial/sim_process.h"

namespace instruments_test {
namespace {

using Clock = std::chrono::steady_clock;

class LiveTest : public ::testing::Test, public StationBench {
  protected:
    explicit LiveTest(Ports kind = Ports::Real) : StationBench(kind) {
        window = std::make_unique<app::TFormComDev>(model, app::State());
    }
    ~LiveTest() override {
        pump.on_pass = nullptr;
        window.reset();
    }

    // Instrument 1 is device `code` on COM 5, the sensor's limit `limit`.
    void Station(int code, double limit) {
        StoreSetUp([&](auto& setup) {
            setup.FieldByName("CodeGeraet")->SetAsInteger(code);
            setup.FieldByName("CodeCOM")->SetAsInteger(5);
            setup.FieldByName("CodeBaud")->SetAsInteger(5);
            setup.FieldByName("MaxKraft")->SetAsFloat(limit);
        });
        window->Prepare();
        window->show();
    }

    std::unique_ptr<testing_support::SimProcess> Simulate(int code, std::vector<std::string> args) {
        args.insert(args.begin(), {"--code", std::to_string(code), "--interval", "20"});
        auto sim = std::make_unique<testing_support::SimProcess>(std::move(args));
        EXPECT_FALSE(sim->Path().empty()) << sim->Log();
        driver->PortPaths[5] = sim->Path();
        return sim;
    }

    // Runs the connection test; `watch` sees every pass and answers true
    // when the test has seen enough (it then presses the back button). A
    // test that never ends is stopped after half a minute.
    void RunLiveTest(const std::function<bool()>& watch) {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        bool pressed = false;
        pump.on_pass = [&] {
            if (pressed || window == nullptr) return;
            if (watch() || Clock::now() > deadline) {
                pressed = true;
                timed_out = Clock::now() > deadline;
                window->Button2Click();
            }
        };
        window->Button1Click();
        pump.on_pass = nullptr;
    }

    std::unique_ptr<app::TFormComDev> window;
    bool timed_out = false;
};

TEST_F(LiveTest, ShowsTheInstrumentsValuesWithFourDecimalsUntilBack) {
    auto sim = Simulate(48, {"--curve", "const:23.375"});
    Station(48, 1000);
    std::vector<std::string> shown;
    RunLiveTest([&] {
        const std::string text = window->ValK1->text().toStdString();
        if (!text.empty() && text != " " && (shown.empty() || shown.back() != text)) {
            shown.push_back(text);
        }
        return shown.size() >= 1 && pump.passes > 20;
    });
    EXPECT_FALSE(timed_out) << sim->Log();
    ASSERT_FALSE(shown.empty()) << sim->Log();
    EXPECT_EQ(shown.front(), "23.3750");
    // Back: the loop ended, the port closed, the window closed, no message.
    EXPECT_FALSE(window->LiveRunning());
    EXPECT_TRUE(driver->Heidenhain1.CancelJob);
    EXPECT_FALSE(driver->ApdComPort1().IsOpen());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(window->LiveOverloadLimit(), 1000);
}

TEST_F(LiveTest, AnOverloadStopsAndCancelsTheInstrumentWithTheLimitNamed) {
    auto sim = Simulate(48, {"--curve", "const:1500"});
    Station(48, 1000);
    RunLiveTest([] { return false; });
    EXPECT_FALSE(timed_out) << sim->Log();
    // The loop ended by itself: instrument 1 cancelled, the window still open.
    EXPECT_TRUE(driver->Heidenhain1.CancelJob);
    EXPECT_FALSE(window->LiveRunning());
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_EQ(Warnings()[0], app::OverloadText(app::State(), 1000));
    EXPECT_NE(Warnings()[0].find(app::UiText(46)), std::string::npos);
    EXPECT_NE(Warnings()[0].find(": 1000"), std::string::npos);
    EXPECT_EQ(window->LiveOverloadLimit(), 2000000);
    window->Button2Click();
}

TEST_F(LiveTest, AMissingPortGivesThePortMessageAndCancelsBothInstruments) {
    driver->PortPaths[5] = dir.File("no-such-port");
    Station(48, 1000);
    driver->Heidenhain2.CancelJob = false;
    RunLiveTest([] { return false; });
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(Messages(), std::vector<std::string>{"A: " + app::UiText(253)});
    EXPECT_EQ(app::State().ComError, app::kFlagOn);
    EXPECT_TRUE(driver->Heidenhain1.CancelJob);
    EXPECT_TRUE(driver->Heidenhain2.CancelJob);
    EXPECT_FALSE(window->LiveRunning());
    window->Button2Click();
}

// ---- Closing or destroying the window while the loop runs (fake port) -----------------------

class LiveTestFake : public LiveTest {
  protected:
    LiveTestFake() : LiveTest(Ports::Fake) {
        Station(48, 1000);
        // The instrument streams a line on every pass.
        feed = [this] { port1->Feed("+012.500\r"); };
    }
    std::function<void()> feed;
};

TEST_F(LiveTestFake, ClosingTheWindowEndsTheLoopFirstAndStoresTheSettings) {
    int seen = 0;
    pump.on_pass = [&] {
        feed();
        if (window->ValK1->text() == "12.5000" && ++seen == 3) window->close();
    };
    window->Button1Click();
    pump.on_pass = nullptr;
    EXPECT_EQ(seen, 3);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->LiveRunning());
    EXPECT_TRUE(driver->Heidenhain1.CancelJob);
    EXPECT_FALSE(port1->IsOpen());
    EXPECT_EQ(Table("SetUpSt").State(), db::TDataSetState::dsBrowse);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(LiveTestFake, DestroyingTheWindowEndsTheLoopWithoutTouchingIt) {
    int seen = 0;
    pump.on_pass = [&] {
        feed();
        if (window != nullptr && window->ValK1->text() == "12.5000" && ++seen == 2) {
            window.reset();
        }
    };
    app::TFormComDev* running = window.get();
    running->Button1Click();
    pump.on_pass = nullptr;
    EXPECT_EQ(window, nullptr);
    EXPECT_TRUE(driver->Heidenhain1.CancelJob);
}

TEST_F(LiveTestFake, ALostLineEndsTheTestWithOneMessageAndGivesTheWindowBack) {
    int seen = 0;
    pump.on_pass = [&] {
        if (window->ValK1->text() == "12.5000" && ++seen == 2) port1->LoseLine();
        if (!port1->LineLost()) feed();
    };
    window->Button1Click();
    pump.on_pass = nullptr;
    EXPECT_FALSE(window->LiveRunning());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(driver->Heidenhain1.CancelJob);
    EXPECT_EQ(Messages().size(), 1u);
    // Ready for another test.
    EXPECT_TRUE(window->ToolButton1->isEnabled());
    EXPECT_TRUE(window->GroupBox2->isEnabled());
    window->Button2Click();
}

TEST_F(LiveTestFake, WithTheMotorSupplyingTheForceNoInstrumentPortIsOpened) {
    model.MotorKraft = app::kForceFromMotor;
    pump.on_pass = [&] {
        // The force the motor controller reported last.
        motor->LastSecond = 4.25;
        if (window->ValK1->text() == "4.2500") window->Button2Click();
    };
    window->Button1Click();
    pump.on_pass = nullptr;
    EXPECT_EQ(port1->OpenCount(), 0);
    EXPECT_EQ(port2->OpenCount(), 0);
    EXPECT_FALSE(window->LiveRunning());
}

}  // namespace
}  // namespace instruments_test
