#pragma once
// The page manager of a database file. It creates and opens the file, reads
// and writes pages (the data area encrypted and CRC-checked when the database
// has a password), hands page allocation to the free-space manager, commits a
// session's pages under the header lock with the write-state protocol, hands
// out object ids, and offers the byte locks of the file.
//
// Commit protocol: header lock; header re-read (the first commit of an
// opening draws a new salt, one without flushing marks the file); a rollback
// journal beside the file gets a copy of every page and of the header the
// commit will overwrite in place (pages the transaction only added need none)
// and is sealed; WriteState 1 written (synced before any page when it
// brings the mark); removed pages freed and modified pages written in
// ascending order; ChangeCounter + 1 and WriteState 2 written; the journal
// removed (on a file no other program shares: kept open, stale by its
// ChangeCounter, for the next commit to write over; removed when the file
// closes); lock released. With flushing asked for, the sealed journal (and
// its folder entry), the WriteState 1 header, the pages and the WriteState 2
// header each reach the disk before the next step, so a commit is complete
// on disk or undone from its journal at the next opening.
//
// A commit that fails is undone from its journal before the error goes on:
// the file holds the last committed state again, the session's pages are
// dropped (its transaction is over) and the session's next commit is refused
// until it has rolled back. When the undo itself fails, the file keeps
// WriteState 1 and its journal for the next opening, and this manager
// refuses every further change until the file is opened again.
//
// An opening (or, in multi-user mode, any connection that takes the header
// lock and finds WriteState 1 left by a connection that died) rolls a
// complete journal back, when it belongs to this file (BelongsToThisFile):
// it names this database (DatabaseIdentity, which the file's salt makes
// its own among copies of one file), and every page it holds is, in the
// file, the copy itself, the copy written once more by the commit, or torn
// between the two. A journal of another database, or of another copy of
// this one, found beside the file is never rolled in. A file with
// WriteState 1 and no journal of its commit (written by another program,
// or by an older one) is reported as needing repair. Without flushing a
// crash of the program is undone the same way. A power loss or a system
// crash may lose writes of commits made without flushing: the first such
// commit marks the header (UnflushedRun, synced before its pages) and the
// mark goes only after a sync, so an opening in a later run of the system
// that finds it takes the repair road. A crash can cut a page's write
// where the file crosses a memory page; a record page is written so that
// such a cut leaves its old header and bitmap.
//
// A transaction's modified pages beyond kTransactionMemory go to a temporary
// spill file (the base's session page limit) and are written from there by
// its commit, in the same ascending order and under the same journal; the
// spill file is never part of what a crash leaves behind.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/protection/encryption.h"
#include "engine/storage/disk/database_file.h"
#include "engine/storage/disk/database_file_format.h"
#include "engine/storage/disk/disk_table_pages_cache.h"
#include "engine/storage/disk/free_space_manager.h"
#include "engine/storage/disk/rollback_journal.h"
#include "engine/storage/disk/written_page_images.h"
#include "engine/storage/pages/page_manager.h"

namespace zeb {

class TZEBDiskPageManager : public TZEBPageManager, private TZEBFreeSpaceHost {
  public:
    explicit TZEBDiskPageManager(const TZEBEnvironment& environment = DefaultEnvironment());
    ~TZEBDiskPageManager() override;

    // Replaces a file of that name (callers confirm first) with a new empty
    // database; the file stays open. kCreateDatabaseInUse when a file is open already.
    void CreateDatabaseFile(const std::string& name, const TZEBPassword& password,
                            std::uint16_t extent_size = 8, std::uint16_t page_size = 4096);
    // Opens a database file; multi_user and read_only may be switched off / on
    // by what the file allows. A commit that was interrupted is rolled back
    // from its journal when the file can be written. repair_needed also for a
    // file whose commits without flushing may have been cut by a power loss
    // (a mark of an earlier run of the system, and nobody else has the file
    // open). On any error the file is closed again. 10462 when a file is open
    // already, 20230 header locked, kFileSignatureInvalid not a database,
    // kPasswordIncorrect wrong password, kDatabaseFormatInvalid damaged layout
    // (also a page size, extent size, page count or last used page that the
    // file cannot have), kInterruptedCommitNotRolledBack an interrupted commit
    // that cannot be rolled back.
    void OpenDatabaseFile(const std::string& name, const TZEBPassword& password, bool& multi_user,
                          bool exclusive, bool& repair_needed, bool& read_only);
    void CloseDatabaseFile();
    bool IsOpen() const { return file_.IsOpen(); }

