#pragma once
// TZEBCursor: a cursor over one table, opened through a session. The dataset
// components and the SQL executor work only through cursors; the local cursor
// is the engine's implementation of its virtual operations. The base class
// carries field access on record buffers, positions, ranges, projections and
// the subset tests.
//
// A record buffer of a cursor:
//   [0, FirstFieldOffset)              null bitmap, one bit per physical field
//   [FirstFieldOffset, RecordDataSize) the physical fields at their BufferOffset
//                                      (a BLOB field takes 10 bytes here)
//   RecordIDOffset (= RecordDataSize)  6-byte record id
//   RecordDataSize + 6                 one record state byte
// so RecordBufferSize = RecordDataSize + 7. A key buffer is the record part
// followed by a 6-byte key header of the dataset: KeyBufferSize =
// RecordDataSize + 6.
//
// RecordDataSize is the end of the fields in a record buffer, where a BLOB
// takes 10 bytes; it is not TZEBFieldDefs::GetRecordDataSize, the size of a
// stored record, where a BLOB takes 6.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/constraint_defs.h"
#include "engine/core/erased_owner.h"
#include "engine/core/field_defs.h"
#include "engine/core/index_defs.h"
#include "engine/core/index_position_cache.h"
#include "engine/core/record_id.h"
#include "engine/core/table_lock_type.h"
#include "engine/core/zeb_stream.h"
#include "engine/core/zeb_variant.h"
#include "platform/dataset/field_types.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/variant.h"

namespace zeb {

class TZEBBaseSession;
class TZEBExpression;
class TZEBRecordBitmap;
class TZEBRecordWindow;
class TZEBScanWalk;
class TZEBCursor;

// Bytes behind the fields of a cursor's record buffer: record id and state.
inline constexpr std::int32_t kRecordBufferTrailerSize = kRecordIdSize + 1;
// Bytes of a position block (SavePosition): BOF, EOF, record id.
inline constexpr std::int32_t kPositionBlockSize = 2 + kRecordIdSize;

// BLOB streams a cursor has handed out and not yet closed.
using TZEBOpenBlobList = std::vector<std::unique_ptr<TZEBStream>>;
// The owner's record filter: true keeps the record in the buffer.
using TZEBFilterRecordEvent = std::function<bool(TZEBCursor& cursor, void* record_buffer)>;

// What a read at one end of an index's order found (TZEBCursor::ReadIndexEnd).
enum class TZEBIndexEndResult {
    Value,      // a record whose field is set
    OnlyNulls,  // records, each with the field NULL
    Empty,      // no record
    Missing,    // a record the index lists could not be read
    Declined,   // the cursor has no such read; nothing was done
};

class TZEBCursor {
  public:
    TZEBCursor() = default;
    TZEBCursor(const TZEBCursor&) = delete;
    TZEBCursor& operator=(const TZEBCursor&) = delete;
    virtual ~TZEBCursor();

