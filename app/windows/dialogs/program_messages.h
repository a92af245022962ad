#pragma once
// The message service the program installs at start: the standard boxes of
// platform/widgets, and the program's own message dialog TOKRightDlg for the
// messages that have always shown in it (the run's general messages and the
// delete questions of the sample, series and reading windows). A test puts
// its recorder in the same one place (rtl::SetMessageService).

#include "platform/rtl/message_service.h"
#include "platform/widgets/message_service.h"

namespace app {

struct AppState;

class ProgramMessageBoxes final : public rtl::TMessageService {
  public:
    // The boxes speak the language of the given state, the program's own.
    explicit ProgramMessageBoxes(AppState& state);

    // A message of the program's dialog shows in the program's TOKRightDlg
    // (one made for the message when the program has none yet): OK answers
    // OK (Yes for a question), its No picture No, and any other way out
    // Cancel. Without a QApplication of widgets it answers as a box nobody
    // saw.
    rtl::TMessageAnswer Show(const rtl::TMessage& message) override;
    void Beep() override;

  private:
    AppState& state_;
    ui::TMessageBoxes boxes_;
};

// The program's boxes installed for the lifetime of the object; the service
// in force before comes back afterwards.
class ScopedProgramMessageBoxes {
  public:
    explicit ScopedProgramMessageBoxes(AppState& state);
    ~ScopedProgramMessageBoxes();
    ScopedProgramMessageBoxes(const ScopedProgramMessageBoxes&) = delete;
    ScopedProgramMessageBoxes& operator=(const ScopedProgramMessageBoxes&) = delete;

  private:
    ProgramMessageBoxes boxes_;
    rtl::TMessageService* previous_;
};

}  // namespace app
