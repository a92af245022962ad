/*
 * Routes every message through one service pointer held in an atomic. Messages() reads it on each
 * call and falls back to a static UnseenMessages that answers with UnseenAnswer and beeps
 * silently. SetMessageService swaps the pointer and returns the previous one, so a test can
 * restore it. The shortcuts build a TMessage and differ only in buttons, default and which answer
 * counts as true.
 */
#include "platform/rtl/message_service.h"

#include <atomic>

namespace rtl {

namespace {

class UnseenMessages final : public TMessageService {
  public:
    TMessageAnswer Show(const TMessage& message) override { return UnseenAnswer(message.Buttons); }
    void Beep() override {}
};

std::atomic<TMessageService*> installed{nullptr};

}  // namespace

// Ok gives Ok, YesNo gives No, OkCancel gives Cancel.
TMessageAnswer UnseenAnswer(TMessageButtons buttons) noexcept {
    switch (buttons) {
        case TMessageButtons::Ok:
            return TMessageAnswer::Ok;
        case TMessageButtons::YesNo:
            return TMessageAnswer::No;
        case TMessageButtons::OkCancel:
            break;
    }
    return TMessageAnswer::Cancel;
}

TMessageService* SetMessageService(TMessageService* service) noexcept {
    return installed.exchange(service);
}

TMessageService& Messages() noexcept {
    static UnseenMessages unseen;
    TMessageService* service = installed.load();
    return service != nullptr ? *service : unseen;
}

void ShowMessageBox(TMessageKind kind, std::string_view text) {
    TMessage message;
    message.Kind = kind;
    message.Text = text;
    // The answer is ignored; the message has only an OK button.
    Messages().Show(message);
}

bool AskYesNo(TMessageKind kind, std::string_view text, TMessageAnswer default_answer) {
    TMessage message;
    message.Kind = kind;
    message.Text = text;
    message.Buttons = TMessageButtons::YesNo;
    message.Default = default_answer;
    return Messages().Show(message) == TMessageAnswer::Yes;
}

bool AskOkCancel(std::string_view text) {
    TMessage message;
    message.Kind = TMessageKind::Question;
    message.Text = text;
    message.Buttons = TMessageButtons::OkCancel;
    return Messages().Show(message) == TMessageAnswer::Ok;
}

}  // namespace rtl
