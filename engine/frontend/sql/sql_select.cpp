#include "engine/frontend/sql/sql_select.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/data_types.h"
#include "engine/core/frontend_error_codes.h"
#include "engine/core/protection/protection_bytes.h"
#include "engine/core/string_compare.h"
#include "engine/core/value_compare.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/operators/query_group_by_operator.h"
#include "engine/frontend/operators/query_join_operator.h"
#include "engine/frontend/operators/query_table_expr_operator.h"
#include "engine/frontend/operators/query_table_operator.h"
#include "platform/rtl/text_case.h"

namespace zeb {

namespace {

constexpr std::string_view kTableNameExpected =
    "Table name expected, but '%s' found at line %d, column %d";
constexpr std::string_view kTokenExpected =
    "Token '%s' expected, but '%s' found at line %d, column %d";
constexpr std::string_view kUnexpectedToken = "Unexpected token '%s' found at line %d, column %d";
constexpr std::string_view kIntegerExpected =
    "Integer expected, but '%s' found at line %d, column %d";

bool IsComma(const TToken& token) noexcept {
    return token.Kind == TTokenKind::tktComma;
}

bool IsStar(const TToken& token) noexcept {
    return token.Kind == TTokenKind::tktString && token.Text == "*";
}

// A TOP count or start: an integer token or a parameter's value.
bool ReadInteger(const TToken& token, std::int32_t& value) {
    if (token.Kind == TTokenKind::tktParameter) {
        if (!token.Value) return false;
        value = token.Value->GetAsInteger();
        return true;
    }
    if (token.Kind != TTokenKind::tktInt) return false;
    const char* first = token.Text.data();
    const char* last = first + token.Text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last;
}

// The join types a join word names.
struct JoinWord {
    TKeywordId Keyword;
    TZEBJoinType Type;
    std::int32_t Code;  // the word not followed by a reserved word
};
constexpr JoinWord kJoinWords[] = {
    {kwCROSS, TZEBJoinType::Cross, 30168},    {kwINNER, TZEBJoinType::Inner, 30170},
    {kwLEFT, TZEBJoinType::LeftOuter, 30171}, {kwRIGHT, TZEBJoinType::RightOuter, 30172},
    {kwFULL, TZEBJoinType::FullOuter, 30173},
};

}  // namespace

TZEBTableReference::~TZEBTableReference() {
    WipeString(Password);
}

// ---- Parsing --------------------------------------------------------------------------------

TZEBSQLSelect::TZEBSQLSelect(TZEBLexer& lexer, TZEBSQLQuery& query)
    : TZEBSQLCursorCommand(lexer, query) {}

TZEBSQLSelect::~TZEBSQLSelect() {
    // The tree's tables belong to databases the FROM references hold.
    FreeOperatorTree();
}

std::unique_ptr<TZEBExpression> TZEBSQLSelect::NewExpression() const {
    auto expression = std::make_unique<TZEBExpression>();
    expression->InMemory = Query().SQLInMemory();
    expression->DatabaseName = Query().SQLDatabaseName();
    return expression;
}

void TZEBSQLSelect::Parse() {
    if (Token().Kind == TTokenKind::tktNone) throw EZEBException(frontend_error::kSelectBlank);
    if (!IsKeyword(Token(), kwSELECT))
        RaiseToken(frontend_error::kSelectKeywordExpected,
                   "SQL token expected, but '%s' found at line %d, column %d");
    if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);
    if (IsKeyword(Token(), kwALL) || IsKeyword(Token(), kwDISTINCT)) {
        Distinct = IsKeyword(Token(), kwDISTINCT);
        if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);
    }
    if (IsKeyword(Token(), kwTOP) && !ParseTop()) RaiseEnd(frontend_error::kStatementEndedEarly);
    if (!ParseSelectList()) RaiseEnd(frontend_error::kStatementEndedEarly);
    IntoDatabaseName.clear();
    IntoTableName.clear();
    IntoInMemory = false;
    IntoImmediate = false;
    if (IsKeyword(Token(), kwINTO) && !ParseInto()) RaiseEnd(frontend_error::kStatementEndedEarly);
    if (!IsKeyword(Token(), kwFROM)) {
        throw EZEBException(frontend_error::kSelectFromExpected, kTokenExpected,
                            {std::string("FROM"), Token().Text, Token().Line, Token().Column});
    }
    bool at_end = !ParseFrom();
    if (!at_end && IsKeyword(Token(), kwWHERE)) {
        Where = ParseConditionClause();
        at_end = Token().Kind == TTokenKind::tktNone;
    }
    if (!at_end && IsKeyword(Token(), kwGROUP)) at_end = !ParseGroupBy();
    if (!at_end && IsKeyword(Token(), kwHAVING)) {
        Having = ParseConditionClause();
        at_end = Token().Kind == TTokenKind::tktNone;
    }
    if (!at_end && IsKeyword(Token(), kwORDER)) ParseOrderBy();
    NormaliseSelectList();
    // References to select-list aliases in the conditions read the aliased
    // fields.
    if (!SelectAll) {
        const auto highest = static_cast<std::int32_t>(SelectList.size()) - 1;
        if (Where) Where->ReplaceSelectListReferences(SelectList, highest);
        if (Having) Having->ReplaceSelectListReferences(SelectList, highest);
        const auto replace_on = [&](auto& self, TZEBTableReference& reference) -> void {
            if (reference.On) reference.On->ReplaceSelectListReferences(SelectList, highest);
            if (reference.Left) self(self, *reference.Left);
            if (reference.Right) self(self, *reference.Right);
        };
        for (auto& reference : From) replace_on(replace_on, *reference);
    }
}

