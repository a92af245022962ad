#pragma once
// Two connections of one process on one multi-user database file, as two
// programs of the station would hold it: the writer made the file, both are
// open. Their database names are the stem with "w" and "r".
//
//   testing_support::SharedFileConnections files("keptjoin");
//   query.SetDatabaseName(files.reader.DatabaseName());

#include <string>

#include "engine/frontend/components/database.h"
#include "engine/frontend/engine_startup.h"
#include "tests/support/engine/fake_environment.h"
#include "tests/support/platform/temp_dir.h"

namespace testing_support {

class SharedFileConnections {
  public:
    explicit SharedFileConnections(const std::string& stem) {
        zeb::StartupEngine();
        for (auto* database : {&writer, &reader}) {
            const std::string name = stem + (database == &writer ? "w" : "r");
            database->SetName(name);
            database->SetDatabaseName(name);
            database->SetEnvironment(env.environment);
            database->MultiUser = true;
            database->SetDatabaseFileName(dir.File("station.zeb"));
        }
        writer.CreateDatabase();
        writer.Open();
        reader.Open();
    }

    FakeEnvironment env;
    TempDir dir;
    zeb::TZEBDatabase writer;
    zeb::TZEBDatabase reader;
};

}  // namespace testing_support
