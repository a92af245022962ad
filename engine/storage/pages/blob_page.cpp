/*
 * Converts BLOB references, headers and large-value locators between structs and their packed
 * on-page bytes, counts the pages a large value's image spans, and manages a shared page of packed
 * small values. TZEBSmallBlobPage works straight on the page's data area: a u16 count at offset 0,
 * then the values back to back. Finding a value therefore walks the headers from offset 2,
 * stepping by each stored size. Adding and deleting move the bytes first and write the count last,
 * and every count change marks the page modified.
 */
#include "engine/storage/pages/blob_page.h"

#include <cstring>

#include "engine/core/byte_order.h"
#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"

namespace zeb {

namespace {

[[noreturn]] void BlobNotFound() {
    throw EZEBException(storage_error::kBlobFieldNotFound);
}

}  // namespace

TZEBBlobReference TZEBBlobReference::Load(const void* source) {
    const auto* p = static_cast<const std::uint8_t*>(source);
    return {LoadI32(p), LoadI16(p + 4)};
}

void TZEBBlobReference::Store(void* destination) const {
    auto* p = static_cast<std::uint8_t*>(destination);
    StoreI32(p, PageNo);
    StoreI16(p + 4, BlobId);
}

TZEBBlobHeader TZEBBlobHeader::Load(const void* source) {
    const auto* p = static_cast<const std::uint8_t*>(source);
    return {LoadI16(p), LoadI32(p + 2), LoadI64(p + 6), LoadI64(p + 14)};
}

void TZEBBlobHeader::Store(void* destination) const {
    auto* p = static_cast<std::uint8_t*>(destination);
    StoreI16(p, BlobId);
    StoreI32(p + 2, BlockCount);
    StoreI64(p + 6, StoredSize);
    StoreI64(p + 14, UncompressedSize);
}

TZEBBlobLocator TZEBBlobLocator::Load(const void* source) {
    const auto* p = static_cast<const std::uint8_t*>(source);
    return {LoadI32(p), LoadU16(p + 4), LoadI32(p + 6)};
}

void TZEBBlobLocator::Store(void* destination) const {
    auto* p = static_cast<std::uint8_t*>(destination);
    StoreI32(p, ListPageNo);
    StoreU16(p + 4, ListOffset);
    StoreI32(p + 6, ListCount);
}

// The first page holds data_size - 32 image bytes after the header and locator, and every further
// page holds data_size. With a data size of 1000, a 968-byte image takes 1 page and a 2000-byte
// image takes 1 + (1032 + 999) / 1000 = 3 pages.
std::int64_t LargeBlobImagePages(std::int64_t stored_size, std::int32_t data_size) {
    const std::int64_t first = data_size - kLargeBlobImageOffset;
    if (stored_size <= first) return 1;
    return 1 + (stored_size - first + data_size - 1) / data_size;
}

TZEBSmallBlobPage::TZEBSmallBlobPage(TZEBPage& page)
    : page_(&page), data_(page.GetData()), data_size_(page.GetDataSize()) {}

std::uint16_t TZEBSmallBlobPage::GetCount() const {
    return LoadU16(data_);
}

void TZEBSmallBlobPage::SetCount(std::uint16_t count) {
    StoreU16(data_, count);
    page_->modified = true;
}

// Walks n headers from offset 2, adding 22 plus each stored size. With stored sizes 10 and 20,
// entry 0 is at 2, entry 1 at 34 and the end at 76. Each size is checked against the room left
// before it is used.
std::int32_t TZEBSmallBlobPage::GetEntry(std::int32_t n) const {
    std::int64_t offset = 2;
    for (std::int32_t i = 0; i < n; ++i) {
        // Guards against sizes of a damaged page that would lead outside it.
        if (offset + kBlobHeaderSize > data_size_) BlobNotFound();
        const std::int64_t stored = LoadI64(data_ + offset + 6);
        if (stored < 0 || stored > data_size_ - offset - kBlobHeaderSize) BlobNotFound();
        offset += kBlobHeaderSize + stored;
    }
    return static_cast<std::int32_t>(offset);
}

bool TZEBSmallBlobPage::IsConsistent() const {
    try {
        GetEntry(GetCount());
        return true;
    } catch (const EZEBException&) {
        return false;
    }
}

std::int32_t TZEBSmallBlobPage::FindBlob(std::int16_t id) const {
    const std::int32_t count = GetCount();
    std::int32_t offset = 2;
    for (std::int32_t i = 0; i < count; ++i) {
        if (offset + kBlobHeaderSize > data_size_) BlobNotFound();
        const std::int64_t stored = LoadI64(data_ + offset + 6);
        if (stored < 0 || stored > data_size_ - offset - kBlobHeaderSize) BlobNotFound();
        if (LoadI16(data_ + offset) == id) return offset;
        offset += kBlobHeaderSize + static_cast<std::int32_t>(stored);
    }
    return -1;
}

std::int16_t TZEBSmallBlobPage::NewBlobId() const {
    auto id = static_cast<std::int16_t>(GetCount());
    // A count of 65535 reads as -1 once cast, which is the large-value id, so it is refused.
    if (id == kLargeBlobId) throw EZEBException(storage_error::kBlobIdInvalid);
    // A page holds far fewer values than there are ids, so this ends.
    for (std::int32_t tries = 0; tries < 65536; ++tries) {
        if (id != kAmbiguousBlobId && FindBlob(id) < 0) return id;
        // Ids run upward from the count. 32767 wraps to -32768 and -2 jumps to 0, so -1 is never
        // handed out; 255 and ids already in use are skipped.
        id = id == 32767 ? static_cast<std::int16_t>(-32768)
                         : (id == -2 ? std::int16_t{0} : static_cast<std::int16_t>(id + 1));
    }
    throw EZEBException(storage_error::kBlobIdInvalid);
}

std::int16_t TZEBSmallBlobPage::AddBlob(const TZEBBlobCacheEntry& entry, std::int32_t index_usage) {
    const std::int32_t count = GetCount();
    const std::int32_t end = GetEntry(count);
    const std::int64_t size = entry.StoredSize() + kBlobHeaderSize;
    // The end of the last value plus the new header and image must fit the data area. The numbers
    // go into the exception for its message.
    if (end + size > data_size_ || count >= 65535) {
        throw EZEBException(storage_error::kBlobPageFull,
                            {count, end, size, data_size_, index_usage});
    }
    const std::int16_t id = NewBlobId();
    TZEBBlobHeader header{id, entry.BlockCount, entry.StoredSize(), entry.UncompressedSize};
    header.Store(data_ + end);
    if (!entry.Image.empty()) {
        std::memcpy(data_ + end + kBlobHeaderSize, entry.Image.data(), entry.Image.size());
    }
    SetCount(static_cast<std::uint16_t>(count + 1));
    return id;
}

std::int32_t TZEBSmallBlobPage::DeleteBlob(std::int16_t id) {
    const std::int32_t offset = FindBlob(id);
    if (offset < 0) BlobNotFound();
    const std::int32_t end = GetEntry(GetCount());
    const auto size = static_cast<std::int32_t>(kBlobHeaderSize + LoadI64(data_ + offset + 6));
    // Example: a 30-byte value (22 + 8) at offset 2 with the end at 76. Bytes 32 to 75 move down
    // to 2, bytes 46 to 75 are zeroed, and 30 is answered.
    std::memmove(data_ + offset, data_ + offset + size,
                 static_cast<std::size_t>(end - offset - size));
    // The freed tail is zeroed so that nothing of the value stays in the file.
    std::memset(data_ + end - size, 0, static_cast<std::size_t>(size));
    SetCount(static_cast<std::uint16_t>(GetCount() - 1));
    return size;
}

void TZEBSmallBlobPage::ReadBlob(std::int16_t id, TZEBBlobCacheEntry& entry) const {
    const std::int32_t offset = FindBlob(id);
    if (offset < 0) BlobNotFound();
    const TZEBBlobHeader header = TZEBBlobHeader::Load(data_ + offset);
    entry.BlockCount = header.BlockCount;
    entry.UncompressedSize = header.UncompressedSize;
    entry.Modified = false;
    const std::uint8_t* image = data_ + offset + kBlobHeaderSize;
    // Image is replaced by exactly the stored bytes and Modified is cleared, so the entry reads as
    // unchanged. The header's id is not kept in the entry.
    entry.Image.assign(image, image + header.StoredSize);
}

}  // namespace zeb
