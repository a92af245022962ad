// The sub-query node over a stand-in SELECT: each "(SELECT name)" of a test
// text names a row source of the fixture, which the stand-in statement copies
// into a MEMORY table when it runs (counting its runs). A correlated source
// computes its rows from the enclosing query's current record.

#include "engine/frontend/sql/sql_subquery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/cursor.h"
#include "engine/core/sql/expression.h"
#include "engine/core/sql/expression_compiler.h"
#include "engine/core/sql/sql_lexer.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "engine/frontend/operators/query_operator.h"
#include "engine/frontend/operators/query_table_operator.h"
#include "platform/dataset/field.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_cursor.h"

namespace sql_subquery_test {

using db::TFieldType;
using testing_support::EngineErrorCode;
using testing_support::FakeCursor;
using zeb::TZEBExpression;
using zeb::TZEBLexer;
using zeb::TZEBVariant;

using Rows = std::vector<std::vector<const char*>>;  // nullptr: NULL

struct Column {
    std::string Name;
    TFieldType Type = TFieldType::ftInteger;
    int Size = 0;
};

// A named row source. Columns default to one integer column V. Executions counts every call of
// Execute, failing ones included, and tests compare it to show whether a result was run once or
// again.
struct Source {
    std::vector<Column> Columns{{"V"}};
    Rows Data;
    // Set for a correlated source: the rows for the enclosing record.
    std::function<Rows(zeb::TZEBCursor&)> RowsForOuter;
    // When set, Execute throws 10303 after counting the run and noting the outer record, so
    // failure paths can be checked for the record they restore.
    bool FailExecute = false;
    int Executions = 0;
    // The enclosing cursor's current record while the statement ran.
    const void* OuterRecordSeen = nullptr;
    // The result table of the statement run last.
    zeb::TZEBTable* LastResult = nullptr;
};

class QueryStandIn final : public zeb::TZEBSQLQuery {
  public:
    zeb::TZEBDatabase* SQLDatabase() override { return nullptr; }
    const std::string& SQLSessionName() const override { return name_; }
    const std::string& SQLDatabaseName() const override { return name_; }
    bool SQLRequestLive() const override { return false; }
    bool SQLInMemory() const override { return true; }

  private:
    // Returned both as session name and as database name.
    std::string name_ = "MEMORY";
};

// Number of StandInSelect objects alive: the constructor adds one and the destructor takes one
// away, so a test reading 0 after evaluation shows that every statement the nodes created has been
// destroyed.
std::atomic<int> g_live_statements{0};

// Builds an integer variant for FakeCursor::Set, e.g. Int(3) for the outer field X.
TZEBVariant Int(int value) {
    TZEBVariant variant;
    variant.SetAsInteger(value);
    return variant;
}

// SELECT <source name> ...: everything up to the closing parenthesis.
class StandInSelect final : public zeb::TZEBSQLCursorCommand {
  public:
    // Counts itself live at once, so a statement destroyed after a failed Parse still balances the
    // counter in its destructor.
    StandInSelect(TZEBLexer& lexer, zeb::TZEBSQLQuery& query,
                  std::map<std::string, Source>& sources)
        : TZEBSQLCursorCommand(lexer, query), sources_(sources) {
        ++g_live_statements;
    }
    // The operator tree is released before the table it names, then the MEMORY table is closed and
    // deleted if one was ever made; errors are swallowed because a destructor may run while an
    // engine error is already propagating.
    ~StandInSelect() override {
        --g_live_statements;
        tree_.reset();
        if (!table_) return;
        try {
            table_->Close();
            table_->DeleteTable();
        } catch (...) {
        }
    }

    // Expects the lexer on SELECT: the token after it must name a fixture source, else 30063. The
    // rest is skipped up to the closing parenthesis without consuming it, so for "(SELECT two)"
    // the compiler resumes on ")" as it would after a real sub-select.
    void Parse() override {
        TZEBLexer& lexer = Lexer();
        lexer.SetTokenPosition(lexer.GetTokenPosition() + 1);  // SELECT
        const zeb::TToken* name = lexer.CurrentToken();
        if (name == nullptr || sources_.count(name->Text) == 0)
            throw zeb::EZEBException(30063, "unknown source");
        // The pointer stays valid while tests add sources later, because std::map never moves its
        // elements on insertion.
        source_ = &sources_.at(name->Text);
        // Stops at ")" or at the end of the tokens.
        while (lexer.CurrentToken() != nullptr &&
               lexer.CurrentToken()->Kind != zeb::TTokenKind::tktRightParenthesis)
            lexer.SetTokenPosition(lexer.GetTokenPosition() + 1);
    }

