#pragma once
// The abstract page store of one database data object, with the cache that all
// page managers share. Subclasses decide where pages live (a database file,
// memory buffers, a temporary file); the base keeps page objects with a
// per-session discipline:
//
//   - a session reads pages with GetPage, creates them with NewPage and hands
//     each back with exactly one ReleasePage;
//   - a page the session modified and released stays private to it, invisible
//     to other sessions, until ApplyChanges (commit) writes it to storage or
//     DiscardSessionPages (rollback) throws it away;
//   - page numbers the session allocated are given back on rollback, numbers it
//     asked to free (RemovePage) are freed by its commit;
//   - clean pages live in one shared cache, least recently released first out.
//
// Session ids: -2 is the engine's own system session, -1 is invalid, 0 and
// above are connections. The manager takes no lock: its callers serialise all
// calls (the database data's lock).
//
// Ownership: the manager owns every page object it hands out. A page object is
// in exactly one list (the shared cache or one session's page list), except a
// stale copy still in use, which is held aside until its last release.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/core/environment.h"
#include "engine/storage/pages/page.h"

namespace rtl {
class TStream;
}

namespace zeb {

class TZEBStream;

inline constexpr std::int32_t kSystemSessionId = -2;
inline constexpr std::int32_t kInvalidSessionId = -1;

class TZEBPageManager {
  public:
    // The environment's random source starts the write counters of new
    // pages; the environment must outlive the manager.
    explicit TZEBPageManager(const TZEBEnvironment& environment = DefaultEnvironment());
    // Frees every page object without raising, also uncommitted ones; callers
    // that want the check call CheckNoUncommittedPages first.
    virtual ~TZEBPageManager();
    TZEBPageManager(const TZEBPageManager&) = delete;
    TZEBPageManager& operator=(const TZEBPageManager&) = delete;

    // ---- Virtual operations ----------------------------------------------------
    virtual std::int32_t GetPageCount();
    virtual bool IsCachedPageValid(std::int32_t session, TZEBPage& page);
    virtual void UpdatePageCache(std::int32_t session, TZEBPage& page);
    virtual void LoadFromStream(rtl::TStream& stream);
    virtual void SaveToStream(rtl::TStream& stream);
    // Gives the page object a free page number (-1 when there is none) and a
    // buffer.
    virtual void AllocatePage(TZEBPage& page) = 0;
    // Returns a page number to the free pages of the storage.
    virtual void FreePage(std::int32_t page_no) = 0;
    // Returns the page numbers a commit frees, in that order; `freed` counts
    // those given back, also when it raises part-way. One page at a time
    // unless the storage frees them together.
    virtual void FreePages(const std::vector<std::int32_t>& pages, std::size_t& freed);
    // Fills the page buffer from storage, allocating one when the page has none.
    // False when the page could not be read.
    virtual bool ReadPage(TZEBPage& page) = 0;
    virtual void WritePage(TZEBPage& page) = 0;
    // Records the number; nothing is freed before the session commits.
    virtual void RemovePage(std::int32_t session, std::int32_t page_no);
    // The page for the session (page type kAnyPageType accepts any type). Raises
    // kSessionIdInvalid for session -1, kPageNotRead when the page cannot be read (nothing of it
    // stays cached), kPageTypeUnexpected for a page of another type, kPageUsedByOtherSession when
    // another session uses the page.
    virtual TZEBPage* GetPage(std::int32_t session, std::int32_t page_no, std::uint16_t page_type,
                              bool refresh);
    virtual void ApplyChanges(std::int32_t session);

    // A clean page of the shared cache for a read that fetches no other page
    // and calls back nothing before it is done: no use count is taken and
    // nothing is to be released, so the page is good only until the next
    // call to the manager. nullptr whenever GetPage would do more than hand
    // out a cached copy (the session holds its own version, the page is not
    // cached or in use by another session, a file shared with other programs
    // whose cached copies need checking, storage that refreshes cached
    // pages); the caller then takes GetPage. This base never peeks.
    virtual TZEBPage* PeekCleanPage(std::int32_t session, std::int32_t page_no);

    // Multi-user disk managers read a page's write counter straight from the
    // file for TZEBPage::Refresh; false when there is nothing to compare.
    virtual bool ReadStoredWriteCounter(std::int32_t page_no, std::int32_t& counter);

