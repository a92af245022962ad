#include "app/windows/maintenance/data_file_reorganisation.h"

#include <sys/stat.h>

#include <exception>

#include "app/base/data/data_module.h"
#include "app/base/state/app_state.h"
#include "app/base/state/message_box.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"

namespace app {

namespace {

// The identity of the file under a name: a repair that put its copy in
// place leaves another file there.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool exists = false;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {info.st_dev, info.st_ino, true};
}

}  // namespace

ReorganisationResult ReorganiseDataFile(zeb::TZEBDatabase& database, int language_code) {
    ReorganisationResult result;
    try {
        database.Close();
        if (!database.CompactDatabase()) {
            result.EngineText = "The data file was not compacted.";
            return result;
        }
        const FileIdentity before = IdentityOf(database.DatabaseFileName());
        std::string log;
        database.RepairDatabase(log);
        if (!log.empty() && IdentityOf(database.DatabaseFileName()) == before) {
            // The repair gave up and kept the file: the log is its reason.
            result.EngineText = log;
            return result;
        }
        result.Done = true;
        result.EngineText = log;
    } catch (...) {
        result.Done = false;
        result.EngineText = CurrentExceptionText(language_code);
    }
    return result;
}

const std::vector<std::string>& MeasurementTables() {
    // StatAll and Balken are keyed by sample number, which an emptied
    // samples table hands out again from 1.
    static const std::vector<std::string> kTables = {
        "skalen",  "werte",   "werte2",   "MessArtStatMat", "WerteStat",
        "MArtLog", "StatMat", "MArtSkal", "StatAll",        "Balken"};
    return kTables;
}

void EmptyMeasurementTables(TDM& dm) {
    for (const std::string& name : MeasurementTables()) {
        zeb::TZEBTable& table = dm.Table(name);
        table.Close();
        table.SetExclusive(true);
        table.EmptyTable();
    }
}

}  // namespace app
