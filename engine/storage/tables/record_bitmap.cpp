/*
 * Keeps one bit per visible record position for a cursor, and asks its TZEBRecordNumbering table
 * to turn record IDs and key paths into 64-bit positions and back. Scans set bits one record, one
 * run or one key path at a time. Visible counts, record numbers and steps are then answered from
 * the bits by rank and select, without reading records. Reset stamps the bitmap with the table's
 * change epoch and IsStale compares against it. Clear drops the bits, the kept record pairs and
 * the noted answer, while first_set_ caches the lowest set position for walks from the start.
 */
#include "engine/storage/tables/record_bitmap.h"

#include <algorithm>

#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"

namespace zeb {

TZEBRecordBitmap::TZEBRecordBitmap(TZEBRecordNumbering* table) : table_(table) {
    // Every other method calls through table_ without checking it, so a nil table is refused here.
    if (table_ == nullptr) throw EZEBException(storage_error::kRecordBitmapWithoutTable);
}

void TZEBRecordBitmap::Reset(bool index_ordered) {
    Clear();
    // The stamp is taken before any bit is set, so a table change during the build leaves the
    // bitmap stale.
    build_stamp_ = table_->ChangeEpoch().Value();
    index_ordered_ = index_ordered;
}

bool TZEBRecordBitmap::IsStale() const {
    return build_stamp_ != table_->ChangeEpoch().Value();
}

void TZEBRecordBitmap::Clear() {
    // clears_ only grows, so a caller comparing Clears() before and after sees any clear, even one
    // followed by a rebuild.
    ++clears_;
    built_ = false;
    first_set_ = kNoneSet;
    bits_.Clear();
    kept_.clear();
    kept_sorted_ = true;
    has_answer_ = false;
}

bool TZEBRecordBitmap::RenewFor(const TZEBRecordNumbering* table) {
    if (table != table_) return false;
    Clear();
    // Unlike Clear, RenewFor also drops the noted answer, the ordering and the stamp, as after
    // construction.
    answer_id_ = TZEBRecordID{};
    answer_position_ = -1;
    index_ordered_ = false;
    build_stamp_ = TZEBTableEpoch::kNever;
    return true;
}

std::int64_t TZEBRecordBitmap::KeyPathNumber(std::int32_t index_id, const TZEBKeyPath& key_path) {
    return key_path.ToNumber(table_->GetIndexFanOut(index_id));
}

std::int64_t TZEBRecordBitmap::RankOf(std::int64_t position) const {
    // Example: with bits 2, 5 and 9 set, position 5 has one set bit before it, so it is record
    // number 2.
    if (position < 0 || position >= bits_.Size()) return -1;
    return bits_.CountBefore(position) + 1;
}

std::int64_t TZEBRecordBitmap::RecNoOfRecordId(const TZEBRecordID& record_id) {
    return RankOf(table_->RecordIdToRecNo(record_id));
}

std::int64_t TZEBRecordBitmap::RecNoOfKeyPath(std::int32_t index_id, const TZEBKeyPath& key_path) {
    return RankOf(KeyPathNumber(index_id, key_path));
}

void TZEBRecordBitmap::RecordIdOfRecNo(TZEBRecordID& record_id, std::int64_t record_no) {
    // record_no counts from 1 and FindNthSetBit from 0. With bits 2, 5 and 9 set, record_no 3 asks
    // for the set bit at index 2, which is position 9.
    record_id = table_->RecNoToRecordId(bits_.FindNthSetBit(record_no - 1));
}

void TZEBRecordBitmap::KeyPathOfRecNo(std::int32_t index_id, TZEBKeyPath& key_path,
                                      std::int64_t record_no) {
    const std::int64_t position = bits_.FindNthSetBit(record_no - 1);
    key_path.FromNumber(position, table_->GetIndexFanOut(index_id));
}

bool TZEBRecordBitmap::GetBitAtKeyPath(std::int32_t index_id, const TZEBKeyPath& key_path) {
    return bits_.GetBit(KeyPathNumber(index_id, key_path));
}

void TZEBRecordBitmap::SetPosition(std::int64_t position, bool value) {
    if (position < 0) {
        throw EZEBException(storage_error::kRecordBitOutOfRange, {position, bits_.Size()});
    }
    if (position >= bits_.Size()) {
        // A position past the size already reads as clear, so clearing it needs no growth.
        if (!value) return;  // clear already
        bits_.SetSize(position + 1);
    }
    bits_.SetBit(position, value);
    if (value) {
        // kFirstSetUnknown is -1, so taking the min with it would pin the cache at -1. An unknown
        // value stays unknown until a walk finds it.
        if (first_set_ != kFirstSetUnknown) first_set_ = std::min(first_set_, position);
    } else if (position == first_set_) {
        first_set_ = kFirstSetUnknown;
    }
}

void TZEBRecordBitmap::SetRecordBit(const TZEBRecordID& record_id) {
    // In index order, an insert shifts the key-path numbers of other records, so no single bit can
    // be patched.
    if (index_ordered_) {
        Clear();
        return;
    }
    SetPosition(table_->RecordIdToRecNo(record_id), true);
}

void TZEBRecordBitmap::ClearRecordBit(const TZEBRecordID& record_id) {
    if (index_ordered_) {
        Clear();
        return;
    }
    SetPosition(table_->RecordIdToRecNo(record_id), false);
}

void TZEBRecordBitmap::SetRecordBits(const TZEBRecordID* record_ids, std::int32_t count) {
    if (index_ordered_) {
        Clear();
        return;
    }
    // A scan's run of records: the first is found again by the next walk
    // rather than searched for here in every run.
    if (count > 0) first_set_ = kFirstSetUnknown;
    constexpr std::int32_t kChunk = 64;
    std::int64_t positions[kChunk];
    for (std::int32_t done = 0; done < count; done += kChunk) {
        // Example: 150 records go in runs of 64, 64 and 22 positions.
        const std::int32_t n = std::min(kChunk, count - done);
        table_->RecordIdsToRecNos(record_ids + done, n, positions);
        std::int64_t highest = -1;
        for (std::int32_t i = 0; i < n; ++i) {
            // The whole run is checked before the bitmap grows, so a bad position raises before
            // this run's bits are set.
            if (positions[i] < 0) {
                throw EZEBException(storage_error::kRecordBitOutOfRange,
                                    {positions[i], bits_.Size()});
            }
            highest = std::max(highest, positions[i]);
        }
        // A bitmap built while it is scanned grows to its highest record once
        // per run, not once per record.
        if (highest >= bits_.Size()) bits_.SetSize(highest + 1);
        bits_.SetBits(positions, n);
    }
}

void TZEBRecordBitmap::SetBitAtKeyPath(std::int32_t index_id, const TZEBKeyPath& key_path) {
    SetPosition(KeyPathNumber(index_id, key_path), true);
}

void TZEBRecordBitmap::ClearBitAtKeyPath(std::int32_t index_id, const TZEBKeyPath& key_path) {
    SetPosition(KeyPathNumber(index_id, key_path), false);
}

void TZEBRecordBitmap::SetBitAtKeyPath(std::int32_t index_id, const TZEBKeyPath& key_path,
                                       const TZEBRecordID& record_id) {
    const std::int64_t position = KeyPathNumber(index_id, key_path);
    SetPosition(position, true);
    // Past the limit, the bit is still set and only the pair is not kept. KeptRecordAt then
    // answers false for that position.
    if (kept_.size() >= kMaxKeptRecords) return;
    // An equal position also counts as out of order, since the search below needs the pairs sorted
    // by position.
    if (!kept_.empty() && kept_.back().first >= position) kept_sorted_ = false;
    kept_.emplace_back(position, record_id);
}

std::int64_t TZEBRecordBitmap::PositionOfKeyPath(std::int32_t index_id,
                                                 const TZEBKeyPath& key_path) {
    return KeyPathNumber(index_id, key_path);
}

void TZEBRecordBitmap::KeyPathOfPosition(std::int32_t index_id, std::int64_t position,
                                         TZEBKeyPath& key_path) {
    key_path.FromNumber(position, table_->GetIndexFanOut(index_id));
}

bool TZEBRecordBitmap::FindNextVisiblePosition(bool from_edge, bool forward, std::int64_t& position,
                                               std::int64_t current) const {
    return bits_.FindNextSetBit(from_edge, forward, position, from_edge ? 0 : current);
}

bool TZEBRecordBitmap::KeptRecordAt(std::int64_t position, TZEBRecordID& record_id) {
    if (kept_.empty()) return false;
    if (!kept_sorted_) {
        // Steps of a walk may note a position again: always with the same
        // record, since positions hold while the bitmap is current.
        std::sort(kept_.begin(), kept_.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        kept_sorted_ = true;
    }
    // lower_bound gives the first pair at or past the position; only an exact match answers.
    const auto at =
        std::lower_bound(kept_.begin(), kept_.end(), position,
                         [](const auto& kept, std::int64_t p) { return kept.first < p; });
    if (at == kept_.end() || at->first != position) return false;
    record_id = at->second;
    return true;
}

void TZEBRecordBitmap::NoteAnswer(const TZEBRecordID& record_id, std::int64_t position) {
    has_answer_ = true;
    answer_id_ = record_id;
    answer_position_ = position;
}

bool TZEBRecordBitmap::PositionOfAnswer(const TZEBRecordID& record_id,
                                        std::int64_t& position) const {
    // The noted position only answers for the very record it was noted with.
    if (!has_answer_ || !(answer_id_ == record_id)) return false;
    position = answer_position_;
    return true;
}

bool TZEBRecordBitmap::FindNextVisibleRecord(bool from_edge, bool forward, TZEBRecordID& record_id,
                                             const TZEBRecordID& current) {
    std::int64_t position = 0;
    // The cache only serves a forward walk from the start. kNoneSet falls through to the search,
    // which then answers false.
    if (from_edge && forward && first_set_ != kFirstSetUnknown && first_set_ != kNoneSet) {
        position = first_set_;
    } else {
        const std::int64_t from = from_edge ? 0 : table_->RecordIdToRecNo(current);
        if (!bits_.FindNextSetBit(from_edge, forward, position, from)) return false;
        // Only a successful forward walk from the start fills the cache; a failed one leaves it
        // unknown.
        if (from_edge && forward) first_set_ = position;
    }
    record_id = table_->RecNoToRecordId(position);
    return true;
}

std::int32_t TZEBRecordBitmap::NextVisibleRecords(bool forward, const TZEBRecordID& current,
                                                  TZEBRecordID* record_ids, std::int32_t max) {
    constexpr std::int32_t kChunk = 64;
    std::int64_t positions[kChunk];
    std::int64_t from = table_->RecordIdToRecNo(current);
    std::int32_t found = 0;
    while (found < max) {
        // Example: max 100 asks for 64, then 36.
        const std::int32_t want = std::min(kChunk, max - found);
        const std::int32_t n = bits_.NextSetBits(forward, from, positions, want);
        table_->RecNosToRecordIds(positions, n, record_ids + found);
        found += n;
        // A short round means the bits ran out in this direction.
        if (n < want) break;
        // The next round resumes from the last position found.
        from = positions[n - 1];
    }
    return found;
}

bool TZEBRecordBitmap::FindNextVisibleKeyPath(bool from_edge, bool forward, std::int32_t index_id,
                                              TZEBKeyPath& key_path, const TZEBKeyPath& current) {
    // With from_edge, the start comes from the edge, so current is not turned into a number.
    const std::int64_t from = from_edge ? 0 : KeyPathNumber(index_id, current);
    std::int64_t position = 0;
    if (!bits_.FindNextSetBit(from_edge, forward, position, from)) return false;
    key_path.FromNumber(position, table_->GetIndexFanOut(index_id));
    return true;
}

}  // namespace zeb
