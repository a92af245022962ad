#pragma once
// TZEBDataSet: the common base of the engine's datasets (tables and queries).
// It implements the platform dataset model's virtual operations over one
// TZEBCursor: record buffers, navigation, bookmarks, record numbers,
// calculated fields, editing, field data, BLOB streams, filters and searches.
//
// Record buffer (allocated by the cursor):
//   [0, RecordDataSize)            the cursor's record: null bitmap and fields
//   RecordDataSize                 6-byte record id (the bookmark)
//   RecordDataSize + 6             bookmark flag (0 current, 1 BOF, 2 EOF, 3 inserted)
//   RecordDataSize + 7             the calculated fields (platform layout: a
//                                  value byte, then the native value inline;
//                                  wide texts too, so nothing outlives the buffer)
// Bookmarks are 7 bytes; the first 6 are the record id.
//
// The code is split by concern:
//   dataset.cpp          cursor, database flags, buffers, navigation, bookmarks,
//                        provider support
//   dataset_editing.cpp  insert, edit, post, cancel, delete, field data, BLOBs,
//                        the executor's value services
//   dataset_search.cpp   filters, the filter callback, FindRecord, Locate, Lookup,
//                        SQL filter and projection
//
// For descendants (tables, queries):
//   - CreateHandle makes (or fetches) the cursor when the dataset opens: a
//     table opens a TZEBLocalCursor on its table with the database's local
//     session; the dataset owns what it returns. A cursor handed over by the
//     SQL processor is set with SetHandedCursor and never freed here.
//   - PrepareCursor runs last in InternalOpen (a table applies its master range).
//   - ResetCursorRange, the key buffers and the index key list serve ranges and
//     key searches.
//   - A descendant calls db::TDataSet::Destroying() first in its destructor,
//     while its own overrides still exist.
//
// Filters: the Filter text goes to the cursor's expression filter; an
// OnFilterRecord handler is asked by the cursor for each record it considers
// (in filter state, with the record's calculated fields). What the handler
// raises goes to the application's exception handler and never ends the
// cursor call it happened in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/cursor.h"
#include "engine/core/memory_manager.h"
#include "engine/core/zeb_variant.h"
#include "engine/frontend/components/adv_definitions.h"
#include "engine/frontend/components/session_dataset.h"
#include "engine/frontend/components/zeb_component.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/index_defs.h"
#include "platform/dataset/params.h"
#include "platform/rtl/string_list.h"

namespace zeb {

class TZEBDatabase;
class TZEBExpression;

// Reasons for holding the database (SetDBFlag).
enum TZEBDataSetDBFlag : std::uint8_t {
    kDBFlagOpen = 0,         // an open dataset
    kDBFlagPrepared = 1,     // a prepared query
    kDBFlagExecSQL = 2,      // a query while ExecSQL runs
    kDBFlagTableOp = 3,      // create, delete, empty, rename of a closed table
    kDBFlagFieldDefs = 4,    // reading field definitions of a closed table
    kDBFlagIndexDefs = 5,    // updating, adding, deleting indexes
    kDBFlagProvider = 10,    // a provider transaction
    kDBFlagRepairOpen = 11,  // opening a table in repair mode
};

// The six key buffers of a dataset.
enum class TZEBKeyIndex : std::uint8_t {
    kiLookup,
    kiRangeStart,
    kiRangeEnd,
    kiCurRangeStart,
    kiCurRangeEnd,
    kiSave,
};
inline constexpr int kKeyBufferCount = 6;

// Provider support.
enum class TZEBUpdateKind : std::uint8_t { ukModify, ukInsert, ukDelete };
enum class TZEBUpdateAction : std::uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
using TZEBUpdateRecordEvent =
    std::function<void(db::TDataSet& dataset, TZEBUpdateKind kind, TZEBUpdateAction& action)>;

// Bytes behind the cursor's record in a record buffer: id and flag.
inline constexpr std::int32_t kDataSetBookmarkSize = 7;

class TZEBDataSet : public db::TDataSet, public TZEBSessionDataSet {
  public:
    explicit TZEBDataSet(TZEBComponent* owner = nullptr);
    // Closes without raising and lets the database go.
    ~TZEBDataSet() override;

