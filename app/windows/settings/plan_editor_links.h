#pragma once
// The plan editor's links to the instrument windows, which lie in a layer
// above it: whether a second instrument port is in use (the interface
// window's UseCom2) and the motor driver's controller type. The program sets
// them once both windows exist.

namespace app {

class TFMessArt;

void LinkPlanEditor(TFMessArt& editor);

}  // namespace app
