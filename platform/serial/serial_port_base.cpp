/*
 * Implements the port's buffering, stream positions, data triggers, event dispatch, logging and
 * tracing, leaving the line itself to the Device* overrides. Data flows from Pull through
 * DeviceRead into Receive, which appends bytes to input_, advances received_, and queues an event
 * at each position where an armed trigger's text ends. Dispatch turns those events, or any
 * unreported tail, into TriggerAvail counts and TriggerData handles. GetChar, overruns and flushes
 * advance consumed_. Open, Close and FlushInBuffer reset consumed_, notified_ and flushed_to_ to
 * received_, dropping buffered input and pending events.
 */
#include "platform/serial/serial_port_base.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "platform/rtl/scope_guard.h"
#include "platform/rtl/visible_bytes.h"

namespace serial {

namespace {

char ParityLetter(Parity parity) {
    switch (parity) {
        case Parity::None:
            return 'N';
        case Parity::Odd:
            return 'O';
        case Parity::Even:
            return 'E';
        case Parity::Mark:
            return 'M';
        case Parity::Space:
            return 'S';
    }
    // Reached only for a value outside the enum, which ToString then prints as '?'.
    return '?';
}

}  // namespace

// For example, 8 data bits, even parity and 2 stop bits give "8E2".
std::string Framing::ToString() const {
    return std::to_string(data_bits) + ParityLetter(parity) + std::to_string(stop_bits);
}

SerialPortBase::SerialPortBase() = default;
SerialPortBase::~SerialPortBase() = default;

void SerialPortBase::SetPortName(std::string path) {
    port_name_ = std::move(path);
}

// Each framing setter stores the value and, on an open port, reapplies the whole framing through
// the device.
void SerialPortBase::SetBaud(int baud) {
    framing_.baud = baud;
    if (open_) DeviceApplyFraming();
}

void SerialPortBase::SetDataBits(int bits) {
    framing_.data_bits = bits;
    if (open_) DeviceApplyFraming();
}

void SerialPortBase::SetParity(Parity parity) {
    framing_.parity = parity;
    if (open_) DeviceApplyFraming();
}

void SerialPortBase::SetStopBits(int bits) {
    framing_.stop_bits = bits;
    if (open_) DeviceApplyFraming();
}

void SerialPortBase::SetDtr(bool on) {
    dtr_ = on;
    if (open_) DeviceSetDtr(on);
    WriteLog(on ? "DTR on" : "DTR off");
}

void SerialPortBase::Open() {
    if (open_) {
        // An open port keeps its line only while it still names that device
        // and the line is there: a port set up again after the settings named
        // another device (an instrument back under a new name), or after its
        // line went away, must not go on talking to the old one.
        if (opened_name_ == port_name_ && !DeviceLineLost()) return;
        // Going through Close also clears the armed triggers, so a port opened anew here needs its
        // triggers armed again.
        Close();
    }
    // If DeviceOpen raises, open_ is still false and the port stays closed.
    DeviceOpen();
    opened_name_ = port_name_;
    open_ = true;
    input_.clear();
    // Every position restarts at received_, which keeps counting across opens: with received_ at
    // 120, earlier bytes count as flushed and the next byte received is number 121.
    consumed_ = notified_ = flushed_to_ = received_;
    events_.clear();
    recent_.clear();
    WriteLog("Open " + port_name_ + " " + std::to_string(framing_.baud) + " " +
             framing_.ToString());
}

void SerialPortBase::Close() {
    if (open_) {
        DeviceClose();
        WriteLog("Close " + port_name_);
    }
    open_ = false;
    input_.clear();
    consumed_ = notified_ = flushed_to_ = received_;
    events_.clear();
    recent_.clear();
    // The triggers belong to the open line; whoever opens it again arms its own.
    triggers_.clear();
}

void SerialPortBase::FlushInBuffer() {
    // Pulls first, so bytes already waiting at the device are thrown away with the buffer instead
    // of arriving just after the flush.
    Pull();
    input_.clear();
    consumed_ = notified_ = flushed_to_ = received_;
    events_.clear();
}

void SerialPortBase::FlushOutBuffer() {
    if (open_) DeviceFlushOut();
}

void SerialPortBase::PutString(std::string_view text) {
    if (!open_) throw EPortError("Port not open: " + port_name_);
    WriteTrace('O', text);
    // Trace and log come before the device write, so a write that raises is still recorded.
    WriteLog("Out: " + rtl::VisibleBytes(text));
    DeviceWrite(text);
}

bool SerialPortBase::CharReady() {
    if (!open_) return false;
    // The device is read only when the buffer is empty; buffered characters answer without
    // touching it.
    if (input_.empty()) Pull();
    return !input_.empty();
}

char SerialPortBase::GetChar() {
    if (!open_) throw EPortError("Port not open: " + port_name_);
    if (input_.empty()) Pull();
    if (input_.empty()) throw EPortError("No character waiting on " + port_name_);
    char c = input_.front();
    input_.pop_front();
    ++consumed_;
    return c;
}

std::uint64_t SerialPortBase::ReceivedCount() {
    Pull();
    return received_;
}

TriggerHandle SerialPortBase::AddDataTrigger(std::string_view text, bool ignore_case) {
    // Skips 0, also after the 16-bit counter wraps past 65535, so a returned handle is never 0.
    if (next_handle_ == 0) next_handle_ = 1;
    TriggerHandle handle = next_handle_++;
    triggers_.push_back({handle, std::string(text), ignore_case});
    return handle;
}

void SerialPortBase::RemoveTrigger(TriggerHandle handle) {
    // An unknown handle changes nothing; events already queued for a removed trigger are still
    // dispatched.
    std::erase_if(triggers_, [&](const Trigger& t) { return t.handle == handle; });
}

void SerialPortBase::ProcessCommunications() {
    PollAndDispatch();
}

bool SerialPortBase::WaitForData(std::uint32_t max_ms) {
    if (!open_) return false;
    // What came meanwhile is delivered at once; the device is asked to wait
    // only when nothing new is there.
    Pull();
    // received_ equal to notified_ means nothing is unreported, and only then does it block in the
    // device; with received_ at 50 and notified_ at 40 it dispatches at once and returns true.
    if (received_ == notified_ && !DeviceWaitForData(max_ms)) return false;
    PollAndDispatch();
    return true;
}

void SerialPortBase::SetOnTriggerAvail(TriggerAvailHandler handler) {
    on_avail_ = std::move(handler);
}

void SerialPortBase::SetOnTriggerData(TriggerDataHandler handler) {
    on_data_ = std::move(handler);
}

void SerialPortBase::PollAndDispatch() {
    if (!open_) return;
    Pull();
    Dispatch();
}

void SerialPortBase::Pull() {
    // A device that reports new data while it is being read (an event loop
    // inside the read) must not read again underneath.
    if (!open_ || pulling_) return;
    pulling_ = true;
    // Clears the flag even when DeviceRead raises, so later pulls are not shut out.
    auto done = rtl::OnExit([this] { pulling_ = false; });
    std::string got;
    DeviceRead(got);
    if (!got.empty()) Receive(got);
}

void SerialPortBase::Receive(std::string_view bytes) {
    WriteTrace('I', bytes);
    // The longest trigger text sets how many recent bytes must be kept to test every trigger after
    // each byte.
    std::size_t longest = 0;
    for (const Trigger& t : triggers_) longest = std::max(longest, t.text.size());
    for (char c : bytes) {
        input_.push_back(c);
        ++received_;
        if (longest > 0) {
            recent_.push_back(c);
            // With triggers "\r\n" and "OK>", recent_ keeps the last 3 bytes.
            if (recent_.size() > longest) recent_.erase(0, recent_.size() - longest);
            for (const Trigger& t : triggers_) {
                // The event records the stream position just after the terminator's last byte,
                // which Dispatch compares with consumed_.
                if (MatchesAt(t)) events_.push_back({received_, t.handle});
            }
        }
    }
    // Guards memory when a stream runs on and nobody takes the characters.
    if (input_.size() > kInputCapacity) {
        // With 10 bytes over capacity, the 10 oldest go; they count as consumed and overrun, and
        // notified_ moves past them so they are never reported.
        std::size_t drop = input_.size() - kInputCapacity;
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(drop));
        consumed_ += drop;
        overrun_ += drop;
        notified_ = std::max(notified_, consumed_);
    }
}

