#pragma once
// TZEBRecordBitmap: the records visible under one cursor's filter, range or
// distinct setting, one bit per record position, so that visible-record
// counts and record numbers need no rescan while the table is unchanged.
//
// Bit positions are 64-bit. In physical order a record's bit is its 0-based
// physical record number; in index order it is the number of the record's key
// path in that index (TZEBKeyPath::ToNumber with the index's fan-out). Key-path
// numbers are sparse and run past 2^31 for a four-level index, so the bits are
// kept in a sparse set (sparse_bits.h) that stores only the blocks in use.
//
// Staleness is decided by the table's change epoch (table_epoch.h), never by
// the stored change counter, which goes back on rollback.

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/key_path.h"
#include "engine/core/record_id.h"
#include "engine/storage/pages/sparse_bits.h"
#include "engine/storage/pages/table_epoch.h"

namespace zeb {

// What a record bitmap needs of its table (the table data implements it).
class TZEBRecordNumbering {
  public:
    virtual ~TZEBRecordNumbering() = default;
    // 0-based physical record number of a record, and back.
    virtual std::int64_t RecordIdToRecNo(const TZEBRecordID& record_id) = 0;
    virtual TZEBRecordID RecNoToRecordId(std::int64_t record_no) = 0;
    // The same for many records at once (a scan's run, a read-ahead's list);
    // a table may answer them without a call per record.
    virtual void RecordIdsToRecNos(const TZEBRecordID* record_ids, std::int32_t count,
                                   std::int64_t* record_nos) {
        for (std::int32_t i = 0; i < count; ++i) record_nos[i] = RecordIdToRecNo(record_ids[i]);
    }
    virtual void RecNosToRecordIds(const std::int64_t* record_nos, std::int32_t count,
                                   TZEBRecordID* record_ids) {
        for (std::int32_t i = 0; i < count; ++i) record_ids[i] = RecNoToRecordId(record_nos[i]);
    }
    // Fan-out of the index with this ObjectID (the base of key-path numbers).
    virtual std::int32_t GetIndexFanOut(std::int32_t index_id) = 0;
    // The record set's change epoch.
    virtual const TZEBTableEpoch& ChangeEpoch() const = 0;
};

class TZEBRecordBitmap {
  public:
    // A nil table raises kRecordBitmapWithoutTable "Nil pointer occured".
    explicit TZEBRecordBitmap(TZEBRecordNumbering* table);
    TZEBRecordBitmap(const TZEBRecordBitmap&) = delete;
    TZEBRecordBitmap& operator=(const TZEBRecordBitmap&) = delete;

    std::int64_t Size() const { return bits_.Size(); }
    void SetSize(std::int64_t size) {
        // Shrinking drops the bits at and past the new end.
        if (first_set_ != kNoneSet && first_set_ >= size) first_set_ = kFirstSetUnknown;
        bits_.SetSize(size);
    }
    bool IsBuilt() const { return built_; }
    void SetBuilt(bool built) { built_ = built; }
    bool IsIndexOrdered() const { return index_ordered_; }
    std::uint64_t BuildStamp() const { return build_stamp_; }
    // Counts the clears: the bits stand as they were while it holds and the
    // table's epoch does.
    std::uint64_t Clears() const { return clears_; }

    // Before a build: Clear, then the stamp becomes the table's current epoch
    // and the bit positions index order or physical order.
    void Reset(bool index_ordered);
    // The table changed since the last Reset (or the bitmap was never reset).
    bool IsStale() const;
    // The bits were patched for the table's latest change: current again.
    void Restamp() { build_stamp_ = table_->ChangeEpoch().Value(); }
    std::int64_t VisibleCount() const { return bits_.SetBitCount(); }
    // Not built, size 0.
    void Clear();
    // As made anew for table: false (and unchanged) when it serves another.
    bool RenewFor(const TZEBRecordNumbering* table);
    void SetAllBits() {
        first_set_ = kFirstSetUnknown;
        bits_.SetAllBits();
    }

    // Set bits before the record's position, plus 1; -1 when the position is
    // not below the size. The record's own bit is not looked at: callers ask
    // for visible records only.
    std::int64_t RecNoOfRecordId(const TZEBRecordID& record_id);
    std::int64_t RecNoOfKeyPath(std::int32_t index_id, const TZEBKeyPath& key_path);
    // The position of the record_no-th set bit (from 1); a number outside
    // 1 .. VisibleCount raises 10428.
    void RecordIdOfRecNo(TZEBRecordID& record_id, std::int64_t record_no);
    void KeyPathOfRecNo(std::int32_t index_id, TZEBKeyPath& key_path, std::int64_t record_no);

