#pragma once
// Maps of a table's own pages, each a B-tree of type-12 pages with the page
// number as key (TZEBPageKeyRef) and an unsigned 16-bit amount as value:
//   - TZEBBTreeRecordPageIndex: records on each record page;
//   - TZEBBTreeBlobPageIndex: bytes used on each BLOB page.
// A page is in a map exactly while its amount is not 0. The owner keeps the
// root page number (SetRootPageNo when the table is opened).

#include <cstdint>

#include "engine/core/key_path.h"
#include "engine/storage/pages/btree.h"
#include "engine/storage/pages/btree_key.h"
#include "engine/storage/pages/page_manager.h"

namespace zeb {

class TZEBBTreePageIndex {
  public:
    explicit TZEBBTreePageIndex(TZEBPageManager& page_manager);
    TZEBBTreePageIndex(const TZEBBTreePageIndex&) = delete;
    TZEBBTreePageIndex& operator=(const TZEBBTreePageIndex&) = delete;
    virtual ~TZEBBTreePageIndex() = default;

    // Whether a page holding `amount` can take `added` more.
    virtual bool HasRoom(std::int32_t amount, std::int32_t added) = 0;

    // A new empty root for the session.
    void CreateTree(std::int32_t session);
    // Frees every page of the tree; no tree afterwards.
    void DeleteTree(std::int32_t session);
    // Frees every page but the root, which becomes an empty root.
    void EmptyTree(std::int32_t session);
    void SetRootPageNo(std::int32_t page_no) {
        ++shape_changes_;
        root_page_no_ = page_no;
    }
    std::int32_t GetRootPageNo() const { return root_page_no_; }
    TZEBPageManager& PageManager() const { return page_manager_; }

    // Without a tree: 20115 / 20116 "Index error: invalid page number".
    bool First(std::int32_t session, TZEBKeyPath& path);
    bool Last(std::int32_t session, TZEBKeyPath& path);
    // An empty path: 20099 / 20101 "Index error: invalid position"; a missing
    // sibling link 20100 / 20102 "Index error: invalid page number".
    bool Next(std::int32_t session, TZEBKeyPath& path);
    bool Prior(std::int32_t session, TZEBKeyPath& path);
    // The entry of the page; without a tree 20117.
    bool FindPage(std::int32_t session, std::int32_t page_no, TZEBKeyPath& path);
    // The leaf entry the path names; an empty path raises 20107 (ReadAmount),
    // 20108 (WriteAmount), 20103 (ReadPageNo) "Index error: invalid position".
    std::uint16_t ReadAmount(std::int32_t session, const TZEBKeyPath& path);
    void WriteAmount(std::int32_t session, const TZEBKeyPath& path, std::uint16_t amount);
    std::int32_t ReadPageNo(std::int32_t session, const TZEBKeyPath& path);

    // A page that HasRoom for `added`, looked for in the last leaf (backwards)
    // and then in the first leaf (forwards) only. Free room in the middle
    // leaves is not found: the owner allocates a new page instead, and that
    // room is reused after compaction. This keeps the search at two page
    // reads however large the table grows.
    // Where a page's entry lies in the map: its leaf and the entry's number.
    struct Place {
        std::int32_t leaf = -1;
        std::int32_t entry = -1;
    };
    bool FindPageWithRoom(std::int32_t session, std::int32_t added, std::int32_t& page_no,
                          Place* place = nullptr);
    // A page absent from the map enters it with `added`; a present one grows
    // by `added` when it HasRoom, else kPageIndexPageFull "Cannot add data item to page.
    // Page is full" (also for a negative amount or a sum beyond 16 bits).
    // Adding 0 changes nothing. Without a tree 20118.
    void AddAmount(std::int32_t session, std::int32_t added, std::int32_t page_no);
    // AddAmount for a page whose entry an earlier call found at `place`,
    // without searching the map again; a place that no longer names the page
    // searches as AddAmount does, and `place` then names where the search
    // found the entry (no place for a page that entered the map). Answers the
    // page's new amount.
    std::int32_t AddAmountAt(std::int32_t session, std::int32_t added, std::int32_t page_no,
                             Place& place);
    // With new_amount < 0 the page's amount shrinks by `subtracted` (kPageIndexPageEmpty
    // "Index error: page is empty" from 0; kPageIndexAmountDamaged when it holds less than
    // that, instead of wrapping in 16 bits); otherwise it becomes new_amount.
    // An amount of 0 removes the page from the map. A page absent: 20111,
    // without a tree 20110 "Invalid page number". `place` gets where the
    // page's entry lies, or no place when the page left the map.
    void SetOrSubtract(std::int32_t session, std::int32_t subtracted, std::int32_t new_amount,
                       std::int32_t page_no, Place* place = nullptr);
    // Sets the amount (1 and up) of the page whose entry an earlier call
    // found at `place`, without searching the map; false, and nothing
    // changed, when the place no longer names the page.
    bool SetAmountAt(std::int32_t session, std::int32_t page_no, std::int32_t new_amount,
                     const Place& place);

    // The tree's own check (TZEBBTree::CheckIntegrity).
    void CheckIntegrity(std::int32_t session);

