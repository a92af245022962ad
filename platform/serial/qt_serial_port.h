#pragma once
// The serial-port component over Qt Serial Port. Data that arrives while the
// window thread pumps its events goes into the input buffer at once and its
// trigger events are delivered there, as the classic component delivered them
// from its dispatcher; a reader that polls CharReady takes data without
// waiting for the event loop.

#include <QObject>
#include <QSerialPort>

#include "platform/serial/serial_port_base.h"

namespace serial {

class QtSerialPort final : public QObject, public SerialPortBase {
    Q_OBJECT

  public:
    explicit QtSerialPort(QObject* parent = nullptr);
    ~QtSerialPort() override;

  protected:
    void DeviceOpen() override;
    void DeviceClose() override;
    void DeviceApplyFraming() override;
    void DeviceSetDtr(bool on) override;
    void DeviceWrite(std::string_view bytes) override;
    void DeviceRead(std::string& into) override;
    void DeviceFlushOut() override;
    bool DeviceWaitForData(std::uint32_t max_ms) override;
    // The line went away (a pulled cable, a closed pseudo-terminal): writes
    // fail from then on, and nothing more arrives until the port is reopened.
    bool DeviceLineLost() const override { return line_lost_; }

  private:
    void OnError(QSerialPort::SerialPortError error);
    // Whether the system hung the line up or its device went away.
    bool LineGone() const;

    QSerialPort port_;
    bool line_lost_ = false;
};

}  // namespace serial
