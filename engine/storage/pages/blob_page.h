#pragma once
// BLOB values of a disk table: the reference a stored record holds, the
// header kept with every value, and the shared BLOB page (page type 11) on
// which small values are packed.
//
// BLOB reference (6 bytes): i32 page number, i16 BLOB id. Page number 0 or
// -1: no stored value. Id -1: a large value; any other id: a small value on
// a shared page. Id 255 is also found in older files for large values, so
// readers accept both forms for it; writers never hand it out.
//
// BLOB header (22 bytes): i16 id (small values; -1 in large values), i32
// block count of the compressed stream, i64 stored size (bytes of the image),
// i64 uncompressed size.
//
// Shared page data area: u16 number of values, then the values packed
// without gaps, each a header followed by stored-size bytes of image.
//
// Large value: first page = header, 10-byte locator (i32 first page of the
// page list, u16 data offset of the list there, i32 number of entries), image
// from data offset 32; further image pages from offset 0. The page list (i32
// page numbers of all image pages in order) follows the image in its last
// page, continuing in pages linked through the page header's next-page field.

#include <cstdint>
#include <vector>

#include "engine/storage/pages/page.h"

namespace zeb {

inline constexpr std::int16_t kLargeBlobId = -1;
// The id both forms may carry in older files.
inline constexpr std::int16_t kAmbiguousBlobId = 255;
inline constexpr std::int32_t kBlobHeaderSize = 22;
inline constexpr std::int32_t kBlobLocatorSize = 10;
inline constexpr std::int32_t kLargeBlobImageOffset = kBlobHeaderSize + kBlobLocatorSize;
inline constexpr std::int32_t kBlobReferenceSize = 6;
// Reference, then the 4-byte cache handle, in a record buffer.
inline constexpr std::int32_t kBlobHandleOffset = kBlobReferenceSize;

struct TZEBBlobReference {
    std::int32_t PageNo = -1;
    std::int16_t BlobId = -1;

    bool IsStored() const { return PageNo != 0 && PageNo != -1; }
    friend bool operator==(const TZEBBlobReference&, const TZEBBlobReference&) = default;

    static TZEBBlobReference Load(const void* source);
    void Store(void* destination) const;
};

struct TZEBBlobHeader {
    std::int16_t BlobId = 0;
    std::int32_t BlockCount = 0;
    std::int64_t StoredSize = 0;
    std::int64_t UncompressedSize = 0;

    static TZEBBlobHeader Load(const void* source);
    void Store(void* destination) const;
};

struct TZEBBlobLocator {
    std::int32_t ListPageNo = -1;
    std::uint16_t ListOffset = 0;
    std::int32_t ListCount = 0;

    static TZEBBlobLocator Load(const void* source);
    void Store(void* destination) const;
};

// A value of one BLOB field held in memory: what a record buffer being edited
// carries, or what was read for it.
struct TZEBBlobCacheEntry {
    std::int32_t BlockCount = 0;
    std::int64_t UncompressedSize = 0;
    bool Modified = false;
    std::vector<std::uint8_t> Image;

    std::int64_t StoredSize() const { return static_cast<std::int64_t>(Image.size()); }
};

// A value shares a page when it fits one with the count and its header.
constexpr bool IsSmallBlobSize(std::int64_t stored_size, std::int32_t data_size) {
    return stored_size + 24 < data_size;
}
// Pages a large value's image takes: D - 32 bytes on the first, D on others.
std::int64_t LargeBlobImagePages(std::int64_t stored_size, std::int32_t data_size);

class TZEBSmallBlobPage {
  public:
    explicit TZEBSmallBlobPage(TZEBPage& page);

    std::uint16_t GetCount() const;
    void SetCount(std::uint16_t count);
    // Data offset of the n-th value (from 0); n = count gives the end of the
    // last value. kBlobFieldNotFound when the values do not fit the page (damage).
    std::int32_t GetEntry(std::int32_t n) const;
    // Offset of the value with the id, -1 when the page has none.
    std::int32_t FindBlob(std::int16_t id) const;
    // An id no value on the page has, starting at the count; never -1 (kBlobIdInvalid
    // "Invalid blob field ID" when the count is 65535) and never the ambiguous
    // 255, which older readers might take for a large value.
    std::int16_t NewBlobId() const;
    // Appends the value. kBlobPageFull when it does not fit (index_usage is the
    // page's usage in the BLOB-page map, for the message).
    std::int16_t AddBlob(const TZEBBlobCacheEntry& entry, std::int32_t index_usage);
    // Removes the value, moving the later ones down; answers the bytes freed
    // (header + image). kBlobFieldNotFound "Cannot find blob field" when it is not there.
    std::int32_t DeleteBlob(std::int16_t id);
    // kBlobFieldNotFound when it is not there.
    void ReadBlob(std::int16_t id, TZEBBlobCacheEntry& entry) const;
    // Whether the page reads as a consistent shared page.
    bool IsConsistent() const;

  private:
    TZEBPage* page_;
    std::uint8_t* data_;
    std::int32_t data_size_;
};

}  // namespace zeb
