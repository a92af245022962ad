/*
 * Keeps a control bound to one field of the linked dataset. The field is looked up again whenever
 * the name, the dataset's activity or its layout changes, and each rebinding recomputes the
 * editing flag and refreshes the control. Dataset notifications arrive through the overridden
 * TDataLink hooks and leave as the On* events. modified_ gates OnUpdateData and is cleared after
 * each refresh, write and editing change.
 */
#include "platform/dataset/field_data_link.h"

#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"

namespace db {

void TFieldDataLink::SetFieldName(std::string name) {
    if (field_name_ == name) return;
    field_name_ = std::move(name);
    UpdateField();
}

bool TFieldDataLink::CanModify() const {
    return !ReadOnly() && field_ != nullptr && field_->CanModify();
}

bool TFieldDataLink::Edit() {
    if (CanModify()) TDataLink::Edit();
    // Answers the link's own editing flag, which stays false while the dataset edits if the field
    // cannot be modified.
    return field_editing_;
}

void TFieldDataLink::UpdateField() {
    if (Active() && !field_name_.empty()) {
        // Clearing first makes SetField see a change even when the lookup returns the same field,
        // so editing and the shown value are recomputed on every rebinding.
        field_ = nullptr;
        SetField(DataSet()->FieldByName(field_name_));
    } else {
        SetField(nullptr);
    }
}

void TFieldDataLink::SetField(TField* field) {
    if (field_ == field) return;
    field_ = field;
    EditingChanged();
    RecordChanged(nullptr);
}

void TFieldDataLink::SetFieldEditing(bool value) {
    if (field_editing_ == value) return;
    field_editing_ = value;
    // A change typed before editing began or ended is dropped rather than written later.
    modified_ = false;
    if (OnEditingChange) OnEditingChange(*this);
}

void TFieldDataLink::ActiveChanged() {
    UpdateField();
    if (OnActiveChange) OnActiveChange(*this);
}

void TFieldDataLink::EditingChanged() {
    SetFieldEditing(TDataLink::Editing() && CanModify());
}

void TFieldDataLink::FocusControl(TField* field) {
    if (field != nullptr && field == field_ && OnFocusControl) OnFocusControl(*this);
}

void TFieldDataLink::LayoutChanged() {
    UpdateField();
}

void TFieldDataLink::RecordChanged(TField* field) {
    if (field != nullptr && field != field_) return;
    if (OnDataChange) OnDataChange(*this);
    modified_ = false;
}

void TFieldDataLink::UpdateData() {
    if (!modified_) return;
    if (field_ != nullptr && OnUpdateData) OnUpdateData(*this);
    modified_ = false;
}

}  // namespace db
