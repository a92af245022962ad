// Query operators built by hand over real MEMORY and disk tables: the table
// access leaf (projection, qualifiers, DISTINCT and ORDER BY pushed into its
// cursor) and operators that materialise their child into a TEMP table
// (computed columns, unique names, DISTINCT, ORDER BY, row limits, filters,
// TOP), plus the table locks of a tree.

#include "engine/frontend/operators/query_operator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/sql/expression.h"
#include "engine/core/sql/sql_lexer.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "engine/frontend/operators/query_table_expr_operator.h"
#include "engine/frontend/operators/query_table_operator.h"
#include "platform/dataset/field.h"
#include "platform/rtl/text_case.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/temp_dir.h"

namespace query_operator_test {

using db::TFieldType;
using testing_support::EngineErrorCode;
using testing_support::Kind;
using testing_support::TableDatabase;
using zeb::TZEBAO;
using zeb::TZEBAOSQLTopRowCount;
using zeb::TZEBAOTable;
using zeb::TZEBAOTableExpr;
using zeb::TZEBFields;
using zeb::TZEBSelectListItem;

// Builds a select-list item for a plain column; an empty alias keeps the field's own name in the
// result header, and an empty table leaves the column unqualified.
zeb::TZEBSelectListItem Name(std::string name, std::string alias = {}, std::string table = {}) {
    TZEBSelectListItem item;
    item.FieldName = std::move(name);
    item.Alias = std::move(alias);
    item.TableName = std::move(table);
    return item;
}

// A `*` item: AllFields marks it, and the optional table restricts it to one qualifier.
zeb::TZEBSelectListItem Star(std::string table = {}) {
    TZEBSelectListItem item;
    item.AllFields = true;
    item.FieldName = "*";
    item.TableName = std::move(table);
    return item;
}

// A parse failure is only reported with the offending text, so the test goes on with whatever the
// expression holds.
std::unique_ptr<zeb::TZEBExpression> Compile(const std::string& text) {
    auto expression = std::make_unique<zeb::TZEBExpression>();
    EXPECT_TRUE(expression->ParseValueText(text)) << text;
    return expression;
}

// A condition as a WHERE clause would compile it.
std::unique_ptr<zeb::TZEBExpression> Condition(const std::string& text) {
    // No database context is given to the lexer or to ParseCondition, so the condition can only
    // name columns of the operator it is later attached to.
    zeb::TZEBLexer lexer(text, nullptr);
    lexer.NextCommand();
    auto expression = std::make_unique<zeb::TZEBExpression>();
    expression->ParseCondition(nullptr, lexer);
    return expression;
}

// With an empty alias, the materialising operator names the column `Expr{...}` with a GUID, as
// ComputedColumnsAreNamedByAliasOrGuid checks.
zeb::TZEBSelectListItem Expr(const std::string& text, std::string alias = {}) {
    TZEBSelectListItem item;
    item.IsExpression = true;
    item.Expression = Compile(text);
    item.Alias = std::move(alias);
    return item;
}

TZEBFields List(std::vector<TZEBSelectListItem> items) {
    TZEBFields fields;
    for (auto& item : items) fields.push_back(std::move(item));
    return fields;
}

// The second argument is the index of the last item. An empty list therefore passes -1, and the
// tests that do so still read ID and every row from the result.
void Build(TZEBAO& op, std::vector<TZEBSelectListItem> items, bool distinct = false) {
    TZEBFields fields = List(std::move(items));
    op.BuildFieldList(fields, static_cast<std::int32_t>(fields.size()) - 1, distinct);
}

// Messung(ID, Probe, Wert): rows (1,B,30) (2,A,10) (3,B,20) (4,C,10) (5,A,40)
// in that physical order.
class QueryOperator : public ::testing::TestWithParam<Kind> {
  protected:
    // GetParam picks a MEMORY or a disk database, so every test below runs once for each storage
    // kind.
    QueryOperator() : db(GetParam()) {
        const auto table = db.MakeFilledTable(
            "Messung",
            {{"ID", TFieldType::ftInteger, 0, true},
             {"Probe", TFieldType::ftString, 10},
             {"Wert", TFieldType::ftInteger}},
            {{1, "B", 30}, {2, "A", 10}, {3, "B", 20}, {4, "C", 10}, {5, "A", 40}});
        // The fixture may give the table a name other than `Messung`. Tests compare against this
        // stored name, never against the literal.
        name = table->TableName();
    }

