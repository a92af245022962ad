#include "app/program/system_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>
#include <atomic>
#include <cerrno>
#include <utility>

namespace app {

namespace {

// The pipe's end the handler writes to; -1 while nothing listens.
std::atomic<int> g_end_pipe{-1};
// Set by the first signal; a second one while it is set ends the process.
std::atomic<bool> g_end_asked{false};

// The whole of the handler: async-signal-safe calls only.
void OnEndSignal(int signal_number) {
    const int saved_errno = errno;
    if (g_end_asked.exchange(true)) {
        // Asked again while the end is under way: the system's default now.
        ::signal(signal_number, SIG_DFL);
        ::raise(signal_number);
    } else if (const int fd = g_end_pipe.load(); fd >= 0) {
        const char byte = static_cast<char>(signal_number);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved_errno;
}

// How often the ending looks again whether a run, a box or a dialog still
// stands in its way, and how long it waits for them before it closes the
// main window all the same.
constexpr int kStepMs = 20;
constexpr int kMostSteps = 10000 / kStepMs;

}  // namespace

SystemEndRequests::SystemEndRequests(Ending ending) : ending_(std::move(ending)) {
    if (::pipe2(pipe_.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        // Without the pipe the system's default ends the program as before.
        pipe_ = {-1, -1};
        return;
    }
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Received(); });
    steps_.setInterval(kStepMs);
    connect(&steps_, &QTimer::timeout, this, [this] { EndStep(); });
    g_end_asked = false;
    g_end_pipe = pipe_[1];
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    // A system call the signal interrupts (a wait on the serial line, a
    // write to the data file) goes on; the window thread ends the program.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &action, &previous_[i]);
    installed_ = true;
}

SystemEndRequests::~SystemEndRequests() {
    if (installed_)
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            ::sigaction(kSignals[i], &previous_[i], nullptr);
    g_end_pipe = -1;
    g_end_asked = false;
    delete notifier_;
    for (const int fd : pipe_)
        if (fd >= 0) ::close(fd);
}

void SystemEndRequests::Received() {
    char bytes[16];
    while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
    if (steps_.isActive()) return;
    steps_taken_ = 0;
    steps_.start();
    EndStep();
}

void SystemEndRequests::EndStep() {
    ++steps_taken_;
    const bool patience_left = steps_taken_ < kMostSteps;
    // A run first: STOP, and the run ends and stores what it measured in
    // its own time, its boxes included.
    if (ending_.StopRun() && patience_left) return;
    if (!closing_) {
        closing_ = true;
        ending_.Closing();
    }
    // A box, a popup menu or a modal dialog left open: closed as Esc closes
    // it (a question answered with what changes nothing), one at a time.
    if (QWidget* popup = QApplication::activePopupWidget(); popup != nullptr && patience_left) {
        popup->close();
        return;
    }
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && patience_left) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        return;
    }
    // Not yet (the main window still to show): looked at again.
    if (!ending_.Quit()) return;
    steps_.stop();
}

}  // namespace app
