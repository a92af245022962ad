#pragma once
// TZEBLocalCursor: the engine's cursor. It binds a local session to one table
// data object (disk, memory or temporary engine, all through the one
// interface of TZEBTableData) and forwards each cursor operation to it, adding
// what a dataset needs: its own copies of the definitions, the record layout,
// the open BLOB streams and, on a table other connections share, the edit
// protocol with table and record locks and the re-reads that catch another
// connection's change.
//
// The code is split by concern:
//   local_cursor.cpp          tables, definitions, indexes, locks, CopyFieldTo
//   local_cursor_records.cpp  records, editing, statement transactions
//   local_cursor_search.cpp   filters, searches, BLOB streams
//
// Locks: the database data's lock around opening, closing and the table
// operations; the table's internal lock (Lock / Unlock) around record
// operations. Waits for table and record locks come from the table's retry
// policy and release the internal lock while they sleep.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cursor.h"
#include "engine/core/sql/expression.h"
#include "engine/storage/tables/engine_blob_stream.h"
#include "engine/storage/tables/table_data.h"

namespace zeb {

class TZEBDatabaseData;
class TZEBLocalCursor;
class TZEBLocalSession;

// The dataset-level stream that wraps a TZEBLocalBLOBStream. When the cursor
// closes the entry first (CloseBlob, FreeBlobs, CloseTable), it tells the
// owner, which must drop its link and never touch the entry again. The entry
// is out of the cursor's list by then, so an owner that closes the field
// from the notice (CloseBlob) does not reach it a second time. An owner that
// goes first detaches itself (SetOwner(nullptr)) and then closes the field.
class TZEBBlobStreamOwner {
  public:
    virtual ~TZEBBlobStreamOwner() = default;
    virtual void BlobClosedByCursor() noexcept = 0;
};

// A BLOB stream the local cursor hands out. Reads, writes and seeks go to the
// compressed BLOB stream of the engine; in read mode writing raises kBlobStreamReadOnlyOnWrite and
// SetSize kBlobStreamReadOnlyOnResize "Cannot write to read only stream".
class TZEBLocalBLOBStream final : public TZEBStream {
  public:
    // open_mode: 0 write, 1 read, 2 read/write.
    TZEBLocalBLOBStream(std::unique_ptr<TZEBEngineBlobStream> blob, std::uint8_t open_mode,
                        std::int32_t field_no, TZEBLocalCursor* cursor);
    ~TZEBLocalBLOBStream() override;

    std::int64_t GetSize() override;
    void SetSize(std::int64_t new_size) override;
    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override;

    std::uint8_t OpenMode() const { return open_mode_; }
    bool ForWriting() const { return open_mode_ != 1; }
    // Physical field number.
    std::int32_t FieldNo() const { return field_no_; }
    TZEBLocalCursor* Cursor() const { return cursor_; }
    bool Modified() const { return blob_->Modified; }
    TZEBEngineBlobStream& Blob() { return *blob_; }

    // The dataset-level stream registers itself; nullptr detaches it.
    void SetOwner(TZEBBlobStreamOwner* owner) { owner_ = owner; }
    TZEBBlobStreamOwner* Owner() const { return owner_; }

  private:
    std::unique_ptr<TZEBEngineBlobStream> blob_;
    std::uint8_t open_mode_;
    std::int32_t field_no_;
    TZEBLocalCursor* cursor_;
    TZEBBlobStreamOwner* owner_ = nullptr;
};

class TZEBLocalCursor : public TZEBCursor, public TZEBBlobFieldReader {
  public:
    TZEBLocalCursor();
    // Closes the table without raising.
    ~TZEBLocalCursor() override;

    // ---- Tables, definitions, indexes, locks (local_cursor.cpp) --------------------------
    void CreateTable(const TZEBFieldDefs& field_defs, const TZEBIndexDefs& index_defs,
                     const TZEBConstraintDefs& constraint_defs) override;
    void DeleteTable() override;
    void EmptyTable() override;
    void EmptyOpenTable(bool for_refill = false) override;
    void RenameTable(std::string_view new_name) override;
    void InitFieldDefs() override;
    void OpenTable(const TZEBFieldDefs* field_defs, const TZEBIndexDefs* index_defs,
                   const TZEBConstraintDefs* constraint_defs) override;
    void CloseTable() override;
    void Lock() override;
    void Unlock() override;
    bool LockTable(TZEBTableLockType lock_type, std::int32_t tries, std::int32_t delay_ms,
                   bool option) override;
    bool UnlockTable(TZEBTableLockType lock_type, bool option) override;
    // The table data: its locks are kept per session.
    const void* TableLockIdentity() const noexcept override { return table_data_; }
    void RenameField(std::string_view old_name, std::string_view new_name) override;
    const TZEBIndexDefs& GetIndexDefs() override;
    void AddIndex(const TZEBIndexDef& index_def) override;
    void DeleteIndex(std::string_view index_name) override;
    void DeleteAllIndexes() override;
    void CreateTemporaryIndex(rtl::TStringList& field_names, rtl::TStringList& directions,
                              rtl::TStringList& cases, std::string& index_name,
                              bool& created) override;
    bool FindIndexForFields(rtl::TStringList& field_names, rtl::TStringList& directions,
                            rtl::TStringList& cases) override;
    void CopyFieldTo(std::int32_t field_no, bool physical, TZEBCursor& destination,
                     std::int32_t destination_field) override;
    void SetTemporaryIndex(rtl::TStringList& field_names, rtl::TStringList& directions,
                           rtl::TStringList& cases) override;