    // ---- Published properties ------------------------------------------------------------
    // "5.17 " whatever the locale; a stored value is kept apart and unused.
    std::string CurrentVersion() const;
    void SetCurrentVersion(std::string_view stored) { stored_version_ = std::string(stored); }
    const std::string& DatabaseName() const { return database_name_; }
    // While loading only stores (and derives InMemory). Otherwise the dataset
    // must be closed and hold no database ("Cannot perform this operation on
    // an open database").
    void SetDatabaseName(std::string_view value);
    bool InMemory() const { return in_memory_; }
    // True also makes DatabaseName "MEMORY".
    void SetInMemory(bool value);
    bool ReadOnly() const { return read_only_; }
    void SetReadOnly(bool value);
    TZEBUpdateRecordEvent OnUpdateRecord;

    // ---- TZEBSessionDataSet ----------------------------------------------------------------
    const std::string& GetSessionName() const override { return session_name_; }
    void SetSessionName(std::string_view name) override;
    void StoreSessionName(std::string_view name) override { session_name_ = std::string(name); }
    void CloseForDatabase() override;

    // ---- State ---------------------------------------------------------------------------------
    TZEBCursor* Cursor() const { return cursor_; }
    // The database while any flag holds it.
    TZEBDatabase* Database() const { return database_; }
    std::uint16_t DBFlags() const { return db_flags_; }
    bool DBFlag(int flag) const { return (db_flags_ & (1u << flag)) != 0; }
    // The platform's index definitions, owned by the dataset.
    db::TIndexDefs& IndexDefs() { return index_defs_; }
    // The cursor's visible field definitions as the dataset opened them.
    const TZEBFieldDefs& EngineFieldDefs() const { return engine_field_defs_; }
    TZEBIndexDefs& EngineIndexDefs() { return engine_index_defs_; }
    TZEBConstraintDefs& EngineConstraintDefs() { return engine_constraint_defs_; }
    // The advanced definitions as opened, and the copies a restructure edits.
    TZEBAdvFieldDefs& AdvFieldDefs() { return adv_field_defs_; }
    TZEBAdvIndexDefs& AdvIndexDefs() { return adv_index_defs_; }
    TZEBAdvFieldDefs& RestructureFieldDefs() { return restructure_field_defs_; }
    TZEBAdvIndexDefs& RestructureIndexDefs() { return restructure_index_defs_; }
    // Number of key fields of the current index and their 1-based field numbers.
    const std::vector<int>& IndexFieldNumbers() const { return index_field_numbers_; }

    // ---- Operations ------------------------------------------------------------------------
    // Closes the dataset (queries also unprepare).
    virtual void Disconnect();
    // Holds (True) or releases (False) the database for one reason 0..15. The
    // first reason opens the database through the session and joins its
    // dataset list; the last one leaves the list and lets the database go.
    virtual void SetDBFlag(int flag, bool value);
    // The current record read again into buffer; False when there is none.
    bool GetCurrentRecord(std::byte* buffer) override;

    // ---- Platform overrides (public in the model) -----------------------------------
    void SetActive(bool value) override;
    void SetRecNo(int value) override;
    bool BookmarkValid(const db::TBookmark& bookmark) override;
    int CompareBookmarks(const db::TBookmark& a, const db::TBookmark& b) override;
    bool GetFieldData(const db::TField& field, void* buffer) override;
    void SetFieldData(db::TField& field, const void* buffer) override;
    std::unique_ptr<rtl::TStream> CreateBlobStream(db::TField& field,
                                                   db::TBlobStreamMode mode) override;
    void SetFiltered(bool value) override;
    void SetFilterText(std::string text) override;
    void SetFilterOptions(db::TFilterOptions options) override;
    void SetOnFilterRecord(TFilterRecordEvent handler) override;
    bool FindRecord(bool restart, bool go_forward) override;
    bool Locate(std::string_view key_fields, const rtl::Variant& key_values,
                db::TLocateOptions options) override;
    rtl::Variant Lookup(std::string_view key_fields, const rtl::Variant& key_values,
                        std::string_view result_fields) override;
    std::uint64_t LookupAnswersGeneration() override;

