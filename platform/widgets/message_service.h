#pragma once
// Every message box the program shows goes through one service: the error
// box of a failed window event, the engine's messages, the desktop's and the
// instruments' boxes, the questions of the windows. The program shows them
// as Qt message boxes owned by the window in front (so a box never opens
// behind a window that stays on top); a test puts a recorder in this one
// place instead of waiting on a window.

#include <QString>
#include <cstdint>

class QWidget;

namespace ui {

enum class TMessageKind : std::uint8_t { Information, Warning, Error, Question };
enum class TMessageButtons : std::uint8_t { Ok, YesNo, OkCancel };
enum class TMessageAnswer : std::uint8_t { Ok, Yes, No, Cancel };

struct TMessage {
    TMessageKind Kind = TMessageKind::Information;
    QString Caption;
    QString Text;
    TMessageButtons Buttons = TMessageButtons::Ok;
    // The button pressed by Enter; the first one when none is given.
    TMessageAnswer Default = TMessageAnswer::Ok;
    bool HasDefault = false;
    // The window that asks; the window in front when none is given.
    QWidget* Owner = nullptr;
};

class TMessageService {
  public:
    virtual ~TMessageService() = default;
    // Shows the message modally and answers the button pressed (Cancel when
    // the box was closed otherwise).
    virtual TMessageAnswer Show(const TMessage& message);
};

// Installs the service (not owned); nullptr restores the program's Qt boxes.
void SetMessageService(TMessageService* service) noexcept;
// The installed service, else the Qt boxes.
TMessageService& Messages() noexcept;

// The object name of every box the Qt service shows, for tests that find it.
inline constexpr const char* kMessageBoxName = "TorvaneMessage";

// Shortcuts over Messages() with the application's name as the caption.
void ShowMessageBox(TMessageKind kind, const QString& text, QWidget* owner = nullptr);
// True for Yes (Enter presses the default, Yes unless said otherwise).
bool AskYesNo(TMessageKind kind, const QString& text, QWidget* owner = nullptr,
              TMessageAnswer default_answer = TMessageAnswer::Yes);
// True for OK.
bool AskOkCancel(const QString& text, QWidget* owner = nullptr);

}  // namespace ui
