/*
 * Implements the transacted internal file as a chain of pages of one type, fetched through the
 * page manager for a given session, with a 10-byte header at the start of the first page's data
 * that records the stored size, the data size and the compression algorithm. WriteFile compresses
 * when asked, then either rewrites a one-page file in place or resizes the chain through SetSize
 * and copies the stored bytes page by page. ReadFile checks the header through GetSize, collects
 * the stored bytes along the chain and decompresses them if needed. Every fetched page is wrapped
 * in HeldPage, so it goes back to the manager on every exit path. CreateFile or OpenFile must set
 * start_page_ first; the reading and writing methods otherwise throw kTransactedFileClosed through
 * CheckOpen.
 */
#include "engine/storage/disk/internal_db_transacted_access_file.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/core/byte_order.h"
#include "engine/core/compression.h"
#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/pages/page.h"
#include "engine/storage/pages/page_manager.h"

namespace zeb {
namespace {

namespace header {
// Byte offsets inside the first page's data: the length byte at 0, the u32 stored size at 1 to 4,
// the u32 data size at 5 to 8 and the algorithm byte at 9, ten bytes in all.
constexpr int kLength = 0;
constexpr int kStoredSize = 1;
constexpr int kDataSize = 5;
constexpr int kAlgorithm = 9;
}  // namespace header

// Hands a page back to its manager however the scope is left.
class HeldPage {
  public:
    // Takes over a page the manager handed out; a null page is allowed and is never released.
    explicit HeldPage(TZEBPage* page) : page_(page) {}
    ~HeldPage() {
        // Reached only when Release was not called, as on an exception; it uses ReleaseHeldPage
        // rather than ReleasePage.
        if (page_ != nullptr) page_->GetManager().ReleaseHeldPage(*page_);
    }
    HeldPage(const HeldPage&) = delete;
    HeldPage& operator=(const HeldPage&) = delete;

    TZEBPage* operator->() const { return page_; }
    TZEBPage& operator*() const { return *page_; }
    // Releases now, raising what the release raises.
    void Release() {
        TZEBPage* page = page_;
        // Cleared before releasing, so the destructor cannot release the page a second time even
        // if ReleasePage throws.
        page_ = nullptr;
        if (page != nullptr) page->GetManager().ReleasePage(*page);
    }
    void Reset(TZEBPage* page) {
        // The current page goes back before the new one is held, so a walk along the chain holds
        // at most one page here.
        Release();
        page_ = page;
    }

