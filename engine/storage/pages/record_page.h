#pragma once
// Record pages (page type 10) of a database file: one fixed-size slot per
// stored record behind a bitmap of used slots.
//
// Data area of a record page holding N slots of R bytes:
//   0                 ceil(N / 8)  used-slot bitmap, bit i (byte i / 8, bit
//                                  i % 8 from the least significant) = slot i used
//   ceil(N / 8) + iR  R            slot i, i = 0 .. N - 1
//   rest                           unused
// The page header's table id names the owning table.
//
// A record id on disk is (record page number, slot).

#include <cstdint>

#include "engine/core/record_id.h"
#include "engine/storage/pages/page.h"
#include "engine/storage/pages/page_manager.h"

namespace zeb {

// Slots of R bytes that fit a data area of D bytes with one bit each and the
// bitmap rounded up to whole bytes: trunc((D - 1) / (R + 1/8)), computed in
// integers as trunc(8 (D - 1) / (8 R + 1)). 0 when not even one fits.
std::int32_t RecordsPerPage(std::int32_t data_size, std::int32_t record_size);
// Bytes of the used-slot bitmap of N slots.
constexpr std::int32_t RecordBitmapSize(std::int32_t records_per_page) {
    return (records_per_page + 7) / 8;
}

// One page borrowed from a page manager for a scope, released when it ends.
class TZEBHeldPage {
  public:
    TZEBHeldPage(TZEBPageManager& manager, TZEBPage* page) : manager_(&manager), page_(page) {}
    ~TZEBHeldPage() { Release(); }
    TZEBHeldPage(const TZEBHeldPage&) = delete;
    TZEBHeldPage& operator=(const TZEBHeldPage&) = delete;

    TZEBPage* operator->() const { return page_; }
    TZEBPage& operator*() const { return *page_; }
    TZEBPage* get() const { return page_; }
    void Release() noexcept {
        if (!page_) return;
        manager_->ReleaseHeldPage(*page_);
        page_ = nullptr;
    }

  private:
    TZEBPageManager* manager_;
    TZEBPage* page_;
};

class TZEBSmallRecordPage {
  public:
    // kRecordPageCountInvalid "Invalid number of records on page" when the data area cannot hold
    // the bitmap and N slots of R bytes.
    TZEBSmallRecordPage(TZEBPage& page, std::int32_t record_size, std::int32_t records_per_page);

    std::int32_t RecordsPerPage() const { return records_per_page_; }
    std::int32_t BitmapSize() const { return bitmap_size_; }
    std::int32_t SlotOffset(std::int32_t slot) const { return bitmap_size_ + slot * record_size_; }

    bool IsSlotUsed(std::int32_t slot) const;
    bool FindFreeSlot(std::int32_t& slot) const;
    std::int32_t GetRecordCount() const;

    // The first free slot takes the record; kRecordPageFull when none is free.
    TZEBRecordID AddRecord(const void* stored_record);
    // False when the id's slot is not in use (or not on this page's slots).
    bool UpdateRecord(const void* stored_record, const TZEBRecordID& record_id);
    bool DeleteRecord(const TZEBRecordID& record_id);
    bool ReadRecord(const TZEBRecordID& record_id, void* stored_record) const;

    // The lowest / highest used slot; kRecordPageRecordMissing / kRecordChangeRefused on an empty
    // page.
    void First(TZEBRecordID& record_id) const;
    void Last(TZEBRecordID& record_id) const;
    // The next used slot above / below the id's slot; the id is moved.
    bool Next(TZEBRecordID& record_id) const;
    bool Prior(TZEBRecordID& record_id) const;
    // The k-th used slot (from 0); kRecordNotFound when there are not that many.
    void GetByOrdinal(std::int32_t k, TZEBRecordID& record_id) const;
    // Used slots below the id's slot.
    std::int32_t CountBefore(const TZEBRecordID& record_id) const;

  private:
    void SetSlotUsed(std::int32_t slot, bool used);
    std::uint64_t SlotWord(std::int32_t byte) const;
    // The lowest used slot from `slot` on / the highest below it; -1: none.
    std::int32_t UsedSlotFrom(std::int32_t slot) const;
    std::int32_t UsedSlotBefore(std::int32_t slot) const;
    bool ValidSlot(const TZEBRecordID& record_id) const {
        return record_id.Slot < static_cast<std::uint32_t>(records_per_page_);
    }

    TZEBPage* page_;
    std::uint8_t* data_;
    std::int32_t record_size_;
    std::int32_t records_per_page_;
    std::int32_t bitmap_size_;
};

}  // namespace zeb
