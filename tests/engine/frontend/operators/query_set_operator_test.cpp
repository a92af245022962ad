// The set operator over real MEMORY and disk tables: the row multisets of
// UNION, INTERSECT and EXCEPT with and without ALL, NULL rows, column pairing
// by position, by name and by list, columns without a value order, and the
// errors of the operator.

#include "engine/frontend/operators/query_set_operator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/operators/query_table_expr_operator.h"
#include "engine/frontend/operators/query_table_operator.h"
#include "platform/dataset/field.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/engine_error.h"

namespace query_set_operator_test {

using db::TFieldType;
using testing_support::EngineErrorCode;
using testing_support::Kind;
using testing_support::TableDatabase;
using zeb::TZEBAO;
using zeb::TZEBAOUnion;
using Rows = std::vector<std::string>;

// A column for MakeTable; braces that give only a name, as in {"V"}, make an INTEGER column with
// size 0, and a size is given only for strings.
struct Column {
    std::string name;
    TFieldType type = TFieldType::ftInteger;
    int size = 0;
};

// How a SELECT operand reaches the set operator: its table access leaf read
// live, or a result it materialised first.
enum class Operand { Live, Materialised };

// Each test runs twice, once over MEMORY tables and once over disk tables, because db is built
// from the suite's Kind parameter.
class QuerySetOperator : public ::testing::TestWithParam<Kind> {
  protected:
    QuerySetOperator() : db(GetParam()) {}

    // A table with the columns and rows given; "NULL" leaves a field empty.
    std::string MakeTable(const std::string& stem, const std::vector<Column>& columns,
                          const std::vector<Rows>& rows) {
        // The counter suffix keeps every stem unique within one test: a first MakeTable("L", ...)
        // asks for L1 and a following MakeTable("R", ...) asks for R2, so cases in a loop never
        // reuse a table.
        auto table = db.MakeTable(stem + std::to_string(++tables_));
        for (const Column& column : columns)
            table->FieldDefs().Add(column.name, column.type, column.size);
        // The table must be created and opened before Append; each row is then appended and posted
        // on its own.
        table->CreateTable();
        table->Open();
        for (const Rows& row : rows) {
            table->Append();
            for (std::size_t i = 0; i < row.size(); ++i)
                if (row[i] != "NULL") table->Fields()[static_cast<int>(i)]->SetAsString(row[i]);
            table->Post();
        }
        // The name is taken from the table rather than rebuilt from the stem, and the operators
        // under test are given this name.
        return table->TableName();
    }

    // The leaf takes ownership of a fresh dataset bound to the table, and the caller owns the
    // leaf. For Materialised the leaf is wrapped in a table-expression operator, and its field
    // list is built from an empty item list before it is handed on.
    std::unique_ptr<TZEBAO> Select(const std::string& table_name, Operand operand = Operand::Live) {
        auto dataset = std::make_unique<zeb::TZEBTable>();
        dataset->SetDatabaseName(db.DatabaseName());
        dataset->SetTableName(table_name);
        std::unique_ptr<TZEBAO> op =
            std::make_unique<zeb::TZEBAOTable>(table_name, "", db.Component(), std::move(dataset));
        if (operand == Operand::Materialised) {
            op = std::make_unique<zeb::TZEBAOTableExpr>(std::move(op));
            zeb::TZEBFields none;
            op->BuildFieldList(none, -1, false);
        }
        return op;
    }

    // One INTEGER column V holding the values.
    std::unique_ptr<TZEBAO> Values(const Rows& values, Operand operand = Operand::Live) {
        // Each value becomes a one-field row, so {"2", "2"} makes two rows with V = 2.
        std::vector<Rows> rows;
        for (const std::string& value : values) rows.push_back({value});
        return Select(MakeTable("V", {{"V"}}, rows), operand);
    }

