#pragma once
// The SQL lexer: one SQL text becomes a list of statements, each a list of
// tokens with their kind, text, line and column, and for parameters the
// parameter's value. The whole text is tokenized by the constructor; the lexer
// then serves as a token cursor for the statement parsers and the expression
// compiler, which walk the tokens of the current statement, look one token
// ahead, remember a position and go back to it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/sql/sql_reserved_words.h"
#include "engine/core/zeb_variant.h"

namespace zeb {

enum class TTokenKind : std::uint8_t {
    tktNone = 0,             // the empty token at the end of a statement
    tktString = 1,           // a word, an operator sign, a backquoted name
    tktQuotedString = 2,     // text in single or double quotes
    tktBracketedString = 3,  // text in square brackets
    tktInt = 4,              // a number without decimal point or exponent
    tktFloat = 5,            // a number with a decimal point or an exponent
    tktReservedWord = 6,     // a word of SQLReservedWords
    tktParameter = 7,        // :name, :"name", :'name', :[name] or ?
    tktLeftParenthesis = 8,
    tktRightParenthesis = 9,
    tktComma = 10,
    tktDot = 11,
};

struct TToken {
    TTokenKind Kind = TTokenKind::tktNone;
    // Position in SQLReservedWords; kNoKeyword for any other token.
    TKeywordId KeywordId = kNoKeyword;
    // Quoted and bracketed texts without their delimiters, doubled delimiters
    // reduced to one; the name of a parameter.
    std::string Text;
    // The value of a parameter token, null for every other token. Copies of a
    // token share the value, so a parser may keep a token after the lexer that
    // made it is gone.
    std::shared_ptr<const TZEBVariant> Value;
    // Where a parameter token's value came from in the parameters the lexer
    // was given; -1 for every other token.
    std::int32_t ParamIndex = -1;
    std::int32_t Line = 0;    // from 1
    std::int32_t Column = 0;  // from 1
};

// One statement of the text.
struct TSQLCommand {
    std::vector<TToken> Tokens;
    std::int32_t CurrentToken = 0;
    // Where the statement ends (its ";" or the end of the text), for messages
    // about a missing token.
    std::int32_t EndLine = 0;
    std::int32_t EndColumn = 0;
};

// A named parameter value handed to the lexer by the query component.
class TZEBSQLParam : public TZEBVariant {
  public:
    using TZEBVariant::TZEBVariant;
    std::string Name;
};

// The parameters of a query, in the order in which they were added.
class TZEBSQLParams {
  public:
    std::int32_t Count() const noexcept { return static_cast<std::int32_t>(items_.size()); }
    TZEBSQLParam& Items(std::int32_t index) { return *items_.at(static_cast<std::size_t>(index)); }
    const TZEBSQLParam& Items(std::int32_t index) const {
        return *items_.at(static_cast<std::size_t>(index));
    }
    // Appends a NULL parameter without type and name; the caller fills it.
    TZEBSQLParam& AddParam();
    void Clear() noexcept { items_.clear(); }
    // The first parameter whose name equals name ignoring case; nullptr when
    // there is none.
    const TZEBSQLParam* FindParam(std::string_view name) const;

  private:
    std::vector<std::unique_ptr<TZEBSQLParam>> items_;
};

class TZEBLexer {
  public:
    // Tokenizes the whole text. params may be nullptr; it is only read here.
    // Raises EZEBException: kLexerMissingClose "Missing symbol ')'", kLexerUnexpectedClose
    // "Unexpected symbol ')' found", kLexerUnterminatedString "Unterminated string",
    // kLexerInvalidNumber "Invalid numeric symbol", kParameterValueNotFound "Value for parameter
    // '%s' not found".
    TZEBLexer(std::string_view text, const TZEBSQLParams* params);

    const std::string& Text() const noexcept { return text_; }
    std::int32_t CommandCount() const noexcept {
        return static_cast<std::int32_t>(commands_.size());
    }

    // Advances to the next statement; true when there is one.
    bool NextCommand();
    // The current statement index (-1 before the first); setting it lets a
    // parser return into a statement it has left (sub-selects are compiled
    // again from where they start). True when the index designates a
    // statement.
    std::int32_t GetCommandIndex() const noexcept { return current_command_; }
    bool SetCommandIndex(std::int32_t index);

    // Copies the current token; false with an empty token at the end of the
    // statement.
    bool GetCurrentToken(TToken& token) const;
    // The current token without copying it; nullptr at the end.
    const TToken* CurrentToken() const noexcept;
    // Copies the token after the current one without moving; false with an
    // empty token when there is none.
    bool LookAheadToken(TToken& token) const;
    // As LookAheadToken, then moves on by one token (also at the end).
    bool GetNextToken(TToken& token);
    std::int32_t GetTokenPosition() const noexcept;
    // True when index lies inside the statement.
    bool SetTokenPosition(std::int32_t index);
    bool GetTokenAt(std::int32_t index, TToken& token);
    // Number of tokens of the current statement (0 when there is none).
    std::int32_t TokenCount() const noexcept;
    // Where the current statement ends; 0, 0 when there is none.
    void GetEndPosition(std::int32_t& line, std::int32_t& column) const noexcept;

    // A statement run again without lexing takes new parameter values: the
    // tokens a sub-select is compiled from again must carry this run's
    // values. ParameterValuesFit tells whether every parameter token's new
    // value is of its old storage type and as NULL or not as the old one
    // (another type may compile to another tree); RenewParameterValues puts
    // the new values into the tokens.
    // The parameter tokens of statement command from token first up to
    // (without) token end; 0 for a range outside the statement.
    std::int32_t ParameterTokensBetween(std::int32_t command, std::int32_t first,
                                        std::int32_t end) const noexcept;
    bool ParameterValuesFit(const TZEBSQLParams& params) const;
    void RenewParameterValues(const TZEBSQLParams& params);

    // Appends an empty statement and makes it current; AddToken appends a copy
    // of a token to it and makes that the current token. A parser builds a
    // statement of its own with these.
    void AddCommand();
    void AddToken(const TToken& token);

    // True when the token is the reserved word with that id, or any reserved
    // word when id is kAnyReservedWord.
    static bool IsReservedWordToken(const TToken& token, TKeywordId id) noexcept;
    static int FindReservedWord(std::string_view text) noexcept {
        return zeb::FindReservedWord(text);
    }

  private:
    TSQLCommand* Current() noexcept;
    const TSQLCommand* Current() const noexcept;

    std::string text_;
    std::vector<TSQLCommand> commands_;
    std::int32_t current_command_ = -1;
    // The parameter tokens of every statement: a statement without any
    // (most) is not searched for them at each run again.
    std::int32_t parameter_tokens_ = 0;
};

}  // namespace zeb