    // Runs the sub-select: counts the run, notes which record the outer cursor showed, then fills
    // the result table with either the correlated rows computed from the outer cursor or the fixed
    // Data.
    void Execute(zeb::TZEBSQLQuery&, bool, bool, bool&, zeb::TZEBCursor* outer_cursor,
                 zeb::TZEBAO*) override {
        ++source_->Executions;
        // Recorded before the failure check, so a run that throws 10303 still shows which outer
        // record it saw; without an outer cursor it is null.
        source_->OuterRecordSeen = outer_cursor ? outer_cursor->CurrentRecordBuffer : nullptr;
        if (source_->FailExecute) throw zeb::EZEBException(10303, "execution failed");
        const Rows rows =
            source_->RowsForOuter ? source_->RowsForOuter(*outer_cursor) : source_->Data;
        // The table is made once per statement; later runs of the same statement append to that
        // same table.
        MakeTable();
        // Lets a test find the table the last run wrote.
        source_->LastResult = table_.get();
        table_->Open();
        for (const auto& row : rows) {
            table_->Append();
            for (std::size_t i = 0; i < row.size(); ++i)
                if (row[i] != nullptr) table_->Fields()[static_cast<int>(i)]->SetAsString(row[i]);
            table_->Post();
        }
    }
    zeb::TZEBDataSet* GetResultDataSet() override { return table_.get(); }
    // Reports true only for a self-contained source, false for one with RowsForOuter.
    bool ConditionsConsumed() override { return !source_->RowsForOuter; }
    // Plans without running: makes the empty result table, then a table operator over a second
    // handle on the same MEMORY table, whose field list is the source's columns in order. The tree
    // is owned by the statement, so the returned pointer lives as long as the statement.
    zeb::TZEBAO* BuildOperatorTree(zeb::TZEBSQLQuery&, bool, zeb::TZEBCursor*, zeb::TZEBAO*,
                                   bool) override {
        MakeTable();
        auto dataset = std::make_unique<zeb::TZEBTable>();
        dataset->SetDatabaseName("MEMORY");
        dataset->SetTableName(table_->TableName());
        tree_ = std::make_unique<zeb::TZEBAOTable>(table_->TableName(), "", nullptr,
                                                   std::move(dataset));
        zeb::TZEBFields fields;
        for (const Column& column : source_->Columns) {
            zeb::TZEBSelectListItem item;
            item.FieldName = column.Name;
            fields.push_back(std::move(item));
        }
        // The second argument is the index of the last field: for "pair" with columns A and B, 1.
        tree_->BuildFieldList(fields, static_cast<std::int32_t>(fields.size()) - 1, false);
        return tree_.get();
    }

  private:
    // Creates the MEMORY table at most once per statement, whether planning or execution asks
    // first.
    void MakeTable() {
        if (table_) return;
        // Shared by all statements, so names run SUBQ1, SUBQ2, and two statements alive at once
        // never share a table.
        static std::atomic<int> counter{0};
        table_ = std::make_unique<zeb::TZEBTable>();
        table_->SetDatabaseName("MEMORY");
        table_->SetTableName("SUBQ" + std::to_string(++counter));
        for (const Column& column : source_->Columns)
            table_->FieldDefs().Add(column.Name, column.Type, column.Size);
        table_->CreateTable();
    }

