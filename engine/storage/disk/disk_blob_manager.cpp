/*
 * Keeps the values of a table's blob fields. Each field in a record buffer holds a stored
 * reference (page number and blob id) and a handle into entries_, an in-memory cache of value
 * images. Reads load the stored image into a cache entry whose handle is written into the buffer.
 * Writes and stream assignments replace that entry and mark it Modified. SaveBlob later swaps the
 * stored value: it deletes the old one and writes the image either into a shared page found
 * through page_index_, which tracks the room left in each page, or as a large value over pages of
 * its own. A large value's first page holds a header and locator, and its page list follows the
 * image. References from older files whose form is ambiguous are resolved by checking the page.
 */
#include "engine/storage/disk/disk_blob_manager.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "engine/core/byte_order.h"
#include "engine/core/data_types.h"
#include "engine/core/error_codes.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/pages/page_manager.h"
#include "engine/storage/pages/record_page.h"
#include "engine/storage/tables/field_manager.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {

namespace {

constexpr auto kBlobPageType = static_cast<std::uint16_t>(TZEBPageType::TableBlob);
// Streams move at most this much per call.
constexpr std::int32_t kStreamChunk = 1 << 20;

[[noreturn]] void BlobNotFound() {
    throw EZEBException(storage_error::kBlobFieldNotFound);
}

}  // namespace

TZEBDiskBlobManager::TZEBDiskBlobManager(TZEBPageManager& page_manager,
                                         TZEBBaseFieldManager& field_manager,
                                         TZEBDiskRecordManager& record_manager)
    : page_manager_(page_manager),
      field_manager_(field_manager),
      record_manager_(record_manager),
      page_index_(page_manager) {}

TZEBDiskBlobManager::~TZEBDiskBlobManager() = default;

void TZEBDiskBlobManager::CheckCacheReleased() const {
    if (!entries_.empty()) throw EZEBException(storage_error::kBlobCacheNotReleased);
}

// ---- Record buffers -------------------------------------------------------------

bool TZEBDiskBlobManager::IsBlobField(std::int32_t field_no) const {
    // A field number out of range counts as not a blob field instead of indexing past the
    // definitions.
    const TZEBFieldDefs& defs = field_manager_.FieldDefs();
    return field_no >= 0 && field_no < defs.GetCount() &&
           IsBlobStorageType(defs[field_no].StorageType);
}

std::int32_t TZEBDiskBlobManager::BufferOffset(std::int32_t field_no) const {
    // Also serves as validation: callers that only need the check call this and drop the offset.
    if (!IsBlobField(field_no)) throw EZEBException(storage_error::kBlobFieldNotFound);
    return field_manager_.FieldDefs()[field_no].BufferOffset;
}

bool TZEBDiskBlobManager::IsNull(const void* record_buffer, std::int32_t field_no) const {
    // The field's bit in the record buffer's bitmap is set when the value is null, as SetNull
    // shows.
    return GetBufferBit(field_no, record_buffer);
}

void TZEBDiskBlobManager::SetNull(void* record_buffer, std::int32_t field_no, bool null) const {
    SetBufferBit(null, field_no, record_buffer);
}

std::uint32_t TZEBDiskBlobManager::GetHandle(const void* record_buffer,
                                             std::int32_t field_no) const {
    // Handle 0 means that no cache entry belongs to the field.
    return LoadU32(static_cast<const std::uint8_t*>(record_buffer) + BufferOffset(field_no) +
                   kBlobHandleOffset);
}

void TZEBDiskBlobManager::SetHandle(void* record_buffer, std::int32_t field_no,
                                    std::uint32_t handle) const {
    StoreU32(static_cast<std::uint8_t*>(record_buffer) + BufferOffset(field_no) + kBlobHandleOffset,
             handle);
}

TZEBBlobReference TZEBDiskBlobManager::GetBlobRef(const void* record_buffer,
                                                  std::int32_t field_no) const {
    return TZEBBlobReference::Load(static_cast<const std::uint8_t*>(record_buffer) +
                                   BufferOffset(field_no));
}

