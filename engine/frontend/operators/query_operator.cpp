#include "engine/frontend/operators/query_operator.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/core/cursor.h"
#include "engine/core/environment.h"
#include "engine/core/exception_message.h"
#include "engine/core/field_defs.h"
#include "engine/core/frontend_error_codes.h"
#include "engine/core/memory_manager.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/unique_name.h"
#include "engine/core/value_bytes.h"
#include "engine/core/value_compare.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/engine_error.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/local/kept_tables.h"
#include "engine/frontend/local/local_cursor.h"
#include "platform/dataset/field_types.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text_case.h"

namespace zeb {

namespace {

std::vector<std::string> SplitList(std::string_view text) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view item = text.substr(start, end - start);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (!item.empty()) names.emplace_back(item);
        start = end + 1;
    }
    return names;
}

bool InList(const std::vector<std::string>& list, std::string_view name) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& item) { return rtl::SameText(item, name); });
}

bool Holds(const std::vector<std::int32_t>& list, std::int32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::string JoinList(const rtl::TStringList& list, const rtl::TStringList* filter_list,
                     std::string_view wanted) {
    std::string text;
    for (int i = 0; i < list.Count(); ++i) {
        if (filter_list != nullptr && (*filter_list)[i] != wanted) continue;
        if (!text.empty()) text += ';';
        text += list[i];
    }
    return text;
}

}  // namespace

// What naming a list of fields left behind: the names it was given with
// their hidden flags, the names it made, and each pass's state at its end.
// A list that starts with the same names and flags names those fields alike
// (a pass looks only at the fields before the one it names), so the next
// level of a chain of joins names only the fields it adds.
struct TZEBAO::NamingMemo {
    struct Taken {
        int number = 0;
        std::string suffix;
    };
    struct Pass {
        std::unordered_set<std::string> before;
        std::unordered_map<std::string, Taken> taken_up_to;
    };
    std::vector<std::string> given;
    std::vector<bool> hidden;
    std::vector<std::string> made;
    Pass hidden_pass;
    Pass all_pass;
};

// Rows kept as values: Width values per row, the kept fields in field
// order; Slot maps a field number to its place in a row (-1: not kept).
struct TZEBAO::HeldRows {
    std::vector<std::int32_t> Slot;
    std::size_t Width = 0;
    std::size_t Rows = 0;
    std::vector<TZEBVariant> Values;
    // Room for sorting Values, kept with it from fill to fill.
    std::vector<TZEBVariant> Sorted;
    std::size_t Position = 0;
    std::vector<std::int32_t> Order;
    // The ORDER BY names the sort fields were last looked for, over how many
    // fields, and for each name every field answering to it in field order:
    // a refill takes the first one shown instead of comparing every name
    // again (fields are hidden and shown between fills, names stay).
    std::vector<std::string> SortNames;
    std::size_t SortNamesOver = 0;
    std::vector<std::vector<std::size_t>> SortCandidates;
    // The fields held, and room for the sort, kept from fill to fill.
    std::vector<std::int32_t> Kept;
    std::vector<std::size_t> SortOrder;
    std::vector<std::pair<bool, std::int64_t>> SortKeys;
};

namespace {

// About 40 bytes a value: an intermediate result of a few MB stays in memory.
std::int64_t held_value_limit = 256 * 1024;
// Held rows up to this many are sorted by insertion.
constexpr std::size_t kHeldRowsSortedInPlace = 16;

}  // namespace

std::int64_t TZEBAO::HeldValueLimit() noexcept {
    return held_value_limit;
}

void TZEBAO::SetHeldValueLimit(std::int64_t limit) noexcept {
    held_value_limit = limit;
}

std::size_t TZEBAO::HeldPosition() const noexcept {
    return held_ ? held_->Position : 0;
}

void TZEBAO::GotoHeldPosition(std::size_t position) noexcept {
    if (held_) held_->Position = std::min(position, held_->Rows);
}

const std::vector<std::int32_t>& TZEBAO::HeldOrder() const noexcept {
    static const std::vector<std::int32_t> kNone;
    return held_ ? held_->Order : kNone;
}

const TZEBVariant* TZEBAO::HeldRowValue(std::int32_t field_no) const noexcept {
    if (!held_ || held_->Position >= held_->Rows || field_no < 0 ||
        static_cast<std::size_t>(field_no) >= held_->Slot.size())
        return nullptr;
    const std::int32_t slot = held_->Slot[static_cast<std::size_t>(field_no)];
    if (slot < 0) return nullptr;
    return &held_->Values[held_->Position * held_->Width + static_cast<std::size_t>(slot)];
}

// ---- Construction ---------------------------------------------------------------------------

TZEBAO::TZEBAO(std::unique_ptr<TZEBAO> left, std::unique_ptr<TZEBAO> right, std::string table_name,
               std::string alias)
    : table_name_(std::move(table_name)),
      alias_(std::move(alias)),
      result_table_(std::make_unique<TZEBTable>()),
      left_(std::move(left)),
      right_(std::move(right)) {
    if (right_) {
        result_table_->SetSessionName(right_->ResultTable().GetSessionName());
    } else if (left_) {
        result_table_->SetSessionName(left_->ResultTable().GetSessionName());
    }
    materialised_ = !left_ && !right_;
    no_temporary_files_ =
        (left_ && left_->NoTemporaryFiles()) || (right_ && right_->NoTemporaryFiles());
}

TZEBAO::~TZEBAO() {
    if (table_access_ && locked_ && result_table_ && result_table_->Active()) {
        try {
            if (TZEBCursor* cursor = result_table_->Cursor())
                cursor->UnlockTable(TZEBTableLockType::Read, true);
        } catch (...) {  // a destructor cannot report it
        }
    }
    fields_.clear();
    DeleteTemporaryResult();
}

void TZEBAO::DeleteTemporaryResult() noexcept {
    if (!result_table_) return;
    try {
        result_table_->Close();
        if (result_temporary_) result_table_->DeleteTable();
    } catch (...) {  // a temporary table left behind is only a leak of the TEMP database
    }
    result_temporary_ = false;
}

void TZEBAO::ReplaceResultTable(std::unique_ptr<TZEBTable> table) {
    DeleteTemporaryResult();
    result_table_ = std::move(table);
}

TZEBFieldLink& TZEBAO::AddField() {
    fields_.push_back(std::make_unique<TZEBFieldLink>());
    return *fields_.back();
}

const TZEBFieldLink& TZEBAO::Field(std::int32_t field_no) const {
    CheckFieldNo(field_no, frontend_error::kOperatorFieldNumberInvalid);
    return *fields_[static_cast<std::size_t>(field_no)];
}

void TZEBAO::AddChildField(TZEBAO& child, std::int32_t field_no, bool shown_name) {
    const TZEBFieldLink& source = child.Field(field_no);
    TZEBFieldLink& link = AddField();
    link.Name = shown_name && child.FieldListBuilt() && !source.DisplayName.empty()
                    ? source.DisplayName
                    : source.Name;
    link.DataType = source.DataType;
    link.Size = source.Size;
    link.Precision = source.Precision;
    link.BlobCompressionAlgorithm = source.BlobCompressionAlgorithm;
    link.BlobCompressionMode = source.BlobCompressionMode;
    link.BlobBlockSize = source.BlobBlockSize;
    // A column a derived table does not show is not there for this one.
    link.Hidden = source.Hidden || !child.ShowsOutside(field_no);
    link.SourceOperator = &child;
    link.SourceFieldNo = field_no;
    link.OriginTable = source.OriginTable;
    link.OriginAlias = source.OriginAlias;
}

// ---- Row stream -----------------------------------------------------------------------------

std::int32_t TZEBAO::InternalGetRecordCount() {
    if (held_) return static_cast<std::int32_t>(held_->Rows);
    return materialised_ ? result_table_->RecordCount() : 0;
}

void TZEBAO::First() {
    if (held_) {
        held_->Position = 0;
    } else if (materialised_) {
        result_table_->First();
    } else {
        InternalFirst();
    }
}

void TZEBAO::Next() {
    if (held_) {
        if (held_->Position < held_->Rows) ++held_->Position;
    } else if (materialised_) {
        result_table_->Next();
    } else {
        InternalNext();
    }
}

bool TZEBAO::Eof() {
    if (held_) return held_->Position >= held_->Rows;
    return materialised_ ? result_table_->Eof() : InternalEof();
}

std::int32_t TZEBAO::GetRecordCount() {
    if (held_) return static_cast<std::int32_t>(held_->Rows);
    return materialised_ ? result_table_->RecordCount() : InternalGetRecordCount();
}

// ---- Field access ---------------------------------------------------------------------------

void TZEBAO::RaiseInvalidFieldNo(std::int32_t field_no, std::int32_t code) const {
    throw EZEBException(code, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {field_no, FieldCount()});
}

bool TZEBAO::ReadsDataSetPhysically() const {
    return !ReadsVisibleFieldNumbers();
}

namespace {

// The type of a NULL read from a field, as an expression's field reference
// types it: a memo's value is its text.
TZEBStorageType NullStorageType(TZEBDataType type) {
    const TZEBStorageType storage = DataTypeToStorageType(type);
    if (storage == TZEBStorageType::Memo) return TZEBStorageType::String;
    if (storage == TZEBStorageType::WideMemo) return TZEBStorageType::WideString;
    return storage;
}

}  // namespace

void TZEBAO::GetFieldValue(TZEBVariant& value, std::int32_t field_no, bool allow_hidden) {
    CheckFieldNo(field_no, frontend_error::kOperatorFieldNumberInvalid);
    TZEBFieldLink& link = *fields_[static_cast<std::size_t>(field_no)];
    // The value starts as a NULL of the field's own type, which a NULL read
    // below keeps: a value read field after field (held rows, a result
    // copy) must not keep the type of the field before (a NULL text plus a
    // number is the number, a NULL number plus a number is NULL).
    value.ResetKeepingBuffer(NullStorageType(link.DataType));
    if (held_ && !link.Hidden) {
        // Beyond the rows a field reads as NULL, as an empty result's does.
        if (const TZEBVariant* held = HeldRowValue(field_no)) value.Assign(*held, true);
        return;
    }
    if (link.SourceDataSet == nullptr && link.SourceOperator == nullptr) {
        throw EZEBException(frontend_error::kOperatorFieldLinkInvalid, {table_name_, field_no});
    }
    if (link.Hidden && !allow_hidden) {
        throw EZEBException(frontend_error::kOperatorHiddenFieldRead,
                            {table_name_, link.Name, link.DisplayName, field_no});
    }
    if (link.Computed && link.Expression) {
        TZEBVariant* result = link.Expression->GetValue(true);
        if (result != nullptr) value.Assign(*result, true);
        return;
    }
    if (link.SourceDataSet == nullptr) {
        if (OnNullSide(link.SourceOperator)) return;
        if (const TZEBVariant* held =
                holds_values_ ? HeldValue(link.SourceOperator, link.SourceFieldNo) : nullptr) {
            value.Assign(*held, true);
            return;
        }
        link.SourceOperator->GetFieldValue(value, link.SourceFieldNo, true);
        return;
    }
    if (link.SourceDataSet->Bof() && link.SourceDataSet->Eof()) return;
    link.SourceDataSet->ReadFieldValue(value, link.SourceFieldNo, ReadsDataSetPhysically());
}

TZEBDataType TZEBAO::GetFieldDataType(std::int32_t field_no) {
    CheckFieldNo(field_no, frontend_error::kFieldDataTypeNumberInvalid);
    return fields_[static_cast<std::size_t>(field_no)]->DataType;
}

std::int32_t TZEBAO::GetFieldSize(std::int32_t field_no) {
    CheckFieldNo(field_no, frontend_error::kFieldSizeNumberInvalid);
    return fields_[static_cast<std::size_t>(field_no)]->Size;
}

