#include "app/instruments/run/run_state.h"

namespace app {

namespace {

TRunState* current = nullptr;

}  // namespace

TRunState& RunState() {
    // Kept to the end: the windows may still read it while they go at exit.
    static TRunState* const program = new TRunState();
    return current != nullptr ? *current : *program;
}

ScopedRunState::ScopedRunState() : fresh_(std::make_unique<TRunState>()), saved_(current) {
    current = fresh_.get();
}

ScopedRunState::~ScopedRunState() {
    current = saved_;
}

}  // namespace app
