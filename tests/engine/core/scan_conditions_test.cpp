/*
 * Checks TZEBScanSearchCondition and TZEBScanSearchConditionArray: copying a condition together
 * with its key, refusing invalid entries and indexes, pruning unused conditions while renumbering
 * the chosen positions, and planning through the installed expression hooks. Expressions and nodes
 * are addresses of ints that are compared and passed on but never dereferenced. PlanningHooks
 * builds conditions and records every hook call. The ScanConditions fixture keeps the hooks
 * installed for the length of a test.
 */
#include "engine/core/scan_conditions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/index_defs.h"
#include "engine/core/sql/expression_hooks.h"
#include "tests/engine/core/definitions_test_support.h"

namespace zeb {
namespace {

using testing_support::EngineErrorCode;

// Stand-ins for expressions and nodes: the containers only pass them on.
int expression_tokens[2];
int node_tokens[4];
// The reinterpret_cast address is used only as an identity.
TZEBExpression* Expr(int i) {
    return reinterpret_cast<TZEBExpression*>(&expression_tokens[i]);
}
TZEBExprNode* Node(int i) {
    return reinterpret_cast<TZEBExprNode*>(&node_tokens[i]);
}

// Marks the condition as an index condition on index_id; every other field keeps its default
// value.
void MakeIndexCondition(TZEBScanSearchCondition& condition, std::int32_t index_id) {
    condition.IndexID = index_id;
    condition.IndexCondition = true;
}

void AddIndexCondition(TZEBScanSearchConditionArray& conditions, std::int32_t index_id) {
    TZEBScanSearchCondition condition;
    MakeIndexCondition(condition, index_id);
    conditions.AddCondition(condition);
}

// Expression hooks that plan like a tree with one "=" leaf per index column:
// every expression offers one condition per index and extends a condition by
// one key field per call.
class PlanningHooks : public TZEBExpressionHooks {
  public:
    bool IsExpressionDefaultValue(const TZEBVariant&) override { return false; }
    ErasedOwner<TZEBExpression> CompileValueText(std::string_view) override { return {}; }
    void BindToCursor(TZEBExpression&, TZEBCursor&, std::int32_t, std::uint32_t) override {}
    // For each index it appends one Equal condition with one key field, owned by this expression
    // and carrying node token i. It also records the session id of every call.
    void CollectIndexConditions(TZEBExpression& expression, const TZEBIndexDefs& index_defs,
                                TZEBScanSearchConditionArray& conditions,
                                std::int32_t session_id) override {
        sessions.push_back(session_id);
        for (int i = 0; i < index_defs.GetCount(); ++i) {
            TZEBScanSearchCondition condition;
            MakeIndexCondition(condition, index_defs[i].ObjectID);
            condition.ScanOperator = TZEBScanOperator::Equal;
            condition.KeyFieldCount = 1;
            condition.OwnerExpressions.push_back(&expression);
            condition.Nodes.push_back(Node(i));
            conditions.AddCondition(condition);
        }
    }
    // Only Expr(0) extends a condition, and only up to the index's column count; each true result
    // adds one key field.
    bool ExtendIndexCondition(TZEBExpression& expression, TZEBScanSearchCondition& condition,
                              const TZEBIndexDef& index_def) override {
        ++extend_calls;
        if (&expression != Expr(0) || condition.KeyFieldCount >= index_def.GetColumnCount())
            return false;
        ++condition.KeyFieldCount;
        return true;
    }
    // Hands out the listed nodes of the chosen conditions (tokens: the
    // owners free nothing).
    std::vector<ErasedOwner<TZEBExprNode>> DetachConditionNodes(
        TZEBExpression& expression, TZEBScanSearchConditionArray& conditions, std::int32_t a,
        std::int32_t b) override {
        // The pair is stored as a*10+b, so (1, -1) is recorded as 9.
        detached.push_back({&expression, a * 10 + b});
        std::vector<ErasedOwner<TZEBExprNode>> nodes;
        for (const std::int32_t position : {a, b}) {
            // A negative position means no condition was chosen for that slot.
            if (position < 0) continue;
            for (TZEBExprNode* node : conditions[position].Nodes) {
                // The deleter does nothing because the tokens are static ints, not heap objects.
                nodes.emplace_back(node,
                                   ErasedDeleter<TZEBExprNode>{[](TZEBExprNode*) noexcept {}});
            }
        }
        return nodes;
    }
    void AttachAndOperand(TZEBExpression& expression, ErasedOwner<TZEBExprNode> node) override {
        // release() hands over the raw pointer so the recorded node keeps its identity without an
        // owner.
        attached.push_back({&expression, node.release()});
    }

