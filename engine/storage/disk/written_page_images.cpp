#include "engine/storage/disk/written_page_images.h"

#include <cstring>
#include <new>

namespace zeb {

TZEBWrittenPageImages::Image* TZEBWrittenPageImages::Slot(std::int32_t page_no) noexcept {
    for (Image& image : images_) {
        if (image.page_no == page_no) return &image;
    }
    return nullptr;
}

void TZEBWrittenPageImages::Clear() noexcept {
    // The buffers stay for the next pages.
    for (Image& image : images_) image.page_no = -1;
    count_ = 0;
}

void TZEBWrittenPageImages::Forget(std::int32_t page_no) noexcept {
    if (count_ == 0 || page_no < 0) return;
    if (Image* image = Slot(page_no)) {
        image->page_no = -1;
        --count_;
    }
}

void TZEBWrittenPageImages::Keep(std::int32_t page_no, const std::uint8_t* bytes,
                                 std::size_t size) noexcept {
    if (page_no < 0 || capacity_ == 0) return;
    Image* image = Slot(page_no);
    if (image == nullptr) {
        image = Slot(-1);
        if (image == nullptr && images_.size() < capacity_) {
            try {
                image = &images_.emplace_back();
            } catch (const std::bad_alloc&) {
                return;
            }
        }
        if (image == nullptr) {
            image = &images_.front();
            for (Image& other : images_) {
                if (other.used < image->used) image = &other;
            }
            --count_;
        }
        image->page_no = page_no;
        ++count_;
    }
    try {
        image->bytes.resize(size);
    } catch (const std::bad_alloc&) {
        image->page_no = -1;
        --count_;
        return;
    }
    std::memcpy(image->bytes.data(), bytes, size);
    image->used = ++clock_;
}

const std::uint8_t* TZEBWrittenPageImages::Find(std::int32_t page_no, std::size_t size) noexcept {
    if (count_ == 0 || page_no < 0) return nullptr;
    Image* image = Slot(page_no);
    if (image == nullptr || image->bytes.size() != size) return nullptr;
    image->used = ++clock_;
    return image->bytes.data();
}

}  // namespace zeb
