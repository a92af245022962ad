/*
 * Tests the trigger, buffering and logging behaviour shared by serial ports, using FakeSerialPort.
 * The tests feed it bytes directly and run it one round at a time with ProcessCommunications.
 * EventLog records the avail and data callbacks in the order the port fires them, so each test can
 * compare that order with a fixed list. The fixture opens the port on the fake clock that
 * FakeServices owns. The remaining tests check the log and trace file limits, the COM-number to
 * device-path mapping and the framing text.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/visible_bytes.h"
#include "platform/serial/port_path.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/temp_dir.h"
#include "tests/support/serial/fake_serial_port.h"

namespace serial {
namespace {

using testing_support::FakeSerialPort;
using testing_support::FakeServices;

// Records the trigger events as "avail 5: 12.5<CR>" (the characters the
// handler took) and "data 1", the way the instrument driver's handlers see them.
struct EventLog {
    // With take false, the handler leaves every character in the buffer, so its count shows how
    // much is still pending rather than what arrived this round.
    explicit EventLog(SerialPort& port, bool take = true) {
        port.SetOnTriggerAvail([&port, this, take](int count) {
            std::string taken;
            for (int i = 0; take && i < count && port.CharReady(); ++i) taken += port.GetChar();
            // VisibleBytes prints control characters as <CR> and <LF>, which is why the expected
            // strings use those forms.
            events.push_back("avail " + std::to_string(count) + ": " + rtl::VisibleBytes(taken));
        });
        port.SetOnTriggerData(
            [this](TriggerHandle handle) { events.push_back("data " + std::to_string(handle)); });
    }
    // Returns the events and clears them, so each check sees only what happened since the previous
    // Take.
    std::vector<std::string> Take() { return std::exchange(events, {}); }
    std::vector<std::string> events;
};

class SerialPortTriggers : public ::testing::Test {
  protected:
    // Opening here means every test starts on an open line.
    SerialPortTriggers() : port(services.clock) { port.Open(); }
    // services is declared before port so it is built first, because port's constructor takes
    // services.clock.
    FakeServices services;
    FakeSerialPort port;
};

TEST_F(SerialPortTriggers, ALineGoesOutBeforeTheCharactersBehindIt) {
    EventLog log(port);
    TriggerHandle cr = port.AddDataTrigger("\r", false);
    port.Feed("12.5\r13");

    // One round delivers everything up to and including the terminator: avail 5 covers "12.5\r",
    // then the data event follows. The trailing "13" is held back.
    port.ProcessCommunications();
    EXPECT_EQ(log.Take(),
              (std::vector<std::string>{"avail 5: 12.5<CR>", "data " + std::to_string(cr)}));
    // The start of the next line waits for the next round.
    port.ProcessCommunications();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"avail 2: 13"}));
    port.ProcessCommunications();
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(SerialPortTriggers, SeveralLinesInOneRoundEachGoOutInOrder) {
    EventLog log(port);
    port.AddDataTrigger("\n", false);
    port.Feed("a\nbb\nccc");
    // Every complete line in a round gets its own avail and data pair. The unterminated "ccc"
    // stays pending until the "\n" fed next joins it as avail 4.
    port.ProcessCommunications();
    EXPECT_EQ(log.Take(),
              (std::vector<std::string>{"avail 2: a<LF>", "data 1", "avail 3: bb<LF>", "data 1"}));
    port.Feed("\n");
    port.ProcessCommunications();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"avail 4: ccc<LF>", "data 1"}));
}

TEST_F(SerialPortTriggers, TerminatorSplitOverTwoReadsAndCaseOfTheTrigger) {
    EventLog log(port);
    TriggerHandle crlf = port.AddDataTrigger("\r\n", false);
    TriggerHandle ok = port.AddDataTrigger("ok", true);
    port.Feed("7\r");
    port.ProcessCommunications();
    // Only "\r" of the two-byte "\r\n" trigger has arrived, so the characters go out without a
    // data event.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"avail 2: 7<CR>"}));
    port.Feed("\nsay OK");
    port.ProcessCommunications();
    // The lone "\n" completes the CRLF trigger. The true argument lets "ok" match the "OK" that
    // follows.
    EXPECT_EQ(log.Take(),
              (std::vector<std::string>{"avail 1: <LF>", "data " + std::to_string(crlf),
                                        "avail 6: say OK", "data " + std::to_string(ok)}));
}

TEST_F(SerialPortTriggers, TwoTriggersOnOneCharacterBothReport) {
    EventLog log(port);
    TriggerHandle first = port.AddDataTrigger(">", false);
    TriggerHandle second = port.AddDataTrigger(">", false);
    port.Feed("ok>");
    port.ProcessCommunications();
    // Both triggers on ">" report, in the order they were added. After RemoveTrigger, only the
    // second one fires.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"avail 3: ok>", "data " + std::to_string(first),
                                                    "data " + std::to_string(second)}));
    port.RemoveTrigger(first);
    port.Feed(">");
    port.ProcessCommunications();
    EXPECT_EQ(log.Take(),
              (std::vector<std::string>{"avail 1: >", "data " + std::to_string(second)}));
}

TEST_F(SerialPortTriggers, CharactersAHandlerLeftAreCountedAgainAndReadersStillGetThem) {
    EventLog log(port, /*take=*/false);
    port.AddDataTrigger("\r", false);
    port.Feed("1\r");
    port.ProcessCommunications();
    port.Feed("22\r");
    port.ProcessCommunications();
    // The second count is 5: the 2 bytes the handler left from "1\r" plus the 3 new bytes of
    // "22\r".
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"avail 2: ", "data 1", "avail 5: ", "data 1"}));
    std::string read;
    while (port.CharReady()) read += port.GetChar();
    EXPECT_EQ(read, "1\r22\r");
}

