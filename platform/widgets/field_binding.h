#pragma once
// TFieldBinding: the data side of a control that shows one field of the
// current record (edit, text, memo, check box, lookup box): its data source,
// the field's name and the link that tells the control about the field.

#include <string>

#include "platform/dataset/field_data_link.h"

namespace db {
class TDataSource;
class TField;
}  // namespace db

namespace ui {

class TFieldBinding {
  public:
    TFieldBinding() = default;
    virtual ~TFieldBinding();
    TFieldBinding(const TFieldBinding&) = delete;
    TFieldBinding& operator=(const TFieldBinding&) = delete;

    db::TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(db::TDataSource* source) { link_.SetDataSource(source); }
    const std::string& DataField() const { return link_.FieldName(); }
    // Raises EDatabaseError "Field '%s' not found" when the open dataset lacks it.
    void SetDataField(std::string name) { link_.SetFieldName(std::move(name)); }
    // The field shown; nullptr while the dataset is closed.
    db::TField* Field() const { return link_.Field(); }
    // A read-only control never puts the dataset into edit state.
    bool ReadOnly() const { return link_.ReadOnly(); }
    void SetReadOnly(bool read_only) { link_.SetReadOnly(read_only); }
    db::TFieldDataLink& DataLink() { return link_; }

  protected:
    db::TFieldDataLink link_;
};

}  // namespace ui
