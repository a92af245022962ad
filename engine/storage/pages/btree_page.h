#pragma once
// One page of a B-tree, as laid out in the data area of a page of type 12
// (offsets from the start of the data area, little-endian):
//    0  1  IsRoot
//    1  1  IsLeaf
//    2  4  PriorPage on the same level, -1 = none
//    6  4  NextPage on the same level, -1 = none
//   10  1  1 when initialised as a new empty root (not read)
//   11  1  record-id flag, always 0
//   12  2  KeySize
//   14  2  EntryCount
//   16  2  ExtraHeaderSize, always 0
//   18 + ExtraHeaderSize: EntryCount entries in ascending key order
// A leaf entry is the key and a value of the key reference's ValueSize; a node
// entry is the key and a signed 32-bit child page number. The key of node entry
// 0 carries no meaning for searches; the key of node entry i > 0 is not above
// any key of child i's subtree and not below any key of the children before it.
//
// A TZEBBTreePage holds its page for the session that fetched it and releases
// it when it goes out of scope.

#include <cstdint>

#include "engine/core/byte_order.h"
#include "engine/storage/pages/btree_key.h"
#include "engine/storage/pages/page.h"
#include "engine/storage/pages/page_manager.h"

namespace zeb {

namespace btree_layout {
inline constexpr int kIsRoot = 0;
inline constexpr int kIsLeaf = 1;
inline constexpr int kPriorPage = 2;
inline constexpr int kNextPage = 6;
inline constexpr int kNewRoot = 10;
inline constexpr int kRecordIdFlag = 11;
inline constexpr int kKeySize = 12;
inline constexpr int kEntryCount = 14;
inline constexpr int kExtraHeaderSize = 16;
inline constexpr int kHeaderSize = 18;
inline constexpr int kChildLinkSize = 4;
}  // namespace btree_layout

class TZEBBTreePage : public TZEBPageController {
  public:
    // An empty wrapper; Fetch and NewPage give wrappers that hold a page.
    TZEBBTreePage(TZEBPageManager& page_manager, TZEBBTreeKeyRef& key_ref);
    ~TZEBBTreePage() override;
    TZEBBTreePage(TZEBBTreePage&& other) noexcept;
    TZEBBTreePage(const TZEBBTreePage&) = delete;
    TZEBBTreePage& operator=(const TZEBBTreePage&) = delete;
    // Releases the page held so far, then takes over the other's.
    TZEBBTreePage& operator=(TZEBBTreePage&& other);

    // A new page of type 12 for the session, initialised as an empty page.
    static TZEBBTreePage NewPage(TZEBPageManager& page_manager, TZEBBTreeKeyRef& key_ref,
                                 std::int32_t session);
    // The page for the session (type 12 expected, refresh set), with its header
    // checked against the key reference: a damaged header raises 20026.
    static TZEBBTreePage FetchPage(TZEBPageManager& page_manager, TZEBBTreeKeyRef& key_ref,
                                   std::int32_t session, std::int32_t page_no);
    // A wrapper over a private copy of a page (see TZEBBTreeNodeCopies), for
    // reading only: it holds nothing of the page manager and releases nothing.
    static TZEBBTreePage OverCopy(TZEBPageManager& page_manager, TZEBBTreeKeyRef& key_ref,
                                  TZEBPage& copy);
    // A wrapper over the clean copy of the page that the page manager's cache
    // holds for the session (TZEBPageManager::PeekCleanPage), its header
    // checked as FetchPage checks it; false when there is none to read so or
    // it is not a B-tree page. Like OverCopy it holds no use count: it is good
    // only until the next page is fetched.
    static bool PeekCached(TZEBPageManager& page_manager, TZEBBTreeKeyRef& key_ref,
                           std::int32_t session, std::int32_t page_no, TZEBBTreePage& into);
    // Hands the page back to the page manager now.
    void ReleasePage();
    bool HoldsPage() const { return page_ != nullptr; }

    TZEBPageManager& PageManager() const { return *page_manager_; }
    TZEBBTreeKeyRef& KeyRef() const { return *key_ref_; }

    void InitPage();
    void InitRoot();
    void MarkModified() { page_->modified = true; }