    void ReadHeader();
    void WriteHeader();
    void ReadEncryptionBlock();
    void WriteEncryptionBlock();
    void ReadLockArea();
    void WriteLockArea();
    const TZEBDatabaseFileHeader& GetHeader() const { return header_; }
    const TZEBPassword& GetPassword() const { return password_; }
    bool IsEncrypted() const { return header_.EncryptedFlag != 0; }

    std::int64_t GetPageOffset(std::int32_t page_no) const;
    void ReadPageBytes(void* buffer, std::int32_t page_no, std::int32_t count, std::int32_t offset);
    void WritePageBytes(const void* buffer, std::int32_t page_no, std::int32_t count,
                        std::int32_t offset);
    // The counter stored in the file; 0x7FFFFFFF when it cannot be read.
    std::int32_t ReadPageWriteCounter(std::int32_t page_no);
    void WritePageWriteCounter(std::int32_t page_no, std::int32_t value);

    // One attempt each; False when another connection holds the byte.
    bool LockTables();
    bool UnlockTables();
    // Re-entrant within this manager: the byte is locked at the first and
    // released at the last of nested calls.
    bool LockHeader();
    bool UnlockHeader();
    bool LockNextObjectID();
    bool UnlockNextObjectID();
    bool LockPageByte(std::int32_t page_no, std::int32_t offset);
    bool UnlockPageByte(std::int32_t page_no, std::int32_t offset);
    // count bytes from offset of one page, as one lock.
    bool LockPageRegion(std::int32_t page_no, std::int32_t offset, std::int32_t count);
    bool UnlockPageRegion(std::int32_t page_no, std::int32_t offset, std::int32_t count);
    bool IsPageByteLocked(std::int32_t page_no, std::int32_t offset);
    bool IsPageRegionLocked(std::int32_t page_no, std::int32_t offset, std::int32_t count);

    void AddPages(std::int32_t n) override;
    void RemovePages(std::int32_t n) override;
    // Cuts the free pages after the last used one off the file.
    void TruncateUnusedPages();
    // A new object id; on a read-only file the next stored value plus a random
    // amount below 10000, nothing written.
    std::int32_t GetNextObjectID();
    void InitNextObjectID();

    // Whether growths keep the order a power loss needs (AddPages): not on
    // a copy that counts only once it is synced as a whole and renamed.
    void SetGrowthSyncs(bool value) { growth_syncs_ = value; }
    // Commits sync the journal and the file at every step (see above).
    void SetFlushOnCommit(bool value) { flush_on_commit_ = value; }
    bool FlushOnCommit() const { return flush_on_commit_; }
    // A failed commit could not be undone: the file waits for the next
    // opening to roll it back, and no change is accepted until then.
    bool RefusesChanges() const { return refuse_changes_; }
    // kFailedCommitNotUndone while RefusesChanges: every change is refused before it reads or
    // writes anything of the file.
    void RefuseWhenBroken() const;
    // The rollback journal of the open file.
    std::string JournalPath() const { return TZEBRollbackJournal::PathFor(file_.FileName()); }