TZEBBlobCacheEntry* TZEBDiskBlobManager::GetCacheEntry(const void* record_buffer,
                                                       std::int32_t field_no) const {
    const std::uint32_t handle = GetHandle(record_buffer, field_no);
    // A handle with no map entry, such as one copied from a buffer whose entry was freed, also
    // gives null.
    if (handle == 0) return nullptr;
    const auto it = entries_.find(handle);
    return it == entries_.end() ? nullptr : it->second.get();
}

void TZEBDiskBlobManager::SetBlobRef(void* record_buffer, std::int32_t field_no,
                                     const TZEBBlobReference& ref) {
    ref.Store(static_cast<std::uint8_t*>(record_buffer) + BufferOffset(field_no));
}

TZEBBlobCacheEntry& TZEBDiskBlobManager::NewCacheEntry(void* record_buffer, std::int32_t field_no) {
    BufferOffset(field_no);
    // A handle is never given twice: after 2^32 - 1 entries the table data
    // must be reopened.
    if (next_handle_ == 0) throw EZEBException(storage_error::kBlobManagerMissing);
    // Handles only grow; after 0xFFFFFFFF the counter wraps to 0 and the check above refuses
    // further entries. The buffer's old handle is overwritten, so callers free any entry first.
    const std::uint32_t handle = next_handle_++;
    auto& entry = entries_[handle];
    entry = std::make_unique<TZEBBlobCacheEntry>();
    SetHandle(record_buffer, field_no, handle);
    return *entry;
}

void TZEBDiskBlobManager::FreeCacheEntry(void* record_buffer, std::int32_t field_no, bool force) {
    const std::uint32_t handle = GetHandle(record_buffer, field_no);
    if (handle == 0) return;
    const auto it = entries_.find(handle);
    if (it == entries_.end()) {
        // A stale handle (a copy of a buffer whose entry was freed).
        SetHandle(record_buffer, field_no, 0);
        return;
    }
    // An entry with unsaved changes survives a free unless it is forced. SaveBlob clears Modified
    // first so that its own free drops the entry.
    if (it->second->Modified && !force) return;
    entries_.erase(it);
    SetHandle(record_buffer, field_no, 0);
}

// ---- Values and streams -------------------------------------------------------

void TZEBDiskBlobManager::FillFromStream(const TZEBCompressedBLOBStream& blob, rtl::TStream& base,
                                         TZEBBlobCacheEntry& entry) {
    const TZEBCompressedBLOBDescriptor& descriptor = blob.Descriptor();
    if (descriptor.BlockCount < 0 || descriptor.BlockCount > INT32_MAX) {
        throw EZEBException(storage_error::kBlobFieldSizeInvalid);
    }
    // The whole base stream is copied from position 0 in pieces of at most kStreamChunk. A 2.5 MiB
    // stream, for example, is read as 1 MiB, 1 MiB and 0.5 MiB.
    const std::int64_t size = base.Size();
    std::vector<std::uint8_t> image(static_cast<std::size_t>(size));
    SetStreamPosition(base, 20162, 0);
    for (std::int64_t done = 0; done < size;) {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(size - done, kStreamChunk));
        ReadStreamBuffer(image.data() + done, n, base, 20162);
        done += n;
    }
    entry.BlockCount = static_cast<std::int32_t>(descriptor.BlockCount);
    entry.UncompressedSize = descriptor.UncompressedSize;
    // A value taken from a stream differs from what is stored, so it is marked for saving.
    entry.Modified = true;
    entry.Image = std::move(image);
}

void TZEBDiskBlobManager::WriteToStream(const TZEBBlobCacheEntry* entry, rtl::TStream& stream) {
    if (!entry) throw EZEBException(storage_error::kBlobManagerMissing);
    // StoredSize bytes are written at the stream's current position, in the same chunks as
    // reading.
    const std::int64_t size = entry->StoredSize();
    for (std::int64_t done = 0; done < size;) {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(size - done, kStreamChunk));
        WriteStreamBuffer(entry->Image.data() + done, n, stream, 20162);
        done += n;
    }
}

