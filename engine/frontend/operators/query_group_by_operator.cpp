#include "engine/frontend/operators/query_group_by_operator.h"

#include <algorithm>
#include <utility>

#include "engine/core/cursor.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/table.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text_case.h"

namespace zeb {

namespace {

bool Holds(const std::vector<std::int32_t>& list, std::int32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

void AppendName(std::string& list, std::string_view name) {
    if (!list.empty()) list += ';';
    list += name;
}

}  // namespace

TZEBAOGroupBy::TZEBAOGroupBy(std::unique_ptr<TZEBAO> child, const TZEBFields* group_by,
                             const TZEBFields& items, std::int32_t last_index)
    : TZEBAO(std::move(child), nullptr, {}, {}) {
    SetGroupBy();
    single_group_ = group_by == nullptr || group_by->empty();
    TZEBAO& source = *Left();
    for (std::int32_t i = 0; i < source.FieldCount(); ++i) {
        const TZEBFieldLink& from = source.Field(i);
        TZEBFieldLink& link = AddField();
        link.Name = from.Name;
        link.DataType = from.DataType;
        link.Size = from.Size;
        link.BlobCompressionAlgorithm = from.BlobCompressionAlgorithm;
        link.BlobCompressionMode = from.BlobCompressionMode;
        link.BlobBlockSize = from.BlobBlockSize;
        link.SourceOperator = &source;
        link.SourceFieldNo = i;
        link.Hidden = true;
        link.OriginTable = from.OriginTable;
        link.OriginAlias = from.OriginAlias;
    }
    if (single_group_) return;

    const std::int32_t last =
        std::min<std::int32_t>(last_index, static_cast<std::int32_t>(items.size()) - 1);
    // The child's fields are marked (so that a child that materialises keeps
    // them); this operator shows a group field only when it is selected.
    const auto find = [this](std::string_view name, std::string_view qualifier) {
        return FindFields(name, qualifier, true, &group_fields_, true, false);
    };
    for (std::size_t i = 0; i < group_by->size(); ++i) {
        const TZEBSelectListItem& entry = (*group_by)[i];
        std::int32_t found = find(entry.FieldName, entry.TableName);
        for (std::int32_t k = 0; found == 0 && k <= last; ++k) {
            const TZEBSelectListItem& item = items[static_cast<std::size_t>(k)];
            if (item.AllFields || !rtl::SameText(item.Alias, entry.FieldName)) continue;
            if (!item.IsExpression) {
                found = find(item.FieldName, item.TableName);
            } else if (item.Expression && !item.Expression->HasAggregates() &&
                       item.Expression->IsFieldReference()) {
                // An aggregate's alias names no group field.
                std::string table;
                std::string field;
                item.Expression->GetFieldReference(table, field);
                found = find(field, table);
            }
        }
        if (found == 0) {
            throw EZEBException(
                20245,
                "Invalid field for 'GROUP BY.' Table name = '%s', FieldName = "
                "'%s', i = %d, FieldExists = %d",
                {entry.TableName, entry.FieldName, static_cast<std::int32_t>(i), found});
        }
        AppendName(group_field_names_, Field(group_fields_.back()).Name);
        written_names_.push_back(entry.FieldName);
    }
    source.SetOrderBy(group_field_names_, "", "");
}

TZEBAOGroupBy::~TZEBAOGroupBy() = default;

// ---- Field list -----------------------------------------------------------------------------

void TZEBAOGroupBy::BuildFieldList(TZEBFields& items, std::int32_t last_index, bool distinct) {
    (void)distinct;
    TZEBAO::BuildFieldList(items, last_index, false);
    if (last_index < 0) return;
    std::string allowed = group_field_names_;
    for (const std::string& name : written_names_) AppendName(allowed, name);
    for (auto& field : Fields()) {
        if (!field->Computed || !field->Expression) continue;
        field->Aggregate = field->Expression->HasAggregates();
        if (field->Hidden) continue;
        if (!field->Expression->UsesOnlyFields(allowed)) {
            throw EZEBException(20269,
                                "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used "
                                "with GROUP BY. Possibly expression is not aggregate, but it uses "
                                "fields not included into group fields",
                                {field->Name, field->DisplayName});
        }
    }
    const std::int32_t last =
        std::min<std::int32_t>(last_index, static_cast<std::int32_t>(items.size()) - 1);
    for (std::int32_t k = 0; k <= last; ++k) {
        const TZEBSelectListItem& item = items[static_cast<std::size_t>(k)];
        if (item.IsExpression || item.AllFields) continue;
        std::vector<std::int32_t> positions;
        if (FindFields(item.FieldName, item.TableName, false, &positions, true, false) == 0) {
            throw EZEBException(10341, "Cannot find field %s in table %s",
                                {item.FieldName, item.TableName});
        }
        for (std::int32_t number : positions) {
            if (Holds(group_fields_, number)) continue;
            throw EZEBException(10342,
                                "Field is not included in GROUP BY list. Table name = '%s', "
                                "Field name = '%s', FieldNo = %d, Found field name = '%s'",
                                {item.TableName, item.FieldName, number, Field(number).Name});
        }
    }
}

// ---- Rows -----------------------------------------------------------------------------------

void TZEBAOGroupBy::CollectAggregates() {
    aggregates_.clear();
    if (TZEBExpression* having = Filter(); having != nullptr && having->HasAggregates())
        aggregates_.push_back(having);
    for (auto& field : Fields())
        if (field->Aggregate && field->Expression) aggregates_.push_back(field->Expression.get());
}

void TZEBAOGroupBy::ResetAggregates() {
    for (TZEBExpression* expression : aggregates_) expression->ResetAggregates();
}

void TZEBAOGroupBy::AccumulateAggregates() {
    for (TZEBExpression* expression : aggregates_) expression->AccumulateAggregates();
}

void TZEBAOGroupBy::ReadGroupKey(std::vector<TZEBVariant>& key) {
    key.resize(group_fields_.size());
    for (std::size_t i = 0; i < group_fields_.size(); ++i) {
        GetFieldValue(key[i], group_fields_[i], true);
        // The value may lie in the child's record buffer, which moves on.
        key[i].MakeOwned();
    }
}

bool TZEBAOGroupBy::SameGroupKey() {
    TZEBVariant& current = row_value_;
    for (std::size_t i = 0; i < group_fields_.size(); ++i) {
        GetFieldValue(current, group_fields_[i], true);
        TZEBCompareResult result = TZEBCompareResult::Equal;
        try {
            result = group_key_[i].Compare(current);
        } catch (const rtl::Exception& error) {
            const std::string name = Field(group_fields_[i]).Name;
            throw EZEBException(10340, "Cannot compare values for fields: %s, %s. Error: %s",
                                {name, name, error.Message()});
        }
        if (result == TZEBCompareResult::Less || result == TZEBCompareResult::Greater) return false;
    }
    return true;
}

void TZEBAOGroupBy::InternalFirst() {
    end_ = false;
    first_call_ = true;
    child_ended_ = false;
    CollectAggregates();
    Left()->First();
    // No row, no group.
    if (!single_group_) end_ = Left()->Eof();
    InternalNext();
}

void TZEBAOGroupBy::InternalNext() {
    if (end_) return;
    if (single_group_) {
        NextSingleGroup();
    } else {
        NextGroup();
    }
}

void TZEBAOGroupBy::NextSingleGroup() {
    if (!first_call_) {
        end_ = true;
        return;
    }
    first_call_ = false;
    TZEBAO& child = *Left();
    bool count_only = !(Filter() != nullptr && Filter()->HasAggregates());
    for (auto& field : Fields())
        if (field->Aggregate && field->Expression && !field->Expression->IsCountAll())
            count_only = false;
    if (count_only) {
        const std::int32_t count = child.GetRecordCount();
        for (auto& field : Fields())
            if (field->Aggregate && field->Expression) field->Expression->SetGroupRowCount(count);
        return;
    }
    ResetAggregates();
    for (child.First(); !child.Eof(); child.Next()) AccumulateAggregates();
    // Plain fields show the first row.
    child.First();
}

void TZEBAOGroupBy::NextGroup() {
    TZEBAO& child = *Left();
    ResetAggregates();
    if (first_call_) {
        first_call_ = false;
    } else if (child_ended_) {
        end_ = true;
        return;
    } else {
        // From the last row of the group before to the first of this one.
        child.Next();
    }
    if (child.Eof()) {
        end_ = true;
        return;
    }
    ScanGroup();
}

void TZEBAOGroupBy::ScanGroup() {
    TZEBAO& child = *Left();
    // The group ends with the child on its last row, so that plain fields
    // show that row: the row after it, whose key differs, is stepped back
    // from. One dataset reads each row once, and twice only at the borders.
    ReadGroupKey(group_key_);
    while (true) {
        AccumulateAggregates();
        child.Next();
        if (child.Eof()) {
            // The dataset stays on its last row.
            child_ended_ = true;
            return;
        }
        if (!SameGroupKey()) {
            child.ResultTable().Prior();
            return;
        }
    }
}

}  // namespace zeb
