#pragma once
// The boxes and the beep the instrument driver shows: the port failure
// message, the warning when an instrument's reply cannot be read, the
// emergency stop of the rotary torque head. They go through the program's
// message service (captioned with the program's name); a caller that shows
// them its own way (the run, whose boxes have no caption) overrides them.

#include <string>

namespace app {

class InstrumentPrompts {
  public:
    virtual ~InstrumentPrompts() = default;
    // A modal message box (Windows-1252 text).
    virtual void ShowMessage(const std::string& text);
    // A modal warning with an OK button.
    virtual void Warning(const std::string& text);
    virtual void Beep();
};

}  // namespace app
