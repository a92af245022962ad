/*
 * Keeps one table's records in an ordered map from record id to a whole record buffer, so the
 * map's order is id order, and navigation, approximate record numbers and rollback all walk that
 * one map. Each insert, update, delete and EmptyTable first journals what the record held before,
 * or that it was absent, under the session, then changes the map and the record count. Commit
 * drops the session's journal; Rollback replays it backwards. GetRecord ignores its session, so no
 * session's changes are hidden from another.
 */
#include "tests/support/engine/memory_record_manager.h"

#include <cstring>
#include <iterator>

namespace testing_support {

using zeb::TZEBGetMode;
using zeb::TZEBNavigationResult;
using zeb::TZEBRecordID;

MemoryRecordManager::MemoryRecordManager(std::int32_t record_buffer_size) {
    SetRecordBufferSize(record_buffer_size);
}

// Called before the map changes. An id not yet stored logs nullopt so Rollback erases it;
// otherwise its current bytes are copied so Rollback can restore them.
void MemoryRecordManager::Journal(std::int32_t session, const TZEBRecordID& id) {
    auto it = records_.find(id);
    if (it == records_.end()) {
        journal_[session].push_back({id, std::nullopt});
    } else {
        journal_[session].push_back({id, it->second});
    }
}

// Journals every record before clearing, so a rollback restores them all. The change counter is
// reset to 0, and Rollback does not restore it.
void MemoryRecordManager::EmptyTable(std::int32_t session) {
    for (const auto& [id, bytes] : records_) journal_[session].push_back({id, bytes});
    records_.clear();
    SetRecordCount(0);
    SetChangeCounter(0);
}

bool MemoryRecordManager::InsertRecord(std::int32_t session, const void* record_buffer,
                                       TZEBRecordID& record_id) {
    // next_number_ only grows, even across a rollback: insert 1 and 2, roll back, and the next
    // insert still gets 3. The slot is always 0.
    record_id = TZEBRecordID{next_number_++, 0};
    Journal(session, record_id);
    const auto* bytes = static_cast<const std::uint8_t*>(record_buffer);
    // Copies exactly GetRecordBufferSize bytes, so the caller's buffer must be at least that long.
    records_[record_id].assign(bytes, bytes + GetRecordBufferSize());
    SetRecordCount(static_cast<std::int64_t>(records_.size()));
    NoteChange();
    return true;
}

bool MemoryRecordManager::UpdateRecord(std::int32_t session, const void* record_buffer,
                                       const TZEBRecordID& record_id) {
    auto it = records_.find(record_id);
    // An unknown id journals nothing and changes nothing.
    if (it == records_.end()) return false;
    Journal(session, record_id);
    const auto* bytes = static_cast<const std::uint8_t*>(record_buffer);
    it->second.assign(bytes, bytes + GetRecordBufferSize());
    NoteChange();
    return true;
}

bool MemoryRecordManager::DeleteRecord(std::int32_t session, const TZEBRecordID& record_id) {
    if (!records_.count(record_id)) return false;
    Journal(session, record_id);
    records_.erase(record_id);
    SetRecordCount(static_cast<std::int64_t>(records_.size()));
    NoteChange();
    return true;
}

// Leaves no journal entry and does not call NoteChange. A later rollback of a session that had
// changed this record still restores it.
void MemoryRecordManager::RemoveSilently(const TZEBRecordID& record_id) {
    records_.erase(record_id);
    SetRecordCount(static_cast<std::int64_t>(records_.size()));
}

void MemoryRecordManager::GetRecord(std::int32_t /*session*/,
                                    zeb::TZEBRecordNavigation& navigation) {
    auto found = records_.end();
    switch (navigation.Mode) {
        case TZEBGetMode::Current:
            // Missing leaves Bof and Eof as they were.
            found = records_.find(navigation.RecordId);
            if (found == records_.end()) {
                navigation.Result = TZEBNavigationResult::Missing;
                return;
            }
            break;
        case TZEBGetMode::Next:
            // Bof starts at the first record. Otherwise upper_bound finds the first greater id, so
            // stepping works even when RecordId was deleted: with ids 1, 2, 4 and RecordId 3 it
            // lands on 4. Eof overrides both and stays at the end.
            found = navigation.Bof ? records_.begin() : records_.upper_bound(navigation.RecordId);
            if (navigation.Eof) found = records_.end();
            if (found == records_.end()) {
                navigation.Result = TZEBNavigationResult::Eof;
                navigation.Eof = true;
                navigation.Bof = false;
                return;
            }
            break;
        case TZEBGetMode::Prior: {
            // From Eof the bound is end, so the last record is found. Otherwise prev of
            // lower_bound is the greatest id below RecordId: with ids 1, 2, 4 and RecordId 3 it
            // gives 2.
            auto bound =
                navigation.Eof ? records_.end() : records_.lower_bound(navigation.RecordId);
            if (navigation.Bof || bound == records_.begin()) {
                navigation.Result = TZEBNavigationResult::Bof;
                navigation.Bof = true;
                navigation.Eof = false;
                return;
            }
            found = std::prev(bound);
            break;
        }
    }
    navigation.RecordId = found->first;
    navigation.Bof = false;
    navigation.Eof = false;
    navigation.Result = TZEBNavigationResult::Found;
    // Copies the stored size, which is the buffer size at insertion.
    if (navigation.RecordBuffer)
        std::memcpy(navigation.RecordBuffer, found->second.data(), found->second.size());
}

int MemoryRecordManager::CompareRecordIds(const TZEBRecordID& first, const TZEBRecordID& second) {
    // Uses the same operator< that orders the map.
    return first < second ? -1 : (second < first ? 1 : 0);
}

std::int64_t MemoryRecordManager::GetApproxRecNo(std::int32_t /*session*/,
                                                 const TZEBRecordID& record_id) {
    auto it = records_.find(record_id);
    if (it == records_.end()) return -1;
    // A 1-based position in id order, found by a linear walk: with ids 1, 2, 4, record 4 gives 3.
    return std::distance(records_.begin(), it) + 1;
}

void MemoryRecordManager::Commit(std::int32_t session) {
    journal_.erase(session);
}

bool MemoryRecordManager::Rollback(std::int32_t session) {
    auto it = journal_.find(session);
    if (it == journal_.end()) return false;
    std::vector<Undo> undo = std::move(it->second);
    journal_.erase(it);
    // Reverse order lets the oldest image win. For example, insert id 5 and then update it: the
    // update's bytes are restored first, then the insert's nullopt erases the record.
    for (auto entry = undo.rbegin(); entry != undo.rend(); ++entry) {
        if (entry->before) {
            records_[entry->id] = *entry->before;
        } else {
            records_.erase(entry->id);
        }
    }
    SetRecordCount(static_cast<std::int64_t>(records_.size()));
    return !undo.empty();
}

}  // namespace testing_support
