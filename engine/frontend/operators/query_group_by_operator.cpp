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

// ---- Opening --------------------------------------------------------------------------------

void TZEBAOGroupBy::PrepareChildren(TZEBCursor* outer_cursor, TZEBAO* outer_operator) {
    (void)outer_cursor;
    (void)outer_operator;
    if (single_group_ || look_ahead_) return;
    TZEBTable& child = Left()->ResultTable();
    auto table = std::make_unique<TZEBTable>();
    table->SetSessionName(child.GetSessionName());
    table->SetDatabaseName(child.DatabaseName());
    table->SetTableName(child.TableName());
    if (child.InMemory()) table->SetInMemory(true);
    if (child.Temporary()) table->SetTemporary(true);
    table->SetReadOnly(true);
    try {
        table->Open();
    } catch (const rtl::Exception&) {
        throw EZEBException(10304, "Cannot open table %s, InMemory = %d",
                            {child.TableName(), child.InMemory() ? 1 : 0});
    }
    // Both datasets must walk the child's rows in the same order.
    TZEBCursor* child_cursor = child.Cursor();
    if (child_cursor != nullptr && !child_cursor->IndexName.empty()) {
        table->AssignIndexFrom(child);
    } else if (!child.IndexName().empty()) {
        table->SetIndexName(child.IndexName());
    } else if (!child.IndexFieldNames().empty()) {
        table->SetIndexFieldNames(child.IndexFieldNames());
    }
    look_ahead_ = std::move(table);
}

// ---- Rows -----------------------------------------------------------------------------------

TZEBExpression* TZEBAOGroupBy::ChildTableFilter() const {
    TZEBAO& child = *Left();
    if (!child.IsTableAccess()) return nullptr;
    TZEBCursor* cursor = child.ResultTable().Cursor();
    return cursor != nullptr ? cursor->SQLFilter : nullptr;
}

void TZEBAOGroupBy::InstallChildFilter(TZEBDataSet& dataset) {
    TZEBExpression* filter = ChildTableFilter();
    if (filter == nullptr || filter_bound_to_ == &dataset) return;
    // The WHERE condition is bound to one cursor at a time: the dataset about
    // to move must be the one it reads. Binding through the cursor keeps the
    // records it has judged (the same condition on the same table), which
    // the dataset's SetSQLFilter would clear at every move.
    TZEBCursor* cursor = dataset.Cursor();
    if (cursor == nullptr) return;
    cursor->SetSQLFilter(filter);
    filter_bound_to_ = &dataset;
}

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

void TZEBAOGroupBy::ReadLookAhead(TZEBVariant& value, std::int32_t field_no) {
    TZEBAO& child = *Left();
    const TZEBFieldLink& link = child.Field(Field(field_no).SourceFieldNo);
    value.SetNull();
    if (link.SourceDataSet != &child.ResultTable()) {
        throw EZEBException(10309, "Invalid field link: table name = %s, FieldNo = %d",
                            {child.TableName(), Field(field_no).SourceFieldNo});
    }
    if (look_ahead_->Bof() && look_ahead_->Eof()) return;
    look_ahead_->ReadFieldValue(value, link.SourceFieldNo, true);
}

int TZEBAOGroupBy::CompareGroupKeys() {
    TZEBVariant current;
    TZEBVariant ahead;
    for (std::int32_t number : group_fields_) {
        GetFieldValue(current, number, true);
        ReadLookAhead(ahead, number);
        TZEBCompareResult result = TZEBCompareResult::Equal;
        try {
            result = current.Compare(ahead);
        } catch (const rtl::Exception& error) {
            const std::string name = Field(number).Name;
            throw EZEBException(10340, "Cannot compare values for fields: %s, %s. Error: %s",
                                {name, name, error.Message()});
        }
        if (result == TZEBCompareResult::Less) return -1;
        if (result == TZEBCompareResult::Greater) return 1;
    }
    return 0;
}

void TZEBAOGroupBy::InternalFirst() {
    end_ = false;
    first_call_ = true;
    CollectAggregates();
    if (!single_group_) InstallChildFilter(Left()->ResultTable());
    Left()->First();
    if (!single_group_) {
        if (!look_ahead_filtered_) {
            if (TZEBExpression* filter = ChildTableFilter()) look_ahead_->SetSQLFilter(filter);
            look_ahead_filtered_ = true;
            filter_bound_to_ = look_ahead_.get();
        }
        InstallChildFilter(*look_ahead_);
        look_ahead_->First();
        // No row, no group.
        end_ = look_ahead_->Eof();
    }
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
    if (first_call_) {
        first_call_ = false;
        // The look-ahead dataset goes one row ahead of the child.
        InstallChildFilter(*look_ahead_);
        look_ahead_->Next();
    } else {
        InstallChildFilter(child.ResultTable());
        child.Next();
        InstallChildFilter(*look_ahead_);
        look_ahead_->Next();
    }
    ResetAggregates();
    if (child.Eof()) {
        end_ = true;
        return;
    }
    ScanGroup();
}

void TZEBAOGroupBy::ScanGroup() {
    TZEBAO& child = *Left();
    // The look-ahead dataset stands one row after the child. The group ends
    // with the child on its last row, so that plain fields show that row.
    while (true) {
        AccumulateAggregates();
        if (look_ahead_->Eof() || CompareGroupKeys() != 0) return;
        InstallChildFilter(child.ResultTable());
        child.Next();
        InstallChildFilter(*look_ahead_);
        look_ahead_->Next();
    }
}

}  // namespace zeb
