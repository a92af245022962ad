// Condition planning over a stand-in operator tree: which AND terms move down
// to which operator, which comparisons are join equalities, and how select-
// list aliases are resolved.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/sql/expression.h"
#include "engine/core/sql/select_list.h"
#include "engine/core/sql/sql_lexer.h"
#include "engine/core/string_compare.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/expression_dump.h"

namespace zeb {
namespace {

using testing_support::DumpExpression;
using testing_support::EngineErrorCode;

// An operator with named fields of one table (or the fields of its two
// inputs), which keeps the conditions handed to it.
class FakeOperator : public TZEBExprRowSource {
  public:
    FakeOperator(std::string table, std::vector<std::string> fields)
        : table_(std::move(table)), fields_(std::move(fields)) {}
    FakeOperator(std::unique_ptr<FakeOperator> left, std::unique_ptr<FakeOperator> right,
                 bool outer)
        : left_(std::move(left)), right_(std::move(right)), outer_(outer) {}

    std::int32_t FindFields(std::string_view name, std::string_view qualifier, bool mark,
                            std::vector<std::int32_t>* positions, bool do_not_mark,
                            bool skip_hidden) override {
        (void)positions;
        (void)skip_hidden;
        if (left_) {
            return left_->FindFields(name, qualifier, mark, nullptr, do_not_mark, skip_hidden) +
                   right_->FindFields(name, qualifier, mark, nullptr, do_not_mark, skip_hidden);
        }
        if (!qualifier.empty() && !SameAnsiText(qualifier, table_)) return 0;
        std::int32_t count = 0;
        for (const auto& field : fields_) {
            if (!SameAnsiText(field, name)) continue;
            ++count;
            if (mark && !do_not_mark) marked.push_back(field);
        }
        return count;
    }
    // As a query's operator: a table answers to its name only, a join to the
    // names of its inputs. Without this every qualifier would be this
    // query's, and no enclosing table could be read.
    bool NamesQualifier(std::string_view qualifier) override {
        if (left_) return left_->NamesQualifier(qualifier) || right_->NamesQualifier(qualifier);
        return SameAnsiText(qualifier, table_);
    }
    void GetFieldValue(TZEBVariant& value, std::int32_t, bool) override { value.SetNull(); }
    TZEBDataType GetFieldDataType(std::int32_t) override { return TZEBDataType::Integer; }
    std::int32_t GetFieldSize(std::int32_t) override { return 0; }
    std::int32_t GetFieldPrecision(std::int32_t) override { return 0; }
    std::string GetFieldName(std::int32_t) override { return {}; }

    TZEBExprRowSource* LeftInput() override { return left_.get(); }
    TZEBExprRowSource* RightInput() override { return right_.get(); }
    bool IsOuterJoin() const override { return outer_; }
    void TakeFilterCondition(std::unique_ptr<TZEBExpression> condition) override {
        if (!filter) {
            filter = std::move(condition);
        } else {
            filter->AndWith(*condition);
        }
    }

    std::string Filter() const { return filter ? DumpExpression(*filter) : ""; }
    FakeOperator& Left() { return *left_; }
    FakeOperator& Right() { return *right_; }

    std::unique_ptr<TZEBExpression> filter;
    std::vector<std::string> marked;

