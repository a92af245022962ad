/*
 * Supplies the silent defaults of the engine's dialogs and the process-wide switch to the
 * application's own. CreateWaitWindow hands out a window that does nothing and never reports
 * Abort, and AskPassword always declines. ShowMessage passes each box to the program's message
 * service, mapping kinds and answers in both directions. SetEngineDialogs stores a pointer that
 * EngineDialogs reads on every call, falling back to a static silent instance. TZEBOperationWait
 * gets its window from whichever dialogs are installed when Open runs.
 */
#include "engine/frontend/components/engine_dialogs.h"

#include <atomic>

#include "platform/rtl/message_service.h"

namespace zeb {

namespace {

class SilentWaitWindow final : public TZEBWaitWindow {
  public:
    void StartWait(std::string_view) override {}
    bool Progress(std::int32_t) override { return true; }
    void StopWait() override {}
};

// Atomic, so installing and reading the pointer from different threads does not race. The dialogs
// it points to are not owned here.
std::atomic<TZEBEngineDialogs*> installed{nullptr};

}  // namespace

std::unique_ptr<TZEBWaitWindow> TZEBEngineDialogs::CreateWaitWindow(std::string_view message) {
    auto window = std::make_unique<SilentWaitWindow>();
    window->StartWait(message);
    return window;
}

// Always declines, and password is left as it was.
bool TZEBEngineDialogs::AskPassword(std::string&, std::string_view) {
    return false;
}

// The engine's boxes are the program's message service, as every other box
// of the program, under the captions the engine has always given them. The
// service shows nothing while none is installed and answers what changes
// nothing (OK, No).
TZEBMessageAnswer TZEBEngineDialogs::ShowMessage(TZEBMessageKind kind, std::string_view text,
                                                 TZEBMessageButtons buttons) {
    rtl::TMessage message;
    message.Text = text;
    switch (kind) {
        case TZEBMessageKind::Information:
            message.Kind = rtl::TMessageKind::Information;
            message.Caption = "Information";
            break;
        case TZEBMessageKind::Warning:
            message.Kind = rtl::TMessageKind::Warning;
            message.Caption = "Warning";
            break;
        case TZEBMessageKind::Error:
            message.Kind = rtl::TMessageKind::Error;
            message.Caption = "Error";
            break;
        case TZEBMessageKind::Confirmation:
            message.Kind = rtl::TMessageKind::Question;
            message.Caption = "Confirm";
            break;
    }
    // Only YesNo is set explicitly, so Ok keeps the message's default buttons.
    if (buttons == TZEBMessageButtons::YesNo) message.Buttons = rtl::TMessageButtons::YesNo;
    switch (rtl::Messages().Show(message)) {
        case rtl::TMessageAnswer::Ok:
            return TZEBMessageAnswer::Ok;
        case rtl::TMessageAnswer::Yes:
            return TZEBMessageAnswer::Yes;
        case rtl::TMessageAnswer::No:
            return TZEBMessageAnswer::No;
        // Cancel, and any answer not listed, ends as Cancel.
        case rtl::TMessageAnswer::Cancel:
            break;
    }
    return TZEBMessageAnswer::Cancel;
}

void TZEBOperationWait::Open(std::string_view message) {
    window_ = EngineDialogs().CreateWaitWindow(message);
    // The answer at 0 % is ignored, so an Abort seen here shows only at the next Progress call.
    if (window_) (void)window_->Progress(0);
}

bool TZEBOperationWait::Progress(std::int32_t percent) {
    // Without a window the operation always goes on.
    return window_ == nullptr || window_->Progress(percent);
}

void TZEBOperationWait::Close() noexcept {
    if (window_ == nullptr) return;
    try {
        window_->StopWait();
    } catch (...) {
    }
    // The window is released even when StopWait threw.
    window_.reset();
}

void SetEngineDialogs(TZEBEngineDialogs* dialogs) noexcept {
    installed.store(dialogs);
}

TZEBEngineDialogs& EngineDialogs() noexcept {
    // Built on first use and lives until program exit, so the reference returned stays valid.
    static TZEBEngineDialogs silent;
    TZEBEngineDialogs* dialogs = installed.load();
    return dialogs != nullptr ? *dialogs : silent;
}

}  // namespace zeb
