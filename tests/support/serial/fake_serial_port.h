#pragma once
// A serial port without a line: it records what the driver does to it
// (framing at each open, DTR, flushes, triggers, every byte written, each
// with the fake clock's tick) and plays scripted replies that arrive when the
// fake clock has moved far enough. Handed a FakeServices clock whose sleeper
// advances it, a driver that sleeps while it waits sees its reply come.
//
// The input buffer, triggers and their events are the real port's
// (SerialPortBase), so the fake shows the same delivery order.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/clock.h"
#include "platform/serial/serial_port_base.h"

namespace testing_support {

class FakeSerialPort final : public serial::SerialPortBase {
  public:
    // One thing the driver did, at the tick it did it.
    struct Op {
        std::uint32_t tick;
        std::string what;  // "open 9600 8N1", "put <text>", "flush in", "dtr on", "trigger \r" ...
    };

    explicit FakeSerialPort(rtl::Clock& clock);

    // Bytes the instrument sends `delay_ms` from now.
    void Feed(std::string_view bytes, std::uint32_t delay_ms = 0);
    // Each time exactly `request` is written, the next of `replies` arrives
    // `delay_ms` later; the last reply repeats. Rules are tried in the order given.
    void RespondTo(std::string request, std::vector<std::string> replies,
                   std::uint32_t delay_ms = 0);
    // Forgets the RespondTo rules and the responder.
    void ClearResponses();
    // Any write: the responder's result (when not empty) arrives `delay_ms` later.
    void SetResponder(std::function<std::string(std::string_view written)> responder,
                      std::uint32_t delay_ms = 0);
    // The next `count` GetChar calls fail although a character is waiting;
    // that character is lost.
    void FailGetChars(int count) { failing_get_chars_ = count; }
    // Open raises EPortError with this message (empty: opens normally).
    void FailOpen(std::string message) { open_failure_ = std::move(message); }
    // The line goes away: writes raise, nothing more arrives.
    void LoseLine() { line_lost_ = true; }

    const std::vector<Op>& Ops() const { return ops_; }
    // The ops as text, one per line, without ticks.
    std::string OpsText() const;
    // Every byte written since the port was made (or since ClearRecord).
    const std::string& Written() const { return written_; }
    // The framing at the last open, and how often the port was opened.
    const serial::Framing& OpenedFraming() const { return opened_framing_; }
    int OpenCount() const { return open_count_; }
    int CloseCount() const { return close_count_; }
    // Every DTR change with its value.
    const std::vector<bool>& DtrChanges() const { return dtr_changes_; }
    // The texts of the triggers armed now.
    std::vector<std::string> ArmedTriggers() const;
    int FailedGetChars() const { return failed_get_chars_; }
    void ClearRecord();

    // Recorded overrides of the component's operations.
    void SetBaud(int baud) override;
    void SetDataBits(int bits) override;
    void SetParity(serial::Parity parity) override;
    void SetStopBits(int bits) override;
    void SetDtr(bool on) override;
    void Close() override;
    void FlushInBuffer() override;
    void FlushOutBuffer() override;
    char GetChar() override;
    serial::TriggerHandle AddDataTrigger(std::string_view text, bool ignore_case) override;
    void RemoveTrigger(serial::TriggerHandle handle) override;

  protected:
    void DeviceOpen() override;
    void DeviceClose() override {}
    void DeviceApplyFraming() override {}
    void DeviceSetDtr(bool) override {}
    void DeviceWrite(std::string_view bytes) override;
    void DeviceRead(std::string& into) override;
    void DeviceFlushOut() override {}
    bool DeviceLineLost() const override { return line_lost_; }

  private:
    struct Pending {
        std::uint32_t due;
        std::string bytes;
    };
    struct Rule {
        std::string request;
        std::vector<std::string> replies;
        std::size_t next = 0;
        std::uint32_t delay;
    };

    void Record(std::string what);
    void Schedule(std::string bytes, std::uint32_t delay_ms);

    rtl::Clock& clock_;
    std::deque<Pending> pending_;
    std::vector<Rule> rules_;
    std::function<std::string(std::string_view)> responder_;
    std::uint32_t responder_delay_ = 0;
    int failing_get_chars_ = 0;
    int failed_get_chars_ = 0;
    std::string open_failure_;
    bool line_lost_ = false;

    std::vector<Op> ops_;
    std::string written_;
    serial::Framing opened_framing_;
    int open_count_ = 0;
    int close_count_ = 0;
    std::vector<bool> dtr_changes_;
    std::vector<std::pair<serial::TriggerHandle, std::string>> triggers_;
};

}  // namespace testing_support
