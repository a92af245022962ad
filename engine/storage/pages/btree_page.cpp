/*
 * Manages one B-tree page held from the page manager: a TZEBBTreePage gets its page by fetching
 * it, by making a new one, or by peeking a clean cached page that it wraps as an over-copy and
 * never releases. Validate checks the header read from storage before any count, flag or link in
 * it steers a copy or descent. Entries are fixed-size key-plus-value slots after the header:
 * insert and remove shift the following slots with memmove, and the copy, append and prepend calls
 * move runs of slots between pages for splits and merges. EnsureCapacity grows the buffer before
 * any write past the current count, so a page can hold more than its page size until Overflows
 * reports it. Moves hand the page over so that only one object releases it.
 */
#include "engine/storage/pages/btree_page.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/core/byte_order.h"
#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {

namespace L = btree_layout;

namespace {

// The fewest entries a page must hold; CheckKeyFitsPage refuses any key for which four entries and
// the header do not fit the page data.
constexpr int kMinEntriesPerPage = 4;

[[noreturn]] void RaiseInternal() {
    throw EZEBException(storage_error::kIndexInternalError);
}

}  // namespace

// Each entry's value slot is the larger of the value size and the child link size, because the
// same slot holds a value in leaves and a child page number (WriteChild, ChildAt) in inner pages.
// The key size must also fit the 16 bits that InitPage stores. The second exception argument is
// the largest key that would fit: with 4000 bytes left after the header and an 8-byte slot, 4000 /
// 4 - 8 = 992, clamped at 0.
void CheckKeyFitsPage(const TZEBBTreeKeyRef& key_ref, int page_data_size) {
    const std::int64_t key_size = key_ref.KeySize();
    const std::int64_t entry_size =
        key_size + std::max<std::int64_t>(key_ref.ValueSize(), L::kChildLinkSize);
    if (key_size < 1 || key_size > 0xFFFF ||
        L::kHeaderSize + kMinEntriesPerPage * entry_size >
            static_cast<std::int64_t>(page_data_size)) {
        throw EZEBException(
            storage_error::kIndexKeyTooLargeForPage,
            {key_size, std::max<std::int64_t>(
                           0, (page_data_size - L::kHeaderSize) / kMinEntriesPerPage -
                                  std::max<std::int64_t>(key_ref.ValueSize(), L::kChildLinkSize))});
    }
}

TZEBBTreePage::TZEBBTreePage(TZEBPageManager& page_manager, TZEBBTreeKeyRef& key_ref)
    : TZEBPageController(nullptr), page_manager_(&page_manager), key_ref_(&key_ref) {}

TZEBBTreePage::TZEBBTreePage(TZEBPageManager& page_manager, TZEBBTreeKeyRef& key_ref,
                             TZEBPage* page)
    : TZEBPageController(page), page_manager_(&page_manager), key_ref_(&key_ref) {}

// The moved-from object keeps no page and no over-copy flag, so its destructor releases nothing.
TZEBBTreePage::TZEBBTreePage(TZEBBTreePage&& other) noexcept
    : TZEBPageController(std::exchange(other.page_, nullptr)),
      page_manager_(other.page_manager_),
      key_ref_(other.key_ref_),
      over_copy_(std::exchange(other.over_copy_, false)) {}

TZEBBTreePage& TZEBBTreePage::operator=(TZEBBTreePage&& other) {
    if (this != &other) {
        // Taking the page out of other before releasing our own means other's destructor can no
        // longer release it, whatever happens below.
        TZEBPage* incoming = std::exchange(other.page_, nullptr);
        const bool incoming_copy = std::exchange(other.over_copy_, false);
        {
            // The incoming page is held also when releasing the old one fails.
            const auto take_incoming = rtl::OnExit([&] {
                page_ = incoming;
                over_copy_ = incoming_copy;
            });
            ReleasePage();
        }
        page_manager_ = other.page_manager_;
        key_ref_ = other.key_ref_;
    }
    return *this;
}

