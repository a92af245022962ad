/*
 * Keeps every page in a memory slot instead of a file: slots_ holds the bytes, used_ marks which
 * page numbers are allocated, and first_free_ is where the search for a free number starts. With
 * lend_buffers pages borrow their slot, so their bytes are the stored bytes; otherwise ReadPage
 * and WritePage copy between the page and its slot. FailReads and write_failures_ make reads or
 * writes of chosen pages fail, and reads_, writes_ and frees_ count the traffic.
 */
#include "tests/support/engine/memory_page_manager.h"

#include <algorithm>
#include <cstring>

#include "engine/core/zeb_exception.h"

namespace testing_support {

MemoryPageManager::MemoryPageManager() : MemoryPageManager(Options{}) {}

MemoryPageManager::MemoryPageManager(Options options)
    : zeb::TZEBPageManager(options.environment != nullptr ? *options.environment
                                                          : zeb::DefaultEnvironment()),
      options_(options) {
    // Set before any allocation, since every slot is made GetPageSize bytes long.
    SetGeometry(options.page_size, options.header_size);
}

// The base frees the page objects; borrowed buffers are never freed by them.
MemoryPageManager::~MemoryPageManager() = default;

void MemoryPageManager::CheckAllocated(std::int32_t page_no, std::int32_t code) const {
    if (!IsAllocated(page_no)) throw zeb::EZEBException(code, "Page allocation not released");
}

bool MemoryPageManager::IsAllocated(std::int32_t page_no) const {
    // Negative or past-the-end numbers count as not allocated instead of indexing out of range.
    return page_no >= 0 && static_cast<std::size_t>(page_no) < used_.size() && used_[page_no];
}

const std::uint8_t* MemoryPageManager::StoredPage(std::int32_t page_no) const {
    if (page_no < 0 || static_cast<std::size_t>(page_no) >= slots_.size()) return nullptr;
    return slots_[page_no].as<std::uint8_t>();
}

void MemoryPageManager::AllocatePage(zeb::TZEBPage& page) {
    // Every number below first_free_ is in use: with pages 0 to 4 allocated and 2 freed,
    // first_free_ is 2; the next allocation takes 2 and sets 3, and the one after scans 3 and 4
    // and grows to 5.
    std::size_t page_no = first_free_;
    while (page_no < used_.size() && used_[page_no]) ++page_no;
    if (page_no == used_.size()) {
        used_.push_back(false);
        // slots_ grows in step with used_, so an index valid in one is valid in the other.
        slots_.emplace_back(GetPageSize(), true);
    }
    used_[page_no] = true;
    first_free_ = page_no + 1;
    ++page_count_;
    page.SetPageNo(static_cast<std::int32_t>(page_no));
    if (options_.lend_buffers) {
        // A reused slot still holds a freed page's bytes, so it is zeroed before being lent.
        std::memset(slots_[page_no].get(), 0, static_cast<std::size_t>(GetPageSize()));
        page.BorrowBuffer(slots_[page_no].as<std::uint8_t>());
        page.InitHeader();
    } else {
        page.AllocBuffer();
    }
}

void MemoryPageManager::FreePage(std::int32_t page_no) {
    CheckAllocated(page_no, 10392);
    // The slot keeps its bytes, so StoredPage still returns them until a later allocation reuses
    // the number.
    used_[page_no] = false;
    first_free_ = std::min(first_free_, static_cast<std::size_t>(page_no));
    --page_count_;
    ++frees_;
}

bool MemoryPageManager::ReadPage(zeb::TZEBPage& page) {
    const std::int32_t page_no = page.GetPageNo();
    CheckAllocated(page_no, 10392);
    ++reads_;
    if (auto it = failures_.find(page_no); it != failures_.end()) {
        // A positive count runs down: FailReads(7, 2) fails the next two reads of page 7, then
        // clears. A count of 0 or less is never erased, so that page fails every read.
        if (it->second > 0 && --it->second == 0) failures_.erase(it);
        // What a failed read of a file leaves: a buffer with a freed page's counter.
        if (!page.GetBuffer()) page.AllocBuffer();
        // Only pages with a header have a write counter to set.
        if (GetHeaderSize() > 0) page.SetWriteCounter(zeb::kFreedPageWriteCounter);
        return false;
    }
    if (options_.lend_buffers) {
        // The page then shares the slot, so bytes changed through its buffer are the stored bytes.
        page.BorrowBuffer(slots_[page_no].as<std::uint8_t>());
    } else {
        // A borrowed buffer is replaced first, so the copy never lands in memory the page does not
        // own, such as another page's slot.
        if (!page.GetBuffer() || !page.OwnsBuffer()) page.AllocBuffer();
        std::memcpy(page.GetBuffer(), slots_[page_no].get(),
                    static_cast<std::size_t>(GetPageSize()));
    }
    page.read_from_file = true;
    return true;
}

void MemoryPageManager::WritePage(zeb::TZEBPage& page) {
    const std::int32_t page_no = page.GetPageNo();
    CheckAllocated(page_no, 10393);
    if (auto it = std::find(write_failures_.begin(), write_failures_.end(), page_no);
        it != write_failures_.end()) {
        // Each listed entry fails one write and is erased before the throw, so a page listed twice
        // fails twice; a failed write leaves the counter and the slot unchanged.
        write_failures_.erase(it);
        throw zeb::EZEBException(10469, "Cannot write page %d", {page_no});
    }
    ++writes_;
    // Advanced before the copy, so the slot stores the new counter.
    if (GetHeaderSize() > 0) page.SetWriteCounter(zeb::NextWriteCounter(page.GetWriteCounter()));
    // With a lent buffer the page already is its slot, and the copy onto itself is skipped.
    if (page.GetBuffer() != slots_[page_no].get()) {
        std::memcpy(slots_[page_no].get(), page.GetBuffer(),
                    static_cast<std::size_t>(GetPageSize()));
    }
}

void MemoryPageManager::FailReads(std::int32_t page_no, int times) {
    // Replaces any count set earlier for that page.
    failures_[page_no] = times;
}

}  // namespace testing_support
