#include "app/shell/dialogs/message_box.h"

#include <exception>
#include <string>

#include "engine/frontend/engine_dialogs.h"

namespace app {

void ShowInfoMessage(std::string_view text) {
    zeb::EngineDialogs().ShowMessage(zeb::TZEBMessageKind::Information, text,
                                     zeb::TZEBMessageButtons::Ok);
}

void ShowErrorMessage(std::string_view text) {
    zeb::EngineDialogs().ShowMessage(zeb::TZEBMessageKind::Error, text,
                                     zeb::TZEBMessageButtons::Ok);
}

void ShowCurrentException() {
    std::string text;
    try {
        throw;
    } catch (const std::exception& error) {
        text = error.what();
    } catch (...) {
        text = "Unknown error";
    }
    ShowErrorMessage(text);
}

}  // namespace app
