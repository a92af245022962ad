#pragma once
// The expression compiler: recursive descent over the tokens of a TZEBLexer
// into a tree of expression nodes. It backtracks: every production remembers
// the token position, tries its alternatives in a fixed order and goes back
// when one fails. Where two alternatives could both match, the earlier one
// wins, so the order of the alternatives is part of the language. A
// production that does not match returns nullptr and leaves the position as
// it found it; only the places that need a node raise.
//
// Grammar, from the weakest binding to the strongest (alternatives in the
// order they are tried):
//   condition        conjunction { OR conjunction }
//   conjunction      negation { AND negation }
//   negation         [NOT] truth-test
//   truth-test       boolean-primary [IS [NOT] (TRUE | FALSE | UNKNOWN)]
//   boolean-primary  predicate | "(" condition ")" | operand
//   predicate        TRUE | FALSE | Boolean parameter
//                    | operand compare-op (ALL | ANY | SOME) sub-select
//                    | operand compare-op operand
//                    | operand [NOT] LIKE operand [ESCAPE char]
//                    | operand IS [NOT] NULL
//                    | operand [NOT] BETWEEN operand AND operand
//                    | operand [NOT] IN "(" (sub-select | value-list) ")"
//                    | EXISTS sub-select
//   operand          scalar sub-select | NULL | NULL parameter | value
//   value            additive | date-arithmetic | date-value | string-value
//                    | TRUE | FALSE | Boolean parameter | NULL | MIMETOBIN(...)
//   additive         term { ("+" | "-") term }     (the sign belongs to the term)
//   term             factor { ("*" | "/") factor }
//   factor           ["+" | "-"] numeric-primary
//   numeric-primary  primary (not a text, date or Boolean constant)
//                    | numeric-function
//   primary          literal | field | aggregate | sub-select (first row)
//                    | COALESCE / CASE | "(" value ")" | CAST
//   date-arithmetic  date-value ("+" | "-") value | string-value "-" date-value
//   string-value     string-operand { ("||" | "+") string-operand }
//   string-operand   primary | string-function | date-value
//
// The function forms (numeric and string functions, date values, COALESCE
// and CASE, MIMETOBIN) are parsed by the function library through
// ParseFunctionForm; sub-selects by the SQL processor through the installed
// TZEBExprSubqueryParser.
//
// Guards of our own: expressions nested deeper than kMaxNestingDepth, trees
// higher than kMaxTreeHeight and compilations that take more than
// kMaxProductionCalls steps are refused with a syntax error, so that no text
// can exhaust the stack or keep the backtracking busy for long. The nesting
// is counted in the productions that every recursion of the grammar passes
// through (condition, value, primary, each function form and each
// sub-select), over all compilers open on the thread, so that a sub-select
// compiled by a compiler of its own adds to the depth of the text around it.
// At both limits compiling, evaluating and freeing a tree takes less than
// 1 MiB of stack even with the sanitizers' frames.

#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "engine/core/sql/expression.h"
#include "engine/core/sql/sql_lexer.h"

namespace zeb {

class TZEBExprCompiler;

// The grammar positions where the function library and the SQL processor take
// over.
enum class TZEBExprFunctionForm : std::uint8_t {
    NumericFunction,  // POSITION, POS, EXTRACT, LENGTH, LASTAUTOINC, ROWNUM, ABS .. SQRT
    StringFunction,   // UPPER, LOWER, TRIM, LTRIM, RTRIM, SUBSTRING, TOSTRING
    DateValue,        // SYSDATE, NOW, CURRENT_TIMESTAMP, CURRENT_TIME, CURRENT_DATE, TODATE
    CoalesceOrCase,   // COALESCE and both forms of CASE
    MimeToBin,        // MIMETOBIN("...")
};

// Parses the function form that starts at the compiler's current token, or
// answers nullptr (leaving the position unchanged) when the token starts no
// function of that form. Defined by the function library.
TZEBExprNodePtr ParseFunctionForm(TZEBExprCompiler& compiler, TZEBExprFunctionForm form);

// Kinds of sub-select by where they stand.
enum class TZEBExprSubSelectForm : std::uint8_t {
    Scalar,    // an operand: one column, exactly one row
    FirstRow,  // a primary: one column, the first row
    Column,    // after ALL, ANY, SOME and IN: one column, any rows
    Table,     // EXISTS and ParseSubquery: any columns and rows
};

// Compiles the sub-select that starts at the compiler's current token (the
// SELECT) into a sub-query node and leaves the lexer after it. Installed by
// the SQL processor.
class TZEBExprSubqueryParser {
  public:
    virtual ~TZEBExprSubqueryParser() = default;
    virtual TZEBExprNodePtr ParseSubSelect(TZEBExprCompiler& compiler,
                                           TZEBExprSubSelectForm form) = 0;
};
void SetExprSubqueryParser(TZEBExprSubqueryParser* parser) noexcept;
TZEBExprSubqueryParser* GetExprSubqueryParser() noexcept;

class TZEBExprCompiler {
  public:
    // Open productions on one thread: 126 levels of parentheses, 84 of CASE,
    // 253 of UPPER or ABS.
    static constexpr int kMaxNestingDepth = 256;
    static constexpr int kMaxTreeHeight = 1000;
    static constexpr std::int64_t kMaxProductionCalls = 2'000'000;