    // ---- Records, editing, statements (local_cursor_records.cpp) -------------------------
    void InitRecord(void* record_buffer, bool with_defaults) override;
    void FreeRecordBuffer(void*& record_buffer) override;
    std::int64_t GetRecordCount() override;
    db::TGetResult GetRecord(db::TGetMode get_mode) override;
    std::int32_t TakeNextRows(std::vector<std::uint8_t>& records, std::vector<TZEBRecordID>& ids,
                              std::int32_t& record_size) override;
    std::int32_t TakeForwardRun(std::vector<std::uint8_t>& records, std::vector<TZEBRecordID>& ids,
                                std::int32_t& record_size, std::int32_t most,
                                bool& ends_records) override;
    bool CollectRecordIds(std::vector<TZEBRecordID>& ids) override;
    db::TGetResult ReadRecordById(const TZEBRecordID& id) override;
    TZEBIndexEndResult ReadIndexEnd(std::int32_t index_id, bool from_last, std::int32_t field_no,
                                    void* record_buffer) override;
    void SetRecNo(std::int64_t record_number) override;
    std::int64_t GetRecNo() override;
    void First() override;
    void Last() override;
    void Insert() override;
    void Edit() override;
    void Cancel(bool inserting) override;
    void Post(bool inserting) override;
    void PostReadRecord() override;
    // A table whose rows need none of the work of an inserting Post beyond
    // the insert itself: append-only (a temporary result, which has no
    // constraints), of this process alone and without autoincrement fields.
    bool AppendsPlainRecords();
    // The insert of Post(true) for such a table, failures reported the same
    // way (LastErrorCode -1 when the table refused the record). With
    // defer_keys the keys of a table that has only temporary indexes wait
    // for FinishPlainRecords, which sorts them in one pass each.
    void AppendPlainRecord(bool defer_keys = false);
    // AppendPlainRecord(true) for `count` record buffers lying `stride` bytes
    // apart, in order, under one table lock. A refusal stops the run with
    // LastErrorCode -1; the records before it stay.
    void AppendPlainRecordRun(std::byte* records, std::int32_t count, std::int32_t stride);
    void FinishPlainRecords();
    bool InsertedRecordReadsAsPosted() const override;
    void DeleteReadRecord() override;
    void Delete() override;
    std::int64_t GetLastAutoincValue(std::int32_t field_no) override;
    void StartStatement() override;
    void CommitStatement() override;
    void RollbackStatement() override;
    bool CheckConstraints(bool inserting) override;
    bool RecordSetStamp(std::uint64_t& records, std::uint64_t& shared) const override;

    // ---- Filters, searches, BLOBs (local_cursor_search.cpp) ------------------------------
    void SetFilter(std::string_view filter_text, bool case_insensitive,
                   bool partial_compare) override;
    void CancelFilter() override;
    bool Locate(std::string_view key_fields, const rtl::Variant& key_values,
                db::TLocateOptions options) override;
    bool FindKey(bool nearest) override;
    bool LocateValue(std::string_view field_name, std::uint8_t comparison_operator,
                     const TZEBVariant& value) override;
    TZEBStream* OpenBlob(bool inserting, bool editing, bool browsing, std::uint8_t open_mode,
                         std::int32_t field_no) override;
    void CloseBlob(std::int32_t field_no) override;
    void FreeBlobs(bool writing_only) override;

    // ---- TZEBBlobFieldReader: the whole stored value of a MEMO or WIDEMEMO --------------
    std::string ReadBlobField(const void* record_buffer, std::int32_t field_no) override;

    // ---- Operations ---------------------------------------------------------------------
    // Binds the cursor to a table data object that exists already (the result
    // tables of the query operators): the second half of OpenTable, then
    // InitFieldDefs.
    void AttachTableData(TZEBTableData& table_data);
    // Every record of the table for the cursor's session in physical order,
    // whatever the cursor's index, filter or range.
    void VisitRecords(const TZEBRecordVisitor& visitor);

