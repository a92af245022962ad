/*
 * Keeps up to `capacity` page images in fixed slots and finds a page's slot through an
 * open-addressed hash table whose buckets hold slot + 1, probed linearly from Home(page_no). Keep
 * reuses the page's slot or takes a free one, evicting the slot with the smallest used stamp when
 * none is free. Find returns bytes only at the expected size and refreshes the stamp. Release
 * removes the page from the table by backward shift and puts the slot back on free_, whose
 * reserved room lets it run without allocating.
 */
#include "engine/storage/disk/written_page_images.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zeb {

TZEBWrittenPageImages::TZEBWrittenPageImages(std::size_t capacity)
    : pages_(capacity, -1), images_(capacity) {
    // Twice the slots at least, so that probes stay short.
    std::size_t buckets = 8;
    shift_ = 29;
    // For a capacity of 32, the buckets grow 8, 16, 32, 64 and shift_ goes from 29 to 26, so Home
    // yields 6 bits, covering 64 buckets.
    while (buckets < 2 * capacity) {
        buckets *= 2;
        --shift_;
    }
    buckets_.assign(buckets, 0);
    free_.reserve(capacity);
    // Slots are pushed in reverse, so slot 0 is handed out first.
    for (std::size_t slot = capacity; slot > 0; --slot) free_.push_back(slot - 1);
}

std::size_t TZEBWrittenPageImages::SlotOf(std::int32_t page_no) const noexcept {
    const std::size_t mask = buckets_.size() - 1;
    for (std::size_t i = Home(page_no);; i = (i + 1) & mask) {
        const std::uint16_t entry = buckets_[i];
        // An empty bucket ends the probe; the table is never more than half full, so one is always
        // reached.
        if (entry == 0) return kNone;
        if (pages_[entry - 1u] == page_no) return entry - 1u;
    }
}

void TZEBWrittenPageImages::Index(std::int32_t page_no, std::size_t slot) noexcept {
    const std::size_t mask = buckets_.size() - 1;
    std::size_t i = Home(page_no);
    while (buckets_[i] != 0) i = (i + 1) & mask;
    // The value stored is slot + 1, so 0 can mean empty, and slot + 1 must fit 16 bits.
    buckets_[i] = static_cast<std::uint16_t>(slot + 1);
}

void TZEBWrittenPageImages::Unindex(std::int32_t page_no) noexcept {
    const std::size_t mask = buckets_.size() - 1;
    std::size_t i = Home(page_no);
    while (buckets_[i] == 0 || pages_[buckets_[i] - 1u] != page_no) i = (i + 1) & mask;
    // Backward shift: later entries of the probe run move up into the hole,
    // so that no lookup stops early at it.
    std::size_t hole = i;
    for (std::size_t j = (i + 1) & mask; buckets_[j] != 0; j = (j + 1) & mask) {
        const std::size_t home = Home(pages_[buckets_[j] - 1u]);
        // An entry may stay when its home lies cyclically in (hole, j]. With mask 7, hole 6 and j
        // 1, an entry with home 7 stays, while one with home 5 moves up to 6.
        const bool between = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (!between) {
            buckets_[hole] = buckets_[j];
            hole = j;
        }
    }
    buckets_[hole] = 0;
}

void TZEBWrittenPageImages::Release(std::size_t slot) noexcept {
    Unindex(pages_[slot]);
    pages_[slot] = -1;
    free_.push_back(slot);
    --count_;
}

void TZEBWrittenPageImages::Clear() noexcept {
    if (count_ == 0) return;
    // The buffers stay for the next pages.
    std::fill(buckets_.begin(), buckets_.end(), std::uint16_t{0});
    std::fill(pages_.begin(), pages_.end(), -1);
    free_.clear();
    // The free list is rebuilt in the same order as in the constructor.
    for (std::size_t slot = pages_.size(); slot > 0; --slot) free_.push_back(slot - 1);
    count_ = 0;
}

void TZEBWrittenPageImages::Forget(std::int32_t page_no) noexcept {
    // Negative page numbers are never kept, so no lookup is needed for them.
    if (count_ == 0 || page_no < 0) return;
    if (const std::size_t slot = SlotOf(page_no); slot != kNone) Release(slot);
}

void TZEBWrittenPageImages::Keep(std::int32_t page_no, const std::uint8_t* bytes,
                                 std::size_t size) noexcept {
    // A capacity of 0 keeps nothing.
    if (page_no < 0 || pages_.empty()) return;
    std::size_t slot = SlotOf(page_no);
    if (slot == kNone) {
        if (free_.empty()) {
            std::size_t oldest = 0;
            // Every slot is in use here, so every stamp is set; the smallest stamp is the image
            // used longest ago.
            for (std::size_t i = 1; i < images_.size(); ++i) {
                if (images_[i].used < images_[oldest].used) oldest = i;
            }
            Release(oldest);
        }
        slot = free_.back();
        free_.pop_back();
        pages_[slot] = page_no;
        Index(page_no, slot);
        ++count_;
    }
    Image& image = images_[slot];
    // The buffer is resized only when the size changes, so a page of the same size reuses its
    // memory.
    if (image.bytes.size() != size) {
        try {
            image.bytes.resize(size);
        } catch (const std::bad_alloc&) {
            // The slot is released, so no image of the wrong size stays for the page.
            Release(slot);
            return;
        }
    }
    std::memcpy(image.bytes.data(), bytes, size);
    image.used = ++clock_;
}

const std::uint8_t* TZEBWrittenPageImages::Find(std::int32_t page_no, std::size_t size) noexcept {
    if (count_ == 0 || page_no < 0) return nullptr;
    const std::size_t slot = SlotOf(page_no);
    // A size mismatch returns nullptr but leaves the image in place.
    if (slot == kNone || images_[slot].bytes.size() != size) return nullptr;
    images_[slot].used = ++clock_;
    return images_[slot].bytes.data();
}

}  // namespace zeb
