#include "app/instruments/settings/port_opening.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/instruments/device_codes.h"
#include "app/instruments/instrument_driver.h"
#include "app/instruments/instrument_prompts.h"
#include "app/instruments/motor/motor_driver.h"
#include "app/instruments/settings/baud_rates.h"
#include "app/testplans/plans/station_model.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/exceptions.h"
#include "platform/serial/port_path.h"

namespace app {

namespace {

constexpr const char* kSetup = "SetUpSt";

std::int32_t SetUpInt(TDM& dm, std::string_view name) {
    return dm.Table(kSetup).FieldByName(name)->AsInteger();
}

// The boxes carry the program's name, as the interface window's always did.
void ShowMessage(const std::string& text) {
    InstrumentPrompts boxes;
    boxes.ShowMessage(text);
}

void Tell(const PortFailureNotice& notice, PortFailure failure) {
    if (notice) notice(failure);
}

// The opening given up: the message, the pending settings dropped, then the
// windows told (the interface window closes, which cancels both instruments).
void CancelComs(const AppState& state, TDM& dm, const PortFailureNotice& notice) {
    ShowMessage(UiText(state, text::kConnectionCancelled));
    dm.Table(kSetup).Cancel();
    Tell(notice, PortFailure::Cancelled);
}

// An instrument on the motor's own port is refused before the port is touched.
bool RefusedForMotorPort(const AppState& state, TMotor1& motor, TDM& dm, std::int32_t com,
                         const PortFailureNotice& notice) {
    if (state.MotorOn == kFlagOff || com != motor.Ini.MotorComNumber) return false;
    ShowMessage(UiText(state, text::kComPortUsedByMotor) + serial::ComPortKey(com));
    CancelComs(state, dm, notice);
    return true;
}

}  // namespace

void OpenInstrumentPort1(TFormTaster5& driver, TMotor1& motor, TDM& dm, StationModel& station,
                         AppState& state, const PortFailureNotice& notice) {
    auto fail = [&] {
        ShowMessage("A: " + UiText(state, text::kPortNotOpenOrNoAnswer));
        Tell(notice, PortFailure::Failed);
        state.ComError = kFlagOn;
        driver.Heidenhain1.CancelJob = true;
        driver.Heidenhain2.CancelJob = true;
    };
    // A rate that is not a number (no item chosen) fails before the port is touched.
    const std::optional<int> baud = BaudOfText(station.BaudText1);
    if (!baud) {
        fail();
        return;
    }
    station.Baud1 = *baud;
    if (RefusedForMotorPort(state, motor, dm, SetUpInt(dm, "CodeCOM"), notice)) return;
    state.GeraetCode1 = static_cast<std::uint16_t>(SetUpInt(dm, "CodeGeraet"));
    state.ComNr1 = static_cast<std::uint16_t>(SetUpInt(dm, "CodeCOM"));
    try {
        driver.initcom(state.GeraetCode1, state.ComNr1, station.Baud1);
    } catch (const rtl::Exception&) {
        fail();
        return;
    }
    // A port that the set-up left unopened (a device code without a set-up,
    // a line lost while it was set up) gives no reading: no run and no live
    // test starts on it. A lost line was reported by the driver already.
    if (!driver.PortReady(1)) {
        if (driver.LineLost1) {
            Tell(notice, PortFailure::Failed);
            state.ComError = kFlagOn;
            driver.Heidenhain2.CancelJob = true;
        } else {
            fail();
        }
        return;
    }
    state.ComError = kFlagOff;
    ReadIniDataDir(state);
    if ((state.GeraetCode1 == device::kTorqueHead ||
         state.GeraetCode1 == device::kTorqueHeadLiveTest) &&
        !driver.Heidenhain1.CancelJob) {
        try {
            driver.MotorCApGetWinkel(station.TorqueAngleFactor);
        } catch (const rtl::Exception&) {
            ShowMessage("A: " + UiText(state, text::kPortNotOpenOrNoAnswer));
            Tell(notice, PortFailure::Failed);
            state.ComError = kFlagOn;
        }
    }
}

void OpenInstrumentPort2(TFormTaster5& driver, TMotor1& motor, TDM& dm, StationModel& station,
                         AppState& state, const PortFailureNotice& notice) {
    if (!station.UseCom2) return;
    const auto code = static_cast<std::uint16_t>(SetUpInt(dm, "CodeGeraet2"));
    const auto com = static_cast<std::uint16_t>(SetUpInt(dm, "CodeCOM2"));
    auto fail = [&] {
        driver.TWOCancel5(code, com);
        CancelComs(state, dm, notice);
        state.ComError = kFlagOn;
    };
    const std::optional<int> baud = BaudOfText(station.BaudText2);
    if (!baud) {
        fail();
        return;
    }
    station.Baud2 = *baud;
    if (RefusedForMotorPort(state, motor, dm, com, notice)) return;
    state.GeraetCode2 = code;
    state.ComNr2 = com;
    try {
        driver.initcom2(code, com, station.Baud2);
        state.ComError = kFlagOff;
    } catch (const rtl::Exception&) {
        fail();
    }
}

}  // namespace app
