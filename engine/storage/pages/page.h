#pragma once
// Pages as the engine holds them in memory. A TZEBPage is one page buffer plus
// the bookkeeping the page manager needs to cache it per session. In a database
// file every page starts with the 40-byte page header below, followed by the
// data area; the memory and temporary page managers use no header, so their
// whole page is data.
//
// Stored page header (little-endian, offsets from the start of the page):
//    0  4  magic "ZEBP", written when a buffer is initialised, never checked
//    4  4  write counter (signed)
//    8  2  page type (TZEBPageType)
//   10  4  next page of a chain, -1 = none
//   14  4  CRC-32 of the plain data area (encrypted pages only)
//   18  2  reserved, 0
//   20  1  encryption algorithm of the data area (encrypted pages only)
//   21  1  reserved, 0
//   22  4  id of the table owning a record page, -1 = none
//   26  4  reserved, -1 in a new page
//   30  2  reserved, 0 in a new page
//   32  8  reserved, 0 in a new page

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/byte_order.h"

namespace rtl {
class Random;
}

namespace zeb {

class TZEBPageManager;
class TZEBSortedPageList;

enum class TZEBPageType : std::uint16_t {
    Unknown = 0,
    Empty = 1,
    EAM = 2,
    PFS = 3,
    FileSystemDirectory = 4,
    ActiveSessionList = 5,
    TableList = 6,
    TableLocks = 7,
    TableMetaData = 8,
    TableMostUpdated = 9,
    TableRecord = 10,
    TableBlob = 11,
    TableIndex = 12,
};

inline constexpr std::uint16_t kHighestPageType = 12;
// GetPage with this type accepts a page of any type.
inline constexpr std::uint16_t kAnyPageType = 255;

// The name the engine shows for a page type; raises kPageTypeUnknown "Unknown Page Type:
// (%d)" above 12.
std::string_view GetPageTypeName(std::uint16_t page_type);

namespace page_header {
inline constexpr int kSize = 40;
inline constexpr int kMagic = 0;
inline constexpr int kWriteCounter = 4;
inline constexpr int kPageType = 8;
inline constexpr int kNextPage = 10;
inline constexpr int kDataCRC = 14;
inline constexpr int kAlgorithm = 20;
inline constexpr int kTableId = 22;
inline constexpr int kReserved26 = 26;
inline constexpr int kReserved30 = 30;
// InitHeader writes bytes 0..31; 32..39 keep what the buffer holds.
inline constexpr int kInitialisedBytes = 32;
}  // namespace page_header

// A freed page carries this write counter in the file; in memory it marks a
// page whose read failed.
inline constexpr std::int32_t kFreedPageWriteCounter = 0x7FFFFFFF;
// Highest start value of the write counter of a new page.
inline constexpr std::int32_t kMaxStartWriteCounter = 0x3FFFFFFE;
// Counters at or above this value wrap to 0 when a page is written, so a
// written page carries 0 .. 0x7FFFFFFC.
inline constexpr std::int32_t kWriteCounterWrap = 0x7FFFFFFD;

// The counter a page carries after one more write.
constexpr std::int32_t NextWriteCounter(std::int32_t current) {
    if (current >= kWriteCounterWrap - 1) return 0;
    return current + 1;
}
// A uniform start value in 0 .. 0x3FFFFFFE from the random source given (the
// page manager's environment's).
std::int32_t RandomStartWriteCounter(rtl::Random& random);

class TZEBPage {
  public:
    explicit TZEBPage(TZEBPageManager& manager);
    ~TZEBPage();
    TZEBPage(const TZEBPage&) = delete;
    TZEBPage& operator=(const TZEBPage&) = delete;

    TZEBPageManager& GetManager() const { return *manager_; }
    std::int32_t GetPageNo() const { return page_no_; }
    void SetPageNo(std::int32_t page_no) { page_no_ = page_no; }

