#pragma once
// What the data module asks of the measurement run: whether a START is in
// progress. The run answers it (its flag is its own); the program hands the
// run to the data module, which then stamps a new series with tester, date
// and time only while a START goes. Window thread only.

namespace app {

class RunActivity {
  public:
    // A START is in progress: from the moment the tester started it until
    // the run has ended and released it.
    virtual bool MeasurementStarted() const = 0;

  protected:
    ~RunActivity() = default;
};

}  // namespace app
