#include "engine/frontend/operators/query_table_expr_operator.h"

#include <utility>

#include "engine/core/data_types.h"
#include "engine/core/frontend_error_codes.h"
#include "engine/core/sql/expression.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/table.h"

namespace zeb {

TZEBAOPassThrough::TZEBAOPassThrough(std::unique_ptr<TZEBAO> child)
    : TZEBAO(std::move(child), nullptr, {}, {}) {
    TZEBAO& source = *Left();
    if (source.FieldListBuilt()) {
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(source.Projection().size()); ++i) {
            const std::int32_t field_no = source.GetProjectedFieldNo(i);
            if (!source.Field(field_no).Hidden) AddChildField(source, field_no);
        }
        if (source.Projection().empty()) {
            for (std::int32_t i = 0; i < source.FieldCount(); ++i)
                if (!source.Field(i).Hidden) AddChildField(source, i);
        }
    } else {
        for (std::int32_t i = 0; i < source.FieldCount(); ++i) AddChildField(source, i);
    }
    // Two columns shown alike (x.ID and y.ID of a join) would give the
    // result table one field name twice.
    MakeFieldNamesDistinct();
}

void TZEBAOTableExpr::SetRowLimits(std::int64_t first_row, std::int64_t row_count) {
    TZEBAO::SetRowLimits(first_row, row_count);
    if (RowCount() >= 0) Left()->SetRowLimits(first_row, row_count);
}

void TZEBAOTableExpr::OpenResult(bool open, TZEBCursor* outer_cursor, TZEBAO* outer_operator) {
    TZEBAO& child = *Left();
    if (child.IsTableAccess() && child.HasOrderBy()) {
        if (child.ResultTable().Cursor() == nullptr)
            throw EZEBException(frontend_error::kTableExpressionWithoutResult);
        TZEBTable& table = child.ResultTable();
        rtl::TStringList fields_list(*child.OrderByFields());
        rtl::TStringList directions(*child.OrderByDirections());
        rtl::TStringList cases(*child.OrderByCases());
        std::string fields, descending, case_insensitive;
        if (fields_list.Count() > 0 && table.IndexName().empty() &&
            table.IndexFieldNames().empty() &&
            !table.FindIndexForFields(fields_list, directions, cases)) {
            child.FormatOrderByLists(fields, descending, case_insensitive);
            child.FreeOrderBy();
        }
        if (!fields.empty()) {
            SetOrderBy(fields, descending, case_insensitive);
            std::string moved;
            for (int i = 0; i < OrderByFields()->Count(); ++i) {
                std::string name = (*OrderByFields())[i];
                if (FindFieldByName(name) < 0) {
                    const std::int32_t child_field = child.FindFieldByName(name);
                    if (child_field >= 0) {
                        const TZEBFieldLink& link = child.Field(child_field);
                        if (!link.DisplayName.empty()) name = link.DisplayName;
                        if (FindFieldByName(name) < 0) {
                            AddChildField(child, child_field);
                            Fields().back()->Hidden = false;
                        }
                    }
                }
                // The result is sorted on it, so the result table must hold it
                // (the projection still leaves it out of view).
                const std::int32_t own = FindFieldByName(name);
                if (own >= 0) Fields()[static_cast<std::size_t>(own)]->Hidden = false;
                OrderByFields()->SetStrings(i, name);
            }
        }
    }
    TZEBAO::OpenResult(open, outer_cursor, outer_operator);
}

bool TZEBAOTableExpr::ReadsRowsInPlace() const {
    return !Materialised() && !KeepsSources() && ShowsRowsOneByOne();
}

bool TZEBAOTableExpr::ReadsKeptRowsInPlace() const {
    // Rows read where they lie take the links to the table's record, which a
    // root read by a parent gave up for its result table.
    const TZEBAO* child = Left();
    return Materialised() && KeepsSources() && !HoldsRows() && !HoldsValues() && child != nullptr &&
           child->Materialised() && !child->HoldsRows() && !ReadByParent() && ShowsRowsOneByOne();
}

bool TZEBAOTableExpr::ShowsRowsOneByOne() const {
    const TZEBAO* child = Left();
    if (child == nullptr || Right() != nullptr || !child->IsTableAccess() || IsGroupByOperator() ||
        IsDistinctSet() || HasOrderBy() || RowCount() >= 0 || FirstRow() > 0 ||
        !IntoTableName().empty())
        return false;
    if (child->IsDistinctSet() || child->HasOrderBy() || child->RowCount() >= 0 ||
        child->FirstRow() > 0)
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

void TZEBAOTableExpr::VisitRows(TZEBCursor* outer_cursor, TZEBAO* outer_operator,
                                const std::function<bool()>& visit) {
    TZEBExpression* filter = Filter();
    if (filter != nullptr) filter->BindToOperator(this, outer_operator, outer_cursor);
    OpenChildren(outer_cursor, outer_operator);
    PrepareChildren(outer_cursor, outer_operator);
    // The table's cursor steps each row straight into its dataset's active
    // record, which the fields and the computed values read: the rows are
    // read once and the operator is spent afterwards, so the dataset's
    // record window and events are not needed.
    TZEBAO& child = *Left();
    if (child.Materialised() && child.ResultTable().WalksRows()) {
        TZEBTable& table = child.ResultTable();
        table.WalkFromStart();
        while (table.WalkToNextRow()) {
            if (filter != nullptr && !filter->IsTrue()) continue;
            if (!visit()) return;
        }
        return;
    }
    for (First(); !Eof(); Next()) {
        if (filter != nullptr && !filter->IsTrue()) continue;
        if (!visit()) return;
    }
}

void TZEBAOTableExpr::VisitKeptRows(const std::function<bool()>& visit) {
    TZEBExpression* filter = Filter();
    TZEBAO& child = *Left();
    TZEBTable& table = child.ResultTable();
    // As a refill reads them: the table's cursor steps each row straight into
    // its dataset's active record, which the fields and computed values read.
    if (table.WalksRows()) {
        table.WalkFromStart();
        while (table.WalkToNextRow()) {
            if (filter != nullptr && !filter->IsTrue()) continue;
            if (!visit()) return;
        }
        return;
    }
    for (child.First(); !child.Eof(); child.Next()) {
        if (filter != nullptr && !filter->IsTrue()) continue;
        if (!visit()) return;
    }
}

void TZEBAOSQLTopRowCount::SetRowLimits(std::int64_t first_row, std::int64_t row_count) {
    TZEBAO::SetRowLimits(first_row, row_count);
    if (RowCount() >= 0) {
        // This operator applies the start row; the child stops after the last
        // row wanted.
        const std::int64_t start = first_row < 1 ? 1 : first_row;
        Left()->SetRowLimits(1, row_count < 0 ? row_count : start - 1 + row_count);
    } else {
        Left()->SetRowLimits(first_row, row_count);
    }
}

}  // namespace zeb