    // ---- Operations --------------------------------------------------------------
    // A new page with a fresh number, in use by the session and private to it.
    TZEBPage* NewPage(std::int32_t session, std::uint16_t page_type);
    // kPageReleasedTooOften for a release without a matching GetPage or NewPage.
    void ReleasePage(TZEBPage& page);
    // For holders that give their page back when a scope ends, where nothing
    // can be raised: a release without a matching use is a bug of ours, so
    // debug builds stop at it; release builds leave the scope anyway, the page
    // still counted as used.
    void ReleaseHeldPage(TZEBPage& page) noexcept;
    void DiscardSessionPages(std::int32_t session);
    // Raises kUncommittedPagesLeft "Cannot free non-commited pages" when a session still has
    // private pages.
    void CheckNoUncommittedPages() const;

    // A session's modified pages beyond this many go, the least recently used
    // first, to a temporary spill file, so that a long transaction holds
    // bounded memory; a spilled page comes back when the session uses it
    // again, and its commit writes the spilled pages straight from the file.
    // -1 (the default): no limit.
    void SetSessionPageLimit(std::int32_t limit) { session_page_limit_ = limit; }
    std::int32_t SessionPageLimit() const { return session_page_limit_; }
    // The session's modified pages now in the spill file, ascending.
    std::vector<std::int32_t> SessionSpilledPages(std::int32_t session) const;

    // The shared cache keeps clean pages in two segments. A page read from
    // storage joins on probation; read again later it is kept. Pages leave
    // the cache from probation first, least recently used first, and kept
    // pages only when none on probation is idle; past three quarters of the
    // cache the oldest kept pages go back on probation. So a single walk
    // through more than the cache holds pushes out what it read itself, not
    // the pages read again, and a walk read again stays cached whole when it
    // fits. A page that left probation and is read from storage again soon
    // after (within a cache's worth of reads) is kept at once.
    //
    // Pages a walk reads while a WalkReads is alive count as read once for
    // as long as the walk stays near them (the next few pages it reads): the
    // records of one page read one by one, or a window of records ending
    // within a page the next window starts from, are one read. A walk
    // through more pages than the cache may ever hold reads them as passing:
    // such a page stays cached only among the last few passing pages, its
    // buffer kept for the next read, unless read again meanwhile, so that the
    // walk takes no memory it would not use again. Scopes nest.
    class WalkReads {
      public:
        WalkReads(TZEBPageManager* manager, bool passing) noexcept
            : manager_(manager), passing_(passing && manager != nullptr) {
            if (manager_ == nullptr) return;
            ++manager_->walk_reads_;
            if (passing_) ++manager_->passing_reads_;
        }
        ~WalkReads() {
            if (manager_ == nullptr) return;
            --manager_->walk_reads_;
            if (passing_) --manager_->passing_reads_;
        }
        WalkReads(const WalkReads&) = delete;
        WalkReads& operator=(const WalkReads&) = delete;

      private:
        TZEBPageManager* manager_;
        bool passing_;
    };
    // Inside a WalkReads, reads that may come back to a page soon (a record
    // tested in an index's order) are read as any read while a CachedReads
    // is alive.
    class CachedReads {
      public:
        explicit CachedReads(TZEBPageManager* manager) noexcept
            : manager_(manager),
              saved_walk_(manager != nullptr ? std::exchange(manager->walk_reads_, 0) : 0),
              saved_passing_(manager != nullptr ? std::exchange(manager->passing_reads_, 0) : 0) {}
        ~CachedReads() {
            if (manager_ == nullptr) return;
            manager_->walk_reads_ = saved_walk_;
            manager_->passing_reads_ = saved_passing_;
        }
        CachedReads(const CachedReads&) = delete;
        CachedReads& operator=(const CachedReads&) = delete;

      private:
        TZEBPageManager* manager_;
        std::int32_t saved_walk_;
        std::int32_t saved_passing_;
    };
    // Whether a walk through this many pages should read them as passing:
    // more than the cache may grow to, of storage whose cached pages are
    // copies read from a file. Never for a file shared with other programs,
    // whose cached pages are checked, not re-read.
    bool WalkPassesCache(std::int64_t pages) const;

