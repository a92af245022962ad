// Editing in TDataSet: insert, append, edit, post, cancel and delete with
// their events, in the order data-aware applications rely on:
//
//   Append/Insert  BeforeInsert, BeforeScroll, (state insert), OnNewRecord,
//                  (data set change), AfterInsert, AfterScroll
//   Edit           BeforeEdit, (state edit), (record change), AfterEdit
//   Post           (update record), (check browse mode), BeforePost,
//                  (state browse), (data set change), AfterPost
//   Cancel         (check browse mode), BeforeCancel, [BeforeScroll],
//                  (state browse), (data set change), AfterCancel, [AfterScroll]
//                  - the scroll events only when an insert is cancelled
//   Delete         (check browse mode), BeforeDelete, BeforeScroll,
//                  (data set change), AfterDelete, AfterScroll
//
// Every move first leaves the edit states (CheckBrowseMode): a modified
// record is posted, an unchanged one cancelled.

#include "platform/dataset/blob_fields.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/dataset_messages.h"
#include "platform/rtl/scope_guard.h"

namespace db {

void TDataSet::BeginInsertAppend() {
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeInsert();
    DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
    SetState(TDataSetState::dsInsert);
    {
        // A handler that refuses the new record leaves the dataset browsing.
        auto back_to_browse = rtl::OnFailure([this] {
            UpdateCursorPos();
            SetState(TDataSetState::dsBrowse);
            Resync(0);
        });
        DoOnNewRecord();
        back_to_browse.Dismiss();
    }
    modified_ = false;
    DataEvent(TDataEvent::deDataSetChange);
    DoAfterInsert();
    DoAfterScroll();
}

void TDataSet::Append() {
    BeginInsertAppend();
    ClearBuffers();
    std::byte* buffer = buffers_[0];
    InitRecord(buffer);
    SetBookmarkFlag(buffer, TBookmarkFlag::bfEOF);
    record_count_ = 1;
    bof_ = false;
    GetPriorRecords();
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Insert() {
    BeginInsertAppend();
    const TBookmark old_current = GetBookmark();
    MoveBuffer(record_count_, active_record_);
    // The cursor is not on the buffer that becomes the new record.
    if (current_record_ == active_record_) CursorPosChanged();
    std::byte* buffer = ActiveBuffer();
    InitRecord(buffer);
    if (record_count_ == 0 || old_current.empty()) {
        SetBookmarkFlag(buffer, TBookmarkFlag::bfBOF);
    } else {
        SetBookmarkData(buffer, old_current.data());
    }
    if (record_count_ < buffer_count_) ++record_count_;
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Edit() {
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) return;
    if (record_count_ == 0) {
        // Nothing to edit: the user gets a new record instead.
        Append();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeEdit();
    CheckOperation(&TDataSet::InternalEdit, OnEditError);
    GetCalcFields(ActiveBuffer());
    SetState(TDataSetState::dsEdit);
    DataEvent(TDataEvent::deRecordChange);
    DoAfterEdit();
}

void TDataSet::InternalPost() {
    CheckRequiredFields();
}

void TDataSet::Post() {
    UpdateRecord();
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
    DataEvent(TDataEvent::deCheckBrowseMode);
    DoBeforePost();
    CheckOperation(adding_record_ != 0 && state_ == TDataSetState::dsInsert
                       ? &TDataSet::PostAddedRecord
                       : &TDataSet::InternalPost,
                   OnPostError);
    FreeFieldBuffers();
    SetState(TDataSetState::dsBrowse);
    Resync(0);
    DoAfterPost();
}

void TDataSet::Cancel() {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
    DataEvent(TDataEvent::deCheckBrowseMode);
    DoBeforeCancel();
    const bool scroll_events = state_ == TDataSetState::dsInsert;
    if (scroll_events) DoBeforeScroll();
    UpdateCursorPos();
    InternalCancel();
    FreeFieldBuffers();
    SetState(TDataSetState::dsBrowse);
    Resync(0);
    DoAfterCancel();
    if (scroll_events) DoAfterScroll();
}

void TDataSet::Delete() {
    CheckActive();
    if (state_ == TDataSetState::dsInsert || state_ == TDataSetState::dsSetKey) {
        Cancel();
        return;
    }
    if (record_count_ == 0) DatabaseError(msg::kDataSetEmpty, Name());
    DataEvent(TDataEvent::deCheckBrowseMode);
    DoBeforeDelete();
    DoBeforeScroll();
    CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
    FreeFieldBuffers();
    SetState(TDataSetState::dsBrowse);
    Resync(0);
    DoAfterDelete();
    DoAfterScroll();
}

void TDataSet::InternalAddRecord(std::byte*, bool) {
    InternalPost();
}

void TDataSet::PostAddedRecord() {
    CheckRequiredFields();
    InternalAddRecord(ActiveBuffer(), adding_record_ == 2);
}

void TDataSet::AddRecordWithValues(const std::vector<rtl::Variant>& values, bool append) {
    if (append) {
        Append();
    } else {
        Insert();
    }
    SetFields(values);
    adding_record_ = append ? 2 : 1;
    const auto done = rtl::OnExit([this] { adding_record_ = 0; });
    Post();
}

void TDataSet::InsertRecord(const std::vector<rtl::Variant>& values) {
    AddRecordWithValues(values, false);
}

void TDataSet::AppendRecord(const std::vector<rtl::Variant>& values) {
    AddRecordWithValues(values, true);
}

void TDataSet::SetFields(const std::vector<rtl::Variant>& values) {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert &&
        state_ != TDataSetState::dsSetKey) {
        DatabaseError(msg::kNotEditing, Name());
    }
    // One value per field at most: more values than fields is a caller's fault.
    if (values.size() > static_cast<std::size_t>(FieldCount()))
        DatabaseError(msg::kFieldIndexError, Name());
    DisableControls();
    const auto enable = rtl::OnExit([this] { EnableControls(); });
    for (std::size_t i = 0; i < values.size(); ++i) {
        const rtl::Variant& value = values[i];
        if (value.IsEmpty()) continue;
        TField* field = fields_.fields_[i];
        if (value.IsNull()) {
            field->Clear();
        } else {
            field->SetAsVariant(value);
        }
    }
}

void TDataSet::FreeFieldBuffers() {
    for (TField* field : fields_) field->FreeBuffers();
}

void TDataSet::CheckBrowseMode() {
    CheckActive();
    DataEvent(TDataEvent::deCheckBrowseMode);
    switch (state_) {
        case TDataSetState::dsEdit:
        case TDataSetState::dsInsert:
            UpdateRecord();
            if (modified_) {
                Post();
            } else {
                Cancel();
            }
            break;
        case TDataSetState::dsSetKey:
            Post();
            break;
        default:
            break;
    }
}

void TDataSet::UpdateRecord() {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert &&
        state_ != TDataSetState::dsSetKey) {
        DatabaseError(msg::kNotEditing, Name());
    }
    DataEvent(TDataEvent::deUpdateRecord);
}

void TDataSet::ClearFields() {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert &&
        state_ != TDataSetState::dsSetKey) {
        DatabaseError(msg::kNotEditing, Name());
    }
    DataEvent(TDataEvent::deCheckBrowseMode);
    InternalInitRecord(ActiveBuffer());
    if (state_ != TDataSetState::dsSetKey) GetCalcFields(ActiveBuffer());
    DataEvent(TDataEvent::deRecordChange);
}

}  // namespace db
