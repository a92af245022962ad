#include "engine/storage/disk/disk_page_manager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/compression.h"
#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {

namespace {

std::string ErrorText(int error) {
    char buffer[256] = {};
    // The GNU form returns the text, which may or may not be the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : std::string();
}

// A byte uniform in 0..254 from the system's secure source.
std::uint8_t SecureCheckByte() {
    for (;;) {
        std::uint8_t byte = 0;
        rtl::SecureRandomBytes(&byte, 1);
        if (byte != 255) return byte;
    }
}

// The run of the system the file system answers; 0 when it cannot tell.
std::uint32_t CurrentSystemRun(TZEBFileSystem& files) {
    std::uint32_t run = 0;
    if (files.SystemRun(run) != 0 || run == kUnknownSystemRun) return 0;
    return run;
}

// A value uniform in 0..range-1 from the system's secure source.
std::uint32_t SecureBelow(std::uint32_t range) {
    const std::uint32_t limit = std::numeric_limits<std::uint32_t>::max() / range * range;
    for (;;) {
        std::uint32_t value = 0;
        rtl::SecureRandomBytes(&value, sizeof value);
        if (value < limit) return value % range;
    }
}

}  // namespace

TZEBDiskPageManager::TZEBDiskPageManager(const TZEBEnvironment& environment)
    : TZEBPageManager(environment),
      file_(environment),
      header_(TZEBDatabaseFileHeader::Defaults()) {}

TZEBDiskPageManager::~TZEBDiskPageManager() {
    try {
        CloseDatabaseFile();
    } catch (...) {
        // A destructor never raises; the handle is gone either way.
    }
}

void TZEBDiskPageManager::SetPositions(std::int64_t header_position) {
    header_position_ = header_position;
    encryption_block_position_ = header_position + kFileHeaderSize;
    lock_area_position_ = encryption_block_position_ + kEncryptionBlockSize;
    next_object_id_position_ = lock_area_position_ + kLockAreaSize;
    page0_position_ = next_object_id_position_ + kNextObjectIDSize;
}

void TZEBDiskPageManager::CreateFreeSpaceManager() {
    TZEBFreeSpaceHost& host = *this;
    free_space_ = std::make_unique<TZEBDatabaseFreeSpaceManager>(
        host, header_.PageSize, header_.ExtentSize, header_.LastUsedPage, header_.PageCount);
}

void TZEBDiskPageManager::CreateDatabaseFile(const std::string& name, const TZEBPassword& password,
                                             std::uint16_t extent_size, std::uint16_t page_size) {
    if (file_.IsOpen()) {
        throw EZEBException(storage_error::kCreateDatabaseInUse, {name});
    }
    if (page_size < kMinPageSize || extent_size < 1 || extent_size > kMaxExtentSize) {
        throw EZEBException(storage_error::kDatabaseFormatInvalid);
    }
    SetGeometry(page_size, page_header::kSize);
    password_ = password;
    refuse_changes_ = false;
    failed_sessions_.clear();
    file_.CreateFile(name);
    const auto close_file = rtl::OnFailure([this] { CloseDatabaseFile(); });
    SetPositions(0);
    header_ = TZEBDatabaseFileHeader::Defaults();
    header_.EncryptedFlag = password_.Password.empty() ? 0 : kEncryptedFlag;
    header_.PageSize = page_size;
    header_.ExtentSize = extent_size;
    encryption_block_ = TZEBEncryptionBlock{};
    lock_area_ = TZEBLockArea{};
    if (!password_.Password.empty()) {
        encryption_block_.Algorithm = static_cast<std::uint8_t>(password_.Algorithm);
        for (std::uint8_t& byte : encryption_block_.CheckBytes) byte = SecureCheckByte();
        encryption_block_.CheckCRC =
            CRC32(0, encryption_block_.CheckBytes.data(), kCheckBytesCount);
        if (!EncryptBufferByAlgorithm(password_.Algorithm, encryption_block_.CheckBytes.data(),
                                      kCheckBytesCount, password_.Password)) {
            throw EZEBException(storage_error::kEncryptionAlgorithmUnknown,
                                {static_cast<int>(password_.Algorithm)});
        }
    }
    page_count_ = 0;
    growth_unsynced_ = false;
    system_run_ = CurrentSystemRun(Environment().GetFileSystem());
    salt_drawn_ = false;
    marked_here_ = false;
    creating_ = true;
    header_lock_count_ = 0;
    header_bytes_current_ = false;
    committed_header_known_ = false;
    own_header_known_ = false;
    identity_page_known_ = false;
    written_pages_.Clear();
    header_byte_locked_ = false;
    exclusive_ = false;
    SetMultiUser(false);
    // A journal of an earlier file of this name belongs to nothing now.
    (void)Environment().GetFileSystem().Remove(JournalPath());
    WriteHeader();
    WriteEncryptionBlock();
    WriteLockArea();
    InitNextObjectID();
    CreateFreeSpaceManager();
    LimitTransactionMemory();
}

void TZEBDiskPageManager::OpenDatabaseFile(const std::string& name, const TZEBPassword& password,
                                           bool& multi_user, bool exclusive, bool& repair_needed,
                                           bool& read_only) {
    if (file_.IsOpen()) {
        throw EZEBException(storage_error::kOpenDatabaseInUse, {name});
    }
    password_ = password;
    repair_needed = false;
    TZEBFileSystem& files = Environment().GetFileSystem();
    // Whether the file can be written, found without writing to it; and
    // whether another connection has it open (its open handles hold the
    // share-mode byte).
    bool opened_elsewhere = false;
    if (!read_only) {
        bool marked = false;
        if (files.ReadOnly(name, marked) == 0) {
            if (marked) {
                read_only = true;
                multi_user = false;
            } else {
                TZEBFileHandle probe = kInvalidFileHandle;
                const int error = files.Open(name, TZEBFileAccess::ReadWrite,
                                             TZEBFileCreation::OpenExisting, probe);
                if (error == 0) {
                    (void)files.TestLock(probe, kShareModeSentinel, 1, opened_elsewhere);
                    files.Close(probe);
                } else if (error == EACCES || error == EPERM || error == EROFS) {
                    read_only = true;
                }
            }
        }
    }
    exclusive_ = exclusive;
    reads_shared_file_ = false;
    system_run_ = CurrentSystemRun(files);
    salt_drawn_ = false;
    marked_here_ = false;
    creating_ = false;
    std::uint8_t access = kFileAccessReadWrite;
    std::uint8_t share = kFileShareReadWrite;
    if (read_only) {
        access = kFileAccessRead;
    } else if (exclusive) {
        share = kFileShareExclusive;
        multi_user = false;
    }
    file_.OpenFile(name, access, share);
    const auto close_file = rtl::OnFailure([this] { CloseDatabaseFile(); });
    header_lock_count_ = 0;
    header_bytes_current_ = false;
    committed_header_known_ = false;
    own_header_known_ = false;
    identity_page_known_ = false;
    written_pages_.Clear();
    header_byte_locked_ = false;
    // The lock byte belongs to the database where it really starts, not
    // at offset 360 of a file that embeds it further on.
    SetPositions(FindDatabaseStart(file_));
    refuse_changes_ = false;
    failed_sessions_.clear();
    WaitForHeaderLock(20230);
    {
        auto unlock_header = rtl::OnFailure([this] { UnlockHeader(); });
        ReadHeader();
        unlock_header.Dismiss();
        UnlockHeader();
    }
    if (!header_.HasSignature()) {
        throw EZEBException(storage_error::kFileSignatureInvalid,
                            {header_.SignatureText(), kDatabaseSignature});
    }
    CheckGeometry();
    SetGeometry(header_.PageSize, page_header::kSize);
    encryption_block_position_ = header_position_ + header_.HeaderSize;
    lock_area_position_ = encryption_block_position_ + kEncryptionBlockSize;
    ReadEncryptionBlock();
    if (header_.EncryptedFlag != 0) {
        password_.Algorithm = static_cast<TZEBEncryptionAlgorithm>(encryption_block_.Algorithm);
        std::array<std::uint8_t, kCheckBytesCount> check = encryption_block_.CheckBytes;
        const bool decrypted = DecryptBufferByAlgorithm(password_.Algorithm, check.data(),
                                                        kCheckBytesCount, password_.Password);
        if (!decrypted || CRC32(0, check.data(), kCheckBytesCount) != encryption_block_.CheckCRC) {
            throw EZEBException(storage_error::kPasswordIncorrect);
        }
    }
    if (encryption_block_position_ + encryption_block_.BlockSize != lock_area_position_) {
        throw EZEBException(storage_error::kDatabaseFormatInvalid);
    }
    ReadLockArea();
    next_object_id_position_ = lock_area_position_ + lock_area_.AreaSize;
    page0_position_ = next_object_id_position_ + kNextObjectIDSize;
    // An interrupted commit is rolled back before any page is read and before
    // the page counts of its header are trusted. The header lock keeps every
    // commit of other connections out meanwhile.
    bool interrupted = false;
    std::int64_t held = 0;
    WaitForHeaderLock(20230);
    {
        auto unlock_header = rtl::OnFailure([this] { UnlockHeader(); });
        ReadHeader();
        ResolveJournal(interrupted, true);
        held = CheckPageCounts();
        unlock_header.Dismiss();
        UnlockHeader();
    }
    // Commits without flushing that a sync had not yet brought to the disk
    // when the system stopped (a power loss, a crash of the system) may
    // have reached it in part: pages torn, or new beside old ones. Whether
    // any did cannot be seen from a page, so such a file takes the repair
    // road, which keeps every row it can read. In the run they were made in
    // the system's cache holds them all (a program that died lost none); and
    // a connection that has the file open meanwhile, of another machine
    // sharing it, may be making them now.
    const bool unflushed_lost = header_.UnflushedRun != 0 && !opened_elsewhere &&
                                (system_run_ == 0 || header_.UnflushedRun != system_run_);
    repair_needed = interrupted || header_.WriteState != kWriteStateConsistent ||
                    header_.Version < kLowestCurrentVersion || unflushed_lost;
    page_count_ = header_.PageCount;
    shared_read_counter_ = header_.ChangeCounter;
    ++shared_read_epoch_;
    SetMultiUser(multi_user);
    // The size found may be a growth of a program that died before a sync
    // took it to the disk: the first growth here syncs it first.
    growth_unsynced_ = true;
    growth_sync_count_ = file_.SyncCount();
    CreateFreeSpaceManager();
    if (header_.PageCount > held && file_.AccessMode() == kFileAccessReadWrite) BringWhole();
    LimitTransactionMemory();
}

