/*
 * Keeps a byte file inside the database as a chain of pages of one page type, linked through each
 * page header's next-page field. The first page's data area starts with a header (the header
 * length, the byte size as a 32-bit value, then five zero bytes). Logical byte p therefore sits at
 * chain index (p + kHeaderLength) / DataSize(). CreateFile or OpenFile fills page_list_ with the
 * chain's page numbers. Reads, writes and locks then map positions through Seek, or the same
 * division, to page-manager calls on single pages.
 */
#include "engine/storage/disk/internal_db_direct_access_file.h"

#include <algorithm>
#include <cstring>

#include "engine/core/byte_order.h"
#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/pages/page.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {

TZEBInternalDBDirectAccessFile::TZEBInternalDBDirectAccessFile(TZEBDiskPageManager& page_manager,
                                                               std::uint16_t page_type)
    : page_manager_(&page_manager), page_type_(page_type) {}

std::int32_t TZEBInternalDBDirectAccessFile::DataSize() const {
    return page_manager_->GetDataSize();
}

void TZEBInternalDBDirectAccessFile::CheckOpen(const char* operation) const {
    // start_page_ == -1 marks a closed file; Close sets it so.
    if (start_page_ == -1) {
        throw EZEBException(storage_error::kInternalFileClosed, {operation});
    }
}

void TZEBInternalDBDirectAccessFile::CheckPageType(std::uint16_t found) const {
    // Every page of the chain must carry the page type given to the constructor.
    if (found != page_type_) {
        throw EZEBException(storage_error::kInternalFilePageTypeUnexpected, {found, page_type_});
    }
}

void TZEBInternalDBDirectAccessFile::CreateFile(std::int32_t size) {
    if (start_page_ != -1) {
        throw EZEBException(storage_error::kInternalFileExists, {start_page_});
    }
    // A negative size counts as an empty file.
    if (size < 0) size = 0;
    const std::int64_t d = DataSize();
    // Pages = ceil((size + kHeaderLength) / d), since the header shares the first page's data
    // area: a size of d - kHeaderLength fits one page, one byte more needs two.
    const std::int64_t pages = (static_cast<std::int64_t>(size) + kHeaderLength + d - 1) / d;
    TZEBPage* page = page_manager_->NewPage(kSystemSessionId, page_type_);
    page->may_encrypt = false;
    // Byte 0 holds the header length, bytes 1-4 the size GetSize reads back, and bytes 5-9 are
    // zeroed.
    StoreU8(page->GetData(), kHeaderLength);
    StoreI32(page->GetData() + 1, size);
    std::memset(page->GetData() + 5, 0, 5);
    page->modified = true;
    const std::int32_t start = page->GetPageNo();
    page_list_.SetSize(0);
    page_list_.Append(start);
    // If a NewPage fails midway, the list is emptied and the page still held is released;
    // start_page_ and size_ are set only after the chain is complete.
    auto undo = rtl::OnFailure([&] {
        page_list_.SetSize(0);
        page_manager_->ReleasePage(*page);
    });
    // Each new page is linked from the previous one before that one is released.
    for (std::int64_t i = 1; i < pages; ++i) {
        TZEBPage* next = page_manager_->NewPage(kSystemSessionId, page_type_);
        next->may_encrypt = false;
        next->modified = true;
        page->SetNextPage(next->GetPageNo());
        page_list_.Append(next->GetPageNo());
        page_manager_->ReleasePage(*page);
        page = next;
    }
    // The last page ends the chain with -1, where DeleteFile stops.
    page->SetNextPage(-1);
    page_manager_->ReleasePage(*page);
    undo.Dismiss();
    start_page_ = start;
    size_ = size;
}

void TZEBInternalDBDirectAccessFile::OpenFile(std::int32_t start_page) {
    start_page_ = start_page;
    // A failing LoadPageList (wrong page type, unreadable page) leaves the object closed.
    auto undo = rtl::OnFailure([this] { Close(); });
    LoadPageList();
}

void TZEBInternalDBDirectAccessFile::Close() {
    start_page_ = -1;
    size_ = 0;
    page_list_.SetSize(0);
}

void TZEBInternalDBDirectAccessFile::LoadPageList() {
    size_ = GetSize();
    const std::int64_t d = DataSize();
    // Pages the stored size needs, by the same rounding as CreateFile.
    std::int64_t expected = (std::max<std::int64_t>(size_, 0) + kHeaderLength + d - 1) / d;
    // A damaged size cannot make the walk longer than the database.
    expected = std::min<std::int64_t>(expected, page_manager_->GetPageCount());
    page_list_.SetSize(0);
    std::int32_t page_no = start_page_;
    std::uint8_t header[page_header::kSize] = {};
    // Runs at least once, so the start page's type is checked even for a size of zero.
    for (std::int64_t i = 0; i < std::max<std::int64_t>(expected, 1); ++i) {
        // Byte 0 is the lock byte, which another connection may hold.
        page_manager_->ReadPageBytes(header + 1, page_no, page_header::kSize - 1, 1);
        CheckPageType(LoadU16(header + page_header::kPageType));
        page_list_.Append(page_no);
        page_no = LoadI32(header + page_header::kNextPage);
        // A start page without a successor is taken as a one-page file: size_ becomes that page's
        // whole capacity, d - kHeaderLength, replacing the stored size.
        if (i == 0 && page_no == -1) {
            size_ = static_cast<std::int32_t>(d - kHeaderLength);
            break;
        }
    }
}

