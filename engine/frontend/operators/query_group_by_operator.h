#pragma once
// TZEBAOGroupBy: one row per group of equal GROUP BY values, or one row over
// all input rows when the select list has aggregates but there is no GROUP BY
// list. The child is sorted on the group fields; the child's first row whose
// group values differ from the group's tells where a group ends, and the
// child steps back from it to the group's last row. Aggregates are
// expression nodes that the operator resets at the start of a group and feeds
// row by row; the HAVING condition is the operator's filter, applied when the
// operator is materialised.
//
// A table read whose group fields are numbers, dates, times or 8-bit texts is
// grouped without its order instead: the table's records are read once as
// they are stored, each into the state of its group (a hash of the group
// values holds every group with its aggregates' states), and the groups come
// out sorted by their values, in the order the walk through the child's
// index gives them.
// Records are stored in record id order, which is also the order of equal
// keys in an index, so every group sees its rows in the same order either
// way (sums of floats come out the same to the last bit).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/cursor.h"
#include "engine/core/zeb_variant.h"
#include "engine/frontend/operators/query_operator.h"

namespace zeb {

class TZEBAOGroupBy : public TZEBAO {
  public:
    // group_by may be nullptr: no list (or an empty one) makes a single group.
    // items[0..last_index] is the select list, whose aliases may name group
    // fields. A name that is no field raises kGroupByFieldInvalid "Invalid field for 'GROUP
    // BY.' Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d".
    TZEBAOGroupBy(std::unique_ptr<TZEBAO> child, const TZEBFields* group_by,
                  const TZEBFields& items, std::int32_t last_index);
    ~TZEBAOGroupBy() override;

    void InternalFirst() override;
    void InternalNext() override;
    bool InternalEof() override { return end_; }
    std::int32_t InternalGetRecordCount() override { return Left()->GetRecordCount(); }
    // Beside the base rules: a selected computed field may read only group
    // fields outside its aggregates (kGroupByExpressionInvalid), and a plain field item must be a
    // group field (kGroupByFieldNotFound when it is no field, kFieldNotInGroupBy when it is not
    // grouped). DISTINCT is never taken here.
    void BuildFieldList(TZEBFields& items, std::int32_t last_index, bool distinct) override;

    bool IsSingleGroup() const noexcept { return single_group_; }
    // A kept single group over one table whose one row a reader may take
    // from its fields (VisitRefilledRows) instead of its result table.
    bool ReadsKeptGroupInPlace() const;
    // Whether the last walk held the groups in a hash (instead of reading the
    // child in group order).
    bool Hashed() const noexcept { return hashed_; }
    // How many groups a walk may hold at once before it turns back to reading
    // the child in group order (0: it never holds them); nullopt restores the
    // default, what about 64 MB hold. For tests.
    static void SetHashedGroupLimit(std::optional<std::size_t> limit) noexcept;
    const std::vector<std::int32_t>& GroupFields() const noexcept { return group_fields_; }
    const std::string& GroupFieldNames() const noexcept { return group_field_names_; }

  protected:
    void OpenChildren(TZEBCursor* outer_cursor, TZEBAO* outer_operator) override;
    const TZEBVariant* HeldValue(const TZEBAO* child, std::int32_t field_no) const override;
    void ReleaseAfterMaterialise() override;

  private:
    // The HAVING condition and the aggregate output fields: the expressions
    // reset at the start of a group and fed its rows.
    void CollectAggregates();
    void ResetAggregates();
    void AccumulateAggregates();
    // The group values of the child's current row.
    void ReadGroupKey(std::vector<TZEBVariant>& key);
    // Whether the child's current row has the group values of group_key_;
    // kGroupKeysNotCompared when two values cannot be compared.
    bool SameGroupKey();
    void ScanGroup();
    // Every aggregate is COUNT(*): a single group needs only the count.
    bool CountsOnly();
    void NextSingleGroup();
    void NextGroup();

    // ---- Grouping through a hash -------------------------------------------------------
    // An argument of the aggregates read from the record: the child's field
    // and the type a NULL of it has.
    struct ReadField {
        std::int32_t ChildField = 0;
        std::int32_t Physical = 0;
        TZEBStorageType NullType = TZEBStorageType::None;
    };
    // An aggregate of the select list or HAVING, with the read field its
    // argument is (-1: its argument is computed from the row's fields).
    struct HashedAggregate {
        TZEBExprNodeAggregated* Node = nullptr;
        std::int32_t Slot = -1;
    };
    // Whether the groups can be held in a hash: the child is a table read in
    // no order of its own, its group fields are integers, dates or times, and
    // outside the aggregates only group fields are read.
    bool PlanHash();
    bool PlanNode(TZEBExprNode& node, bool inside_aggregate);
    std::int32_t ChildFieldOf(std::int32_t field_no) const;
    // Reads the child's records into the groups; false (nothing held) when
    // there were more groups than may be held.
    bool HashWalk();
    // A single group whose aggregates are all MIN or MAX of plain fields,
    // over the whole table: each answered from the end of an index led by
    // its field, into the group's states. False, with nothing gathered, where
    // some aggregate has no such index and the walk must read the table.
    bool ExtremesFromIndexes(TZEBCursor& cursor, void* record);
    void ReleaseHash() noexcept;
    // The child is read in group order after all.
    void OrderChild();
    void NextHashedGroup();

    // Per aggregate, what ExtremesFromIndexes reads: the index, its end, what
    // was found there and the value (kept between runs with their buffers).
    struct EndRead {
        std::int32_t IndexId = -1;
        bool FromLast = false;
        TZEBIndexEndResult Found = TZEBIndexEndResult::Declined;
        TZEBVariant Value;
    };
    std::vector<EndRead> end_reads_;

    bool hash_planned_ = false;
    bool hashed_ = false;
    std::vector<HashedAggregate> hashed_aggregates_;
    std::vector<ReadField> read_fields_;
    // Child fields read by aggregate arguments computed from the row.
    std::vector<ReadField> row_fields_;
    // The group fields by their child field numbers.
    std::vector<std::int32_t> group_child_fields_;
    // The values of the record being read, by read field.
    std::vector<TZEBVariant> read_values_;
    // ... by child field, for arguments computed from the row.
    std::vector<TZEBVariant> row_values_;
    // Per group: its group values, its aggregates' states, its sort key (a
    // NULL flag and a number per group field).
    std::vector<TZEBVariant> group_values_;
    std::vector<TZEBAggregateState> group_states_;
    std::vector<std::int64_t> group_sort_keys_;
    std::unordered_map<std::int64_t, std::int32_t> single_key_groups_;
    std::unordered_map<std::string, std::int32_t> key_groups_;
    std::int32_t null_group_ = -1;
    std::vector<std::int32_t> group_order_;
    std::size_t emit_position_ = 0;
    // The group whose values are shown, or -1 while a record is read.
    std::int32_t shown_group_ = -1;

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
