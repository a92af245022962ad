#include "engine/frontend_qt/qt_engine_dialogs.h"

#include <QApplication>
#include <QMessageBox>

#include "engine/frontend_qt/password_dialog.h"
#include "engine/frontend_qt/qt_text.h"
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

TZEBMessageAnswer TZEBQtEngineDialogs::ShowMessage(TZEBMessageKind kind, std::string_view text,
                                                   TZEBMessageButtons buttons) {
    if (!HaveWidgets()) return TZEBEngineDialogs::ShowMessage(kind, text, buttons);
    QMessageBox::Icon icon = QMessageBox::Information;
    QString caption = QStringLiteral("Information");
    switch (kind) {
        case TZEBMessageKind::Information:
            break;
        case TZEBMessageKind::Warning:
            icon = QMessageBox::Warning;
            caption = QStringLiteral("Warning");
            break;
        case TZEBMessageKind::Error:
            icon = QMessageBox::Critical;
            caption = QStringLiteral("Error");
            break;
        case TZEBMessageKind::Confirmation:
            icon = QMessageBox::Question;
            caption = QStringLiteral("Confirm");
            break;
    }
    const QMessageBox::StandardButtons shown = buttons == TZEBMessageButtons::YesNo
                                                   ? QMessageBox::Yes | QMessageBox::No
                                                   : QMessageBox::StandardButtons(QMessageBox::Ok);
    QMessageBox box(icon, caption, AnsiToQString(text), shown);
    box.setObjectName(QStringLiteral("ZEBMessage"));
    switch (box.exec()) {
        case QMessageBox::Ok:
            return TZEBMessageAnswer::Ok;
        case QMessageBox::Yes:
            return TZEBMessageAnswer::Yes;
        case QMessageBox::No:
            return TZEBMessageAnswer::No;
        default:
            return TZEBMessageAnswer::Cancel;
    }
}

void TZEBQtEngineDialogs::ProcessMessages() {
    if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
}

}  // namespace zeb