    // ---- BLOBs -------------------------------------------------------------------------------
    // Closes the cursor's BLOB streams of the field for the active record.
    void CloseBlob(db::TField& field) override;

    // ---- Services of the SQL executor --------------------------------------------------
    // Field N of the active record; physical counts the cursor's physical
    // fields, else its visible ones. BLOBs are read whole.
    void ReadFieldValue(TZEBVariant& value, std::int32_t field_no, bool physical);
    // A non-NULL BLOB value is written whole through a BLOB stream.
    void WriteFieldValue(TZEBVariant& value, std::int32_t field_no, bool physical);
    void CopyFieldTo(std::int32_t field_no, bool physical, std::int32_t destination_field,
                     TZEBDataSet* destination);
    // The same into the record the destination cursor's CurrentRecordBuffer
    // points at (a record put together beside the destination's dataset).
    void CopyFieldTo(std::int32_t field_no, bool physical, std::int32_t destination_field,
                     TZEBCursor& destination);
    // The record the fields read now, in the cursor's record layout; nullptr
    // when there is none.
    const std::byte* ActiveRecord() { return GetActiveRecordBuffer(); }
    // While write runs, this dataset's fields read and write record (a record
    // buffer of the cursor's layout) with their usual conversions; then the
    // required fields are checked as a post checks them. The dataset's own
    // buffers, state and controls are left alone. BLOB fields are not
    // written this way (their streams belong to an edited record).
    void WriteFieldsInto(void* record, const std::function<void()>& write);
    // Where a data field keeps its value in a record of the open cursor's
    // layout when the stored form is the native value of the field's type,
    // byte for byte (whole numbers, floats): its offset and its bit in the
    // record's NULL bitmap. False for any other field. A value written there
    // and its bit cleared is what the field's own write of it stores.
    bool NativeFieldPlace(const db::TField& field, std::int32_t& offset, std::int32_t& null_bit);
    // The cursor's second filter (not owned).
    void SetSQLFilter(TZEBExpression* condition, std::int32_t source_number = 0,
                      std::uint32_t flags = 0);
    // The same second filter with new values in its constants: the records
    // are judged again, a plan made for the filter's shape may stay.
    void RenewSQLFilterValues();
    // Restricts the visible fields and reopens with the same cursor.
    void SetProjection(const rtl::TStringList& field_names, const rtl::TStringList& aliases);
    bool IsDistinct() const;
    // A walk that reads every row once, where it lies (a sub-select's rows
    // read into memory): the cursor steps straight into the active record
    // buffer, past the record window, the data events and the dataset's own
    // Bof and Eof, and ReadFieldValue reads the row reached. WalksRows is
    // false for a dataset that must step as usual (not browsing a row, a
    // record filter or calculated fields of its own). After a walk the
    // dataset's state no longer tells where its cursor stands: it is closed
    // or sent to First before any other use.
    bool WalksRows() const;
    void WalkFromStart();
    // The next row into the active record buffer; false after the last.
    bool WalkToNextRow();

    // ---- Provider support ------------------------------------------------------------------
    bool PSIsSQLBased() const { return true; }
    bool PSIsSQLSupported() const { return true; }
    std::string PSGetQuoteChar() const { return "`"; }
    bool PSInTransaction() const;
    void PSStartTransaction();
    void PSEndTransaction(bool commit);
    // Runs sql with the values of params (by name) through a query of its own
    // on this dataset's database, without a result set; answers the rows it
    // affected (sql_provider_statement.cpp).
    int PSExecuteStatement(std::string_view sql, const db::TParams* params);
    // Closes and opens an open dataset again.
    void PSReset();
    // False without OnUpdateRecord; else whether the handler applied the change.
    bool PSUpdateRecord(TZEBUpdateKind kind, db::TDataSet& delta);

