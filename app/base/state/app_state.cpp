#include "app/base/state/app_state.h"

namespace app {

namespace {

AppState* current = nullptr;

AppState& ProgramState() {
    // Made on first use and kept to the end: windows read it while they are
    // destroyed at exit.
    static AppState* const state = new AppState();
    return *state;
}

}  // namespace

AppState& State() {
    return current != nullptr ? *current : ProgramState();
}

const std::string& UiText(const AppState& state, int n) {
    static const std::string empty;
    if (n < 0 || n >= kUiTextCount) return empty;
    return state.UiTexts[static_cast<std::size_t>(n)];
}

const std::string& UiText(int n) {
    return UiText(State(), n);
}

ScopedAppState::ScopedAppState()
    : fresh_(std::make_unique<AppState>()), installed_(fresh_.get()), saved_(current) {
    current = installed_;
}

ScopedAppState::ScopedAppState(AppState& state) : installed_(&state), saved_(current) {
    current = installed_;
}

ScopedAppState::~ScopedAppState() {
    current = saved_;
}

}  // namespace app
