/*
 * Shows the program's messages as modal Qt message boxes: the message kind picks the icon, its
 * buttons pick the button set, and the button pressed maps back to an answer. ScopedMessageBoxes
 * installs these boxes as the message service for its lifetime.
 */
#include "platform/widgets/message_service.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/widgets/qt_text.h"
#include "platform/widgets/window_geometry.h"

namespace ui {

namespace {

QMessageBox::StandardButton ToQt(rtl::TMessageAnswer answer) {
    switch (answer) {
        case rtl::TMessageAnswer::Ok:
            return QMessageBox::Ok;
        case rtl::TMessageAnswer::Yes:
            return QMessageBox::Yes;
        case rtl::TMessageAnswer::No:
            return QMessageBox::No;
        case rtl::TMessageAnswer::Cancel:
            return QMessageBox::Cancel;
    }
    // A value outside the enum gives NoButton, which sets no default button.
    return QMessageBox::NoButton;
}

bool HaveWidgets() {
    // False in a QCoreApplication without widgets, such as a console or test run, and when there
    // is no application at all.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

rtl::TMessageAnswer TMessageBoxes::Show(const rtl::TMessage& message) {
    if (!HaveWidgets()) return rtl::UnseenAnswer(message.Buttons);
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (message.Kind) {
        case rtl::TMessageKind::Information:
            break;
        case rtl::TMessageKind::Warning:
            icon = QMessageBox::Warning;
            break;
        case rtl::TMessageKind::Error:
            icon = QMessageBox::Critical;
            break;
        case rtl::TMessageKind::Question:
            icon = QMessageBox::Question;
            break;
    }
    // Any button set other than YesNo and OkCancel shows Ok alone.
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if (message.Buttons == rtl::TMessageButtons::YesNo)
        buttons = QMessageBox::Yes | QMessageBox::No;
    if (message.Buttons == rtl::TMessageButtons::OkCancel)
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
    const QString caption =
        message.Caption ? ToQString(*message.Caption) : QApplication::applicationName();
    QMessageBox box(icon, caption, ToQString(message.Text), buttons, DialogOwner());
    box.setObjectName(QString::fromLatin1(kMessageBoxName));
    if (message.Default) box.setDefaultButton(ToQt(*message.Default));
    // The flag must be set before exec shows the box: KeepDialogInFront leaves a dialog that is
    // already visible unchanged.
    KeepDialogInFront(box);
    switch (box.exec()) {
        case QMessageBox::Ok:
            return rtl::TMessageAnswer::Ok;
        case QMessageBox::Yes:
            return rtl::TMessageAnswer::Yes;
        case QMessageBox::No:
            return rtl::TMessageAnswer::No;
        // Cancel and any other result, such as a box closed by its window frame, answer Cancel.
        default:
            return rtl::TMessageAnswer::Cancel;
    }
}

void TMessageBoxes::Beep() {
    if (HaveWidgets()) QApplication::beep();
}

// SetMessageService answers the service it replaces; the destructor puts it back. Nested scopes
// must end in reverse order, or an ended scope's service comes back.
ScopedMessageBoxes::ScopedMessageBoxes() : previous_(rtl::SetMessageService(&boxes_)) {}

ScopedMessageBoxes::~ScopedMessageBoxes() {
    rtl::SetMessageService(previous_);
}

}  // namespace ui
