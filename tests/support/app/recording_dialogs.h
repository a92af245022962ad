#pragma once
// The engine's dialogs replaced by a record of the message boxes, for the
// station program's tests. A question (Yes/No) takes the next scripted
// answer, Yes when none is left; a plain message answers OK.

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "engine/frontend/engine_dialogs.h"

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

    std::vector<Message> messages;
    std::deque<zeb::TZEBMessageAnswer> answers;
};

}  // namespace testing_support
