#pragma once
// New samples as rows of skalen: with a typed number, or as a copy of the
// current sample with its plan values (MArtSkal), and the check that a
// number is not in use yet. The new-sample dialog and the main window call
// these; they need no window.

#include <string>

namespace db {
class TDataSet;
}

namespace app {

// The fixed message when the data file has no sample.
inline constexpr const char* kNoSampleMessage =
    "Keine Probennummer gefunden. Legen Sie bitte eine Probennummer an. ";

// True when the samples hold no stored row (none, or none the filter lets
// through). A new row not posted yet is no sample: on an empty table the
// plan box's choice starts one, without a number, and it is given up here so
// that nothing half-made stays behind to be posted or measured on.
bool NoStoredSample(db::TDataSet& samples);

enum class TSampleNumberCheck {
    Empty,  // nothing typed: nothing happens
    InUse,  // a sample has exactly this number (letter case counts)
    Accepted,
};

// IDTest: searched with the samples' filter off (a sample hidden by the
// sample list's selection counts as well), the filter and the current
// sample as they were afterwards.
TSampleNumberCheck CheckSampleNumber(db::TDataSet& samples, const std::string& number);

// A row appended after the last sample, or, when the
// current row has no number (an empty row), that row reused; SkalaID :=
// number; posted. The new row is the current sample.
void NewSampleRecord(db::TDataSet& samples, const std::string& number);

// A new sample numbered number as a copy of
// the current one: the sample's fields after SkalaID up to MessArtCode
// (verdict and remarks included) and its plan copy's fields from SkalaID to
// Sollwert (so the copy keeps the source's SkalaID), each as text. An empty
// number does nothing.
void CopySampleRecord(db::TDataSet& samples, db::TDataSet& plan_copy, const std::string& number);

// After a copy: the new sample has no date or time of a test.
void ClearTestDate(db::TDataSet& samples);

// When a plan is chosen for a sample, the sample's plan copy takes the
// limits of the current plan step and the graph texts of the plan, and the
// sample the logged-in tester.
void AssignPlanValues(db::TDataSet& samples, db::TDataSet& plan_copy, const db::TDataSet& step,
                      const db::TDataSet& plan, const db::TDataSet& station);

}  // namespace app
