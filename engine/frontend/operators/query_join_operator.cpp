#include "engine/frontend/operators/query_join_operator.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "engine/core/cursor.h"
#include "engine/core/field_defs.h"
#include "engine/core/frontend_error_codes.h"
#include "engine/core/index_defs.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/unique_name.h"
#include "engine/core/value_bytes.h"
#include "engine/core/value_compare.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/table.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text_case.h"

namespace zeb {

TZEBAOJoin::TZEBAOJoin(std::unique_ptr<TZEBAO> left, std::unique_ptr<TZEBAO> right,
                       TZEBJoinType join_type, bool natural, const TZEBFields* left_fields,
                       const TZEBFields* right_fields, std::unique_ptr<TZEBExpression> condition,
                       const TZEBNameDemand* demand)
    : TZEBAO(std::move(left), std::move(right), {}, {}),
      join_type_(join_type),
      natural_(natural),
      condition_(std::move(condition)) {
    static const TZEBFields kNoFields;
    const TZEBFields& left_list = left_fields != nullptr ? *left_fields : kNoFields;
    const TZEBFields& right_list = right_fields != nullptr ? *right_fields : kNoFields;
    if (join_type_ == TZEBJoinType::Inner && !natural_ && !condition_ && left_list.empty() &&
        right_list.empty())
        join_type_ = TZEBJoinType::Cross;
    const bool cross = join_type_ == TZEBJoinType::Cross;
    if (!cross && !natural_ && left_list.size() != right_list.size()) {
        throw EZEBException(frontend_error::kJoinFieldListsDiffer,
                            {static_cast<std::int32_t>(left_list.size()),
                             static_cast<std::int32_t>(right_list.size())});
    }

    first_child_ = Left();
    second_child_ = Right();
    first_child_fields_ = Left()->FieldCount();
    if (demand != nullptr && !natural_) {
        LinkWantedFields(*demand);
    } else {
        for (TZEBAO* child : {Left(), Right()}) {
            for (std::int32_t i = 0; i < child->FieldCount(); ++i) AddChildField(*child, i, false);
        }
    }

    if (!cross) {
        if (natural_) {
            PairNaturalFields();
        } else {
            ResolveJoinFields(left_list, right_list);
        }
    }
    keyed_ = !left_keys_.empty();

    if (keyed_) {
        // Both inputs come sorted on the join fields, ascending and case-sensitive.
        std::string left_order;
        std::string right_order;
        for (std::size_t i = 0; i < left_keys_.size(); ++i) {
            const TZEBFieldLink& l = Field(left_keys_[i]);
            const TZEBFieldLink& r = Field(right_keys_[i]);
            left_order += (i == 0 ? "" : ";") + Left()->Field(l.SourceFieldNo).Name;
            right_order += (i == 0 ? "" : ";") + Right()->Field(r.SourceFieldNo).Name;
        }
        Left()->SetOrderBy(left_order, "", "");
        Right()->SetOrderBy(right_order, "", "");
    }
    if (entries_ != nullptr) {
        NameWantedFields();
    } else {
        MakeUniqueFieldNames();
    }
    SetMaterialised(false);
}

TZEBAOJoin::~TZEBAOJoin() = default;

TZEBAOJoin* TZEBAOJoin::NamedByEntries(TZEBAO& child) {
    auto* join = dynamic_cast<TZEBAOJoin*>(&child);
    return join != nullptr && join->entries_ != nullptr && join->NamedCount() > 0 ? join : nullptr;
}

void TZEBAOJoin::LinkWantedFields(const TZEBNameDemand& demand) {
    // The entries are every field the join would have: those of the left
    // child's entries, then the right's. A field gets a link only when a
    // name still to be looked up can find it; the others stay entries, so
    // that the names made distinct come out as for the whole list.
    entries_ = std::make_unique<Entries>();
    // A chain's entries grow with every table below it: the list is sized
    // once rather than regrown level by level.
    std::size_t all_entries = 0;
    for (TZEBAO* child : {Left(), Right()}) {
        const TZEBAOJoin* join = NamedByEntries(*child);
        all_entries += join != nullptr ? join->entries_->link.size()
                                       : static_cast<std::size_t>(child->FieldCount());
    }
    entries_->link.reserve(all_entries);
    for (int side = 0; side < 2; ++side) {
        TZEBAO& child = side == 0 ? *Left() : *Right();
        std::vector<std::int32_t>& of_child = entries_->link_of_child[side];
        of_child.assign(static_cast<std::size_t>(child.FieldCount()), -1);
        TZEBAOJoin* join = NamedByEntries(child);
        const std::size_t count = join != nullptr ? join->entries_->link.size()
                                                  : static_cast<std::size_t>(child.FieldCount());
        const std::size_t first_entry = entries_->link.size();
        if (side == 0) entries_->left_count = count;
        const auto take = [&](std::size_t e, std::int32_t child_field) {
            const std::int32_t number = FieldCount();
            AddChildField(child, child_field, false);
            of_child[static_cast<std::size_t>(child_field)] = number;
            entries_->entry_of_link.push_back(first_entry + e);
            entries_->link[first_entry + e] = number;
        };
        const auto child_field_of = [&](std::size_t e) {
            return join != nullptr ? join->entries_->link[e] : static_cast<std::int32_t>(e);
        };
        bool any = false;
        entries_->link.resize(first_entry + count, -1);
        // A child join's entries without a link cannot be linked here, and
        // a chain's entries grow with every table: only its linked ones (in
        // entry order) are looked at.
        const std::vector<std::size_t>* linked =
            join != nullptr ? &join->entries_->entry_of_link : nullptr;
        const std::size_t candidates = linked != nullptr ? linked->size() : count;
        const auto entry_at = [&](std::size_t k) { return linked != nullptr ? (*linked)[k] : k; };
        for (std::size_t k = 0; k < candidates; ++k) {
            const std::size_t e = entry_at(k);
            const std::int32_t child_field = child_field_of(e);
            if (child_field < 0) continue;
            const TZEBFieldLink& source = child.Field(child_field);
            const std::string& given = join != nullptr ? join->GivenName(e) : source.Name;
            const std::string physical =
                join != nullptr ? std::string() : child.GetPhysicalFieldName(child_field, false);
            if (demand.Wants(join != nullptr ? given : physical, source.OriginTable,
                             source.OriginAlias)) {
                take(e, child_field);
                any = true;
            }
        }
        // A child nothing above names still gives its rows: its first
        // field stays, as a join keeps one to count them.
        for (std::size_t k = 0; !any && k < candidates; ++k) {
            const std::size_t e = entry_at(k);
            const std::int32_t child_field = child_field_of(e);
            if (child_field < 0) continue;
            take(e, child_field);
            any = true;
        }
    }
}

void TZEBAOJoin::NameWantedFields() {
    Entries& entries = *entries_;
    const std::size_t count = entries.link.size();
    // An entry's hidden flag as the whole list would show it now: a link's
    // own, else the child's link's, else what the child's naming saw.
    const auto hidden_now = [&](std::size_t e) {
        if (entries.link[e] >= 0) return Field(entries.link[e]).Hidden;
        const bool left = e < entries.left_count;
        TZEBAO& child = left ? *Left() : *Right();
        const std::size_t ce = left ? e : e - entries.left_count;
        TZEBAOJoin* join = NamedByEntries(child);
        if (join == nullptr) return child.Field(static_cast<std::int32_t>(ce)).Hidden;
        const std::int32_t child_field = join->entries_->link[ce];
        return child_field >= 0 ? child.Field(child_field).Hidden : join->GivenHidden(ce);
    };
    const auto given_name = [&](std::size_t e) -> std::string {
        const bool left = e < entries.left_count;
        TZEBAO& child = left ? *Left() : *Right();
        const std::size_t ce = left ? e : e - entries.left_count;
        if (TZEBAOJoin* join = NamedByEntries(child)) return join->GivenName(ce);
        std::string name = child.GetPhysicalFieldName(static_cast<std::int32_t>(ce), false);
        return name;
    };
    // The left child's naming goes on when its entries still show as it
    // named them; only entries with a link can have changed since.
    TZEBAOJoin* left_join = NamedByEntries(*Left());
    bool reuse = left_join != nullptr && left_join->NamedCount() == entries.left_count;
    if (reuse) {
        for (const std::size_t e : left_join->entries_->entry_of_link) {
            if (hidden_now(e) != left_join->GivenHidden(e)) {
                reuse = false;
                break;
            }
        }
    }
    const std::size_t from = reuse ? entries.left_count : 0;
    std::vector<std::string> given;
    std::vector<bool> hidden;
    given.reserve(count - from);
    hidden.reserve(count - from);
    for (std::size_t e = from; e < count; ++e) {
        std::string name = given_name(e);
        if (name.empty()) name = GenerateUniqueName("Expr");
        given.push_back(std::move(name));
        hidden.push_back(hidden_now(e));
    }
    NameEntries(reuse ? left_join : nullptr, std::move(given), std::move(hidden));
    for (std::size_t j = 0; j < entries.entry_of_link.size(); ++j) {
        TZEBFieldLink& link = *Fields()[j];
        const std::size_t e = entries.entry_of_link[j];
        link.PhysicalName = GivenName(e);
        link.PhysicalNameKnown = true;
        link.Name = MadeName(e);
    }
}

std::int32_t TZEBAOJoin::FieldOfChild(const TZEBAO& child, std::int32_t child_field) const {
    std::int32_t number = -1;
    if (entries_ != nullptr) {
        const int side = &child == first_child_ ? 0 : &child == second_child_ ? 1 : -1;
        if (side < 0) return -1;
        const std::vector<std::int32_t>& of_child = entries_->link_of_child[side];
        if (child_field < 0 || static_cast<std::size_t>(child_field) >= of_child.size()) return -1;
        number = of_child[static_cast<std::size_t>(child_field)];
    } else if (&child == first_child_) {
        number = child_field;
    } else if (&child == second_child_) {
        number = first_child_fields_ + child_field;
    }
    if (child_field < 0 || number < 0 || number >= FieldCount()) return -1;
    const TZEBFieldLink& link = Field(number);
    if (link.SourceOperator != &child || link.Computed || link.SourceFieldNo != child_field)
        return -1;
    return number;
}

void TZEBAOJoin::PairNaturalFields() {
    TZEBAO& left = *Left();
    TZEBAO& right = *Right();
    const std::int32_t left_count = left.FieldCount();
    // A derived table pairs by the columns it shows, under their shown names.
    for (std::int32_t j = 0; j < right.FieldCount(); ++j) {
        if (!right.ShowsOutside(j)) continue;
        const std::string& name = right.OutsideName(j);
        for (std::int32_t i = 0; i < left_count; ++i) {
            if (!left.ShowsOutside(i) || !rtl::SameText(left.OutsideName(i), name)) continue;
            left_keys_.push_back(i);
            right_keys_.push_back(left_count + j);
            Fields()[static_cast<std::size_t>(i)]->Hidden = false;
            Fields()[static_cast<std::size_t>(left_count + j)]->Hidden = false;
            left.FindFields(left.OutsideName(i), "", true, nullptr, false, false);
            right.FindFields(name, "", true, nullptr, false, false);
            break;
        }
    }
}

void TZEBAOJoin::ResolveJoinFields(const TZEBFields& left_fields, const TZEBFields& right_fields) {
    std::vector<std::int32_t> firsts;
    std::vector<std::int32_t> seconds;
    const auto resolve = [this](const TZEBFields& list, std::vector<std::int32_t>& numbers,
                                std::int32_t code) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const TZEBSelectListItem& item = list[i];
            std::vector<std::int32_t> positions;
            const std::int32_t found =
                FindFields(item.FieldName, item.TableName, true, &positions, false, false);
            if (found != 1 || positions.size() != 1) {
                throw EZEBException(
                    code,
                    "Invalid field for join operation. Table name = '%s', "
                    "FieldName = '%s', i = %d, FieldExists = %d",
                    {item.TableName, item.FieldName, static_cast<std::int32_t>(i), found});
            }
            numbers.push_back(positions.front());
        }
    };
    resolve(left_fields, firsts, 10331);
    resolve(right_fields, seconds, 10332);
    if (firsts.size() != seconds.size()) {
        throw EZEBException(
            frontend_error::kJoinResolvedListsDiffer,
            {static_cast<std::int32_t>(firsts.size()), static_cast<std::int32_t>(seconds.size())});
    }
    for (std::size_t i = 0; i < firsts.size(); ++i) {
        std::int32_t first = firsts[i];
        std::int32_t second = seconds[i];
        const bool first_left = Field(first).SourceOperator == Left();
        const bool second_left = Field(second).SourceOperator == Left();
        if (first_left == second_left) {
            throw EZEBException(frontend_error::kJoinFieldsFromSameTable,
                                {Field(first).Name, Field(second).Name, first, second});
        }
        if (!first_left) std::swap(first, second);
        left_keys_.push_back(first);
        right_keys_.push_back(second);
    }
}

