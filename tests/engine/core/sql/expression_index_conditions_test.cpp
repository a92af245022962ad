/*
 * Checks how parsed filter expressions become index scan conditions. The fixture gives a fake
 * cursor four fields and registers four index definitions. Plan parses a filter, lets
 * TZEBScanSearchConditionArray assign indexes for a session, and renders each index condition as
 * text. Other tests detach and reattach the expression nodes that index conditions cover, check
 * that a temporary index serves only its own session, and check the errors raised for an index
 * with no columns.
 */
#include "engine/core/sql/expression_index_conditions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/index_defs.h"
#include "engine/core/scan_conditions.h"
#include "engine/core/sql/expression.h"
#include "engine/core/zeb_exception.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_cursor.h"

namespace zeb {
namespace {

using testing_support::FakeCursor;

// Index ObjectIDs of the fixture.
constexpr std::int32_t kNameNoCase = 1;
constexpr std::int32_t kAB = 2;
constexpr std::int32_t kX = 3;
// kX and kXDesc both cover X, so a range on X yields one condition per index, with the operator
// mirrored on the descending one: X > 5 gives 3 on kX and 2 on kXDesc.
constexpr std::int32_t kXDesc = 4;

class IndexConditions : public ::testing::Test {
  protected:
    // The order of these calls fixes indexes[0] as the NAME index and indexes[2] as kX, which
    // later tests edit in place.
    void SetUp() override {
        InstallExpressionHooks();
        AddIndex(kNameNoCase, {"NAME"}, false, true);
        AddIndex(kAB, {"A", "B"});
        AddIndex(kX, {"X"});
        AddIndex(kXDesc, {"X"}, true);
    }

    // Every column of one index gets the same Descending and CaseInsensitive flags, and the name
    // is "I" plus the id, so id 2 becomes "I2".
    void AddIndex(std::int32_t id, const std::vector<std::string>& fields, bool descending = false,
                  bool no_case = false) {
        TZEBIndexDef& index = indexes.AddIndexDef();
        index.ObjectID = id;
        index.SetName("I" + std::to_string(id));
        index.SetColumnCount(static_cast<std::int32_t>(fields.size()));
        for (std::size_t i = 0; i < fields.size(); ++i) {
            TZEBIndexColumn& column = index.GetColumn(static_cast<std::int32_t>(i));
            column.FieldName = fields[i];
            column.Descending = descending;
            column.CaseInsensitive = no_case;
        }
    }

    // Every index condition the filter gives: "index op count key|key".
    std::vector<std::string> Plan(const std::string& filter, bool partial = false) {
        TZEBExpression expression;
        // The partial flag lets a trailing '*' mark a prefix, as in NAME = 'ab*'.
        expression.ParseFilter(&cursor, filter, false, partial);
        TZEBScanSearchConditionArray conditions;
        conditions.AddExpressionCondition(&expression);
        // Session 0 is passed, so only indexes usable from that session are considered.
        conditions.AssignIndexes(indexes, 0);
        std::vector<std::string> plan;
        for (std::int32_t i = 0; i < conditions.Count(); ++i) {
            const TZEBScanSearchCondition& c = conditions[i];
            // The condition that holds the whole expression is skipped, so only index conditions
            // are rendered.
            if (c.Expression != nullptr) continue;
            std::string text = std::to_string(c.IndexID) + " " +
                               std::to_string(static_cast<int>(c.ScanOperator)) + " " +
                               std::to_string(c.KeyFieldCount);
            const TZEBIndexDef& index = *indexes.FindByObjectID(c.IndexID);
            // The cursor's record buffer is pointed at the condition's key buffer so the ordinary
            // field getter decodes key values. The buffer is restored afterwards so the cursor's
            // own record is left as it was.
            void* saved = cursor.CurrentRecordBuffer;
            cursor.CurrentRecordBuffer = c.KeyBuffer;
            for (std::int32_t k = 0; k < c.KeyFieldCount; ++k) {
                TZEBVariant value;
                cursor.GetFieldValue(value, cursor.FieldNumber(index.GetColumn(k).FieldName), true);
                // Key values are joined with '|', so "A = 1 AND B = 2" renders as "2 1 2 1|2".
                text += (k == 0 ? " " : "|") + (value.IsNull() ? "NULL" : value.GetAsString());
            }
            cursor.CurrentRecordBuffer = saved;
            if (c.PartialCompare) text += " partial";
            // A condition that took over no expression node leaves the whole filter to be
            // evaluated on each record.
            if (c.Nodes.empty()) text += " checked";
            plan.push_back(text);
        }
        return plan;
    }