    int GetPageSize() const { return page_size_; }
    int GetHeaderSize() const { return header_size_; }
    int GetDataSize() const { return data_size_; }
    bool IsMultiUser() const { return multi_user_; }
    std::int32_t GetCacheLimit() const { return cache_limit_; }
    // Blocks of page objects held now (see PageBlock).
    std::size_t PageObjectBlocks() const noexcept { return page_blocks_; }
    // Blocks of page buffers held now (see BufferBlock).
    std::size_t PageBufferBlocks() const noexcept { return buffer_blocks_; }
    // The shared cache returns to this many clean pages when pages are released.
    // A limit set here stays as set; until then the limit taken at creation
    // may grow with the storage (see PagesWorthCaching).
    // The notes of pages that left the cache under another limit go with it.
    void SetCacheLimit(std::int32_t limit) {
        cache_limit_ = limit < 0 ? 0 : limit;
        cache_fits_storage_ = false;
        departed_.clear();
    }
    std::recursive_mutex& CriticalSection() { return critical_section_; }
    const TZEBEnvironment& Environment() const noexcept { return *environment_; }

    // Inspection, for the engines above and for tests.
    const TZEBSortedPageList& SharedCache() const { return shared_cache_; }
    // Pages the session modified and released; nullptr before its first use.
    const TZEBSortedPageList* SessionPages(std::int32_t session) const;
    // The session's page numbers (empty for a session never met); good until
    // the session's pages change.
    const std::vector<std::int32_t>& SessionAllocatedPages(std::int32_t session) const;
    const std::vector<std::int32_t>& SessionRemovedPages(std::int32_t session) const;
    // Whether the session holds a page of the shared cache it fetched and
    // has not released yet.
    bool UsesSharedPages(std::int32_t session) const;
    // Whether a commit of the session would change anything: pages modified,
    // allocated or to be freed.
    bool HasSessionChanges(std::int32_t session) const;
    // The sessions for which HasSessionChanges holds.
    std::vector<std::int32_t> SessionsWithChanges() const;
    // Whether HasSessionChanges holds for any session.
    bool AnySessionChanges() const;
    // Moves whenever what a session reads may change without a change of its
    // own: a commit or rollback of any session, the shared cache dropped, the
    // pages loaded anew. Copies of records read earlier are good only while
    // it stands still.
    std::uint64_t SharedGeneration() const { return shared_generation_; }
    // Moves whenever what this session reads may change other than through a
    // change of its own: a commit of another session, a rollback of its own,
    // the shared cache dropped. Its own commit leaves it: the pages it wrote
    // read as they did before. (0 for a session the manager never met.)
    std::uint64_t ViewGeneration(std::int32_t session) const;
    // Moves whenever the shared cache is dropped and its pages are read anew.
    // While no session holds changes, this is the only way what sessions
    // read can move without a change of a record (which its table counts).
    std::uint64_t ReloadGeneration() const { return reload_generation_; }

  protected:
    struct SessionEntry {
        std::int32_t session_id = 0;
        TZEBSortedPageList pages;
        std::vector<std::int32_t> allocated;
        std::vector<std::int32_t> removed;
        // Pages of the shared cache the session uses now (use count above 0),
        // so that a commit need not look through the whole cache for them.
        std::int32_t shared_in_use = 0;
        // Modified pages in the spill file: page number -> slot there.
        struct Spilled {
            std::int64_t slot;
            bool may_encrypt;
        };
        std::map<std::int32_t, Spilled> spilled;
        // ViewGeneration: a value of view_clock_, never handed out twice.
        std::uint64_t view = 0;
    };

    void SetGeometry(std::uint16_t page_size, std::uint16_t header_size);
    void SetMultiUser(bool value) { multi_user_ = value; }
    // Whether pages a failed commit wrote before it failed join the shared
    // cache as written (storage that keeps what was written) or stay with
    // the session for its rollback (storage that undoes the failed commit).
    virtual bool KeepsWrittenPagesOnFailure() const { return true; }
    // Around the page writes of a commit: a storage may hold back pages it
    // is given and write neighbours together. EndPageWrites(true) writes
    // what it still holds; EndPageWrites(false) drops it (the commit
    // failed) and must not throw.
    virtual void BeginPageWrites() {}
    virtual void EndPageWrites(bool /*completed*/) {}
    // Called when DiscardSessionPages has dropped the session's changes.
    virtual void SessionPagesDiscarded(std::int32_t /*session*/) {}
    // How many pages the shared cache may grow to so that the whole storage
    // fits in it, within the cache's memory allowance; 0: keep the limit
    // taken at creation. Asked only when the cache is full.
    virtual std::int32_t PagesWorthCaching() { return 0; }
    // Whether a page dropped from the cache costs a read of a file to get
    // back (not so for pages that live in memory buffers of their own).
    virtual bool CachesFilePages() const { return false; }
    // Gives the page an owned buffer of the page size, left as it was: one
    // kept from a page that went, else a new one. For reads that fill it.
    void GiveReadBuffer(TZEBPage& page);
    // PeekCleanPage for storage whose cached pages are good without a
    // refresh (IsCachedPageValid holds for them).
    TZEBPage* PeekSharedCopy(std::int32_t session, std::int32_t page_no);
    // Drops every shared page nobody uses; pages in use become stale copies.
    void DropSharedCache();

