/*
 * Exercises TfrmWait, the window that reports a long job's progress. A job calls StartWait, then
 * Progress repeatedly, where a false result means the user aborted, and finally StopWait. The
 * single-shot ShowTimer delays showing the window so that short jobs never appear at all. While
 * shown, the window disables the program's other windows, and StopWait or destruction re-enables
 * only those it disabled itself. The fixture supplies a visible main window and a second window
 * that it disabled on its own.
 */
#include "engine/frontend_qt/wait_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace {

using zeb::TfrmWait;

// Far beyond the show delay, so a slow sanitizer run still sees the timer fire.
constexpr int kGenerousMs = 10000;

// Counts how often a window appeared, including a brief show and hide.
class ShowCounter final : public QObject {
  public:
    // Watches the window's events without owning it; a Show event is counted even when a hide
    // follows at once.
    explicit ShowCounter(QWidget* window) { window->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) ++count;
        // Returning false passes every event on to the window unchanged.
        return false;
    }
};

// A program with a main window and a window it had disabled itself.
class WaitWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        main_.setWindowTitle("main");
        main_.resize(400, 300);
        main_.show();
        busy_.setWindowTitle("busy");
        busy_.resize(200, 100);
        busy_.show();
        // Disabled after showing, like a window the program had turned off itself; the wait must
        // leave it disabled.
        busy_.setEnabled(false);
        // Main takes activation so the tests can check that activation returns to it after the
        // wait.
        main_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main_));
    }

    // Starts the work and lets the show delay pass.
    static void ShowUp(TfrmWait& wait, const char* message) {
        wait.StartWait(message);
        // True means no abort is pending at the start.
        ASSERT_TRUE(wait.Progress(0));
        // Polls up to a generous limit instead of sleeping a fixed time, so slow runs still pass.
        ASSERT_TRUE(QTest::qWaitFor([&] { return wait.isVisible(); }, kGenerousMs));
    }

    QWidget main_;
    QWidget busy_;
};