  protected:
    // The buffer holds the record a search just found and read under the
    // cursor's filters and range, where the cursor stands: the window's next
    // read of the current record copies it instead of reading it again.
    void NoteFoundRecord(std::byte* buffer) {
        posted_record_ = buffer;
        posted_record_id_ = cursor_->CurrentRecordID;
        posted_found_ = true;
    }

    // ---- Hooks of descendants --------------------------------------------------------------
    // The cursor of an opening dataset (owned by the dataset); the base has none.
    virtual std::unique_ptr<TZEBCursor> CreateHandle() { return nullptr; }
    // Frees the cursor unless it was handed over.
    virtual void DestroyHandle();
    // Last step of InternalOpen.
    virtual void PrepareCursor() {}
    // Cancels the cursor's range (tables keep their master range here).
    virtual void ResetCursorRange();
    // The index key list again for the cursor's current index (kIndexForKeyListNotFound for an
    // index the cursor does not know).
    void RebuildIndexKeyList();
    // A cursor the dataset uses but does not own (a query result); nullptr
    // forgets it. Set while closed.
    void SetHandedCursor(TZEBCursor* cursor);
    bool IsHandedCursor() const { return cursor_ != nullptr && cursor_ == handed_cursor_; }

    // Key buffers: the record part of a record buffer followed by the
    // dataset's 6-byte key header (KeyBufferSize), in blocks long enough for
    // a whole record buffer, as the cursor initialises them like one.
    // AllocKeyBuffers runs in InternalOpen, FreeKeyBuffers in InternalClose.
    virtual void AllocKeyBuffers();
    virtual void FreeKeyBuffers() noexcept;
    virtual void InitKeyBuffer(void* buffer);
    // Handing a key buffer out counts as writing it (see key_buffers_clean_).
    void* KeyBuffer(TZEBKeyIndex index) const {
        key_buffers_clean_ = false;
        return key_buffers_[static_cast<std::size_t>(index)];
    }
    // The key buffer the set-key state edits; nullptr outside it.
    void* CurrentKeyBuffer() const { return current_key_buffer_; }
    void SetCurrentKeyBuffer(void* buffer) {
        if (buffer != nullptr) key_buffers_clean_ = false;
        current_key_buffer_ = buffer;
    }

    // OpenDatabase / CloseDatabase through the dataset's session.
    TZEBDatabase& OpenDatabase();
    void CloseDatabase(TZEBDatabase& database);

    // The engine stream of a BLOB field of the active record (or, without
    // one, of a new record); nullptr when the cursor cannot open it.
    virtual TZEBStream* OpenBlob(const db::TField& field, db::TBlobStreamMode mode);

    // Posts the new record in buffer (insert state) through the cursor. Every
    // failure code raises: -1 as "Error adding record", others as
    // EZEBEngineError.
    void InternalAddRecord(std::byte* buffer, bool append) override;