void TZEBInternalDBDirectAccessFile::DeleteFile(std::int32_t start_page) {
    std::int32_t page_no = start_page == -1 ? start_page_ : start_page;
    // The page count bounds the walk, so a chain that loops still ends.
    std::int64_t budget = page_manager_->GetPageCount();
    std::uint8_t header[page_header::kSize] = {};
    while (page_no != -1 && budget-- > 0) {
        // The next-page link is read before RemovePage gives the page up.
        page_manager_->ReadPageBytes(header, page_no, page_header::kSize, 0);
        CheckPageType(LoadU16(header + page_header::kPageType));
        page_manager_->RemovePage(kSystemSessionId, page_no);
        page_no = LoadI32(header + page_header::kNextPage);
    }
    // Closes this object even when start_page named another chain.
    Close();
}

std::int32_t TZEBInternalDBDirectAccessFile::GetSize() {
    CheckOpen("GetSize");
    std::uint8_t header[kHeaderLength] = {};
    // The size comes from the start page each time, not from size_.
    page_manager_->ReadPageBytes(header, start_page_, kHeaderLength,
                                 page_manager_->GetHeaderSize());
    return LoadI32(header + 1);
}

void TZEBInternalDBDirectAccessFile::Seek(std::int32_t position, std::int32_t& page_no,
                                          std::int32_t& page_offset) {
    // Positions 0..size_ are accepted; size_ itself names the end.
    if (position > size_ || position < 0) {
        throw EZEBException(storage_error::kInternalFileSeekBeyondEnd, {size_, position});
    }
    const std::int64_t d = DataSize();
    // E.g. with d = 4000 and at = 4005, the byte is in chain page 1 at data offset 5, so page
    // offset 5 + the header size.
    const std::int64_t at = static_cast<std::int64_t>(position) + kHeaderLength;
    // Also guards a size that promises more pages than the chain has.
    page_no = page_list_[static_cast<std::int32_t>(at / d)];
    page_offset = static_cast<std::int32_t>(at % d) + page_manager_->GetHeaderSize();
}

void TZEBInternalDBDirectAccessFile::DirectReadBuffer(void* buffer, std::int32_t count,
                                                      std::int32_t position) {
    CheckOpen("DirectReadBuffer");
    if (count <= 0) return;
    std::int32_t page_no = 0;
    std::int32_t offset = 0;
    Seek(position, page_no, offset);
    // Finds the chain index of the page Seek chose; if it is absent, index stays past the end and
    // nothing is read.
    std::int32_t index = page_list_.Count();
    for (std::int32_t i = 0; i < page_list_.Count(); ++i) {
        if (page_list_[i] == page_no) {
            index = i;
            break;
        }
    }
    auto* target = static_cast<std::uint8_t*>(buffer);
    std::int32_t done = 0;
    // Reads count bytes or up to the chain's end, whichever comes first, without stopping at
    // size_; a short chain leaves the rest of the buffer untouched.
    while (done < count && index < page_list_.Count()) {
        // The first page is read from the Seek offset to the page end; later pages are read from
        // just after their page header.
        const std::int32_t n = std::min(page_manager_->GetPageSize() - offset, count - done);
        page_manager_->ReadPageBytes(target + done, page_list_[index], n, offset);
        done += n;
        offset = page_manager_->GetHeaderSize();
        ++index;
    }
}

void TZEBInternalDBDirectAccessFile::DirectWriteBuffer(const void* buffer, std::int32_t count,
                                                       std::int32_t position) {
    CheckOpen("DirectWriteBuffer");
    // The whole range must lie inside the size stored in the file, not size_.
    const std::int32_t size = GetSize();
    if (position < 0 || count < 0 || static_cast<std::int64_t>(position) + count > size) {
        throw EZEBException(storage_error::kInternalFileWriteBeyondEnd, {size, position, count});
    }
    if (count == 0) return;
    const std::int64_t d = DataSize();
    std::int64_t at = static_cast<std::int64_t>(position) + kHeaderLength;
    const auto* source = static_cast<const std::uint8_t*>(buffer);
    std::int32_t done = 0;
    while (done < count) {
        // Same mapping as Seek; each pass writes up to the end of that page's data area.
        const auto index = static_cast<std::int32_t>(at / d);
        const auto offset = static_cast<std::int32_t>(at % d);
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(d - offset, count - done));
        page_manager_->WritePageBytes(source + done, page_list_[index], n,
                                      offset + page_manager_->GetHeaderSize());
        done += n;
        at += n;
    }
}

bool TZEBInternalDBDirectAccessFile::LockFile() {
    CheckOpen("LockFile");
    // The whole-file lock is byte 0 of the start page, the byte LoadPageList does not read.
    return page_manager_->LockPageByte(start_page_, 0);
}