// An over-copy is never handed back to the page manager by this object.
TZEBBTreePage::~TZEBBTreePage() {
    if (page_ != nullptr && !over_copy_)
        page_manager_->ReleaseHeldPage(*std::exchange(page_, nullptr));
}

void TZEBBTreePage::ReleasePage() {
    if (!page_) return;
    // page_ is cleared before the release, so a release that throws leaves nothing behind to
    // release a second time.
    TZEBPage* page = std::exchange(page_, nullptr);
    if (std::exchange(over_copy_, false)) return;
    page_manager_->ReleasePage(*page);
}

// over_copy_ makes both ReleasePage and the destructor skip the release of the wrapped page.
TZEBBTreePage TZEBBTreePage::OverCopy(TZEBPageManager& page_manager, TZEBBTreeKeyRef& key_ref,
                                      TZEBPage& copy) {
    TZEBBTreePage result(page_manager, key_ref, &copy);
    result.over_copy_ = true;
    return result;
}

// On false (negative page number, no clean cached page, or a page of another type) into is left as
// it was. After into is set, Validate can still raise for a damaged page.
bool TZEBBTreePage::PeekCached(TZEBPageManager& page_manager, TZEBBTreeKeyRef& key_ref,
                               std::int32_t session, std::int32_t page_no, TZEBBTreePage& into) {
    if (page_no < 0) return false;
    TZEBPage* cached = page_manager.PeekCleanPage(session, page_no);
    // A page of another type is left to FetchPage, which reports it.
    if (cached == nullptr ||
        cached->GetPageType() != static_cast<std::uint16_t>(TZEBPageType::TableIndex))
        return false;
    into = OverCopy(page_manager, key_ref, *cached);
    into.Validate();
    return true;
}

// The page gets an empty header with no root or leaf flag; InitRoot sets those.
TZEBBTreePage TZEBBTreePage::NewPage(TZEBPageManager& page_manager, TZEBBTreeKeyRef& key_ref,
                                     std::int32_t session) {
    TZEBBTreePage result(
        page_manager, key_ref,
        page_manager.NewPage(session, static_cast<std::uint16_t>(TZEBPageType::TableIndex)));
    result.InitPage();
    return result;
}

TZEBBTreePage TZEBBTreePage::FetchPage(TZEBPageManager& page_manager, TZEBBTreeKeyRef& key_ref,
                                       std::int32_t session, std::int32_t page_no) {
    // A negative page number is refused before the page manager is asked for it.
    if (page_no < 0) throw EZEBException(storage_error::kPageNumberMissing);
    TZEBBTreePage result(
        page_manager, key_ref,
        page_manager.GetPage(session, page_no, static_cast<std::uint16_t>(TZEBPageType::TableIndex),
                             true));
    result.Validate();
    return result;
}

void TZEBBTreePage::RaiseDamaged(std::int32_t entry_no, const char* check) const {
    throw EZEBException(storage_error::kIndexEntryDamaged, {GetPageNo(), entry_no})
        .WithDetail(check);
}

void TZEBBTreePage::Validate() const {
    // Everything below is read from storage and steers copies and descents.
    if (GetDataSize() < L::kHeaderSize || !page_->GetBuffer()) RaiseDamaged(0, "data area");
    const std::uint8_t* data = GetData();
    if (data[L::kIsLeaf] > 1 || data[L::kIsRoot] > 1) RaiseDamaged(0, "root or leaf flag");
    if (RecordIdFlag() != 0) RaiseDamaged(0, "record-id flag");
    if (StoredKeySize() != key_ref_->KeySize()) RaiseDamaged(0, "key size");
    const std::int64_t used = static_cast<std::int64_t>(HeaderSize()) +
                              static_cast<std::int64_t>(EntryCount()) * EntrySize();
    // The entry count is checked against the whole buffer after the page header, so no entry
    // address computed from it lies outside the buffer.
    if (used > DataCapacity()) RaiseDamaged(EntryCount(), "entry count");
    // -1 is the "no sibling" link that InitPage writes; anything lower is damage.
    if (PriorPage() < -1 || NextPage() < -1) RaiseDamaged(0, "sibling link");
}

