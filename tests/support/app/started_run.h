#pragma once
// A stand-in for the run as the data module asks it: only its flag of a
// START in progress, which a test sets to add series as a run adds them
// (stamped with tester, date and time). Hand it to the data module with
// SetRunActivity and take it back before it goes.

#include "app/base/data/run_activity.h"

namespace testing_support {

class StartedRun final : public app::RunActivity {
  public:
    bool MeasurementStarted() const override { return started; }

    bool started = false;
};

}  // namespace testing_support