bool TZEBSQLSelect::ParseTop() {
    if (!Advance()) RaiseEnd(frontend_error::kTopRowCountExpected);
    if (!ReadInteger(Token(), TopRowCount))
        RaiseToken(frontend_error::kTopRowCountExpected, kIntegerExpected);
    if (!Advance()) return false;
    if (IsComma(Token())) {
        if (!Advance()) RaiseEnd(frontend_error::kTopStartRowExpected);
        if (!ReadInteger(Token(), TopStartRow))
            RaiseToken(frontend_error::kTopStartRowExpected, kIntegerExpected);
        if (!Advance()) return false;
    }
    return true;
}

bool TZEBSQLSelect::ParseSelectList() {
    if (IsStar(Token())) {
        SelectAll = true;
        TZEBSelectListItem item;
        item.AllFields = true;
        SelectList.push_back(std::move(item));
        return Advance();
    }
    for (;;) {
        TZEBSelectListItem item;
        item.IsExpression = true;
        item.Expression = NewExpression();
        item.Expression->ParseValue(&Query(), Lexer());
        const bool more = SyncToken();
        if (!item.Expression->Root)
            RaiseToken(frontend_error::kSelectListExpressionExpected,
                       "Expression expected, but '%s' found at line %d, column %d");
        if (more && IsKeyword(Token(), kwAS)) {
            AdvanceAndExpect(kNameTokens, frontend_error::kSelectFieldAliasExpected,
                             "Field pseudonym expected, but '%s' found at line %d, column %d");
            item.Alias = Token().Text;
            Advance();
        } else if (more && (TokenKindBit(Token().Kind) & kNameTokens) != 0) {
            item.Alias = Token().Text;
            Advance();
        }
        SelectList.push_back(std::move(item));
        if (Token().Kind == TTokenKind::tktNone) return false;
        if (!IsComma(Token())) return true;
        if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);
    }
}

bool TZEBSQLSelect::ParseInto() {
    AdvanceAndExpect(kTableNameTokens, frontend_error::kIntoTableNameExpected, kTableNameExpected);
    if (IsKeyword(Token(), kwMEMORY)) {
        IntoInMemory = true;
        AdvanceAndExpect(kTableNameTokens, frontend_error::kIntoTableNameExpected,
                         kTableNameExpected);
        if (IsKeyword(Token(), kwIMMEDIATE)) {
            IntoImmediate = true;
            AdvanceAndExpect(kTableNameTokens, frontend_error::kIntoTableNameExpected,
                             kTableNameExpected);
        }
    }
    // Where a parameter names the target, its value chooses the table a
    // statement writes: the application binds values only, never names.
    IntoTableName = TokenValue(Token());
    if (!Advance()) return false;
    if (Token().Kind == TTokenKind::tktDot) {
        IntoDatabaseName = std::move(IntoTableName);
        AdvanceAndExpect(kNameOrParameterTokens, frontend_error::kIntoTableAliasExpected,
                         kTableNameExpected);
        IntoTableName = TokenValue(Token());
        if (!Advance()) return false;
    }
    return true;
}

bool TZEBSQLSelect::ParseFrom() {
    From.push_back(ParseTableReference(frontend_error::kFromTableExpected));
    while (Token().Kind != TTokenKind::tktNone && IsComma(Token()))
        From.push_back(ParseTableReference(frontend_error::kFromNextTableExpected));
    return Token().Kind != TTokenKind::tktNone;
}

std::unique_ptr<TZEBTableReference> TZEBSQLSelect::ParseTableReference(std::int32_t code) {
    AdvanceAndExpect(kTableNameTokens | TokenKindBit(TTokenKind::tktLeftParenthesis), code,
                     kTableNameExpected);
    return ParseJoinedReference();
}

