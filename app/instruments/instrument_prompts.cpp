/*
 * Each method builds an rtl::TMessage with the stored caption and the given text, sets the box's
 * kind and buttons where it needs to, and hands it to the program's message service. Beep goes
 * straight to that same service.
 */
#include "app/instruments/instrument_prompts.h"

#include <utility>

#include "platform/rtl/message_service.h"

namespace app {

InstrumentPrompts::InstrumentPrompts(std::optional<std::string> caption)
    : caption_(std::move(caption)) {}

void InstrumentPrompts::ShowMessage(const std::string& text) {
    rtl::TMessage message;
    message.Caption = caption_;
    message.Text = text;
    rtl::Messages().Show(message);
}

void InstrumentPrompts::Warning(const std::string& text) {
    rtl::TMessage message;
    message.Kind = rtl::TMessageKind::Warning;
    message.Caption = caption_;
    message.Text = text;
    rtl::Messages().Show(message);
}

bool InstrumentPrompts::AskYesNo(const std::string& text) {
    rtl::TMessage message;
    message.Kind = rtl::TMessageKind::Question;
    message.Caption = caption_;
    message.Text = text;
    message.Buttons = rtl::TMessageButtons::YesNo;
    // Only an explicit No counts as no, so a box closed any other way returns true.
    return rtl::Messages().Show(message) != rtl::TMessageAnswer::No;
}

void InstrumentPrompts::Beep() {
    rtl::Messages().Beep();
}

}  // namespace app
