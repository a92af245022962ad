// The process's list of database data objects, made with the in-memory
// database "MEMORY" and the temporary database "TEMP". It lives with those
// engines: the list itself (database_data_list.h) knows no engine.

#include <atomic>
#include <memory>
#include <mutex>

#include "engine/core/environment.h"
#include "engine/storage/memory/memory_database_data.h"
#include "engine/storage/memory/temporary_database_data.h"
#include "engine/storage/tables/database_data_list.h"

namespace zeb {

namespace {

// Constant-initialised: no other static decides when they exist.
std::mutex g_list_creation;
std::atomic<TZEBDatabaseDataList*> g_list{nullptr};

}  // namespace

void CreateDatabaseDataList() {
    std::lock_guard<std::mutex> guard(g_list_creation);
    if (g_list.load() != nullptr) return;
    const TZEBEnvironment& environment = DefaultEnvironment();
    auto list = std::make_unique<TZEBDatabaseDataList>();
    list->Add(std::make_unique<TZEBMemoryDatabaseData>(environment));
    list->Add(std::make_unique<TZEBTemporaryDatabaseData>(environment));
    g_list.store(list.release());
}

void FreeDatabaseDataList() noexcept {
    std::lock_guard<std::mutex> guard(g_list_creation);
    TZEBDatabaseDataList* list = g_list.load();
    if (list == nullptr) return;
    // The members go while the list still answers for them.
    list->FreeAll();
    std::unique_ptr<TZEBDatabaseDataList> freed(g_list.exchange(nullptr));
}

TZEBDatabaseDataList& DatabaseDataList() {
    TZEBDatabaseDataList* list = g_list.load();
    if (list == nullptr) {
        CreateDatabaseDataList();
        list = g_list.load();
    }
    return *list;
}

}  // namespace zeb
