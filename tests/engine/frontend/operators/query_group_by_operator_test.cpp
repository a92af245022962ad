// The group-by operator built by hand over real MEMORY and disk tables:
// aggregates per group (NULLs, DISTINCT, 64-bit sums, texts), group borders
// found where the key changes, the single group (also over no rows)
// with its record-count short cut, HAVING, the rows plain fields show, and
// the errors of GROUP BY lists and select lists.

#include "engine/frontend/operators/query_group_by_operator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/sql/expression.h"
#include "engine/core/sql/sql_lexer.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/operators/query_table_expr_operator.h"
#include "engine/frontend/operators/query_table_operator.h"
#include "platform/dataset/field.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/engine_error.h"

namespace query_group_by_operator_test {

using db::TFieldType;
using testing_support::EngineErrorCode;
using testing_support::Kind;
using testing_support::TableDatabase;
using zeb::TZEBAO;
using zeb::TZEBAOGroupBy;
using zeb::TZEBAOTable;
using zeb::TZEBAOTableExpr;
using zeb::TZEBFields;
using zeb::TZEBSelectListItem;
using Rows = std::vector<std::string>;

TZEBSelectListItem Name(std::string name, std::string alias = {}, std::string table = {}) {
    TZEBSelectListItem item;
    item.FieldName = std::move(name);
    item.Alias = std::move(alias);
    item.TableName = std::move(table);
    return item;
}

TZEBSelectListItem Expr(const std::string& text, std::string alias = {}) {
    TZEBSelectListItem item;
    item.IsExpression = true;
    item.Expression = std::make_unique<zeb::TZEBExpression>();
    EXPECT_TRUE(item.Expression->ParseValueText(text)) << text;
    item.Alias = std::move(alias);
    return item;
}

// A condition as a WHERE or HAVING clause would compile it.
std::unique_ptr<zeb::TZEBExpression> Condition(const std::string& text) {
    zeb::TZEBLexer lexer(text, nullptr);
    lexer.NextCommand();
    auto expression = std::make_unique<zeb::TZEBExpression>();
    expression->ParseCondition(nullptr, lexer);
    return expression;
}

// "a;b" -> a GROUP BY list of those names.
TZEBFields GroupList(const std::vector<std::string>& names) {
    TZEBFields list;
    for (const std::string& name : names) list.push_back(Name(name));
    return list;
}

// One row of G(ID, Gruppe, Wert, Name); nullopt stands for NULL.
struct Row {
    int id;
    std::optional<std::string> gruppe;
    std::optional<int> wert;
    std::optional<std::string> name;
};

class GroupByOperator : public ::testing::TestWithParam<Kind> {
  protected:
    GroupByOperator() : db(GetParam()) {}

    void MakeTable(const std::vector<Row>& rows) {
        auto table = db.MakeTable("G" + std::to_string(++tables_));
        name = table->TableName();
        table->FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
        table->FieldDefs().Add("Gruppe", TFieldType::ftString, 10);
        table->FieldDefs().Add("Wert", TFieldType::ftInteger);
        table->FieldDefs().Add("Name", TFieldType::ftString, 10);
        table->CreateTable();
        table->Open();
        for (const Row& row : rows) {
            table->Append();
            table->FieldByName("ID")->SetAsInteger(row.id);
            if (row.gruppe) table->FieldByName("Gruppe")->SetAsString(*row.gruppe);
            if (row.wert) table->FieldByName("Wert")->SetAsInteger(*row.wert);
            if (row.name) table->FieldByName("Name")->SetAsString(*row.name);
            table->Post();
        }
    }

    std::unique_ptr<TZEBAOTable> Leaf() {
        auto dataset = std::make_unique<zeb::TZEBTable>();
        dataset->SetDatabaseName(db.DatabaseName());
        dataset->SetTableName(name);
        return std::make_unique<TZEBAOTable>(name, "", db.Component(), std::move(dataset));
    }

