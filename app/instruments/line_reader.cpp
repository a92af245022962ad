/*
 * Reads instrument replies character by character from the reader's serial port. Poll runs the
 * window events, passes each ready character through a filter that appends what it accepts, and
 * feeds the letter-in-number watch. It stops on the end test, the time limit, a cancel or a lost
 * line. ReadLine wraps Poll with the early checks, an optional flush, and storing the text in
 * fromHeidenhain. The many Read methods differ in filter, terminator, flush, request sent and how
 * the text is cut afterwards. Some filters and end tests keep marks on the reader that the calling
 * method resets before polling and reads afterwards.
 */
#include "app/instruments/line_reader.h"

#include "app/base/state/helpers.h"
#include "app/base/state/services.h"
#include "app/instruments/cut_forms.h"
#include "platform/rtl/format_settings.h"

namespace app {

namespace {

constexpr char kStx = 0x02;
// Longest wait on the line between two polling passes: the window events
// run at least this often while a reply is awaited.
constexpr std::uint32_t kReplyWaitMs = 5;
constexpr char kEtx = 0x03;

char Separator() {
    return rtl::GlobalFormatSettings().DecimalSeparator;
}

// Compares as unsigned, so bytes above 0x7F fall inside ranges ending at '\xFF'. For example, 0xE9
// lies within '!'..'\xFF' instead of counting as negative.
bool InRange(char c, char low, char high) {
    auto u = static_cast<unsigned char>(c);
    return u >= static_cast<unsigned char>(low) && u <= static_cast<unsigned char>(high);
}

// '.' as the user's decimal separator.
char Point(char c) {
    // Only '.' is rewritten; a ',' passes unchanged unless a filter maps it itself.
    return c == '.' ? Separator() : c;
}

// End tests see the last received character. `last` is -1 before anything arrives, so a silent
// line never matches.
bool EndsCr(THeidenhain6&, int last, const std::string&) {
    return last == '\r';
}
bool EndsLf(THeidenhain6&, int last, const std::string&) {
    return last == '\n';
}

}  // namespace

// The character filters of the readers ("take" steps), each appending what it
// accepts. Friends of the reader where they keep a mark of the current read.
struct LineReaderFilters {
    // From '!' up; '.' as the separator.
    static bool FromBang(THeidenhain6&, char c, std::string& text) {
        if (InRange(c, '!', '\xFF')) text += Point(c);
        return false;
    }
    // '!' to '9'.
    static bool BangToNine(THeidenhain6&, char c, std::string& text) {
        if (InRange(c, '!', '9')) text += Point(c);
        return false;
    }
    // Every character.
    static bool Every(THeidenhain6&, char c, std::string& text) {
        text += Point(c);
        return false;
    }
    // Every character, untranslated: the caller converts the point itself.
    static bool Raw(THeidenhain6&, char c, std::string& text) {
        text += c;
        return false;
    }
    // Drops both decimal marks, so "12.5" is taken as "125".
    static bool Mahr(THeidenhain6&, char c, std::string& text) {
        if (InRange(c, '!', '\xFF') && c != ',' && c != '.') text += c;
        return false;
    }
    // Above 0x1E with blanks as '0'; a '*' marks the reply.
    static bool Qvx(THeidenhain6& self, char c, std::string& text) {
        // Characters below 0x1F are dropped, and a blank becomes '0'. With ',' as the separator, "
        // 1.2" is taken as "01,2".
        if (!InRange(c, '\x1F', '\xFF')) return false;
        // The mark is kept in fromHeidenhainText, which ReadQVX2 and ReadQVX10 set to a blank
        // before reading.
        if (c == '*') self.fromHeidenhainText = "**";
        text += c == ' ' ? '0' : Point(c);
        return false;
    }
    static bool Helios(THeidenhain6&, char c, std::string& text) {
        if (InRange(c, '+', '9') && c != '/') text += Point(c);
        return false;
    }
    static bool EveryCommaToo(THeidenhain6&, char c, std::string& text) {
        text += c == ',' ? Separator() : Point(c);
        return false;
    }
    static bool QvxhtCont(THeidenhain6& self, char c, std::string& text) {
        // Only the first '>' or '<' is kept. ReadQVXHTCont clears the mark before polling and
        // turns a '>' into a leading minus.
        if ((c == '>' || c == '<') && self.sign_mark_ == 0) self.sign_mark_ = c;
        // The range ',' to '9' covers the comma, '-', '.', '/' and the digits.
        if (InRange(c, ',', '9')) text += c == ',' ? Separator() : Point(c);
        return false;
    }
    static bool AboveBlank(THeidenhain6&, char c, std::string& text) {
        if (InRange(c, '!', '\xFF')) text += Point(c);
        return false;
    }
    static bool PlusMinus(THeidenhain6& self, char c, std::string& text) {
        if (!InRange(c, ',', '\xFF')) return false;
        // Each '-' becomes a blank that trimming can remove; HeidenhainGetVal5 then puts a single
        // minus in front.
        if (c == '-') {
            self.minus_seen_ = true;
            text += ' ';
        } else {
            text += Point(c);
        }
        return false;
    }
    static bool A9000(THeidenhain6& self, char c, std::string& text) {
        if (!InRange(c, '\x1F', '\xFF')) return false;
        // Counting the ';' lets ReadA9000 end after the third one, even without an 'E'.
        if (c == ';') ++self.separators_;
        text += Point(c);
        return false;
    }
    static bool Digicon(THeidenhain6&, char c, std::string& text) {
        // A ',' is kept as '#', not as the decimal separator.
        if (InRange(c, '!', '9')) text += c == ',' ? '#' : Point(c);
        return false;
    }
    // Blank to '9', ',' as '#', blank as '0'.
    static bool DigiconC(THeidenhain6&, char c, std::string& text) {
        if (!InRange(c, ' ', '9')) return false;
        text += c == ',' ? '#' : c == ' ' ? '0' : Point(c);
        return false;
    }
    static bool Digicon3(THeidenhain6&, char c, std::string& text) {
        if (InRange(c, ' ', '9')) text += c == ',' ? '#' : Point(c);
        return false;
    }
    static bool Dmc(THeidenhain6&, char c, std::string& text) {
        if (InRange(c, ' ', '9')) text += Point(c);
        return false;
    }
    // The head's prompt '>' or its emergency stop '!' ends the read at once.
    static bool MotorCap(THeidenhain6& self, char c, std::string& text) {
        if (c == '>' || c == '!') {
            self.fromHeidenhainText = c == '>' ? ">" : "!>";
            // The text is replaced by 19 '+' characters. Returning true ends Poll at once, without
            // waiting for the line feed.
            text.assign(19, '+');
            return true;
        }
        return DigiconC(self, c, text);
    }
    // ':' starts a record; before it nothing is taken.
    static bool Computest(THeidenhain6& self, char c, std::string& text) {
        if (c == ':') {
            // Each ':' restarts the record with a single blank in front.
            text = " ";
            self.record_started_ = true;
        } else if (self.record_started_ && InRange(c, ' ', '\xFF')) {
            text += Point(c);
        }
        return false;
    }
    // 'K' begins a record again.
    static bool IbriRecord(THeidenhain6&, char c, std::string& text) {
        // A later 'K' throws away everything collected so far, so the record always begins at its
        // last 'K'.
        if (c == 'K') text.clear();
        if (InRange(c, '!', '\xFF')) text += Point(c);
        return false;
    }
};

using F = LineReaderFilters;

// A closed port is skipped without any error.
void SendIfOpen(serial::SerialPort& port, std::string_view text) {
    if (port.IsOpen()) port.PutString(text);
}

// Without a port the reader only records Status -1, which ReadComputest checks before reading.
void THeidenhain6::Init() {
    if (OurTApdComPort == nullptr) {
        Status = -1;
        return;
    }
    OurTApdComPort->Open();
    OurTApdComPort->FlushInBuffer();
    OurTApdComPort->FlushOutBuffer();
}

void THeidenhain6::Close() {
    if (OurTApdComPort == nullptr) {
        Status = -1;
        return;
    }
    OurTApdComPort->Close();
}

void THeidenhain6::StopTimeH(std::uint16_t milliseconds) {
    Delay(milliseconds);
}

void THeidenhain6::DoFlush(Flush flush) {
    if (OurTApdComPort == nullptr) return;
    if (flush == Flush::In || flush == Flush::Both) OurTApdComPort->FlushInBuffer();
    if (flush == Flush::Out || flush == Flush::Both) OurTApdComPort->FlushOutBuffer();
}

void THeidenhain6::Send(std::string_view text) {
    if (OurTApdComPort != nullptr) SendIfOpen(*OurTApdComPort, text);
}

THeidenhain6::Outcome THeidenhain6::Poll(std::string& text, const Loop& loop, Take take,
                                         Ends ends) {
    int last = -1;  // no character before the first one
    // The watch covers only the characters of this poll.
    number_watch_.Reset();
    rtl::Clock& clock = AppClock();
    const std::uint32_t start = clock.TickCount();
    // With watch_on set, clearing HeidenhON ends the loop as Left. ReadTWIN and ReadAT180 turn the
    // watch off, so only CancelJob stops them.
    while ((!loop.watch_on || HeidenhON) && !CancelJob) {
        AppPump().ProcessMessages();
        bool got = false;
        if (OurTApdComPort != nullptr && OurTApdComPort->CharReady()) {
            // Checked again just before taking a character, because the flags can change while the
            // window events run.
            if ((loop.watch_on && !HeidenhON) || CancelJob) return Outcome::Left;
            try {
                char c = OurTApdComPort->GetChar();
                got = true;
                last = static_cast<unsigned char>(c);
                const std::size_t size_before = text.size();
                const char back_before = text.empty() ? '\0' : text.back();
                const bool ends_now = take(*this, c, text);
                // A character counts as dropped when the filter left both the text's length and
                // its last character as they were.
                const bool dropped =
                    text.size() == size_before && (text.empty() || text.back() == back_before);
                number_watch_.Feed(c, dropped);
                if (ends_now) return Outcome::Finished;
            } catch (const rtl::Exception&) {
                // The character is lost; taking the previous one again would
                // put a character into the reply that the instrument never sent.
                ++get_char_failures_;
            }
        }
        // The end test is checked after the filter has run, so a terminator the filter accepts
        // stays in the text. A limit_ms of 0 means no time limit; otherwise the limit also ends a
        // line that stays silent.
        if (CancelJob || ends(*this, last, text) ||
            (loop.limit_ms != 0 && clock.TickCount() - start >= loop.limit_ms)) {
            return Outcome::Finished;
        }
        // A line that went away sends nothing more: the instrument is ended
        // as by STOP, and the driver reports the loss.
        if (!got && OurTApdComPort != nullptr && OurTApdComPort->LineLost()) {
            CancelJob = true;
            return Outcome::Finished;
        }
        // Woken by the reply's first byte; a port that cannot wait on its
        // line sleeps a moment instead.
        if (!got && (OurTApdComPort == nullptr || !OurTApdComPort->WaitForData(kReplyWaitMs)))
            AppSleeper().Sleep(1);
    }
    // Left means the reader was switched off or cancelled while waiting; the text keeps what had
    // been taken.
    return Outcome::Left;
}

void THeidenhain6::ReadLine(Flush flush, Take take, Ends ends, const Loop& loop) {
    // Cleared first, so an early return leaves no stale reply.
    fromHeidenhain.clear();
    if ((loop.watch_on && !HeidenhON) || CancelJob) return;
    DoFlush(flush);
    std::string text;
    // The outcome is ignored: a partial text still becomes the reply.
    Poll(text, loop, take, ends);
    fromHeidenhain = text;
}

void THeidenhain6::ReadCom0D() {
    ReadLine(Flush::Out, F::FromBang, EndsCr);
}

void THeidenhain6::ReadComMahr1240() {
    ReadLine(Flush::Out, F::Mahr, EndsCr);
}

void THeidenhain6::ReadCom() {
    // Reads again while fewer than 6 characters came back; each pass flushes both buffers again.
    do {
        ReadLine(Flush::Both, F::FromBang, EndsLf);
    } while (fromHeidenhain.size() < 6 && !CancelJob && HeidenhON);
}

void THeidenhain6::ReadQVX2() {
    fromHeidenhainText = " ";
    ReadLine(Flush::None, F::Qvx, EndsCr);
}

void THeidenhain6::ReadComHelios2004() {
    ReadLine(Flush::None, F::BangToNine, EndsCr);
}

void THeidenhain6::ReadComHelios() {
    // The limit is 100000 polling passes, converted to milliseconds.
    ReadLine(Flush::None, F::Helios, EndsCr, {.limit_ms = PollLoop::PassesToMs(100000)});
}

void THeidenhain6::ReadQVXHT() {
    ReadLine(Flush::Both, F::EveryCommaToo, EndsCr);
}

void THeidenhain6::ReadQVXHTCont() {
    fromHeidenhain.clear();
    if (Stopped()) return;
    Send("val?\r");
    StopTimeH(40);
    // A first line, up to LF, is read and thrown away; the value comes from the line after it, up
    // to CR.
    Read10();
    fromHeidenhain.clear();
    if (Stopped()) return;
    sign_mark_ = 0;
    std::string text;
    Poll(text, {}, F::QvxhtCont, EndsCr);
    // A '>' mark becomes a leading minus; a '<' leaves the value as it is.
    fromHeidenhain = sign_mark_ == '>' ? "-" + text : text;
    if (!CancelJob) DoFlush(Flush::In);
}

void THeidenhain6::Read10() {
    ReadLine(Flush::None, F::BangToNine, EndsLf);
}

void THeidenhain6::ReadBMS() {
    ReadLine(Flush::None, F::Every, EndsLf);
    std::size_t colon = fromHeidenhain.find(':');
    // Without a ':' the field is counted from position 0, as the position
    // search gives 0 for a missing character.
    int pos = colon == std::string::npos ? 0 : static_cast<int>(colon) + 1;
    // Takes 6 characters starting four positions after the field's start.
    fromHeidenhain = CopyText(fromHeidenhain, pos + 4, 6);
}

void THeidenhain6::Read13() {
    ReadLine(Flush::Both, F::BangToNine, EndsCr);
}

void THeidenhain6::ReadCentor() {
    // A tab ends this reply, and Every keeps the tab in the text.
    ReadLine(Flush::In, F::Every,
             [](THeidenhain6&, int last, const std::string&) { return last == '\t'; });
}

void THeidenhain6::Read13NoFlush() {
    ReadLine(Flush::None, F::BangToNine, EndsCr);
}

void THeidenhain6::ReadMArk10() {
    Read13NoFlush();
}

void THeidenhain6::ReadDigiRock() {
    if (Stopped()) {
        fromHeidenhain.clear();
        return;
    }
    // Four lines are read and overwritten, with 60 ms pauses, before the line that is kept.
    for (int i = 0; i < 4; ++i) {
        Read13NoFlush();
        StopTimeH(60);
    }
    ReadLine(Flush::None, F::Every, EndsCr);
}

void THeidenhain6::ReadQVX10() {
    fromHeidenhainText = " ";
    ReadLine(Flush::None, F::Qvx, EndsLf);
}

void THeidenhain6::ReadTWIN() {
    // Reads even with HeidenhON off; only CancelJob stops it.
    ReadLine(Flush::Both, F::Every, EndsCr, {.watch_on = false});
}

void THeidenhain6::Read13L(std::uint16_t minimum) {
    do {
        ReadLine(Flush::Both, F::BangToNine, EndsCr);
    } while (fromHeidenhain.size() <= minimum && !Stopped());
}

void THeidenhain6::Read13LTTD(std::uint16_t minimum) {
    do {
        fromHeidenhain.clear();
        if (Stopped()) return;
        DoFlush(Flush::Both);
        // A bare CR is sent as the request on each pass.
        Send("\r");
        std::string text;
        Poll(text, {}, F::BangToNine, EndsCr);
        fromHeidenhain = text;
    } while (fromHeidenhain.size() <= minimum && !Stopped());
}

void THeidenhain6::ReadComIBRi() {
    if (!HeidenhON) {
        fromHeidenhain.clear();
        return;
    }
    // The record is collected in fromHeidenhain itself, on top of what a
    // previous read left there.
    Poll(fromHeidenhain, {}, F::IbriRecord, [](THeidenhain6&, int, const std::string& text) {
        // Ends once the record starts with 'K' and holds more than 12 characters.
        return !text.empty() && text[0] == 'K' && text.size() > 12;
    });
    if (CancelJob) {
        // A cancelled read reports the text "999" instead of a cut record.
        fromHeidenhain = "999";
        return;
    }
    fromHeidenhain = CopyText(fromHeidenhain, 5, 12);
}

void THeidenhain6::ReadComIBRi2005() {
    if (Stopped()) {
        fromHeidenhain.clear();
        return;
    }
    // The text left by the previous read is put in front of the new line before the cut.
    std::string previous = fromHeidenhain;
    ReadLine(Flush::None, F::FromBang, EndsCr);
    fromHeidenhain = CopyText(previous + fromHeidenhain, 4, 9);
}

void THeidenhain6::ReadComIBRi2kanal() {
    fromHeidenhain.clear();
    if (Stopped()) return;
    DoFlush(Flush::Both);
    std::string record;
    Poll(record, {}, F::IbriRecord, [](THeidenhain6&, int, const std::string& text) {
        return !text.empty() && text[0] == 'K' && text.size() > 24;
    });
    // Two fields of one record: the value, and a second field in fromHeidenhainText.
    fromHeidenhain = CopyText(record, 5, 9);
    fromHeidenhainText = CopyText(record, 17, 9);
}

void THeidenhain6::HeidenhainGetVal(bool no_request) {
    fromHeidenhain.clear();
    if (Stopped()) return;
    DoFlush(Flush::Both);
    if (!no_request) {
        // STX asks for a value, then 50 ms pass before reading.
        Send(std::string(1, kStx));
        StopTimeH(50);
    }
    do {
        // Lines shorter than 6 characters are read again without sending another request.
        ReadLine(Flush::None, F::FromBang, EndsLf);
    } while (fromHeidenhain.size() < 6 && !Stopped());
}

void THeidenhain6::HeidenhainGetVal5(bool no_request) {
    fromHeidenhain.clear();
    if (Stopped()) return;
    if (!no_request) {
        Send(std::string(1, kStx));
        StopTimeH(50);
    }
    minus_seen_ = false;
    // The mark is cleared just before, because the filter only ever sets it.
    ReadLine(Flush::None, F::PlusMinus, EndsLf);
    std::string value = TrimText(fromHeidenhain);
    fromHeidenhain = minus_seen_ ? "-" + value : value;
}

// Sends the request and reads up to CR until the reply is exactly `length` characters long, or
// longer when at_least is set; any other length asks again. A timeout only ends one attempt with a
// short reply. Leaving the poll, or a stopped reader, returns with an empty reply.
void THeidenhain6::AskUntil(std::string_view request, std::uint16_t wait_ms, std::uint32_t limit_ms,
                            std::size_t length, bool at_least) {
    for (;;) {
        fromHeidenhain.clear();
        if (Stopped()) return;
        DoFlush(Flush::Both);
        Send(request);
        if (wait_ms != 0) StopTimeH(wait_ms);
        std::string text;
        if (Poll(text, {.limit_ms = limit_ms}, F::FromBang, EndsCr) == Outcome::Left) return;
        if (text.size() == length || (at_least && text.size() > length)) {
            fromHeidenhain = text;
            return;
        }
    }
}

void THeidenhain6::ReadComMUX() {
    AskUntil("A\r", 100, PollLoop::PassesToMs(1000), 12, false);
}

void THeidenhain6::ReadComMUX2004() {
    // With limit_ms 0, each attempt waits for the CR with no time limit.
    AskUntil("A\r", 100, 0, 12, false);
}

void THeidenhain6::ReadComDMX2() {
    AskUntil("1\r", 10, PollLoop::PassesToMs(1000000), 12, false);
}

void THeidenhain6::ReadComDMX3() {
    fromHeidenhain.clear();
    if (Stopped()) return;
    // Unlike ReadComDMX2, this sends one request and keeps whatever line comes back, with no
    // length check.
    Send("1\r");
    StopTimeH(10);
    ReadLine(Flush::None, F::FromBang, EndsCr);
}

void THeidenhain6::ReadComDMX3SigleValue() {
    ReadLine(Flush::None, F::FromBang, EndsCr);
}

void THeidenhain6::ReadComIBRiLoop() {
    AskUntil("DAS 1\r", 0, PollLoop::PassesToMs(1000000), 13, true);
}

void THeidenhain6::ReadAT130() {
    ReadLine(Flush::Both, F::AboveBlank,
             [](THeidenhain6&, int last, const std::string&) { return last == kEtx; });
}

void THeidenhain6::ReadComputest() {
    fromHeidenhain.clear();
    if (Status == -1 || Stopped()) return;
    std::string record;
    // Ends when a record has begun and holds more than 14 characters. The start mark is cleared so
    // the next read waits for a new ':'.
    Poll(record, {}, F::Computest, [](THeidenhain6& self, int, const std::string& text) {
        if (!self.record_started_ || text.size() <= 14) return false;
        self.record_started_ = false;
        return true;
    });
    fromHeidenhain = CopyText(record, 1, 9);
    fromHeidenhainText = CopyText(record, 10, 6);
}

void THeidenhain6::ReadAT180() {
    fromHeidenhain.clear();
    if (CancelJob) return;
    std::string record;
    // Same record reading as ReadComputest, but it runs with HeidenhON off, and the two fields
    // come in the other order with other widths.
    Poll(record, {.watch_on = false}, F::Computest,
         [](THeidenhain6& self, int, const std::string& text) {
             if (!self.record_started_ || text.size() <= 14) return false;
             self.record_started_ = false;
             return true;
         });
    fromHeidenhainText = CopyText(record, 1, 9);
    fromHeidenhain = CopyText(record, 10, 5);
}

void THeidenhain6::ReadAT200() {
    std::string line;
    do {
        fromHeidenhain.clear();
        if (Stopped()) return;
        line.clear();
        Poll(line, {}, F::Raw, EndsCr);
    } while (!(line.size() >= 64 && line[5] == ':') && !Stopped());
    if (CancelJob) {
        // On cancel, the raw line is handed back without being cut.
        fromHeidenhain = line;
        return;
    }
    fromHeidenhainText = CopyText(line, 19, 9);
    // The Raw filter keeps '.', so the cut field has its point turned into the separator here.
    fromHeidenhain = TrimText(PointToSeparator4(CopyText(line, 8, 11), Separator()));
}

void THeidenhain6::ReadComputestSC() {
    ReadLine(Flush::None, F::Raw, EndsCr);
    if (CancelJob) return;
    fromHeidenhain = TrimText(PointToSeparator4(CopyText(fromHeidenhain, 8, 10), Separator()));
}

void THeidenhain6::ReadA9000() {
    fromHeidenhainText.clear();
    separators_ = 0;
    ReadLine(Flush::None, F::A9000, [](THeidenhain6& self, int last, const std::string&) {
        // Ends on an 'E' or on the third ';', whichever comes first.
        return last == 'E' || self.separators_ >= 3;
    });
}

void THeidenhain6::ReadDigicon() {
    ReadLine(Flush::Both, F::Digicon, EndsCr);
}

void THeidenhain6::Readmotorcap() {
    fromHeidenhainText.clear();
    ReadLine(Flush::None, F::MotorCap, EndsLf);
}

void THeidenhain6::ReadDigiconC() {
    // The flush comes before the reader looks whether it may read.
    DoFlush(Flush::Both);
    fromHeidenhainText.clear();
    ReadLine(Flush::None, F::DigiconC, EndsCr);
}

void THeidenhain6::ReadDigicon3() {
    ReadLine(Flush::None, F::Digicon3, EndsCr);
}

void THeidenhain6::ReadDMC() {
    ReadLine(Flush::None, F::Dmc, EndsCr);
}

void THeidenhain6::ReadDigiconMark10() {
    fromHeidenhainText.clear();
    ReadLine(Flush::None, F::DigiconC, EndsCr);
}

void THeidenhain6::ReadMotorCapStop() {
    // Raw read up to the head's '>' prompt, which stays in the text.
    ReadLine(Flush::None, F::Raw,
             [](THeidenhain6&, int last, const std::string&) { return last == '>'; });
}

void THeidenhain6::ReadComMicrotestA() {
    ReadLine(Flush::Both, F::Every,
             [](THeidenhain6&, int last, const std::string&) { return last == 'a'; });
}

void THeidenhain6::ReadComMicrotestAD() {
    // The ending letter stays in the text, because Every takes it before the end test sees it.
    ReadLine(Flush::Both, F::Every, [](THeidenhain6&, int last, const std::string&) {
        return last == 'd' || last == 'i';
    });
}

}  // namespace app
