#pragma once
// The state of a measurement run: the variables that preparation, the
// acquisition loop and the stop logic of the run share, its point number and
// its STOP. The run owns them (TMeasurementRun::Variables) and the windows
// that show it read them there. The flag of a START in progress is the
// run's too, kept apart (TMeasurementRun::MeasurementStarted, which the data
// module asks through RunActivity); the follow-up flag (Folgemessung), which
// the windows set before a START, stays in the program state. Window thread
// only.

#include <cstdint>

namespace app {

// A switch-contact point recorded during a run (value and X).
struct TSwitchPoint {
    double Value = 0;
    double X = 0;
};

// Which test ended the acquisition of a step (for the status and the tests);
// None while the step runs.
enum class StopReason {
    None,
    Force,          // |Y| reached the force stop
    Time,           // the time stop
    Path,           // the path travelled reached the path stop
    Cancelled,      // instrument 1 cancelled during the pass (turn, switch)
    PointLimit,     // the point limit
    Overload,       // the sensor's overload limit
    SecondChannel,  // the second channel's stop
    SeriesFull,     // the series holds as many readings as the buffers do
};

struct TRunState {
    // The number the next reading is stored under.
    std::int32_t PunktNr = 0;
    // The last reading's number of the series a follow-up continues.
    std::int32_t LastLaufendeNr = 0;
    // STOP was pressed (or the run ended as if): no further step starts.
    bool RunStopped = false;
    // An acquisition runs.
    bool MessungLaeuft = false;
    // The instrument's list output is on; a run starts with it off and the
    // START leaves it off.
    bool ListOutput = false;
    // The motor failed; a run starts with it clear.
    bool HardwareError = false;
    std::int32_t RunElapsedMs = 0;
    std::uint32_t RunStartTick = 0;
    std::int16_t RunKurveNr = 0;
    bool RunRueckkurve = false;
    std::int32_t RunStep = 0;
    std::int32_t RunZyklus = 0;
    std::int32_t RunStepCount = 0;
    std::int32_t RunZyklen = 0;
    std::int32_t RunSaveEvery = 1;
    double RunStopKraft = 0;
    double RunStartKraft = 0;
    double RunStopZeitMs = 0;
    double RunStartZeit = 0;
    float RunStopWeg = 0;
    // RunStartWeg >= RunStopWeg: the step travels towards smaller X.
    double RunStartWeg = 0;
    float RunWeg = 0;
    double RunY2Start = 0;
    double RunY2Stop = 0;
    std::int32_t RunMaxWerte = 0;
    std::int32_t RunMaxPunktNr = 0;
    double RunLetzterWert = 0;
    std::int32_t RunGleichZaehler = 0;
    bool RunStarted = false;
    bool RunRecording = false;
    bool RunNotest = false;
    std::int32_t RunRichtung = 0;
    double RunZielWeg = 0;
    std::int16_t RunSpeed = 0;
    std::int16_t RunWarteSek = 0;
    bool RunGoZero = false;
    double RunGoZeroPos = 0;
    std::int32_t RunStopCount = 0;
    bool RunUeberlast = false;
    // The sensor's overload limit, loaded at START (GetKraftMAx) and raised
    // by an overload for the rest of the run.
    double UeberlastGrenze = 0;
    double ReferenzNullX = 0;
    std::int16_t KurvenZahl = 0;
    std::int16_t SchaltStartCode = 0;
    std::int16_t SchaltStopCode = 0;
    TSwitchPoint SchaltPunkt1;
    TSwitchPoint SchaltPunkt2;
    // Divides a rotary torque head's reading into degrees, and the degrees
    // added to it (cleared at each acquisition start).
    double TorqueAngleFactor = 0;
    std::int32_t TorqueAngleOffset = 0;

    // The test that ended the last acquisition.
    StopReason LastStop = StopReason::None;
};

}  // namespace app