void TZEBDiskBlobManager::EnsureLoaded(std::int32_t session, void* record_buffer,
                                       std::int32_t field_no) {
    if (GetCacheEntry(record_buffer, field_no)) return;
    const TZEBBlobReference ref = GetBlobRef(record_buffer, field_no);
    // A field that was never stored gets no entry, so callers then find none.
    if (!ref.IsStored()) return;
    TZEBBlobCacheEntry& entry = NewCacheEntry(record_buffer, field_no);
    // If reading raises, the new entry is freed, so the buffer keeps no handle to an empty entry.
    auto undo = rtl::OnFailure(
        [this, record_buffer, field_no] { FreeCacheEntry(record_buffer, field_no, true); });
    ReadBlob(session, entry, ref);
}

void TZEBDiskBlobManager::ReadBlobToStream(std::int32_t session, void* record_buffer,
                                           rtl::TStream& stream,
                                           TZEBCompressedBLOBDescriptor& descriptor,
                                           std::int32_t field_no) {
    if (IsNull(record_buffer, field_no)) {
        // A null value writes nothing and reports zero blocks and zero size.
        descriptor.BlockCount = 0;
        descriptor.UncompressedSize = 0;
        return;
    }
    EnsureLoaded(session, record_buffer, field_no);
    const TZEBBlobCacheEntry* entry = GetCacheEntry(record_buffer, field_no);
    // Reached when the field is not null but has neither a cached nor a stored value.
    if (!entry) throw EZEBException(storage_error::kBlobValueNotRead);
    WriteToStream(entry, stream);
    descriptor.BlockCount = entry->BlockCount;
    descriptor.UncompressedSize = entry->UncompressedSize;
}

const std::uint8_t* TZEBDiskBlobManager::ReadBlobData(std::int32_t session, void* record_buffer,
                                                      TZEBBlobSizes& sizes, std::int32_t field_no) {
    sizes = {};
    if (IsNull(record_buffer, field_no)) return nullptr;
    EnsureLoaded(session, record_buffer, field_no);
    const TZEBBlobCacheEntry* entry = GetCacheEntry(record_buffer, field_no);
    if (!entry) throw EZEBException(storage_error::kBlobDataNotRead);
    sizes = {entry->BlockCount, entry->UncompressedSize, entry->StoredSize()};
    // The pointer leads into the cache entry's image, so it stays valid only while that entry
    // exists. An empty image gives nullptr.
    return entry->Image.empty() ? nullptr : entry->Image.data();
}

void TZEBDiskBlobManager::WriteBlobData(void* record_buffer, const void* image,
                                        const TZEBBlobSizes& sizes, std::int32_t field_no) {
    // A positive size needs image bytes; a negative size is refused.
    if (sizes.StoredSize < 0 || (sizes.StoredSize > 0 && image == nullptr)) {
        throw EZEBException(storage_error::kBlobFieldSizeInvalid);
    }
    // The forced free also drops unsaved changes, because the new image replaces them. The stored
    // reference stays as it is until SaveBlob.
    FreeCacheEntry(record_buffer, field_no, true);
    TZEBBlobCacheEntry& entry = NewCacheEntry(record_buffer, field_no);
    entry.BlockCount = sizes.BlockCount;
    entry.UncompressedSize = sizes.UncompressedSize;
    entry.Modified = true;
    const auto* bytes = static_cast<const std::uint8_t*>(image);
    if (sizes.StoredSize > 0) entry.Image.assign(bytes, bytes + sizes.StoredSize);
    // An empty image leaves the field null.
    SetNull(record_buffer, field_no, sizes.StoredSize == 0);
}

void TZEBDiskBlobManager::AssignFromStream(void* record_buffer, std::int32_t field_no,
                                           const TZEBCompressedBLOBStream& blob, rtl::TStream& base,
                                           bool changed) {
    if (!changed) return;
    FreeCacheEntry(record_buffer, field_no, true);
    TZEBBlobCacheEntry& entry = NewCacheEntry(record_buffer, field_no);
    FillFromStream(blob, base, entry);
    // Nullness follows the uncompressed size of the stream's descriptor.
    SetNull(record_buffer, field_no, blob.Descriptor().UncompressedSize == 0);
}