std::unique_ptr<TZEBTableReference> TZEBSQLSelect::ParseJoinedReference() {
    std::unique_ptr<TZEBTableReference> reference = ParseTablePrimary();
    // Each join turns what was parsed so far into its left input. The right
    // input is parsed with the joins that follow it, so joins without ON or
    // USING nest to the right, and an ON or USING closes the innermost open
    // join: a JOIN b ON c1 JOIN c ON c2 is (a JOIN b) JOIN c.
    while (Token().Kind == TTokenKind::tktReservedWord) {
        TZEBJoinType type = TZEBJoinType::Inner;
        bool natural = false;
        bool join_word = false;
        if (IsKeyword(Token(), kwNATURAL)) {
            natural = true;
            join_word = true;
            AdvanceAndExpect(TokenKindBit(TTokenKind::tktReservedWord),
                             frontend_error::kOuterJoinWordExpected, kUnexpectedToken);
        }
        for (const JoinWord& candidate : kJoinWords) {
            if (!IsKeyword(Token(), candidate.Keyword)) continue;
            type = candidate.Type;
            join_word = true;
            AdvanceAndExpect(TokenKindBit(TTokenKind::tktReservedWord), candidate.Code,
                             kUnexpectedToken);
            break;
        }
        if (join_word && IsKeyword(Token(), kwOUTER))
            AdvanceAndExpect(TokenKindBit(TTokenKind::tktReservedWord),
                             frontend_error::kJoinAfterWordExpected, kUnexpectedToken);
        if (!IsKeyword(Token(), kwJOIN)) {
            // A reserved word that is no join word belongs to the next clause.
            if (!join_word) break;
            throw EZEBException(frontend_error::kJoinKeywordExpected, kTokenExpected,
                                {std::string("JOIN"), Token().Text, Token().Line, Token().Column});
        }
        auto join = std::make_unique<TZEBTableReference>();
        join->RefKind = TZEBTableReference::Kind::Join;
        join->JoinType = type;
        join->Natural = natural;
        join->Left = std::move(reference);
        AdvanceAndExpect(kTableNameTokens | TokenKindBit(TTokenKind::tktLeftParenthesis),
                         frontend_error::kJoinedTableExpected, kTableNameExpected);
        join->Right = ParseJoinedReference();
        if (IsKeyword(Token(), kwON)) {
            if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);
            join->On = NewExpression();
            join->On->ParseCondition(&Query(), Lexer());
            SyncToken();
        } else if (IsKeyword(Token(), kwUSING)) {
            if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);
            if (Token().Kind != TTokenKind::tktLeftParenthesis) {
                throw EZEBException(frontend_error::kJoinUsingOpenExpected, kTokenExpected,
                                    {std::string("("), Token().Text, Token().Line, Token().Column});
            }
            if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);
            join->HasUsing = true;
            if (ParseFieldNameList(join->Using) && Token().Kind == TTokenKind::tktRightParenthesis)
                Advance();
        }
        reference = std::move(join);
    }
    return reference;
}

std::unique_ptr<TZEBTableReference> TZEBSQLSelect::ParseTablePrimary() {
    auto reference = std::make_unique<TZEBTableReference>();
    if (IsKeyword(Token(), kwSELECT)) {
        reference->RefKind = TZEBTableReference::Kind::Derived;
        reference->SubSelect = TZEBSQLCommand::Create<TZEBSQLUnion>(Lexer(), Query());
        if (SyncToken() && (TokenKindBit(Token().Kind) & kNameOrParameterTokens) != 0) {
            reference->Alias = TokenValue(Token());
            Advance();
        }
        return reference;
    }
    if (Token().Kind == TTokenKind::tktLeftParenthesis) {
        if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);
        if (IsKeyword(Token(), kwSELECT)) {
            reference->RefKind = TZEBTableReference::Kind::Derived;
            reference->SubSelect = TZEBSQLCommand::Create<TZEBSQLUnion>(Lexer(), Query());
            SyncToken();
        } else {
            if ((TokenKindBit(Token().Kind) & kTableNameTokens) == 0)
                RaiseToken(frontend_error::kTableReferenceNameExpected,
                           "Field name expected, but '%s' found at line %d, column %d");
            reference = ParseJoinedReference();
        }
        if (Token().Kind == TTokenKind::tktRightParenthesis) Advance();
        if ((TokenKindBit(Token().Kind) & kNameOrParameterTokens) != 0 &&
            Token().Kind != TTokenKind::tktQuotedString) {
            reference->Alias = TokenValue(Token());
            Advance();
        } else if (IsKeyword(Token(), kwAS)) {
            AdvanceAndExpect(kNameOrParameterTokens, frontend_error::kTableAliasExpected,
                             "Field pseudonym expected, but '%s' found at line %d, column %d");
            reference->Alias = TokenValue(Token());
            Advance();
        }
        return reference;
    }
    // Without MEMORY the query's InMemory decides when the table is opened
    // (TZEBSQLTableClause::InMemoryFor), once it is known whether a database
    // file is named.
    if (IsKeyword(Token(), kwMEMORY)) {
        reference->InMemory = true;
        AdvanceAndExpect(kTableNameTokens, frontend_error::kFromTableExpected, kTableNameExpected);
    }
    // A parameter here names the table (and may name a database file as
    // "file".table), so its value chooses which file the statement reads:
    // the application binds values only, never names.
    const bool parameter = Token().Kind == TTokenKind::tktParameter;
    reference->TableName = TokenValue(Token());
    if (parameter && reference->TableName.size() > 2 && reference->TableName.front() == '"') {
        const std::size_t close = reference->TableName.find('"', 1);
        if (close != std::string::npos && close + 2 < reference->TableName.size()) {
            reference->DatabaseName = reference->TableName.substr(1, close - 1);
            reference->TableName = reference->TableName.substr(close + 2);
        }
    }
    if (!Advance()) return reference;
    if (Token().Kind == TTokenKind::tktDot) {
        reference->DatabaseName = std::move(reference->TableName);
        AdvanceAndExpect(kTableNameTokens, frontend_error::kFromTableExpected, kTableNameExpected);
        reference->TableName = TokenValue(Token());
        if (!Advance()) return reference;
    }
    if (IsKeyword(Token(), kwAS)) {
        AdvanceAndExpect(kNameOrParameterTokens, frontend_error::kTableAliasExpected,
                         "Field pseudonym expected, but '%s' found at line %d, column %d");
        reference->Alias = TokenValue(Token());
        if (!Advance()) return reference;
    } else if (Token().Kind == TTokenKind::tktString ||
               Token().Kind == TTokenKind::tktBracketedString ||
               Token().Kind == TTokenKind::tktParameter) {
        reference->Alias = TokenValue(Token());
        if (!Advance()) return reference;
    }
    if (IsKeyword(Token(), kwPASSWORD)) {
        AdvanceAndExpect(kPasswordTokens, frontend_error::kTablePasswordInFromExpected,
                         "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' "
                         "found at line %d, column %d");
        reference->Password = TokenValue(Token());
        Advance();
    }
    return reference;
}

