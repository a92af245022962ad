#pragma once
// Two thin operators over another one: a table expression (computed columns
// over a single table, grouped select lists, plain single-table views) and
// TOP n with an optional start row. Each turns its child's visible columns
// into its own fields and is materialised when opened, which is where
// computed columns, filters, DISTINCT, row limits and ORDER BY take effect.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/frontend/operators/query_operator.h"

namespace zeb {

// The child's rows, one by one.
class TZEBAOPassThrough : public TZEBAO {
  public:
    explicit TZEBAOPassThrough(std::unique_ptr<TZEBAO> child);

    bool PassesRowsThrough() const override { return true; }
    void InternalFirst() override { Left()->First(); }
    void InternalNext() override { Left()->Next(); }
    bool InternalEof() override { return Left()->Eof(); }
    std::int32_t InternalGetRecordCount() override { return Left()->GetRecordCount(); }
};

class TZEBAOTableExpr : public TZEBAOPassThrough {
  public:
    explicit TZEBAOTableExpr(std::unique_ptr<TZEBAO> child) : TZEBAOPassThrough(std::move(child)) {}

    // The limits reach the child only when this operator takes them.
    void SetRowLimits(std::int64_t first_row, std::int64_t row_count) override;
    // An ORDER BY of a table child that no index of its table serves moves up
    // here, so that the usually smaller result is sorted instead of the whole
    // table. kTableExpressionWithoutResult "Nil pointer occured" for a table child without dataset.
    void OpenResult(bool open, TZEBCursor* outer_cursor, TZEBAO* outer_operator) override;

    // ---- Rows read where they lie ----------------------------------------------------------
    // A result read once, row by row (a self-contained sub-select held in
    // memory), needs no result table when this operator is a view of one
    // table with nothing that needs its rows together: no DISTINCT, ORDER BY,
    // row limits or INTO target, and no BLOB or hidden field among those
    // shown.
    bool ReadsRowsInPlace() const;
    // Instead of OpenResult: opens the table below and hands over each row the
    // filter lets through; visit reads the fields with GetFieldValue and
    // answers false to stop. The operator is spent afterwards.
    void VisitRows(TZEBCursor* outer_cursor, TZEBAO* outer_operator,
                   const std::function<bool()>& visit);
    // The same for a tree kept between runs (its table open, its filter
    // bound): a kept view of one table with nothing that needs its rows
    // together reads them again where they lie.
    bool ReadsKeptRowsInPlace() const;
    // Hands over again each row of the kept table the filter lets through,
    // as VisitRows does, leaving the result table as the last fill left it.
    void VisitKeptRows(const std::function<bool()>& visit);

  private:
    // A view of one table with nothing that needs its rows together: no
    // DISTINCT, ORDER BY, row limits or INTO target, and no BLOB or hidden
    // field among those shown.
    bool ShowsRowsOneByOne() const;
};

class TZEBAOSQLTopRowCount : public TZEBAOPassThrough {
  public:
    explicit TZEBAOSQLTopRowCount(std::unique_ptr<TZEBAO> child)
        : TZEBAOPassThrough(std::move(child)) {}

    // The start row is applied once: when this operator takes the limits, the
    // child is asked only for the rows up to the last one wanted, from its
    // first row on; otherwise the child applies them as given.
    void SetRowLimits(std::int64_t first_row, std::int64_t row_count) override;

  protected:
    bool LimitsFollowOrderBy() const override { return false; }
};

}  // namespace zeb
