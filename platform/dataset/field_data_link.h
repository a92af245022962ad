#pragma once
// TFieldDataLink: the link of a control that shows one field of the active
// record (an edit, a check box, a lookup box). It finds the field by name
// while the link is active, tells the control when the field's value changed
// (OnDataChange), when the dataset opened or closed (OnActiveChange) and when
// editing began or ended (OnEditingChange), and asks the control for its
// pending text (OnUpdateData) when the dataset posts, as long as the control
// marked it Modified.

#include <functional>
#include <string>

#include "platform/dataset/data_link.h"

namespace db {

class TFieldDataLink : public TDataLink {
  public:
    using TLinkEvent = std::function<void(TFieldDataLink&)>;

    const std::string& FieldName() const { return field_name_; }
    // Looks the field up again; a name the open dataset lacks raises
    // EDatabaseError "Field '%s' not found".
    void SetFieldName(std::string name);
    // The field shown; nullptr while inactive or without a field name.
    TField* Field() const { return field_; }

    // Editing as the control sees it: the dataset edits and the field can be
    // changed through this link.
    bool Editing() const { return field_editing_; }
    bool CanModify() const;
    // Puts the dataset into edit state when the field can be changed;
    // answers Editing.
    bool Edit();
    // The control changed its text; it is written at the next UpdateData.
    void Modified() { modified_ = true; }
    bool IsModified() const { return modified_; }
    // Shows the field's value again, dropping the control's change.
    void Reset() { RecordChanged(nullptr); }

    TLinkEvent OnDataChange;
    TLinkEvent OnEditingChange;
    TLinkEvent OnUpdateData;
    TLinkEvent OnActiveChange;
    // The dataset asks the control of this link's field to take the focus
    // (a required field left empty, TField::FocusControl).
    TLinkEvent OnFocusControl;

  protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void FocusControl(TField* field) override;
    void LayoutChanged() override;
    void RecordChanged(TField* field) override;
    void UpdateData() override;
    void FieldsDestroying() override { field_ = nullptr; }

  private:
    void UpdateField();
    void SetField(TField* field);
    void SetFieldEditing(bool value);

    std::string field_name_;
    TField* field_ = nullptr;
    bool field_editing_ = false;
    bool modified_ = false;
};

}  // namespace db
