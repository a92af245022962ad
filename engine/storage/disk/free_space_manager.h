#pragma once
// Which pages of a database file are in use. The state lives in map pages
// inside the file, at positions fixed by the page geometry:
//
//   PFS pages (type 3): one bit per page, 1 = in use; PFS page k is page
//     k x PFS span and describes the span's pages (its own bit included).
//   EAM pages (type 2): two bits per extent, 0 = no page in use, 1 = some,
//     3 = all; EAM page k describes pages k x EAM span ... and lies at
//     k x EAM span, or one page later when that is a PFS page.
//
// Map pages are written to the file at once. They are read anew for each
// call, so that connections of other processes see each change, unless the
// host vouches that nobody else writes them (MapKeepStamp); then the pages
// read or written stay in memory until that stamp moves. Every allocation
// and freeing runs under the header lock with the page counts re-read from
// the file header.

#include <cstdint>
#include <vector>

namespace zeb {

// What the free-space manager needs of the file it manages (the disk page
// manager). Map pages are whole pages of page-size bytes, header included.
class TZEBFreeSpaceHost {
  public:
    virtual ~TZEBFreeSpaceHost() = default;
    // Takes the header lock with the standard wait; raises error_code ("Database
    // is locked") when it cannot.
    virtual void LockHeaderFor(std::int32_t error_code) = 0;
    virtual void UnlockHeaderFor() noexcept = 0;
    // Re-reads the file header and answers its LastUsedPage and PageCount.
    virtual void ReadPageCounts(std::int32_t& last_used_page, std::int32_t& page_count) = 0;
    // Stores both in the header and writes it.
    virtual void WritePageCounts(std::int32_t last_used_page, std::int32_t page_count) = 0;
    // Grows the file by n pages / cuts n pages off its end (writing the header).
    virtual void AddPages(std::int32_t n) = 0;
    virtual void RemovePages(std::int32_t n) = 0;
    // Reads a whole page; raises when it cannot.
    virtual void ReadMapPage(std::int32_t page_no, std::uint8_t* buffer) = 0;
    // Writes a whole page (its write counter goes up by one).
    virtual void WriteMapPage(std::int32_t page_no, std::uint8_t* buffer) = 0;
    // The same, for a page whose bytes are those of the file but for `count`
    // from `offset`: a host may write only those and the write counter.
    virtual void WriteMapBytes(std::int32_t page_no, std::uint8_t* buffer, std::int32_t /*offset*/,
                               std::int32_t /*count*/) {
        WriteMapPage(page_no, buffer);
    }
    // Nonzero while nothing but this manager changes the map pages (no other
    // program shares the file); a new value whenever something else may have
    // written them (a rollback putting old pages back). 0 keeps nothing.
    virtual std::uint64_t MapKeepStamp() { return 0; }
    // True while nobody but this manager reads the file's maps and header
    // (a file opened exclusively, outside a commit): an allocation may then
    // leave its changes in memory until WritePending.
    virtual bool DefersAllocationWrites() { return false; }
    // The page counts in memory only, for a deferred allocation; written by
    // the WritePageCounts of the next WritePending.
    virtual void NotePageCounts(std::int32_t last_used_page, std::int32_t page_count) {
        WritePageCounts(last_used_page, page_count);
    }
    // After a growth wrote map pages of a new span: they and the file's new
    // size reach the disk before any header counts them, so that a power
    // loss never leaves a counted map page as zeros.
    virtual void SyncNewMaps() {}
};

class TZEBDatabaseFreeSpaceManager {
  public:
    // Raises kDatabaseFormatInvalid "Invalid database format" for a geometry no file can have.
    TZEBDatabaseFreeSpaceManager(TZEBFreeSpaceHost& host, int page_size, int extent_size,
                                 std::int32_t last_used_page, std::int32_t page_count);

    // A free page, marked used; the file grows when none is free. 20231 when
    // the header lock cannot be had. Where the host allows it, the changed
    // map bytes and page counts stay in memory until WritePending.
    std::int32_t AllocatePage();
    // Writes what allocations left in memory: the changed bytes of each map
    // page, then the page counts. What fails stays pending for the next call.
    void WritePending();
    bool HasPendingWrites() const;
    // Marks the page free and cuts whole growth steps of free pages off the
    // end of the file. 20232 when the header lock cannot be had.
    void FreePage(std::int32_t page_no);
    // Frees the pages one after the other as FreePage does (the same maps,
    // page counts and cuts of the file), under one header lock, writing each
    // changed map page once at the end instead of at every page.
    void FreePages(const std::vector<std::int32_t>& pages);

    bool IsMapPage(std::int32_t page_no) const;
    // kMapPageFreed "Cannot delete PFS or EAM page. PageNo=%d" for a map page.
    void CheckNotMapPage(std::int32_t page_no) const;
    bool IsPageUsed(std::int32_t page_no);
    void SetPageState(std::int32_t page_no, bool used);
    // 30430 outside the file, 30425 "already used", 30427 "already free".
    void SetPageBit(std::int32_t page_no, bool used);
    void UpdateExtentState(std::int32_t page_no);
    std::int32_t FindLastUsedPage();
    // Cuts every free page after the last used one off the file, under the
    // header lock, keeping the file from ending on a map page.
    void TruncateUnusedPages();
    // Writes anew the map pages from page `first_missing` on that the page
    // count takes in (a growth whose pages a power loss took), as the growth
    // wrote them; true when there were any.
    bool WriteMissingMaps(std::int32_t first_missing);

