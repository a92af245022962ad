#include "engine/frontend_qt/qt_engine_dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <string>

#include "engine/frontend_qt/password_dialog.h"
#include "engine/frontend_qt/wait_window.h"
#include "tests/support/qt/qt_application.h"

namespace {

using testing_support::WhenModalShows;
using zeb::TZEBMessageAnswer;
using zeb::TZEBMessageButtons;
using zeb::TZEBMessageKind;

// The program's dialogs installed for one test.
class QtEngineDialogsTest : public ::testing::Test {
  protected:
    void SetUp() override { zeb::SetEngineDialogs(&dialogs_); }
    void TearDown() override { zeb::SetEngineDialogs(nullptr); }

    zeb::TZEBQtEngineDialogs dialogs_;
};

TEST_F(QtEngineDialogsTest, WaitWindowIsStartedAndAppearsAfterTheDelay) {
    auto wait = zeb::EngineDialogs().CreateWaitWindow("Compacting standard.zeb");
    auto* window = dynamic_cast<zeb::TfrmWait*>(wait.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->lMessage->text(), "Compacting standard.zeb");
    EXPECT_FALSE(window->isVisible());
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

TEST_F(QtEngineDialogsTest, MessageBoxShowsTheTextAndGivesThePressedButton) {
    const struct {
        const char* name;
        TZEBMessageKind kind;
        TZEBMessageButtons buttons;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton press;  // NoButton: Esc
        TZEBMessageAnswer answer;
    } cases[] = {
        {"OK", TZEBMessageKind::Information, TZEBMessageButtons::Ok, QMessageBox::Information,
         QMessageBox::Ok, TZEBMessageAnswer::Ok},
        {"Error", TZEBMessageKind::Error, TZEBMessageButtons::Ok, QMessageBox::Critical,
         QMessageBox::Ok, TZEBMessageAnswer::Ok},
        {"Yes", TZEBMessageKind::Confirmation, TZEBMessageButtons::YesNo, QMessageBox::Question,
         QMessageBox::Yes, TZEBMessageAnswer::Yes},
        {"No", TZEBMessageKind::Warning, TZEBMessageButtons::YesNo, QMessageBox::Warning,
         QMessageBox::No, TZEBMessageAnswer::No},
        {"Esc", TZEBMessageKind::Confirmation, TZEBMessageButtons::YesNo, QMessageBox::Question,
         QMessageBox::NoButton, TZEBMessageAnswer::No},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        WhenModalShows([&, c](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            if (c.press == QMessageBox::NoButton) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                box->button(c.press)->click();
            }
        });
        EXPECT_EQ(zeb::EngineDialogs().ShowMessage(c.kind, "Tabelle gel\xF6scht", c.buttons),
                  c.answer);
        EXPECT_EQ(text, QString::fromUtf8("Tabelle gelöscht"));
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(buttons, c.buttons == TZEBMessageButtons::YesNo
                               ? QMessageBox::Yes | QMessageBox::No
                               : QMessageBox::StandardButtons(QMessageBox::Ok));
    }
}

TEST_F(QtEngineDialogsTest, ProcessMessagesRunsWhatIsPending) {
    bool ran = false;
    QMetaObject::invokeMethod(
        qApp, [&] { ran = true; }, Qt::QueuedConnection);
    zeb::EngineDialogs().ProcessMessages();
    EXPECT_TRUE(ran);
}

}  // namespace
