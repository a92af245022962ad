/*
 * Holds a page's buffer and header fields, and the list that the page manager caches pages in,
 * keyed by page number. A TZEBPage owns a heap buffer, adopts a slot of the manager's buffer
 * blocks, or borrows the manager's bytes. The owns_buffer_ and block_buffer_ flags decide in
 * FreeBuffer whether the bytes go back to the memory manager, back to their block, or stay
 * untouched. TZEBSortedPageList keeps three structures in step on every Add, Delete and
 * DeleteFirst: an open-addressing hash table, a recency list split into probation and kept
 * segments, and a page-number order that is built only when asked for. SetCount and Resize then
 * adjust the capacity and may shrink the hash table.
 */
#include "engine/storage/pages/page.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core/byte_order.h"
#include "engine/core/error_codes.h"
#include "engine/core/memory_manager.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/pages/page_manager.h"
#include "platform/rtl/clock.h"

namespace zeb {

namespace {

// Indexed by the type number: 13 names in enum order, one for each type from 0 to
// kHighestPageType.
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
    // Any number above 12, kAnyPageType (255) among them, raises here instead of reading past the
    // array.
    if (page_type > kHighestPageType) {
        throw EZEBException(storage_error::kPageTypeUnknown, {page_type});
    }
    return kPageTypeNames[page_type];
}

// One more than the highest start value is passed, so that kMaxStartWriteCounter itself can be
// drawn.
std::int32_t RandomStartWriteCounter(rtl::Random& random) {
    return random.Next(kMaxStartWriteCounter + 1);
}

// ---- TZEBPage -------------------------------------------------------------------

TZEBPage::TZEBPage(TZEBPageManager& manager)
    : manager_(&manager),
      page_size_(manager.GetPageSize()),
      header_size_(manager.GetHeaderSize()) {}

TZEBPage::~TZEBPage() {
    // An owned buffer goes back to the memory manager or to its block; a borrowed one is left to
    // its lender.
    FreeBuffer();
}

void TZEBPage::AllocBuffer() {
    // AllocBufferForRead frees any buffer the page had, so a second AllocBuffer replaces the first
    // buffer instead of leaking it.
    AllocBufferForRead();
    ClearBuffer();
}

void TZEBPage::ClearBuffer() {
    // All buffer_size_ bytes are zeroed, which after ResizeBuffer is more than the page size;
    // InitHeader then writes bytes 0..31 again.
    std::memset(buffer_, 0, static_cast<std::size_t>(buffer_size_));
    InitHeader();
}

void TZEBPage::AllocBufferForRead() {
    // A borrowed buffer is only dropped here, never freed, because FreeBuffer checks owns_buffer_.
    FreeBuffer();
    const int size = GetPageSize();
    buffer_ = static_cast<std::uint8_t*>(MemoryManager().GetMem(size));
    buffer_size_ = size;
    owns_buffer_ = true;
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
    // Bytes 18..21 cover the reserved 16-bit field, the algorithm byte at 20 and the reserved byte
    // at 21.
    std::memset(buffer_ + 18, 0, 4);
    StoreI32(buffer_ + page_header::kTableId, -1);
    StoreI32(buffer_ + page_header::kReserved26, -1);
    StoreU16(buffer_ + page_header::kReserved30, 0);
}

void TZEBPage::FreeBuffer() noexcept {
    // Three cases: a block slot goes back to its block, a plain owned buffer goes back to the
    // memory manager, and a borrowed buffer is only forgotten.
    if (buffer_ && owns_buffer_) {
        if (block_buffer_) {
            manager_->ReturnBlockBuffer(buffer_);
        } else {
            void* p = buffer_;
            MemoryManager().FreeNoThrow(p);
        }
    }
    buffer_ = nullptr;
    buffer_size_ = 0;
    // A page without a buffer counts as owning, as a new page does, so a later AllocBuffer or
    // AdoptBuffer starts from the same state.
    owns_buffer_ = true;
    block_buffer_ = false;
}

std::uint8_t* TZEBPage::TakeOwnedBuffer() noexcept {
    // A block's slot is given back to its block when the page frees it.
    if (!buffer_ || !owns_buffer_ || block_buffer_ || buffer_size_ != page_size_) return nullptr;
    std::uint8_t* buffer = buffer_;
    buffer_ = nullptr;
    buffer_size_ = 0;
    // owns_buffer_ stays true and buffer_ is null, so a later FreeBuffer on this page releases
    // nothing.
    return buffer;
}

void TZEBPage::AdoptBuffer(std::uint8_t* buffer) noexcept {
    // FreeBuffer clears block_buffer_, so an adopted buffer counts as a plain heap buffer until
    // AdoptBlockBuffer sets the flag.
    FreeBuffer();
    buffer_ = buffer;
    buffer_size_ = page_size_;
    owns_buffer_ = true;
}

void TZEBPage::AdoptBlockBuffer(std::uint8_t* buffer) noexcept {
    AdoptBuffer(buffer);
    // A null buffer leaves the page without a buffer and not marked as a block slot.
    block_buffer_ = buffer != nullptr;
}

void TZEBPage::BorrowBuffer(std::uint8_t* buffer) {
    FreeBuffer();
    buffer_ = buffer;
    buffer_size_ = buffer ? GetPageSize() : 0;
    // For a real buffer owns_buffer_ is false, so FreeBuffer and ResizeBuffer never release the
    // lender's bytes; with nullptr the page ends as if freed.
    owns_buffer_ = buffer == nullptr;
}

void TZEBPage::ResizeBuffer(std::int64_t size) {
    if (!buffer_) throw EZEBException(storage_error::kPageWithoutBuffer);
    if (size < GetPageSize()) throw EZEBException(storage_error::kPageModificationInvalid);
    // Only a plain heap buffer is reallocated in place; ReallocMem carries its contents over.
    if (owns_buffer_ && !block_buffer_) {
        void* p = buffer_;
        MemoryManager().ReallocMem(p, false, size);
        buffer_ = static_cast<std::uint8_t*>(p);
    } else {
        // A block's slot cannot grow: the page moves to a buffer of its own
        // and the slot goes back to its block.
        auto* copy = static_cast<std::uint8_t*>(MemoryManager().AllocMem(size));
        // Only page-size bytes are copied, since a borrowed or block buffer is that size; the rest
        // of the larger buffer is left as the allocator gives it.
        std::memcpy(copy, buffer_, static_cast<std::size_t>(GetPageSize()));
        // A borrowed buffer is not handed back here: it stays with its lender, unchanged.
        if (block_buffer_) manager_->ReturnBlockBuffer(buffer_);
        buffer_ = copy;
        owns_buffer_ = true;
        block_buffer_ = false;
    }
    buffer_size_ = size;
}

void TZEBPage::Reset() noexcept {
    FreeBuffer();
    page_no_ = -1;
    modified = false;
    use_count = 0;
    list = nullptr;
    session = 0;
    read_from_file = false;
    may_encrypt = true;
    stale = false;
    passing = false;
    admitted = 0;
    walked = false;
    kept_ = false;
    // Stamps are cleared, so a reused object answers no session's stamp until SetSessionStamp runs
    // again.
    stamps_.clear();
    lru_prev_ = lru_next_ = nullptr;
    stamp_ = 0;
}

void TZEBPage::Refresh() {
    // Every other manager keeps its pages only in memory, so nothing can have changed them
    // underneath.
    if (!manager_->IsMultiUser() || !buffer_) return;
    std::int32_t stored = kFreedPageWriteCounter;
    if (!manager_->ReadStoredWriteCounter(page_no_, stored)) return;
    // A stored counter equal to the cached one means no other connection wrote the page since it
    // was read; a freed page has nothing to re-read.
    if (stored == kFreedPageWriteCounter || stored == GetWriteCounter()) return;
    if (!manager_->ReadPage(*this)) {
        throw EZEBFileError(storage_error::kPageNotRead, {page_no_});
    }
}

bool TZEBPage::GetSessionStamp(std::int32_t session, std::int32_t& value) const {
    std::int32_t table = 0;
    return GetSessionStamp(session, value, table);
}

bool TZEBPage::GetSessionStamp(std::int32_t session, std::int32_t& value,
                               std::int32_t& table) const {
    // Sessions are offset by 2, so sessions -2 and -1 get slots: session 0 uses index 2. Anything
    // below -2 gives a negative index and reads as unset.
    const std::int64_t index = static_cast<std::int64_t>(session) + 2;
    if (index < 0 || index >= static_cast<std::int64_t>(stamps_.size())) return false;
    if (!stamps_[index].set) return false;
    value = stamps_[index].value;
    table = stamps_[index].table;
    return true;
}

void TZEBPage::SetSessionStamp(std::int32_t session, std::int32_t value, std::int32_t table) {
    const std::int64_t index = static_cast<std::int64_t>(session) + 2;
    if (index < 0) throw EZEBException(storage_error::kSessionIdInvalid);
    // New entries between the old end and index are default-constructed with set false, so those
    // sessions still read as having no stamp.
    if (static_cast<std::int64_t>(stamps_.size()) < index + 1) stamps_.resize(index + 1);
    stamps_[index] = {value, table, true};
}

void TZEBPage::RaiseWithoutBuffer() {
    throw EZEBException(storage_error::kPageWithoutBuffer);
}

void TZEBPage::SetPageType(std::uint16_t value) {
    // Each header accessor checks that offset + size fits in the buffer before touching any bytes.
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
    page->stamp_ = ++access_counter_;
    // Example: with the order P1 P2 | K1 K2, a new probation page P3 gives P1 P2 P3 | K1 K2, so
    // probation pages always come before the kept segment.
    if (!page->kept_ && kept_head_ != nullptr) {
        // The newest page on probation stands just before the oldest kept one.
        page->lru_next_ = kept_head_;
        page->lru_prev_ = kept_head_->lru_prev_;
        if (page->lru_prev_) {
            page->lru_prev_->lru_next_ = page;
        } else {
            lru_head_ = page;
        }
        kept_head_->lru_prev_ = page;
        return;
    }
    // Appended at the tail: a kept page, or any page while nothing is kept.
    page->lru_prev_ = lru_tail_;
    page->lru_next_ = nullptr;
    if (lru_tail_) {
        lru_tail_->lru_next_ = page;
    } else {
        lru_head_ = page;
    }
    lru_tail_ = page;
    if (page->kept_) {
        // Only the first kept page becomes kept_head_; later kept pages join at the tail, because
        // the kept segment runs from kept_head_ to lru_tail_.
        if (kept_head_ == nullptr) kept_head_ = page;
        ++kept_count_;
    }
}

void TZEBSortedPageList::Promote(TZEBPage* page) {
    // An already kept page is left alone and gets no new stamp.
    if (page->kept_) return;
    // Unlink runs while kept_ is still false, so it does not count the page out of kept_count_.
    Unlink(page);
    page->kept_ = true;
    LinkNewest(page);
}

void TZEBSortedPageList::DemoteOldestKept() {
    TZEBPage* page = kept_head_;
    if (page == nullptr) return;
    // It stays where it is: right after the newest page on probation.
    page->kept_ = false;
    // The oldest kept page already sits right after the newest probation page, so moving
    // kept_head_ forward shifts the boundary with no relinking; a sole kept page leaves kept_head_
    // null.
    kept_head_ = page->lru_next_;
    --kept_count_;
}

void TZEBSortedPageList::Unlink(TZEBPage* page) {
    if (page->kept_) {
        // The successor is kept or null, since the kept segment runs to the tail.
        if (page == kept_head_) kept_head_ = page->lru_next_;
        --kept_count_;
    }
    if (page->lru_prev_) {
        page->lru_prev_->lru_next_ = page->lru_next_;
    } else {
        lru_head_ = page->lru_next_;
    }
    if (page->lru_next_) {
        page->lru_next_->lru_prev_ = page->lru_prev_;
    } else {
        lru_tail_ = page->lru_prev_;
    }
    page->lru_prev_ = page->lru_next_ = nullptr;
}

// ---- Hash index ----

void TZEBSortedPageList::Rehash(std::size_t slots) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(slots, Slot{});
    mask_ = slots - 1;
    hash_shift_ = 32;
    // slots must be a power of two. The loop gives hash_shift_ = 32 - log2(slots): 64 slots give
    // 26, so SlotOf uses the top 6 bits of the product.
    for (std::size_t n = slots; n > 1; n >>= 1) --hash_shift_;
    for (const Slot& slot : old) {
        if (!slot.page) continue;
        std::size_t i = SlotOf(slot.page_no);
        while (slots_[i].page) i = (i + 1) & mask_;
        slots_[i] = slot;
    }
}

