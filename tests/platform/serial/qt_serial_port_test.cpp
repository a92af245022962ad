#include "platform/serial/qt_serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace serial {
namespace {

// The instrument's end of a pseudo-terminal; the port under test opens the other end.
class PtyMaster {
  public:
    PtyMaster() {
        fd_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0) return;
        const char* name = ptsname(fd_);
        if (name != nullptr) path_ = name;
    }
    ~PtyMaster() { Close(); }
    const std::string& Path() const { return path_; }
    void Write(const std::string& bytes) {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What arrives within the time, or until `expected` bytes came.
    std::string Read(std::size_t expected) {
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got.size() < expected && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buffer[256];
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
    std::string path_;
};

// Polls the port as a driver would until the condition holds (or 5 s pass).
bool PollUntil(SerialPort& port, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        port.ProcessCommunications();
        if (done()) return true;
        QThread::msleep(2);
    }
    return false;
}

TEST(QtSerialPort, TalksToAnInstrumentOverAPseudoTerminal) {
    PtyMaster instrument;
    ASSERT_FALSE(instrument.Path().empty());

    QtSerialPort port;
    port.SetPortName(instrument.Path());
    port.SetBaud(9600);
    port.SetDataBits(7);
    port.SetParity(Parity::Even);
    port.SetStopBits(2);
    port.SetDtr(true);  // a pseudo-terminal has no DTR line: no effect, no failure
    port.Open();
    ASSERT_TRUE(port.IsOpen());
    EXPECT_EQ(port.CurrentFraming().ToString(), "7E2");

    port.PutString("DAS 1\r");
    EXPECT_EQ(instrument.Read(6), "DAS 1\r");

    // A reader polling character by character.
    instrument.Write("+1.5\r");
    std::string polled;
    ASSERT_TRUE(PollUntil(port, [&] {
        while (port.CharReady()) polled += port.GetChar();
        return polled.size() >= 5;
    }));
    EXPECT_EQ(polled, "+1.5\r");

    // A stream on a trigger: the line goes out with its terminator's event.
    std::string line;
    std::string taken;
    port.SetOnTriggerAvail([&](int count) {
        for (int i = 0; i < count && port.CharReady(); ++i) taken += port.GetChar();
    });
    TriggerHandle cr = port.AddDataTrigger("\r", false);
    port.SetOnTriggerData([&](TriggerHandle handle) {
        if (handle == cr) line = std::exchange(taken, {});
    });
    instrument.Write("0012.50\r");
    ASSERT_TRUE(PollUntil(port, [&] { return !line.empty(); }));
    EXPECT_EQ(line, "0012.50\r");

    // The instrument is unplugged: nothing arrives, a write fails, nothing hangs.
    instrument.Close();
    EXPECT_TRUE(PollUntil(port, [&] { return port.LineLost(); }));
    EXPECT_FALSE(port.CharReady());
    EXPECT_THROW(port.PutString("A\r"), EPortError);
    port.Close();
    EXPECT_FALSE(port.IsOpen());
}

TEST(QtSerialPort, AWaitForDataWakesWithTheLineAndGivesUpOnALostOne) {
    PtyMaster instrument;
    ASSERT_FALSE(instrument.Path().empty());
    QtSerialPort port;
    port.SetPortName(instrument.Path());
    port.Open();
    std::string line;
    port.SetOnTriggerAvail([&](int count) {
        for (int i = 0; i < count && port.CharReady(); ++i) line += port.GetChar();
    });
    port.AddDataTrigger("\r", false);

    // A silent line: the wait ends at its limit without data.
    EXPECT_FALSE(port.WaitForData(20));
    EXPECT_TRUE(line.empty());

    // The line comes while the port waits (well within the limit): the wait
    // returns with it taken in and its events delivered.
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        instrument.Write("+2.5\r");
    });
    bool came = false;
    for (int i = 0; i < 20 && line.size() < 5; ++i) came = port.WaitForData(5000) || came;
    sender.join();
    EXPECT_TRUE(came);
    EXPECT_EQ(line, "+2.5\r");

    // An unplugged line is not waited on.
    instrument.Close();
    ASSERT_TRUE(PollUntil(port, [&] { return port.LineLost(); }));
    EXPECT_FALSE(port.WaitForData(5000));
}

// Qt reports a read that finds nothing (EAGAIN) as a resource error. That is
// what a line's notifier meets when a synchronous wait, run from an event
// handled just before it in the same turn of the loop, already took the
// bytes: a busy machine makes that turn common. The line is not lost then.
TEST(QtSerialPort, AReadThatFindsTheBytesAlreadyTakenDoesNotLoseTheLine) {
    int wake[2];
    ASSERT_EQ(pipe(wake), 0);
    PtyMaster instrument;
    ASSERT_FALSE(instrument.Path().empty());
    // Registered before the port opens, so its event comes first in a turn.
    QSocketNotifier before(wake[0], QSocketNotifier::Read);
    QtSerialPort port;
    std::string taken;
    QObject::connect(&before, &QSocketNotifier::activated, [&] {
        char c;
        ASSERT_EQ(::read(wake[0], &c, 1), 1);
        while (port.CharReady()) taken += port.GetChar();
    });
    port.SetPortName(instrument.Path());
    port.Open();

    for (int round = 0; round < 20; ++round) {
        instrument.Write("+1.5\r");
        ASSERT_EQ(::write(wake[1], "x", 1), 1);
        // Both are ready before the loop turns: the pipe's handler reads the line.
        pollfd ready{wake[0], POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, 1000), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        ASSERT_FALSE(port.LineLost()) << "round " << round;
    }
    EXPECT_EQ(taken.size(), 5u * 20);
    // Lines still come in by the loop alone.
    port.SetOnTriggerAvail([&](int) {
        while (port.CharReady()) taken += port.GetChar();
    });
    instrument.Write("+2.5\r");
    EXPECT_TRUE(PollUntil(port, [&] { return taken.size() >= 5 * 21; }));
    EXPECT_EQ(taken.substr(taken.size() - 5), "+2.5\r");
    port.Close();
    ::close(wake[0]);
    ::close(wake[1]);
}

TEST(QtSerialPort, AMissingDeviceRaisesWithItsName) {
    QtSerialPort port;
    port.SetPortName("/dev/torvane-no-such-port");
    try {
        port.Open();
        FAIL() << "opened a missing device";
    } catch (const EPortError& e) {
        EXPECT_NE(e.Message().find("/dev/torvane-no-such-port"), std::string::npos) << e.Message();
    }
    EXPECT_FALSE(port.IsOpen());
    EXPECT_THROW(port.PutString("x"), EPortError);
}

}  // namespace
}  // namespace serial
