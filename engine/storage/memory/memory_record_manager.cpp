/*
 * Keeps fixed-size records in one growable block addressed by slot, with a free bitmap and the
 * lowest and highest live slot that every lookup checks first. Inserts and updates copy whole
 * records in. Deletes only mark a slot free and pull the live range inward. GetRecord walks slots
 * in order and skips freed ones. The record-number methods convert between 1-based positions and
 * slots by counting live bits a byte at a time, using the table the constructor builds.
 */
#include "engine/storage/memory/memory_record_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"

namespace zeb {

TZEBMemoryRecordManager::TZEBMemoryRecordManager(std::int32_t record_size, std::int32_t growth_step)
    : record_size_(record_size), growth_step_(growth_step > 0 ? growth_step : kDefaultGrowthStep) {
    if (record_size <= 0)
        throw EZEBException(storage_error::kMemoryRecordSizeInvalid, {record_size});
    SetRecordBufferSize(record_size);
    // Each entry of the live-count table is the number of zero (live) bits in that byte value,
    // e.g. 0xF0 gives 4 and 0xFF gives 0.
    for (int b = 0; b < 256; ++b) {
        int zeros = 0;
        for (int bit = 0; bit < 8; ++bit) zeros += ((b >> bit) & 1) == 0 ? 1 : 0;
        live_count_[b] = static_cast<std::uint8_t>(zeros);
    }
}

TZEBMemoryRecordManager::~TZEBMemoryRecordManager() = default;

void TZEBMemoryRecordManager::SetFree(std::int64_t slot, bool free) {
    // Slot s is bit s%8 of byte s/8, so slot 11 is bit 3 of byte 1; callers keep the slot below
    // the capacity, which is all the bitmap covers.
    auto& byte = free_bits_[static_cast<std::size_t>(slot >> 3)];
    const auto mask = static_cast<std::uint8_t>(1u << (slot & 7));
    byte = free ? static_cast<std::uint8_t>(byte | mask) : static_cast<std::uint8_t>(byte & ~mask);
}

bool TZEBMemoryRecordManager::IsLive(std::int64_t slot) const {
    // The range test comes before the bitmap read, so the read stays inside grown bytes, and the
    // count test covers an emptied table whose bitmap was cleared.
    return record_count_ > 0 && slot >= lowest_ && slot <= highest_ && !IsFree(slot);
}

const std::uint8_t* TZEBMemoryRecordManager::RecordAt(std::int64_t slot) const {
    if (!IsLive(slot)) return nullptr;
    return records_.as<std::uint8_t>() + slot * record_size_;
}

// With step 1000 the capacity goes 0, 1000, 2000, 3000, 4500, 6750: the step wins until half the
// capacity exceeds it.
void TZEBMemoryRecordManager::Grow() {
    // Growing by a share of what is held keeps the copies of a growing table
    // linear in its size.
    const std::int64_t capacity = capacity_ + std::max<std::int64_t>(growth_step_, capacity_ / 2);
    // Guards against a block size the 32-bit block header cannot hold.
    if (capacity * record_size_ > 0xFFFFFFFFLL)
        throw EZEBException(storage_error::kMemoryRecordsTooMany);
    // The capacity is raised only after both buffers have grown; new bitmap bytes are 0xFF, so
    // every added slot starts free.
    records_.Resize(capacity * record_size_, false);
    free_bits_.resize(static_cast<std::size_t>((capacity + 7) / 8), 0xFF);
    capacity_ = capacity;
}

void TZEBMemoryRecordManager::EmptyTable(std::int32_t /*session*/) {
    // After this the next insert grows from capacity 0 and lands in slot 0.
    records_.Reset();
    free_bits_.clear();
    free_bits_.shrink_to_fit();
    capacity_ = 0;
    lowest_ = 0;
    highest_ = 0;
    record_count_ = 0;
    SetChangeCounter(0);
}

bool TZEBMemoryRecordManager::InsertRecord(std::int32_t /*session*/, const void* record_buffer,
                                           TZEBRecordID& record_id) {
    try {
        // Freed slots below the highest are not reused; e.g. live slots 0..4 with slot 2 freed put
        // the next record in slot 5.
        const std::int64_t slot = record_count_ == 0 ? 0 : highest_ + 1;
        // Record ids hold the slot in 32 bits.
        if (slot > 0x7FFFFFFF) return false;
        while (slot >= capacity_) Grow();
        std::memcpy(records_.as<std::uint8_t>() + slot * record_size_, record_buffer,
                    static_cast<std::size_t>(record_size_));
        SetFree(slot, false);
        if (record_count_ == 0) {
            lowest_ = slot;
            highest_ = slot;
        } else {
            if (slot < lowest_) lowest_ = slot;
            if (slot > highest_) highest_ = slot;
        }
        ++record_count_;
        NoteChange();
        record_id = TZEBRecordID{static_cast<std::int32_t>(slot), 0};
        return true;
    } catch (const EZEBException&) {
        return false;
    }
}

bool TZEBMemoryRecordManager::UpdateRecord(std::int32_t /*session*/, const void* record_buffer,
                                           const TZEBRecordID& record_id) {
    const std::int64_t slot = record_id.Number;
    // A freed slot inside the live range holds no record to rewrite.
    if (!IsLive(slot)) return false;
    std::memcpy(records_.as<std::uint8_t>() + slot * record_size_, record_buffer,
                static_cast<std::size_t>(record_size_));
    NoteChange();
    return true;
}

bool TZEBMemoryRecordManager::DeleteRecord(std::int32_t /*session*/,
                                           const TZEBRecordID& record_id) {
    const std::int64_t slot = record_id.Number;
    if (!IsLive(slot)) return false;
    SetFree(slot, true);
    --record_count_;
    if (record_count_ == 0) {
        lowest_ = 0;
        highest_ = 0;
    } else {
        // Each end moves inward to the next live slot, which exists because a record remains; e.g.
        // live 2, 5, 9 and deleting 2 moves the lowest through 3 and 4 to 5.
        if (slot == lowest_) {
            do ++lowest_;
            while (IsFree(lowest_));
        }
        if (slot == highest_) {
            do --highest_;
            while (IsFree(highest_));
        }
    }
    // From here on record numbers and slots differ, so the record-number methods walk the bitmap.
    never_deleted_ = false;
    NoteChange();
    return true;
}

void TZEBMemoryRecordManager::GetRecord(std::int32_t /*session*/,
                                        TZEBRecordNavigation& navigation) {
    using R = TZEBNavigationResult;
    if (record_count_ == 0) {
        navigation.Result = R::Eof;
        return;
    }
    std::int64_t slot = -1;
    R result = R::Found;
    // At BOF only Next moves, to the lowest live slot; Prior stays at BOF and Current finds
    // nothing. EOF mirrors this with Prior and the highest slot.
    if (navigation.Bof) {
        if (navigation.Mode == TZEBGetMode::Next) {
            slot = lowest_;
        } else {
            result = navigation.Mode == TZEBGetMode::Prior ? R::Bof : R::Missing;
        }
    } else if (navigation.Eof) {
        if (navigation.Mode == TZEBGetMode::Prior) {
            slot = highest_;
        } else {
            result = navigation.Mode == TZEBGetMode::Next ? R::Eof : R::Missing;
        }
    } else {
        const std::int64_t from = navigation.RecordId.Number;
        switch (navigation.Mode) {
            case TZEBGetMode::Current:
                if (IsLive(from)) {
                    slot = from;
                } else {
                    result = R::Missing;
                }
                break;
            case TZEBGetMode::Next:
                // A position below the live range starts at the lowest slot; running past the
                // highest gives EOF and leaves the navigation's id and flags untouched.
                for (std::int64_t s = from < lowest_ ? lowest_ : from + 1; s <= highest_; ++s) {
                    if (!IsFree(s)) {
                        slot = s;
                        break;
                    }
                }
                if (slot < 0) result = R::Eof;
                break;
            case TZEBGetMode::Prior:
                for (std::int64_t s = from > highest_ ? highest_ : from - 1; s >= lowest_; --s) {
                    if (!IsFree(s)) {
                        slot = s;
                        break;
                    }
                }
                if (slot < 0) result = R::Bof;
                break;
        }
    }
    navigation.Result = result;
    // Only a found record changes the flags and id, and the record is copied out only when a
    // buffer is given.
    if (result != R::Found) return;
    navigation.Bof = false;
    navigation.Eof = false;
    navigation.RecordId = TZEBRecordID{static_cast<std::int32_t>(slot), 0};
    if (navigation.RecordBuffer)
        std::memcpy(navigation.RecordBuffer, records_.as<std::uint8_t>() + slot * record_size_,
                    static_cast<std::size_t>(record_size_));
}

int TZEBMemoryRecordManager::CompareRecordIds(const TZEBRecordID& first,
                                              const TZEBRecordID& second) {
    if (first.Number == second.Number) return 0;
    return first.Number > second.Number ? 1 : -1;
}

std::int64_t TZEBMemoryRecordManager::GetApproxRecNo(std::int32_t /*session*/,
                                                     const TZEBRecordID& record_id) {
    const std::int64_t slot = record_id.Number;
    // A freed slot inside the range still gets an estimate. Example: lowest 10, highest 30, five
    // records, slot 20: 0.5 x 4 = 2, plus 1 gives 3.
    if (record_count_ == 0 || slot < lowest_ || slot > highest_) return -1;
    if (record_count_ == 1 || highest_ == lowest_) return 1;
    const double share =
        static_cast<double>(slot - lowest_) / static_cast<double>(highest_ - lowest_);
    return static_cast<std::int64_t>(std::llround(share * static_cast<double>(record_count_ - 1))) +
           1;
}

std::int64_t TZEBMemoryRecordManager::SlotOfRecordNo(std::int64_t record_no) const {
    if (record_no < 1 || record_no > record_count_) return -1;
    if (never_deleted_) return record_no - 1;
    // Whole bytes first: the live-count table sums eight slots at a time.
    std::int64_t below = 0;
    std::size_t byte = 0;
    // Example: bytes 0x00 and 0x05 and record 10. The first byte adds 8. The second has 6 live
    // bits, so the scan stops there. Its bits 1 and 3 are live, and bit 3 is record 10, giving
    // slot 8 + 3 = 11.
    for (; byte < free_bits_.size(); ++byte) {
        const std::int64_t live = live_count_[free_bits_[byte]];
        if (below + live >= record_no) break;
        below += live;
    }
    for (int bit = 0; bit < 8; ++bit) {
        if (((free_bits_[byte] >> bit) & 1u) == 0 && ++below == record_no)
            return static_cast<std::int64_t>(byte) * 8 + bit;
    }
    return -1;
}

std::int64_t TZEBMemoryRecordManager::RecordNoOfSlot(std::int64_t slot) const {
    // A freed slot gets the number of the live record before it: with bytes 0x00 and 0x05, slot 11
    // gives 8 + 2 = 10 and the freed slot 10 gives 9.
    if (slot < 0 || slot >= capacity_) return -1;
    if (never_deleted_) return slot + 1;
    std::int64_t live = 0;
    const std::size_t last = static_cast<std::size_t>(slot >> 3);
    for (std::size_t byte = 0; byte < last; ++byte) live += live_count_[free_bits_[byte]];
    for (int bit = 0; bit <= static_cast<int>(slot & 7); ++bit)
        live += ((free_bits_[last] >> bit) & 1u) == 0 ? 1 : 0;
    return live;
}

}  // namespace zeb