    // ---- Platform overrides ----------------------------------------------------------------
    std::byte* AllocRecordBuffer() override;
    void FreeRecordBuffer(std::byte*& buffer) override;
    db::TGetResult GetRecord(std::byte* buffer, db::TGetMode mode, bool do_check) override;
    int GetRecordSize() override;
    void InternalInitRecord(std::byte* buffer) override;
    void InitRecord(std::byte* buffer) override;
    void ClearCalcFields(std::byte* buffer) override;
    std::byte* GetActiveRecordBuffer() override;
    db::TBookmarkFlag GetBookmarkFlag(const std::byte* buffer) override;
    void SetBookmarkFlag(std::byte* buffer, db::TBookmarkFlag flag) override;
    void GetBookmarkData(const std::byte* buffer, std::byte* data) override;
    void SetBookmarkData(std::byte* buffer, const std::byte* data) override;
    void InternalGotoBookmark(const std::byte* bookmark) override;
    void InternalSetToRecord(std::byte* buffer) override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return cursor_ != nullptr; }
    void InternalInitFieldDefs() override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalRefresh() override;
    void OpenCursor(bool info_query) override;
    void CloseCursor() override;
    void InternalInsert() override;
    void InternalEdit() override;
    void InternalPost() override;
    void InternalCancel() override;
    void InternalDelete() override;
    bool GetCanModify() override;
    bool GetIsIndexField(const db::TField& field) override;
    int GetRecordCount() override;
    int GetRecNo() override;

    // ---- Filters ---------------------------------------------------------------------------
    void InstallFilters();
    void RemoveFilters();
    // Finds the record in the temporary buffer (filter state); the cursor
    // stands on it when found.
    bool LocateRecord(std::string_view key_fields, const rtl::Variant& key_values,
                      db::TLocateOptions options, bool for_lookup);

    // Offset of the record id in a record buffer.
    std::int32_t RecordIdOffset() const;
    // Frees the edit copy.
    void FreeEditCopy() noexcept;
    std::byte* EditCopy() const { return static_cast<std::byte*>(edit_copy_.get()); }

    // Raises EZEBException code "Nil pointer occured" without a cursor.
    TZEBCursor& CheckCursor(std::int32_t code) const;

    // A prepared query's kept result: the cursor closing is one the next run
    // may hand again, its fields unchanged, so the definitions read from it
    // stay over the close (asked at the close) ...
    virtual bool ResultKeptAcrossClose() const { return false; }
    // ... and the cursor opening is the same one handed again (asked at the
    // open): the definitions read last time serve.
    virtual bool ResultHandedAgain() const { return false; }

    // The cursor being opened has just given the platform and advanced field
    // definitions (a table reads them with its index definitions): the open
    // takes them as they stand instead of reading them a second time.
    void NoteFieldDefsReadFrom(const TZEBCursor* cursor) noexcept { defs_read_from_ = cursor; }

  private:
    friend class TZEBBLOBStream;

    // The field-change event of a field write, in the states that send it.
    void NotifyFieldChange(db::TField& field);
    bool FilterRecord(void* record_buffer);
    // Applies the filter text, options and handler to an open dataset.
    void ApplyFilterSettings(std::string text, db::TFilterOptions options);
    void SessionPreCheck();
    void ReleaseDatabase(bool close_database);
    // The visible field that shows field N (physical: the physical field N).
    db::TField* FieldShowing(std::int32_t field_no, bool physical) const;
    void SetCalcAreaSize();

    std::string database_name_;
    std::string session_name_;
    std::string stored_version_;
    bool in_memory_ = false;
    bool read_only_ = false;

    TZEBCursor* cursor_ = nullptr;
    std::unique_ptr<TZEBCursor> owned_cursor_;
    TZEBCursor* handed_cursor_ = nullptr;
    TZEBDatabase* database_ = nullptr;
    std::uint16_t db_flags_ = 0;
    bool closing_for_database_ = false;

