/*
 * Shows the progress of engine work that runs in the caller's own loop. StartWait arms a
 * single-shot timer, and the window appears only if StopWait has not come and the bar is at most
 * half full when the timer fires. While shown, the window disables the other visible top-level
 * windows and gives them back on hide. Progress updates the bar and pumps events so that Abort,
 * Esc and close can set the flag it returns. Background Mode hides the window, minimises the
 * program and watches for a restore to bring the wait back; StopWait and the destructor undo every
 * step.
 */
#include "engine/frontend_qt/wait_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <algorithm>

#include "engine/frontend_qt/qt_text.h"

namespace zeb {

// No parent: the window is top level and stays on top. Without WindowCloseButtonHint it has no
// close button, but close requests still reach closeEvent.
TfrmWait::TfrmWait()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frmWait"));
    setWindowTitle(QStringLiteral("Please Wait..."));
    setFixedSize(312, 118);
    setCursor(Qt::WaitCursor);

    lMessage = new QLabel(QStringLiteral("Wait..."), this);
    lMessage->setObjectName(QStringLiteral("lMessage"));
    lMessage->setGeometry(8, 8, 296, 46);
    lMessage->setAlignment(Qt::AlignCenter);
    lMessage->setWordWrap(true);

    pb = new QProgressBar(this);
    pb->setObjectName(QStringLiteral("pb"));
    pb->setGeometry(8, 60, 296, 16);
    pb->setRange(0, 100);
    pb->setTextVisible(false);
    pb->setValue(0);

