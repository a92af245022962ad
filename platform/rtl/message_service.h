#pragma once
// Every message the program shows its user goes through one service: the
// error box of a failed window event, the engine's messages, the boxes of the
// windows, the instruments and the run, their questions and the beep. Code
// without windows (the engine, the run, the instrument drivers) calls it as
// well as the windows do, so it lives here, below every layer; the program
// installs its message boxes (platform/widgets) at start, and a test puts a
// recorder in this one place instead of waiting on a window.
//
// Texts are 8-bit (Windows-1252), as every text of the program.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rtl {

enum class TMessageKind : std::uint8_t { Information, Warning, Error, Question };
enum class TMessageButtons : std::uint8_t { Ok, YesNo, OkCancel };
enum class TMessageAnswer : std::uint8_t { Ok, Yes, No, Cancel };
// How the message looks: the desktop's standard box, or the program's own
// message dialog (its picture on the field colour, OK and a No picture),
// which the program installs beside the standard boxes.
enum class TMessageLook : std::uint8_t { Box, ProgramDialog };

struct TMessage {
    TMessageKind Kind = TMessageKind::Information;
    // The box's title; none gives the program's name (an empty one shows an
    // empty title).
    std::optional<std::string> Caption;
    std::string Text;
    TMessageButtons Buttons = TMessageButtons::Ok;
    // The button Enter presses; the first one when none is given.
    std::optional<TMessageAnswer> Default;
    TMessageLook Look = TMessageLook::Box;
};

class TMessageService {
  public:
    virtual ~TMessageService() = default;
    // Shows the message modally and answers the button pressed (Cancel when
    // the box was closed otherwise).
    virtual TMessageAnswer Show(const TMessage& message) = 0;
    // The desktop's warning sound.
    virtual void Beep() = 0;
};

// Installs the service (not owned) and answers the one installed before;
// nullptr takes it away again.
TMessageService* SetMessageService(TMessageService* service) noexcept;
// The installed service. Without one nothing shows: a message answers what
// changes nothing (OK, No, Cancel) and the beep is silent.
TMessageService& Messages() noexcept;

// The answer of a box nobody saw: the one that changes nothing.
TMessageAnswer UnseenAnswer(TMessageButtons buttons) noexcept;

// Shortcuts over Messages() with the program's name as the caption.
void ShowMessageBox(TMessageKind kind, std::string_view text);
// True for Yes (Enter presses the default).
bool AskYesNo(TMessageKind kind, std::string_view text,
              TMessageAnswer default_answer = TMessageAnswer::Yes);
// A question with OK and Cancel; true for OK.
bool AskOkCancel(std::string_view text);

}  // namespace rtl