TZEBOpenedBlobStream TZEBDiskBlobManager::OpenBlobStream(std::int32_t session,
                                                         TZEBBlobStreamMode mode,
                                                         void* record_buffer,
                                                         std::int32_t field_no) {
    BufferOffset(field_no);
    const TZEBFieldDef& field = field_manager_.FieldDefs()[field_no];
    // Block size 0 is refused before a descriptor is built from the field's settings.
    if (field.BlobBlockSize == 0) {
        throw EZEBException(storage_error::kDiskBlobBlockSizeZero);
    }
    TZEBCompressedBLOBDescriptor descriptor;
    descriptor.BlockSize = static_cast<std::uint32_t>(field.BlobBlockSize);
    descriptor.CompressionAlgorithm =
        static_cast<TZEBCompressionAlgorithm>(field.BlobCompressionAlgorithm);
    descriptor.CompressionMode = field.BlobCompressionMode;
    TZEBOpenedBlobStream opened;
    opened.base = std::make_unique<TZEBTemporaryStream>();
    // A write-mode stream, a missing buffer or a null value starts empty. Otherwise the current
    // value is copied into the temporary base stream and rewound, so the blob stream reads it from
    // the start.
    const bool fresh = mode == TZEBBlobStreamMode::Write || record_buffer == nullptr ||
                       IsNull(record_buffer, field_no);
    if (!fresh) {
        ReadBlobToStream(session, record_buffer, *opened.base, descriptor, field_no);
        if (descriptor.UncompressedSize < 0) {
            // A negative size means the value cannot be used. Its entry is dropped so a later read
            // starts over.
            FreeCacheEntry(record_buffer, field_no, true);
            opened.base.reset();
            throw EZEBException(storage_error::kBlobFieldSizeInvalid);
        }
        SetStreamPosition(*opened.base, 20162, 0);
    }
    opened.blob =
        std::make_unique<TZEBCompressedBLOBStream>(*opened.base, false, fresh, descriptor);
    return opened;
}

// ---- Pages ------------------------------------------------------------------------

bool TZEBDiskBlobManager::IsLargeBlob(std::int32_t session, const TZEBBlobReference& ref) {
    try {
        TZEBHeldPage page(page_manager_,
                          page_manager_.GetPage(session, ref.PageNo, kBlobPageType, true));
        const TZEBBlobHeader header = TZEBBlobHeader::Load(page->GetData());
        const TZEBBlobLocator locator = TZEBBlobLocator::Load(page->GetData() + kBlobHeaderSize);
        const std::int64_t d = page->GetDataSize();
        const std::int64_t n = locator.ListCount;
        // The stored size must lie strictly between d times (ListCount - 2) and d times ListCount.
        // With d = 4000 and ListCount 3, for example, this is above 4000 and below 12000. Any
        // error while reading counts as not large.
        return d * (n - 2) < header.StoredSize && header.StoredSize < d * n;
    } catch (const EZEBException&) {
        return false;
    }
}