    // Each call builds a fresh, unopened dataset bound to the fixture's database and table. The
    // leaf takes ownership of it, so several leaves over one table never share a cursor.
    std::unique_ptr<TZEBAOTable> Leaf(const std::string& alias = {}) {
        auto dataset = std::make_unique<zeb::TZEBTable>();
        dataset->SetDatabaseName(db.DatabaseName());
        dataset->SetTableName(name);
        return std::make_unique<TZEBAOTable>(name, alias, db.Component(), std::move(dataset));
    }

    // Column names of the result dataset, then each row as "v1,v2,...".
    static std::vector<std::string> Result(TZEBAO& op) {
        // The header comes from the result table's field names. The rows come from walking the
        // operator with First/Eof/Next while reading the same table's current field values. For
        // example, the projection in TableAccessProjectsWithAliasesAndQualifiers yields
        // "Wert,Nummer" then "30,1".
        zeb::TZEBTable& table = op.ResultTable();
        std::vector<std::string> lines;
        std::string header;
        for (int i = 0; i < table.FieldCount(); ++i)
            header += (i ? "," : "") + table.Fields()[i]->FieldName();
        lines.push_back(header);
        for (op.First(); !op.Eof(); op.Next()) {
            std::string row;
            for (int i = 0; i < table.FieldCount(); ++i)
                row += (i ? "," : "") + table.Fields()[i]->AsString();
            lines.push_back(row);
        }
        return lines;
    }

    // The ID field is looked up by name, so this helper needs an ID column in the result; the
    // tests that use it project ID or use an empty list.
    static std::vector<std::string> Ids(TZEBAO& op) {
        std::vector<std::string> ids;
        for (op.First(); !op.Eof(); op.Next())
            ids.push_back(op.ResultTable().FieldByName("ID")->AsString());
        return ids;
    }