void TZEBAOJoin::OpenResult(bool open, TZEBCursor* outer_cursor, TZEBAO* outer_operator) {
    if (condition_) condition_->BindToOperator(this, outer_operator, outer_cursor);
    KeepFieldsForSubSelects(condition_.get());
    LeaveOutWhatIsNotRead();
    HoldChildJoinsInMemory();
    hash_planned_ = PlanHashInsteadOfSorting(open);
    TZEBAO::OpenResult(open, outer_cursor, outer_operator);
    // The condition reads the children, which the materialisation freed
    // unless they are kept for the next fill.
    if (Materialised() && !KeepsSources()) condition_.reset();
}

std::vector<bool> TZEBAOJoin::FieldsRead() const {
    std::vector<bool> read(static_cast<std::size_t>(FieldCount()), false);
    // With a projection the result keeps what it shows and what it sorts
    // by (LeaveOutUnshownFields), unless it is written into a table.
    const bool projected = !Projection().empty() && IntoTableName().empty();
    if (projected) {
        for (const std::int32_t number : Projection())
            read[static_cast<std::size_t>(number)] = true;
    }
    // The ORDER BY names (a join above sets its keys) are few; each field is
    // held against them directly rather than searched for in the list.
    const rtl::TStringList* order = OrderByFields();
    const auto ordered = [order](const std::string& name) {
        if (order == nullptr) return false;
        for (std::int32_t k = 0; k < order->Count(); ++k) {
            const std::string& entry = order->Strings(k);
            if (order->CaseSensitive() ? entry == name : rtl::SameText(entry, name)) return true;
        }
        return false;
    };
    for (std::int32_t i = 0; i < FieldCount(); ++i) {
        const TZEBFieldLink& link = Field(i);
        if (!projected && !link.Hidden) read[static_cast<std::size_t>(i)] = true;
        if (ordered(link.Name)) read[static_cast<std::size_t>(i)] = true;
    }
    for (const auto* keys : {&left_keys_, &right_keys_})
        for (const std::int32_t number : *keys) read[static_cast<std::size_t>(number)] = true;
    // A result with nothing else to keep keeps its first field that can be
    // read, so that its rows are still counted (COUNT(*) over a join).
    if (!read.empty() && std::find(read.begin(), read.end(), true) == read.end())
        read[static_cast<std::size_t>(FirstReadableField())] = true;
    return read;
}

namespace {

// Marks the fields of op that the expression's field references read; false
// when it holds a sub-select, which reads the fields of the query around it
// by name while it runs.
bool MarkFieldsRead(const TZEBExprNode& node, const TZEBExprRowSource* op,
                    std::vector<bool>& read) {
    if (node.Kind() == TZEBExprNodeKind::Subquery) return false;
    if (node.Kind() == TZEBExprNodeKind::Field) {
        const auto& field = static_cast<const TZEBExprNodeField&>(node);
        if (field.Operator == op && field.FieldNo >= 0 &&
            static_cast<std::size_t>(field.FieldNo) < read.size())
            read[static_cast<std::size_t>(field.FieldNo)] = true;
    }
    for (const auto& operand : node.Operands)
        if (operand != nullptr && !MarkFieldsRead(*operand, op, read)) return false;
    return true;
}

}  // namespace

std::vector<bool> TZEBAOJoin::FieldsReadByWalk() const {
    std::vector<bool> read = FieldsRead();
    for (std::size_t i = 0; i < read.size(); ++i)
        if (!Field(static_cast<std::int32_t>(i)).Hidden) read[i] = true;
    const auto all = [&read] {
        std::fill(read.begin(), read.end(), true);
        return read;
    };
    // DISTINCT compares the rows by its own fields, which it reads like any
    // other. The fields a held child join left out are not there to read.
    if (IsDistinctSet()) {
        for (const std::int32_t number : DistinctFieldNumbers()) {
            if (number < 0 || static_cast<std::size_t>(number) >= read.size()) return all();
            read[static_cast<std::size_t>(number)] = true;
        }
    }
    const auto reads = [&](const TZEBExpression* expression) {
        return expression == nullptr || expression->Root == nullptr ||
               MarkFieldsRead(*expression->Root, this, read);
    };
    if (!reads(condition_.get()) || !reads(Filter())) return all();
    for (std::int32_t i = 0; i < FieldCount(); ++i) {
        const TZEBFieldLink& link = Field(i);
        if (link.Computed && !reads(link.Expression.get())) return all();
    }
    return read;
}

