#pragma once
// The sequence modes of a plan step (MessArtStep.KraftModus; the codes of
// table Ablauf, whose texts name them in the plan editor). The mode decides
// how the motor is driven, which value the run remembers between readings
// and whether a return curve or a depth curve is recorded.

#include <cstdint>

namespace app::force_mode {

inline constexpr std::int16_t kForceToLimit = 1;
inline constexpr std::int16_t kForceOutAndBack = 2;
inline constexpr std::int16_t kTravelOutAndBack = 3;
inline constexpr std::int16_t kStepByStep = 4;
inline constexpr std::int16_t kCyclic = 5;
inline constexpr std::int16_t kTimeMeasurement = 6;
inline constexpr std::int16_t kConstantLoad = 7;
inline constexpr std::int16_t kStepSequence = 8;
// Ends when the reading stands still.
inline constexpr std::int16_t kUntilStandstill = 9;
inline constexpr std::int16_t kSingleValue = 10;
// Records a depth curve: the graph shows readings over depth, not a histogram.
inline constexpr std::int16_t kDepthCurve = 11;

// Codes the table does not offer but the run still tells apart, so that a
// plan that carries one behaves as it always did: with 40 and 50, X is the
// motor's run position; with 44 the motor position is read on every pass.
inline constexpr std::int16_t kMotorRunPosition40 = 40;
inline constexpr std::int16_t kMotorPositionRead44 = 44;
inline constexpr std::int16_t kMotorRunPosition50 = 50;

}  // namespace app::force_mode
