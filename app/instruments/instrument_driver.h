#pragma once
// TFormTaster5: the instrument driver, an invisible window in the classic
// program and a plain object here. It holds the serial ports of the
// station's two measuring instruments and everything that depends on the
// instrument model, selected by device code (device_tables.h): how a port is
// framed and started, the trigger lines of instruments that stream, the
// start, stop, zero and cancel commands, the readings of instrument 1
// (TT1GetVal) and instrument 2 (TT2GetVal), and the rotary torque head's
// commands.
//
// Heidenhain1.CancelJob and Heidenhain2.CancelJob are the abort flags of the
// two instruments for the whole program: STOP sets them, and every command,
// reader and wait here gives up when its instrument's flag is set.
//
// Everything runs on the window thread; the waits pump the window events.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "app/instruments/device_tables.h"
#include "app/instruments/installed_instance.h"
#include "app/instruments/instrument_prompts.h"
#include "app/instruments/letter_in_number.h"
#include "app/instruments/line_reader.h"
#include "platform/serial/port_path.h"
#include "platform/serial/serial_port.h"

namespace app {

struct AppState;

class TFormTaster5 {
  public:
    // The driver takes the ports of instrument 1 and 2; the prompts and the
    // station's state (its log switch and folder, the communication error it
    // sets) are borrowed.
    TFormTaster5(std::unique_ptr<serial::SerialPort> port1,
                 std::unique_ptr<serial::SerialPort> port2, InstrumentPrompts& prompts,
                 AppState& state);
    ~TFormTaster5();
    TFormTaster5(const TFormTaster5&) = delete;
    TFormTaster5& operator=(const TFormTaster5&) = delete;

    serial::SerialPort& ApdComPort1() { return *port1_; }
    AppState& StationState() { return state_; }
    serial::SerialPort& ApdComPort2() { return *port2_; }
    THeidenhain6 Heidenhain1;
    THeidenhain6 Heidenhain2;

    // ---- Driver state ----------------------------------------------------------------------
    std::uint16_t DriverCode1 = 0;
    std::uint16_t DriverCode2 = 0;
    bool TriggerMode1 = false;
    bool TriggerMode2 = false;
    serial::TriggerHandle TriggerHandle1 = 0;
    serial::TriggerHandle TriggerHandle2 = 0;
    std::string TriggerBuffer1;
    std::string TriggerBuffer2;
    // The last complete line.
    std::string TriggerLine1;
    std::string TriggerLine2;
    // A complete line is waiting to be handed out.
    bool LineReady1 = false;
    bool LineReady2 = false;
    // The line handed out last had a letter dropped between the digits of
    // its number (letter_in_number.h).
    bool TriggerLineGarbled1 = false;
    bool TriggerLineGarbled2 = false;

    // Complete lines wait in the order they came until a wait hands them
    // out, so that lines which arrive while the window thread is busy (a
    // chart frame, a row being stored) are still read, each in turn. A line
    // that has waited longer than kLineMaxAgeMs since it came in (the reader
    // kept up with the events but not with the lines, or did something else
    // meanwhile) gives way to the newer ones, so what is handed out never
    // lags far behind the instrument; lines that came in together after a
    // busy spell all count as new. At most kLineBacklog lines wait. The
    // newest complete line is never passed over (a flush of the input
    // leaves it too, as it left the single line of old).
    static constexpr std::uint32_t kLineMaxAgeMs = 250;
    static constexpr std::size_t kLineBacklog = 4096;
    // Wrap counter and previous raw second value of devices 40 and 74.
    std::int32_t TurnCount = 0;
    double LastSecondValue = 0;
    // The rotary torque head is turning.
    bool MotorCapMoving = false;
    // Replies flagged with '*' since the port of device 4200 was set up.
    std::int32_t StarReplies = 0;
    // -1 once initcom / initcom2 ran: the interface window then cancels the port.
    std::int32_t Port1Opened = 0;
    std::int32_t Port2Opened = 0;
    // The line of port 1 (2) went away while it was open: the instrument was
    // ended and the loss reported. Cleared when the port is set up again.
    bool LineLost1 = false;
    bool LineLost2 = false;
    // COM numbers mapped to devices by this driver, over those of the settings file.
    serial::PortOverrides PortPaths;

    // ---- Ports and commands ----------------------------------------------------------------
    // Frames, opens and starts port 1 (2) for the device code; a code without
    // a set-up row leaves the port untouched. Raises serial::EPortError when
    // the port cannot be opened.
    void initcom(std::uint16_t code, std::uint16_t com, std::int32_t baud);
    void initcom2(std::uint16_t code, std::uint16_t com, std::int32_t baud);
    // Port 1 (2) was set up for its device code by the last initcom (2) and
    // is open: a code without a set-up leaves it unopened (or open on what
    // an earlier code left), and nothing read from it is a reading.
    bool PortReady(int number) const;
    // Start command of instrument 1, by DriverCode1 (the arguments are not used).
    void SendC(DeviceCode code, std::uint16_t com);
    // Start command of instrument 2, by its argument.
    void SendC2(DeviceCode code, std::uint16_t com);
    // Stop command of instrument 1, by DriverCode1.
    void StopC();
    // End the use of instrument 1 / 2: stop command, CancelJob set, port closed.
    void ONECancel5(DeviceCode code, std::uint16_t com);
    void TWOCancel5(DeviceCode code, std::uint16_t com);
    // Zero (tare) of instrument 1, by its argument.
    void TasterZero(DeviceCode code, std::uint16_t com);
    void SendRESET2(DeviceCode code);
    void GetMAXAFG2(DeviceCode code);
    void CallValAFG2(DeviceCode code);