    // A group-by operator over child with the select list and GROUP BY list
    // (nullptr: a single group), HAVING when given, opened.
    static std::unique_ptr<TZEBAOGroupBy> Open(std::unique_ptr<TZEBAO> child,
                                               std::vector<TZEBSelectListItem> select,
                                               const std::vector<std::string>* group_by,
                                               const std::string& having = {}) {
        TZEBFields items;
        for (auto& item : select) items.push_back(std::move(item));
        const auto last = static_cast<std::int32_t>(items.size()) - 1;
        TZEBFields list;
        if (group_by != nullptr) list = GroupList(*group_by);
        auto op = std::make_unique<TZEBAOGroupBy>(
            std::move(child), group_by != nullptr ? &list : nullptr, items, last);
        op->BuildFieldList(items, last, false);
        if (!having.empty()) op->AddFilterExpression(Condition(having));
        op->MakeUniqueFieldNames();
        op->OpenResult(true, nullptr, nullptr);
        return op;
    }

    // Each row of the result as "v1,v2,..." (NULL shows as "NULL").
    static Rows Result(TZEBAO& op) {
        zeb::TZEBTable& table = op.ResultTable();
        Rows lines;
        for (op.First(); !op.Eof(); op.Next()) {
            std::string row;
            for (int i = 0; i < table.FieldCount(); ++i) {
                db::TField& field = *table.Fields()[i];
                row += (i ? "," : "") + (field.IsNull() ? std::string("NULL") : field.AsString());
            }
            lines.push_back(row);
        }
        return lines;
    }

    TableDatabase db;
    std::string name;

