/*
 * Tests of the info box and the splash window, both built on a fresh scoped application state. The
 * info box fills its labels from the state's firm data only when it becomes active: before exec
 * its first label is still empty, and a handler registered with WhenModalShows activates the shown
 * dialog, records that it is visible and closes it with Esc, which ends exec. The splash test
 * checks that ShowNow fills the firm data itself and sets the form colour, size, frameless flag
 * and horizontal centring.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "app/base/state/app_state.h"
#include "app/base/state/firm_data.h"
#include "app/base/state/product_text.h"
#include "app/windows/dialogs/info_form.h"
#include "app/windows/dialogs/splash_form.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/qt_text.h"
#include "tests/support/qt/qt_application.h"

namespace {

TEST(InfoForm, ShowsTheFirmDataOnActivationAndClosesOnEsc) {
    app::ScopedAppState state;
    app::InitFirmData(state.state());
    app::TFInfo info(state.state());
    EXPECT_EQ(info.windowTitle(), "Info");
    // Empty before exec: the texts are set when the dialog becomes active, not when it is
    // constructed.
    EXPECT_TRUE(info.StaticText1->text().isEmpty());
    bool was_visible = false;
    testing_support::WhenModalShows([&](QWidget* modal) {
        QApplication::setActiveWindow(modal);
        (void)QTest::qWaitForWindowActive(modal);
        was_visible = modal->isVisible();
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    info.exec();
    EXPECT_TRUE(was_visible);
    EXPECT_FALSE(info.isVisible());
    EXPECT_EQ(info.StaticText4->text(), ui::ToQString(app::ProductVersionLabel()));
    EXPECT_EQ(info.StaticText1->text(), ui::ToQString(state.state().FirmLine));
    EXPECT_EQ(info.StaticText2->text(), ui::ToQString(state.state().FirmWeb));
    EXPECT_EQ(info.StaticText3->text(), ui::ToQString(state.state().FirmMail));
    EXPECT_EQ(info.StaticText5->text(), ui::ToQString(state.state().FirmAddress));
    // This label is expected to stay empty even after activation.
    EXPECT_TRUE(info.StaticText6->text().isEmpty());
    EXPECT_EQ(info.StaticText7->text(), "Made in Germany");
    // The same colour value the splash test expects in ColorForm.
    EXPECT_EQ(info.palette().color(QPalette::Window), ui::ColorToQColor(0x00FDE2DF));
    EXPECT_TRUE(info.Image1->isHidden());
    EXPECT_FALSE(info.Image2->pixmap().isNull());
}

TEST(SplashForm, ShowingItSetsTheFirmDataFirst) {
    app::ScopedAppState state;
    // A fresh state has no firm line, so a non-empty one after ShowNow proves ShowNow filled it.
    ASSERT_TRUE(state.state().FirmLine.empty());
    app::TSplashForm splash(state.state());
    splash.ShowNow();
    EXPECT_FALSE(state.state().FirmLine.empty());
    EXPECT_EQ(state.state().ColorForm, 0x00FDE2DF);
    EXPECT_EQ(splash.size(), QSize(348, 98));
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(splash.StaticText1->text(), "VelmoraL  18.2L");
    EXPECT_EQ(splash.Label2->text(), ui::ToQString(state.state().FirmLine));
    EXPECT_EQ(splash.palette().color(QPalette::Window), ui::ColorToQColor(0x00FDE2DF));
    EXPECT_FALSE(splash.Image1->pixmap().isNull());
    const QRect screen = splash.screen()->geometry();
    // Centred horizontally within one pixel, allowing for rounding when widths are odd.
    EXPECT_LE(std::abs(splash.geometry().center().x() - screen.center().x()), 1);
}

}  // namespace
