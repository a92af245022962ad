#pragma once
// TZEBInMemoryTableDataBase: what the tables of MEMORY and TEMP share. Both
// keep their index pages in a page manager of their own (page_manager_, set by
// the engine class) and apply every change at once: commit and rollback of a
// session both apply its pages, so a ROLLBACK keeps what the session did.
// Both build a table from its definitions in one call, append records the
// same way and hand BLOBs out through a stream of the same shape; only where
// records, pages and BLOB bytes are kept differs.

#include <cstdint>
#include <memory>

#include "engine/storage/tables/engine_blob_stream.h"
#include "engine/storage/tables/table_data.h"

namespace zeb {

class TZEBInMemoryTableDataBase : public TZEBTableData {
  public:
    void CreateFieldManager(const TZEBFieldDefs& field_defs) override;
    // The indexes keep their pages in the table's own page manager.
    void CreateIndexManager(const TZEBIndexDefs& index_defs) override;
    void CreateConstraintManager(const TZEBConstraintDefs& constraint_defs) override;
    void CommitChanges(std::int32_t session, bool in_transaction) override;
    // Keeping a session's pages is applying them (nothing is journaled).
    void RollbackChanges(std::int32_t session, bool in_transaction) override;
    // Frees this object unless a cursor still uses it.
    void DeleteTable(TZEBCursor* cursor, bool force) override;
    void DiscardIfUnused() override { DeleteTable(nullptr, true); }
    void ConnectCursor(TZEBCursor* cursor) override;
    std::int32_t AddIndex(TZEBIndexDef& definition, TZEBCursor* cursor) override;
    void DeleteIndex(std::int32_t object_id, TZEBCursor* cursor) override;

  protected:
    explicit TZEBInMemoryTableDataBase(TZEBDatabaseData* database_data);

    static bool InTransaction(const TZEBCursor& cursor);
    // The cursor's record buffer; `code` when it has none.
    static void* CursorBuffer(TZEBCursor& cursor, std::int32_t code);
    // The record manager; `code` when the table has none yet.
    TZEBBaseRecordManager& CheckedRecordManager(std::int32_t code) const;
    // Applies the session's pages when the table has a page manager.
    void ApplyPages(std::int32_t session);

    // For the destructor of an engine class, while its own members live:
    // empties the table and drops the indexes, which name pages of the page
    // manager, before that manager goes. Never raises.
    void ReleaseTable() noexcept;

    // Builds the table from its definitions (`no_fields_code` without
    // fields), calling PrepareStorage before the managers are made and
    // StorageReady once the cursor knows the record layout.
    void BuildTable(TZEBCursor& cursor, const TZEBFieldDefs& field_defs,
                    const TZEBIndexDefs& index_defs, const TZEBConstraintDefs& constraint_defs,
                    std::int32_t no_fields_code);
    virtual void PrepareStorage(TZEBCursor& /*cursor*/) {}
    virtual void StorageReady() {}

    // Empties the records and applies the pages the emptying changed.
    void EmptyRecords(TZEBCursor* cursor, std::int32_t code);

    // Appends the cursor's record buffer (`records_code` without a record
    // manager or when the append fails, `buffer_code` without a buffer),
    // calling RecordStored once the record holds the buffer's bytes; the
    // cursor then stands on the new record. Without with_keys the keys of
    // the table's temporary indexes wait (see InsertRecordDeferringKeys); a
    // table with another index gets its keys all the same.
    void InsertCursorRecord(TZEBCursor& cursor, std::int32_t records_code, std::int32_t buffer_code,
                            bool with_keys = true);
    // InsertCursorRecord for each of `count` buffers lying `stride` bytes
    // apart, under one lock; `stored` counts those stored before a failure.
    void InsertCursorRecords(TZEBCursor& cursor, std::byte* records, std::int32_t count,
                             std::int32_t stride, std::int32_t records_code,
                             std::int32_t buffer_code, bool with_keys, std::int32_t& stored);
    virtual void RecordStored(const void* /*record_buffer*/) {}

  private:
    // The insert of one record without applying its pages (the caller's);
    // true when it wrote keys.
    bool InsertCursorRecordLocked(TZEBCursor& cursor, std::int32_t records_code,
                                  std::int32_t buffer_code, bool with_keys, std::int32_t session);

  protected:
    // The 8 bytes at the start of a BLOB field (handle or store position),
    // whatever its null bit says.
    std::uint64_t BlobFieldWord(const void* record_buffer, std::int32_t field_no) const;
    // Clears the field, puts `word` at its start and sets its null bit.
    void SetBlobFieldWord(void* record_buffer, std::int32_t field_no, std::uint64_t word,
                          bool is_null) const;

    // A BLOB stream for the field over a fresh temporary stream (kept in
    // memory when `in_memory`); `descriptor` gets the field's block size and
    // compression.
    std::unique_ptr<TZEBEngineBlobStream> StartBlobStream(
        TZEBCursor& cursor, std::int32_t field_no, bool keep_value, bool in_memory,
        TZEBCompressedBLOBDescriptor& descriptor) const;
    // Opens the compressed stream over the base: empty, or reading the stored
    // bytes already in the base.
    static void FinishBlobStream(TZEBEngineBlobStream& result,
                                 const TZEBCompressedBLOBDescriptor& descriptor, bool empty);
};

}  // namespace zeb