TZEBPage* TZEBSortedPageList::EraseSlot(std::int32_t page_no) {
    // This also guards the empty slots_ left by Resize(0), where mask_ is 0 and slots_[0] does not
    // exist.
    if (count_ == 0) return nullptr;
    std::size_t i = SlotOf(page_no);
    for (;; i = (i + 1) & mask_) {
        if (!slots_[i].page) return nullptr;
        if (slots_[i].page_no == page_no) break;
    }
    TZEBPage* const erased = slots_[i].page;
    // Backward shift: later entries of the probe run move up into the hole, so
    // that no lookup stops early at it.
    std::size_t hole = i;
    for (std::size_t j = (i + 1) & mask_; slots_[j].page; j = (j + 1) & mask_) {
        const std::size_t home = SlotOf(slots_[j].page_no);
        // The entry may move to the hole when its home does not lie between
        // the hole and its place (cyclically).
        const bool between = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (!between) {
            slots_[hole] = slots_[j];
            hole = j;
        }
    }
    // The final hole left by the shifting is emptied, ending the probe run there.
    slots_[hole] = Slot{};
    return erased;
}

// ---- Page-number order ----

const std::vector<TZEBPage*>& TZEBSortedPageList::BuildSorted() const {
    sorted_.clear();
    sorted_.reserve(static_cast<std::size_t>(capacity_));
    for (const Slot& slot : slots_) {
        if (slot.page) sorted_.push_back(slot.page);
    }
    // Page numbers are distinct, because Add raises on a duplicate, so the order is strict.
    std::sort(sorted_.begin(), sorted_.end(),
              [](const TZEBPage* a, const TZEBPage* b) { return a->GetPageNo() < b->GetPageNo(); });
    sorted_valid_ = true;
    return sorted_;
}

