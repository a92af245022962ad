#include "engine/frontend_qt/qt_engine_dialogs.h"

#include <QApplication>

#include "engine/frontend_qt/password_dialog.h"
#include "engine/frontend_qt/wait_window.h"

namespace zeb {

namespace {

// Widgets abort the process without a QApplication; guards a program that
// installed the dialogs before making one (or after ending it).
bool HaveWidgets() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

std::unique_ptr<TZEBWaitWindow> TZEBQtEngineDialogs::CreateWaitWindow(std::string_view message) {
    if (!HaveWidgets()) return TZEBEngineDialogs::CreateWaitWindow(message);
    auto window = std::make_unique<TfrmWait>();
    window->StartWait(message);
    return window;
}

bool TZEBQtEngineDialogs::AskPassword(std::string& password, std::string_view text) {
    if (!HaveWidgets()) return TZEBEngineDialogs::AskPassword(password, text);
    return ShowPasswordDialog(password, text);
}

void TZEBQtEngineDialogs::ProcessMessages() {
    if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
}

}  // namespace zeb