    TZEBDatabaseFile& File() { return file_; }
    TZEBDatabaseFreeSpaceManager* FreeSpaceManager() { return free_space_.get(); }
    TZEBDiskTablePagesCacheManager& TablePagesCache() { return table_pages_cache_; }
    bool IsExclusive() const { return exclusive_; }
    // Opened exclusively for writing: no other connection, of this program
    // or another, can open the file meanwhile. (A file being created is not
    // shared either, but keeps the ordinary road.)
    bool OwnsFile() const;
    // A read-only connection that is not multi-user takes no table locks and
    // no session slot, yet another program may hold the file single-user
    // and write it, before or after this one opened it. Its cached pages and
    // table states hold only as long as the file's ChangeCounter stays.
    bool ReadsSharedFile() const {
        return !IsMultiUser() && file_.IsOpen() &&
               (reads_shared_file_ || file_.AccessMode() == kFileAccessRead);
    }
    // A connection that found the file held by another program reads it
    // only, through the handle it opened for writing.
    void SetReadsSharedFile() { reads_shared_file_ = true; }
    // One read of such a connection: the header lock (a writer's commit
    // waits for it, and it waits for a commit in progress) until
    // EndSharedRead; a commit left by a writer that died is rolled back
    // (with a writable handle); when the ChangeCounter moved since the last
    // read, every cached page is dropped. The result moves on with every
    // such change, so a table knows when to read its state again. Nests.
    std::uint64_t BeginSharedRead();
    void EndSharedRead() noexcept;
    std::int64_t DatabaseStart() const { return header_position_; }
    std::int64_t FirstPagePosition() const { return page0_position_; }

    // ---- Page manager operations ---------------------------------------------
    std::int32_t GetPageCount() override;
    bool IsCachedPageValid(std::int32_t session, TZEBPage& page) override;
    void UpdatePageCache(std::int32_t session, TZEBPage& page) override;
    void AllocatePage(TZEBPage& page) override;
    void FreePage(std::int32_t page_no) override;
    // A commit's pages freed under one header lock, each map page written
    // once (TZEBDatabaseFreeSpaceManager::FreePages).
    void FreePages(const std::vector<std::int32_t>& pages, std::size_t& freed) override;
    bool ReadPage(TZEBPage& page) override;
    void WritePage(TZEBPage& page) override;
    void RemovePage(std::int32_t session, std::int32_t page_no) override;
    TZEBPage* GetPage(std::int32_t session, std::int32_t page_no, std::uint16_t page_type,
                      bool refresh) override;
    TZEBPage* PeekCleanPage(std::int32_t session, std::int32_t page_no) override;
    void ApplyChanges(std::int32_t session) override;
    // Runs first in every ApplyChanges of a session: what keeps changes of the
    // session in memory until its commit writes them into its pages there.
    void SetBeforeApply(std::function<void(std::int32_t)> hook) { before_apply_ = std::move(hook); }
    bool ReadStoredWriteCounter(std::int32_t page_no, std::int32_t& counter) override;

  protected:
    bool KeepsWrittenPagesOnFailure() const override { return false; }
    void BeginPageWrites() override;
    void EndPageWrites(bool completed) override;
    void SessionPagesDiscarded(std::int32_t session) override;
    std::int32_t PagesWorthCaching() override;
    bool CachesFilePages() const override { return true; }

  private:
    std::function<void(std::int32_t)> before_apply_;
    // Free-space host.
    void LockHeaderFor(std::int32_t error_code) override;
    void UnlockHeaderFor() noexcept override;
    void ReadPageCounts(std::int32_t& last_used_page, std::int32_t& page_count) override;
    void WritePageCounts(std::int32_t last_used_page, std::int32_t page_count) override;
    void ReadMapPage(std::int32_t page_no, std::uint8_t* buffer) override;
    void WriteMapPage(std::int32_t page_no, std::uint8_t* buffer) override;
    void WriteMapBytes(std::int32_t page_no, std::uint8_t* buffer, std::int32_t offset,
                       std::int32_t count) override;
    std::uint64_t MapKeepStamp() override;
    void SyncNewMaps() override;
    bool DefersAllocationWrites() override;
    void NotePageCounts(std::int32_t last_used_page, std::int32_t page_count) override;
    // What allocations left in memory goes to the file: before the header is
    // read from it, and at the close.
    void WritePendingAllocations();

