#pragma once
// The state of a measurement run: the variables that preparation, the
// acquisition loop and the stop logic of the run window share, one run at a
// time. The point number of the run is the shared PunktNr of the program
// state (the graph window and the follow-up measurement read it); the flags
// the other windows read (MessungLaeuft, RunStopped, Folgemessung, ...) live
// there as well.
//
// Flags are 32-bit integers holding 0 (off) or -1 (on). Window thread only;
// a test puts a fresh state in place with ScopedRunState.

#include <cstdint>
#include <memory>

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
    std::int32_t RunElapsedMs = 0;
    std::uint32_t RunStartTick = 0;
    std::int16_t RunKurveNr = 0;
    std::int32_t RunRueckkurve = 0;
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
    std::int32_t RunStarted = 0;
    std::int32_t RunRecording = 0;
    std::int32_t RunNotest = 0;
    std::int32_t RunRichtung = 0;
    double RunZielWeg = 0;
    std::int16_t RunSpeed = 0;
    std::int16_t RunWarteSek = 0;
    std::int32_t RunGoZero = 0;
    double RunGoZeroPos = 0;
    std::int32_t RunStopCount = 0;
    std::int32_t RunUeberlast = 0;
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

// The run's state.
TRunState& RunState();

// Puts a fresh state in place for the lifetime of the object (tests).
class ScopedRunState {
  public:
    ScopedRunState();
    ~ScopedRunState();
    ScopedRunState(const ScopedRunState&) = delete;
    ScopedRunState& operator=(const ScopedRunState&) = delete;

  private:
    std::unique_ptr<TRunState> fresh_;
    TRunState* saved_;
};

}  // namespace app