TZEBDiskBlobManager::LargeLayout TZEBDiskBlobManager::ReadLargeLayout(std::int32_t session,
                                                                      std::int32_t first_page_no) {
    LargeLayout layout;
    const std::int32_t d = page_manager_.GetDataSize();
    TZEBBlobLocator locator;
    {
        TZEBHeldPage first(page_manager_,
                           page_manager_.GetPage(session, first_page_no, kBlobPageType, true));
        layout.header = TZEBBlobHeader::Load(first->GetData());
        locator = TZEBBlobLocator::Load(first->GetData() + kBlobHeaderSize);
    }
    // Sizes and counts from the page are trusted only as far as the file
    // can hold them: no allocation beyond the file's size.
    const std::int64_t stored = layout.header.StoredSize;
    const std::int64_t page_count = page_manager_.GetPageCount();
    // A size beyond what all the file's pages could hold is refused before any buffer is sized
    // from it.
    if (stored < 0 || stored > page_count * d) BlobNotFound();
    const std::int64_t n = LargeBlobImagePages(stored, d);
    // The locator must agree with the page count derived from the stored size and lie inside the
    // file and the page.
    if (locator.ListCount != n || n > page_count || locator.ListOffset > d ||
        locator.ListPageNo <= 0) {
        BlobNotFound();
    }
    layout.pages.reserve(static_cast<std::size_t>(n));
    std::set<std::int32_t> seen;
    std::int32_t list_page_no = locator.ListPageNo;
    std::int32_t offset = locator.ListOffset;
    std::vector<std::int32_t> list_pages;
    while (static_cast<std::int64_t>(layout.pages.size()) < n) {
        // Guards against a loop in the links of a damaged list.
        if (static_cast<std::int64_t>(list_pages.size()) > n + 1) BlobNotFound();
        TZEBHeldPage page(page_manager_,
                          page_manager_.GetPage(session, list_page_no, kBlobPageType, true));
        list_pages.push_back(list_page_no);
        // The list is read from the offset to the end of each page, 4 bytes per entry. With d =
        // 4096 and offset 4000, 24 entries fit; the next linked page is read from offset 0.
        const std::int32_t fit = (d - offset) / 4;
        for (std::int32_t i = 0; i < fit && static_cast<std::int64_t>(layout.pages.size()) < n;
             ++i) {
            const std::int32_t entry = LoadI32(page->GetData() + offset + 4 * i);
            // An entry must be a page inside the file and must not repeat, so a damaged list
            // cannot name one page twice.
            if (entry <= 0 || entry >= page_count || !seen.insert(entry).second) BlobNotFound();
            layout.pages.push_back(entry);
        }
        if (static_cast<std::int64_t>(layout.pages.size()) < n) {
            list_page_no = page->GetNextPage();
            if (list_page_no <= 0) BlobNotFound();
            offset = 0;
        }
    }
    // The first entry must be the page the reference names, or the list belongs to another value.
    if (layout.pages.front() != first_page_no) BlobNotFound();
    for (const std::int32_t p : list_pages) {
        // The list often starts in the last image page. Only pages that hold list entries alone
        // are kept, each once, so DeleteLarge removes no page twice.
        if (seen.count(p) == 0 && std::find(layout.list_pages.begin(), layout.list_pages.end(),
                                            p) == layout.list_pages.end()) {
            layout.list_pages.push_back(p);
        }
    }
    return layout;
}

void TZEBDiskBlobManager::ReadLarge(std::int32_t session, TZEBBlobCacheEntry& entry,
                                    std::int32_t page_no) {
    const LargeLayout layout = ReadLargeLayout(session, page_no);
    const std::int32_t d = page_manager_.GetDataSize();
    std::vector<std::uint8_t> image(static_cast<std::size_t>(layout.header.StoredSize));
    std::int64_t done = 0;
    for (std::size_t i = 0; i < layout.pages.size(); ++i) {
        // The first page's image starts after its header and locator. Each page gives what is left
        // of the image, up to the page's data size.
        const std::int32_t start = i == 0 ? kLargeBlobImageOffset : 0;
        const std::int64_t n = std::min<std::int64_t>(d - start, layout.header.StoredSize - done);
        TZEBHeldPage page(page_manager_,
                          page_manager_.GetPage(session, layout.pages[i], kBlobPageType, true));
        std::memcpy(image.data() + done, page->GetData() + start, static_cast<std::size_t>(n));
        done += n;
    }
    entry.BlockCount = layout.header.BlockCount;
    entry.UncompressedSize = layout.header.UncompressedSize;
    // The image matches what is stored, so it is not marked for saving.
    entry.Modified = false;
    entry.Image = std::move(image);
}

void TZEBDiskBlobManager::ReadSmall(std::int32_t session, TZEBBlobCacheEntry& entry,
                                    const TZEBBlobReference& ref) {
    TZEBHeldPage page(page_manager_,
                      page_manager_.GetPage(session, ref.PageNo, kBlobPageType, true));
    TZEBSmallBlobPage(*page).ReadBlob(ref.BlobId, entry);
}