    std::vector<std::int32_t> sessions;
    int extend_calls = 0;
    std::vector<std::pair<TZEBExpression*, int>> detached;
    std::vector<std::pair<TZEBExpression*, TZEBExprNode*>> attached;
};

class ScanConditions : public ::testing::Test {
  protected:
    PlanningHooks hooks_;
    // Installed after hooks_ is built, and removed before hooks_ is destroyed, by member order.
    test::ScopedExpressionHooks installed_{&hooks_};
};

TEST(ScanSearchCondition, AssignCopiesTheKeyIntoAnOwnedBlock) {
    std::uint8_t foreign_key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Passing true marks the key as not owned, so the source never frees foreign_key.
    TZEBScanSearchCondition source(true);  // the key belongs to the caller
    source.SetKeyBuffer(foreign_key, 8);
    source.IndexID = 4;
    source.KeyFieldCount = 2;
    source.PartialCompare = true;
    source.Nodes.push_back(Node(0));
    source.OwnerExpressions.push_back(Expr(0));

    TZEBScanSearchCondition copy;
    copy.Assign(source);
    ASSERT_NE(copy.KeyBuffer, nullptr);
    // Assign allocates a separate 8-byte block from the memory manager and owns it, even though
    // the source did not own its key.
    EXPECT_NE(copy.KeyBuffer, source.KeyBuffer);
    EXPECT_FALSE(copy.KeyBufferNotOwned);
    EXPECT_EQ(std::memcmp(copy.KeyBuffer, foreign_key, 8), 0);
    EXPECT_EQ(MemoryManager().GetMemSize(copy.KeyBuffer), 8);
    EXPECT_EQ(copy.IndexID, 4);
    EXPECT_EQ(copy.KeyFieldCount, 2);
    EXPECT_TRUE(copy.PartialCompare);
    EXPECT_EQ(copy.Nodes, source.Nodes);
    // Destroying both frees only the copy's block (a free of the foreign key
    // would be reported by the memory manager and the sanitizer).
}

TEST(ScanSearchConditionArray, AddConditionRefusesAnEmptyCondition) {
    TZEBScanSearchConditionArray conditions;
    conditions.AddExpressionCondition(Expr(0));
    TZEBScanSearchCondition empty;
    try {
        // The empty condition has IndexID -1, and the message reports the current count, 1.
        conditions.AddCondition(empty);
        FAIL() << "no exception";
    } catch (const EZEBException& e) {
        EXPECT_EQ(e.NativeError(), 10388);
        EXPECT_NE(e.Message().find("Invalid scan condition - indexID = -1, count = 1"),
                  std::string::npos)
            << e.Message();
    }
    // Position 1 lies beyond the single entry and -1 lies below it; both give 10413.
    EXPECT_EQ(EngineErrorCode([&] { conditions.Delete(1); }), 10413);
    EXPECT_EQ(EngineErrorCode([&] { conditions[-1]; }), 10413);
    // The refused add left entry 0, the expression condition, unchanged.
    EXPECT_EQ(conditions[0].IndexID, -1);
    EXPECT_EQ(conditions[0].ScanOperator, TZEBScanOperator::None);
}

TEST(ScanSearchConditionArray, RemoveUnusedConditionsKeepsTheChosenOnes) {
    TZEBScanSearchConditionArray conditions;
    conditions.AddExpressionCondition(Expr(0));
    for (int id : {10, 11, 12}) AddIndexCondition(conditions, id);
    std::int32_t a = 2, b = 3;
    // The entries are [expression, 10, 11, 12] and the chosen ones are 2 and 3. The unchosen id 10
    // is removed, so a and b shift down to 1 and 2.
    conditions.RemoveUnusedConditions(a, b);
    ASSERT_EQ(conditions.Count(), 3);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(conditions[1].IndexID, 11);
    EXPECT_EQ(conditions[2].IndexID, 12);
}

TEST(ScanSearchConditionArray, RemoveUnusedConditionsNeverExaminesTheLastEntry) {
    TZEBScanSearchConditionArray conditions;
    for (int id : {10, 11, 12, 13}) AddIndexCondition(conditions, id);
    std::int32_t a = 1, b = -1;
    // From ids [10, 11, 12, 13], only 10 and 12 are dropped. 11 is chosen, and 13 stays because
    // the last entry is never examined. a moves from 1 to 0, and b stays -1.
    conditions.RemoveUnusedConditions(a, b);
    ASSERT_EQ(conditions.Count(), 2);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(conditions[0].IndexID, 11);
    EXPECT_EQ(conditions[1].IndexID, 13);
}

TEST_F(ScanConditions, AssignIndexesCollectsThenExtendsMultiColumnConditions) {
    TZEBIndexDefs indexes;
    TZEBIndexDef& single = indexes.AddIndexDef();
    single.ObjectID = 1;
    single.SetColumnCount(1);
    TZEBIndexDef& triple = indexes.AddIndexDef();
    triple.ObjectID = 2;
    triple.SetColumnCount(3);

    TZEBScanSearchConditionArray conditions;
    conditions.AddExpressionCondition(Expr(0));
    conditions.AddExpressionCondition(Expr(1));
    // Two expressions each collect one condition per index: 2 + 2×2 = 6 entries and two collect
    // calls, both with session 7.
    conditions.AssignIndexes(indexes, 7);

    EXPECT_EQ(hooks_.sessions, (std::vector<std::int32_t>{7, 7}));
    ASSERT_EQ(conditions.Count(), 6);
    for (int i = 2; i < 6; ++i) {
        // The triple-index condition collected by Expr(1) also reaches 3 key fields. Since only
        // Expr(0) extends, AssignIndexes must offer every condition to Expr(0) as well.
        const bool on_triple = conditions[i].IndexID == 2;
        EXPECT_EQ(conditions[i].KeyFieldCount, on_triple ? 3 : 1) << i;
    }
}

TEST_F(ScanConditions, AssignIndexesWithoutExpressionsExtendsNothing) {
    TZEBIndexDefs indexes;
    indexes.AddIndexDef().ObjectID = 2;
    indexes[0].SetColumnCount(2);
    TZEBScanSearchConditionArray conditions;
    AddIndexCondition(conditions, 2);
    // With no expression entries there is nothing to collect or extend, so KeyFieldCount stays 0.
    conditions.AssignIndexes(indexes, 0);
    EXPECT_EQ(hooks_.extend_calls, 0);
    EXPECT_EQ(conditions[0].KeyFieldCount, 0);
}

TEST_F(ScanConditions, DetachAndReattachTheChosenConditionsNodes) {
    TZEBScanSearchConditionArray conditions;
    conditions.AddExpressionCondition(Expr(0));
    TZEBScanSearchCondition condition;
    MakeIndexCondition(condition, 5);
    condition.OwnerExpressions = {Expr(0), Expr(0)};
    condition.Nodes = {Node(1), Node(2)};
    conditions.AddCondition(condition);

    // One hook call for Expr(0) covers both nodes of the condition at position 1.
    conditions.DetachIndexedNodes(1, -1);
    ASSERT_EQ(hooks_.detached.size(), 1u);
    EXPECT_EQ(hooks_.detached[0].first, Expr(0));
    EXPECT_EQ(hooks_.detached[0].second, 1 * 10 - 1);

    // The array keeps the detached nodes until ReattachIndexedNodes returns each one, in order,
    // through AttachAndOperand.
    EXPECT_EQ(conditions.DetachedNodeCount(), 2);
    conditions.ReattachIndexedNodes();
    EXPECT_EQ(conditions.DetachedNodeCount(), 0);
    ASSERT_EQ(hooks_.attached.size(), 2u);
    EXPECT_EQ(hooks_.attached[0].second, Node(1));
    EXPECT_EQ(hooks_.attached[1].second, Node(2));
}

TEST(ScanSearchConditionArray, PlanningWithoutExpressionHooksIsRefused) {
    TZEBIndexDefs indexes;
    TZEBScanSearchConditionArray conditions;
    conditions.AddExpressionCondition(Expr(0));
    test::ScopedExpressionHooks none(nullptr);
    // With no hooks installed, AssignIndexes fails with 30035, even with an empty index list.
    EXPECT_EQ(EngineErrorCode([&] { conditions.AssignIndexes(indexes, 0); }), 30035);
}

}  // namespace
}  // namespace zeb
