#include "engine/frontend/operators/query_group_by_operator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/core/cursor.h"
#include "engine/core/frontend_error_codes.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/operators/query_join_operator.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"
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

// What the groups held at once may take, about: their values and states.
constexpr std::size_t kHashedGroupBytes = std::size_t{64} << 20;
std::optional<std::size_t> hashed_group_limit;

// Types whose values are numbers in the index's order, or texts: a group is a
// run of equal keys in the index, and a group of the hash is a set of equal
// numbers or texts, the same rows. Floats are numbers too, but -0.0 and 0.0
// are equal in other bytes, and NaN, equal to every number there, is no
// number here.
bool IsFloatKeyType(TZEBStorageType type) {
    using S = TZEBStorageType;
    return type == S::Single || type == S::Float || type == S::Currency;
}

// 8-bit texts: no two characters share all levels of the collation, so texts
// equal in a case-sensitive comparison are equal bytes.
bool IsTextKeyType(TZEBStorageType type) {
    return type == TZEBStorageType::Char || type == TZEBStorageType::String;
}

bool IsHashableKeyType(TZEBStorageType type) {
    using S = TZEBStorageType;
    return detail::IsIntegerType(type) || type == S::Date || type == S::Time ||
           type == S::DateTime || IsFloatKeyType(type) || IsTextKeyType(type);
}

// The key as a number in the order the index gives its values; false for a
// NaN.
bool KeyNumber(const std::uint8_t* value, TZEBStorageType type, std::int64_t& number) {
    using S = TZEBStorageType;
    switch (type) {
        case S::Date:
        case S::Time:
            number = LoadI32(value);
            return true;
        case S::DateTime: {
            // Days, then milliseconds of the day: the milliseconds go into
            // the low half in their signed order.
            const auto days = static_cast<std::int64_t>(LoadI32(value));
            const std::uint32_t ms = static_cast<std::uint32_t>(LoadI32(value + 4)) ^ 0x80000000u;
            number = days * (std::int64_t{1} << 32) + static_cast<std::int64_t>(ms);
            return true;
        }
        case S::Single:
        case S::Float:
        case S::Currency: {
            double real = type == S::Single ? static_cast<double>(LoadF32(value)) : LoadF64(value);
            if (std::isnan(real)) return false;
            if (real == 0) real = 0;  // -0.0 is 0.0
            // The bits of a double ordered as signed numbers: negative values
            // have their bits turned round.
            const auto bits = std::bit_cast<std::uint64_t>(real);
            constexpr std::uint64_t sign = std::uint64_t{1} << 63;
            number = static_cast<std::int64_t>((bits & sign) != 0 ? ~bits ^ sign : bits);
            return true;
        }
        case S::Char:
        case S::String:
            // Compared as texts when the groups are sorted.
            number = 0;
            return true;
        default:
            number = detail::IntegerAt(value, type);
            return true;
    }
}

// Types whose index order is the order MIN and MAX compare by: integers,
// dates and times. Not floats (-0.0 and NaN), texts (collations, case-blind
// indexes) or byte strings.
bool IsIndexOrderedExtremeType(TZEBStorageType type) {
    using S = TZEBStorageType;
    return detail::IsIntegerType(type) || type == S::Date || type == S::Time || type == S::DateTime;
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
                frontend_error::kGroupByFieldInvalid,
                {entry.TableName, entry.FieldName, static_cast<std::int32_t>(i), found});
        }
        AppendName(group_field_names_, Field(group_fields_.back()).Name);
        written_names_.push_back(entry.FieldName);
    }
    source.SetOrderBy(group_field_names_, "", "");
}

// The aggregates may still point at the states of the groups held here when
// both go; they never read them on their way out.
TZEBAOGroupBy::~TZEBAOGroupBy() = default;