std::int32_t TZEBAO::GetFieldPrecision(std::int32_t field_no) {
    CheckFieldNo(field_no, frontend_error::kFieldPrecisionNumberInvalid);
    return fields_[static_cast<std::size_t>(field_no)]->Precision;
}

std::string TZEBAO::GetFieldName(std::int32_t field_no) {
    return fields_.at(static_cast<std::size_t>(field_no))->Name;
}

std::string TZEBAO::GetPhysicalFieldName(std::int32_t field_no, bool own_name) {
    CheckFieldNo(field_no, frontend_error::kPhysicalFieldNameNumberInvalid);
    const TZEBFieldLink& link = *fields_[static_cast<std::size_t>(field_no)];
    if (link.SourceDataSet != nullptr) {
        if (link.SourceDataSet == result_table_.get()) return link.Name;
        TZEBCursor* cursor = link.SourceDataSet->Cursor();
        const TZEBFieldDefs* defs = cursor == nullptr          ? nullptr
                                    : ReadsDataSetPhysically() ? cursor->FieldDefs.get()
                                                               : cursor->VisibleFieldDefs.get();
        if (defs != nullptr && link.SourceFieldNo >= 0 && link.SourceFieldNo < defs->GetCount())
            return defs->GetFieldDef(link.SourceFieldNo).Name();
        return link.Name;
    }
    if (own_name || link.SourceOperator == nullptr || link.SourceOperator == this) return link.Name;
    // Worked out when this operator was built on a child that has not
    // materialised since: a chain of joins asks each level once, not once
    // per level below it.
    if (link.PhysicalNameKnown && !link.SourceOperator->Materialised()) return link.PhysicalName;
    return link.SourceOperator->GetPhysicalFieldName(link.SourceFieldNo, false);
}

std::int32_t TZEBAO::GetProjectedFieldNo(std::int32_t index) const {
    if (projection_.empty()) return index;
    return projection_.at(static_cast<std::size_t>(index));
}

std::string TZEBAO::GetOrderByFieldName(std::int32_t index) const {
    if (index < 0 || index >= static_cast<std::int32_t>(projection_.size())) {
        throw EZEBException(frontend_error::kOrderByFieldNumberInvalid, {index + 1});
    }
    return fields_[static_cast<std::size_t>(projection_[static_cast<std::size_t>(index)])]
        ->DisplayName;
}

std::int32_t TZEBAO::FindFieldByName(std::string_view name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (rtl::SameText(fields_[i]->Name, name) || rtl::SameText(fields_[i]->DisplayName, name))
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

// ---- Name resolution ------------------------------------------------------------------------

std::int32_t TZEBAO::FindAllFields(std::string_view qualifier, bool mark,
                                   std::vector<std::int32_t>* positions,
                                   std::vector<std::int32_t>& matched) {
    const auto take = [&](std::size_t i) {
        matched.push_back(static_cast<std::int32_t>(i));
        if (positions != nullptr) positions->push_back(static_cast<std::int32_t>(i));
    };
    if (table_access_) {
        // A table with a select list (a derived table's) shows only that.
        if (field_list_built_ && !projection_.empty()) {
            for (const std::int32_t i : projection_) take(static_cast<std::size_t>(i));
        } else {
            for (std::size_t i = 0; i < fields_.size(); ++i) take(i);
        }
        return static_cast<std::int32_t>(matched.size());
    }
    if (rtl::SameText(qualifier, table_name_)) {
        for (std::size_t i = 0; i < fields_.size(); ++i)
            if (fields_[i]->Computed) take(i);
    }
    // Fields read from a dataset of their own (a UNION's columns) belong to
    // this operator: a derived table's name or none names them.
    if (qualifier.empty() || rtl::SameText(qualifier, alias_)) {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            const TZEBFieldLink& link = *fields_[i];
            if (!link.Computed && link.SourceOperator == nullptr &&
                (link.SourceDataSet != nullptr || (held_ && !link.Hidden)))
                take(i);
        }
    }
    for (TZEBAO* child : {left_.get(), right_.get()}) {
        if (child == nullptr) continue;
        std::vector<std::int32_t> child_matches;
        // The child's fields are selected with this operator's, so that a
        // child that materialises copies them.
        child->FindFields("*", qualifier, mark, &child_matches, !mark, false);
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            const TZEBFieldLink& link = *fields_[i];
            if (link.SourceOperator == child && !link.Computed &&
                Holds(child_matches, link.SourceFieldNo))
                take(i);
        }
    }
    return static_cast<std::int32_t>(matched.size());
}

bool TZEBAO::NamesQualifier(std::string_view qualifier) {
    // A derived table is known by its own name only; the tables inside it
    // are not names of the query around it.
    if (SeenFromOutside()) return !derived_name_.empty() && rtl::SameText(qualifier, derived_name_);
    if (table_access_) return rtl::SameText(qualifier, alias_.empty() ? table_name_ : alias_);
    if (!alias_.empty()) return rtl::SameText(qualifier, alias_);
    if (!table_name_.empty() && rtl::SameText(qualifier, table_name_)) return true;
    for (TZEBAO* child : {left_.get(), right_.get()})
        if (child != nullptr && child->NamesQualifier(qualifier)) return true;
    // Materialised: the tables are gone, their names stay with the fields.
    for (const auto& link : fields_) {
        if (rtl::SameText(qualifier,
                          link->OriginAlias.empty() ? link->OriginTable : link->OriginAlias))
            return true;
    }
    return false;
}

namespace {

// Two bit numbers of a qualifier in a QualifierBits filter, from a hash of
// its upper-cased bytes: names that SameText finds equal get the same bits.
std::pair<std::uint32_t, std::uint32_t> QualifierBitNumbers(std::string_view qualifier) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : qualifier) {
        hash ^= static_cast<unsigned char>(rtl::AnsiUpperChar(c));
        hash *= 1099511628211ULL;
    }
    return {static_cast<std::uint32_t>(hash % 512), static_cast<std::uint32_t>((hash >> 32) % 512)};
}

void AddQualifierBits(std::array<std::uint64_t, 8>& bits, std::string_view qualifier) {
    if (qualifier.empty()) return;
    const auto [first, second] = QualifierBitNumbers(qualifier);
    bits[first / 64] |= std::uint64_t{1} << (first % 64);
    bits[second / 64] |= std::uint64_t{1} << (second % 64);
}

}  // namespace

const TZEBAO::QualifierBits& TZEBAO::QualifiersBelow() {
    if (qualifiers_below_known_) return qualifiers_below_;
    QualifierBits bits{};
    bool known = false;
    if (table_access_) {
        AddQualifierBits(bits, table_name_);
        AddQualifierBits(bits, alias_);
        known = true;
    } else if (AnswersQualifiersThroughChildren() && !materialised_ && left_ != nullptr &&
               right_ != nullptr) {
        // A child that materialises later answers by the origins of its
        // fields, which come from the same tables: the bits stay true. A
        // join's own names are not kept here: a derived table is named after
        // it is built, so MayAnswerQualifier reads them as they stand, and
        // a join above keeps them through the child's table name and alias.
        for (TZEBAO* child : {left_.get(), right_.get()}) {
            // A derived table answers to its own name, nothing inside it.
            if (child->derived_) {
                AddQualifierBits(bits, child->derived_name_);
                continue;
            }
            AddQualifierBits(bits, child->table_name_);
            AddQualifierBits(bits, child->alias_);
            const QualifierBits& below = child->QualifiersBelow();
            for (std::size_t i = 0; i < bits.size(); ++i) bits[i] |= below[i];
        }
        known = true;
    } else {
        bits.fill(~std::uint64_t{0});
    }
    qualifiers_below_ = bits;
    qualifiers_below_known_ = known;
    return qualifiers_below_;
}

bool TZEBAO::MayAnswerQualifier(std::string_view qualifier) {
    if (!AnswersQualifiersThroughChildren() || materialised_ || left_ == nullptr ||
        right_ == nullptr)
        return true;
    if (rtl::SameText(qualifier, table_name_) || rtl::SameText(qualifier, alias_)) return true;
    const QualifierBits& bits = QualifiersBelow();
    const auto [first, second] = QualifierBitNumbers(qualifier);
    return ((bits[first / 64] >> (first % 64)) & 1U) != 0 &&
           ((bits[second / 64] >> (second % 64)) & 1U) != 0;
}

void TZEBAO::AnswerToAliasOnly() {
    if (!table_access_ || alias_.empty()) return;
    alias_only_ = true;
    // The joins above find its fields by their origin once it is gone.
    for (const auto& link : fields_) link->OriginTable.clear();
}

std::int32_t TZEBAO::FindFields(std::string_view name, std::string_view qualifier, bool mark,
                                std::vector<std::int32_t>* positions, bool do_not_mark,
                                bool skip_hidden) {
    if (SeenFromOutside()) return FindShownColumns(name, qualifier, mark, positions, do_not_mark);
    if (table_access_ && !qualifier.empty() && !rtl::SameText(qualifier, alias_) &&
        (alias_only_ || !rtl::SameText(qualifier, table_name_)))
        return 0;
    // No table below has that name: nothing would match, nothing be marked.
    if (!qualifier.empty() && !table_access_ && !MayAnswerQualifier(qualifier)) return 0;
    std::int32_t count = 0;
    std::vector<std::int32_t> matched;
    if (name == "*") {
        if (group_by_) do_not_mark = true;
        count = FindAllFields(qualifier, mark && !do_not_mark, positions, matched);
    } else {
        for (TZEBAO* child : {left_.get(), right_.get()}) {
            if (child == nullptr) continue;
            std::vector<std::int32_t> child_positions;
            if (child->FindFields(name, qualifier, mark, &child_positions, false, false) == 0)
                continue;
            const auto take = [&](std::size_t i) {
                if (skip_hidden && fields_[i]->Hidden) return;
                ++count;
                matched.push_back(static_cast<std::int32_t>(i));
                if (positions != nullptr) positions->push_back(static_cast<std::int32_t>(i));
            };
            // A chain of joins answers a name at every level on its way up:
            // where the field that reads the child's one match is known, the
            // level takes it without walking its own fields.
            if (child_positions.size() == 1) {
                const std::int32_t known = FieldOfChild(*child, child_positions.front());
                if (known >= 0) {
                    take(static_cast<std::size_t>(known));
                    continue;
                }
            }
            for (std::size_t i = 0; i < fields_.size(); ++i) {
                const TZEBFieldLink& link = *fields_[i];
                if (link.SourceOperator != child || link.Computed ||
                    !Holds(child_positions, link.SourceFieldNo))
                    continue;
                take(i);
            }
        }
        const bool qualifier_fits = qualifier.empty() || rtl::SameText(qualifier, table_name_) ||
                                    rtl::SameText(qualifier, alias_);
        // Without children (materialised) a field still answers to the
        // table it came from.
        const bool by_origin =
            !qualifier_fits && !table_access_ && left_ == nullptr && right_ == nullptr;
        if (qualifier_fits || by_origin) {
            for (std::size_t i = 0; i < fields_.size(); ++i) {
                const TZEBFieldLink& link = *fields_[i];
                // Without children a field also answers to its table's own
                // column name, which a join may have made distinct ("D_1").
                if (!rtl::SameText(link.Name, name) && !rtl::SameText(link.DisplayName, name) &&
                    !(by_origin && link.PhysicalNameKnown &&
                      rtl::SameText(link.PhysicalName, name)))
                    continue;
                if (by_origin && !rtl::SameText(qualifier, link.OriginTable) &&
                    !rtl::SameText(qualifier, link.OriginAlias))
                    continue;
                if (skip_hidden && link.Hidden) continue;
                const auto number = static_cast<std::int32_t>(i);
                // A field a child already answered for is counted once.
                if (!Holds(matched, number)) {
                    ++count;
                    matched.push_back(number);
                }
                if (positions != nullptr && !Holds(*positions, number))
                    positions->push_back(number);
                break;
            }
        }
    }
    if (mark && !do_not_mark) {
        for (std::int32_t i : matched) fields_[static_cast<std::size_t>(i)]->Hidden = false;
    }
    return count;
}