    MemBlock edit_copy_;
    std::array<void*, kKeyBufferCount> key_buffers_{};
    // The block size the key buffers above were allocated with; 0 without.
    std::int64_t key_buffer_size_ = 0;
    void* current_key_buffer_ = nullptr;
    void NoteKeyBuffersClean(const TZEBCursor& cursor, std::int32_t fields) noexcept;
    // The key buffers are as the cursor below initialised them for a record
    // of key_buffers_fields_ fields: nobody was handed one since. A kept
    // result opened again then needs not clear them once more.
    mutable bool key_buffers_clean_ = false;
    const TZEBCursor* key_buffers_cursor_ = nullptr;
    std::int32_t key_buffers_fields_ = -1;
    // Record buffers freed while a kept result closes, taken again by the
    // next open instead of allocating (all of spare_record_size_ bytes).
    std::vector<void*> spare_record_buffers_;
    std::int64_t spare_record_size_ = 0;
    bool keep_spare_records_ = false;
    void FreeSpareRecordBuffers() noexcept;
    std::vector<int> index_field_numbers_;
    db::TIndexDefs index_defs_;
    TZEBFieldDefs engine_field_defs_;
    TZEBIndexDefs engine_index_defs_;
    TZEBConstraintDefs engine_constraint_defs_;
    TZEBAdvFieldDefs adv_field_defs_;
    TZEBAdvFieldDefs restructure_field_defs_;
    TZEBAdvIndexDefs adv_index_defs_;
    TZEBAdvIndexDefs restructure_index_defs_;
    // The cursor the field definitions above were read from, while they are
    // kept over a close for it; nullptr otherwise.
    const TZEBCursor* defs_cursor_ = nullptr;
    // InternalInitFieldDefs found the definitions as they were opened last
    // time; InternalOpen takes the answer instead of comparing again.
    bool defs_found_as_opened_ = false;
    // The cursor whose definitions the platform and advanced field
    // definitions were read from during this open; nullptr otherwise.
    const TZEBCursor* defs_read_from_ = nullptr;
    // The platform field definitions as the last open of a handed cursor
    // left them: a kept result handed again whose definitions still read so
    // keeps them instead of building them anew.
    struct OpenedFieldDef {
        std::string name;
        db::TFieldType type = db::TFieldType::ftUnknown;
        int size = 0;
        db::TFieldAttributes attributes = 0;
        int precision = 0;
        bool internal_calc = false;
    };
    std::vector<OpenedFieldDef> opened_field_defs_;
    void NoteOpenedFieldDefs();
    bool FieldDefsAsOpened() const;

    // Fields whose engine form is their native value (whole numbers and
    // floats of the same width): their reads copy straight from the record.
    // Made for the cursor's layout on first use, forgotten at open and close
    // (but for a kept result, below).
    struct DirectField {
        std::int32_t offset = -1;  // -1: read through the cursor
        std::int32_t size = 0;
        std::int32_t physical_no = 0;
        // One bit per db::TFieldType whose native value is this form.
        std::uint64_t native_types = 0;
    };
    // The layout the direct fields were made for is the cursor's still.
    bool DirectFieldsHold(const TZEBCursor& cursor) const {
        return direct_defs_ == cursor.FieldDefs.get() &&
               direct_visible_ == cursor.VisibleFieldDefs.get() &&
               direct_record_size_ == cursor.RecordDataSize;
    }
    const DirectField* DirectFieldFor(const TZEBCursor& cursor, std::int32_t field_no) {
        if (!DirectFieldsHold(cursor)) MakeDirectFields(cursor);
        if (field_no < 0 || field_no >= static_cast<std::int32_t>(direct_fields_.size()))
            return nullptr;
        const DirectField& direct = direct_fields_[static_cast<std::size_t>(field_no)];
        return direct.offset < 0 ? nullptr : &direct;
    }
    void MakeDirectFields(const TZEBCursor& cursor);
    // GetFieldData of a field the record does not hand over as it stands:
    // calculated, a BLOB, or stored in another form than the native one.
    // Apart, so that a direct field's read stays small.
    [[gnu::noinline]] bool GetConvertedFieldData(TZEBCursor& cursor, std::byte* record,
                                                 const db::TField& field, void* buffer);
    // GetFieldData past its read of a browsed direct field: any state, the
    // first read after the layout changed, and every other field.
    [[gnu::noinline]] bool GetFieldDataOfRecord(const db::TField& field, void* buffer);
    void ForgetDirectFields() noexcept;
    std::vector<DirectField> direct_fields_;
    const TZEBFieldDefs* direct_defs_ = nullptr;
    const TZEBFieldDefs* direct_visible_ = nullptr;
    std::int32_t direct_record_size_ = -1;
    // The fields of a kept result stay over its close for the very next run,
    // when that run hands the same cursor again: the cursor and its
    // definitions lived on in the statement meanwhile. Any other run (one
    // more in between, a statement parsed anew) makes them again.
    const TZEBCursor* direct_kept_cursor_ = nullptr;
    std::uint64_t direct_kept_run_ = 0;