void TZEBAOJoin::LeaveOutWhatIsNotRead() {
    // Only a join that reads its children through its fields and keys alone
    // knows what it needs of them: a condition, filter, DISTINCT, computed
    // field or row limit may read any of them.
    if (Materialised() || condition_ || Filter() != nullptr || IsDistinctSet() ||
        HasComputedFields() || RowCount() >= 0 || FirstRow() > 0)
        return;
    const std::vector<bool> read = FieldsRead();
    for (TZEBAO* child : {Left(), Right()}) {
        auto* join = dynamic_cast<TZEBAOJoin*>(child);
        // A join below that would store the field only for this one to
        // ignore it leaves it out: a chain of joins then copies at each level
        // what the levels above read, not every column of every table below.
        if (join == nullptr || join->Materialised() || !join->Projection().empty() ||
            !join->IntoTableName().empty() || join->IsDistinctSet() || join->HasComputedFields())
            continue;
        std::vector<bool> wanted(static_cast<std::size_t>(join->FieldCount()), false);
        for (std::int32_t i = 0; i < FieldCount(); ++i) {
            const TZEBFieldLink& link = Field(i);
            if (link.SourceOperator == join && !link.Computed &&
                read[static_cast<std::size_t>(i)] && link.SourceFieldNo >= 0 &&
                link.SourceFieldNo < join->FieldCount())
                wanted[static_cast<std::size_t>(link.SourceFieldNo)] = true;
        }
        auto& fields = join->Fields();
        const bool any = std::find(wanted.begin(), wanted.end(), true) != wanted.end();
        // Nothing read at all: the first field that can be read still
        // carries the rows.
        const std::size_t carrier =
            any ? fields.size() : static_cast<std::size_t>(join->FirstReadableField());
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (!wanted[i] && i != carrier) fields[i]->Hidden = true;
        if (!any && !fields.empty()) fields[carrier]->Hidden = false;
    }
}

void TZEBAOJoin::HoldChildJoinsInMemory() {
    // A join reads a child join only through First, Next, its fields and the
    // run start of a merge: such a child keeps its rows in memory instead of
    // making, filling, sorting and deleting a temporary table. TOP with ORDER
    // BY sorts the left child's table, so it lets no child hold. A kept child
    // reads its rows into memory again at every fill.
    if (Materialised() || RowCount() >= 0 || FirstRow() > 0) return;
    for (TZEBAO* child : {Left(), Right()}) {
        auto* join = dynamic_cast<TZEBAOJoin*>(child);
        if (join == nullptr || join->Materialised() || !join->Projection().empty() ||
            !join->IntoTableName().empty() || join->IsDistinctSet() || join->HasComputedFields() ||
            join->RowCount() >= 0 || join->FirstRow() > 0)
            continue;
        join->HoldRowsWhenMaterialised();
    }
}

void TZEBAOJoin::PrepareChildren(TZEBCursor* outer_cursor, TZEBAO* outer_operator) {
    (void)outer_cursor;
    (void)outer_operator;
    // A kept join filled again decides from its children as they are now,
    // as a join built afresh would: its inputs first go back as built.
    if (swapped_) {
        SwapChildren();
        left_keys_.swap(right_keys_);
        swapped_ = false;
    }
    if (hash_planned_) {
        // The side held by key was chosen before the children were opened
        // (unsorted, they could not be merged): it stays so.
        if (planned_swap_) {
            SwapChildren();
            left_keys_.swap(right_keys_);
            swapped_ = true;
        }
        return;
    }
    if (join_type_ != TZEBJoinType::Inner && join_type_ != TZEBJoinType::FullOuter) return;
    if (Left() == nullptr || Right() == nullptr) return;
    // TOP with ORDER BY sorts the left input on this join's order fields and
    // stops after the first rows: those fields belong to the left input as
    // it was built.
    if (RowCount() > 0 && HasOrderBy()) return;
    if (RowCountOf(*Right()) < RowCountOf(*Left())) {
        SwapChildren();
        left_keys_.swap(right_keys_);
        swapped_ = true;
    }
}

std::int32_t TZEBAOJoin::InternalGetRecordCount() {
    if (Materialised()) return TZEBAO::InternalGetRecordCount();
    if (join_type_ != TZEBJoinType::Cross || Left() == nullptr || Right() == nullptr) return 0;
    // Two inputs of 65536 rows would wrap a 32-bit product to 0.
    const std::int64_t product = static_cast<std::int64_t>(std::max(Left()->GetRecordCount(), 0)) *
                                 std::max(Right()->GetRecordCount(), 0);
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(product, std::numeric_limits<std::int32_t>::max()));
}

// ---- Keys -----------------------------------------------------------------------------------

void TZEBAOJoin::ReadKey(std::vector<TZEBVariant>& key, const std::vector<std::int32_t>& fields) {
    key.resize(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        GetFieldValue(key[i], fields[i], true);
        // The value may lie in the child's record buffer, which moves on.
        key[i].MakeOwned();
    }
}

TZEBAOJoin::Standing TZEBAOJoin::CompareKeys() {
    ReadKey(inner_key_, outer_is_left_ ? right_keys_ : left_keys_);
    ++inner_keys_compared_;
    const std::vector<TZEBVariant>& left = outer_is_left_ ? outer_key_ : inner_key_;
    const std::vector<TZEBVariant>& right = outer_is_left_ ? inner_key_ : outer_key_;
    for (std::size_t i = 0; i < left.size(); ++i) {
        TZEBCompareResult result;
        try {
            result = left[i].Compare(right[i], true);
        } catch (const rtl::Exception& error) {
            throw EZEBException(
                frontend_error::kJoinKeysNotCompared,
                {GetFieldName(left_keys_[i]), GetFieldName(right_keys_[i]), error.Message()});
        }
        using R = TZEBCompareResult;
        switch (result) {
            case R::Equal:
                continue;
            case R::BothNull:
                return Standing::OuterNull;
            case R::Less:
                return outer_is_left_ ? Standing::Beyond : Standing::Below;
            case R::Greater:
                return outer_is_left_ ? Standing::Below : Standing::Beyond;
            case R::FirstNull:
                return outer_is_left_ ? Standing::OuterNull : Standing::Below;
            case R::SecondNull:
                return outer_is_left_ ? Standing::Below : Standing::OuterNull;
        }
    }
    return Standing::Equal;
}

namespace {

// Key types whose index order is the value comparison's own: numbers, dates,
// times, Booleans and texts (a text index compares whole values, past its
// prefix). Byte strings and BLOBs are left to the pass that reads the input.
bool IndexOrderIsValueOrder(TZEBStorageType type) {
    if (IsBlobStorageType(type)) return false;
    return IsStringStorageType(type) || IsNumericStorageType(type) || IsDateTimeStorageType(type) ||
           type == TZEBStorageType::Logical;
}

}  // namespace

