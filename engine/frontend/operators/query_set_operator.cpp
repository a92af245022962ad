/*
 * Combines two child operators' result tables as UNION, INTERSECT or EXCEPT, each in an ALL or a
 * distinct form. The constructor opens both children, pairs their visible columns and builds
 * output field links that point at one child's table. For every form except UNION ALL, it also
 * orders both children by the paired stored columns. Reading then runs as a merge: InternalFirst
 * rewinds the children, InternalNext advances them according to the form, and SetSide repoints the
 * output links at whichever child holds the current row. CompareRows decides each merge step by
 * comparing the paired columns in order.
 */
#include "engine/frontend/operators/query_set_operator.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/cursor.h"
#include "engine/core/data_types.h"
#include "engine/core/field_defs.h"
#include "engine/core/frontend_error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/table.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text_case.h"

namespace zeb {

namespace {

// The fields a child's result table shows, as the set operator numbers them.
const TZEBFieldDefs& VisibleDefs(TZEBAO& child) {
    // A child with no cursor, or with no visible field definitions, cannot be paired, so the whole
    // operator fails here.
    TZEBCursor* cursor = child.ResultTable().Cursor();
    if (cursor == nullptr || !cursor->VisibleFieldDefs)
        throw EZEBException(frontend_error::kOperatorResultMissing);
    return *cursor->VisibleFieldDefs;
}

// The name a child's result table stores its visible field under: a
// projection may show a stored column under another column's name ("a AS
// v" beside a stored v), and the child is sorted by what it stores.
std::string StoredName(TZEBAO& child, std::int32_t visible) {
    TZEBCursor* cursor = child.ResultTable().Cursor();
    const TZEBFieldDef& def = cursor->VisibleFieldDefs->GetFieldDef(visible);
    // FieldNo indexes the stored definitions; when there are none, or the number falls outside
    // them, the visible name is used instead.
    if (cursor->FieldDefs && def.FieldNo >= 0 && def.FieldNo < cursor->FieldDefs->GetCount())
        return cursor->FieldDefs->GetFieldDef(def.FieldNo).Name();
    return def.Name();
}

// Matches names without regard to case and returns the first matching visible index, or -1 when
// nothing matches.
std::int32_t FindVisible(const TZEBFieldDefs& defs, std::string_view name) {
    for (std::int32_t i = 0; i < defs.GetCount(); ++i)
        if (rtl::SameText(defs.GetFieldDef(i).Name(), name)) return i;
    return -1;
}

// Builds the semicolon-separated list that the order and distinct calls take, e.g. {"a","b"} gives
// "a;b", and an empty list gives an empty string.
std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += ';';
        text += name;
    }
    return text;
}

}  // namespace

// The order of steps matters: the children must be open before MakePairs reads their visible
// definitions, and the pairs must exist before the output fields and sort lists are built from
// them.
TZEBAOUnion::TZEBAOUnion(std::unique_ptr<TZEBAO> left, std::unique_ptr<TZEBAO> right,
                         std::int32_t kind, TZEBCursor* outer_cursor, TZEBAO* outer_operator,
                         bool corresponding, bool distinct, const TZEBFields* by_fields)
    : TZEBAO(std::move(left), std::move(right), {}, {}), kind_(kind), distinct_form_(distinct) {
    SetMaterialised(false);
    Left()->OpenResult(false, outer_cursor, outer_operator);
    Right()->OpenResult(false, outer_cursor, outer_operator);
    MakePairs(corresponding, by_fields);
    MakeOutputFields();
    if (kind_ != kUnion || distinct_form_) {
        // Both inputs are read in the same order, so that equal rows meet.
        Left()->SetOrderBy(JoinNames(left_sort_names_), "", "");
        Right()->SetOrderBy(JoinNames(right_sort_names_), "", "");
    }
    // Distinctness is declared over the output names, which are the left names.
    if (distinct_form_) SetDistinct(JoinNames(left_names_));
}