    btnCancel = new QPushButton(QStringLiteral("Abort"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(32, 84, 120, 26);
    btnCancel->setDefault(true);
    // Abort only sets a flag, which the caller sees as false from its next Progress.
    connect(btnCancel, &QPushButton::clicked, this, &TfrmWait::Abort);

    btnBgMode = new QPushButton(QStringLiteral("Background Mode"), this);
    btnBgMode->setObjectName(QStringLiteral("btnBgMode"));
    btnBgMode->setGeometry(160, 84, 120, 26);
    // Enter presses Abort even while this button has the focus.
    btnBgMode->setAutoDefault(false);
    connect(btnBgMode, &QPushButton::clicked, this, &TfrmWait::BackgroundMode);

    ShowTimer = new QTimer(this);
    ShowTimer->setObjectName(QStringLiteral("ShowTimer"));
    ShowTimer->setSingleShot(true);
    ShowTimer->setInterval(kShowDelayMs);
    connect(ShowTimer, &QTimer::timeout, this, &TfrmWait::OnShowTimer);
}

// Watching stops and background_ clears before anything is restored, so the state changes of the
// restored windows cannot queue RestoreFromBackground.
TfrmWait::~TfrmWait() {
    WatchRestore(false);
    background_ = false;
    HideWait();
    RestoreMinimisedWindows();
}

void TfrmWait::StartWait(std::string_view message) {
    StartWaitWith(AnsiToQString(message));
}

void TfrmWait::StartWaitWith(const QString& message) {
    message_ = message;
    lMessage->setText(message_);
    // A new wait starts unaborted even after an earlier Abort.
    aborted_ = false;
    btnCancel->setFocus();
    // A window that is already up stays up; it only takes the new message.
    finished_ = false;
    // When the window is already shown, the timer's ShowWait returns at once on shown_.
    ShowTimer->start();
}

bool TfrmWait::Progress(std::int32_t percent) {
    // For example, 130 shows as 100 and −5 as 0.
    pb->setValue(std::clamp<std::int32_t>(percent, 0, 100));
    // Events are pumped here so that a click on Abort has set aborted_ before this call returns.
    QCoreApplication::processEvents();
    return !aborted_;
}

void TfrmWait::StopWait() {
    WatchRestore(false);
    background_ = false;
    HideWait();
    RestoreMinimisedWindows();
    // finished_ keeps a later OnShowTimer from showing the window after the work has ended.
    finished_ = true;
}

void TfrmWait::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Enter:
        case Qt::Key_Return:
            btnCancel->click();
            event->accept();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

void TfrmWait::closeEvent(QCloseEvent* event) {
    // The caller's loop owns the window: closing it asks to stop, like Abort.
    event->ignore();
    Abort();
}

// QDialog::reject would hide the dialog, so it is replaced by Abort.
void TfrmWait::reject() {
    Abort();
}

void TfrmWait::Abort() {
    aborted_ = true;
}

void TfrmWait::OnShowTimer() {
    ShowTimer->stop();
    // For example, at 30% when the delay ends the window shows; at 70% it stays hidden until the
    // next StartWait.
    if (!finished_ && pb->value() <= kShowLimitPercent) ShowWait();
    QCoreApplication::processEvents();
}

void TfrmWait::ShowWait() {
    ShowTimer->stop();
    if (shown_) return;
    // Remembered so that HideWait can hand the focus back.
    previous_active_ = QApplication::activeWindow();
    // The window behaves modally while the work goes on in the caller's loop:
    // every other window of the program waits.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        // Windows that are already disabled are skipped, so HideWait enables only those this call
        // disabled.
        if (window == this || !window->isVisible() || !window->isEnabled()) continue;
        window->setEnabled(false);
        // QPointer turns null if the window is deleted meanwhile, and HideWait then skips it.
        disabled_windows_.emplace_back(window);
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        move(desktop.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    activateWindow();
    btnCancel->setFocus();
    shown_ = true;
}

void TfrmWait::HideWait() {
    ShowTimer->stop();
    if (isVisible()) hide();
    // The window is hidden in any case, but the windows are given back only once per ShowWait.
    if (!shown_) return;
    shown_ = false;
    for (const QPointer<QWidget>& window : disabled_windows_) {
        if (window) window->setEnabled(true);
    }
    disabled_windows_.clear();
    if (previous_active_ && previous_active_->isVisible()) previous_active_->activateWindow();
    previous_active_ = nullptr;
}

void TfrmWait::BackgroundMode() {
    background_ = true;
    WatchRestore(true);
    // The wait window is hidden and the disabled windows enabled again, so the user can restore
    // them from the task bar.
    HideWait();
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        // Only windows minimised here are recorded, so RestoreMinimisedWindows leaves the user's
        // own minimised windows alone.
        if (window == this || !window->isVisible() || window->isMinimized()) continue;
        if (window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip) continue;
        minimised_windows_.emplace_back(window);
        window->setWindowState(window->windowState() | Qt::WindowMinimized);
    }
    QCoreApplication::processEvents();
}

bool TfrmWait::eventFilter(QObject* watched, QEvent* event) {
    // The filter sits on the whole application; it reacts only to another top-level window leaving
    // the minimised state.
    if (watching_restore_ && event->type() == QEvent::WindowStateChange) {
        const auto* window = qobject_cast<const QWidget*>(watched);
        const auto* change = static_cast<const QWindowStateChangeEvent*>(event);
        if (window != nullptr && window != this && window->isWindow() &&
            (change->oldState() & Qt::WindowMinimized) &&
            !(window->windowState() & Qt::WindowMinimized)) {
            // Watching stops at once so that the restores RestoreFromBackground makes do not queue
            // it again.
            WatchRestore(false);
            // Not from inside another window's event: the restore runs next.
            QMetaObject::invokeMethod(this, &TfrmWait::RestoreFromBackground, Qt::QueuedConnection);
        }
    }
    // The event is never consumed here.
    return QDialog::eventFilter(watched, event);
}

void TfrmWait::RestoreFromBackground() {
    // The work may have ended between the restore and this call.
    if (!background_) return;
    background_ = false;
    RestoreMinimisedWindows();
    // The timer starts over: at 40% the window comes back after the delay, at 80% it stays hidden.
    // aborted_ is cleared as well.
    StartWaitWith(message_);
    QCoreApplication::processEvents();
}

void TfrmWait::WatchRestore(bool on) {
    // Repeated calls with the same value do nothing, so the filter is installed or removed only
    // once.
    if (on == watching_restore_) return;
    watching_restore_ = on;
    if (on) {
        qApp->installEventFilter(this);
    } else if (QCoreApplication::instance() != nullptr) {
        qApp->removeEventFilter(this);
    }
}

void TfrmWait::RestoreMinimisedWindows() {
    for (const QPointer<QWidget>& window : minimised_windows_) {
        // Windows that were deleted or that the user has already restored are skipped.
        if (window && window->isMinimized()) {
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        }
    }
    minimised_windows_.clear();
}

}  // namespace zeb
