#pragma once
// The program ended by the system: SIGTERM when the station's computer shuts
// down or its user logs out, SIGHUP when the session the program was started
// from goes, SIGINT from a terminal. The program then ends as the menu's
// Datei → Beenden ends it, not where the signal found it: a run in progress
// is stopped as STOP stops it (its readings stored and finished), the boxes
// and dialogs still open are closed as Esc closes them, the main window
// closes (the sample posted and flushed, the settings saved) and the message
// loop returns, after which the program closes its data files.
//
// The signal handler only writes a byte to a pipe (all it may safely do);
// the window thread reads it and does the ending between two of its events.
// A second signal while the first is being honoured ends the process at
// once, as the system's default would: whoever asks twice does not want to
// wait.

#include <QObject>
#include <QTimer>
#include <array>
#include <csignal>
#include <functional>

class QSocketNotifier;

namespace app {

class SystemEndRequests final : public QObject {
  public:
    struct Ending {
        // Presses STOP when a run goes (once) and answers whether one goes.
        std::function<bool()> StopRun;
        // Once no run goes, before the boxes and dialogs are closed: nothing
        // may offer a new one (the log-in) from then on.
        std::function<void()> Closing;
        // Closes the main window as Datei → Beenden does; false while the
        // program cannot do so yet (its main window not shown).
        std::function<bool()> Quit;
    };

    explicit SystemEndRequests(Ending ending);
    // The handlers in force before come back.
    ~SystemEndRequests() override;
    SystemEndRequests(const SystemEndRequests&) = delete;
    SystemEndRequests& operator=(const SystemEndRequests&) = delete;

    // The signals handled.
    static constexpr std::array<int, 3> kSignals = {SIGTERM, SIGHUP, SIGINT};

  private:
    void Received();
    void EndStep();

    Ending ending_;
    bool closing_ = false;
    std::array<int, 2> pipe_ = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    std::array<struct sigaction, kSignals.size()> previous_{};
    bool installed_ = false;
    QTimer steps_;
    int steps_taken_ = 0;
};

}  // namespace app