void TZEBAOUnion::MakePairs(bool corresponding, const TZEBFields* by_fields) {
    const TZEBFieldDefs& left_defs = VisibleDefs(*Left());
    const TZEBFieldDefs& right_defs = VisibleDefs(*Right());
    std::vector<std::int32_t> left_candidates;
    std::vector<std::int32_t> right_candidates;
    // Without a field list, columns pair either by name (CORRESPONDING) or by position. A left
    // column with no partner, such as the fourth of four left columns against three right ones, is
    // skipped.
    if (by_fields == nullptr) {
        for (std::int32_t i = 0; i < left_defs.GetCount(); ++i) {
            std::int32_t partner = -1;
            if (corresponding) {
                partner = FindVisible(right_defs, left_defs.GetFieldDef(i).Name());
            } else if (i < right_defs.GetCount()) {
                partner = i;
            }
            if (partner < 0) continue;
            left_candidates.push_back(i);
            right_candidates.push_back(partner);
        }
    } else {
        if (by_fields->empty()) {
            throw EZEBException(frontend_error::kUnionFirstFieldListEmpty,
                                {static_cast<std::int32_t>(by_fields->size())});
        }
        // Each BY field must be visible in both children; a name missing on either side is dropped
        // without an error.
        for (const TZEBSelectListItem& item : *by_fields) {
            const std::int32_t left_no = FindVisible(left_defs, item.FieldName);
            const std::int32_t right_no = FindVisible(right_defs, item.FieldName);
            if (left_no < 0 || right_no < 0) continue;
            left_candidates.push_back(left_no);
            right_candidates.push_back(right_no);
        }
    }
    // Only the ALL forms of INTERSECT and EXCEPT keep columns of a type that
    // is no CAST target.
    const bool keep_all = kind_ != kUnion && !distinct_form_;
    // Each of the six per-pair vectors gains one entry per kept pair, so they stay aligned by
    // index.
    for (std::size_t i = 0; i < left_candidates.size(); ++i) {
        const TZEBFieldDef& left_def = left_defs.GetFieldDef(left_candidates[i]);
        const TZEBFieldDef& right_def = right_defs.GetFieldDef(right_candidates[i]);
        if (!keep_all &&
            (!IsCastableDataType(left_def.DataType) || !IsCastableDataType(right_def.DataType)))
            continue;
        left_fields_.push_back(left_candidates[i]);
        right_fields_.push_back(right_candidates[i]);
        left_names_.push_back(left_def.Name());
        right_names_.push_back(right_def.Name());
        left_sort_names_.push_back(StoredName(*Left(), left_candidates[i]));
        right_sort_names_.push_back(StoredName(*Right(), right_candidates[i]));
    }
    // The count passed here is zero; this is reached when no column paired or when the type filter
    // dropped every pair.
    if (left_fields_.empty()) {
        throw EZEBException(frontend_error::kUnionSecondFieldListEmpty,
                            {static_cast<std::int32_t>(left_fields_.size())});
    }
    if (left_fields_.size() != right_fields_.size()) {
        throw EZEBException(frontend_error::kUnionFieldListsDiffer,
                            {static_cast<std::int32_t>(left_fields_.size()),
                             static_cast<std::int32_t>(right_fields_.size())});
    }
}

void TZEBAOUnion::MakeOutputFields() {
    const TZEBFieldDefs& left_defs = VisibleDefs(*Left());
    const TZEBFieldDefs& right_defs = VisibleDefs(*Right());
    for (std::size_t i = 0; i < left_fields_.size(); ++i) {
        const TZEBFieldDef& left_def = left_defs.GetFieldDef(left_fields_[i]);
        const TZEBFieldDef& right_def = right_defs.GetFieldDef(right_fields_[i]);
        TZEBFieldLink& link = AddField();
        link.Name = left_def.Name();
        link.DisplayName = left_def.Name();
        link.DataType = left_def.DataType;
        // Name, type and blob settings come from the left column; only the size is widened to fit
        // both sides, e.g. sizes 10 and 20 give 20.
        link.Size = std::max(left_def.Size, right_def.Size);
        link.BlobCompressionAlgorithm = left_def.BlobCompressionAlgorithm;
        link.BlobCompressionMode = left_def.BlobCompressionMode;
        link.BlobBlockSize = left_def.BlobBlockSize;
        // The links start on the left child; SetSide moves them when the current row comes from
        // the right.
        link.SourceDataSet = &Left()->ResultTable();
        link.SourceFieldNo = left_fields_[i];
    }
    side_ = Side::Left;
}