    // The accessors read the data area directly: they are on every step of
    // every search.
    bool IsRoot() const { return GetData()[btree_layout::kIsRoot] != 0; }
    void SetIsRoot(bool value) { GetData()[btree_layout::kIsRoot] = value ? 1 : 0; }
    bool IsLeaf() const { return GetData()[btree_layout::kIsLeaf] != 0; }
    void SetIsLeaf(bool value) { GetData()[btree_layout::kIsLeaf] = value ? 1 : 0; }
    std::int32_t PriorPage() const { return LoadI32(GetData() + btree_layout::kPriorPage); }
    void SetPriorPage(std::int32_t page_no) {
        StoreI32(GetData() + btree_layout::kPriorPage, page_no);
    }
    std::int32_t NextPage() const { return LoadI32(GetData() + btree_layout::kNextPage); }
    void SetNextPage(std::int32_t page_no) {
        StoreI32(GetData() + btree_layout::kNextPage, page_no);
    }
    std::uint8_t NewRootFlag() const { return GetData()[btree_layout::kNewRoot]; }
    std::uint8_t RecordIdFlag() const { return GetData()[btree_layout::kRecordIdFlag]; }
    std::uint16_t StoredKeySize() const { return LoadU16(GetData() + btree_layout::kKeySize); }
    void SetStoredKeySize(std::uint16_t size) {
        StoreU16(GetData() + btree_layout::kKeySize, size);
    }
    std::int32_t EntryCount() const { return LoadU16(GetData() + btree_layout::kEntryCount); }
    void SetEntryCount(std::int32_t count);
    std::uint16_t ExtraHeaderSize() const {
        return LoadU16(GetData() + btree_layout::kExtraHeaderSize);
    }

    std::int32_t KeySize() const { return key_ref_->KeySize(); }
    std::int32_t ValueSize() const {
        return IsLeaf() ? key_ref_->ValueSize() : btree_layout::kChildLinkSize;
    }
    std::int32_t EntrySize() const { return KeySize() + ValueSize(); }
    std::int32_t HeaderSize() const { return btree_layout::kHeaderSize + ExtraHeaderSize(); }
    // Bytes of the data area the buffer holds (more than the data size while an
    // overflowing page waits for its split).
    std::int64_t DataCapacity() const;
    // Entries the page may hold at rest.
    std::int32_t MaxEntries() const { return (GetDataSize() - HeaderSize()) / EntrySize(); }
    bool Overflows() const;
    bool Underflows() const;

    std::uint8_t* EntryAddress(std::int32_t i) const {
        return GetData() + HeaderSize() + static_cast<std::ptrdiff_t>(i) * EntrySize();
    }
    std::uint8_t* KeyAddress(std::int32_t i) const { return EntryAddress(i); }
    std::uint8_t* ValueAddress(std::int32_t i) const { return EntryAddress(i) + KeySize(); }
    // The child page number of node entry i; a link that cannot be a page raises 20026.
    std::int32_t ChildAt(std::int32_t i) const;
    void WriteKey(std::int32_t i, const std::uint8_t* key);
    void WriteValue(std::int32_t i, const std::uint8_t* value);
    void WriteChild(std::int32_t i, std::int32_t page_no);

    // Inserts an entry at position i (the buffer grows by one entry when full).
    void InsertEntry(std::int32_t i, const std::uint8_t* key, const std::uint8_t* value);
    // Appends an entry whose key bytes are followed by its value's, in one copy
    // (a tree built from sorted entries).
    void AppendEntry(const std::uint8_t* key_and_value);
    // Raises kIndexPageEmpty "Index error: page is empty" on an empty page.
    void RemoveEntry(std::int32_t i);

    // Header of the other page, then its entries first .. first + count - 1.
    void CopyFrom(const TZEBBTreePage& other, std::int32_t first, std::int32_t count);
    void AppendFrom(const TZEBBTreePage& other, std::int32_t first, std::int32_t count);
    void PrependFrom(const TZEBBTreePage& other, std::int32_t first, std::int32_t count);

    // Raises kIndexEntryDamaged "Index integrity error. PageNo=%d EntryNo=%d" for this page;
    // the exception's detail names the check that found the damage.
    [[noreturn]] void RaiseDamaged(std::int32_t entry_no, const char* check = "page") const;

  private:
    TZEBBTreePage(TZEBPageManager& page_manager, TZEBBTreeKeyRef& key_ref, TZEBPage* page);
    void Validate() const;
    void EnsureCapacity(std::int32_t entries);

    TZEBPageManager* page_manager_;
    TZEBBTreeKeyRef* key_ref_;
    // The page is a private copy, not a page of the manager.
    bool over_copy_ = false;
};

// Refuses a key that cannot fit several entries on a page of the manager: with
// fewer than four entries per page splits and merges cannot keep the tree
// balanced (a root split would never end). Raises 20035.
void CheckKeyFitsPage(const TZEBBTreeKeyRef& key_ref, int page_data_size);

}  // namespace zeb
