#include "app/testplans/plans/station_model.h"

namespace app {

namespace {

StationModel* current = nullptr;

}  // namespace

StationModel& Station() {
    // Kept to the end: windows may still read it while they go at exit.
    static StationModel* const program = new StationModel();
    return current != nullptr ? *current : *program;
}

ScopedStation::ScopedStation() : fresh_(std::make_unique<StationModel>()), saved_(current) {
    current = fresh_.get();
}

ScopedStation::~ScopedStation() {
    current = saved_;
}

}  // namespace app