void TZEBDiskPageManager::LimitTransactionMemory() {
    // An encrypted database never writes its pages in the clear into a
    // temporary file: its transactions keep their pages in memory.
    SetSessionPageLimit(IsEncrypted() ? -1 : kTransactionMemory / GetPageSize());
}

// The page size and extent size are checked against what the engine itself
// creates before anything is sized from them.
void TZEBDiskPageManager::CheckGeometry() const {
    if (header_.PageSize < kMinPageSize || header_.ExtentSize < 1 ||
        header_.ExtentSize > kMaxExtentSize) {
        throw EZEBException(storage_error::kDatabaseFormatInvalid);
    }
}

// PageCount bounds the checks of every page number read from the file
// (internal files, BLOB page lists): a negative count is damage, as is a
// LastUsedPage outside the counted pages.
//
// A count beyond the end of the file is what a power loss leaves when a
// growth's header reached the disk and the file's new size did not: the
// header is written as the file grows, outside any commit, and the two reach
// the disk in whatever order the system likes until a sync. The pages
// missing that way were never part of a commit on the disk (a flushed commit
// syncs the file, its size with it, before the header that completes it):
// they read as zeros. Only one
// growth can be missing so: a growth syncs the size of the one before it
// when no sync has done so since (AddPages), and the first growth of a span
// syncs its new map pages with the size that holds them. So the file it
// counts pages of holds at least the pages the growth started from, and the
// two map pages page 0 and 1 where the page size puts them. A count beyond
// what one growth from the pages the file holds can add (a page count or a
// page size that is not the file's) is damage.
std::int64_t TZEBDiskPageManager::CheckPageCounts() {
    if (header_.PageCount < 0 || header_.LastUsedPage < -1 ||
        header_.LastUsedPage >= header_.PageCount) {
        throw EZEBException(storage_error::kDatabaseFormatInvalid);
    }
    const std::int64_t held = PagesHeld();
    if (header_.PageCount > held && !LostItsGrowth(held)) {
        throw EZEBException(storage_error::kDatabaseFormatInvalid);
    }
    return held;
}

std::int64_t TZEBDiskPageManager::PagesHeld() {
    const std::int64_t size = file_.GetSize();
    return size > page0_position_ ? (size - page0_position_) / GetPageSize() : 0;
}

std::int64_t TZEBDiskPageManager::MostPagesOneGrowthAdds(std::int64_t from) const {
    // A growth adds a tenth of the pages, at least an extent (six pages to
    // an empty file, three to reach a last used page past map pages), and up
    // to two more so that the file does not end on a map page.
    return std::max<std::int64_t>({from / 10, header_.ExtentSize, 6}) + 2;
}

bool TZEBDiskPageManager::LostItsGrowth(std::int64_t held) {
    if (held < 2 || header_.PageCount - held > MostPagesOneGrowthAdds(held)) return false;
    // Page 0 is the first PFS page, page 1 the first EAM page, whatever the
    // geometry; map pages are never encrypted.
    const std::pair<std::int32_t, TZEBPageType> maps[] = {{0, TZEBPageType::PFS},
                                                          {1, TZEBPageType::EAM}};
    for (const auto& [page_no, type] : maps) {
        std::uint8_t bytes[2] = {};
        if (!file_.ReadBuffer(bytes, GetPageOffset(page_no) + page_header::kPageType,
                              sizeof bytes) ||
            LoadU16(bytes) != static_cast<std::uint16_t>(type)) {
            return false;
        }
    }
    return true;
}

// A file whose growth a power loss cut short is made whole before anything
// is written to it: the pages the next transactions take below the page
// count would otherwise grow the file only up to the last of them, and the
// opening after that would find the count beyond the end with nothing to
// tell a lost growth from damage. Map pages of spans the lost growth began
// are written first and synced before the size that holds them, so that no
// file ever counts a map page it holds as zeros.
void TZEBDiskPageManager::BringWhole() {
    WaitForHeaderLock(20230);
    auto unlock_header = rtl::OnExit([this] { UnlockHeader(); });
    ReadHeaderLocked();
    // Another connection may have done it meanwhile.
    const std::int64_t held = CheckPageCounts();
    if (header_.PageCount <= held) return;
    if (free_space_->WriteMissingMaps(static_cast<std::int32_t>(held))) file_.FlushFileBuffers();
    file_.SetSize(page0_position_ + static_cast<std::int64_t>(header_.PageCount) * GetPageSize());
    file_.FlushFileBuffers();
}

void TZEBDiskPageManager::CloseDatabaseFile() {
    if (free_space_ && file_.IsOpen()) {
        try {
            WritePendingAllocations();
        } catch (...) {
            // Only pages no commit wrote have marks still in memory: the
            // file without them lacks nothing it refers to.
        }
        try {
            ClearUnflushedMark();
        } catch (...) {
            // The mark stays: the file is checked once more than needed.
        }
    }
    free_space_.reset();
    journal_.reset();
    DropKeptJournal();
    commit_touched_ = false;
    header_lock_count_ = 0;
    header_byte_locked_ = false;
    header_bytes_current_ = false;
    committed_header_known_ = false;
    own_header_known_ = false;
    identity_page_known_ = false;
    written_pages_.Clear();
    if (!file_.IsOpen()) return;
    if (header_.EncryptedFlag != 0) ClearEncryptionKeyCache();
    file_.CloseFile();
}

void TZEBDiskPageManager::ReadHeader() {
    if (!file_.IsOpen()) throw EZEBException(storage_error::kDatabaseFileNotOpen);
    header_bytes_current_ = false;
    std::uint8_t bytes[kFileHeaderSize] = {};
    file_.ReadBufferStrict(bytes, 10464, header_position_, sizeof bytes);
    header_ = TZEBDatabaseFileHeader::Load(bytes);
    if (header_lock_count_ > 0) {
        std::memcpy(header_bytes_, bytes, sizeof bytes);
        header_bytes_current_ = true;
        header_bytes_generation_ = file_.HandleGeneration();
    }
}

void TZEBDiskPageManager::WriteHeader() {
    if (!file_.IsOpen()) throw EZEBException(storage_error::kHeaderWrittenNotOpen);
    Preserve(kJournalHeaderPage);
    std::uint8_t bytes[kFileHeaderSize];
    header_.Store(bytes);
    // Written over a header of this manager's own under the lock (the page
    // counts an allocation leaves before a commit), the new one is its own
    // as well: nobody wrote between the two.
    const bool own_before = HeaderIsOwn();
    own_header_known_ = false;
    header_bytes_current_ = false;
    file_.WriteBuffer(bytes, 10462, header_position_, sizeof bytes);
    if (header_lock_count_ > 0) {
        std::memcpy(header_bytes_, bytes, sizeof bytes);
        header_bytes_current_ = true;
        header_bytes_generation_ = file_.HandleGeneration();
        if (own_before) {
            std::memcpy(own_header_, bytes, sizeof bytes);
            own_header_known_ = true;
        }
    }
}

void TZEBDiskPageManager::ReadEncryptionBlock() {
    if (!file_.IsOpen()) throw EZEBException(storage_error::kEncryptionBlockReadNotOpen);
    std::uint8_t bytes[kEncryptionBlockSize] = {};
    file_.ReadBufferStrict(bytes, 30439, encryption_block_position_, sizeof bytes);
    encryption_block_ = TZEBEncryptionBlock::Load(bytes);
}

void TZEBDiskPageManager::WriteEncryptionBlock() {
    if (!file_.IsOpen()) throw EZEBException(storage_error::kEncryptionBlockWrittenNotOpen);
    std::uint8_t bytes[kEncryptionBlockSize];
    encryption_block_.Store(bytes);
    file_.WriteBuffer(bytes, 30438, encryption_block_position_, sizeof bytes);
}

void TZEBDiskPageManager::ReadLockArea() {
    if (!file_.IsOpen()) throw EZEBException(storage_error::kLockAreaReadNotOpen);
    std::uint8_t bytes[2] = {};
    file_.ReadBufferStrict(bytes, 30442, lock_area_position_, sizeof bytes);
    lock_area_.AreaSize = LoadU16(bytes);
}

void TZEBDiskPageManager::WriteLockArea() {
    if (!file_.IsOpen()) throw EZEBException(storage_error::kLockAreaWrittenNotOpen);
    std::uint8_t bytes[kLockAreaSize];
    lock_area_.Store(bytes);
    file_.WriteBuffer(bytes, 30444, lock_area_position_, sizeof bytes);
}

std::int64_t TZEBDiskPageManager::GetPageOffset(std::int32_t page_no) const {
    if (page_no < 0) throw EZEBException(storage_error::kPageNumberInvalid, {page_no});
    return page0_position_ + static_cast<std::int64_t>(page_no) * GetPageSize();
}

void TZEBDiskPageManager::CheckPageRange(std::int32_t count, std::int32_t offset,
                                         std::int32_t error_code) const {
    const std::int64_t end = static_cast<std::int64_t>(offset) + count;
    if (offset < 0 || count < 0 || end > GetPageSize()) {
        throw EZEBException(error_code, "Error - invalid page offset = %d, page size = %d",
                            {end, GetPageSize()});
    }
}

void TZEBDiskPageManager::ReadPageBytes(void* buffer, std::int32_t page_no, std::int32_t count,
                                        std::int32_t offset) {
    CheckPageRange(count, offset, 10476);
    file_.ReadBufferStrict(buffer, 10474, GetPageOffset(page_no) + offset,
                           static_cast<std::size_t>(count));
}

void TZEBDiskPageManager::WritePageBytes(const void* buffer, std::int32_t page_no,
                                         std::int32_t count, std::int32_t offset) {
    CheckPageRange(count, offset, 10477);
    // A record lock's id, written straight into the file: none after a
    // failed undo, whose journal holds the page as it was before.
    RefuseWhenBroken();
    Preserve(page_no);
    file_.WriteBuffer(buffer, 10475, GetPageOffset(page_no) + offset,
                      static_cast<std::size_t>(count));
}

std::int32_t TZEBDiskPageManager::ReadPageWriteCounter(std::int32_t page_no) {
    try {
        std::uint8_t bytes[4] = {};
        file_.ReadBufferStrict(bytes, 20197, GetPageOffset(page_no) + page_header::kWriteCounter,
                               sizeof bytes);
        return LoadI32(bytes);
    } catch (const EZEBException&) {
        return kFreedPageWriteCounter;
    }
}