TEST_F(WaitWindowTest, IsDrawnAsTheEngineWaitWindow) {
    TfrmWait wait;
    EXPECT_EQ(wait.windowTitle(), "Please Wait...");
    EXPECT_EQ(wait.size(), QSize(312, 118));
    EXPECT_EQ(wait.lMessage->text(), "Wait...");
    EXPECT_EQ(wait.pb->minimum(), 0);
    EXPECT_EQ(wait.pb->maximum(), 100);
    EXPECT_EQ(wait.pb->value(), 0);
    EXPECT_EQ(wait.btnCancel->text(), "Abort");
    EXPECT_TRUE(wait.btnCancel->isDefault());
    EXPECT_EQ(wait.btnBgMode->text(), "Background Mode");
    // The delay is a single 500 ms shot that starts only with StartWait, not at construction.
    EXPECT_TRUE(wait.ShowTimer->isSingleShot());
    EXPECT_EQ(wait.ShowTimer->interval(), 500);
    EXPECT_FALSE(wait.ShowTimer->isActive());
    EXPECT_TRUE(wait.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(wait.cursor().shape(), Qt::WaitCursor);
}

TEST_F(WaitWindowTest, NeverAppearsForWorkThatEndsWithinTheDelay) {
    {
        TfrmWait wait;
        ShowCounter shows(&wait);
        wait.StartWait("Emptying table");
        wait.StopWait();
        // Three delays give the timer ample time to fire if StopWait had failed to stop it.
        QTest::qWait(3 * TfrmWait::kShowDelayMs);
        EXPECT_EQ(shows.count, 0);
    }
    TfrmWait wait;
    ShowCounter shows(&wait);
    QElapsedTimer work;
    work.start();
    wait.StartWait("Copying table");
    // Progress calls may run pending events, which is how the timer could fire during the work.
    for (int percent : {0, 30, 70, 100}) EXPECT_TRUE(wait.Progress(percent));
    wait.StopWait();
    // The progress calls let the timer run: on a machine that stalled past the
    // delay the work was not short, and there is nothing to check.
    if (work.elapsed() >= TfrmWait::kShowDelayMs) GTEST_SKIP() << "the machine stalled";
    QTest::qWait(3 * TfrmWait::kShowDelayMs);
    EXPECT_EQ(shows.count, 0);
    EXPECT_FALSE(wait.isVisible());
    EXPECT_TRUE(main_.isEnabled());
}

// Past half way when the delay ends, the rest is not worth a window.
TEST_F(WaitWindowTest, AppearsAfterTheDelayOnlyUpToHalfWay) {
    const struct {
        int percent;
        bool appears;
    } cases[] = {{0, true}, {50, true}, {51, false}, {90, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        TfrmWait wait;
        ShowCounter shows(&wait);
        wait.StartWait("Repairing database");
        EXPECT_TRUE(wait.Progress(c.percent));
        // Waits until the delay has run out, whether or not it showed the window.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !wait.ShowTimer->isActive(); }, kGenerousMs));
        // Handles any events still pending from the timeout before visibility is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(wait.isVisible(), c.appears);
        EXPECT_EQ(shows.count, c.appears ? 1 : 0);
        // The StartWait message stays in place either way.
        EXPECT_EQ(wait.lMessage->text(), "Repairing database");
        wait.StopWait();
    }
}

TEST_F(WaitWindowTest, HoldsTheOtherWindowsWhileShownAndGivesThemBack) {
    TfrmWait wait;
    ShowUp(wait, "Compacting database");
    EXPECT_FALSE(main_.isEnabled());
    EXPECT_FALSE(busy_.isEnabled());
    EXPECT_TRUE(wait.isEnabled());
    EXPECT_TRUE(wait.Progress(40));
    // The bar takes the percentage reported by Progress.
    EXPECT_EQ(wait.pb->value(), 40);

    wait.StopWait();
    EXPECT_FALSE(wait.isVisible());
    EXPECT_TRUE(main_.isEnabled());
    // A window the program had disabled itself stays disabled.
    EXPECT_FALSE(busy_.isEnabled());
    // Activation is asynchronous under the window system, so it is polled.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return QApplication::activeWindow() == &main_; }, kGenerousMs));
}

TEST_F(WaitWindowTest, DestroyedWithoutStopWaitStillGivesTheWindowsBack) {
    {
        TfrmWait wait;
        ShowUp(wait, "Importing table");
        // Leaving the block destroys the window without StopWait, so its destructor has to
        // re-enable main_.
        EXPECT_FALSE(main_.isEnabled());
    }
    EXPECT_TRUE(main_.isEnabled());
}

TEST_F(WaitWindowTest, EnterAndEscPressAbort) {
    const struct {
        const char* name;
        Qt::Key key;
        bool on_background_button;
    } cases[] = {
        {"Esc", Qt::Key_Escape, false},
        {"Enter", Qt::Key_Enter, false},
        {"Return", Qt::Key_Return, false},
        {"Return on Background Mode", Qt::Key_Return, true},
        {"Esc on Background Mode", Qt::Key_Escape, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmWait wait;
        ShowUp(wait, "Restructuring table");
        QWidget* target = c.on_background_button ? wait.btnBgMode : wait.btnCancel;
        target->setFocus();
        // The key goes to the focused button, so Return on Background Mode is checked to abort
        // rather than press that button.
        QTest::keyClick(target, c.key);
        // The abort shows up as a false result from the next Progress call.
        EXPECT_FALSE(wait.Progress(10));
        EXPECT_TRUE(wait.isVisible()) << "Abort leaves the window to the caller's StopWait";
        // Even with focus on Background Mode, the key did not switch the program to the
        // background.
        EXPECT_FALSE(main_.isMinimized());
        wait.StopWait();
        // A new wait starts without the old abort.
        wait.StartWait("Next");
        EXPECT_TRUE(wait.Progress(0));
        wait.StopWait();
    }
}

TEST_F(WaitWindowTest, AbortButtonAndClosingTheWindowStopTheWork) {
    TfrmWait wait;
    ShowUp(wait, "Copying table");
    QTest::mouseClick(wait.btnCancel, Qt::LeftButton);
    EXPECT_FALSE(wait.Progress(20));
    wait.StopWait();

    TfrmWait closed;
    ShowUp(closed, "Copying table");
    // close() counts as an abort and does not hide the window.
    closed.close();
    EXPECT_FALSE(closed.Progress(20));
    EXPECT_TRUE(closed.isVisible());
    closed.StopWait();
}

TEST_F(WaitWindowTest, BackgroundModeMinimisesAndReturnsAfterRestore) {
    TfrmWait wait;
    ShowUp(wait, "Repairing table WerteStat");
    // Background Mode hides the wait window, minimises the main window and re-enables it.
    QTest::mouseClick(wait.btnBgMode, Qt::LeftButton);
    EXPECT_FALSE(wait.isVisible());
    EXPECT_TRUE(main_.isMinimized());
    EXPECT_TRUE(main_.isEnabled());
    // The job goes on and is not aborted.
    EXPECT_TRUE(wait.Progress(45));

    // The work goes on in the background: no window comes back by itself.
    QTest::qWait(3 * TfrmWait::kShowDelayMs);
    EXPECT_FALSE(wait.isVisible());

    // The user restores the program.
    main_.setWindowState(main_.windowState() & ~Qt::WindowMinimized);
    // The window comes back at a Progress call after the restore, so progress is reported inside
    // the poll.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            wait.Progress(46);
            return wait.isVisible();
        },
        kGenerousMs));
    EXPECT_EQ(wait.lMessage->text(), "Repairing table WerteStat");
    EXPECT_EQ(wait.pb->value(), 46);
    EXPECT_FALSE(busy_.isMinimized()) << "the whole program comes back";
    // Shown again, the window once more disables the others.
    EXPECT_FALSE(main_.isEnabled());
    EXPECT_TRUE(wait.Progress(60));

    wait.StopWait();
    EXPECT_TRUE(main_.isEnabled());
}

TEST_F(WaitWindowTest, WorkEndingInBackgroundModeRestoresTheProgram) {
    TfrmWait wait;
    ShowCounter shows(&wait);
    ShowUp(wait, "Compacting database");
    QTest::mouseClick(wait.btnBgMode, Qt::LeftButton);
    ASSERT_TRUE(main_.isMinimized());
    // StopWait in the background undoes the minimising as well as the disabling.
    wait.StopWait();
    EXPECT_FALSE(main_.isMinimized());
    EXPECT_TRUE(main_.isEnabled());
    QTest::qWait(3 * TfrmWait::kShowDelayMs);
    // The single count is the ShowUp appearance; nothing after StopWait adds another.
    EXPECT_EQ(shows.count, 1) << "a finished wait does not come back";
}

}  // namespace
