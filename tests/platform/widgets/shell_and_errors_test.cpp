/*
 * Tests the platform shell and the error box. Shell calls go to a RecordingPlatformShell while one
 * exists and to the default shell otherwise. GuardedCall reports a thrown exception through the
 * box installed by InstallErrorMessageBox, except EAbort.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>

#include "platform/dataset/database_error.h"
#include "platform/rtl/exceptions.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/message_service.h"
#include "platform/widgets/platform_shell.h"
#include "tests/support/platform/recording_platform_shell.h"
#include "tests/support/qt/qt_application.h"

namespace {

TEST(PlatformShell, CallsGoToTheInstalledShellAndOtherwiseDoNothing) {
    // The default shell is kept so the test can check it comes back when the recording shell goes
    // out of scope.
    ui::TPlatformShell& plain = ui::PlatformShell();
    {
        testing_support::RecordingPlatformShell shell;
        EXPECT_EQ(&ui::PlatformShell(), &shell);
        ui::PlatformShell().SetScreenSaverActive(false);
        ui::PlatformShell().EnableTaskBar(false);
        EXPECT_TRUE(ui::PlatformShell().RegisterHotKey(1, ui::kModAlt, ui::kVkTab));
        ui::PlatformShell().UnregisterHotKey(1);
        EXPECT_EQ(shell.calls,
                  (std::vector<std::string>{"ScreenSaver off", "TaskBar off",
                                            "RegisterHotKey 1 1 9", "UnregisterHotKey 1"}));
    }
    EXPECT_EQ(&ui::PlatformShell(), &plain);
    // The desktop's own shell takes the calls and does nothing with them.
    EXPECT_TRUE(ui::PlatformShell().RegisterHotKey(1, ui::kModAlt, ui::kVkTab));
    ui::PlatformShell().EnableTaskBar(true);
}

TEST(ErrorBox, ShowsTheMessageOfAFailedStepAndStaysSilentOnAbort) {
    ui::ScopedMessageBoxes boxes;
    ui::InstallErrorMessageBox();
    QString shown;
    QString caption;
    testing_support::WhenModalShows([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box != nullptr) {
            shown = box->text();
            caption = box->windowTitle();
        }
        modal->close();
    });
    // GuardedCall returns false, so DatabaseError has to throw; the box text joins the table name
    // and the message with ": ".
    EXPECT_FALSE(
        ui::GuardedCall([] { db::DatabaseError("Field 'Nr' must have a value", "WerteStat"); }));
    EXPECT_EQ(shown, "WerteStat: Field 'Nr' must have a value");
    EXPECT_EQ(caption, QApplication::applicationName());

    // EAbort: no box; nothing is waiting to close one.
    EXPECT_FALSE(ui::GuardedCall([] { throw rtl::EAbort("stop"); }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // With nothing thrown GuardedCall answers true.
    EXPECT_TRUE(ui::GuardedCall([] {}));
    // Clears the handler installed above so later tests do not report through it.
    db::SetApplicationExceptionHandler(nullptr);
}

}  // namespace