void TZEBBTreePage::InitPage() {
    std::uint8_t* data = GetData();
    std::memset(data, 0, L::kHeaderSize);
    // -1 marks both sibling links as absent.
    StoreI32(data + L::kPriorPage, -1);
    StoreI32(data + L::kNextPage, -1);
    // Every page of a tree carries the tree's key size, also before its first
    // entry, so that it reads back as a page of this tree.
    SetStoredKeySize(static_cast<std::uint16_t>(key_ref_->KeySize()));
}

// A fresh root is also a leaf, since it has no children yet.
void TZEBBTreePage::InitRoot() {
    InitPage();
    std::uint8_t* data = GetData();
    data[L::kIsRoot] = 1;
    data[L::kIsLeaf] = 1;
    data[L::kNewRoot] = 1;
}

void TZEBBTreePage::SetEntryCount(std::int32_t count) {
    // The count is stored in 16 bits, so an out-of-range count raises instead of wrapping.
    if (count < 0 || count > 0xFFFF) RaiseInternal();
    StoreU16(GetData() + L::kEntryCount, static_cast<std::uint16_t>(count));
}
std::int64_t TZEBBTreePage::DataCapacity() const {
    return page_->GetBufferSize() - page_->GetHeaderSize();
}

// Measured against the page's data size, not the buffer, so it turns true as soon as an insert has
// made EnsureCapacity grow the buffer past the page.
bool TZEBBTreePage::Overflows() const {
    return static_cast<std::int64_t>(EntryCount()) * EntrySize() + HeaderSize() > GetDataSize();
}

// True when the entries fill less than half of the entry area. For example, with 4032 bytes after
// the header and 20-byte entries, 100 entries (2000 bytes) underflow and 101 (2020 bytes) do not.
bool TZEBBTreePage::Underflows() const {
    return static_cast<std::int64_t>(EntryCount()) * EntrySize() <
           (GetDataSize() - HeaderSize()) / 2;
}

// The index is checked before the value is read, and a link to a negative page or to this page
// itself is refused so that a descent cannot loop or read a non-page.
std::int32_t TZEBBTreePage::ChildAt(std::int32_t i) const {
    if (i < 0 || i >= EntryCount()) RaiseDamaged(i, "child entry");
    const std::int32_t child = LoadI32(ValueAddress(i));
    // Guards the descent against links that cannot name another page.
    if (child < 0 || child == GetPageNo()) RaiseDamaged(i, "child link");
    return child;
}

void TZEBBTreePage::WriteKey(std::int32_t i, const std::uint8_t* key) {
    std::uint8_t* target = KeyAddress(i);
    // A null key leaves the slot zeroed.
    if (key) {
        std::memcpy(target, key, static_cast<std::size_t>(KeySize()));
    } else {
        std::memset(target, 0, static_cast<std::size_t>(KeySize()));
    }
}

void TZEBBTreePage::WriteValue(std::int32_t i, const std::uint8_t* value) {
    std::memcpy(ValueAddress(i), value, static_cast<std::size_t>(ValueSize()));
}

void TZEBBTreePage::WriteChild(std::int32_t i, std::int32_t page_no) {
    StoreI32(ValueAddress(i), page_no);
}

void TZEBBTreePage::EnsureCapacity(std::int32_t entries) {
    const std::int64_t needed = static_cast<std::int64_t>(page_->GetHeaderSize()) + HeaderSize() +
                                static_cast<std::int64_t>(entries) * EntrySize();
    // Growth is at least one entry past the page size, so one overflowing insert into a full page
    // resizes once.
    if (needed <= page_->GetBufferSize()) return;
    page_->ResizeBuffer(
        std::max<std::int64_t>(needed, static_cast<std::int64_t>(GetPageSize()) + EntrySize()));
}

