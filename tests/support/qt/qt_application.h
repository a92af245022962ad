#pragma once
// Helpers of the window tests. The program's QApplication is made once for
// the whole run (qt_test_application.cpp), on the offscreen platform.

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace testing_support {

// Runs action on the modal window once it is up: for dialogs shown with exec(),
// which does not return until someone closes them.
inline void WhenModalShows(std::function<void(QWidget*)> action) {
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action = std::move(action)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        action(modal);
    });
    poll->start();
}

// Shows a window offscreen and makes it the active one, so that it takes keys.
inline void ShowActive(QWidget& window) {
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    (void)QTest::qWaitForWindowActive(&window);
    QApplication::processEvents();
}

}  // namespace testing_support
