/*
 * Keeps the state that every session of one database shares, and the list that owns every such
 * database object. Each TZEBDatabaseData method takes the object's recursive lock, so methods such
 * as GetTableData and TableExists can call FindTableData or GetTablesList while they already hold
 * it. Close on an object that sits in a list hands over to TZEBDatabaseDataList::Close. That takes
 * the list lock before the database lock, refuses while sessions are connected and checks for
 * uncommitted pages. It frees the object only after both locks are released, and raises any page
 * failure last.
 */
#include "engine/storage/tables/database_data.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

#include "engine/core/cursor.h"
#include "engine/core/first_failure.h"
#include "engine/core/session.h"
#include "engine/storage/pages/page_manager.h"
#include "engine/storage/tables/database_data_list.h"
#include "engine/storage/tables/table_data.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text_case.h"

namespace zeb {

TZEBDatabaseData::TZEBDatabaseData(const TZEBEnvironment& environment)
    : environment_(&environment) {}

TZEBDatabaseData::~TZEBDatabaseData() {
    // Tables first: their managers may still name pages of the page manager.
    tables_.clear();
    page_manager_.reset();
}

void TZEBDatabaseData::SetPageManager(std::unique_ptr<TZEBPageManager> page_manager) {
    page_manager_ = std::move(page_manager);
}

void TZEBDatabaseData::Connect(TZEBBaseSession& session) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    sessions_.push_back(&session);
    // In this base version every session shares page session id 0, the id that
    // OtherTransactionHoldsPages compares against.
    session.SessionID = 0;
}

void TZEBDatabaseData::Disconnect(TZEBBaseSession& session) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // std::erase removes every entry equal to the pointer, so a session added twice leaves in one
    // call.
    std::erase(sessions_, &session);
}

bool TZEBDatabaseData::OtherTransactionHoldsPages(const TZEBBaseSession* self,
                                                  std::int32_t session_id) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return std::any_of(sessions_.begin(), sessions_.end(), [&](const TZEBBaseSession* other) {
        // Example: sessions A and B both have id 0 and B is in a transaction. A asking gets true,
        // while B asking about itself gets false, because self is skipped.
        return other != self && other->SessionID == session_id && other->InTransaction;
    });
}

void TZEBDatabaseData::Close() {
    if (owner_list_) {
        // May free this object: nothing of it is touched afterwards.
        owner_list_->Close(*this);
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // An object in no list is never freed here; with no session left, the page manager only checks
    // for pages left uncommitted, and that check may raise.
    if (sessions_.empty() && page_manager_) page_manager_->CheckNoUncommittedPages();
}

void TZEBDatabaseData::GetTablesList(rtl::TStringList& list) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (const auto& table : tables_) list.Add(table->TableName());
}

TZEBTableData* TZEBDatabaseData::FindTableData(TZEBCursor& cursor) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The cursor's name is upper-cased once, and each table name is upper-cased per compare, so
    // "Orders" finds a table stored as "ORDERS".
    const std::string wanted = rtl::AnsiUpperCase(cursor.TableName);
    for (const auto& table : tables_) {
        if (rtl::AnsiUpperCase(table->TableName()) == wanted) return table.get();
    }
    return nullptr;
}

TZEBTableData* TZEBDatabaseData::GetTableData(TZEBCursor& cursor) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The lock is held across the find and the create, so two threads cannot both miss the table
    // and then both create it.
    if (TZEBTableData* found = FindTableData(cursor)) return found;
    return CreateTableData(cursor);
}

// The flush flag is ignored in this base version.
void TZEBDatabaseData::Commit(std::int32_t session, bool /*flush*/) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (page_manager_) page_manager_->ApplyChanges(session);
}

void TZEBDatabaseData::Rollback(std::int32_t session) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (page_manager_) page_manager_->DiscardSessionPages(session);
    for (const auto& table : tables_) table->RollbackTransaction(session);
}

bool TZEBDatabaseData::TableExists(std::string_view name) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    rtl::TStringList list;
    // GetTablesList takes the recursive lock again on the same thread, which is allowed.
    GetTablesList(list);
    return list.IndexOf(name) >= 0;
}

