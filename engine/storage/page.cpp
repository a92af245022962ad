/*
 * Holds the page-level types. TZEBPage owns or borrows a page buffer and reads and writes header
 * fields at fixed offsets, with a bounds check on each access. TZEBSortedPageList keeps pages in
 * two parallel arrays sorted by page number for binary-search lookup, and threads the same pages
 * onto a doubly linked recency list through the pages' own link fields, with stamps taken from a
 * counter. Adding or touching a page moves it to the newest end; deleting unlinks it. The arrays
 * grow and shrink in steps that double up to a limit.
 */
#include "engine/storage/page.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core/byte_order.h"
#include "engine/core/memory_manager.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/page_manager.h"
#include "platform/rtl/clock.h"

namespace zeb {

namespace {

// Indexed by page type, so entry order must match the type values from 0 up to kHighestPageType.
constexpr std::array<std::string_view, kHighestPageType + 1> kPageTypeNames = {
    "Unknown Page",
    "Empty Page",
    "EAM Page",
    "PFS Page",
    "FileSystemDirectory Page",
    "ActiveSessionList Page",
    "TableList Page",
    "TableLocks Page",
    "TableMetaData Page",
    "TableMostUpdated Page",
    "TableRecord Page",
    "TableBlob Page",
    "TableIndex Page",
};

}  // namespace

std::string_view GetPageTypeName(std::uint16_t page_type) {
    // Types above the table's last index throw rather than read past the array.
    if (page_type > kHighestPageType) {
        throw EZEBException(30382, "Unknown Page Type: (%d)", {page_type});
    }
    return kPageTypeNames[page_type];
}

std::int32_t RandomStartWriteCounter(rtl::Random& random) {
    // Passes the maximum plus one as the bound handed to Next.
    return random.Next(kMaxStartWriteCounter + 1);
}

// ---- TZEBPage -------------------------------------------------------------------

TZEBPage::TZEBPage(TZEBPageManager& manager)
    : manager_(&manager),
      page_size_(manager.GetPageSize()),
      header_size_(manager.GetHeaderSize()) {}

TZEBPage::~TZEBPage() {
    FreeBuffer();
}

void TZEBPage::AllocBuffer() {
    // A previous buffer, owned or borrowed, is released first; the new one is always owned.
    FreeBuffer();
    const int size = GetPageSize();
    buffer_ = static_cast<std::uint8_t*>(MemoryManager().AllocMem(size));
    buffer_size_ = size;
    owns_buffer_ = true;
    InitHeader();
}

void TZEBPage::InitHeader() {
    // Managers without a header have these bytes in their data area; the page
    // kinds initialise what they read there.
    if (!buffer_ || buffer_size_ < page_header::kInitialisedBytes) return;
    std::memcpy(buffer_ + page_header::kMagic, "ZEBP", 4);
    StoreI32(buffer_ + page_header::kWriteCounter, 0);
    StoreU16(buffer_ + page_header::kPageType, 0);
    StoreI32(buffer_ + page_header::kNextPage, -1);
    StoreU32(buffer_ + page_header::kDataCRC, 0);
    std::memset(buffer_ + 18, 0, 4);
    StoreI32(buffer_ + page_header::kTableId, -1);
    StoreI32(buffer_ + page_header::kReserved26, -1);
    StoreU16(buffer_ + page_header::kReserved30, 0);
}

void TZEBPage::FreeBuffer() noexcept {
    if (buffer_ && owns_buffer_) {
        void* p = buffer_;
        MemoryManager().FreeNoThrow(p);
    }
    buffer_ = nullptr;
    buffer_size_ = 0;
    // Reset to owning, so a later BorrowBuffer or AllocBuffer starts from a known state.
    owns_buffer_ = true;
}

void TZEBPage::BorrowBuffer(std::uint8_t* buffer) {
    FreeBuffer();
    buffer_ = buffer;
    buffer_size_ = buffer ? GetPageSize() : 0;
    // Borrowing null leaves the page without a buffer and marked as owning, matching FreeBuffer's
    // state.
    owns_buffer_ = buffer == nullptr;
}

void TZEBPage::ResizeBuffer(std::int64_t size) {
    if (!buffer_) throw EZEBException(20038, "Invalid page buffer. Buffer is Nil");
    if (size < GetPageSize()) throw EZEBException(20039, "Invalid page modification");
    // An owned buffer is reallocated in place. A borrowed one is copied, only its page-size bytes,
    // into a new owned block, and the lender's memory is left alone.
    if (owns_buffer_) {
        void* p = buffer_;
        MemoryManager().ReallocMem(p, false, size);
        buffer_ = static_cast<std::uint8_t*>(p);
    } else {
        auto* copy = static_cast<std::uint8_t*>(MemoryManager().AllocMem(size));
        std::memcpy(copy, buffer_, static_cast<std::size_t>(GetPageSize()));
        buffer_ = copy;
        owns_buffer_ = true;
    }
    buffer_size_ = size;
}

void TZEBPage::Refresh() {
    // Only multi-user managers can see pages change under them; single-user pages, or pages
    // without a buffer, are never reread.
    if (!manager_->IsMultiUser() || !buffer_) return;
    std::int32_t stored = kFreedPageWriteCounter;
    if (!manager_->ReadStoredWriteCounter(page_no_, stored)) return;
    // No reread when the stored counter marks a freed page or equals the counter in the buffer,
    // which means the buffer is current.
    if (stored == kFreedPageWriteCounter || stored == GetWriteCounter()) return;
    if (!manager_->ReadPage(*this)) {
        throw EZEBException(20089, "Cannot read page %d", {page_no_});
    }
}

bool TZEBPage::GetSessionStamp(std::int32_t session, std::int32_t& value) const {
    // Offsets the session by 2, so session ids down to -2 map to valid slots; a lower id, or one
    // beyond the vector, counts as unset.
    const std::int64_t index = static_cast<std::int64_t>(session) + 2;
    if (index < 0 || index >= static_cast<std::int64_t>(stamps_.size())) return false;
    if (!stamps_[index].set) return false;
    value = stamps_[index].value;
    return true;
}

void TZEBPage::SetSessionStamp(std::int32_t session, std::int32_t value) {
    const std::int64_t index = static_cast<std::int64_t>(session) + 2;
    if (index < 0) throw EZEBException(20186, "Invalid Session ID");
    // Grows the vector only as far as this session's slot; slots in between stay unset.
    if (static_cast<std::int64_t>(stamps_.size()) < index + 1) stamps_.resize(index + 1);
    stamps_[index] = {value, true};
}

void TZEBPage::CheckBuffer(int offset, int size) const {
    // Guards header access on a page without buffer or with a short one.
    if (!buffer_ || offset + size > buffer_size_) {
        throw EZEBException(20038, "Invalid page buffer. Buffer is Nil");
    }
}

std::int32_t TZEBPage::GetWriteCounter() const {
    CheckBuffer(page_header::kWriteCounter, 4);
    return LoadI32(buffer_ + page_header::kWriteCounter);
}
void TZEBPage::SetWriteCounter(std::int32_t value) {
    CheckBuffer(page_header::kWriteCounter, 4);
    StoreI32(buffer_ + page_header::kWriteCounter, value);
}
std::uint16_t TZEBPage::GetPageType() const {
    CheckBuffer(page_header::kPageType, 2);
    return LoadU16(buffer_ + page_header::kPageType);
}
void TZEBPage::SetPageType(std::uint16_t value) {
    CheckBuffer(page_header::kPageType, 2);
    StoreU16(buffer_ + page_header::kPageType, value);
}
std::int32_t TZEBPage::GetNextPage() const {
    CheckBuffer(page_header::kNextPage, 4);
    return LoadI32(buffer_ + page_header::kNextPage);
}
void TZEBPage::SetNextPage(std::int32_t value) {
    CheckBuffer(page_header::kNextPage, 4);
    StoreI32(buffer_ + page_header::kNextPage, value);
}
std::uint32_t TZEBPage::GetDataCRC() const {
    CheckBuffer(page_header::kDataCRC, 4);
    return LoadU32(buffer_ + page_header::kDataCRC);
}
void TZEBPage::SetDataCRC(std::uint32_t value) {
    CheckBuffer(page_header::kDataCRC, 4);
    StoreU32(buffer_ + page_header::kDataCRC, value);
}
std::uint8_t TZEBPage::GetAlgorithm() const {
    CheckBuffer(page_header::kAlgorithm, 1);
    return LoadU8(buffer_ + page_header::kAlgorithm);
}
void TZEBPage::SetAlgorithm(std::uint8_t value) {
    CheckBuffer(page_header::kAlgorithm, 1);
    StoreU8(buffer_ + page_header::kAlgorithm, value);
}
std::int32_t TZEBPage::GetTableId() const {
    CheckBuffer(page_header::kTableId, 4);
    return LoadI32(buffer_ + page_header::kTableId);
}
void TZEBPage::SetTableId(std::int32_t value) {
    CheckBuffer(page_header::kTableId, 4);
    StoreI32(buffer_ + page_header::kTableId, value);
}

// ---- TZEBSortedPageList --------------------------------------------------------

void TZEBSortedPageList::LinkNewest(TZEBPage* page) {
    // Each link takes a fresh, strictly increasing stamp, so a higher stamp means a more recent
    // use.
    page->stamp_ = ++access_counter_;
    page->lru_prev_ = lru_tail_;
    page->lru_next_ = nullptr;
    if (lru_tail_) {
        lru_tail_->lru_next_ = page;
    } else {
        lru_head_ = page;
    }
    lru_tail_ = page;
}

void TZEBSortedPageList::Unlink(TZEBPage* page) {
    if (page->lru_prev_) {
        page->lru_prev_->lru_next_ = page->lru_next_;
    } else {
        // A page without a predecessor is the head, so the head moves to its successor; the tail
        // is handled the same way below.
        lru_head_ = page->lru_next_;
    }
    if (page->lru_next_) {
        page->lru_next_->lru_prev_ = page->lru_prev_;
    } else {
        lru_tail_ = page->lru_prev_;
    }
    page->lru_prev_ = page->lru_next_ = nullptr;
}

std::int32_t TZEBSortedPageList::FindPosition(std::int32_t page_no) const {
    const auto begin = keys_.begin();
    // Binary search over the first count_ keys only, since slots past count_ are spare capacity.
    return static_cast<std::int32_t>(std::lower_bound(begin, begin + count_, page_no) - begin);
}

std::int32_t TZEBSortedPageList::IndexOf(std::int32_t page_no) const {
    const std::int32_t position = FindPosition(page_no);
    return position < count_ && keys_[position] == page_no ? position : -1;
}

TZEBPage* TZEBSortedPageList::FindPage(std::int32_t page_no) const {
    const std::int32_t position = IndexOf(page_no);
    return position < 0 ? nullptr : pages_[position];
}

void TZEBSortedPageList::Add(TZEBPage* page) {
    const std::int32_t page_no = page->GetPageNo();
    const std::int32_t position = FindPosition(page_no);
    // Two objects of one page number in one list would make lookups ambiguous.
    if (position < count_ && keys_[position] == page_no) {
        throw EZEBException(20163, "Page %d is already in the page list", {page_no});
    }
    const std::int32_t old_count = count_;
    SetCount(count_ + 1);
    // Shifts the keys and pages at position and beyond one slot right to open a gap, keeping the
    // two arrays sorted and in step.
    std::move_backward(keys_.begin() + position, keys_.begin() + old_count,
                       keys_.begin() + old_count + 1);
    std::move_backward(pages_.begin() + position, pages_.begin() + old_count,
                       pages_.begin() + old_count + 1);
    keys_[position] = page_no;
    pages_[position] = page;
    LinkNewest(page);
}

void TZEBSortedPageList::Delete(std::int32_t page_no) {
    if (count_ == 0) throw EZEBException(20165, "TSortedPageList.Delete - no elements in array!");
    const std::int32_t position = IndexOf(page_no);
    if (position < 0) {
        throw EZEBException(20166,
                            "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                            {page_no, count_});
    }
    DeleteAt(position);
}

void TZEBSortedPageList::DeleteAt(std::int32_t position) {
    // Unlinks from the recency list before the slot is overwritten.
    Unlink(pages_[position]);
    std::move(keys_.begin() + position + 1, keys_.begin() + count_, keys_.begin() + position);
    std::move(pages_.begin() + position + 1, pages_.begin() + count_, pages_.begin() + position);
    SetCount(count_ - 1);
}

void TZEBSortedPageList::DeleteFirst(std::int32_t count) {
    count = std::clamp(count, 0, count_);
    if (count == 0) return;
    // Removes the lowest page numbers, since the arrays are sorted, not the least recently used
    // pages.
    for (std::int32_t i = 0; i < count; ++i) Unlink(pages_[i]);
    std::move(keys_.begin() + count, keys_.begin() + count_, keys_.begin());
    std::move(pages_.begin() + count, pages_.begin() + count_, pages_.begin());
    SetCount(count_ - count);
}

// The pages may already be freed by their owner; they are not touched.
void TZEBSortedPageList::Clear() {
    // Keeps capacity and array storage for reuse, and does not reset the pages' own link fields.
    lru_head_ = lru_tail_ = nullptr;
    count_ = 0;
}

void TZEBSortedPageList::Touch(TZEBPage* page) {
    const std::int32_t position = page ? IndexOf(page->GetPageNo()) : -1;
    // The object at that page number must be this very page, not another object for the same page
    // number.
    if (position < 0 || pages_[position] != page) {
        throw EZEBException(20167, "Page not found");
    }
    Unlink(page);
    LinkNewest(page);
}

void TZEBSortedPageList::SetCount(std::int32_t count) {
    // An empty list releases all array storage and the recency ends, leaving capacity at 0.
    if (count == 0) {
        count_ = capacity_ = 0;
        keys_ = {};
        pages_ = {};
        lru_head_ = lru_tail_ = nullptr;
        return;
    }
    if (count > capacity_) {
        growth_step_ = std::min(growth_step_ * 2, kStepLimit);
        // Grows by the doubled step, or straight to count if that is larger. With capacity 8 and a
        // step doubling from 8 to 16, a ninth page gives capacity 24.
        capacity_ = capacity_ + growth_step_ > count ? capacity_ + growth_step_ : count;
        keys_.resize(capacity_);
        pages_.resize(capacity_);
    } else if (count < count_ && capacity_ - count > shrink_step_) {
        shrink_step_ = std::min(shrink_step_ * 2, kStepLimit);
        capacity_ = count;
        keys_.resize(capacity_);
        keys_.shrink_to_fit();
        pages_.resize(capacity_);
        pages_.shrink_to_fit();
    }
    count_ = count;
}

}  // namespace zeb
