#pragma once
// The work of the reorganisation window without its window: compacting and
// repairing the closed user data file, and emptying the measurement tables.
//
// Compacting and repairing each copy the file beside it and put the copy in
// its place only when it is complete; a failure leaves the file as it was.
// What the engine says about a failure, or about tables it could not
// repair, comes back to the caller instead of being dropped.

#include <string>
#include <vector>

namespace zeb {
class TZEBDatabase;
}

namespace app {

class TDM;

struct ReorganisationResult {
    // Compacted and repaired.
    bool Done = false;
    // Why it failed, or what the repair reported of a file it did replace
    // (tables it could not repair, the original kept beside it); empty when
    // all went well.
    std::string EngineText;
};

// Closes the database, compacts it, then repairs it. The engine's wait
// window shows unless the database is silent. A failure is told in the
// language of the code (1 German, 2 English).
ReorganisationResult ReorganiseDataFile(zeb::TZEBDatabase& database, int language_code);

// The tables that "delete all measurement data" empties: the samples and
// everything measured on them. Plans, frames, master data and testers stay.
const std::vector<std::string>& MeasurementTables();

// Empties the measurement tables (each closed and emptied in exclusive use).
void EmptyMeasurementTables(TDM& dm);

}  // namespace app
