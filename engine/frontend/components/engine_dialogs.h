#pragma once
// What the engine shows its user: the wait window of long operations, the
// password prompt and message boxes. The engine libraries know only this
// interface; the application installs the windows (a Qt library of its own).
// Without one installed everything is silent: no window, the password prompt
// answers Cancel, a message box gives the answer that changes nothing (OK, No).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zeb {

enum class TZEBMessageKind : std::uint8_t { Information, Warning, Error, Confirmation };
enum class TZEBMessageButtons : std::uint8_t { Ok, YesNo };
enum class TZEBMessageAnswer : std::uint8_t { Ok, Yes, No, Cancel };

// The progress of one long operation, from its start to StopWait.
class TZEBWaitWindow {
  public:
    virtual ~TZEBWaitWindow() = default;
    // Message shown; abort, shown and finished flags cleared; shows itself
    // after a delay unless the work has ended or is past half way by then.
    virtual void StartWait(std::string_view message) = 0;
    // Progress in percent (0..100); pending window messages are processed.
    // False once the user has pressed Abort: the caller stops.
    virtual bool Progress(std::int32_t percent) = 0;
    // The operation has ended: the window hides and restores what it disabled.
    virtual void StopWait() = 0;
};

class TZEBEngineDialogs {
  public:
    virtual ~TZEBEngineDialogs() = default;
    // A wait window that has started waiting with the message.
    virtual std::unique_ptr<TZEBWaitWindow> CreateWaitWindow(std::string_view message);
    // Asks for the password of a database (text: shown above the field, may be
    // empty). True with OK, the typed text then in password; false with
    // Cancel, password unchanged.
    virtual bool AskPassword(std::string& password, std::string_view text);
    virtual TZEBMessageAnswer ShowMessage(TZEBMessageKind kind, std::string_view text,
                                          TZEBMessageButtons buttons);
    // Lets the windows of the program handle what is pending.
    virtual void ProcessMessages() {}
};

// The wait window of one long operation whose caller assigned no progress
// events: opened at 0 %, fed the progress, closed at the end.
class TZEBOperationWait {
  public:
    // A window from the installed dialogs, at 0 %.
    void Open(std::string_view message);
    bool IsOpen() const { return window_ != nullptr; }
    // False once the user pressed Abort; true without a window.
    bool Progress(std::int32_t percent);
    // Stops and releases the window; a failure of the window is dropped, as
    // this runs while the operation's own failure may be on its way out.
    void Close() noexcept;

  private:
    std::unique_ptr<TZEBWaitWindow> window_;
};

// Installs the program's dialogs (not owned; nullptr restores the silent ones).
void SetEngineDialogs(TZEBEngineDialogs* dialogs) noexcept;
// The installed dialogs, else the silent ones.
TZEBEngineDialogs& EngineDialogs() noexcept;

}  // namespace zeb
