#pragma once
// TZEBMemoryTableData: a table of the MEMORY database. Records live in a
// TZEBMemoryRecordManager, indexes on pages of the table's own
// TZEBMemoryPageManager, BLOBs in a handle table of the table data.
//
// Transactions: a memory table applies every change at once. Its pages change
// in place and its records are not journaled, so a ROLLBACK keeps the changes
// made to memory tables inside the transaction; records and indexes stay
// consistent with each other (a rollback never gives pages back that an index
// still links).
//
// BLOBs: the 10 bytes of a BLOB field in a record buffer hold a handle (8
// bytes, little-endian, then 2 zero bytes) into the table's BLOB table, never
// an address. Handles count up from 1 and are never reused while the table
// lives, so a stale copy of a record buffer finds no BLOB rather than another
// one. A BLOB is referenced by the stored records that hold its handle; one
// that no stored record holds (just assigned, or left by a cancelled edit)
// belongs to the record buffer and is freed by FreeBlob. A stored one is freed
// when the last record holding it is updated away, deleted or emptied.

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "engine/core/memory_manager.h"
#include "engine/storage/memory/in_memory_table_data.h"
#include "engine/storage/tables/engine_blob_stream.h"

namespace zeb {

class TZEBMemoryPageManager;
class TZEBMemoryRecordManager;

class TZEBMemoryTableData : public TZEBInMemoryTableDataBase {
  public:
    static constexpr std::int32_t kRecordGrowthStep = 1000;

    explicit TZEBMemoryTableData(TZEBDatabaseData* database_data);
    ~TZEBMemoryTableData() override;

    void CreateRecordManager() override;
    // 10025 "Error creating table - no fields were specified" without fields.
    void CreateTable(TZEBCursor& cursor, const TZEBFieldDefs& field_defs,
                     const TZEBIndexDefs& index_defs,
                     const TZEBConstraintDefs& constraint_defs) override;
    void EmptyTable(TZEBCursor* cursor) override;
    std::int64_t GetRecordNoLimit(std::int32_t session) override;
    std::int64_t RecordIdToRecNo(const TZEBRecordID& record_id) override;
    TZEBRecordID RecNoToRecordId(std::int64_t record_no) override;
    void FreeRecordBlobs(void* record_buffer) override;
    void FreeBlob(void* record_buffer, std::int32_t field_no) override;
    // The cursor's record bitmap follows every change (the record's bit from
    // its visibility).
    bool InsertRecord(TZEBCursor& cursor) override;
    // False for a record that is gone. Afterwards the cursor keeps the deleted
    // id with BOF set when the record had neighbours on both sides in the
    // cursor's order (so a next step starts over at the first record);
    // otherwise it stands, flags clear, where the step that found no
    // neighbour stopped, which is the deleted id (a failed step does not
    // move), so that next and prior reach the record beside it.
    bool DeleteRecord(TZEBCursor& cursor) override;
    bool DeleteRecordById(TZEBCursor& cursor) override;
    // False for a record that is gone.
    bool UpdateRecord(TZEBCursor& cursor) override;
    void InternalSetRecNo(TZEBCursor& cursor, std::int64_t record_no) override;
    std::int64_t InternalGetRecNo(TZEBCursor& cursor) override;
    std::int64_t GetPhysicalRecordCount(TZEBCursor& cursor) override;
    std::int64_t GetLastAutoincValue(std::int32_t field_no, std::int32_t session) override;

    // ---- BLOBs ----------------------------------------------------------------------
    // Stores a modified stream into the cursor's record buffer: an empty one
    // as NULL, else as a new BLOB handle. The handle the buffer held before is
    // freed only when no stored record holds it.
    void AssignBlob(TZEBCursor& cursor, TZEBEngineBlobStream& blob) override;
    // kMemoryBlobBlockSizeZero for a field with block size 0; 10112 for a handle that names no
    // BLOB.
    std::unique_ptr<TZEBEngineBlobStream> OpenBlobStream(TZEBCursor& cursor, bool for_write,
                                                         std::int32_t field_no,
                                                         bool keep_value) override;
    // NULL: a zeroed head and no data; else the head and a copy of the stored
    // bytes (kMemoryBlobHandleUnknownOnRead for a handle that names no BLOB).
    void ReadBlobData(TZEBCursor* cursor, std::int32_t field_no, void* record_buffer,
                      TZEBStoredBlobHead& head, MemBlock& data) override;
    // Stored size 0 leaves the field NULL.
    void WriteBlobData(TZEBCursor* cursor, std::int32_t field_no, void* record_buffer,
                       const TZEBStoredBlobHead& head, const void* data) override;

    TZEBMemoryRecordManager& MemoryRecords() const;
    TZEBMemoryPageManager& MemoryPages() const { return *own_pages_; }
    std::size_t LiveBlobCount() const { return blobs_.size(); }

  private:
    // find_neighbours: the cursor is placed beside the deleted record.
    bool RemoveRecord(TZEBCursor& cursor, bool find_neighbours);
    struct Blob {
        std::int32_t block_count = 0;
        std::int64_t uncompressed_size = 0;
        std::int64_t stored_size = 0;
        MemBlock bytes;
        // Stored records holding the handle.
        std::int64_t references = 0;
    };

    TZEBMemoryRecordManager& CheckedRecords(std::int32_t code) const;
    std::uint64_t HandleOf(const void* record_buffer, std::int32_t field_no) const;
    void SetHandle(void* record_buffer, std::int32_t field_no, std::uint64_t handle) const;
    std::uint64_t NewBlob(Blob blob);
    // The stored record took (+1) or dropped (-1) the BLOBs of the buffer.
    void CountReferences(const void* record_buffer, int step);
    // A new record holds the BLOBs of the buffer it was stored from.
    void RecordStored(const void* record_buffer) override { CountReferences(record_buffer, +1); }

    std::unique_ptr<TZEBMemoryPageManager> own_pages_;
    std::unordered_map<std::uint64_t, Blob> blobs_;
    std::uint64_t next_handle_ = 1;
};

}  // namespace zeb