    TableDatabase db;
    std::string name;
};

// The tests are instantiated for both storage kinds, and KindCaseName labels each instantiation.
INSTANTIATE_TEST_SUITE_P(Tables, QueryOperator, ::testing::Values(Kind::Memory, Kind::Disk),
                         testing_support::KindCaseName);

using Rows = std::vector<std::string>;

// The alias `m` is matched by the qualifier `M` regardless of case, and the table's real name is
// accepted as a qualifier too. `Nummer` renames ID in the header.
TEST_P(QueryOperator, TableAccessProjectsWithAliasesAndQualifiers) {
    auto leaf = Leaf("m");
    Build(*leaf, [&] {
        std::vector<TZEBSelectListItem> items;
        items.push_back(Name("Wert", "", "M"));
        items.push_back(Name("ID", "Nummer", name));
        return items;
    }());
    leaf->OpenResult(true, nullptr, nullptr);
    EXPECT_EQ(Result(*leaf), (Rows{"Wert,Nummer", "30,1", "10,2", "20,3", "10,4", "40,5"}));
    // The index is zero-based here: 1 is the second projected column, so the alias `Nummer` comes
    // back, not `ID`.
    EXPECT_EQ(leaf->GetOrderByFieldName(1), "Nummer");
    std::string message;
    // Index 2 is past the two projected columns. The message reports it one-based, as 3.
    EXPECT_EQ(EngineErrorCode([&] { leaf->GetOrderByFieldName(2); }, &message), 20243);
    EXPECT_EQ(message, "Invalid field number in ORDER BY clause: 3 - Native error: 20243");
}

// The explicit ID after `*` adds no second ID column; the header keeps the table's field order.
TEST_P(QueryOperator, StarWithMoreNamesShowsEveryFieldOnce) {
    auto leaf = Leaf();
    Build(*leaf, [] {
        std::vector<TZEBSelectListItem> items;
        items.push_back(Star());
        items.push_back(Name("ID"));
        return items;
    }());
    leaf->OpenResult(true, nullptr, nullptr);
    EXPECT_EQ(Result(*leaf)[0], "ID,Probe,Wert");
}

TEST_P(QueryOperator, NamesThatResolveToNothingRaise) {
    struct Case {
        const char* qualifier;
        const char* field;
        bool through_expression;
        std::int32_t code;
        std::string message;
    };
    // The 30327 message reports the table name, alias and qualifier in upper case, so the expected
    // text is built from the upper-cased name.
    const std::string upper = rtl::AnsiUpperCase(name);
    const std::vector<Case> cases = {
        {"x", "ID", false, 30327,
         "Invalid table name in reference. Table name = " + upper + ", table alias = Y, tname = X"},
        {"", "Nope", false, 10305, "Cannot find field Nope"},
        {"", "Nope", true, 10305, "Cannot find field Nope"},
        {"x", "ID", true, 10305, "Cannot find field ID"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TZEBAO> op = Leaf("y");
        // The materialising wrapper takes ownership of the leaf. Through it, an unknown qualifier
        // fails as "Cannot find field" (10305) rather than as a bad table reference (30327).
        if (c.through_expression) op = std::make_unique<TZEBAOTableExpr>(std::move(op));
        std::string message;
        EXPECT_EQ(EngineErrorCode(
                      [&] {
                          std::vector<TZEBSelectListItem> items;
                          items.push_back(Name(c.field, "", c.qualifier));
                          Build(*op, std::move(items));
                      },
                      &message),
                  c.code)
            << c.qualifier << "." << c.field;
        EXPECT_EQ(message, c.message + " - Native error: " + std::to_string(c.code));
    }
}

// Values are computed per row. For ID 1, Wert 30 gives 31 for `Wert + 1` and 60 for `Wert * 2`.
TEST_P(QueryOperator, ComputedColumnsAreNamedByAliasOrGuid) {
    TZEBAOTableExpr op(Leaf());
    Build(op, [] {
        std::vector<TZEBSelectListItem> items;
        items.push_back(Name("ID"));
        items.push_back(Expr("Wert + 1"));
        items.push_back(Expr("Wert * 2", "Doppelt"));
        return items;
    }());
    ASSERT_TRUE(op.HasComputedFields());
    // GetProjectedFieldNo maps the select-list position to the operator's field number, which
    // differs because the child's fields come first in the field list.
    const std::string generated = op.Field(op.GetProjectedFieldNo(1)).Name;
    EXPECT_TRUE(std::regex_match(
        generated,
        std::regex(R"(Expr\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})")))
        << generated;
    // Unique names are fixed before the result is opened, so the header already shows the final
    // names.
    op.MakeUniqueFieldNames();
    op.OpenResult(true, nullptr, nullptr);
    EXPECT_EQ(Result(op), (Rows{"ID," + generated + ",Doppelt", "1,31,60", "2,11,20", "3,21,40",
                                "4,11,20", "5,41,80"}));
}

// `ID_1` clashes with nothing and stays. `id` clashes with ID regardless of case, and `id_1` then
// clashes with `ID_1`, so a 2 is appended to the candidate: `id_12`. `Probe` clashes with the
// child's Probe and becomes `Probe_1`.
TEST_P(QueryOperator, UniqueNamesAppendNumbersToTheNameBuiltSoFar) {
    TZEBAOTableExpr op(Leaf());
    Build(op, [] {
        std::vector<TZEBSelectListItem> items;
        items.push_back(Name("ID"));
        items.push_back(Expr("Wert", "ID_1"));
        items.push_back(Expr("Wert", "id"));
        items.push_back(Expr("Wert", "Probe"));
        return items;
    }());
    op.MakeUniqueFieldNames();
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < op.FieldCount(); ++i) names.push_back(op.Field(i).Name);
    // The child's fields first (ID, Probe, Wert), then the computed ones.
    EXPECT_EQ(names, (std::vector<std::string>{"ID", "Probe", "Wert", "ID_1", "id_12", "Probe_1"}));
}

// The DISTINCT rows come out as A, B, C. That is sorted order, not the physical B, A, B, C, A,
// because the leaf walks a temporary index.
TEST_P(QueryOperator, DistinctOnTheTableWalksATemporaryIndex) {
    auto leaf = Leaf();
    Build(
        *leaf,
        [] {
            std::vector<TZEBSelectListItem> items;
            items.push_back(Name("Probe"));
            return items;
        }(),
        true);
    leaf->OpenResult(true, nullptr, nullptr);
    EXPECT_EQ(Result(*leaf), (Rows{"Probe", "A", "B", "C"}));
}

// The second SetOrderBy argument lists descending fields. Wert descending gives 40 A, 30 B, 20 B,
// then the two 10s, A before C.
TEST_P(QueryOperator, DistinctWithOrderByWalksTheOrderFieldsFirst) {
    auto leaf = Leaf();
    Build(
        *leaf,
        [] {
            std::vector<TZEBSelectListItem> items;
            items.push_back(Name("Probe"));
            return items;
        }(),
        true);
    leaf->SetOrderBy("Wert", "Wert", "");
    leaf->OpenResult(true, nullptr, nullptr);
    // Equal on both Wert and Probe is what is skipped: every row differs.
    EXPECT_EQ(Result(*leaf), (Rows{"Probe", "A", "B", "B", "A", "C"}));
}

// `Wert - Wert` is 0 on every row, so only Probe separates rows. Materialised DISTINCT keeps the
// first-seen order B, A, C rather than the index order.
TEST_P(QueryOperator, DistinctMaterialisedKeepsOneRowPerCombination) {
    TZEBAOTableExpr op(Leaf());
    Build(
        op,
        [] {
            std::vector<TZEBSelectListItem> items;
            items.push_back(Name("Probe"));
            items.push_back(Expr("Wert - Wert", "Null"));
            return items;
        }(),
        true);
    op.OpenResult(true, nullptr, nullptr);
    EXPECT_EQ(Result(op), (Rows{"Probe,Null", "B,0", "A,0", "C,0"}));
}

// The same ORDER BY is checked on the leaf and on a materialising wrapper, and both must give the
// same row order.
TEST_P(QueryOperator, OrderByOnTheTableAndOnTheMaterialisedResult) {
    for (const bool materialise : {false, true}) {
        std::unique_ptr<TZEBAO> op = Leaf();
        if (materialise) op = std::make_unique<TZEBAOTableExpr>(std::move(op));
        Build(*op, [] {
            std::vector<TZEBSelectListItem> items;
            items.push_back(Name("ID"));
            items.push_back(Name("Wert"));
            return items;
        }());
        // Wert is descending and ID ascending: 40(5), 30(1), 20(3), then 10(2) before 10(4).
        op->SetOrderBy("Wert;ID", "Wert", "");
        op->SetRowLimits(1, 2);  // ignored under ORDER BY
        op->OpenResult(true, nullptr, nullptr);
        EXPECT_EQ(Ids(*op), (Rows{"5", "1", "3", "2", "4"})) << materialise;
    }
}

// No descending list is given here, so the order is Wert then ID ascending: 10(2), 10(4), 20(3),
// 30(1), 40(5). Adding 100 gives 102, 104, 103, 101, 105, which proves the order reached the
// computed result.
TEST_P(QueryOperator, UnindexedOrderByOfATableMovesUpToTheComputedResult) {
    auto leaf = Leaf();
    leaf->SetOrderBy("Wert;ID", "", "");
    TZEBAOTableExpr op(std::move(leaf));
    Build(op, [] {
        std::vector<TZEBSelectListItem> items;
        items.push_back(Expr("ID + 100", "x"));
        return items;
    }());
    op.OpenResult(true, nullptr, nullptr);
    EXPECT_EQ(Result(op), (Rows{"x", "102", "104", "103", "101", "105"}));
}

// Only ID is projected, but the leaf's dataset still has all three fields. Every bounds message
// therefore reports FieldCount = 3, and each accessor has its own error code.
TEST_P(QueryOperator, FieldAccessErrors) {
    auto leaf = Leaf();
    Build(*leaf, [] {
        std::vector<TZEBSelectListItem> items;
        items.push_back(Name("ID"));
        return items;
    }());
    leaf->OpenResult(true, nullptr, nullptr);
    leaf->First();
    zeb::TZEBVariant value;
    struct Case {
        std::function<void()> call;
        std::int32_t code;
        std::string message;
    };
    const std::string table = name;
    const std::vector<Case> cases = {
        {[&] { leaf->GetFieldValue(value, 3, false); }, 10307,
         "Invalid field number - FieldNo = 3, FieldCount = 3"},
        {[&] { leaf->GetFieldDataType(-1); }, 10376,
         "Invalid field number - FieldNo = -1, FieldCount = 3"},
        {[&] { leaf->GetFieldSize(3); }, 10377,
         "Invalid field number - FieldNo = 3, FieldCount = 3"},
        {[&] { leaf->GetFieldPrecision(3); }, 10378,
         "Invalid field number - FieldNo = 3, FieldCount = 3"},
        {[&] { leaf->GetPhysicalFieldName(3, false); }, 10306,
         "Invalid field number - FieldNo = 3, FieldCount = 3"},
        {[&] { leaf->GetFieldValue(value, 1, false); }, 10310,
         "Cannot access hidden field: table name = " + table +
             ", field name = Probe, display name = , FieldNo = 1"},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(EngineErrorCode(c.call, &message), c.code) << c.message;
        EXPECT_EQ(message, c.message + " - Native error: " + std::to_string(c.code));
    }
    // With the last argument true, the hidden Probe can be read. The cursor is on the first
    // physical row, so it reads B.
    leaf->GetFieldValue(value, 1, true);
    EXPECT_EQ(value.GetAsString(), "B");
    leaf->GetFieldValue(value, 0, false);
    EXPECT_EQ(value.GetAsInteger(), 1);
}

// SetRowLimits(2, 2) starts at the second row, one-based, and keeps two rows: IDs 2 and 3.
TEST_P(QueryOperator, RowLimitsAndFiltersOfAMaterialisedResult) {
    {
        TZEBAOTableExpr op(Leaf());
        Build(op, {});
        op.SetRowLimits(2, 2);
        op.OpenResult(true, nullptr, nullptr);
        EXPECT_EQ(Ids(op), (Rows{"2", "3"}));
    }
    {
        TZEBAOTableExpr op(Leaf());
        Build(op, {});
        // The two filters must both hold. Wert >= 20 keeps 1, 3 and 5, and ID <> 3 then leaves 1
        // and 5.
        op.AddFilterExpression(Condition("Wert >= 20"));
        op.AddFilterExpression(Condition("ID <> 3"));
        op.OpenResult(true, nullptr, nullptr);
        EXPECT_EQ(Ids(op), (Rows{"1", "5"}));
    }
}

// The filter keeps IDs 2 and 5. Start row 2 with count 1 is taken among those rows, giving 5, not
// the physical row 2.
TEST_P(QueryOperator, TopStartRowCountsOnlyRowsThatPassTheFilter) {
    TZEBAOSQLTopRowCount op(Leaf());
    Build(op, {});
    op.AddFilterExpression(Condition("Probe = 'A'"));
    op.SetRowLimits(2, 1);
    op.OpenResult(true, nullptr, nullptr);
    EXPECT_EQ(Ids(op), (Rows{"5"}));
}

// Start row 3 with count 2 gives IDs 3 and 4, so the two skipped rows are skipped a single time
// even though the child materialises.
TEST_P(QueryOperator, TopAppliesTheStartRowOnceOverAMaterialisingChild) {
    TZEBAOSQLTopRowCount op(std::make_unique<TZEBAOTableExpr>(Leaf()));
    Build(op, {});
    op.SetRowLimits(3, 2);
    op.OpenResult(true, nullptr, nullptr);
    EXPECT_EQ(Ids(op), (Rows{"3", "4"}));
}

TEST_P(QueryOperator, TemporaryResultTablesAreDeletedWithTheOperator) {
    std::string temporary;
    {
        // A materialising operator over another materialising operator. Once opened, the outer one
        // owns a TEMP result table and has given up its child.
        TZEBAOTableExpr op(std::make_unique<TZEBAOTableExpr>(Leaf()));
        Build(op, {});
        op.OpenResult(true, nullptr, nullptr);
        ASSERT_TRUE(op.Materialised());
        EXPECT_EQ(op.Left(), nullptr);
        temporary = op.ResultTable().TableName();
        EXPECT_EQ(temporary.rfind("TEMPORARY_TABLE_{", 0), 0U) << temporary;
        EXPECT_EQ(op.GetRecordCount(), 5);
    }
    // A separate dataset marked temporary looks the table up by name after the operator is gone,
    // to show the table was dropped.
    zeb::TZEBTable probe;
    probe.SetTemporary(true);
    probe.SetTableName(temporary);
    EXPECT_FALSE(probe.Exists());
}

TEST_P(QueryOperator, IntoWritesTheResultToANamedTableThatStays) {
    const std::string target = db.Table("Auszug");
    {
        TZEBAOTableExpr op(Leaf());
        std::vector<TZEBSelectListItem> items;
        items.push_back(Name("ID"));
        items.push_back(Name("Wert", "Messwert"));
        Build(op, std::move(items));
        // The first flag follows the storage kind of the fixture database.
        op.SetIntoTable(GetParam() == Kind::Memory, true, target, db.DatabaseName());
        op.OpenResult(true, nullptr, nullptr);
        EXPECT_EQ(op.ResultTable().TableName(), target);
        EXPECT_EQ(Result(op), (Rows{"ID,Messwert", "1,30", "2,10", "3,20", "4,10", "5,40"}));
    }
    // A fresh dataset opens the target after the operator is destroyed. Its 2 fields and 5 rows
    // show the INTO table outlived the operator, unlike a TEMPORARY_TABLE_.
    zeb::TZEBTable kept;
    kept.SetDatabaseName(db.DatabaseName());
    kept.SetTableName(target);
    ASSERT_TRUE(kept.Exists());
    kept.Open();
    EXPECT_EQ(kept.RecordCount(), 5);
    EXPECT_EQ(kept.FieldCount(), 2);
}

TEST_P(QueryOperator, TableLocksAreReleasedWhenTheHolderGoes) {
    TZEBAOTableExpr op(Leaf());
    // The leaf is reached through the wrapper, since the wrapper owns it. Locks taken on the root
    // must reach this leaf.
    auto* leaf = static_cast<TZEBAO*>(op.Left());
    {
        zeb::TZEBAOTableLocks locks(op);
        EXPECT_TRUE(leaf->Locked());
    }
    EXPECT_FALSE(leaf->Locked());
    {
        zeb::TZEBAOTableLocks locks(op);
        // Release frees the locks before the holder goes out of scope; its destructor then runs on
        // an already released holder.
        locks.Release();
        EXPECT_FALSE(leaf->Locked());
    }
}

TEST_P(QueryOperator, OpenTablesKeepsTheOriginalMessage) {
    TZEBAOTableExpr op(Leaf());
    // The child's table is closed and pointed at a name that does not exist, so taking the tree's
    // locks must fail when the table is opened.
    zeb::TZEBTable& table = op.Left()->ResultTable();
    table.Close();
    table.SetTableName("Fehlt");
    std::string message;
    // The failure surfaces as 20225. The text after "Table is locked: " carries the underlying
    // message, and the table is left inactive.
    EXPECT_EQ(EngineErrorCode([&] { zeb::TZEBAOTableLocks locks(op); }, &message), 20225);
    EXPECT_EQ(message.rfind("Table is locked: ", 0), 0U) << message;
    EXPECT_GT(message.size(), std::string("Table is locked: ").size()) << message;
    EXPECT_FALSE(table.Active());
}

}  // namespace query_operator_test

