#pragma once
// TDataSet: the buffered dataset model. A dataset keeps a window of record
// buffers around its active record (as many as its largest data link asks
// for), navigates, edits and posts through protected virtual operations that
// a concrete dataset implements over its cursor, and tells its data sources
// about every change. The engine's datasets and the array-backed test dataset
// implement the same operations, so both run the same contract.
//
// A concrete dataset implements at least: AllocRecordBuffer, FreeRecordBuffer,
// GetRecord, GetRecordSize, InternalOpen, InternalClose, IsCursorOpen,
// InternalFirst, InternalLast, InternalInitRecord, InternalSetToRecord,
// InternalGotoBookmark, the four bookmark accessors, InternalPost,
// InternalDelete, GetFieldData and SetFieldData; and it calls Destroying() at
// the start of its destructor, while its overrides still exist.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dataset/database_error.h"
#include "platform/dataset/field.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/field_types.h"
#include "platform/rtl/component.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/variant.h"

namespace db {

class TDataSource;
class TDataLink;

// A bookmark: the dataset's own bytes that find a record again.
using TBookmark = std::vector<std::byte>;

class TDataSet : public rtl::TComponent {
  public:
    using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
    using TDataSetErrorEvent = std::function<void(TDataSet&, EDatabaseError&, TDataAction&)>;
    using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;

    explicit TDataSet(rtl::TComponent* owner = nullptr);
    ~TDataSet() override;
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    // The component name (Name, SetName) begins the messages of this dataset.

    // Opening and closing.
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    bool Active() const {
        return state_ != TDataSetState::dsInactive && state_ != TDataSetState::dsOpening;
    }
    // While the dataset's form is loading, only stored: Loaded opens it.
    virtual void SetActive(bool value);
    TDataSetState State() const { return state_; }
    bool Modified() const { return modified_; }

    // Fields.
    const TFields& Fields() const { return fields_; }
    int FieldCount() const { return fields_.Count(); }
    TField* FindField(std::string_view name) const { return fields_.FindField(name); }
    // Raises EDatabaseError "Field '%s' not found".
    TField* FieldByName(std::string_view name) const { return fields_.FieldByName(name); }
    // The fields named in a ";"-separated list; a missing one raises.
    std::vector<TField*> GetFieldList(std::string_view names) const;
    // One field's value, or a variant array of the values of several fields.
    rtl::Variant FieldValues(std::string_view names) const;
    // Adds a persistent field (while closed); the dataset owns it.
    TField& AddField(std::unique_ptr<TField> field);
    template <typename F>
    F& AddField(std::string name, int size = 0, TFieldKind kind = TFieldKind::fkData);
    // Removes and destroys a persistent field (while closed).
    void RemoveField(TField& field);
    // Assigns values to the fields in order (Null clears, an Empty variant
    // leaves a field as it is); needs an edit state.
    void SetFields(const std::vector<rtl::Variant>& values);
    // True while the fields were created from the field definitions at open.
    bool DefaultFields() const { return default_fields_; }
    TFieldDefs& FieldDefs() { return field_defs_; }
    const TFieldDefs& FieldDefs() const { return field_defs_; }
    bool AutoCalcFields() const { return auto_calc_fields_; }
    void SetAutoCalcFields(bool value) { auto_calc_fields_ = value; }
    // Fills the field definitions from the dataset's structure; a closed
    // dataset opens a cursor for it and closes it again.
    virtual void InitFieldDefs();
    // Reads the index definitions again; datasets without indexes do nothing.
    virtual void UpdateIndexDefs() {}
    // A definition list of this dataset (field or index definitions) was
    // changed by its user: an item added or deleted, the list cleared or
    // assigned. Not told while the form loads, nor while the dataset reads
    // the definitions from its structure (DefsReading). Tables set StoreDefs.
    virtual void DefChanged() {}
    // True while the dataset reads its definitions from its structure.
    bool DefsReading() const { return defs_reading_ != 0; }