    // ---- Virtual operations ---------------------------------------------------
    // Creates the table TableName; an existing one is deleted first.
    virtual void CreateTable(const TZEBFieldDefs& field_defs, const TZEBIndexDefs& index_defs,
                             const TZEBConstraintDefs& constraint_defs) = 0;
    virtual void DeleteTable() = 0;
    virtual void EmptyTable() = 0;
    // Empties the temporary table this cursor alone has open and stays open
    // on it, before its first row (a kept query result filled anew). kNotImplemented
    // where the cursor cannot. for_refill: rows of about the same size follow
    // at once, so the table keeps the memory its rows took for them;
    // otherwise it gives that memory back.
    virtual void EmptyOpenTable(bool for_refill = false);
    virtual void RenameTable(std::string_view new_name) = 0;
    // Copies the table's field and constraint definitions, computes the
    // layout (CalcRecordLayout); rebuilds VisibleFieldDefs unless
    // ProjectionActive.
    virtual void InitFieldDefs() = 0;
    // Binds the cursor to the table; the definitions serve only to create
    // a transient table. BOF afterwards.
    virtual void OpenTable(const TZEBFieldDefs* field_defs, const TZEBIndexDefs* index_defs,
                           const TZEBConstraintDefs* constraint_defs) = 0;
    // Unbinds; frees definitions, filter, bitmap and open BLOBs.
    virtual void CloseTable() = 0;
    // The table's internal lock.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // Multi-user table locks.
    virtual bool LockTable(TZEBTableLockType lock_type, std::int32_t tries, std::int32_t delay_ms,
                           bool option) = 0;
    virtual bool UnlockTable(TZEBTableLockType lock_type, bool option) = 0;
    // What the table locks of this cursor are taken on: two cursors of one
    // session with the same identity share their locks. nullptr where no
    // other cursor is known to share them.
    virtual const void* TableLockIdentity() const noexcept { return nullptr; }
    // Base renames in FieldDefs: a missing old name raises core_error::kRenameFieldNotFound "Field
    // '%s' not found", an existing new name core_error::kRenameFieldExists "Cannot rename field
    // '%s'. Field '%s' already exists"; the new name is cut to 255 characters.
    virtual void RenameField(std::string_view old_name, std::string_view new_name);
    // Base returns IndexDefs (an empty list when missing). Read only: the
    // list may be shared with the table data and other cursors.
    virtual const TZEBIndexDefs& GetIndexDefs();
    virtual void AddIndex(const TZEBIndexDef& index_def) = 0;
    virtual void DeleteIndex(std::string_view index_name) = 0;
    virtual void DeleteAllIndexes() = 0;
    // Finds a usable index for the fields (directions "ASC"/"DESC", cases
    // "CASE"/"NO_CASE" per field) or creates a temporary one. Aliases in
    // field_names may be replaced by physical field names.
    virtual void CreateTemporaryIndex(rtl::TStringList& field_names, rtl::TStringList& directions,
                                      rtl::TStringList& cases, std::string& index_name,
                                      bool& created) = 0;
    // Whether a usable index exists.
    virtual bool FindIndexForFields(rtl::TStringList& field_names, rtl::TStringList& directions,
                                    rtl::TStringList& cases) = 0;
    // Field field_no (physical or visible) of this cursor's current record
    // into visible field destination_field of the destination's.
    virtual void CopyFieldTo(std::int32_t field_no, bool physical, TZEBCursor& destination,
                             std::int32_t destination_field) = 0;
    // Every field NULL and zero; with_defaults applies the defaults.
    virtual void InitRecord(void* record_buffer, bool with_defaults) = 0;
    // Base returns the buffer to MemoryManager and clears the variable.
    virtual void FreeRecordBuffer(void*& record_buffer);
    virtual std::int64_t GetRecordCount() = 0;
    virtual db::TGetResult GetRecord(db::TGetMode get_mode) = 0;
    // Right after a forward step: the rows the next forward steps would
    // read, as they stand now, taken at once (records of record_size bytes
    // one after the other, and their ids). The cursor stands on the last
    // row taken; 0 rows where none are at hand without a step of their own.
    virtual std::int32_t TakeNextRows(std::vector<std::uint8_t>& /*records*/,
                                      std::vector<TZEBRecordID>& /*ids*/,
                                      std::int32_t& /*record_size*/) {
        return 0;
    }
    // A forward step (GetRecord(gmNext)'s) and the rows after it, at most
    // most of them, taken at once: records holds them (at least count x
    // record_size bytes, one after the other), ids their ids; nothing is
    // read into CurrentRecordBuffer. The cursor stands on the first row
    // taken and is set on a later one by setting CurrentRecordID to its id,
    // as that many steps would. ends_records: the step after the last row
    // taken finds no record. 0 rows with ends_records: the step itself finds
    // none, and nothing moved. 0 rows without: the ordinary step must run.
    virtual std::int32_t TakeForwardRun(std::vector<std::uint8_t>& /*records*/,
                                        std::vector<TZEBRecordID>& /*ids*/,
                                        std::int32_t& /*record_size*/, std::int32_t /*most*/,
                                        bool& /*ends_records*/) {
        return 0;
    }
    // From the first record on, the ids of every record the cursor sees, in
    // its order, appended to ids: the cursor ends on the last one. False,
    // with nothing done, where the caller must step with GetRecord.
    virtual bool CollectRecordIds(std::vector<TZEBRecordID>& ids) {
        (void)ids;
        return false;
    }
    // Reads the record of the id into CurrentRecordBuffer and stands on it,
    // as GetRecord(gmCurrent) would from there, without the step's layers:
    // grOK or grError (gone). Declines with grEOF, nothing done, where the
    // ordinary step must run (a shared file).
    virtual db::TGetResult ReadRecordById(const TZEBRecordID& id) {
        (void)id;
        return db::TGetResult::grEOF;
    }
    // The first record in the order of index index_id (from its last entry
    // backwards with from_last) whose physical field field_no is not NULL,
    // read into record_buffer in this cursor's session and under the read
    // rule of its own steps. The cursor's position, index, filters and
    // read-ahead stay as they were.
    virtual TZEBIndexEndResult ReadIndexEnd(std::int32_t index_id, bool from_last,
                                            std::int32_t field_no, void* record_buffer) {
        (void)index_id;
        (void)from_last;
        (void)field_no;
        (void)record_buffer;
        return TZEBIndexEndResult::Declined;
    }
    virtual void SetRecNo(std::int64_t record_number) = 0;
    virtual std::int64_t GetRecNo() = 0;
    virtual void First() = 0;
    virtual void Last() = 0;
    // Edit, Post and Delete report failures in LastErrorCode.
    virtual void Insert() = 0;
    virtual void Edit() = 0;
    virtual void Cancel(bool inserting) = 0;
    virtual void Post(bool inserting) = 0;
    virtual void Delete() = 0;
    // Post of an edit, and Delete, of a record the caller read itself and
    // has held the table's internal lock on ever since: where no other
    // connection can change the table, the record is not read again to see
    // whether it changed meanwhile. Failures as with Post and Delete.
    virtual void PostReadRecord() { Post(false); }
    virtual void DeleteReadRecord() { Delete(); }
    // Whether the record the last Post(true) stored reads back exactly as
    // the record buffer it was posted from (apart from its id and flag):
    // then a caller that needs it in another buffer may copy it instead of
    // reading it. False where another program may change it meanwhile, or
    // where it holds BLOB references the read forms anew.
    virtual bool InsertedRecordReadsAsPosted() const { return false; }
    // CreateTemporaryIndex, makes it current, DistinctFieldCount := number
    // of field names, ResetRecordBitmap.
    virtual void SetTemporaryIndex(rtl::TStringList& field_names, rtl::TStringList& directions,
                                   rtl::TStringList& cases) = 0;
    virtual void SetFilter(std::string_view filter_text, bool case_insensitive,
                           bool partial_compare) = 0;
    virtual void CancelFilter() = 0;
    // First record with the values in the ";"-separated key fields.
    virtual bool Locate(std::string_view key_fields, const rtl::Variant& key_values,
                        db::TLocateOptions options) = 0;
    // Searches the current index for FindKeyBuffer (its first
    // FindKeyFieldCount fields): the equal key, or with nearest the first key
    // not below it. The record is not read.
    virtual bool FindKey(bool nearest) = 0;
    // First record where the field compares so with the value
    // (comparison_operator is a TZEBExprOperator code).
    virtual bool LocateValue(std::string_view field_name, std::uint8_t comparison_operator,
                             const TZEBVariant& value) = 0;
    // Open_mode 0 write, 1 read, 2 read/write; field_no counts visible
    // fields. The stream stays in OpenBlobs; nullptr when it cannot be opened.
    virtual TZEBStream* OpenBlob(bool inserting, bool editing, bool browsing,
                                 std::uint8_t open_mode, std::int32_t field_no) = 0;
    virtual void CloseBlob(std::int32_t field_no) = 0;
    virtual void FreeBlobs(bool writing_only) = 0;
    virtual std::int64_t GetLastAutoincValue(std::int32_t field_no) = 0;
    // The implicit transaction of one statement.
    virtual void StartStatement() = 0;
    virtual void CommitStatement() = 0;
    virtual void RollbackStatement() = 0;
    // Inside the implicit transaction of a statement: the table data keeps
    // the record changes in the session's pages until the statement ends.
    virtual bool InStatement() const { return false; }
    // Checks CurrentRecordBuffer against the constraints.
    virtual bool CheckConstraints(bool inserting) = 0;
    // Two numbers that together move with every change of what the cursor's
    // table holds for this program: a change through any cursor, a commit or
    // rollback of any session. False where the records may change without
    // them moving (a file other programs share or write): nothing read may
    // be kept.
    virtual bool RecordSetStamp(std::uint64_t& records, std::uint64_t& shared) const {
        (void)records;
        (void)shared;
        return false;
    }