void TZEBAOUnion::OpenResult(bool open, TZEBCursor* outer_cursor, TZEBAO* outer_operator) {
    // Materialising below reads the children by visible field number when
    // this is the root.
    opened_as_root_ = open;
    TZEBAO::OpenResult(open, outer_cursor, outer_operator);
}

void TZEBAOUnion::OpenChildren(TZEBCursor* outer_cursor, TZEBAO* outer_operator) {
    // UNION ALL reads each child in its own order, the left one first.
    if (kind_ == kUnion && !distinct_form_) return;
    for (TZEBAO* child : {Left(), Right()}) {
        // An order the child brought along would break the merge.
        child->ResultTable().SetIndexName("");
        // Table-access children are reopened so the cleared index takes effect; other children
        // reapply their ordering.
        if (child->IsTableAccess()) {
            child->OpenResult(false, outer_cursor, outer_operator);
        } else {
            child->ApplyOrderBy(false);
        }
    }
}

bool TZEBAOUnion::AdoptsLeftResult() {
    // Only UNION ALL can take over the left child's rows as its own result, because it never
    // interleaves left and right rows. Once it does, LeftEnded treats the left child as used up.
    left_adopted_ = kind_ == kUnion && !distinct_form_ && TakeLeftResult();
    return left_adopted_;
}

void TZEBAOUnion::SetSide(Side side) {
    side_ = side;
    // After materialising the fields read this operator's own result table.
    if (Materialised()) return;
    // Binds output field i to the paired column on the chosen child, so reading the output reads
    // that child's current row.
    TZEBTable& table = side == Side::Left ? Left()->ResultTable() : Right()->ResultTable();
    const std::vector<std::int32_t>& numbers = side == Side::Left ? left_fields_ : right_fields_;
    std::vector<std::unique_ptr<TZEBFieldLink>>& fields = Fields();
    for (std::size_t i = 0; i < fields.size() && i < numbers.size(); ++i) {
        fields[i]->SourceDataSet = &table;
        fields[i]->SourceFieldNo = numbers[i];
    }
}

bool TZEBAOUnion::LeftEnded() const {
    return left_adopted_ || Left()->Eof();
}

bool TZEBAOUnion::RightEnded() const {
    return Right()->Eof();
}

TZEBCompareResult TZEBAOUnion::CompareRows() {
    TZEBTable& left = Left()->ResultTable();
    TZEBTable& right = Right()->ResultTable();
    // Stops at the first unequal pair, so the first pair is the most significant key, which
    // matches the sort order set in the constructor.
    for (std::size_t i = 0; i < left_fields_.size(); ++i) {
        TZEBCompareResult result = TZEBCompareResult::Equal;
        // A failed read or comparison is reported with both column names and the underlying
        // message.
        try {
            left.ReadFieldValue(left_value_, left_fields_[i], false);
            right.ReadFieldValue(right_value_, right_fields_[i], false);
            result = left_value_.Compare(right_value_);
        } catch (const rtl::Exception& error) {
            throw EZEBException(frontend_error::kUnionRowsNotCompared,
                                {left_names_[i], right_names_[i], error.Message()});
        }
        if (result != TZEBCompareResult::Equal) return result;
    }
    return TZEBCompareResult::Equal;
}

void TZEBAOUnion::InternalFirst() {
    // An adopted left child is not rewound, since its rows were already taken.
    if (!left_adopted_) Left()->First();
    Right()->First();
    end_ = false;
    right_used_ = false;
    SetSide(left_adopted_ ? Side::Right : Side::Left);
    // Adopted, the left rows are in the result already: the right ones follow.
    if (left_adopted_ || (kind_ == kUnion && !LeftEnded())) {
        first_call_ = false;
        return;
    }
    // For the other forms the first qualifying row still has to be found; first_call_ tells the
    // step functions not to move past the rows that First just reached.
    first_call_ = true;
    InternalNext();
}