// ---- Derived tables ---------------------------------------------------------------------------

std::string TZEBAO::NextShownName(const std::string& display,
                                  std::unordered_set<std::string>& shown) {
    std::string name = display.substr(0, kMaxObjectNameLength);
    for (std::int32_t n = 1; shown.count(rtl::AnsiUpperCase(name)) != 0; ++n) {
        const std::string suffix = "_" + std::to_string(n);
        name = display.substr(0, kMaxObjectNameLength - suffix.size()) + suffix;
    }
    shown.insert(rtl::AnsiUpperCase(name));
    return name;
}

void TZEBAO::NameDerivedTable(std::string name) {
    derived_ = true;
    derived_name_ = std::move(name);
    // The columns go by the names its result shows them by.
    shown_names_.assign(fields_.size(), std::string());
    std::unordered_set<std::string> shown;
    if (!projection_.empty()) {
        for (const std::int32_t number : projection_) {
            const TZEBFieldLink& link = *fields_[static_cast<std::size_t>(number)];
            shown_names_[static_cast<std::size_t>(number)] =
                NextShownName(link.DisplayName.empty() ? link.Name : link.DisplayName, shown);
        }
    } else {
        for (std::size_t i = 0; i < fields_.size(); ++i)
            if (!fields_[i]->Hidden) shown_names_[i] = NextShownName(fields_[i]->Name, shown);
    }
    // Once the tables inside are gone, a field still answers to the
    // derived table's name, never to theirs.
    for (const auto& link : fields_) {
        link->OriginTable.clear();
        link->OriginAlias = derived_name_;
    }
}

bool TZEBAO::ShowsOutside(std::int32_t field_no) const {
    if (!derived_) return true;
    return field_no >= 0 && static_cast<std::size_t>(field_no) < shown_names_.size() &&
           !shown_names_[static_cast<std::size_t>(field_no)].empty();
}

const std::string& TZEBAO::OutsideName(std::int32_t field_no) const {
    if (derived_ && ShowsOutside(field_no)) return shown_names_[static_cast<std::size_t>(field_no)];
    return Field(field_no).Name;
}

bool TZEBAO::Readable(std::int32_t field_no) const {
    const TZEBFieldLink& link = *fields_[static_cast<std::size_t>(field_no)];
    if (link.Computed || link.SourceOperator == this) return true;
    if (link.SourceOperator == nullptr) return link.SourceDataSet != nullptr;
    const TZEBAO& source = *link.SourceOperator;
    return source.ShowsOutside(link.SourceFieldNo) && source.Readable(link.SourceFieldNo);
}

std::int32_t TZEBAO::FirstReadableField() const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (Readable(static_cast<std::int32_t>(i))) return static_cast<std::int32_t>(i);
    return 0;
}

bool TZEBAO::TakesConditions() {
    // A view of one table showing every field under its own name filters
    // its table as the query around it would filter its rows.
    return !SeenFromOutside() || (table_access_ && projection_.empty());
}

std::int32_t TZEBAO::FindShownColumns(std::string_view name, std::string_view qualifier, bool mark,
                                      std::vector<std::int32_t>* positions, bool do_not_mark) {
    if (!qualifier.empty() && !rtl::SameText(qualifier, derived_name_)) return 0;
    std::int32_t count = 0;
    for (std::size_t i = 0; i < shown_names_.size(); ++i) {
        if (shown_names_[i].empty()) continue;
        if (name != "*" && !rtl::SameText(shown_names_[i], name)) continue;
        ++count;
        if (mark && !do_not_mark) fields_[i]->Hidden = false;
        const auto number = static_cast<std::int32_t>(i);
        if (positions != nullptr && !Holds(*positions, number)) positions->push_back(number);
    }
    return count;
}

void TZEBAO::OpenChild(TZEBAO& child, TZEBCursor* outer_cursor, TZEBAO* outer_operator) {
    ++child.own_names_;
    auto back = rtl::OnExit([&child] { --child.own_names_; });
    child.OpenResult(false, outer_cursor, outer_operator);
}

void TZEBAO::RefillChild(TZEBAO& child) {
    ++child.own_names_;
    auto back = rtl::OnExit([&child] { --child.own_names_; });
    child.Refill();
}

// ---- Building -------------------------------------------------------------------------------

void TZEBAO::BuildFieldList(TZEBFields& items, std::int32_t last_index, bool distinct) {
    if (last_index < 0) {
        FindFields("*", "", true, &projection_, false, false);
    }
    const std::int32_t last =
        std::min<std::int32_t>(last_index, static_cast<std::int32_t>(items.size()) - 1);
    // Repeated columns the statement named itself: field number, column name.
    std::vector<std::pair<std::int32_t, std::string>> made_names;
    // The names the items show their fields under, given once every item is
    // found: an item names a column of the input, never a name an item
    // before it shows ("a AS v, v" shows a and v).
    std::vector<std::pair<std::int32_t, std::string>> shown_as;
    for (std::int32_t index = 0; index <= last; ++index) {
        TZEBSelectListItem& item = items[static_cast<std::size_t>(index)];
        if (item.IsExpression && item.Expression &&
            (group_by_ || !item.Expression->HasAggregates())) {
            std::string name = !item.Alias.empty() ? item.Alias : GenerateUniqueName("Expr");
            std::string display_name = name;
            // The result table stores every column under the name of its
            // field: a name another field has (a repeated column named ID_1
            // beside the ID of a join's second table) is stored under a free
            // one, and still shown under its own.
            const auto name_taken = [this](std::string_view candidate) {
                return std::any_of(fields_.begin(), fields_.end(), [&](const auto& field) {
                    return rtl::SameText(field->Name, candidate);
                });
            };
            if (name_taken(name)) {
                // As MakeUniqueFieldNames numbers a taken name: "_1", then
                // the next digit appended to the suffix so far.
                const std::string base = name;
                std::string suffix;
                for (std::int32_t n = 1; name_taken(name); ++n) {
                    suffix += n == 1 ? "_1" : std::to_string(n);
                    name = base + suffix;
                }
            }
            if (item.AliasMade) {
                std::string table;
                std::string field;
                item.Expression->GetFieldReference(table, field);
                made_names.emplace_back(FieldCount(), field);
            }
            TZEBFieldLink& link = AddField();
            link.Name = std::move(name);
            link.DisplayName = std::move(display_name);
            link.Computed = true;
            link.SourceOperator = this;
            link.Expression = std::move(item.Expression);
            link.Expression->BindToOperator(this, nullptr, nullptr);
            link.DataType = link.Expression->GetDataType();
            link.Size = link.Expression->GetDataSize();
            // A computed text can be empty ('' or a cut to 0 characters), but
            // a result column of zero characters cannot be created.
            if ((IsStringDataType(link.DataType) || IsBytesDataType(link.DataType)) &&
                link.Size <= 0)
                link.Size = 1;
            link.Precision = link.Expression->GetPrecision();
            link.SourceFieldNo = FieldCount() - 1;
            projection_.push_back(FieldCount() - 1);
            computed_fields_ = true;
            if (!group_by_) {
                item.IsExpression = false;
                item.TableName.clear();
                item.FieldName = link.Name;
            }
            continue;
        }
        if (item.IsExpression) continue;
        const std::string name = item.AllFields ? std::string("*") : item.FieldName;
        const std::size_t before = projection_.size();
        const std::int32_t matches =
            FindFields(name, item.TableName, true, &projection_, false, false);
        if (matches == 0) throw EZEBException(frontend_error::kOperatorFieldNotFound, {name});
        if (name != "*" && projection_.size() > before + 1) projection_.resize(before + 1);
        if (name != "*" && projection_.size() == before + 1)
            shown_as.emplace_back(projection_[before],
                                  !item.Alias.empty() ? item.Alias : item.FieldName);
    }
    for (auto& [number, shown] : shown_as)
        fields_[static_cast<std::size_t>(number)]->DisplayName = std::move(shown);
    std::string names;
    for (std::int32_t number : projection_) {
        TZEBFieldLink& link = *fields_[static_cast<std::size_t>(number)];
        if (link.DisplayName.empty()) link.DisplayName = link.Name;
        if (!names.empty()) names += ';';
        names += link.Name;
    }
    if (!made_names.empty()) NameRepeatedColumns(made_names);
    if (distinct) SetDistinct(names);
    field_list_built_ = true;
}

void TZEBAO::NameRepeatedColumns(const std::vector<std::pair<std::int32_t, std::string>>& made) {
    // The result shows each column under its display name, and one met
    // before gets "_1", "_2", ... appended (SetProjection of the cursor).
    // A repeated column's made name (ID_1) may be one that another column
    // is shown under that way (the ID of a join's second table): it takes
    // the first number neither a column before it is shown under nor any
    // other column is named.
    const auto key = [](std::string_view name) { return rtl::AnsiUpperCase(name); };
    const auto made_base = [&made](std::int32_t number) -> const std::string* {
        for (const auto& [field, base] : made)
            if (field == number) return &base;
        return nullptr;
    };
    std::unordered_set<std::string> named;
    for (std::int32_t number : projection_)
        if (made_base(number) == nullptr)
            named.insert(key(fields_[static_cast<std::size_t>(number)]->DisplayName));
    std::unordered_set<std::string> shown;
    for (std::int32_t number : projection_) {
        TZEBFieldLink& link = *fields_[static_cast<std::size_t>(number)];
        if (const std::string* base = made_base(number)) {
            std::string name;
            for (std::int32_t n = 1;; ++n) {
                name = *base + "_" + std::to_string(n);
                if (shown.count(key(name)) == 0 && named.count(key(name)) == 0) break;
            }
            link.DisplayName = name;
            shown.insert(key(name));
            continue;
        }
        NextShownName(link.DisplayName, shown);
    }
}

void TZEBAO::MakeUniqueFieldNames() {
    for (std::int32_t i = 0; i < FieldCount(); ++i) {
        std::string name = GetPhysicalFieldName(i, false);
        TZEBFieldLink& link = *fields_[static_cast<std::size_t>(i)];
        link.PhysicalName = name;
        link.PhysicalNameKnown = link.SourceDataSet == nullptr && link.SourceOperator != nullptr &&
                                 link.SourceOperator != this;
        if (name.empty()) name = GenerateUniqueName("Expr");
        link.Name = std::move(name);
    }
    MakeFieldNamesDistinct(left_.get());
}

void TZEBAO::MakeFieldNamesDistinct(TZEBAO* named_before) {
    auto memo = std::make_unique<NamingMemo>();
    std::size_t from = 0;
    if (named_before != nullptr && named_before->naming_) {
        NamingMemo& earlier = *named_before->naming_;
        const std::size_t count = earlier.given.size();
        bool same = count > 0 && count <= fields_.size();
        for (std::size_t i = 0; same && i < count; ++i)
            same = fields_[i]->Name == earlier.given[i] && fields_[i]->Hidden == earlier.hidden[i];
        if (same) {
            memo = std::move(named_before->naming_);
            from = count;
        }
    }
    for (std::size_t i = from; i < fields_.size(); ++i) {
        memo->given.push_back(fields_[i]->Name);
        memo->hidden.push_back(fields_[i]->Hidden);
    }
    NameFrom(*memo, from);
    for (std::size_t i = 0; i < fields_.size(); ++i) fields_[i]->Name = memo->made[i];
    naming_ = std::move(memo);
}