  private:
    int tables_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Tables, GroupByOperator, ::testing::Values(Kind::Memory, Kind::Disk),
                         testing_support::KindCaseName);

const std::vector<std::string> kByGruppe = {"Gruppe"};

// Rows of several groups, stored out of group order.
std::vector<Row> MixedGroups() {
    return {
        {1, "D", 2, "x"},
        {2, "A", 1, "b"},
        {3, "N", std::nullopt, std::nullopt},
        {4, "G", 2000000000, "g"},
        {5, "D", 2, "x"},
        {6, "A", 2, "A"},
        {7, "D", 3, "y"},
        {8, "N", std::nullopt, std::nullopt},
        {9, "G", 2000000000, "g"},
        {10, "D", std::nullopt, "z"},
        {11, "A", 2, "a"},
        {12, "Z", 7, "q"},
    };
}

TEST_P(GroupByOperator, AggregatesEachGroup) {
    MakeTable(MixedGroups());
    struct Column {
        const char* text;
        Rows values;  // per group A, D, G, N, Z
    };
    const std::vector<Column> columns = {
        {"COUNT(*)", {"3", "4", "2", "2", "1"}},
        {"COUNT(Wert)", {"3", "3", "2", "0", "1"}},
        {"SUM(Wert)", {"5", "7", "4000000000", "NULL", "7"}},
        {"AVG(Wert)", {"1.66666666666667", "2.33333333333333", "2000000000", "NULL", "7"}},
        {"MIN(Name)", {"A", "x", "g", "NULL", "q"}},
        {"MAX(Name)", {"b", "z", "g", "NULL", "q"}},
        // DISTINCT takes each value once per group: 2 is counted in A and in D.
        {"COUNT(DISTINCT Wert)", {"2", "2", "1", "0", "1"}},
        {"SUM(DISTINCT Wert)", {"3", "5", "2000000000", "NULL", "7"}},
        {"AVG(DISTINCT Wert)", {"1.5", "2.5", "2000000000", "NULL", "7"}},
        {"MAX(DISTINCT Wert)", {"2", "3", "2000000000", "NULL", "7"}},
    };
    for (const Column& column : columns) {
        SCOPED_TRACE(column.text);
        std::vector<TZEBSelectListItem> select;
        select.push_back(Name("Gruppe"));
        select.push_back(Expr(column.text, "Wert1"));
        auto op = Open(Leaf(), std::move(select), &kByGruppe);
        const Rows expected = {"A," + column.values[0], "D," + column.values[1],
                               "G," + column.values[2], "N," + column.values[3],
                               "Z," + column.values[4]};
        EXPECT_EQ(Result(*op), expected);
    }
}

TEST_P(GroupByOperator, AggregateResultTypes) {
    MakeTable(MixedGroups());
    std::vector<TZEBSelectListItem> select;
    select.push_back(Expr("SUM(Wert)", "S"));
    select.push_back(Expr("AVG(Wert)", "A"));
    select.push_back(Expr("COUNT(*)", "C"));
    select.push_back(Expr("MAX(Name)", "M"));
    auto op = Open(Leaf(), std::move(select), &kByGruppe);
    zeb::TZEBTable& table = op->ResultTable();
    EXPECT_EQ(table.FieldByName("S")->DataType(), TFieldType::ftLargeint);
    EXPECT_EQ(table.FieldByName("A")->DataType(), TFieldType::ftFloat);
    EXPECT_EQ(table.FieldByName("C")->DataType(), TFieldType::ftInteger);
    EXPECT_EQ(table.FieldByName("M")->DataType(), TFieldType::ftString);
    EXPECT_EQ(Result(*op)[2], "4000000000,2000000000,2,g");
}

TEST_P(GroupByOperator, GroupBordersFallWhereTheKeyChanges) {
    struct Case {
        std::vector<std::optional<std::string>> keys;  // in stored order
        Rows groups;                                   // key,COUNT(*),MAX(ID)
    };
    const std::optional<std::string> null;
    const std::vector<Case> cases = {
        {{"1", "1", "2"}, {"1,2,2", "2,1,3"}},                     // last group of one row
        {{"1", "2", "2"}, {"1,1,1", "2,2,3"}},                     // last group of several
        {{"3", "3", "3"}, {"3,3,3"}},                              // a single group
        {{"5"}, {"5,1,1"}},                                        // a single row
        {{"2", null, "1", null}, {"NULL,2,4", "1,1,3", "2,1,1"}},  // NULL keys form a group
        {{"b", "a", "b", "a", "c"}, {"a,2,4", "b,2,3", "c,1,5"}},
        {{}, {}},  // no rows, no groups
    };
    for (const Case& c : cases) {
        std::vector<Row> rows;
        for (std::size_t i = 0; i < c.keys.size(); ++i)
            rows.push_back({static_cast<int>(i) + 1, c.keys[i], 1, std::nullopt});
        MakeTable(rows);
        std::vector<TZEBSelectListItem> select;
        select.push_back(Name("Gruppe"));
        select.push_back(Expr("COUNT(*)", "N"));
        select.push_back(Expr("MAX(ID)", "Last"));
        auto op = Open(Leaf(), std::move(select), &kByGruppe);
        EXPECT_EQ(Result(*op), c.groups) << ::testing::PrintToString(c.groups);
    }
}

TEST_P(GroupByOperator, SeveralGroupFieldsEndAGroupAtTheFirstDifference) {
    MakeTable(MixedGroups());
    std::vector<TZEBSelectListItem> select;
    select.push_back(Name("Gruppe"));
    select.push_back(Name("Wert"));
    select.push_back(Expr("COUNT(*)", "N"));
    const std::vector<std::string> by_both = {"Gruppe", "Wert"};
    auto op = Open(Leaf(), std::move(select), &by_both);
    EXPECT_EQ(Result(*op), (Rows{"A,1,1", "A,2,2", "D,NULL,1", "D,2,2", "D,3,1", "G,2000000000,2",
                                 "N,NULL,2", "Z,7,1"}));
    EXPECT_EQ(op->GroupFieldNames(), "Gruppe;Wert");
}

TEST_P(GroupByOperator, SingleGroupGivesOneRowAlsoOverNoRows) {
    MakeTable(MixedGroups());
    const auto single = [&](const std::string& where) {
        auto leaf = Leaf();
        if (!where.empty()) leaf->AddFilterExpression(Condition(where));
        std::vector<TZEBSelectListItem> select;
        select.push_back(Expr("COUNT(*)", "N"));
        select.push_back(Expr("COUNT(Wert)", "C"));
        select.push_back(Expr("SUM(Wert)", "S"));
        select.push_back(Expr("MIN(Name)", "M"));
        return Result(*Open(std::move(leaf), std::move(select), nullptr));
    };
    EXPECT_EQ(single(""), (Rows{"12,9,4000000019,A"}));
    EXPECT_EQ(single("Gruppe = 'D'"), (Rows{"4,3,7,x"}));
    EXPECT_EQ(single("Gruppe = 'nobody'"), (Rows{"0,0,NULL,NULL"}));

    // COUNT(*) alone is answered from the record count, which must honour
    // the WHERE condition of the table.
    const auto count_only = [&](const std::string& where) {
        auto leaf = Leaf();
        if (!where.empty()) leaf->AddFilterExpression(Condition(where));
        std::vector<TZEBSelectListItem> select;
        select.push_back(Expr("COUNT(*)", "N"));
        select.push_back(Expr("COUNT(*)", "M"));
        return Result(*Open(std::move(leaf), std::move(select), nullptr));
    };
    EXPECT_EQ(count_only(""), (Rows{"12,12"}));
    EXPECT_EQ(count_only("Wert = 2"), (Rows{"4,4"}));
    EXPECT_EQ(count_only("Wert > 1000000000 or Gruppe = 'Z'"), (Rows{"3,3"}));
    EXPECT_EQ(count_only("ID < 0"), (Rows{"0,0"}));
}

TEST_P(GroupByOperator, EmptyInputGivesNoGroupsWithAGroupByList) {
    MakeTable({});
    std::vector<TZEBSelectListItem> select;
    select.push_back(Expr("COUNT(*)", "N"));
    EXPECT_EQ(Result(*Open(Leaf(), std::move(select), &kByGruppe)), Rows{});
    std::vector<TZEBSelectListItem> single;
    single.push_back(Expr("COUNT(*)", "N"));
    single.push_back(Expr("SUM(Wert)", "S"));
    EXPECT_EQ(Result(*Open(Leaf(), std::move(single), nullptr)), (Rows{"0,NULL"}));
}

TEST_P(GroupByOperator, WhereConditionOfTheTableLimitsEveryGroup) {
    MakeTable(MixedGroups());
    auto leaf = Leaf();
    leaf->AddFilterExpression(Condition("ID > 2 and ID <> 11"));
    std::vector<TZEBSelectListItem> select;
    select.push_back(Name("Gruppe"));
    select.push_back(Expr("COUNT(*)", "N"));
    select.push_back(Expr("SUM(Wert)", "S"));
    auto op = Open(std::move(leaf), std::move(select), &kByGruppe);
    EXPECT_EQ(Result(*op), (Rows{"A,1,2", "D,3,5", "G,2,4000000000", "N,2,NULL", "Z,1,7"}));
}

TEST_P(GroupByOperator, HavingKeepsTheGroupsItAccepts) {
    MakeTable(MixedGroups());
    const auto having = [&](const std::vector<std::string>* group_by, const std::string& text) {
        std::vector<TZEBSelectListItem> select;
        if (group_by != nullptr) select.push_back(Name("Gruppe"));
        select.push_back(Expr("COUNT(*)", "N"));
        return Result(*Open(Leaf(), std::move(select), group_by, text));
    };
    EXPECT_EQ(having(&kByGruppe, "COUNT(*) > 2"), (Rows{"A,3", "D,4"}));
    EXPECT_EQ(having(&kByGruppe, "SUM(Wert) > 5 and MIN(Name) <> 'q'"), (Rows{"D,4", "G,2"}));
    EXPECT_EQ(having(&kByGruppe, "Gruppe = 'N'"), (Rows{"N,2"}));
    // A HAVING aggregate over a single group sees every row, COUNT(*) short
    // cut or not.
    EXPECT_EQ(having(nullptr, "SUM(Wert) > 4000000000"), (Rows{"12"}));
    EXPECT_EQ(having(nullptr, "COUNT(*) > 12"), Rows{});
    EXPECT_EQ(having(nullptr, "MAX(ID) = 12"), (Rows{"12"}));
}

// A condition on a field that is not grouped reads the row the child stands
// on: the last row of each group, the first row of a single group.
TEST_P(GroupByOperator, PlainFieldsShowTheGroupsLastRow) {
    MakeTable(
        {{1, "A", 1, "a"}, {2, "B", 1, "b"}, {3, "A", 1, "c"}, {4, "B", 1, "d"}, {5, "C", 1, "e"}});
    for (const auto& [id, expected] : std::vector<std::pair<int, Rows>>{
             {3, {"A,2"}}, {4, {"B,2"}}, {5, {"C,1"}}, {1, {}}, {2, {}}}) {
        std::vector<TZEBSelectListItem> select;
        select.push_back(Name("Gruppe"));
        select.push_back(Expr("COUNT(*)", "N"));
        EXPECT_EQ(
            Result(*Open(Leaf(), std::move(select), &kByGruppe, "ID = " + std::to_string(id))),
            expected)
            << id;
    }
    std::vector<TZEBSelectListItem> select;
    select.push_back(Expr("SUM(ID)", "N"));
    EXPECT_EQ(Result(*Open(Leaf(), std::move(select), nullptr, "ID = 1")), (Rows{"15"}));
}

TEST_P(GroupByOperator, GroupsTheRowsOfAMaterialisedChild) {
    MakeTable(MixedGroups());
    // SELECT Wert + 1 AS x, COUNT(*) ... GROUP BY x: the computed column comes
    // from a table expression below.
    auto child = std::make_unique<TZEBAOTableExpr>(Leaf());
    TZEBFields child_items;
    child_items.push_back(Expr("Wert + 1", "x"));
    child_items.push_back(Name("Name"));
    child->BuildFieldList(child_items, 1, false);
    std::vector<TZEBSelectListItem> select;
    select.push_back(std::move(child_items[0]));  // now a plain item naming x
    select.push_back(Expr("COUNT(*)", "N"));
    select.push_back(Expr("MIN(Name)", "M"));
    const std::vector<std::string> by_x = {"x"};
    auto op = Open(std::move(child), std::move(select), &by_x);
    EXPECT_EQ(Result(*op),
              (Rows{"NULL,3,z", "2,1,b", "3,4,A", "4,1,y", "8,1,q", "2000000001,2,g"}));
}

TEST_P(GroupByOperator, GroupByNamesASelectListAlias) {
    MakeTable(MixedGroups());
    std::vector<TZEBSelectListItem> select;
    select.push_back(Name("Gruppe", "G"));
    select.push_back(Expr("COUNT(*)", "N"));
    const std::vector<std::string> by_alias = {"G"};
    auto op = Open(Leaf(), std::move(select), &by_alias);
    EXPECT_EQ(Result(*op), (Rows{"A,3", "D,4", "G,2", "N,2", "Z,1"}));
    EXPECT_EQ(op->GroupFieldNames(), "Gruppe");
}

TEST_P(GroupByOperator, RefusesWhatCannotBeGrouped) {
    MakeTable(MixedGroups());
    struct Case {
        std::vector<std::string> group_by;
        std::function<std::vector<TZEBSelectListItem>()> select;
        std::int32_t code;
        std::string message;
    };
    const auto items = [](auto... made) {
        std::vector<TZEBSelectListItem> list;
        (list.push_back(made()), ...);
        return list;
    };
    const std::vector<Case> cases = {
        {{"Gruppe", "Nope"},
         [&] { return items([] { return Name("Gruppe"); }); },
         20245,
         "Invalid field for 'GROUP BY.' Table name = '', FieldName = 'Nope', i = 1, "
         "FieldExists = 0"},
        // An aggregate's alias names no group field.
        {{"N"},
         [&] { return items([] { return Expr("COUNT(*)", "N"); }); },
         20245,
         "Invalid field for 'GROUP BY.' Table name = '', FieldName = 'N', i = 0, "
         "FieldExists = 0"},
        {{"Gruppe"},
         [&] { return items([] { return Name("Gruppe"); }, [] { return Name("Name"); }); },
         10342,
         "Field is not included in GROUP BY list. Table name = '', Field name = 'Name', "
         "FieldNo = 3, Found field name = 'Name'"},
        {{"Gruppe"},
         [&] { return items([] { return Expr("Wert + SUM(Wert)", "E"); }); },
         20269,
         "Expression (Name=\"E\", DisplayName=\"E\") cannot be used with GROUP BY. Possibly "
         "expression is not aggregate, but it uses fields not included into group fields"},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(EngineErrorCode(
                      [&] {
                          TZEBFields select;
                          for (auto& item : c.select()) select.push_back(std::move(item));
                          const auto last = static_cast<std::int32_t>(select.size()) - 1;
                          TZEBFields list = GroupList(c.group_by);
                          TZEBAOGroupBy op(Leaf(), &list, select, last);
                          op.BuildFieldList(select, last, false);
                      },
                      &message),
                  c.code);
        EXPECT_EQ(message, c.message + " - Native error: " + std::to_string(c.code));
    }
    // Group fields and aggregates of anything go together.
    std::vector<TZEBSelectListItem> fine;
    fine.push_back(Expr("Gruppe || 'x'", "E"));
    fine.push_back(Expr("SUM(Wert) + COUNT(ID)", "S"));
    EXPECT_EQ(Result(*Open(Leaf(), std::move(fine), &kByGruppe))[0], "Ax,8");
}

// Groups of number, date, time and 8-bit text keys (and the single group) are held in a
// hash while the child is read as stored. Each statement runs that way, with
// the hash refused (the child read in group order, as for any other key) and
// with the hash given up after its first group: rows, values and their order
// must be the same.
class HashedGroups : public GroupByOperator {
  protected:
    void SetUp() override {
        // Keys stored out of order, NULL keys, many rows per group, floats
        // whose sums depend on the order they are added in, texts that differ
        // in case only, and memos.
        auto table = db.MakeTable("H");
        table->FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
        table->FieldDefs().Add("K", TFieldType::ftInteger);
        table->FieldDefs().Add("S", TFieldType::ftSmallint);
        table->FieldDefs().Add("L", TFieldType::ftLargeint);
        table->FieldDefs().Add("D", TFieldType::ftDateTime);
        table->FieldDefs().Add("F", TFieldType::ftFloat);
        table->FieldDefs().Add("T", TFieldType::ftString, 10);
        table->FieldDefs().Add("W", TFieldType::ftWideString, 10);
        table->FieldDefs().Add("M", TFieldType::ftMemo);
        table->CreateTable();
        table->Open();
        const char* const texts[] = {"a", "A", "b", "B ", "b", "\xe4"};
        for (int id = 1; id <= 300; ++id) {
            table->Append();
            table->FieldByName("ID")->SetAsInteger(id);
            if (id % 17 != 0) table->FieldByName("K")->SetAsInteger((id * 37) % 23 - 11);
            if (id % 5 != 0) table->FieldByName("S")->SetAsInteger(id % 3);
            table->FieldByName("L")->SetAsLargeInt((id % 4 - 2) * (std::int64_t{1} << 40));
            if (id % 13 != 0)
                table->FieldByName("D")->SetAsDateTime(40000 + id % 3 + (id % 4) * 0.25);
            // 0.1 steps and signed zeros: sums differ in the last bits by order.
            const double f = id % 7 == 0 ? (id % 2 ? -0.0 : 0.0) : (id % 11) * 0.1 + 1e-9 * id;
            if (id % 19 != 0) table->FieldByName("F")->SetAsFloat(f);
            table->FieldByName("T")->SetAsString(texts[id % 6]);
            if (id % 9 != 0) table->FieldByName("W")->SetAsString(texts[id % 4]);
            if (id % 3 != 0) table->FieldByName("M")->SetAsString(std::string(id % 4 + 1, 'm'));
            table->Post();
        }
        name = table->TableName();
    }