    std::map<std::string, Source>& sources_;
    Source* source_ = nullptr;
    std::unique_ptr<zeb::TZEBTable> table_;
    std::unique_ptr<zeb::TZEBAO> tree_;
};

class SQLSubquery : public ::testing::Test {
  protected:
    SQLSubquery() {
        zeb::StartupEngine();
        // Installs the sub-query parser and a sub-select factory that builds a StandInSelect over
        // this fixture's sources, keeping the previous parser and factory so the destructor can
        // put them back in reverse order.
        previous_parser_ = zeb::GetExprSubqueryParser();
        zeb::SetExprSubqueryParser(&zeb::SQLSubqueryParser());
        previous_factory_ =
            zeb::SetSubSelectFactory([this](TZEBLexer& lexer, zeb::TZEBSQLQuery& query) {
                return zeb::TZEBSQLCommand::Create<StandInSelect>(lexer, query, sources);
            });
        // "empty" has no rows, "one" holds 7, "two" 1 and 2, "three" 1 to 3, "pair" a row of
        // integer A and 12-character text B, and "nulls" 1 and NULL; every other source has the
        // single integer column V.
        sources["empty"] = {};
        sources["one"].Data = {{"7"}};
        sources["two"].Data = {{"1"}, {"2"}};
        sources["three"].Data = {{"1"}, {"2"}, {"3"}};
        sources["pair"].Columns = {{"A"}, {"B", TFieldType::ftString, 12}};
        sources["pair"].Data = {{"5", "five"}};
        sources["nulls"].Data = {{"1"}, {nullptr}};
    }
    ~SQLSubquery() override {
        zeb::SetSubSelectFactory(std::move(previous_factory_));
        zeb::SetExprSubqueryParser(previous_parser_);
    }

    // A condition over the outer cursor, when one is given.
    std::unique_ptr<TZEBExpression> Condition(const std::string& text,
                                              FakeCursor* outer = nullptr) {
        // The nodes compile their sub-selects from the lexer for their whole
        // life: every condition's lexer stays until the test ends.
        lexers_.push_back(std::make_unique<TZEBLexer>(text, nullptr));
        // lexer_ always points at the lexer of the condition made last; the lexer test inspects
        // and moves it.
        lexer_ = lexers_.back().get();
        lexer_->NextCommand();
        auto expression = std::make_unique<TZEBExpression>();
        // Set before parsing so names such as X resolve against the outer cursor's fields.
        expression->Cursor = outer;
        expression->ParseCondition(&query_, *lexer_);
        // Bound only when an outer cursor is given; self-contained conditions are evaluated
        // without one.
        if (outer != nullptr) expression->BindToCursor(outer, nullptr, nullptr);
        return expression;
    }
    // "TRUE", "FALSE" or "NULL".
    static std::string Truth(TZEBExpression& expression) {
        // NULL is tested first, so an unknown result reads "NULL" rather than being turned into a
        // boolean.
        const TZEBVariant* value = expression.GetValue(true);
        return value->IsNull() ? "NULL" : value->GetAsBoolean() ? "TRUE" : "FALSE";
    }
    std::string Evaluate(const std::string& text) { return Truth(*Condition(text)); }
    // The sub-query node of a condition "... (SELECT ...)" as its last operand.
    static zeb::TZEBSQLSubquery& Node(TZEBExpression& expression) {
        // The dynamic_cast on a reference throws std::bad_cast if the last operand is not a
        // sub-query node; in "X > ALL (SELECT three)" the last operand is the sub-select.
        return dynamic_cast<zeb::TZEBSQLSubquery&>(
            expression.Root->Operand(expression.Root->OperandCount() - 1));
    }

    std::map<std::string, Source> sources;
    QueryStandIn query_;
    std::vector<std::unique_ptr<TZEBLexer>> lexers_;
    TZEBLexer* lexer_ = nullptr;