    // The header of the opened operator's result, then its rows.
    static Rows Result(TZEBAO& op) {
        // The cursor is moved through the operator's First/Next/Eof while the values are read from
        // its result table. Field names form the first line, and a null prints as NULL so it can
        // be told apart from an empty string.
        zeb::TZEBTable& table = op.ResultTable();
        Rows lines;
        std::string header;
        for (int i = 0; i < table.FieldCount(); ++i)
            header += (i ? "," : "") + table.Fields()[i]->FieldName();
        lines.push_back(header);
        for (op.First(); !op.Eof(); op.Next()) {
            std::string row;
            for (int i = 0; i < table.FieldCount(); ++i) {
                const db::TField& field = *table.Fields()[i];
                row += (i ? "," : "") + (field.IsNull() ? std::string("NULL") : field.AsString());
            }
            lines.push_back(row);
        }
        return lines;
    }

    // The header is dropped and the rows are sorted, so a comparison checks the row multiset and
    // ignores the order of the output.
    static Rows SortedRows(TZEBAO& op) {
        Rows rows = Result(op);
        rows.erase(rows.begin());
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    TableDatabase db;
    int tables_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Tables, QuerySetOperator, ::testing::Values(Kind::Memory, Kind::Disk),
                         testing_support::KindCaseName);

// The seventh constructor argument is !all, so true asks for the duplicate-removing form. Worked
// example: INTERSECT ALL of {1,2,2,3,3} and {3,2,2,2,4,3} keeps min(2,3) copies of 2 and min(2,2)
// of 3, giving {2,2,3,3}; EXCEPT ALL of {1,2,2,3} and {2,3,4} keeps 1, 2-1 = 1 copy of 2 and none
// of 3, giving {1,2}.
TEST_P(QuerySetOperator, RowMultisetsOfEveryForm) {
    struct Case {
        std::int32_t kind;
        bool all;
        Rows left;
        Rows right;
        Rows expected;  // sorted
    };
    constexpr std::int32_t U = TZEBAOUnion::kUnion;
    constexpr std::int32_t I = TZEBAOUnion::kIntersect;
    constexpr std::int32_t E = TZEBAOUnion::kExcept;
    const std::vector<Case> cases = {
        {U, false, {"1", "2", "2"}, {"2", "3"}, {"1", "2", "3"}},
        {U, true, {"1", "2", "2"}, {"2", "3"}, {"1", "2", "2", "2", "3"}},
        {U, false, {"3", "2"}, {"2", "1", "1", "4"}, {"1", "2", "3", "4"}},
        {U, false, {}, {"5", "5"}, {"5"}},
        {U, true, {}, {"5", "5"}, {"5", "5"}},
        {U, false, {"5", "5"}, {}, {"5"}},
        {I, false, {"1", "2", "2", "3"}, {"2", "3", "4"}, {"2", "3"}},
        {I, false, {"2"}, {"2", "2", "2"}, {"2"}},
        {I, false, {"1"}, {}, {}},
        {E, false, {"1", "2", "2", "3"}, {"2", "3", "4"}, {"1"}},
        {E, false, {"2", "2", "2"}, {"2"}, {}},
        {E, false, {"4", "1"}, {}, {"1", "4"}},
        // The ALL forms count copies: min(m, n) and max(m - n, 0).
        {I, true, {"2", "2", "2"}, {"2"}, {"2"}},
        {I, true, {"2"}, {"2", "2", "2"}, {"2"}},
        {I, true, {"1", "2", "2", "3", "3"}, {"3", "2", "2", "2", "4", "3"}, {"2", "2", "3", "3"}},
        {E, true, {"2", "2", "2"}, {"2"}, {"2", "2"}},
        {E, true, {"1", "2", "2", "3"}, {"2", "3", "4"}, {"1", "2"}},
        {E, true, {"2"}, {"2", "2", "2"}, {}},
        {E, true, {"5", "6", "5"}, {}, {"5", "5", "6"}},
    };
    // Every case is run with live leaves and again with materialised ones, and both must give the
    // same multiset.
    for (const Operand operand : {Operand::Live, Operand::Materialised}) {
        for (const Case& c : cases) {
            TZEBAOUnion op(Values(c.left, operand), Values(c.right, operand), c.kind, nullptr,
                           nullptr, false, !c.all, nullptr);
            // The result is read only after OpenResult; the expected rows are compared after
            // sorting.
            op.OpenResult(true, nullptr, nullptr);
            EXPECT_EQ(SortedRows(op), c.expected)
                << "kind " << c.kind << (c.all ? " ALL" : "") << ", operand "
                << static_cast<int>(operand) << ", left " << ::testing::PrintToString(c.left)
                << ", right " << ::testing::PrintToString(c.right);
        }
    }
}

// The order is compared exactly here: the left rows come in their own order, then the right rows,
// and duplicates from both sides are kept.
TEST_P(QuerySetOperator, UnionAllGivesTheLeftRowsFirst) {
    TZEBAOUnion op(Values({"3", "1", "3"}), Values({"2", "1"}), TZEBAOUnion::kUnion, nullptr,
                   nullptr, false, false, nullptr);
    op.OpenResult(true, nullptr, nullptr);
    EXPECT_EQ(Result(op), (Rows{"V", "3", "1", "3", "2", "1"}));
}

// A null compares equal to a null. The row (1, NULL) on both sides counts as a match, and so does
// (NULL, NULL). The rows (NULL, y) and (NULL, z) still differ in B, so (NULL, y) survives EXCEPT.
TEST_P(QuerySetOperator, NullRowsAreEqualOnBothSides) {
    const std::vector<Column> columns = {{"A"}, {"B", TFieldType::ftString, 5}};
    const std::vector<Rows> left = {{"1", "NULL"}, {"NULL", "NULL"}, {"2", "x"}, {"NULL", "y"}};
    const std::vector<Rows> right = {{"NULL", "NULL"}, {"1", "NULL"}, {"NULL", "z"}};
    struct Case {
        std::int32_t kind;
        bool all;
        Rows expected;
    };
    const std::vector<Case> cases = {
        {TZEBAOUnion::kUnion, false, {"1,NULL", "2,x", "NULL,NULL", "NULL,y", "NULL,z"}},
        {TZEBAOUnion::kIntersect, false, {"1,NULL", "NULL,NULL"}},
        {TZEBAOUnion::kIntersect, true, {"1,NULL", "NULL,NULL"}},
        {TZEBAOUnion::kExcept, false, {"2,x", "NULL,y"}},
        {TZEBAOUnion::kExcept, true, {"2,x", "NULL,y"}},
    };
    for (const Case& c : cases) {
        TZEBAOUnion op(Select(MakeTable("L", columns, left)),
                       Select(MakeTable("R", columns, right)), c.kind, nullptr, nullptr, false,
                       !c.all, nullptr);
        op.OpenResult(true, nullptr, nullptr);
        EXPECT_EQ(SortedRows(op), c.expected) << "kind " << c.kind << (c.all ? " ALL" : "");
    }
}

// The header C,X comes from what the left leaf shows, and the right's P,Q pair by position. In the
// distinct form the left (100,2) and the right (100,2) collapse into one row, and the rows come
// out ascending on C: 100, 50 sorts as 50? No, as the list shows, 100,2 then 50,9 then 300,1.
TEST_P(QuerySetOperator, OperandsAreReadInTheirVisibleColumns) {
    // The left operand shows C and A (as X) of its table; the columns pair
    // by what it shows, and its rows are sorted on those columns.
    const std::string left =
        MakeTable("L", {{"A"}, {"B"}, {"C"}}, {{"1", "10", "300"}, {"2", "20", "100"}});
    const std::string right = MakeTable("R", {{"P"}, {"Q"}}, {{"100", "2"}, {"50", "9"}});
    for (const bool all : {true, false}) {
        auto leaf = Select(left);
        zeb::TZEBFields items(2);
        items[0].FieldName = "C";
        items[1].FieldName = "A";
        items[1].Alias = "X";
        leaf->BuildFieldList(items, 1, false);
        TZEBAOUnion op(std::move(leaf), Select(right), TZEBAOUnion::kUnion, nullptr, nullptr, false,
                       !all, nullptr);
        op.OpenResult(true, nullptr, nullptr);
        const Rows expected = all ? Rows{"C,X", "300,1", "100,2", "100,2", "50,9"}
                                  : Rows{"C,X", "100,2", "50,9", "300,1"};
        EXPECT_EQ(Result(op), expected) << all;
    }
}

// The left operand carries its own order on V. The intersection with {4, 2} must still give 2 and
// 4, in both operand forms.
TEST_P(QuerySetOperator, AnOrderAnOperandBringsAlongDoesNotBreakTheMerge) {
    for (const Operand operand : {Operand::Live, Operand::Materialised}) {
        auto left = Values({"1", "2", "3", "4"}, operand);
        left->SetOrderBy("V", "V", "");
        TZEBAOUnion op(std::move(left), Values({"4", "2"}), TZEBAOUnion::kIntersect, nullptr,
                       nullptr, false, false, nullptr);
        op.OpenResult(true, nullptr, nullptr);
        EXPECT_EQ(Result(op), (Rows{"V", "2", "4"})) << static_cast<int>(operand);
    }
}

// By name the columns match without regard to case: the right's a pairs with A and C with C. B and
// X have no partner, so the header is A,C, and the right row gives A = 2, C = 200. A BY list keeps
// only the names both sides have, so B drops out of c_and_missing. The result follows the list's
// order, C before A.
TEST_P(QuerySetOperator, ColumnsPairByPositionByNameOrByList) {
    const std::string left = MakeTable("L", {{"A"}, {"B"}, {"C"}}, {{"1", "10", "100"}});
    const std::string right = MakeTable("R", {{"C"}, {"X"}, {"a"}}, {{"200", "20", "2"}});
    const auto by = [](std::vector<std::string> names) {
        zeb::TZEBFields fields;
        for (std::string& name : names) {
            zeb::TZEBSelectListItem item;
            item.FieldName = std::move(name);
            fields.push_back(std::move(item));
        }
        return fields;
    };
    const zeb::TZEBFields c_and_missing = by({"c", "B"});
    const zeb::TZEBFields a_then_c = by({"C", "A"});
    struct Case {
        const char* what;
        bool corresponding;
        const zeb::TZEBFields* by_fields;
        Rows expected;
    };
    const std::vector<Case> cases = {
        {"position", false, nullptr, {"A,B,C", "1,10,100", "200,20,2"}},
        {"name", true, nullptr, {"A,C", "1,100", "2,200"}},
        {"list", true, &c_and_missing, {"C", "100", "200"}},
        {"list order", true, &a_then_c, {"C,A", "100,1", "200,2"}},
    };
    for (const Case& c : cases) {
        TZEBAOUnion op(Select(left), Select(right), TZEBAOUnion::kUnion, nullptr, nullptr,
                       c.corresponding, false, c.by_fields);
        op.OpenResult(true, nullptr, nullptr);
        EXPECT_EQ(Result(op), c.expected) << c.what;
    }
}

// The left's Nur has no counterpart, so only Probe remains. Its size is the larger of 3 and 8, and
// the field list is already settled before OpenResult is called. The distinct form then merges the
// two abc rows.
TEST_P(QuerySetOperator, ExtraColumnsOfOneSideAreLeftOutAndSizesWiden) {
    const std::string left = MakeTable(
        "L", {{"Probe", TFieldType::ftString, 3}, {"Nur", TFieldType::ftInteger}}, {{"abc", "1"}});
    const std::string right =
        MakeTable("R", {{"Probe", TFieldType::ftString, 8}}, {{"abcdefgh"}, {"abc"}});
    TZEBAOUnion op(Select(left, Operand::Materialised), Select(right), TZEBAOUnion::kUnion, nullptr,
                   nullptr, false, true, nullptr);
    ASSERT_EQ(op.FieldCount(), 1);
    EXPECT_EQ(op.Field(0).Size, 8);
    op.OpenResult(true, nullptr, nullptr);
    EXPECT_EQ(Result(op), (Rows{"Probe", "abc", "abcdefgh"}));
}

// Only FieldCount is checked in the loop, with no OpenResult. The BLOB column survives only in
// INTERSECT ALL and EXCEPT ALL, where the count is 2; in every other form only ID is left.
TEST_P(QuerySetOperator, ColumnsWithoutValueOrderStayOnlyInTheAllFormsOfIntersectAndExcept) {
    const std::vector<Column> columns = {{"ID"}, {"Daten", TFieldType::ftBlob}};
    const std::string left = MakeTable("L", columns, {{"1", "eins"}, {"2", "zwei"}});
    const std::string right = MakeTable("R", columns, {{"2", "zwei"}, {"3", "drei"}});
    struct Case {
        std::int32_t kind;
        bool all;
        std::int32_t fields;
    };
    for (const Case& c : std::vector<Case>{{TZEBAOUnion::kUnion, false, 1},
                                           {TZEBAOUnion::kUnion, true, 1},
                                           {TZEBAOUnion::kIntersect, false, 1},
                                           {TZEBAOUnion::kExcept, false, 1},
                                           {TZEBAOUnion::kIntersect, true, 2},
                                           {TZEBAOUnion::kExcept, true, 2}}) {
        TZEBAOUnion op(Select(left), Select(right), c.kind, nullptr, nullptr, false, !c.all,
                       nullptr);
        EXPECT_EQ(op.FieldCount(), c.fields) << "kind " << c.kind << (c.all ? " ALL" : "");
    }
    TZEBAOUnion op(Select(left), Select(right), TZEBAOUnion::kUnion, nullptr, nullptr, false, false,
                   nullptr);
    op.OpenResult(true, nullptr, nullptr);
    EXPECT_EQ(Result(op), (Rows{"ID", "1", "2", "2", "3"}));
}

// The first three cases raise from the constructor, so open is false. Kind 3 passes construction
// and raises only in OpenResult. Every message ends with " - Native error: " and the code.
TEST_P(QuerySetOperator, Errors) {
    const std::string left = MakeTable("L", {{"A"}}, {{"1"}});
    const std::string right = MakeTable("R", {{"B"}}, {{"1"}});
    const zeb::TZEBFields empty;
    zeb::TZEBFields unknown(1);
    unknown[0].FieldName = "Nope";
    struct Case {
        const char* what;
        std::int32_t kind;
        bool corresponding;
        const zeb::TZEBFields* by_fields;
        bool open;
        std::int32_t code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"empty BY list", TZEBAOUnion::kUnion, true, &empty, false, 10337,
         "Empty field list, item count = 0"},
        {"no common name", TZEBAOUnion::kUnion, true, nullptr, false, 10339,
         "Empty field list, item count = 0"},
        {"BY list names nothing common", TZEBAOUnion::kIntersect, true, &unknown, false, 10339,
         "Empty field list, item count = 0"},
        {"unknown kind", 3, false, nullptr, true, 10336, "Invalid union type = 3"},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(EngineErrorCode(
                      [&] {
                          TZEBAOUnion op(Select(left), Select(right), c.kind, nullptr, nullptr,
                                         c.corresponding, true, c.by_fields);
                          if (c.open) op.OpenResult(true, nullptr, nullptr);
                      },
                      &message),
                  c.code)
            << c.what;
        // For example, case 10336 must read "Invalid union type = 3 - Native error: 10336".
        EXPECT_EQ(message, c.message + " - Native error: " + std::to_string(c.code)) << c.what;
    }
}

// The columns pair by position, ID with ID and V with W, so the left's date meets the text sieben
// on open. The date is written through a second table object, and this object's lifetime ends with
// the block before the operator reads the table.
TEST_P(QuerySetOperator, ValuesThatCannotBeComparedRaise10335) {
    // A text meets a date as a date; this text is none.
    const std::string left = MakeTable("L", {{"ID"}, {"V", TFieldType::ftDate}}, {{"1", "NULL"}});
    {
        zeb::TZEBTable table;
        table.SetDatabaseName(db.DatabaseName());
        table.SetTableName(left);
        table.Open();
        table.Edit();
        table.FieldByName("V")->SetAsDateTime(45000.0);
        table.Post();
    }
    const std::string right =
        MakeTable("R", {{"ID"}, {"W", TFieldType::ftString, 6}}, {{"1", "sieben"}});
    TZEBAOUnion op(Select(left), Select(right), TZEBAOUnion::kIntersect, nullptr, nullptr, false,
                   true, nullptr);
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { op.OpenResult(true, nullptr, nullptr); }, &message), 10335);
    // rfind with a start of 0 checks only that the message begins with this text; the error detail
    // that follows may vary.
    EXPECT_EQ(message.rfind("Cannot compare values for fields: V, W. Error: ", 0), 0U) << message;
}

