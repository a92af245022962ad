#pragma once
// Another session of this program on the file a test's database component
// has open: its session component, a database component of that session
// on the same file, and a query that changes the file through it. The
// database is named after the session, with "Db".

#include <string>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/session.h"
#include "engine/frontend/sql/query.h"

namespace testing_support {

inline void OpenOtherSession(zeb::TZEBSession& session, zeb::TZEBDatabase& database,
                             zeb::TZEBQuery& writer, const std::string& name,
                             const std::string& file) {
    session.SetSessionName(name);
    database.SetSessionName(name);
    database.SetName(name + "Db");
    database.SetDatabaseName(name + "Db");
    database.SetDatabaseFileName(file);
    database.Open();
    writer.SetSessionName(name);
    writer.SetDatabaseName(name + "Db");
}

}  // namespace testing_support