  private:
    std::string table_;
    std::vector<std::string> fields_;
    std::unique_ptr<FakeOperator> left_;
    std::unique_ptr<FakeOperator> right_;
    bool outer_ = false;
};

std::unique_ptr<FakeOperator> Table(std::string name, std::vector<std::string> fields) {
    return std::make_unique<FakeOperator>(std::move(name), std::move(fields));
}
std::unique_ptr<FakeOperator> Join(std::unique_ptr<FakeOperator> left,
                                   std::unique_ptr<FakeOperator> right, bool outer = false) {
    return std::make_unique<FakeOperator>(std::move(left), std::move(right), outer);
}

// A WHERE condition as the statement compiles it (no cursor, no query).
std::unique_ptr<TZEBExpression> Condition(std::string_view text) {
    TZEBLexer lexer(text, nullptr);
    lexer.NextCommand();
    auto expression = std::make_unique<TZEBExpression>();
    expression->ParseCondition(nullptr, lexer);
    return expression;
}

// a(x, y, k) joined with b(x, z, k).
std::unique_ptr<FakeOperator> SampleJoin(bool outer) {
    return Join(Table("a", {"x", "y", "k"}), Table("b", {"x", "z", "k"}), outer);
}

TEST(ExpressionPlanning, DistributeConditionsPushesTermsDownToTheInputThatCanEvaluateThem) {
    struct Case {
        const char* where;
        bool outer;
        const char* left;   // the filter a gets
        const char* right;  // the filter b gets
        const char* join;   // the join's own filter
        const char* rest;   // what stays in the WHERE
    };
    const Case cases[] = {
        // Inner join: one-input terms move down, two-input terms stay at the join.
        {"a.y = 1 and b.z = 2 and a.x = b.x", false, "(= [a.y] INTEGER:1)", "(= [b.z] INTEGER:2)",
         "(= [a.x] [b.x])", ""},
        {"y = 1 and z > 2", false, "(= [y] INTEGER:1)", "(> [z] INTEGER:2)", "", ""},
        // Several terms for one input are joined by AND in their order.
        {"a.y = 1 and b.z = 2 and a.k < 3", false, "(AND (= [a.y] INTEGER:1) (< [a.k] INTEGER:3))",
         "(= [b.z] INTEGER:2)", "", ""},
        // A single term that is not an AND moves as a whole.
        {"b.z = 2", false, "", "(= [b.z] INTEGER:2)", "", ""},
        // Under an outer join nothing moves below the join.
        {"a.y = 1 and b.z = 2", true, "", "", "(AND (= [a.y] INTEGER:1) (= [b.z] INTEGER:2))", ""},
        // A name no input has stays in the WHERE.
        {"a.y = 1 and c.w = 5", false, "(= [a.y] INTEGER:1)", "", "", "(AND (= [c.w] INTEGER:5))"},
        // An OR over both inputs is one term that only the join evaluates.
        {"a.y = 1 or b.z = 2", false, "", "",
         "(OR (= [a.y] INTEGER:1) "
         "(= [b.z] INTEGER:2))",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        auto join = SampleJoin(c.outer);
        auto where = Condition(c.where);
        where->DistributeConditions(*join, nullptr, true, true, nullptr);
        EXPECT_EQ(join->Left().Filter(), c.left);
        EXPECT_EQ(join->Right().Filter(), c.right);
        EXPECT_EQ(join->Filter(), c.join);
        EXPECT_EQ(DumpExpression(*where), c.rest);
    }
}

TEST(ExpressionPlanning, DistributeConditionsStopsAtAnOuterJoinDeeperInTheTree) {
    // (a LEFT JOIN b) JOIN c: a condition on a stays at the outer join, one on
    // c reaches c.
    auto tree = Join(SampleJoin(true), Table("c", {"w"}));
    auto where = Condition("a.y = 1 and c.w = 2");
    where->DistributeConditions(*tree, nullptr, true, true, nullptr);
    EXPECT_EQ(tree->Left().Filter(), "(= [a.y] INTEGER:1)");
    EXPECT_EQ(tree->Left().Left().Filter(), "");
    EXPECT_EQ(tree->Right().Filter(), "(= [c.w] INTEGER:2)");
    EXPECT_TRUE(where->IsEmpty());
}

TEST(ExpressionPlanning, OuterOperatorFieldsBecomeOuterReferences) {
    // A sub-select over b whose condition reads the enclosing query's a.y.
    auto inner = Table("b", {"x", "z"});
    auto outer = Table("a", {"y"});
    auto where = Condition("b.z = a.y and a.y = 3");
    where->DistributeConditions(*inner, outer.get(), true, false, nullptr);
    // Every term reads only b's or the enclosing row's fields, so b takes all.
    ASSERT_EQ(inner->Filter(), "(AND (= [b.z] [a.y]) (= [a.y] INTEGER:3))");
    EXPECT_TRUE(where->IsEmpty());
    auto& comparison = inner->filter->Root->Operand(0);
    EXPECT_FALSE(static_cast<TZEBExprNodeField&>(comparison.Operand(0)).IsOuterReference);
    EXPECT_TRUE(static_cast<TZEBExprNodeField&>(comparison.Operand(1)).IsOuterReference);
}

TEST(ExpressionPlanning, JoinEqualityNeedsOneFieldInEachInput) {
    struct Case {
        const char* text;
        bool equality;
        std::int32_t error;  // 0: none
    };
    const Case cases[] = {
        {"a.x = b.x", true, 0},      {"b.z = a.y", true, 0},  // either written order
        {"y = z", true, 0},  // unqualified names, each in one input
        {"a.x = a.y", false, 0},     {"a.x < b.x", false, 0},   {"a.x = 1", false, 0},
        {"a.y + 0 = b.z", false, 0}, {"x = b.z", false, 10404},  // x is in both inputs
        {"a.y = k", false, 10405},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto join = SampleJoin(false);
        auto condition = Condition(c.text);
        if (c.error != 0) {
            EXPECT_EQ(EngineErrorCode(
                          [&] { condition->Root->IsJoinEquality(join->Left(), join->Right()); }),
                      c.error);
            continue;
        }
        EXPECT_EQ(condition->Root->IsJoinEquality(join->Left(), join->Right()), c.equality);
    }
    // The fields of an equality are marked selected in their inputs.
    auto join = SampleJoin(false);
    auto condition = Condition("b.z = a.y");
    ASSERT_TRUE(condition->Root->IsJoinEquality(join->Left(), join->Right()));
    EXPECT_EQ(join->Left().marked, std::vector<std::string>{"y"});
    EXPECT_EQ(join->Right().marked, std::vector<std::string>{"z"});
}

TEST(ExpressionPlanning, ExtractJoinFieldsTakesTheEqualitiesInWrittenOrder) {
    auto join = SampleJoin(false);
    auto where = Condition("a.y = 1 and b.z = a.k and a.x = b.x and a.x = a.y");
    std::vector<TZEBSelectListItem> left;
    std::vector<TZEBSelectListItem> right;
    EXPECT_EQ(where->ExtractJoinFields(join->Left(), join->Right(), left, right), 2);
    ASSERT_EQ(left.size(), 2u);
    // Each pair as written: the first operand goes to the left list, whichever
    // input it belongs to.
    EXPECT_EQ(left[0].TableName + "." + left[0].FieldName, "b.z");
    EXPECT_EQ(right[0].TableName + "." + right[0].FieldName, "a.k");
    EXPECT_EQ(left[1].TableName + "." + left[1].FieldName, "a.x");
    EXPECT_EQ(right[1].TableName + "." + right[1].FieldName, "b.x");
    EXPECT_EQ(DumpExpression(*where), "(AND (= [a.y] INTEGER:1) (= [a.x] [a.y]))");

    // A lone equality empties the tree; an AND of equalities only is freed.
    for (const char* text : {"a.x = b.x", "a.x = b.x and a.k = b.k"}) {
        SCOPED_TRACE(text);
        auto lone = Condition(text);
        left.clear();
        right.clear();
        EXPECT_GT(lone->ExtractJoinFields(join->Left(), join->Right(), left, right), 0);
        EXPECT_EQ(lone->Root, nullptr);
    }
    auto none = Condition("a.y = 1");
    EXPECT_EQ(none->ExtractJoinFields(join->Left(), join->Right(), left, right), 0);
    EXPECT_EQ(DumpExpression(*none), "(= [a.y] INTEGER:1)");
}

TEST(ExpressionPlanning, SelectListAliasesResolveToTheirFields) {
    std::vector<TZEBSelectListItem> items(4);
    items[0].TableName = "t";
    items[0].FieldName = "Temperature";
    items[0].Alias = "Temp";
    items[1].IsExpression = true;  // a computed column is never substituted
    items[1].Alias = "Total";
    items[2].FieldName = "Force";
    items[2].Alias = "F";
    items[3].TableName = "u";
    items[3].FieldName = "Load";
    items[3].Alias = "F";  // a later match wins

    struct Case {
        const char* text;
        std::int32_t highest;
        const char* tree;
    };
    const Case cases[] = {
        {"temp > 1", 3, "(> [t.Temperature] INTEGER:1)"},
        {"t.TEMP > 1", 3, "(> [t.Temperature] INTEGER:1)"},
        {"x.temp > 1", 3, "(> [x.temp] INTEGER:1)"},  // another table's name
        {"total > 1", 3, "(> [total] INTEGER:1)"},
        {"f = 1", 3, "(= [u.Load] INTEGER:1)"},
        {"f = 1", 2, "(= [Force] INTEGER:1)"},  // items beyond highest are not read
        {"temp * 1 = 2 and (f < 2 or temp > 3)", 0,
         "(AND (= (* [t.Temperature] INTEGER:1) INTEGER:2) (OR (< [f] INTEGER:2) "
         "(> [t.Temperature] INTEGER:3)))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto expression = Condition(c.text);
        expression->ReplaceSelectListReferences(items, c.highest);
        EXPECT_EQ(DumpExpression(*expression), c.tree);
    }
}

}  // namespace
}  // namespace zeb