    // ---- Operations of the base ------------------------------------------------
    // IndexID := ObjectID of the index of that name (ignoring case), -1 when
    // there is none or the name is empty; IndexName keeps the name.
    void SetIndexName(std::string_view index_name);

    // Visible field field_no in the dataset's field format: false when NULL.
    // field_no not below the visible count raises 10005 "Invalid field number -
    // FieldNo = %d, FieldCount = %d".
    bool GetFieldData(std::int32_t field_no, void* destination, const void* record_buffer) const;
    // The reverse (kFieldWriteNumberInvalid); a nil source or an empty text sets NULL.
    void SetFieldData(std::int32_t field_no, const void* source, void* record_buffer);
    // Zeroes the bytes behind every text's terminator and every NULL text
    // field whole, so that equal records compare equal byte for byte.
    void ClearUnusedFieldBytes(void* record_buffer) const;

    // Field field_no of CurrentRecordBuffer, counted in FieldDefs when
    // physical, else in VisibleFieldDefs (out of range: 20191 / 10317). A NULL
    // field makes the variant NULL and keeps its type; else the variant
    // receives a copy of the value with the field's storage type.
    void GetFieldValue(TZEBVariant& value, std::int32_t field_no, bool physical) const;
    // Writes into record_buffer (nullptr: CurrentRecordBuffer); out of range:
    // 20192 / 20193. A NULL variant sets the NULL bit. Otherwise the variant is
    // cast in place to the field's storage type (a failed cast raises and
    // leaves the field as it was), the field's bytes are cleared and the value
    // copied in; a value longer than the field raises kValueBufferTooSmall "Buffer size
    // exceeded" and leaves the field as it was.
    void SetFieldValue(TZEBVariant& value, std::int32_t field_no, void* record_buffer,
                       bool physical);