void TZEBAO::NameFrom(NamingMemo& memo, std::size_t from) {
    // A taken name gets "_1" appended, then 2, 3, ... until the name is free
    // among the names before it. Each pass keeps the upper-case forms of
    // the names before the one it looks at, and how far each name's
    // sequence of candidates is known to be taken: names are only added
    // during a pass, so a candidate found taken stays taken. A join over
    // many tables of equal column names so costs a few lookups per name
    // rather than a walk over every earlier name per candidate.
    // The suffix of the last candidate known taken is kept with its number:
    // the next candidate extends it instead of being spelt out again from
    // "_1" on (the names of a long chain of joins grow with the chain).
    // Upper case maps character by character and leaves the suffix's digits
    // and underscore alone, so a candidate's key is the name's key and the
    // suffix.
    const std::size_t count = memo.given.size();
    memo.made.resize(from);
    for (std::size_t i = from; i < count; ++i) memo.made.push_back(memo.given[i]);
    const auto key = [](std::string_view name) { return rtl::AnsiUpperCase(name); };
    std::string candidate;
    const auto pass = [&](NamingMemo::Pass& state, bool hidden_only) {
        for (std::size_t i = from; i < count; ++i) {
            std::string& name = memo.made[i];
            std::string base_key = key(name);
            if (i > 0 && (!hidden_only || memo.hidden[i]) && state.before.count(base_key) != 0) {
                NamingMemo::Taken& taken = state.taken_up_to[base_key];
                do {
                    ++taken.number;
                    taken.suffix += taken.number == 1 ? "_1" : std::to_string(taken.number);
                    candidate.assign(base_key).append(taken.suffix);
                } while (state.before.count(candidate) != 0);
                name += taken.suffix;
                base_key = candidate;
            }
            state.before.insert(std::move(base_key));
        }
    };
    pass(memo.hidden_pass, true);
    pass(memo.all_pass, false);
}

std::size_t TZEBAO::NamedCount() const noexcept {
    return naming_ ? naming_->given.size() : 0;
}

const std::string& TZEBAO::GivenName(std::size_t entry) const {
    return naming_->given[entry];
}

bool TZEBAO::GivenHidden(std::size_t entry) const {
    return naming_->hidden[entry];
}

const std::string& TZEBAO::MadeName(std::size_t entry) const {
    return naming_->made[entry];
}

void TZEBAO::NameEntries(TZEBAO* named_before, std::vector<std::string> given,
                         std::vector<bool> hidden) {
    std::unique_ptr<NamingMemo> memo;
    std::size_t from = 0;
    if (named_before != nullptr && named_before->naming_) {
        memo = std::move(named_before->naming_);
        from = memo->given.size();
    } else {
        memo = std::make_unique<NamingMemo>();
    }
    memo->given.insert(memo->given.end(), std::make_move_iterator(given.begin()),
                       std::make_move_iterator(given.end()));
    memo->hidden.insert(memo->hidden.end(), hidden.begin(), hidden.end());
    NameFrom(*memo, from);
    naming_ = std::move(memo);
}

void TZEBAO::AddFilterExpression(std::unique_ptr<TZEBExpression> expression) {
    if (!expression) return;
    if (!filter_) {
        filter_ = std::move(expression);
    } else {
        filter_->AndWith(*expression);
    }
}

void TZEBAO::SetIntoTable(bool in_memory, bool immediate, std::string_view table_name,
                          std::string_view database_name) {
    into_in_memory_ = in_memory;
    into_immediate_ = immediate;
    into_table_name_ = std::string(table_name);
    into_database_name_ = std::string(database_name);
}

void TZEBAO::SetDistinct(std::string_view fields) {
    distinct_list_ = SplitList(fields);
    distinct_ = !distinct_list_.empty();
    ResolveDistinct();
}

void TZEBAO::ResolveDistinct() {
    distinct_numbers_.clear();
    for (const std::string& name : distinct_list_) {
        std::int32_t found = -1;
        for (std::size_t i = 0; i < fields_.size() && found < 0; ++i)
            if (rtl::SameText(fields_[i]->Name, name)) found = static_cast<std::int32_t>(i);
        distinct_numbers_.push_back(found);
    }
}

void TZEBAO::SetOrderBy(std::string_view fields, std::string_view descending_fields,
                        std::string_view case_insensitive_fields) {
    FreeOrderBy();
    order_by_fields_ = std::make_unique<rtl::TStringList>();
    order_by_directions_ = std::make_unique<rtl::TStringList>();
    order_by_cases_ = std::make_unique<rtl::TStringList>();
    const std::vector<std::string> descending = SplitList(descending_fields);
    const std::vector<std::string> case_insensitive = SplitList(case_insensitive_fields);
    for (const std::string& field : SplitList(fields)) {
        order_by_fields_->Add(field);
        order_by_directions_->Add(InList(descending, field) ? "DESC" : "ASC");
        order_by_cases_->Add(InList(case_insensitive, field) ? "NO_CASE" : "CASE");
    }
    if (distinct_) ResolveDistinct();
}

void TZEBAO::FreeOrderBy() noexcept {
    order_by_fields_.reset();
    order_by_directions_.reset();
    order_by_cases_.reset();
}

void TZEBAO::FormatOrderByLists(std::string& fields, std::string& descending,
                                std::string& case_insensitive) const {
    fields.clear();
    descending.clear();
    case_insensitive.clear();
    if (!order_by_fields_) return;
    fields = JoinList(*order_by_fields_, nullptr, {});
    descending = JoinList(*order_by_fields_, order_by_directions_.get(), "DESC");
    case_insensitive = JoinList(*order_by_fields_, order_by_cases_.get(), "NO_CASE");
}

void TZEBAO::SetRowLimits(std::int64_t first_row, std::int64_t row_count) {
    if (distinct_ || order_by_fields_) return;
    row_count_ = row_count;
    first_row_ = first_row < 0 ? 1 : first_row;
}

// ---- Opening --------------------------------------------------------------------------------

namespace {

bool HasSubSelect(const TZEBExprNode& node) {
    if (node.Kind() == TZEBExprNodeKind::Subquery) return true;
    for (const auto& operand : node.Operands)
        if (operand && HasSubSelect(*operand)) return true;
    return false;
}

}  // namespace

bool TZEBAO::HasSubSelect(const TZEBExpression* expression) {
    return expression != nullptr && expression->Root && zeb::HasSubSelect(*expression->Root);
}

void TZEBAO::KeepFieldsForSubSelects(const TZEBExpression* condition) {
    // A sub-select reads the fields of the query around it by name while
    // this operator runs, and what it reads was not known when the tree was
    // built. The operators below that fill result tables keep every field of
    // theirs, so that a name found is also a value stored.
    bool reads = HasSubSelect(condition) || HasSubSelect(filter_.get());
    for (const auto& link : fields_)
        reads = reads || (link->Computed && HasSubSelect(link->Expression.get()));
    if (reads) KeepEveryFieldBelow();
}

void TZEBAO::KeepEveryFieldBelow() {
    for (TZEBAO* child : {left_.get(), right_.get()}) {
        // A table reads its fields from its dataset; a derived table or a
        // grouping shows its own list only, which names nothing inside it.
        if (child == nullptr || child->table_access_ || child->group_by_ || child->derived_ ||
            !child->projection_.empty())
            continue;
        for (const auto& link : child->fields_) {
            // What a derived table below does not show is not there to keep.
            if (link->SourceOperator == nullptr ||
                link->SourceOperator->ShowsOutside(link->SourceFieldNo))
                link->Hidden = false;
        }
        child->KeepEveryFieldBelow();
    }
}

void TZEBAO::OpenResult(bool open, TZEBCursor* outer_cursor, TZEBAO* outer_operator) {
    open_ = open;
    if (!table_access_) KeepFieldsForSubSelects(nullptr);
    if (!table_access_ && filter_) filter_->BindToOperator(this, outer_operator, outer_cursor);
    OpenChildren(outer_cursor, outer_operator);
    PrepareChildren(outer_cursor, outer_operator);
    if (row_count_ > 0 && order_by_fields_ && order_by_fields_->Count() > 0 && left_ &&
        LimitsFollowOrderBy()) {
        rtl::TStringList fields(*order_by_fields_);
        rtl::TStringList directions(*order_by_directions_);
        rtl::TStringList cases(*order_by_cases_);
        bool created = false;
        TZEBTable& child_table = left_->ResultTable();
        const std::string index =
            child_table.CreateTemporaryIndex(fields, directions, cases, created);
        child_table.SetIndexName(index);
    }
    if (left_ || right_) Materialise();
    if (order_by_fields_) ApplyOrderBy(false);
}

void TZEBAO::OpenChildren(TZEBCursor* outer_cursor, TZEBAO* outer_operator) {
    for (TZEBAO* child : {left_.get(), right_.get()})
        if (child != nullptr) OpenChild(*child, outer_cursor, outer_operator);
}

void TZEBAO::ApplyOrderBy(bool free_lists) {
    if (held_) {
        // The held rows were sorted when they were read.
        if (free_lists) FreeOrderBy();
        return;
    }
    if (!result_table_) throw EZEBException(frontend_error::kOperatorResultMissing);
    if (result_table_->IndexName().empty() && result_table_->IndexFieldNames().empty() &&
        order_by_fields_ && order_by_fields_->Count() > 0) {
        rtl::TStringList fields(*order_by_fields_);
        rtl::TStringList directions(*order_by_directions_);
        rtl::TStringList cases(*order_by_cases_);
        bool created = false;
        const std::string index =
            result_table_->CreateTemporaryIndex(fields, directions, cases, created);
        result_table_->SetIndexName(index);
    }
    if (free_lists) FreeOrderBy();
}

// ---- Materialisation ------------------------------------------------------------------------

void TZEBAO::Materialise() {
    if (materialised_) return;
    if (hold_rows_ && HoldRows()) return;
    if (!AdoptsLeftResult()) PrepareResultTable();
    CopyRows();
    FinishMaterialise();
}

