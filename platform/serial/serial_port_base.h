#pragma once
// What every port shares above its device: the settings, the input buffer,
// the data triggers and the order of their events, and the log and trace
// files. A device (Qt Serial Port, the tests' fake) supplies open, close,
// write and a non-blocking read.
//
// Trigger events: each terminator that arrives queues a data event. A round
// of delivery (ProcessCommunications, or new data on the event loop) hands
// out, in order, TriggerAvail with the characters waiting up to a terminator
// and TriggerData for it, up to the last terminator that has arrived; the
// characters behind it go out as TriggerAvail in the next round. So a handler
// that starts a new line on TriggerAvail never wipes a complete line before
// its handler for the terminator has seen it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial/serial_port.h"

namespace serial {

class SerialPortBase : public SerialPort {
  public:
    // Bytes kept in the input buffer; older ones are dropped when a stream
    // runs on with nobody reading (the line's buffer would overflow too).
    static constexpr std::size_t kInputCapacity = 65536;

    SerialPortBase();
    ~SerialPortBase() override;

    void SetPortName(std::string path) override;
    const std::string& PortName() const override { return port_name_; }
    void SetBaud(int baud) override;
    void SetDataBits(int bits) override;
    void SetParity(Parity parity) override;
    void SetStopBits(int bits) override;
    const Framing& CurrentFraming() const override { return framing_; }
    void SetDtr(bool on) override;
    bool Dtr() const override { return dtr_; }

    void Open() override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    bool LineLost() const override { return open_ && DeviceLineLost(); }

    void FlushInBuffer() override;
    void FlushOutBuffer() override;
    void PutString(std::string_view text) override;
    bool CharReady() override;
    char GetChar() override;

    std::uint64_t ReceivedCount() override;
    std::uint64_t ConsumedCount() const override { return consumed_; }
    std::uint64_t InputFlushedTo() const override { return flushed_to_; }

    TriggerHandle AddDataTrigger(std::string_view text, bool ignore_case) override;
    void RemoveTrigger(TriggerHandle handle) override;
    void ProcessCommunications() override;
    bool WaitForData(std::uint32_t max_ms) override;
    void SetOnTriggerAvail(TriggerAvailHandler handler) override;
    void SetOnTriggerData(TriggerDataHandler handler) override;

    void SetLogFile(std::string path, std::uint64_t max_bytes) override;
    void SetTraceFile(std::string path, std::uint64_t max_bytes) override;
    void SetLogging(bool on) override;
    void SetTracing(bool on) override;
    bool Logging() const override { return logging_; }
    bool Tracing() const override { return tracing_; }

    // Bytes dropped because the input buffer was full.
    std::uint64_t OverrunBytes() const { return overrun_; }

  protected:
    // The device below. DeviceOpen raises EPortError; DeviceWrite raises
    // EPortError when the line is gone; DeviceRead appends what has arrived
    // without waiting and never raises (a lost line simply delivers nothing).
    virtual void DeviceOpen() = 0;
    virtual void DeviceClose() = 0;
    virtual void DeviceApplyFraming() = 0;
    virtual void DeviceSetDtr(bool on) = 0;
    virtual void DeviceWrite(std::string_view bytes) = 0;
    virtual void DeviceRead(std::string& into) = 0;
    virtual void DeviceFlushOut() = 0;
    // Blocks at most `max_ms` until the device has data to read; false at
    // the time limit, and at once for a device that cannot wait on its line.
    virtual bool DeviceWaitForData(std::uint32_t) { return false; }
    // The device's line went away while open.
    virtual bool DeviceLineLost() const { return false; }

    // Takes what the device has and delivers one round of trigger events.
    // A device that learns of data on its own (an event loop) calls it.
    void PollAndDispatch();

  private:
    struct Trigger {
        TriggerHandle handle;
        std::string text;
        bool ignore_case;
    };
    struct DataEvent {
        std::uint64_t end;  // stream position just behind the terminator
        TriggerHandle handle;
    };

    void Pull();
    void Receive(std::string_view bytes);
    void Dispatch();
    bool MatchesAt(const Trigger& trigger) const;
    void WriteLog(std::string_view line);
    void WriteTrace(char direction, std::string_view bytes);

    std::string port_name_;
    // The device the open line belongs to.
    std::string opened_name_;
    Framing framing_;
    bool dtr_ = false;
    bool open_ = false;

    // The input buffer holds stream positions consumed_ .. received_.
    std::deque<char> input_;
    std::uint64_t received_ = 0;
    std::uint64_t consumed_ = 0;
    std::uint64_t notified_ = 0;
    std::uint64_t overrun_ = 0;
    std::uint64_t flushed_to_ = 0;
    // The last bytes received, as long as the longest trigger, for matching
    // terminators that arrive split over two reads.
    std::string recent_;

    std::vector<Trigger> triggers_;
    TriggerHandle next_handle_ = 1;
    std::deque<DataEvent> events_;
    bool pulling_ = false;
    bool dispatching_ = false;
    TriggerAvailHandler on_avail_;
    TriggerDataHandler on_data_;

    std::string log_path_;
    std::uint64_t log_limit_ = 0;
    std::uint64_t log_written_ = 0;
    std::ofstream log_;
    bool logging_ = false;
    std::string trace_path_;
    std::uint64_t trace_limit_ = 0;
    std::uint64_t trace_written_ = 0;
    std::ofstream trace_;
    bool tracing_ = false;
};

}  // namespace serial
