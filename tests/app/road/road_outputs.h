#pragma once
// What a road writes, made comparable between two builds of the program:
// while the object lives, the program's wall clock stands at one fixed
// moment (its tick counter still runs, so waits and time-outs behave as
// ever), so every stamp, export and protocol carries the same date and time
// on every run. With TORVANE_ROAD_OUTPUTS naming a folder, Keep() copies a
// file the road wrote into it, under a folder of the test's name and the
// locale it ran under, so that the outputs of two builds can be compared
// byte for byte (the test program then seeds Qt's hashes the same each
// run, see tests/support/qt/qt_test_application.cpp):
//
//   TORVANE_ROAD_OUTPUTS=/tmp/before build/asan/tests/road_tests
//   ... (the other build)
//   diff -r /tmp/before /tmp/after

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/base/state/services.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"

namespace testing_support {

// The system clock with its wall-clock time fixed.
class FixedDateClock final : public rtl::Clock {
  public:
    explicit FixedDateClock(double now) : now_(now) {}

    double Now() override { return now_; }
    std::uint32_t TickCount() override { return rtl::SystemClock::Instance().TickCount(); }
    std::int64_t PerformanceCounter() override {
        return rtl::SystemClock::Instance().PerformanceCounter();
    }
    std::int64_t PerformanceFrequency() override {
        return rtl::SystemClock::Instance().PerformanceFrequency();
    }

  private:
    double now_;
};

class RoadOutputs {
  public:
    // The moment every road runs at: 2026-03-02 10:15:30.
    static double Moment() { return rtl::EncodeDate(2026, 3, 2) + rtl::EncodeTime(10, 15, 30, 0); }

    RoadOutputs() : clock_(Moment()), services_({&clock_, nullptr, nullptr}) {}

    // The file copied into the outputs folder (nothing without one); a file
    // that is not there is a failure of the road.
    void Keep(const std::string& file) const {
        const char* folder = std::getenv("TORVANE_ROAD_OUTPUTS");
        if (folder == nullptr || *folder == '\0') return;
        namespace fs = std::filesystem;
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = test != nullptr
                               ? std::string(test->test_suite_name()) + "." + test->name()
                               : std::string("road");
        if (const char* locale = std::getenv("LC_ALL"); locale != nullptr && *locale != '\0')
            name += std::string("-") + locale;
        const fs::path target = fs::path(folder) / name;
        std::error_code error;
        fs::create_directories(target, error);
        ASSERT_FALSE(error) << target << ": " << error.message();
        fs::copy_file(file, target / fs::path(file).filename(),
                      fs::copy_options::overwrite_existing, error);
        EXPECT_FALSE(error) << file << ": " << error.message();
    }

  private:
    FixedDateClock clock_;
    app::ScopedServices services_;
};

}  // namespace testing_support
