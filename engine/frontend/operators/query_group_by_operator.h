#pragma once
// TZEBAOGroupBy: one row per group of equal GROUP BY values, or one row over
// all input rows when the select list has aggregates but there is no GROUP BY
// list. The child is sorted on the group fields; the child's first row whose
// group values differ from the group's tells where a group ends, and the
// child steps back from it to the group's last row. Aggregates are
// expression nodes that the operator resets at the start of a group and feeds
// row by row; the HAVING condition is the operator's filter, applied when the
// operator is materialised.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/zeb_variant.h"
#include "engine/frontend/operators/query_operator.h"

namespace zeb {

class TZEBAOGroupBy : public TZEBAO {
  public:
    // group_by may be nullptr: no list (or an empty one) makes a single group.
    // items[0..last_index] is the select list, whose aliases may name group
    // fields. A name that is no field raises 20245 "Invalid field for 'GROUP
    // BY.' Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d".
    TZEBAOGroupBy(std::unique_ptr<TZEBAO> child, const TZEBFields* group_by,
                  const TZEBFields& items, std::int32_t last_index);
    ~TZEBAOGroupBy() override;

    void InternalFirst() override;
    void InternalNext() override;
    bool InternalEof() override { return end_; }
    std::int32_t InternalGetRecordCount() override { return Left()->GetRecordCount(); }
    // Beside the base rules: a selected computed field may read only group
    // fields outside its aggregates (20269), and a plain field item must be a
    // group field (10341 when it is no field, 10342 when it is not grouped).
    // DISTINCT is never taken here.
    void BuildFieldList(TZEBFields& items, std::int32_t last_index, bool distinct) override;

    bool IsSingleGroup() const noexcept { return single_group_; }
    const std::vector<std::int32_t>& GroupFields() const noexcept { return group_fields_; }
    const std::string& GroupFieldNames() const noexcept { return group_field_names_; }

  private:
    // The HAVING condition and the aggregate output fields: the expressions
    // reset at the start of a group and fed its rows.
    void CollectAggregates();
    void ResetAggregates();
    void AccumulateAggregates();
    // The group values of the child's current row.
    void ReadGroupKey(std::vector<TZEBVariant>& key);
    // Whether the child's current row has the group values of group_key_;
    // 10340 when two values cannot be compared.
    bool SameGroupKey();
    void ScanGroup();
    void NextSingleGroup();
    void NextGroup();

    bool single_group_ = false;
    bool first_call_ = false;
    bool end_ = true;
    std::vector<std::int32_t> group_fields_;
    std::string group_field_names_;
    // The GROUP BY names as written, which expressions may use as well.
    std::vector<std::string> written_names_;
    // The group values of the group being read.
    std::vector<TZEBVariant> group_key_;
    // A row's group value being compared; its buffer serves every row.
    TZEBVariant row_value_;
    // The child's last row ended the group before: there is no further one.
    bool child_ended_ = false;
    std::vector<TZEBExpression*> aggregates_;
};

}  // namespace zeb