void TZEBDiskBlobManager::ReadBlob(std::int32_t session, TZEBBlobCacheEntry& entry,
                                   const TZEBBlobReference& ref) {
    // A reference without a stored value, or with a negative page, is reported as not found.
    if (!ref.IsStored() || ref.PageNo < 0) BlobNotFound();
    if (ref.BlobId == kLargeBlobId) {
        ReadLarge(session, entry, ref.PageNo);
        return;
    }
    if (ref.BlobId != kAmbiguousBlobId) {
        ReadSmall(session, entry, ref);
        return;
    }
    // Older files: either form. A consistent shared page holding the id is
    // taken as small, so that reading and deleting agree; otherwise the
    // likelier form first, then the other.
    bool small = false;
    try {
        small = HoldsSmallAmbiguousValue(session, ref.PageNo);
    } catch (const EZEBException&) {
        small = false;
    }
    if (small) {
        ReadSmall(session, entry, ref);
        return;
    }
    const bool large = IsLargeBlob(session, ref);
    // Whichever form fails to read, the other is tried; if both fail, the second error is raised.
    try {
        if (large) {
            ReadLarge(session, entry, ref.PageNo);
        } else {
            ReadSmall(session, entry, ref);
        }
    } catch (const EZEBException&) {
        if (large) {
            ReadSmall(session, entry, ref);
        } else {
            ReadLarge(session, entry, ref.PageNo);
        }
    }
}

TZEBBlobReference TZEBDiskBlobManager::WriteBlob(std::int32_t session,
                                                 const TZEBBlobCacheEntry& entry) {
    if (IsSmallBlobSize(entry.StoredSize(), page_manager_.GetDataSize())) {
        return WriteSmall(session, entry);
    }
    return WriteLarge(session, entry);
}

TZEBBlobReference TZEBDiskBlobManager::WriteSmall(std::int32_t session,
                                                  const TZEBBlobCacheEntry& entry) {
    // The header size is counted with the image, so the page index tracks the full space used in
    // the shared page.
    const auto added = static_cast<std::int32_t>(entry.StoredSize() + kBlobHeaderSize);
    std::int32_t page_no = 0;
    // A page from the index is read; when no page has room, a new one is made. The page number is
    // taken from the page again to cover the new-page case.
    TZEBPage* raw = page_index_.FindPageWithRoom(session, added, page_no)
                        ? page_manager_.GetPage(session, page_no, kBlobPageType, true)
                        : page_manager_.NewPage(session, kBlobPageType);
    TZEBHeldPage page(page_manager_, raw);
    page_no = page->GetPageNo();
    TZEBSmallBlobPage blobs(*page);
    const std::int32_t usage = page_index_.GetPageUsage(session, page_no);
    const std::int16_t id = blobs.AddBlob(entry, usage);
    // The index is updated only after AddBlob succeeded, so a failed add leaves it unchanged.
    page_index_.AddToPage(session, added, page_no);
    return {page_no, id};
}

TZEBBlobReference TZEBDiskBlobManager::WriteLarge(std::int32_t session,
                                                  const TZEBBlobCacheEntry& entry) {
    const std::int32_t d = page_manager_.GetDataSize();
    const std::int64_t stored = entry.StoredSize();
    std::vector<std::int32_t> pages;
    std::int64_t done = 0;
    std::int32_t last_used = 0;
    // The image, page by page.
    do {
        TZEBHeldPage page(page_manager_, page_manager_.NewPage(session, kBlobPageType));
        const std::int32_t start = pages.empty() ? kLargeBlobImageOffset : 0;
        if (pages.empty()) {
            // Id -1 in bytes 0-1 also makes the page unreadable as a shared
            // page (a count of 65535 values cannot fit).
            TZEBBlobHeader{kLargeBlobId, entry.BlockCount, stored, entry.UncompressedSize}.Store(
                page->GetData());
        }
        const std::int64_t n = std::min<std::int64_t>(d - start, stored - done);
        if (n > 0) {
            std::memcpy(page->GetData() + start, entry.Image.data() + done,
                        static_cast<std::size_t>(n));
        }
        done += n;
        // The end of the image in the last page is where the page list starts.
        last_used = start + static_cast<std::int32_t>(n);
        page->modified = true;
        pages.push_back(page->GetPageNo());
    } while (done < stored);

    // The page list, after the image in its last page.
    TZEBBlobLocator locator;
    locator.ListCount = static_cast<std::int32_t>(pages.size());
    std::int32_t list_page_no = pages.back();
    std::int32_t offset = last_used;
    // If the image fills its last page completely, the list gets a page of its own starting at
    // offset 0.
    if (offset >= d) {
        TZEBHeldPage page(page_manager_, page_manager_.NewPage(session, kBlobPageType));
        page->modified = true;
        list_page_no = page->GetPageNo();
        offset = 0;
    }
    locator.ListPageNo = list_page_no;
    locator.ListOffset = static_cast<std::uint16_t>(offset);
    std::size_t written = 0;
    // Entries are written 4 bytes each until the page is full. Further entries go to new pages
    // chained through SetNextPage, which ReadLargeLayout follows.
    while (true) {
        TZEBHeldPage page(page_manager_,
                          page_manager_.GetPage(session, list_page_no, kBlobPageType, false));
        const std::int32_t fit = (d - offset) / 4;
        for (std::int32_t i = 0; i < fit && written < pages.size(); ++i, ++written) {
            StoreI32(page->GetData() + offset + 4 * i, pages[written]);
        }
        page->modified = true;
        if (written == pages.size()) break;
        TZEBHeldPage next(page_manager_, page_manager_.NewPage(session, kBlobPageType));
        next->modified = true;
        page->SetNextPage(next->GetPageNo());
        list_page_no = next->GetPageNo();
        offset = 0;
    }
    // The locator is written last, once the list's first page and offset are known.
    TZEBHeldPage first(page_manager_,
                       page_manager_.GetPage(session, pages.front(), kBlobPageType, false));
    locator.Store(first->GetData() + kBlobHeaderSize);
    first->modified = true;
    return {pages.front(), kLargeBlobId};
}

