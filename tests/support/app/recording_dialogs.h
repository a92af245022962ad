#pragma once
// The program's message service and the engine's dialogs replaced by a
// record of the message boxes, beeps and wait windows, for the station
// program's tests: the one place a test takes the boxes of the windows, the
// engine, the instruments and the run (and the error box) out of the way.
// A question (Yes/No, OK/Cancel) takes the next scripted answer, Yes (OK)
// when none is left unless the test says otherwise; a plain message answers
// OK. A wait window records its
// message and asks Abort of its progress (never pressed unless the test says
// so). With shown_by set to the program's own boxes (and its message dialog,
// app::ProgramMessageBoxes), they show as well (a test then finds and closes
// them as a tester would).

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/frontend/components/engine_dialogs.h"
#include "platform/rtl/message_service.h"

namespace testing_support {

class RecordingDialogs final : public zeb::TZEBEngineDialogs, public rtl::TMessageService {
  public:
    struct Message {
        rtl::TMessageKind kind;
        std::string text;                    // 8-bit
        std::optional<std::string> caption;  // none: the program's name
        rtl::TMessageButtons buttons;
        rtl::TMessageLook look;
    };

    RecordingDialogs() : previous_messages_(rtl::SetMessageService(this)) {
        zeb::SetEngineDialogs(this);
    }
    ~RecordingDialogs() override {
        rtl::SetMessageService(previous_messages_);
        zeb::SetEngineDialogs(nullptr);
    }
    RecordingDialogs(const RecordingDialogs&) = delete;
    RecordingDialogs& operator=(const RecordingDialogs&) = delete;

    rtl::TMessageAnswer Show(const rtl::TMessage& message) override {
        messages.push_back(
            {message.Kind, message.Text, message.Caption, message.Buttons, message.Look});
        if (while_open) while_open();
        if (shown_by != nullptr) return shown_by->Show(message);
        if (message.Buttons == rtl::TMessageButtons::Ok) return rtl::TMessageAnswer::Ok;
        rtl::TMessageAnswer answer = unscripted;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        const bool yes = answer == rtl::TMessageAnswer::Yes || answer == rtl::TMessageAnswer::Ok;
        if (message.Buttons == rtl::TMessageButtons::OkCancel)
            return yes ? rtl::TMessageAnswer::Ok : rtl::TMessageAnswer::Cancel;
        return yes ? rtl::TMessageAnswer::Yes : rtl::TMessageAnswer::No;
    }
    void Beep() override { ++beeps; }

    // The texts of the messages of one kind, in order.
    std::vector<std::string> Texts(rtl::TMessageKind kind) const {
        std::vector<std::string> texts;
        for (const Message& message : messages)
            if (message.kind == kind) texts.push_back(message.text);
        return texts;
    }

    // When set (to the program's own boxes, app::ProgramMessageBoxes), every
    // message shows through it besides being recorded, and its answer counts.
    rtl::TMessageService* shown_by = nullptr;

    std::unique_ptr<zeb::TZEBWaitWindow> CreateWaitWindow(std::string_view message) override {
        waits.emplace_back(message);
        return std::make_unique<Wait>(*this, std::string(message));
    }

    std::vector<Message> messages;
    // The answers to the next questions (Yes or No; for OK/Cancel, Yes is OK),
    // and the answer when none is left.
    std::deque<rtl::TMessageAnswer> answers;
    rtl::TMessageAnswer unscripted = rtl::TMessageAnswer::Yes;
    int beeps = 0;
    // Runs while a box is "open", as the events a modal box pumps would.
    std::function<void()> while_open;
    // The messages of the wait windows opened.
    std::vector<std::string> waits;
    // True presses Abort in the wait window with this message.
    std::function<bool(const std::string& message, std::int32_t percent)> Abort;

  private:
    class Wait final : public zeb::TZEBWaitWindow {
      public:
        Wait(RecordingDialogs& owner, std::string message)
            : owner_(owner), message_(std::move(message)) {}
        void StartWait(std::string_view message) override { message_ = message; }
        bool Progress(std::int32_t percent) override {
            return !(owner_.Abort && owner_.Abort(message_, percent));
        }
        void StopWait() override {}

      private:
        RecordingDialogs& owner_;
        std::string message_;
    };

    rtl::TMessageService* previous_messages_;
};

}  // namespace testing_support