void TZEBAOGroupBy::SetHashedGroupLimit(std::optional<std::size_t> limit) noexcept {
    hashed_group_limit = limit;
}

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
            throw EZEBException(frontend_error::kGroupByExpressionInvalid,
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
            throw EZEBException(frontend_error::kGroupByFieldNotFound,
                                {item.FieldName, item.TableName});
        }
        for (std::int32_t number : positions) {
            if (Holds(group_fields_, number)) continue;
            throw EZEBException(frontend_error::kFieldNotInGroupBy,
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
            throw EZEBException(frontend_error::kGroupKeysNotCompared,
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
    ReleaseHash();
    // A single group of COUNT(*) alone is the child's record count.
    if (hash_planned_ && !(single_group_ && CountsOnly())) {
        if (HashWalk()) {
            hashed_ = true;
            NextHashedGroup();
            return;
        }
        OrderChild();
    }
    Left()->First();
    // No row, no group.
    if (!single_group_) end_ = Left()->Eof();
    InternalNext();
}

void TZEBAOGroupBy::InternalNext() {
    if (end_) return;
    if (hashed_) {
        NextHashedGroup();
    } else if (single_group_) {
        NextSingleGroup();
    } else {
        NextGroup();
    }
}

bool TZEBAOGroupBy::CountsOnly() {
    if (Filter() != nullptr && Filter()->HasAggregates()) return false;
    for (auto& field : Fields())
        if (field->Aggregate && field->Expression && !field->Expression->IsCountAll()) return false;
    return true;
}

void TZEBAOGroupBy::NextSingleGroup() {
    if (!first_call_) {
        end_ = true;
        return;
    }
    first_call_ = false;
    TZEBAO& child = *Left();
    if (CountsOnly()) {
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

// ---- Grouping through a hash -----------------------------------------------------------------

void TZEBAOGroupBy::OpenChildren(TZEBCursor* outer_cursor, TZEBAO* outer_operator) {
    // COUNT(*) alone over a join asks for the number of its rows only: the
    // join counts them as it walks instead of storing every one.
    if (single_group_ && Filter() == nullptr && Right() == nullptr && Left() != nullptr &&
        dynamic_cast<TZEBAOJoin*>(Left()) != nullptr) {
        TZEBAO& join = *Left();
        // Shown: COUNT(*) alone; hidden: links to the join's fields, which
        // nothing reads without HAVING or ORDER BY.
        bool counts = !HasOrderBy();
        for (const auto& field : Fields()) {
            const bool count_all =
                field->Aggregate && field->Expression && field->Expression->IsCountAll();
            const bool unread_link = field->Hidden && !field->Computed && !field->Aggregate;
            counts = counts && (count_all || unread_link);
        }
        if (counts && !join.Materialised() && join.Projection().empty() &&
            join.IntoTableName().empty() && !join.IsDistinctSet() && !join.HasComputedFields() &&
            join.RowCount() < 0 && join.FirstRow() <= 0)
            join.CountRowsWhenMaterialised();
    }
    // A kept single group filled again reads its child join only through
    // First, Next and its fields: the join keeps its rows in memory instead
    // of filling, and reading back, a result table at every fill.
    if (single_group_ && KeepsSources() && Right() == nullptr && Left() != nullptr &&
        dynamic_cast<TZEBAOJoin*>(Left()) != nullptr) {
        TZEBAO& join = *Left();
        if (!join.Materialised() && join.Projection().empty() && join.IntoTableName().empty() &&
            !join.IsDistinctSet() && !join.HasComputedFields() && join.RowCount() < 0 &&
            join.FirstRow() <= 0)
            join.HoldRowsWhenMaterialised();
    }
    hash_planned_ = PlanHash();
    // Read as stored, the child needs no index in group order.
    if (hash_planned_) Left()->FreeOrderBy();
    TZEBAO::OpenChildren(outer_cursor, outer_operator);
}

std::int32_t TZEBAOGroupBy::ChildFieldOf(std::int32_t field_no) const {
    if (field_no < 0 || field_no >= FieldCount()) return -1;
    const TZEBFieldLink& link = Field(field_no);
    if (link.Computed || link.SourceOperator != Left()) return -1;
    return link.SourceFieldNo;
}

bool TZEBAOGroupBy::PlanHash() {
    hashed_aggregates_.clear();
    read_fields_.clear();
    row_fields_.clear();
    group_child_fields_.clear();
    TZEBAO* child = Left();
    if (child == nullptr || !child->IsTableAccess() || child->IsDistinctSet() ||
        !child->ResultTable().IndexName().empty() ||
        !child->ResultTable().IndexFieldNames().empty())
        return false;
    for (const std::int32_t number : group_fields_) {
        const std::int32_t source = ChildFieldOf(number);
        if (source < 0 || source >= child->FieldCount()) return false;
        const TZEBFieldLink& from = child->Field(source);
        if (from.SourceDataSet == nullptr || from.Computed ||
            !IsHashableKeyType(DataTypeToStorageType(from.DataType)))
            return false;
        group_child_fields_.push_back(source);
    }
    // A field shown as it is must be a group field.
    for (std::int32_t i = 0; i < FieldCount(); ++i) {
        const TZEBFieldLink& link = Field(i);
        if (link.Hidden || link.Computed) continue;
        if (!Holds(group_fields_, i)) return false;
    }
    for (auto& field : Fields()) {
        if (field->Computed && field->Expression && field->Expression->Root &&
            !PlanNode(*field->Expression->Root, false))
            return false;
    }
    if (Filter() != nullptr && Filter()->Root && !PlanNode(*Filter()->Root, false)) return false;
    return true;
}

bool TZEBAOGroupBy::PlanNode(TZEBExprNode& node, bool inside_aggregate) {
    switch (node.Kind()) {
        case TZEBExprNodeKind::Subquery:
            // It may read this operator's row in ways not seen here.
            return false;
        case TZEBExprNodeKind::Aggregated: {
            if (inside_aggregate) return false;
            auto& aggregate = static_cast<TZEBExprNodeAggregated&>(node);
            HashedAggregate planned;
            planned.Node = &aggregate;
            if (aggregate.OperandCount() > 0 && aggregate.Operand(0).IsFieldNode()) {
                // A plain field: read once per record for every aggregate of it.
                const auto& argument = static_cast<const TZEBExprNodeField&>(aggregate.Operand(0));
                const std::int32_t source =
                    argument.Operator == this ? ChildFieldOf(argument.FieldNo) : -1;
                if (source >= 0 && !argument.IsOuterReference &&
                    !IsBlobStorageType(argument.StorageType)) {
                    std::int32_t slot = 0;
                    while (slot < static_cast<std::int32_t>(read_fields_.size()) &&
                           !(read_fields_[static_cast<std::size_t>(slot)].ChildField == source &&
                             read_fields_[static_cast<std::size_t>(slot)].NullType ==
                                 argument.StorageType))
                        ++slot;
                    if (slot == static_cast<std::int32_t>(read_fields_.size()))
                        read_fields_.push_back({source, 0, argument.StorageType});
                    planned.Slot = slot;
                    hashed_aggregates_.push_back(planned);
                    return true;
                }
            }
            hashed_aggregates_.push_back(planned);
            for (auto& operand : node.Operands)
                if (!PlanNode(*operand, true)) return false;
            return true;
        }
        case TZEBExprNodeKind::Field: {
            const auto& field = static_cast<const TZEBExprNodeField&>(node);
            if (field.IsOuterReference) return true;
            if (field.Operator != this) return false;
            if (field.FieldNo >= 0 && field.FieldNo < FieldCount() && Field(field.FieldNo).Computed)
                return !inside_aggregate;
            const std::int32_t source = ChildFieldOf(field.FieldNo);
            if (source < 0) return false;
            if (!inside_aggregate) return Holds(group_child_fields_, source);
            // Read for every record: no BLOB.
            if (IsBlobStorageType(DataTypeToStorageType(Left()->Field(source).DataType)))
                return false;
            const bool listed =
                std::any_of(row_fields_.begin(), row_fields_.end(),
                            [source](const ReadField& read) { return read.ChildField == source; });
            if (!listed) row_fields_.push_back({source, 0, TZEBStorageType::None});
            return true;
        }
        default:
            for (auto& operand : node.Operands)
                if (!PlanNode(*operand, inside_aggregate)) return false;
            return true;
    }
}

void TZEBAOGroupBy::ReleaseHash() noexcept {
    for (HashedAggregate& aggregate : hashed_aggregates_) aggregate.Node->UseState(nullptr);
    SetHoldsValues(false);
    hashed_ = false;
    shown_group_ = -1;
    emit_position_ = 0;
    group_values_ = {};
    group_states_ = {};
    group_sort_keys_ = {};
    single_key_groups_ = {};
    key_groups_ = {};
    null_group_ = -1;
    group_order_ = {};
}

bool TZEBAOGroupBy::ReadsKeptGroupInPlace() const {
    const TZEBAO* child = Left();
    // The group's values are held by the operator itself (HoldsValues) while
    // it walks, as when it fills its result table.
    if (!single_group_ || !Materialised() || !KeepsSources() || HoldsRows() || ReadByParent() ||
        child == nullptr || Right() != nullptr || !child->IsTableAccess() ||
        !child->Materialised() || child->HoldsRows() || OwnFilter() != nullptr || IsDistinctSet() ||
        HasOrderBy() || RowCount() >= 0 || FirstRow() > 0 || !IntoTableName().empty())
        return false;
    const std::vector<std::int32_t> shown = ShownFields();
    if (shown.empty()) return false;
    for (std::int32_t number : shown) {
        const TZEBFieldLink& field = Field(number);
        // A hidden projected field is an error the result table reports.
        if (field.Hidden || IsBlobDataType(field.DataType)) return false;
    }
    return true;
}

void TZEBAOGroupBy::ReleaseAfterMaterialise() {
    // The select list's aggregates are gone with the fields; HAVING's go next.
    hashed_aggregates_.clear();
    const bool hashed = hashed_;
    ReleaseHash();
    hashed_ = hashed;
}

void TZEBAOGroupBy::OrderChild() {
    ReleaseHash();
    hash_planned_ = false;
    TZEBAO& child = *Left();
    child.SetOrderBy(group_field_names_, "", "");
    child.ApplyOrderBy(true);
}

bool TZEBAOGroupBy::HashWalk() {
    TZEBAO& child = *Left();
    TZEBTable& table = child.ResultTable();
    TZEBCursor* const cursor = table.Cursor();
    if (cursor == nullptr || cursor->IndexID != -1 || !cursor->FieldDefs) return false;
    const TZEBFieldDefs& defs = *cursor->FieldDefs;
    const auto physical_of = [&](std::int32_t child_field) {
        return child.Field(child_field).SourceFieldNo;
    };
    // The group fields where they lie in a record.
    const std::size_t key_count = group_child_fields_.size();
    std::vector<std::int32_t> key_physical(key_count);
    std::vector<std::int32_t> key_offsets(key_count);
    std::vector<TZEBStorageType> key_types(key_count);
    std::vector<std::int32_t> key_sizes(key_count);
    bool float_keys = false;
    bool text_keys = false;
    for (std::size_t k = 0; k < key_count; ++k) {
        const std::int32_t physical = physical_of(group_child_fields_[k]);
        if (physical < 0 || physical >= defs.GetCount()) return false;
        const TZEBFieldDef& def = defs.GetFieldDef(physical);
        if (!IsHashableKeyType(def.StorageType)) return false;
        key_physical[k] = physical;
        key_offsets[k] = def.BufferOffset;
        key_types[k] = def.StorageType;
        float_keys = float_keys || IsFloatKeyType(def.StorageType);
        text_keys = text_keys || IsTextKeyType(def.StorageType);
        key_sizes[k] = def.BufferSize;
    }
    for (std::vector<ReadField>* list : {&read_fields_, &row_fields_}) {
        for (ReadField& read : *list) {
            read.Physical = physical_of(read.ChildField);
            if (read.Physical < 0 || read.Physical >= defs.GetCount()) return false;
            if (read.NullType == TZEBStorageType::None)
                read.NullType = defs.GetFieldDef(read.Physical).StorageType;
        }
    }
    read_values_.assign(read_fields_.size(), TZEBVariant());
    row_values_.assign(static_cast<std::size_t>(child.FieldCount()), TZEBVariant());

    const std::size_t aggregate_count = hashed_aggregates_.size();
    std::size_t limit = hashed_group_limit.value_or(0);
    if (hashed_group_limit && limit == 0) return false;
    if (!hashed_group_limit) {
        const std::size_t per_group = aggregate_count * sizeof(TZEBAggregateState) +
                                      key_count * (sizeof(TZEBVariant) + 2 * sizeof(std::int64_t)) +
                                      64;
        limit = std::max<std::size_t>(kHashedGroupBytes / per_group, 1);
    }
    std::size_t distinct_values = 0;

    void* const saved_buffer = cursor->CurrentRecordBuffer;
    void* record = cursor->AllocRecordBuffer();
    auto restore = rtl::OnExit([&] {
        cursor->CurrentRecordBuffer = saved_buffer;
        try {
            cursor->FreeRecordBuffer(record);
        } catch (...) {  // the buffer's memory went all the same
        }
    });
    auto release = rtl::OnFailure([this] { ReleaseHash(); });
    SetHoldsValues(true);
    shown_group_ = -1;
    const auto* bytes = static_cast<const std::uint8_t*>(record);
    std::string key;
    std::vector<std::int64_t> sort_key(2 * key_count);
    const auto add_group = [&] {
        group_order_.push_back(static_cast<std::int32_t>(group_order_.size()));
        group_sort_keys_.insert(group_sort_keys_.end(), sort_key.begin(), sort_key.end());
        group_states_.resize(group_states_.size() + aggregate_count);
    };
    // Without group fields there is one group, also over no rows.
    if (key_count == 0) {
        add_group();
        if (ExtremesFromIndexes(*cursor, record)) {
            release.Dismiss();
            return true;
        }
    }
    // The rows the next steps would read, taken at once with a step (as the
    // dataset's walk takes them): the table as it stood then, handed out one
    // by one without a step of their own.
    std::vector<std::uint8_t> run_records;
    std::vector<TZEBRecordID> run_ids;
    std::int32_t run_record_size = 0;
    std::int32_t run_count = 0;
    std::int32_t run_at = 0;
    cursor->CurrentRecordBuffer = record;
    cursor->First();
    while (true) {
        cursor->CurrentRecordBuffer = record;
        if (run_at < run_count) {
            const auto at = static_cast<std::size_t>(run_at++);
            const auto size = static_cast<std::size_t>(run_record_size);
            std::memcpy(record, run_records.data() + at * size, size);
            cursor->CurrentRecordID = run_ids[at];
        } else {
            run_count = 0;
            run_at = 0;
            const db::TGetResult result = cursor->GetRecord(db::TGetMode::gmNext);
            if (result == db::TGetResult::grError)
                throw EZEBException(frontend_error::kRecordNotRetrieved);
            if (result != db::TGetResult::grOK) break;
            const TZEBRecordID here = cursor->CurrentRecordID;
            run_count = cursor->TakeNextRows(run_records, run_ids, run_record_size);
            cursor->CurrentRecordID = here;
        }
        // The group of the record.
        for (std::size_t k = 0; k < key_count; ++k) {
            const bool null = GetBufferBit(key_physical[k], bytes);
            sort_key[2 * k] = null ? 0 : 1;
            sort_key[2 * k + 1] = 0;
            if (!null && !KeyNumber(bytes + key_offsets[k], key_types[k], sort_key[2 * k + 1])) {
                // NaN keys are grouped by the index alone.
                ReleaseHash();
                release.Dismiss();
                return false;
            }
        }
        std::int32_t group = -1;
        const auto next = static_cast<std::int32_t>(group_order_.size());
        if (key_count == 0) {
            group = 0;
        } else if (key_count == 1 && !text_keys) {
            if (sort_key[0] == 0) {
                if (null_group_ < 0) null_group_ = next;
                group = null_group_;
            } else {
                group = single_key_groups_.try_emplace(sort_key[1], next).first->second;
            }
        } else {
            key.assign(reinterpret_cast<const char*>(sort_key.data()),
                       sort_key.size() * sizeof(std::int64_t));
            for (std::size_t k = 0; text_keys && k < key_count; ++k) {
                if (!IsTextKeyType(key_types[k]) || sort_key[2 * k] == 0) continue;
                const char* text = reinterpret_cast<const char*>(bytes + key_offsets[k]);
                const std::size_t length =
                    ::strnlen(text, static_cast<std::size_t>(std::max(key_sizes[k], 0)));
                const auto length_bytes = static_cast<std::uint32_t>(length);
                key.append(reinterpret_cast<const char*>(&length_bytes), sizeof length_bytes);
                key.append(text, length);
            }
            group = key_groups_.try_emplace(key, next).first->second;
        }
        if (group == next) {
            if (group_order_.size() >= limit) {
                ReleaseHash();
                release.Dismiss();
                return false;
            }
            add_group();
            for (std::size_t k = 0; k < key_count; ++k) {
                TZEBVariant& value = group_values_.emplace_back(key_types[k]);
                cursor->GetFieldValue(value, key_physical[k], true);
            }
        } else if (float_keys) {
            // The group shows its last row's values: 0.0 after -0.0 is 0.0.
            for (std::size_t k = 0; k < key_count; ++k) {
                TZEBVariant& value = group_values_[static_cast<std::size_t>(group) * key_count + k];
                if (!IsFloatKeyType(key_types[k]) || value.IsNull() ||
                    std::memcmp(value.Data(), bytes + key_offsets[k],
                                static_cast<std::size_t>(value.Size())) == 0)
                    continue;
                cursor->GetFieldValue(value, key_physical[k], true);
            }
        }
        // The aggregates' arguments of the record.
        for (std::size_t i = 0; i < read_fields_.size(); ++i) {
            TZEBVariant& value = read_values_[i];
            value.ResetKeepingBuffer(read_fields_[i].NullType);
            if (!GetBufferBit(read_fields_[i].Physical, bytes))
                cursor->GetFieldValue(value, read_fields_[i].Physical, true);
        }
        for (const ReadField& read : row_fields_) {
            TZEBVariant& value = row_values_[static_cast<std::size_t>(read.ChildField)];
            value.ResetKeepingBuffer(read.NullType);
            if (!GetBufferBit(read.Physical, bytes))
                cursor->GetFieldValue(value, read.Physical, true);
        }
        TZEBAggregateState* states =
            group_states_.data() + static_cast<std::size_t>(group) * aggregate_count;
        for (std::size_t i = 0; i < aggregate_count; ++i) {
            HashedAggregate& aggregate = hashed_aggregates_[i];
            TZEBAggregateState& state = states[i];
            const std::size_t seen = state.Seen.size();
            aggregate.Node->UseState(&state);
            if (aggregate.Slot >= 0) {
                aggregate.Node->AccumulateValue(
                    read_values_[static_cast<std::size_t>(aggregate.Slot)]);
            } else {
                aggregate.Node->AccumulateAggregates();
            }
            distinct_values += state.Seen.size() - seen;
        }
        // Each value a DISTINCT aggregate keeps counts as a group's worth.
        if (distinct_values > limit) {
            ReleaseHash();
            release.Dismiss();
            return false;
        }
    }
    for (HashedAggregate& aggregate : hashed_aggregates_) aggregate.Node->UseState(nullptr);
    // The groups in the order of their values, NULL first.
    const std::size_t width = 2 * key_count;
    std::sort(group_order_.begin(), group_order_.end(), [&](std::int32_t a, std::int32_t b) {
        const std::int64_t* left = group_sort_keys_.data() + static_cast<std::size_t>(a) * width;
        const std::int64_t* right = group_sort_keys_.data() + static_cast<std::size_t>(b) * width;
        for (std::size_t k = 0; k < key_count; ++k) {
            if (left[2 * k] != right[2 * k]) return left[2 * k] < right[2 * k];
            if (left[2 * k] == 0) continue;
            if (IsTextKeyType(key_types[k])) {
                // In the collation, as the index and the walk in group order
                // compare them.
                const TZEBCompareResult order =
                    group_values_[static_cast<std::size_t>(a) * key_count + k].Compare(
                        group_values_[static_cast<std::size_t>(b) * key_count + k]);
                if (order != TZEBCompareResult::Equal) return order == TZEBCompareResult::Less;
                continue;
            }
            if (left[2 * k + 1] != right[2 * k + 1]) return left[2 * k + 1] < right[2 * k + 1];
        }
        return false;
    });
    release.Dismiss();
    return true;
}

bool TZEBAOGroupBy::ExtremesFromIndexes(TZEBCursor& cursor, void* record) {
    const std::size_t count = hashed_aggregates_.size();
    // Every record of the table counts: no condition, range or distinct
    // walk leaves any out.
    if (count == 0 || !row_fields_.empty() || Left()->OwnFilter() != nullptr ||
        cursor.IsSubsetActive() || !cursor.IndexDefs || !cursor.FieldDefs ||
        group_states_.size() != count)
        return false;
    const TZEBFieldDefs& defs = *cursor.FieldDefs;
    const TZEBIndexDefs& indexes = *cursor.IndexDefs;
    end_reads_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const HashedAggregate& aggregate = hashed_aggregates_[i];
        const TZEBExprOperator code = aggregate.Node->Code;
        if ((code != TZEBExprOperator::AggMin && code != TZEBExprOperator::AggMax) ||
            aggregate.Slot < 0)
            return false;
        const ReadField& field = read_fields_[static_cast<std::size_t>(aggregate.Slot)];
        const TZEBFieldDef& def = defs.GetFieldDef(field.Physical);
        if (!IsIndexOrderedExtremeType(def.StorageType)) return false;
        EndRead& read = end_reads_[i];
        read.IndexId = -1;
        for (std::int32_t k = 0; k < indexes.GetCount() && read.IndexId == -1; ++k) {
            const TZEBIndexDef& index = indexes.GetIndexDef(k);
            if (index.IsTemporary() || index.GetColumnCount() == 0) continue;
            const TZEBIndexColumn& first = index.GetColumn(0);
            if (!rtl::SameText(first.FieldName, def.Name())) continue;
            read.IndexId = index.ObjectID;
            // MAX is the last entry of an ascending index, the first of a
            // descending one.
            read.FromLast = (code == TZEBExprOperator::AggMax) != first.Descending;
        }
        if (read.IndexId == -1) return false;
    }
    // All ends are read before any state takes one, so that a read the
    // cursor declines leaves the walk a clean group.
    cursor.CurrentRecordBuffer = record;
    for (std::size_t i = 0; i < count; ++i) {
        const ReadField& field = read_fields_[static_cast<std::size_t>(hashed_aggregates_[i].Slot)];
        EndRead& read = end_reads_[i];
        read.Found = cursor.ReadIndexEnd(read.IndexId, read.FromLast, field.Physical, record);
        if (read.Found == TZEBIndexEndResult::Declined) return false;
        if (read.Found == TZEBIndexEndResult::Missing)
            throw EZEBException(frontend_error::kRecordNotRetrieved);
        read.Value.ResetKeepingBuffer(field.NullType);
        if (read.Found == TZEBIndexEndResult::Value)
            cursor.GetFieldValue(read.Value, field.Physical, true);
    }
    for (std::size_t i = 0; i < count; ++i) {
        // Over no record the state stays as the walk leaves it; a column of
        // NULLs takes the NULL its first row gives the walk.
        if (end_reads_[i].Found == TZEBIndexEndResult::Empty) continue;
        TZEBExprNodeAggregated& node = *hashed_aggregates_[i].Node;
        node.UseState(&group_states_[i]);
        node.AccumulateValue(end_reads_[i].Value);
        node.UseState(nullptr);
    }
    return true;
}

void TZEBAOGroupBy::NextHashedGroup() {
    if (emit_position_ >= group_order_.size()) {
        end_ = true;
        shown_group_ = -1;
        return;
    }
    shown_group_ = group_order_[emit_position_++];
    const std::size_t aggregate_count = hashed_aggregates_.size();
    TZEBAggregateState* states =
        group_states_.data() + static_cast<std::size_t>(shown_group_) * aggregate_count;
    for (std::size_t i = 0; i < aggregate_count; ++i)
        hashed_aggregates_[i].Node->UseState(&states[i]);
}

const TZEBVariant* TZEBAOGroupBy::HeldValue(const TZEBAO* child, std::int32_t field_no) const {
    if (child != Left() || field_no < 0) return nullptr;
    if (shown_group_ < 0) {
        if (static_cast<std::size_t>(field_no) >= row_values_.size()) return nullptr;
        return &row_values_[static_cast<std::size_t>(field_no)];
    }
    for (std::size_t k = 0; k < group_child_fields_.size(); ++k) {
        if (group_child_fields_[k] != field_no) continue;
        return &group_values_[static_cast<std::size_t>(shown_group_) * group_child_fields_.size() +
                              k];
    }
    return nullptr;
}

}  // namespace zeb