std::int32_t TZEBSortedPageList::FindPosition(std::int32_t page_no) const {
    const std::vector<TZEBPage*>& sorted = Sorted();
    // lower_bound gives the index of the first page whose number is not below page_no.
    return static_cast<std::int32_t>(std::lower_bound(sorted.begin(), sorted.end(), page_no,
                                                      [](const TZEBPage* page, std::int32_t n) {
                                                          return page->GetPageNo() < n;
                                                      }) -
                                     sorted.begin());
}

std::int32_t TZEBSortedPageList::IndexOf(std::int32_t page_no) const {
    if (!FindPage(page_no)) return -1;
    return FindPosition(page_no);
}

namespace {
bool PageNoBelow(const TZEBPage* page, std::int32_t page_no) {
    return page->GetPageNo() < page_no;
}
}  // namespace

void TZEBSortedPageList::Add(TZEBPage* page) {
    const std::int32_t page_no = page->GetPageNo();
    // At most half the slots are used, so probes stay short.
    if (slots_.empty() || static_cast<std::size_t>(count_ + 1) * 2 > slots_.size())
        Rehash(std::max<std::size_t>(16, slots_.size() * 2));
    std::size_t i = SlotOf(page_no);
    // The whole probe run is scanned for the number before the free slot at its end is claimed.
    for (; slots_[i].page; i = (i + 1) & mask_) {
        // Two objects of one page number in one list would make lookups
        // ambiguous.
        if (slots_[i].page_no == page_no)
            throw EZEBException(storage_error::kPageListedTwice, {page_no});
    }
    slots_[i] = {page_no, page};
    // The order stays valid when pages come in ascending order (as a commit
    // hands them on), and in a short list (a session's changed pages, added
    // in the order they change) a page takes its place in it; anything else
    // sorts again when asked.
    if (sorted_valid_) {
        if (sorted_.empty() || sorted_.back()->GetPageNo() < page_no) {
            sorted_.push_back(page);
        } else if (count_ < kOrderedInPlace) {
            sorted_.insert(std::lower_bound(sorted_.begin(), sorted_.end(), page_no, PageNoBelow),
                           page);
        } else {
            sorted_valid_ = false;
        }
    }
    // SetCount may grow the capacity. LinkNewest then places the page at the newest end of its
    // segment with a fresh stamp.
    SetCount(count_ + 1);
    LinkNewest(page);
}