void TZEBDiskPageManager::WritePageWriteCounter(std::int32_t page_no, std::int32_t value) {
    Preserve(page_no);
    std::uint8_t bytes[4];
    StoreI32(bytes, value);
    file_.WriteBuffer(bytes, 20198, GetPageOffset(page_no) + page_header::kWriteCounter,
                      sizeof bytes);
}

bool TZEBDiskPageManager::LockTables() {
    return file_.LockByte(1, lock_area_position_ + kTablesLockOffset);
}

bool TZEBDiskPageManager::UnlockTables() {
    return file_.UnlockByte(1, lock_area_position_ + kTablesLockOffset);
}

bool TZEBDiskPageManager::OwnsFile() const {
    return exclusive_ && file_.IsOpen() && file_.ShareMode() == kFileShareExclusive &&
           file_.AccessMode() == kFileAccessReadWrite && !file_.IsConnectionLost();
}

// The header byte keeps other connections out of a commit or an allocation.
// A file opened exclusively has none: its share lock refuses every other
// open, so the byte is only counted, and an append does not pay two lock
// calls for every page it takes.
bool TZEBDiskPageManager::LockHeader() {
    if (header_lock_count_ == 0) {
        header_byte_locked_ = !OwnsFile();
        if (header_byte_locked_ && !file_.LockByte(1, lock_area_position_ + kHeaderLockOffset)) {
            header_byte_locked_ = false;
            return false;
        }
    }
    ++header_lock_count_;
    return true;
}

bool TZEBDiskPageManager::UnlockHeader() {
    if (header_lock_count_ <= 0) return false;
    if (--header_lock_count_ > 0) return true;
    // Other connections may write the header from now on; a file this
    // manager owns has none, and its header stays the one last read or
    // written.
    if (!OwnsFile()) header_bytes_current_ = false;
    if (!std::exchange(header_byte_locked_, false)) return true;
    return file_.UnlockByte(1, lock_area_position_ + kHeaderLockOffset);
}

bool TZEBDiskPageManager::LockNextObjectID() {
    return file_.LockByte(1, next_object_id_position_);
}

bool TZEBDiskPageManager::UnlockNextObjectID() {
    return file_.UnlockByte(1, next_object_id_position_);
}

bool TZEBDiskPageManager::LockPageByte(std::int32_t page_no, std::int32_t offset) {
    return file_.LockByte(1, GetPageOffset(page_no) + offset);
}

bool TZEBDiskPageManager::UnlockPageByte(std::int32_t page_no, std::int32_t offset) {
    return file_.UnlockByte(1, GetPageOffset(page_no) + offset);
}

bool TZEBDiskPageManager::LockPageRegion(std::int32_t page_no, std::int32_t offset,
                                         std::int32_t count) {
    return file_.LockByte(count, GetPageOffset(page_no) + offset);
}

bool TZEBDiskPageManager::UnlockPageRegion(std::int32_t page_no, std::int32_t offset,
                                           std::int32_t count) {
    return file_.UnlockByte(count, GetPageOffset(page_no) + offset);
}

bool TZEBDiskPageManager::IsPageByteLocked(std::int32_t page_no, std::int32_t offset) {
    return file_.IsByteLocked(GetPageOffset(page_no) + offset);
}

bool TZEBDiskPageManager::IsPageRegionLocked(std::int32_t page_no, std::int32_t offset,
                                             std::int32_t count) {
    return file_.IsRegionLocked(count, GetPageOffset(page_no) + offset);
}

void TZEBDiskPageManager::WaitForHeaderLock(std::int32_t error_code) {
    // Taken at once (always on a file this manager owns): no wait to set up.
    if (LockHeader()) return;
    if (!RetryBooleanMethod(kLockRetryTries, kLockRetryDelay, Environment().GetSleeper(),
                            [this] { return LockHeader(); })) {
        throw EZEBException(error_code, "Database is locked");
    }
}

std::uint64_t TZEBDiskPageManager::BeginSharedRead() {
    WaitForHeaderLock(20236);
    auto unlock_header = rtl::OnFailure([this] { UnlockHeader(); });
    if (header_lock_count_ == 1) {
        // A WriteState 1 found under the lock is a writer that died in its
        // commit: rolled back here, as any connection with a writable handle
        // does, before a page of it is read.
        ReadHeaderLocked();
        if (header_.ChangeCounter != shared_read_counter_ || header_.PageCount != page_count_) {
            (void)CheckPageCounts();
            DropSharedCache();
            page_count_ = header_.PageCount;
            shared_read_counter_ = header_.ChangeCounter;
            ++shared_read_epoch_;
        }
    }
    unlock_header.Dismiss();
    return shared_read_epoch_;
}

void TZEBDiskPageManager::EndSharedRead() noexcept {
    (void)UnlockHeader();
}

void TZEBDiskPageManager::AddPages(std::int32_t n) {
    if (n <= 0) return;
    const std::int64_t count = static_cast<std::int64_t>(header_.PageCount) + n;
    if (count > std::numeric_limits<std::int32_t>::max()) {
        throw EZEBException(storage_error::kPageNotAddressable, {count, header_.PageCount});
    }
    // A power loss may keep the header that counts a growth and lose the
    // file's new size: the opening takes that for a lost growth only while
    // one growth at most is missing. The size of the last one reaches the
    // disk before another begins, unless a sync took it there since; on a
    // file several connections grow, each growth's before its header counts
    // it.
    if (growth_syncs_ && growth_unsynced_ && file_.SyncCount() == growth_sync_count_)
        file_.FlushFileBuffers();
    // Sized from the page count, so a file cut short by a crash grows back
    // to whole pages.
    file_.SetSize(page0_position_ + count * GetPageSize());
    header_.PageCount = static_cast<std::int32_t>(count);
    page_count_ = header_.PageCount;
    growth_unsynced_ = true;
    growth_sync_count_ = file_.SyncCount();
    if (IsMultiUser()) SyncNewMaps();
}

void TZEBDiskPageManager::SyncNewMaps() {
    if (!growth_syncs_) return;
    file_.FlushFileBuffers();
    growth_unsynced_ = false;
}

void TZEBDiskPageManager::RemovePages(std::int32_t n) {
    if (n <= 0 || n > header_.PageCount) return;
    const std::int32_t count = header_.PageCount - n;
    if (journal_ && free_space_) {
        // Free pages of the cut need no copy, but map pages among them do:
        // an undone commit needs its whole maps back.
        const std::int32_t pfs = free_space_->PfsSpan();
        const std::int32_t eam = free_space_->EamSpan();
        for (std::int64_t k = count / pfs; k * pfs < header_.PageCount; ++k) {
            if (k * pfs >= count) Preserve(static_cast<std::int32_t>(k * pfs));
        }
        for (std::int64_t k = count / eam; k * eam < header_.PageCount; ++k) {
            const std::int32_t page = free_space_->EamPageNo(static_cast<std::int32_t>(k));
            if (page >= count && page < header_.PageCount) Preserve(page);
        }
    }
    // Pages of the cut that come back with a growth come back empty.
    written_pages_.Clear();
    // The header first: a crash between the two leaves a file longer than
    // its page count, which the next growth takes in, never one shorter.
    const std::int32_t old_count = header_.PageCount;
    header_.PageCount = count;
    page_count_ = count;
    {
        auto restore = rtl::OnFailure([this, old_count] {
            header_.PageCount = old_count;
            page_count_ = old_count;
        });
        WriteHeader();
    }
    file_.SetSize(page0_position_ + static_cast<std::int64_t>(count) * GetPageSize());
}

void TZEBDiskPageManager::TruncateUnusedPages() {
    if (!free_space_) throw EZEBException(storage_error::kDatabaseFileNotOpen);
    RefuseWhenBroken();
    free_space_->TruncateUnusedPages();
}

void TZEBDiskPageManager::InitNextObjectID() {
    if (!RetryBooleanMethod(kLockRetryTries, kLockRetryDelay, Environment().GetSleeper(),
                            [this] { return LockNextObjectID(); })) {
        return;
    }
    auto unlock = rtl::OnFailure([this] { UnlockNextObjectID(); });
    if (file_.AccessMode() == kFileAccessReadWrite) {
        std::uint8_t zero[kNextObjectIDSize] = {};
        file_.WriteBuffer(zero, 30406, next_object_id_position_, sizeof zero);
    }
    unlock.Dismiss();
    UnlockNextObjectID();
}

std::int32_t TZEBDiskPageManager::GetNextObjectID() {
    if (!file_.IsOpen()) throw EZEBException(storage_error::kObjectIdReadNotOpen);
    // Ids are taken only for new tables, indexes and constraints, changes
    // refused after a failed undo; the counter is not written then either.
    RefuseWhenBroken();
    if (!RetryBooleanMethod(kLockRetryTries, kLockRetryDelay, Environment().GetSleeper(),
                            [this] { return LockNextObjectID(); })) {
        throw EZEBException(storage_error::kObjectIdAreaLocked);
    }
    auto unlock = rtl::OnFailure([this] { UnlockNextObjectID(); });
    std::uint8_t bytes[kNextObjectIDSize] = {};
    file_.ReadBufferStrict(bytes, 30400, next_object_id_position_, sizeof bytes);
    std::uint32_t result = LoadU32(bytes) + 1;
    if (file_.AccessMode() == kFileAccessReadWrite && !reads_shared_file_) {
        StoreU32(bytes, result);
        file_.WriteBuffer(bytes, 30404, next_object_id_position_, sizeof bytes);
    } else {
        result += SecureBelow(10000);
    }
    unlock.Dismiss();
    UnlockNextObjectID();
    return static_cast<std::int32_t>(result);
}

// ---- Page manager operations -------------------------------------------------

bool TZEBDiskPageManager::IsMapPage(std::int32_t page_no) const {
    return free_space_ && free_space_->IsMapPage(page_no);
}

void TZEBDiskPageManager::CheckNotMapPage(std::int32_t page_no) const {
    if (free_space_) free_space_->CheckNotMapPage(page_no);
}

std::int32_t TZEBDiskPageManager::GetPageCount() {
    // Another connection holds the header lock for the length of its commit.
    WaitForHeaderLock(20236);
    auto unlock_header = rtl::OnFailure([this] { UnlockHeader(); });
    ReadHeaderLocked();
    unlock_header.Dismiss();
    UnlockHeader();
    page_count_ = header_.PageCount;
    return header_.PageCount;
}