std::unique_ptr<TZEBExpression> TZEBSQLSelect::ParseConditionClause() {
    if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);
    auto condition = NewExpression();
    condition->ParseCondition(&Query(), Lexer());
    SyncToken();
    return condition;
}

bool TZEBSQLSelect::ParseGroupBy() {
    if (!Advance()) RaiseEnd(frontend_error::kGroupByKeywordExpected);
    if (!IsKeyword(Token(), kwBY)) {
        throw EZEBException(frontend_error::kGroupByKeywordExpected, kTokenExpected,
                            {std::string("BY"), Token().Text, Token().Line, Token().Column});
    }
    if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);
    for (;;) {
        const TToken start = Token();
        auto expression = NewExpression();
        expression->ParseValue(&Query(), Lexer());
        const bool more = SyncToken();
        if (!expression->IsFieldReference()) {
            throw EZEBException(frontend_error::kGroupByFieldNameExpected,
                                {start.Text, start.Line, start.Column});
        }
        TZEBSelectListItem item;
        expression->GetFieldReference(item.TableName, item.FieldName);
        GroupBy.push_back(std::move(item));
        if (!more) return false;
        if (!IsComma(Token())) return true;
        AdvanceAndExpect(kNameOrKeywordTokens, frontend_error::kGroupByItemExpected,
                         kUnexpectedToken, frontend_error::kGroupByItemExpected);
    }
}

void TZEBSQLSelect::NormaliseSelectList() {
    for (std::size_t i = 0; i < SelectList.size(); ++i) {
        TZEBSelectListItem& item = SelectList[i];
        if (!item.IsExpression || !item.Expression || !item.Expression->IsFieldReference())
            continue;
        std::string table;
        std::string field;
        item.Expression->GetFieldReference(table, field);
        if (field == "*") {
            item.IsExpression = false;
            item.AllFields = true;
            item.TableName = table;
            item.Expression.reset();
            continue;
        }
        bool repeated = false;
        for (std::size_t j = 0; j < i && !repeated; ++j) {
            const TZEBSelectListItem& earlier = SelectList[j];
            repeated = !earlier.IsExpression && !earlier.AllFields &&
                       SameAnsiText(earlier.TableName, table) &&
                       SameAnsiText(earlier.FieldName, field);
        }
        if (!repeated) {
            item.IsExpression = false;
            item.TableName = table;
            item.FieldName = field;
            item.Expression.reset();
            continue;
        }
        // A repeated field keeps its expression, so that it gets a column of
        // its own, named field_N with the first N no item uses.
        item.Duplicate = true;
        if (!item.Alias.empty()) continue;
        for (std::int32_t n = 1;; ++n) {
            const std::string name = field + "_" + std::to_string(n);
            const bool used = std::any_of(
                SelectList.begin(), SelectList.end(), [&](const TZEBSelectListItem& other) {
                    return SameAnsiText(other.TableName, table) &&
                           (SameAnsiText(other.FieldName, name) || SameAnsiText(other.Alias, name));
                });
            if (!used) {
                item.Alias = name;
                item.AliasMade = true;
                break;
            }
        }
    }
}

// ---- Building the operator tree -----------------------------------------------------------

bool TZEBSQLSelect::OrderByColumnName(TZEBAO& root, std::int32_t number, std::string& table,
                                      std::string& name) {
    // A plain view of one table: the select list names its columns (a
    // plain view has no computed ones), `*` the table's fields in order.
    if (SelectAll || (SelectList.size() == 1 && SelectList.front().AllFields)) {
        if (number > root.FieldCount()) return false;
        name = root.Field(number - 1).Name;
        table.clear();
        return true;
    }
    if (number > static_cast<std::int32_t>(SelectList.size())) return false;
    const TZEBSelectListItem& item = SelectList[static_cast<std::size_t>(number - 1)];
    if (item.IsExpression || item.AllFields) return false;
    name = item.FieldName;
    table = item.TableName;
    return true;
}

