#include "app/instruments/instrument_prompts.h"

#include <QApplication>

#include "platform/widgets/message_service.h"
#include "platform/widgets/qt_text.h"

namespace app {

void QtInstrumentPrompts::ShowMessage(const std::string& text) {
    ui::ShowMessageBox(ui::TMessageKind::Information, ui::ToQString(text));
}

void QtInstrumentPrompts::Warning(const std::string& text) {
    ui::ShowMessageBox(ui::TMessageKind::Warning, ui::ToQString(text));
}

void QtInstrumentPrompts::Beep() {
    QApplication::beep();
}

void RecordingInstrumentPrompts::ShowMessage(const std::string& text) {
    messages.push_back(text);
    if (while_open) while_open();
}

void RecordingInstrumentPrompts::Warning(const std::string& text) {
    warnings.push_back(text);
}

}  // namespace app
