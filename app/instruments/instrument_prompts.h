#pragma once
// The boxes and the beep the instrument driver shows: the port failure
// message, the warning when an instrument's reply cannot be read, the
// emergency stop of the rotary torque head. They go through the program's
// message service, captioned with the program's name; the run's boxes, which
// have no caption, are the same boxes made with an empty one.

#include <optional>
#include <string>

namespace app {

class InstrumentPrompts {
  public:
    // Boxes with the program's name as their caption, or with `caption`.
    explicit InstrumentPrompts(std::optional<std::string> caption = std::nullopt);
    // A modal message box (Windows-1252 text).
    void ShowMessage(const std::string& text);
    // A modal warning with an OK button.
    void Warning(const std::string& text);
    // A yes/no question; true unless the answer is No.
    bool AskYesNo(const std::string& text);
    void Beep();

  private:
    std::optional<std::string> caption_;
};

}  // namespace app
