#pragma once
// Per-session bookkeeping behind multi-user page validity: for each session,
// which tables it holds read and commit locks on, whether it has read a
// table's shared state under its current lock (and the change value it read),
// and which tables it is reading now. A cached page stamped with the change
// value of the table being read is valid without touching the file.

#include <cstdint>
#include <vector>

namespace zeb {

class TZEBDiskTablePagesCacheManager {
  public:
    void AddReadLock(std::int32_t session, std::int32_t table);
    void AddCommitLock(std::int32_t session, std::int32_t table);
    // Never below 0; when both counts are 0 the table's state is no longer
    // cached (value -1).
    void RemoveReadLock(std::int32_t session, std::int32_t table);
    void RemoveCommitLock(std::int32_t session, std::int32_t table);
    bool IsTableStateCached(std::int32_t session, std::int32_t table);
    // Only a state not cached yet takes the value.
    void SetTableStateCached(std::int32_t session, std::int32_t table, std::int32_t value);
    void EnterTable(std::int32_t session, std::int32_t table);
    void LeaveTable(std::int32_t session, std::int32_t table);
    // False when the session reads no table; else, for the table entered last,
    // value = its cached change value and the result tells whether that value
    // holds (the session has a lock on the table and read its state under it).
    bool GetCurrentTableState(std::int32_t session, std::int32_t& value);
    // The same, also naming the table entered last.
    bool GetCurrentTableState(std::int32_t session, std::int32_t& value, std::int32_t& table);

  private:
    struct TableInfo {
        std::int32_t table_id = 0;
        std::int32_t read_locks = 0;
        std::int32_t commit_locks = 0;
        bool state_cached = false;
        std::int32_t cached_value = -1;
    };
    struct SessionInfo {
        std::vector<TableInfo> tables;
        std::vector<std::int32_t> reading;
    };

    // Raises kSessionIdInvalid "Invalid Session ID" below -2.
    SessionInfo& Session(std::int32_t session);
    static TableInfo& Table(SessionInfo& info, std::int32_t table);
    static void Uncache(TableInfo& info);

    std::vector<SessionInfo> sessions_;
};

}  // namespace zeb
