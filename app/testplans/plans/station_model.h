#pragma once
// The station model: the switches and values that the run, the statistics,
// the graph and the protocol read, as plain values, and the options of the
// current plan. The settings windows and the plan editor load them from the
// data module where they always did (SetUpSt.Reserve, the torque head's
// reply, the plan's option strings and units) and edit them: a check box the
// model mirrors writes it when it changes, and the window's exit routine
// stores the model. The readers never reach into a window for them, so the
// run and the evaluation build and are tested without widgets.
//
// The program makes one model and hands it to every window that reads or
// edits it (window thread only); a test makes its own.

#include <cstdint>
#include <optional>
#include <string>

#include "app/base/state/app_state.h"
#include "app/testplans/plans/plan_options.h"

namespace app {

// Where the force Y comes from (StationModel::MotorKraft): the instruments,
// or the motor controller.
inline constexpr std::int16_t kForceFromInstruments = 0;
inline constexpr std::int16_t kForceFromMotor = 1;

struct StationModel {
    // ---- The interface window (TFormComDev)
    // ------------------------------------------------------ A second instrument is in use (the box
    // UseCom2, Reserve position 9).
    bool UseCom2 = false;
    // X is read from the motor's position (the box useMotorPos, position 11).
    bool UseMotorPos = false;
    // Divides a rotary torque head's reading into degrees; read from the
    // head when its port opens, 0 until then.
    double TorqueAngleFactor = 0;
    // The texts of the two baud combo boxes (empty while no item is chosen):
    // the window writes them as they change, the port opening reads them and
    // stores the rates it opened the ports at. Device codes and COM numbers
    // stay in SetUpSt, where the window's edits go.
    std::string BaudText1;
    std::string BaudText2;
    std::int32_t Baud1 = 0;
    std::int32_t Baud2 = 0;
    // Travel is measured as an angle (the interface window's radio group,
    // Reserve position 10): kFlagOn or kFlagOff.
    std::int32_t WinkelModus = kFlagOff;

    // ---- The motor connection
    // --------------------------------------------------------------------
    // Set when the motor connects: kForceFromMotor for a controller that
    // supplies the force itself.
    std::int16_t MotorKraft = kForceFromInstruments;
    // The motor controller's overtravel: the extra angle in degrees that a
    // run without the motor adds to a step's target travel (section MCType
    // of the settings file, key MCPlusGrad); read and written back when the
    // plan editor is made, 0 until then.
    double MCPlusGrad = 0;

    // ---- The settings window (TGetAddress): the program switches of SetUpSt.Reserve
    // ---------------
    bool HintsYN = false;          // 1
    bool AutoExportYN = false;     // 2
    bool MotorYN = false;          // 3
    bool AutoZipYN = false;        // 4
    bool LogoYN = false;           // 5
    bool ShowMax = false;          // 6
    bool InvertX = false;          // 7
    bool StartSortDate = false;    // 8
    bool KorrekturYN = false;      // 12
    bool Laborfunktionen = false;  // 13
    bool LineYN = false;           // 15
    bool ResultYN = false;         // 16
    bool PrintBW = false;          // 17

    // ---- The plan editor (TFMessArt) ------------------------------------------------------------
    // The class factor of the sample statistics: 10 to the power of the Y
    // decimals of the plan's unit (1000 when they are past 4).
    std::uint16_t FaktorY = 1000;
    // The share of the last X by which the curve must fall back before a
    // run counts it as turned (the current plan's percentage / 100,
    // 0 without one); set by the main window when the plan changes.
    double ProzentFaktor = 0;
    // The editor shows the second channel's panel (it never does), and then
    // a run takes the plan's second-channel start and stop.
    bool SecondChannelShown = false;
    // The options of the current plan: loaded from the option strings when a
    // plan or step becomes current (by the run and the plan editor, see
    // LoadPlanOptions); the editor edits and saves them.
    TPlanOptions PlanOptions;
    // The damaged option strings last reported when the options were loaded
    // (plan code and both strings), so that the same damage is reported
    // once.
    std::optional<std::string> ReportedPlanDamage;
};

}  // namespace app
