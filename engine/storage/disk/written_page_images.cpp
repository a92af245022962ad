#include "engine/storage/disk/written_page_images.h"

#include <cstring>
#include <new>

namespace zeb {

std::size_t TZEBWrittenPageImages::SlotOf(std::int32_t page_no) const noexcept {
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        if (pages_[i] == page_no) return i;
    }
    return kNone;
}

void TZEBWrittenPageImages::Clear() noexcept {
    // The buffers stay for the next pages.
    for (std::int32_t& page : pages_) page = -1;
    count_ = 0;
}

void TZEBWrittenPageImages::Forget(std::int32_t page_no) noexcept {
    if (count_ == 0 || page_no < 0) return;
    if (const std::size_t slot = SlotOf(page_no); slot != kNone) {
        pages_[slot] = -1;
        --count_;
    }
}

void TZEBWrittenPageImages::Keep(std::int32_t page_no, const std::uint8_t* bytes,
                                 std::size_t size) noexcept {
    if (page_no < 0 || capacity_ == 0) return;
    std::size_t slot = SlotOf(page_no);
    if (slot == kNone) {
        slot = SlotOf(-1);
        if (slot == kNone && pages_.size() < capacity_) {
            try {
                images_.emplace_back();
                pages_.push_back(-1);
            } catch (const std::bad_alloc&) {
                if (images_.size() > pages_.size()) images_.pop_back();
                return;
            }
            slot = pages_.size() - 1;
        }
        if (slot == kNone) {
            slot = 0;
            for (std::size_t i = 1; i < images_.size(); ++i) {
                if (images_[i].used < images_[slot].used) slot = i;
            }
            --count_;
        }
        pages_[slot] = page_no;
        ++count_;
    }
    Image& image = images_[slot];
    if (image.bytes.size() != size) {
        try {
            image.bytes.resize(size);
        } catch (const std::bad_alloc&) {
            pages_[slot] = -1;
            --count_;
            return;
        }
    }
    std::memcpy(image.bytes.data(), bytes, size);
    image.used = ++clock_;
}

const std::uint8_t* TZEBWrittenPageImages::Find(std::int32_t page_no, std::size_t size) noexcept {
    if (count_ == 0 || page_no < 0) return nullptr;
    const std::size_t slot = SlotOf(page_no);
    if (slot == kNone || images_[slot].bytes.size() != size) return nullptr;
    images_[slot].used = ++clock_;
    return images_[slot].bytes.data();
}

}  // namespace zeb
