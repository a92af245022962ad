#pragma once
// TZEBDiskBlobManager: the BLOB values of one table of a database file. A
// stored record holds a 6-byte reference per BLOB field (blob_page.h); the
// value lives on BLOB pages, small ones packed on shared pages found through
// the table's BLOB-page map (used bytes per page), large ones on pages of
// their own with a list of their page numbers.
//
// A record buffer being edited carries, after each BLOB field's reference, a
// 4-byte handle of the field's cache entry (0: none). Handles are numbers
// into the manager's entry table, never reused while the manager lives, so a
// stale handle left in a copied buffer cannot reach a newer entry; an
// unknown handle counts as none.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/compressed_blob_stream.h"
#include "engine/core/zeb_stream.h"
#include "engine/storage/pages/blob_page.h"
#include "engine/storage/pages/btree_page_index.h"

namespace rtl {
class TStream;
}

namespace zeb {

class TZEBBaseFieldManager;
class TZEBDiskRecordManager;
class TZEBPageManager;

enum class TZEBBlobStreamMode : std::uint8_t { Write = 0, Read = 1, ReadWrite = 2 };

// A BLOB opened for a cursor: the compressed stream over the temporary stream
// that holds the stored image.
struct TZEBOpenedBlobStream {
    std::unique_ptr<TZEBTemporaryStream> base;
    std::unique_ptr<TZEBCompressedBLOBStream> blob;
};

struct TZEBBlobSizes {
    std::int32_t BlockCount = 0;
    std::int64_t UncompressedSize = 0;
    std::int64_t StoredSize = 0;
};

class TZEBDiskBlobManager {
  public:
    // All three are borrowed and outlive the manager.
    TZEBDiskBlobManager(TZEBPageManager& page_manager, TZEBBaseFieldManager& field_manager,
                        TZEBDiskRecordManager& record_manager);
    // Frees what is left in the cache without a word; CheckCacheReleased
    // reports it.
    ~TZEBDiskBlobManager();
    TZEBDiskBlobManager(const TZEBDiskBlobManager&) = delete;
    TZEBDiskBlobManager& operator=(const TZEBDiskBlobManager&) = delete;

    // kBlobCacheNotReleased "Blob cache not released" while cache entries are left.
    void CheckCacheReleased() const;
    std::size_t CacheEntryCount() const { return entries_.size(); }
    TZEBBTreeBlobPageIndex& PageIndex() { return page_index_; }

    // ---- Record buffers ---------------------------------------------------------
    TZEBBlobReference GetBlobRef(const void* record_buffer, std::int32_t field_no) const;
    // The field's entry; nullptr when the handle is 0 or unknown.
    TZEBBlobCacheEntry* GetCacheEntry(const void* record_buffer, std::int32_t field_no) const;
    void SetBlobRef(void* record_buffer, std::int32_t field_no, const TZEBBlobReference& ref);
    TZEBBlobCacheEntry& NewCacheEntry(void* record_buffer, std::int32_t field_no);
    // A modified entry stays unless force; otherwise it is freed and the
    // handle cleared.
    void FreeCacheEntry(void* record_buffer, std::int32_t field_no, bool force);
    void FreeBlob(void* record_buffer, std::int32_t field_no, bool force) {
        FreeCacheEntry(record_buffer, field_no, force);
    }

