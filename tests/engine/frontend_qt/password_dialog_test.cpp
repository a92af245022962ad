/*
 * Drives the password dialog both through the blocking ShowPasswordDialog call and through a
 * TZEBPassDialog built directly. Answer hands WhenModalShows a callback that gets the modal
 * widget, types into its Pass field and closes it in one of four ways. Each test first sets up
 * that answer, then makes the call and checks the return value and the password it left behind.
 * The cases cover accepting versus cancelling, the Windows-1252 conversion of password and name,
 * and the dialog's fixed layout.
 */
#include "engine/frontend_qt/password_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <string>

#include "tests/support/qt/qt_application.h"

namespace {

using testing_support::WhenModalShows;
using zeb::ShowPasswordDialog;
using zeb::TZEBPassDialog;

// The four ways to close the dialog: the first two accept, the last two cancel.
enum class Close { OkButton, EnterInField, CancelButton, Esc };

// Types text into the dialog and closes it the given way.
void Answer(const QString& typed, Close close, QString* seen_name = nullptr) {
    // The lambda copies its captures, so typed, close and the seen_name pointer stay usable until
    // the dialog appears later.
    WhenModalShows([=](QWidget* modal) {
        auto* dialog = qobject_cast<TZEBPassDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        if (seen_name != nullptr) *seen_name = dialog->lbName->text();
        // The field always starts empty, whatever password the caller passed in.
        EXPECT_TRUE(dialog->Pass->text().isEmpty());
        // Key simulation knows ASCII keys only; other characters arrive as
        // an input method would hand them over.
        bool ascii = true;
        // A single character at or above 0x80 switches the whole string to direct insertion.
        for (QChar ch : typed) ascii = ascii && ch.unicode() < 0x80;
        if (ascii) {
            QTest::keyClicks(dialog->Pass, typed);
        } else {
            dialog->Pass->insert(typed);
        }
        switch (close) {
            case Close::OkButton:
                QTest::mouseClick(dialog->cbOk, Qt::LeftButton);
                break;
            case Close::EnterInField:
                QTest::keyClick(dialog->Pass, Qt::Key_Return);
                break;
            case Close::CancelButton:
                QTest::mouseClick(dialog->cbCancel, Qt::LeftButton);
                break;
            case Close::Esc:
                QTest::keyClick(dialog->Pass, Qt::Key_Escape);
                break;
        }
    });
}

TEST(PasswordDialog, OkStoresTheTypedTextCancelLeavesThePasswordUnchanged) {
    const struct {
        const char* name;
        Close close;
        bool accepted;
    } cases[] = {
        {"OK", Close::OkButton, true},
        {"Enter", Close::EnterInField, true},
        {"Cancel", Close::CancelButton, false},
        {"Esc", Close::Esc, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, so a cancelled close can be seen to keep "old".
        std::string password = "old";
        Answer("geheim", c.close);
        EXPECT_EQ(ShowPasswordDialog(password, ""), c.accepted);
        EXPECT_EQ(password, c.accepted ? "geheim" : "old");
    }
}

TEST(PasswordDialog, TextsCrossAsWindows1252) {
    std::string password;
    QString name;
    // ä and € are outside ASCII, so Answer inserts them rather than simulating key presses.
    Answer(QString::fromUtf8("Käse€"), Close::OkButton, &name);
    // The name is split into two literals so that the hex escape ends before the f, which would
    // otherwise be read as one more hex digit.
    ASSERT_TRUE(ShowPasswordDialog(password,
                                   "Pr\xFC"
                                   "fdaten"));
    // Each of the two non-ASCII characters comes back as a single byte, so the stored password is
    // five bytes long.
    EXPECT_EQ(password, "K\xE4se\x80");
    // The Windows-1252 name passed in is shown to the user as the matching Unicode text.
    EXPECT_EQ(name, QString::fromUtf8("Prüfdaten"));
}

TEST(PasswordDialog, IsDrawnAsTheAuthenticationDialog) {
    std::string password = "kept";
    // Built without running it, so no modal handler is needed, and building it must leave the
    // password untouched.
    TZEBPassDialog dialog(password, "standard.zeb");
    EXPECT_EQ(dialog.windowTitle(), "Database authentication");
    EXPECT_EQ(dialog.size(), QSize(216, 118));
    EXPECT_EQ(dialog.Label1->text(), "Password:");
    EXPECT_EQ(dialog.lbName->text(), "standard.zeb");
    EXPECT_TRUE(dialog.lbName->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(dialog.Pass->echoMode(), QLineEdit::Password);
    // Asks the field's style for its mask character, beyond just the echo mode.
    EXPECT_EQ(dialog.Pass->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                              dialog.Pass),
              '*');
    EXPECT_EQ(dialog.cbOk->text(), "OK");
    EXPECT_TRUE(dialog.cbOk->isDefault());
    EXPECT_EQ(dialog.cbCancel->text(), "Cancel");
    EXPECT_EQ(password, "kept");
}

}  // namespace