  protected:
    TZEBBTree Tree() {
        return TZEBBTree(page_manager_, key_ref_, root_page_no_, kPageMapStepCodes);
    }
    void CheckTree(std::int32_t code) const;

    // Calls visit(page number, amount) for the leaf entries from the path's
    // entry on (forward), or for the entries before it (backward), walking the
    // leaf links; stops when visit answers false.
    template <typename Visit>
    void WalkEntries(std::int32_t session, const TZEBKeyPath& path, bool forward, Visit visit);

    std::int32_t root_page_no_ = -1;
    TZEBPageKeyRef key_ref_;
    TZEBPageManager& page_manager_;
    // Moves before every change of which pages the map holds (an entry in or
    // out, a tree made, emptied or dropped); an amount's change leaves it.
    std::uint64_t shape_changes_ = 0;
};

class TZEBBTreeRecordPageIndex : public TZEBBTreePageIndex {
  public:
    using TZEBBTreePageIndex::TZEBBTreePageIndex;

    // count < records per page; the added amount is not looked at.
    bool HasRoom(std::int32_t amount, std::int32_t added) override;
    std::int32_t GetRecordsPerPage() const { return records_per_page_; }
    void SetRecordsPerPage(std::int32_t count) { records_per_page_ = count; }

    bool FindPageWithFreeSlot(std::int32_t session, std::int32_t& page_no, Place* place = nullptr);
    void AddRecords(std::int32_t session, std::int32_t page_no, std::int32_t count);
    // One more record on the page whose entry lies at `place` (as
    // AddAmountAt); the page's record count after it.
    std::int32_t AddRecordAt(std::int32_t session, std::int32_t page_no, Place& place);
    // new_count < 0 removes one record; otherwise the page holds new_count.
    // `place` as SetOrSubtract gives it.
    void RemoveRecord(std::int32_t session, std::int32_t page_no, std::int32_t new_count,
                      Place* place = nullptr);
    bool GetFirstPage(std::int32_t session, std::int32_t& page_no);
    bool GetLastPage(std::int32_t session, std::int32_t& page_no);
    // A page not in the map: 20104 / 20105 "Invalid page number".
    bool GetNextPage(std::int32_t session, std::int32_t page_no, std::int32_t& next_page_no);
    bool GetPriorPage(std::int32_t session, std::int32_t page_no, std::int32_t& prior_page_no);
    // The first map page above (below) page_no, whether or not page_no is in
    // the map: inside a transaction a page whose last record went is out of
    // the map but still readable, and a scan standing on it goes on from it.
    bool GetPageAfter(std::int32_t session, std::int32_t page_no, std::int32_t& next_page_no);
    bool GetPageBefore(std::int32_t session, std::int32_t page_no, std::int32_t& prior_page_no);
    // Whether GetPageAfter (GetPageBefore) finds a page: the map's first and
    // last pages answer, kept while the map holds the same pages and the
    // session's view of them stands (a delete asks at every record whether
    // it has neighbours). Where another program shares the file, the map
    // is searched each time.
    bool HasPageAfter(std::int32_t session, std::int32_t page_no);
    bool HasPageBefore(std::int32_t session, std::int32_t page_no);
    // The page holding the 0-based record number n in physical order and the
    // record's 0-based ordinal among the page's records. n beyond the last
    // record (or negative): kPageIndexRecNoBeyondCount "Cannot set RecNo greater than RecordCount".
    void RecNoToPage(std::int32_t session, std::int32_t& page_no, std::int32_t& ordinal,
                     std::int64_t record_no);
    // The reverse; a page not in the map: 20114 "Invalid page number".
    void PageToRecNo(std::int32_t session, std::int32_t page_no, std::int64_t& record_no,
                     std::int32_t ordinal);
    // The sum of the record counts; kRecordCountsDisagree when it is not `expected`.
    std::int64_t CheckRecordCount(std::int32_t session, std::int64_t expected);

  private:
    // The map's first and last pages (none: empty), with what they hold for.
    struct Ends {
        bool known = false;
        bool empty = true;
        std::int32_t first = -1;
        std::int32_t last = -1;
        std::int32_t session = 0;
        std::uint64_t view = 0;
        std::uint64_t shape = 0;
        std::int32_t root = -1;
    };
    // The kept ends when they still hold, else read anew; nullptr where
    // nothing is kept (a shared file).
    const Ends* CurrentEnds(std::int32_t session);
    std::int32_t records_per_page_ = 0;
    Ends ends_;
};

class TZEBBTreeBlobPageIndex : public TZEBBTreePageIndex {
  public:
    using TZEBBTreePageIndex::TZEBBTreePageIndex;

    // used + added < the page manager's data size - 2.
    bool HasRoom(std::int32_t amount, std::int32_t added) override;

    void AddToPage(std::int32_t session, std::int32_t bytes, std::int32_t page_no);
    void RemoveFromPage(std::int32_t session, std::int32_t bytes, std::int32_t page_no);
    // Bytes used on the page, -1 when it is not in the map.
    std::int32_t GetPageUsage(std::int32_t session, std::int32_t page_no);
};

}  // namespace zeb