TZEBTableData* TZEBDatabaseData::RegisterTableData(std::unique_ptr<TZEBTableData> table_data) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    tables_.push_back(std::move(table_data));
    return tables_.back().get();
}

void TZEBDatabaseData::FreeTableData(TZEBTableData* table_data) {
    // Declared before the guard, so it is destroyed after the guard: the table data's destructor
    // runs with the database lock released. An unknown pointer changes nothing.
    std::unique_ptr<TZEBTableData> dropped;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = std::find_if(tables_.begin(), tables_.end(),
                           [table_data](const auto& table) { return table.get() == table_data; });
    if (it == tables_.end()) return;
    dropped = std::move(*it);
    tables_.erase(it);
}

// ---- TZEBDatabaseDataList -------------------------------------------------------------------

TZEBDatabaseDataList::~TZEBDatabaseDataList() {
    // Members lose their back pointer before they are freed, so nothing freed here reaches back
    // into this list.
    for (auto& item : items_) item->owner_list_ = nullptr;
    items_.clear();
}

TZEBDatabaseData* TZEBDatabaseDataList::Add(std::unique_ptr<TZEBDatabaseData> database_data) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // With the back pointer set, the member's Close goes through this list's Close.
    database_data->owner_list_ = this;
    items_.push_back(std::move(database_data));
    return items_.back().get();
}

TZEBDatabaseData* TZEBDatabaseDataList::FindByName(std::string_view database_name) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (const auto& item : items_) {
        // The compare is exact and case-sensitive.
        if (item->DatabaseName == database_name) return item.get();
    }
    return nullptr;
}

TZEBDatabaseData* TZEBDatabaseDataList::FindByFileName(std::string_view file_name) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (const auto& item : items_) {
        if (item->FileName == file_name) return item.get();
    }
    return nullptr;
}

bool TZEBDatabaseDataList::Contains(const TZEBDatabaseData* database_data) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return std::any_of(items_.begin(), items_.end(),
                       [database_data](const auto& item) { return item.get() == database_data; });
}

std::int32_t TZEBDatabaseDataList::Count() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return static_cast<std::int32_t>(items_.size());
}

void TZEBDatabaseDataList::ForEach(const std::function<void(TZEBDatabaseData&)>& visit) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (const auto& item : items_) visit(*item);
}

bool TZEBDatabaseDataList::Close(TZEBDatabaseData& database_data) {
    // Both locals outlive the locked block, so the database object is destroyed, and its failure
    // raised, only after both locks are released.
    std::unique_ptr<TZEBDatabaseData> dropped;
    FirstFailure failure;
    {
        std::lock_guard<std::recursive_mutex> list_guard(lock_);
        auto it = std::find_if(items_.begin(), items_.end(), [&database_data](const auto& item) {
            return item.get() == &database_data;
        });
        // Not a member: the answer is false and nothing changes.
        if (it == items_.end()) return false;
        {
            std::lock_guard<std::recursive_mutex> data_guard(database_data.lock_);
            // A connected session keeps the object listed and the answer is false.
            if (!database_data.sessions_.empty()) return false;
            // The page manager's destructor frees uncommitted pages silently:
            // they are reported here, or the changes would be lost unseen.
            if (database_data.page_manager_) {
                // A failed check does not stop the removal; the failure is kept and raised at the
                // end, once the object is gone.
                failure.Run([&] { database_data.page_manager_->CheckNoUncommittedPages(); });
            }
        }
        dropped = std::move(*it);
        items_.erase(it);
        // Cleared so that a Close reached during the object's destruction does not come back into
        // this list.
        dropped->owner_list_ = nullptr;
    }
    dropped.reset();
    failure.Raise();
    return true;
}

void TZEBDatabaseDataList::FreeAll() noexcept {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // A member's destructor may take this lock again; it finds itself gone.
    while (!items_.empty()) {
        // The member is moved out and erased before it is freed. Taking the front each time stays
        // correct even if a destructor changes items_.
        std::unique_ptr<TZEBDatabaseData> item = std::move(items_.front());
        items_.erase(items_.begin());
        item->owner_list_ = nullptr;
        item.reset();
    }
}

}  // namespace zeb