void TZEBSortedPageList::Delete(std::int32_t page_no) {
    if (count_ == 0) throw EZEBException(storage_error::kPageListEmpty);
    TZEBPage* const page = EraseSlot(page_no);
    if (!page) {
        throw EZEBException(storage_error::kPageListEntryMissing, {page_no, count_});
    }
    Unlink(page);
    // Cleared only after Unlink, which needed the flag to keep kept_head_ and kept_count_ right.
    page->kept_ = false;
    if (sorted_valid_) {
        // The pop_back case covers pages removed in descending order without a search.
        if (!sorted_.empty() && sorted_.back() == page) {
            sorted_.pop_back();
        } else if (count_ <= kOrderedInPlace) {
            sorted_.erase(std::lower_bound(sorted_.begin(), sorted_.end(), page_no, PageNoBelow));
        } else {
            sorted_valid_ = false;
        }
    }
    SetCount(count_ - 1);
}

void TZEBSortedPageList::DeleteAt(std::int32_t position) {
    // PageAt may build the order first; the position is not range-checked here.
    Delete(PageAt(position)->GetPageNo());
}

void TZEBSortedPageList::DeleteFirst(std::int32_t count) {
    // Example: DeleteFirst(10) on 4 entries removes all 4; a negative count removes none.
    count = std::clamp(count, 0, count_);
    if (count == 0) return;
    const std::vector<TZEBPage*>& sorted = Sorted();
    if (count == count_) {
        // Every entry (a commit hands all its changed pages on): the index
        // empties at once rather than slot by slot.
        for (TZEBPage* page : sorted) {
            page->lru_prev_ = page->lru_next_ = nullptr;
            page->kept_ = false;
        }
        // Only a small table is zeroed here, since Resize(0) keeps its arrays; a larger one is
        // discarded by Resize.
        if (slots_.size() <= kKeptSlots) std::fill(slots_.begin(), slots_.end(), Slot{});
        Resize(0);
        return;
    }
    // sorted is sorted_ itself, and EraseSlot and Unlink leave it untouched, so the indices hold
    // until the erase below.
    for (std::int32_t i = 0; i < count; ++i) {
        TZEBPage* page = sorted[static_cast<std::size_t>(i)];
        EraseSlot(page->GetPageNo());
        Unlink(page);
        page->kept_ = false;
    }
    sorted_.erase(sorted_.begin(), sorted_.begin() + count);
    SetCount(count_ - count);
}

