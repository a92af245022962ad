/*
 * Keeps, per session, lock counts and a cached change value for each table, plus a stack of the
 * tables the session is reading now. Session turns an id into a slot of a growing vector, and
 * Table finds or appends that session's entry for a table. Removing the last read or commit lock
 * clears the cached value, so a value holds only while some lock stays. GetCurrentTableState
 * answers for the table on top of the reading stack, which EnterTable pushes and LeaveTable pops.
 */
#include "engine/storage/disk/disk_table_pages_cache.h"

#include <algorithm>

#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"

namespace zeb {

TZEBDiskTablePagesCacheManager::SessionInfo& TZEBDiskTablePagesCacheManager::Session(
    std::int32_t session) {
    // Ids start at -2: -2 goes to slot 0, -1 to slot 1, 0 to slot 2. The 64-bit sum cannot
    // overflow at the int32 maximum.
    const std::int64_t index = static_cast<std::int64_t>(session) + 2;
    if (index < 0) throw EZEBException(storage_error::kSessionIdInvalid);
    if (index >= static_cast<std::int64_t>(sessions_.size())) {
        // Any id at or above -2 grows the vector: session 5 gives index 7 and size 8. References
        // handed out earlier stay valid only until the vector grows.
        sessions_.resize(static_cast<std::size_t>(index) + 1);
    }
    return sessions_[static_cast<std::size_t>(index)];
}

TZEBDiskTablePagesCacheManager::TableInfo& TZEBDiskTablePagesCacheManager::Table(
    SessionInfo& info, std::int32_t table) {
    for (TableInfo& t : info.tables) {
        if (t.table_id == table) return t;
    }
    // Even a plain query such as IsTableStateCached adds an entry, with no locks and nothing
    // cached.
    info.tables.push_back(TableInfo{table});
    return info.tables.back();
}

void TZEBDiskTablePagesCacheManager::Uncache(TableInfo& info) {
    if (info.read_locks == 0 && info.commit_locks == 0) {
        info.state_cached = false;
        info.cached_value = -1;
    }
}

void TZEBDiskTablePagesCacheManager::AddReadLock(std::int32_t session, std::int32_t table) {
    ++Table(Session(session), table).read_locks;
}

void TZEBDiskTablePagesCacheManager::AddCommitLock(std::int32_t session, std::int32_t table) {
    ++Table(Session(session), table).commit_locks;
}

void TZEBDiskTablePagesCacheManager::RemoveReadLock(std::int32_t session, std::int32_t table) {
    TableInfo& info = Table(Session(session), table);
    if (info.read_locks > 0) --info.read_locks;
    Uncache(info);
}

void TZEBDiskTablePagesCacheManager::RemoveCommitLock(std::int32_t session, std::int32_t table) {
    TableInfo& info = Table(Session(session), table);
    if (info.commit_locks > 0) --info.commit_locks;
    Uncache(info);
}

bool TZEBDiskTablePagesCacheManager::IsTableStateCached(std::int32_t session, std::int32_t table) {
    return Table(Session(session), table).state_cached;
}

void TZEBDiskTablePagesCacheManager::SetTableStateCached(std::int32_t session, std::int32_t table,
                                                         std::int32_t value) {
    TableInfo& info = Table(Session(session), table);
    if (info.state_cached) return;
    info.state_cached = true;
    info.cached_value = value;
}

void TZEBDiskTablePagesCacheManager::EnterTable(std::int32_t session, std::int32_t table) {
    Session(session).reading.push_back(table);
}

void TZEBDiskTablePagesCacheManager::LeaveTable(std::int32_t session, std::int32_t table) {
    std::vector<std::int32_t>& reading = Session(session).reading;
    // The latest entry goes: nested reads of one table leave in reverse order.
    const auto it = std::find(reading.rbegin(), reading.rend(), table);
    // std::next(it).base() is the forward iterator to the element that the reverse iterator found.
    if (it != reading.rend()) reading.erase(std::next(it).base());
}

bool TZEBDiskTablePagesCacheManager::GetCurrentTableState(std::int32_t session,
                                                          std::int32_t& value) {
    std::int32_t table = 0;
    return GetCurrentTableState(session, value, table);
}

bool TZEBDiskTablePagesCacheManager::GetCurrentTableState(std::int32_t session, std::int32_t& value,
                                                          std::int32_t& table_id) {
    SessionInfo& info = Session(session);
    if (info.reading.empty()) return false;
    table_id = info.reading.back();
    TableInfo& table = Table(info, table_id);
    value = table.cached_value;
    // The value is written even when the result is false. The caller may trust it only when true.
    return table.read_locks + table.commit_locks > 0 && table.state_cached;
}

}  // namespace zeb