    // Navigation.
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    // Moves by distance records and answers how far it moved.
    int MoveBy(int distance);
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    bool IsEmpty() const { return active_record_ >= record_count_; }
    // 1-based position of the active record; -1 when unknown. Asking changes
    // nothing a caller sees, though a dataset may count through its cursor.
    int RecNo() const { return const_cast<TDataSet*>(this)->GetRecNo(); }
    virtual void SetRecNo(int value);
    // Data events the dataset has had (moves, changes, state changes): a
    // caller that remembered where the dataset stood knows it still stands
    // there while the count has not moved.
    std::uint64_t DataEventCount() const { return data_event_count_; }
    // Records that pass range and filter; -1 when unknown.
    int RecordCount() const { return const_cast<TDataSet*>(this)->GetRecordCount(); }
    // The bookmark of the active record; empty when none is available.
    TBookmark GetBookmark();
    void GotoBookmark(const TBookmark& bookmark);
    bool BookmarkAvailable();
    virtual bool BookmarkValid(const TBookmark& bookmark);
    // -1, 0 or 1; an empty bookmark sorts after any other.
    virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);
    // Rebuilds the record window around the cursor's current record.
    void Resync(TResyncModes modes);
    // Reads the records again, staying on the active record, between the
    // BeforeRefresh and AfterRefresh events.
    void Refresh();
    void UpdateCursorPos();
    void CursorPosChanged() { current_record_ = -1; }

    // Editing.
    void Append();
    void Insert();
    // Edit of an empty dataset appends a record.
    void Edit();
    virtual void Post();
    virtual void Cancel();
    void Delete();
    // A new record with values for the fields in order (as SetFields), posted
    // at once: InsertRecord at the active record, AppendRecord at the end.
    void InsertRecord(const std::vector<rtl::Variant>& values);
    void AppendRecord(const std::vector<rtl::Variant>& values);
    // Leaves the edit states: posts a modified record, cancels an unchanged one.
    void CheckBrowseMode();
    // Lets the data links write their pending changes into the fields.
    void UpdateRecord();
    void ClearFields();
    bool CanModify() { return GetCanModify(); }

    // Filtering and searching.
    const std::string& Filter() const { return filter_text_; }
    void SetFilter(std::string text) { SetFilterText(std::move(text)); }
    const std::string& FilterText() const { return filter_text_; }
    virtual void SetFilterText(std::string text);
    bool Filtered() const { return filtered_; }
    virtual void SetFiltered(bool value);
    TFilterOptions FilterOptions() const { return filter_options_; }
    virtual void SetFilterOptions(TFilterOptions options);
    const TFilterRecordEvent& OnFilterRecord() const { return on_filter_record_; }
    virtual void SetOnFilterRecord(TFilterRecordEvent handler);
    bool FindFirst() { return FindRecord(true, true); }
    bool FindNext() { return FindRecord(false, true); }
    bool FindPrior() { return FindRecord(false, false); }
    bool FindLast() { return FindRecord(true, false); }
    virtual bool FindRecord(bool restart, bool go_forward);
    // Moves to the first record whose key fields equal the key values (one
    // value, or a variant array for several fields). False leaves the position.
    virtual bool Locate(std::string_view key_fields, const rtl::Variant& key_values,
                        TLocateOptions options);
    // The result fields' values of the first matching record, without moving;
    // Null when none matches.
    virtual rtl::Variant Lookup(std::string_view key_fields, const rtl::Variant& key_values,
                                std::string_view result_fields);
    // A number that stays the same only while every answer Lookup gives for
    // data fields stays the same (no record, filter, range, order or state it
    // depends on changed) and a Lookup would change nothing; it never comes
    // back once it moved. 0 where that is not known: nothing may be kept.
    virtual std::uint64_t LookupAnswersGeneration() { return 0; }

    // Data-aware controls.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disable_count_ != 0; }
    // The master data source of a detail dataset.
    virtual TDataSource* GetDataSource() const { return nullptr; }
    // Would taking data_source as master make a circle back to this dataset?
    bool IsLinkedTo(const TDataSource* data_source) const;
    // The master's fields and this dataset's fields of a master/detail link,
    // in matching order; the base has no link and leaves both empty.
    virtual void GetDetailLinkFields(std::vector<TField*>& master_fields,
                                     std::vector<TField*>& detail_fields);

    // BLOBs.
    virtual std::unique_ptr<rtl::TStream> CreateBlobStream(TField& field, TBlobStreamMode mode);
    // Ends the writing of a BLOB field of the active record: a dataset that
    // buffers BLOB values stores or releases them here. The base keeps none.
    virtual void CloseBlob(TField& field) { (void)field; }
    // The current record read again into buffer (a record buffer of this
    // dataset); False when there is none. The base reads nothing.
    virtual bool GetCurrentRecord(std::byte* buffer) {
        (void)buffer;
        return false;
    }

    // Field data in native form (see field.h). GetFieldData answers False
    // for Null; a null buffer only asks for the null state.
    virtual bool GetFieldData(const TField& field, void* buffer);
    virtual void SetFieldData(TField& field, const void* buffer);

