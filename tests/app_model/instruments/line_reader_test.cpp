// The serial line reader: every member's filter, terminator, request and
// cut, its restarts, and how a silent or failing line ends.

#include "app/instruments/line_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/base/state/services.h"
#include "platform/rtl/format_settings.h"
#include "tests/app_model/instruments/driver_fixture.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/serial/fake_serial_port.h"

namespace instruments_test {
namespace {

using app::THeidenhain6;

// One reader on one fake port, German decimal comma in force.
struct ReaderBench {
    // Members are built in declaration order: port is built from fakes.clock and reader from
    // &port, so both must stay declared after what they use.
    ReaderBench()
        : format(rtl::FormatSettings::German()), services({&fakes.clock, &fakes.sleeper, &pump}) {
        // Only slot 0 is filled; ProcessMessages skips the null second slot, so each pump pass
        // serves just this port.
        pump.ports[0] = &port;
        port.Open();
    }
    testing_support::FakeServices fakes;
    PortPump pump;
    rtl::ScopedFormatSettings format;
    app::ScopedServices services;
    testing_support::FakeSerialPort port{fakes.clock};
    THeidenhain6 reader{&port};
};

// One reader call and what it must leave: result is compared with fromHeidenhain and text2, when
// set, with fromHeidenhainText.
struct ReaderCase {
    const char* name;
    std::function<void(THeidenhain6&)> read;
    std::vector<std::string> chunks;  // arrive 1, 51, 101 ... ms after the start
    const char* result;
    const char* text2 = nullptr;  // nullptr: not looked at
    const char* before = "";      // fromHeidenhain left by an earlier read
};

// Expands to two initializers, the member's name as text and a lambda calling it with no
// arguments, so one macro fills both name and read; members that take an argument are written out
// by hand.
#define MEMBER(m) #m, [](THeidenhain6 & r) { r.m(); }

// Each row runs on its own bench, so no reply, text or port record carries into the next row. The
// German settings show in the results: a point in the reply comes back as a comma, so "+1.5" read
// by ReadCom0D becomes "+1,5".
TEST(LineReader, EveryMemberFiltersAndEndsItsReply) {
    const std::vector<ReaderCase> cases = {
        {MEMBER(ReadCom0D), {"\x01 +1.5\r"}, "+1,5"},
        {MEMBER(ReadComMahr1240), {"+1.5,0\r"}, "+150"},
        {MEMBER(ReadCom), {"12.34\n", "123.45\n"}, "123,45"},
        {MEMBER(ReadQVX2), {"A 1.5*\r"}, "A01,5*", "**"},
        {MEMBER(ReadQVX2), {"A 1.5\r"}, "A01,5", " "},
        {MEMBER(ReadComHelios2004), {"ab+1.5\r"}, "+1,5"},
        {MEMBER(ReadComHelios), {"+1/2.5\r"}, "+12,5"},
        {MEMBER(ReadQVXHT), {"1,5 x\r"}, "1,5 x\r"},
        {MEMBER(ReadQVXHTCont), {"junk\n>12.5\r"}, "-12,5"},
        {MEMBER(ReadQVXHTCont), {"junk\n<12.5>\r"}, "12,5"},
        {MEMBER(Read10), {"1.5\n"}, "1,5"},
        {MEMBER(ReadBMS), {"ID:xxx123456\n"}, "123456"},
        {MEMBER(Read13), {"1.5 x\r"}, "1,5"},
        {MEMBER(ReadCentor), {"1.5\t"}, "1,5\t"},
        {MEMBER(Read13NoFlush), {"-2.5\r"}, "-2,5"},
        {MEMBER(ReadMArk10), {"-2.5\r"}, "-2,5"},
        {MEMBER(ReadDigiRock), {"1\r2\r3\r4\r5.5 \r"}, "5,5 \r"},
        {MEMBER(ReadQVX10), {"1.5*\n"}, "1,5*", "**"},
        {MEMBER(ReadTWIN), {"1.5\r"}, "1,5\r"},
        {"Read13L", [](THeidenhain6& r) { r.Read13L(5); }, {"12345\r", "123456\r"}, "123456"},
        {"ReadComIBRi",
         [](THeidenhain6& r) { r.ReadComIBRi(); },
         {"xK1234.5678901"},
         "4,5678901",
         nullptr,
         "junk"},
        {MEMBER(ReadComIBRi2005), {"1.25\r"}, "DE1,25", nullptr, "ABCDE"},
        {MEMBER(ReadComIBRi2kanal), {"xxK123+0012.345XYZ-0098.765"}, "+0012,345", "-0098,765"},
        {"HeidenhainGetVal5",
         [](THeidenhain6& r) { r.HeidenhainGetVal5(true); },
         {"- 12.5\n"},
         "-12,5"},
        {"HeidenhainGetVal5",
         [](THeidenhain6& r) { r.HeidenhainGetVal5(true); },
         {" 12.5\n"},
         "12,5"},
        {MEMBER(ReadComDMX3SigleValue), {"1.5\r"}, "1,5"},
        {MEMBER(ReadAT130), {"\x02 1.5\x03"}, "1,5"},
        {MEMBER(ReadComputest), {"xx:12345678901234\r"}, " 12345678", "901234"},
        {MEMBER(ReadAT180), {"xx:12345678901234\r"}, "90123", " 12345678"},
        {MEMBER(ReadAT200),
         {"short line\r", "ABCDE:X 12.345678 TEXT2-XYZ" + std::string(40, '.') + "\r"},
         "12,3456",
         "TEXT2-XYZ"},
        {MEMBER(ReadComputestSC), {"ABCDEFG 3.1415926 rest\r"}, "3,1415"},
        {MEMBER(ReadA9000), {"1.0;2.0;3.0;4.0E"}, "1,0;2,0;3,0;", ""},
        {MEMBER(ReadA9000), {"1.0;2.0E;"}, "1,0;2,0E", ""},
        {MEMBER(ReadDigicon), {"1,5.2\r"}, "1#5,2"},
        {MEMBER(Readmotorcap), {"1.5, 2\n"}, "1,5#02", ""},
        {MEMBER(Readmotorcap), {">1.5\n"}, "+++++++++++++++++++", ">"},
        {MEMBER(Readmotorcap), {"12!"}, "+++++++++++++++++++", "!>"},
        {MEMBER(ReadDigiconC), {"1,5 2\r"}, "1#502", ""},
        {MEMBER(ReadDigicon3), {"1,5 2\r"}, "1#5 2"},
        {MEMBER(ReadDMC), {"1.5 x\r"}, "1,5 "},
        {MEMBER(ReadDigiconMark10), {"1 2\r"}, "102", ""},
        {MEMBER(ReadMotorCapStop), {"ok 1.5>"}, "ok 1.5>"},
        {MEMBER(ReadComMicrotestA), {"1.5a"}, "1,5a"},
        {MEMBER(ReadComMicrotestAD), {"1.5i"}, "1,5i"},
        {MEMBER(ReadComMicrotestAD), {"2.5d"}, "2,5d"},
        // A terminator before any accepted character gives an empty reply.
        {MEMBER(Read13), {"\r1.5\r"}, ""},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderBench bench;
        bench.reader.fromHeidenhain = c.before;
        // A row that checks text2 proves the reader overwrote this value.
        bench.reader.fromHeidenhainText = "old";
        std::uint32_t at = 1;
        for (const std::string& chunk : c.chunks) {
            bench.port.Feed(chunk, at);
            at += 50;
        }
        // The reader waits on the fake clock, and the pump's passes deliver each chunk once its
        // time is reached.
        c.read(bench.reader);
        EXPECT_EQ(bench.reader.fromHeidenhain, c.result);
        if (c.text2 != nullptr) {
            EXPECT_EQ(bench.reader.fromHeidenhainText, c.text2);
        }
    }
}

// Each time the request is written, the port answers with its next reply, so Written() holds one
// copy of the request per attempt. In the ReadComMUX row the 11-character first reply brings a
// second A-CR and the 12-character one is kept; ReadComMUX2004 likewise turns down a 13-character
// reply.
TEST(LineReader, RequestsGoOutAndShortRepliesBringANewRequest) {
    // The written field is the whole text sent to the port during the call, first requests and
    // repeats together.
    struct Case {
        const char* name;
        std::function<void(THeidenhain6&)> read;
        std::string request;
        std::vector<std::string> replies;
        const char* result;
        const char* written;
    };
    const std::vector<Case> cases = {
        {MEMBER(ReadComMUX), "A\r", {"12345678901\r", "123456789012\r"}, "123456789012", "A\rA\r"},
        {MEMBER(ReadComMUX2004),
         "A\r",
         {"1234567890123\r", "123456789012\r"},
         "123456789012",
         "A\rA\r"},
        {MEMBER(ReadComDMX2), "1\r", {"1\r", "123456789012\r"}, "123456789012", "1\r1\r"},
        {MEMBER(ReadComDMX3), "1\r", {"1.5\r"}, "1,5", "1\r"},
        {MEMBER(ReadComIBRiLoop),
         "DAS 1\r",
         {"123456789012\r", "1234567890123\r"},
         "1234567890123",
         "DAS 1\rDAS 1\r"},
        {"Read13LTTD",
         [](THeidenhain6& r) { r.Read13LTTD(3); },
         "\r",
         {"123\r", "1234\r"},
         "1234",
         "\r\r"},
        {"HeidenhainGetVal",
         [](THeidenhain6& r) { r.HeidenhainGetVal(false); },
         "\x02",
         {"12.3\n123.45\n"},
         "123,45",
         "\x02"},
        {"HeidenhainGetVal5",
         [](THeidenhain6& r) { r.HeidenhainGetVal5(false); },
         "\x02",
         {"5.5\n"},
         "5,5",
         "\x02"},
        {MEMBER(ReadQVXHTCont), "val?\r", {"x\n12.5\r"}, "12,5", "val?\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderBench bench;
        bench.port.RespondTo(c.request, c.replies, 5);
        c.read(bench.reader);
        EXPECT_EQ(bench.reader.fromHeidenhain, c.result);
        EXPECT_EQ(bench.port.Written(), c.written);
    }
}

// With HeidenhON false, every listed reader must clear fromHeidenhain, use no fake time and write
// nothing, even though a full line is already waiting. ReadAT180 is not in the list; the last test
// has it read while switched off.
TEST(LineReader, SwitchedOffEveryReaderReturnsAtOnceWithNothing) {
    const std::vector<std::pair<const char*, std::function<void(THeidenhain6&)>>> readers = {
        {MEMBER(ReadCom0D)},
        {MEMBER(ReadComMahr1240)},
        {MEMBER(ReadCom)},
        {MEMBER(ReadQVX2)},
        {MEMBER(ReadComHelios2004)},
        {MEMBER(ReadComHelios)},
        {MEMBER(ReadQVXHT)},
        {MEMBER(ReadQVXHTCont)},
        {MEMBER(Read10)},
        {MEMBER(ReadBMS)},
        {MEMBER(Read13)},
        {MEMBER(ReadCentor)},
        {MEMBER(Read13NoFlush)},
        {MEMBER(ReadMArk10)},
        {MEMBER(ReadDigiRock)},
        {MEMBER(ReadQVX10)},
        {MEMBER(ReadComIBRi)},
        {MEMBER(ReadComIBRi2005)},
        {MEMBER(ReadComIBRi2kanal)},
        {MEMBER(ReadComMUX)},
        {MEMBER(ReadComMUX2004)},
        {MEMBER(ReadComDMX2)},
        {MEMBER(ReadComDMX3)},
        {MEMBER(ReadComDMX3SigleValue)},
        {MEMBER(ReadComIBRiLoop)},
        {MEMBER(ReadAT130)},
        {MEMBER(ReadComputest)},
        {MEMBER(ReadAT200)},
        {MEMBER(ReadComputestSC)},
        {MEMBER(ReadA9000)},
        {MEMBER(ReadDigicon)},
        {MEMBER(Readmotorcap)},
        {MEMBER(ReadDigiconC)},
        {MEMBER(ReadDigicon3)},
        {MEMBER(ReadDMC)},
        {MEMBER(ReadDigiconMark10)},
        {MEMBER(ReadMotorCapStop)},
        {MEMBER(ReadComMicrotestA)},
        {MEMBER(ReadComMicrotestAD)},
        {"Read13L", [](THeidenhain6& r) { r.Read13L(2); }},
        {"Read13LTTD", [](THeidenhain6& r) { r.Read13LTTD(2); }},
        {"HeidenhainGetVal", [](THeidenhain6& r) { r.HeidenhainGetVal(false); }},
        {"HeidenhainGetVal5", [](THeidenhain6& r) { r.HeidenhainGetVal5(false); }},
    };
    for (const auto& [name, read] : readers) {
        SCOPED_TRACE(name);
        ReaderBench bench;
        bench.reader.HeidenhON = false;
        // The stale value shows that the reader empties the reply rather than leaving it
        // untouched.
        bench.reader.fromHeidenhain = "stale";
        bench.port.Feed("1.5\r\n", 0);
        // Equal ticks before and after show that no wait or sleep advanced the fake clock.
        std::uint32_t start = bench.fakes.clock.TickCount();
        read(bench.reader);
        EXPECT_EQ(bench.reader.fromHeidenhain, "");
        EXPECT_EQ(bench.fakes.clock.TickCount(), start);
        EXPECT_EQ(bench.port.Written(), "");
    }
}

// Only three characters arrive and no terminator, so the reader keeps waiting until the hook sets
// CancelJob at 2000 ms of fake time.
TEST(LineReader, ASilentInstrumentHoldsTheReaderUntilCancelWithinOnePass) {
    ReaderBench bench;
    const std::uint32_t start = bench.fakes.clock.TickCount();
    bench.pump.on_pass = [&] {
        if (bench.fakes.clock.TickCount() - start >= 2000) bench.reader.CancelJob = true;
    };
    bench.port.Feed("1.2", 10);  // a partial reply, then silence
    bench.reader.Read13NoFlush();
    std::uint32_t waited = bench.fakes.clock.TickCount() - start;
    // Returning within 1 ms of the cancel shows the flag is checked on every pass.
    EXPECT_GE(waited, 2000u);
    EXPECT_LE(waited, 2001u);
    // The partial text stays; the driver does not convert it after a cancel.
    EXPECT_EQ(bench.reader.fromHeidenhain, "1,2");
    // Every idle pass slept, none spun.
    EXPECT_GE(bench.fakes.sleeper.Calls().size(), 1990u);
    // 2000 ms spread over at least 1990 sleeps and at most 2005 passes puts about one sleep in
    // each pass.
    EXPECT_LE(bench.pump.passes, 2005);
}

// CancelJob is already set when each reader is called, so neither waits for a reply.
TEST(LineReader, CancelledReadsLeaveWhatEachMemberPromises) {
    ReaderBench bench;
    bench.reader.CancelJob = true;
    bench.reader.fromHeidenhain = "K12";
    bench.reader.ReadComIBRi();
    // On a cancel, ReadComIBRi replaces the old K12 text with 999.
    EXPECT_EQ(bench.reader.fromHeidenhain, "999");
    bench.reader.ReadComMUX();
    // ReadComMUX empties the reply, and since it was cancelled before it started, it sends no
    // request.
    EXPECT_EQ(bench.reader.fromHeidenhain, "");
    EXPECT_EQ(bench.port.Written(), "");

    // A poll limit restarts the request: a MUX that answers nothing gets asked again.
    ReaderBench silent;
    std::uint32_t start = silent.fakes.clock.TickCount();
    silent.pump.on_pass = [&] {
        if (silent.fakes.clock.TickCount() - start >= 500) silent.reader.CancelJob = true;
    };
    silent.reader.ReadComMUX();
    // 100 ms after each request, then 10 ms of polling.
    EXPECT_EQ(silent.port.Written().size() / 2, 5u);
}

// FailGetChars(2) makes the next two character fetches fail while the line is waiting.
TEST(LineReader, AFailingGetCharacterAppendsNothing) {
    ReaderBench bench;
    bench.port.Feed("12.5\r", 1);
    bench.port.FailGetChars(2);
    // From 12.5 plus CR, the digits 1 and 2 are lost, the point becomes a comma, the 5 is kept and
    // the CR ends the line, leaving ",5".
    bench.reader.Read13NoFlush();
    // The first two characters are lost, not replaced by copies of others.
    EXPECT_EQ(bench.reader.fromHeidenhain, ",5");
    // Each failed fetch is counted.
    EXPECT_EQ(bench.reader.GetCharFailures(), 2);
}

// A reader built without a port gets Status -1 from Init. ReadComputest reads nothing while Status
// is -1, even with a whole line waiting. ReadAT180 reads that same line with Status -1 and
// HeidenhON false.
TEST(LineReader, ComputestReadsOnlyWithAPortAndAT180Regardless) {
    THeidenhain6 none;
    none.Init();
    EXPECT_EQ(none.Status, -1);
    ReaderBench bench;
    bench.reader.Status = -1;
    bench.port.Feed(":12345678901234\r", 1);
    bench.reader.ReadComputest();
    EXPECT_EQ(bench.reader.fromHeidenhain, "");
    bench.reader.HeidenhON = false;
    bench.reader.ReadAT180();
    EXPECT_EQ(bench.reader.fromHeidenhainText, " 12345678");
    // From :12345678901234 plus CR, ReadAT180 puts a space and the first eight digits in
    // fromHeidenhainText and the next five digits, 90123, in fromHeidenhain.
    EXPECT_EQ(bench.reader.fromHeidenhain, "90123");
}

}  // namespace
}  // namespace instruments_test