TZEBStorageType TZEBAOJoin::KeyStorageInIndexOrder(TZEBAO& child, std::int32_t key,
                                                   std::int32_t column) {
    const TZEBFieldLink& link = Field(key);
    if (link.SourceOperator != &child || !child.Materialised()) return TZEBStorageType::None;
    if (child.HoldsRows()) {
        // Held rows were sorted in memory by their integer order fields.
        const std::vector<std::int32_t>& order = child.HeldOrder();
        if (column < 0 || static_cast<std::size_t>(column) >= order.size() ||
            order[static_cast<std::size_t>(column)] != link.SourceFieldNo)
            return TZEBStorageType::None;
        const TZEBStorageType type =
            DataTypeToStorageType(child.Field(link.SourceFieldNo).DataType);
        return detail::IsIntegerType(type) ? type : TZEBStorageType::None;
    }
    const TZEBFieldLink& source = child.Field(link.SourceFieldNo);
    TZEBTable& table = child.ResultTable();
    if (source.Computed || source.SourceDataSet != &table) return TZEBStorageType::None;
    TZEBCursor* cursor = table.Cursor();
    if (cursor == nullptr || !cursor->IsIndexActive() || !cursor->FieldDefs)
        return TZEBStorageType::None;
    // The field is read by physical or by visible number, depending on the
    // child: only a number that means the same field both ways is trusted.
    const std::int32_t physical = source.SourceFieldNo;
    if (physical < 0 || physical >= cursor->FieldDefs->GetCount()) return TZEBStorageType::None;
    if (cursor->VisibleFieldDefs) {
        if (physical >= cursor->VisibleFieldDefs->GetCount() ||
            cursor->VisibleFieldDefs->GetFieldDef(physical).FieldNo != physical)
            return TZEBStorageType::None;
    }
    const TZEBIndexDef* index = cursor->GetIndexDefs().FindByObjectID(cursor->IndexID);
    if (index == nullptr || column >= index->GetColumnCount()) return TZEBStorageType::None;
    const TZEBIndexColumn& indexed = index->GetColumn(column);
    if (indexed.Descending || indexed.CaseInsensitive) return TZEBStorageType::None;
    // Physical names are unique in a table; a display name may be another
    // field's physical name, so the column is matched by number.
    if (cursor->FieldDefs->IndexOfName(indexed.FieldName) != physical) return TZEBStorageType::None;
    const TZEBStorageType type = cursor->FieldDefs->GetFieldDef(physical).StorageType;
    return IndexOrderIsValueOrder(type) ? type : TZEBStorageType::None;
}

bool TZEBAOJoin::InnerSeekable() {
    if (join_type_ == TZEBJoinType::FullOuter) return false;
    TZEBAO& inner = join_type_ == TZEBJoinType::RightOuter ? *Left() : *Right();
    const std::vector<std::int32_t>& keys =
        join_type_ == TZEBJoinType::RightOuter ? left_keys_ : right_keys_;
    // A filter, range or DISTINCT hides rows a key search could land on.
    TZEBCursor* cursor = inner.ResultTable().Cursor();
    if (cursor == nullptr || cursor->IsSubsetActive()) return false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const TZEBStorageType type =
            KeyStorageInIndexOrder(inner, keys[i], static_cast<std::int32_t>(i));
        // Integers go into the search key unchanged; a date, a time or a text
        // converted on the way could land beyond the first partner.
        if (!detail::IsIntegerType(type)) return false;
    }
    return true;
}

bool TZEBAOJoin::InputsInJoinOrder() {
    for (std::size_t i = 0; i < left_keys_.size(); ++i) {
        const auto column = static_cast<std::int32_t>(i);
        const TZEBStorageType left = KeyStorageInIndexOrder(*Left(), left_keys_[i], column);
        if (left == TZEBStorageType::None) return false;
        // Keys of two storage types compare in a common type whose order the
        // indexes do not follow (a text met by a number compares as text).
        if (KeyStorageInIndexOrder(*Right(), right_keys_[i], column) != left) return false;
    }
    return true;
}

bool TZEBAOJoin::InputInKeyOrder(TZEBAO& child, const std::vector<std::int32_t>& fields) {
    // The order the merge relies on is that of the value comparison of a
    // left key with a right key: in the common type of the pair.
    std::vector<TZEBStorageType> common(left_keys_.size());
    for (std::size_t i = 0; i < common.size(); ++i) {
        common[i] =
            GetCommonStorageType(DataTypeToStorageType(GetFieldDataType(left_keys_[i])),
                                 DataTypeToStorageType(GetFieldDataType(right_keys_[i])), true);
        if (common[i] == TZEBStorageType::None) return false;
    }
    std::vector<TZEBVariant> previous;
    std::vector<TZEBVariant> current;
    bool have_previous = false;
    for (child.First(); !child.Eof(); child.Next()) {
        ReadKey(current, fields);
        for (std::size_t i = 0; i < current.size(); ++i) {
            if (current[i].StorageType() == common[i]) continue;
            try {
                current[i].CastTo(common[i]);
            } catch (const rtl::Exception&) {
                // The comparison will meet the same value and report it.
                return false;
            }
        }
        if (have_previous) {
            for (std::size_t i = 0; i < current.size(); ++i) {
                const TZEBCompareResult result = previous[i].Compare(current[i]);
                if (result == TZEBCompareResult::Less) break;
                if (result == TZEBCompareResult::Greater) return false;
            }
        }
        previous.swap(current);
        have_previous = true;
    }
    return true;
}

bool TZEBAOJoin::ConditionHolds() {
    if (!condition_ || join_type_ == TZEBJoinType::Cross) return true;
    return condition_->IsTrue();
}

// ---- Walk -----------------------------------------------------------------------------------

void TZEBAOJoin::InternalFirst() {
    LeftNull() = false;
    RightNull() = false;
    merge_ = false;
    order_read_ = false;
    seek_inner_ = false;
    inner_seeks_ = 0;
    outer_is_left_ = join_type_ != TZEBJoinType::RightOuter;
    outer_ = outer_is_left_ ? Left() : Right();
    inner_ = outer_is_left_ ? Right() : Left();
    held_row_ = -1;
    hash_ = false;
    SetHoldsValues(false);
    if (keyed_) ResolveKeyKinds();
    const Walk asked = WalkAskedFor();
    if (hash_planned_) {
        // Unsorted inputs: the hash is the only walk that reads each once.
        hash_allowed_ = true;
        hash_switch_reads_ = 0;
        inner_rows_ = std::max(RowCountOf(*inner_), 0);
    } else if (asked == Walk::Chosen) {
        hash_allowed_ = keyed_ && HashAllowed();
    } else {
        hash_allowed_ = keyed_ && asked == Walk::Hash && HashShapeAllowed();
        hash_switch_reads_ = 0;
        // Not counted: the held rows grow as they come.
        inner_rows_ = 0;
    }
    const bool hash_first = hash_allowed_ && (hash_planned_ || asked == Walk::Hash || HashFirst());
    // A kept join filled again that walks by hash from the start never
    // merges nor searches: the order of its inputs is not asked for.
    if (keyed_ && !hash_planned_ && !(hash_first && KeepsSources())) {
        try {
            order_read_ = !InputsInJoinOrder();
            merge_ = !order_read_ || (InputInKeyOrder(*Left(), left_keys_) &&
                                      InputInKeyOrder(*Right(), right_keys_));
            seek_inner_ = !order_read_ && InnerSeekable();
        } catch (const rtl::Exception&) {
            // A key that cannot be read in order is read again, and reported,
            // by the walk itself.
            merge_ = false;
        }
        if (asked == Walk::Merge || asked == Walk::Loop) seek_inner_ = false;
        if (asked == Walk::Loop) merge_ = false;
    }
    inner_reads_ = CarriedInnerReads(hash_first);
    if (hash_first) {
        hash_ = true;
        BuildHash();
    }
    if (keyed_) {
        CountWalk(hash_         ? Walk::Hash
                  : seek_inner_ ? Walk::Search
                  : merge_      ? Walk::Merge
                                : Walk::Loop);
    }
    // A walk by hash from the start reads the inner rows from memory only.
    outer_->First();
    if (!hash_) inner_->First();
    phase_ = Phase::Pairs;
    outer_advance_pending_ = false;
    inner_advance_pending_ = false;
    inner_matched_.clear();
    run_start_.clear();
    run_start_saved_ = false;
    run_start_at_end_ = false;
    run_start_ordinal_ = 0;
    inner_keys_compared_ = 0;
    if (outer_->Eof()) {
        if (join_type_ == TZEBJoinType::FullOuter) {
            phase_ = Phase::UnmatchedInner;
            inner_->First();
            inner_ordinal_ = 0;
        } else {
            phase_ = Phase::Done;
        }
    } else if (hash_) {
        StartHashedRow();
    } else {
        StartOuterRow();
    }
    InternalNext();
}

void TZEBAOJoin::InternalNext() {
    if (hash_) {
        ProduceHashed();
    } else {
        Produce();
    }
}

bool TZEBAOJoin::InternalEof() {
    return phase_ == Phase::Done;
}

void TZEBAOJoin::StartOuterRow() {
    matches_ = 0;
    run_start_fixed_for_row_ = false;
    inner_advance_pending_ = false;
    inner_exhausted_ = false;
    outer_key_null_ = false;
    if (keyed_) {
        ReadKey(outer_key_, outer_is_left_ ? left_keys_ : right_keys_);
        for (const TZEBVariant& value : outer_key_)
            outer_key_null_ = outer_key_null_ || value.IsNull();
        // NULL never equals anything: such an outer row has no partner.
        if (outer_key_null_) {
            inner_exhausted_ = true;
            return;
        }
    }
    RewindInner();
}