bool TZEBSQLSelect::OrderByAliasColumn(TZEBAO& root, std::string& table, std::string& name) {
    if (!root.IsTableAccess() || root.FieldListBuilt() || !table.empty()) return false;
    const TZEBSelectListItem* match = nullptr;
    for (const TZEBSelectListItem& item : SelectList) {
        if (item.IsExpression || item.AllFields || !SameAnsiText(item.Alias, name)) continue;
        match = &item;
        break;
    }
    if (match == nullptr) return false;
    name = match->FieldName;
    table = match->TableName;
    return true;
}

bool TZEBSQLSelect::ConditionsConsumed() {
    return parts_consumed_ && (!Where || Where->IsEmpty()) && (!Having || Having->IsEmpty());
}

namespace {

// False when a reference below names its columns in a way the name demand
// does not follow (a derived table, NATURAL) or holds a sub-select.
bool CountReferenceNames(const TZEBTableReference& reference, TZEBNameDemand& demand) {
    switch (reference.RefKind) {
        case TZEBTableReference::Kind::Named:
            return true;
        case TZEBTableReference::Kind::Derived:
            return false;
        case TZEBTableReference::Kind::Join:
            break;
    }
    if (reference.Natural) return false;
    for (const std::string& column : reference.Using) demand.Add({}, column);
    if (!demand.AddExpression(reference.On.get())) return false;
    for (const TZEBTableReference* side : {reference.Left.get(), reference.Right.get()})
        if (side != nullptr && !CountReferenceNames(*side, demand)) return false;
    return true;
}

bool CountItemNames(const TZEBFields& items, TZEBNameDemand& demand) {
    for (const TZEBSelectListItem& item : items) {
        if (item.AllFields) return false;
        if (item.Expression && !demand.AddExpression(item.Expression.get())) return false;
        demand.Add(item.TableName, item.FieldName);
        demand.Add({}, item.Alias);
    }
    return true;
}

}  // namespace

void TZEBSQLSelect::PrepareNameDemand(bool top_level) {
    demand_.reset();
    // Only a statement of its own with more than one table gains; a
    // sub-select may name any field of the query around it, and `*` every
    // field.
    if (!TZEBNameDemand::Enabled() || !top_level || SelectAll || From.empty()) return;
    if (From.size() == 1 && From.front()->RefKind != TZEBTableReference::Kind::Join) return;
    auto demand = std::make_unique<TZEBNameDemand>();
    if (!CountItemNames(SelectList, *demand) || !CountItemNames(GroupBy, *demand)) return;
    if (!demand->AddExpression(Where.get()) || !demand->AddExpression(Having.get())) return;
    for (const TZEBSortSpecification& item : OrderBy) demand->Add(item.TableName, item.ColumnName);
    for (const auto& reference : From)
        if (!CountReferenceNames(*reference, *demand)) return;
    if (demand->NamesRenamedField()) return;
    demand_ = std::move(demand);
}

std::unique_ptr<TZEBAO> TZEBSQLSelect::BuildReference(TZEBTableReference& reference,
                                                      TZEBSQLQuery& query, TZEBCursor* outer_cursor,
                                                      TZEBAO* outer_operator, bool subquery,
                                                      bool null_filled) {
    std::unique_ptr<TZEBAO> result;
    switch (reference.RefKind) {
        case TZEBTableReference::Kind::Named: {
            TZEBSQLTableClause clause;
            clause.InMemory = reference.InMemory;
            clause.DatabaseName = reference.DatabaseName;
            clause.TableName = reference.TableName;
            clause.Alias = reference.Alias;
            clause.Password = reference.Password;
            reference.Opened = std::make_unique<TZEBSQLStatementTable>(query, clause);
            TZEBDatabase* database = reference.DatabaseName.empty() ? query.SQLDatabase()
                                                                    : &reference.Opened->Database();
            result = std::make_unique<TZEBAOTable>(reference.TableName, reference.Alias, database,
                                                   reference.Opened->ReleaseTable());
            if (!reference.Alias.empty() && GivesTableName(reference.TableName))
                result->AnswerToAliasOnly();
            query.KeepTableOpen(result->ResultTable());
            break;
        }
        case TZEBTableReference::Kind::Derived: {
            TZEBSQLUnion& select = *reference.SubSelect;
            select.BuildOperatorTree(query, true, outer_cursor, outer_operator, subquery);
            result = select.TakeOperatorTree();
            if (!select.ConditionsConsumed()) parts_consumed_ = false;
            result->NameDerivedTable(reference.Alias);
            break;
        }
        case TZEBTableReference::Kind::Join:
            result =
                BuildJoin(reference, query, outer_cursor, outer_operator, subquery, null_filled);
            break;
    }
    reference.Built = result.get();
    return result;
}

namespace {

bool GivesName(const TZEBTableReference& reference, std::string_view name) {
    switch (reference.RefKind) {
        case TZEBTableReference::Kind::Named:
            return rtl::SameText(reference.Alias.empty() ? reference.TableName : reference.Alias,
                                 name);
        case TZEBTableReference::Kind::Derived:
            return rtl::SameText(reference.Alias, name);
        case TZEBTableReference::Kind::Join:
            return (reference.Left && GivesName(*reference.Left, name)) ||
                   (reference.Right && GivesName(*reference.Right, name));
    }
    return false;
}

}  // namespace

