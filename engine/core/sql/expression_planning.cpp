// How the statement processor reshapes a query's conditions before it runs:
// pushing AND terms down to the operator that can evaluate them, taking join
// equalities out for the join, and resolving references to select-list
// aliases.

#include <memory>
#include <utility>

#include "engine/core/sql/expression.h"
#include "engine/core/sql/select_list.h"
#include "engine/core/string_compare.h"
#include "engine/core/zeb_exception.h"

namespace zeb {

namespace {

using Op = TZEBExprOperator;

void CountTreeChange() noexcept {
    detail::expression_tree_changes.fetch_add(1, std::memory_order_relaxed);
}

bool IsAndNode(const TZEBExprNode& node) noexcept {
    return node.IsBooleanNode() && node.Code == Op::And;
}

// A field node of the current query (not of an enclosing one).
TZEBExprNodeField* PlainField(TZEBExprNode& node) noexcept {
    if (!node.IsFieldNode()) return nullptr;
    auto& field = static_cast<TZEBExprNodeField&>(node);
    return field.IsOuterReference ? nullptr : &field;
}

// An empty expression with the settings of the one a condition comes from.
std::unique_ptr<TZEBExpression> ExpressionLike(const TZEBExpression& source) {
    auto expression = std::make_unique<TZEBExpression>();
    expression->Query = source.Query;
    expression->CaseInsensitive = source.CaseInsensitive;
    expression->PartialCompare = source.PartialCompare;
    expression->StrictNullCompare = source.StrictNullCompare;
    expression->InMemory = source.InMemory;
    expression->DatabaseName = source.DatabaseName;
    expression->Environment = source.Environment;
    return expression;
}

TZEBSelectListItem JoinFieldItem(const TZEBExprNodeField& field) {
    TZEBSelectListItem item;
    item.TableName = field.TableName;
    item.FieldName = field.FieldName;
    return item;
}

}  // namespace

// ---- Node operations -----------------------------------------------------------------------

bool TZEBExprNode::IsJoinEquality(TZEBExprRowSource& left, TZEBExprRowSource& right) {
    (void)left;
    (void)right;
    return false;
}

void TZEBExprNode::ReplaceSelectListReferences(const std::vector<TZEBSelectListItem>& items,
                                               std::int32_t highest) {
    for (auto& operand : Operands) operand->ReplaceSelectListReferences(items, highest);
}

void TZEBExprNodeField::ReplaceSelectListReferences(const std::vector<TZEBSelectListItem>& items,
                                                    std::int32_t highest) {
    // Matched against the name as written, so that the last matching item
    // wins and a replaced name is never matched again.
    const TZEBSelectListItem* match = nullptr;
    const std::int32_t last =
        std::min<std::int32_t>(highest, static_cast<std::int32_t>(items.size()) - 1);
    for (std::int32_t i = 0; i <= last; ++i) {
        const TZEBSelectListItem& item = items[static_cast<std::size_t>(i)];
        if (item.IsExpression || item.AllFields || item.Alias.empty()) continue;
        if (!SameAnsiText(FieldName, item.Alias)) continue;
        if (!TableName.empty() && !SameAnsiText(TableName, item.TableName)) continue;
        match = &item;
    }
    if (match == nullptr) return;
    // A qualified name may still be its table's own column ("SELECT t.b AS a
    // ... WHERE t.a = 1" compares t.a); planning decides once it sees t.
    if (!TableName.empty()) WrittenFieldName = FieldName;
    FieldName = match->FieldName;
    TableName = match->TableName;
}

bool TZEBExprNodeComparison::IsJoinEquality(TZEBExprRowSource& left, TZEBExprRowSource& right) {
    if (Code != Op::Equal || Operands.size() != 2) return false;
    TZEBExprNodeField* first = PlainField(*Operands[0]);
    TZEBExprNodeField* second = PlainField(*Operands[1]);
    if (first == nullptr || second == nullptr) return false;

    // A qualifier that neither input gives one of its tables (a table's own
    // name where the query gave it an alias) may name a table of an
    // enclosing query: distributing the term decides, which asks the names
    // given by every query first.
    const auto named = [&](const TZEBExprNodeField& field) {
        return field.TableName.empty() || left.NamesQualifier(field.TableName) ||
               right.NamesQualifier(field.TableName);
    };
    if (!named(*first) || !named(*second)) return false;

    // A term of a list of tables joined by the WHERE clause waits for the
    // level whose right input names one of its fields; below it the term is
    // not looked up in the whole left input, which grows with every level.
    const auto not_in_right = [&](TZEBExprNodeField& field) {
        return field.WrittenFieldName.empty() && !field.TableName.empty() &&
               right.FindFields(field.FieldName, field.TableName, false, nullptr, true, false) == 0;
    };
    if (not_in_right(*first) && not_in_right(*second)) return false;

    // Where each field is found: 1 left, 2 right; every match is marked
    // selected so that the join's inputs deliver it.
    const auto locate = [&](TZEBExprNodeField& field, std::int32_t code) {
        field.PreferWrittenName(&left, &right);
        const std::int32_t in_left =
            left.FindFields(field.FieldName, field.TableName, true, nullptr, false, false);
        const std::int32_t in_right =
            right.FindFields(field.FieldName, field.TableName, true, nullptr, false, false);
        if (in_left + in_right > 1)
            throw EZEBException(code, "Ambiguous field reference to '%s'", {field.FieldName});
        if (in_left == 1) return 1;
        if (in_right == 1) return 2;
        return 0;
    };
    const int first_side = locate(*first, 10404);
    const int second_side = locate(*second, 10405);
    return first_side != 0 && second_side != 0 && first_side != second_side;
}

// ---- Expression operations -----------------------------------------------------------------

void TZEBExpression::DistributeConditions(TZEBExprRowSource& target, TZEBExprRowSource* outer,
                                          bool search, bool into_children,
                                          TZEBCursor* outer_cursor) {
    DistributeConditions(target, target, outer, search, into_children, outer_cursor);
}

void TZEBExpression::DistributeConditions(TZEBExprRowSource& target, TZEBExprRowSource& level,
                                          TZEBExprRowSource* outer, bool search, bool into_children,
                                          TZEBCursor* outer_cursor) {
    if (!target.TakesConditions()) return;
    if (into_children && !target.IsOuterJoin()) {
        if (TZEBExprRowSource* child = target.LeftInput())
            DistributeConditions(*child, level, outer, search, true, outer_cursor);
        if (TZEBExprRowSource* child = target.RightInput())
            DistributeConditions(*child, level, outer, search, true, outer_cursor);
    }
    if (!Root) return;

    TZEBExprNodePtr taken;
    if (IsAndNode(*Root)) {
        std::vector<TZEBExprNodePtr> chosen;
        auto& operands = Root->Operands;
        for (std::size_t i = 0; i < operands.size();) {
            if (operands[i]->CanEvaluateIn(&target, outer, search, outer_cursor, &level)) {
                chosen.push_back(std::move(operands[i]));
                operands.erase(operands.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        if (!chosen.empty()) {
            // The nodes left this tree without being destroyed.
            CountTreeChange();
            if (chosen.size() == 1) {
                taken = std::move(chosen.front());
            } else {
                taken = std::make_unique<TZEBExprNodeBoolean>(Op::And);
                for (auto& node : chosen) taken->AddOperand(std::move(node));
            }
        }
        if (operands.empty()) Root.reset();
    } else if (Root->CanEvaluateIn(&target, outer, search, outer_cursor, &level)) {
        taken = std::move(Root);
    }
    if (!taken) return;

    auto condition = ExpressionLike(*this);
    condition->Root = std::move(taken);
    target.TakeFilterCondition(std::move(condition));
}

namespace {

// The term reads a field of the enclosing query's row; false as well where
// it holds a node other than fields, constants, comparisons, Boolean and
// arithmetic operators (readable: whether it may be moved at all).
bool ReadsOuterRow(const TZEBExprNode& node, bool& readable) {
    if (!IsPlainValueKind(node.Kind())) {
        readable = false;
        return false;
    }
    bool reads = node.IsFieldNode() && static_cast<const TZEBExprNodeField&>(node).IsOuterReference;
    for (const auto& operand : node.Operands) {
        if (operand == nullptr) {
            readable = false;
            return false;
        }
        if (ReadsOuterRow(*operand, readable)) reads = true;
    }
    return reads && readable;
}

}  // namespace

std::unique_ptr<TZEBExpression> TZEBExpression::TakeOuterRowTerms(TZEBExprRowSource& leaf,
                                                                  TZEBExprRowSource& join,
                                                                  TZEBExprRowSource* outer,
                                                                  TZEBCursor* outer_cursor) {
    if (!Root) return nullptr;
    // Whether join reads every name of the term as leaf did; a term it
    // cannot read is bound to leaf again.
    const auto movable = [&](TZEBExprNode& term) {
        bool readable = true;
        if (!ReadsOuterRow(term, readable)) return false;
        if (term.CanEvaluateIn(&join, outer, false, outer_cursor, &join)) return true;
        term.CanEvaluateIn(&leaf, outer, false, outer_cursor, &join);
        return false;
    };
    std::vector<TZEBExprNodePtr> taken;
    if (IsAndNode(*Root)) {
        auto& operands = Root->Operands;
        for (std::size_t i = 0; i < operands.size();) {
            if (operands[i] != nullptr && movable(*operands[i])) {
                taken.push_back(std::move(operands[i]));
                operands.erase(operands.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        if (operands.empty()) Root.reset();
    } else if (movable(*Root)) {
        taken.push_back(std::move(Root));
    }
    if (taken.empty()) return nullptr;
    CountTreeChange();
    auto condition = ExpressionLike(*this);
    if (taken.size() == 1) {
        condition->Root = std::move(taken.front());
    } else {
        condition->Root = std::make_unique<TZEBExprNodeBoolean>(Op::And);
        for (auto& node : taken) condition->Root->AddOperand(std::move(node));
    }
    return condition;
}

std::int32_t TZEBExpression::ExtractJoinFields(TZEBExprRowSource& left, TZEBExprRowSource& right,
                                               std::vector<TZEBSelectListItem>& left_fields,
                                               std::vector<TZEBSelectListItem>& right_fields) {
    if (!Root) return 0;
    const auto take = [&](TZEBExprNode& node) {
        left_fields.push_back(JoinFieldItem(static_cast<TZEBExprNodeField&>(*node.Operands[0])));
        right_fields.push_back(JoinFieldItem(static_cast<TZEBExprNodeField&>(*node.Operands[1])));
    };
    std::int32_t count = 0;
    if (IsAndNode(*Root)) {
        auto& operands = Root->Operands;
        for (std::size_t i = 0; i < operands.size();) {
            if (operands[i]->IsJoinEquality(left, right)) {
                take(*operands[i]);
                operands.erase(operands.begin() + static_cast<std::ptrdiff_t>(i));
                ++count;
            } else {
                ++i;
            }
        }
        if (operands.empty()) Root.reset();
    } else if (Root->IsJoinEquality(left, right)) {
        take(*Root);
        Root.reset();
        count = 1;
    }
    return count;
}

void TZEBExpression::ReplaceSelectListReferences(const std::vector<TZEBSelectListItem>& items,
                                                 std::int32_t highest) {
    if (Root) Root->ReplaceSelectListReferences(items, highest);
}

}  // namespace zeb