bool TZEBAO::HoldRows() {
    // The ORDER BY a join above set (its join fields) is followed in memory
    // as a temporary index would: integers ascending, NULL first, rows of
    // equal keys in the order they came.
    // A refill takes the buffers of the last fill: values are copied into the
    // room they had instead of allocated again for every row.
    std::unique_ptr<HeldRows> held =
        spare_held_ ? std::move(spare_held_) : std::make_unique<HeldRows>();
    std::vector<std::size_t> sort_fields;
    // Rows only counted are in no order and keep no value.
    if (order_by_fields_ && !count_rows_only_) {
        const auto names = static_cast<std::size_t>(order_by_fields_->Count());
        bool known = held->SortNamesOver == fields_.size() && held->SortNames.size() == names;
        for (std::size_t i = 0; known && i < names; ++i)
            known = held->SortNames[i] == (*order_by_fields_)[static_cast<int>(i)];
        if (!known) {
            held->SortNames.assign(names, std::string());
            held->SortCandidates.assign(names, {});
            held->SortNamesOver = fields_.size();
            for (std::size_t i = 0; i < names; ++i) {
                const std::string& name = (*order_by_fields_)[static_cast<int>(i)];
                held->SortNames[i] = name;
                for (std::size_t f = 0; f < fields_.size(); ++f)
                    if (rtl::SameText(fields_[f]->Name, name)) held->SortCandidates[i].push_back(f);
            }
        }
        for (std::size_t i = 0; i < names; ++i) {
            const auto n = static_cast<int>(i);
            bool usable = (*order_by_directions_)[n] == "ASC" && (*order_by_cases_)[n] == "CASE";
            std::size_t found = fields_.size();
            for (const std::size_t f : held->SortCandidates[i]) {
                if (fields_[f]->Hidden) continue;
                found = f;
                break;
            }
            usable = usable && found != fields_.size() &&
                     detail::IsIntegerType(DataTypeToStorageType(fields_[found]->DataType));
            if (!usable) {
                spare_held_ = std::move(held);
                return false;
            }
            sort_fields.push_back(found);
        }
    }
    // As a result table would: a parent that reads none of the fields still
    // counts the rows through the first one that can be read.
    if (!fields_.empty() && std::all_of(fields_.begin(), fields_.end(),
                                        [](const auto& field) { return field->Hidden; }))
        fields_[static_cast<std::size_t>(FirstReadableField())]->Hidden = false;
    held->Width = 0;
    held->Rows = 0;
    held->Position = 0;
    held->Order.clear();
    held->Slot.assign(fields_.size(), -1);
    std::vector<std::int32_t>& kept = held->Kept;
    kept.clear();
    for (std::size_t f = 0; f < fields_.size() && !count_rows_only_; ++f) {
        const TZEBFieldLink& field = *fields_[f];
        if (field.Hidden) continue;
        if (field.Computed || IsBlobDataType(field.DataType)) return false;
        held->Slot[f] = static_cast<std::int32_t>(held->Width++);
        kept.push_back(static_cast<std::int32_t>(f));
    }
    const std::size_t width = held->Width;
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(held_value_limit, 0));
    std::vector<TZEBVariant>& values = held->Values;
    std::size_t used = 0;
    TZEBVariant read;
    for (First(); !Eof(); Next()) {
        if (filter_ && !filter_->IsTrue()) continue;
        // Too many to hold: the caller fills the result table, walking the
        // rows again from the first.
        if (used + width > limit) return false;
        if (values.size() < used + width) values.resize(used + width);
        for (const std::int32_t number : kept) {
            GetFieldValue(read, number, true);
            // The value may lie in a child's record buffer, which moves on:
            // an owned copy.
            values[used++].Assign(read, true);
        }
        ++held->Rows;
    }
    // Values beyond the rows read (from a larger last fill) are never read.
    if (!sort_fields.empty() && held->Rows > 1) {
        std::vector<std::size_t>& order = held->SortOrder;
        order.resize(held->Rows);
        for (std::size_t r = 0; r < order.size(); ++r) order[r] = r;
        // Keys read once: NULL below every number.
        std::vector<std::pair<bool, std::int64_t>>& keys = held->SortKeys;
        keys.resize(held->Rows * sort_fields.size());
        for (std::size_t r = 0; r < held->Rows; ++r) {
            for (std::size_t k = 0; k < sort_fields.size(); ++k) {
                const TZEBVariant& value =
                    values[r * width + static_cast<std::size_t>(held->Slot[sort_fields[k]])];
                auto& key = keys[r * sort_fields.size() + k];
                key.first = !value.IsNull();
                key.second = key.first ? value.GetAsLargeInt() : 0;
            }
        }
        const std::size_t key_count = sort_fields.size();
        const auto below = [&](std::size_t a, std::size_t b) {
            return std::lexicographical_compare(
                keys.begin() + a * key_count, keys.begin() + (a + 1) * key_count,
                keys.begin() + b * key_count, keys.begin() + (b + 1) * key_count);
        };
        if (order.size() <= kHeldRowsSortedInPlace) {
            // A few rows (a level of a chain of small tables) are sorted by
            // insertion: as stable, and without the merge sort's buffer.
            for (std::size_t i = 1; i < order.size(); ++i) {
                const std::size_t row = order[i];
                std::size_t j = i;
                for (; j > 0 && below(row, order[j - 1]); --j) order[j] = order[j - 1];
                order[j] = row;
            }
        } else {
            std::stable_sort(order.begin(), order.end(), below);
        }
        std::vector<TZEBVariant>& sorted = held->Sorted;
        if (sorted.size() < used) sorted.resize(used);
        std::size_t to = 0;
        for (const std::size_t r : order)
            for (std::size_t c = 0; c < width; ++c) std::swap(sorted[to++], values[r * width + c]);
        // The buffers go with their values; the other list keeps those of
        // the rows before for the next fill.
        values.swap(sorted);
    }
    // As after filling a result table: the children and everything that
    // reads them go, the fields read the held values from now on.
    if (keep_sources_) SaveSourceLinks();
    for (auto& field : fields_) {
        field->SourceOperator = nullptr;
        field->SourceDataSet = nullptr;
        field->Computed = false;
        field->Aggregate = false;
        field->Expression.reset();
    }
    for (const std::size_t f : sort_fields) held->Order.push_back(static_cast<std::int32_t>(f));
    held_ = std::move(held);
    row_count_ = -1;
    materialised_ = true;
    // A kept operator reads its children again at the next fill.
    if (keep_sources_) return true;
    ReleaseAfterMaterialise();
    filter_.reset();
    left_.reset();
    right_.reset();
    return true;
}

bool TZEBAO::TakeLeftResult() {
    TZEBAO* left = left_.get();
    if (left == nullptr || left->table_access_ || !left->materialised_ ||
        !left->result_temporary_ || !left->into_table_name_.empty() || !left->projection_.empty() ||
        !left->result_table_->Active())
        return false;
    // This operator's own result would be a table of the same fields with
    // nothing between its rows: no INTO target, projection, DISTINCT index,
    // filter or row limit.
    if (!projection_.empty() || !into_table_name_.empty() || distinct_ || filter_ ||
        row_count_ >= 0 || first_row_ > 0)
        return false;
    std::vector<const TZEBFieldLink*> theirs;
    for (const auto& field : left->fields_)
        if (!field->Hidden) theirs.push_back(field.get());
    if (theirs.size() != fields_.size()) return false;
    for (std::size_t i = 0; i < theirs.size(); ++i) {
        const TZEBFieldLink& mine = *fields_[i];
        const TZEBFieldLink& their = *theirs[i];
        if (mine.Hidden || mine.Name != their.Name || mine.DataType != their.DataType ||
            mine.Size != their.Size ||
            mine.BlobCompressionAlgorithm != their.BlobCompressionAlgorithm ||
            mine.BlobCompressionMode != their.BlobCompressionMode ||
            mine.BlobBlockSize != their.BlobBlockSize)
            return false;
    }
    // The table object changes owner; the child, freed after the copy, keeps
    // an empty one.
    result_table_.swap(left->result_table_);
    result_temporary_ = true;
    left->result_temporary_ = false;
    return true;
}

void TZEBAO::PrepareResultTable() {
    TZEBTable& table = *result_table_;
    table.Close();
    // What the refills learnt about the result cursor goes with it: a new
    // one may come to lie where the old one did.
    refill_plain_of_ = nullptr;
    refill_plan_target_ = nullptr;
    refill_blank_of_ = nullptr;
    refill_blank_.Reset();
    table.FieldDefs().Clear();
    table.IndexDefs().Clear();
    table.AdvFieldDefs().Clear();
    table.AdvIndexDefs().Clear();
    if (!projection_.empty()) {
        const bool writes_into = !into_table_name_.empty();
        if (!(open_ && into_immediate_)) into_table_name_.clear();
        for (std::int32_t number : projection_) {
            const TZEBFieldLink& link = *fields_[static_cast<std::size_t>(number)];
            if (link.Hidden) {
                throw EZEBException(frontend_error::kOperatorHiddenFieldInResult,
                                    {table_name_, link.Name, link.DisplayName, number});
            }
        }
        if (!writes_into && !group_by_) LeaveOutUnshownFields();
    }
    // A parent that reads none of this operator's fields (COUNT(*) over a
    // join) still counts its rows: the result keeps the first field that
    // can be read.
    if (!fields_.empty() && std::all_of(fields_.begin(), fields_.end(),
                                        [](const auto& field) { return field->Hidden; }))
        fields_[static_cast<std::size_t>(FirstReadableField())]->Hidden = false;
    for (const auto& field : fields_) {
        if (field->Hidden) continue;
        TZEBDataType type = field->DataType;
        if (projection_.empty()) {
            if (IsAutoincDataType(type)) type = StorageTypeToDataType(DataTypeToStorageType(type));
        } else if (type == TZEBDataType::AutoInc) {
            type = TZEBDataType::Integer;
        }
        TZEBAdvFieldDef& def =
            table.AdvFieldDefs().Add(field->Name, type, field->Size, false,
                                     field->BlobCompressionAlgorithm, field->BlobCompressionMode);
        def.BlobBlockSize = field->BlobBlockSize;
    }
    std::string order_fields, descending, case_insensitive;
    FormatOrderByLists(order_fields, descending, case_insensitive);
    if (row_count_ >= 0 && !order_fields.empty()) {
        TZEBAdvIndexDef& index = table.AdvIndexDefs().Add();
        index.Name = GenerateUniqueName("TEMPORARY_INDEX_");
        index.Fields = order_fields;
        index.DescFields = descending;
        index.CaseInsFields = case_insensitive;
        table.SetIndexName(index.Name);
    }
    if (!into_table_name_.empty()) {
        table.SetDatabaseName(into_database_name_);
        table.SetTableName(into_table_name_);
        table.SetInMemory(into_in_memory_);
        result_temporary_ = false;
    } else {
        table.SetInMemory(false);
        table.SetTemporary(true);
        do {
            table.SetTableName(GenerateUniqueName(kept_tables::kResultTablePrefix));
        } while (table.Exists());
    }
    if (distinct_) {
        TZEBAdvIndexDef& index = table.AdvIndexDefs().Add();
        index.Name = GenerateUniqueName("TEMPORARY_INDEX_");
        std::string list;
        for (const std::string& name : distinct_list_) list += (list.empty() ? "" : ";") + name;
        index.Fields = list;
        index.Options = static_cast<db::TIndexOptions>(db::TIndexOption::ixUnique);
    }
    table.CreateTable();
    result_temporary_ = into_table_name_.empty();
    table.Open();
}

void TZEBAO::LeaveOutUnshownFields() {
    // A field that only a condition of this operator read (a join key, a
    // column of the WHERE clause) has done its work once the row is chosen:
    // the result shows the projection, and keeps beside it only what its
    // ORDER BY sorts by. Such a field is neither copied nor stored.
    std::vector<bool> shown(fields_.size(), false);
    for (std::int32_t number : projection_) shown[static_cast<std::size_t>(number)] = true;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        TZEBFieldLink& field = *fields_[i];
        if (shown[i] || field.Hidden) continue;
        if (order_by_fields_ && order_by_fields_->IndexOf(field.Name) >= 0) continue;
        field.Hidden = true;
    }
}

bool TZEBAO::AppendsThroughCursor() const {
    // A temporary result is seen by nobody while it fills: its records go
    // straight to its cursor, without the dataset's edit states, events and
    // buffers. An INTO target is a table of the user's and keeps the whole
    // path; so does a BLOB, which is written through a stream of the dataset.
    if (!into_table_name_.empty() || result_table_->Cursor() == nullptr) return false;
    return std::none_of(fields_.begin(), fields_.end(), [](const auto& field) {
        return !field->Hidden && IsBlobDataType(field->DataType);
    });
}

void TZEBAO::CopyStep::ResolveTarget(const TZEBCursor& target, std::int32_t result_field) {
    if (!target.FieldDefs || !target.VisibleFieldDefs || result_field < 0 ||
        result_field >= target.VisibleFieldDefs->GetCount())
        return;
    const std::int32_t to = target.VisibleFieldDefs->GetFieldDef(result_field).FieldNo;
    if (to < 0 || to >= target.FieldDefs->GetCount()) return;
    const TZEBFieldDef& destination = target.FieldDefs->GetFieldDef(to);
    TargetKnown = true;
    TargetField = to;
    TargetOffset = destination.BufferOffset;
    TargetType = destination.StorageType;
    TargetSize = destination.BufferSize;
}

