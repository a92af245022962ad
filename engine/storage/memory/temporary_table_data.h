#pragma once
// TZEBTemporaryTableData: a table of the TEMP database, holding an
// intermediate or final query result. Rows are appended and read back, never
// updated or deleted. Records live in a TZEBTemporaryRecordManager, indexes
// on a TZEBTemporaryPageManager made by CreateTable, BLOBs in one
// append-only store (a 20-byte head, then the stored bytes; the field holds
// the head's 8-byte position).
//
// Memory-only: a table made by a cursor that forbids temporary files
// (InMemory, or NoTemporaryFiles set on the table data), or one that holds
// data of an encrypted database (SourceEncrypted), never writes a spill file:
// records, index pages and BLOBs stay in memory. So a query result of an
// encrypted database is never written to disk in clear.
//
// Transactions: as memory tables (memory_table_data.h), a temporary table
// applies its pages at once and keeps them on rollback.

#include <cstdint>
#include <memory>

#include "engine/core/memory_manager.h"
#include "engine/core/zeb_stream.h"
#include "engine/storage/memory/in_memory_table_data.h"
#include "engine/storage/memory/temporary_page_manager.h"
#include "engine/storage/memory/temporary_record_manager.h"
#include "engine/storage/tables/engine_blob_stream.h"

namespace zeb {

// What a temporary table is made with.
struct TZEBTemporaryTableOptions {
    // Records kept in memory (-1: the memory manager's share).
    std::int64_t record_memory_limit = -1;
    // Index pages kept in memory (-1: the memory manager's share).
    std::int64_t page_memory_limit = -1;
    // Records per write of the spill file; 0: TZEBTemporaryTableData::DefaultWriteBufferRecords.
    std::int32_t write_buffer_records = 0;
    TZEBSpillStreamFactory spill_factory;
};

class TZEBTemporaryTableData : public TZEBInMemoryTableDataBase {
  public:
    // Records per write of the spill file: 64 KB worth, at least 10 (one
    // write per row cost a system call for every spilled record).
    static std::int32_t DefaultWriteBufferRecords(std::int32_t record_size);

    explicit TZEBTemporaryTableData(
        TZEBDatabaseData* database_data,
        TZEBTemporaryTableOptions options = TZEBTemporaryTableOptions());
    ~TZEBTemporaryTableData() override;

    void CreateRecordManager() override;
    // 10132 "Error creating table - no fields were specified" without fields.
    void CreateTable(TZEBCursor& cursor, const TZEBFieldDefs& field_defs,
                     const TZEBIndexDefs& index_defs,
                     const TZEBConstraintDefs& constraint_defs) override;
    bool AppendOnly() const override { return true; }
    void EmptyTable(TZEBCursor* cursor) override;
    std::int64_t GetRecordNoLimit(std::int32_t session) override;
    std::int64_t RecordIdToRecNo(const TZEBRecordID& record_id) override;
    TZEBRecordID RecNoToRecordId(std::int64_t record_no) override;
    bool InsertRecord(TZEBCursor& cursor) override;
    bool InsertRecordDeferringKeys(TZEBCursor& cursor) override;
    // A step in the records' own order with nothing left out (no index,
    // range, filter or distinct fields) is the record manager's next or
    // prior record: it is read where it lies, without a read-ahead window.
    TZEBNavigationResult GetRecord(TZEBCursor& cursor, TZEBGetMode mode) override;
    bool InsertRecordsDeferringKeys(TZEBCursor& cursor, std::byte* records, std::int32_t count,
                                    std::int32_t stride, std::int32_t& stored) override;
    // The same step as GetRecord's in the records' own order, and the rows
    // after it that lie in memory: the cursor stands on the first row, and
    // is set on any later one by its id alone.
    std::int32_t TakeForwardRun(TZEBCursor& cursor, std::vector<std::uint8_t>& records,
                                std::vector<TZEBRecordID>& ids, std::int32_t& record_size,
                                std::int32_t most, bool& ends_records) override;
    // Temporary records are never deleted or updated: false, and nothing
    // changes.
    bool DeleteRecord(TZEBCursor& cursor) override;
    bool UpdateRecord(TZEBCursor& cursor) override;
    void InternalSetRecNo(TZEBCursor& cursor, std::int64_t record_no) override;
    std::int64_t InternalGetRecNo(TZEBCursor& cursor) override;
    std::int64_t GetPhysicalRecordCount(TZEBCursor& cursor) override;

    // ---- BLOBs ----------------------------------------------------------------------
    // kTemporaryBlobStoreMissingOnAssign without a store.
    void AssignBlob(TZEBCursor& cursor, TZEBEngineBlobStream& blob) override;
    // kTemporaryBlobStoreMissingOnOpen without a store; 10141 / 10142 for a head that cannot be
    // read.
    std::unique_ptr<TZEBEngineBlobStream> OpenBlobStream(TZEBCursor& cursor, bool for_write,
                                                         std::int32_t field_no,
                                                         bool keep_value) override;
    void ReadBlobData(TZEBCursor* cursor, std::int32_t field_no, void* record_buffer,
                      TZEBStoredBlobHead& head, MemBlock& data) override;
    // kTemporaryBlobStoreMissingOnWrite without a store.
    void WriteBlobData(TZEBCursor* cursor, std::int32_t field_no, void* record_buffer,
                       const TZEBStoredBlobHead& head, const void* data) override;

    bool MemoryOnly() const { return memory_only_; }
    // Holds data of an encrypted database: set before CreateTable.
    bool SourceEncrypted = false;
    TZEBTemporaryRecordManager& TemporaryRecords() const;
    TZEBTemporaryPageManager* TemporaryPages() const { return own_pages_.get(); }
    TZEBStream* BlobStore() const { return blob_store_.get(); }

  private:
    TZEBTemporaryRecordManager& CheckedRecords(std::int32_t code) const;
    TZEBStoredBlobHead ReadHead(std::int64_t position, std::int32_t position_code,
                                std::int32_t read_code);
    std::int64_t AppendBlob(const TZEBStoredBlobHead& head, const void* data, rtl::TStream* source,
                            std::int32_t position_code, std::int32_t write_code);
    void MakeBlobStore();
    // Decides memory-only from the cursor and makes the page manager.
    void PrepareStorage(TZEBCursor& cursor) override;
    void StorageReady() override;

    TZEBTemporaryTableOptions options_;
    bool memory_only_ = false;
    std::unique_ptr<TZEBStream> blob_store_;
    // The fields had BLOBs when the store was last made.
    bool blob_fields_ = false;
    // The fields have autoincrement counters (known once the storage is ready).
    bool autoinc_fields_ = true;
    std::unique_ptr<TZEBTemporaryPageManager> own_pages_;
};

}  // namespace zeb
