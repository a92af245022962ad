#include "engine/storage/disk/rollback_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "engine/core/byte_order.h"
#include "engine/core/compression.h"
#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/disk/database_file_format.h"
#include "engine/storage/disk/journal_checksum.h"

namespace zeb {

namespace {

constexpr char kSignature[] = "TORVANE-ROLLBACK";
constexpr std::size_t kSignatureSize = 16;
constexpr std::uint32_t kVersion = 4;
// Older journals are still read, so that a commit interrupted under an older
// build of the program is rolled back by this one: version 3 has no flags,
// version 2 holds one page a copy, version 1 also and checks its copies
// with the engine's CRC-32.
constexpr std::uint32_t kVersionRuns = 3;
constexpr std::uint32_t kVersionSinglePages = 2;
constexpr std::uint32_t kVersionCRC32 = 1;
constexpr std::int32_t kCopyHead = 12;
// Queued copies are written once they fill about this much.
constexpr std::size_t kWriteChunk = 256 * 1024;
// The byte whose lock marks a journal kept by its writer: far beyond any
// journal's end, so the mark never stands in the way of the journal's bytes.
constexpr std::int64_t kKeptMark = std::int64_t{1} << 62;

std::string ErrorText(int error) {
    char buffer[256] = {};
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : std::string();
}

// The check of a copy: its page number, byte count and bytes. Since
// version 2 the sum starts from the ChangeCounter the journal's header names,
// so that a copy left behind in a kept journal by an earlier commit, at the
// place where this commit's copy did not reach the disk, fails its check.
std::uint32_t CopyCheck(std::uint32_t version, std::int32_t change_counter,
                        const std::uint8_t* head, const std::uint8_t* bytes, std::size_t count) {
    if (version == kVersionCRC32)
        return CRC32(CRC32(0, head, 8), bytes, static_cast<std::int64_t>(count));
    const std::uint32_t seed = static_cast<std::uint32_t>(change_counter) * 0x9E3779B1u;
    return JournalChecksumAfterHead(seed, head, bytes, count);
}

// The header's own check: since version 3 the journal's checksum (from 0),
// before it CRC-32; of bytes 0..59.
std::uint32_t HeaderCheck(std::uint32_t version, const std::uint8_t* header) {
    if (version < kVersionRuns) return CRC32(0, header, 60);
    return JournalChecksum(0, header, 60);
}

void StoreHeader(std::uint8_t* out, const TZEBJournalHeader& header) {
    std::memset(out, 0, kJournalHeaderBytes);
    std::memcpy(out, kSignature, kSignatureSize);
    StoreU16(out + 16, static_cast<std::uint16_t>(kVersion));
    StoreU16(out + 18, header.flags);
    StoreU32(out + 20, static_cast<std::uint32_t>(header.geometry.page_size));
    StoreI64(out + 24, header.geometry.database_start);
    StoreI64(out + 32, header.geometry.first_page);
    StoreI64(out + 40, header.file_size);
    StoreI32(out + 48, header.copies);
    StoreI32(out + 52, header.change_counter);
    StoreU32(out + 56, header.geometry.database_id);
    StoreU32(out + 60, HeaderCheck(kVersion, out));
}

bool LoadHeader(const std::uint8_t* in, TZEBJournalHeader& header, std::uint32_t& version) {
    if (std::memcmp(in, kSignature, kSignatureSize) != 0) return false;
    version = LoadU32(in + 16);
    header.flags = 0;
    if ((version & 0xFFFFu) == kVersion) {
        header.flags = static_cast<std::uint16_t>(version >> 16);
        version = kVersion;
    }
    if ((version != kVersion && version != kVersionRuns && version != kVersionSinglePages &&
         version != kVersionCRC32) ||
        LoadU32(in + 60) != HeaderCheck(version, in))
        return false;
    const std::uint32_t page_size = LoadU32(in + 20);
    header.geometry.page_size = page_size <= std::numeric_limits<std::uint16_t>::max()
                                    ? static_cast<std::int32_t>(page_size)
                                    : 0;
    header.geometry.database_start = LoadI64(in + 24);
    header.geometry.first_page = LoadI64(in + 32);
    header.file_size = LoadI64(in + 40);
    header.copies = LoadI32(in + 48);
    header.change_counter = LoadI32(in + 52);
    header.geometry.database_id = LoadU32(in + 56);
    header.names_database = version >= kVersionRuns || header.geometry.database_id != 0;
    const TZEBJournalGeometry& g = header.geometry;
    return g.page_size > 0 && g.database_start >= 0 && g.first_page > g.database_start &&
           header.file_size >= 0 && header.copies >= 0;
}

}  // namespace

std::string TZEBRollbackJournal::PathFor(const std::string& database_path) {
    return database_path + ".rollback";
}

TZEBRollbackJournal::TZEBRollbackJournal(TZEBFileSystem& files, std::string path) noexcept
    : files_(&files), path_(std::move(path)) {}

TZEBRollbackJournal::~TZEBRollbackJournal() {
    Close();
}

void TZEBRollbackJournal::Raise(const char* what, int error) const {
    throw EZEBFileError(storage_error::kJournalFileFailed, {what, path_, error, ErrorText(error)})
        .OfFile(path_, error);
}

// ---- Writing ------------------------------------------------------------------------------------

int TZEBRollbackJournal::Create(const TZEBJournalGeometry& geometry, std::int64_t file_size,
                                std::int32_t change_counter, std::uint16_t flags) {
    Close();
    // Exclusive: whatever holds the name already, a link planted there
    // included, is refused rather than written through.
    const int error =
        files_->Open(path_, TZEBFileAccess::ReadWrite, TZEBFileCreation::CreateNew, handle_);
    if (error != 0) {
        handle_ = kInvalidFileHandle;
        return error;
    }
    folder_synced_ = false;
    return Restart(geometry, file_size, change_counter, flags);
}

int TZEBRollbackJournal::Restart(const TZEBJournalGeometry& geometry, std::int64_t file_size,
                                 std::int32_t change_counter, std::uint16_t flags) {
    if (!IsOpen()) return EBADF;
    header_ = TZEBJournalHeader{geometry, file_size, 0, change_counter, flags};
    version_ = kVersion;
    held_.clear();
    queued_.clear();
    in_place_.clear();
    in_place_bytes_ = 0;
    // The header's room: filled and written with the copies by the first seal.
    queued_.resize(kJournalHeaderBytes);
    header_queued_ = true;
    queued_copies_ = 0;
    sealed_ = 0;
    end_ = kJournalHeaderBytes;
    verified_ = false;
    return 0;
}

void TZEBRollbackJournal::ByteQueue::Grow(std::size_t size) {
    const std::size_t capacity = std::max({size, 2 * capacity_, std::size_t{64 * 1024}});
    // Left as the allocator gives it, as the bytes grown into are.
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[capacity]);
    if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
}