namespace query_operator_test {

// Two connections to one database file in multi-user mode: the second one's
// operator waits for the read lock of a table the first one holds locked.
class QueryOperatorLocks : public ::testing::Test {
  protected:
    // The engine is started before any database is configured. The counter gives each fixture
    // instance its own pair of database names, while both databases point at one file in
    // multi-user mode.
    QueryOperatorLocks() {
        zeb::StartupEngine();
        static std::atomic<int> counter{0};
        const std::string stem = "qol" + std::to_string(++counter);
        for (auto* database : {&a, &b}) {
            const std::string database_name = stem + (database == &a ? "a" : "b");
            database->SetName(database_name);
            database->SetDatabaseName(database_name);
            database->SetEnvironment(env.environment);
            database->MultiUser = true;
            database->SetDatabaseFileName(dir.File("station.zeb"));
        }
        // Only `a` creates the file, so it must be created and opened before `b` opens it.
        a.CreateDatabase();
        a.Open();
        b.Open();
        // The holder table belongs to `a` and stays open for the whole test, so it can hold the
        // commit lock that `b`'s operator waits on.
        holder = Table(a);
        holder->FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
        holder->CreateTable();
        holder->Open();
    }
    ~QueryOperatorLocks() override {
        // The holder is released before `a` closes, because it was opened through that database.
        holder.reset();
        a.Close();
        b.Close();
    }