void TZEBAOJoin::RewindInner() {
    if (!merge_) {
        inner_->First();
        inner_ordinal_ = 0;
        return;
    }
    if (run_start_at_end_) {
        inner_exhausted_ = true;
    } else if (seek_inner_ && SeekInner()) {
        return;
    } else if (run_start_saved_) {
        if (inner_->HoldsRows()) {
            inner_->GotoHeldPosition(run_start_position_);
        } else {
            inner_->ResultTable().GotoBookmark(run_start_);
        }
        inner_ordinal_ = run_start_ordinal_;
    } else {
        inner_->First();
        inner_ordinal_ = 0;
    }
}

bool TZEBAOJoin::SeekInner() {
    // The first inner row not below the outer key, found through the inner
    // index instead of walking past the rows below it. Without a full outer
    // join no inner ordinal is needed.
    try {
        std::vector<rtl::Variant> values;
        values.reserve(outer_key_.size());
        for (const TZEBVariant& value : outer_key_) values.push_back(value.GetAsVariant());
        inner_->ResultTable().FindNearest(values);
    } catch (const rtl::Exception&) {
        // A table that cannot take the search key (an index field it does
        // not show) is walked from the run start instead, as without search.
        seek_inner_ = false;
        return false;
    }
    ++inner_seeks_;
    // A search reads a path of index pages: a few rows' worth.
    inner_reads_ += 4;
    return true;
}

void TZEBAOJoin::SaveRunStart() {
    // Outer keys only grow: inner rows below this outer key are below every
    // later one and are never visited again.
    run_start_ordinal_ = inner_ordinal_;
    if (inner_->HoldsRows()) {
        run_start_position_ = inner_->HeldPosition();
        run_start_saved_ = true;
    } else {
        run_start_ = inner_->ResultTable().GetBookmark();
        run_start_saved_ = !run_start_.empty();
    }
    run_start_fixed_for_row_ = true;
}

void TZEBAOJoin::MarkInnerMatched() {
    if (join_type_ != TZEBJoinType::FullOuter) return;
    const auto index = static_cast<std::size_t>(inner_ordinal_);
    if (index >= inner_matched_.size()) inner_matched_.resize(index + 1, false);
    inner_matched_[index] = true;
}

bool TZEBAOJoin::InnerMatched(std::int64_t ordinal) const {
    const auto index = static_cast<std::size_t>(ordinal);
    return index < inner_matched_.size() && inner_matched_[index];
}

void TZEBAOJoin::Produce() {
    LeftNull() = false;
    RightNull() = false;
    while (phase_ == Phase::Pairs) {
        if (outer_advance_pending_) {
            outer_advance_pending_ = false;
            outer_->Next();
            if (outer_->Eof()) {
                if (join_type_ == TZEBJoinType::FullOuter) {
                    phase_ = Phase::UnmatchedInner;
                    inner_->First();
                    inner_ordinal_ = 0;
                    inner_advance_pending_ = false;
                } else {
                    phase_ = Phase::Done;
                }
                break;
            }
            if (hash_allowed_ && inner_reads_ > hash_switch_reads_) {
                // The walk has read the inner input more than once over: the
                // rest is answered from memory, each outer row's partners in
                // the same order as before.
                hash_ = true;
                CountWalk(Walk::Hash);
                BuildHash();
                StartHashedRow();
                ProduceHashed();
                return;
            }
            StartOuterRow();
        }
        if (!inner_exhausted_ && inner_advance_pending_) {
            inner_advance_pending_ = false;
            inner_->Next();
            ++inner_ordinal_;
            ++inner_reads_;
        }
        if (!inner_exhausted_ && inner_->Eof()) {
            inner_exhausted_ = true;
            if (merge_ && !run_start_fixed_for_row_) run_start_at_end_ = true;
        }
        if (!inner_exhausted_) {
            inner_advance_pending_ = true;
            if (keyed_) {
                const Standing standing = CompareKeys();
                if (standing == Standing::OuterNull) {
                    inner_exhausted_ = true;
                    continue;
                }
                if (merge_ && standing != Standing::Below && !run_start_fixed_for_row_)
                    SaveRunStart();
                if (merge_ && standing == Standing::Beyond) {
                    inner_exhausted_ = true;
                    continue;
                }
                if (standing != Standing::Equal) continue;
            }
            if (!ConditionHolds()) continue;
            ++matches_;
            MarkInnerMatched();
            return;
        }
        outer_advance_pending_ = true;
        if (matches_ == 0 && join_type_ >= TZEBJoinType::LeftOuter) {
            // The outer row once, with the inner side NULL.
            (outer_is_left_ ? RightNull() : LeftNull()) = true;
            return;
        }
    }
    if (phase_ == Phase::UnmatchedInner) ProduceUnmatchedInner();
}

void TZEBAOJoin::ProduceUnmatchedInner() {
    while (true) {
        if (inner_advance_pending_) {
            inner_advance_pending_ = false;
            inner_->Next();
            ++inner_ordinal_;
        }
        if (inner_->Eof()) {
            phase_ = Phase::Done;
            return;
        }
        inner_advance_pending_ = true;
        if (!InnerMatched(inner_ordinal_)) {
            LeftNull() = true;
            return;
        }
    }
}

// ---- Walk by hash ---------------------------------------------------------------------------

namespace {

// Below this many inner rows a search or merge costs too little to be worth
// a pass that holds the inner rows in memory, unless the outer input has at
// least as many rows.
constexpr std::int32_t kHashMinimumInnerRows = 1024;
// A search per outer row reads about the matching rows only; the hash reads
// every inner row once. Beyond this many inner rows per outer row the walk
// starts with searches, and turns to the hash once it has read as many inner
// rows as the inner input holds.
constexpr std::int64_t kHashInnerRowsPerOuterRow = 8;
// Values held at most (rows times fields read), so that memory stays bounded.
constexpr std::int64_t kHashMaximumValues = 8 * 1024 * 1024;
// Bytes of held values (cells and longer values) a kept join holds on to
// between walks at most: about what 64 K values took as a variant and a
// heap block each.
constexpr std::size_t kHashBytesKeptBetweenWalks = 4 * 1024 * 1024;

}  // namespace

namespace {

// The walk tests ask for, and the walks taken, by walk.
std::atomic<TZEBAOJoin::Walk> walk_asked_for{TZEBAOJoin::Walk::Chosen};
std::array<std::atomic<std::int64_t>, 5> walks_taken{};

}  // namespace

void TZEBAOJoin::AskForWalk(Walk walk) noexcept {
    walk_asked_for.store(walk, std::memory_order_relaxed);
}

TZEBAOJoin::Walk TZEBAOJoin::WalkAskedFor() noexcept {
    return walk_asked_for.load(std::memory_order_relaxed);
}

std::int64_t TZEBAOJoin::WalksTaken(Walk walk) noexcept {
    return walks_taken[static_cast<std::size_t>(walk)].load(std::memory_order_relaxed);
}

void TZEBAOJoin::CountWalk(Walk walk) noexcept {
    walks_taken[static_cast<std::size_t>(walk)].fetch_add(1, std::memory_order_relaxed);
}

void TZEBAOJoin::ResolveKeyKinds() {
    key_as_double_.assign(left_keys_.size(), false);
    for (std::size_t i = 0; i < left_keys_.size(); ++i) {
        const TZEBStorageType left = DataTypeToStorageType(GetFieldDataType(left_keys_[i]));
        const TZEBStorageType right = DataTypeToStorageType(GetFieldDataType(right_keys_[i]));
        key_as_double_[i] = !(detail::IsIntegerType(left) && detail::IsIntegerType(right));
    }
}

namespace {

// A key of this storage type can be held by its value: an integer, or a
// double (which an integer meets as a double).
bool HashableKeyPair(TZEBStorageType left, TZEBStorageType right) {
    const auto number = [](TZEBStorageType t) {
        return detail::IsIntegerType(t) || t == TZEBStorageType::Float;
    };
    if (!number(left) || !number(right)) return false;
    if (detail::IsIntegerType(left) && detail::IsIntegerType(right)) return true;
    return GetCommonStorageType(left, right, true) == TZEBStorageType::Float &&
           GetCommonStorageType(right, left, true) == TZEBStorageType::Float;
}

// The most values (rows times fields) a join holds when it leaves its
// inputs unsorted for the hash: the held rows stay within a few megabytes.
constexpr std::int64_t kPlannedHashMaximumValues = 1024 * 1024;
// Below this many rows the larger table is sorted as before.
constexpr std::int64_t kPlannedHashMinimumOuterRows = 4096;

}  // namespace