    // The record window (read by data links).
    int ActiveRecord() const { return active_record_; }
    int BufferCount() const { return buffer_count_; }
    int WindowRecordCount() const { return record_count_; }

    // Calculated fields' storage per record buffer.
    int CalcFieldsSize() const { return calc_fields_size_; }

    // Events.
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
    TDataSetNotifyEvent OnCalcFields, OnNewRecord;
    TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

    // Enters a state without telling the controls (calculated fields,
    // filters, old values); answers the state to restore.
    TDataSetState SetTempState(TDataSetState state);
    void RestoreState(TDataSetState state);
    // Sends a data event to the data sources (and reacts to it itself).
    // Descendants that keep state derived from the structure override it for
    // dePropertyChange and deFieldListChange, and call the base.
    virtual void DataEvent(TDataEvent event, TField* field = nullptr, int info = 0);

  protected:
    // Record buffers.
    virtual std::byte* AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(std::byte*& buffer) = 0;
    virtual TGetResult GetRecord(std::byte* buffer, TGetMode mode, bool do_check) = 0;
    virtual int GetRecordSize() = 0;
    virtual void InternalInitRecord(std::byte* buffer) = 0;
    // Initialises a buffer for a new record: empty fields, cleared
    // calculated fields, flag "inserted".
    virtual void InitRecord(std::byte* buffer);
    virtual void ClearCalcFields(std::byte* buffer);
    virtual std::byte* GetActiveRecordBuffer();

    // Bookmarks.
    virtual TBookmarkFlag GetBookmarkFlag(const std::byte* buffer) = 0;
    virtual void SetBookmarkFlag(std::byte* buffer, TBookmarkFlag flag) = 0;
    virtual void GetBookmarkData(const std::byte* buffer, std::byte* data) = 0;
    virtual void SetBookmarkData(std::byte* buffer, const std::byte* data) = 0;
    virtual void InternalGotoBookmark(const std::byte* bookmark) = 0;
    virtual void InternalSetToRecord(std::byte* buffer) = 0;

    // Cursor.
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual bool IsCursorOpen() const = 0;
    virtual void InternalInitFieldDefs() {}
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void InternalRefresh() {}
    virtual void InternalHandleException() { HandleApplicationException(); }
    virtual void OpenCursor(bool info_query);
    virtual void CloseCursor();

    // Record operations.
    virtual void InternalInsert() {}
    virtual void InternalEdit() {}
    // The base checks the required fields; descendants call it first.
    virtual void InternalPost();
    virtual void InternalCancel() {}
    virtual void InternalDelete() = 0;
    // Stores the new record in buffer (the active buffer, insert state);
    // append: it was made at the end. The Post of InsertRecord and
    // AppendRecord reaches it instead of InternalPost, after the required
    // fields are checked. The base posts it as InternalPost would.
    virtual void InternalAddRecord(std::byte* buffer, bool append);
    // After Post, Cancel and Delete: every field lets go of what it buffered
    // for the record (a modified BLOB field is closed through CloseBlob).
    virtual void FreeFieldBuffers();
    virtual bool GetCanModify() { return true; }
    virtual bool GetIsIndexField(const TField&) { return false; }
    virtual int GetRecordCount() { return -1; }
    virtual int GetRecNo() { return -1; }

    // Event hooks.
    virtual void DoBeforeOpen() { Fire(BeforeOpen); }
    virtual void DoAfterOpen() { Fire(AfterOpen); }
    virtual void DoBeforeClose() { Fire(BeforeClose); }
    virtual void DoAfterClose() { Fire(AfterClose); }
    virtual void DoBeforeInsert() { Fire(BeforeInsert); }
    virtual void DoAfterInsert() { Fire(AfterInsert); }
    virtual void DoBeforeEdit() { Fire(BeforeEdit); }
    virtual void DoAfterEdit() { Fire(AfterEdit); }
    virtual void DoBeforePost() { Fire(BeforePost); }
    virtual void DoAfterPost() { Fire(AfterPost); }
    virtual void DoBeforeCancel() { Fire(BeforeCancel); }
    virtual void DoAfterCancel() { Fire(AfterCancel); }
    virtual void DoBeforeDelete() { Fire(BeforeDelete); }
    virtual void DoAfterDelete() { Fire(AfterDelete); }
    virtual void DoBeforeScroll() { Fire(BeforeScroll); }
    virtual void DoAfterScroll() { Fire(AfterScroll); }
    virtual void DoBeforeRefresh() { Fire(BeforeRefresh); }
    virtual void DoAfterRefresh() { Fire(AfterRefresh); }
    virtual void DoOnCalcFields() { Fire(OnCalcFields); }
    // Detail datasets assign their master fields here before OnNewRecord.
    virtual void DoOnNewRecord() { Fire(OnNewRecord); }

