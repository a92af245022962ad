#pragma once
// The rollback journal of a commit: a side file beside the database (its name
// with ".rollback" appended) holding the bytes a commit is about to overwrite
// in place, so that a commit that fails, or a process that dies in the middle
// of one, can be undone by writing them back.
//
// A commit creates the journal exclusively (mode 0600; a name already taken,
// a planted link included, is never written through), copies every page and
// the file header it will overwrite, and seals the journal (its header
// written with the number of copies) before the first byte of the database
// changes. With flushing, the sealed journal and its folder entry reach the
// disk before that. The journal goes once the commit is complete; on a file
// no other program shares, its page manager may instead keep it open, stale
// by its ChangeCounter, and start the next commit's journal in it (Restart),
// which spares creating and removing a file for every commit. A kept journal
// is marked (Keep), so that a connection opening the file meanwhile, which
// finds it stale, leaves it in place.
//
// Layout, little-endian:
//   header, 64 bytes:  0 signature "TORVANE-ROLLBACK" (16 bytes), 16 u16
//     version 4, 18 u16 flags (below; a u32 version 1 to 3 before), 20 u32
//     page size, 24 i64 database start, 32 i64 position of
//     page 0, 40 i64 size of the database file before the commit, 48 i32
//     number of copies, 52 i32 ChangeCounter of the file header before the
//     commit, 56 u32 identity of the database (see below; 0 in journals
//     of versions 1 and 2 that name none), 60 u32 check
//     of bytes 0..59 (JournalChecksum from 0; CRC-32 before version 3);
//   copies, one after the other: i32 page number (-1: the 76-byte file
//     header), u32 byte count, u32 check of the 8 bytes before it and the
//     bytes, then the bytes. A copy of pages holds one page or a run of
//     neighbours (the byte count a multiple of the page size, the page
//     number that of the first). The check is JournalChecksum (CRC-32C in
//     blocks, journal_checksum.h) started from the header's ChangeCounter
//     times 0x9E3779B1 over the 8 bytes, and from that over the bytes.
//     Older versions are still read: version 3 is version 4 without flags;
//     version 2 held one page a copy; version 1 also, and checked it with
//     CRC-32 (start 0).
//   Flags: bit 0 (kJournalTakenBackAtOpening), the commit that wrote it did
//     not wait for its WriteState 1 header to reach the disk before its
//     pages (a file its connection owns, which nobody else opens meanwhile):
//     after a power loss the file may show its old header over some new
//     pages, so the journal is taken back when the file is next opened
//     whatever WriteState the file shows.
//   A journal's first seal writes its header and copies in one write; a
//   torn one fails its checks like any other.
//
// The identity names the database the journal belongs to, so that a journal
// of another file (renamed, copied or left beside the wrong one) is never
// rolled into this one: it is what the database file itself holds and no
// commit changes (TZEBDiskPageManager::DatabaseIdentity), as it stands
// before the commit. A journal whose identity is not the file's is foreign.
// Builds before that wrote 0 there (versions 1 and 2): such a journal names
// no database, and is taken back as those builds did, by its ChangeCounter,
// its geometry and the checks of its copies.
//
// A journal whose header, or any copy its header counts, fails its check is
// incomplete: the commit that wrote it had not touched the database yet. A
// complete journal is only taken back when the database still shows the
// ChangeCounter it names: a commit that finished has raised it, so a journal
// left behind by one is stale.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/environment.h"

namespace zeb {

struct TZEBJournalGeometry {
    std::int64_t database_start = 0;
    std::int64_t first_page = 0;
    std::int32_t page_size = 0;
    // The database's identity; a journal of another database differs here.
    std::uint32_t database_id = 0;

    bool operator==(const TZEBJournalGeometry&) const = default;
};

// What a journal's header says.
struct TZEBJournalHeader {
    TZEBJournalGeometry geometry;
    std::int64_t file_size = 0;
    std::int32_t copies = 0;
    std::int32_t change_counter = 0;
    std::uint16_t flags = 0;
    // False for a journal of a build from before journals named their
    // database (version 1 or 2 with identity 0): it names none.
    bool names_database = true;
};

inline constexpr std::uint16_t kJournalTakenBackAtOpening = 1;

inline constexpr std::int32_t kJournalHeaderPage = -1;
inline constexpr std::int32_t kJournalHeaderBytes = 64;

class TZEBRollbackJournal {
  public:
    // The journal of the database file at `database_path`.
    static std::string PathFor(const std::string& database_path);