std::int32_t TZEBDiskPageManager::PagesWorthCaching() {
    // A file other programs may change keeps the limit taken at creation:
    // its cached pages are good only until another program commits, so a
    // larger cache would mostly hold pages to be checked and read again.
    return IsMultiUser() ? 0 : page_count_;
}

bool TZEBDiskPageManager::IsCachedPageValid(std::int32_t session, TZEBPage& page) {
    if (!IsMultiUser()) return true;
    std::int32_t value = 0;
    std::int32_t table = 0;
    if (!table_pages_cache_.GetCurrentTableState(session, value, table)) return false;
    // Change values are counted per table: a page stamped while it belonged
    // to a table since dropped says nothing of the table reading it now,
    // even where their counts happen to agree.
    std::int32_t stamp = 0;
    std::int32_t stamped_table = 0;
    return page.GetSessionStamp(session, stamp, stamped_table) && stamp == value &&
           stamped_table == table;
}

void TZEBDiskPageManager::UpdatePageCache(std::int32_t session, TZEBPage& page) {
    if (!IsMultiUser()) return;
    std::int32_t value = 0;
    std::int32_t table = 0;
    if (table_pages_cache_.GetCurrentTableState(session, value, table)) {
        page.SetSessionStamp(session, value, table);
    }
}

void TZEBDiskPageManager::AllocatePage(TZEBPage& page) {
    if (!free_space_) throw EZEBException(storage_error::kDatabaseFileNotOpen);
    RefuseWhenBroken();
    RefuseWhenReadingShared();
    page.SetPageNo(free_space_->AllocatePage());
    GiveReadBuffer(page);
    page.ClearBuffer();
}

void TZEBDiskPageManager::FreePage(std::int32_t page_no) {
    if (!free_space_) throw EZEBException(storage_error::kDatabaseFileNotOpen);
    // A file waiting for its failed commit to be undone is not written; a
    // page a rolled-back session had taken stays taken until a compaction.
    if (refuse_changes_) return;
    RefuseWhenReadingShared();
    free_space_->CheckNotMapPage(page_no);
    WaitForHeaderLock(20232);
    auto unlock_header = rtl::OnFailure([this] { UnlockHeader(); });
    ReadHeaderLocked();
    // Checked before the counter is written: a write past the end would
    // grow the file.
    if (page_no < 0 || page_no >= header_.PageCount) {
        throw EZEBException(storage_error::kPageNotAddressable, {page_no, header_.PageCount});
    }
    WritePageWriteCounter(page_no, kFreedPageWriteCounter);
    free_space_->FreePage(page_no);
    unlock_header.Dismiss();
    UnlockHeader();
}

void TZEBDiskPageManager::FreePages(const std::vector<std::int32_t>& pages, std::size_t& freed) {
    if (pages.size() - freed < 2) {
        TZEBPageManager::FreePages(pages, freed);
        return;
    }
    if (!free_space_) throw EZEBException(storage_error::kDatabaseFileNotOpen);
    if (refuse_changes_) {
        freed = pages.size();
        return;
    }
    RefuseWhenReadingShared();
    const std::vector<std::int32_t> batch(pages.begin() + static_cast<std::ptrdiff_t>(freed),
                                          pages.end());
    for (const std::int32_t page_no : batch) free_space_->CheckNotMapPage(page_no);
    // A commit holds the header lock and read the header when it took it.
    const bool header_current = header_lock_count_ > 0;
    WaitForHeaderLock(20232);
    auto unlock_header = rtl::OnFailure([this] { UnlockHeader(); });
    if (!header_current) ReadHeaderLocked();
    // Checked before any counter is written: a write past the end would
    // grow the file.
    for (const std::int32_t page_no : batch) {
        if (page_no < 0 || page_no >= header_.PageCount) {
            throw EZEBException(storage_error::kPageNotAddressable, {page_no, header_.PageCount});
        }
    }
    for (const std::int32_t page_no : batch) WritePageWriteCounter(page_no, kFreedPageWriteCounter);
    free_space_->FreePages(batch);
    freed = pages.size();
    unlock_header.Dismiss();
    UnlockHeader();
}

bool TZEBDiskPageManager::ReadPage(TZEBPage& page) {
    const bool fresh = page.GetBuffer() == nullptr;
    if (fresh) GiveReadBuffer(page);
    const std::int32_t page_no = page.GetPageNo();
    if (!file_.ReadBuffer(page.GetBuffer(), GetPageOffset(page_no),
                          static_cast<std::size_t>(GetPageSize()))) {
        // A failed read may have left anything in a buffer nobody cleared.
        if (fresh) {
            std::memset(page.GetBuffer(), 0, static_cast<std::size_t>(GetPageSize()));
            page.InitHeader();
        }
        page.SetWriteCounter(kFreedPageWriteCounter);
        return false;
    }
    if (IsEncrypted() && !IsMapPage(page_no)) {
        const auto algorithm = static_cast<TZEBEncryptionAlgorithm>(page.GetAlgorithm());
        const bool decrypted = DecryptBufferByAlgorithm(algorithm, page.GetData(),
                                                        page.GetDataSize(), password_.Password);
        if (!decrypted || CRC32(0, page.GetData(), page.GetDataSize()) != page.GetDataCRC()) {
            // Nothing of the damaged page may be taken for its contents later.
            std::memset(page.GetData(), 0, static_cast<std::size_t>(page.GetDataSize()));
            page.SetWriteCounter(kFreedPageWriteCounter);
            page.read_from_file = false;
            // A failed commit whose undo failed as well may have left the page
            // half written: the error is that commit's, which the next
            // opening rolls back, not damage of the file.
            RefuseWhenBroken();
            EZEBException error(storage_error::kPageChecksumFailed, {page_no});
            error.SetFile(file_.FileName());
            throw error;
        }
    }
    page.read_from_file = true;
    return true;
}

// A process killed in the middle of a write leaves the part of it that the
// system had copied, and the system copies one memory page (4 KiB or a
// multiple) at a time, so a kill can cut a database page where the file
// crosses such a boundary. Cut after its first part, a record page would
// show its new used-slot bitmap over the old contents of the slots behind
// it: slots marked used that hold no record, which a repair copied as rows.
// A plain record page is therefore written in two writes that a kill cannot
// cut: the part behind the first boundary first, then the part before it,
// which holds the page header and the bitmap. A kill between them leaves the
// old header and bitmap, under which the new bytes behind them stay unused.
// Other pages gain nothing from the order and keep their single write.
void TZEBDiskPageManager::WritePageBuffer(const TZEBPage& page, std::int64_t offset,
                                          bool encrypted) {
    constexpr std::int64_t kMemoryPage = 4096;
    const std::int64_t size = GetPageSize();
    const std::int64_t head = kMemoryPage - offset % kMemoryPage;
    const bool record_page =
        page.GetPageType() == static_cast<std::uint16_t>(TZEBPageType::TableRecord);
    if (!record_page || encrypted || head >= size) {
        file_.WriteBuffer(page.GetBuffer(), 10469, offset, static_cast<std::size_t>(size));
        return;
    }
    file_.WriteBuffer(page.GetBuffer() + head, 10469, offset + head,
                      static_cast<std::size_t>(size - head));
    file_.WriteBuffer(page.GetBuffer(), 10469, offset, static_cast<std::size_t>(head));
}

// A commit writes its pages in ascending order, so neighbours come one after
// the other. Written one by one, each record page takes two writes. A run of
// neighbours is cut instead where the header part of each record page ends,
// and the pieces are written from the last to the first: a piece holds the
// rest of one page and the header part of the next, whose rest went in the
// piece written before it. Each header part still reaches the file only
// after the rest of its page, and n record pages take n + 1 writes.
// Only where no other connection reads pages while they are written (a
// file this connection owns, or opened single-user); a file shared by
// multi-user connections keeps its writes as they were.
void TZEBDiskPageManager::BeginPageWrites() {
    run_count_ = 0;
    run_cuts_.clear();
    run_sources_.clear();
    holding_pages_ = OwnsFile() || (!IsMultiUser() && file_.AccessMode() == kFileAccessReadWrite &&
                                    !file_.IsConnectionLost());
}

void TZEBDiskPageManager::EndPageWrites(bool completed) {
    holding_pages_ = false;
    if (completed) {
        WritePageRun();
    } else {
        run_count_ = 0;
        run_cuts_.clear();
        run_sources_.clear();
    }
}

void TZEBDiskPageManager::HoldPage(const TZEBPage& page, std::int64_t offset) {
    constexpr std::int64_t kMemoryPage = 4096;
    const std::int64_t size = GetPageSize();
    const std::int32_t page_no = page.GetPageNo();
    if (run_count_ > 0 &&
        (page_no != run_first_ + run_count_ || (run_count_ + 1) * size > kPageRunBytes)) {
        WritePageRun();
    }
    if (run_count_ == 0) run_first_ = page_no;
    if (page.list != nullptr) {
        // A page of the session's list keeps its buffer as it is until the
        // writes end: the run writes straight from it.
        run_sources_.push_back(page.GetBuffer());
    } else {
        // A page brought back from the spill file lends its buffer to the
        // next one: its bytes are kept here.
        const auto at = static_cast<std::size_t>(run_count_ * size);
        if (run_bytes_.size() < at + static_cast<std::size_t>(size)) {
            run_bytes_.resize(at + static_cast<std::size_t>(size));
        }
        std::memcpy(run_bytes_.data() + at, page.GetBuffer(), static_cast<std::size_t>(size));
        run_sources_.push_back(nullptr);
    }
    const std::int64_t head = kMemoryPage - offset % kMemoryPage;
    if (page.GetPageType() == static_cast<std::uint16_t>(TZEBPageType::TableRecord) &&
        head < size) {
        run_cuts_.push_back(offset + head);
    }
    ++run_count_;
}

