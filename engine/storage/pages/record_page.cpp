/*
 * Stores fixed-size records in one page's data area, with a bitmap of used slots at the front and
 * the slots packed after it. Each record method checks the slot against the bitmap before copying
 * bytes in or out, and marks the page modified when it writes. Navigation (First, Last, Next,
 * Prior), ordinal lookup and counting all read the bitmap 64 slots at a time through SlotWord.
 * SlotWord masks off bits past the last slot, so stray padding bits never count as records.
 */
#include "engine/storage/pages/record_page.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"

namespace zeb {

// Worked example: a 4096-byte area with 100-byte records gives 8*4095 / 801 = 40. That is a 5-byte
// bitmap plus 4000 bytes, which is 4005 and fits, while 41 slots would need 6 + 4100 bytes. A data
// size of 1 or less leaves no room past a one-byte bitmap.
std::int32_t RecordsPerPage(std::int32_t data_size, std::int32_t record_size) {
    if (data_size <= 1 || record_size <= 0) return 0;
    // Integers only: the fractional form sits exactly on whole numbers for
    // some sizes, where a rounding of the division would lose a slot.
    const std::int64_t n = (8 * (static_cast<std::int64_t>(data_size) - 1)) /
                           (8 * static_cast<std::int64_t>(record_size) + 1);
    // A slot number is 16 bits wide.
    return n > 65535 ? 65535 : static_cast<std::int32_t>(n);
}

TZEBSmallRecordPage::TZEBSmallRecordPage(TZEBPage& page, std::int32_t record_size,
                                         std::int32_t records_per_page)
    : page_(&page),
      data_(page.GetData()),
      record_size_(record_size),
      records_per_page_(records_per_page),
      bitmap_size_(RecordBitmapSize(records_per_page)) {
    // Computed in 64 bits so that a large slot count times the record size cannot overflow before
    // it is compared with the page's data size.
    const std::int64_t needed = static_cast<std::int64_t>(bitmap_size_) +
                                static_cast<std::int64_t>(records_per_page) * record_size;
    if (data_ == nullptr || record_size <= 0 || records_per_page <= 0 ||
        needed > page.GetDataSize()) {
        throw EZEBException(storage_error::kRecordPageCountInvalid);
    }
}

// Bit slot % 8 of byte slot / 8, least significant first. There is no bounds check, so callers
// pass a slot below records_per_page_; the record methods test ValidSlot first.
bool TZEBSmallRecordPage::IsSlotUsed(std::int32_t slot) const {
    return (data_[slot / 8] >> (slot % 8) & 1) != 0;
}

void TZEBSmallRecordPage::SetSlotUsed(std::int32_t slot, bool used) {
    const auto mask = static_cast<std::uint8_t>(1u << (slot % 8));
    if (used) {
        data_[slot / 8] = static_cast<std::uint8_t>(data_[slot / 8] | mask);
    } else {
        data_[slot / 8] = static_cast<std::uint8_t>(data_[slot / 8] & ~mask);
    }
}

// Every byte before the first one that is not 0xFF is full, so the lowest clear bit of that byte
// is the lowest free slot.
bool TZEBSmallRecordPage::FindFreeSlot(std::int32_t& slot) const {
    for (std::int32_t byte = 0; byte < bitmap_size_; ++byte) {
        if (data_[byte] == 0xFF) continue;
        // countr_one counts the trailing used slots. For a byte of 0x07, slots 0 to 2 are used and
        // the candidate is byte * 8 + 3.
        const std::int32_t candidate = byte * 8 + std::countr_one(data_[byte]);
        // A clear bit at or past records_per_page_ is padding in the last bitmap byte, not a slot,
        // so the page is full.
        if (candidate >= records_per_page_) return false;
        slot = candidate;
        return true;
    }
    return false;
}

namespace {

// Built without a popcount instruction, std::popcount is a library call:
// the bits of a word are counted in place instead.
std::int32_t CountBits(std::uint64_t word) {
    // Adds neighbouring bit counts in ever wider fields: pairs, then nibbles, then bytes. The
    // multiply then sums the eight byte counts into the top byte.
    word -= (word >> 1) & 0x5555555555555555ULL;
    word = (word & 0x3333333333333333ULL) + ((word >> 2) & 0x3333333333333333ULL);
    word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<std::int32_t>((word * 0x0101010101010101ULL) >> 56);
}

}  // namespace

std::int32_t TZEBSmallRecordPage::GetRecordCount() const {
    // Every record delete counts its page's slots: eight bytes at a time.
    std::int32_t count = 0;
    // Bytes whose eight bits are all slots. For 20 slots, full is 2 and the 4 slots of byte 2 are
    // handled after the loop.
    const std::int32_t full = records_per_page_ / 8;
    for (std::int32_t byte = 0; byte < full; byte += 8) {
        std::uint64_t word = 0;
        // The last chunk can be shorter than eight bytes. Copying only what remains keeps the read
        // inside the full bytes, and the untouched upper bytes of word stay zero.
        std::memcpy(&word, data_ + byte, static_cast<std::size_t>(std::min(8, full - byte)));
        count += CountBits(word);
    }
    // Bits past the last slot are not records, whatever a damaged page holds.
    if (const std::int32_t rest = records_per_page_ % 8; rest != 0)
        count += CountBits(static_cast<std::uint8_t>(data_[full] & ((1u << rest) - 1)));
    return count;
}

TZEBRecordID TZEBSmallRecordPage::AddRecord(const void* stored_record) {
    std::int32_t slot = 0;
    if (!FindFreeSlot(slot)) {
        throw EZEBException(storage_error::kRecordPageFull);
    }
    // The bit is set before the bytes are copied. Either way the page is changed only by this
    // call, and modified tells the page's owner that it must be written.
    SetSlotUsed(slot, true);
    std::memcpy(data_ + SlotOffset(slot), stored_record, static_cast<std::size_t>(record_size_));
    page_->modified = true;
    // The slot number is narrowed to the 16 bits of a record id.
    return {page_->GetPageNo(), static_cast<std::uint16_t>(slot)};
}

bool TZEBSmallRecordPage::UpdateRecord(const void* stored_record, const TZEBRecordID& record_id) {
    if (!ValidSlot(record_id) || !IsSlotUsed(record_id.Slot)) return false;
    std::memcpy(data_ + SlotOffset(record_id.Slot), stored_record,
                static_cast<std::size_t>(record_size_));
    page_->modified = true;
    return true;
}

bool TZEBSmallRecordPage::DeleteRecord(const TZEBRecordID& record_id) {
    // Only the bit is cleared. The record's bytes stay in the slot until AddRecord reuses it.
    if (!ValidSlot(record_id) || !IsSlotUsed(record_id.Slot)) return false;
    SetSlotUsed(record_id.Slot, false);
    page_->modified = true;
    return true;
}

bool TZEBSmallRecordPage::ReadRecord(const TZEBRecordID& record_id, void* stored_record) const {
    if (!ValidSlot(record_id) || !IsSlotUsed(record_id.Slot)) return false;
    std::memcpy(stored_record, data_ + SlotOffset(record_id.Slot),
                static_cast<std::size_t>(record_size_));
    return true;
}

// The used-slot bits of the 64 slots from the byte `byte` on, slot k of them
// in bit k; bits past the last slot are cleared, whatever a damaged page
// holds there. A search steps over 64 empty slots at a time: a walk that
// ends on a page with few records would otherwise test every slot to its end.
std::uint64_t TZEBSmallRecordPage::SlotWord(std::int32_t byte) const {
    // Reads at most the bytes left in the bitmap, so the last window never runs past it.
    const std::int32_t bytes = std::min(8, bitmap_size_ - byte);
    std::uint64_t word = 0;
    for (std::int32_t i = 0; i < bytes; ++i)
        word |= static_cast<std::uint64_t>(data_[byte + i]) << (8 * i);
    const std::int32_t slots = records_per_page_ - 8 * byte;
    // Example: with 20 slots and byte 0, slots is 20 and only the low 20 bits are kept.
    if (slots < 64) word &= (std::uint64_t{1} << slots) - 1;
    return word;
}

std::int32_t TZEBSmallRecordPage::UsedSlotFrom(std::int32_t slot) const {
    if (slot < 0) slot = 0;
    while (slot < records_per_page_) {
        const std::int32_t byte = slot / 8;
        // The shift drops the slots below slot in its own byte, so countr_zero gives the distance
        // to the next used slot.
        const std::uint64_t word = SlotWord(byte) >> (slot % 8);
        if (word != 0) return slot + std::countr_zero(word);
        // The next window starts 64 slots after this window's first byte. Example: from slot 13
        // (byte 1) an empty window moves slot to 72.
        slot = (byte + 8) * 8;
    }
    return -1;
}

std::int32_t TZEBSmallRecordPage::UsedSlotBefore(std::int32_t slot) const {
    std::int32_t end = std::min(slot, records_per_page_);
    while (end > 0) {
        // A window of eight bytes ends at the byte holding end - 1. Example: end 100 gives byte 5,
        // covering slots 40 to 103, and below is 60, so slots 40 to 99 are kept. If that is empty,
        // end becomes 40 and the next window starts at byte 0.
        const std::int32_t byte = std::max(0, (end - 1) / 8 - 7);
        std::uint64_t word = SlotWord(byte);
        const std::int32_t below = end - 8 * byte;
        if (below < 64) word &= (std::uint64_t{1} << below) - 1;
        if (word != 0) return 8 * byte + 63 - std::countl_zero(word);
        end = 8 * byte;
    }
    return -1;
}

void TZEBSmallRecordPage::First(TZEBRecordID& record_id) const {
    const std::int32_t slot = UsedSlotFrom(0);
    if (slot < 0) {
        // The exception carries the page number and the page's record count.
        throw EZEBException(storage_error::kRecordPageRecordMissing,
                            {page_->GetPageNo(), GetRecordCount()});
    }
    record_id = {page_->GetPageNo(), static_cast<std::uint16_t>(slot)};
}

void TZEBSmallRecordPage::Last(TZEBRecordID& record_id) const {
    const std::int32_t slot = UsedSlotBefore(records_per_page_);
    if (slot < 0) throw EZEBException(storage_error::kRecordChangeRefused);
    record_id = {page_->GetPageNo(), static_cast<std::uint16_t>(slot)};
}

bool TZEBSmallRecordPage::Next(TZEBRecordID& record_id) const {
    // The slot is widened before adding 1 so that slot 65535 does not wrap to 0.
    const std::int32_t slot = UsedSlotFrom(static_cast<std::int32_t>(record_id.Slot) + 1);
    if (slot < 0) return false;
    record_id = {page_->GetPageNo(), static_cast<std::uint16_t>(slot)};
    return true;
}

bool TZEBSmallRecordPage::Prior(TZEBRecordID& record_id) const {
    // Passing the id's own slot as the end makes the search strictly below it.
    const std::int32_t slot = UsedSlotBefore(static_cast<std::int32_t>(record_id.Slot));
    if (slot < 0) return false;
    record_id = {page_->GetPageNo(), static_cast<std::uint16_t>(slot)};
    return true;
}

void TZEBSmallRecordPage::GetByOrdinal(std::int32_t k, TZEBRecordID& record_id) const {
    if (k >= 0) {
        for (std::int32_t byte = 0; byte < bitmap_size_; byte += 8) {
            std::uint64_t word = SlotWord(byte);
            const std::int32_t count = CountBits(word);
            if (k >= count) {
                k -= count;
                continue;
            }
            // Each step clears the lowest set bit. Example: k = 2 with slots {3, 5, 9} in the word
            // drops 3 and 5, leaving 9.
            for (; k > 0; --k) word &= word - 1;
            record_id = {page_->GetPageNo(),
                         static_cast<std::uint16_t>(8 * byte + std::countr_zero(word))};
            return;
        }
    }
    // Also reached for a negative k.
    throw EZEBException(storage_error::kRecordNotFound);
}

std::int32_t TZEBSmallRecordPage::CountBefore(const TZEBRecordID& record_id) const {
    const std::int32_t end =
        record_id.Slot < records_per_page_ ? record_id.Slot : records_per_page_;
    std::int32_t count = 0;
    // Example: slot 70 counts the whole first window (below is 70, so no mask), then the low 6
    // bits of the window from byte 8.
    for (std::int32_t byte = 0; 8 * byte < end; byte += 8) {
        std::uint64_t word = SlotWord(byte);
        const std::int32_t below = end - 8 * byte;
        if (below < 64) word &= (std::uint64_t{1} << below) - 1;
        count += CountBits(word);
    }
    return count;
}

}  // namespace zeb
