/*
 * Searches a session's table-lock entries linearly by type and table key, and treats any entries
 * left in the list as an error.
 */
#include "engine/storage/disk/table_lock_list.h"

#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"

namespace zeb {

std::int32_t TZEBTableLockList::Find(TZEBTableLockType type, std::int32_t table_key) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // An entry matches only when both its type and its table key are equal.
        if (entries_[i].type == type && entries_[i].table_key == table_key) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

void TZEBTableLockList::CheckEmpty() const {
    if (!entries_.empty()) throw EZEBException(storage_error::kTableLocksLeft);
}

}  // namespace zeb
