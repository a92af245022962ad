/*
 * A scripted serial device built on the port base. Each setting change, open, close, write, flush
 * and trigger is logged with the clock's tick before the base call. Bytes for the program to read
 * are queued with a due tick, from Feed, from request rules matched against each write, or from
 * the responder, and DeviceRead hands over the chunks already due. Open failures, a lost line and
 * failing reads are injected through open_failure_, line_lost_ and failing_get_chars_.
 */
#include "tests/support/serial/fake_serial_port.h"

#include <algorithm>

#include "platform/rtl/visible_bytes.h"

namespace testing_support {

namespace {

const char* ParityName(serial::Parity parity) {
    switch (parity) {
        case serial::Parity::None:
            return "none";
        case serial::Parity::Odd:
            return "odd";
        case serial::Parity::Even:
            return "even";
        case serial::Parity::Mark:
            return "mark";
        case serial::Parity::Space:
            return "space";
    }
    return "?";
}

// The signed difference keeps the comparison right across 32-bit tick wraparound: with due
// 0xFFFFFFF0 and now 0x10, now - due is 0x20, which is due.
bool IsDue(std::uint32_t due, std::uint32_t now) {
    return static_cast<std::int32_t>(now - due) >= 0;
}

}  // namespace

FakeSerialPort::FakeSerialPort(rtl::Clock& clock) : clock_(clock) {}

void FakeSerialPort::Feed(std::string_view bytes, std::uint32_t delay_ms) {
    Schedule(std::string(bytes), delay_ms);
}

void FakeSerialPort::RespondTo(std::string request, std::vector<std::string> replies,
                               std::uint32_t delay_ms) {
    rules_.push_back({std::move(request), std::move(replies), 0, delay_ms});
}

// Bytes already scheduled stay queued.
void FakeSerialPort::ClearResponses() {
    rules_.clear();
    responder_ = nullptr;
}

void FakeSerialPort::SetResponder(std::function<std::string(std::string_view)> responder,
                                  std::uint32_t delay_ms) {
    responder_ = std::move(responder);
    responder_delay_ = delay_ms;
}

std::string FakeSerialPort::OpsText() const {
    std::string text;
    for (const Op& op : ops_) {
        text += op.what;
        text += '\n';
    }
    return text;
}

std::vector<std::string> FakeSerialPort::ArmedTriggers() const {
    std::vector<std::string> texts;
    for (const auto& [handle, text] : triggers_) texts.push_back(text);
    return texts;
}

// Only the record is reset; queued bytes, rules, triggers and the failures still to inject remain.
void FakeSerialPort::ClearRecord() {
    ops_.clear();
    written_.clear();
    dtr_changes_.clear();
    open_count_ = close_count_ = 0;
    failed_get_chars_ = 0;
}

void FakeSerialPort::SetBaud(int baud) {
    Record("baud " + std::to_string(baud));
    SerialPortBase::SetBaud(baud);
}

void FakeSerialPort::SetDataBits(int bits) {
    Record("data bits " + std::to_string(bits));
    SerialPortBase::SetDataBits(bits);
}

void FakeSerialPort::SetParity(serial::Parity parity) {
    Record(std::string("parity ") + ParityName(parity));
    SerialPortBase::SetParity(parity);
}

void FakeSerialPort::SetStopBits(int bits) {
    Record("stop bits " + std::to_string(bits));
    SerialPortBase::SetStopBits(bits);
}

void FakeSerialPort::SetDtr(bool on) {
    Record(on ? "dtr on" : "dtr off");
    dtr_changes_.push_back(on);
    SerialPortBase::SetDtr(on);
}

void FakeSerialPort::Close() {
    // Only closing an open port is logged and counted, but the trigger list is emptied in every
    // case.
    if (IsOpen()) {
        Record("close");
        ++close_count_;
    }
    triggers_.clear();
    SerialPortBase::Close();
}

void FakeSerialPort::FlushInBuffer() {
    Record("flush in");
    SerialPortBase::FlushInBuffer();
}

void FakeSerialPort::FlushOutBuffer() {
    Record("flush out");
    SerialPortBase::FlushOutBuffer();
}

char FakeSerialPort::GetChar() {
    // A failure is injected only when a character is waiting, so polling an empty buffer does not
    // use one up.
    if (failing_get_chars_ > 0 && CharReady()) {
        --failing_get_chars_;
        ++failed_get_chars_;
        SerialPortBase::GetChar();  // the character is lost on the line
        throw serial::EPortError("Fake get-character failure");
    }
    return SerialPortBase::GetChar();
}

serial::TriggerHandle FakeSerialPort::AddDataTrigger(std::string_view text, bool ignore_case) {
    serial::TriggerHandle handle = SerialPortBase::AddDataTrigger(text, ignore_case);
    Record("trigger " + rtl::VisibleBytes(text));
    triggers_.emplace_back(handle, std::string(text));
    return handle;
}

void FakeSerialPort::RemoveTrigger(serial::TriggerHandle handle) {
    auto it = std::find_if(triggers_.begin(), triggers_.end(),
                           [&](const auto& t) { return t.first == handle; });
    if (it != triggers_.end()) {
        Record("remove trigger " + rtl::VisibleBytes(it->second));
        triggers_.erase(it);
    }
    SerialPortBase::RemoveTrigger(handle);
}

void FakeSerialPort::DeviceOpen() {
    // A set open_failure_ makes the open throw before anything is logged or counted.
    if (!open_failure_.empty()) throw serial::EPortError(open_failure_);
    const serial::Framing& f = CurrentFraming();
    Record("open " + std::to_string(f.baud) + " " + f.ToString());
    opened_framing_ = f;
    ++open_count_;
    line_lost_ = false;
}

void FakeSerialPort::DeviceWrite(std::string_view bytes) {
    if (line_lost_) throw serial::EPortError("Line lost on " + PortName());
    Record("put " + rtl::VisibleBytes(bytes));
    written_.append(bytes);
    for (Rule& rule : rules_) {
        // A rule answers only when its request equals the whole written chunk, and only the first
        // matching rule answers.
        if (rule.request != bytes || rule.replies.empty()) continue;
        // Replies are given in turn and the last one repeats: with {A, B}, the first write gets A
        // and every later one gets B.
        std::size_t index = std::min(rule.next, rule.replies.size() - 1);
        ++rule.next;
        Schedule(rule.replies[index], rule.delay);
        return;
    }
    // The responder is asked only when no rule answered, and an empty reply schedules nothing.
    if (responder_) {
        std::string reply = responder_(bytes);
        if (!reply.empty()) Schedule(std::move(reply), responder_delay_);
    }
}

void FakeSerialPort::DeviceRead(std::string& into) {
    // While the line is lost, queued bytes stay queued and are delivered after a later open clears
    // the flag.
    if (line_lost_) return;
    std::uint32_t now = clock_.TickCount();
    while (!pending_.empty() && IsDue(pending_.front().due, now)) {
        into += pending_.front().bytes;
        pending_.pop_front();
    }
}

void FakeSerialPort::Record(std::string what) {
    ops_.push_back({clock_.TickCount(), std::move(what)});
}

void FakeSerialPort::Schedule(std::string bytes, std::uint32_t delay_ms) {
    std::uint32_t due = clock_.TickCount() + delay_ms;
    // Keeps arrival order by due time; equal times keep the order of scheduling.
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) {
        return static_cast<std::int32_t>(p.due - due) > 0;
    });
    pending_.insert(it, {due, std::move(bytes)});
}

}  // namespace testing_support
