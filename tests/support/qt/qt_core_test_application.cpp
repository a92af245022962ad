// The QCoreApplication of a test program without windows (the station's
// model): Qt's event loop and processes without a screen or a widget.
// Compiled into each such program; where one exists already it is used.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

namespace {

class QtCoreApplicationEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override {
        if (QCoreApplication::instance() == nullptr)
            application_ = std::make_unique<QCoreApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

  private:
    int argc_ = 1;
    char name_[16] = "torvane_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> application_;
};

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new QtCoreApplicationEnvironment);

}  // namespace