    bool FindSession(std::int32_t session, std::size_t& position) const;
    std::size_t AddSession(std::int32_t session);
    SessionEntry& SessionFor(std::int32_t session);
    static bool FindInList(const TZEBSortedPageList* list, std::int32_t page_no, TZEBPage*& page);
    // Removes the entry and frees the page object when the list holds the number;
    // a copy another session still uses is held aside as stale instead.
    void RemoveAndFreePage(TZEBSortedPageList& list, std::int32_t page_no);

    std::int32_t page_count_ = 0;
    std::uint64_t shared_generation_ = 0;
    std::uint64_t reload_generation_ = 0;
    // Moves the ViewGeneration of every session but `except` (all with -1).
    void MoveViews(std::int32_t except);

  private:
    static void CheckSession(std::int32_t session);
    // Raises kPageTypeUnexpected when the manager's pages have a header and the page's type
    // is not the one asked for (kAnyPageType accepts any).
    void CheckPageType(const TZEBPage& page, std::uint16_t page_type) const;
    // Page objects are kept for reuse (a few), so that a cache miss does not
    // allocate and free one each time.
    TZEBPage* NewPageObject();
    void FreePageObject(TZEBPage* page) noexcept;
    // Page objects live in blocks of a few dozen: a cache that fills page by
    // page then asks the heap once a block, not once a page. A block that
    // empties is freed (other than the one handed out from), so a cache that
    // shrinks gives the memory back.
    struct PageBlock;
    TZEBPage* ConstructPageObject();
    void DestroyPageObject(TZEBPage* page) noexcept;
    void LinkPartialBlock(PageBlock& block) noexcept;
    void UnlinkPartialBlock(PageBlock& block) noexcept;
    // Buffers for pages read the first time come from blocks of a few taken
    // through the memory manager (so they are counted and limited as any
    // other): a cache that fills page by page then asks the heap once a block.
    // A page hands its slot back when it lets the buffer go; a block whose
    // last slot came back is freed (other than the one handed out from).
    struct BufferBlock;
    friend class TZEBPage;
    // A page-size slot of a block; nullptr when no block can be had (the
    // caller then takes a buffer of its own, which raises as before).
    std::uint8_t* TakeBlockBuffer() noexcept;
    void ReturnBlockBuffer(std::uint8_t* buffer) noexcept;
    void FreeBufferBlock(BufferBlock* block) noexcept;
    void LinkPartialBufferBlock(BufferBlock& block) noexcept;
    void UnlinkPartialBufferBlock(BufferBlock& block) noexcept;
    // Leaves the blocks of the current buffer size to be freed as their
    // slots come back (the page size changes).
    void RetireBufferBlocks() noexcept;
    // Takes a page out of the shared cache for good: freed when idle, otherwise
    // held aside as stale until its last user releases it.
    void DropSharedCopy(TZEBPage* page);
    void TrimSharedCache();
    // Raises the cache limit towards PagesWorthCaching, bounded by the memory
    // allowance; true when the shared cache has room for one more page.
    bool GrowCacheLimit();
    // Keeps the page's owned page-size buffer for GiveReadBuffer (when there
    // is room) before the page object is reused or deleted.
    void KeepSpareBuffer(TZEBPage& page) noexcept;
    // Frees the page objects and buffers kept for reuse.
    void FreeSpares() noexcept;
    // The first `count` pages of the session's list were written: they leave it
    // and join the shared cache while it has room, else they are freed.
    void MoveWrittenPages(SessionEntry& entry, std::int32_t count);
    // Its list of the pages, kept from commit to commit.
    std::vector<TZEBPage*> moved_pages_;
    // Debug builds: the sessions' counts of shared pages in use agree with the
    // pages (checked on small caches only, where a scan is cheap).
    void CheckSharedUseCounts() const;
    // Past the limit, the session's idle modified pages go to the spill file
    // until a quarter of the limit is free again.
    void SpillWhenOverLimit(SessionEntry& entry) {
        if (session_page_limit_ >= 0 && entry.pages.Count() > session_page_limit_)
            SpillPages(entry);
    }
    void SpillPages(SessionEntry& entry);
    // The spilled page back in the session's list (idle); nullptr when the
    // session has not spilled it.
    TZEBPage* TakeBackSpilled(SessionEntry& entry, std::int32_t page_no);
    void ReadSpilled(std::int64_t slot, TZEBPage& page);
    void ForgetSpilled(SessionEntry& entry) noexcept;
    // Writes the session's modified pages, those in memory and those in the
    // spill file, in ascending page order; `written` counts the pages in
    // memory written so far, also when a write fails.
    void WriteSessionPages(SessionEntry& entry, std::int32_t& written);