  private:
    TZEBPage* page_;
};

}  // namespace

TZEBInternalDBTransactedAccessFile::TZEBInternalDBTransactedAccessFile(
    TZEBPageManager& page_manager, std::uint16_t page_type)
    : page_manager_(&page_manager), page_type_(page_type) {}

void TZEBInternalDBTransactedAccessFile::CheckOpen(const char* operation) const {
    if (start_page_ == -1) {
        throw EZEBException(storage_error::kTransactedFileClosed, {operation});
    }
}

std::int64_t TZEBInternalDBTransactedAccessFile::PagesFor(std::int64_t stored_size) const {
    const std::int64_t d = page_manager_->GetDataSize();
    // Rounds up over the header plus the stored bytes. With D = 100: 90 bytes need 1 page, 91 need
    // 2, and 0 still need 1, so even an empty file keeps its first page.
    return (stored_size + kHeaderLength + d - 1) / d;
}

void TZEBInternalDBTransactedAccessFile::CreateFile(std::int32_t session) {
    if (start_page_ != -1) {
        throw EZEBException(storage_error::kTransactedFileExists, {start_page_});
    }
    // A new file's header holds only the length byte; the sizes and the algorithm are zero.
    HeldPage page(page_manager_->NewPage(session, page_type_));
    std::uint8_t* data = page->GetData();
    StoreU8(data + header::kLength, kHeaderLength);
    StoreU32(data + header::kStoredSize, 0);
    StoreU32(data + header::kDataSize, 0);
    StoreU8(data + header::kAlgorithm, 0);
    page->modified = true;
    const std::int32_t start = page->GetPageNo();
    // The page is released before start_page_ is set, so the file stays closed if the release
    // throws.
    page.Release();
    start_page_ = start;
}

void TZEBInternalDBTransactedAccessFile::OpenFile(std::int32_t start_page) {
    if (start_page != -1) start_page_ = start_page;
}

void TZEBInternalDBTransactedAccessFile::DeleteFile(std::int32_t session, std::int32_t start_page) {
    std::int32_t page_no = start_page == -1 ? start_page_ : start_page;
    // A damaged chain that loops must not walk for ever.
    std::int64_t budget = page_manager_->GetPageCount();
    // No CheckOpen here: with no open file and -1 passed, page_no is -1 and the loop does nothing.
    while (page_no != -1 && budget-- > 0) {
        std::int32_t next = -1;
        {
            HeldPage page(page_manager_->GetPage(session, page_no, page_type_, true));
            // The link is read before RemovePage, because the removed page can no longer be asked
            // for its successor.
            next = page->GetNextPage();
            page.Release();
        }
        page_manager_->RemovePage(session, page_no);
        page_no = next;
    }
    start_page_ = -1;
}

void TZEBInternalDBTransactedAccessFile::GetSize(std::int32_t session, bool refresh,
                                                 std::uint32_t& stored_size,
                                                 std::uint32_t& data_size, std::uint8_t& algorithm,
                                                 bool& read_from_file) {
    CheckOpen("GetSize");
    HeldPage page(page_manager_->GetPage(session, start_page_, page_type_, refresh));
    const std::uint8_t* data = page->GetData();
    stored_size = LoadU32(data + header::kStoredSize);
    data_size = LoadU32(data + header::kDataSize);
    algorithm = LoadU8(data + header::kAlgorithm);
    read_from_file = page->read_from_file;
    page.Release();
    // Callers size their buffers from these figures before reading, so a
    // damaged header must not claim more than the database can hold (stored)
    // or than the stored bytes can expand to (data; deflate stays below 1032:1).
    const std::int64_t capacity =
        static_cast<std::int64_t>(std::max(page_manager_->GetPageCount(), 1)) *
        page_manager_->GetDataSize();
    // Plain data must match the stored size exactly. Compressed data may expand; with stored 100
    // the limit is 100 × 1032 + 4096 = 107296.
    const bool plain_ok = algorithm != 0 || data_size == stored_size;
    const bool packed_ok =
        algorithm == 0 || data_size <= static_cast<std::int64_t>(stored_size) * 1032 + 4096;
    if (stored_size > capacity || !plain_ok || !packed_ok) {
        throw EZEBException(storage_error::kTableFileNotDecompressed);
    }
}

std::uint32_t TZEBInternalDBTransactedAccessFile::GetDataSize(std::int32_t session) {
    std::uint32_t stored = 0;
    std::uint32_t data = 0;
    std::uint8_t algorithm = 0;
    bool read = false;
    // Refreshes the first page, so the size comes from the current page rather than a cached one.
    GetSize(session, true, stored, data, algorithm, read);
    return data;
}

void TZEBInternalDBTransactedAccessFile::SetSize(std::int32_t session, std::uint32_t stored_size,
                                                 std::uint8_t algorithm, std::uint32_t data_size) {
    CheckOpen("SetSize");
    HeldPage first(page_manager_->GetPage(session, start_page_, page_type_, true));
    const std::int32_t old_stored = LoadI32(first->GetData() + header::kStoredSize);
    const std::int64_t old_pages =
        PagesFor(old_stored < 0 ? static_cast<std::int64_t>(stored_size) : old_stored);
    const std::int64_t new_pages = PagesFor(stored_size);

    // first stays held through both branches, so the header can be written at the end without
    // fetching the page again.
    if (new_pages > old_pages) {
        // Walk to the old last page, then append.
        HeldPage last(nullptr);
        TZEBPage* tail = &*first;
        // Stops after old_pages - 1 links, or earlier if the chain turns out shorter, leaving tail
        // on the last page it reached.
        for (std::int64_t i = 1; i < old_pages && tail->GetNextPage() != -1; ++i) {
            last.Reset(page_manager_->GetPage(session, tail->GetNextPage(), page_type_, true));
            tail = &*last;
        }
        for (std::int64_t i = old_pages; i < new_pages; ++i) {
            TZEBPage* page = page_manager_->NewPage(session, page_type_);
            page->modified = true;
            // The link is set while tail is still held; last.Reset releases the old tail only
            // after it points to the new page.
            tail->SetNextPage(page->GetPageNo());
            tail->modified = true;
            last.Reset(page);
            tail = page;
        }
        // Ends the chain at the last page reached, whether new or old.
        tail->SetNextPage(-1);
        last.Release();
    } else if (new_pages < old_pages) {
        HeldPage last(nullptr);
        TZEBPage* tail = &*first;
        // Example with D = 100: old stored 250 needs 3 pages and new stored 50 needs 1, so tail
        // stays on the first page, cut is its old successor, and two pages are removed.
        for (std::int64_t i = 1; i < new_pages && tail->GetNextPage() != -1; ++i) {
            last.Reset(page_manager_->GetPage(session, tail->GetNextPage(), page_type_, true));
            tail = &*last;
        }
        std::int32_t cut = tail->GetNextPage();
        tail->SetNextPage(-1);
        tail->modified = true;
        last.Release();
        // Pages cut off stay allocated until a repair unless they are given
        // back: the session's commit frees them.
        for (std::int64_t i = new_pages; i < old_pages && cut != -1; ++i) {
            std::int32_t next = -1;
            {
                HeldPage page(page_manager_->GetPage(session, cut, page_type_, true));
                next = page->GetNextPage();
                page.Release();
            }
            page_manager_->RemovePage(session, cut);
            cut = next;
        }
    }

    // The header is written last, after any change to the chain, and goes out with the first
    // page's release.
    std::uint8_t* data = first->GetData();
    StoreU8(data + header::kLength, kHeaderLength);
    StoreU32(data + header::kStoredSize, stored_size);
    StoreU32(data + header::kDataSize, data_size);
    StoreU8(data + header::kAlgorithm, algorithm);
    first->modified = true;
    first.Release();
}

void TZEBInternalDBTransactedAccessFile::ReadFile(std::int32_t session, void* buffer, bool refresh,
                                                  std::uint32_t count) {
    CheckOpen("ReadFile");
    std::uint32_t stored_size = 0;
    std::uint32_t data_size = 0;
    std::uint8_t algorithm = 0;
    bool read_from_file = false;
    GetSize(session, refresh, stored_size, data_size, algorithm, read_from_file);
    if (data_size < count) {
        throw EZEBException(storage_error::kTransactedFileReadBeyondEnd, {data_size, count});
    }
    // A compressed file must be read whole, so its full stored stream is wanted; a plain file
    // needs only its first count bytes.
    const std::int64_t wanted = algorithm != 0 ? stored_size : count;
    const std::int64_t d = page_manager_->GetDataSize();
    // A damaged stored size cannot ask for more than the database holds.
    const std::int64_t capacity =
        static_cast<std::int64_t>(std::max(page_manager_->GetPageCount(), 1)) * d;
    std::unique_ptr<std::uint8_t[]> stored;
    std::uint8_t* target = static_cast<std::uint8_t*>(buffer);
    if (algorithm != 0 && wanted <= capacity) {
        // Compressed bytes go to a scratch buffer, because only the decompressed result belongs in
        // the caller's buffer.
        stored = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(wanted) + 1);
        target = stored.get();
    }

