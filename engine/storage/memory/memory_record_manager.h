#pragma once
// TZEBMemoryRecordManager: the records of a memory table in one contiguous
// block, record in slot i at i x record size, with a free-slot bitmap (bit i
// set = slot i holds no record) and the lowest and highest live slot.
//
// Inserts append behind the highest live slot; deletes only set bits, so the
// positions of the other records stay. A slot freed below the highest live
// slot is used again only after the table has become empty; a freed highest
// slot is used by the next insert. While nothing was ever deleted slot and
// record number coincide and no bitmap is walked.

#include <cstdint>
#include <vector>

#include "engine/core/memory_manager.h"
#include "engine/storage/tables/record_manager.h"

namespace zeb {

class TZEBMemoryRecordManager : public TZEBBaseRecordManager {
  public:
    static constexpr std::int32_t kDefaultGrowthStep = 1000;

    // Record size 0 raises 10011 "Invalid record size = 0".
    TZEBMemoryRecordManager(std::int32_t record_size,
                            std::int32_t growth_step = kDefaultGrowthStep);
    ~TZEBMemoryRecordManager() override;

    void EmptyTable(std::int32_t session) override;
    bool InsertRecord(std::int32_t session, const void* record_buffer,
                      TZEBRecordID& record_id) override;
    bool UpdateRecord(std::int32_t session, const void* record_buffer,
                      const TZEBRecordID& record_id) override;
    bool DeleteRecord(std::int32_t session, const TZEBRecordID& record_id) override;
    void GetRecord(std::int32_t session, TZEBRecordNavigation& navigation) override;
    int CompareRecordIds(const TZEBRecordID& first, const TZEBRecordID& second) override;
    // (slot - lowest) / (highest - lowest) x (count - 1) + 1, rounded: 1 at the
    // lowest live slot, the record count at the highest.
    std::int64_t GetApproxRecNo(std::int32_t session, const TZEBRecordID& record_id) override;

    // The slot of the n-th live record (n from 1); -1 outside 1 .. count.
    std::int64_t SlotOfRecordNo(std::int64_t record_no) const;
    // Live slots up to and including the slot; -1 at or beyond the capacity.
    std::int64_t RecordNoOfSlot(std::int64_t slot) const;
    bool IsLive(std::int64_t slot) const;
    // The stored bytes of a live slot, nullptr for any other.
    const std::uint8_t* RecordAt(std::int64_t slot) const;

    std::int64_t Capacity() const { return capacity_; }
    std::int64_t LowestLiveSlot() const { return lowest_; }
    std::int64_t HighestLiveSlot() const { return highest_; }
    bool NeverDeleted() const { return never_deleted_; }
    std::int32_t RecordSize() const { return record_size_; }

  private:
    bool IsFree(std::int64_t slot) const {
        return (free_bits_[static_cast<std::size_t>(slot >> 3)] >> (slot & 7)) & 1u;
    }
    void SetFree(std::int64_t slot, bool free);
    void Grow();

    std::int32_t record_size_;
    MemBlock records_;
    // One byte per 8 slots; new bytes start all free.
    std::vector<std::uint8_t> free_bits_;
    std::int64_t capacity_ = 0;
    std::int32_t growth_step_;
    std::int64_t lowest_ = 0;
    std::int64_t highest_ = 0;
    // Live (zero) bits of each byte value.
    std::uint8_t live_count_[256];
    bool never_deleted_ = true;
};

}  // namespace zeb
