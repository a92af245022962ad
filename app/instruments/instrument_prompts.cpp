#include "app/instruments/instrument_prompts.h"

#include "platform/rtl/message_service.h"

namespace app {

void InstrumentPrompts::ShowMessage(const std::string& text) {
    rtl::ShowMessageBox(rtl::TMessageKind::Information, text);
}

void InstrumentPrompts::Warning(const std::string& text) {
    rtl::ShowMessageBox(rtl::TMessageKind::Warning, text);
}

void InstrumentPrompts::Beep() {
    rtl::Messages().Beep();
}

}  // namespace app
