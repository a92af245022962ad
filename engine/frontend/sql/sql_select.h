#pragma once
// SELECT statements. TZEBSQLSelect is one query specification (SELECT ...
// FROM ... up to ORDER BY); TZEBSQLUnion is a whole query expression: one or
// more specifications combined by UNION, INTERSECT and EXCEPT, with an ORDER
// BY for the whole. Every SELECT the processor runs, every derived table and
// every sub-select is a TZEBSQLUnion.
//
// Parsing keeps the clauses; BuildOperatorTree turns them into a tree of
// query operators (tables at the leaves, joins, grouping, TOP), moving every
// WHERE term down to the lowest operator that can evaluate it. The WHERE,
// HAVING and ON conditions are taken apart while the tree is built, so a
// statement builds its tree once.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/sql/select_list.h"
#include "engine/frontend/operators/query_join_operator.h"
#include "engine/frontend/sql/sql_command.h"

namespace zeb {

class TZEBSQLUnion;

// One entry of a FROM clause.
struct TZEBTableReference {
    enum class Kind : std::uint8_t { Named = 0, Join = 1, Derived = 2 };

    TZEBTableReference() = default;
    TZEBTableReference(const TZEBTableReference&) = delete;
    TZEBTableReference& operator=(const TZEBTableReference&) = delete;
    // The password leaves memory with the reference.
    ~TZEBTableReference();

    Kind RefKind = Kind::Named;
    // A database file name; empty for the query's own database.
    std::string DatabaseName;
    std::string TableName;
    std::string Alias;
    std::string Password;
    // MEMORY written before the table name.
    bool InMemory = false;
    bool Natural = false;
    TZEBJoinType JoinType = TZEBJoinType::Inner;
    std::unique_ptr<TZEBTableReference> Left;
    std::unique_ptr<TZEBTableReference> Right;
    bool HasUsing = false;
    std::vector<std::string> Using;
    std::unique_ptr<TZEBExpression> On;
    std::unique_ptr<TZEBSQLUnion> SubSelect;
    // The database opened for a named database file; made with the tree.
    std::unique_ptr<TZEBSQLStatementTable> Opened;
    // The operator built for the reference; part of the statement's tree.
    TZEBAO* Built = nullptr;

    // The name that qualifies the reference's columns (alias, else table).
    const std::string& Qualifier() const noexcept { return Alias.empty() ? TableName : Alias; }
};

class TZEBSQLSelect final : public TZEBSQLCursorCommand {
  public:
    TZEBSQLSelect(TZEBLexer& lexer, TZEBSQLQuery& query);
    ~TZEBSQLSelect() override;

    void Parse() override;
    bool ConditionsConsumed() override;
    TZEBAO* BuildOperatorTree(TZEBSQLQuery& query, bool request_live, TZEBCursor* outer_cursor,
                              TZEBAO* outer_operator, bool subquery) override;

    bool Distinct = false;
    std::int32_t TopRowCount = -1;
    std::int32_t TopStartRow = -1;
    bool SelectAll = false;
    TZEBFields SelectList;
    std::vector<std::unique_ptr<TZEBTableReference>> From;
    std::unique_ptr<TZEBExpression> Where;
    std::unique_ptr<TZEBExpression> Having;
    TZEBFields GroupBy;

  protected:
    bool OrderByColumnName(TZEBAO& root, std::int32_t number, std::string& table,
                           std::string& name) override;
    bool OrderByAliasColumn(TZEBAO& root, std::string& table, std::string& name) override;

  private:
    // Clause parsers: each starts at its keyword and ends on the token after
    // the clause; false when the statement ended inside or right after it.
    bool ParseTop();
    bool ParseSelectList();
    bool ParseInto();
    bool ParseFrom();
    std::unique_ptr<TZEBTableReference> ParseTableReference(std::int32_t code);
    std::unique_ptr<TZEBTableReference> ParseJoinedReference();
    std::unique_ptr<TZEBTableReference> ParseTablePrimary();
    bool ParseGroupBy();
    std::unique_ptr<TZEBExpression> ParseConditionClause();
    std::unique_ptr<TZEBExpression> NewExpression() const;
    void NormaliseSelectList();