    // Marks the dataset's own reading of its definitions (from its cursor or
    // table): list changes meanwhile are not the user's and tell nothing.
    class TDefsReadScope {
      public:
        explicit TDefsReadScope(TDataSet& dataset) : dataset_(dataset) { ++dataset_.defs_reading_; }
        ~TDefsReadScope() { --dataset_.defs_reading_; }
        TDefsReadScope(const TDefsReadScope&) = delete;
        TDefsReadScope& operator=(const TDefsReadScope&) = delete;

      private:
        TDataSet& dataset_;
    };

    // Fields.
    void CreateFields();
    void DestroyFields();
    // For a dataset that opens the same definitions again and again: at the
    // close the default fields are set aside instead of destroyed, as long as
    // each is untouched (TField::Untouched) and holds no BLOB; at the next
    // open TakeBackDefaultFields puts them back in place of CreateFields when
    // they are what CreateFields would make from the current definitions.
    // Taken back, they are bound as BindFields(true) would bind them.
    // defs_as_made says the definitions are, property for property, those
    // the set-aside fields were made from or matched at the last open: only
    // what may have changed the fields since is checked then.
    void SetAsideDefaultFields();
    bool TakeBackDefaultFields(bool defs_as_made = false);
    void DropSetAsideFields() noexcept { set_aside_fields_.clear(); }
    // Binds the fields to the field definitions (data fields) or to the
    // calculated-field area (calculated and lookup fields).
    void BindFields(bool binding);
    void CheckRequiredFields();
    void GetCalcFields(std::byte* buffer);
    void CalculateFields(std::byte* buffer);
    // After a change of the data field `changed` in the record being edited:
    // the calculated fields again. Where they are lookups alone (no
    // OnCalcFields, no calculated field), a lookup whose keys `changed` is
    // not among and that still shows what it would look up now keeps its
    // value and sends no event; the others are looked up again. When the
    // last change left every lookup of the same record showing its kept
    // value and nothing but this change came since, the record's keys are
    // still those of the kept values and are not read again.
    void RecalculateAfterChange(const TField& changed, std::byte* buffer);
    // Computes the calculated fields of a record buffer outside the window
    // (Lookup's temporary buffer) and runs read while the fields show that
    // record, in calc-fields state. State and calculation buffer are restored
    // afterwards, also after a failure, so the dataset stays on its record.
    void ReadCalculatedRecord(std::byte* buffer, const std::function<void()>& read);
    // The calculated-field area of a record buffer begins at this offset;
    // descendants set it when they open.
    void SetCalcFieldsOffset(int offset) { calc_fields_offset_ = offset; }
    int CalcFieldsOffset() const { return calc_fields_offset_; }
    bool GetCalcFieldData(const std::byte* record, const TField& field, void* buffer) const;
    void SetCalcFieldData(std::byte* record, const TField& field, const void* buffer);