    bool IsMapPage(std::int32_t page_no) const;
    void CheckNotMapPage(std::int32_t page_no) const;
    void CheckPageRange(std::int32_t count, std::int32_t offset, std::int32_t error_code) const;
    void CreateFreeSpaceManager();
    // The memory a transaction's modified pages may take before they spill
    // to a temporary file (TZEBPageManager::SetSessionPageLimit).
    void LimitTransactionMemory();
    static constexpr std::int32_t kTransactionMemory = 8 * 1024 * 1024;
    // A commit's journal up to this size stays open for the next commit.
    static constexpr std::int64_t kKeptJournalBytes = 4 * 1024 * 1024;
    // The page's bytes at offset; of a plain record page the part holding
    // its header and bitmap last.
    void WritePageBuffer(const TZEBPage& page, std::int64_t offset, bool encrypted);
    // Between BeginPageWrites and EndPageWrites a commit's plain pages are
    // copied into a run of neighbours and written together (WritePageRun).
    void HoldPage(const TZEBPage& page, std::int64_t offset);
    void WritePageRun();
    static constexpr std::int64_t kPageRunBytes = 256 * 1024;
    bool holding_pages_ = false;
    // Where each page of the run is: its own buffer, or (nullptr) its place
    // in run_bytes_.
    std::vector<const std::uint8_t*> run_sources_;
    std::vector<std::uint8_t> run_bytes_;
    std::vector<TZEBWriteSpan> run_spans_;
    std::int32_t run_first_ = 0;
    std::int32_t run_count_ = 0;
    // File offsets where the part of a record page holding its header and
    // bitmap ends, ascending.
    std::vector<std::int64_t> run_cuts_;
    void SetPositions(std::int64_t header_position);
    // Waits for the header lock as every user of it does; raises error_code.
    void WaitForHeaderLock(std::int32_t error_code);
    // ReadHeader under the header lock; a WriteState 1 that no commit of
    // this manager left is another connection's interrupted commit, rolled
    // back here before anything else reads the file.
    void ReadHeaderLocked();
    void CheckGeometry() const;
    // Raises kDatabaseFormatInvalid for page counts the file cannot have; answers the whole
    // pages the file holds.
    std::int64_t CheckPageCounts();
    std::int64_t PagesHeld();
    // Whether a header counting more pages than the file holds (`held`) is
    // one whose growth did not reach the disk before a power loss.
    bool LostItsGrowth(std::int64_t held);
    std::int64_t MostPagesOneGrowthAdds(std::int64_t from) const;
    // Grows a file whose last growth was lost to the pages its header
    // counts, with the map pages that growth wrote, and syncs it.
    void BringWhole();
    // A growth whose size no sync has brought to the disk yet, and the sync
    // count when it was made.
    bool growth_unsynced_ = false;
    std::uint64_t growth_sync_count_ = 0;
    bool growth_syncs_ = true;
    // A connection that found the file held by another reads it only, though
    // through a handle that can write (it rolls back a commit its writer
    // died in): none of its own changes may reach the file, where they would
    // land beside the writer's, whose cache never looks at the file again.
    void RefuseWhenReadingShared() const;