    // The next complete trigger line of port 1 / 2: the oldest one waiting,
    // else the next to come.
    void LoopforVal(std::string& line);
    void LoopforVal2(std::string& line);
    // Lines that have waited since before now are passed over on both ports
    // except the newest: the next wait hands out the newest line, then each
    // line as it comes. An acquisition starts here, so that what an
    // instrument sent during a pause is not read as the new step's readings.
    void SkipToNewestLines();

    // The ports' trigger events.
    void ApdComPort1TriggerAvail(int count);
    void ApdComPort1TriggerData(serial::TriggerHandle handle);
    void ApdComPort2TriggerAvail(int count);
    void ApdComPort2TriggerData(serial::TriggerHandle handle);

    // The interface window calls these; the instruments need none of them.
    void setModeMax() {}
    void setModeText() {}
    void SetFreq() {}
    void SetNorm() {}
    void SetThreshold() {}
    void SetCal() {}
    void SetUnit() {}
    void SetDigits() {}
    void SetDPoint() {}
    void setModeWindow() {}
    void SetChannel() {}

    // ---- Readings --------------------------------------------------------------------------
    // One reading of instrument 1 / 2 into value and second value; what the
    // code's row does not write keeps its previous content.
    void TT1GetVal(DeviceCode code, std::uint16_t com, bool flag, double& second, double& value);
    void TT2GetVal(DeviceCode code, std::uint16_t com, bool flag, double& second, double& value);

    // ---- Rotary torque head (port 1) ---------------------------------------------------------
    void MotorCapSendLineNo13(std::string_view text);
    void MotorCapSendLine(std::string_view text);
    void MotorCapSendReadLine(std::string_view text);
    void MotorCapHome();
    // Turns the head by `angle` degrees; `factor` converts degrees to its units.
    void MotorCapGo(double factor, double angle);
    // Waits for the head's '>' prompt at the end of a move.
    void MotorCapAfterMove();
    void MotorCApHALT();
    void MotorCApGetPosition(double& first, double& second);
    void MotorCApGetWinkel(double& factor);
    void MCGetKommaForLimits(std::uint16_t& decimals, double& value);
    void MCSetLimits(std::string_view side, double value);
    void MCSetLimitsModus(std::int32_t mode);
    void MCSetMAXForLimits() {}

    // The head's emergency stop: the moving flag cleared and one message box
    // (a '!' that arrives while the box is open shows no second one).
    void EmergencyStopMessage();

  private:
    // A complete line, the stream position just behind its terminator and
    // the tick at which it came in.
    struct WaitingLine {
        std::string text;
        bool garbled;
        std::uint64_t end;
        std::uint32_t tick;
    };

    // What a command's or reading's steps run on.
    struct Instrument {
        int number;
        serial::SerialPort& port;
        THeidenhain6& reader;
    };
    Instrument One() { return {1, *port1_, Heidenhain1}; }
    Instrument Two() { return {2, *port2_, Heidenhain2}; }

    void SetUpPort(Instrument instrument, std::uint16_t code, std::uint16_t com, std::int32_t baud);
    void RunCommand(CommandTable table, DeviceCode code, Instrument instrument);
    void RunReadSteps(const std::vector<ReadStep>& steps, Instrument instrument, bool flag);
    void GetVal(Instrument instrument, DeviceCode code, bool flag, double& second, double& value);
    // A wait on the tick counter that ends early when the instrument is
    // cancelled or its line is lost.
    void Wait(std::uint16_t milliseconds, THeidenhain6& reader);
    // When the instrument's line went away: the instrument ended (CancelJob),
    // the communication error set, and one message naming the port. True
    // when the line is lost.
    bool ReportLostLine(Instrument instrument);
    // Flushes port 1's input, output and input again, with a pause after each.
    void ClearHeadLine(std::uint16_t pause);
    // Arms a new data trigger on port 1 in place of the current one.
    void RearmTrigger1(std::string_view text);
    void TriggerAvail(int port, int count);
    void TriggerData(int port, serial::TriggerHandle handle);
    void LoopForLine(int port, std::string& line);
    // The waiting lines of a port, without the older ones a flush of its
    // input threw away or that waited too long.
    std::deque<WaitingLine>& Waiting(int port);
    // The oldest waiting line into `line`; false when none waits.
    bool TakeWaitingLine(int port, std::string& line);
    std::string PortPath(std::uint16_t com) const;

    std::unique_ptr<serial::SerialPort> port1_;
    std::unique_ptr<serial::SerialPort> port2_;
    InstrumentPrompts& prompts_;
    AppState& state_;
    // Letters dropped inside the number of each port's line being collected.
    LetterInNumberWatch line_watch1_;
    LetterInNumberWatch line_watch2_;
    std::deque<WaitingLine> waiting1_;
    std::deque<WaitingLine> waiting2_;
    bool emergency_box_open_ = false;
    // The COM numbers the ports were set up for, and whether the set-up opened them.
    std::uint16_t com1_ = 0;
    std::uint16_t com2_ = 0;
    bool set_up1_ = false;
    bool set_up2_ = false;
    // Port 1's stream position up to which an emergency stop was already
    // shown: the '!' that came while its box was open bring no second box.
    std::uint64_t emergency_shown_until_ = 0;
};

// A driver on Qt serial ports (COM7 and COM1, 9600 baud, the second with
// even parity) that shows its messages through the prompts (borrowed).
std::unique_ptr<TFormTaster5> MakeFormTaster5(InstrumentPrompts& prompts, AppState& state);

// The driver in force: the one the program made and installed; outside the
// program (window tests) one made at first use.
TFormTaster5& FormTaster5();

// Puts another driver in place for the lifetime of the object (tests).
using ScopedFormTaster5 = ScopedInstance<TFormTaster5>;

}  // namespace app