bool TZEBAOJoin::PlanHashInsteadOfSorting(bool root) {
    if (hash_planned_) return true;
    // Unsorted inputs give the pairs in the larger input's order, not in key
    // order: only where nothing reads them in order, which rows come first
    // decides nothing (no row limits) and no join above sorts them again.
    if (!root || RowCount() >= 0 || FirstRow() > 0) return false;
    if (!keyed_ || Materialised() || WalkAskedFor() != Walk::Chosen) return false;
    if (join_type_ != TZEBJoinType::Inner && join_type_ != TZEBJoinType::LeftOuter &&
        join_type_ != TZEBJoinType::RightOuter)
        return false;
    // TOP with ORDER BY sorts the left input on this join's order fields.
    if (RowCount() > 0 && HasOrderBy()) return false;
    TZEBAO* left = Left();
    TZEBAO* right = Right();
    if (left == nullptr || right == nullptr || !left->IsTableAccess() || !right->IsTableAccess() ||
        left->IsDistinctSet() || right->IsDistinctSet())
        return false;
    for (std::size_t i = 0; i < left_keys_.size(); ++i) {
        if (!HashableKeyPair(DataTypeToStorageType(GetFieldDataType(left_keys_[i])),
                             DataTypeToStorageType(GetFieldDataType(right_keys_[i]))))
            return false;
    }
    // Inputs that come through indexes on their keys cost no sort: a merge
    // or a search reads each row once as it is.
    const auto sorted_by_index = [](TZEBAO& child) {
        if (child.OrderByFields() == nullptr || child.OrderByFields()->Count() == 0) return false;
        rtl::TStringList fields(*child.OrderByFields());
        rtl::TStringList directions(*child.OrderByDirections());
        rtl::TStringList cases(*child.OrderByCases());
        try {
            return child.ResultTable().FindIndexForFields(fields, directions, cases);
        } catch (const rtl::Exception&) {
            return false;
        }
    };
    const std::int64_t left_rows = std::max(left->GetRecordCount(), 0);
    const std::int64_t right_rows = std::max(right->GetRecordCount(), 0);
    // An inner join holds the smaller table; an outer join its inner side.
    bool swap = false;
    if (join_type_ == TZEBJoinType::Inner) swap = left_rows < right_rows;
    TZEBAO& inner = join_type_ == TZEBJoinType::RightOuter || swap ? *left : *right;
    TZEBAO& outer = &inner == left ? *right : *left;
    const std::int64_t inner_rows = &inner == left ? left_rows : right_rows;
    const std::int64_t outer_rows = &inner == left ? right_rows : left_rows;
    // The plan pays where the outer table is large and would be sorted
    // whole; a small one, or one its index delivers in key order, costs
    // little to sort.
    if (outer_rows < kPlannedHashMinimumOuterRows || sorted_by_index(outer)) return false;
    if (inner_rows * std::max(inner.FieldCount(), 1) > kPlannedHashMaximumValues) return false;
    for (const auto& field : Fields()) {
        if (field->SourceOperator == &inner && IsBlobDataType(field->DataType)) return false;
    }
    left->FreeOrderBy();
    right->FreeOrderBy();
    planned_swap_ = swap;
    return true;
}

bool TZEBAOJoin::HashShapeAllowed() {
    if (join_type_ == TZEBJoinType::FullOuter || join_type_ == TZEBJoinType::Cross) return false;
    for (std::size_t i = 0; i < left_keys_.size(); ++i) {
        if (!HashableKeyPair(DataTypeToStorageType(GetFieldDataType(left_keys_[i])),
                             DataTypeToStorageType(GetFieldDataType(right_keys_[i]))))
            return false;
    }
    for (const auto& field : Fields()) {
        if (field->SourceOperator != inner_) continue;
        if (IsBlobDataType(field->DataType)) return false;
    }
    return true;
}

bool TZEBAOJoin::HashAllowed() {
    if (!HashShapeAllowed()) return false;
    inner_rows_ = std::max(RowCountOf(*inner_), 0);
    if (inner_rows_ < kHashMinimumInnerRows) {
        // An inner input no larger than the outer one is read once for less
        // than a search per outer row costs (a chain of small tables).
        if (inner_rows_ == 0 || inner_rows_ > std::max(RowCountOf(*outer_), 0)) return false;
        hash_switch_reads_ = inner_rows_;
        return true;
    }
    hash_switch_reads_ = inner_rows_;
    return inner_rows_ * std::max(inner_->FieldCount(), 1) <= kHashMaximumValues;
}

bool TZEBAOJoin::HashFirst() {
    // The rows held at the last walk still stand: they cost nothing to read.
    LeafStamp now;
    if (leaf_kept_ && inner_ == leaf_stamp_.inner && LeafStampNow(inner_, now) &&
        now == leaf_stamp_ && SameLeafFilterValues())
        return true;
    const std::int64_t outer_rows = std::max(RowCountOf(*outer_), 0);
    return inner_rows_ <= kHashInnerRowsPerOuterRow * outer_rows;
}

std::int64_t TZEBAOJoin::CarriedInnerReads(bool hash_first) {
    // A kept join filled again and again over the same inner rows (a
    // sub-select filled for each row of the query around it) counts the
    // inner rows its walks read over all those fills: once they pass a pass
    // over the inner input, holding that input by key pays, and the held
    // rows serve the fills after.
    LeafStamp now;
    if (!hash_allowed_ || hash_first || !KeepsSources() || !LeafStampNow(inner_, now)) {
        reads_stamp_ = LeafStamp();
        reads_filter_values_.clear();
        return 0;
    }
    if (now == reads_stamp_ && SameFilterValues(filter_values_now_, reads_filter_values_))
        return inner_reads_;
    reads_stamp_ = now;
    reads_filter_values_ = filter_values_now_;
    return 0;
}

bool TZEBAOJoin::HashKey(const std::vector<std::int32_t>& fields, std::int64_t* key) {
    key_nan_ = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        GetFieldValue(key_value_, fields[i], true);
        if (key_value_.IsNull()) return false;
        if (i < key_as_double_.size() && key_as_double_[i]) {
            // The comparison meets an integer as a double: equal doubles are
            // equal keys, 0.0 and -0.0 among them.
            double value = key_value_.GetAsDouble();
            if (std::isnan(value)) {
                key[i] = kNaNKey;
                key_nan_ = true;
                continue;
            }
            if (value == 0) value = 0.0;
            key[i] = std::bit_cast<std::int64_t>(value);
        } else {
            key[i] = key_value_.GetAsLargeInt();
        }
    }
    return true;
}

bool TZEBAOJoin::ProbeKey(const std::vector<std::int32_t>& fields, std::int64_t* key) {
    if (probe_places_.size() != fields.size()) probe_places_.assign(fields.size(), KeyPlace{});
    for (std::size_t i = 0; i < fields.size(); ++i) {
        TZEBDataSet* dataset = nullptr;
        std::int32_t source_no = 0;
        bool physical = true;
        if (!FindDataSetSource(fields[i], dataset, source_no, physical))
            return HashKey(fields, key);
        KeyPlace& place = probe_places_[i];
        const TZEBCursor* cursor = dataset->Cursor();
        if (place.DataSet != dataset || place.Cursor != cursor || place.SourceNo != source_no ||
            place.Physical != physical) {
            place = KeyPlace{dataset, cursor, source_no, physical};
            const TZEBFieldDefs* list = cursor == nullptr ? nullptr
                                        : physical        ? cursor->FieldDefs.get()
                                                          : cursor->VisibleFieldDefs.get();
            if (list != nullptr && source_no >= 0 && source_no < list->GetCount()) {
                const std::int32_t from =
                    physical ? source_no : list->GetFieldDef(source_no).FieldNo;
                if (from >= 0 && from < cursor->FieldDefs->GetCount()) {
                    const TZEBFieldDef& def = cursor->FieldDefs->GetFieldDef(from);
                    const bool number =
                        (detail::IsIntegerType(def.StorageType) &&
                         def.BufferSize == detail::IntegerWidth(def.StorageType)) ||
                        (def.StorageType == TZEBStorageType::Float && def.BufferSize == 8);
                    if (number) {
                        place.Field = from;
                        place.Offset = def.BufferOffset;
                        place.Type = def.StorageType;
                    }
                }
            }
        }
        const std::byte* record = dataset->ActiveRecord();
        if (place.Field < 0 || record == nullptr) return HashKey(fields, key);
        // A NULL key finds no partner.
        if (GetBufferBit(place.Field, record)) return false;
        const std::byte* at = record + place.Offset;
        if (place.Type != TZEBStorageType::Float) {
            // An integer met by a double is that double (0 is +0.0).
            const std::int64_t value = detail::IntegerAt(at, place.Type);
            key[i] =
                key_as_double_[i] ? std::bit_cast<std::int64_t>(static_cast<double>(value)) : value;
            continue;
        }
        if (!key_as_double_[i]) return HashKey(fields, key);
        double value = LoadF64(at);
        if (std::isnan(value)) return HashKey(fields, key);
        if (value == 0) value = 0.0;
        key[i] = std::bit_cast<std::int64_t>(value);
    }
    return true;
}

