#pragma once
// The table locks one session holds: one entry per lock type and table, with
// how often the session took it and whether the entry owns the lock's byte
// in the table-locks file (a lock covered by a stronger one of the same
// session needs no byte of its own).

#include <cstdint>
#include <vector>

#include "engine/core/record_id.h"
#include "engine/core/table_lock_type.h"

namespace zeb {

struct TZEBTableLockEntry {
    TZEBTableLockType type = TZEBTableLockType::Open;
    // Start page of the table's table-locks file.
    std::int32_t table_key = -1;
    std::int32_t count = 0;
    // The entry owns its byte in the file (for the exclusive lock, the file's lock).
    bool set_in_file = false;
    bool ignore_edit = false;
    // The locked record of a record-lock entry, written to the file when a
    // covered record lock gets a byte of its own.
    TZEBRecordID record_id{};
};

class TZEBTableLockList {
  public:
    // Index of the entry, or -1.
    std::int32_t Find(TZEBTableLockType type, std::int32_t table_key) const;
    void Add(const TZEBTableLockEntry& entry) { entries_.push_back(entry); }
    void Delete(std::int32_t index) { entries_.erase(entries_.begin() + index); }
    std::int32_t Count() const { return static_cast<std::int32_t>(entries_.size()); }
    TZEBTableLockEntry& operator[](std::int32_t index) { return entries_[index]; }
    const TZEBTableLockEntry& operator[](std::int32_t index) const { return entries_[index]; }
    const std::vector<TZEBTableLockEntry>& Entries() const { return entries_; }
    // kTableLocksLeft "Some table locks still exist" while the list has entries; called
    // by an explicit close, never by a destructor.
    void CheckEmpty() const;

  private:
    std::vector<TZEBTableLockEntry> entries_;
};

}  // namespace zeb