bool TZEBRollbackJournal::HoldsElsewhere(std::int32_t page_no) const {
    // The file header comes first and is asked for between the pages: the
    // hint stays where the pages go on.
    if (!held_.empty() && held_.front() == page_no) return true;
    const std::size_t at = HeldPosition(page_no);
    return at < held_.size() && held_[at] == page_no;
}

std::size_t TZEBRollbackJournal::HeldPosition(std::int32_t page_no) const {
    // A commit copies its pages in ascending order: each comes after the last.
    if (held_.empty() || held_.back() < page_no) return held_.size();
    // And writes them in ascending order: each is the one after the last asked.
    std::size_t at = held_hint_;
    if (at >= held_.size() || held_[at] < page_no || (at > 0 && held_[at - 1] >= page_no)) {
        at = static_cast<std::size_t>(std::lower_bound(held_.begin(), held_.end(), page_no) -
                                      held_.begin());
    }
    held_hint_ = at + 1;
    return at;
}

namespace {
// The pages a copy holds: a run of neighbours for a page copy, none for the
// file header.
std::int32_t PagesOfCopy(std::int32_t page_no, std::size_t count, std::int32_t page_size) {
    if (page_no < 0 || page_size <= 0 || count == static_cast<std::size_t>(page_size)) return 1;
    const std::size_t pages = count / static_cast<std::size_t>(page_size);
    return pages > 1 ? static_cast<std::int32_t>(pages) : 1;
}
}  // namespace

std::uint8_t* TZEBRollbackJournal::Reserve(std::int32_t page_no, std::size_t count, bool in_place) {
    const std::size_t at = HeldPosition(page_no);
    if (at < held_.size() && held_[at] == page_no) return nullptr;
    // A run whose later pages are held already would hold them twice.
    const std::int32_t pages = PagesOfCopy(page_no, count, header_.geometry.page_size);
    if (pages > 1 && at < held_.size() && held_[at] < page_no + pages) Raise("queue", EINVAL);
    reserved_held_at_ = at;
    reserved_pages_ = pages;
    reserved_at_ = queued_.size();
    // The queue keeps its room from commit to commit.
    queued_.resize(reserved_at_ + kCopyHead + (in_place ? 0 : count));
    return queued_.data() + reserved_at_ + kCopyHead;
}

