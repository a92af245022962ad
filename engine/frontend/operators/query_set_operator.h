#pragma once
// TZEBAOUnion: the set operators of a query expression (UNION, INTERSECT,
// EXCEPT or MINUS, each with or without ALL). The constructor opens both
// children, which materialises them, and pairs their visible columns by
// position, by name (CORRESPONDING) or by an explicit list (CORRESPONDING BY).
// When the operator is opened it walks both children's result tables side by
// side, sorted on the paired columns, and materialises what the set operation
// keeps; the forms without ALL also remove duplicates there.
//
// The ALL forms count copies: INTERSECT ALL keeps min(m, n) copies of a row
// that the left input holds m times and the right input n times, EXCEPT ALL
// max(m - n, 0).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/zeb_variant.h"
#include "engine/frontend/operators/query_operator.h"

namespace zeb {

class TZEBAOUnion : public TZEBAO {
  public:
    static constexpr std::int32_t kUnion = 0;
    static constexpr std::int32_t kIntersect = 1;
    static constexpr std::int32_t kExcept = 2;

    // Opens both children with the outer cursor and operator and pairs their
    // columns. by_fields (nullptr when absent) names the CORRESPONDING BY
    // columns; an empty list raises kUnionFirstFieldListEmpty "Empty field list, item count = %d",
    // no pair at all kUnionSecondFieldListEmpty "Empty field list, item count = %d". Columns of a
    // type that is no CAST target (BYTES, VARBYTES, BLOB, GRAPHIC, GUID) are
    // left out of a UNION and of every form without ALL; INTERSECT ALL and
    // EXCEPT ALL keep them, and their operands must then be sortable on them
    // (a BLOB column raises the index error storage_error::kBlobFieldIndexed when opened).
    TZEBAOUnion(std::unique_ptr<TZEBAO> left, std::unique_ptr<TZEBAO> right, std::int32_t kind,
                TZEBCursor* outer_cursor, TZEBAO* outer_operator, bool corresponding, bool distinct,
                const TZEBFields* by_fields);

    void InternalFirst() override;
    // A kind other than UNION, INTERSECT or EXCEPT raises kUnionTypeInvalid "Invalid union
    // type = %d".
    void InternalNext() override;
    bool InternalEof() override;
    void OpenResult(bool open, TZEBCursor* outer_cursor, TZEBAO* outer_operator) override;

    std::int32_t Kind() const noexcept { return kind_; }
    // Field numbers among the visible fields of the left and of the right
    // child's result table, pair by pair.
    const std::vector<std::int32_t>& LeftPairFields() const noexcept { return left_fields_; }
    const std::vector<std::int32_t>& RightPairFields() const noexcept { return right_fields_; }

  protected:
    bool ReadsVisibleFieldNumbers() const override { return opened_as_root_ || !FieldListBuilt(); }
    // The children are open since construction: they are only sorted on the
    // paired columns here.
    void OpenChildren(TZEBCursor* outer_cursor, TZEBAO* outer_operator) override;
    // UNION ALL keeps the left child's rows where they are and appends the
    // right child's.
    bool AdoptsLeftResult() override;

  private:
    enum class Side { Left, Right };

    void MakePairs(bool corresponding, const TZEBFields* by_fields);
    void MakeOutputFields();
    // Every output field reads the given side's result table.
    void SetSide(Side side);
    // The current left row against the current right row, pair by pair;
    // kUnionRowsNotCompared "Cannot compare values for fields: %s, %s. Error: %s".
    TZEBCompareResult CompareRows();
    bool LeftEnded() const;
    bool RightEnded() const;
    void NextUnionAll();
    void NextUnionDistinct();
    void NextIntersect();
    void NextExcept();

    std::int32_t kind_;
    // Without ALL: the result keeps one row of each.
    bool distinct_form_;
    std::vector<std::int32_t> left_fields_;
    std::vector<std::int32_t> right_fields_;
    // The paired columns as the children show them, and as their result
    // tables store them (what each child is sorted by).
    std::vector<std::string> left_names_;
    std::vector<std::string> right_names_;
    std::vector<std::string> left_sort_names_;
    std::vector<std::string> right_sort_names_;
    bool end_ = false;
    bool first_call_ = true;
    // INTERSECT ALL produced a left row that used up the current right row.
    bool right_used_ = false;
    Side side_ = Side::Left;
    bool opened_as_root_ = false;
    // The left child's rows are this operator's result already.
    bool left_adopted_ = false;
    TZEBVariant left_value_;
    TZEBVariant right_value_;
};

}  // namespace zeb
