/*
 * Holds a dataset's column definitions, each with a 1-based FieldNo kept in step with its
 * position, and turns a definition into a configured TField. Add, Delete, Clear and Assign each
 * end in Changed, which notifies the dataset and then OnChange, unless the dataset is loading or
 * reading definitions. Update pulls the definitions from the dataset once, until updated_ is
 * reset.
 */
#include "platform/dataset/field_defs.h"

#include "platform/dataset/database_error.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/dataset_messages.h"
#include "platform/dataset/field_factory.h"
#include "platform/rtl/text_case.h"

namespace db {

TFieldDef::TFieldDef(std::string name, TFieldType type, int size, bool required, int field_no)
    : name_(std::move(name)), data_type_(type), size_(size), field_no_(field_no) {
    SetRequired(required);
}

void TFieldDef::SetRequired(bool required) {
    const auto bit = Option(TFieldAttribute::faRequired);
    // Sets or clears only the required bit, so the hidden, read-only and other attributes keep
    // their values.
    attributes_ =
        static_cast<TFieldAttributes>(required ? (attributes_ | bit) : (attributes_ & ~bit));
}

bool TFieldDef::TakesColumnSize() const {
    // Types whose size is fixed keep their own; sized types take the column's.
    switch (data_type_) {
        case TFieldType::ftString:
        case TFieldType::ftFixedChar:
        case TFieldType::ftWideString:
        case TFieldType::ftBytes:
        case TFieldType::ftVarBytes:
        case TFieldType::ftGuid:
            // An ftString of size 20 passes 20 on to the field, while an ftString of size 0 keeps
            // whatever size the new field already has.
            return size_ > 0;
        default:
            return false;
    }
}

std::unique_ptr<TField> TFieldDef::CreateField() const {
    std::unique_ptr<TField> field = CreateFieldOfType(data_type_, name_);
    field->SetFieldName(name_);
    // BLOB types take the definition's size even when it is zero.
    if (TakesColumnSize() || IsBlobFieldType(data_type_)) field->SetSize(size_);
    field->SetRequired(Required());
    field->SetReadOnly(HasOption(attributes_, TFieldAttribute::faReadonly));
    if (HasOption(attributes_, TFieldAttribute::faHiddenCol)) field->SetVisible(false);
    // What the definition set is the field's starting point, not a caller's touch.
    field->touched_ = false;
    return field;
}

TFieldDef& TFieldDefs::operator[](int index) const {
    if (index < 0 || index >= Count())
        DatabaseError(msg::kFieldIndexError, dataset_ ? dataset_->Name() : "");
    return *items_[index];
}

TFieldDef& TFieldDefs::Add(std::string name, TFieldType type, int size, bool required) {
    if (name.empty()) DatabaseError(msg::kFieldNameMissing, dataset_ ? dataset_->Name() : "");
    // The duplicate check goes through IndexOf and ignores case, so "Name" and "NAME" collide.
    if (IndexOf(name) >= 0)
        DatabaseErrorFmt(msg::kDuplicateFieldName, {name}, dataset_ ? dataset_->Name() : "");
    items_.push_back(
        std::make_unique<TFieldDef>(std::move(name), type, size, required, Count() + 1));
    updated_ = true;
    Changed();
    return *items_.back();
}

int TFieldDefs::IndexOf(std::string_view name) const {
    for (int i = 0; i < Count(); ++i) {
        if (rtl::SameText(items_[i]->Name(), name)) return i;
    }
    return -1;
}

TFieldDef* TFieldDefs::FindDef(std::string_view name) const {
    const int index = IndexOf(name);
    return index >= 0 ? items_[index].get() : nullptr;
}

TFieldDef& TFieldDefs::Find(std::string_view name) const {
    TFieldDef* def = FindDef(name);
    if (def == nullptr)
        DatabaseErrorFmt(msg::kFieldDefNotFound, {name}, dataset_ ? dataset_->Name() : "");
    return *def;
}

void TFieldDefs::Delete(int index) {
    if (index < 0 || index >= Count())
        DatabaseError(msg::kFieldIndexError, dataset_ ? dataset_->Name() : "");
    items_.erase(items_.begin() + index);
    // Deleting index 0 of three definitions shifts the other two to FieldNo 1 and 2.
    Renumber();
    Changed();
}

void TFieldDefs::Clear() {
    items_.clear();
    Changed();
}

void TFieldDefs::Assign(const TFieldDefs& source) {
    if (&source == this) return;
    items_.clear();
    for (const auto& item : source.items_) {
        // Each copy keeps the source's FieldNo until Renumber sets the positions for this list.
        auto copy = std::make_unique<TFieldDef>(*item);
        items_.push_back(std::move(copy));
    }
    Renumber();
    // Assigned definitions count as current, so a later Update will not replace them from the
    // dataset.
    updated_ = true;
    Changed();
}

void TFieldDefs::Update() {
    // updated_ stays set until SetUpdated(false), so repeated calls do not query the dataset
    // again.
    if (updated_ || dataset_ == nullptr) return;
    dataset_->InitFieldDefs();
    updated_ = true;
}

void TFieldDefs::Changed() {
    if (dataset_ != nullptr) {
        // The early return also skips OnChange, so no listener hears of changes made while loading
        // or reading definitions.
        if (dataset_->Loading() || dataset_->DefsReading()) return;
        dataset_->NotifyDefChanged();
    }
    if (OnChange) OnChange(*this);
}

void TFieldDefs::Renumber() {
    for (int i = 0; i < Count(); ++i) items_[i]->field_no_ = i + 1;
}

}  // namespace db
