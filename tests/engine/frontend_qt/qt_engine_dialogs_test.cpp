/*
 * Checks that TZEBQtEngineDialogs, once installed through SetEngineDialogs, answers the engine's
 * calls made via EngineDialogs(). The wait window it creates is a TfrmWait that appears after the
 * delay, a password question opens TZEBPassDialog, and ProcessMessages runs queued Qt events.
 */
#include "engine/frontend_qt/qt_engine_dialogs.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <string>

#include "engine/frontend_qt/password_dialog.h"
#include "engine/frontend_qt/wait_window.h"
#include "tests/support/qt/qt_application.h"

namespace {

using testing_support::WhenModalShows;

// The program's dialogs installed for one test.
class QtEngineDialogsTest : public ::testing::Test {
  protected:
    void SetUp() override { zeb::SetEngineDialogs(&dialogs_); }
    // Uninstalled before dialogs_ is destroyed along with the fixture, so no later test can reach
    // it through EngineDialogs().
    void TearDown() override { zeb::SetEngineDialogs(nullptr); }

    zeb::TZEBQtEngineDialogs dialogs_;
};

TEST_F(QtEngineDialogsTest, WaitWindowIsStartedAndAppearsAfterTheDelay) {
    auto wait = zeb::EngineDialogs().CreateWaitWindow("Compacting standard.zeb");
    auto* window = dynamic_cast<zeb::TfrmWait*>(wait.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->lMessage->text(), "Compacting standard.zeb");
    EXPECT_FALSE(window->isVisible());
    // Polling with Progress(5) keeps the reported progress below half way, where the window may
    // still appear once the delay ends.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            wait->Progress(5);
            return window->isVisible();
        },
        10000));
    wait->StopWait();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(QtEngineDialogsTest, PasswordQuestionGoesToThePasswordDialog) {
    std::string password = "old";
    WhenModalShows([](QWidget* modal) {
        auto* dialog = qobject_cast<zeb::TZEBPassDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(dialog->Pass, "neu");
        QTest::keyClick(dialog->Pass, Qt::Key_Return);
    });
    EXPECT_TRUE(zeb::EngineDialogs().AskPassword(password, ""));
    EXPECT_EQ(password, "neu");
}

TEST_F(QtEngineDialogsTest, ProcessMessagesRunsWhatIsPending) {
    bool ran = false;
    QMetaObject::invokeMethod(
        qApp, [&] { ran = true; }, Qt::QueuedConnection);
    zeb::EngineDialogs().ProcessMessages();
    EXPECT_TRUE(ran);
}

}  // namespace
