// The screen cursor helpers of window_helpers.h: the hand is an override cursor of
// the application, the arrow takes it away again, so hover effects never
// leave a forced cursor behind.

#include <QCursor>
#include <QGuiApplication>

#include "app/windows/views/window_helpers.h"

namespace app {

void SetCursorHand() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
    if (QGuiApplication::overrideCursor() != nullptr)
        QGuiApplication::changeOverrideCursor(QCursor(Qt::PointingHandCursor));
    else
        QGuiApplication::setOverrideCursor(QCursor(Qt::PointingHandCursor));
}

void SetCursorArrow() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
    while (QGuiApplication::overrideCursor() != nullptr) QGuiApplication::restoreOverrideCursor();
}

}  // namespace app