bool TZEBSQLSelect::GivesTableName(std::string_view name) const {
    return std::any_of(From.begin(), From.end(),
                       [name](const auto& reference) { return GivesName(*reference, name); });
}

namespace {

// The qualifier under which a USING column is found on one side of a join:
// the name of the table (or derived table) of that side that has it.
std::string UsingQualifier(const TZEBTableReference& reference, const std::string& column) {
    if (reference.RefKind != TZEBTableReference::Kind::Join) return reference.Qualifier();
    for (const TZEBTableReference* side : {reference.Left.get(), reference.Right.get()}) {
        if (side == nullptr || side->Built == nullptr) continue;
        if (side->Built->FindFields(column, "", false, nullptr, true, false) > 0)
            return UsingQualifier(*side, column);
    }
    return {};
}

// An outer join's own condition, planned as a WHERE term over the join is:
// each field is the join's or, failing that, the enclosing query's (an outer
// reference, which binding then takes from there and not from a table of the
// join that answers to the same qualifier). False when a field or sub-select
// needs an enclosing query that is not there.
bool PlanJoinCondition(TZEBExprNode& node, TZEBAO& join, TZEBAO* outer_operator,
                       TZEBCursor* outer_cursor) {
    if (node.IsFieldNode()) {
        if (node.CanEvaluateIn(&join, outer_operator, false, outer_cursor, &join)) return true;
        // A name the join has more than once is its first match, as binding
        // takes it.
        const auto& field = static_cast<const TZEBExprNodeField&>(node);
        if (join.FindFields(field.FieldName, field.TableName, false, nullptr, true, false) <= 1)
            return false;
        // Unless only the own names of aliased tables answer to the qualifier
        // ("A y JOIN A x ... A.id"): a query around may have a table so
        // called, whose field the name then is. Planned without that query,
        // the sub-select is correlated, so that it is planned again with it.
        if (field.TableName.empty() || join.NamesQualifier(field.TableName)) return true;
        if (TZEBEnclosingQueryScope::NamesQualifier(field.TableName)) return false;
        return outer_operator != nullptr || outer_cursor != nullptr;
    }
    if (node.Kind() == TZEBExprNodeKind::Subquery)
        return node.CanEvaluateIn(&join, outer_operator, false, outer_cursor, &join);
    bool planned = true;
    for (auto& operand : node.Operands)
        planned = PlanJoinCondition(*operand, join, outer_operator, outer_cursor) && planned;
    return planned;
}

}  // namespace

std::unique_ptr<TZEBAO> TZEBSQLSelect::BuildJoin(TZEBTableReference& reference, TZEBSQLQuery& query,
                                                 TZEBCursor* outer_cursor, TZEBAO* outer_operator,
                                                 bool subquery, bool null_filled) {
    const TZEBJoinType type = reference.JoinType;
    std::unique_ptr<TZEBAO> left = BuildReference(
        *reference.Left, query, outer_cursor, outer_operator, subquery,
        null_filled || type == TZEBJoinType::RightOuter || type == TZEBJoinType::FullOuter);
    std::unique_ptr<TZEBAO> right = BuildReference(
        *reference.Right, query, outer_cursor, outer_operator, subquery,
        null_filled || type == TZEBJoinType::LeftOuter || type == TZEBJoinType::FullOuter);
    const bool outer = type == TZEBJoinType::LeftOuter || type == TZEBJoinType::RightOuter ||
                       type == TZEBJoinType::FullOuter;
    TZEBFields left_fields;
    TZEBFields right_fields;
    // The names of this join's own ON condition, and the join fields it
    // takes from WHERE, counted off once the join is built.
    TZEBNameDemand on_names;
    TZEBNameDemand where_pairs;
    if (demand_ && reference.On) on_names.AddExpression(reference.On.get());
    if (type != TZEBJoinType::Cross && !reference.Natural) {
        if (reference.HasUsing) {
            for (const std::string& column : reference.Using) {
                TZEBSelectListItem left_item;
                left_item.TableName = UsingQualifier(*reference.Left, column);
                left_item.FieldName = column;
                TZEBSelectListItem right_item;
                right_item.TableName = UsingQualifier(*reference.Right, column);
                right_item.FieldName = column;
                left_fields.push_back(std::move(left_item));
                right_fields.push_back(std::move(right_item));
            }
        } else if (reference.On) {
            reference.On->ExtractJoinFields(*left, *right, left_fields, right_fields);
        } else {
            for (TZEBTableReference* side : {reference.Left.get(), reference.Right.get()}) {
                if (side->On) side->On->ExtractJoinFields(*left, *right, left_fields, right_fields);
            }
        }
        // A WHERE equality holds the join's pairs only where no outer join
        // above adds rows of NULLs for its tables: such a row fails the
        // equality in WHERE, and would pass it once the equality is taken
        // here.
        if (type == TZEBJoinType::Inner && !null_filled && Where) {
            const std::size_t before = left_fields.size();
            Where->ExtractJoinFields(*left, *right, left_fields, right_fields);
            for (std::size_t i = before; i < left_fields.size(); ++i) {
                where_pairs.Add(left_fields[i].TableName, left_fields[i].FieldName);
                where_pairs.Add(right_fields[i].TableName, right_fields[i].FieldName);
            }
        }
    }
    std::unique_ptr<TZEBExpression> condition;
    if (outer && reference.On && !reference.On->IsEmpty()) condition = std::move(reference.On);
    auto join = std::make_unique<TZEBAOJoin>(std::move(left), std::move(right), reference.JoinType,
                                             reference.Natural, &left_fields, &right_fields,
                                             std::move(condition), demand_.get());
    // A condition that reads the enclosing query's row makes a sub-select
    // correlated, as a WHERE term that does.
    if (const TZEBExpression* kept = join->JoinCondition();
        kept != nullptr && kept->Root &&
        !PlanJoinCondition(*kept->Root, *join, outer_operator, outer_cursor))
        parts_consumed_ = false;
    if (!outer && reference.On && !reference.On->IsEmpty()) {
        reference.On->DistributeConditions(*join, outer_operator, false, true, outer_cursor);
        if (!reference.On->IsEmpty()) {
            // A sub-select planned without the row of the query around it:
            // a term that reads that row is applicable once it runs there.
            if (!subquery) throw EZEBException(frontend_error::kJoinConditionNotApplicable);
            parts_consumed_ = false;
        }
    }
    // What this join's condition and join fields name is looked up by now:
    // the joins above need not keep it for them.
    if (demand_) {
        demand_->Subtract(on_names);
        demand_->Subtract(where_pairs);
    }
    return join;
}

