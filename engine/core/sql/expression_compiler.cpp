/*
 * Compiles SQL expression text, read token by token from a TZEBLexer, into a tree of TZEBExprNode
 * objects that ends up in TZEBExpression::Root. TZEBExprCompiler is a recursive-descent parser
 * with backtracking: each production records the lexer position, tries its alternatives in a fixed
 * order and restores the position when one fails. Failures of the costlier productions are
 * memoised per command and position. Three limits raise errors: a thread-wide nesting count, a
 * per-compiler call count and the height of each built node. Sub-selects go to a parser registered
 * process-wide through SetExprSubqueryParser, which must be set before any SELECT is compiled. The
 * entry points at the end parse conditions, filters, values and sub-queries, build locate and
 * field comparisons, and decide whether a column default is an expression.
 */
#include "engine/core/sql/expression_compiler.h"

#include <atomic>
#include <memory>

#include "engine/core/core_error_codes.h"
#include "engine/core/cursor.h"
#include "engine/core/string_compare.h"
#include "engine/core/zeb_exception.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"

namespace zeb {

namespace {

using S = TZEBStorageType;
using Op = TZEBExprOperator;
using K = TTokenKind;

// Filled by RaiseFound with the current token's text, then line and column; the text is empty when
// the command has run out of tokens.
constexpr std::string_view kBooleanExpected =
    "Boolean expression expected, but '%s' found at line %d, column %d";
constexpr std::string_view kUnexpectedEnd =
    "Unexpected end of SQL command found at line %d, column %d";

// Shared by every thread; it stays null until a parser is registered, and until then SubSelect
// throws kNotImplemented as soon as it meets SELECT.
std::atomic<TZEBExprSubqueryParser*> g_subquery_parser{nullptr};

// Number texts in SQL are read the same way whatever the user's locale: English settings with '.'
// as the decimal and ',' as the thousands separator. They are built once, on first use, by the
// static initialiser.
const rtl::FormatSettings& DotSettings() {
    static const rtl::FormatSettings settings = [] {
        rtl::FormatSettings s = rtl::FormatSettings::English();
        s.DecimalSeparator = '.';
        s.ThousandSeparator = ',';
        return s;
    }();
    return settings;
}

// Operator signs the lexer makes into word tokens; they never name a field.
bool IsOperatorSign(std::string_view text) {
    return text == "+" || text == "-" || text == "*" || text == "/" || text == "=" || text == "|" ||
           text == "||" || text == "<" || text == "<=" || text == "<>" || text == ">" ||
           text == ">=";
}

bool IsConst(const TZEBExprNode& node) {
    return node.Kind() == TZEBExprNodeKind::Const;
}
bool IsField(const TZEBExprNode& node) {
    return node.Kind() == TZEBExprNodeKind::Field;
}

TZEBExprNodePtr MakeConst(const TZEBVariant& value) {
    return std::make_unique<TZEBExprNodeConst>(value);
}

// The constant of a parameter token remembers its parameter, so that a
// prepared statement can give it the next value.
TZEBExprNodePtr MakeParameterConst(const TToken& token) {
    // The constant takes a copy of the token's bound value, so it holds a value even before the
    // statement runs; ParamIndex is the link back to the parameter.
    auto node = std::make_unique<TZEBExprNodeConst>(*token.Value);
    node->ParamIndex = token.ParamIndex;
    return node;
}

// Negate and Sum build an arithmetic node, and a Sum with one operand serves as a unary plus in
// date arithmetic. Every other code (Not, IsNull, IsNotNull, Exists) builds a Boolean node over
// the one operand.
TZEBExprNodePtr MakeUnary(TZEBExprNodePtr operand, TZEBExprOperator code) {
    TZEBExprNodePtr node;
    if (code == Op::Negate || code == Op::Sum) {
        node = std::make_unique<TZEBExprNodeArithmetic>(code);
    } else {
        node = std::make_unique<TZEBExprNodeBoolean>(code);
    }
    node->AddOperand(std::move(operand));
    return node;
}

// A text value that stays a value when it is empty (a partial-compare "*"
// alone compares as the empty prefix of every text).
void SetTextKeepingEmpty(TZEBVariant& value, std::u16string_view text, bool wide) {
    // The value's storage type is kept, so a Char or String stays what it was and only its text
    // changes.
    const S type = value.StorageType();
    if (!text.empty()) {
        value.Reset(type);
        if (wide) {
            value.SetAsWideString(text);
        } else {
            std::string narrow;
            narrow.reserve(text.size());
            // Each code unit is cut to its low byte. Since TextOf widened the bytes the same way,
            // an 8-bit text goes through TextOf and back unchanged.
            for (char16_t c : text) narrow.push_back(static_cast<char>(c));
            value.SetAsString(narrow);
        }
        return;
    }
    static const unsigned char kZero[2] = {0, 0};
    // An empty text is written as a buffer holding one zero byte, or two for a wide text, under
    // the old storage type, instead of being cleared by Reset.
    value.SetBuffer(kZero, wide ? 2 : 1, true, type);
}

// The value's text; 8-bit texts widen byte by byte so that they narrow back
// unchanged.
std::u16string TextOf(const TZEBVariant& value) {
    if (value.IsWideStringType()) return value.GetAsWideString();
    const std::string narrow = value.GetAsString();
    std::u16string text;
    text.reserve(narrow.size());
    // The detour through unsigned char maps bytes 0x80 to 0xFF to code units 0x0080 to 0x00FF
    // instead of sign-extended values, which the narrowing in SetTextKeepingEmpty turns back into
    // the same bytes.
    for (char c : narrow) text.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return text;
}

TZEBDataType GetDataTypeByName(std::string_view name) {
    // The name is upper-cased and compared with each row of SQLFieldTypes, so the lookup ignores
    // case and the first matching row wins. No match gives None, which Cast reports as
    // kCastTypeInvalid.
    const std::string upper = AnsiUpperCaseEngine(name);
    for (const TSQLFieldType& row : SQLFieldTypes) {
        if (row.Name == upper) return row.DataType;
    }
    return TZEBDataType::None;
}

}  // namespace

void SetExprSubqueryParser(TZEBExprSubqueryParser* parser) noexcept {
    // A process-wide setting: every compiler on every thread reads the parser given last.
    g_subquery_parser = parser;
}

TZEBExprSubqueryParser* GetExprSubqueryParser() noexcept {
    return g_subquery_parser;
}

// ---- Compiler: tokens and errors -----------------------------------------------------------

namespace {

// Productions open on this thread, over every compiler that runs on it: a
// sub-select is compiled by the SQL processor with compilers of its own, and
// their nesting adds to that of the enclosing expression.
thread_local int t_open_productions = 0;

}  // namespace

class TZEBExprCompiler::DepthGuard {
  public:
    // The check comes before the increment. A guard that throws is never constructed, so its
    // destructor does not run and the count stays balanced; every guard that is built gives its
    // count back when its scope ends, even during unwinding.
    explicit DepthGuard(TZEBExprCompiler& compiler) {
        // Guards the stack against texts nested without end.
        if (t_open_productions >= kMaxNestingDepth)
            compiler.RaiseAt(core_error::kExpressionNestedTooDeeply,
                             "Expression nested too deeply at line %d, column %d");
        ++t_open_productions;
    }
    ~DepthGuard() { --t_open_productions; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

TZEBExprCompiler::TZEBExprCompiler(TZEBExpression& expression, TZEBLexer& lexer)
    : expression_(expression), lexer_(lexer) {}

void TZEBExprCompiler::Next() {
    // Moving on is only a change of the lexer's token position, so any production can go back by
    // setting the position it saved.
    lexer_.SetTokenPosition(Position() + 1);
}

bool TZEBExprCompiler::IsKind(TTokenKind kind) const noexcept {
    // A null Current() means the command has no tokens left; every test then answers false, so
    // productions fail quietly at the end of the text.
    const TToken* token = Current();
    return token != nullptr && token->Kind == kind;
}

bool TZEBExprCompiler::IsKeyword(TKeywordId id) const noexcept {
    const TToken* token = Current();
    return token != nullptr && token->Kind == K::tktReservedWord && token->KeywordId == id;
}

bool TZEBExprCompiler::IsSign(std::string_view sign) const noexcept {
    // Operator signs arrive as tktString tokens. The test needs both that kind and the exact text,
    // so "||" is one sign and "|" another, and a quoted '+' never matches.
    const TToken* token = Current();
    return token != nullptr && token->Kind == K::tktString && token->Text == sign;
}

void TZEBExprCompiler::CurrentPosition(std::int32_t& line, std::int32_t& column) const {
    // With no token left, the lexer's end position is used, so an error at the end of the text
    // still gets a line and column.
    if (const TToken* token = Current()) {
        line = token->Line;
        column = token->Column;
    } else {
        lexer_.GetEndPosition(line, column);
    }
}

void TZEBExprCompiler::RaiseTokenExpected(std::int32_t code, std::string_view expected) const {
    std::int32_t line = 0;
    std::int32_t column = 0;
    CurrentPosition(line, column);
    // At the end of the command the found text is empty. Like the other Raise helpers, this one
    // always throws.
    const std::string found = Current() != nullptr ? Current()->Text : std::string();
    throw EZEBException(code, "Token '%s' expected, but '%s' found at line %d, column %d",
                        {expected, found, line, column});
}

void TZEBExprCompiler::RaiseArgumentExpected(std::int32_t code, std::string_view function) const {
    std::int32_t line = 0;
    std::int32_t column = 0;
    CurrentPosition(line, column);
    throw EZEBException(code, "Argument expected for function '%s' at line %d, column %d",
                        {function, line, column});
}

void TZEBExprCompiler::RaiseFound(std::int32_t code, std::string_view fmt) const {
    std::int32_t line = 0;
    std::int32_t column = 0;
    CurrentPosition(line, column);
    const std::string found = Current() != nullptr ? Current()->Text : std::string();
    throw EZEBException(code, fmt, {found, line, column});
}

void TZEBExprCompiler::RaiseAt(std::int32_t code, std::string_view fmt) const {
    std::int32_t line = 0;
    std::int32_t column = 0;
    CurrentPosition(line, column);
    // For formats that take only a line and a column, such as kUnexpectedEnd and the limit errors.
    throw EZEBException(code, fmt, {line, column});
}

void TZEBExprCompiler::CountCall() {
    // Guards against texts whose alternatives would keep the backtracking
    // busy for a very long time.
    if (++calls_ > kMaxProductionCalls)
        RaiseAt(core_error::kExpressionTooComplex, "Expression too complex at line %d, column %d");
}

bool TZEBExprCompiler::KnownToFail(Memo production) const {
    // With nothing memoised yet there is no need to build a key.
    if (failures_.empty()) return false;
    // The key packs the production into the top byte, the command index from bit 32 and the token
    // position into the low 32 bits. For command 1 and position 5 it is (p << 56) | (1 << 32) | 5,
    // so the same position in another command of the same lexer gets a different key.
    const std::uint64_t key =
        (std::uint64_t{static_cast<std::uint8_t>(production)} << 56) |
        (std::uint64_t{static_cast<std::uint32_t>(lexer_.GetCommandIndex())} << 32) |
        static_cast<std::uint32_t>(Position());
    return failures_.count(key) != 0;
}

void TZEBExprCompiler::RememberFailure(Memo production) {
    // Every caller restores its start position first, so the key names the place where the failed
    // attempt began, and KnownToFail tests exactly that place.
    const std::uint64_t key =
        (std::uint64_t{static_cast<std::uint8_t>(production)} << 56) |
        (std::uint64_t{static_cast<std::uint32_t>(lexer_.GetCommandIndex())} << 32) |
        static_cast<std::uint32_t>(Position());
    failures_.insert(key);
}

TZEBExprNodePtr TZEBExprCompiler::Checked(TZEBExprNodePtr node) const {
    // Guards evaluation and destruction, which recurse over the tree.
    if (node && node->Height() > kMaxTreeHeight)
        RaiseAt(core_error::kExpressionNestedTooDeeply,
                "Expression nested too deeply at line %d, column %d");
    return node;
}

TZEBExprOperator TZEBExprCompiler::CompareOperator() const noexcept {
    const TToken* token = Current();
    // Only the six comparison signs are recognised; any other token gives None, and PredicateTail
    // then skips both comparison alternatives.
    if (token == nullptr || token->Kind != K::tktString) return Op::None;
    const std::string& t = token->Text;
    if (t == "=") return Op::Equal;
    if (t == "<>") return Op::NotEqual;
    if (t == ">") return Op::Greater;
    if (t == "<") return Op::Less;
    if (t == ">=") return Op::GreaterOrEqual;
    if (t == "<=") return Op::LessOrEqual;
    return Op::None;
}

// ---- Conditions -------------------------------------------------------------------------------

TZEBExprNodePtr TZEBExprCompiler::Condition() {
    DepthGuard guard(*this);
    CountCall();
    // Without a first conjunction there is no condition here and the caller decides what to do.
    // After an OR, a missing operand is always an error.
    TZEBExprNodePtr left = Conjunction();
    if (!left) return nullptr;
    while (IsKeyword(kwOR)) {
        Next();
        TZEBExprNodePtr right = Conjunction();
        if (!right) RaiseFound(core_error::kConditionRightOperandExpected, kBooleanExpected);
        // The OR chain nests to the left: a OR b OR c becomes Or(Or(a, b), c), and each new level
        // goes through Checked.
        auto node = std::make_unique<TZEBExprNodeBoolean>(Op::Or);
        node->AddOperand(std::move(left));
        node->AddOperand(std::move(right));
        left = Checked(std::move(node));
    }
    return left;
}

TZEBExprNodePtr TZEBExprCompiler::Conjunction() {
    TZEBExprNodePtr first = Negation();
    // A lone operand is returned as it is, with no AND node around it.
    if (!first || !IsKeyword(kwAND)) return first;
    // AND is n-ary: a AND b AND c becomes one And node with three operands, checked once after the
    // loop.
    auto node = std::make_unique<TZEBExprNodeBoolean>(Op::And);
    node->AddOperand(std::move(first));
    while (IsKeyword(kwAND)) {
        Next();
        TZEBExprNodePtr next = Negation();
        if (!next) RaiseFound(core_error::kConjunctionOperandExpected, kBooleanExpected);
        node->AddOperand(std::move(next));
    }
    return Checked(std::move(node));
}

TZEBExprNodePtr TZEBExprCompiler::Negation() {
    // When NOT is not followed by a truth test, the position goes back before NOT and null is
    // returned, so Conjunction or Condition sees no operand at all.
    if (!IsKeyword(kwNOT)) return TruthTest();
    const std::int32_t start = Position();
    Next();
    TZEBExprNodePtr test = TruthTest();
    if (!test) {
        Restore(start);
        return nullptr;
    }
    return Checked(MakeUnary(std::move(test), Op::Not));
}

TZEBExprNodePtr TZEBExprCompiler::TruthTest() {
    TZEBExprNodePtr primary = BooleanPrimary();
    // IS NULL never gets this far, because PredicateTail takes it and goes back when NULL does not
    // follow IS [NOT]; here IS must be followed by a truth value.
    if (!primary || !IsKeyword(kwIS)) return primary;
    Next();
    bool negated = false;
    if (IsKeyword(kwNOT)) {
        negated = true;
        Next();
    }
    // IS TRUE and IS NOT FALSE keep the primary as it is; IS NOT TRUE and IS FALSE wrap it in Not;
    // IS UNKNOWN and IS NOT UNKNOWN become tests for null.
    if (IsKeyword(kwTRUE)) {
        Next();
        return negated ? Checked(MakeUnary(std::move(primary), Op::Not)) : std::move(primary);
    }
    if (IsKeyword(kwFALSE)) {
        Next();
        return negated ? std::move(primary) : Checked(MakeUnary(std::move(primary), Op::Not));
    }
    if (IsKeyword(kwUNKNOWN)) {
        Next();
        return Checked(MakeUnary(std::move(primary), negated ? Op::IsNotNull : Op::IsNull));
    }
    // Any other word after IS [NOT] ends the whole parse with an error rather than backtracking.
    RaiseTokenExpected(core_error::kTruthValueExpected, "TRUE, FALSE or UNKNOWN");
}

TZEBExprNodePtr TZEBExprCompiler::BooleanPrimary() {
    // The order is: a predicate, then a parenthesised condition, then the bare operand left over
    // by the predicate attempt.
    const std::int32_t start = Position();
    TZEBExprNodePtr operand;
    TZEBExprNodePtr predicate = Predicate(operand);
    if (predicate) return predicate;
    // The predicate's operand, parsed once, serves as the third alternative
    // (a value used as a truth value); parsing it again would give the same.
    const std::int32_t operand_end = Position();
    Restore(start);
    if (IsKind(K::tktLeftParenthesis)) {
        Next();
        TZEBExprNodePtr condition = Condition();
        if (condition) {
            Next();  // the closing parenthesis, whatever the token is
            return condition;
        }
        Restore(start);
    }
    // With no operand the position stays at start, where Restore left it, so the caller sees
    // nothing consumed.
    if (operand) Restore(operand_end);
    return operand;
}

TZEBExprNodePtr TZEBExprCompiler::BooleanConstant() {
    // TRUE and FALSE become Logical constants. A bound, non-null parameter of Logical storage
    // becomes a parameter constant, so it can take the next value later.
    const TToken* token = Current();
    if (token == nullptr) return nullptr;
    if (IsKeyword(kwTRUE) || IsKeyword(kwFALSE)) {
        TZEBVariant value(S::Logical);
        value.SetAsBoolean(IsKeyword(kwTRUE));
        Next();
        return MakeConst(value);
    }
    if (token->Kind == K::tktParameter && token->Value && !token->Value->IsNull() &&
        token->Value->StorageType() == S::Logical) {
        TZEBExprNodePtr node = MakeParameterConst(*token);
        Next();
        return node;
    }
    return nullptr;
}

TZEBExprNodePtr TZEBExprCompiler::NullConstant() {
    const TToken* token = Current();
    if (token == nullptr) return nullptr;
    // The NULL keyword becomes a constant built from the Integer storage type alone.
    if (IsKeyword(kwNULL)) {
        Next();
        return std::make_unique<TZEBExprNodeConst>(S::Integer);
    }
    // A null parameter keeps its own storage type, or Integer when it has none.
    if (token->Kind == K::tktParameter && token->Value && token->Value->IsNull()) {
        const S type =
            token->Value->StorageType() == S::None ? S::Integer : token->Value->StorageType();
        Next();
        return std::make_unique<TZEBExprNodeConst>(type);
    }
    return nullptr;
}

// On return without a predicate the position is behind the operand the
// predicate alternatives parsed (unused_operand), or where it started.
TZEBExprNodePtr TZEBExprCompiler::Predicate(TZEBExprNodePtr& unused_operand) {
    // Alternatives, in order: a Boolean constant, which is returned at once without looking for a
    // comparison after it; an operand followed by a predicate tail; EXISTS with a sub-select.
    CountCall();
    const std::int32_t start = Position();
    if (TZEBExprNodePtr constant = BooleanConstant()) return constant;

    // Alternatives 2 to 7 all begin with an operand; it is the same whichever
    // of them is tried, so it is parsed once.
    TZEBExprNodePtr left = Operand();
    if (left) {
        if (TZEBExprNodePtr predicate = PredicateTail(left)) return predicate;
        // EXISTS cannot begin an operand, so the last alternative cannot
        // match where an operand did. The position stays behind the operand.
        unused_operand = std::move(left);
        return nullptr;
    }

    if (IsKeyword(kwEXISTS)) {
        Next();
        // The true argument makes SubSelect raise when a parenthesis opened before SELECT is not
        // closed.
        if (TZEBExprNodePtr subquery = SubSelect(TZEBExprSubSelectForm::Table, true))
            return Checked(MakeUnary(std::move(subquery), Op::Exists));
        Restore(start);
    }
    return nullptr;
}

TZEBExprNodePtr TZEBExprCompiler::PredicateTail(TZEBExprNodePtr& left) {
    // after is the position behind the left operand. Each alternative that fails goes back to it,
    // so the next one starts from the same token.
    const std::int32_t after = Position();
    const TZEBExprOperator code = CompareOperator();
    const TZEBExpression& e = expression_;

    // Quantified comparison.
    if (code != Op::None) {
        Next();
        if (IsKeyword(kwALL) || IsKeyword(kwANY) || IsKeyword(kwSOME)) {
            // ALL gives quantifier 1; ANY and SOME both give 2.
            const std::uint8_t quantifier = IsKeyword(kwALL) ? 1 : 2;
            Next();
            if (TZEBExprNodePtr subquery = SubSelect(TZEBExprSubSelectForm::Column)) {
                // This form takes CaseInsensitive, PartialCompare and StrictNullCompare straight
                // from the expression; a plain comparison gets its flags from MakeComparison
                // instead.
                return Checked(std::make_unique<TZEBExprNodeComparison>(
                    code, std::move(left), std::move(subquery), e.CaseInsensitive, e.PartialCompare,
                    e.StrictNullCompare, quantifier));
            }
        }
        Restore(after);
    }

    // Comparison.
    if (code != Op::None) {
        // The quantified attempt went back to after, so the operator is read again here.
        Next();
        if (TZEBExprNodePtr right = Operand())
            return MakeComparison(code, std::move(left), std::move(right));
        Restore(after);
    }

    // [NOT] LIKE pattern [ESCAPE char]
    {
        bool negated = false;
        if (IsKeyword(kwNOT)) {
            negated = true;
            Next();
        }
        if (IsKeyword(kwLIKE)) {
            Next();
            if (TZEBExprNodePtr pattern = Operand()) {
                if (!IsKeyword(kwESCAPE))
                    return MakeLike(std::move(left), std::move(pattern), negated, false, {});
                Next();
                std::string escape;
                // For a parameter the escape is its bound value's text; otherwise it is the
                // token's text as written. At the end of the command it stays empty.
                if (const TToken* token = Current()) {
                    escape = token->Kind == K::tktParameter && token->Value
                                 ? token->Value->GetAsString()
                                 : token->Text;
                }
                // The length is counted in bytes: an empty escape or one of two bytes raises
                // rather than backtracks.
                if (escape.size() != 1)
                    RaiseAt(core_error::kLikeEscapeLengthInvalid,
                            "Invalid escape character length (should be a single character) at "
                            "line %d, column %d");
                // Steps over the escape token, whatever its kind.
                Next();
                return MakeLike(std::move(left), std::move(pattern), negated, true, escape);
            }
        }
        Restore(after);
    }

    // IS [NOT] NULL
    if (IsKeyword(kwIS)) {
        Next();
        bool negated = false;
        if (IsKeyword(kwNOT)) {
            negated = true;
            Next();
        }
        if (IsKeyword(kwNULL)) {
            Next();
            return Checked(MakeUnary(std::move(left), negated ? Op::IsNotNull : Op::IsNull));
        }
        Restore(after);
    }

    // [NOT] BETWEEN low AND high
    {
        bool negated = false;
        if (IsKeyword(kwNOT)) {
            negated = true;
            Next();
        }
        if (IsKeyword(kwBETWEEN)) {
            Next();
            TZEBExprNodePtr low = Operand();
            // BETWEEN takes its own AND here, so in a BETWEEN 1 AND 2 AND b only the second AND
            // reaches Conjunction.
            if (low && IsKeyword(kwAND)) {
                Next();
                if (TZEBExprNodePtr high = Operand()) {
                    // The operands are, in order, the tested value, the low bound and the high
                    // bound.
                    auto node = std::make_unique<TZEBExprNodeBoolean>(negated ? Op::NotBetween
                                                                              : Op::Between);
                    node->AddOperand(std::move(left));
                    node->AddOperand(std::move(low));
                    node->AddOperand(std::move(high));
                    return Checked(std::move(node));
                }
            }
        }
        Restore(after);
    }

    // [NOT] IN ( sub-select | value list )
    {
        bool negated = false;
        if (IsKeyword(kwNOT)) {
            negated = true;
            Next();
        }
        if (IsKeyword(kwIN)) {
            Next();
            if (IsKind(K::tktLeftParenthesis)) {
                Next();
                // The node is made before the form is known; if neither the sub-select nor the
                // list completes, it is destroyed when the block is left.
                auto node = std::make_unique<TZEBExprNodeBoolean>(negated ? Op::NotIn : Op::In);
                // The opening parenthesis is already consumed and no closing check is asked for,
                // so the Next below takes whichever token follows the sub-select.
                if (TZEBExprNodePtr subquery = SubSelect(TZEBExprSubSelectForm::Column)) {
                    Next();  // the closing parenthesis
                    node->AddOperand(std::move(left));
                    node->AddOperand(std::move(subquery));
                    return Checked(std::move(node));
                }
                std::vector<TZEBExprNodePtr> items;
                bool complete = false;
                while (true) {
                    // Items are parsed as values. The loop ends at the first text that is no
                    // value, and the list only counts once ")" is reached: IN (1, 2) becomes
                    // In(left, 1, 2), while IN (1, with nothing after it goes back to after.
                    TZEBExprNodePtr item = Value();
                    if (!item) break;
                    items.push_back(std::move(item));
                    if (IsKind(K::tktComma)) {
                        Next();
                        continue;
                    }
                    if (IsKind(K::tktRightParenthesis)) {
                        Next();
                        complete = true;
                        break;
                    }
                    // A missing comma between two values is accepted.
                }
                if (complete) {
                    node->AddOperand(std::move(left));
                    for (auto& item : items) node->AddOperand(std::move(item));
                    return Checked(std::move(node));
                }
            }
        }
        Restore(after);
    }
    // With every alternative failed, the position is after, behind the left operand, which
    // Predicate relies on.
    return nullptr;
}

TZEBExprNodePtr TZEBExprCompiler::MakeComparison(TZEBExprOperator code, TZEBExprNodePtr left,
                                                 TZEBExprNodePtr right) {
    const TZEBExpression& e = expression_;
    bool partial = false;
    // With PartialCompare on, either side may be a text constant ending in "*": a = 'ab*' becomes
    // a = 'ab' with the partial flag set, and a lone '*' becomes the empty text. A "*" anywhere
    // else in the text stays.
    if (e.PartialCompare) {
        // A text constant ending in "*" compares as a prefix.
        for (TZEBExprNode* side : {left.get(), right.get()}) {
            if (!IsConst(*side) || side->Value.IsNull() || !side->Value.IsStringType()) continue;
            std::u16string text = TextOf(side->Value);
            if (text.empty() || text.back() != u'*') continue;
            text.pop_back();
            SetTextKeepingEmpty(side->Value, text, side->Value.IsWideStringType());
            partial = true;
        }
    }
    const auto text_date_or_null = [](const TZEBExprNode& node) {
        if (!IsConst(node)) return false;
        const S type = node.Value.StorageType();
        return IsStringStorageType(type) || IsDateTimeStorageType(type) || node.Value.IsNull();
    };
    // Only for = and <>: a field compared with a null text or date constant becomes IsNull or
    // IsNotNull on the field alone, and the constant is dropped.
    if (code == Op::Equal || code == Op::NotEqual) {
        // field = <NULL text or date> is the test for NULL (an empty text is NULL).
        for (int side = 0; side < 2; ++side) {
            TZEBExprNodePtr& field = side == 0 ? left : right;
            const TZEBExprNode& other = side == 0 ? *right : *left;
            if (IsField(*field) && IsConst(other) && other.Value.IsNull() &&
                (IsStringStorageType(other.Value.StorageType()) ||
                 IsDateTimeStorageType(other.Value.StorageType()))) {
                return Checked(
                    MakeUnary(std::move(field), code == Op::Equal ? Op::IsNull : Op::IsNotNull));
            }
        }
    }
    const auto text_const = [](const TZEBExprNode& node) {
        return IsConst(node) && IsStringStorageType(node.Value.StorageType());
    };
    const auto other_side_open = [](const TZEBExprNode& node) {
        return !IsConst(node) || node.Value.IsNull();
    };
    // null_lowest holds when a field meets a text, date or null constant, or a text constant meets
    // a non-constant or null side. The node then gets false for the flag PredicateTail fills from
    // StrictNullCompare, and true otherwise: a = 5 gives true, 'x' = b gives false. The
    // expression's StrictNullCompare is not read here.
    const bool null_lowest = (IsField(*left) && text_date_or_null(*right)) ||
                             (IsField(*right) && text_date_or_null(*left)) ||
                             (text_const(*left) && other_side_open(*right)) ||
                             (text_const(*right) && other_side_open(*left));
    return Checked(std::make_unique<TZEBExprNodeComparison>(
        code, std::move(left), std::move(right), e.CaseInsensitive, partial, !null_lowest));
}

TZEBExprNodePtr TZEBExprCompiler::MakeLike(TZEBExprNodePtr value, TZEBExprNodePtr pattern,
                                           bool negated, bool has_escape, std::string_view escape) {
    const TZEBExpression& e = expression_;
    // Only a text constant pattern without ESCAPE is considered. 'ab%' becomes Equal(value, 'ab')
    // with partial matching. '%' alone is too short, 'a%b%' has its first '%' before the end, and
    // 'a_%' has '_', so all three stay LIKE.
    if (!has_escape && IsConst(*pattern) && !pattern->Value.IsNull() &&
        pattern->Value.IsStringType()) {
        std::u16string text = TextOf(pattern->Value);
        const std::size_t percent = text.find(u'%');
        if (text.size() >= 2 && text.find(u'_') == std::u16string::npos &&
            percent == text.size() - 1) {
            // 'abc%' is a prefix comparison, which an index can serve.
            text.pop_back();
            SetTextKeepingEmpty(pattern->Value, text, pattern->Value.IsWideStringType());
            return Checked(std::make_unique<TZEBExprNodeComparison>(
                negated ? Op::NotEqual : Op::Equal, std::move(value), std::move(pattern),
                e.CaseInsensitive, true, false));
        }
    }
    auto node = std::make_unique<TZEBExprNodeBoolean>(negated ? Op::NotLike : Op::Like);
    // A LIKE node carries the case flag and the escape character, which is empty without ESCAPE.
    node->CaseInsensitive = e.CaseInsensitive;
    node->EscapeChar = std::string(escape);
    node->AddOperand(std::move(value));
    node->AddOperand(std::move(pattern));
    return Checked(std::move(node));
}

// ---- Values -------------------------------------------------------------------------------------

TZEBExprNodePtr TZEBExprCompiler::Operand() {
    CountCall();
    // The memo check comes first, so an Operand that failed here before costs no more than a set
    // lookup.
    if (KnownToFail(Memo::Operand)) return nullptr;
    // A scalar sub-select is tried before the value forms, so a parenthesised SELECT never reaches
    // the parenthesised value in Primary.
    if (TZEBExprNodePtr subquery = SubSelect(TZEBExprSubSelectForm::Scalar)) return subquery;
    if (TZEBExprNodePtr null = NullConstant()) return null;
    if (TZEBExprNodePtr value = Value()) return value;
    RememberFailure(Memo::Operand);
    return nullptr;
}

TZEBExprNodePtr TZEBExprCompiler::Value() {
    DepthGuard guard(*this);
    CountCall();
    if (KnownToFail(Memo::Value)) return nullptr;
    // Additive refuses chains continued by "||" and constants of text, date or Boolean type, so
    // such values fall through to the alternatives below.
    if (TZEBExprNodePtr node = Additive()) return node;
    // Date arithmetic, then a date value, then a string value. The string
    // value that the second form of date arithmetic begins with is the one
    // the fourth alternative would parse again at the same place, so it is
    // parsed once and kept.
    const std::int32_t start = Position();
    if (TZEBExprNodePtr node = DateArithmetic()) return node;
    TZEBExprNodePtr text = StringValue();
    const std::int32_t text_end = Position();
    if (text && IsSign("-")) {
        Next();
        // 'text' - date becomes Sum(text, Negate(date)).
        if (TZEBExprNodePtr date = DateValue()) {
            auto node = std::make_unique<TZEBExprNodeArithmetic>(Op::Sum);
            node->AddOperand(std::move(text));
            node->AddOperand(MakeUnary(std::move(date), Op::Negate));
            return Checked(std::move(node));
        }
    }
    // Undoes whatever the date arithmetic and the text-minus-date attempts consumed; DateValue is
    // then tried again from start.
    Restore(start);
    if (TZEBExprNodePtr node = DateValue()) return node;
    if (text) {
        // The failed DateValue left the position at start, so it is moved back behind the text
        // already parsed.
        Restore(text_end);
        return text;
    }
    // Boolean constants, NULL and the MIME-to-binary function form come last; if all fail, Value
    // is memoised as failing at start.
    if (TZEBExprNodePtr node = BooleanConstant()) return node;
    if (TZEBExprNodePtr node = NullConstant()) return node;
    if (TZEBExprNodePtr node = FunctionForm(TZEBExprFunctionForm::MimeToBin)) return node;
    RememberFailure(Memo::Value);
    return nullptr;
}

TZEBExprNodePtr TZEBExprCompiler::Additive() {
    CountCall();
    if (KnownToFail(Memo::Additive)) return nullptr;
    const std::int32_t start = Position();
    TZEBExprNodePtr first = Term();
    if (!first) {
        RememberFailure(Memo::Additive);
        return nullptr;
    }
    std::vector<TZEBExprNodePtr> terms;
    terms.push_back(std::move(first));
    // The sign is not consumed here: it belongs to the next term's first
    // factor, so a - b is the sum of a and the negation of b.
    while (IsSign("+") || IsSign("-")) {
        // The sign is still the current token; Term(true) lets the first factor take it as the
        // operator.
        TZEBExprNodePtr term = Term(true);
        if (!term) {
            Restore(start);
            RememberFailure(Memo::Additive);
            return nullptr;
        }
        terms.push_back(std::move(term));
    }
    if (IsSign("||")) {
        // Then the whole chain is a concatenation (string-value).
        Restore(start);
        // The position goes back to start before the failure is memoised, so a later Additive at
        // this start returns null at once and StringValue can parse the concatenation.
        RememberFailure(Memo::Additive);
        return nullptr;
    }
    // One term is returned unwrapped; otherwise a single n-ary Sum is built: a + b - c becomes
    // Sum(a, b, Negate(c)).
    if (terms.size() == 1) return std::move(terms.front());
    auto node = std::make_unique<TZEBExprNodeArithmetic>(Op::Sum);
    for (auto& term : terms) node->AddOperand(std::move(term));
    return Checked(std::move(node));
}

TZEBExprNodePtr TZEBExprCompiler::Term(bool after_operator) {
    CountCall();
    const std::int32_t start = Position();
    // Only the first factor can carry the additive operator; factors after "*" or "/" read only
    // their own sign.
    TZEBExprNodePtr left = Factor(after_operator);
    if (!left) return nullptr;
    // Multiplication and division nest to the left: a * b / c becomes Divide(Multiply(a, b), c).
    while (IsSign("*") || IsSign("/")) {
        const TZEBExprOperator code = IsSign("*") ? Op::Multiply : Op::Divide;
        Next();
        TZEBExprNodePtr right = Factor();
        if (!right) {
            // A missing factor after the operator undoes the whole term, not only the operator.
            Restore(start);
            return nullptr;
        }
        auto node = std::make_unique<TZEBExprNodeArithmetic>(code);
        node->AddOperand(std::move(left));
        node->AddOperand(std::move(right));
        left = Checked(std::move(node));
    }
    return left;
}

TZEBExprNodePtr TZEBExprCompiler::Factor(bool after_operator) {
    const std::int32_t start = Position();
    const auto read_sign = [this] {
        if (IsSign("+")) {
            Next();
        } else if (IsSign("-")) {
            Next();
            return true;
        }
        return false;
    };
    // A leading '+' is consumed and ignored; a leading '-' means the factor is negated.
    const bool negate = read_sign();
    // a - -b: the operator, then the factor's own sign.
    const bool negate_own = after_operator && read_sign();
    TZEBExprNodePtr primary = NumericPrimary();
    if (!primary) {
        // A sign with no primary after it is put back, so the concatenation or the date arithmetic
        // can still read it.
        Restore(start);
        return nullptr;
    }
    // In a - -b, Term(true) sees the first "-": the first read takes the operator and the second
    // takes b's own minus, giving Negate(Negate(b)). In a + -b only the second read negates,
    // giving Negate(b).
    if (negate_own) primary = Checked(MakeUnary(std::move(primary), Op::Negate));
    return negate ? Checked(MakeUnary(std::move(primary), Op::Negate)) : std::move(primary);
}

TZEBExprNodePtr TZEBExprCompiler::NumericPrimary() {
    const std::int32_t start = Position();
    if (TZEBExprNodePtr primary = Primary()) {
        // Texts, dates and Booleans are refused, so that 'a' + 'b' falls
        // through to the concatenation and a date minus a number to the date
        // arithmetic.
        const S type = primary->Value.StorageType();
        const bool refused =
            IsConst(*primary) &&
            (IsStringStorageType(type) || IsDateTimeStorageType(type) || type == S::Logical);
        if (!refused) return primary;
        Restore(start);
    }
    // Non-constant primaries of any type pass the test above, a text field included. Only when
    // Primary fails or is refused is a numeric function form tried.
    return FunctionForm(TZEBExprFunctionForm::NumericFunction);
}

TZEBExprNodePtr TZEBExprCompiler::Primary() {
    DepthGuard guard(*this);
    CountCall();
    if (KnownToFail(Memo::Primary)) return nullptr;
    // The order is: literal, field, aggregate, first-row sub-select, COALESCE or CASE,
    // parenthesised value, CAST.
    const std::int32_t start = Position();
    if (TZEBExprNodePtr node = Literal()) return node;
    if (TZEBExprNodePtr node = FieldReference()) return node;
    if (TZEBExprNodePtr node = Aggregate()) return node;
    if (TZEBExprNodePtr node = SubSelect(TZEBExprSubSelectForm::FirstRow)) return node;
    if (IsKeyword(kwCOALESCE) || IsKeyword(kwCASE)) {
        if (TZEBExprNodePtr node = FunctionForm(TZEBExprFunctionForm::CoalesceOrCase)) return node;
    }
    // A parenthesised value counts only with its ")"; without it the "(" is put back for the
    // alternatives that follow.
    if (IsKind(K::tktLeftParenthesis)) {
        Next();
        TZEBExprNodePtr value = Value();
        if (value && IsKind(K::tktRightParenthesis)) {
            Next();
            return value;
        }
        Restore(start);
    }
    if (TZEBExprNodePtr node = Cast()) return node;
    RememberFailure(Memo::Primary);
    return nullptr;
}

TZEBExprNodePtr TZEBExprCompiler::Literal() {
    const TToken* token = Current();
    if (token == nullptr) return nullptr;
    switch (token->Kind) {
        case K::tktInt: {
            std::int64_t number = 0;
            TZEBVariant value;
            if (rtl::TryStrToInt64(token->Text, number)) {
                // Integer texts below 2147483647 become Integer constants, larger ones LargeInt. A
                // text beyond 64 bits is read as a float.
                if (number < 2147483647) {
                    value.Reset(S::Integer);
                    value.SetAsInteger(static_cast<std::int32_t>(number));
                } else {
                    value.Reset(S::LargeInt);
                    value.SetAsLargeInt(number);
                }
            } else {
                // Beyond 64 bits: the number is kept as a floating-point value.
                double real = 0;
                if (!rtl::TryStrToFloat(token->Text, real, DotSettings()))
                    RaiseFound(30062, "Invalid numeric symbol '%s' at line %d, column %d");
                value.Reset(S::Float);
                value.SetAsDouble(real);
            }
            Next();
            return MakeConst(value);
        }
        case K::tktFloat: {
            double real = 0;
            if (!rtl::TryStrToFloat(token->Text, real, DotSettings()))
                RaiseFound(30062, "Invalid numeric symbol '%s' at line %d, column %d");
            TZEBVariant value(S::Float);
            value.SetAsDouble(real);
            Next();
            return MakeConst(value);
        }
        case K::tktParameter: {
            const TZEBVariant* value = token->Value.get();
            // A null or unbound parameter is left to NullConstant. Date and Boolean parameters are
            // refused here too and are taken by DateValue and BooleanConstant.
            if (value == nullptr || value->IsNull()) return nullptr;
            if (!value->IsNumericType() && !value->IsStringType() && !value->IsBlobType())
                return nullptr;
            TZEBExprNodePtr node = MakeParameterConst(*token);
            Next();
            return node;
        }
        case K::tktQuotedString: {
            // A quoted string becomes an 8-bit String constant; the text is taken as the lexer
            // gave it.
            TZEBVariant value(S::String);
            value.SetAsString(token->Text);
            Next();
            return MakeConst(value);
        }
        case K::tktReservedWord:
            if (IsKeyword(kwDATE) || IsKeyword(kwTIME) || IsKeyword(kwTIMESTAMP))
                return DateLiteral();
            return nullptr;
        default:
            return nullptr;
    }
}

TZEBExprNodePtr TZEBExprCompiler::DateLiteral() {
    // Neither DATE nor TIME means TIMESTAMP; the keyword is consumed before its text is examined.
    const bool is_date = IsKeyword(kwDATE);
    const bool is_time = IsKeyword(kwTIME);
    Next();
    const TToken* token = Current();
    if (token == nullptr || token->Kind != K::tktQuotedString) {
        if (is_date)
            RaiseFound(
                core_error::kDateStringExpected,
                "Date string expected \"YYYY-MM-DD\", but found \"%s\" at line %d, column %d");
        RaiseFound(is_time ? core_error::kTimeStringExpected : core_error::kTimestampStringExpected,
                   "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d");
    }
    rtl::TDateTime moment = 0;
    bool valid = false;
    try {
        // Each parser returns false for a text of the wrong shape; together with the catch below,
        // both kinds of failure end in the same format error.
        valid = is_date   ? ParseDateLiteral(token->Text, moment)
                : is_time ? ParseTimeLiteral(token->Text, moment)
                          : ParseDateTimeLiteral(token->Text, moment);
    } catch (const rtl::EConvertError&) {
        valid = false;  // the right form, but no such day or time
    }
    if (!valid) {
        if (is_date) RaiseTokenExpected(core_error::kDateFormatExpected, "YYYY-MM-DD");
        if (is_time) RaiseTokenExpected(core_error::kTimeFormatExpected, "HH:MM:SS");
        RaiseTokenExpected(core_error::kTimestampFormatExpected, "YYYY-MM-DD");
    }
    // The storage type follows the keyword: Date, Time or DateTime.
    TZEBVariant value(is_date ? S::Date : is_time ? S::Time : S::DateTime);
    if (is_date) {
        value.SetAsDate(moment);
    } else if (is_time) {
        value.SetAsTime(moment);
    } else {
        value.SetAsDateTime(moment);
    }
    Next();
    return MakeConst(value);
}

TZEBExprNodePtr TZEBExprCompiler::FieldReference() {
    const TToken* token = Current();
    if (token == nullptr) return nullptr;
    // Accepted are bare words that are not operator signs, bracketed names, and reserved words
    // that carry no keyword id. Every other token kind is no field.
    switch (token->Kind) {
        case K::tktString:
            if (IsOperatorSign(token->Text)) return nullptr;
            break;
        case K::tktBracketedString:
            break;
        case K::tktReservedWord:
            // A backquoted reserved word has no keyword id and names a field.
            if (token->KeywordId != kNoKeyword) return nullptr;
            break;
        default:
            return nullptr;
    }
    TToken after;
    // A name followed by "(" is a function call and is left to the function forms.
    if (lexer_.LookAheadToken(after) && after.Kind == K::tktLeftParenthesis) return nullptr;
    const std::int32_t start = Position();
    std::string table_name;
    std::string field_name = token->Text;
    Next();
    // t.f names table t and field f. A dot with nothing after it undoes the whole reference.
    if (IsKind(K::tktDot)) {
        Next();
        const TToken* second = Current();
        if (second == nullptr) {
            Restore(start);
            return nullptr;
        }
        table_name = std::move(field_name);
        // The second part is taken from the token's text, whatever its kind.
        field_name = second->Text;
        Next();
    }
    return std::make_unique<TZEBExprNodeField>(table_name, field_name, Cursor());
}

TZEBExprNodePtr TZEBExprCompiler::Aggregate() {
    const TToken* token = Current();
    if (token == nullptr || token->Kind != K::tktReservedWord) return nullptr;
    TZEBExprOperator code;
    switch (token->KeywordId) {
        case kwCOUNT:
            code = Op::AggCount;
            break;
        case kwAVG:
            code = Op::AggAvg;
            break;
        case kwMAX:
            code = Op::AggMax;
            break;
        case kwMIN:
            code = Op::AggMin;
            break;
        case kwSUM:
            code = Op::AggSum;
            break;
        default:
            return nullptr;
    }
    // The keyword's spelling is used only in the error messages.
    const std::string name(SQLReservedWords[token->KeywordId]);
    Next();
    // COUNT(*) becomes AggCountAll with no argument. COUNT( followed by anything else goes back to
    // the "(" and takes the general path.
    if (code == Op::AggCount && IsKind(K::tktLeftParenthesis)) {
        const std::int32_t open = Position();
        Next();
        if (IsSign("*")) {
            Next();
            if (!IsKind(K::tktRightParenthesis))
                RaiseTokenExpected(core_error::kCountStarCloseExpected, ")");
            Next();
            return std::make_unique<TZEBExprNodeAggregated>(Op::AggCountAll, nullptr, false);
        }
        Restore(open);
    }
    // DISTINCT is accepted before the parenthesis and inside it; either one sets it.
    bool distinct = false;
    if (IsKeyword(kwDISTINCT)) {
        distinct = true;
        Next();
    }
    // Once an aggregate keyword is consumed, a missing part raises rather than backtracks.
    if (!IsKind(K::tktLeftParenthesis)) RaiseTokenExpected(core_error::kAggregateOpenExpected, "(");
    Next();
    if (IsKeyword(kwDISTINCT)) {
        distinct = true;
        Next();
    }
    TZEBExprNodePtr argument = Value();
    if (!argument) RaiseArgumentExpected(core_error::kAggregateArgumentExpected, name);
    // Taken before the argument is moved into the node.
    const bool nested = argument->HasAggregates();
    if (!IsKind(K::tktRightParenthesis))
        RaiseTokenExpected(core_error::kAggregateCloseExpected, ")");
    Next();
    TZEBExprNodePtr node =
        Checked(std::make_unique<TZEBExprNodeAggregated>(code, std::move(argument), distinct));
    // An aggregate of aggregates has no group to run over: refused rather
    // than answered from an empty one.
    if (nested) throw EZEBException(core_error::kAggregateNested, {name});
    return node;
}

TZEBExprNodePtr TZEBExprCompiler::Cast() {
    if (!IsKeyword(kwCAST)) return nullptr;
    // CAST not followed by "(" is put back. After that, only a missing operand backtracks; any
    // other missing part raises.
    const std::int32_t start = Position();
    Next();
    if (!IsKind(K::tktLeftParenthesis)) {
        Restore(start);
        return nullptr;
    }
    Next();
    TZEBExprNodePtr operand;
    if (IsKeyword(kwNULL)) {
        Next();
        operand = std::make_unique<TZEBExprNodeConst>(S::Integer);
        // CAST(NULL AS t) and CAST(NULL, t) both work, because one token after NULL is skipped
        // whatever it is.
        if (!AtEnd()) Next();  // the separator, whatever it is
    } else {
        operand = Value();
        if (!operand) {
            Restore(start);
            return nullptr;
        }
        // The separator is optional: CAST(x AS t), CAST(x, t) and CAST(x t) all reach the type
        // name.
        if (IsKeyword(kwAS) || IsKind(K::tktComma)) Next();
    }
    // The type name is the current token's text; at the end of the command an empty name is looked
    // up.
    const TZEBDataType type = GetDataTypeByName(AtEnd() ? std::string_view() : Current()->Text);
    if (type == TZEBDataType::None || !IsCastableDataType(type))
        throw EZEBException(core_error::kCastTypeInvalid, {GetDataTypeName(type)});
    Next();
    TZEBExprNodePtr size;
    if (IsKind(K::tktLeftParenthesis)) {
        Next();
        // An optional size such as CAST(x AS t(10)) is parsed as an arithmetic value.
        size = Additive();
        if (!size || AtEnd()) RaiseTokenExpected(core_error::kCastSizeCloseExpected, ")");
        Next();  // the closing parenthesis of the size, whatever it is
    }
    if (!IsKind(K::tktRightParenthesis)) RaiseTokenExpected(core_error::kCastCloseExpected, ")");
    Next();
    return Checked(std::make_unique<TZEBExprNodeCast>(type, std::move(operand), std::move(size)));
}

TZEBExprNodePtr TZEBExprCompiler::DateArithmetic() {
    const std::int32_t start = Position();
    if (TZEBExprNodePtr date = DateValue()) {
        if (IsSign("+") || IsSign("-")) {
            const bool minus = IsSign("-");
            Next();
            // The right side is a whole Value: DATE '...' - 1 becomes Sum(date, Negate(1)), and
            // DATE '...' + 1 becomes Sum(date, Sum(1)).
            if (TZEBExprNodePtr value = Value()) {
                auto node = std::make_unique<TZEBExprNodeArithmetic>(Op::Sum);
                node->AddOperand(std::move(date));
                node->AddOperand(MakeUnary(std::move(value), minus ? Op::Negate : Op::Sum));
                return Checked(std::move(node));
            }
        }
        // The date value is undone too, so Value can try the remaining alternatives from start.
        Restore(start);
    }
    return nullptr;
}

TZEBExprNodePtr TZEBExprCompiler::DateValue() {
    CountCall();
    if (KnownToFail(Memo::DateValue)) return nullptr;
    // The order is: a date function form, a bound parameter of date-time type, a DATE, TIME or
    // TIMESTAMP literal.
    if (TZEBExprNodePtr node = FunctionForm(TZEBExprFunctionForm::DateValue)) return node;
    const TToken* token = Current();
    if (token != nullptr && token->Kind == K::tktParameter && token->Value &&
        token->Value->IsDateTimeType()) {
        TZEBExprNodePtr node = MakeParameterConst(*token);
        Next();
        return node;
    }
    // Date and time literals count as date values, so that DATE '...' - 1
    // is date arithmetic.
    if (IsKeyword(kwDATE) || IsKeyword(kwTIME) || IsKeyword(kwTIMESTAMP)) return DateLiteral();
    RememberFailure(Memo::DateValue);
    return nullptr;
}

TZEBExprNodePtr TZEBExprCompiler::StringValue() {
    CountCall();
    if (KnownToFail(Memo::StringValue)) return nullptr;
    TZEBExprNodePtr first = StringOperand();
    if (!first) {
        RememberFailure(Memo::StringValue);
        return nullptr;
    }
    // A single operand is returned unwrapped. Both "||" and "+" concatenate here, so 'a' + 'b' ||
    // c becomes Concat('a', 'b', c).
    if (!IsSign("||") && !IsSign("+")) return first;
    auto node = std::make_unique<TZEBExprNodeStringFunction>(Op::Concat);
    node->AddOperand(std::move(first));
    while (IsSign("||") || IsSign("+")) {
        Next();
        // An operator followed by no string operand is passed over.
        if (TZEBExprNodePtr operand = StringOperand()) node->AddOperand(std::move(operand));
    }
    return Checked(std::move(node));
}

TZEBExprNodePtr TZEBExprCompiler::StringOperand() {
    // Any primary is accepted, numbers included, so a text may be joined with a number or a field.
    if (TZEBExprNodePtr node = Primary()) return node;
    if (TZEBExprNodePtr node = FunctionForm(TZEBExprFunctionForm::StringFunction)) return node;
    return DateValue();
}

TZEBExprNodePtr TZEBExprCompiler::FunctionForm(TZEBExprFunctionForm form) {
    if (AtEnd()) return nullptr;
    // Checked before the guard and the parse, so the error names LASTAUTOINC itself.
    if (form == TZEBExprFunctionForm::NumericFunction && IsKeyword(kwLASTAUTOINC) &&
        Query() == nullptr) {
        // LASTAUTOINC opens a table of the query's database; a filter or a
        // stored default value has neither.
        RaiseFound(core_error::kExpressionFormNotAllowed,
                   "'%s' is not allowed in this expression at line %d, column %d");
    }
    DepthGuard guard(*this);
    const std::int32_t start = Position();
    // ParseFunctionForm reads its tokens through this compiler. A null result undoes everything it
    // consumed, and a node is checked for height.
    TZEBExprNodePtr node = ParseFunctionForm(*this, form);
    if (!node) {
        Restore(start);
        return nullptr;
    }
    return Checked(std::move(node));
}

TZEBExprNodePtr TZEBExprCompiler::SubSelect(TZEBExprSubSelectForm form, bool check_closing) {
    const std::int32_t start = Position();
    int parentheses = 0;
    // Parentheses in front of SELECT are counted: ((SELECT ...)) gives parentheses = 2, and just
    // as many tokens are consumed after the sub-select.
    while (IsKind(K::tktLeftParenthesis)) {
        Next();
        ++parentheses;
    }
    if (!IsKeyword(kwSELECT)) {
        Restore(start);
        return nullptr;
    }
    // A sub-select is compiled again from the statement's lexer whenever it
    // runs; a filter or a stored default value has no lexer that outlives
    // the compilation.
    if (Query() == nullptr)
        RaiseFound(core_error::kExpressionFormNotAllowed,
                   "'%s' is not allowed in this expression at line %d, column %d");
    TZEBExprSubqueryParser* parser = GetExprSubqueryParser();
    if (parser == nullptr) throw EZEBException(core_error::kNotImplemented);
    DepthGuard guard(*this);
    // The parser reads through this compiler; null means no sub-select of this form, and
    // everything is undone, the parentheses included.
    TZEBExprNodePtr node = parser->ParseSubSelect(*this, form);
    if (!node) {
        Restore(start);
        return nullptr;
    }
    for (int i = 0; i < parentheses; ++i) {
        // Only EXISTS asks for the check. Otherwise each counted parenthesis consumes the next
        // token, whatever it is.
        if (check_closing && !IsKind(K::tktRightParenthesis))
            RaiseAt(core_error::kSubSelectCloseExpected,
                    "Missing symbol ')' at line %d, column %d");
        Next();
    }
    return Checked(std::move(node));
}

// ---- Entry points ------------------------------------------------------------------------------

namespace {

// Sets the expression's lexer while it compiles. Afterwards only a query's
// expression keeps it (the query's statement owns the lexer); any other
// expression forgets it, so that nothing can reach a lexer that is gone.
class LexerScope {
  public:
    LexerScope(TZEBExpression& expression, TZEBLexer& lexer) : expression_(expression) {
        expression_.Lexer = &lexer;
    }
    ~LexerScope() {
        if (expression_.Query == nullptr) expression_.Lexer = nullptr;
    }
    LexerScope(const LexerScope&) = delete;
    LexerScope& operator=(const LexerScope&) = delete;

  private:
    TZEBExpression& expression_;
};

}  // namespace

void TZEBExpression::ParseCondition(TZEBSQLQuery* query, TZEBLexer& lexer) {
    // Root is cleared first, so a parse that throws leaves no tree behind.
    Root.reset();
    Query = query;
    LexerScope scope(*this, lexer);
    TZEBExprCompiler compiler(*this, lexer);
    if (compiler.AtEnd()) compiler.RaiseAt(core_error::kConditionEndedEarly, kUnexpectedEnd);
    TZEBExprNodePtr node = compiler.Condition();
    // A text that starts with no condition raises here, instead of leaving Root empty.
    if (!node) compiler.RaiseFound(core_error::kConditionExpected, kBooleanExpected);
    // AND nodes in the tree are flattened before the types are adjusted, which happens only when a
    // cursor is bound.
    FlattenAnd(*node);
    if (Cursor != nullptr) node->AdjustTypes();
    Root = std::move(node);
}

void TZEBExpression::ParseFilter(TZEBCursor* cursor, std::string_view text, bool case_insensitive,
                                 bool partial_compare) {
    Root.reset();
    Cursor = cursor;
    CaseInsensitive = case_insensitive;
    PartialCompare = partial_compare;
    Query = nullptr;
    // The filter has its own lexer. With Query null, LexerScope inside ParseCondition clears the
    // expression's pointer to it before it goes out of scope.
    TZEBLexer lexer(text, nullptr);
    if (lexer.CommandCount() == 0) throw EZEBException(core_error::kFilterBlank);
    // Selects the first command before compiling it.
    lexer.NextCommand();
    ParseCondition(nullptr, lexer);
    // Text left after the condition (a missing AND, a second statement) would
    // otherwise be ignored and the filter would keep rows it should not.
    const bool leftover =
        lexer.CurrentToken() != nullptr || (lexer.CommandCount() > 1 && lexer.NextCommand());
    if (leftover) {
        // A rejected filter keeps no tree; the new compiler is used only to report the current
        // token and its position.
        Root.reset();
        TZEBExprCompiler compiler(*this, lexer);
        compiler.RaiseFound(core_error::kFilterUnexpectedToken,
                            "Unexpected token '%s' found at line %d, column %d");
    }
}

void TZEBExpression::ParseValue(TZEBSQLQuery* query, TZEBLexer& lexer) {
    Root.reset();
    Query = query;
    LexerScope scope(*this, lexer);
    TZEBExprCompiler compiler(*this, lexer);
    if (compiler.AtEnd()) compiler.RaiseAt(core_error::kValueEndedEarly, kUnexpectedEnd);
    // Root stays null without an error when the text is no value, and tokens after the value are
    // not checked here.
    Root = compiler.Value();
}

void TZEBExpression::ParseSubquery(TZEBSQLQuery* query, TZEBLexer& lexer) {
    Root.reset();
    Query = query;
    LexerScope scope(*this, lexer);
    TZEBExprCompiler compiler(*this, lexer);
    if (compiler.AtEnd()) compiler.RaiseAt(core_error::kSubqueryEndedEarly, kUnexpectedEnd);
    // Table form without the closing check.
    Root = compiler.SubSelect(TZEBExprSubSelectForm::Table);
}

bool TZEBExpression::ParseValueText(std::string_view text) {
    Root.reset();
    try {
        TZEBLexer lexer(text, nullptr);
        // Exactly one command is allowed, so an empty text or two statements return false.
        if (lexer.CommandCount() != 1) return false;
        lexer.NextCommand();
        ParseValue(nullptr, lexer);
        TToken behind;
        if (lexer.LookAheadToken(behind)) {
            Root.reset();
            return false;
        }
        // True can come with an empty Root when no value was found; IsExpressionDefaultValue
        // checks IsEmpty after this.
        return true;
    } catch (const std::exception&) {
        // Any exception from the lexer or the compiler becomes false, with no tree left behind.
        Root.reset();
        return false;
    }
}

TZEBVariant TZEBExpression::LocateKeyValue(const TZEBExprNodeField& field,
                                           const rtl::Variant& key_value) {
    // The value is read where it stands unless it must change its type: a
    // copy of a text costs a block on every locate.
    const rtl::Variant* key = &key_value;
    rtl::Variant as_date;
    const auto vt = key_value.VarType();
    // A number given for a date or time field is read as a date: a key of 1.5 becomes the date
    // variant that FromDate gives for 1.5.
    if (IsDateTimeStorageType(field.StorageType) &&
        (vt == rtl::varInteger || vt == rtl::varDouble)) {
        as_date = rtl::Variant::FromDate(key_value.AsDouble());
        key = &as_date;
    }
    TZEBVariant value;
    if (field.StorageType == TZEBStorageType::Time && key->VarType() == rtl::varDate) {
        // A time field holds a time of day; as a date and time the key
        // would carry the day 0 (1899-12-30) and never equal it.
        value.SetAsTime(key->AsDateTime());
    } else {
        value.SetAsVariant(*key);
    }
    // The comparison narrows such a constant too (AdjustTypes); done here, a
    // value rebound later is narrowed alike.
    if ((field.StorageType == TZEBStorageType::Char ||
         field.StorageType == TZEBStorageType::String) &&
        value.IsWideStringType()) {
        // A wide text for a Char or String field is narrowed to String storage.
        value.CastTo(TZEBStorageType::String);
    }
    return value;
}

void TZEBExpression::ParseForLocate(TZEBCursor* cursor, std::string_view field_names,
                                    const rtl::Variant& key_values, bool case_insensitive,
                                    bool partial_key) {
    Root.reset();
    StrictNullCompare = false;
    Cursor = cursor;
    // Each name pairs with the value of the same index; the array bounds are inclusive.
    const std::vector<std::string> names = ParseFieldNameList(field_names);
    std::vector<rtl::Variant> values;
    const bool is_array = key_values.IsArray();
    if (is_array) {
        for (int i = key_values.ArrayLowBound(); i <= key_values.ArrayHighBound(); ++i)
            values.push_back(key_values[i]);
    } else {
        values.push_back(key_values);
    }
    // Different counts raise, with both counts in the message.
    if (names.size() != values.size())
        throw EZEBException(
            core_error::kLocateNamesAndValuesDiffer,
            {static_cast<std::int64_t>(names.size()), static_cast<std::int64_t>(values.size())});
    std::vector<TZEBExprNodePtr> comparisons;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto field = std::make_unique<TZEBExprNodeField>("", names[i], cursor);
        const TZEBVariant value = LocateKeyValue(*field, values[i]);
        // Each comparison uses the caller's case and partial-key settings and false for the last
        // flag; the types are adjusted once the whole tree is built.
        comparisons.push_back(std::make_unique<TZEBExprNodeComparison>(
            Op::Equal, std::move(field), MakeConst(value), case_insensitive, partial_key, false));
    }
    // An array, even of one element, gives an And over its comparisons, so two names with a
    // two-element array give And(a = v0, b = v1); a single value gives the comparison alone.
    if (is_array) {
        auto node = std::make_unique<TZEBExprNodeBoolean>(Op::And);
        for (auto& comparison : comparisons) node->AddOperand(std::move(comparison));
        Root = std::move(node);
    } else {
        Root = std::move(comparisons.front());
    }
    Root->AdjustTypes();
}

void TZEBExpression::BuildFieldComparison(TZEBCursor* cursor, std::string_view field_name,
                                          const TZEBVariant& value, TZEBExprOperator code) {
    Root.reset();
    StrictNullCompare = false;
    Cursor = cursor;
    // Only comparison operators are accepted; any other code raises with its display name.
    if (!IsComparisonOperator(code))
        throw EZEBException(core_error::kComparisonOperatorUnknown, {OperatorDisplayName(code)});
    auto field = std::make_unique<TZEBExprNodeField>("", field_name, cursor);
    // Case-sensitive and exact, with false for the last flag, as in ParseForLocate.
    Root = std::make_unique<TZEBExprNodeComparison>(code, std::move(field), MakeConst(value), false,
                                                    false, false);
    Root->AdjustTypes();
}

// ---- Default values
// -------------------------------------------------------------------------------

namespace {

// Numbers, dates and times in the literal forms or in the user's formats:
// such a default is the value itself, even where the text would also read as
// arithmetic (2004-01-10 is a date, not 1993).
bool IsPlainLiteralText(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    if (text.empty()) return false;
    double number = 0;
    const rtl::FormatSettings& settings = rtl::GlobalFormatSettings();
    // The fixed dot settings are tried first, then the user's format settings.
    if (rtl::TryStrToFloat(text, number, DotSettings()) ||
        rtl::TryStrToFloat(text, number, settings))
        return true;
    rtl::TDateTime moment = 0;
    // The user's date and time formats first, then the SQL literal forms.
    if (rtl::TryStrToDate(text, moment, settings) || rtl::TryStrToTime(text, moment, settings) ||
        rtl::TryStrToDateTime(text, moment, settings))
        return true;
    try {
        return ParseDateLiteral(text, moment) || ParseTimeLiteral(text, moment) ||
               ParseDateTimeLiteral(text, moment);
    } catch (const rtl::EConvertError&) {
        return true;  // the form of a date, only no such day
    }
}

}  // namespace

bool IsExpressionDefaultValue(const TZEBVariant& value) {
    // Only a non-null text can be an expression default.
    if (value.IsNull() || !value.IsStringType()) return false;
    const std::string text = value.GetAsString();
    // A plain number or date text is taken as its own value and never evaluated.
    if (text.empty() || IsPlainLiteralText(text)) return false;
    TZEBExpression expression;
    if (!expression.ParseValueText(text)) return false;
    // A text that names a field, or that parses to no tree, is not an expression default.
    if (expression.HasFieldOperand() || expression.IsEmpty()) return false;
    // A single constant, or a negated one, is a literal of its type ('abc',
    // TRUE, -5): it stays the text it was written as. A text in double
    // quotes is the form a column's quoted DEFAULT is kept in: its value is
    // the text between the quotes.
    const TZEBExprNode* root = expression.Root.get();
    // -5 parses to Negate(5). The check below then looks at 5, a non-null constant that cannot be
    // double-quoted because root is no longer the tree's root, so the function returns false.
    if (root->Code == Op::Negate && root->OperandCount() == 1) root = &root->Operand(0);
    const bool double_quoted = root == expression.Root.get() && root->Value.IsStringType() &&
                               text.size() >= 2 && text.front() == '"' && text.back() == '"';
    if (IsConst(*root) && !root->Value.IsNull() && !double_quoted) return false;
    // A null result compares as the empty text.
    const TZEBVariant* result = expression.GetValue(true);
    const std::string result_text = result->IsNull() ? std::string() : result->GetAsString();
    // True only when the evaluated value's text differs from the text as written.
    return result_text != text;
}

}  // namespace zeb