void TZEBDiskPageManager::WritePageRun() {
    if (run_count_ == 0) return;
    const std::int64_t start = GetPageOffset(run_first_);
    const std::int64_t end = start + std::int64_t{run_count_} * GetPageSize();
    // Held pages are gone once tried: a failed write fails the commit, which
    // drops them.
    auto forget = rtl::OnExit([&] {
        run_count_ = 0;
        run_cuts_.clear();
        run_sources_.clear();
    });
    const std::int64_t size = GetPageSize();
    // The bytes of [from, to) of the run, in the pages' own buffers.
    const auto write = [&](std::int64_t from, std::int64_t to) {
        run_spans_.clear();
        auto k = static_cast<std::size_t>((from - start) / size);
        std::int64_t in = (from - start) - static_cast<std::int64_t>(k) * size;
        for (std::int64_t at = from; at < to; ++k, in = 0) {
            const std::int64_t n = std::min(size - in, to - at);
            const std::uint8_t* source =
                run_sources_[k] != nullptr ? run_sources_[k]
                                           : run_bytes_.data() + k * static_cast<std::size_t>(size);
            run_spans_.push_back({source + in, static_cast<std::size_t>(n)});
            at += n;
        }
        file_.WriteBuffers(run_spans_.data(), run_spans_.size(), 10469, from);
    };
    std::int64_t to = end;
    for (auto cut = run_cuts_.rbegin(); cut != run_cuts_.rend(); ++cut) {
        write(*cut, to);
        to = *cut;
    }
    write(start, to);
}

void TZEBDiskPageManager::WritePage(TZEBPage& page) {
    const std::int32_t page_no = page.GetPageNo();
    const std::int64_t offset = GetPageOffset(page_no);
    // What is kept of the page is replaced by its new bytes below, not
    // forgotten first.
    if (page_no == kIdentityPageNo) identity_page_known_ = false;
    if (journal_ && !journal_->Holds(page_no)) CopyBeforeWrite(page_no);
    page.SetWriteCounter(NextWriteCounter(page.GetWriteCounter()));
    const bool encrypt = IsEncrypted() && !IsMapPage(page_no) && page.may_encrypt;
    if (holding_pages_) {
        if (!encrypt) {
            HoldPage(page, offset);
            // The run writes these bytes; a write that fails fails the
            // commit, which drops every kept page.
            written_pages_.Keep(page_no, page.GetBuffer(), static_cast<std::size_t>(GetPageSize()));
            return;
        }
        // Written in place below, after the neighbours held before it.
        WritePageRun();
    }
    // Until its new bytes are kept, the file may hold the old or the new ones.
    written_pages_.Forget(page_no);
    if (encrypt) {
        page.SetAlgorithm(static_cast<std::uint8_t>(password_.Algorithm));
        page.SetDataCRC(CRC32(0, page.GetData(), page.GetDataSize()));
        if (!EncryptBufferByAlgorithm(password_.Algorithm, page.GetData(), page.GetDataSize(),
                                      password_.Password)) {
            throw EZEBException(storage_error::kPageNotEncrypted, {page_no});
        }
    }
    auto decrypt_back = rtl::OnFailure([&] {
        // The page in memory stays plain also when the write failed.
        if (encrypt) {
            DecryptBufferByAlgorithm(password_.Algorithm, page.GetData(), page.GetDataSize(),
                                     password_.Password);
        }
    });
    WritePageBuffer(page, offset, encrypt);
    written_pages_.Keep(page_no, page.GetBuffer(), static_cast<std::size_t>(GetPageSize()));
    decrypt_back.Dismiss();
    if (encrypt) {
        DecryptBufferByAlgorithm(static_cast<TZEBEncryptionAlgorithm>(page.GetAlgorithm()),
                                 page.GetData(), page.GetDataSize(), password_.Password);
    }
}

void TZEBDiskPageManager::RemovePage(std::int32_t session, std::int32_t page_no) {
    CheckNotMapPage(page_no);
    TZEBPageManager::RemovePage(session, page_no);
}

TZEBPage* TZEBDiskPageManager::GetPage(std::int32_t session, std::int32_t page_no,
                                       std::uint16_t page_type, bool refresh) {
    CheckNotMapPage(page_no);
    return TZEBPageManager::GetPage(session, page_no, page_type, refresh);
}

TZEBPage* TZEBDiskPageManager::PeekCleanPage(std::int32_t session, std::int32_t page_no) {
    CheckNotMapPage(page_no);
    return PeekSharedCopy(session, page_no);
}

void TZEBDiskPageManager::ApplyChanges(std::int32_t session) {
    if (before_apply_) before_apply_(session);
    if (!HasSessionChanges(session)) return;
    RefuseWhenBroken();
    RefuseWhenReadingShared();
    // A caller's mistake is refused before WriteState 1 reaches the file, so
    // it does not leave the database flagged for repair. The count of the
    // session's pages in use spares a walk of the whole cache at each commit.
    if (UsesSharedPages(session)) throw EZEBException(storage_error::kSessionPagesNotReleased);
    if (const TZEBSortedPageList* pages = SessionPages(session)) {
        for (std::int32_t i = 0; i < pages->Count(); ++i) {
            if (!pages->PageAt(i)->modified) throw EZEBException(storage_error::kApplyPageInvalid);
            if (pages->PageAt(i)->use_count > 0) {
                throw EZEBException(storage_error::kApplyPageInUse);
            }
        }
    }
    WaitForHeaderLock(20213);
    auto unlock_header = rtl::OnExit([this] { UnlockHeader(); });
    // The maps mark the session's new pages before any of them is written.
    try {
        WritePendingAllocations();
    } catch (...) {
        // Nothing of the commit reached the file, but the transaction ends
        // here as at any failed commit.
        EndFailedCommit(session);
        throw;
    }
    std::int32_t counter_before = 0;
    std::uint32_t salt_before = 0;
    std::uint32_t mark_before = 0;
    bool cleared = false;
    bool marking = false;
    bool header_changed = false;
    try {
        ReadHeaderLocked();
        if (std::binary_search(failed_sessions_.begin(), failed_sessions_.end(), session)) {
            throw EZEBException(storage_error::kCommitAfterOtherRolledBack);
        }
        const std::uint8_t state_before = header_.WriteState;
        counter_before = header_.ChangeCounter;
        salt_before = header_.FileSalt;
        mark_before = header_.UnflushedRun;
        // The first commit of each opening names the file anew, so that a
        // copy of it made meanwhile, written on by itself, names another
        // file in its journals. The journal names the new salt, which the
        // WriteState 1 header brings.
        const bool renamed = !salt_drawn_;
        commit_salt_ = renamed ? NewFileSalt(header_.FileSalt) : 0;
        // A commit without flushing marks the file before any of its pages
        // (or the allocations before it) may reach the disk, unless a mark
        // stands already. A file being created is nobody's database yet, and
        // a private copy is synced whole before anybody opens it: neither
        // needs one.
        marking = !flush_on_commit_ && growth_syncs_ && !creating_ && header_.UnflushedRun == 0;
        commit_mark_ = marking ? RunTag() : 0;
        ChangeHeaderForCommit();
        header_changed = true;
        BeginJournal(session);
        commit_touched_ = true;
        header_.WriteState = kWriteStateWriting;
        WriteHeader();
        // The WriteState 1 header reaches the disk before any page does, so a
        // power loss that kept some pages always leaves the file flagged.
        // A file this manager owns spares that sync: its journal, on the disk
        // already, is taken back at the next opening whatever the header
        // shows (kJournalTakenBackAtOpening), and nobody else reads the file
        // before then; unless the header names the file anew, which the
        // journal has to find there. A mark of unflushed commits reaches the
        // disk before their pages, with everything written before it.
        const bool takes_back = (journal_->Flags() & kJournalTakenBackAtOpening) != 0;
        if ((flush_on_commit_ && (!takes_back || renamed)) || marking) file_.FlushFileBuffers();
        TZEBPageManager::ApplyChanges(session);
        // And every page before the WriteState 2 header.
        if (flush_on_commit_) file_.FlushFileBuffers();
        header_.ChangeCounter = header_.ChangeCounter == std::numeric_limits<std::int32_t>::max()
                                    ? 0
                                    : header_.ChangeCounter + 1;
        // A file that was flagged before this commit stays flagged: the
        // commit cannot vouch for what it did not write.
        header_.WriteState = state_before;
        // Everything written before, unflushed commits of any connection
        // included, is on the disk now.
        cleared = flush_on_commit_ && MayClearUnflushedMark();
        if (cleared) header_.UnflushedRun = 0;
        WriteHeader();
        // The journal may only go once the commit is on the disk.
        if (flush_on_commit_) file_.FlushFileBuffers();
    } catch (...) {
        committed_header_known_ = false;
        own_header_known_ = false;
        written_pages_.Clear();
        if (header_changed && !commit_touched_) {
            // Nothing was written: the header in memory is the file's again.
            header_.FileSalt = salt_before;
            header_.UnflushedRun = mark_before;
        }
        UndoCommit();
        // Pages the commit wrote may have joined the shared cache as written;
        // the file holds the old ones again (or will, after the next opening).
        DropSharedCache();
        EndFailedCommit(session);
        throw;
    }
    commit_touched_ = false;
    salt_drawn_ = true;
    if (marking) marked_here_ = true;
    if (cleared) marked_here_ = false;
    committed_header_known_ = header_bytes_current_;
    if (committed_header_known_)
        std::memcpy(committed_header_, header_bytes_, sizeof committed_header_);
    own_header_known_ = committed_header_known_;
    if (own_header_known_) std::memcpy(own_header_, header_bytes_, sizeof own_header_);
    // Page 2 is as it was unless the commit wrote it (which forgot it).
    if (identity_page_known_ && identity_page_counter_ == counter_before)
        identity_page_counter_ = header_.ChangeCounter;
    std::unique_ptr<TZEBRollbackJournal> journal = std::move(journal_);
    // A journal that stays is stale: the header names a newer ChangeCounter,
    // so no opening and no commit ever rolls it back; the next commit of
    // this manager writes its own over it. A large one goes, so that one big
    // commit does not leave its size behind.
    if (KeepsJournal() && journal->WrittenBytes() <= kKeptJournalBytes && journal->Keep()) {
        kept_journal_ = std::move(journal);
        return;
    }
    (void)journal->Remove();
}

bool TZEBDiskPageManager::KeepsJournal() const {
    return !IsMultiUser() && file_.AccessMode() == kFileAccessReadWrite;
}

void TZEBDiskPageManager::DropKeptJournal() noexcept {
    if (!kept_journal_) return;
    // It is stale: whether the name goes or not, nobody rolls it back.
    (void)kept_journal_->Remove();
    kept_journal_.reset();
}

void TZEBDiskPageManager::EndFailedCommit(std::int32_t session) noexcept {
    // The transaction is over: its pages and the pages it added go.
    try {
        DiscardSessionPages(session);
    } catch (...) {
        // The error of the commit is the one the caller sees.
    }
    // Pages it added that could not be given back (the file keeps failing)
    // would let a later commit of the session report a success for changes
    // that are gone: the file is opened again before the next change.
    if (HasSessionChanges(session)) refuse_changes_ = true;
}

