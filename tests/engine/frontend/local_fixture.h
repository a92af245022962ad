#pragma once
// Sessions and cursors of the engine's front end on the three kinds of
// database, for the cursor and session tests:
//
//   LocalDatabase db(Kind::Disk);            // a new file in a temporary folder
//   auto session = db.Connect();             // a connected TZEBLocalSession
//   auto cursor = db.Create(*session, "T", fields, indexes);   // open, InitFieldDefs done
//
// MEMORY and TEMP are the process's databases: every LocalDatabase of those
// kinds names its tables uniquely, and Create deletes them again at the end.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/constraint_defs.h"
#include "engine/core/field_defs.h"
#include "engine/core/index_defs.h"
#include "engine/core/sql/expression_hooks.h"
#include "engine/frontend/local_cursor.h"
#include "engine/frontend/local_session.h"
#include "engine/storage/record_buffer_hooks.h"
#include "tests/support/engine/fake_cursor.h"
#include "tests/support/platform/temp_dir.h"

namespace testing_support {

enum class Kind { Memory, Temporary, Disk };

inline const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Memory:
            return "Memory";
        case Kind::Temporary:
            return "Temporary";
        case Kind::Disk:
            return "Disk";
    }
    return "?";
}

inline std::unique_ptr<zeb::TZEBFieldDefs> MakeFields(const std::vector<FakeField>& fields) {
    auto defs = std::make_unique<zeb::TZEBFieldDefs>();
    for (const FakeField& field : fields) {
        zeb::TZEBFieldDef& def = defs->AddFieldDef();
        def.SetName(field.Name);
        def.SetDataType(field.Type, field.Size);
    }
    return defs;
}

// Adds an index definition to the list.
inline void AddIndexDef(zeb::TZEBIndexDefs& defs, const std::string& name,
                        const std::vector<std::string>& fields, bool unique = false,
                        bool primary = false) {
    zeb::TZEBIndexDef& index = defs.AddIndexDef();
    index.SetName(name);
    index.Unique = unique;
    index.Primary = primary;
    index.SetColumnCount(static_cast<std::int32_t>(fields.size()));
    for (std::size_t i = 0; i < fields.size(); ++i)
        index.GetColumn(static_cast<std::int32_t>(i)).FieldName = fields[i];
}

class LocalDatabase {
  public:
    explicit LocalDatabase(Kind kind, bool multi_user = false,
                           const zeb::TZEBEnvironment& environment = zeb::DefaultEnvironment(),
                           zeb::TZEBDiskRetryPolicy policy = {})
        : kind_(kind), multi_user_(multi_user), environment_(&environment), policy_(policy) {
        zeb::InstallExpressionHooks();
        zeb::InstallStorageHooks();
        static std::atomic<int> counter{0};
        prefix_ = "T" + std::to_string(++counter) + "_";
        if (kind_ == Kind::Disk) {
            path_ = dir_.File("test.zdb");
            auto creator = NewSession();
            creator->CreateDatabase();
        }
    }

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    // A table name of this database (unique in the process for MEMORY / TEMP).
    std::string Table(const std::string& name) const {
        return kind_ == Kind::Disk ? name : prefix_ + name;
    }

    // A session with this database's settings, not connected.
    std::unique_ptr<zeb::TZEBLocalSession> NewSession(const std::string& session_name = "") {
        auto session = std::make_unique<zeb::TZEBLocalSession>(*environment_, policy_);
        switch (kind_) {
            case Kind::Memory:
                session->DatabaseName = "MEMORY";
                break;
            case Kind::Temporary:
                session->DatabaseName = "TEMP";
                break;
            case Kind::Disk:
                session->DatabaseName = "test";
                session->DatabaseFileName = path_;
                session->MultiUser = multi_user_;
                if (multi_user_) session->SessionName = session_name;
                break;
        }
        return session;
    }
    std::unique_ptr<zeb::TZEBLocalSession> Connect(const std::string& session_name = "") {
        auto session = NewSession(session_name);
        session->SetConnected(true);
        return session;
    }

    // A cursor of the session on table `name` (closed).
    std::unique_ptr<zeb::TZEBLocalCursor> NewCursor(zeb::TZEBLocalSession& session,
                                                    const std::string& name) {
        auto cursor = std::make_unique<zeb::TZEBLocalCursor>();
        cursor->Session = &session;
        cursor->TableName = Table(name);
        cursor->Temporary = kind_ == Kind::Temporary;
        return cursor;
    }
    // Opens the table and makes its definitions.
    std::unique_ptr<zeb::TZEBLocalCursor> Open(zeb::TZEBLocalSession& session,
                                               const std::string& name) {
        auto cursor = NewCursor(session, name);
        cursor->OpenTable(nullptr, nullptr, nullptr);
        cursor->InitFieldDefs();
        return cursor;
    }
    // Creates the table (MEMORY / TEMP: deleted when the database object goes),
    // then opens it.
    std::unique_ptr<zeb::TZEBLocalCursor> Create(
        zeb::TZEBLocalSession& session, const std::string& name,
        const std::vector<FakeField>& fields,
        const zeb::TZEBIndexDefs& indexes = zeb::TZEBIndexDefs(),
        const zeb::TZEBConstraintDefs& constraints = zeb::TZEBConstraintDefs()) {
        auto cursor = NewCursor(session, name);
        cursor->CreateTable(*MakeFields(fields), indexes, constraints);
        if (kind_ != Kind::Disk) created_.push_back(Table(name));
        cursor->OpenTable(nullptr, nullptr, nullptr);
        cursor->InitFieldDefs();
        return cursor;
    }

    ~LocalDatabase() {
        if (kind_ == Kind::Disk || created_.empty()) return;
        try {
            auto session = Connect();
            for (const std::string& table : created_) {
                if (!session->TableExists(table)) continue;
                zeb::TZEBLocalCursor cursor;
                cursor.Session = session.get();
                cursor.TableName = table;
                cursor.DeleteTable();
            }
        } catch (...) {
        }
    }

  private:
    Kind kind_;
    bool multi_user_;
    const zeb::TZEBEnvironment* environment_;
    zeb::TZEBDiskRetryPolicy policy_;
    TempDir dir_;
    std::string path_;
    std::string prefix_;
    std::vector<std::string> created_;
};

}  // namespace testing_support