    TZEBRollbackJournal(TZEBFileSystem& files, std::string path) noexcept;
    // Closes the handle; the file stays where it is.
    ~TZEBRollbackJournal();
    TZEBRollbackJournal(const TZEBRollbackJournal&) = delete;
    TZEBRollbackJournal& operator=(const TZEBRollbackJournal&) = delete;

    const std::string& Path() const noexcept { return path_; }
    bool IsOpen() const noexcept { return handle_ != kInvalidFileHandle; }

    // ---- Writing, during one commit -----------------------------------------------------
    // Creates the file exclusively for a commit of a database with that
    // geometry, size and ChangeCounter; answers the errno (EEXIST when a file
    // or link has the name already).
    int Create(const TZEBJournalGeometry& geometry, std::int64_t file_size,
               std::int32_t change_counter, std::uint16_t flags = 0);
    // Starts the journal of a new commit in the file this object already
    // holds open (kept from an earlier commit, stale): the new copies
    // overwrite the old ones from the start, and bytes left behind the ones
    // the new header counts are never read. Until the new header is written
    // the old one names a ChangeCounter the file has left. EBADF when none
    // is open.
    int Restart(const TZEBJournalGeometry& geometry, std::int64_t file_size,
                std::int32_t change_counter, std::uint16_t flags = 0);
    // The flags of the commit being written.
    std::uint16_t Flags() const noexcept { return header_.flags; }
    // Queues a copy of bytes that are about to be overwritten: the file
    // header, one page, or a run of neighbouring pages starting at page_no
    // (count a multiple of the page size) none of which is held yet. Copies
    // are written as the queue fills: raises kJournalFileFailed when that fails.
    void Add(std::int32_t page_no, const std::uint8_t* bytes, std::size_t count) {
        AddFilled(page_no, count, [&](std::uint8_t* copy) { std::memcpy(copy, bytes, count); });
    }
    // The same for `count` bytes that `fill` puts straight into the queue
    // (a read from the file), so that they are not copied once more. When
    // `fill` raises, nothing is queued.
    template <typename Fill>
    void AddFilled(std::int32_t page_no, std::size_t count, Fill&& fill) {
        std::uint8_t* copy = Reserve(page_no, count);
        if (copy == nullptr) return;
        try {
            fill(copy);
        } catch (...) {
            Unreserve();
            throw;
        }
        Queue(page_no, count, copy);
    }
    // The same for bytes that stay where they are, unchanged, until the
    // queue is written (at the latest by the next Seal): they are written
    // from there instead of being copied into the queue.
    void AddInPlace(std::int32_t page_no, const std::uint8_t* bytes, std::size_t count);
    // Writes the queued copies, then the header counting all copies; with
    // sync, syncs the journal and, after its first seal, its folder. Raises
    // kJournalFileFailed when any of it fails (the journal is then incomplete or counts
    // only the copies sealed before).
    void Seal(bool sync);
    // Whether a copy of the page (kJournalHeaderPage: the file header) is held
    // or queued.
    bool Holds(std::int32_t page_no) const {
        // A commit writes its pages in ascending order: mostly the one after
        // the last asked for, looked at here without a call.
        const std::size_t at = held_hint_;
        if (at < held_.size() && held_[at] == page_no) {
            held_hint_ = at + 1;
            return true;
        }
        return HoldsElsewhere(page_no);
    }
    // After Verify: the copy of the page (kJournalHeaderPage: the file header)
    // as the journal holds it; false when it holds none or it cannot be read.
    bool CopyOf(std::int32_t page_no, std::vector<std::uint8_t>& bytes);
    // Copies sealed so far.
    std::int32_t SealedCopies() const noexcept { return sealed_; }
    // Bytes the copies of this commit and the header take in the file.
    std::int64_t WrittenBytes() const noexcept { return end_; }

    // ---- Reading ----------------------------------------------------------------------
    // Opens an existing journal (never through a link); answers the errno,
    // ENOENT when there is none.
    int Open(bool writable);
    // Reads the header and checks every copy it counts, each bounded by the
    // header's geometry and file size before anything is read into memory.
    // False for an incomplete or damaged journal.
    bool Verify(TZEBJournalHeader& header);
    // Hands every verified copy to `write`: the pages first in the order they
    // were copied, the file header last. Raises kJournalFileFailed when a copy cannot be
    // read or fails its check; whatever `write` raises goes through.
    void WriteBack(const std::function<void(std::int32_t page_no, const std::uint8_t* bytes,
                                            std::size_t count)>& write);