// ---- Rollback journal ---------------------------------------------------------------------------

TZEBJournalGeometry TZEBDiskPageManager::JournalGeometry() const {
    return {header_position_, page0_position_, GetPageSize()};
}

namespace {
constexpr std::int32_t kIdentityPage = 2;
}  // namespace

std::uint32_t TZEBDiskPageManager::DatabaseIdentity(const std::uint8_t* page2,
                                                    bool with_unflushed_run) const {
    std::uint8_t input[sizeof identity_input_];
    std::uint8_t* header = input;
    std::uint8_t* block = input + kFileHeaderSize;
    header_.Store(header);
    // PageCount, LastUsedPage, ChangeCounter and WriteState change with
    // commits, and so does the mark of unflushed ones.
    std::memset(header + 30, 0, 13);
    if (!with_unflushed_run) std::memset(header + kUnflushedRunOffset, 0, 4);
    encryption_block_.Store(block);
    std::memcpy(block + kEncryptionBlockSize, page2, page_header::kSize);
    if (identity_sum_known_ && std::memcmp(input, identity_input_, sizeof input) == 0)
        return identity_sum_;
    std::uint32_t crc = CRC32(0, header, kFileHeaderSize);
    crc = CRC32(crc, block, kEncryptionBlockSize);
    crc = CRC32(crc, page2, page_header::kSize);
    std::memcpy(identity_input_, input, sizeof input);
    identity_sum_ = crc;
    identity_sum_known_ = true;
    return crc;
}

void TZEBDiskPageManager::ReadIdentityPage(std::uint8_t* page2) {
    std::memset(page2, 0, page_header::kSize);
    if (!file_.ReadBuffer(page2, GetPageOffset(kIdentityPage), page_header::kSize)) {
        throw EZEBFileError(storage_error::kPageNotRead, {kIdentityPage});
    }
}

void TZEBDiskPageManager::IdentityPageForCommit(std::uint8_t* page2) {
    if (identity_page_known_ && identity_page_counter_ == header_.ChangeCounter) {
        std::memcpy(page2, identity_page_, sizeof identity_page_);
        return;
    }
    identity_page_known_ = false;
    ReadIdentityPage(page2);
    std::memcpy(identity_page_, page2, sizeof identity_page_);
    identity_page_counter_ = header_.ChangeCounter;
    identity_page_known_ = true;
}

bool TZEBDiskPageManager::BelongsToThisFile(TZEBRollbackJournal& journal,
                                            const TZEBJournalHeader& stored) {
    std::vector<std::uint8_t> copy;
    if (!journal.CopyOf(kJournalHeaderPage, copy) || copy.size() != kFileHeaderSize) return false;
    // The header as the commit found it: all but the page counts, the
    // ChangeCounter (checked by the caller), the WriteState, the mark of
    // unflushed commits and the salt (drawn anew by a commit; the identity
    // names it) are the file's.
    std::uint8_t now[kFileHeaderSize];
    header_.Store(now);
    const auto same = [&](int from, int to) {
        return std::memcmp(copy.data() + from, now + from, static_cast<std::size_t>(to - from)) ==
               0;
    };
    if (!same(0, 30) || !same(43, kFileSaltOffset) || !same(52, kFileHeaderSize)) return false;
    // Builds whose journals named no database never drew the salt: their
    // journal holds the one the file shows.
    if (!stored.names_database && !same(kFileSaltOffset, kFileSaltOffset + 4)) return false;
    if (!NamesThisDatabase(journal, stored)) return false;
    bool belongs = true;
    const auto page_size = static_cast<std::size_t>(GetPageSize());
    const bool read = journal.ForEachCopy([&](std::int32_t page_no, const std::uint8_t* bytes,
                                              std::size_t count) {
        if (page_no < 0) return;
        for (std::size_t at = 0; belongs && at + page_size <= count; at += page_size) {
            belongs =
                PageMayBeFromCopy(page_no + static_cast<std::int32_t>(at / page_size), bytes + at);
        }
    });
    return read && belongs;
}

bool TZEBDiskPageManager::PageMayBeFromCopy(std::int32_t page_no, const std::uint8_t* copy) {
    const auto size = static_cast<std::size_t>(GetPageSize());
    std::vector<std::uint8_t> now(size);
    std::size_t got = 0;
    const std::int64_t offset = GetPageOffset(page_no);
    if (!file_.ReadBuffer(now.data(), offset, size, &got)) return false;
    // Outside the file now: a page the commit cut off, or one a lost growth
    // took with it; the commit's journal brings it back.
    if (got < size) return true;
    const std::int32_t before = LoadI32(copy + page_header::kWriteCounter);
    const std::int32_t after = LoadI32(now.data() + page_header::kWriteCounter);
    if (after == kFreedPageWriteCounter) return true;
    // Whether `later` is a few writes on from `earlier`.
    const auto follows = [](std::int32_t earlier, std::int32_t later) {
        for (int k = 0; k < kMostWritesOfACommit; ++k) {
            earlier = NextWriteCounter(earlier);
            if (later == earlier) return true;
        }
        return false;
    };
    if (follows(before, after)) return true;
    const std::uint16_t type = LoadU16(copy + page_header::kPageType);
    const bool map_page = type == static_cast<std::uint16_t>(TZEBPageType::EAM) ||
                          type == static_cast<std::uint16_t>(TZEBPageType::PFS);
    // The marks of allocations made before the commit are written outside
    // it, without a sync: a power loss may keep the page the journal copied
    // a few writes back.
    if (map_page && follows(after, before)) return true;
    // Not written, or cut where a memory page of the file ends before the
    // part holding its write counter was: that part is the copy's. Map
    // pages and the pages of the lock files change by a few bytes at a time,
    // lock bytes without a write counter: their page header is compared.
    std::size_t compared = size;
    if (map_page || type == static_cast<std::uint16_t>(TZEBPageType::ActiveSessionList) ||
        type == static_cast<std::uint16_t>(TZEBPageType::TableLocks)) {
        compared = page_header::kSize;
    } else {
        constexpr std::int64_t kMemoryPage = 4096;
        const std::int64_t cut =
            (offset + page_header::kWriteCounter + 4) / kMemoryPage * kMemoryPage + kMemoryPage;
        compared = std::min(size, static_cast<std::size_t>(cut - offset));
    }
    return std::memcmp(now.data(), copy, compared) == 0;
}

bool TZEBDiskPageManager::NamesThisDatabase(TZEBRollbackJournal& journal,
                                            const TZEBJournalHeader& stored) {
    // A journal of a build from before journals named their database: its
    // pages alone tell (BelongsToThisFile).
    if (!stored.names_database) return true;
    std::uint8_t page2[page_header::kSize] = {};
    ReadIdentityPage(page2);
    std::vector<std::uint8_t> copy;
    // The commit wrote page 2: the identity names it as it was before.
    if (journal.CopyOf(kIdentityPage, copy) && copy.size() >= sizeof page2)
        std::memcpy(page2, copy.data(), sizeof page2);
    // Builds before the mark of unflushed commits summed its word too.
    for (const bool with_unflushed_run : {false, true}) {
        if (stored.geometry.database_id == DatabaseIdentity(page2, with_unflushed_run)) return true;
        // The first commit of a new database writes page 2 as a new page: its
        // journal names the page as it was before, not there yet.
        const std::uint8_t none[page_header::kSize] = {};
        if (stored.change_counter == 0 &&
            stored.geometry.database_id == DatabaseIdentity(none, with_unflushed_run))
            return true;
    }
    return false;
}

void TZEBDiskPageManager::RefuseWhenBroken() const {
    if (refuse_changes_) {
        throw EZEBException(storage_error::kFailedCommitNotUndone, {file_.FileName()});
    }
}

void TZEBDiskPageManager::RefuseWhenReadingShared() const {
    if (reads_shared_file_) {
        throw EZEBException(storage_error::kSharedFileReadOnly, {file_.FileName()});
    }
}

void TZEBDiskPageManager::ReadHeaderLocked() {
    // After a failed undo the file waits for its next opening as it is:
    // reading the header writes no allocations into it, and rolls back no
    // journal, not even its own (that would remove the journal while this
    // manager's pages and states are those of the failed commit).
    if (refuse_changes_) {
        ReadHeader();
        return;
    }
    WritePendingAllocations();
    if (OwnsFile() && header_bytes_current_ &&
        header_bytes_generation_ == file_.HandleGeneration()) {
        // Nobody else writes a file this manager owns: the bytes last read or
        // written are the file's, and a commit spares reading them again. A
        // handle recovered after a lost connection may have lost the file to
        // others for a while: it reads again.
        header_ = TZEBDatabaseFileHeader::Load(header_bytes_);
    } else {
        ReadHeader();
    }
    // During its own commit the WriteState 1 is this manager's.
    if (header_.WriteState != kWriteStateWriting || journal_ ||
        file_.AccessMode() != kFileAccessReadWrite) {
        return;
    }
    bool interrupted = false;
    if (ResolveJournal(interrupted)) ForgetAfterRollback();
}

void TZEBDiskPageManager::ForgetAfterRollback() {
    DropSharedCache();
    identity_page_known_ = false;
    // Changes of this process's sessions may rest on pages read from the
    // interrupted commit: their commits are refused until they roll back.
    for (std::int32_t session : SessionsWithChanges()) {
        const auto at = std::lower_bound(failed_sessions_.begin(), failed_sessions_.end(), session);
        if (at == failed_sessions_.end() || *at != session) failed_sessions_.insert(at, session);
    }
}

void TZEBDiskPageManager::SessionPagesDiscarded(std::int32_t session) {
    const auto at = std::lower_bound(failed_sessions_.begin(), failed_sessions_.end(), session);
    if (at != failed_sessions_.end() && *at == session) failed_sessions_.erase(at);
}

