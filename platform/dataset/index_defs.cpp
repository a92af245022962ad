/*
 * Holds a dataset's index definitions and finds them by name or by the fields they cover. Names
 * compare case-insensitively, and field lists are compared after splitting and upper-casing.
 * GetIndexForFields prefers an index whose field list equals the request and falls back to one
 * whose list starts with it. Add, Delete, Clear and Assign report through Changed, and Update asks
 * the dataset once to refresh the list.
 */
#include "platform/dataset/index_defs.h"

#include "platform/dataset/database_error.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/dataset_messages.h"
#include "platform/dataset/field_names.h"
#include "platform/rtl/text_case.h"

namespace db {

namespace {

std::string DataSetName(const TDataSet* dataset) {
    return dataset != nullptr ? dataset->Name() : std::string();
}

// The field names of a list, normalised for comparison.
std::vector<std::string> UpperFieldNames(std::string_view fields) {
    std::vector<std::string> names = SplitFieldNames(fields);
    for (std::string& name : names) name = rtl::AnsiUpperCase(name);
    return names;
}

}  // namespace

TIndexDef& TIndexDefs::operator[](int index) const {
    if (index < 0 || index >= Count()) DatabaseError(msg::kFieldIndexError, DataSetName(dataset_));
    return *items_[index];
}

TIndexDef& TIndexDefs::Add(std::string name, std::string fields, TIndexOptions options) {
    items_.push_back(std::make_unique<TIndexDef>(std::move(name), std::move(fields), options));
    Changed();
    return *items_.back();
}

int TIndexDefs::IndexOf(std::string_view name) const {
    for (int i = 0; i < Count(); ++i) {
        if (rtl::SameText(items_[i]->Name(), name)) return i;
    }
    return -1;
}

TIndexDef* TIndexDefs::FindDef(std::string_view name) const {
    const int index = IndexOf(name);
    return index >= 0 ? items_[index].get() : nullptr;
}

TIndexDef& TIndexDefs::Find(std::string_view name) const {
    TIndexDef* def = FindDef(name);
    if (def == nullptr) DatabaseErrorFmt(msg::kIndexNotFound, {name}, DataSetName(dataset_));
    return *def;
}

TIndexDef* TIndexDefs::GetIndexForFields(std::string_view fields, bool case_insensitive) const {
    const std::vector<std::string> wanted = UpperFieldNames(fields);
    // An empty or all-blank list such as " ; " matches no index.
    if (wanted.empty()) return nullptr;
    // With "A;B" requested, an index on "A;B" is taken in the exact pass, before an index on
    // "A;B;C", which only matches in the second, prefix pass.
    for (const bool exact : {true, false}) {
        for (const auto& def : items_) {
            // Descending and expression indexes are never returned.
            if (HasOption(def->Options(), TIndexOption::ixDescending) ||
                HasOption(def->Options(), TIndexOption::ixExpression)) {
                continue;
            }
            // With case_insensitive set, only indexes flagged ixCaseInsensitive qualify; without
            // it, both kinds do.
            if (case_insensitive && !HasOption(def->Options(), TIndexOption::ixCaseInsensitive))
                continue;
            const std::vector<std::string> names = UpperFieldNames(def->Fields());
            if (names.size() < wanted.size() || (exact && names.size() != wanted.size())) continue;
            // names holds at least as many entries as wanted, so comparing wanted.size() items
            // stays in range.
            if (std::equal(wanted.begin(), wanted.end(), names.begin())) return def.get();
        }
    }
    return nullptr;
}

TIndexDef& TIndexDefs::FindIndexForFields(std::string_view fields) const {
    // Any case sensitivity qualifies here, and finding no index raises an error instead of
    // returning nullptr.
    TIndexDef* def = GetIndexForFields(fields, false);
    if (def == nullptr) DatabaseErrorFmt(msg::kNoIndexForFields, {fields}, DataSetName(dataset_));
    return *def;
}

void TIndexDefs::Delete(int index) {
    if (index < 0 || index >= Count()) DatabaseError(msg::kFieldIndexError, DataSetName(dataset_));
    items_.erase(items_.begin() + index);
    Changed();
}

void TIndexDefs::Clear() {
    items_.clear();
    Changed();
}

void TIndexDefs::Assign(const TIndexDefs& source) {
    if (&source == this) return;
    items_.clear();
    for (const auto& item : source.items_) items_.push_back(std::make_unique<TIndexDef>(*item));
    Changed();
}

void TIndexDefs::Changed() {
    if (dataset_ != nullptr) {
        if (dataset_->Loading() || dataset_->DefsReading()) return;
        dataset_->NotifyDefChanged();
    }
    if (OnChange) OnChange(*this);
}

void TIndexDefs::Update() {
    // updated_ stays set until SetUpdated(false), so the dataset is asked only once.
    if (updated_ || dataset_ == nullptr) return;
    dataset_->UpdateIndexDefs();
    updated_ = true;
}

}  // namespace db