TEST_F(SerialPortTriggers, FlushAndCloseDropWhatWasWaiting) {
    EventLog log(port);
    port.AddDataTrigger("\r", false);
    port.Feed("old\r");
    // The flush discards "old\r" before any round runs, so no event ever reports it.
    port.FlushInBuffer();
    port.ProcessCommunications();
    EXPECT_TRUE(log.Take().empty());
    EXPECT_FALSE(port.CharReady());

    port.Feed("x");
    // Close also drops the pending "x" and clears the armed triggers.
    port.Close();
    EXPECT_FALSE(port.CharReady());
    EXPECT_THROW(port.GetChar(), EPortError);
    EXPECT_THROW(port.PutString("?"), EPortError);
    // The triggers belonged to the open line.
    EXPECT_TRUE(port.ArmedTriggers().empty());
}

TEST_F(SerialPortTriggers, AWaitForDataDeliversWhatCameOrLeavesTheWaitToTheCaller) {
    EventLog log(port);
    port.AddDataTrigger("\r", false);
    port.Feed("1\r");
    // Pending bytes are delivered during the wait, events included, and the wait returns true.
    EXPECT_TRUE(port.WaitForData(5));
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"avail 2: 1<CR>", "data 1"}));
    // The fake cannot wait on a line: with nothing new it says so at once.
    EXPECT_FALSE(port.WaitForData(5));
    port.Close();
    EXPECT_FALSE(port.WaitForData(5));
}

TEST_F(SerialPortTriggers, TheStreamPositionOfTheLastInputFlush) {
    port.Feed("12\r");
    EXPECT_EQ(port.ReceivedCount(), 3u);
    EXPECT_EQ(port.InputFlushedTo(), 0u);
    port.FlushInBuffer();
    // The flush position follows the received count: 3 bytes in, so the flush marks 3. After one
    // more byte, Close flushes up to 4.
    EXPECT_EQ(port.InputFlushedTo(), 3u);
    port.Feed("4");
    EXPECT_TRUE(port.CharReady());
    port.Close();
    EXPECT_EQ(port.InputFlushedTo(), 4u);
}

TEST_F(SerialPortTriggers, AStreamNobodyReadsKeepsOnlyTheNewestBytes) {
    std::string block(SerialPortBase::kInputCapacity, 'a');
    port.Feed(block);
    port.Feed("tail");
    EXPECT_TRUE(port.CharReady());
    // The buffer already holds kInputCapacity bytes, so the 4 bytes of "tail" push out the 4
    // oldest. They are counted as overrun, and the buffer stays exactly full.
    EXPECT_EQ(port.OverrunBytes(), 4u);
    std::string read;
    while (port.CharReady()) read += port.GetChar();
    EXPECT_EQ(read.size(), SerialPortBase::kInputCapacity);
    EXPECT_EQ(read.substr(read.size() - 4), "tail");
}