    std::int64_t copied = 0;
    if (wanted <= capacity) {
        std::int32_t page_no = start_page_;
        std::int64_t offset = kHeaderLength;
        // The budget is the page count the wanted bytes need, so a looping chain cannot run the
        // copy for ever.
        std::int64_t budget = PagesFor(wanted);
        while (page_no != -1 && copied < wanted && budget-- > 0) {
            HeldPage page(page_manager_->GetPage(session, page_no, page_type_, refresh));
            // The first page gives D - 10 bytes and each later page gives D. With D = 100 and a
            // plain count of 150, the copy takes 90 bytes and then 60.
            const std::int64_t n = std::min(d - offset, wanted - copied);
            std::memcpy(target + copied, page->GetData() + offset, static_cast<std::size_t>(n));
            copied += n;
            offset = 0;
            page_no = page->GetNextPage();
            page.Release();
        }
    }
    // Also reached when wanted exceeds the capacity: nothing was copied, so the copy falls short
    // unless nothing was wanted.
    if (copied < wanted) {
        // The bare "%" is text of the message, not a placeholder.
        throw EZEBException(storage_error::kTransactedFileReadBeyondSize,
                            {data_size, copied, wanted});
    }
    if (algorithm == 0) return;

    std::int64_t plain_size = data_size;
    std::unique_ptr<std::uint8_t[]> plain;
    // plain_size goes in as the header's data size and comes back as the size actually produced;
    // the result must cover count bytes.
    if (!DecompressBuffer(static_cast<TZEBCompressionAlgorithm>(algorithm), stored.get(), wanted,
                          plain_size, plain) ||
        plain_size < static_cast<std::int64_t>(count)) {
        throw EZEBException(storage_error::kTableFileNotDecompressed);
    }
    // Only the first count bytes of the decompressed data are copied out.
    if (count > 0) std::memcpy(buffer, plain.get(), count);
}