    // ---- Values and streams ---------------------------------------------------
    // The entry takes the stream's counts and a copy of its stored bytes
    // (the whole base stream).
    void FillFromStream(const TZEBCompressedBLOBStream& blob, rtl::TStream& base,
                        TZEBBlobCacheEntry& entry);
    // kBlobManagerMissing "Pointer is nil" without an entry.
    void WriteToStream(const TZEBBlobCacheEntry* entry, rtl::TStream& stream);
    void EnsureLoaded(std::int32_t session, void* record_buffer, std::int32_t field_no);
    // NULL: counts 0. storage_error::kBlobValueNotRead "Cannot read BLOB field value" when nothing
    // can be loaded.
    void ReadBlobToStream(std::int32_t session, void* record_buffer, rtl::TStream& stream,
                          TZEBCompressedBLOBDescriptor& descriptor, std::int32_t field_no);
    // NULL: sizes 0 and no image; kBlobDataNotRead when nothing can be loaded. The image
    // stays owned by the cache entry.
    const std::uint8_t* ReadBlobData(std::int32_t session, void* record_buffer,
                                     TZEBBlobSizes& sizes, std::int32_t field_no);
    // A new modified entry with a copy of the image; NULL when stored size 0.
    void WriteBlobData(void* record_buffer, const void* image, const TZEBBlobSizes& sizes,
                       std::int32_t field_no);
    // When the stream was changed: a new modified entry from it; NULL when
    // it is empty.
    void AssignFromStream(void* record_buffer, std::int32_t field_no,
                          const TZEBCompressedBLOBStream& blob, rtl::TStream& base, bool changed);
    // The stream a cursor reads or writes the field through. kDiskBlobBlockSizeZero for a field
    // block size of 0; kBlobFieldSizeInvalid "Invalid blob field size" for a negative size.
    TZEBOpenedBlobStream OpenBlobStream(std::int32_t session, TZEBBlobStreamMode mode,
                                        void* record_buffer, std::int32_t field_no);

    // ---- Pages ------------------------------------------------------------------------
    void ReadBlob(std::int32_t session, TZEBBlobCacheEntry& entry, const TZEBBlobReference& ref);
    TZEBBlobReference WriteBlob(std::int32_t session, const TZEBBlobCacheEntry& entry);
    // The reference becomes (-1, -1).
    void DeleteBlob(std::int32_t session, TZEBBlobReference& ref);
    // Whether the reference's first page reads as a large value whose page
    // count fits its size; false on any error.
    bool IsLargeBlob(std::int32_t session, const TZEBBlobReference& ref);
    void SaveBlob(std::int32_t session, void* record_buffer, std::int32_t field_no);
    void SaveAllBlobs(std::int32_t session, void* record_buffer);
    void DeleteRecordBlobs(std::int32_t session, void* record_buffer);
    void EmptyBlobs(std::int32_t session);
    void DropBlobs(std::int32_t session);
    void CreatePageIndex();
    void LoadIndexRoot(rtl::TStream& stream);
    void SaveIndexRoot(rtl::TStream& stream) const;

  private:
    struct LargeLayout {
        TZEBBlobHeader header;
        // Image pages in order, the first page first.
        std::vector<std::int32_t> pages;
        // Pages holding the list that are no image pages.
        std::vector<std::int32_t> list_pages;
    };

    bool IsBlobField(std::int32_t field_no) const;
    std::int32_t BufferOffset(std::int32_t field_no) const;
    bool IsNull(const void* record_buffer, std::int32_t field_no) const;
    void SetNull(void* record_buffer, std::int32_t field_no, bool null) const;
    std::uint32_t GetHandle(const void* record_buffer, std::int32_t field_no) const;
    void SetHandle(void* record_buffer, std::int32_t field_no, std::uint32_t handle) const;

    // Every count, offset and link checked: kBlobFieldNotFound for anything damaged.
    LargeLayout ReadLargeLayout(std::int32_t session, std::int32_t first_page_no);
    void ReadLarge(std::int32_t session, TZEBBlobCacheEntry& entry, std::int32_t page_no);
    void ReadSmall(std::int32_t session, TZEBBlobCacheEntry& entry, const TZEBBlobReference& ref);
    TZEBBlobReference WriteLarge(std::int32_t session, const TZEBBlobCacheEntry& entry);
    TZEBBlobReference WriteSmall(std::int32_t session, const TZEBBlobCacheEntry& entry);
    void DeleteLarge(std::int32_t session, std::int32_t page_no);
    void DeleteSmall(std::int32_t session, const TZEBBlobReference& ref);
    // For id 255: a consistent shared page holding a value with that id.
    bool HoldsSmallAmbiguousValue(std::int32_t session, std::int32_t page_no);

    TZEBPageManager& page_manager_;
    TZEBBaseFieldManager& field_manager_;
    TZEBDiskRecordManager& record_manager_;
    TZEBBTreeBlobPageIndex page_index_;
    std::map<std::uint32_t, std::unique_ptr<TZEBBlobCacheEntry>> entries_;
    std::uint32_t next_handle_ = 1;
};

}  // namespace zeb