TEST_F(SerialPortTriggers, ReplyArrivesWhenTheClockHasMoved) {
    port.RespondTo("A\r", {"1\r", "2\r"}, 100);
    port.PutString("A\r");
    EXPECT_FALSE(port.CharReady());
    // The reply is due 100 fake milliseconds after the write, so 99 is not enough.
    services.sleeper.Sleep(99);
    EXPECT_FALSE(port.CharReady());
    services.sleeper.Sleep(1);
    EXPECT_EQ(port.GetChar(), '1');
    port.PutString("A\r");
    port.PutString("A\r");
    services.sleeper.Sleep(100);
    std::string read;
    while (port.CharReady()) read += port.GetChar();
    // The first reply "1\r" leaves its "\r" after the one character read. Both later writes get
    // "2\r" because replies past the last one repeat it.
    EXPECT_EQ(read, "\r2\r2\r");  // the last reply repeats
}

TEST(SerialPortLog, LogAndTraceFilesStopAtTheirLimit) {
    testing_support::TempDir dir;
    FakeServices services;
    FakeSerialPort port(services.clock);
    port.SetPortName("/dev/ttyS6");
    port.SetLogFile(dir.File("Taster1.LOG"), 40);
    port.SetTraceFile(dir.File("dodereTRC.TXT"), 1000);
    port.SetLogging(true);
    port.SetTracing(true);
    port.Open();
    port.PutString("DAS 1\r");
    port.Feed("+12.5\r");
    while (port.CharReady()) port.GetChar();
    port.PutString("more than the log can take\r");
    port.SetLogging(false);
    port.SetTracing(false);

    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    EXPECT_EQ(read(dir.File("Taster1.LOG")), "Open /dev/ttyS6 9600 8N1\nOut: DAS 1<CR>\n");
    EXPECT_EQ(read(dir.File("dodereTRC.TXT")),
              "O DAS 1<CR>\nI +12.5<CR>\nO more than the log can take<CR>\n");
}

TEST(ComPortPath, NumbersOverridesAndKeys) {
    PortOverrides overrides{{7, "/dev/pts/4"}, {3, ""}};
    EXPECT_EQ(ComPortPath(1), "/dev/ttyS0");
    EXPECT_EQ(ComPortPath(7), "/dev/ttyS6");
    // COM n maps to /dev/ttyS(n-1) unless an override is given. An empty override is ignored, and
    // numbers of 0 or below give an empty path.
    EXPECT_EQ(ComPortPath(7, overrides), "/dev/pts/4");
    EXPECT_EQ(ComPortPath(3, overrides), "/dev/ttyS2");  // an empty override is none
    EXPECT_EQ(ComPortPath(0), "");
    EXPECT_EQ(ComPortPath(-2), "");
    EXPECT_EQ(ComPortKey(12), "COM12");
    EXPECT_EQ(ComPortNumber("COM12"), 12);
    // The prefix match ignores case. Anything that is not all digits after "COM", or a number too
    // large, gives 0.
    EXPECT_EQ(ComPortNumber("com3"), 3);
    EXPECT_EQ(ComPortNumber("COM"), 0);
    EXPECT_EQ(ComPortNumber("COM1x"), 0);
    EXPECT_EQ(ComPortNumber("LPT1"), 0);
    EXPECT_EQ(ComPortNumber("COM99999999"), 0);
}

TEST(Framing, Text) {
    // The text is data bits, a parity letter and stop bits; the baud rate does not appear.
    EXPECT_EQ((Framing{9600, 8, Parity::None, 1}).ToString(), "8N1");
    EXPECT_EQ((Framing{9600, 7, Parity::Even, 2}).ToString(), "7E2");
    EXPECT_EQ((Framing{9600, 7, Parity::Odd, 1}).ToString(), "7O1");
}

}  // namespace
}  // namespace serial