void TZEBInternalDBTransactedAccessFile::WriteFile(std::int32_t session, const void* buffer,
                                                   std::uint8_t level, std::uint8_t algorithm,
                                                   std::uint32_t count) {
    CheckOpen("WriteFile");
    const std::uint8_t* source = static_cast<const std::uint8_t*>(buffer);
    std::unique_ptr<std::uint8_t[]> compressed;
    std::int64_t stored_size = count;
    // Nothing to compress: the file is stored plain, so the header shows algorithm 0.
    if (count == 0) algorithm = 0;
    if (algorithm != 0) {
        if (!CompressBuffer(static_cast<TZEBCompressionAlgorithm>(algorithm), level, buffer, count,
                            compressed, stored_size) ||
            stored_size > UINT32_MAX) {
            throw EZEBException(storage_error::kTableFileNotCompressed);
        }
        source = compressed.get();
    }
    // Example with D = 100 and count 80 plain: the new size fits one page, but if the old stored
    // size was 95 it used (105 + 99) / 100 = 2 pages, so this path is skipped and SetSize gives
    // the second page back.
    if (algorithm == 0 && PagesFor(stored_size) == 1) {
        // A file that fits its first page before and after (a table's state,
        // written at every commit) is resized and written through one fetch
        // of that page; SetSize would change nothing else.
        HeldPage first(page_manager_->GetPage(session, start_page_, page_type_, true));
        std::uint8_t* data = first->GetData();
        const std::int32_t old_stored = LoadI32(data + header::kStoredSize);
        // A negative old size counts as the new one, as in SetSize.
        if (PagesFor(old_stored < 0 ? stored_size : old_stored) == 1) {
            StoreU8(data + header::kLength, kHeaderLength);
            StoreU32(data + header::kStoredSize, static_cast<std::uint32_t>(stored_size));
            StoreU32(data + header::kDataSize, count);
            StoreU8(data + header::kAlgorithm, 0);
            if (count > 0) std::memcpy(data + kHeaderLength, source, count);
            first->modified = true;
            first.Release();
            return;
        }
        // Released before SetSize, which fetches the first page again.
        first.Release();
    }
    // The chain is resized to the stored size before the copy, so the loop below finds enough
    // pages.
    SetSize(session, static_cast<std::uint32_t>(stored_size), algorithm, count);

    const std::int64_t d = page_manager_->GetDataSize();
    std::int64_t written = 0;
    std::int32_t page_no = start_page_;
    std::int64_t offset = kHeaderLength;
    while (written < stored_size && page_no != -1) {
        // Fetched without refresh, since every byte copied into the page is about to be
        // overwritten.
        HeldPage page(page_manager_->GetPage(session, page_no, page_type_, false));
        const std::int64_t n = std::min(d - offset, stored_size - written);
        std::memcpy(page->GetData() + offset, source + written, static_cast<std::size_t>(n));
        page->modified = true;
        written += n;
        offset = 0;
        page_no = page->GetNextPage();
        page.Release();
    }
}

}  // namespace zeb