bool TZEBInternalDBDirectAccessFile::UnlockFile() {
    CheckOpen("UnlockFile");
    return page_manager_->UnlockPageByte(start_page_, 0);
}

bool TZEBInternalDBDirectAccessFile::LockByte(std::int32_t position) {
    CheckOpen("LockByte");
    std::int32_t page_no = 0;
    std::int32_t offset = 0;
    Seek(position, page_no, offset);
    return page_manager_->LockPageByte(page_no, offset);
}

bool TZEBInternalDBDirectAccessFile::UnlockByte(std::int32_t position) {
    CheckOpen("UnlockByte");
    std::int32_t page_no = 0;
    std::int32_t offset = 0;
    Seek(position, page_no, offset);
    return page_manager_->UnlockPageByte(page_no, offset);
}

bool TZEBInternalDBDirectAccessFile::IsByteLocked(std::int32_t position) {
    CheckOpen("IsByteLocked");
    std::int32_t page_no = 0;
    std::int32_t offset = 0;
    Seek(position, page_no, offset);
    return page_manager_->IsPageByteLocked(page_no, offset);
}

bool TZEBInternalDBDirectAccessFile::IsRegionLocked(std::int32_t position, std::int32_t count) {
    CheckOpen("IsRegionLocked");
    if (count <= 0) return false;
    std::int32_t first_page = 0;
    std::int32_t first_offset = 0;
    std::int32_t last_page = 0;
    std::int32_t last_offset = 0;
    Seek(position, first_page, first_offset);
    Seek(static_cast<std::int32_t>(static_cast<std::int64_t>(position) + count - 1), last_page,
         last_offset);
    // A range within one page takes one call. Otherwise the check covers the first page from its
    // offset to the page end, every full page between, and the last page up to last_offset
    // inclusive.
    if (first_page == last_page) {
        return page_manager_->IsPageRegionLocked(first_page, first_offset, count);
    }
    const std::int32_t page_size = page_manager_->GetPageSize();
    const std::int32_t header = page_manager_->GetHeaderSize();
    const std::int64_t d = DataSize();
    // Chain indexes of the first and last byte, as Seek computes them, to walk the pages between.
    std::int32_t index =
        static_cast<std::int32_t>((static_cast<std::int64_t>(position) + kHeaderLength) / d);
    const std::int32_t last_index = static_cast<std::int32_t>(
        (static_cast<std::int64_t>(position) + count - 1 + kHeaderLength) / d);
    if (page_manager_->IsPageRegionLocked(first_page, first_offset, page_size - first_offset)) {
        return true;
    }
    for (++index; index < last_index; ++index) {
        if (page_manager_->IsPageRegionLocked(page_list_[index], header, page_size - header)) {
            return true;
        }
    }
    return page_manager_->IsPageRegionLocked(last_page, header, last_offset - header + 1);
}

template <typename Part>
bool TZEBInternalDBDirectAccessFile::ForEachPagePart(std::int32_t position, std::int32_t count,
                                                     Part&& part) {
    const std::int64_t d = DataSize();
    std::int64_t at = position;
    const std::int64_t end = static_cast<std::int64_t>(position) + count;
    while (at < end) {
        std::int32_t page_no = 0;
        std::int32_t offset = 0;
        Seek(static_cast<std::int32_t>(at), page_no, offset);
        // Bytes left in this page's data area, e.g. d = 4000 and (at + kHeaderLength) % d = 3990
        // leaves 10.
        const std::int64_t in_page = d - (at + kHeaderLength) % d;
        const auto n = static_cast<std::int32_t>(std::min(in_page, end - at));
        // A false from part stops the walk and is returned.
        if (!part(page_no, offset, n)) return false;
        at += n;
    }
    return true;
}

bool TZEBInternalDBDirectAccessFile::LockRegion(std::int32_t position, std::int32_t count) {
    CheckOpen("LockRegion");
    if (count <= 0) return true;
    std::int32_t taken = 0;
    const bool locked = ForEachPagePart(
        position, count, [&](std::int32_t page, std::int32_t offset, std::int32_t n) {
            if (!page_manager_->LockPageRegion(page, offset, n)) return false;
            taken += n;
            return true;
        });
    // Parts are locked in order, so the locked bytes are the first `taken` from position;
    // unlocking them leaves nothing held when the lock fails.
    if (!locked && taken > 0) (void)UnlockRegion(position, taken);
    return locked;
}

bool TZEBInternalDBDirectAccessFile::UnlockRegion(std::int32_t position, std::int32_t count) {
    CheckOpen("UnlockRegion");
    bool all = true;
    ForEachPagePart(position, count, [&](std::int32_t page, std::int32_t offset, std::int32_t n) {
        // The unlock is called before && so every part is unlocked even after one fails; the
        // result is false if any unlock failed.
        all = page_manager_->UnlockPageRegion(page, offset, n) && all;
        return true;
    });
    return all;
}

}  // namespace zeb
