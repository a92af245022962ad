#pragma once
// Opening the instruments' ports for a run or the interface window's
// connection test (TFormComDev.InitCom, InitCom2). The device codes and COM
// numbers come from SetUpSt, the baud rates from the texts the interface
// window's combo boxes show (kept in the station model); ComError tells the
// outcome. Failures are reported through the program's message service, and
// the windows are told so that the interface window can be edited again.

#include <functional>

namespace app {

struct AppState;
class TDM;
class TFormTaster5;
class TMotor1;
struct StationModel;

enum class PortFailure {
    // A port did not open or did not answer: the settings may be edited again.
    Failed,
    // The opening was given up (the motor's port, an abandoned second port):
    // pending settings are dropped and the interface window closes.
    Cancelled,
};

using PortFailureNotice = std::function<void(PortFailure)>;

// Instrument 1's port: the state's ComError 0 on success, -1 on failure.
void OpenInstrumentPort1(TFormTaster5& driver, TMotor1& motor, TDM& dm, StationModel& station,
                         AppState& state, const PortFailureNotice& notice);
// Instrument 2's port, only while the station uses a second instrument.
void OpenInstrumentPort2(TFormTaster5& driver, TMotor1& motor, TDM& dm, StationModel& station,
                         AppState& state, const PortFailureNotice& notice);

}  // namespace app