    void TearDown() override { TZEBAOGroupBy::SetHashedGroupLimit(std::nullopt); }

    struct Run {
        Rows rows;
        bool hashed = false;
    };

    Run Group(const std::vector<std::string>& select, const std::vector<std::string>& group_by,
              const std::string& having, const std::string& where,
              std::optional<std::size_t> limit) {
        TZEBAOGroupBy::SetHashedGroupLimit(limit);
        auto leaf = Leaf();
        if (!where.empty()) leaf->AddFilterExpression(Condition(where));
        std::vector<TZEBSelectListItem> items;
        for (const std::string& text : select) {
            const bool plain = text.find_first_of("(*+ ") == std::string::npos;
            items.push_back(plain ? Name(text) : Expr(text, "E" + std::to_string(items.size())));
        }
        auto op = Open(std::move(leaf), std::move(items), &group_by, having);
        Run run;
        run.hashed = op->Hashed();
        run.rows = Result(*op);
        // A zero's sign does not show in its text.
        zeb::TZEBTable& table = op->ResultTable();
        std::size_t row = 0;
        for (op->First(); !op->Eof(); op->Next(), ++row) {
            for (int i = 0; i < table.FieldCount(); ++i) {
                db::TField& field = *table.Fields()[i];
                if (field.DataType() == TFieldType::ftFloat && !field.IsNull() &&
                    field.AsFloat() == 0 && std::signbit(field.AsFloat()))
                    run.rows[row] += " -0";
            }
        }
        return run;
    }
};

INSTANTIATE_TEST_SUITE_P(Tables, HashedGroups, ::testing::Values(Kind::Memory, Kind::Disk),
                         testing_support::KindCaseName);

TEST_P(HashedGroups, GiveTheRowsOfTheWalkInGroupOrder) {
    const std::vector<std::string> all = {"COUNT(*)",
                                          "COUNT(F)",
                                          "SUM(F)",
                                          "AVG(F)",
                                          "MIN(F)",
                                          "MAX(F)",
                                          "SUM(L)",
                                          "MIN(T)",
                                          "MAX(T)",
                                          "SUM(K*2)",
                                          "COUNT(DISTINCT S)",
                                          "SUM(DISTINCT K)",
                                          "AVG(F+S)",
                                          "MIN(D)",
                                          "MAX(ID)"};
    struct Case {
        std::vector<std::string> select;
        std::vector<std::string> group_by;
        std::string having;
        std::string where;
        bool hashed;
    };
    std::vector<std::string> by_k = {"K"};
    by_k.insert(by_k.end(), all.begin(), all.end());
    const std::vector<Case> cases = {
        {by_k, {"K"}, "", "", true},
        {{"S", "K", "COUNT(*)", "AVG(F)", "MIN(T)"}, {"S", "K"}, "", "", true},
        {{"D", "COUNT(*)", "SUM(F)", "MAX(M)"}, {"D"}, "", "", false},  // a memo argument
        {{"D", "COUNT(*)", "SUM(F)", "COUNT(DISTINCT T)"}, {"D"}, "", "", true},
        {{"L", "S", "COUNT(*)", "MIN(F)"}, {"L", "S"}, "COUNT(*) > 10", "", true},
        {{"K", "K * 3 + COUNT(*)", "SUM(F)"}, {"K"}, "K > 0 OR MIN(F) < 0.2", "ID > 40", true},
        // One group; no group at all.
        {{"K", "COUNT(*)", "SUM(F)"}, {"K"}, "", "K = 5", true},
        {{"K", "COUNT(*)", "SUM(F)"}, {"K"}, "", "ID < 0", true},
        // Every row a group of its own.
        {{"ID", "COUNT(*)", "SUM(F)", "MIN(T)"}, {"ID"}, "", "", true},
        // A condition on a field that is not grouped reads each group's last
        // row: the walk in group order has it.
        {{"K", "COUNT(*)"}, {"K"}, "ID > 150", "", false},
        // Float keys: 0.0 and -0.0 are one group, shown as its last row has
        // it.
        {{"F", "COUNT(*)", "MIN(ID)"}, {"F"}, "", "", true},
        {{"F", "K", "COUNT(*)"}, {"F", "K"}, "", "ID > 100", true},
        // Texts that differ in case, accents or a trailing blank are groups
        // of their own, in the collation's order; wide texts are read in
        // group order.
        {{"T", "COUNT(*)", "SUM(F)"}, {"T"}, "", "", true},
        {{"T", "K", "COUNT(*)", "MAX(F)"}, {"T", "K"}, "", "", true},
        {{"W", "COUNT(*)", "SUM(F)"}, {"W"}, "", "", false},
        // The single group, also over no rows; COUNT(*) alone is the count.
        {all, {}, "", "", true},
        {all, {}, "", "ID < 0", true},
        {{"COUNT(*)", "SUM(F)"}, {}, "SUM(F) > 1", "ID > 200", true},
        {{"COUNT(*)"}, {}, "", "", false},
        {{"MAX(M)", "COUNT(*)"}, {}, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.select) + " GROUP BY " +
                     ::testing::PrintToString(c.group_by) + " HAVING " + c.having + " WHERE " +
                     c.where);
        const Run hashed = Group(c.select, c.group_by, c.having, c.where, std::nullopt);
        const Run ordered = Group(c.select, c.group_by, c.having, c.where, 0);
        const Run given_up = Group(c.select, c.group_by, c.having, c.where, 1);
        EXPECT_EQ(hashed.hashed, c.hashed);
        EXPECT_FALSE(ordered.hashed);
        EXPECT_FALSE(given_up.hashed && (!c.hashed || hashed.rows.size() > 1));
        EXPECT_EQ(hashed.rows, ordered.rows);
        EXPECT_EQ(given_up.rows, ordered.rows);
        EXPECT_FALSE(hashed.rows.empty() && c.where != "ID < 0");
    }
}

}  // namespace query_group_by_operator_test
