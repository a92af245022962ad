// The QApplication of a test program with windows (the engine's dialogs, the
// Qt layers, the application), made once for the whole run on the offscreen
// platform.
// Compiled into each such program; where one exists already it is used.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHashFunctions>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <thread>

namespace {

class QtApplicationEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // A road that keeps its outputs to compare them between builds wants
        // the same bytes each run: Qt's hashes (the PDF writer's fonts among
        // them) otherwise iterate in an order seeded anew by each process.
        if (!qEnvironmentVariableIsEmpty("TORVANE_ROAD_OUTPUTS"))
            QHashSeed::setDeterministicGlobalSeed();
        if (QApplication::instance() == nullptr)
            application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override {
        application_.reset();
        AwaitOtherThreadsEnd();
    }

  private:
    // Qt's pooled threads are told to end when the application goes, but
    // finish on their own time; the leak check at exit stops every thread
    // and has been seen to crash on one still on its way out. Give them a
    // few seconds to be gone.
    static void AwaitOtherThreadsEnd() {
        namespace fs = std::filesystem;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::error_code error;
        while (std::chrono::steady_clock::now() < until) {
            fs::directory_iterator tasks("/proc/self/task", error);
            if (error || std::distance(tasks, fs::directory_iterator()) <= 1) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    int argc_ = 1;
    char name_[16] = "torvane_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