bool TZEBAOJoin::HeldKeyMatches(std::size_t row) const noexcept {
    const std::int64_t* held = held_keys_.data() + row * key_count_;
    if (!held_nan_ && !probe_nan_) return std::equal(probe_key_.begin(), probe_key_.end(), held);
    for (std::size_t i = 0; i < key_count_; ++i) {
        if (key_as_double_[i] && (held[i] == kNaNKey || probe_key_[i] == kNaNKey)) continue;
        if (held[i] != probe_key_[i]) return false;
    }
    return true;
}

namespace {

// Spreads the key's bits over the slot number, so that keys in steps of a
// power of two do not crowd into a few slots.
std::uint64_t MixKey(const std::int64_t* key, std::size_t count) noexcept {
    // The high bits are folded down before each multiplication: the keys of
    // doubles holding whole numbers differ in their high bits only.
    std::uint64_t hash = 0x9E3779B97F4A7C15ULL;
    for (std::size_t i = 0; i < count; ++i) {
        hash ^= static_cast<std::uint64_t>(key[i]);
        hash ^= hash >> 33;
        hash *= 0xBF58476D1CE4E5B9ULL;
        hash ^= hash >> 29;
        hash *= 0x94D049BB133111EBULL;
        hash ^= hash >> 32;
    }
    return hash;
}

}  // namespace

std::int32_t TZEBAOJoin::ChainOf(const std::int64_t* key) const noexcept {
    if (slot_heads_.empty()) return -1;
    const std::size_t slot = MixKey(key, key_count_) & (slot_heads_.size() - 1);
    return slot_heads_[slot];
}

void TZEBAOJoin::BuildHash() {
    SetHoldsValues(true);
    // The inner fields the join reads: those it shows, sorts by and joins on,
    // and those its computed fields, condition and filter read (a hidden
    // field too: an expression over it reads it from the held row).
    const std::vector<std::int32_t>& inner_keys = outer_is_left_ ? right_keys_ : left_keys_;
    const std::vector<bool> read = FieldsReadByWalk();
    std::vector<std::int32_t>& wanted = wanted_;
    wanted.clear();
    for (std::int32_t i = 0; i < FieldCount(); ++i) {
        const TZEBFieldLink& link = Field(i);
        if (link.SourceOperator != inner_ || link.Computed) continue;
        if (read[static_cast<std::size_t>(i)]) wanted.push_back(link.SourceFieldNo);
    }
    // Each read field gets its cell in the row; the others read as NULL.
    const auto inner_fields = static_cast<std::size_t>(std::max(inner_->FieldCount(), 0));
    held_slot_.assign(inner_fields, -1);
    for (std::size_t i = 0; i < wanted.size(); ++i)
        held_slot_[static_cast<std::size_t>(wanted[i])] = static_cast<std::int32_t>(i);
    if (held_view_.size() < inner_fields) held_view_.resize(inner_fields);
    const std::size_t width = wanted.size();
    if (width != held_width_) {
        // Another shape of row (the children were exchanged): nothing of the
        // last walk's rows fits.
        held_width_ = width;
        leaf_kept_ = false;
    }
    key_count_ = inner_keys.size();
    probe_key_.resize(key_count_);
    LeafStamp before;
    const bool stamped = LeafStampNow(inner_, before);
    if (stamped && leaf_kept_ && before == leaf_stamp_ && SameLeafFilterValues() &&
        wanted == leaf_wanted_ && inner_keys == leaf_keys_)
        return;
    std::vector<TZEBVariant> filter_values;
    if (stamped) filter_values.swap(filter_values_now_);
    leaf_kept_ = false;
    held_count_ = 0;
    held_nan_ = false;
    held_cells_.clear();
    held_bytes_.clear();
    held_keys_.clear();
    // Room for every inner row at once (rows of a NULL key are left out):
    // grown row by row, the blocks would be copied over and over and their
    // fresh pages touched twice.
    const std::int64_t expected = std::min<std::int64_t>(
        inner_rows_,
        kHashMaximumValues / static_cast<std::int64_t>(std::max<std::size_t>(width, 1)));
    held_cells_.reserve(static_cast<std::size_t>(expected) * width);
    held_keys_.reserve(static_cast<std::size_t>(expected) * key_count_);
    for (inner_->First(); !inner_->Eof(); inner_->Next()) {
        // NULL keys find no partner; a full outer join never hashes.
        if (!HashKey(inner_keys, probe_key_.data())) continue;
        held_nan_ = held_nan_ || key_nan_;
        for (const std::int32_t number : wanted) {
            // A NULL comes in its own field's type (GetFieldValue), though
            // the one value is read field after field.
            inner_->GetFieldValue(read_value_, number, true);
            HeldCell& cell = held_cells_.emplace_back();
            cell.Type = read_value_.StorageType();
            cell.NullFlag = read_value_.NullFlag();
            const std::int32_t size = read_value_.Size();
            // What a copy of the value would keep: its bytes, or no buffer.
            if (read_value_.Data() == nullptr || size <= 0) continue;
            cell.HasData = true;
            cell.Size = size;
            const auto bytes = static_cast<std::size_t>(size);
            if (bytes <= sizeof cell.Bytes) {
                std::memcpy(cell.Bytes, read_value_.Data(), bytes);
            } else {
                const std::uint64_t offset = held_bytes_.size();
                held_bytes_.resize(held_bytes_.size() + bytes);
                std::memcpy(held_bytes_.data() + offset, read_value_.Data(), bytes);
                std::memcpy(cell.Bytes, &offset, sizeof offset);
            }
        }
        held_keys_.insert(held_keys_.end(), probe_key_.begin(), probe_key_.end());
        ++held_count_;
    }
    // Half the slots at most are taken: chains stay short.
    std::size_t slots = 16;
    while (slots < 2 * held_count_) slots *= 2;
    slot_heads_.assign(slots, -1);
    next_in_chain_.resize(held_count_);
    // From the last row to the first, each put before the chain's head: every
    // chain reads in the inner input's order.
    for (std::size_t row = held_count_; row-- > 0;) {
        const std::size_t slot = MixKey(&held_keys_[row * key_count_], key_count_) & (slots - 1);
        next_in_chain_[row] = slot_heads_[slot];
        slot_heads_[slot] = static_cast<std::int32_t>(row);
    }
    // Kept only when nothing moved while the rows were read.
    const std::int32_t rows = stamped ? inner_->GetRecordCount() : 0;
    LeafStamp after;
    if (stamped && LeafStampNow(inner_, after) && after == before) {
        leaf_filter_values_.swap(filter_values);
        leaf_kept_ = SameLeafFilterValues();
        leaf_rows_ = rows;
        leaf_stamp_ = before;
        leaf_wanted_ = wanted;
        leaf_keys_ = inner_keys;
    }
}

bool TZEBAOJoin::LeafFilterValues(TZEBExprNode& node, const TZEBCursor& cursor,
                                  std::vector<TZEBVariant>& values) {
    if (!IsPlainValueKind(node.Kind())) return false;
    // A text converted to or from another type follows the format settings.
    try {
        if (node.Kind() != TZEBExprNodeKind::Comparison &&
            node.Kind() != TZEBExprNodeKind::Boolean && IsStringDataType(node.GetDataType()))
            return false;
    } catch (const rtl::Exception&) {
        return false;
    }
    if (node.IsConstNode() && static_cast<TZEBExprNodeConst&>(node).ParamIndex >= 0)
        values.push_back(node.Value);
    if (node.IsFieldNode()) {
        // A field of another row (the enclosing query's) moves between fills
        // without the leaf: its value now counts as a parameter's.
        const auto& field = static_cast<const TZEBExprNodeField&>(node);
        if (field.IsOuterReference || field.Operator != nullptr || field.Cursor != &cursor) {
            try {
                values.emplace_back().Assign(node.GetValue(), true);
            } catch (const rtl::Exception&) {
                return false;
            }
        }
    }
    for (const auto& operand : node.Operands)
        if (operand == nullptr || !LeafFilterValues(*operand, cursor, values)) return false;
    return true;
}

