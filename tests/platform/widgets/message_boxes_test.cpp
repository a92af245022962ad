/*
 * Checks the Qt message boxes installed as the program's message service. A TMessage passed to
 * rtl::Messages().Show must appear as a QMessageBox with the expected text, caption, object name,
 * icon and buttons, and the button clicked or key pressed comes back as the answer. WhenModalShows
 * registers a callback that inspects and answers the box while Show blocks, so it is set before
 * each Show. A second test checks that ScopedMessageBoxes restores the previous service when it
 * ends, and that without a service questions answer without showing a box.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <optional>
#include <string>

#include "platform/rtl/message_service.h"
#include "platform/widgets/message_service.h"
#include "tests/support/qt/qt_application.h"

namespace {

using rtl::TMessageAnswer;
using rtl::TMessageButtons;
using rtl::TMessageKind;
using testing_support::WhenModalShows;

TEST(MessageBoxes, ShowTheTextUnderItsCaptionAndAnswerTheButtonPressed) {
    ui::ScopedMessageBoxes boxes;
    // The caption fallback below compares with the application name, so an empty name would let
    // those checks pass without proving anything.
    ASSERT_FALSE(QApplication::applicationName().isEmpty());
    const struct {
        const char* name;
        TMessageKind kind;
        TMessageButtons buttons;
        std::optional<std::string> caption;
        std::optional<TMessageAnswer> default_answer;
        QMessageBox::Icon icon;
        int key;                             // pressed on the box; 0: the button below
        QMessageBox::StandardButton button;  // clicked when no key is pressed
        TMessageAnswer answer;
    } cases[] = {
        {"plain", TMessageKind::Information, TMessageButtons::Ok, std::nullopt, std::nullopt,
         QMessageBox::Information, 0, QMessageBox::Ok, TMessageAnswer::Ok},
        {"error", TMessageKind::Error, TMessageButtons::Ok, "Error", std::nullopt,
         QMessageBox::Critical, 0, QMessageBox::Ok, TMessageAnswer::Ok},
        {"no caption", TMessageKind::Warning, TMessageButtons::Ok, "", std::nullopt,
         QMessageBox::Warning, 0, QMessageBox::Ok, TMessageAnswer::Ok},
        {"yes", TMessageKind::Warning, TMessageButtons::YesNo, "Warning", std::nullopt,
         QMessageBox::Warning, 0, QMessageBox::Yes, TMessageAnswer::Yes},
        {"Enter presses the default", TMessageKind::Question, TMessageButtons::YesNo, "Confirm",
         TMessageAnswer::No, QMessageBox::Question, Qt::Key_Return, QMessageBox::NoButton,
         TMessageAnswer::No},
        {"Esc is No", TMessageKind::Question, TMessageButtons::YesNo, std::nullopt, std::nullopt,
         QMessageBox::Question, Qt::Key_Escape, QMessageBox::NoButton, TMessageAnswer::No},
        {"Esc is Cancel", TMessageKind::Question, TMessageButtons::OkCancel, std::nullopt,
         std::nullopt, QMessageBox::Question, Qt::Key_Escape, QMessageBox::NoButton,
         TMessageAnswer::Cancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString text, caption, name;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        // c is captured by copy for use while Show blocks; the outputs are captured by reference
        // and checked after Show returns.
        WhenModalShows([&, c](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            text = box->text();
            caption = box->windowTitle();
            name = box->objectName();
            icon = box->icon();
            buttons = box->standardButtons();
            // Key cases press Return or Escape on the box itself; the others click the listed
            // standard button, which has to be in the box, since button() gives null otherwise.
            if (c.key != 0)
                QTest::keyClick(box, static_cast<Qt::Key>(c.key));
            else
                box->button(c.button)->click();
        });
        rtl::TMessage message;
        message.Kind = c.kind;
        message.Caption = c.caption;
        // The text is given as bytes and compared below with a UTF-8 literal, so Show has to
        // convert it to the matching QString.
        message.Text = "Tabelle gel\xF6scht";
        message.Buttons = c.buttons;
        message.Default = c.default_answer;
        EXPECT_EQ(rtl::Messages().Show(message), c.answer);
        EXPECT_EQ(text, QString::fromUtf8("Tabelle gelöscht"));
        // A missing caption falls back to the application name, while an empty string stays an
        // empty title, as in the "no caption" case.
        EXPECT_EQ(caption,
                  c.caption ? QString::fromStdString(*c.caption) : QApplication::applicationName());
        EXPECT_EQ(name, QString::fromLatin1(ui::kMessageBoxName));
        EXPECT_EQ(icon, c.icon);
        // YesNo maps to Yes|No and OkCancel to Ok|Cancel; any other button set expects Ok alone.
        const QMessageBox::StandardButtons expected =
            c.buttons == TMessageButtons::YesNo ? QMessageBox::Yes | QMessageBox::No
            : c.buttons == TMessageButtons::OkCancel
                ? QMessageBox::Ok | QMessageBox::Cancel
                : QMessageBox::StandardButtons(QMessageBox::Ok);
        EXPECT_EQ(buttons, expected);
    }
}

TEST(MessageBoxes, GoAwayWithTheirScopeAndNothingShowsWithoutThem) {
    rtl::TMessageService* before = &rtl::Messages();
    {
        ui::ScopedMessageBoxes boxes;
        EXPECT_NE(dynamic_cast<ui::TMessageBoxes*>(&rtl::Messages()), nullptr);
    }
    EXPECT_EQ(&rtl::Messages(), before);
    // No service: a question answers what changes nothing, no box waits.
    EXPECT_FALSE(rtl::AskYesNo(TMessageKind::Question, "Weiter?"));
    rtl::ShowMessageBox(TMessageKind::Error, "Fehler");
    // No callback was registered here, so a box would block; a null active modal widget shows that
    // none opened.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
