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
    CheckOperation(&TDataSet::InternalPost, OnPostError);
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
    if (record_count_ == 0) DatabaseError(msg::kDataSetEmpty, name_);
    DataEvent(TDataEvent::deCheckBrowseMode);
    DoBeforeDelete();
    DoBeforeScroll();
    CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
    SetState(TDataSetState::dsBrowse);
    Resync(0);
    DoAfterDelete();
    DoAfterScroll();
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
        DatabaseError(msg::kNotEditing, name_);
    }
    DataEvent(TDataEvent::deUpdateRecord);
}

void TDataSet::ClearFields() {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert &&
        state_ != TDataSetState::dsSetKey) {
        DatabaseError(msg::kNotEditing, name_);
    }
    DataEvent(TDataEvent::deCheckBrowseMode);
    InternalInitRecord(ActiveBuffer());
    if (state_ != TDataSetState::dsSetKey) GetCalcFields(ActiveBuffer());
    DataEvent(TDataEvent::deRecordChange);
}

}  // namespace db
