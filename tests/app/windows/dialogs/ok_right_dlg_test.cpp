/*
 * Tests the program's OK dialog by registering a hook that acts once the dialog is up modally,
 * then checking the modal result of ShowModal. Button presses, Escape, Return and closing map to
 * results 6, 7 or 2; PrepareYN shows a No button that stays until ResetYN. Other tests check the
 * colour, size and picture the dialog takes on when shown, and how the program's message service
 * routes messages. Messages of the program look go to this dialog, and all others go to a standard
 * box.
 */
#include "app/windows/dialogs/ok_right_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "app/base/state/app_state.h"
#include "app/base/state/firm_data.h"
#include "app/windows/dialogs/info_form.h"
#include "app/windows/dialogs/program_messages.h"
#include "app/windows/views/window_views.h"
#include "platform/rtl/message_service.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/message_service.h"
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
        // The hook must be registered before ShowModal, which blocks until the dialog closes;
        // everything inspected from inside it is captured while the dialog is still visible.
        WhenModalShows([&](QWidget*) {
            // Read here, because once the dialog has closed its buttons no longer report as
            // visible.
            shown_no_button = dialog.dxButton3->isVisible();
            caption = dialog.windowTitle();
            QTest::mouseClick(pick(dialog), Qt::LeftButton);
        });
        return dialog.ShowModal();
    }

    app::ScopedAppState state;
    // Declared after state, so the dialog is built with an already constructed state object.
    TOKRightDlg dialog{state.state()};
    bool shown_no_button = false;
    QString caption;
};

TEST_F(OKRightDlgTest, OkAnswersSixAndNoAnswersSeven) {
    // The 0xF6 byte must come back as ö, so the text is read in a single-byte encoding rather than
    // as UTF-8.
    dialog.SetMessage("Messreihe l\xF6schen: 3     ?");
    EXPECT_EQ(Answer([](TOKRightDlg& d) { return d.dxButton2; }), 6);
    EXPECT_FALSE(shown_no_button);
    EXPECT_EQ(dialog.dxButton1->text(), QString::fromUtf8("Messreihe löschen: 3     ?"));
    EXPECT_EQ(caption, QApplication::applicationName());

    // PrepareYN is not undone by showing; the second answer below proves the No button survives
    // one round.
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
    // Escape and closing the window both give 2, neither the OK nor the No result.
    WhenModalShows([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(dialog.ShowModal(), 2);
    WhenModalShows([](QWidget* modal) { modal->close(); });
    EXPECT_EQ(dialog.ShowModal(), 2);
    // Enter is OK.
    WhenModalShows([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
    EXPECT_EQ(dialog.ShowModal(), 6);
}

TEST_F(OKRightDlgTest, ShowsTheMessageOnTheFieldColourWithTheAboutWindowsPicture) {
    app::ScopedWindowViews views;
    app::TFInfo info(state.state());
    // Registering the info form lets the dialog copy that form's Image1 picture.
    app::Views().FInfo = &info;
    dialog.SetMessage("Text");
    WhenModalShows([](QWidget* modal) { static_cast<QDialog*>(modal)->accept(); });
    dialog.ShowModal();
    EXPECT_EQ(dialog.palette().color(QPalette::Window), ui::ColorToQColor(0x00FEF7F3));
    EXPECT_EQ(dialog.dxButton1->size(), QSize(265, 151));
    // Checked with the null test below, since two empty pixmaps would also compare equal.
    EXPECT_EQ(dialog.Image1->pixmap().toImage(), info.Image1->pixmap().toImage());
    EXPECT_FALSE(dialog.Image1->pixmap().isNull());
}

// The program's message service shows the messages of the program's look in
// the program's dialog (the one the program made), a question with its No
// picture, and every other message in a standard box.
TEST_F(OKRightDlgTest, TheProgramsMessageServiceAsksInTheProgramsDialog) {
    app::ScopedWindowViews views;
    // Installs this dialog as the one the message service looks up for messages of the program
    // look.
    app::Views().OKRightDlg = &dialog;
    app::ScopedProgramMessageBoxes boxes(state.state());
    struct Case {
        const char* name;
        rtl::TMessageButtons buttons;
        std::function<void(QWidget*)> press;
        rtl::TMessageAnswer answer;
        bool no_button;
    };
    auto ok = [](QWidget* modal) {
        QTest::mouseClick(static_cast<TOKRightDlg*>(modal)->dxButton2, Qt::LeftButton);
    };
    const Case cases[] = {
        {"message", rtl::TMessageButtons::Ok, ok, rtl::TMessageAnswer::Ok, false},
        {"question, OK", rtl::TMessageButtons::YesNo, ok, rtl::TMessageAnswer::Yes, true},
        {"question, No", rtl::TMessageButtons::YesNo,
         [](QWidget* modal) {
             QTest::mouseClick(static_cast<TOKRightDlg*>(modal)->dxButton3, Qt::LeftButton);
         },
         rtl::TMessageAnswer::No, true},
        {"question, Esc", rtl::TMessageButtons::YesNo,
         [](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); },
         rtl::TMessageAnswer::Cancel, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rtl::TMessage message;
        message.Text = "Messwert l\xF6schen?";
        message.Buttons = c.buttons;
        message.Look = rtl::TMessageLook::ProgramDialog;
        // Starts null so the check below fails if no modal appeared at all.
        QWidget* shown = nullptr;
        WhenModalShows([&](QWidget* modal) {
            shown = modal;
            shown_no_button = dialog.dxButton3->isVisible();
            c.press(modal);
        });
        EXPECT_EQ(rtl::Messages().Show(message), c.answer);
        EXPECT_EQ(shown, &dialog);
        EXPECT_EQ(shown_no_button, c.no_button);
        EXPECT_EQ(dialog.dxButton1->text(), QString::fromUtf8("Messwert löschen?"));
        // The next message has no No button again.
        EXPECT_TRUE(dialog.dxButton3->isHidden());
    }

    // A message of the standard look is a standard box.
    QString box;
    WhenModalShows([&box](QWidget* modal) {
        box = modal->objectName();
        // Return takes the box's default answer, which AskYesNo reports as yes.
        QTest::keyClick(modal, Qt::Key_Return);
    });
    EXPECT_TRUE(rtl::AskYesNo(rtl::TMessageKind::Question, "Weiter?"));
    EXPECT_EQ(box, QString::fromLatin1(ui::kMessageBoxName));
}

}  // namespace
