#pragma once
// The boxes and the beep the instrument driver shows: the port failure
// message, the warning when an instrument's reply cannot be read, the
// emergency stop of the rotary torque head. The program shows them as
// message boxes; tests record them.

#include <functional>
#include <string>
#include <vector>

namespace app {

class InstrumentPrompts {
  public:
    virtual ~InstrumentPrompts() = default;
    // A modal message box (Windows-1252 text).
    virtual void ShowMessage(const std::string& text) = 0;
    // A modal warning with an OK button.
    virtual void Warning(const std::string& text) = 0;
    virtual void Beep() = 0;
};

// Boxes of the program's message service (owned by the window in front).
class QtInstrumentPrompts final : public InstrumentPrompts {
  public:
    void ShowMessage(const std::string& text) override;
    void Warning(const std::string& text) override;
    void Beep() override;
};

// Remembers every box and beep; a hook may run while a box is "open" (to
// show what the driver does meanwhile).
class RecordingInstrumentPrompts final : public InstrumentPrompts {
  public:
    void ShowMessage(const std::string& text) override;
    void Warning(const std::string& text) override;
    void Beep() override { ++beeps; }

    std::vector<std::string> messages;
    std::vector<std::string> warnings;
    int beeps = 0;
    // Runs inside ShowMessage, as the events a modal box pumps would.
    std::function<void()> while_open;
};

}  // namespace app