    // Returns an unopened dataset named `Messung` on the given database. It is used both for the
    // holder and for the operator's leaf on `b`.
    static std::unique_ptr<zeb::TZEBTable> Table(zeb::TZEBDatabase& database) {
        auto table = std::make_unique<zeb::TZEBTable>();
        table->SetDatabaseName(database.DatabaseName());
        table->SetTableName("Messung");
        return table;
    }

    testing_support::FakeEnvironment env;
    testing_support::TempDir dir;
    zeb::TZEBDatabase a;
    zeb::TZEBDatabase b;
    std::unique_ptr<zeb::TZEBTable> holder;
};

// The holder takes the commit lock through `a`. `b`'s operator then tries once per round with no
// leaf delay, over three rounds.
TEST_F(QueryOperatorLocks, WaitsInRoundsAsThePolicySaysAndGivesUpWith20225) {
    TZEBAOTableExpr op(std::make_unique<TZEBAOTable>("Messung", "", &b, Table(b)));
    ASSERT_TRUE(holder->Cursor()->LockTable(zeb::TZEBTableLockType::Commit, 1, 0, false));
    testing_support::FakeSleeper rounds;
    zeb::TZEBLockRetryPolicy policy;
    policy.LeafTries = 1;
    policy.LeafDelayMs = 0;
    policy.Rounds = 3;
    policy.Sleeper = &rounds;
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { zeb::TZEBAOTableLocks locks(op, policy); }, &message), 20225);
    EXPECT_EQ(message, "Table is locked - Native error: 20225");
    // Three rounds mean two pauses between them, each of 100. The fake sleeper records the pauses
    // instead of waiting, and no lock is left held after giving up.
    EXPECT_EQ(rounds.Calls(), (std::vector<std::uint32_t>{100, 100}));
    EXPECT_FALSE(op.Left()->Locked());

    // Released during the second pause: the third round gets the lock.
    testing_support::FakeSleeper releasing;
    int pauses = 0;
    // The hook counts pauses and releases the holder's commit lock during the second one, so the
    // third round succeeds after exactly two recorded pauses.
    releasing.OnSleep([&](std::uint32_t) {
        if (++pauses == 2) holder->Cursor()->UnlockTable(zeb::TZEBTableLockType::Commit, false);
    });
    policy.Sleeper = &releasing;
    {
        zeb::TZEBAOTableLocks locks(op, policy);
        EXPECT_TRUE(op.Left()->Locked());
        EXPECT_EQ(releasing.Calls().size(), 2U);
        // The other connection cannot take its commit lock meanwhile.
        EXPECT_FALSE(holder->Cursor()->LockTable(zeb::TZEBTableLockType::Commit, 1, 0, false));
    }
    // Leaving the scope releases the operator's lock, so the holder can take the commit lock again
    // and then give it back.
    EXPECT_FALSE(op.Left()->Locked());
    EXPECT_TRUE(holder->Cursor()->LockTable(zeb::TZEBTableLockType::Commit, 1, 0, false));
    EXPECT_TRUE(holder->Cursor()->UnlockTable(zeb::TZEBTableLockType::Commit, false));
}

}  // namespace query_operator_test