void TZEBAOUnion::InternalNext() {
    if (end_) return;
    switch (kind_) {
        case kUnion:
            if (distinct_form_) {
                NextUnionDistinct();
            } else {
                NextUnionAll();
            }
            break;
        case kIntersect:
            NextIntersect();
            break;
        case kExcept:
            NextExcept();
            break;
        // Any kind other than the three set kinds is rejected.
        default:
            throw EZEBException(frontend_error::kUnionTypeInvalid, {kind_});
    }
    first_call_ = false;
}

void TZEBAOUnion::NextUnionAll() {
    // Rows come from the left until it ends, then from the right; the switch happens only while
    // the right still has rows.
    if (side_ == Side::Left) {
        Left()->Next();
        if (LeftEnded() && !RightEnded()) SetSide(Side::Right);
    } else {
        Right()->Next();
    }
}

void TZEBAOUnion::NextUnionDistinct() {
    // Advances only the child that supplied the current row; the other keeps its unread row for
    // the next comparison.
    if (side_ == Side::Right) {
        Right()->Next();
    } else if (!LeftEnded()) {
        Left()->Next();
    }
    // Once one child is exhausted, the remaining rows come straight from the other.
    if (LeftEnded() || RightEnded()) {
        SetSide(LeftEnded() ? Side::Right : Side::Left);
        return;
    }
    TZEBCompareResult result = CompareRows();
    // Right rows equal to the left row are dropped.
    while (result == TZEBCompareResult::Equal) {
        Right()->Next();
        if (RightEnded()) break;
        result = CompareRows();
    }
    // The smaller row is served next, and the left is chosen once the right has ended. For
    // example, left 2 against right 3 selects the left, and left 4 against right 3 selects the
    // right.
    SetSide(RightEnded() || result == TZEBCompareResult::Less ? Side::Left : Side::Right);
}

void TZEBAOUnion::NextIntersect() {
    // On the first call the children sit on their first rows, which must be compared rather than
    // skipped.
    if (!first_call_) {
        Left()->Next();
        // INTERSECT ALL pairs each right row with one left row only.
        if (right_used_) Right()->Next();
    }
    right_used_ = false;
    while (true) {
        if (LeftEnded() || RightEnded()) {
            end_ = true;
            return;
        }
        const TZEBCompareResult result = CompareRows();
        // A match leaves the output on the left child's row. In the distinct form the right row
        // stays put, so a repeated left value meets it again.
        if (result == TZEBCompareResult::Equal) {
            right_used_ = !distinct_form_;
            return;
        }
        // Both inputs are sorted, so the smaller side is advanced to catch up. For INTERSECT ALL
        // with left 1,1,2 and right 1,2: the 1s match; on the next call both sides move, 1 is less
        // than 2, the left moves to 2, and 2 matches.
        if (result == TZEBCompareResult::Less) {
            Left()->Next();
        } else {
            Right()->Next();
        }
    }
}

// Returning with end_ false leaves the current left row as the output row. For EXCEPT ALL with
// left 1,1,2 and right 1, the first 1 is cancelled and the right ends, so 1 and 2 are returned;
// the distinct form drops both 1s and returns only 2.
void TZEBAOUnion::NextExcept() {
    if (!first_call_) Left()->Next();
    while (!LeftEnded()) {
        // Once the right is exhausted, every remaining left row is kept.
        if (RightEnded()) return;
        const TZEBCompareResult result = CompareRows();
        if (result == TZEBCompareResult::Equal) {
            Left()->Next();
            // EXCEPT ALL takes away one left copy per right copy.
            if (!distinct_form_) Right()->Next();
        } else if (result == TZEBCompareResult::Less) {
            return;
        } else {
            Right()->Next();
            if (RightEnded()) return;
        }
    }
    // end_ is set only when the left runs out.
    end_ = true;
}

// Once end_ is set, every form reports the end. Otherwise UNION ends when both children have
// ended, while INTERSECT and EXCEPT end as soon as the left has.
bool TZEBAOUnion::InternalEof() {
    if (end_) return true;
    switch (kind_) {
        case kUnion:
            return LeftEnded() && RightEnded();
        case kIntersect:
        case kExcept:
            return LeftEnded();
        default:
            return false;
    }
}

}  // namespace zeb