bool TZEBDiskPageManager::ResolveJournal(bool& hot, bool at_opening) {
    hot = false;
    // What is found at the name is judged afresh; a kept handle would
    // otherwise go on writing to a file this may remove.
    DropKeptJournal();
    const bool writable = file_.AccessMode() == kFileAccessReadWrite;
    TZEBRollbackJournal journal(Environment().GetFileSystem(), JournalPath());
    const int error = journal.Open(writable);
    if (error == ENOENT) return false;
    if (error != 0) {
        // A link planted at the journal's name is never read; it goes. A
        // journal this connection may not read is left to its owner, and a
        // file it flags takes the repair road.
        if (error == ELOOP && writable) (void)journal.Remove();
        return false;
    }
    TZEBJournalHeader stored;
    const bool complete = journal.Verify(stored);
    TZEBJournalGeometry geometry = JournalGeometry();
    geometry.database_id = stored.geometry.database_id;
    // A commit that did not wait for its WriteState 1 header may have lost it
    // in a power loss while some of its pages reached the disk; only an
    // opening finds it so: while the file is open its writer owns it.
    const bool interrupted_state = header_.WriteState == kWriteStateWriting ||
                                   (at_opening && (stored.flags & kJournalTakenBackAtOpening) != 0);
    hot = complete && interrupted_state && stored.change_counter == header_.ChangeCounter &&
          stored.geometry == geometry && BelongsToThisFile(journal, stored);
    if (!hot) {
        // Incomplete (its commit had not touched the file yet), stale (its
        // commit finished) or not this file's (another database's journal,
        // renamed or copied beside it: its pages would land in this one): it
        // is of no use, and a file it flags takes the repair road. Unless its
        // writer keeps it for its next commit: a connection that opens the
        // file while that writer holds it would otherwise take the name
        // away, and the writer's next commit, journaled into a file nobody
        // finds, could not be rolled back after a crash.
        if (writable && !journal.KeptElsewhere() && journal.Remove() != 0 &&
            journal.Open(true) == 0) {
            (void)journal.Invalidate();
        }
        return false;
    }
    if (!writable) return false;
    try {
        WriteBackJournal(journal, stored, true);
    } catch (const EZEBException& failure) {
        throw EZEBException(storage_error::kInterruptedCommitNotRolledBack,
                            {file_.FileName(), journal.Path(), failure.Message()});
    }
    ReadHeader();
    page_count_ = header_.PageCount;
    if (free_space_) free_space_->NoteCounts(header_.LastUsedPage, header_.PageCount);
    if (!RetireJournal(journal)) {
        throw EZEBException(storage_error::kInterruptedCommitNotRolledBack,
                            {file_.FileName(), journal.Path(), "the journal cannot be removed"});
    }
    hot = false;
    return true;
}

void TZEBDiskPageManager::WriteBackJournal(TZEBRollbackJournal& journal,
                                           const TZEBJournalHeader& header, bool sync) {
    // The maps come back as the journal holds them, and so may page 2 and
    // the header.
    ++map_stamp_;
    identity_page_known_ = false;
    written_pages_.Clear();
    header_bytes_current_ = false;
    committed_header_known_ = false;
    own_header_known_ = false;
    // Pages cut off by the commit come back before their copies are written.
    if (file_.GetSize() != header.file_size) file_.SetSize(header.file_size);
    // A mark of unflushed commits that the file shows stays: the pages the
    // journal leaves alone may be such commits' as well.
    const std::uint32_t mark = header_.UnflushedRun;
    journal.WriteBack([&](std::int32_t page_no, const std::uint8_t* bytes, std::size_t count) {
        if (page_no == kJournalHeaderPage) {
            // The pages are on the disk before the header says they are whole.
            if (sync) file_.FlushFileBuffers();
            std::uint8_t header[kFileHeaderSize];
            if (count != sizeof header) throw EZEBException(storage_error::kDatabaseFormatInvalid);
            std::memcpy(header, bytes, sizeof header);
            if (LoadU32(header + kUnflushedRunOffset) == 0)
                StoreU32(header + kUnflushedRunOffset, mark);
            file_.WriteBuffer(header, 10462, header_position_, count);
            return;
        }
        file_.WriteBuffer(bytes, 10469, GetPageOffset(page_no), count);
    });
    if (sync) file_.FlushFileBuffers();
}

bool TZEBDiskPageManager::RetireJournal(TZEBRollbackJournal& journal) {
    if (journal.Remove() == 0) return true;
    // A journal that stays must never be rolled back again over whatever
    // later commits write: its header goes, or else the file's ChangeCounter
    // moves past the one it names.
    if (journal.Open(true) == 0 && journal.Invalidate() == 0) return true;
    try {
        header_.ChangeCounter = header_.ChangeCounter == std::numeric_limits<std::int32_t>::max()
                                    ? 0
                                    : header_.ChangeCounter + 1;
        WriteHeader();
        return true;
    } catch (const EZEBException&) {
        return false;
    }
}

void TZEBDiskPageManager::BeginJournal(std::int32_t session) {
    commit_new_pages_ = SessionAllocatedPages(session);
    std::sort(commit_new_pages_.begin(), commit_new_pages_.end());
    TZEBJournalGeometry geometry = JournalGeometry();
    const auto name_database = [&] {
        // A page 2 this commit adds holds nothing yet that names the database.
        std::uint8_t page2[page_header::kSize] = {};
        if (!std::binary_search(commit_new_pages_.begin(), commit_new_pages_.end(),
                                kIdentityPage)) {
            IdentityPageForCommit(page2);
        }
        geometry.database_id = DatabaseIdentity(page2);
    };
    name_database();
    // On a file this manager owns the commit does not wait for its WriteState
    // 1 header before writing pages: its journal says so, for the opening
    // after a power loss.
    const std::uint16_t flags = OwnsFile() ? kJournalTakenBackAtOpening : 0;
    const std::int64_t size = SizeBeforeCommit();
    std::unique_ptr<TZEBRollbackJournal> journal = std::move(kept_journal_);
    int error = EBADF;
    if (journal && KeepsJournal()) {
        error = journal->Restart(geometry, size, header_.ChangeCounter, flags);
    }
    if (error != 0) {
        if (journal) (void)journal->Remove();
        journal =
            std::make_unique<TZEBRollbackJournal>(Environment().GetFileSystem(), JournalPath());
        error = journal->Create(geometry, size, header_.ChangeCounter, flags);
    }
    if (error == EEXIST) {
        // Left by a commit that finished, or that never touched the file (a
        // journal of an interrupted commit was rolled back when the header
        // was read): it goes.
        bool interrupted = false;
        if (ResolveJournal(interrupted)) {
            ForgetAfterRollback();
            // The header was read again: it gets this commit's salt and mark
            // back before the journal names it.
            ChangeHeaderForCommit();
            name_database();
        }
        error = journal->Create(geometry, file_.GetSize(), header_.ChangeCounter, flags);
    }
    if (error != 0) {
        // The system refused the name (a folder or a file nobody may remove
        // stands there, no permission, no space): nothing of the file is wrong.
        throw EZEBFileError(storage_error::kJournalNotCreated,
                            {journal->Path(), error, ErrorText(error)})
            .OfFile(journal->Path(), error);
    }
    auto drop = rtl::OnFailure([&journal] { (void)journal->Remove(); });
    // Everything the commit is known to overwrite: the header, the pages it
    // changed that were there before, the pages it frees and their maps.
    std::vector<std::int32_t>& pages = journal_pages_;
    pages.clear();
    if (const TZEBSortedPageList* changed = SessionPages(session)) {
        for (std::int32_t i = 0; i < changed->Count(); ++i)
            pages.push_back(changed->PageAt(i)->GetPageNo());
    }
    // The changed pages come in ascending order; the others are merged in.
    const std::vector<std::int32_t> spilled = SessionSpilledPages(session);
    const std::vector<std::int32_t>& removed = SessionRemovedPages(session);
    for (const std::int32_t page_no : spilled) pages.push_back(page_no);
    for (const std::int32_t page_no : removed) {
        pages.push_back(page_no);
        if (free_space_ && page_no >= 0) {
            const std::int32_t pfs = free_space_->PfsSpan();
            const std::int32_t eam = free_space_->EamSpan();
            pages.push_back(page_no / pfs * pfs);
            pages.push_back(free_space_->EamPageNo(page_no / eam));
        }
    }
    if (!spilled.empty() || !removed.empty()) {
        std::sort(pages.begin(), pages.end());
        pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    }
    // The header as read under the lock at the start of the commit.
    if (header_bytes_current_) {
        journal->Add(kJournalHeaderPage, header_bytes_, sizeof header_bytes_);
    } else {
        std::uint8_t header[kFileHeaderSize] = {};
        file_.ReadBufferStrict(header, 10464, header_position_, sizeof header);
        journal->Add(kJournalHeaderPage, header, sizeof header);
    }
    const std::int32_t held = header_.PageCount;
    const auto page_size = static_cast<std::size_t>(GetPageSize());
    // Pages the last commit wrote are copied as it wrote them; the others
    // are read from the file.
    const bool images = WrittenPagesStandForFile();
    if (!images) {
        written_pages_.Clear();
        written_pages_generation_ = file_.HandleGeneration();
    }
    const auto needs_copy = [&](std::int32_t page_no) {
        return page_no >= 0 && page_no < held &&
               !std::binary_search(commit_new_pages_.begin(), commit_new_pages_.end(), page_no);
    };
    const auto kept = [&](std::int32_t page_no) {
        return images ? written_pages_.Find(page_no, page_size) : nullptr;
    };
    // Pages that follow each other in the file are read in one go, straight
    // into one copy: a delete empties runs of neighbouring record pages, and
    // an append changes neighbours of its own.
    constexpr std::size_t kPagesPerRead = 16;
    for (std::size_t i = 0; i < pages.size();) {
        if (!needs_copy(pages[i])) {
            ++i;
            continue;
        }
        if (const std::uint8_t* bytes = kept(pages[i])) {
            // Unchanged until the seal below writes them.
            journal->AddInPlace(pages[i], bytes, page_size);
            ++i;
            continue;
        }
        std::size_t run = 1;
        while (i + run < pages.size() && run < kPagesPerRead &&
               pages[i + run] == pages[i] + static_cast<std::int32_t>(run) &&
               needs_copy(pages[i + run]) && kept(pages[i + run]) == nullptr) {
            ++run;
        }
        const std::int64_t offset = GetPageOffset(pages[i]);
        journal->AddFilled(pages[i], run * page_size, [&](std::uint8_t* copy) {
            file_.ReadBufferStrict(copy, 10474, offset, run * page_size);
        });
        i += run;
    }
    journal->Seal(flush_on_commit_);
    drop.Dismiss();
    journal_ = std::move(journal);
}

bool TZEBDiskPageManager::HeaderIsLastCommits() const {
    return committed_header_known_ && header_bytes_current_ &&
           std::memcmp(header_bytes_, committed_header_, sizeof header_bytes_) == 0;
}

