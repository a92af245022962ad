#pragma once
// The program's message boxes: the message service (platform/rtl) shown as
// Qt message boxes owned by the window in front, so a box never opens behind
// a window that stays on top. The program installs them at start; a test
// replaces them with a recorder in the same one place
// (rtl::SetMessageService).

#include "platform/rtl/message_service.h"

namespace ui {

class TMessageBoxes final : public rtl::TMessageService {
  public:
    // Without a QApplication of widgets (which would abort the process) a
    // message answers as a box nobody saw.
    rtl::TMessageAnswer Show(const rtl::TMessage& message) override;
    void Beep() override;
};

// The boxes installed for the lifetime of the object; the service in force
// before comes back afterwards.
class ScopedMessageBoxes {
  public:
    ScopedMessageBoxes();
    ~ScopedMessageBoxes();
    ScopedMessageBoxes(const ScopedMessageBoxes&) = delete;
    ScopedMessageBoxes& operator=(const ScopedMessageBoxes&) = delete;

  private:
    TMessageBoxes boxes_;
    rtl::TMessageService* previous_;
};

// The object name of every box the program shows, for tests that find it.
inline constexpr const char* kMessageBoxName = "TorvaneMessage";

}  // namespace ui