void TZEBRollbackJournal::AddInPlace(std::int32_t page_no, const std::uint8_t* bytes,
                                     std::size_t count) {
    if (Reserve(page_no, count, true) == nullptr) return;
    in_place_.push_back({queued_.size(), bytes, count});
    in_place_bytes_ += count;
    Queue(page_no, count, bytes);
}

void TZEBRollbackJournal::Unreserve() noexcept {
    queued_.resize(reserved_at_);
}

void TZEBRollbackJournal::Queue(std::int32_t page_no, std::size_t count,
                                const std::uint8_t* bytes) {
    // Where Reserve found the page's place, and its pages; nothing was held
    // since.
    const std::int32_t pages = reserved_pages_;
    const auto at = held_.begin() + static_cast<std::ptrdiff_t>(reserved_held_at_);
    if (pages == 1) {
        held_.insert(at, page_no);
    } else {
        const auto from = held_.insert(at, static_cast<std::size_t>(pages), page_no);
        for (std::int32_t k = 1; k < pages; ++k) from[k] += k;
    }
    std::uint8_t* head = queued_.data() + reserved_at_;
    StoreI32(head, page_no);
    StoreU32(head + 4, static_cast<std::uint32_t>(count));
    StoreU32(head + 8, CopyCheck(version_, header_.change_counter, head, bytes, count));
    ++queued_copies_;
    // A commit of many pages does not hold all their copies in memory: they
    // go to the file as they come, and count once the header is sealed.
    if (QueuedBytes() >= kWriteChunk) WriteQueued();
}

void TZEBRollbackJournal::WriteQueued() {
    if (!IsOpen()) Raise("write", EBADF);
    // The header's room is not written: the header follows at a seal.
    const std::size_t from = header_queued_ ? kJournalHeaderBytes : 0;
    const auto bytes = static_cast<std::int64_t>(QueuedBytes() - from);
    WriteQueue(from, end_);
    end_ += bytes;
}

void TZEBRollbackJournal::WriteQueue(std::size_t from, std::int64_t offset) {
    if (in_place_.empty()) {
        WriteOrRaise(queued_.data() + from, queued_.size() - from, offset);
    } else {
        spans_.clear();
        std::size_t at = from;
        for (const InPlace& copy : in_place_) {
            if (copy.after > at) spans_.push_back({queued_.data() + at, copy.after - at});
            spans_.push_back({copy.bytes, copy.count});
            at = copy.after;
        }
        if (queued_.size() > at) spans_.push_back({queued_.data() + at, queued_.size() - at});
        WriteSpansOrRaise(spans_, offset);
        in_place_.clear();
        in_place_bytes_ = 0;
    }
    queued_.clear();
    header_queued_ = false;
}

void TZEBRollbackJournal::WriteSpansOrRaise(std::vector<TZEBWriteSpan>& spans,
                                            std::int64_t offset) {
    // As WriteOrRaise: continued where a write stopped, a failed one tried
    // once more.
    std::size_t first = 0;
    std::int64_t at = offset;
    bool retried = false;
    std::size_t left = 0;
    for (const TZEBWriteSpan& span : spans) left += span.count;
    while (first < spans.size()) {
        std::size_t done = 0;
        int error =
            files_->WriteGatherAt(handle_, spans.data() + first, spans.size() - first, at, done);
        // All of it went at once, as it mostly does.
        if (error == 0 && done == left) return;
        if (error == 0 && done == 0) error = EIO;
        at += static_cast<std::int64_t>(done);
        left -= done;
        while (done > 0 && first < spans.size()) {
            TZEBWriteSpan& span = spans[first];
            const std::size_t taken = std::min(done, span.count);
            span.bytes = static_cast<const std::uint8_t*>(span.bytes) + taken;
            span.count -= taken;
            done -= taken;
            if (span.count == 0) ++first;
        }
        while (first < spans.size() && spans[first].count == 0) ++first;
        if (error == 0) continue;
        if (retried) Raise("write", error);
        retried = true;
    }
}

