/*
 * Checks that the engine's dialogs show each message kind through the program's message service,
 * with the matching kind, caption, text and buttons. The button the service reports comes back as
 * the engine's own answer. With no recording service present, the dialogs answer without asking.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frontend/components/engine_dialogs.h"
#include "platform/rtl/message_service.h"
#include "tests/support/platform/recorded_messages.h"

namespace engine_messages_test {

using zeb::TZEBMessageAnswer;
using zeb::TZEBMessageButtons;
using zeb::TZEBMessageKind;

using testing_support::RecordedMessages;

TEST(EngineMessages, GoThroughTheProgramsMessageServiceUnderTheEnginesCaptions) {
    RecordedMessages messages;
    // Each case pairs an engine kind and button set with the button the service will report, the
    // kind and caption it should show, and the answer expected. Confirmation appears twice so that
    // both Yes and No are traced back.
    const struct {
        TZEBMessageKind kind;
        TZEBMessageButtons buttons;
        rtl::TMessageAnswer pressed;
        rtl::TMessageKind shown_kind;
        const char* caption;
        TZEBMessageAnswer answer;
    } cases[] = {
        {TZEBMessageKind::Information, TZEBMessageButtons::Ok, rtl::TMessageAnswer::Ok,
         rtl::TMessageKind::Information, "Information", TZEBMessageAnswer::Ok},
        {TZEBMessageKind::Warning, TZEBMessageButtons::Ok, rtl::TMessageAnswer::Ok,
         rtl::TMessageKind::Warning, "Warning", TZEBMessageAnswer::Ok},
        {TZEBMessageKind::Error, TZEBMessageButtons::Ok, rtl::TMessageAnswer::Ok,
         rtl::TMessageKind::Error, "Error", TZEBMessageAnswer::Ok},
        {TZEBMessageKind::Confirmation, TZEBMessageButtons::YesNo, rtl::TMessageAnswer::Yes,
         rtl::TMessageKind::Question, "Confirm", TZEBMessageAnswer::Yes},
        {TZEBMessageKind::Confirmation, TZEBMessageButtons::YesNo, rtl::TMessageAnswer::No,
         rtl::TMessageKind::Question, "Confirm", TZEBMessageAnswer::No},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        // Clearing first keeps index 0 this case's message; unscripted is the button the recorded
        // service reports as pressed.
        messages.shown.clear();
        messages.unscripted = c.pressed;
        // The engine's own dialogs: nothing installed but the message service.
        EXPECT_EQ(zeb::EngineDialogs().ShowMessage(c.kind, "Tabelle gel\xF6scht", c.buttons),
                  c.answer);
        ASSERT_EQ(messages.shown.size(), 1u);
        const rtl::TMessage& shown = messages.shown[0];
        EXPECT_EQ(shown.Kind, c.shown_kind);
        EXPECT_EQ(shown.Caption, std::string(c.caption));
        EXPECT_EQ(shown.Text, "Tabelle gel\xF6scht");
        // Only YesNo maps to the service's YesNo; the other button set is expected to show as Ok.
        EXPECT_EQ(shown.Buttons, c.buttons == TZEBMessageButtons::YesNo
                                     ? rtl::TMessageButtons::YesNo
                                     : rtl::TMessageButtons::Ok);
    }
}

// No RecordedMessages exists here, so the dialogs answer on their own: No to a confirmation and Ok
// to an error.
TEST(EngineMessages, WithoutAServiceAnswerWhatChangesNothing) {
    EXPECT_EQ(zeb::EngineDialogs().ShowMessage(TZEBMessageKind::Confirmation, "Reparieren?",
                                               TZEBMessageButtons::YesNo),
              TZEBMessageAnswer::No);
    EXPECT_EQ(
        zeb::EngineDialogs().ShowMessage(TZEBMessageKind::Error, "Fehler", TZEBMessageButtons::Ok),
        TZEBMessageAnswer::Ok);
}

}  // namespace engine_messages_test
