#include "engine/frontend/components/engine_dialogs.h"

#include <atomic>

namespace zeb {

namespace {

class SilentWaitWindow final : public TZEBWaitWindow {
  public:
    void StartWait(std::string_view) override {}
    bool Progress(std::int32_t) override { return true; }
    void StopWait() override {}
};

std::atomic<TZEBEngineDialogs*> installed{nullptr};

}  // namespace

std::unique_ptr<TZEBWaitWindow> TZEBEngineDialogs::CreateWaitWindow(std::string_view message) {
    auto window = std::make_unique<SilentWaitWindow>();
    window->StartWait(message);
    return window;
}

bool TZEBEngineDialogs::AskPassword(std::string&, std::string_view) {
    return false;
}

TZEBMessageAnswer TZEBEngineDialogs::ShowMessage(TZEBMessageKind, std::string_view,
                                                 TZEBMessageButtons buttons) {
    return buttons == TZEBMessageButtons::YesNo ? TZEBMessageAnswer::No : TZEBMessageAnswer::Ok;
}

void TZEBOperationWait::Open(std::string_view message) {
    window_ = EngineDialogs().CreateWaitWindow(message);
    if (window_) (void)window_->Progress(0);
}

bool TZEBOperationWait::Progress(std::int32_t percent) {
    return window_ == nullptr || window_->Progress(percent);
}

void TZEBOperationWait::Close() noexcept {
    if (window_ == nullptr) return;
    try {
        window_->StopWait();
    } catch (...) {
    }
    window_.reset();
}

void SetEngineDialogs(TZEBEngineDialogs* dialogs) noexcept {
    installed.store(dialogs);
}

TZEBEngineDialogs& EngineDialogs() noexcept {
    static TZEBEngineDialogs silent;
    TZEBEngineDialogs* dialogs = installed.load();
    return dialogs != nullptr ? *dialogs : silent;
}

}  // namespace zeb