    std::int32_t PfsSpan() const { return pfs_span_; }
    std::int32_t ExtentsPerEam() const { return extents_per_eam_; }
    std::int32_t EamSpan() const { return eam_span_; }
    std::int32_t ExtentSize() const { return extent_size_; }
    std::int32_t DataSize() const { return data_size_; }
    // The counts of a header written behind the manager (a journal written
    // back), for the calls that do not read the header themselves.
    void NoteCounts(std::int32_t last_used_page, std::int32_t page_count) {
        last_used_page_ = last_used_page;
        page_count_ = page_count;
    }
    std::int32_t LastUsedPage() const { return last_used_page_; }
    std::int32_t PageCount() const { return page_count_; }
    // The page number of EAM page k.
    std::int32_t EamPageNo(std::int32_t k) const;
    // Pages the file grows by when nothing is free, and the unit it shrinks by.
    std::int32_t GrowthQuantum() const;

    bool SkipRecordPageCheck() const { return skip_record_page_check_; }
    void SetSkipRecordPageCheck(bool value) { skip_record_page_check_ = value; }

  private:
    class HeaderLock;

    std::int32_t FindFreePage();
    std::int32_t SearchEamPage(std::int32_t k);
    std::int32_t Grow();
    // Marks a page the growth hands out (or a new EAM page) used, also when
    // its mark is set already.
    void MarkGrown(std::int32_t page_no);
    // Marks the new map pages of spans first_pfs..last_pfs (PFS) and
    // first_eam..last_eam (EAM) and the state of their extents.
    void MarkNewMaps(std::int32_t first_pfs, std::int32_t last_pfs, std::int32_t first_eam,
                     std::int32_t last_eam);
    void Shrink(std::int32_t quantum);
    void ReadMap(std::int32_t page_no, std::uint16_t type, std::int32_t error_code);
    // Writes map_ as the page and keeps what was written for the reads of
    // the same header-lock scope. With `changed` >= 0, map_ was read as the
    // file holds the page and only that byte of it changed since.
    void WriteMap(std::int32_t page_no, std::int32_t changed = -1);
    void WriteNewMapPage(std::int32_t page_no, std::uint16_t type);
    // The page's PFS bit, pages at or beyond `limit` counting as free.
    bool IsPageUsedBelow(std::int32_t page_no, std::int32_t limit);
    void UpdateExtentStateBelow(std::int32_t page_no, std::int32_t limit);
    void CheckAddress(std::int32_t page_no, std::int32_t error_code) const;
    void LoadCounts();

    TZEBFreeSpaceHost* host_;
    int page_size_;
    std::int32_t extent_size_;
    std::int32_t data_size_;
    std::int32_t pfs_span_;
    std::int32_t extents_per_eam_;
    std::int32_t eam_span_;
    // For IsMapPage: multiples of the spans without a division.
    std::uint64_t pfs_factor_ = 0;
    std::uint64_t eam_factor_ = 0;
    std::int32_t last_used_page_;
    std::int32_t page_count_;
    bool skip_record_page_check_ = false;
    std::vector<std::uint8_t> map_;
    // Map pages read or written while one header lock is held: nobody else
    // changes them meanwhile, so one allocation reads each of them once.
    // Forgotten when the lock goes, unless the host's keep stamp says they
    // stay good; a slot forgotten keeps its buffer for the next page.
    struct CachedMap {
        std::int32_t page_no = -1;
        std::vector<std::uint8_t> bytes;
        // Bytes changed by deferred allocations and not yet in the file
        // (dirty_from == dirty_to: none).
        std::int32_t dirty_from = 0;
        std::int32_t dirty_to = 0;
    };
    CachedMap* FindCached(std::int32_t page_no);
    void Cache(std::int32_t page_no);
    void ForgetCached() noexcept;
    std::vector<CachedMap> cached_maps_;
    bool cache_maps_ = false;
    // While FreePages runs, map changes stay in the cached pages; each
    // changed page notes the byte range to write.
    struct DeferredMap {
        std::int32_t page_no;
        std::int32_t first;
        std::int32_t end;
    };
    void WriteDeferredMaps();
    void DropDeferredMaps() noexcept;
    std::vector<DeferredMap> deferred_maps_;
    bool defer_map_writes_ = false;
    // The keep stamp the cached pages were read under (0: none kept).
    std::uint64_t kept_stamp_ = 0;
    // The cached page map_ holds as it is cached (-1: none), so that reading
    // it again copies nothing.
    std::int32_t map_holds_ = -1;
    // Set for the hold of an allocation the host lets defer its writes.
    bool defer_writes_ = false;
    // The page counts changed by deferred allocations, not yet written.
    bool counts_pending_ = false;
};

}  // namespace zeb
