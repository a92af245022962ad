// A measurement run against the instrument simulator on a pseudo-terminal:
// the starter plan stores every reading the simulator sent, in order, and
// finishes its series; garbled lines and a silent instrument, ended by
// STOP, lose nothing stored.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "tests/app/instruments/run/run_fixture.h"
#include "tests/support/serial/sim_process.h"

namespace run_test {
namespace {

using Clock = std::chrono::steady_clock;

class SimulatedRun : public ::testing::Test, public RunBench {
  protected:
    SimulatedRun() : RunBench(Ports::Real) { UsePlanEditor(); }

    std::unique_ptr<testing_support::SimProcess> Simulate(std::vector<std::string> args) {
        args.insert(args.begin(), {"--code", "22", "--delay", "2"});
        auto sim = std::make_unique<testing_support::SimProcess>(std::move(args));
        EXPECT_FALSE(sim->Path().empty()) << sim->Log();
        driver->PortPaths[5] = sim->Path();
        return sim;
    }

    static std::vector<double> Values(const std::vector<Reading>& readings) {
        std::vector<double> out;
        for (const Reading& r : readings) out.push_back(r.value);
        return out;
    }

    // STOP once `when` holds, or after half a minute.
    void StopWhenOrLate(std::function<bool()> when) {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        StopWhen([this, when = std::move(when), deadline] {
            timed_out = Clock::now() > deadline;
            return timed_out || when();
        });
    }
    bool timed_out = false;
};

TEST_F(SimulatedRun, TheStarterPlanStoresEveryReadingTheInstrumentSentAndFinishesTheSeries) {
    auto sim = Simulate({"--curve", "line:1.25,0.5", "--noise", "0.2", "--seed", "7"});
    StopWhenOrLate([] { return false; });
    Measure();
    ASSERT_FALSE(timed_out) << sim->Log();
    const auto series = Series();
    ASSERT_EQ(series.size(), 1u) << sim->Log();
    ASSERT_EQ(series[0].size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(series[0][i].number, i + 1);
    EXPECT_EQ(Values(series[0]), sim->SentValues());
    EXPECT_EQ(run->Variables().LastStop, app::StopReason::PointLimit);
    // Finished: the step number, the snapshot, statistics, verdict, stamps.
    EXPECT_EQ(SeriesSteps(), std::vector<int>{1});
    const auto from = std::find(calls.begin(), calls.end(), "series frame off");
    EXPECT_EQ(std::vector<std::string>(from, calls.end()),
              (std::vector<std::string>{"series frame off", "auto refresh off",
                                        "snapshot of step 1", "statistics", "series stamped",
                                        "auto refresh on", "series frame on", "after the run"}));
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(SimulatedRun, GarbledLinesAndASilentInstrumentEndedByStopLoseNothingStored) {
    auto sim = Simulate({"--curve", "line:10,1", "--do", "send 15; garble 2; send 15; silence"});
    SetStep("MaxWerte", 1000);
    // STOP a moment after the thirtieth reading, while the instrument is silent.
    auto thirty_at = Clock::time_point();
    StopWhenOrLate([this, &thirty_at] {
        if (Table("WerteStat").RecordCount() < 30) return false;
        if (thirty_at == Clock::time_point()) thirty_at = Clock::now();
        return Clock::now() - thirty_at > std::chrono::milliseconds(300);
    });
    Measure();
    ASSERT_FALSE(timed_out) << sim->Log();
    const auto series = Series();
    ASSERT_EQ(series.size(), 1u);
    const std::vector<double> sent = sim->SentValues();
    EXPECT_EQ(sent.size(), 30u) << sim->Log();
    // The two garbled lines were sent and asked again.
    EXPECT_EQ(sim->SentLines().size(), 32u) << sim->Log();
    EXPECT_EQ(Values(series[0]), sent);
    EXPECT_EQ(series[0].back().number, 30);
    EXPECT_TRUE(run->Variables().RunStopped);
    EXPECT_TRUE(Messages().empty());
}

}  // namespace
}  // namespace run_test
