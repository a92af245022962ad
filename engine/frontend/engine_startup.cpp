/*
 * Keeps the engine's process-wide state and starts or stops it under one recursive lock.
 * StartupEngine builds the lists and installs the hooks once, and sets the started flag last.
 * ShutdownEngine tears them down and clears that flag, so a later start-up runs in full again.
 * Wide-string cells sit in their own vector under a separate mutex; AddWideStringCell creates that
 * vector on demand, and shut-down frees it. LASTAUTOINC is served by a file-level opener, which
 * opens a read-only cursor on a database of the default session.
 */
#include "engine/frontend/engine_startup.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/core_error_codes.h"
#include "engine/core/sql/expression.h"
#include "engine/core/sql/expression_compiler.h"
#include "engine/core/sql/expression_functions.h"
#include "engine/core/sql/expression_hooks.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/session.h"
#include "engine/frontend/local/local_cursor.h"
#include "engine/frontend/local/local_session.h"
#include "engine/frontend/sql/sql_subquery.h"
#include "engine/storage/tables/database_data_list.h"
#include "engine/storage/tables/record_buffer_hooks.h"
#include "platform/rtl/text_case.h"

namespace zeb {

namespace {

// Constant-initialised, so that no static of another file decides their order.
std::recursive_mutex g_startup_lock;
std::atomic<bool> g_started{false};
std::atomic<bool> g_design_time{false};
std::mutex g_cells_lock;
// Plain heap cells without dependencies: freeing them at exit is harmless.
std::unique_ptr<std::vector<std::unique_ptr<std::u16string>>> g_cells;

// The table LASTAUTOINC reads: a read-only cursor on a database of the
// default session, holding one reference to the database while it is open.
class LocalAutoincTable final : public TZEBAutoincTable {
  public:
    // Takes ownership of a cursor that is already open, together with the database reference that
    // the opener took for it.
    LocalAutoincTable(TZEBSession& session, TZEBDatabase& database,
                      std::unique_ptr<TZEBLocalCursor> cursor)
        : session_(session), database_(database), cursor_(std::move(cursor)) {}
    // The cursor is closed and freed before the database reference is released, because the cursor
    // works on that database. Each failure is swallowed, so the database is still released when
    // closing the table raises.
    ~LocalAutoincTable() override {
        try {
            cursor_->CloseTable();
        } catch (...) {
            // The cursor's destructor closes what is left.
        }
        cursor_.reset();
        try {
            session_.CloseDatabase(database_);
        } catch (...) {
        }
    }

    TZEBDataType FindFieldDataType(std::string_view field_name) override {
        const TZEBFieldDef* field = Find(field_name);
        // Gives None both when the cursor has no field definitions and when no field has that
        // name.
        return field != nullptr ? field->DataType : TZEBDataType::None;
    }
    std::int64_t GetLastAutoincValue(std::string_view field_name) override {
        const TZEBFieldDef* field = Find(field_name);
        // Unlike FindFieldDataType, an unknown name is an error here rather than a None answer.
        if (field == nullptr) throw EZEBException(core_error::kAutoincFieldNotFound, {field_name});
        TZEBCursor& cursor = *cursor_;
        return cursor.GetLastAutoincValue(field->FieldNo);
    }

  private:
    const TZEBFieldDef* Find(std::string_view field_name) const {
        return cursor_->FieldDefs ? cursor_->FieldDefs->FindByName(field_name) : nullptr;
    }

    TZEBSession& session_;
    TZEBDatabase& database_;
    std::unique_ptr<TZEBLocalCursor> cursor_;
};

class LocalAutoincTableOpener final : public TZEBAutoincTableOpener {
  public:
    std::unique_ptr<TZEBAutoincTable> Open(std::string_view database_name,
                                           std::string_view table_name, bool in_memory) override {
        // Without a default session there is no table to open, and the caller gets a null pointer.
        TZEBSession* session = Sessions().GetDefaultSession();
        if (session == nullptr) return nullptr;
        // With in_memory the "MEMORY" database is opened, and database_name is ignored.
        TZEBDatabase& database =
            session->OpenDatabase(in_memory ? kMemoryDatabaseName : database_name);
        try {
            auto cursor = std::make_unique<TZEBLocalCursor>();
            cursor->Session = database.LocalSession();
            cursor->TableName = std::string(table_name);
            cursor->ReadOnly = true;
            cursor->InMemory = in_memory;
            cursor->OpenTable(nullptr, nullptr, nullptr);
            cursor->InitFieldDefs();
            return std::make_unique<LocalAutoincTable>(*session, database, std::move(cursor));
        } catch (...) {
            session->CloseDatabase(database);
            throw;
        }
    }
};

// One static opener; ShutdownEngine compares the installed opener's address with it.
LocalAutoincTableOpener g_autoinc_opener;

}  // namespace

bool DesignTimeDatabaseFlag() noexcept {
    return g_design_time.load();
}

void SetDesignTimeDatabaseFlag(bool value) noexcept {
    g_design_time.store(value);
}

void StartupEngine() {
    std::lock_guard<std::recursive_mutex> guard(g_startup_lock);
    // Checked under the lock, so concurrent or repeated calls build the objects at most once.
    if (g_started.load()) return;
    CreateDatabaseDataList();
    SetDesignTimeDatabaseFlag(false);
    CreateSessionList();
    {
        std::lock_guard<std::mutex> cells_guard(g_cells_lock);
        // AddWideStringCell may already have made the vector before start-up; those cells are
        // kept.
        if (!g_cells) g_cells = std::make_unique<std::vector<std::unique_ptr<std::u16string>>>();
    }
    InstallExpressionHooks();
    InstallStorageHooks();
    SetAutoincTableOpener(&g_autoinc_opener);
    SetExprSubqueryParser(&SQLSubqueryParser());
    // Set only after every step succeeded, so a start-up that raises leaves the engine marked as
    // not started.
    g_started.store(true);
}

void ShutdownEngine() noexcept {
    std::lock_guard<std::recursive_mutex> guard(g_startup_lock);
    // Each step is a no-op for what does not exist, so a second call (or a
    // call after objects were made on first use) is harmless.
    FreeSessionList();
    FreeDatabaseDataList();
    {
        std::lock_guard<std::mutex> cells_guard(g_cells_lock);
        g_cells.reset();
    }
    // A hook is removed only while it still points to this file's object, so an opener or parser
    // installed by other code stays in place.
    if (GetAutoincTableOpener() == &g_autoinc_opener) SetAutoincTableOpener(nullptr);
    if (GetExprSubqueryParser() == &SQLSubqueryParser()) SetExprSubqueryParser(nullptr);
    g_started.store(false);
}

bool EngineStarted() noexcept {
    return g_started.load();
}

std::u16string& AddWideStringCell() {
    std::lock_guard<std::mutex> guard(g_cells_lock);
    // Made on demand, so cells can be added before start-up or after a shut-down. Each string
    // lives in its own heap block, so the returned reference stays valid when the vector grows.
    if (!g_cells) g_cells = std::make_unique<std::vector<std::unique_ptr<std::u16string>>>();
    g_cells->push_back(std::make_unique<std::u16string>());
    return *g_cells->back();
}

std::size_t WideStringCellCount() noexcept {
    std::lock_guard<std::mutex> guard(g_cells_lock);
    return g_cells ? g_cells->size() : 0;
}

// The first use of the session list starts the engine when the list has not been made yet.
TZEBSessionList& Sessions() {
    TZEBSessionList* list = SessionListIfMade();
    if (list == nullptr) {
        StartupEngine();
        list = SessionListIfMade();
    }
    return *list;
}

}  // namespace zeb