bool TZEBAOJoin::SameLeafFilterValues() const {
    return SameFilterValues(filter_values_now_, leaf_filter_values_);
}

bool TZEBAOJoin::SameFilterValues(const std::vector<TZEBVariant>& values_now,
                                  const std::vector<TZEBVariant>& values_then) {
    if (values_now.size() != values_then.size()) return false;
    for (std::size_t i = 0; i < values_now.size(); ++i) {
        const TZEBVariant& now = values_now[i];
        const TZEBVariant& then = values_then[i];
        if (now.StorageType() != then.StorageType() || now.IsNull() != then.IsNull()) return false;
        if (now.IsNull()) continue;
        // Values the filter takes as equal may still judge a record
        // otherwise: NaN compares equal to every number (x >= NaN holds for
        // all, x >= 25 not), -0.0 to 0.0 (1 / x). Only the same bytes count.
        const std::int32_t size = now.Size();
        if (size <= 0 || size != then.Size() || now.Data() == nullptr || then.Data() == nullptr ||
            std::memcmp(now.Data(), then.Data(), static_cast<std::size_t>(size)) != 0)
            return false;
    }
    return true;
}

std::int32_t TZEBAOJoin::RowCountOf(TZEBAO& child) {
    LeafStamp now;
    if (leaf_kept_ && &child == leaf_stamp_.inner && LeafStampNow(&child, now) &&
        now == leaf_stamp_ && SameLeafFilterValues())
        return leaf_rows_;
    return child.GetRecordCount();
}

bool TZEBAOJoin::LeafStampNow(const TZEBAO* leaf, LeafStamp& stamp) const {
    if (!KeepsSources() || leaf == nullptr || !leaf->IsTableAccess()) return false;
    const TZEBTable& table = leaf->ResultTable();
    const TZEBCursor* cursor = table.Cursor();
    // A filter (the statement's, the component's or a handler) may judge the
    // same records otherwise at the next run; calculated fields may read
    // anything.
    if (cursor == nullptr || !table.Active() || table.OnFilterRecord() || table.OnCalcFields ||
        table.CalcFieldsSize() != 0)
        return false;
    // The statement's own filter of numbers, dates and parameters judges
    // the same records alike while its parameter values stay.
    const bool filtered = cursor->IsFilterActive();
    filter_values_now_.clear();
    if (filtered && (cursor->FilterExpression != nullptr || cursor->OnFilterRecord ||
                     cursor->SQLFilter == nullptr || cursor->SQLFilter != leaf->OwnFilter() ||
                     cursor->SQLFilter->Root == nullptr ||
                     !LeafFilterValues(*cursor->SQLFilter->Root, *cursor, filter_values_now_)))
        return false;
    stamp.inner = leaf;
    stamp.cursor = cursor;
    stamp.session = cursor->Session;
    // Without a range or DISTINCT every record shows: the subset's count
    // (which a statement moves at each run by setting its filter again, if
    // only to none) says nothing more.
    // New values of the same filter count apart, in the filter's values.
    stamp.subset = filtered                   ? cursor->SubsetShapeGeneration
                   : cursor->IsSubsetActive() ? cursor->SubsetGeneration
                                              : 0;
    stamp.index = cursor->IndexID;
    return cursor->RecordSetStamp(stamp.records, stamp.shared);
}

const TZEBAOJoin::HeldCell* TZEBAOJoin::HeldCellOf(std::int32_t field_no) const {
    const auto number = static_cast<std::size_t>(field_no);
    const std::int32_t slot = number < held_slot_.size() ? held_slot_[number] : -1;
    if (slot < 0) return nullptr;
    return &held_cells_[static_cast<std::size_t>(held_row_) * held_width_ +
                        static_cast<std::size_t>(slot)];
}

const unsigned char* TZEBAOJoin::HeldCellBytes(const HeldCell& cell) const {
    if (static_cast<std::size_t>(cell.Size) <= sizeof cell.Bytes) return cell.Bytes;
    std::uint64_t offset = 0;
    std::memcpy(&offset, cell.Bytes, sizeof offset);
    return held_bytes_.data() + offset;
}

const TZEBVariant* TZEBAOJoin::HeldValue(const TZEBAO* child, std::int32_t field_no) const {
    if (held_row_ < 0 || child != inner_) return nullptr;
    const HeldCell* cell = HeldCellOf(field_no);
    if (cell == nullptr) return &not_held_;
    TZEBVariant& view = held_view_[static_cast<std::size_t>(field_no)];
    if (!cell->HasData) {
        view.Borrow(nullptr, 0, cell->Type, cell->NullFlag);
    } else {
        view.Borrow(HeldCellBytes(*cell), cell->Size, cell->Type, cell->NullFlag);
    }
    return &view;
}

int TZEBAOJoin::CopyHeldValue(const TZEBAO* child, std::int32_t field_no, TZEBStorageType type,
                              std::int32_t size, std::byte* target, bool& null) const {
    if (held_row_ < 0 || child != inner_) return -1;
    const HeldCell* cell = HeldCellOf(field_no);
    if (cell == nullptr || type == TZEBStorageType::None) return 0;
    // As HeldValue's view reads: NULL by its flag or without bytes.
    if (cell->NullFlag != 0 || !cell->HasData) {
        null = true;
        return 1;
    }
    if (cell->Type != type || cell->Size != size || IsStringStorageType(type) ||
        IsBlobStorageType(type))
        return 0;
    CopyValueBytes(target, HeldCellBytes(*cell), static_cast<std::size_t>(size));
    null = false;
    return 1;
}

void TZEBAOJoin::StartHashedRow() {
    matches_ = 0;
    chain_row_ = -1;
    probe_nan_ = false;
    probe_key_.resize(key_count_);
    key_nan_ = false;
    if (!ProbeKey(outer_is_left_ ? left_keys_ : right_keys_, probe_key_.data())) return;
    probe_nan_ = key_nan_;
    // A NaN equals every number: every held row is looked at, in order.
    if (probe_nan_ || held_nan_) {
        chain_row_ = held_count_ > 0 ? 0 : -1;
        return;
    }
    chain_row_ = ChainOf(probe_key_.data());
}

void TZEBAOJoin::ProduceHashed() {
    LeftNull() = false;
    RightNull() = false;
    held_row_ = -1;
    while (phase_ == Phase::Pairs) {
        if (outer_advance_pending_) {
            outer_advance_pending_ = false;
            outer_->Next();
            if (outer_->Eof()) {
                phase_ = Phase::Done;
                break;
            }
            StartHashedRow();
        }
        while (chain_row_ >= 0) {
            const auto row = static_cast<std::size_t>(chain_row_);
            if (probe_nan_ || held_nan_) {
                chain_row_ = row + 1 < held_count_ ? static_cast<std::int32_t>(row + 1) : -1;
            } else {
                chain_row_ = next_in_chain_[row];
            }
            if (!HeldKeyMatches(row)) continue;
            held_row_ = static_cast<std::int64_t>(row);
            if (!ConditionHolds()) continue;
            ++matches_;
            return;
        }
        held_row_ = -1;
        outer_advance_pending_ = true;
        if (matches_ == 0 && join_type_ >= TZEBJoinType::LeftOuter) {
            // The outer row once, with the inner side NULL.
            (outer_is_left_ ? RightNull() : LeftNull()) = true;
            return;
        }
    }
    if (phase_ == Phase::Done) {
        chain_row_ = -1;
        // A kept join fills the same buffers again at its next walk; any
        // other join, or one that held many rows, lets them go now.
        const std::size_t held_bytes =
            held_cells_.capacity() * sizeof(HeldCell) + held_bytes_.capacity();
        if (!KeepsSources() || held_bytes > kHashBytesKeptBetweenWalks) {
            held_count_ = 0;
            leaf_kept_ = false;
            std::vector<HeldCell>().swap(held_cells_);
            std::vector<unsigned char>().swap(held_bytes_);
            std::vector<std::int64_t>().swap(held_keys_);
            std::vector<std::int32_t>().swap(slot_heads_);
            std::vector<std::int32_t>().swap(next_in_chain_);
            held_width_ = 0;
        }
    }
}

}  // namespace zeb