  protected:
    // Counts the runs of the statement that hands this dataset its cursor
    // (a query's executions), so that what is kept over a close is known to
    // belong to the run before the one opening.
    std::uint64_t result_runs_ = 0;

  private:
    // Answers of Lookup by key fields, key values and result fields, kept
    // while nothing they depend on moved: the records of the table in this
    // program, the cursor's filter, range and index. Only where Lookup has no
    // effect beyond its answer: no filter or calculation handler, data fields
    // as results, a table no other program shares.
    struct LookupStamp {
        const TZEBCursor* cursor = nullptr;
        std::uint64_t records = 0;
        std::uint64_t shared = 0;
        std::uint64_t subset = 0;
        std::int32_t index = -1;
        bool operator==(const LookupStamp&) const = default;
    };
    static constexpr std::size_t kLookupCacheLimit = 4096;
    // False where no answer may be kept (or served) now.
    bool LookupStampNow(LookupStamp& stamp) const;
    bool LookupResultsAreData(std::string_view result_fields) const;
    std::unordered_map<std::string, rtl::Variant> lookup_cache_;
    LookupStamp lookup_stamp_;
    // What LookupAnswersGeneration hands out: moves when the stamp moves or
    // the kept answers are forgotten (open, close, refresh).
    LookupStamp answers_stamp_;
    std::uint64_t answers_generation_ = 1;
    void ForgetLookupAnswers();

    bool blob_refreshing_ = false;
    // The buffer of the record an insert just stored, while the cursor
    // stands on it and the stored record reads as that buffer: the read
    // after the post copies it (GetRecord), instead of reading it back.
    // Rows a walk took from its cursor at once and hands out one a step.
    std::vector<std::uint8_t> walk_records_;
    std::vector<TZEBRecordID> walk_ids_;
    std::int32_t walk_record_size_ = 0;
    std::int32_t walk_count_ = 0;
    std::int32_t walk_at_ = 0;
    bool walk_past_first_ = false;
    // The first step's row was the last one (TZEBCursor::FirstRowIsLast).
    bool walk_ended_ = false;
    std::byte* posted_record_ = nullptr;
    TZEBRecordID posted_record_id_;
    // The buffer holds a record a Locate just found and read under the
    // cursor's own filters and range: it is visible, whatever the subset.
    bool posted_found_ = false;
    // While FindRecord searches an unfiltered dataset with the filters.
    bool finding_ = false;
    // Rows a forward step took from its cursor at once (a query's result read
    // front to back), handed out by the next forward steps while the cursor
    // stands where the last one left it and its table did not change.
    std::vector<std::uint8_t> run_records_;
    std::vector<TZEBRecordID> run_ids_;
    std::int32_t run_record_size_ = 0;
    std::int32_t run_count_ = 0;
    std::int32_t run_at_ = 0;
    // The run's last row is the table's last: the step after it is EOF.
    bool run_ends_records_ = false;
    std::uint64_t run_records_stamp_ = 0;
    std::uint64_t run_shared_stamp_ = 0;
    // The last read was a forward step from a row that found the next: the
    // next forward step takes a run.
    bool run_forward_ = false;
    void ForgetRun() {
        run_count_ = 0;
        run_at_ = 0;
        run_forward_ = false;
    }
    // A forward step answered from the run, or by taking one: false where
    // the ordinary step must run.
    bool StepFromRun(TZEBCursor& cursor, std::byte* buffer, db::TGetResult& result);
};

}  // namespace zeb
