#pragma once
// The engine's dialogs replaced by a record of the message boxes and wait
// windows, for the station program's tests. A question (Yes/No) takes the
// next scripted answer, Yes when none is left; a plain message answers OK.
// A wait window records its message and asks Abort of its progress (never
// pressed unless the test says so).

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/frontend/components/engine_dialogs.h"

namespace testing_support {

class RecordingDialogs final : public zeb::TZEBEngineDialogs {
  public:
    struct Message {
        zeb::TZEBMessageKind kind;
        std::string text;  // 8-bit
    };

    RecordingDialogs() { zeb::SetEngineDialogs(this); }
    ~RecordingDialogs() override { zeb::SetEngineDialogs(nullptr); }
    RecordingDialogs(const RecordingDialogs&) = delete;
    RecordingDialogs& operator=(const RecordingDialogs&) = delete;

    zeb::TZEBMessageAnswer ShowMessage(zeb::TZEBMessageKind kind, std::string_view text,
                                       zeb::TZEBMessageButtons buttons) override {
        messages.push_back({kind, std::string(text)});
        if (buttons != zeb::TZEBMessageButtons::YesNo) return zeb::TZEBMessageAnswer::Ok;
        if (answers.empty()) return zeb::TZEBMessageAnswer::Yes;
        const zeb::TZEBMessageAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::unique_ptr<zeb::TZEBWaitWindow> CreateWaitWindow(std::string_view message) override {
        waits.emplace_back(message);
        return std::make_unique<Wait>(*this, std::string(message));
    }

    std::vector<Message> messages;
    std::deque<zeb::TZEBMessageAnswer> answers;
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
};

}  // namespace testing_support
