/*
 * Wraps the platform message service in shortcuts with fixed captions for information, warning and
 * error boxes. It also offers a yes/no warning question and a way to show the exception currently
 * being handled as an error box.
 */
#include "app/windows/dialogs/message_box.h"

#include <exception>

#include "platform/widgets/message_service.h"
#include "platform/widgets/qt_text.h"

namespace app {

namespace {

// The captions the program's boxes have always had.
ui::TMessage Box(ui::TMessageKind kind, const char* caption, std::string_view text) {
    ui::TMessage message;
    message.Kind = kind;
    message.Caption = QString::fromLatin1(caption);
    message.Text = ui::ToQString(text);
    return message;
}

}  // namespace

void ShowInfoMessage(std::string_view text) {
    ui::Messages().Show(Box(ui::TMessageKind::Information, "Information", text));
}

void ShowWarningMessage(std::string_view text) {
    ui::Messages().Show(Box(ui::TMessageKind::Warning, "Warning", text));
}

void ShowErrorMessage(std::string_view text) {
    ui::Messages().Show(Box(ui::TMessageKind::Error, "Error", text));
}

// Only an explicit No gives false. Any other answer, including closing the box some other way,
// counts as not declined.
bool WarningNotDeclined(std::string_view text) {
    ui::TMessage message = Box(ui::TMessageKind::Warning, "Warning", text);
    message.Buttons = ui::TMessageButtons::YesNo;
    return ui::Messages().Show(message) != ui::TMessageAnswer::No;
}

std::string CurrentExceptionText() {
    // Rethrowing the exception being handled lets its type be tested. Call this only from inside a
    // catch block.
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        // Exceptions not derived from std::exception get a fixed text.
        return "Unknown error";
    }
}

void ShowCurrentException() {
    ShowErrorMessage(CurrentExceptionText());
}

}  // namespace app