    // null_filled: an outer join above the reference can fill its tables'
    // fields with NULLs (the reference stands on the side that join extends).
    std::unique_ptr<TZEBAO> BuildReference(TZEBTableReference& reference, TZEBSQLQuery& query,
                                           TZEBCursor* outer_cursor, TZEBAO* outer_operator,
                                           bool subquery, bool null_filled);
    std::unique_ptr<TZEBAO> BuildJoin(TZEBTableReference& reference, TZEBSQLQuery& query,
                                      TZEBCursor* outer_cursor, TZEBAO* outer_operator,
                                      bool subquery, bool null_filled);
    // Whether a table of the FROM clause is called so: its alias, or its
    // name where it has none.
    bool GivesTableName(std::string_view name) const;

    // A sub-select filled again for each row of the enclosing query whose
    // answer is one group that the order of its rows does not change, over
    // an inner join of two tables: the terms of a table's condition that
    // read the enclosing row are evaluated by the join on its pairs instead
    // (see TZEBExpression::TakeOuterRowTerms). The table's rows are then the
    // same from one row of the enclosing query to the next, and a join that
    // holds them by key keeps them from one fill to the next.
    void MoveOuterRowTermsToJoin(TZEBAO& root, TZEBCursor* outer_cursor, TZEBAO* outer_operator);
    // Every item of the select list is COUNT, COUNT(*), or MIN or MAX of a
    // field of root whose values equal only when their bytes do (integers,
    // dates, times): the order in which root delivers its rows changes none.
    bool AnswerIgnoresRowOrder(TZEBAO& root) const;

    // Sets up demand_ when the statement's joins can leave out the fields
    // nothing names (see TZEBNameDemand).
    void PrepareNameDemand(bool top_level);

    // False once a derived table left conditions over, or a join's ON
    // condition needs the row of an enclosing query that the tree was built
    // without.
    bool parts_consumed_ = true;
    // While the tree is built: the names the parts not yet built can still
    // look up; nullptr when every join keeps every field.
    std::unique_ptr<TZEBNameDemand> demand_;
};

// A node of a query expression: a SELECT, or a set operation of two nodes.
struct TZEBQueryExprNode {
    enum class Kind : std::uint8_t { Leaf = 0, Union = 1, Except = 2, Intersect = 3 };
    Kind NodeKind = Kind::Leaf;
    std::unique_ptr<TZEBQueryExprNode> Left;
    std::unique_ptr<TZEBQueryExprNode> Right;
    bool All = false;
    bool Corresponding = false;
    bool HasCorrespondingBy = false;
    std::vector<std::string> CorrespondingBy;
    std::unique_ptr<TZEBSQLSelect> Select;
};

class TZEBSQLUnion final : public TZEBSQLCursorCommand {
  public:
    TZEBSQLUnion(TZEBLexer& lexer, TZEBSQLQuery& query);
    ~TZEBSQLUnion() override;

    void Parse() override;
    bool ConditionsConsumed() override;
    TZEBAO* BuildOperatorTree(TZEBSQLQuery& query, bool request_live, TZEBCursor* outer_cursor,
                              TZEBAO* outer_operator, bool subquery) override;

    const TZEBQueryExprNode& Root() const noexcept { return *root_; }

  private:
    std::unique_ptr<TZEBQueryExprNode> ParseExpression();
    std::unique_ptr<TZEBQueryExprNode> ParseTerm();
    std::unique_ptr<TZEBQueryExprNode> ParsePrimary();
    std::unique_ptr<TZEBQueryExprNode> ParseOperation(TZEBQueryExprNode::Kind kind,
                                                      std::unique_ptr<TZEBQueryExprNode> left);
    void ParseCorresponding(TZEBQueryExprNode& node);
    std::unique_ptr<TZEBAO> BuildNode(TZEBQueryExprNode& node, TZEBSQLQuery& query,
                                      bool request_live, TZEBCursor* outer_cursor,
                                      TZEBAO* outer_operator, bool subquery);
    bool NodeConsumed(const TZEBQueryExprNode& node) const;

    std::unique_ptr<TZEBQueryExprNode> root_;
};

}  // namespace zeb