void TZEBAO::CopyStep::Resolve(TZEBDataSet& dataset, std::int32_t source_no, bool physical,
                               const TZEBCursor& target, std::int32_t result_field) {
    Source = &dataset;
    SourceNo = source_no;
    Physical = physical;
    Bytes = false;
    const TZEBCursor* cursor = dataset.Cursor();
    SourceCursor = cursor;
    if (cursor == nullptr || !cursor->FieldDefs || !target.FieldDefs || !target.VisibleFieldDefs)
        return;
    const TZEBFieldDefs* list = physical ? cursor->FieldDefs.get() : cursor->VisibleFieldDefs.get();
    if (list == nullptr || source_no < 0 || source_no >= list->GetCount()) return;
    if (result_field < 0 || result_field >= target.VisibleFieldDefs->GetCount()) return;
    const std::int32_t from = physical ? source_no : list->GetFieldDef(source_no).FieldNo;
    const std::int32_t to = target.VisibleFieldDefs->GetFieldDef(result_field).FieldNo;
    if (from < 0 || from >= cursor->FieldDefs->GetCount() || to < 0 ||
        to >= target.FieldDefs->GetCount())
        return;
    const TZEBFieldDef& source = cursor->FieldDefs->GetFieldDef(from);
    const TZEBFieldDef& destination = target.FieldDefs->GetFieldDef(to);
    if (source.StorageType != destination.StorageType || IsBlobStorageType(source.StorageType) ||
        source.BufferSize != destination.BufferSize)
        return;
    Bytes = true;
    SourceField = from;
    SourceOffset = source.BufferOffset;
    Size = source.BufferSize;
    TargetField = to;
    TargetOffset = destination.BufferOffset;
}

TZEBTable* TZEBAO::WalkedRowSource() const {
    if (!PassesRowsThrough() || held_ || materialised_ || !left_ || right_ != nullptr)
        return nullptr;
    const TZEBAO& child = *left_;
    // A materialised child steps its table's dataset, and nothing else, on
    // First and Next.
    if (child.held_ || !child.materialised_ || !child.result_table_) return nullptr;
    TZEBTable& table = *child.result_table_;
    return table.WalksRows() ? &table : nullptr;
}

namespace {

// A field's value and NULL bit from one record into another, by the fields'
// numbers (NULL bits) and byte offsets.
inline void CopyFieldBytes(const std::byte* source, std::int32_t source_field,
                           std::int32_t source_offset, void* target, std::int32_t target_field,
                           std::int32_t target_offset, std::size_t size) {
    if (GetBufferBit(source_field, source)) {
        SetBufferBit(true, target_field, target);
        return;
    }
    SetBufferBit(false, target_field, target);
    CopyValueBytes(static_cast<std::byte*>(target) + target_offset, source + source_offset, size);
}

}  // namespace

void TZEBAO::CopyRows() {
    TZEBTable& table = *result_table_;
    // The routes of the copy steps are found again for this fill.
    ++copy_fills_;
    std::vector<TZEBVariant> previous(distinct_numbers_.size());
    std::vector<TZEBVariant> current(distinct_numbers_.size());
    bool have_previous = false;
    std::int64_t passed = 0;
    std::int64_t copied = 0;
    TZEBCursor* const direct = AppendsThroughCursor() ? table.Cursor() : nullptr;
    MemBlock own_record;
    // A kept root fills its result again and again: its record block stays.
    MemBlock& record = keep_sources_ ? refill_record_ : own_record;
    void* const saved_buffer = direct != nullptr ? direct->CurrentRecordBuffer : nullptr;
    auto restore_buffer = rtl::OnExit([direct, saved_buffer] {
        if (direct != nullptr) direct->CurrentRecordBuffer = saved_buffer;
    });
    // A temporary result takes its records without the checks of a post.
    // The kept root's result cursor is asked once what it is.
    if (keep_sources_ && refill_plain_of_ != direct) {
        refill_plain_ = dynamic_cast<TZEBLocalCursor*>(direct);
        refill_plain_of_ = direct;
        refill_append_plain_ = refill_plain_ != nullptr && refill_plain_->AppendsPlainRecords();
    }
    auto* const plain = keep_sources_ ? refill_plain_ : dynamic_cast<TZEBLocalCursor*>(direct);
    const bool append_plain =
        keep_sources_ ? refill_append_plain_ : plain != nullptr && plain->AppendsPlainRecords();
    // Such records go in by runs, under one lock of the table a run. Not so
    // for DISTINCT: each row is checked against the rows stored before it.
    const bool append_runs = append_plain && !distinct_;
    std::int32_t record_size = 1;
    std::int32_t run_rows = 1;
    if (direct != nullptr) {
        record_size = std::max<std::int32_t>(direct->RecordBufferSize, 1);
        if (append_runs)
            run_rows = std::clamp<std::int32_t>(kLargestAppendRunBytes / record_size, 1,
                                                kLargestAppendRun);
        const std::int32_t size = record_size * run_rows;
        if (!record || (keep_sources_ && refill_record_size_ != size)) {
            record = MemBlock(size);
            if (keep_sources_) refill_record_size_ = size;
        }
    }
    // A temporary cursor's fresh record is the same bytes every time (no
    // defaults to apply): from the second row on, the first one's is copied.
    // A kept root keeps it for its refills into the same cursor, so that a
    // result of one row is not made fresh at each run either.
    MemBlock own_blank;
    const bool blank_fits = append_runs && plain->Temporary;
    if (keep_sources_ &&
        (refill_blank_of_ != direct || refill_blank_size_ != record_size || !blank_fits)) {
        refill_blank_.Reset();
        refill_blank_of_ = nullptr;
    }
    MemBlock& blank = keep_sources_ ? refill_blank_ : own_blank;
    std::int32_t pending = 0;
    const auto store_run = [&] {
        if (pending == 0) return;
        const std::int32_t count = std::exchange(pending, 0);
        plain->AppendPlainRecordRun(static_cast<std::byte*>(record.get()), count, record_size);
        CheckEngineError(direct->LastErrorCode, direct->LastErrorText);
    };
    // A kept root fills the same result cursor from the same sources again
    // and again: the plan worked out at the first fill serves every refill.
    std::vector<CopyStep> own_plan;
    std::vector<CopyStep>& plan = keep_sources_ ? refill_plan_ : own_plan;
    if (keep_sources_ && (refill_plan_target_ != direct || plan.size() != fields_.size())) {
        plan.clear();
        refill_plan_target_ = direct;
        refill_bytes_source_ = nullptr;
        refill_bytes_cursor_ = nullptr;
        refill_byte_copies_ready_ = false;
    }
    if (plan.size() != fields_.size()) plan.assign(fields_.size(), CopyStep{});
    // A result sorted by a temporary index (a kept result filled again) gets
    // its keys in one sorted pass after the rows, also when the copy fails
    // half-way; the rows put together before the failure are stored first,
    // as they would have been one by one.
    auto finish_keys = rtl::OnFailure([plain, append_plain, &store_run] {
        if (!append_plain) return;
        try {
            store_run();
        } catch (...) {  // the copy's own failure is the one to report
        }
        try {
            plain->FinishPlainRecords();
        } catch (...) {  // the copy's own failure is the one to report
        }
    });
    std::vector<std::pair<TZEBDataSet*, const std::byte*>> row_records;
    // A view of one table whose shown fields all came over as bytes of the
    // table's record takes them the same way on every later row, without
    // looking up each field's source again: the links to the table do not
    // change from row to row.
    TZEBDataSet* bytes_source = nullptr;
    bool bytes_checked = direct == nullptr || right_ != nullptr || left_ == nullptr ||
                         !left_->IsTableAccess() || holds_values_ || held_ || left_->held_ ||
                         left_->holds_values_;
    // A refill whose last fill found every shown field in the one record
    // takes the bytes from its first row on, as long as the source still
    // reads through the cursor the plan was worked out for.
    // The byte copies of the shown fields, in a row of their own so that a
    // row walks no hidden fields.
    std::vector<ByteCopy> own_byte_copies;
    std::vector<ByteCopy>& byte_copies = keep_sources_ ? refill_byte_copies_ : own_byte_copies;
    // The fields this operator computes itself go beside the byte copies
    // (worked out again with the byte copies whenever these are).
    std::vector<ComputedCopy>& computed_copies = computed_copies_;
    // Whether a row has computed fields to copy, asked once and not per row.
    bool computes = false;
    const auto take_bytes_from = [&](TZEBDataSet* source) {
        bytes_source = source;
        byte_copies.clear();
        computed_copies.clear();
        std::int32_t result_field = 0;
        for (std::int32_t i = 0; i < FieldCount(); ++i) {
            if (fields_[static_cast<std::size_t>(i)]->Hidden) continue;
            const CopyStep& step = plan[static_cast<std::size_t>(i)];
            if (step.Bytes) {
                byte_copies.push_back({step.SourceField, step.SourceOffset, step.TargetField,
                                       step.TargetOffset, static_cast<std::size_t>(step.Size)});
            } else {
                computed_copies.push_back(ResolveComputedCopy(*direct, i, result_field));
            }
            ++result_field;
        }
    };
    if (!bytes_checked && keep_sources_ && refill_bytes_source_ != nullptr &&
        refill_bytes_source_->Cursor() == refill_bytes_cursor_) {
        // The copies worked out from the kept plan serve again as they are.
        if (!refill_byte_copies_ready_) {
            take_bytes_from(refill_bytes_source_);
            refill_byte_copies_ready_ = true;
        }
        bytes_source = refill_bytes_source_;
        computes = !computed_copies.empty();
        bytes_checked = true;
    }
    // A view of one table reads the table's rows straight into its dataset's
    // active record, which the copy reads, without the dataset's record
    // window and events. Nothing but the next fill (which starts from the
    // first row again) or the close reads that dataset afterwards.
    TZEBTable* const walked = WalkedRowSource();
    bool more = false;
    if (walked != nullptr) {
        walked->WalkFromStart();
        more = walked->WalkToNextRow();
    } else {
        First();
        more = !Eof();
    }
    const auto step = [this, walked] {
        if (walked != nullptr) return walked->WalkToNextRow();
        Next();
        return !Eof();
    };
    for (; more; more = step()) {
        if (row_count_ >= 0 && copied >= row_count_) break;
        // The start row counts only rows the filter lets through.
        if (filter_ && !filter_->IsTrue()) continue;
        ++passed;
        if (first_row_ > 0 && passed < first_row_) continue;
        if (distinct_) {
            for (std::size_t i = 0; i < distinct_numbers_.size(); ++i)
                GetFieldValue(current[i], distinct_numbers_[i], true);
            bool same = have_previous;
            for (std::size_t i = 0; same && i < current.size(); ++i)
                same = current[i].Compare(previous[i]) == TZEBCompareResult::Equal;
            if (same) continue;
            for (std::size_t i = 0; i < current.size(); ++i) previous[i].Assign(current[i], true);
            have_previous = true;
        }
        // The row's record: the next free one of the run.
        std::byte* const row = direct != nullptr
                                   ? static_cast<std::byte*>(record.get()) +
                                         static_cast<std::ptrdiff_t>(pending) * record_size
                                   : nullptr;
        if (direct != nullptr) {
            direct->CurrentRecordBuffer = row;
            if (blank) {
                std::memcpy(row, blank.get(), static_cast<std::size_t>(record_size));
            } else {
                direct->InitRecord(row, true);
                if (blank_fits && (copied > 0 || keep_sources_)) {
                    blank = MemBlock(record_size);
                    std::memcpy(blank.get(), row, static_cast<std::size_t>(record_size));
                    if (keep_sources_) {
                        refill_blank_of_ = direct;
                        refill_blank_size_ = record_size;
                    }
                }
            }
        } else {
            table.Append();
        }
        const std::byte* bytes = bytes_source != nullptr ? bytes_source->ActiveRecord() : nullptr;
        if (bytes != nullptr && direct->CurrentRecordBuffer != nullptr) {
            std::byte* const target = row;
            for (const ByteCopy& copy : byte_copies) {
                CopyFieldBytes(bytes, copy.SourceField, copy.SourceOffset, target, copy.TargetField,
                               copy.TargetOffset, copy.Size);
            }
            if (computes) CopyComputedFields(computed_copies, *direct);
        } else {
            std::int32_t result_field = 0;
            row_records.clear();
            for (std::int32_t i = 0; i < FieldCount(); ++i) {
                if (fields_[static_cast<std::size_t>(i)]->Hidden) continue;
                CopyFieldToResult(i, result_field++, direct, plan[static_cast<std::size_t>(i)],
                                  row_records);
            }
            if (!bytes_checked && !row_records.empty()) {
                // After the first row: each shown field came over as bytes,
                // all from the one record, or is one this operator computes.
                bytes_checked = true;
                bool all_bytes = row_records.size() == 1;
                // Only a view passes each row on as its table shows it; the
                // values another operator computes stand for more than one row.
                const bool computes_beside = PassesRowsThrough();
                for (std::int32_t i = 0; all_bytes && i < FieldCount(); ++i) {
                    const TZEBFieldLink& link = *fields_[static_cast<std::size_t>(i)];
                    if (link.Hidden) continue;
                    const CopyStep& step = plan[static_cast<std::size_t>(i)];
                    all_bytes = (step.Bytes && step.Source == row_records.front().first) ||
                                (computes_beside && !step.Bytes && link.Computed &&
                                 link.Expression != nullptr);
                }
                if (all_bytes) {
                    take_bytes_from(row_records.front().first);
                    computes = !computed_copies.empty();
                    if (keep_sources_) {
                        refill_bytes_source_ = bytes_source;
                        refill_bytes_cursor_ = bytes_source->Cursor();
                        refill_byte_copies_ready_ = true;
                    }
                }
            }
        }
        if (direct != nullptr) {
            direct->CurrentRecordBuffer = row;
            if (distinct_ && !direct->CheckConstraints(true)) continue;
            if (append_runs) {
                if (++pending == run_rows) store_run();
            } else {
                direct->LastErrorCode = 0;
                if (append_plain) {
                    plain->AppendPlainRecord(true);
                } else {
                    direct->Post(true);
                }
                CheckEngineError(direct->LastErrorCode, direct->LastErrorText);
            }
        } else {
            if (distinct_ && !table.Cursor()->CheckConstraints(true)) {
                table.Cancel();
                continue;
            }
            table.Post();
        }
        ++copied;
    }
    store_run();
    row_count_ = -1;
    if (append_plain) plain->FinishPlainRecords();
    finish_keys.Dismiss();
    if (direct != nullptr) {
        direct->CurrentRecordBuffer = saved_buffer;
        if (refilling_) {
            // Nothing reads a refilled result through the table's dataset:
            // the statement hands its cursor on, and the query reads the
            // rows from the first one itself.
            direct->First();
        } else {
            // The dataset reads again what its cursor now holds.
            table.First();
        }
    }
}

