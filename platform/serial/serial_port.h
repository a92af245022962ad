#pragma once
// The serial-port component the instrument drivers talk through: framing,
// open and close, DTR, put string, character ready, get character, buffer
// flushes and data triggers on a terminator with their two events. The
// drivers see only this interface; the program runs it over Qt Serial Port
// (qt_serial_port.h), tests over a fake that plays scripted replies.
//
// Everything runs on the window thread. Received characters wait in the
// port's input buffer until the reader takes them with GetChar; the trigger
// events are delivered from ProcessCommunications (and, for the Qt port, from
// the event loop when data arrives).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"

namespace serial {

// A port that cannot be opened, a write to a closed or lost line, a get
// character with nothing to get.
RTL_DECLARE_EXCEPTION(EPortError, rtl::Exception);

enum class Parity { None, Odd, Even, Mark, Space };

struct Framing {
    int baud = 9600;
    int data_bits = 8;
    Parity parity = Parity::None;
    int stop_bits = 1;

    // "8N1", "7E2": data bits, parity letter, stop bits.
    std::string ToString() const;
    bool operator==(const Framing&) const = default;
};

using TriggerHandle = std::uint16_t;

class SerialPort {
  public:
    // Characters available up to and including a terminator (or the tail of
    // what arrived when no terminator came); the handler takes them with GetChar.
    using TriggerAvailHandler = std::function<void(int count)>;
    // A data trigger matched; the characters before it went out by TriggerAvail.
    using TriggerDataHandler = std::function<void(TriggerHandle handle)>;

    virtual ~SerialPort() = default;

    // The device path (/dev/ttyS0, a pseudo-terminal); see port_path.h for COM numbers.
    virtual void SetPortName(std::string path) = 0;
    virtual const std::string& PortName() const = 0;

    // Framing takes effect at once on an open port and at the next Open otherwise.
    virtual void SetBaud(int baud) = 0;
    virtual void SetDataBits(int bits) = 0;
    virtual void SetParity(Parity parity) = 0;
    virtual void SetStopBits(int bits) = 0;
    virtual const Framing& CurrentFraming() const = 0;

    // Remembered while closed and applied at Open. A line that cannot carry
    // the signal (a pseudo-terminal) ignores it.
    virtual void SetDtr(bool on) = 0;
    virtual bool Dtr() const = 0;

    // Raises EPortError when the device is missing or in use. On an open
    // port it opens the line anew when the port now names another device or
    // its line is lost, and otherwise keeps it.
    virtual void Open() = 0;
    // Never raises; the input buffer and pending events are dropped.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // The line of the open port went away (a pulled cable, a closed
    // pseudo-terminal): nothing more arrives and writes fail until it is
    // opened again.
    virtual bool LineLost() const = 0;

    virtual void FlushInBuffer() = 0;
    virtual void FlushOutBuffer() = 0;

    // Raises EPortError on a closed port or a lost line.
    virtual void PutString(std::string_view text) = 0;
    virtual bool CharReady() = 0;
    // Raises EPortError when no character is waiting or the port is closed.
    virtual char GetChar() = 0;

    // Positions in the received stream: the bytes received since the port was
    // made (what has arrived is taken in first), and the bytes taken out of
    // the input buffer by GetChar, a flush or an overflow.
    virtual std::uint64_t ReceivedCount() = 0;
    virtual std::uint64_t ConsumedCount() const = 0;
    // The stream position up to which received bytes were last thrown away
    // by a flush of the input buffer, an open or a close.
    virtual std::uint64_t InputFlushedTo() const = 0;

    // A trigger on the exact text (or ignoring case); several may be armed.
    virtual TriggerHandle AddDataTrigger(std::string_view text, bool ignore_case) = 0;
    virtual void RemoveTrigger(TriggerHandle handle) = 0;
    // Takes what has arrived and delivers the trigger events.
    virtual void ProcessCommunications() = 0;
    // Waits at most `max_ms` for data on the line without running the event
    // loop, and returns true as soon as some has come (taken in, its trigger
    // events delivered). A waiter then wakes with the data instead of
    // sleeping past it. A port that cannot wait on its line (a closed or
    // lost one, the tests' fake) returns false at once: the caller sleeps.
    virtual bool WaitForData(std::uint32_t max_ms) = 0;

    virtual void SetOnTriggerAvail(TriggerAvailHandler handler) = 0;
    virtual void SetOnTriggerData(TriggerDataHandler handler) = 0;

    // The port's log (one line per event, text form) and trace (every byte
    // with its direction) files; each stops growing at its size limit.
    virtual void SetLogFile(std::string path, std::uint64_t max_bytes) = 0;
    virtual void SetTraceFile(std::string path, std::uint64_t max_bytes) = 0;
    virtual void SetLogging(bool on) = 0;
    virtual void SetTracing(bool on) = 0;
    virtual bool Logging() const = 0;
    virtual bool Tracing() const = 0;
};

}  // namespace serial