    const TZEBEnvironment* environment_;
    std::recursive_mutex critical_section_;
    std::int32_t cache_limit_ = 0;
    TZEBSortedPageList shared_cache_;
    std::vector<std::unique_ptr<SessionEntry>> sessions_;
    // The entry met last: one session usually makes many calls in a row.
    SessionEntry* last_session_ = nullptr;
    std::uint64_t view_clock_ = 0;
    std::vector<TZEBPage*> spare_pages_;
    std::vector<std::uint8_t*> spare_buffers_;
    // The block new page objects are carved from, and the other blocks with
    // a free slot (linked through the blocks).
    PageBlock* open_block_ = nullptr;
    PageBlock* partial_blocks_ = nullptr;
    std::size_t page_blocks_ = 0;
    BufferBlock* open_buffer_block_ = nullptr;
    BufferBlock* partial_buffer_blocks_ = nullptr;
    std::size_t buffer_blocks_ = 0;
    // Set until SetCacheLimit: the limit may follow the storage's size.
    bool cache_fits_storage_ = true;
    // Memory the cache may take when it grows with the storage, in bytes.
    std::int64_t cache_allowance_ = 0;
    // Stale copies still in use (see DropSharedCopy).
    std::vector<TZEBPage*> detached_;
    std::uint16_t page_size_ = 0;
    std::uint16_t header_size_ = 0;
    std::uint16_t data_size_ = 0;
    bool multi_user_ = false;
    std::int32_t session_page_limit_ = -1;
    // The spill file (made on first need), its slots given back, and how
    // many slots it has.
    std::unique_ptr<TZEBStream> spill_file_;
    std::vector<std::int64_t> free_spill_slots_;
    std::int64_t spill_slots_ = 0;
    // Neighbouring spilled pages on their way to or from the spill file.
    std::vector<std::uint8_t> spill_run_;
    // Live WalkReads scopes, those of them passing, and the page numbers of
    // the passing pages kept last, oldest first out (-1: none).
    std::int32_t walk_reads_ = 0;
    std::int32_t passing_reads_ = 0;
    static constexpr std::size_t kPassingPagesKept = 4;
    std::int32_t passing_kept_[kPassingPagesKept] = {-1, -1, -1, -1};
    std::size_t passing_next_ = 0;
    // Keeps the released passing page among the last few, dropping the one it
    // pushes out when nobody uses it.
    void KeepPassingPage(TZEBPage& page);
    // Pages that joined the shared cache so far (the clock of admitted).
    std::uint64_t admissions_ = 0;
    // A page that joins the shared cache: on probation, or kept at once when
    // it left probation a short while ago.
    void Admit(TZEBPage& page);
    // A cached page asked for again: kept, unless a walk read it only a few
    // pages ago (the walk is still near it, or a step between two of its
    // windows comes back to it).
    void NoteReadAgain(TZEBPage& page) {
        if (TZEBSortedPageList::IsKept(&page)) return;
        if (page.walked && admissions_ - page.admitted <= kWalkNearPages) return;
        Keep(page);
    }
    // Promotes the page; past three quarters of the cache the oldest kept
    // page goes back on probation (ahead of pages that join it later).
    void Keep(TZEBPage& page);
    static constexpr std::uint64_t kWalkNearPages = 8;
    // Pages that left probation lately: page number and when, by the page
    // number's slot (a newer one takes the slot of an older one).
    struct Departed {
        std::int32_t page_no = -1;
        std::uint64_t when = 0;
    };
    std::vector<Departed> departed_;
    static constexpr std::size_t kDepartedSlots = 1024;
    void NoteDeparture(const TZEBPage& page);
    // Drops an idle clean page of the shared cache and notes its departure.
    void EvictSharedPage(TZEBPage* page);
};

}  // namespace zeb