    // ---- Kept between commits -----------------------------------------------------------
    // Marks the open journal as kept by its writer for its next commit, until
    // the handle closes. False when the mark cannot be set.
    bool Keep();
    // Whether another handle, of this program or another, keeps the journal
    // open for its next commit (Keep). Such a journal is stale but not
    // abandoned: its writer starts its next commit's journal in it.
    bool KeptElsewhere();

    // Makes a journal that could not be removed useless to any later reader:
    // its header is overwritten with zeros. Answers the errno.
    int Invalidate();
    void Close() noexcept;
    // Closes the handle and removes the name; answers the errno (0 when there
    // was nothing to remove).
    int Remove();

  private:
    // Room for a copy at the end of the queue (its head only, for a copy
    // whose bytes stay in place); nullptr when the page is held.
    std::uint8_t* Reserve(std::int32_t page_no, std::size_t count, bool in_place = false);
    void Unreserve() noexcept;
    // Where the page is or would go in held_.
    std::size_t HeldPosition(std::int32_t page_no) const;
    // Holds for a page that is not the one after the last asked for.
    bool HoldsElsewhere(std::int32_t page_no) const;
    // Seals the reserved copy (its bytes at `bytes`) into the queue.
    void Queue(std::int32_t page_no, std::size_t count, const std::uint8_t* bytes);
    // Writes the queue from its byte `from` at `offset`, and empties it.
    void WriteQueue(std::size_t from, std::int64_t offset);
    void WriteOrRaise(const void* bytes, std::size_t count, std::int64_t offset);
    // The same for the bytes of the spans, one after the other.
    void WriteSpansOrRaise(std::vector<TZEBWriteSpan>& spans, std::int64_t offset);
    // Bytes queued, those in place included.
    std::size_t QueuedBytes() const noexcept { return queued_.size() + in_place_bytes_; }
    // Writes the queued copies behind those written before (not yet counted
    // by the header).
    void WriteQueued();
    [[noreturn]] void Raise(const char* what, int error) const;
    bool ReadCopy(std::int64_t offset, std::int32_t& page_no, std::vector<std::uint8_t>& bytes,
                  std::int64_t& next);

    TZEBFileSystem* files_;
    std::string path_;
    TZEBFileHandle handle_ = kInvalidFileHandle;
    TZEBJournalHeader header_;
    // Copies held: sorted page numbers sealed so far and queued since.
    std::vector<std::int32_t> held_;
    // Where the last look-up in held_ went on to: a commit asks for its
    // pages in ascending order, so the next one mostly stands there.
    mutable std::size_t held_hint_ = 0;
    // Bytes the queue grows by are written right after, never read before:
    // they are left as they are instead of being cleared first, and a queue
    // that grows takes its bytes over in one copy. The room stays from
    // commit to commit.
    class ByteQueue {
      public:
        std::size_t size() const noexcept { return size_; }
        std::uint8_t* data() noexcept { return bytes_.get(); }
        const std::uint8_t* data() const noexcept { return bytes_.get(); }
        void clear() noexcept { size_ = 0; }
        // Raises std::bad_alloc without memory, the queue as it was.
        void resize(std::size_t size) {
            if (size > capacity_) Grow(size);
            size_ = size;
        }

      private:
        void Grow(std::size_t size);
        std::unique_ptr<std::uint8_t[]> bytes_;
        std::size_t size_ = 0;
        std::size_t capacity_ = 0;
    };
    ByteQueue queued_;
    // Bytes of the queue before the copy being reserved, and its place in
    // held_.
    std::size_t reserved_at_ = 0;
    std::size_t reserved_held_at_ = 0;
    std::int32_t reserved_pages_ = 1;
    // Copies whose bytes stay in place: they follow the queue's first
    // `after` bytes.
    struct InPlace {
        std::size_t after;
        const std::uint8_t* bytes;
        std::size_t count;
    };
    std::vector<InPlace> in_place_;
    std::size_t in_place_bytes_ = 0;
    std::vector<TZEBWriteSpan> spans_;
    // The queue starts with the header's room: nothing of this commit is in
    // the file yet, and the first seal writes the header with the copies.
    bool header_queued_ = false;
    std::int32_t queued_copies_ = 0;
    std::int32_t sealed_ = 0;
    std::int64_t end_ = kJournalHeaderBytes;
    bool folder_synced_ = false;
    bool verified_ = false;
    bool kept_ = false;
    // The layout version of the journal written or read.
    std::uint32_t version_ = 0;
};

}  // namespace zeb