void TZEBRollbackJournal::WriteOrRaise(const void* bytes, std::size_t count, std::int64_t offset) {
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    std::size_t written = 0;
    // A write that stops short is continued; a failed one is tried once more,
    // as the database file's writes are; one that moves nothing fails.
    bool retried = false;
    while (written < count) {
        std::size_t done = 0;
        int error = files_->WriteAt(handle_, data + written, count - written,
                                    offset + static_cast<std::int64_t>(written), done);
        written += done;
        if (error == 0 && done == 0) error = EIO;
        if (error == 0) continue;
        if (retried) Raise("write", error);
        retried = true;
    }
}

void TZEBRollbackJournal::Seal(bool sync) {
    if (header_queued_) {
        // Nothing of this commit is in the file: the header goes in the same
        // write as the copies. Torn, the write leaves copies that fail their
        // checks (the ones of an earlier commit of a kept journal included,
        // by their ChangeCounter) or the old header, which counts nothing of
        // this commit: either way the journal is incomplete, and the file is
        // untouched until the seal is done.
        if (!IsOpen()) Raise("write", EBADF);
        header_.copies = queued_copies_;
        StoreHeader(queued_.data(), header_);
        const auto bytes = static_cast<std::int64_t>(QueuedBytes());
        WriteQueue(0, 0);
        end_ = bytes;
    } else {
        WriteQueued();
        // With flushing, the copies reach the disk before the header counts
        // them: a power loss then never leaves a header counting copies of
        // this seal that are not there.
        if (sync && queued_copies_ > 0 && sealed_ > 0) {
            if (const int error = files_->Sync(handle_); error != 0) Raise("sync", error);
        }
        header_.copies = sealed_ + queued_copies_;
        std::uint8_t bytes[kJournalHeaderBytes];
        StoreHeader(bytes, header_);
        WriteOrRaise(bytes, sizeof bytes, 0);
    }
    sealed_ = header_.copies;
    queued_copies_ = 0;
    if (!sync) return;
    if (const int error = files_->Sync(handle_); error != 0) Raise("sync", error);
    // The journal's name must survive a power loss as well as its bytes.
    if (!folder_synced_) {
        const int error = files_->SyncFolder(path_);
        if (error != 0 && error != ENOSYS) Raise("sync the folder of", error);
        folder_synced_ = true;
    }
}

// ---- Reading ------------------------------------------------------------------------------------

int TZEBRollbackJournal::Open(bool writable) {
    Close();
    verified_ = false;
    const int error =
        files_->Open(path_, writable ? TZEBFileAccess::ReadWrite : TZEBFileAccess::Read,
                     TZEBFileCreation::OpenExistingNoLink, handle_);
    if (error != 0) handle_ = kInvalidFileHandle;
    return error;
}

bool TZEBRollbackJournal::ReadCopy(std::int64_t offset, std::int32_t& page_no,
                                   std::vector<std::uint8_t>& bytes, std::int64_t& next) {
    std::uint8_t head[kCopyHead];
    std::size_t done = 0;
    if (offset + kCopyHead > end_) return false;
    if (files_->ReadAt(handle_, head, sizeof head, offset, done) != 0 || done != sizeof head)
        return false;
    page_no = LoadI32(head);
    const std::uint32_t count = LoadU32(head + 4);
    const TZEBJournalGeometry& g = header_.geometry;
    // Sizes and positions are bounded before anything is read: a damaged
    // copy can ask neither for a large buffer nor for a place outside the
    // database as it was.
    if (page_no == kJournalHeaderPage) {
        if (count != static_cast<std::uint32_t>(kFileHeaderSize)) return false;
    } else {
        // One page, or since version 3 a run of them.
        const bool run =
            version_ >= kVersionRuns && count % static_cast<std::uint32_t>(g.page_size) == 0;
        if (page_no < 0 || count == 0 || (count != static_cast<std::uint32_t>(g.page_size) && !run))
            return false;
        const std::int64_t page_end =
            g.first_page + static_cast<std::int64_t>(page_no) * g.page_size + count;
        if (page_end > header_.file_size) return false;
    }
    if (offset + kCopyHead + static_cast<std::int64_t>(count) > end_) return false;
    bytes.resize(count);
    if (files_->ReadAt(handle_, bytes.data(), count, offset + kCopyHead, done) != 0 ||
        done != count)
        return false;
    if (CopyCheck(version_, header_.change_counter, head, bytes.data(), count) != LoadU32(head + 8))
        return false;
    next = offset + kCopyHead + count;
    return true;
}

