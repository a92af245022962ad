/*
 * Shows information and error boxes, each with only an OK button, through the engine's dialog
 * service in force, and turns the exception being handled into an error box's text.
 */
#include "app/shell/dialogs/message_box.h"

#include <exception>

#include "engine/frontend/components/engine_dialogs.h"

namespace app {

void ShowInfoMessage(std::string_view text) {
    zeb::EngineDialogs().ShowMessage(zeb::TZEBMessageKind::Information, text,
                                     zeb::TZEBMessageButtons::Ok);
}

void ShowErrorMessage(std::string_view text) {
    zeb::EngineDialogs().ShowMessage(zeb::TZEBMessageKind::Error, text,
                                     zeb::TZEBMessageButtons::Ok);
}

std::string CurrentExceptionText() {
    // The bare throw rethrows the exception in flight so it can be caught by type, which means
    // this must be called inside a catch handler.
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unknown error";
    }
}

void ShowCurrentException() {
    ShowErrorMessage(CurrentExceptionText());
}

}  // namespace app
