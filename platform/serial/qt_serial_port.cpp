#include "platform/serial/qt_serial_port.h"

#include <poll.h>
#include <sys/stat.h>

#include <cerrno>

namespace serial {

namespace {

QSerialPort::DataBits ToQt(int bits) {
    switch (bits) {
        case 5:
            return QSerialPort::Data5;
        case 6:
            return QSerialPort::Data6;
        case 7:
            return QSerialPort::Data7;
        default:
            return QSerialPort::Data8;
    }
}

QSerialPort::Parity ToQt(Parity parity) {
    switch (parity) {
        case Parity::Odd:
            return QSerialPort::OddParity;
        case Parity::Even:
            return QSerialPort::EvenParity;
        case Parity::Mark:
            return QSerialPort::MarkParity;
        case Parity::Space:
            return QSerialPort::SpaceParity;
        case Parity::None:
            break;
    }
    return QSerialPort::NoParity;
}

}  // namespace

QtSerialPort::QtSerialPort(QObject* parent) : QObject(parent) {
    connect(&port_, &QSerialPort::readyRead, this, [this] { PollAndDispatch(); });
    connect(&port_, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) { OnError(error); });
}

QtSerialPort::~QtSerialPort() {
    port_.disconnect(this);
    if (port_.isOpen()) port_.close();
}

void QtSerialPort::DeviceOpen() {
    line_lost_ = false;
    port_.setPortName(QString::fromStdString(PortName()));
    DeviceApplyFraming();
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadWrite)) {
        std::string why = port_.errorString().toStdString();
        port_.clearError();
        throw EPortError("Cannot open port " + PortName() + ": " + why);
    }
    DeviceApplyFraming();
    DeviceSetDtr(Dtr());
}

void QtSerialPort::DeviceClose() {
    if (port_.isOpen()) port_.close();
    port_.clearError();
}

void QtSerialPort::DeviceApplyFraming() {
    const Framing& f = CurrentFraming();
    // A pseudo-terminal accepts any rate; a real line refuses rates it
    // cannot make, and the port then keeps its previous one.
    port_.setBaudRate(f.baud);
    port_.setDataBits(ToQt(f.data_bits));
    port_.setParity(ToQt(f.parity));
    port_.setStopBits(f.stop_bits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    port_.clearError();
}

void QtSerialPort::DeviceSetDtr(bool on) {
    if (!port_.isOpen()) return;
    // A pseudo-terminal has no modem lines; the request is dropped there.
    port_.setDataTerminalReady(on);
    port_.clearError();
}

void QtSerialPort::DeviceWrite(std::string_view bytes) {
    if (line_lost_ || !port_.isOpen()) throw EPortError("Line lost on " + PortName());
    qint64 written = port_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    if (written != static_cast<qint64>(bytes.size())) {
        line_lost_ = true;
        throw EPortError("Write failed on " + PortName());
    }
    // Sends now instead of at the next turn of the event loop: the readers
    // wait for the reply in a loop of their own.
    port_.flush();
    if (line_lost_) throw EPortError("Line lost on " + PortName());
}

void QtSerialPort::DeviceRead(std::string& into) {
    if (!port_.isOpen()) return;
    // What came before a lost line went away is still read: it may hold the
    // last readings the instrument sent.
    if (!line_lost_ && port_.bytesAvailable() == 0) {
        port_.waitForReadyRead(0);
        if (port_.error() == QSerialPort::TimeoutError) port_.clearError();
    }
    QByteArray data = port_.readAll();
    into.append(data.constData(), static_cast<std::size_t>(data.size()));
}

void QtSerialPort::DeviceFlushOut() {
    if (!port_.isOpen()) return;
    port_.clear(QSerialPort::Output);
    port_.clearError();
}

bool QtSerialPort::DeviceWaitForData(std::uint32_t max_ms) {
    if (!port_.isOpen() || line_lost_) return false;
    if (port_.bytesAvailable() > 0) return true;
    // Sleeps on the line's descriptor: woken by the first byte, not a tick later.
    const bool came = port_.waitForReadyRead(static_cast<int>(max_ms));
    if (port_.error() == QSerialPort::TimeoutError) port_.clearError();
    return came && !line_lost_;
}

void QtSerialPort::OnError(QSerialPort::SerialPortError error) {
    switch (error) {
        case QSerialPort::ResourceError:
        case QSerialPort::WriteError:
        case QSerialPort::ReadError:
            // Qt raises these for a read or write that would have blocked as
            // well (EAGAIN): the line's notifier meets that whenever a wait
            // for data, run from an event handled just before it in the same
            // turn of the loop, already took the bytes. Only a line the
            // system hung up, or a device that is gone, is lost.
            if (LineGone()) {
                line_lost_ = true;
            } else {
                port_.clearError();
            }
            break;
        default:
            break;
    }
}

bool QtSerialPort::LineGone() const {
    if (!port_.isOpen() || port_.handle() < 0) return true;
    pollfd line{port_.handle(), POLLIN | POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&line, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0 || (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
    // A pulled adapter takes its device node with it.
    struct stat node {};
    return ::stat(PortName().c_str(), &node) != 0;
}

}  // namespace serial
