#pragma once
// The index side of query planning: which comparisons of a condition tree an
// index of the scanned table can serve, the scan conditions made from them,
// and taking the served nodes out of the tree for the length of a scan.
//
// A node serves as an index condition when one operand is a column of the
// scanned table (a field, or UPPER / LOWER of one) and the other a value
// fixed during the scan (a constant, or an outer reference). The comparison
// is turned so that the column stands on the left (5 < x is x > 5) and then
// into the index's key order (a descending first column swaps lower and
// greater).
//
// Only what the index enforces exactly is ever taken out of the tree: a value
// that the column cannot hold without loss (2.5 for an integer column) makes
// no index condition at all, and a prefix search (LIKE 'ab%', the filter
// 'ab*') starts the index range at the prefix but stays in the record check.

#include <cstdint>
#include <vector>

#include "engine/core/erased_owner.h"
#include "engine/core/scan_conditions.h"
#include "engine/core/sql/expression.h"
#include "engine/core/sql/expression_hooks.h"

namespace zeb {

class TZEBExpression;
class TZEBExprNode;
class TZEBIndexDef;
class TZEBIndexDefs;

// The scan operator of a comparison in the order of index keys whose first
// column is descending or not; None for other operators. IS NULL is Equal,
// IS NOT NULL is the strict bound that leaves the NULL keys out.
TZEBScanOperator IndexScanOperator(TZEBExprOperator code, bool descending);

// Whether the node can serve the index column at position; scan_so_far is the
// operator of the condition being extended (None at position 0).
bool CanUseIndex(TZEBExprNode& node, std::int32_t position, TZEBScanOperator scan_so_far,
                 std::int32_t session_id, const TZEBIndexDef& index_def);
// A new index condition for the node on the index's first column, appended to
// conditions. kIndexConditionWithoutKeyBuffer / kIndexConditionWithoutCursor /
// kIndexConditionIndexInvalid (comparison) and kNullTestWithoutColumn / kNullTestIndexInvalid (IS
// [NOT] NULL) for a node without column, value or cursor, or an index without columns.
void AddIndexCondition(TZEBExprNode& node, TZEBScanSearchConditionArray& conditions,
                       const TZEBIndexDef& index_def, TZEBExpression& owner);
// The node's value becomes the condition's next key field.
void ExtendIndexCondition(TZEBExprNode& node, TZEBScanSearchCondition& condition,
                          const TZEBIndexDef& index_def, TZEBExpression& owner);

// Whether every value of the expression's AND tree fits its column as the
// column stores it: the one part of an index condition's usability that
// depends on the values. A plan made with values that all fit serves other
// values that all fit, once its keys are written again.
bool IndexValuesFit(TZEBExpression& expression);
// Writes the condition's key anew from its nodes' current values; false when
// the condition does not list a node for each key field, or a node the key no
// longer enforces exactly (a text now longer than the key keeps).
bool RewriteIndexConditionKey(TZEBScanSearchCondition& condition, const TZEBIndexDef& index_def);
// IndexValuesFit and then RewriteIndexConditionKey for each of the count
// conditions (on index_defs), in one walk of the expression's leaves. False
// when a value does not fit or a key cannot be written (plan again). kept
// (may be nullptr) keeps the one comparison's roles between calls; see
// TZEBKeptKeyRoles.
bool RewriteKeysIfValuesFit(TZEBExpression& expression, TZEBScanSearchCondition* const* conditions,
                            const TZEBIndexDef* const* index_defs, std::int32_t count,
                            TZEBKeptKeyRoles* kept = nullptr);

// Every usable (leaf, index) pair of the expression's AND tree gives one
// condition, leaves in tree order and indexes in list order.
void CollectIndexConditions(TZEBExpression& expression, const TZEBIndexDefs& index_defs,
                            TZEBScanSearchConditionArray& conditions, std::int32_t session_id);
// The first leaf that can fill the condition's next key field does; true when
// one did.
bool ExtendIndexCondition(TZEBExpression& expression, TZEBScanSearchCondition& condition,
                          const TZEBIndexDef& index_def);
// The first leaf that bounds the index column after the condition's equality
// prefix from below (lower) or from above turns the condition into that bound:
// its value becomes the next key field and its comparison the condition's
// operator. The leaf stays in the tree; it is listed in the condition's nodes
// only when the bound accepts exactly the keys the leaf does (an inequality
// that keeps its strictness, a value the key holds whole). True when one did.
bool BoundIndexCondition(TZEBExpression& expression, TZEBScanSearchCondition& condition,
                         const TZEBIndexDef& index_def, bool lower);
// Takes the nodes that the conditions at first and second serve out of the
// expression's tree (the root, or a direct operand of an AND root) and hands
// them over; nodes found elsewhere stay.
std::vector<ErasedOwner<TZEBExprNode>> DetachConditionNodes(
    TZEBExpression& expression, TZEBScanSearchConditionArray& conditions, std::int32_t first,
    std::int32_t second);

}  // namespace zeb
