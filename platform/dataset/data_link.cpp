/*
 * Keeps a data link's view of its source in step. UpdateState turns the source's state into the
 * active and editing flags. UpdateRange moves first_record_ so the dataset's active record stays
 * within the link's BufferCount rows. DataEvent adjusts that window and then routes each dataset
 * event to the virtual reactions. TMasterDataLink resolves the master fields named by FieldNames
 * whenever the link activates, and calls OnMasterChange or OnMasterDisable for its detail dataset.
 */
#include "platform/dataset/data_link.h"

#include <algorithm>

#include "platform/dataset/data_source.h"
#include "platform/dataset/database_error.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/dataset_messages.h"
#include "platform/rtl/scope_guard.h"

namespace db {

TDataLink::~TDataLink() {
    if (data_source_ == nullptr) return;
    TDataSource* source = data_source_;
    // Only the list entry goes; no virtual reaction runs from a destructor.
    source->links_.erase(std::remove(source->links_.begin(), source->links_.end(), this),
                         source->links_.end());
    data_source_ = nullptr;
    try {
        if (source->DataSet() != nullptr) source->DataSet()->UpdateBufferCount();
    } catch (...) {
        // A dataset that fails to refill its smaller window keeps the old one.
    }
}

void TDataLink::SetDataSource(TDataSource* source) {
    if (data_source_ == source) return;
    // Both checks run before any change, so a fixed source or a cycle leaves the link on its old
    // source.
    if (data_source_fixed_) DatabaseError(msg::kDataSourceChange);
    if (source != nullptr && GetDetailDataSet() != nullptr &&
        GetDetailDataSet()->IsLinkedTo(source)) {
        DatabaseError(msg::kCircularDataLink, GetDetailDataSet()->Name());
    }
    // RemoveDataLink and AddDataLink each set data_source_ and call UpdateState, so on a switch
    // the link goes inactive in between and ActiveChanged can run twice.
    if (data_source_ != nullptr) data_source_->RemoveDataLink(this);
    if (source != nullptr) source->AddDataLink(this);
}

TDataSet* TDataLink::DataSet() const {
    return data_source_ != nullptr ? data_source_->DataSet() : nullptr;
}

void TDataLink::SetReadOnly(bool value) {
    if (read_only_ == value) return;
    read_only_ = value;
    UpdateState();
}

void TDataLink::SetBufferCount(int value) {
    // At least one row, so 0 becomes 1.
    if (value < 1) value = 1;
    if (buffer_count_ == value) return;
    buffer_count_ = value;
    if (active_) {
        // The window is fitted before and after the dataset resizes its buffers, since
        // UpdateBufferCount can change WindowRecordCount and the active record.
        UpdateRange();
        DataSet()->UpdateBufferCount();
        UpdateRange();
    }
}

int TDataLink::ActiveRecord() const {
    // In dsSetKey the link shows the single key record, row 0.
    if (!active_ || data_source_->State() == TDataSetState::dsSetKey) return 0;
    // Row is the dataset's active buffer minus the window start: active 7 with first_record_ 5
    // gives row 2.
    return DataSet()->ActiveRecord() - first_record_;
}

void TDataLink::SetActiveRecord(int value) {
    if (!active_ || data_source_->State() == TDataSetState::dsSetKey) return;
    DataSet()->SetActiveRecord(value + first_record_);
}

int TDataLink::RecordCount() const {
    if (!active_) return 0;
    if (data_source_->State() == TDataSetState::dsSetKey) return 1;
    const int count = DataSet()->WindowRecordCount() - first_record_;
    // Kept within 0..BufferCount: 3 records with first_record_ 0 and BufferCount 10 give 3.
    return std::clamp(count, 0, buffer_count_);
}

bool TDataLink::Edit() {
    if (data_source_ != nullptr && !read_only_) data_source_->Edit();
    // Answers Editing as it stands after the call; a read-only link never asks the source to edit.
    return editing_;
}

void TDataLink::UpdateRecord() {
    updating_ = true;
    // updating_ stays set while UpdateData runs, even if it throws, so field changes it makes are
    // not echoed back through RecordChanged.
    const auto done = rtl::OnExit([this] { updating_ = false; });
    UpdateData();
}

int TDataLink::MoveBy(int distance) {
    if (!active_) return 0;
    return DataSet()->MoveBy(distance);
}

bool TDataLink::Bof() const {
    return !active_ || DataSet()->Bof();
}

bool TDataLink::Eof() const {
    return !active_ || DataSet()->Eof();
}

void TDataLink::DataSetScrolled(int) {
    DataSetChanged();
}

void TDataLink::FocusControl(TField*) {}

void TDataLink::RecordChanged(TField*) {}

void TDataLink::UpdateState() {
    const TDataSetState state =
        data_source_ != nullptr ? data_source_->State() : TDataSetState::dsInactive;
    SetActive(state != TDataSetState::dsInactive);
    // dsSetKey counts as editing too, and a read-only link never edits.
    SetEditing((state == TDataSetState::dsEdit || state == TDataSetState::dsInsert ||
                state == TDataSetState::dsSetKey) &&
               !read_only_);
}

void TDataLink::SetActive(bool value) {
    if (active_ == value) return;
    active_ = value;
    // Activating fits the window around the active record; deactivating resets it to 0.
    if (value) {
        UpdateRange();
    } else {
        first_record_ = 0;
    }
    ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
    if (editing_ == value) return;
    editing_ = value;
    EditingChanged();
}

void TDataLink::UpdateRange() {
    const TDataSet* dataset = DataSet();
    if (dataset == nullptr) return;
    const int active = dataset->ActiveRecord();
    // With BufferCount 5, active 7 and 20 records, low is 3 and high is min(7, 15) = 7. With only
    // 4 records and active 2, low is 0 and high is min(2, 0) = 0, so the window starts at record
    // 0.
    const int low = std::max(0, active - buffer_count_ + 1);
    // The rows end where the dataset's records end: a window that could show
    // records before its first row does so instead of leaving rows empty.
    const int high = std::min(active, std::max(0, dataset->WindowRecordCount() - buffer_count_));
    if (first_record_ < low) first_record_ = low;
    if (first_record_ > high) first_record_ = high;
}

void TDataLink::DataEvent(TDataEvent event, TField* field, int info) {
    // State updates reach an inactive link as well, since they are what activates it.
    if (event == TDataEvent::deUpdateState) {
        UpdateState();
        return;
    }
    if (!active_) return;
    switch (event) {
        case TDataEvent::deFieldChange:
        case TDataEvent::deRecordChange:
            // Changes made while the link writes its own data are not reported back to it.
            if (!updating_) RecordChanged(field);
            break;
        case TDataEvent::deDataSetChange:
        case TDataEvent::deDataSetScroll:
        case TDataEvent::deLayoutChange: {
            int distance = 0;
            // In dsSetKey the window is left as it is and the distance is 0.
            if (data_source_->State() != TDataSetState::dsSetKey) {
                // Follow the records the window showed, then keep the active
                // record inside it; what is left is how far the rows moved.
                const int shift = event == TDataEvent::deDataSetScroll ? info : 0;
                const int followed = first_record_ + shift;
                first_record_ = followed;
                UpdateRange();
                // A scroll of 2 with first_record_ 3 follows to 5; if UpdateRange then moves it to
                // 4, the distance is -1.
                distance = first_record_ - followed;
            }
            if (event == TDataEvent::deDataSetChange) {
                DataSetChanged();
            } else if (event == TDataEvent::deDataSetScroll) {
                DataSetScrolled(distance);
            } else {
                LayoutChanged();
            }
            break;
        }
        case TDataEvent::deUpdateRecord:
            UpdateRecord();
            break;
        case TDataEvent::deCheckBrowseMode:
            CheckBrowseMode();
            break;
        case TDataEvent::deFocusControl:
            FocusControl(field);
            break;
        default:
            break;
    }
}

TMasterDataLink::~TMasterDataLink() {
    fields_.clear();
    OnMasterChange = nullptr;
    OnMasterDisable = nullptr;
}

void TMasterDataLink::SetFieldNames(std::string names) {
    if (field_names_ == names) return;
    field_names_ = std::move(names);
    // A new name list re-resolves the fields and notifies the detail at once.
    ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
    fields_.clear();
    if (Active()) {
        // If GetFieldList throws, the guard leaves fields_ empty.
        auto forget = rtl::OnFailure([this] { fields_.clear(); });
        fields_ = DataSet()->GetFieldList(field_names_);
        forget.Dismiss();
    }
    // An inactive detail is not told anything. Otherwise an active master with resolved fields
    // means change, and anything else means disable.
    if (!detail_.Active()) return;
    if (Active() && !fields_.empty()) {
        if (OnMasterChange) OnMasterChange();
    } else if (OnMasterDisable) {
        OnMasterDisable();
    }
}

void TMasterDataLink::CheckBrowseMode() {
    // Forwards the master's leave-record check to the detail dataset.
    if (detail_.Active()) detail_.CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field) {
    // Ignored while the master takes key values, while the detail is closed, or when no fields
    // were resolved.
    if (DataSource()->State() == TDataSetState::dsSetKey || !detail_.Active() || fields_.empty())
        return;
    // A field change matters only for one of the link fields; a null field, a whole-record change,
    // always does.
    if (field != nullptr && std::find(fields_.begin(), fields_.end(), field) == fields_.end())
        return;
    if (OnMasterChange) OnMasterChange();
}

}  // namespace db
