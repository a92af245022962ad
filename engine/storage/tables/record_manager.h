#pragma once
// TZEBBaseRecordManager: the part of a table that stores its records and walks
// them in physical order. The disk, temporary and memory engines implement
// the seven operations; the base keeps the counters every engine shares.
//
// TZEBRecordNavigation is the parameter block of GetRecord (and of the record
// reads of indexes).

#include <cstddef>
#include <cstdint>

#include "engine/core/record_id.h"
#include "engine/storage/pages/table_epoch.h"

namespace zeb {

enum class TZEBGetMode : std::uint8_t { Current = 0, Next = 1, Prior = 2 };

enum class TZEBNavigationResult : std::uint8_t {
    Found = 0,
    Bof = 1,
    Eof = 2,
    // The current record no longer exists, or was not found.
    Missing = 3,
};

struct TZEBRecordNavigation {
    TZEBGetMode Mode = TZEBGetMode::Current;
    // ObjectID of the index whose order is walked; -1 for physical order.
    std::int32_t IndexId = -1;
    // In: the current position; out: the record reached.
    TZEBRecordID RecordId;
    // Where the record is copied; nullptr positions only.
    void* RecordBuffer = nullptr;
    // In: the cursor stands before the first / after the last record; out:
    // updated.
    bool Bof = false;
    bool Eof = false;
    TZEBNavigationResult Result = TZEBNavigationResult::Found;
};

class TZEBBaseRecordManager {
  public:
    // The stored change counter is a signed 32-bit value that wraps from
    // 2147483647 to 0.
    static constexpr std::int32_t kMaxChangeCounter = 2147483647;

    TZEBBaseRecordManager() = default;
    TZEBBaseRecordManager(const TZEBBaseRecordManager&) = delete;
    TZEBBaseRecordManager& operator=(const TZEBBaseRecordManager&) = delete;
    virtual ~TZEBBaseRecordManager() = default;

    // ---- Virtual operations ----------------------------------------------------
    // Deletes every record of the table for the session; record count 0.
    virtual void EmptyTable(std::int32_t session) = 0;
    // Stores the record; true and the new record id on success.
    virtual bool InsertRecord(std::int32_t session, const void* record_buffer,
                              TZEBRecordID& record_id) = 0;
    // Rewrites the record in place.
    virtual bool UpdateRecord(std::int32_t session, const void* record_buffer,
                              const TZEBRecordID& record_id) = 0;
    // Removes the record.
    virtual bool DeleteRecord(std::int32_t session, const TZEBRecordID& record_id) = 0;
    // Current reads the record at the id (Missing when it no longer
    // exists); Next and Prior move in physical order from the id, or from the
    // first or last record when Bof or Eof is set, and report Bof or Eof at the
    // ends. The record is copied when a buffer is given.
    virtual void GetRecord(std::int32_t session, TZEBRecordNavigation& navigation) = 0;
    // Whether a step of GetRecord from the record at `from` (neither flag
    // set) finds one, forward (Next) or backward (Prior), without reading it.
    virtual bool HasNeighbour(std::int32_t session, const TZEBRecordID& from, bool forward) {
        TZEBRecordNavigation step;
        step.Mode = forward ? TZEBGetMode::Next : TZEBGetMode::Prior;
        step.RecordId = from;
        GetRecord(session, step);
        return step.Result == TZEBNavigationResult::Found;
    }
    // What a delete asks before it takes the record at `id` away: the record
    // (into the buffer) and whether a step from it finds one forward (next)
    // and, when it does, backward (prior). False when the record is not there
    // (nothing answered then). Engines that keep records in pages answer from
    // one look at the record's page.
    virtual bool ReadWithNeighbours(std::int32_t session, const TZEBRecordID& id,
                                    void* record_buffer, bool& next, bool& prior) {
        TZEBRecordNavigation current;
        current.Mode = TZEBGetMode::Current;
        current.RecordId = id;
        current.RecordBuffer = record_buffer;
        GetRecord(session, current);
        if (current.Result != TZEBNavigationResult::Found) return false;
        next = HasNeighbour(session, id, true);
        prior = next && HasNeighbour(session, id, false);
        return true;
    }
    // Reads the records of `ids` in turn into out, stride bytes apart; stops
    // at the first one that no longer exists and answers how many it read.
    // Engines that keep records in pages hold a page across neighbours.
    virtual std::int32_t ReadRecords(std::int32_t session, const TZEBRecordID* ids,
                                     std::int32_t count, std::uint8_t* out, std::int32_t stride) {
        std::int32_t read = 0;
        for (; read < count; ++read) {
            TZEBRecordNavigation navigation;
            navigation.RecordId = ids[read];
            navigation.RecordBuffer = out + static_cast<std::ptrdiff_t>(read) * stride;
            GetRecord(session, navigation);
            if (navigation.Result != TZEBNavigationResult::Found) break;
        }
        return read;
    }
    // Up to `max` records after (forward) or before the record `from` in
    // physical order: their ids and the records, stride bytes apart; fewer
    // (or none) at the end.
    virtual std::int32_t ReadRecordRun(std::int32_t session, const TZEBRecordID& from, bool forward,
                                       std::int32_t max, TZEBRecordID* ids, std::uint8_t* out,
                                       std::int32_t stride) {
        TZEBRecordNavigation navigation;
        navigation.Mode = forward ? TZEBGetMode::Next : TZEBGetMode::Prior;
        navigation.RecordId = from;
        std::int32_t read = 0;
        for (; read < max; ++read) {
            navigation.RecordBuffer = out + static_cast<std::ptrdiff_t>(read) * stride;
            GetRecord(session, navigation);
            if (navigation.Result != TZEBNavigationResult::Found) break;
            ids[read] = navigation.RecordId;
        }
        return read;
    }
    // -1, 0 or +1 in physical order.
    virtual int CompareRecordIds(const TZEBRecordID& first, const TZEBRecordID& second) = 0;
    // The 1-based physical position of the record, or an estimate of it;
    // -1 when the id lies outside the stored records.
    virtual std::int64_t GetApproxRecNo(std::int32_t session, const TZEBRecordID& record_id) = 0;

    // ---- Counters ---------------------------------------------------------------
    std::int64_t GetRecordCount() const { return record_count_; }
    void SetRecordCount(std::int64_t count) { record_count_ = count; }

    // The stored change counter, part of the table's shared state.
    std::int32_t GetChangeCounter() const { return change_counter_; }
    // A record changed: the counter moves on (wrapping at 2^31) and so does
    // the epoch.
    void NoteChange() {
        change_counter_ = change_counter_ == kMaxChangeCounter ? 0 : change_counter_ + 1;
        epoch_.Advance();
    }
    // The counter takes a value read back from the shared state, or restored
    // by a rollback, or reset by emptying: the record set may differ from
    // anything built so far even when the value is an old one, so the epoch
    // moves in every case.
    void SetChangeCounter(std::int32_t value) {
        change_counter_ = value;
        epoch_.Advance();
    }
    // A rollback restored the records without touching the counter.
    void NoteRollback() { epoch_.Advance(); }
    const TZEBTableEpoch& Epoch() const { return epoch_; }

    std::int32_t GetRecordBufferSize() const { return record_buffer_size_; }
    void SetRecordBufferSize(std::int32_t size) { record_buffer_size_ = size; }

  protected:
    std::int64_t record_count_ = 0;
    std::int32_t change_counter_ = 0;
    std::int32_t record_buffer_size_ = 0;

  private:
    TZEBTableEpoch epoch_;
};

}  // namespace zeb