TZEBAO::ComputedCopy TZEBAO::ResolveComputedCopy(const TZEBCursor& target, std::int32_t field_no,
                                                 std::int32_t result_field) const {
    ComputedCopy copy;
    copy.FieldNo = field_no;
    copy.ResultField = result_field;
    // The result field as the value is written to it: by its stored number.
    if (!target.FieldDefs || result_field < 0 || result_field >= target.FieldDefs->GetCount())
        return copy;
    const TZEBFieldDef& destination = target.FieldDefs->GetFieldDef(result_field);
    copy.TargetKnown = true;
    copy.TargetField = result_field;
    copy.TargetOffset = destination.BufferOffset;
    copy.TargetType = destination.StorageType;
    copy.TargetSize = destination.BufferSize;
    return copy;
}

void TZEBAO::CopyComputedFields(const std::vector<ComputedCopy>& copies, TZEBCursor& direct) {
    for (const ComputedCopy& copy : copies) CopyComputedToResult(copy, direct);
}

void TZEBAO::CopyComputedToResult(const ComputedCopy& copy, TZEBCursor& direct) {
    const TZEBFieldLink& link = *fields_[static_cast<std::size_t>(copy.FieldNo)];
    void* const target = direct.CurrentRecordBuffer;
    // The field must lie inside the record (a stale copy must not write past it).
    if (copy.TargetKnown && target != nullptr &&
        copy.TargetOffset + copy.TargetSize <= direct.RecordBufferSize && link.Computed &&
        link.Expression && (link.SourceDataSet != nullptr || link.SourceOperator != nullptr)) {
        const TZEBVariant* result = link.Expression->GetValue(true);
        if (result == nullptr || result->IsNull()) {
            SetBufferBit(true, copy.TargetField, target);
            return;
        }
        // A value of the field's own type that fills it exactly goes in as
        // it is; anything else is cast and laid out as a posted value is.
        if (result->StorageType() == copy.TargetType && !IsStringStorageType(copy.TargetType) &&
            !IsBlobStorageType(copy.TargetType) && result->Size() == copy.TargetSize &&
            result->Data() != nullptr) {
            SetBufferBit(false, copy.TargetField, target);
            std::memcpy(static_cast<std::byte*>(target) + copy.TargetOffset, result->Data(),
                        static_cast<std::size_t>(copy.TargetSize));
            return;
        }
        TZEBVariant& value = copy_value_;
        value.SetNull();
        value.Assign(*result, true);
        direct.SetFieldValue(value, copy.ResultField, nullptr, true);
        return;
    }
    TZEBVariant& value = copy_value_;
    GetFieldValue(value, copy.FieldNo, true);
    direct.SetFieldValue(value, copy.ResultField, nullptr, true);
}

bool TZEBAO::FindDataSetSource(std::int32_t field_no, TZEBDataSet*& dataset,
                               std::int32_t& source_no, bool& physical, const TZEBVariant** held) {
    if (held != nullptr) *held = nullptr;
    TZEBAO* op = this;
    std::int32_t number = field_no;
    while (true) {
        const TZEBFieldLink& link = *op->fields_[static_cast<std::size_t>(number)];
        if (link.Computed) return false;
        if (link.SourceDataSet != nullptr) {
            if (link.SourceDataSet->Bof() && link.SourceDataSet->Eof()) return false;
            dataset = link.SourceDataSet;
            source_no = link.SourceFieldNo;
            physical = op->ReadsDataSetPhysically();
            return true;
        }
        TZEBAO* next = link.SourceOperator;
        if (next == nullptr || next == op) return false;
        if (op->OnNullSide(next)) return false;
        // The child's dataset is not on the row the operator holds.
        if (op->holds_values_) {
            if (const TZEBVariant* value = op->HeldValue(next, link.SourceFieldNo)) {
                if (held != nullptr) *held = value;
                return false;
            }
        }
        if (next->held_) {
            if (held != nullptr) *held = next->HeldRowValue(link.SourceFieldNo);
            return false;
        }
        op = next;
        number = link.SourceFieldNo;
    }
}

bool TZEBAO::FindCopySource(std::int32_t field_no, CopyStep& step, TZEBDataSet*& dataset,
                            std::int32_t& source_no, bool& physical, const TZEBVariant*& held) {
    held = nullptr;
    if (step.RouteFill != copy_fills_) {
        // At the first row of a fill: a join's field that reads a table
        // child's field, which reads the child's dataset, keeps that way.
        // The links of a table child stay as they are while it is walked.
        step.RouteFill = copy_fills_;
        step.RouteChild = nullptr;
        const TZEBFieldLink& link = *fields_[static_cast<std::size_t>(field_no)];
        TZEBAO* child = link.SourceOperator;
        if (right_ && FieldLinksStayWhileWalked() && !link.Computed &&
            link.SourceDataSet == nullptr && child != nullptr &&
            (child == left_.get() || child == right_.get()) && child->table_access_ &&
            link.SourceFieldNo >= 0 && link.SourceFieldNo < child->FieldCount()) {
            const TZEBFieldLink& below =
                *child->fields_[static_cast<std::size_t>(link.SourceFieldNo)];
            if (!below.Computed && below.SourceDataSet != nullptr) {
                step.RouteChild = child;
                step.RouteChildField = link.SourceFieldNo;
                step.RouteDataSet = below.SourceDataSet;
                step.RouteSourceNo = below.SourceFieldNo;
                step.RoutePhysical = child->ReadsDataSetPhysically();
            }
        }
    }
    TZEBAO* const child = step.RouteChild;
    if (child == nullptr) return FindDataSetSource(field_no, dataset, source_no, physical, &held);
    // The tests FindDataSetSource makes on its way down, in its order.
    if (OnNullSide(child)) return false;
    if (holds_values_) {
        if (const TZEBVariant* value = HeldValue(child, step.RouteChildField)) {
            held = value;
            return false;
        }
    }
    if (child->held_) {
        held = child->HeldRowValue(step.RouteChildField);
        return false;
    }
    TZEBDataSet* const source = step.RouteDataSet;
    if (source->Bof() && source->Eof()) return false;
    dataset = source;
    source_no = step.RouteSourceNo;
    physical = step.RoutePhysical;
    return true;
}

bool TZEBAO::CopyHeldToTarget(const CopyStep& step, const TZEBVariant& held, void* target) {
    // A held value of the field's own type and size goes in as it is,
    // without a copy of the value on the way.
    if (!step.TargetKnown) return false;
    if (held.IsNull()) {
        SetBufferBit(true, step.TargetField, target);
        return true;
    }
    if (held.StorageType() != step.TargetType || IsStringStorageType(step.TargetType) ||
        IsBlobStorageType(step.TargetType) || held.Size() != step.TargetSize ||
        held.Data() == nullptr)
        return false;
    SetBufferBit(false, step.TargetField, target);
    CopyValueBytes(static_cast<std::byte*>(target) + step.TargetOffset, held.Data(),
                   static_cast<std::size_t>(step.TargetSize));
    return true;
}

bool TZEBAO::CopyOnRoute(CopyStep& step, TZEBCursor& direct) {
    TZEBAO* const child = step.RouteChild;
    if (OnNullSide(child) || child->held_) return false;
    void* const target = direct.CurrentRecordBuffer;
    const TZEBVariant* held = nullptr;
    if (holds_values_) {
        bool null = false;
        const int copied = CopyHeldValue(
            child, step.RouteChildField, step.TargetKnown ? step.TargetType : TZEBStorageType::None,
            step.TargetSize, static_cast<std::byte*>(target) + step.TargetOffset, null);
        if (copied == 1) {
            SetBufferBit(null, step.TargetField, target);
            return true;
        }
        if (copied == 0) held = HeldValue(child, step.RouteChildField);
    }
    if (held != nullptr) return CopyHeldToTarget(step, *held, target);
    TZEBDataSet* const source_set = step.RouteDataSet;
    if ((source_set->Bof() && source_set->Eof()) || !step.Bytes || step.Source != source_set ||
        step.SourceNo != step.RouteSourceNo || step.Physical != step.RoutePhysical ||
        step.SourceCursor != source_set->Cursor())
        return false;
    const std::byte* const source = source_set->ActiveRecord();
    if (source == nullptr) return false;
    CopyFieldBytes(source, step.SourceField, step.SourceOffset, target, step.TargetField,
                   step.TargetOffset, static_cast<std::size_t>(step.Size));
    return true;
}

