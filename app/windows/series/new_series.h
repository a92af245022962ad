#pragma once
// The main window's routines around a measurement, on the data module and
// the other windows' views: a new series for the current sample and the
// follow-up measurement into the current series.

namespace app {

struct AppState;

// A new series for the current plan step: its row is appended
// (AppendSeriesRow), and a showing graph reloads its series and is drawn
// twice, so its axes follow the new series.
void NeueMessung();
// The graph's half of it, after the row is there (the run appends the rows
// of its further series itself).
void ShowNewSeries();

// The main window's follow-up button (TFormStart::LMDSpeedButton3Click):
// Folgemessung set, the measured-value editor remembers its series and is
// disabled, START runs (adding readings to the current series), the editor
// closes, locates its series again and is enabled; when the run added
// readings the series is stamped; the graph window is shown.
void FollowUpMeasurement(AppState& state);

}  // namespace app
