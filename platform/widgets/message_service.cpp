#include "platform/widgets/message_service.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/widgets/window_geometry.h"

namespace ui {

namespace {

TMessageService* installed = nullptr;

QMessageBox::StandardButton ToQt(TMessageAnswer answer) {
    switch (answer) {
        case TMessageAnswer::Ok:
            return QMessageBox::Ok;
        case TMessageAnswer::Yes:
            return QMessageBox::Yes;
        case TMessageAnswer::No:
            return QMessageBox::No;
        case TMessageAnswer::Cancel:
            return QMessageBox::Cancel;
    }
    return QMessageBox::NoButton;
}

}  // namespace

TMessageAnswer TMessageService::Show(const TMessage& message) {
    // Widgets abort the process without a QApplication: answer as a closed
    // box would.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return message.Buttons == TMessageButtons::YesNo ? TMessageAnswer::No
                                                         : TMessageAnswer::Cancel;
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (message.Kind) {
        case TMessageKind::Information:
            break;
        case TMessageKind::Warning:
            icon = QMessageBox::Warning;
            break;
        case TMessageKind::Error:
            icon = QMessageBox::Critical;
            break;
        case TMessageKind::Question:
            icon = QMessageBox::Question;
            break;
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if (message.Buttons == TMessageButtons::YesNo) buttons = QMessageBox::Yes | QMessageBox::No;
    if (message.Buttons == TMessageButtons::OkCancel)
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
    QMessageBox box(icon, message.Caption, message.Text, buttons, DialogOwner(message.Owner));
    box.setObjectName(QString::fromLatin1(kMessageBoxName));
    if (message.HasDefault) box.setDefaultButton(ToQt(message.Default));
    KeepDialogInFront(box);
    switch (box.exec()) {
        case QMessageBox::Ok:
            return TMessageAnswer::Ok;
        case QMessageBox::Yes:
            return TMessageAnswer::Yes;
        case QMessageBox::No:
            return TMessageAnswer::No;
        default:
            return TMessageAnswer::Cancel;
    }
}

void SetMessageService(TMessageService* service) noexcept {
    installed = service;
}

TMessageService& Messages() noexcept {
    static TMessageService qt_boxes;
    return installed != nullptr ? *installed : qt_boxes;
}

void ShowMessageBox(TMessageKind kind, const QString& text, QWidget* owner) {
    TMessage message;
    message.Kind = kind;
    message.Caption = QApplication::applicationName();
    message.Text = text;
    message.Owner = owner;
    Messages().Show(message);
}

bool AskYesNo(TMessageKind kind, const QString& text, QWidget* owner,
              TMessageAnswer default_answer) {
    TMessage message;
    message.Kind = kind;
    message.Caption = QApplication::applicationName();
    message.Text = text;
    message.Buttons = TMessageButtons::YesNo;
    message.Default = default_answer;
    message.HasDefault = true;
    message.Owner = owner;
    return Messages().Show(message) == TMessageAnswer::Yes;
}

bool AskOkCancel(const QString& text, QWidget* owner) {
    TMessage message;
    message.Kind = TMessageKind::Question;
    message.Caption = QApplication::applicationName();
    message.Text = text;
    message.Buttons = TMessageButtons::OkCancel;
    message.Owner = owner;
    return Messages().Show(message) == TMessageAnswer::Ok;
}

}  // namespace ui