bool SerialPortBase::MatchesAt(const Trigger& trigger) const {
    const std::string& text = trigger.text;
    // An empty trigger never matches.
    if (text.empty() || recent_.size() < text.size()) return false;
    std::string_view tail(recent_.data() + recent_.size() - text.size(), text.size());
    if (!trigger.ignore_case) return tail == text;
    return std::equal(tail.begin(), tail.end(), text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

void SerialPortBase::Dispatch() {
    // A handler that pumps messages (a message box) may bring new data in;
    // it waits for the next round instead of running inside this one.
    if (dispatching_) return;
    dispatching_ = true;
    auto done = rtl::OnExit([this] { dispatching_ = false; });

    bool terminator_delivered = false;
    std::uint64_t last_end = 0;
    // Only the events queued before this round are handled; those a handler's data adds wait for
    // the next call.
    std::size_t round = events_.size();
    while (round-- > 0 && !events_.empty() && open_) {
        DataEvent event = events_.front();
        events_.pop_front();
        // Several triggers ending at the same position share one TriggerAvail, then each gets its
        // own TriggerData.
        if (event.end != last_end) {
            // The terminator was flushed or read away: nothing to report.
            if (event.end <= consumed_) continue;
            notified_ = std::max(notified_, event.end);
            last_end = event.end;
            // With consumed_ at 100 and the event ending at 107, the handler is offered 7
            // characters, terminator included; the count is capped at INT_MAX.
            auto count = static_cast<int>(std::min<std::uint64_t>(event.end - consumed_, INT_MAX));
            if (on_avail_) on_avail_(count);
        }
        terminator_delivered = true;
        // open_ is checked again because the avail handler may have closed the port.
        if (on_data_ && open_) on_data_(event.handle);
    }
    // Once a terminator was reported, the bytes after it wait for their own terminator instead of
    // going out as a tail.
    if (terminator_delivered || !open_) return;
    if (received_ > notified_) {
        notified_ = received_;
        // The count is 0 when GetChar or an overrun already took every received byte, and then no
        // event goes out.
        auto count = static_cast<int>(std::min<std::uint64_t>(received_ - consumed_, INT_MAX));
        if (count > 0 && on_avail_) on_avail_(count);
    }
}

void SerialPortBase::SetLogFile(std::string path, std::uint64_t max_bytes) {
    log_path_ = std::move(path);
    log_limit_ = max_bytes;
}

void SerialPortBase::SetTraceFile(std::string path, std::uint64_t max_bytes) {
    trace_path_ = std::move(path);
    trace_limit_ = max_bytes;
}

void SerialPortBase::SetLogging(bool on) {
    if (on == logging_) return;
    logging_ = on;
    if (log_.is_open()) log_.close();
    // Appends to the file and restarts the size count, so the limit holds for each logging
    // session, not for the file's total size.
    if (on && !log_path_.empty()) {
        log_.open(log_path_, std::ios::app | std::ios::binary);
        log_written_ = 0;
    }
}

void SerialPortBase::SetTracing(bool on) {
    if (on == tracing_) return;
    tracing_ = on;
    if (trace_.is_open()) trace_.close();
    if (on && !trace_path_.empty()) {
        trace_.open(trace_path_, std::ios::app | std::ios::binary);
        trace_written_ = 0;
    }
}

void SerialPortBase::WriteLog(std::string_view line) {
    if (!logging_ || !log_.is_open()) return;
    // A line that would pass the limit is skipped whole; the count includes its newline.
    if (log_written_ + line.size() + 1 > log_limit_) return;
    log_ << line << '\n';
    log_.flush();
    log_written_ += line.size() + 1;
}

void SerialPortBase::WriteTrace(char direction, std::string_view bytes) {
    if (!tracing_ || !trace_.is_open() || bytes.empty()) return;
    // A trace line is the direction letter, a space and the visible bytes: "I OK<CR><LF>".
    std::string line(1, direction);
    line += ' ';
    line += rtl::VisibleBytes(bytes);
    line += '\n';
    if (trace_written_ + line.size() > trace_limit_) return;
    trace_ << line;
    trace_.flush();
    trace_written_ += line.size();
}

}  // namespace serial
