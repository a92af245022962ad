#include "app/instruments/instrument_prompts.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/rtl/codec.h"

namespace app {

namespace {

QString ToQt(const std::string& text) {
    return QString::fromStdString(rtl::AnsiToUtf8(text));
}

}  // namespace

void QtInstrumentPrompts::ShowMessage(const std::string& text) {
    QMessageBox::information(QApplication::activeWindow(), QApplication::applicationName(),
                             ToQt(text));
}

void QtInstrumentPrompts::Warning(const std::string& text) {
    QMessageBox::warning(QApplication::activeWindow(), QApplication::applicationName(), ToQt(text));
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
