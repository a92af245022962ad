#include "app/windows/dialogs/ok_right_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/base/state/app_state.h"
#include "app/base/state/firm_data.h"
#include "app/windows/dialogs/info_form.h"
#include "platform/widgets/colors.h"
#include "tests/support/qt/qt_application.h"

namespace {

using app::TOKRightDlg;
using testing_support::WhenModalShows;

class OKRightDlgTest : public ::testing::Test {
  protected:
    OKRightDlgTest() { app::InitFirmData(state.state()); }

    // Shows the dialog modally, clicks the button that pick() names once it
    // is up, and answers the modal result.
    int Answer(std::function<QPushButton*(TOKRightDlg&)> pick) {
        WhenModalShows([&](QWidget*) {
            shown_no_button = dialog.dxButton3->isVisible();
            caption = dialog.windowTitle();
            QTest::mouseClick(pick(dialog), Qt::LeftButton);
        });
        return dialog.ShowModal();
    }

    app::ScopedAppState state;
    TOKRightDlg dialog;
    bool shown_no_button = false;
    QString caption;
};

TEST_F(OKRightDlgTest, OkAnswersSixAndNoAnswersSeven) {
    dialog.SetMessage("Messreihe l\xF6schen: 3     ?");
    EXPECT_EQ(Answer([](TOKRightDlg& d) { return d.dxButton2; }), 6);
    EXPECT_FALSE(shown_no_button);
    EXPECT_EQ(dialog.dxButton1->text(), QString::fromUtf8("Messreihe löschen: 3     ?"));
    EXPECT_EQ(caption, QApplication::applicationName());

    dialog.PrepareYN();
    EXPECT_EQ(Answer([](TOKRightDlg& d) { return d.dxButton3; }), 7);
    EXPECT_TRUE(shown_no_button);
    EXPECT_TRUE(dialog.dxButton3->text().isEmpty());  // a picture only
    EXPECT_FALSE(dialog.dxButton3->icon().isNull());
    // Still a question until the caller resets it.
    EXPECT_EQ(Answer([](TOKRightDlg& d) { return d.dxButton2; }), 6);
    EXPECT_TRUE(shown_no_button);

    dialog.ResetYN();
    EXPECT_EQ(Answer([](TOKRightDlg& d) { return d.dxButton2; }), 6);
    EXPECT_FALSE(shown_no_button);
}

TEST_F(OKRightDlgTest, OtherWaysOutAreNeitherYesNorNo) {
    dialog.PrepareYN();
    WhenModalShows([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(dialog.ShowModal(), 2);
    WhenModalShows([](QWidget* modal) { modal->close(); });
    EXPECT_EQ(dialog.ShowModal(), 2);
    // Enter is OK.
    WhenModalShows([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
    EXPECT_EQ(dialog.ShowModal(), 6);
}

TEST_F(OKRightDlgTest, ShowsTheMessageOnTheFieldColourWithTheAboutWindowsPicture) {
    app::TFInfo info;
    app::FInfo = &info;
    dialog.SetMessage("Text");
    WhenModalShows([](QWidget* modal) { static_cast<QDialog*>(modal)->accept(); });
    dialog.ShowModal();
    app::FInfo = nullptr;
    EXPECT_EQ(dialog.palette().color(QPalette::Window), ui::ColorToQColor(0x00FEF7F3));
    EXPECT_EQ(dialog.dxButton1->size(), QSize(265, 151));
    EXPECT_EQ(dialog.Image1->pixmap().toImage(), info.Image1->pixmap().toImage());
    EXPECT_FALSE(dialog.Image1->pixmap().isNull());
}

}  // namespace
