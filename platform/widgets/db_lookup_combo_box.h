#pragma once
// TDBLookupComboBox: a drop-down list of the records of a list dataset that
// stores the chosen record's key in a field of the current record.
//
// Bound to a lookup field (DataField of kind lookup), the list, key and shown
// field come from the lookup field and the key goes to the field's KeyFields;
// bound to a plain field, they are ListSource, KeyField and ListField. The
// box shows the list text of the record whose key equals the current value,
// and nothing when no record matches. Keys compare across types (a Float
// field keeps an AutoInc key): numbers as numbers, other values as text.
//
// Choosing an entry makes that record the list dataset's current one, puts
// the dataset into edit state and stores the key (converted to the field's
// type); OnCloseUp runs afterwards. The list is read from the list dataset
// when it drops down; reading it leaves the list dataset where it stood.

#include <QComboBox>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/variant.h"
#include "platform/widgets/field_binding.h"

namespace db {
class TDataSet;
class TDataSource;
class TDataLink;
class TField;
}  // namespace db

namespace ui {

class TLookupListLink;

class TDBLookupComboBox : public QComboBox, public TFieldBinding {
    Q_OBJECT

  public:
    explicit TDBLookupComboBox(QWidget* parent = nullptr);
    ~TDBLookupComboBox() override;

    // The list, for a box bound to a plain field (or to none).
    db::TDataSource* ListSource() const;
    void SetListSource(db::TDataSource* source);
    const std::string& KeyField() const { return key_field_; }
    void SetKeyField(std::string name);
    // ";"-separated; the first is shown.
    const std::string& ListField() const { return list_field_; }
    void SetListField(std::string names);

    // The key of the entry shown (Null for none). Without a data field the
    // program sets it itself.
    const rtl::Variant& KeyValue() const { return key_value_; }
    void SetKeyValue(const rtl::Variant& value);
    // The text shown.
    QString Text() const { return currentText(); }

    // Reads the list again at the next drop-down.
    void InvalidateList() { list_valid_ = false; }
    // The entries as last read (for tests and callers that fill other lists).
    int ListCount() const { return static_cast<int>(keys_.size()); }
    void DropDownList();

    // The user chose an entry; the key is stored when this runs.
    std::function<void()> OnCloseUp;

    void showPopup() override;
    void hidePopup() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    friend class TLookupListLink;

    db::TDataSet* ListDataSet() const;
    db::TField* ListKeyField() const;
    db::TField* ListShownField() const;
    // The field that receives the key: the lookup field's key field, or the
    // data field itself.
    db::TField* KeyTarget() const;
    bool LookupMode() const;
    void ShowKey();
    void ReadList();
    void Choose(int index);
    int IndexOfKey(const rtl::Variant& key) const;

    std::unique_ptr<TLookupListLink> list_link_;
    std::unique_ptr<TLookupListLink> key_link_;
    std::string key_field_;
    std::string list_field_;
    rtl::Variant key_value_ = rtl::Variant::Null();
    std::vector<rtl::Variant> keys_;
    bool list_valid_ = false;
    bool reading_ = false;
    bool showing_ = false;
};

// Do two key values name the same record? Numbers compare as numbers, other
// values as text; Null and Empty match nothing.
bool SameKey(const rtl::Variant& a, const rtl::Variant& b);

}  // namespace ui
