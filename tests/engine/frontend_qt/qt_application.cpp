/*
 * Creates one QApplication for the whole test binary through a Google Test global environment: it
 * is built before the first test and destroyed after the last.
 */
#include "tests/engine/frontend_qt/qt_application.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class QtApplicationEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override {
        // The tests never need a display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

  private:
    // Kept as members because QApplication needs argc and argv to stay valid for its whole
    // lifetime.
    int argc_ = 1;
    char name_[24] = "engine_dialogs_qt_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