    // The buffer, header first; nullptr until one is allocated or borrowed.
    std::uint8_t* GetBuffer() const { return buffer_; }
    // Bytes of the buffer: the page size, or more after ResizeBuffer.
    std::int64_t GetBufferSize() const { return buffer_size_; }
    // The owning manager's geometry, fixed before it makes its first page.
    int GetHeaderSize() const { return header_size_; }
    int GetPageSize() const { return page_size_; }
    std::uint8_t* GetData() const { return buffer_ ? buffer_ + header_size_ : nullptr; }
    int GetDataSize() const { return page_size_ - header_size_; }

    // A new zero-filled owned buffer of the page size, then InitHeader.
    void AllocBuffer();
    // An owned buffer of the page size left as the allocator gives it: for a
    // read that fills every byte at once (zeroing it first would be wasted).
    void AllocBufferForRead();
    // Zeroes the whole buffer, then InitHeader.
    void ClearBuffer();
    // Bytes 0..31 of a new page; see the layout at the top of this file.
    void InitHeader();
    void FreeBuffer() noexcept;
    // Hands the owned page-size buffer over to the caller, the page left
    // without one; nullptr when the page has no such buffer.
    std::uint8_t* TakeOwnedBuffer() noexcept;
    // Takes ownership of a page-size buffer from the page manager's spares.
    void AdoptBuffer(std::uint8_t* buffer) noexcept;
    // The same for a buffer of one of the manager's buffer blocks: when the
    // page lets it go, it goes back to its block.
    void AdoptBlockBuffer(std::uint8_t* buffer) noexcept;
    // Uses a buffer of page-size bytes that belongs to the page manager.
    void BorrowBuffer(std::uint8_t* buffer);
    bool OwnsBuffer() const { return owns_buffer_; }
    // Gives the page a buffer of `size` bytes (at least the page size): an owned
    // buffer is reallocated keeping its contents; a borrowed one is copied into
    // a new owned buffer, so the lender's bytes never change. Raises kPageWithoutBuffer
    // without a buffer and kPageModificationInvalid for a size below the page size.
    void ResizeBuffer(std::int64_t size);

    // Makes the object as a new one of its manager (no buffer, no number, no
    // bookkeeping), so that the manager can use it again for another page.
    void Reset() noexcept;

    // Re-reads a cached page that another connection may have changed in the
    // file. Only a multi-user disk page manager does anything here; a failed
    // re-read raises instead of leaving a blank page in the cache.
    void Refresh();

    // A session's stamp is the change value of the table it read the page
    // for; the table goes with it, since a page freed by one table and taken
    // by another is stamped anew for that one.
    bool GetSessionStamp(std::int32_t session, std::int32_t& value) const;
    bool GetSessionStamp(std::int32_t session, std::int32_t& value, std::int32_t& table) const;
    void SetSessionStamp(std::int32_t session, std::int32_t value, std::int32_t table = 0);

    // Header fields (meaningful when the manager's header size is 40). The
    // ones every page write and fetch asks for are inline.
    std::int32_t GetWriteCounter() const {
        CheckBuffer(page_header::kWriteCounter, 4);
        return LoadI32(buffer_ + page_header::kWriteCounter);
    }
    void SetWriteCounter(std::int32_t value) {
        CheckBuffer(page_header::kWriteCounter, 4);
        StoreI32(buffer_ + page_header::kWriteCounter, value);
    }
    std::uint16_t GetPageType() const {
        CheckBuffer(page_header::kPageType, 2);
        return LoadU16(buffer_ + page_header::kPageType);
    }
    void SetPageType(std::uint16_t value);
    std::int32_t GetNextPage() const;
    void SetNextPage(std::int32_t value);
    std::uint32_t GetDataCRC() const;
    void SetDataCRC(std::uint32_t value);
    std::uint8_t GetAlgorithm() const;
    void SetAlgorithm(std::uint8_t value);
    std::int32_t GetTableId() const;
    void SetTableId(std::int32_t value);

    // Cache bookkeeping, kept by the page manager.
    bool modified = false;
    std::int32_t use_count = 0;
    TZEBSortedPageList* list = nullptr;
    std::int32_t session = 0;
    bool read_from_file = false;
    bool may_encrypt = true;
    // Set on a copy that a commit of another session made out of date while it
    // was in use; it is dropped when its last user releases it.
    bool stale = false;
    // Read for a walk that passes through more of the storage than the cache
    // holds: the copy stays only among the last few such pages (see
    // TZEBPageManager::WalkReads).
    bool passing = false;
    // When the page joined the shared cache, counted in pages that joined it,
    // and whether a walk read it then: such a page read again only a few
    // pages later is still the same walk on it (see TZEBPageManager::WalkReads).
    std::uint64_t admitted = 0;
    bool walked = false;