// INTERSECT ALL keeps the BLOB column, as ColumnsWithoutValueOrder shows, so opening fails with
// the storage layer's BLOB index error rather than a set-operator code.
TEST_P(QuerySetOperator, BlobColumnKeptByIntersectAllCannotSortTheOperands) {
    const std::vector<Column> columns = {{"ID"}, {"Daten", TFieldType::ftBlob}};
    const std::string left = MakeTable("L", columns, {{"1", "eins"}});
    const std::string right = MakeTable("R", columns, {{"1", "eins"}});
    TZEBAOUnion op(Select(left), Select(right), TZEBAOUnion::kIntersect, nullptr, nullptr, false,
                   false, nullptr);
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { op.OpenResult(true, nullptr, nullptr); }, &message),
              zeb::storage_error::kBlobFieldIndexed.Code);
    EXPECT_EQ(message.rfind("Cannot index BLOB field 'Daten'.", 0), 0U) << message;
}

// Both operators get false as the seventh argument, so both use the ALL forms. The inner EXCEPT
// ALL leaves 1, 2, 3. The outer UNION ALL then yields those three rows first and appends 3 and 4,
// which is why the order is compared exactly.
TEST_P(QuerySetOperator, SetOperatorsNest) {
    // (1, 2, 2, 3) EXCEPT ALL (2) UNION (3, 4): a set operator as an operand
    // is read through its own result table.
    auto inner = std::make_unique<TZEBAOUnion>(Values({"1", "2", "2", "3"}), Values({"2"}),
                                               TZEBAOUnion::kExcept, nullptr, nullptr, false, false,
                                               nullptr);
    TZEBAOUnion op(std::move(inner), Values({"3", "4"}), TZEBAOUnion::kUnion, nullptr, nullptr,
                   false, false, nullptr);
    op.OpenResult(true, nullptr, nullptr);
    EXPECT_EQ(Result(op), (Rows{"V", "1", "2", "3", "3", "4"}));
}

// With this order on the whole expression the rows come out from 5 down to 1. Only the ALL form
// keeps both copies of 5, one from each side.
TEST_P(QuerySetOperator, TheOrderOfTheWholeExpressionSortsTheResult) {
    for (const bool all : {true, false}) {
        TZEBAOUnion op(Values({"3", "1", "5"}), Values({"2", "5", "4"}), TZEBAOUnion::kUnion,
                       nullptr, nullptr, false, !all, nullptr);
        op.SetOrderBy("v", "V", "");
        op.OpenResult(true, nullptr, nullptr);
        const Rows expected =
            all ? Rows{"V", "5", "5", "4", "3", "2", "1"} : Rows{"V", "5", "4", "3", "2", "1"};
        EXPECT_EQ(Result(op), expected) << all;
    }
}

}  // namespace query_set_operator_test
