#pragma once
// THeidenhain6: reads one reply of a measuring instrument from a serial port
// by polling. A reader optionally flushes the port and sends a request, then
// takes the characters one by one, filters and translates them ('.' becomes
// the user's decimal separator), and stops at the instrument's terminator or
// when its record is complete. The reply text is left in fromHeidenhain (and
// a second field in fromHeidenhainText); converting it is the driver's work.
//
// Every pass pumps the window events, so STOP can set CancelJob while a
// reader waits; a pass that found no character sleeps a moment instead of
// spinning. A silent instrument keeps a reader waiting until CancelJob is
// set (or its poll limit, for the few readers that have one); a port whose
// line went away sets CancelJob itself.

#include <cstdint>
#include <string>

#include "app/instruments/letter_in_number.h"
#include "platform/serial/serial_port.h"

namespace app {

// Sends on the instrument's port. A port that was never opened (a device
// code without a set-up) takes nothing: the reading then waits for a reply
// that cannot come, as for a silent instrument, until STOP. A lost line of
// an open port raises serial::EPortError.
void SendIfOpen(serial::SerialPort& port, std::string_view text);

// How a reader's polling loop ends besides its terminator. A poll limit of n
// passes of the classic busy loop is kept as the time those passes took
// there, about 10 microseconds each (n / 100 ms): a pass here sleeps when
// nothing came, so counting passes would stretch a 1-second limit to minutes.
struct PollLoop {
    static constexpr std::uint32_t PassesToMs(std::uint32_t passes) { return passes / 100; }
    bool watch_on = true;        // HeidenhON off ends the loop
    std::uint32_t limit_ms = 0;  // 0 for none
};

class THeidenhain6 {
  public:
    explicit THeidenhain6(serial::SerialPort* port = nullptr) : OurTApdComPort(port) {}

    // -1 when Init or Close found no port; ReadComputest then refuses to read.
    std::int32_t Status = 0;
    // The abort flag of the instrument: every reader gives up when it is set.
    bool CancelJob = false;
    // Reader enabled; a reader returns at once with an empty result while it is off.
    bool HeidenhON = true;
    serial::SerialPort* OurTApdComPort;
    // Kept for the designer; nothing uses it.
    std::string HeidenhainInitString;
    std::string fromHeidenhain;
    std::string fromHeidenhainText;

    // Get-character failures since the reader was made: the character is
    // lost and nothing is appended in its place.
    int GetCharFailures() const { return get_char_failures_; }
    // The last line read had a letter dropped between the digits of its
    // number (letter_in_number.h): its text is not the instrument's number.
    bool GarbledNumber() const { return number_watch_.Garbled(); }

    // Opens the port and flushes both its buffers.
    void Init();
    void Close();
    // Waits `milliseconds` on the tick counter, pumping the window events.
    void StopTimeH(std::uint16_t milliseconds);

    // The family of readers, one per instrument protocol.
    void ReadCom0D();
    void ReadComMahr1240();
    void ReadCom();
    void ReadQVX2();
    void ReadComHelios2004();
    void ReadComHelios();
    void ReadQVXHT();
    void ReadQVXHTCont();
    void Read10();
    void ReadBMS();
    void Read13();
    void ReadCentor();
    void Read13NoFlush();
    void ReadMArk10();
    void ReadDigiRock();
    void ReadQVX10();
    void ReadTWIN();
    void Read13L(std::uint16_t minimum);
    void Read13LTTD(std::uint16_t minimum);
    void ReadComIBRi();
    void ReadComIBRi2005();
    void ReadComIBRi2kanal();
    void HeidenhainGetVal(bool no_request);
    void HeidenhainGetVal5(bool no_request);
    void ReadComMUX();
    void ReadComMUX2004();
    void ReadComDMX2();
    void ReadComDMX3();
    void ReadComDMX3SigleValue();
    void ReadComIBRiLoop();
    void ReadAT130();
    void ReadComputest();
    void ReadAT180();
    void ReadAT200();
    void ReadComputestSC();
    void ReadA9000();
    void ReadDigicon();
    void Readmotorcap();
    void ReadDigiconC();
    void ReadDigicon3();
    void ReadDMC();
    void ReadDigiconMark10();
    void ReadMotorCapStop();
    void ReadComMicrotestA();
    void ReadComMicrotestAD();

  private:
    enum class Flush { None, In, Out, Both };
    // How one pass of polling ended.
    enum class Outcome {
        Left,      // the reader was switched off or cancelled as a character came
        Finished,  // the terminator, the record's end, a cancel or the poll limit
    };
    using Loop = PollLoop;
    // Takes one received character: filters, translates, appends. Returns
    // true when this character ends the read at once.
    using Take = bool (*)(THeidenhain6& self, char c, std::string& text);
    // After each pass: has the read reached its end (with the last character read)?
    using Ends = bool (*)(THeidenhain6& self, int last, const std::string& text);

    Outcome Poll(std::string& text, const Loop& loop, Take take, Ends ends);
    // The common single-line read: flush, poll, leave the text in fromHeidenhain.
    void ReadLine(Flush flush, Take take, Ends ends, const Loop& loop = Loop());
    // Flushes, sends the request, waits, and reads a line; again until the
    // line has `length` characters (at least, or exactly).
    void AskUntil(std::string_view request, std::uint16_t wait_ms, std::uint32_t limit_ms,
                  std::size_t length, bool at_least);
    void DoFlush(Flush flush);
    void Send(std::string_view text);
    bool Stopped() const { return !HeidenhON || CancelJob; }

    friend struct LineReaderFilters;

    int get_char_failures_ = 0;
    LetterInNumberWatch number_watch_;
    // Set by ':' in ReadComputest and ReadAT180, cleared when a record is
    // complete; it lives on between calls.
    bool record_started_ = false;
    // Per-read marks: a '-' that arrived (HeidenhainGetVal5), the first '>'
    // or '<' (ReadQVXHTCont), the ';' count (ReadA9000), an immediate end
    // with a prompt (Readmotorcap).
    bool minus_seen_ = false;
    char sign_mark_ = 0;
    int separators_ = 0;
};

}  // namespace app