  private:
    friend class TZEBSortedPageList;
    struct SessionStamp {
        std::int32_t value = 0;
        std::int32_t table = 0;
        bool set = false;
    };

    // Guards header access on a page without buffer or with a short one.
    void CheckBuffer(int offset, int size) const {
        if (!buffer_ || offset + size > buffer_size_) RaiseWithoutBuffer();
    }
    [[noreturn]] static void RaiseWithoutBuffer();

    TZEBPageManager* manager_;
    int page_size_;
    int header_size_;
    std::int32_t page_no_ = -1;
    std::uint8_t* buffer_ = nullptr;
    std::int64_t buffer_size_ = 0;
    bool owns_buffer_ = true;
    // The owned buffer is a slot of the manager's buffer blocks.
    bool block_buffer_ = false;
    std::vector<SessionStamp> stamps_;
    // Position in the list's recency order (least recently used first).
    TZEBPage* lru_prev_ = nullptr;
    TZEBPage* lru_next_ = nullptr;
    std::uint64_t stamp_ = 0;
    // In the list's kept segment rather than on probation.
    bool kept_ = false;
};

// Base of the objects that interpret one page (B-tree pages and others).
class TZEBPageController {
  public:
    explicit TZEBPageController(TZEBPage* page = nullptr) : page_(page) {}
    virtual ~TZEBPageController() = default;

    TZEBPage* GetPage() const { return page_; }
    void SetPage(TZEBPage* page) { page_ = page; }

    void SetPageNo(std::int32_t page_no) { page_->SetPageNo(page_no); }
    std::int32_t GetPageNo() const { return page_->GetPageNo(); }
    int GetPageSize() const { return page_->GetPageSize(); }
    void SetModified(bool value) { page_->modified = value; }
    std::uint8_t* GetData() const { return page_->GetData(); }
    int GetDataSize() const { return page_->GetDataSize(); }
    void ResizeBuffer(std::int64_t size) { page_->ResizeBuffer(size); }

  protected:
    TZEBPage* page_;
};

// Page objects by page number, with an access stamp per entry so the least
// recently used page can be found. The order of use has two segments: pages
// on probation first, then kept pages (those promoted for being read again),
// each least recently used first; a list that promotes nothing is one plain
// order of use. The list holds pages but does not own
// them: removing an entry never frees a page. A page belongs to at most one
// list at a time.
//
// Lookups, adds, deletes and touches take constant time whatever the number of
// pages: a hash index finds a page, and a list threaded through the pages
// keeps their order of use. The ascending order by page number (positions,
// KeyAt, PageAt) is built when first asked for after a change, in
// O(n log n), so that a commit walks its pages in ascending order without
// keeping them sorted on every change.
class TZEBSortedPageList {
  public:
    TZEBSortedPageList() = default;
    TZEBSortedPageList(const TZEBSortedPageList&) = delete;
    TZEBSortedPageList& operator=(const TZEBSortedPageList&) = delete;