    // A new zero-filled MemoryManager block of RecordBufferSize / KeyBufferSize
    // bytes; free it with FreeRecordBuffer.
    void* AllocRecordBuffer() const;
    void* AllocKeyBuffer() const;
    // Zero-fills KeyBufferSize bytes and makes every field NULL, as InitRecord
    // without defaults does to a record buffer.
    void InitKeyBuffer(void* key_buffer);

    // An 8-byte MemoryManager block: BOF, EOF, CurrentRecordID.
    void* SavePosition() const;
    void RestorePosition(const void* position);
    void FreePosition(void*& position) const;

    // Clears RecordBitmap (when present) so that the visible records are
    // computed again.
    void ResetRecordBitmap();

    // VisibleFieldDefs becomes the named physical fields in order, each named
    // by its alias when one is given ("X", then "X_1", "X_2" ... when the name
    // is taken). Lists of other lengths raise kProjectionListsDiffer "Error - different list
    // lengths. L1 = %d, L2 = %d", no names kProjectionWithoutFields "No fields were specified
    // while setting projection", an unknown name kProjectionFieldNotFound "Cannot find field %s".
    void SetProjection(const rtl::TStringList& field_names, const rtl::TStringList& aliases);

    bool IsIndexActive() const { return IndexID != -1; }
    bool IsDistinct() const { return DistinctFieldCount > 0; }
    bool IsFilterActive() const {
        return FilterExpression != nullptr || static_cast<bool>(OnFilterRecord) ||
               SQLFilter != nullptr;
    }
    bool IsRangeActive() const { return RangeStartKey != nullptr || RangeEndKey != nullptr; }
    bool IsSubsetActive() const { return IsFilterActive() || IsRangeActive() || IsDistinct(); }

    // Stores the range (the keys stay the owner's), then ResetRecordBitmap.
    void SetRange(void* start_key, void* end_key, std::int32_t start_key_field_count,
                  std::int32_t end_key_field_count, bool start_exclusive, bool end_exclusive);
    void CancelRange();
    // SQLFilter := expression (not owned); a non-nil one is bound to this
    // cursor.
    void SetSQLFilter(TZEBExpression* expression, std::int32_t source_number = 0,
                      std::uint32_t flags = 0);
    // The SQL filter set before took new values in its constants, its tree
    // is the same (a prepared statement run again): bound again and its
    // judged records forgotten, while SubsetShapeGeneration stays, so that a
    // plan made for the filter's shape may serve the new values.
    void RenewSQLFilterValues();

    // Sets FirstFieldOffset, RecordDataSize, RecordIDOffset, RecordBufferSize
    // and KeyBufferSize from FieldDefs after computing its offsets.
    void CalcRecordLayout();

    // ---- Fields -------------------------------------------------------------------
    bool ProjectionActive = false;
    std::string TableName;
    std::string IndexName;
    std::int32_t IndexID = -1;
    // Dataset flags, set by the owner before opening.
    bool ReadOnly = false;
    bool Exclusive = false;
    bool InMemory = false;
    bool Temporary = false;
    // A missing in-memory or temporary table is created on open and deleted on
    // close.
    bool Transient = false;
    bool RepairOpen = false;

