#pragma once
// The page manager of a database file. It creates and opens the file, reads
// and writes pages (the data area encrypted and CRC-checked when the database
// has a password), hands page allocation to the free-space manager, commits a
// session's pages under the header lock with the write-state protocol, hands
// out object ids, and offers the byte locks of the file.
//
// Commit protocol: header lock; header re-read; WriteState 1 written; removed
// pages freed and modified pages written in ascending order; ChangeCounter + 1
// and WriteState 2 written; lock released. A file left with WriteState 1 is
// reported as needing repair when it is next opened. Pages are overwritten in
// place and there is no journal: with flushing asked for, the WriteState 1
// header is synced before any page and the pages before the WriteState 2
// header, so a crash or power loss is always detected. Without flushing the
// system may write the WriteState 2 header before the pages, and a power loss
// (not a crash of the process) can then leave damage that only a repair finds.
// A crash can cut a page's write where the file crosses a memory page; a
// record page is written so that such a cut leaves its old header and bitmap.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/protection/encryption.h"
#include "engine/storage/database_file.h"
#include "engine/storage/database_file_format.h"
#include "engine/storage/disk_table_pages_cache.h"
#include "engine/storage/free_space_manager.h"
#include "engine/storage/page_manager.h"

namespace zeb {

class TZEBDiskPageManager : public TZEBPageManager, private TZEBFreeSpaceHost {
  public:
    explicit TZEBDiskPageManager(const TZEBEnvironment& environment = DefaultEnvironment());
    ~TZEBDiskPageManager() override;

    // Replaces a file of that name (callers confirm first) with a new empty
    // database; the file stays open. 10461 when a file is open already.
    void CreateDatabaseFile(const std::string& name, const TZEBPassword& password,
                            std::uint16_t extent_size = 8, std::uint16_t page_size = 4096);
    // Opens a database file; multi_user and read_only may be switched off / on
    // by what the file allows. On any error the file is closed again.
    // 10462 when a file is open already, 20230 header locked, 10470 not a
    // database, 30445 wrong password, 20237 damaged layout.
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

    // Commits sync the file at the two points that make a crash detectable.
    void SetFlushOnCommit(bool value) { flush_on_commit_ = value; }
    bool FlushOnCommit() const { return flush_on_commit_; }

    TZEBDatabaseFile& File() { return file_; }
    TZEBDatabaseFreeSpaceManager* FreeSpaceManager() { return free_space_.get(); }
    TZEBDiskTablePagesCacheManager& TablePagesCache() { return table_pages_cache_; }
    bool IsExclusive() const { return exclusive_; }
    std::int64_t DatabaseStart() const { return header_position_; }
    std::int64_t FirstPagePosition() const { return page0_position_; }

    // ---- Page manager operations ---------------------------------------------
    std::int32_t GetPageCount() override;
    bool IsCachedPageValid(std::int32_t session, TZEBPage& page) override;
    void UpdatePageCache(std::int32_t session, TZEBPage& page) override;
    void AllocatePage(TZEBPage& page) override;
    void FreePage(std::int32_t page_no) override;
    bool ReadPage(TZEBPage& page) override;
    void WritePage(TZEBPage& page) override;
    void RemovePage(std::int32_t session, std::int32_t page_no) override;
    TZEBPage* GetPage(std::int32_t session, std::int32_t page_no, std::uint16_t page_type,
                      bool refresh) override;
    void ApplyChanges(std::int32_t session) override;
    bool ReadStoredWriteCounter(std::int32_t page_no, std::int32_t& counter) override;

  private:
    // Free-space host.
    void LockHeaderFor(std::int32_t error_code) override;
    void UnlockHeaderFor() noexcept override;
    void ReadPageCounts(std::int32_t& last_used_page, std::int32_t& page_count) override;
    void WritePageCounts(std::int32_t last_used_page, std::int32_t page_count) override;
    void ReadMapPage(std::int32_t page_no, std::uint8_t* buffer) override;
    void WriteMapPage(std::int32_t page_no, std::uint8_t* buffer) override;

    bool IsMapPage(std::int32_t page_no) const;
    void CheckNotMapPage(std::int32_t page_no) const;
    void CheckPageRange(std::int32_t count, std::int32_t offset, std::int32_t error_code) const;
    void CreateFreeSpaceManager();
    // The page's bytes at offset; of a plain record page the part holding
    // its header and bitmap last.
    void WritePageBuffer(const TZEBPage& page, std::int64_t offset, bool encrypted);
    void SetPositions(std::int64_t header_position);
    // Waits for the header lock as every user of it does; raises error_code.
    void WaitForHeaderLock(std::int32_t error_code);

    std::unique_ptr<TZEBDatabaseFreeSpaceManager> free_space_;
    TZEBDatabaseFile file_;
    TZEBDatabaseFileHeader header_;
    TZEBEncryptionBlock encryption_block_;
    TZEBPassword password_;
    TZEBLockArea lock_area_;
    std::int32_t header_lock_count_ = 0;
    bool exclusive_ = false;
    bool flush_on_commit_ = false;
    TZEBDiskTablePagesCacheManager table_pages_cache_;
    std::int64_t header_position_ = 0;
    std::int64_t encryption_block_position_ = kFileHeaderSize;
    std::int64_t lock_area_position_ = kFileHeaderSize + kEncryptionBlockSize;
    std::int64_t next_object_id_position_ = kFileHeaderSize + kEncryptionBlockSize + kLockAreaSize;
    std::int64_t page0_position_ =
        kFileHeaderSize + kEncryptionBlockSize + kLockAreaSize + kNextObjectIDSize;
};

}  // namespace zeb