    // Adds the page with a new stamp. A number the list already holds raises
    // 20163.
    void Add(TZEBPage* page);
    // Raises kPageListEmpty on an empty list and kPageListEntryMissing for a number it does not
    // hold.
    void Delete(std::int32_t page_no);
    void DeleteAt(std::int32_t position);
    // Removes the first `count` entries in page-number order at once.
    void DeleteFirst(std::int32_t count);
    void Clear();
    TZEBPage* FindPage(std::int32_t page_no) const {
        if (count_ == 0) return nullptr;
        for (std::size_t i = SlotOf(page_no);; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (!slot.page) return nullptr;
            if (slot.page_no == page_no) return slot.page;
        }
    }
    std::int32_t IndexOf(std::int32_t page_no) const;
    // Position of the number in page-number order, or where it would be inserted.
    std::int32_t FindPosition(std::int32_t page_no) const;
    // Gives the page a new stamp; kPageListPageMissing when the list does not hold it.
    void Touch(TZEBPage* page);
    // Touch for a caller that knows the list holds the page. A page that is
    // the newest of its segment already stays where it is.
    void TouchHeld(TZEBPage* page) {
        if (page == lru_tail_ || (!page->kept_ && page->lru_next_ == kept_head_ && kept_head_)) {
            page->stamp_ = ++access_counter_;
            return;
        }
        Unlink(page);
        LinkNewest(page);
    }
    // Moves a page on probation to the newest end of the kept segment.
    void Promote(TZEBPage* page);
    // The oldest kept page goes back on probation, as its newest page.
    void DemoteOldestKept();
    static bool IsKept(const TZEBPage* page) { return page->kept_; }
    std::int32_t KeptCount() const { return kept_count_; }
    // The least recently added or touched page on probation, or the oldest
    // kept page when none is on probation; nullptr when empty. Following
    // NewerThan from there passes the probation pages, then the kept ones.
    TZEBPage* FindOldest() const { return lru_head_; }
    // The next more recently used page after `page` (nullptr at the end).
    static TZEBPage* NewerThan(const TZEBPage* page) { return page->lru_next_; }

    std::int32_t Count() const { return count_; }
    // Room of the page-number order, grown and shrunk in large steps (up to
    // 10000 entries at a time) so that cache churn does not reallocate it.
    std::int32_t Capacity() const { return capacity_; }
    // By position in ascending page-number order.
    std::int32_t KeyAt(std::int32_t position) const { return Sorted()[position]->GetPageNo(); }
    TZEBPage* PageAt(std::int32_t position) const { return Sorted()[position]; }
    std::uint64_t StampAt(std::int32_t position) const { return Sorted()[position]->stamp_; }

  private:
    struct Slot {
        std::int32_t page_no = 0;
        TZEBPage* page = nullptr;
    };

    std::size_t SlotOf(std::int32_t page_no) const {
        // Fibonacci hashing: neighbouring page numbers spread over the table.
        return static_cast<std::size_t>((static_cast<std::uint32_t>(page_no) * 0x9E3779B9u) >>
                                        hash_shift_) &
               mask_;
    }
    // The page whose entry went; nullptr when the number is not there.
    TZEBPage* EraseSlot(std::int32_t page_no);
    void Rehash(std::size_t slots);
    void SetCount(std::int32_t count) {
        // Within the room and short of a shrink: only the count changes.
        if (count > 0 && count <= capacity_ &&
            (count >= count_ || capacity_ - count <= shrink_step_))
            count_ = count;
        else
            Resize(count);
    }
    void Resize(std::int32_t count);
    static constexpr std::size_t kKeptSlots = 64;
    // Up to this many entries an out-of-order page is put in its place in
    // the page-number order rather than leaving the order to be rebuilt.
    static constexpr std::int32_t kOrderedInPlace = 64;
    // Inline where the order stands: walks by position ask for it per entry.
    const std::vector<TZEBPage*>& Sorted() const { return sorted_valid_ ? sorted_ : BuildSorted(); }
    const std::vector<TZEBPage*>& BuildSorted() const;
    void LinkNewest(TZEBPage* page);
    void Unlink(TZEBPage* page);

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    int hash_shift_ = 31;
    // Page-number order, valid while sorted_valid_.
    mutable std::vector<TZEBPage*> sorted_;
    mutable bool sorted_valid_ = true;
    std::int32_t count_ = 0;
    std::int32_t capacity_ = 0;
    std::int32_t growth_step_ = 1000;
    std::int32_t shrink_step_ = 1000;
    static constexpr std::int32_t kStepLimit = 10000;
    std::uint64_t access_counter_ = 0;
    TZEBPage* lru_head_ = nullptr;
    TZEBPage* lru_tail_ = nullptr;
    // The oldest kept page (the rest follow it to lru_tail_), and how many.
    TZEBPage* kept_head_ = nullptr;
    std::int32_t kept_count_ = 0;
};

}  // namespace zeb
