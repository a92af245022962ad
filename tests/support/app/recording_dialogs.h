#pragma once
// The program's message service and the engine's dialogs replaced by a
// record of the message boxes and wait windows, for the station program's
// tests. A question (Yes/No) takes the next scripted answer, Yes when none
// is left; a plain message answers OK. A wait window records its message and
// asks Abort of its progress (never pressed unless the test says so). With
// show_boxes set, the program's own boxes show as well (a test then finds
// and closes them as a tester would).

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/frontend/components/engine_dialogs.h"
#include "platform/widgets/message_service.h"
#include "platform/widgets/qt_text.h"

namespace testing_support {

class RecordingDialogs final : public zeb::TZEBEngineDialogs, public ui::TMessageService {
  public:
    struct Message {
        zeb::TZEBMessageKind kind;
        std::string text;  // 8-bit
    };

    RecordingDialogs() {
        zeb::SetEngineDialogs(this);
        ui::SetMessageService(this);
    }
    ~RecordingDialogs() override {
        ui::SetMessageService(nullptr);
        zeb::SetEngineDialogs(nullptr);
    }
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

    ui::TMessageAnswer Show(const ui::TMessage& message) override {
        zeb::TZEBMessageKind kind = zeb::TZEBMessageKind::Information;
        if (message.Kind == ui::TMessageKind::Warning) kind = zeb::TZEBMessageKind::Warning;
        if (message.Kind == ui::TMessageKind::Error) kind = zeb::TZEBMessageKind::Error;
        if (message.Kind == ui::TMessageKind::Question) kind = zeb::TZEBMessageKind::Confirmation;
        if (show_boxes) {
            messages.push_back({kind, ui::FromQString(message.Text)});
            return ui::TMessageService::Show(message);
        }
        const zeb::TZEBMessageAnswer answer = ShowMessage(kind, ui::FromQString(message.Text),
                                                          message.Buttons == ui::TMessageButtons::Ok
                                                              ? zeb::TZEBMessageButtons::Ok
                                                              : zeb::TZEBMessageButtons::YesNo);
        switch (answer) {
            case zeb::TZEBMessageAnswer::Yes:
                return message.Buttons == ui::TMessageButtons::OkCancel ? ui::TMessageAnswer::Ok
                                                                        : ui::TMessageAnswer::Yes;
            case zeb::TZEBMessageAnswer::No:
                return message.Buttons == ui::TMessageButtons::OkCancel ? ui::TMessageAnswer::Cancel
                                                                        : ui::TMessageAnswer::No;
            default:
                return ui::TMessageAnswer::Ok;
        }
    }

    // The program's own boxes show besides being recorded.
    bool show_boxes = false;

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
