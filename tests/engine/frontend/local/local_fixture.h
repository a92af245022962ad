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

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/constraint_defs.h"
#include "engine/core/field_defs.h"
#include "engine/core/index_defs.h"
#include "engine/core/sql/expression_hooks.h"
#include "engine/core/zeb_stream.h"
#include "engine/core/zeb_variant.h"
#include "engine/frontend/local/local_cursor.h"
#include "engine/frontend/local/local_session.h"
#include "engine/storage/tables/record_buffer_hooks.h"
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

// The case names of a test suite run once per kind of database.
inline std::string KindCaseName(const ::testing::TestParamInfo<Kind>& info) {
    return KindName(info.param);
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

// The record buffer a test hands an open cursor as its current record; freed
// (with its BLOB copies) when the holder goes.
class CurrentRecord {
  public:
    explicit CurrentRecord(zeb::TZEBLocalCursor& cursor) : cursor_(&cursor) {
        buffer_ = cursor.AllocRecordBuffer();
        cursor.CurrentRecordBuffer = buffer_;
        cursor.InitRecord(buffer_, false);
    }
    ~CurrentRecord() {
        if (cursor_->CurrentRecordBuffer == buffer_) cursor_->CurrentRecordBuffer = nullptr;
        cursor_->FreeRecordBuffer(buffer_);
    }
    CurrentRecord(const CurrentRecord&) = delete;
    CurrentRecord& operator=(const CurrentRecord&) = delete;
    void* get() const { return buffer_; }

  private:
    zeb::TZEBLocalCursor* cursor_;
    void* buffer_ = nullptr;
};

// Visible field `field` of the cursor's current record as text ("" for NULL).
inline void SetText(zeb::TZEBLocalCursor& cursor, std::int32_t field, const std::string& text) {
    zeb::TZEBVariant value;
    value.SetAsString(text);
    cursor.SetFieldValue(value, field, nullptr, false);
}

// Writes bytes into a BLOB field of the cursor's current record.
inline void SetBlob(zeb::TZEBLocalCursor& cursor, std::int32_t field, const std::string& bytes) {
    auto blob = cursor.TableData()->OpenBlobStream(cursor, true, field, false);
    if (!bytes.empty())
        zeb::WriteStreamBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), *blob->Stream,
                               1);
    blob->Modified = true;
    cursor.TableData()->AssignBlob(cursor, *blob);
}

// The bytes of a BLOB field of the cursor's current record.
inline std::string GetBlob(zeb::TZEBLocalCursor& cursor, std::int32_t field) {
    auto blob = cursor.TableData()->OpenBlobStream(cursor, false, field, true);
    std::string bytes(static_cast<std::size_t>(blob->Stream->Size()), '\0');
    if (!bytes.empty())
        zeb::ReadStreamBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), *blob->Stream,
                              1);
    return bytes;
}

// Stores the cursor's current record as a new record of its table, as a post
// does without the locks: insert, then commit the session's pages unless it
// is in a transaction.
inline void InsertCurrent(zeb::TZEBLocalCursor& cursor) {
    if (!cursor.TableData()->InsertRecord(cursor)) throw std::runtime_error("insert refused");
    cursor.TableData()->CommitChanges(cursor.SessionId(), cursor.InTransaction());
}

// The records of the table for the cursor's session.
inline std::int64_t CountRecords(zeb::TZEBLocalCursor& cursor) {
    std::int64_t count = 0;
    cursor.VisitRecords([&count](const zeb::TZEBRecordID&, const void*) { ++count; });
    return count;
}

// Every wait of the disk engine a few milliseconds apart, so that refused
// locks answer at once. scale multiplies the waits a second connection must
// outlast (opening, reading, the tables and commit locks): a child process
// needs more than a thread. Edit, record and post locks stay at three tries.
inline zeb::TZEBDiskRetryPolicy QuickRetryPolicy(int scale = 1) {
    zeb::TZEBDiskRetryPolicy policy;
    policy.open_tries = 5 * scale;
    policy.open_delay_ms = 5;
    policy.read_tries = 20 * scale;
    policy.read_delay_ms = 5;
    policy.tables_tries = 40 * scale;
    policy.tables_delay_ms = 5;
    policy.edit_tries = 3;
    policy.edit_delay_ms = 5;
    policy.record_tries = 3;
    policy.record_delay_ms = 5;
    policy.post_tries = 3;
    policy.post_delay_ms = 5;
    policy.lock_manager.transaction_tries = 20 * scale;
    policy.lock_manager.transaction_delay_ms = 5;
    policy.lock_manager.release_tries = 40 * scale;
    policy.lock_manager.release_delay_ms = 5;
    return policy;
}

class LocalDatabase {
  public:
    // password: a disk database is created encrypted with it, and every
    // session of NewSession carries it.
    explicit LocalDatabase(Kind kind, bool multi_user = false,
                           const zeb::TZEBEnvironment& environment = zeb::DefaultEnvironment(),
                           zeb::TZEBDiskRetryPolicy policy = {}, std::string password = {})
        : kind_(kind),
          multi_user_(multi_user),
          environment_(&environment),
          policy_(policy),
          password_(std::move(password)) {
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
                session->Password.Password = password_;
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
    std::string password_;
    TempDir dir_;
    std::string path_;
    std::string prefix_;
    std::vector<std::string> created_;
};

}  // namespace testing_support
