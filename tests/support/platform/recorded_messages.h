#pragma once
// The program's message service as a record, for tests below the station
// program (the engine, the platform's widgets): installed in the one place
// every box goes through (rtl::SetMessageService) for the object's lifetime.
// A question takes the next scripted answer, `unscripted` when none is left;
// a plain message answers OK.

#include <deque>
#include <vector>

#include "platform/rtl/message_service.h"

namespace testing_support {

class RecordedMessages final : public rtl::TMessageService {
  public:
    RecordedMessages() : previous_(rtl::SetMessageService(this)) {}
    ~RecordedMessages() override { rtl::SetMessageService(previous_); }
    RecordedMessages(const RecordedMessages&) = delete;
    RecordedMessages& operator=(const RecordedMessages&) = delete;

    rtl::TMessageAnswer Show(const rtl::TMessage& message) override {
        shown.push_back(message);
        if (message.Buttons == rtl::TMessageButtons::Ok) return rtl::TMessageAnswer::Ok;
        rtl::TMessageAnswer answer = unscripted;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        return answer;
    }
    void Beep() override { ++beeps; }

    std::vector<rtl::TMessage> shown;
    std::deque<rtl::TMessageAnswer> answers;
    rtl::TMessageAnswer unscripted = rtl::TMessageAnswer::Cancel;
    int beeps = 0;

  private:
    rtl::TMessageService* previous_;
};

}  // namespace testing_support