bool TZEBRollbackJournal::Verify(TZEBJournalHeader& header) {
    verified_ = false;
    if (!IsOpen()) return false;
    std::int64_t size = 0;
    if (files_->Size(handle_, size) != 0) return false;
    std::uint8_t bytes[kJournalHeaderBytes];
    std::size_t done = 0;
    if (files_->ReadAt(handle_, bytes, sizeof bytes, 0, done) != 0 || done != sizeof bytes)
        return false;
    if (!LoadHeader(bytes, header_, version_)) return false;
    end_ = size;
    // Every copy takes at least a header's worth of bytes.
    if (header_.copies > (size - kJournalHeaderBytes) / (kCopyHead + kFileHeaderSize)) return false;
    std::vector<std::uint8_t> copy;
    std::int64_t offset = kJournalHeaderBytes;
    bool file_header = false;
    for (std::int32_t i = 0; i < header_.copies; ++i) {
        std::int32_t page_no = 0;
        if (!ReadCopy(offset, page_no, copy, offset)) return false;
        file_header = file_header || page_no == kJournalHeaderPage;
    }
    // Every commit copies the file header before it writes anything.
    if (!file_header) return false;
    header = header_;
    verified_ = true;
    return true;
}

bool TZEBRollbackJournal::CopyOf(std::int32_t page_no, std::vector<std::uint8_t>& bytes) {
    if (!verified_) return false;
    std::vector<std::uint8_t> copy;
    std::int64_t offset = kJournalHeaderBytes;
    const auto page_size = static_cast<std::size_t>(header_.geometry.page_size);
    for (std::int32_t i = 0; i < header_.copies; ++i) {
        std::int32_t found = 0;
        if (!ReadCopy(offset, found, copy, offset)) return false;
        if (found == page_no) {
            if (page_no >= 0) copy.resize(page_size);
            bytes = std::move(copy);
            return true;
        }
        // A page inside a run.
        if (page_no > found && found >= 0 &&
            static_cast<std::size_t>(page_no - found) < copy.size() / page_size) {
            const std::size_t from = static_cast<std::size_t>(page_no - found) * page_size;
            bytes.assign(copy.begin() + static_cast<std::ptrdiff_t>(from),
                         copy.begin() + static_cast<std::ptrdiff_t>(from + page_size));
            return true;
        }
    }
    return false;
}

void TZEBRollbackJournal::WriteBack(
    const std::function<void(std::int32_t, const std::uint8_t*, std::size_t)>& write) {
    if (!verified_) Raise("read", EINVAL);
    std::vector<std::uint8_t> copy;
    std::vector<std::uint8_t> file_header;
    std::int64_t offset = kJournalHeaderBytes;
    for (std::int32_t i = 0; i < header_.copies; ++i) {
        std::int32_t page_no = 0;
        if (!ReadCopy(offset, page_no, copy, offset)) Raise("read", EIO);
        if (page_no == kJournalHeaderPage) {
            file_header = copy;
            continue;
        }
        write(page_no, copy.data(), copy.size());
    }
    // The header goes back last: until then the file still says it is being written.
    write(kJournalHeaderPage, file_header.data(), file_header.size());
}

int TZEBRollbackJournal::Invalidate() {
    if (!IsOpen()) return EBADF;
    const std::uint8_t zeros[kJournalHeaderBytes] = {};
    std::size_t done = 0;
    int error = files_->WriteAt(handle_, zeros, sizeof zeros, 0, done);
    if (error == 0 && done != sizeof zeros) error = EIO;
    return error;
}

bool TZEBRollbackJournal::Keep() {
    if (kept_) return true;
    if (handle_ == kInvalidFileHandle) return false;
    kept_ = files_->Lock(handle_, kKeptMark, 1) == 0;
    return kept_;
}

bool TZEBRollbackJournal::KeptElsewhere() {
    if (handle_ == kInvalidFileHandle || kept_) return false;
    bool locked = false;
    return files_->TestLock(handle_, kKeptMark, 1, locked) == 0 && locked;
}

void TZEBRollbackJournal::Close() noexcept {
    // Closing the handle ends the keep mark with it.
    if (handle_ != kInvalidFileHandle) (void)files_->Close(handle_);
    handle_ = kInvalidFileHandle;
    kept_ = false;
}

int TZEBRollbackJournal::Remove() {
    Close();
    const int error = files_->Remove(path_);
    return error == ENOENT ? 0 : error;
}

}  // namespace zeb