    // ---- Rollback journal -----------------------------------------------------
    TZEBJournalGeometry JournalGeometry() const;
    // What names this database in its journals: a CRC-32 of the fields of
    // the header that commits leave alone (but the salt, which the first
    // commit of each opening draws anew, so that copies of one file
    // written apart are told apart), the encryption block (random check
    // bytes when encrypted), and the page header of page 2, whose write
    // counter starts at a random value when the database is created and
    // which nothing writes afterwards (the system directory). `page2` is
    // that page's first page-header bytes as they stand before the commit.
    // Builds before the mark of unflushed commits summed its word as well
    // (`with_unflushed_run`).
    std::uint32_t DatabaseIdentity(const std::uint8_t* page2,
                                   bool with_unflushed_run = false) const;
    // Page 2's page header as the file holds it now (zeros beyond its end).
    void ReadIdentityPage(std::uint8_t* page2);
    // The same before a commit: taken from the last read while no commit of
    // another connection came between (the header's ChangeCounter is the
    // one it was read or kept under) and this manager wrote nothing there.
    void IdentityPageForCommit(std::uint8_t* page2);
    // A page is (or may have been) written in place by this manager: what
    // was known of its bytes in the file goes.
    void NoteWriteAt(std::int32_t page_no) noexcept {
        if (page_no == kIdentityPageNo) identity_page_known_ = false;
        written_pages_.Forget(page_no);
    }
    // Whether the pages kept in written_pages_ are the file's: the header is
    // the one this manager's last commit left, byte for byte, through the
    // same handle (a commit of anybody else moves its ChangeCounter), and
    // only one connection writes.
    bool WrittenPagesStandForFile() const;
    static constexpr std::int32_t kIdentityPageNo = 2;
    // Whether a verified journal belongs to this file: the header it holds
    // is this file's but for what a commit changes; its identity is the one
    // the file shows with the journal's copies put back (a journal of a
    // build from before journals named their database has none); and each
    // page it holds inside the file is there as the copy, or written on by
    // the commit (a later write counter, or that of a freed page), or torn
    // with its first part as the copy (PageMayBeFromCopy).
    bool BelongsToThisFile(TZEBRollbackJournal& journal, const TZEBJournalHeader& stored);
    bool NamesThisDatabase(TZEBRollbackJournal& journal, const TZEBJournalHeader& stored);
    bool PageMayBeFromCopy(std::int32_t page_no, const std::uint8_t* copy);
    // Writes a commit may make to one page at most.
    static constexpr int kMostWritesOfACommit = 8;
    // Under the header lock: a journal found beside the file is rolled back
    // when it is complete and belongs to the interrupted commit the header
    // shows, else removed. True when pages were rolled back; `hot` tells
    // whether such a journal is there (also when it cannot be rolled back).
    // At the file's opening a journal flagged kJournalTakenBackAtOpening
    // counts as interrupted whatever WriteState the header shows.
    bool ResolveJournal(bool& hot, bool at_opening = false);
    // Creates the commit's journal with copies of everything the commit will
    // overwrite, and seals it.
    void BeginJournal(std::int32_t session);
    // The file's size as the commit starts, for its journal.
    std::int64_t SizeBeforeCommit();
    // Whether the header now held under the lock is, byte for byte, the one
    // this manager's last commit left.
    bool HeaderIsLastCommits() const;
    // Whether the header last read or written under the lock is the last one
    // this manager wrote with no other writer between (own_header_).
    bool HeaderIsOwn() const;
    // Before an in-place write during a commit: a copy of the page (or of the
    // header) is in the journal, sealed (CopyBeforeWrite), and what was known
    // of the page's bytes in the file goes (NoteWriteAt).
    void Preserve(std::int32_t page_no);
    void CopyBeforeWrite(std::int32_t page_no);
    // Writes the journal's copies back; the file's size first, the header
    // last; syncs when asked. Raises what fails.
    void WriteBackJournal(TZEBRollbackJournal& journal, const TZEBJournalHeader& header, bool sync);
    // The journal goes after a rollback, or at least can never be taken for
    // the journal of a commit in progress again. False when neither holds.
    bool RetireJournal(TZEBRollbackJournal& journal);
    // The failed commit is undone from its journal; false when that failed.
    bool UndoCommit() noexcept;
    // Whether a finished commit's journal may stay open for the next one:
    // only on a file no other program shares, which nobody else resolves.
    bool KeepsJournal() const;
    // Closes and removes a journal kept from the last commit.
    void DropKeptJournal() noexcept;
    // After a failed commit: the session's pages go; when some cannot, this
    // manager refuses changes until the file is opened again.
    void EndFailedCommit(std::int32_t session) noexcept;
    // After a rollback found by another connection: cached pages may come
    // from the interrupted commit, and sessions with changes built on them
    // must not commit.
    void ForgetAfterRollback();

    // ---- The file's salt and the mark of unflushed commits ----------------------
    // A salt for the header other than `old` and 0.
    static std::uint32_t NewFileSalt(std::uint32_t old);
    // UnflushedRun for commits made in this run of the system.
    std::uint32_t RunTag() const { return system_run_ != 0 ? system_run_ : kUnknownSystemRun; }
    // Whether the header's mark of unflushed commits is one a sync may take
    // away: made in this run of the system (the writes it stands for are in
    // the system's cache, or on the disk), or by this manager. A mark of an
    // earlier run stays until a repair replaces the file.
    bool MayClearUnflushedMark() const;
    // At a clean close: a mark this connection may clear goes, after a sync.
    void ClearUnflushedMark();
    // The header in memory gets the salt and the mark the commit being
    // written brings (0: none).
    void ChangeHeaderForCommit();
    std::uint32_t commit_salt_ = 0;
    std::uint32_t commit_mark_ = 0;
    // The run of the system the file was opened or created in (0: the
    // system cannot tell).
    std::uint32_t system_run_ = 0;
    // No commit of this opening has completed yet: the next one draws a new
    // salt.
    bool salt_drawn_ = false;
    // This manager's commit set the mark that the header shows.
    bool marked_here_ = false;
    // The file was created by this manager and not opened since.
    bool creating_ = false;