    // nullptr while closed.
    TZEBTableData* TableData() const { return table_data_; }
    // The session as a local session; kRequiredObjectMissing "Pointer is nil" without one.
    TZEBLocalSession& LocalSession() const;
    // The session's database data; 20151 when the session is not connected.
    TZEBDatabaseData& DatabaseData() const;
    // A table other connections share (a disk table of a database opened in
    // multi-user mode): the edit protocol takes table and record locks.
    bool MultiUser() const;
    // Inside a statement transaction (StartStatement outside a session
    // transaction).
    bool InStatement() const override { return in_statement_; }
    std::int32_t SessionId() const;
    bool InTransaction() const;
    // The table data; kRequiredObjectMissing "Pointer is nil" while closed.
    TZEBTableData& Table() const;

  private:
    friend class TZEBLocalBLOBStream;

    // The locate condition for these fields, options and types of key values:
    // the kept one (KeptLocate) with the new values, or a new one kept from
    // now on.
    TZEBExpression& KeptLocateCondition(std::string_view key_fields, const rtl::Variant& key_values,
                                        db::TLocateOptions options);
    void ForgetKeptLocate();
    // The shape of the kept locate condition, and its constants and columns in
    // the order of the key values (the scan may reorder the tree's operands).
    struct LocateShape {
        std::string fields;
        db::TLocateOptions options = 0;
        bool array = false;
        std::vector<rtl::TVarType> types;
        std::vector<TZEBExprNodeConst*> constants;
        std::vector<const TZEBExprNodeField*> columns;
    };
    LocateShape locate_shape_;
    // A locate runs on this cursor: a locate started from inside it (a filter
    // callback) uses a condition of its own.
    bool locating_ = false;

    // The second half of OpenTable: connect, flags, definitions, BLOB list,
    // record bitmap.
    void BindTableData(TZEBTableData& table_data);
    // Index and constraint definitions again from the table.
    void RefreshIndexDefs();
    void RefreshConstraintDefs();
    // Replaces aliases of a projection by physical field names.
    void ResolveAliases(rtl::TStringList& field_names) const;
    // The stored record of CurrentRecordID into CurrentRecordBuffer; false
    // when it is gone.
    bool ReReadCurrent();
    // Closes one BLOB list entry (index into OpenBlobs): stores it when it was
    // opened for writing, detaches its owner and frees it.
    void CloseBlobEntry(std::size_t index);
    // The open step of OpenBlob, after the multi-user checks: field checks,
    // the one-writer rule, the table data's stream, the list entry.
    TZEBLocalBLOBStream* OpenBlobEntry(std::uint8_t open_mode, std::int32_t field_no);

    // ---- The edit protocol (local_cursor_records.cpp) ----------------------------------
    // Sleeps through the environment's sleeper with the table's internal
    // lock left, so that other threads can finish on the table meanwhile.
    void PauseUnlocked(std::uint32_t delay_ms);
    // One try a round, the internal lock released between rounds.
    bool LockTableInRounds(TZEBTableData& table, TZEBTableLockType type, int tries,
                           std::uint32_t delay_ms);
    // Releases the record and table locks of this cursor's edit, and only
    // those: a lock gone already (released by an earlier Post, or by the
    // transaction's end) and another cursor's locks stay untouched.
    void ReleaseEditLocks(TZEBTableData& table);
    // The record id and state byte of CurrentRecordBuffer.
    TZEBRecordID BufferRecordId() const;
    void SetBufferRecordId(const TZEBRecordID& id, std::uint8_t state);
    // The stored record of the buffer's record id into CurrentRecordBuffer;
    // the cursor stands on that record afterwards.
    bool ReReadBufferRecord();
    // The opening of Post and Delete: the last error cleared and, on a shared
    // table, the change's table lock taken in rounds (Transaction inside a
    // transaction, where it stays until the transaction ends, else Commit,
    // which goes with the change). False with -13 when it was not had.
    bool BeginRecordChange(TZEBTableData& table, bool deleting);
    // The checks of Post: -8 with the error's message on a failure.
    bool RunPostChecks(bool inserting);
    // Post; compare_stored: an edit is checked against the stored record.
    void PostRecord(bool inserting, bool compare_stored);
    void DeleteRecord(bool compare_stored);
    // Delete's test that the stored record is the one the dataset holds: data,
    // record id and state byte alike, byte for byte.
    bool SameRecordImage(const void* first, const void* second) const;

    TZEBTableData* table_data_ = nullptr;
    bool in_statement_ = false;
    // The locks a successful Edit of this cursor holds until Post or Cancel:
    // the table lock (Edit or Transaction) and the record lock.
    std::optional<TZEBTableLockType> edit_table_lock_;
    bool edit_record_locked_ = false;
    TZEBRecordID edit_record_id_;
    // Delete's copy of the record the dataset holds.
    std::vector<std::uint8_t> delete_copy_;
};

}  // namespace zeb