  private:
    zeb::TZEBExprSubqueryParser* previous_parser_ = nullptr;
    zeb::TZEBSubSelectFactory previous_factory_;
};

// Shape errors: no row for a scalar comparison gives 20249, two rows 20247, two columns 20246, the
// last also for IN and ALL; EXISTS accepts two columns.
TEST_F(SQLSubquery, ScalarAndFirstRowShapes) {
    struct Case {
        const char* text;
        std::int32_t code;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{
             {"7 = (SELECT empty)", 20249,
              "Subquery must have one row, but it contains 0 rows - Native error: 20249"},
             {"1 = (SELECT two)", 20247, "Subquery must have only one row - Native error: 20247"},
             {"5 = (SELECT pair)", 20246,
              "Subquery must have only one result field, but subquery's FieldCount=2 - Native "
              "error: 20246"},
             {"1 IN (SELECT pair)", 20246, nullptr},
             {"1 > ALL (SELECT pair)", 20246, nullptr},
         }) {
        std::string message;
        // Compares the engine error code the evaluation raised; a null expected message means only
        // the code is checked.
        EXPECT_EQ(EngineErrorCode([&] { Evaluate(c.text); }, &message), c.code) << c.text;
        if (c.message != nullptr) {
            EXPECT_EQ(message, c.message) << c.text;
        }
    }
    EXPECT_EQ(Evaluate("7 = (SELECT one)"), "TRUE");
    EXPECT_EQ(Evaluate("EXISTS (SELECT pair)"), "TRUE");

    // As a primary of a value the sub-select gives its first row, NULL
    // without one.
    const auto value = [&](const std::string& text) {
        // A local lexer is enough here, because the expression is parsed and evaluated before the
        // lambda returns.
        TZEBLexer lexer(text, nullptr);
        lexer.NextCommand();
        TZEBExpression expression;
        expression.ParseValue(&query_, lexer);
        const TZEBVariant* result = expression.GetValue(true);
        return result->IsNull() ? std::string("NULL") : result->GetAsString();
    };
    EXPECT_EQ(value("(SELECT empty)"), "NULL");
    EXPECT_EQ(value("(SELECT two)"), "1");
    // The first row of "one" is 7, so 10 + 7 gives "17".
    EXPECT_EQ(value("10 + (SELECT one)"), "17");
}

// A table sub-query without parentheses, read as a row: values by field index, with nullptr past
// the last field. With the rows gone, the row still has both fields, each NULL.
TEST_F(SQLSubquery, RowOfATableSubquery) {
    TZEBLexer lexer("SELECT pair", nullptr);
    lexer.NextCommand();
    TZEBExpression expression;
    expression.ParseSubquery(&query_, lexer);
    expression.EvaluateRow();
    ASSERT_NE(expression.GetRowValue(1), nullptr);
    EXPECT_EQ(expression.GetRowValue(0)->GetAsInteger(), 5);
    EXPECT_EQ(expression.GetRowValue(1)->GetAsString(), "five");
    EXPECT_EQ(expression.GetRowValue(2), nullptr);

    // Cleared before a fresh parse, so the second expression runs its own statement over no rows.
    sources["pair"].Data.clear();
    TZEBLexer again("SELECT pair", nullptr);
    again.NextCommand();
    TZEBExpression empty;
    empty.ParseSubquery(&query_, again);
    empty.EvaluateRow();
    ASSERT_NE(empty.GetRowValue(1), nullptr);
    EXPECT_TRUE(empty.GetRowValue(0)->IsNull());
    EXPECT_TRUE(empty.GetRowValue(1)->IsNull());
}

// "below" returns those of 1, 2, 3 that are less than X. For X from 0 to 4, EXISTS gives F F T T
// T, and X > ALL of {1,2,3} holds only at 4. The self-contained source runs once for all five
// records, the correlated one five times.
TEST_F(SQLSubquery, SelfContainedRunsOnceCorrelatedOncePerEvaluation) {
    FakeCursor outer({{"X"}});
    sources["below"].RowsForOuter = [](zeb::TZEBCursor& cursor) {
        TZEBVariant x;
        cursor.GetFieldValue(x, 0, true);
        Rows rows;
        for (const char* v : {"1", "2", "3"})
            if (std::stoi(v) < x.GetAsInteger()) rows.push_back({v});
        return rows;
    };
    auto self_contained = Condition("X > ALL (SELECT three)", &outer);
    auto correlated = Condition("EXISTS (SELECT below)", &outer);
    EXPECT_FALSE(Node(*self_contained).IsCorrelated());
    EXPECT_TRUE(Node(*correlated).IsCorrelated());

    std::string all;
    std::string exists;
    for (int x = 0; x <= 4; ++x) {
        void* record = outer.NewRecord();
        outer.Set(record, "X", Int(x));
        // Points the expression at the new record; the cursor's own current record is left alone.
        self_contained->SetRecordBuffer(record, 0);
        correlated->SetRecordBuffer(record, 0);
        all += Truth(*self_contained)[0];
        exists += Truth(*correlated)[0];
    }
    EXPECT_EQ(all, "FFFFT");
    EXPECT_EQ(exists, "FFTTT");
    EXPECT_EQ(sources["three"].Executions, 1);
    EXPECT_EQ(sources["below"].Executions, 5);
    // The self-contained result is held in memory; its statement is gone.
    EXPECT_EQ(g_live_statements.load(), 0);
}

// The cursor shows X = 1 while the expression evaluates X = 3. The correlated source must see the
// evaluated record, and the shown one must be current again after success, after a shape error and
// after a failed execution.
TEST_F(SQLSubquery, OuterRecordIsRedirectedAndRestoredOnEveryPath) {
    FakeCursor outer({{"X"}});
    void* shown = outer.NewRecord();
    outer.Set(shown, "X", Int(1));
    void* evaluated = outer.NewRecord();
    outer.Set(evaluated, "X", Int(3));
    outer.CurrentRecordBuffer = shown;

    sources["below"].RowsForOuter = [](zeb::TZEBCursor& cursor) {
        TZEBVariant x;
        cursor.GetFieldValue(x, 0, true);
        return x.GetAsInteger() == 3 ? Rows{{"1"}, {"2"}} : Rows{{"1"}};
    };
    auto condition = Condition("X > (SELECT below)", &outer);
    condition->SetRecordBuffer(evaluated, 0);

    // The sub-select reads the record the expression evaluates (X = 3: two
    // rows, so 20247), not the one the cursor shows.
    EXPECT_EQ(EngineErrorCode([&] { Truth(*condition); }), 20247);
    EXPECT_EQ(sources["below"].OuterRecordSeen, evaluated);
    EXPECT_EQ(outer.CurrentRecordBuffer, shown);
    EXPECT_EQ(g_live_statements.load(), 0);

    sources["below"].FailExecute = true;
    EXPECT_EQ(EngineErrorCode([&] { Truth(*condition); }), 10303);
    EXPECT_EQ(outer.CurrentRecordBuffer, shown);
    EXPECT_EQ(g_live_statements.load(), 0);

    sources["below"].FailExecute = false;
    condition->SetRecordBuffer(shown, 0);
    // X = 1 gives the single row 1, and 1 > 1 is FALSE.
    EXPECT_EQ(Truth(*condition), "FALSE");  // 1 > 1
    EXPECT_EQ(outer.CurrentRecordBuffer, shown);
}

// A failed self-contained result is not kept: the second evaluation runs the statement again (two
// executions) and fails the same way.
TEST_F(SQLSubquery, SelfContainedFailureIsRaisedAgainNotReused) {
    auto condition = Condition("1 = (SELECT two)");
    EXPECT_EQ(EngineErrorCode([&] { Truth(*condition); }), 20247);
    EXPECT_EQ(EngineErrorCode([&] { Truth(*condition); }), 20247);
    EXPECT_EQ(sources["two"].Executions, 2);
    EXPECT_EQ(g_live_statements.load(), 0);
}

// Each self-contained result is read once: after the source rows are cleared, the answers still
// come from the first run's {1,2,3}, so X from 0 to 4 gives F T T T F.
TEST_F(SQLSubquery, ASelfContainedResultIsReadOnceAndAnsweredFromMemory) {
    FakeCursor outer({{"X"}});
    auto in = Condition("X IN (SELECT three)", &outer);
    auto exists = Condition("EXISTS (SELECT two)");
    auto scalar = Condition("7 = (SELECT one)");
    const auto with_x = [&](int x) {
        void* record = outer.NewRecord();
        outer.Set(record, "X", Int(x));
        in->SetRecordBuffer(record, 0);
        return Truth(*in);
    };
    EXPECT_EQ(with_x(2), "TRUE");
    EXPECT_EQ(Truth(*exists), "TRUE");
    EXPECT_EQ(Truth(*scalar), "TRUE");
    // The rows change behind the nodes' backs: every later answer is the one
    // of the statement's single run, and the statements are gone.
    for (const char* name : {"three", "two", "one"}) sources[name].Data.clear();
    EXPECT_EQ(g_live_statements.load(), 0);
    std::string answers;
    for (int x = 0; x <= 4; ++x) answers += with_x(x)[0];
    EXPECT_EQ(answers, "FTTTF");
    EXPECT_EQ(Truth(*exists), "TRUE");
    EXPECT_EQ(Truth(*scalar), "TRUE");
    for (const char* name : {"three", "two", "one"}) EXPECT_EQ(sources[name].Executions, 1);
}

// The held result answers IN, ANY and ALL as a search of the result table
// does (a correlated source is searched afresh at every evaluation): for
// each column type, probes of the same type, of other types and NULL.
TEST_F(SQLSubquery, HeldResultsAnswerAsTheResultTableIsSearched) {
    // For each column type, a held source is compared with a correlated twin returning the same
    // rows, which is searched afresh every time. The large kind holds 9000000000, beyond 32 bits.
    struct Kind {
        const char* name;
        Column column;
        Rows data;
    };
    const std::vector<Kind> kinds = {
        {"ints", {"V"}, {{"4"}, {"-2"}, {nullptr}, {"10"}, {"4"}, {"0"}}},
        {"smalls", {"V", TFieldType::ftSmallint}, {{"4"}, {"-2"}, {"10"}, {"0"}}},
        {"floats", {"V", TFieldType::ftFloat}, {{"4"}, {"2.5"}, {"-1.25"}, {nullptr}}},
        {"texts", {"V", TFieldType::ftString, 12}, {{"4"}, {"Name3"}, {"name3"}, {""}, {nullptr}}},
        {"large", {"V", TFieldType::ftLargeint}, {{"4"}, {"9000000000"}, {"-2"}}},
    };
    FakeCursor outer({{"X"}});
    void* record = outer.NewRecord();
    outer.Set(record, "X", Int(1));
    for (const Kind& kind : kinds) {
        const std::string held = kind.name;
        const std::string searched = held + "_searched";
        sources[held].Columns = {kind.column};
        sources[held].Data = kind.data;
        sources[searched].Columns = {kind.column};
        const Rows data = kind.data;
        // The lambda keeps its own copy of the rows; the cells are string literals, so they stay
        // valid.
        sources[searched].RowsForOuter = [data](zeb::TZEBCursor&) { return data; };
        for (const char* probe : {"4", "4.0", "2.5", "-2", "10", "11", "0", "'4'", "'Name3'",
                                  "'name3'", "''", "NULL", "9000000000"}) {
            for (const char* form : {" IN ", " = ANY ", " > ANY ", " <= ALL ", " <> ALL "}) {
                const std::string head = std::string(probe) + form + "(SELECT ";
                SCOPED_TRACE(head + held + ")");
                std::string from_memory;
                std::string from_table;
                // The condition is built inside the lambda, so errors raised while parsing or
                // typing count as the code as well as those of evaluation.
                const int held_code = EngineErrorCode([&] {
                    auto condition = Condition(head + held + ")", &outer);
                    condition->SetRecordBuffer(record, 0);
                    from_memory = Truth(*condition);
                });
                const int searched_code = EngineErrorCode([&] {
                    auto condition = Condition(head + searched + ")", &outer);
                    condition->SetRecordBuffer(record, 0);
                    from_table = Truth(*condition);
                });
                EXPECT_EQ(held_code, searched_code);
                EXPECT_EQ(from_memory, from_table);
            }
        }
    }
}

TEST_F(SQLSubquery, QuantifiedComparisons) {
    struct Case {
        const char* text;
        const char* expected;
    };
    for (const Case& c : std::vector<Case>{
             {"4 > ALL (SELECT three)", "TRUE"},
             {"3 > ALL (SELECT three)", "FALSE"},
             {"3 >= ALL (SELECT three)", "TRUE"},
             {"1 < ALL (SELECT three)", "FALSE"},
             {"0 < ALL (SELECT three)", "TRUE"},
             {"1 <= ALL (SELECT three)", "TRUE"},
             {"2 = ALL (SELECT three)", "FALSE"},
             {"7 = ALL (SELECT one)", "TRUE"},
             {"5 <> ALL (SELECT three)", "TRUE"},
             {"2 <> ALL (SELECT three)", "FALSE"},
             {"2 > ANY (SELECT three)", "TRUE"},
             {"1 > ANY (SELECT three)", "FALSE"},
             {"3 < ANY (SELECT three)", "FALSE"},
             {"2 < SOME (SELECT three)", "TRUE"},
             {"2 = ANY (SELECT three)", "TRUE"},
             {"5 = ANY (SELECT three)", "FALSE"},
             {"7 <> ANY (SELECT one)", "FALSE"},
             {"1 <> ANY (SELECT two)", "TRUE"},
             {"1 >= SOME (SELECT three)", "TRUE"},
             {"0 >= ANY (SELECT three)", "FALSE"},
             {"3 <= ANY (SELECT three)", "TRUE"},
             {"4 <= ANY (SELECT three)", "FALSE"},
             // ALL holds vacuously over no rows; ANY finds none.
             {"1 > ALL (SELECT empty)", "TRUE"},
             {"1 = ALL (SELECT empty)", "TRUE"},
             {"1 < ALL (SELECT empty)", "TRUE"},
             {"1 > ANY (SELECT empty)", "FALSE"},
             {"1 = SOME (SELECT empty)", "FALSE"},
             {"NOT (1 > ALL (SELECT empty))", "FALSE"},
         }) {
        // "three" holds 1 to 3, so e.g. 3 >= ALL is TRUE and 3 < ANY is FALSE; over "empty" ALL is
        // TRUE and ANY FALSE.
        EXPECT_EQ(Evaluate(c.text), c.expected) << c.text;
    }
}

TEST_F(SQLSubquery, ExistsAndIn) {
    struct Case {
        const char* text;
        const char* expected;
    };
    for (const Case& c : std::vector<Case>{
             {"EXISTS (SELECT empty)", "FALSE"},
             {"EXISTS (SELECT two)", "TRUE"},
             {"NOT EXISTS (SELECT empty)", "TRUE"},
             {"2 IN (SELECT three)", "TRUE"},
             {"4 IN (SELECT three)", "FALSE"},
             {"4 NOT IN (SELECT three)", "TRUE"},
             {"1 IN (SELECT empty)", "FALSE"},
             // NULL in a sub-query's column is found by NULL, as the result's
             // search compares NULL as the lowest value; a list of values
             // never matches NULL.
             {"NULL IN (SELECT nulls)", "TRUE"},
             {"NULL IN (SELECT three)", "FALSE"},
             {"NULL NOT IN (SELECT three)", "TRUE"},
             {"5 IN (SELECT nulls)", "FALSE"},
             {"NULL IN (1, NULL)", "NULL"},
         }) {
        // Each text is evaluated as a fresh condition without an outer cursor.
        EXPECT_EQ(Evaluate(c.text), c.expected) << c.text;
    }
}

// A long self-contained result is searched through an index on its first
// field; the answers are those of a search through every row, NULL, numbers
// of another type and texts in another case included.
TEST_F(SQLSubquery, InOverALongResultAnswersAsAShortOne) {
    // All 200 texts are pushed before any c_str is taken, so no later growth of the vector can
    // move the strings the rows point into.
    std::vector<std::string> texts;
    for (int i = 0; i < 100; ++i) texts.push_back(std::to_string(i * 2));
    for (int i = 0; i < 100; ++i) texts.push_back("Name" + std::to_string(i));
    // "evens" holds 0, 2, ..., 198 and "names" Name0 to Name99; the few_ twins keep the first five
    // of each, and both even sources end with a NULL.
    for (int i = 0; i < 100; ++i) {
        sources["evens"].Data.push_back({texts[static_cast<std::size_t>(i)].c_str()});
        sources["names"].Data.push_back({texts[static_cast<std::size_t>(100 + i)].c_str()});
        if (i < 5) {
            sources["few_evens"].Data.push_back({texts[static_cast<std::size_t>(i)].c_str()});
            sources["few_names"].Data.push_back({texts[static_cast<std::size_t>(100 + i)].c_str()});
        }
    }
    sources["evens"].Data.push_back({nullptr});
    sources["few_evens"].Data.push_back({nullptr});
    sources["names"].Columns = {{"V", TFieldType::ftString, 12}};
    sources["few_names"].Columns = {{"V", TFieldType::ftString, 12}};

    struct Case {
        const char* probe;
        const char* in_long;
        const char* in_short;
        const char* expected;
    };
    for (const Case& c : std::vector<Case>{
             {"4", "evens", "few_evens", "TRUE"},
             {"5", "evens", "few_evens", "FALSE"},
             {"4.0", "evens", "few_evens", "TRUE"},
             {"NULL", "evens", "few_evens", "TRUE"},
             {"-2", "evens", "few_evens", "FALSE"},
             {"'Name3'", "names", "few_names", "TRUE"},
             {"'Name'", "names", "few_names", "FALSE"},
             {"'name3'", "names", "few_names", nullptr},
             {"'NAME3 '", "names", "few_names", nullptr},
         }) {
        SCOPED_TRACE(c.probe);
        const std::string in_long =
            Evaluate(std::string(c.probe) + " IN (SELECT " + c.in_long + ")");
        // The long and short results must agree; the texts with another case or a trailing blank
        // fix no answer, only that agreement.
        EXPECT_EQ(in_long, Evaluate(std::string(c.probe) + " IN (SELECT " + c.in_short + ")"));
        if (c.expected != nullptr) {
            EXPECT_EQ(in_long, c.expected);
        }
    }
    // Many outer values against one result: one execution.
    FakeCursor outer({{"X"}});
    auto condition = Condition("X IN (SELECT evens)", &outer);
    // Reset because the cases above already ran "evens"; from here a single run is expected.
    sources["evens"].Executions = 0;
    int found = 0;
    // X from 0 to 299 finds the 100 evens 0 to 198, all from one execution.
    for (int x = 0; x < 300; ++x) {
        void* record = outer.NewRecord();
        outer.Set(record, "X", Int(x));
        condition->SetRecordBuffer(record, 0);
        if (Truth(*condition) == "TRUE") ++found;
    }
    EXPECT_EQ(found, 100);
    EXPECT_EQ(sources["evens"].Executions, 1);
}

TEST_F(SQLSubquery, TypingRunningAndPlanningLeaveTheLexerWhereItWas) {
    // Two commands in one lexer: after the condition is evaluated, the test moves to the second
    // command and checks that typing, sizing, evaluating and planning the sub-query node leave
    // both the command index and the saved token positions where they were.
    auto condition = Condition("(SELECT one) > 6 AND 7 = (SELECT one); SELECT a b c");
    EXPECT_EQ(Truth(*condition), "TRUE");  // the compiler went on behind each sub-select
    const std::int32_t end_of_condition = lexer_->GetTokenPosition();
    ASSERT_TRUE(lexer_->NextCommand());
    lexer_->SetTokenPosition(2);

    // Operand(1) of the AND is "7 = (SELECT one)", and its Operand(1) is the sub-select.
    auto& node = dynamic_cast<zeb::TZEBSQLSubquery&>(condition->Root->Operand(1).Operand(1));
    const auto unmoved = [&](const char* step) {
        EXPECT_EQ(lexer_->GetCommandIndex(), 1) << step;
        EXPECT_EQ(lexer_->GetTokenPosition(), 2) << step;
        lexer_->SetCommandIndex(0);
        EXPECT_EQ(lexer_->GetTokenPosition(), end_of_condition) << step;
        lexer_->SetCommandIndex(1);
    };
    EXPECT_EQ(node.GetDataType(), zeb::TZEBDataType::Integer);
    unmoved("type");
    node.GetDataSize();
    unmoved("size");
    EXPECT_EQ(node.GetValue().GetAsInteger(), 7);
    unmoved("value");
    EXPECT_TRUE(node.CanEvaluateIn(nullptr, nullptr, false, nullptr));
    unmoved("planning");
    sources["one"].FailExecute = true;
    // A new lexer, which lexer_ now names; a failing run must leave its token position at 1 too.
    auto failing = Condition("EXISTS (SELECT one) AND 1 = 1");
    lexer_->SetTokenPosition(1);
    EXPECT_EQ(EngineErrorCode([&] { Truth(*failing); }), 10303);
    EXPECT_EQ(lexer_->GetTokenPosition(), 1);
}

// Type and size come from the first output field, the 12-character text B, and are read from the
// plan without executing.
TEST_F(SQLSubquery, TypeAndSizeOfTheFirstOutputField) {
    sources["text"].Columns = {{"B", TFieldType::ftString, 12}, {"A"}};
    auto condition = Condition("'x' = (SELECT text)");
    auto& node = Node(*condition);
    EXPECT_EQ(node.GetDataType(), zeb::TZEBDataType::String);
    EXPECT_EQ(node.GetDataSize(), 12);
    EXPECT_EQ(sources["text"].Executions, 0);  // typing runs nothing
}

TEST_F(SQLSubquery, TheDefaultFactoryParsesAQueryExpression) {
    // An empty factory leaves sub-selects to the engine's own SELECT statement, which rejects
    // "SELECT one" for having no FROM with 30184; the fixture destructor restores the factory it
    // saved.
    zeb::SetSubSelectFactory({});
    // The SELECT statement parses the sub-select: without FROM it says so.
    EXPECT_EQ(EngineErrorCode([&] { Condition("EXISTS (SELECT one)"); }), 30184);
}

// Without the fixture: shutting the engine down removes the sub-select parser, and starting it up
// installs it again.
TEST(SQLSubqueryStartup, StartUpInstallsTheSubSelectParser) {
    zeb::ShutdownEngine();
    EXPECT_NE(zeb::GetExprSubqueryParser(), &zeb::SQLSubqueryParser());
    zeb::StartupEngine();
    EXPECT_EQ(zeb::GetExprSubqueryParser(), &zeb::SQLSubqueryParser());
}

}  // namespace sql_subquery_test