    // False when the number is not below the size.
    bool GetBitAtKeyPath(std::int32_t index_id, const TZEBKeyPath& key_path);
    // An insert or delete of the record: an index-ordered bitmap is cleared
    // (the change shifts key-path numbers, so it is rebuilt at its next use); a
    // physical one is patched, growing first when needed.
    void SetRecordBit(const TZEBRecordID& record_id);
    void ClearRecordBit(const TZEBRecordID& record_id);
    // SetRecordBit for a run of records a scan found together.
    void SetRecordBits(const TZEBRecordID* record_ids, std::int32_t count);
    // Grow to the number + 1 when needed, then set or clear that bit.
    void SetBitAtKeyPath(std::int32_t index_id, const TZEBKeyPath& key_path);
    void ClearBitAtKeyPath(std::int32_t index_id, const TZEBKeyPath& key_path);
    // SetBitAtKeyPath for a scan that knows the record at the path: the
    // bitmap keeps the pair (up to kMaxKeptRecords), so that a step through
    // an index-ordered bitmap finds the record without reading the index.
    void SetBitAtKeyPath(std::int32_t index_id, const TZEBKeyPath& key_path,
                         const TZEBRecordID& record_id);

    // Index-ordered bitmaps: bit positions as numbers, the record kept for a
    // position, and the last record a step answered with and its position
    // (a step from it needs no search of its place in the index). All of it
    // holds until the bitmap is cleared or reset, which any change does.
    std::int64_t PositionOfKeyPath(std::int32_t index_id, const TZEBKeyPath& key_path);
    void KeyPathOfPosition(std::int32_t index_id, std::int64_t position, TZEBKeyPath& key_path);
    bool FindNextVisiblePosition(bool from_edge, bool forward, std::int64_t& position,
                                 std::int64_t current) const;
    bool KeptRecordAt(std::int64_t position, TZEBRecordID& record_id);
    void NoteAnswer(const TZEBRecordID& record_id, std::int64_t position);
    bool PositionOfAnswer(const TZEBRecordID& record_id, std::int64_t& position) const;
    static constexpr std::size_t kMaxKeptRecords = 1u << 16;

    // The next visible position from the current one (or from the first or
    // last position with from_edge) in the given direction; false when none.
    bool FindNextVisibleRecord(bool from_edge, bool forward, TZEBRecordID& record_id,
                               const TZEBRecordID& current);
    // Physical order: up to max records FindNextVisibleRecord would answer
    // one after the other from current, in that order; their count.
    std::int32_t NextVisibleRecords(bool forward, const TZEBRecordID& current,
                                    TZEBRecordID* record_ids, std::int32_t max);
    bool FindNextVisibleKeyPath(bool from_edge, bool forward, std::int32_t index_id,
                                TZEBKeyPath& key_path, const TZEBKeyPath& current);

    const TZEBSparseBits& Bits() const { return bits_; }

  private:
    std::int64_t KeyPathNumber(std::int32_t index_id, const TZEBKeyPath& key_path);
    std::int64_t RankOf(std::int64_t position) const;
    void SetPosition(std::int64_t position, bool value);

    TZEBSparseBits bits_;
    // The lowest set position (kNoneSet: no bit set), kept up to date as
    // single bits are set and cleared, or unknown (after a scan's run of
    // records, the first bit cleared, the size cut below it) until the next
    // walk from the start finds it: a walk from the start again (a kept
    // statement's key lookup at each run) need not search the blocks, which
    // for a disk table's record numbers may hold thousands of clear bits
    // before the first set one.
    static constexpr std::int64_t kFirstSetUnknown = -1;
    static constexpr std::int64_t kNoneSet = INT64_MAX;
    std::int64_t first_set_ = kNoneSet;
    // Positions with their records, in the order the scan met them; sorted
    // by position when first searched.
    std::vector<std::pair<std::int64_t, TZEBRecordID>> kept_;
    bool kept_sorted_ = true;
    bool has_answer_ = false;
    TZEBRecordID answer_id_;
    std::int64_t answer_position_ = -1;
    TZEBRecordNumbering* table_;
    bool built_ = false;
    bool index_ordered_ = false;
    std::uint64_t build_stamp_ = TZEBTableEpoch::kNever;
    std::uint64_t clears_ = 0;
};

}  // namespace zeb