    TZEBExprCompiler(TZEBExpression& expression, TZEBLexer& lexer);

    TZEBExpression& Expression() noexcept { return expression_; }
    TZEBLexer& Lexer() noexcept { return lexer_; }
    TZEBCursor* Cursor() const noexcept { return expression_.Cursor; }
    TZEBSQLQuery* Query() const noexcept { return expression_.Query; }

    // ---- Tokens --------------------------------------------------------------------
    // The current token; nullptr at the end of the statement.
    const TToken* Current() const noexcept { return lexer_.CurrentToken(); }
    bool AtEnd() const noexcept { return Current() == nullptr; }
    void Next();
    std::int32_t Position() const noexcept { return lexer_.GetTokenPosition(); }
    void Restore(std::int32_t position) { lexer_.SetTokenPosition(position); }
    bool IsKind(TTokenKind kind) const noexcept;
    bool IsKeyword(TKeywordId id) const noexcept;
    // An operator sign ("=", "||", "+" ...): a word token with that text.
    bool IsSign(std::string_view sign) const noexcept;

    // ---- Errors at the current token -------------------------------------------------
    // At the end of the statement the text found is empty and the position is
    // the end of the statement.
    [[noreturn]] void RaiseTokenExpected(std::int32_t code, std::string_view expected) const;
    [[noreturn]] void RaiseArgumentExpected(std::int32_t code, std::string_view function) const;
    // fmt takes the text found, the line and the column ("... but '%s' found
    // at line %d, column %d").
    [[noreturn]] void RaiseFound(std::int32_t code, std::string_view fmt) const;
    // fmt takes the line and the column.
    [[noreturn]] void RaiseAt(std::int32_t code, std::string_view fmt) const;
    void CurrentPosition(std::int32_t& line, std::int32_t& column) const;

    // ---- Productions ---------------------------------------------------------------------
    TZEBExprNodePtr Condition();
    TZEBExprNodePtr Operand();
    TZEBExprNodePtr Value();
    TZEBExprNodePtr Additive();
    // after_operator: the term follows "+" or "-" of a sum, whose operator
    // is read as its first factor's sign; the factor may have one of its own.
    TZEBExprNodePtr Term(bool after_operator = false);
    TZEBExprNodePtr Primary();
    TZEBExprNodePtr StringValue();
    TZEBExprNodePtr DateValue();
    // {"("} SELECT ...: nullptr when the tokens do not start a sub-select.
    // Where no query runs the expression (filters, default values) a
    // sub-select is refused with 30065.
    TZEBExprNodePtr SubSelect(TZEBExprSubSelectForm form, bool check_closing = false);

    // A node the compiler built is checked against kMaxTreeHeight.
    TZEBExprNodePtr Checked(TZEBExprNodePtr node) const;

  private:
    class DepthGuard;

    TZEBExprNodePtr Conjunction();
    TZEBExprNodePtr Negation();
    TZEBExprNodePtr TruthTest();
    TZEBExprNodePtr BooleanPrimary();
    TZEBExprNodePtr Predicate(TZEBExprNodePtr& unused_operand);
    TZEBExprNodePtr PredicateTail(TZEBExprNodePtr& left);
    TZEBExprNodePtr Factor(bool after_operator = false);
    TZEBExprNodePtr NumericPrimary();
    TZEBExprNodePtr Literal();
    TZEBExprNodePtr DateLiteral();
    TZEBExprNodePtr FieldReference();
    TZEBExprNodePtr Aggregate();
    TZEBExprNodePtr Cast();
    // The first form of date arithmetic (date-value +/- value); Value parses
    // the second form itself.
    TZEBExprNodePtr DateArithmetic();
    TZEBExprNodePtr StringOperand();
    TZEBExprNodePtr BooleanConstant();
    TZEBExprNodePtr NullConstant();
    TZEBExprNodePtr FunctionForm(TZEBExprFunctionForm form);

    TZEBExprNodePtr MakeComparison(TZEBExprOperator code, TZEBExprNodePtr left,
                                   TZEBExprNodePtr right);
    TZEBExprNodePtr MakeLike(TZEBExprNodePtr value, TZEBExprNodePtr pattern, bool negated,
                             bool has_escape, std::string_view escape);
    // The comparison operator of the current token; None when it is none.
    TZEBExprOperator CompareOperator() const noexcept;
    void CountCall();

    // Productions that failed at a position fail there again: remembering it
    // keeps nested parentheses from being tried over and over.
    enum class Memo : std::uint8_t { Value, Operand, StringValue, Primary, Additive, DateValue };
    bool KnownToFail(Memo production) const;
    void RememberFailure(Memo production);

    TZEBExpression& expression_;
    TZEBLexer& lexer_;
    std::int64_t calls_ = 0;
    std::unordered_set<std::uint64_t> failures_;
};

}  // namespace zeb