bool TZEBSQLSelect::AnswerIgnoresRowOrder(TZEBAO& root) const {
    if (SelectAll || SelectList.empty() || TopRowCount >= 0 || (Having && !Having->IsEmpty()))
        return false;
    for (const TZEBSelectListItem& item : SelectList) {
        if (!item.IsExpression || !item.Expression || !item.Expression->Root) return false;
        const TZEBExprNode& node = *item.Expression->Root;
        if (node.Kind() != TZEBExprNodeKind::Aggregated) return false;
        if (node.Code == TZEBExprOperator::AggCount || node.Code == TZEBExprOperator::AggCountAll)
            continue;
        if (node.Code != TZEBExprOperator::AggMin && node.Code != TZEBExprOperator::AggMax)
            return false;
        // MIN and MAX keep the first of values that compare equal: text of
        // other case, 0.0 and -0.0.
        if (node.Operands.size() != 1 || node.Operands[0] == nullptr ||
            !node.Operands[0]->IsFieldNode())
            return false;
        const auto& field = static_cast<const TZEBExprNodeField&>(*node.Operands[0]);
        std::vector<std::int32_t> positions;
        if (root.FindFields(field.FieldName, field.TableName, false, &positions, true, false) !=
                1 ||
            positions.size() != 1)
            return false;
        const TZEBStorageType type = DataTypeToStorageType(root.GetFieldDataType(positions[0]));
        if (!detail::IsIntegerType(type) && type != TZEBStorageType::Date &&
            type != TZEBStorageType::Time)
            return false;
    }
    return true;
}

void TZEBSQLSelect::MoveOuterRowTermsToJoin(TZEBAO& root, TZEBCursor* outer_cursor,
                                            TZEBAO* outer_operator) {
    auto* join = dynamic_cast<TZEBAOJoin*>(&root);
    if (join == nullptr || join->JoinType() != TZEBJoinType::Inner || !join->Keyed() ||
        join->Left() == nullptr || join->Right() == nullptr || !join->Left()->IsTableAccess() ||
        !join->Right()->IsTableAccess() || !AnswerIgnoresRowOrder(root))
        return;
    // Only the larger table's terms move: the join walks the smaller input
    // row by row and holds or searches the larger one, whose rows then stay
    // the same from one fill to the next. The smaller one keeps its terms,
    // so that the join's pairs are those of its rows that pass them.
    TZEBAO* leaf = join->Left()->GetRecordCount() > join->Right()->GetRecordCount() ? join->Left()
                                                                                    : join->Right();
    TZEBExpression* filter = leaf->OwnFilter();
    if (filter == nullptr) return;
    std::unique_ptr<TZEBExpression> terms =
        filter->TakeOuterRowTerms(*leaf, *join, outer_operator, outer_cursor);
    if (!filter->Root) leaf->TakeOwnFilter();
    if (terms) join->AddFilterExpression(std::move(terms));
}