    // The ChangeCounter a shared read last found, and how often it moved.
    std::int32_t shared_read_counter_ = 0;
    std::uint64_t shared_read_epoch_ = 1;
    bool reads_shared_file_ = false;

    std::unique_ptr<TZEBDatabaseFreeSpaceManager> free_space_;
    TZEBDatabaseFile file_;
    TZEBDatabaseFileHeader header_;
    TZEBEncryptionBlock encryption_block_;
    TZEBPassword password_;
    TZEBLockArea lock_area_;
    std::int32_t header_lock_count_ = 0;
    // Whether the outermost LockHeader took the byte (a file this manager
    // owns takes none).
    bool header_byte_locked_ = false;
    bool exclusive_ = false;
    bool flush_on_commit_ = false;
    // The journal of the commit being written, and whether that commit has
    // begun to change the file.
    std::unique_ptr<TZEBRollbackJournal> journal_;
    // The journal of the last commit, stale, held open for the next commit
    // (see KeepsJournal).
    std::unique_ptr<TZEBRollbackJournal> kept_journal_;
    bool commit_touched_ = false;
    // Pages the committing session added: they need no copy.
    std::vector<std::int32_t> commit_new_pages_;
    // The pages a commit copies into its journal, kept from commit to commit.
    std::vector<std::int32_t> journal_pages_;
    // The file header's bytes as last read or written under the header lock
    // now held (the journal's copy of them); not current once it is let go.
    std::uint8_t header_bytes_[kFileHeaderSize] = {};
    bool header_bytes_current_ = false;
    // The file's handle they were read or written through.
    std::uint32_t header_bytes_generation_ = 0;
    // The header the last commit of this manager left, while no write of
    // this manager has changed the file's size or header since.
    std::uint8_t committed_header_[kFileHeaderSize] = {};
    bool committed_header_known_ = false;
    // The header this manager last wrote, from its last commit's on, each
    // over the one before it with no other writer between; what the pages
    // kept below are checked against.
    std::uint8_t own_header_[kFileHeaderSize] = {};
    bool own_header_known_ = false;
    // Pages as this manager's writes left them, for the next commit's
    // journal; written through the handle of that generation.
    TZEBWrittenPageImages written_pages_;
    std::uint32_t written_pages_generation_ = 0;
    // Page 2's page header as last read, and the ChangeCounter it stands for.
    std::uint8_t identity_page_[page_header::kSize] = {};
    std::int32_t identity_page_counter_ = 0;
    bool identity_page_known_ = false;
    // What DatabaseIdentity summed last, and the sum: the same bytes are met
    // by every commit.
    mutable std::uint8_t
        identity_input_[kFileHeaderSize + kEncryptionBlockSize + page_header::kSize] = {};
    mutable std::uint32_t identity_sum_ = 0;
    mutable bool identity_sum_known_ = false;
    bool refuse_changes_ = false;
    // Moves whenever map pages are written other than by the free-space
    // manager (a journal written back), so that it reads them again.
    std::uint64_t map_stamp_ = 1;
    // Sessions whose commit failed and was undone, until they roll back.
    std::vector<std::int32_t> failed_sessions_;
    TZEBDiskTablePagesCacheManager table_pages_cache_;
    std::int64_t header_position_ = 0;
    std::int64_t encryption_block_position_ = kFileHeaderSize;
    std::int64_t lock_area_position_ = kFileHeaderSize + kEncryptionBlockSize;
    std::int64_t next_object_id_position_ = kFileHeaderSize + kEncryptionBlockSize + kLockAreaSize;
    std::int64_t page0_position_ =
        kFileHeaderSize + kEncryptionBlockSize + kLockAreaSize + kNextObjectIDSize;
};

}  // namespace zeb