    TZEBBaseSession* Session = nullptr;  // not owned
    bool Opened = false;
    void* CurrentRecordBuffer = nullptr;  // the owner's
    void* OldRecordBuffer = nullptr;      // the owner's
    // Read only: shared with the table data and with other cursors of it.
    std::shared_ptr<const TZEBConstraintDefs> ConstraintDefs;
    // Physical fields; offsets computed.
    std::unique_ptr<TZEBFieldDefs> FieldDefs;
    // The fields the owner sees; FieldNo of each is its physical field.
    std::unique_ptr<TZEBFieldDefs> VisibleFieldDefs;
    // Read only: shared with the table data and with other cursors of it.
    std::shared_ptr<const TZEBIndexDefs> IndexDefs;
    std::unique_ptr<TZEBOpenBlobList> OpenBlobs;
    ErasedOwner<TZEBRecordBitmap> RecordBitmap;
    std::unique_ptr<TZEBIndexPositionCache> PositionCache;
    // The scan the next step under a subset goes on with (the storage's).
    ErasedOwner<TZEBScanWalk> ScanWalk;
    // Records the storage read ahead of the cursor's steps (the storage's).
    ErasedOwner<TZEBRecordWindow> RecordWindow;
    // The locate condition the owner keeps for calls of one shape (the
    // owner's), a number that changes whenever it is made anew, and the plan
    // the storage keeps for it or for the last key search (the storage's).
    // The plan refers to the condition's nodes, so it is destroyed first.
    ErasedOwner<TZEBExpression> KeptLocate;
    std::uint64_t KeptLocateGeneration = 0;
    ErasedOwner<TZEBScanWalk> LocateWalk;
    // Counts the changes of filter, range and SQL filter, so that a kept scan
    // serves only the settings it was planned for.
    std::uint64_t SubsetGeneration = 0;
    // Counts the changes of the range alone (each also counts above): a plan
    // kept over a new range asks whether anything else changed since.
    std::uint64_t RangeGeneration = 0;
    // SubsetGeneration as of the last change other than new values of the
    // same SQL filter (RenewSQLFilterValues).
    std::uint64_t SubsetShapeGeneration = 0;
    // -1 .. -13 for the last failed Edit, Post or Delete; 0 = success.
    std::int32_t LastErrorCode = 0;
    std::string LastErrorText;
    std::int32_t RecordBufferSize = 0;
    std::int32_t KeyBufferSize = 0;
    std::int32_t RecordIDOffset = 0;
    std::int32_t FirstFieldOffset = 0;
    // End of the last physical field in a record buffer (BLOB = 10 bytes).
    std::int32_t RecordDataSize = 0;
    ErasedOwner<TZEBExpression> FilterExpression;
    TZEBExpression* SQLFilter = nullptr;  // not owned
    void* RangeStartKey = nullptr;        // the owner's
    void* RangeEndKey = nullptr;          // the owner's
    bool RangeStartExclusive = false;
    bool RangeEndExclusive = false;
    std::int32_t RangeStartKeyFieldCount = 0;
    std::int32_t RangeEndKeyFieldCount = 0;
    std::int32_t DistinctFieldCount = 0;
    // The key FindKey looks up on the current index: a key buffer of the
    // owner's (its lookup key) and how many leading index fields it holds;
    // 0 or less means all of them, as in the owner's key header.
    void* FindKeyBuffer = nullptr;  // the owner's
    std::int32_t FindKeyFieldCount = 0;
    // Set by a FindKey that found its key and read the record into
    // CurrentRecordBuffer, so that the owner need not read it again.
    bool FindKeyRecordRead = false;
    // Set by a walk before its first step from the start: where that step
    // answers from the subset's record bitmap, it also tells whether its row
    // is the last one the walk meets (FirstRowIsLast), as the table stands at
    // that step, so that a walk of one row (a key lookup) needs no step of its
    // own to find its end.
    bool AsksWhetherFirstRowIsLast = false;
    bool FirstRowIsLast = false;
    TZEBRecordID CurrentRecordID;
    // Before the first / after the last record (not BOF/EOF: EOF is a C macro).
    bool Bof = false;
    bool Eof = false;
    TZEBFilterRecordEvent OnFilterRecord;

  private:
    // The definition of field field_no and its physical number; out of range
    // raises code.
    const TZEBFieldDef& FieldForAccess(std::int32_t field_no, bool physical, std::int32_t code,
                                       std::int32_t& physical_no) const;
};

}  // namespace zeb
