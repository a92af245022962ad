#pragma once
// A driver made outside the program (a window test that installed none),
// with the boxes it asks through and a station state of its own: a state a
// test put in place for a while may be gone before such a driver is.

#include <memory>

#include "app/base/state/app_state.h"
#include "app/instruments/instrument_prompts.h"

namespace app {

template <typename Driver>
struct LastResortDriver {
    // `make` is the driver's maker: (InstrumentPrompts&, AppState&) -> unique_ptr.
    template <typename Make>
    explicit LastResortDriver(Make make) : driver(make(prompts, state)) {}

    InstrumentPrompts prompts;
    AppState state;
    std::unique_ptr<Driver> driver;
};

}  // namespace app
