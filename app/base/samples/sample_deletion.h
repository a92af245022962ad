#pragma once
// Deleting samples with everything that belongs to them: the series, their
// plan snapshots, readings and curve points, and the sample statistics and
// histogram bars. The dependent rows go with one delete statement per table
// ("delete from werte where MainID=17") through the data file's query
// ZEBQuery1; the sample row itself through the samples table, whose delete
// handler takes its plan copies along.
//
// The sample statistics (StatAll) and bars (Balken) are deleted as well: an
// emptied samples table hands its numbers out again from 1, and rows left
// under an old number would belong to the next sample made.

#include <functional>
#include <string>
#include <vector>

namespace app {

class TDM;

// The tables of a sample's dependent rows, in the order they are deleted.
const std::vector<std::string>& SampleDetailTables();

// The delete statement of one table's rows of a sample. StatMat's statement
// has a blank after "=", as the program has always sent it.
std::string DeleteStatement(const std::string& table, const std::string& main_id);

// The dependent rows of the current sample of "skalen" deleted; the series
// and curve tables (and the other dependent tables that are open) refreshed.
void DeleteSubRecords(TDM& dm);

// The steps of a deletion that the window shows and the stop it reads.
struct DeletionSteps {
    std::function<void()> Step;             // one step of the progress bar
    std::function<bool()> StopRequested;    // read before each sample
    std::function<void()> ProcessMessages;  // after each sample, so a stop can be asked
    std::function<void()> Repaint;          // the grid after each sample
};

// The current sample deleted with its dependent rows.
void DeleteCurrentSample(TDM& dm, const DeletionSteps& steps);

// Every sample the samples table shows (its filter in force) deleted with
// its dependent rows, from the first, until none is left or a stop was
// requested after a sample. Answers how many were deleted.
int DeleteShownSamples(TDM& dm, const DeletionSteps& steps);

}  // namespace app