bool TZEBDiskPageManager::HeaderIsOwn() const {
    return own_header_known_ && header_bytes_current_ &&
           std::memcmp(header_bytes_, own_header_, sizeof header_bytes_) == 0;
}

// Pages are written only by commits, and every commit raises the
// ChangeCounter: while the file shows the last header this manager wrote,
// no other connection has written a page since, and the pages kept are the
// file's. That header may be an allocation's after the last commit.
bool TZEBDiskPageManager::WrittenPagesStandForFile() const {
    return !written_pages_.Empty() && !IsMultiUser() &&
           file_.AccessMode() == kFileAccessReadWrite && !file_.IsConnectionLost() &&
           written_pages_generation_ == file_.HandleGeneration() &&
           header_bytes_generation_ == file_.HandleGeneration() && HeaderIsOwn();
}

// Another connection changes the file's size only with a header write: a
// growth writes the new page counts right after it, a cut writes them first
// (a crash between growth and header leaves bytes beyond the page count that
// nothing refers to). So while the header is the one this manager's last
// commit left, byte for byte (its ChangeCounter included), the size is the
// one that commit left too, and a single-user commit spares asking for it.
std::int64_t TZEBDiskPageManager::SizeBeforeCommit() {
    if (!OwnsFile() && !IsMultiUser() && file_.LastKnownSize() >= 0 && HeaderIsLastCommits()) {
        return file_.LastKnownSize();
    }
    return file_.GetSize();
}

void TZEBDiskPageManager::Preserve(std::int32_t page_no) {
    // Every in-place write of a page comes here first.
    NoteWriteAt(page_no);
    CopyBeforeWrite(page_no);
}

void TZEBDiskPageManager::CopyBeforeWrite(std::int32_t page_no) {
    if (!journal_ || journal_->Holds(page_no)) return;
    if (page_no != kJournalHeaderPage &&
        std::binary_search(commit_new_pages_.begin(), commit_new_pages_.end(), page_no)) {
        return;
    }
    // Found only now: copied and sealed before the write that needs it.
    if (page_no == kJournalHeaderPage) {
        std::uint8_t header[kFileHeaderSize] = {};
        file_.ReadBufferStrict(header, 10464, header_position_, sizeof header);
        journal_->Add(kJournalHeaderPage, header, sizeof header);
    } else {
        const auto page_size = static_cast<std::size_t>(GetPageSize());
        const std::int64_t offset = GetPageOffset(page_no);
        journal_->AddFilled(page_no, page_size, [&](std::uint8_t* copy) {
            file_.ReadBufferStrict(copy, 10474, offset, page_size);
        });
    }
    journal_->Seal(flush_on_commit_);
}

bool TZEBDiskPageManager::UndoCommit() noexcept {
    const bool touched = std::exchange(commit_touched_, false);
    // No copy is made of what the undo writes.
    const std::unique_ptr<TZEBRollbackJournal> journal = std::move(journal_);
    commit_new_pages_.clear();
    bool undone = !touched;
    try {
        if (touched && journal) {
            TZEBJournalHeader stored;
            if (journal->Verify(stored)) {
                // A write that reported a failure may still have reached the
                // file, the WriteState 2 header's included. The header says
                // again that the commit is being written before any page goes
                // back, so that an undo cut short is finished at the next
                // opening.
                header_.WriteState = kWriteStateWriting;
                header_.ChangeCounter = stored.change_counter;
                WriteHeader();
                if (flush_on_commit_) file_.FlushFileBuffers();
                WriteBackJournal(*journal, stored, flush_on_commit_);
                ReadHeader();
                page_count_ = header_.PageCount;
                // Pages a cut had taken off are there again: IsPageUsed
                // answers for them.
                if (free_space_) free_space_->NoteCounts(header_.LastUsedPage, header_.PageCount);
                undone = true;
            }
        }
        if (journal && undone && !RetireJournal(*journal)) undone = false;
    } catch (...) {
        undone = false;
    }
    if (!undone) {
        // The file keeps WriteState 1 and the journal for the next opening.
        refuse_changes_ = true;
        if (journal) journal->Close();
    }
    return undone;
}

bool TZEBDiskPageManager::ReadStoredWriteCounter(std::int32_t page_no, std::int32_t& counter) {
    if (!IsMultiUser() || !file_.IsOpen()) return false;
    counter = ReadPageWriteCounter(page_no);
    return true;
}

// ---- The file's salt and the mark of unflushed commits --------------------------------------

void TZEBDiskPageManager::ChangeHeaderForCommit() {
    if (commit_salt_ != 0) header_.FileSalt = commit_salt_;
    if (commit_mark_ != 0) header_.UnflushedRun = commit_mark_;
}

std::uint32_t TZEBDiskPageManager::NewFileSalt(std::uint32_t old) {
    for (;;) {
        std::uint32_t salt = 0;
        rtl::SecureRandomBytes(&salt, sizeof salt);
        if (salt != 0 && salt != old) return salt;
    }
}

bool TZEBDiskPageManager::MayClearUnflushedMark() const {
    if (header_.UnflushedRun == 0) return false;
    return marked_here_ || (system_run_ != 0 && header_.UnflushedRun == system_run_);
}

void TZEBDiskPageManager::ClearUnflushedMark() {
    // Only a connection that may write the file, and has a mark to take
    // away: its own, or one it found at its opening.
    if (!file_.IsOpen() || file_.AccessMode() != kFileAccessReadWrite || reads_shared_file_ ||
        refuse_changes_ || file_.IsConnectionLost() || !MayClearUnflushedMark()) {
        return;
    }
    WaitForHeaderLock(20230);
    auto unlock_header = rtl::OnExit([this] { UnlockHeader(); });
    ReadHeaderLocked();
    // A file flagged for repair is left as it is for the repair.
    if (refuse_changes_ || header_.WriteState != kWriteStateConsistent || !MayClearUnflushedMark())
        return;
    // What the mark stands for reaches the disk before the mark goes, and
    // the header without it after that, so that the next opening after a
    // power loss does not take the repair road for nothing.
    file_.FlushFileBuffers();
    header_.UnflushedRun = 0;
    WriteHeader();
    file_.FlushFileBuffers();
    marked_here_ = false;
}

// ---- Free-space host ---------------------------------------------------------

void TZEBDiskPageManager::LockHeaderFor(std::int32_t error_code) {
    WaitForHeaderLock(error_code);
}

void TZEBDiskPageManager::UnlockHeaderFor() noexcept {
    try {
        UnlockHeader();
    } catch (...) {
        // Releasing cannot fail in a way the caller could act on.
    }
}

void TZEBDiskPageManager::ReadPageCounts(std::int32_t& last_used_page, std::int32_t& page_count) {
    // Nobody else writes a file this manager owns: the header in memory is
    // the one last read or written.
    if (!OwnsFile()) ReadHeaderLocked();
    last_used_page = header_.LastUsedPage;
    page_count = header_.PageCount;
    page_count_ = header_.PageCount;
}

void TZEBDiskPageManager::WritePageCounts(std::int32_t last_used_page, std::int32_t page_count) {
    header_.LastUsedPage = last_used_page;
    header_.PageCount = page_count;
    page_count_ = page_count;
    WriteHeader();
}

void TZEBDiskPageManager::ReadMapPage(std::int32_t page_no, std::uint8_t* buffer) {
    file_.ReadBufferStrict(buffer, 10474, GetPageOffset(page_no),
                           static_cast<std::size_t>(GetPageSize()));
}

void TZEBDiskPageManager::WriteMapPage(std::int32_t page_no, std::uint8_t* buffer) {
    Preserve(page_no);
    StoreI32(buffer + page_header::kWriteCounter,
             NextWriteCounter(LoadI32(buffer + page_header::kWriteCounter)));
    file_.WriteBuffer(buffer, 10469, GetPageOffset(page_no),
                      static_cast<std::size_t>(GetPageSize()));
}

// An allocation changes one byte of a map page: writing that byte and the
// write counter instead of the whole page spares copying a page's worth into
// the file for every page a transaction takes. The two travel in one write
// when they lie close together.
void TZEBDiskPageManager::WriteMapBytes(std::int32_t page_no, std::uint8_t* buffer,
                                        std::int32_t offset, std::int32_t count) {
    constexpr std::int32_t kCounter = page_header::kWriteCounter;
    constexpr std::int32_t kCounterSize = 4;
    constexpr std::int32_t kJoinedWrite = 512;
    if (offset < kCounter + kCounterSize || count <= 0 ||
        static_cast<std::int64_t>(offset) + count > GetPageSize()) {
        WriteMapPage(page_no, buffer);
        return;
    }
    Preserve(page_no);
    StoreI32(buffer + kCounter, NextWriteCounter(LoadI32(buffer + kCounter)));
    const std::int64_t at = GetPageOffset(page_no);
    if (offset + count - kCounter <= kJoinedWrite) {
        file_.WriteBuffer(buffer + kCounter, 10469, at + kCounter,
                          static_cast<std::size_t>(offset + count - kCounter));
        return;
    }
    file_.WriteBuffer(buffer + offset, 10469, at + offset, static_cast<std::size_t>(count));
    file_.WriteBuffer(buffer + kCounter, 10469, at + kCounter, kCounterSize);
}

// An allocation on a file this manager owns writes nothing: its map bytes
// and the page counts wait in memory for the next commit (or freeing, or
// close), which writes them before anything else. Nobody else reads the
// file meanwhile, and a crash before then leaves the pages free that only
// the lost transaction used. During a commit everything is written at once,
// under its journal.
bool TZEBDiskPageManager::DefersAllocationWrites() {
    return OwnsFile() && !journal_ && !refuse_changes_;
}

void TZEBDiskPageManager::NotePageCounts(std::int32_t last_used_page, std::int32_t page_count) {
    header_.LastUsedPage = last_used_page;
    header_.PageCount = page_count;
    page_count_ = page_count;
}

void TZEBDiskPageManager::WritePendingAllocations() {
    // Marks left in memory stay there after a failed undo: the pages they
    // mark belong to transactions that are gone, and the file keeps every
    // byte for the opening that rolls its journal back.
    if (refuse_changes_) return;
    if (free_space_ && free_space_->HasPendingWrites()) free_space_->WritePending();
}

std::uint64_t TZEBDiskPageManager::MapKeepStamp() {
    // Other programs may change the maps of a shared file at any time.
    if (IsMultiUser() || file_.AccessMode() != kFileAccessReadWrite) return 0;
    return map_stamp_;
}

}  // namespace zeb