    // State.
    void SetState(TDataSetState state);
    void SetModified(bool value) { modified_ = value; }
    void CheckActive() const;
    void CheckInactive() const;
    void CheckCanModify();
    // What Lookup does before it reads: a record of this dataset in an edit
    // state is posted or cancelled; a browsing dataset is left alone, as
    // Lookup does not move it, so its details keep their pending edits.
    void CheckBrowseModeForLookup();
    // Writes that the current state allows: edit, insert, set key, calculated
    // fields, filter, new value and internal calculation.
    bool InWriteState() const;
    // Runs a record operation; an EDatabaseError goes to the error event,
    // which may fail (rethrow), abort (EAbort) or retry.
    void CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& on_error);
    // Concrete datasets call this first in their destructor.
    void Destroying() noexcept;
    // Opens a dataset whose Active was set while its form was loading.
    void Loaded() override;

    // The record window.
    std::byte* ActiveBuffer() const {
        return buffers_.empty() ? nullptr : buffers_[active_record_];
    }
    std::byte* TempBuffer() const { return buffers_.empty() ? nullptr : buffers_[record_count_]; }
    std::byte* CalcBuffer() const { return calc_buffer_; }
    std::byte* WindowBuffer(int index) const { return buffers_[index]; }
    void SetBookmarkSize(int size) { bookmark_size_ = size; }
    int BookmarkSize() const { return bookmark_size_; }
    void ClearBuffers();
    void ActivateBuffers();
    bool GetNextRecord();
    bool GetPriorRecord();
    int GetNextRecords();
    int GetPriorRecords();
    void UpdateBufferCount();

    // Store the filter settings without the base's reactions (descendants
    // that override the setters apply the filter themselves).
    void StoreFiltered(bool value) { filtered_ = value; }
    void StoreFilterText(std::string text) { filter_text_ = std::move(text); }
    void StoreFilterOptions(TFilterOptions options) { filter_options_ = options; }
    void StoreOnFilterRecord(TFilterRecordEvent handler) { on_filter_record_ = std::move(handler); }

    // The record buffer OnFilterRecord and Locate work on in filter state,
    // and the copy of the record as it was when the edit began.
    std::byte* filter_buffer_ = nullptr;
    std::byte* old_value_buffer_ = nullptr;

  private:
    friend class TDataSource;
    friend class TDataLink;
    friend class TField;
    friend class TFieldDefs;
    friend class TIndexDefs;

    // From the definition lists: tells DefChanged unless loading or reading.
    void NotifyDefChanged();

    static void Fire(const TDataSetNotifyEvent& event, TDataSet& dataset) {
        if (event) event(dataset);
    }
    void Fire(const TDataSetNotifyEvent& event) { Fire(event, *this); }

    void DoInternalOpen();
    void OpenCursorComplete();
    void BeginInsertAppend();
    void AddRecordWithValues(const std::vector<rtl::Variant>& values, bool append);
    void PostAddedRecord();
    void EndInsertAppend();
    void MoveBuffer(int from, int to);
    void SetCurrentRecord(int index);
    void SetBufferCount(int value);
    void SetActiveRecord(int value);
    void AddDataSource(TDataSource* source);
    void RemoveDataSource(TDataSource* source);
    void FreeBuffers() noexcept;
    // Tells the links of every data source that fields are about to go.
    void NotifyFieldsDestroying() noexcept;

    TDataSetState state_ = TDataSetState::dsInactive;
    bool modified_ = false;
    bool bof_ = true;
    bool eof_ = true;
    bool internal_open_complete_ = false;
    bool streamed_active_ = false;
    // While the Post of InsertRecord/AppendRecord runs: 1 insert, 2 append.
    int adding_record_ = 0;
    int defs_reading_ = 0;

    std::vector<std::unique_ptr<TField>> owned_fields_;
    // Default fields between a close and the next open (SetAsideDefaultFields).
    std::vector<std::unique_ptr<TField>> set_aside_fields_;
    TFields fields_;
    TFieldDefs field_defs_;
    bool default_fields_ = false;
    bool auto_calc_fields_ = true;
    int calc_fields_size_ = 0;
    int calc_fields_offset_ = 0;
    int blob_field_count_ = 0;

    std::vector<std::byte*> buffers_;  // buffer_count_ + 1 while open
    int buffer_count_ = 0;
    int record_count_ = 0;
    int active_record_ = 0;
    int current_record_ = -1;
    std::byte* calc_buffer_ = nullptr;
    int bookmark_size_ = 0;

    std::string filter_text_;
    bool filtered_ = false;
    TFilterOptions filter_options_ = 0;
    TFilterRecordEvent on_filter_record_;

    std::vector<TDataSource*> data_sources_;
    std::uint64_t data_event_count_ = 0;
    // Data events other than the changes of lookup fields: a record's keys
    // and the lookups that show them change only with one of these.
    std::uint64_t record_event_count_ = 0;
    // The record buffer whose lookup fields each showed, at the end of the
    // last field change, the kept value its own check found (see
    // TField::MarkLookupShown), and record_event_count_ then; nullptr
    // when no change left them so.
    std::byte* lookups_shown_buffer_ = nullptr;
    std::uint64_t lookups_shown_events_ = 0;
    std::vector<TField*> lookup_referrers_;  // fields of any dataset that look up here
    // The key fields lookup fields found at binding name fields no more.
    void ForgetBoundLookupKeys() noexcept;
    bool destroying_ = false;
    bool calculating_ = false;
    int disable_count_ = 0;
    int temp_state_depth_ = 0;
    std::vector<bool> temp_saved_modified_;
    TDataSetState disable_state_ = TDataSetState::dsInactive;
    TDataEvent enable_event_ = TDataEvent::deDataSetChange;
};

template <typename F>
F& TDataSet::AddField(std::string name, int size, TFieldKind kind) {
    auto field = std::make_unique<F>();
    F& result = *field;
    result.SetFieldName(std::move(name));
    if (size > 0) result.SetSize(size);
    result.SetFieldKind(kind);
    AddField(std::move(field));
    return result;
}

}  // namespace db
