#include "app/instruments/instrument_driver.h"

#include <algorithm>

#include "app/base/language/dictionary_entries.h"
#include "app/base/state/app_state.h"
#include "app/base/state/services.h"
#include "app/instruments/device_codes.h"
#include "app/instruments/last_resort_driver.h"
#include "app/instruments/station_ports.h"
#include "platform/rtl/codec.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/scope_guard.h"
#include "platform/serial/qt_serial_port.h"

namespace app {

namespace {

// Longest sleep between two passes of a wait.
constexpr std::uint32_t kWaitSliceMs = 5;

// Stop and cancel leave these instruments alone: they have no port of their own.
bool WithoutStop(DeviceCode code) {
    return code == device::kSecondForceOnly || code == 77 || code == device::kCorrectionFactor;
}

}  // namespace

TFormTaster5::TFormTaster5(std::unique_ptr<serial::SerialPort> port1,
                           std::unique_ptr<serial::SerialPort> port2, InstrumentPrompts& prompts,
                           AppState& state)
    : Heidenhain1(port1.get()),
      Heidenhain2(port2.get()),
      port1_(std::move(port1)),
      port2_(std::move(port2)),
      prompts_(prompts),
      state_(state) {
    port1_->SetOnTriggerAvail([this](int count) { ApdComPort1TriggerAvail(count); });
    port1_->SetOnTriggerData(
        [this](serial::TriggerHandle handle) { ApdComPort1TriggerData(handle); });
    port2_->SetOnTriggerAvail([this](int count) { ApdComPort2TriggerAvail(count); });
    port2_->SetOnTriggerData(
        [this](serial::TriggerHandle handle) { ApdComPort2TriggerData(handle); });
}

TFormTaster5::~TFormTaster5() {
    port1_->SetOnTriggerAvail({});
    port1_->SetOnTriggerData({});
    port2_->SetOnTriggerAvail({});
    port2_->SetOnTriggerData({});
    port1_->Close();
    port2_->Close();
}

std::string TFormTaster5::PortPath(std::uint16_t com) const {
    return StationPortPath(state_, com, PortPaths);
}

// ---- Port set-up --------------------------------------------------------------------------------

void TFormTaster5::initcom(std::uint16_t code, std::uint16_t com, std::int32_t baud) {
    TriggerMode1 = false;
    Port1Opened = kFlagOn;
    const bool log = state_.LogFileOn;
    const std::string& dir = state_.ExeDir;
    port1_->SetLogFile(dir + "Taster1.LOG", 900000);
    port1_->SetTraceFile(dir + "dodereTRC.TXT", 4000000);
    port2_->SetLogFile(dir + "Taster2.LOG", 1000);
    port2_->SetTraceFile(dir + "two.trc", 4000000);
    port1_->SetLogging(log);
    port1_->SetTracing(log);
    port2_->SetLogging(log);
    port2_->SetTracing(log);
    DriverCode1 = code;
    SetUpPort(One(), code, com, baud);
}

void TFormTaster5::initcom2(std::uint16_t code, std::uint16_t com, std::int32_t baud) {
    TriggerMode2 = false;
    Port2Opened = kFlagOn;
    port2_->SetTraceFile(state_.ExeDir + "two.trc", 4000000);
    port2_->SetTracing(state_.LogFileOn);
    DriverCode2 = code;
    SetUpPort(Two(), code, com, baud);
}

void TFormTaster5::SetUpPort(Instrument ins, std::uint16_t code, std::uint16_t com,
                             std::int32_t baud) {
    const SetupRow* row = FindSetupRow(ins.number, code);
    bool& set_up = ins.number == 1 ? set_up1_ : set_up2_;
    set_up = false;
    if (row == nullptr) return;
    serial::SerialPort& port = ins.port;
    // Lines read before the port is set up again belong to the connection
    // it replaces (the last run, another instrument), never to the next
    // reading, not even the newest of them. So does a line that connection
    // left unfinished (a line without its end, rubbish, an unplugged
    // instrument): kept, it would be the front of the new instrument's
    // first line and that reading would be lost.
    const bool one = ins.number == 1;
    (one ? waiting1_ : waiting2_).clear();
    (one ? LineReady1 : LineReady2) = false;
    (one ? TriggerBuffer1 : TriggerBuffer2).clear();
    (one ? line_watch1_ : line_watch2_).Reset();
    if (row->dtr_before_framing) port.SetDtr(true);
    port.SetPortName(PortPath(com));
    if (row->baud_from_caller) port.SetBaud(baud);
    port.SetDataBits(row->data_bits);
    port.SetParity(row->parity);
    port.SetStopBits(row->stop_bits);
    (ins.number == 1 ? com1_ : com2_) = com;
    (ins.number == 1 ? LineLost1 : LineLost2) = false;
    ins.reader.CancelJob = false;
    ins.reader.Init();
    set_up = true;

    bool& mode = ins.number == 1 ? TriggerMode1 : TriggerMode2;
    serial::TriggerHandle& handle = ins.number == 1 ? TriggerHandle1 : TriggerHandle2;
    for (const SetupStep& step : row->steps) {
        switch (step.op) {
            case SetupOp::Wait:
                Wait(step.ms, ins.reader);
                break;
            case SetupOp::Trigger:
            case SetupOp::TriggerUnarmed:
                // One trigger per port: a second one on the same character
                // would empty the line before the current handle takes it.
                if (handle != 0) port.RemoveTrigger(handle);
                handle = port.AddDataTrigger(step.text, false);
                if (step.op == SetupOp::Trigger) mode = true;
                break;
            case SetupOp::Send:
                if (!ins.reader.CancelJob) SendIfOpen(port, step.text);
                break;
            case SetupOp::StartCommand:
                if (ins.number == 1) {
                    SendC(code, com);
                } else {
                    SendC2(code, com);
                }
                break;
            case SetupOp::FlushIn:
                port.FlushInBuffer();
                break;
            case SetupOp::FlushBoth:
                port.FlushInBuffer();
                port.FlushOutBuffer();
                break;
            case SetupOp::DtrOn:
                port.SetDtr(true);
                break;
            case SetupOp::DtrOff:
                port.SetDtr(false);
                break;
            case SetupOp::DiscardRead10:
                ins.reader.Read10();
                break;
            case SetupOp::DiscardRead13:
                ins.reader.Read13();
                break;
            case SetupOp::DiscardReadHelios:
                ins.reader.ReadComHelios();
                break;
            case SetupOp::ResetStarCount:
                StarReplies = 0;
                break;
            case SetupOp::SwitchBaud:
                // The instrument starts at 9600 and is told the new rate first.
                if (baud == 9600) {
                    port.SetBaud(9600);
                } else if (baud == 19200 || baud == 38400) {
                    port.SetBaud(9600);
                    if (!ins.reader.CancelJob) SendIfOpen(port, baud == 19200 ? "1" : "2");
                    port.SetBaud(baud);
                }
                break;
        }
    }
    // A line lost during the set-up's waits and reads is reported here.
    ReportLostLine(ins);
}

bool TFormTaster5::PortReady(int number) const {
    const serial::SerialPort& port = number == 1 ? *port1_ : *port2_;
    return (number == 1 ? set_up1_ : set_up2_) && port.IsOpen() && !port.LineLost();
}

bool TFormTaster5::ReportLostLine(Instrument ins) {
    if (!ins.port.LineLost()) return false;
    ins.reader.CancelJob = true;
    bool& reported = ins.number == 1 ? LineLost1 : LineLost2;
    if (reported) return true;
    reported = true;
    state_.ComError = kFlagOn;
    const std::uint16_t com = ins.number == 1 ? com1_ : com2_;
    prompts_.ShowMessage(UiText(state_, text::kInstrumentConnectionLost) + " " +
                         serial::ComPortKey(com) + " (" + rtl::Utf8ToAnsi(ins.port.PortName()) +
                         ")");
    return true;
}

// ---- Commands ----------------------------------------------------------------------------------

void TFormTaster5::RunCommand(CommandTable table, DeviceCode code, Instrument ins) {
    const CommandRow* row = FindCommandRow(table, code);
    if (row == nullptr) return;
    if (ins.reader.CancelJob && !row->sends_when_cancelled) return;
    for (const CommandStep& step : row->steps) {
        switch (step.op) {
            case CommandOp::Send:
                if (!ins.reader.CancelJob || row->sends_when_cancelled)
                    SendIfOpen(ins.port, step.text);
                break;
            case CommandOp::Wait:
                Wait(step.ms, ins.reader);
                break;
            case CommandOp::FlushIn:
                ins.port.FlushInBuffer();
                break;
            case CommandOp::HeadSend:
                MotorCapSendLineNo13(step.text);
                break;
            case CommandOp::ResetTurns:
                TurnCount = 0;
                LastSecondValue = 0;
                break;
            case CommandOp::DiscardRead10:
                ins.reader.Read10();
                break;
            case CommandOp::StartCommand:
                SendC(DriverCode1, 0);
                break;
        }
    }
}

void TFormTaster5::SendC(DeviceCode, std::uint16_t) {
    RunCommand(CommandTable::Start1, DriverCode1, One());
}

void TFormTaster5::SendC2(DeviceCode code, std::uint16_t) {
    RunCommand(CommandTable::Start2, code, Two());
}

void TFormTaster5::StopC() {
    RunCommand(CommandTable::Stop1, DriverCode1, One());
}

void TFormTaster5::TasterZero(DeviceCode code, std::uint16_t) {
    RunCommand(CommandTable::Zero1, code, One());
}

void TFormTaster5::SendRESET2(DeviceCode code) {
    RunCommand(CommandTable::Reset2, code, Two());
}

void TFormTaster5::GetMAXAFG2(DeviceCode code) {
    RunCommand(CommandTable::Max2, code, Two());
}

void TFormTaster5::CallValAFG2(DeviceCode code) {
    RunCommand(CommandTable::Value2, code, Two());
}

void TFormTaster5::ONECancel5(DeviceCode, std::uint16_t) {
    if (!WithoutStop(DriverCode1) && !Heidenhain1.CancelJob) {
        try {
            StopC();
        } catch (const rtl::Exception&) {
            // A stop that cannot go out (the line is gone) must not keep the
            // instrument from being ended.
        }
    }
    Heidenhain1.CancelJob = true;
    Heidenhain1.Close();
}

void TFormTaster5::TWOCancel5(DeviceCode code, std::uint16_t) {
    // Instrument 2 has no stop table of its own: it gets instrument 1's stop
    // command, on port 1, as the stations in use expect.
    if (!WithoutStop(code) && !Heidenhain2.CancelJob) {
        try {
            StopC();
        } catch (const rtl::Exception&) {
            // As in ONECancel5: the cancel is carried out in any case.
        }
    }
    Heidenhain2.CancelJob = true;
    Heidenhain2.Close();
}

void TFormTaster5::Wait(std::uint16_t milliseconds, THeidenhain6& reader) {
    rtl::Clock& clock = AppClock();
    const std::uint32_t start = clock.TickCount();
    for (;;) {
        AppPump().ProcessMessages();
        if (reader.CancelJob) return;
        if (reader.OurTApdComPort != nullptr && reader.OurTApdComPort->LineLost()) {
            reader.CancelJob = true;
            return;
        }
        const std::uint32_t elapsed = clock.TickCount() - start;
        if (elapsed >= milliseconds) return;
        AppSleeper().Sleep(std::min(kWaitSliceMs, milliseconds - elapsed));
    }
}

// ---- Trigger lines -----------------------------------------------------------------------------

void TFormTaster5::ApdComPort1TriggerAvail(int count) {
    TriggerAvail(1, count);
}

void TFormTaster5::ApdComPort1TriggerData(serial::TriggerHandle handle) {
    TriggerData(1, handle);
}

void TFormTaster5::ApdComPort2TriggerAvail(int count) {
    TriggerAvail(2, count);
}

void TFormTaster5::ApdComPort2TriggerData(serial::TriggerHandle handle) {
    TriggerData(2, handle);
}

void TFormTaster5::TriggerAvail(int port_number, int count) {
    const bool one = port_number == 1;
    THeidenhain6& reader = one ? Heidenhain1 : Heidenhain2;
    bool& mode = one ? TriggerMode1 : TriggerMode2;
    if (reader.CancelJob || !mode || count == 0) return;
    serial::SerialPort& port = one ? *port1_ : *port2_;
    std::string& buffer = one ? TriggerBuffer1 : TriggerBuffer2;
    bool& ready = one ? LineReady1 : LineReady2;
    const std::uint16_t code = one ? DriverCode1 : DriverCode2;
    const char separator = rtl::GlobalFormatSettings().DecimalSeparator;
    (one ? TriggerLine1 : TriggerLine2).clear();
    int taken = 0;
    while (taken < count && !reader.CancelJob && mode && port.CharReady()) {
        const std::uint64_t position = port.ConsumedCount();
        char c = 0;
        try {
            c = port.GetChar();
        } catch (const rtl::Exception&) {
            break;
        }
        ++taken;
        FilteredChar filtered = FilterTriggerChar(port_number, code, c, separator);
        if (filtered.emergency_stop) {
            MotorCapMoving = false;
            if (position >= emergency_shown_until_) {
                EmergencyStopMessage();
                emergency_shown_until_ = port.ReceivedCount();
            }
        }
        if (filtered.stored) buffer += filtered.c;
        (one ? line_watch1_ : line_watch2_).Feed(c, !filtered.stored);
        // This device hands out only a line that nothing has followed yet.
        if (code == device::kUnfiltered) {
            Waiting(port_number).clear();
            ready = false;
        }
    }
    // A complete line that has not been handed out stays waiting while the
    // next one comes in: it is a reading like the others.
}

void TFormTaster5::TriggerData(int port_number, serial::TriggerHandle handle) {
    const bool one = port_number == 1;
    const THeidenhain6& reader = one ? Heidenhain1 : Heidenhain2;
    if (!(one ? TriggerMode1 : TriggerMode2) || reader.CancelJob) return;
    std::string& buffer = one ? TriggerBuffer1 : TriggerBuffer2;
    LetterInNumberWatch& watch = one ? line_watch1_ : line_watch2_;
    if (handle == (one ? TriggerHandle1 : TriggerHandle2)) {
        (one ? TriggerLine1 : TriggerLine2) = buffer;
        std::deque<WaitingLine>& waiting = Waiting(port_number);
        waiting.push_back({buffer, watch.Garbled(), (one ? *port1_ : *port2_).ConsumedCount(),
                           AppClock().TickCount()});
        if (waiting.size() > kLineBacklog) waiting.pop_front();
        (one ? LineReady1 : LineReady2) = true;
    }
    buffer.clear();
    watch.Reset();
}

void TFormTaster5::LoopforVal(std::string& line) {
    LoopForLine(1, line);
}

void TFormTaster5::LoopforVal2(std::string& line) {
    LoopForLine(2, line);
}

void TFormTaster5::LoopForLine(int port_number, std::string& line) {
    const bool one = port_number == 1;
    THeidenhain6& reader = one ? Heidenhain1 : Heidenhain2;
    serial::SerialPort& port = one ? *port1_ : *port2_;
    if (reader.CancelJob) return;
    line.clear();
    for (;;) {
        // The events the pump delivers may complete lines; each pass looks
        // for one after them.
        if (!reader.CancelJob) AppPump().ProcessMessages();
        // Port 2's wait does not look at its trigger mode.
        if (one && !TriggerMode1) return;
        if (TakeWaitingLine(port_number, line)) return;
        if (reader.CancelJob) break;
        if (!reader.CancelJob) port.ProcessCommunications();
        if (one && !TriggerMode1) return;
        if (TakeWaitingLine(port_number, line)) return;
        if (reader.CancelJob) break;
        // A line that went away brings no line more: ended as by STOP.
        if (port.LineLost()) {
            reader.CancelJob = true;
            break;
        }
        // Woken by the line as soon as its data comes; a port that cannot
        // wait on its line sleeps a moment instead.
        if (!port.WaitForData(kWaitSliceMs)) AppSleeper().Sleep(1);
    }
    // Cancelled while no line was waiting: the last complete line, as it is.
    (one ? LineReady1 : LineReady2) = false;
    line = one ? TriggerLine1 : TriggerLine2;
}

std::deque<TFormTaster5::WaitingLine>& TFormTaster5::Waiting(int port_number) {
    const bool one = port_number == 1;
    std::deque<WaitingLine>& waiting = one ? waiting1_ : waiting2_;
    // Lines read before the input was flushed belong to what the flush threw
    // away, and a line that waited too long gives way to the newer ones. The
    // newest line always stays: it may be the reply a request waits for.
    const std::uint64_t flushed = (one ? *port1_ : *port2_).InputFlushedTo();
    const std::uint32_t now = AppClock().TickCount();
    while (waiting.size() > 1 &&
           (waiting.front().end <= flushed || now - waiting.front().tick > kLineMaxAgeMs)) {
        waiting.pop_front();
    }
    (one ? LineReady1 : LineReady2) = !waiting.empty();
    return waiting;
}

bool TFormTaster5::TakeWaitingLine(int port_number, std::string& line) {
    std::deque<WaitingLine>& waiting = Waiting(port_number);
    if (waiting.empty()) return false;
    const bool one = port_number == 1;
    line = std::move(waiting.front().text);
    (one ? TriggerLineGarbled1 : TriggerLineGarbled2) = waiting.front().garbled;
    waiting.pop_front();
    (one ? LineReady1 : LineReady2) = !waiting.empty();
    return true;
}

void TFormTaster5::SkipToNewestLines() {
    for (int port_number : {1, 2}) {
        serial::SerialPort& port = port_number == 1 ? *port1_ : *port2_;
        const THeidenhain6& reader = port_number == 1 ? Heidenhain1 : Heidenhain2;
        if (port.IsOpen() && !reader.CancelJob) port.ProcessCommunications();
        std::deque<WaitingLine>& waiting = Waiting(port_number);
        while (waiting.size() > 1) waiting.pop_front();
    }
}

void TFormTaster5::EmergencyStopMessage() {
    MotorCapMoving = false;
    // The box is modal and characters keep arriving while it is open: one box
    // at a time.
    if (emergency_box_open_) return;
    emergency_box_open_ = true;
    auto closed = rtl::OnExit([this] { emergency_box_open_ = false; });
    prompts_.ShowMessage("Notaus! Emergency switch!");
}

// ---- The program's driver ---------------------------------------------------------------------

std::unique_ptr<TFormTaster5> MakeFormTaster5(InstrumentPrompts& prompts, AppState& state) {
    auto port1 = std::make_unique<serial::QtSerialPort>();
    auto port2 = std::make_unique<serial::QtSerialPort>();
    port1->SetPortName(serial::ComPortPath(7));
    port1->SetBaud(9600);
    port2->SetPortName(serial::ComPortPath(1));
    port2->SetBaud(9600);
    port2->SetParity(serial::Parity::Even);
    return std::make_unique<TFormTaster5>(std::move(port1), std::move(port2), prompts, state);
}

TFormTaster5& FormTaster5() {
    if (TFormTaster5* installed = InstalledInstance<TFormTaster5>()) return *installed;
    // Outside the program (which installs its own) a driver of last resort,
    // made once and not installed, so that a program made later still makes
    // and owns its own. It has boxes and a state of its own: a state put in
    // place for a while may be gone before it.
    static const std::unique_ptr<LastResortDriver<TFormTaster5>> last_resort =
        std::make_unique<LastResortDriver<TFormTaster5>>(MakeFormTaster5);
    return *last_resort->driver;
}

}  // namespace app
