#pragma once
// Hints (tool tips) switched on or off for the whole program, as the
// settings switch "hints" asks. While on, a hint stays visible 8000 ms.

namespace app {

inline constexpr int kHintHidePauseMs = 8000;

void SetHintsShown(bool shown);
bool HintsShown();

}  // namespace app