// The pages may already be freed by their owner; they are not touched.
void TZEBSortedPageList::Clear() {
    // Slots and capacity are kept; with count_ 0, FindPage answers nullptr without probing.
    lru_head_ = lru_tail_ = kept_head_ = nullptr;
    kept_count_ = 0;
    std::fill(slots_.begin(), slots_.end(), Slot{});
    sorted_.clear();
    sorted_valid_ = true;
    count_ = 0;
}

void TZEBSortedPageList::Touch(TZEBPage* page) {
    // The object must match, not just its number, so a stray copy of a listed page raises.
    if (!page || FindPage(page->GetPageNo()) != page) {
        throw EZEBException(storage_error::kPageListPageMissing);
    }
    Unlink(page);
    LinkNewest(page);
}

void TZEBSortedPageList::Resize(std::int32_t count) {
    if (count == 0 && slots_.size() <= kKeptSlots) {
        // A small list that empties keeps its arrays: a session's list of
        // changed pages empties at every commit and fills again at the next
        // change. Its slots were emptied one by one on the way.
        sorted_.clear();
        sorted_valid_ = true;
        lru_head_ = lru_tail_ = kept_head_ = nullptr;
        kept_count_ = 0;
        count_ = 0;
        return;
    }
    if (count == 0) {
        // hash_shift_ is left as it was: the next Add rehashes to 16 slots and sets it again.
        count_ = capacity_ = 0;
        slots_ = {};
        mask_ = 0;
        sorted_ = {};
        sorted_valid_ = true;
        lru_head_ = lru_tail_ = kept_head_ = nullptr;
        kept_count_ = 0;
        return;
    }
    if (count > capacity_) {
        // The step doubles before use, up to 10000. Example: from capacity 0, count 1 gives a step
        // of 2000 and capacity 2000; count 2001 later gives step 4000 and capacity 6000.
        growth_step_ = std::min(growth_step_ * 2, kStepLimit);
        capacity_ = capacity_ + growth_step_ > count ? capacity_ + growth_step_ : count;
        sorted_.reserve(static_cast<std::size_t>(capacity_));
    } else if (count < count_ && capacity_ - count > shrink_step_) {
        shrink_step_ = std::min(shrink_step_ * 2, kStepLimit);
        capacity_ = count;
        if (sorted_valid_) sorted_.shrink_to_fit();
        // The index shrinks with the list, keeping it at most half full.
        std::size_t slots = 16;
        while (slots < static_cast<std::size_t>(count) * 4) slots *= 2;
        if (slots < slots_.size()) Rehash(slots);
    }
    count_ = count;
}

}  // namespace zeb