    // NAME is a string of size 10, and A, B and X are integers.
    FakeCursor cursor{{"NAME", TZEBDataType::String, 10},
                      {"A", TZEBDataType::Integer},
                      {"B", TZEBDataType::Integer},
                      {"X", TZEBDataType::Integer}};
    TZEBIndexDefs indexes;
};

TEST_F(IndexConditions, WhereTextGivesIndexOperatorAndKey) {
    struct Case {
        const char* filter;
        std::vector<std::string> plan;
    };
    // Operators: 1 =, 2 <, 3 >, 4 <=, 5 >= in key order.
    const Case cases[] = {
        {"UPPER(NAME) = 'ABC'", {"1 1 1 ABC"}},
        {"UPPER(NAME) = 'Abc'", {}},
        {"LOWER(NAME) = 'abc'", {"1 1 1 abc"}},
        {"A = 1 AND B > 5", {"2 1 1 1"}},
        {"A = 1 AND B = 2", {"2 1 2 1|2"}},
        {"A = 1 AND B IS NULL", {"2 1 2 1|NULL"}},
        {"B = 2 AND A = 1", {"2 1 2 1|2"}},
        {"B = 2", {}},
        {"X <> 5", {}},
        {"X > 5", {"3 3 1 5", "4 2 1 5"}},
        {"X <= 5", {"3 4 1 5", "4 5 1 5"}},
        {"5 < X", {"3 3 1 5", "4 2 1 5"}},
        {"5 >= X", {"3 4 1 5", "4 5 1 5"}},
        {"X IS NOT NULL", {"3 3 1 NULL", "4 2 1 NULL"}},
        {"X >= 2.5", {}},
        {"X >= 2.0", {"3 5 1 2", "4 4 1 2"}},
        {"X = 'abc'", {}},
        {"X = NULL", {}},
        {"X = A", {}},
        {"X > 1 OR X < 0", {}},
        // A case-sensitive comparison cannot use a case-insensitive index.
        {"NAME = 'abc'", {}},
    };
    // The filter text is streamed with each failure so the failing case can be identified.
    for (const Case& c : cases) EXPECT_EQ(Plan(c.filter), c.plan) << c.filter;
}

TEST_F(IndexConditions, PrefixSearchStartsAtThePrefixAndStaysChecked) {
    // With NAME made case-sensitive, a case-sensitive prefix comparison can use the index.
    indexes[0].GetColumn(0).CaseInsensitive = false;
    EXPECT_EQ(Plan("NAME = 'ab*'", true), std::vector<std::string>{"1 5 1 ab checked"});
    EXPECT_EQ(Plan("NAME LIKE 'ab%'"), std::vector<std::string>{"1 5 1 ab checked"});
    indexes[0].GetColumn(0).Descending = true;
    // On a descending column the prefix start becomes <= (operator 4) instead of >=.
    EXPECT_EQ(Plan("NAME LIKE 'ab%'"), std::vector<std::string>{"1 4 1 ab checked"});
    indexes[0].GetColumn(0).Descending = false;
    // A value beyond the key's kept length is found through the index but
    // rechecked on the record.
    indexes[0].GetColumn(0).MaxIndexedSize = 3;
    EXPECT_EQ(Plan("NAME = 'abcd'"), std::vector<std::string>{"1 1 1 abcd checked"});
}

TEST_F(IndexConditions, DetachedNodesReturnToTheirTree) {
    TZEBExpression expression;
    expression.ParseFilter(&cursor, "A = 1 AND X > 5 AND B = 2", false, false);
    TZEBScanSearchConditionArray conditions;
    conditions.AddExpressionCondition(&expression);
    conditions.AssignIndexes(indexes, 0);
    // 1: (A, B) = (1, 2); 2: X > 5; 3: descending X.
    ASSERT_EQ(conditions.Count(), 4);
    ASSERT_EQ(conditions[1].IndexID, kAB);
    // Detaching condition 1 removes both A = 1 and B = 2, which leaves only X > 5 under the AND
    // root.
    conditions.DetachIndexedNodes(1, -1);
    EXPECT_EQ(conditions.DetachedNodeCount(), 2);
    ASSERT_EQ(expression.Root->OperandCount(), 1);
    EXPECT_EQ(expression.Root->Operand(0).Code, TZEBExprOperator::Greater);
    // Reattaching restores all three operands.
    conditions.ReattachIndexedNodes();
    EXPECT_EQ(expression.Root->OperandCount(), 3);

    // A root that is itself the node empties the tree until the reattach.
    TZEBExpression single;
    single.ParseFilter(&cursor, "X = 3", false, false);
    {
        TZEBScanSearchConditionArray own;
        own.AddExpressionCondition(&single);
        own.AssignIndexes(indexes, 0);
        own.DetachIndexedNodes(1, 2);
        EXPECT_TRUE(single.IsEmpty());
        // Leaving the array puts it back (the scan's guard does the same).
    }
    // The root exists again only because the array's destruction at the end of the inner block
    // reattached it.
    ASSERT_TRUE(single.Root);
    EXPECT_EQ(single.Root->Code, TZEBExprOperator::Equal);
}

TEST_F(IndexConditions, TemporaryIndexServesOnlyItsSession) {
    // indexes[2] is kX, marked temporary and owned by session 7.
    indexes[2].Temporary = kTemporaryIndex;
    indexes[2].SessionID = 7;
    TZEBExpression expression;
    expression.ParseFilter(&cursor, "X = 1", false, false);
    for (const std::int32_t session : {7, 8}) {
        TZEBScanSearchConditionArray conditions;
        conditions.AddExpressionCondition(&expression);
        conditions.AssignIndexes(indexes, session);
        std::int32_t on_temporary = 0;
        for (std::int32_t i = 0; i < conditions.Count(); ++i)
            on_temporary += conditions[i].IndexID == kX ? 1 : 0;
        // For session 8 no condition may use kX.
        EXPECT_EQ(on_temporary, session == 7 ? 1 : 0);
    }
}

TEST_F(IndexConditions, IndexWithoutColumnsIsRefused) {
    TZEBExpression expression;
    expression.ParseFilter(&cursor, "X = 1", false, false);
    // A default-constructed definition has no columns.
    TZEBIndexDef empty;
    TZEBScanSearchConditionArray conditions;
    EXPECT_EQ(testing_support::EngineErrorCode(
                  [&] { AddIndexCondition(*expression.Root, conditions, empty, expression); }),
              20057);
    TZEBExpression null_test;
    null_test.ParseFilter(&cursor, "X IS NULL", false, false);
    EXPECT_EQ(testing_support::EngineErrorCode(
                  [&] { AddIndexCondition(*null_test.Root, conditions, empty, null_test); }),
              20255);
}

}  // namespace
}  // namespace zeb