void TZEBBTreePage::InsertEntry(std::int32_t i, const std::uint8_t* key,
                                const std::uint8_t* value) {
    const std::int32_t count = EntryCount();
    // i == count is allowed and appends.
    if (i < 0 || i > count) RaiseInternal();
    EnsureCapacity(count + 1);
    const auto entry_size = static_cast<std::size_t>(EntrySize());
    // An append (keys counted up) moves nothing.
    if (i < count) {
        std::memmove(EntryAddress(i + 1), EntryAddress(i),
                     static_cast<std::size_t>(count - i) * entry_size);
    }
    WriteKey(i, key);
    WriteValue(i, value);
    SetEntryCount(count + 1);
}

// key_and_value is one whole entry, EntrySize bytes, as laid out on the page.
void TZEBBTreePage::AppendEntry(const std::uint8_t* key_and_value) {
    const std::int32_t count = EntryCount();
    EnsureCapacity(count + 1);
    std::memcpy(EntryAddress(count), key_and_value, static_cast<std::size_t>(EntrySize()));
    SetEntryCount(count + 1);
}

void TZEBBTreePage::RemoveEntry(std::int32_t i) {
    const std::int32_t count = EntryCount();
    // An empty page raises its own error, separate from a bad index.
    if (count == 0) throw EZEBException(storage_error::kIndexPageEmpty);
    if (i < 0 || i >= count) RaiseInternal();
    const auto entry_size = static_cast<std::size_t>(EntrySize());
    std::memmove(EntryAddress(i), EntryAddress(i + 1),
                 static_cast<std::size_t>(count - i - 1) * entry_size);
    SetEntryCount(count - 1);
}

void TZEBBTreePage::CopyFrom(const TZEBBTreePage& other, std::int32_t first, std::int32_t count) {
    if (first < 0 || count < 0 || first + count > other.EntryCount()) RaiseInternal();
    const std::int32_t header = other.HeaderSize();
    if (header > DataCapacity()) RaiseInternal();
    // The other page's header, flags and links included, is copied first; the count is then
    // rebuilt for the copied slice.
    std::memcpy(GetData(), other.GetData(), static_cast<std::size_t>(header));
    SetEntryCount(0);
    EnsureCapacity(count);
    std::memcpy(EntryAddress(0), other.EntryAddress(first),
                static_cast<std::size_t>(count) * EntrySize());
    SetEntryCount(count);
}

void TZEBBTreePage::AppendFrom(const TZEBBTreePage& other, std::int32_t first, std::int32_t count) {
    if (first < 0 || count < 0 || first + count > other.EntryCount() ||
        other.EntrySize() != EntrySize()) {
        RaiseInternal();
    }
    const std::int32_t own = EntryCount();
    EnsureCapacity(own + count);
    std::memcpy(EntryAddress(own), other.EntryAddress(first),
                static_cast<std::size_t>(count) * EntrySize());
    SetEntryCount(own + count);
}

void TZEBBTreePage::PrependFrom(const TZEBBTreePage& other, std::int32_t first,
                                std::int32_t count) {
    if (first < 0 || count < 0 || first + count > other.EntryCount() ||
        other.EntrySize() != EntrySize()) {
        RaiseInternal();
    }
    const std::int32_t own = EntryCount();
    EnsureCapacity(own + count);
    const auto entry_size = static_cast<std::size_t>(EntrySize());
    // Own entries move up by count with memmove because source and target overlap; the other
    // page's entries then fill the front.
    std::memmove(EntryAddress(count), EntryAddress(0), static_cast<std::size_t>(own) * entry_size);
    std::memcpy(EntryAddress(0), other.EntryAddress(first),
                static_cast<std::size_t>(count) * entry_size);
    SetEntryCount(own + count);
}

}  // namespace zeb