void TZEBAO::CopyFieldToResult(std::int32_t field_no, std::int32_t result_field, TZEBCursor* direct,
                               CopyStep& step,
                               std::vector<std::pair<TZEBDataSet*, const std::byte*>>& rows) {
    // A join's field on its route, once the route's bytes are worked out:
    // straight from the child's record or the held value, as below.
    if (step.RouteFill == copy_fills_ && step.RouteChild != nullptr && direct != nullptr &&
        direct->CurrentRecordBuffer != nullptr && CopyOnRoute(step, *direct))
        return;
    TZEBDataSet* dataset = nullptr;
    std::int32_t source_no = 0;
    bool physical = true;
    const TZEBVariant* held = nullptr;
    if (FindCopySource(field_no, step, dataset, source_no, physical, held)) {
        if (direct != nullptr) {
            if (step.Source != dataset || step.SourceNo != source_no || step.Physical != physical ||
                step.SourceCursor != dataset->Cursor())
                step.Resolve(*dataset, source_no, physical, *direct, result_field);
            const std::byte* source = nullptr;
            if (step.Bytes) {
                const auto known =
                    std::find_if(rows.begin(), rows.end(),
                                 [dataset](const auto& row) { return row.first == dataset; });
                if (known != rows.end()) {
                    source = known->second;
                } else {
                    source = dataset->ActiveRecord();
                    rows.emplace_back(dataset, source);
                }
            }
            if (source != nullptr && direct->CurrentRecordBuffer != nullptr) {
                CopyFieldBytes(source, step.SourceField, step.SourceOffset,
                               direct->CurrentRecordBuffer, step.TargetField, step.TargetOffset,
                               static_cast<std::size_t>(step.Size));
                return;
            }
            dataset->CopyFieldTo(source_no, physical, result_field, *direct);
        } else {
            dataset->CopyFieldTo(source_no, physical, result_field, result_table_.get());
        }
        return;
    }
    if (held != nullptr && direct != nullptr && direct->CurrentRecordBuffer != nullptr) {
        if (!step.TargetKnown) step.ResolveTarget(*direct, result_field);
        if (CopyHeldToTarget(step, *held, direct->CurrentRecordBuffer)) return;
    }
    // One value for every row: its buffer is reused.
    TZEBVariant& value = copy_value_;
    GetFieldValue(value, field_no, true);
    if (direct != nullptr) {
        direct->SetFieldValue(value, result_field, nullptr, true);
    } else {
        result_table_->WriteFieldValue(value, result_field, true);
    }
}

void TZEBAO::FinishMaterialise() {
    // The ORDER BY list keeps the result table's physical field names: the
    // temporary index is made after the projection and finds them first,
    // while a display name may be another field's physical name (x.ID and
    // y.ID shown as ID and ID_1).
    if (!projection_.empty()) {
        rtl::TStringList names;
        rtl::TStringList display_names;
        for (std::int32_t number : projection_) {
            const TZEBFieldLink& link = *fields_[static_cast<std::size_t>(number)];
            names.Add(link.Name);
            display_names.Add(link.DisplayName);
        }
        result_table_->SetProjection(names, display_names);
    }
    if (keep_sources_) {
        // The children stay, read again by Refill; the result table's dataset
        // is what the statement hands on, or what the operator above reads.
        if (read_by_parent_) ReadFromResult();
        materialised_ = true;
        return;
    }
    std::int32_t position = 0;
    for (auto& field : fields_) {
        if (field->Hidden) {
            // A hidden field must not reach into the children freed below.
            field->SourceOperator = nullptr;
            field->SourceDataSet = nullptr;
            field->Computed = false;
            field->Expression.reset();
            continue;
        }
        field->SourceOperator = nullptr;
        field->SourceDataSet = result_table_.get();
        field->Computed = false;
        field->Aggregate = false;
        field->Expression.reset();
        field->SourceFieldNo = position++;
    }
    materialised_ = true;
    ReleaseAfterMaterialise();
    // The filter may read the children's fields; it has done its work.
    filter_.reset();
    left_.reset();
    right_.reset();
}

void TZEBAO::SaveSourceLinks() {
    source_links_.resize(fields_.size());
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const TZEBFieldLink& field = *fields_[i];
        source_links_[i] = {field.SourceOperator, field.SourceDataSet, field.SourceFieldNo};
    }
}

void TZEBAO::ReadFromResult() {
    // As an ordinary materialisation leaves them, the links to the children
    // set aside for the next fill. A kept operator has no computed fields.
    SaveSourceLinks();
    std::int32_t position = 0;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        TZEBFieldLink& field = *fields_[i];
        field.SourceOperator = nullptr;
        field.SourceDataSet = field.Hidden ? nullptr : result_table_.get();
        if (!field.Hidden) field.SourceFieldNo = position++;
    }
}

void TZEBAO::ReadFromSources() noexcept {
    for (std::size_t i = 0; i < fields_.size() && i < source_links_.size(); ++i) {
        TZEBFieldLink& field = *fields_[i];
        field.SourceOperator = source_links_[i].Operator;
        field.SourceDataSet = source_links_[i].DataSet;
        field.SourceFieldNo = source_links_[i].FieldNo;
    }
}

void TZEBAO::RefillHeld() {
    // The rows are read again from the children, into memory while they fit,
    // as a join built afresh would hold them.
    spare_held_ = std::move(held_);
    ReadFromSources();
    materialised_ = false;
    if (HoldRows()) return;
    // Too many to hold now: a result table from here on, sorted for the
    // operator above as a fresh one would be.
    PrepareResultTable();
    CopyRows();
    FinishMaterialise();
    ApplyOrderBy(false);
}

void TZEBAO::Refill() {
    if (!keep_sources_ || !materialised_)
        throw EZEBException(frontend_error::kOperatorResultMissing);
    // The operators below are filled first: this one reads their rows.
    for (TZEBAO* child : {left_.get(), right_.get()})
        if (child != nullptr && child->keep_sources_) RefillChild(*child);
    // A join puts its smaller input left again, as its children are now.
    if (left_ && right_) PrepareChildren(nullptr, nullptr);
    if (held_) {
        RefillHeld();
        return;
    }
    TZEBCursor* cursor = result_table_->Cursor();
    if (cursor == nullptr) throw EZEBException(frontend_error::kOperatorResultMissing);
    cursor->EmptyOpenTable(true);
    // The copy numbers the result's fields as the table stores them, as it
    // did when the table was made: a projection that hides a field (one the
    // result is only sorted by) or shows them in another order is set aside
    // meanwhile.
    std::unique_ptr<TZEBFieldDefs> shown;
    const auto stored_order = [cursor] {
        const TZEBFieldDefs& visible = *cursor->VisibleFieldDefs;
        if (visible.GetCount() != cursor->FieldDefs->GetCount()) return false;
        for (std::int32_t i = 0; i < visible.GetCount(); ++i)
            if (visible.GetFieldDef(i).FieldNo != i) return false;
        return true;
    };
    if (cursor->FieldDefs && cursor->VisibleFieldDefs && !stored_order()) {
        auto stored = std::make_unique<TZEBFieldDefs>();
        for (std::int32_t i = 0; i < cursor->FieldDefs->GetCount(); ++i) {
            TZEBFieldDef& field = stored->AddFieldDef();
            field.Assign(cursor->FieldDefs->GetFieldDef(i));
            field.FieldNo = i;
        }
        shown = std::exchange(cursor->VisibleFieldDefs, std::move(stored));
    }
    // A copy straight into the cursor reads the first row again itself.
    const bool copy_rereads = AppendsThroughCursor();
    {
        // The rows come from the children again. An operator above reads
        // this one's result through its dataset, which must see the new rows.
        materialised_ = false;
        refilling_ = !read_by_parent_;
        if (read_by_parent_) ReadFromSources();
        auto restore = rtl::OnExit([this, cursor, &shown] {
            materialised_ = true;
            refilling_ = false;
            if (read_by_parent_) ReadFromResult();
            if (shown) cursor->VisibleFieldDefs = std::move(shown);
        });
        CopyRows();
    }
    if (!copy_rereads || read_by_parent_) result_table_->First();
}

std::vector<std::int32_t> TZEBAO::ShownFields() const {
    std::vector<std::int32_t> shown;
    if (!projection_.empty()) {
        for (std::size_t i = 0; i < projection_.size(); ++i)
            shown.push_back(GetProjectedFieldNo(static_cast<std::int32_t>(i)));
        return shown;
    }
    for (std::int32_t i = 0; i < FieldCount(); ++i)
        if (!Field(i).Hidden) shown.push_back(i);
    return shown;
}

void TZEBAO::VisitRefilledRows(const std::function<bool()>& visit) {
    if (!keep_sources_ || !materialised_ || held_ || read_by_parent_ || distinct_ || filter_ ||
        order_by_fields_ || row_count_ >= 0 || first_row_ > 0 || right_)
        throw EZEBException(frontend_error::kOperatorResultMissing);
    if (left_ && left_->keep_sources_) RefillChild(*left_);
    // The fields read the children while the rows are walked, as in a refill;
    // the result table keeps the rows of the fill that kept the statement.
    materialised_ = false;
    auto restore = rtl::OnExit([this] { materialised_ = true; });
    for (First(); !Eof(); Next())
        if (!visit()) return;
}

// ---- Locking --------------------------------------------------------------------------------

bool TZEBAO::OpenTables(std::string* error_message) {
    if (table_access_) {
        if (result_table_->Active()) return true;
        try {
            result_table_->Open();
            return true;
        } catch (const std::exception& error) {
            if (error_message != nullptr) *error_message = MessageOf(error);
            try {
                result_table_->Close();
            } catch (...) {  // the open failure is the one to report
            }
            return false;
        }
    }
    bool result = true;
    if (left_) result = left_->OpenTables(error_message);
    if (result && right_) result = right_->OpenTables(error_message);
    return result;
}

bool TZEBAO::LockTables(const TZEBLockRetryPolicy& policy) {
    if (table_access_) {
        if (!result_table_->Active() || result_table_->Cursor() == nullptr) return false;
        locked_ = result_table_->Cursor()->LockTable(TZEBTableLockType::Read, policy.LeafTries,
                                                     policy.LeafDelayMs, true);
        return locked_;
    }
    bool result = true;
    if (left_) result = left_->LockTables(policy);
    if (result && right_) result = right_->LockTables(policy);
    return result;
}

bool TZEBAO::UnlockTables() {
    if (table_access_) {
        if (!locked_) return true;
        if (!result_table_->Active() || result_table_->Cursor() == nullptr) return false;
        if (!result_table_->Cursor()->UnlockTable(TZEBTableLockType::Read, true)) return false;
        locked_ = false;
        return true;
    }
    bool result = true;
    if (left_) result = left_->UnlockTables();
    if (result && right_) result = right_->UnlockTables();
    return result;
}

TZEBAOTableLocks::TZEBAOTableLocks(TZEBAO& root, const TZEBLockRetryPolicy& policy) : root_(&root) {
    std::string message;
    if (!root.OpenTables(&message))
        throw EZEBException(frontend_error::kQueryTableLockedBy, {message});
    rtl::Sleeper& sleeper =
        policy.Sleeper != nullptr ? *policy.Sleeper : DefaultEnvironment().GetSleeper();
    // Locks taken by a round that then raises are not left behind.
    auto release = rtl::OnFailure([&root] { root.UnlockTables(); });
    for (std::int32_t round = 0; round < policy.Rounds; ++round) {
        if (root.LockTables(policy)) {
            held_ = true;
            release.Dismiss();
            return;
        }
        if (!root.UnlockTables())
            throw EZEBException(frontend_error::kQueryTableNotUnlockedForRetry);
        if (round + 1 < policy.Rounds) sleeper.Sleep(policy.RoundPauseMs);
    }
    throw EZEBException(frontend_error::kQueryTableLocked);
}

TZEBAOTableLocks::~TZEBAOTableLocks() {
    if (!held_) return;
    try {
        root_->UnlockTables();
    } catch (...) {  // a destructor cannot report it
    }
}

void TZEBAOTableLocks::Release() {
    if (!held_) return;
    held_ = false;
    if (!root_->UnlockTables()) throw EZEBException(frontend_error::kQueryTableNotUnlocked);
}

}  // namespace zeb