TZEBAO* TZEBSQLSelect::BuildOperatorTree(TZEBSQLQuery& query, bool request_live,
                                         TZEBCursor* outer_cursor, TZEBAO* outer_operator,
                                         bool subquery) {
    FreeOperatorTree();
    parts_consumed_ = true;
    const auto highest = static_cast<std::int32_t>(SelectList.size()) - 1;

    PrepareNameDemand(outer_operator == nullptr && outer_cursor == nullptr && !subquery);
    // 1. The source: one table, or the FROM references joined left to right.
    std::unique_ptr<TZEBAO> root =
        BuildReference(*From.front(), query, outer_cursor, outer_operator, subquery, false);
    for (std::size_t i = 1; i < From.size(); ++i) {
        std::unique_ptr<TZEBAO> right =
            BuildReference(*From[i], query, outer_cursor, outer_operator, subquery, false);
        TZEBFields left_fields;
        TZEBFields right_fields;
        const std::int32_t pairs =
            Where ? Where->ExtractJoinFields(*root, *right, left_fields, right_fields) : 0;
        root = std::make_unique<TZEBAOJoin>(std::move(root), std::move(right),
                                            pairs > 0 ? TZEBJoinType::Inner : TZEBJoinType::Cross,
                                            false, &left_fields, &right_fields, nullptr,
                                            demand_.get());
        if (demand_) {
            for (std::size_t k = 0; k < left_fields.size(); ++k) {
                demand_->Remove(left_fields[k].TableName, left_fields[k].FieldName);
                demand_->Remove(right_fields[k].TableName, right_fields[k].FieldName);
            }
        }
    }
    demand_.reset();
    // A derived table alone: this query's conditions and columns are its own
    // names, looked up in an operator over it (the derived table's operator
    // looks up the names inside it).
    if (!root->TakesConditions()) root = std::make_unique<TZEBAOTableExpr>(std::move(root));

    // 2. Grouping: a GROUP BY list, or an aggregate in the select list.
    bool grouped = !GroupBy.empty();
    if (!SelectAll) {
        for (const TZEBSelectListItem& item : SelectList)
            if (item.Expression && item.Expression->HasAggregates()) grouped = true;
    }

    // 3. Computed columns are computed by a table expression over the source.
    if (grouped || root->IsTableAccess()) {
        bool computed = false;
        bool aliases_group_field = false;
        for (const TZEBSelectListItem& item : SelectList) {
            if (!item.IsExpression || !item.Expression || item.Expression->HasAggregates())
                continue;
            computed = true;
            for (const TZEBSelectListItem& group : GroupBy)
                if (!item.Alias.empty() && SameAnsiText(item.Alias, group.FieldName))
                    aliases_group_field = true;
        }
        if (computed && !grouped) {
            root = std::make_unique<TZEBAOTableExpr>(std::move(root));
        } else if (computed && aliases_group_field) {
            root = std::make_unique<TZEBAOTableExpr>(std::move(root));
            root->BuildFieldList(SelectList, highest, false);
        }
    }

    // 4. WHERE terms move down to the lowest operator that evaluates them.
    // Outside search mode: a term a join keeps reads fields of its inputs
    // that the select list does not show, and binding it marks them there.
    if (Where) Where->DistributeConditions(*root, outer_operator, false, true, outer_cursor);
    if (grouped && GroupBy.empty() && PlansForOuterRows())
        MoveOuterRowTermsToJoin(*root, outer_cursor, outer_operator);

    // 5. Grouping.
    TZEBAO* group_by = nullptr;
    if (grouped) {
        root = std::make_unique<TZEBAOGroupBy>(
            std::move(root), GroupBy.empty() ? nullptr : &GroupBy, SelectList, highest);
        group_by = root.get();
    }

    // 6. A root whose field list is set already gets one more level for ours.
    if (root->FieldListBuilt()) root = std::make_unique<TZEBAOTableExpr>(std::move(root));

    // 7. The field list; a plain view of one table gets it in step 12.
    const bool plain_view = !request_live && root->IsTableAccess() && TopRowCount < 0;
    if (!plain_view) root->BuildFieldList(SelectList, highest, Distinct);

    // 8. HAVING. Without groups there is nothing it could filter.
    if (!grouped && Having && !Having->IsEmpty())
        throw EZEBException(frontend_error::kHavingNotApplicable);
    if (grouped && Having) {
        Having->DistributeConditions(*root, outer_operator, true, false, outer_cursor);
        if (group_by != root.get())
            Having->DistributeConditions(*group_by, outer_operator, true, false, outer_cursor);
        if (!subquery && !Having->IsEmpty())
            throw EZEBException(frontend_error::kHavingNotApplicable);
    }

    // 9. ORDER BY.
    ApplyOrderBy(*root);

    // 10. What is left of WHERE has a second chance over the finished tree.
    if (Where) {
        Where->DistributeConditions(*root, outer_operator, false, true, outer_cursor);
        if (!subquery && !Where->IsEmpty())
            throw EZEBException(frontend_error::kSearchConditionNotApplicable);
    }

    // 11. TOP.
    if (TopRowCount >= 0) {
        root = std::make_unique<TZEBAOSQLTopRowCount>(std::move(root));
        root->SetRowLimits(TopStartRow, TopRowCount);
    }

    // 12. A plain view of one table is copied with its field list.
    if (plain_view) {
        // A qualifier that names no table of the query is the table's error,
        // as it is where the table builds the list itself.
        if (auto* table = dynamic_cast<TZEBAOTable*>(root.get()))
            table->CheckQualifiers(SelectList, highest);
        root = std::make_unique<TZEBAOTableExpr>(std::move(root));
        root->BuildFieldList(SelectList, highest, Distinct);
    }
    SetOperatorTree(std::move(root));
    return OperatorTree();
}

}  // namespace zeb