void TZEBDiskBlobManager::DeleteLarge(std::int32_t session, std::int32_t page_no) {
    // The whole layout is checked before any page is removed, so a damaged value raises without
    // freeing anything.
    const LargeLayout layout = ReadLargeLayout(session, page_no);
    for (const std::int32_t p : layout.pages) page_manager_.RemovePage(session, p);
    for (const std::int32_t p : layout.list_pages) page_manager_.RemovePage(session, p);
}

void TZEBDiskBlobManager::DeleteSmall(std::int32_t session, const TZEBBlobReference& ref) {
    TZEBHeldPage page(page_manager_,
                      page_manager_.GetPage(session, ref.PageNo, kBlobPageType, true));
    TZEBSmallBlobPage blobs(*page);
    const std::int32_t offset = blobs.FindBlob(ref.BlobId);
    if (offset < 0) BlobNotFound();
    // Header size plus the stored size read at byte 6 of the value's header gives the same count
    // that WriteSmall added to the index.
    const auto bytes =
        static_cast<std::int32_t>(kBlobHeaderSize + LoadI64(page->GetData() + offset + 6));
    // The map first: when it refuses (damage), the page stays as it was.
    page_index_.RemoveFromPage(session, bytes, ref.PageNo);
    blobs.DeleteBlob(ref.BlobId);
    const bool empty = blobs.GetCount() == 0;
    // The page is released before removal, so no hold remains on a page being removed. A page left
    // with no values is removed.
    page.Release();
    if (empty) page_manager_.RemovePage(session, ref.PageNo);
}

bool TZEBDiskBlobManager::HoldsSmallAmbiguousValue(std::int32_t session, std::int32_t page_no) {
    TZEBHeldPage page(page_manager_, page_manager_.GetPage(session, page_no, kBlobPageType, true));
    TZEBSmallBlobPage blobs(*page);
    return blobs.IsConsistent() && blobs.FindBlob(kAmbiguousBlobId) >= 0;
}

void TZEBDiskBlobManager::DeleteBlob(std::int32_t session, TZEBBlobReference& ref) {
    if (!ref.IsStored() || ref.PageNo < 0) BlobNotFound();
    if (ref.BlobId == kLargeBlobId) {
        DeleteLarge(session, ref.PageNo);
    } else if (ref.BlobId != kAmbiguousBlobId) {
        DeleteSmall(session, ref);
    } else if (HoldsSmallAmbiguousValue(session, ref.PageNo)) {
        // Older files: a guess would free the pages an image's bytes happen
        // to name. Only a consistent shared page holding the id is small; a
        // large value must pass every check of its page list.
        DeleteSmall(session, ref);
    } else {
        DeleteLarge(session, ref.PageNo);
    }
    // The reference is reset to the not-stored form for the caller to write back.
    ref = {-1, -1};
}

void TZEBDiskBlobManager::SaveBlob(std::int32_t session, void* record_buffer,
                                   std::int32_t field_no) {
    TZEBBlobCacheEntry* entry = GetCacheEntry(record_buffer, field_no);
    // Only a cached value with unsaved changes is written.
    if (!entry || !entry->Modified) return;
    TZEBBlobReference ref = GetBlobRef(record_buffer, field_no);
    if (ref.IsStored()) DeleteBlob(session, ref);
    ref = {-1, -1};
    // An empty value is not stored, so the reference stays not stored.
    if (entry->UncompressedSize > 0) ref = WriteBlob(session, *entry);
    SetBlobRef(record_buffer, field_no, ref);
    // Clearing Modified first lets the non-forced free drop the entry now that the value is
    // stored.
    entry->Modified = false;
    FreeCacheEntry(record_buffer, field_no, false);
}

void TZEBDiskBlobManager::SaveAllBlobs(std::int32_t session, void* record_buffer) {
    // Tables without blob storage skip the walk over the field definitions.
    if (!field_manager_.HasBlobStorage()) return;
    const TZEBFieldDefs& defs = field_manager_.FieldDefs();
    for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
        if (IsBlobStorageType(defs[i].StorageType)) SaveBlob(session, record_buffer, i);
    }
}

void TZEBDiskBlobManager::DeleteRecordBlobs(std::int32_t session, void* record_buffer) {
    const TZEBFieldDefs& defs = field_manager_.FieldDefs();
    for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
        if (!IsBlobStorageType(defs[i].StorageType) || IsNull(record_buffer, i)) continue;
        TZEBBlobReference ref = GetBlobRef(record_buffer, i);
        if (!ref.IsStored()) continue;
        DeleteBlob(session, ref);
        // The cleared reference goes back into the buffer. The cached entry loses Modified, so a
        // later save does not write the deleted value again.
        SetBlobRef(record_buffer, i, ref);
        if (TZEBBlobCacheEntry* entry = GetCacheEntry(record_buffer, i)) entry->Modified = false;
    }
}

void TZEBDiskBlobManager::EmptyBlobs(std::int32_t session) {
    if (!field_manager_.HasBlobFields()) return;
    // A scratch buffer is walked over all records from the start. The references cleared in it are
    // not written back to the records.
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(field_manager_.FieldDefs().GetRecordBufferSize()));
    TZEBRecordNavigation navigation;
    navigation.Bof = true;
    navigation.Mode = TZEBGetMode::Next;
    navigation.RecordBuffer = buffer.data();
    for (record_manager_.GetRecord(session, navigation);
         navigation.Result == TZEBNavigationResult::Found;
         record_manager_.GetRecord(session, navigation)) {
        DeleteRecordBlobs(session, buffer.data());
    }
    // After every value is deleted, the page index is emptied as well.
    page_index_.EmptyTree(session);
}

void TZEBDiskBlobManager::DropBlobs(std::int32_t session) {
    if (!field_manager_.HasBlobFields()) return;
    EmptyBlobs(session);
    // The index tree itself is deleted after emptying, so it must be created again before blobs
    // are stored.
    page_index_.DeleteTree(session);
}

void TZEBDiskBlobManager::CreatePageIndex() {
    // The tree is created under the system session, not under a user session.
    page_index_.CreateTree(kSystemSessionId);
}

void TZEBDiskBlobManager::LoadIndexRoot(rtl::TStream& stream) {
    std::uint8_t bytes[4];
    // The index root is a 4-byte page number, read and written in the same form by SaveIndexRoot.
    ReadStreamBuffer(bytes, 4, stream, 20164);
    page_index_.SetRootPageNo(LoadI32(bytes));
}

void TZEBDiskBlobManager::SaveIndexRoot(rtl::TStream& stream) const {
    std::uint8_t bytes[4];
    StoreI32(bytes, page_index_.GetRootPageNo());
    WriteStreamBuffer(bytes, 4, stream, 20164);
}

}  // namespace zeb
