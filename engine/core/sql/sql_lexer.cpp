/*
 * Splits SQL text into statements of tokens, each token carrying the line and column where it
 * starts. The whole text is tokenized once, in the lexer's constructor, by a single-pass
 * Tokenizer; parameter values are looked up and copied into the tokens at that point. After that,
 * the lexer walks the statements through current_command_ and walks each statement's tokens
 * through that command's own CurrentToken cursor. ParameterValuesFit and RenewParameterValues let
 * tokens that were already compiled take new parameter values of the same kind.
 */
#include "engine/core/sql/sql_lexer.h"

#include <algorithm>
#include <limits>

#include "engine/core/core_error_codes.h"
#include "engine/core/string_compare.h"
#include "engine/core/zeb_exception.h"
#include "platform/rtl/number_text.h"

namespace zeb {

// ---- Parameters --------------------------------------------------------------------

TZEBSQLParam& TZEBSQLParams::AddParam() {
    // The items are owned through unique_ptr, so the returned reference stays valid when later
    // additions grow the vector.
    items_.push_back(std::make_unique<TZEBSQLParam>());
    return *items_.back();
}

const TZEBSQLParam* TZEBSQLParams::FindParam(std::string_view name) const {
    // Names are compared upper-cased on both sides, so ":id" finds "ID"; the first match wins
    // among duplicates, and nullptr means no item has the name.
    const std::string wanted = AnsiUpperCaseEngine(name);
    for (const auto& item : items_) {
        if (AnsiUpperCaseEngine(item->Name) == wanted) return item.get();
    }
    return nullptr;
}

// ---- Tokenizer ---------------------------------------------------------------------

namespace {

using K = TTokenKind;

bool IsWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Characters that end an open token and start a new one whatever the open
// token is.
bool IsSeparatorChar(char c) {
    // '.', '+' and '-' are missing on purpose: whether they split depends on the open token (see
    // StartsNewToken). ';' is handled in Run.
    switch (c) {
        case '>':
        case '<':
        case '=':
        case '(':
        case ')':
        case ',':
        case '/':
        case '*':
        case ':':
        case '?':
        case '|':
            return true;
        default:
            return false;
    }
}

struct Position {
    std::int32_t Line = 1;
    std::int32_t Column = 1;
};

// A command is created only when its first token starts, so an empty statement such as ";;" adds
// no command. token_open_, in_string_ and statement_open_ together decide where each character
// goes.
class Tokenizer {
  public:
    Tokenizer(std::string_view text, const TZEBSQLParams* params,
              std::vector<TSQLCommand>& commands)
        : text_(text), params_(params), commands_(commands) {}

    void Run() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == ';') {
                // Taken before stepping, so the statement's end position is that of the ';'
                // itself. A ';' ends the statement even inside parentheses, which then fails the
                // depth check.
                end_ = at_;
                Step();
                EndStatement();
                continue;
            }
            // A comment ends any open token, so "a--x" yields only "a". prev_ is reset so that a
            // character before the comment cannot count as an exponent letter.
            if (c == '-' && Peek(1) == '-') {
                EndToken();
                while (pos_ < text_.size() && text_[pos_] != '\n') Step();
                if (pos_ < text_.size()) Step();  // the line feed
                prev_ = ' ';
                continue;
            }
            if (c == '/' && Peek(1) == '*') {
                EndToken();
                Step();
                Step();
                while (pos_ < text_.size() && !(text_[pos_] == '*' && Peek(1) == '/')) Step();
                if (pos_ < text_.size()) {
                    Step();
                    Step();
                }
                prev_ = ' ';
                continue;
            }
            const bool whitespace = IsWhitespace(c);
            // Example "a>=1": 'a' opens a word, the separator '>' closes it and starts a token
            // that also takes '=', and '1' opens a number.
            const bool starts = token_open_ ? StartsNewToken(c) : !whitespace;
            if (token_open_ && (starts || whitespace)) EndToken();
            if (starts) {
                StartToken(c);
            } else if (!whitespace) {
                ContinueToken(c);
            } else {
                Step();
            }
            // prev_ lets the next character see whether an 'E' or 'e' came just before it.
            prev_ = c;
        }
        end_ = at_;
        EndStatement();
    }

  private:
    char Peek(std::size_t ahead) const {
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
    }

    // Moves past the character at the current position, keeping line and
    // column: a line feed starts a new line, a carriage return leaves the
    // column, every other character advances it.
    void Step() {
        const char c = text_[pos_++];
        if (c == '\n') {
            // Line and column stop at the int32 maximum instead of overflowing.
            if (at_.Line < std::numeric_limits<std::int32_t>::max()) ++at_.Line;
            at_.Column = 1;
        } else if (c != '\r') {
            if (at_.Column < std::numeric_limits<std::int32_t>::max()) ++at_.Column;
        }
    }

    // Traces: "t.a" gives t, '.', a, because a dot splits anything but a number and a dot token
    // ends at a non-digit. "1.5" stays one number and ".5" becomes one. "a+b" splits at '+'.
    // "1e-5" stays whole because prev_ is 'e', while "1-2" splits. A quote inside a word does not
    // split it.
    bool StartsNewToken(char c) const {
        if (IsSeparatorChar(c)) return true;
        const K kind = token_.Kind;
        if (c == '.') return kind != K::tktInt;
        switch (kind) {
            case K::tktDot:
                return !IsDigit(c) && !IsWhitespace(c);
            case K::tktString:
                return c == '+' || c == '-';
            case K::tktInt:
                return (c == '+' || c == '-') && prev_ != 'E' && prev_ != 'e';
            default:
                return false;
        }
    }

    // Every token starts as a word at the current position. '(' and ')' adjust depth_ and remember
    // their positions for the end-of-statement errors. Operators are emitted right away as one or
    // two characters ("||", "<=", "<>", ">="). Letters, digits, '.', ':' and '?' stay open and
    // keep taking characters.
    void StartToken(char c) {
        if (!statement_open_) {
            commands_.emplace_back();
            statement_open_ = true;
            depth_ = 0;
        }
        token_ = TToken{};
        token_.Kind = K::tktString;
        token_.KeywordId = kNoKeyword;
        token_.Line = at_.Line;
        token_.Column = at_.Column;
        backquoted_ = false;

        const char next = Peek(1);
        if (c == '\'' || c == '"' || c == '[' || c == '`' ||
            (c == ':' && (next == '\'' || next == '"' || next == '['))) {
            ReadDelimited(c);
            return;
        }
        token_.Text.assign(1, c);
        token_open_ = true;
        switch (c) {
            case '(':
                token_.Kind = K::tktLeftParenthesis;
                ++depth_;
                last_left_ = at_;
                Step();
                EndToken();
                return;
            case ')':
                token_.Kind = K::tktRightParenthesis;
                --depth_;
                last_right_ = at_;
                Step();
                EndToken();
                return;
            case ',':
                token_.Kind = K::tktComma;
                Step();
                EndToken();
                return;
            case '.':
                token_.Kind = K::tktDot;
                Step();
                return;
            default:
                break;
        }
        if (IsDigit(c)) token_.Kind = K::tktInt;
        Step();
        switch (c) {
            case '-':
            case '+':
            case '*':
            case '/':
            case '=':
                EndToken();
                return;
            case '|':
                if (pos_ < text_.size() && text_[pos_] == '|') TakeChar();
                EndToken();
                return;
            case '<':
                if (pos_ < text_.size() && (text_[pos_] == '=' || text_[pos_] == '>')) TakeChar();
                EndToken();
                return;
            case '>':
                if (pos_ < text_.size() && text_[pos_] == '=') TakeChar();
                EndToken();
                return;
            default:
                return;
        }
    }

    void TakeChar() {
        token_.Text.push_back(text_[pos_]);
        Step();
    }

    // A quoted, bracketed or backquoted text, or a parameter whose name is
    // quoted or bracketed. It runs over statement separators and line ends up
    // to its closing character; a doubled closing character stands for one.
    void ReadDelimited(char c) {
        // For ":" followed by a quote or bracket, the real opener is the next character. The text
        // keeps the ':' so that EndToken makes it a parameter. Backquoted and ':' names stay word
        // tokens so EndToken classifies them.
        char open = c;
        token_.Text.clear();
        Step();
        if (c == ':') {
            open = text_[pos_];
            token_.Text.assign(1, ':');
            Step();
        }
        // Only '[' closes with a different character. A doubled closer stands for one, so 'it''s'
        // reads as it's.
        const char close = open == '[' ? ']' : open;
        if (c == ':' || open == '`') {
            token_.Kind = K::tktString;
            backquoted_ = open == '`';
        } else if (open == '[') {
            token_.Kind = K::tktBracketedString;
        } else {
            token_.Kind = K::tktQuotedString;
        }
        string_start_ = Position{token_.Line, token_.Column};
        in_string_ = true;
        token_open_ = true;
        while (pos_ < text_.size()) {
            const char ch = text_[pos_];
            // Only inside backquotes does a backslash take the next character literally, even a
            // backquote. A backslash at the very end of the text takes nothing.
            if (open == '`' && ch == '\\') {
                Step();
                if (pos_ < text_.size()) TakeChar();
                continue;
            }
            if (ch == close) {
                if (Peek(1) == close) {
                    token_.Text.push_back(close);
                    Step();
                    Step();
                    continue;
                }
                Step();
                in_string_ = false;
                break;
            }
            TakeChar();
        }
        // An unterminated text swallows the rest and is reported when the
        // statement ends.
        if (!in_string_) EndToken();
    }

    void ContinueToken(char c) {
        // A dot followed by a digit becomes a number (".5"). A number accepts only digits, '.',
        // exponent letters and signs, so "12a" throws with the offending character and its
        // position.
        if (token_.Kind == K::tktDot && IsDigit(c)) token_.Kind = K::tktInt;
        if (token_.Kind == K::tktInt && !IsDigit(c) && c != '.' && c != 'E' && c != 'e' &&
            c != '+' && c != '-') {
            throw EZEBException(core_error::kLexerInvalidNumber,
                                {std::string(1, c), at_.Line, at_.Column});
        }
        TakeChar();
    }

    void EndToken() {
        // Does nothing without an open token, so callers may call it freely. The token goes into
        // the last command, which StartToken has always opened by then.
        if (!token_open_) return;
        token_open_ = false;
        // Any '.', 'E' or 'e' in a number makes it a float: "1e5" is tktFloat.
        if (token_.Kind == K::tktInt && token_.Text.find_first_of(".Ee") != std::string::npos) {
            token_.Kind = K::tktFloat;
        } else if (token_.Kind == K::tktString) {
            if (backquoted_) {
                // A backquoted reserved word is accepted wherever reserved
                // words may serve as names, but matches no keyword test.
                if (FindReservedWord(token_.Text) >= 0) token_.Kind = K::tktReservedWord;
                token_.KeywordId = kNoKeyword;
            } else if (!token_.Text.empty() && (token_.Text[0] == ':' || token_.Text[0] == '?')) {
                MakeParameter();
            } else {
                const int id = FindReservedWord(token_.Text);
                if (id >= 0) {
                    token_.Kind = K::tktReservedWord;
                    token_.KeywordId = static_cast<TKeywordId>(id);
                }
            }
        }
        commands_.back().Tokens.push_back(std::move(token_));
        token_ = TToken{};
    }

    void MakeParameter() {
        token_.Kind = K::tktParameter;
        const TZEBVariant* value = nullptr;
        // The name loses its ':' before the lookup, so the token's text is the bare name.
        if (token_.Text[0] == ':') {
            token_.Text.erase(0, 1);
            if (params_ != nullptr) value = params_->FindParam(token_.Text);
        } else {
            // positional_ is never reset between statements, so in "SELECT ?; SELECT ?" the two
            // tokens are Param1 and Param2 and read items 0 and 1.
            const std::int32_t index = positional_++;
            token_.Text = "Param" + rtl::IntToStr(std::int64_t{index} + 1);
            if (params_ != nullptr && index < params_->Count()) value = &params_->Items(index);
        }
        if (value == nullptr)
            throw EZEBException(core_error::kParameterValueNotFound, {token_.Text});
        // The token keeps its own copy of the value. The loop below runs only when a value was
        // found, which in turn requires params_.
        token_.Value = std::make_shared<const TZEBVariant>(*value);
        // The item is found by address, so a named parameter also records its position for later
        // renewal.
        for (std::int32_t i = 0; i < params_->Count(); ++i) {
            if (&params_->Items(i) == value) token_.ParamIndex = i;
        }
    }

    void EndStatement() {
        // An unterminated text is dropped rather than emitted. Its error is raised below, after
        // the parenthesis checks, since any open text implies an open statement.
        if (in_string_) {
            // The text ran to the end; its token is incomplete and not kept.
            token_open_ = false;
        } else {
            EndToken();
        }
        if (statement_open_) {
            // An unclosed '(' is reported at the last '(' seen, and a surplus ')' at the last ')'
            // seen.
            if (depth_ > 0)
                throw EZEBException(core_error::kLexerMissingClose,
                                    {last_left_.Line, last_left_.Column});
            if (depth_ < 0)
                throw EZEBException(core_error::kLexerUnexpectedClose,
                                    {last_right_.Line, last_right_.Column});
            if (in_string_)
                throw EZEBException(core_error::kLexerUnterminatedString,
                                    {string_start_.Line, string_start_.Column});
            commands_.back().EndLine = end_.Line;
            commands_.back().EndColumn = end_.Column;
        }
        // The next token then opens a new command, with depth_ reset to zero.
        statement_open_ = false;
        prev_ = ' ';
    }

    std::string_view text_;
    const TZEBSQLParams* params_;
    std::vector<TSQLCommand>& commands_;

    // pos_ indexes text_, and at_ is the line and column of that index.
    std::size_t pos_ = 0;
    Position at_;
    char prev_ = ' ';
    bool token_open_ = false;
    bool backquoted_ = false;
    bool in_string_ = false;
    bool statement_open_ = false;
    // Counts currently open parentheses; a ')' can drive it below zero.
    std::int64_t depth_ = 0;
    // The number of '?' parameters seen in the whole text, across all statements.
    std::int32_t positional_ = 0;
    Position last_left_;
    Position last_right_;
    Position string_start_;
    Position end_;
    TToken token_;
};

}  // namespace

// ---- Lexer ---------------------------------------------------------------------------

TZEBLexer::TZEBLexer(std::string_view text, const TZEBSQLParams* params) : text_(text) {
    // Lexer errors are thrown out of the constructor. Parameter tokens are counted so the two
    // parameter methods can return at once when there are none.
    Tokenizer(text_, params, commands_).Run();
    for (const TSQLCommand& command : commands_)
        for (const TToken& token : command.Tokens)
            if (token.Kind == TTokenKind::tktParameter) ++parameter_tokens_;
}

TSQLCommand* TZEBLexer::Current() noexcept {
    // Any index outside the command list, including one stored by SetCommandIndex, means there is
    // no current command.
    if (current_command_ < 0 || current_command_ >= CommandCount()) return nullptr;
    return &commands_[static_cast<std::size_t>(current_command_)];
}

const TSQLCommand* TZEBLexer::Current() const noexcept {
    if (current_command_ < 0 || current_command_ >= CommandCount()) return nullptr;
    return &commands_[static_cast<std::size_t>(current_command_)];
}

bool TZEBLexer::NextCommand() {
    // The index stops at CommandCount: with 2 commands, moving from index 1 gives 2 and false, and
    // further calls stay at 2.
    if (current_command_ < CommandCount()) ++current_command_;
    return current_command_ < CommandCount();
}

std::int32_t TZEBLexer::ParameterTokensBetween(std::int32_t command, std::int32_t first,
                                               std::int32_t end) const noexcept {
    // Counts the half-open range [first, end), clipped to the command's tokens; an end below first
    // counts nothing.
    if (command < 0 || command >= CommandCount() || first < 0) return 0;
    const std::vector<TToken>& tokens = commands_[static_cast<std::size_t>(command)].Tokens;
    const auto last = std::min(static_cast<std::size_t>(std::max(end, first)), tokens.size());
    std::int32_t count = 0;
    for (std::size_t i = static_cast<std::size_t>(first); i < last; ++i)
        if (tokens[i].Kind == TTokenKind::tktParameter) ++count;
    return count;
}

bool TZEBLexer::ParameterValuesFit(const TZEBSQLParams& params) const {
    if (parameter_tokens_ == 0) return true;
    for (const TSQLCommand& command : commands_) {
        for (const TToken& token : command.Tokens) {
            if (token.Kind != TTokenKind::tktParameter) continue;
            // A token without a recorded index or value cannot be checked, so it counts as not
            // fitting.
            if (token.ParamIndex < 0 || token.ParamIndex >= params.Count() || !token.Value)
                return false;
            const TZEBVariant& value = params.Items(token.ParamIndex);
            // Only null-ness and storage type must match; the values themselves may differ.
            if (value.IsNull() != token.Value->IsNull() ||
                value.StorageType() != token.Value->StorageType())
                return false;
        }
    }
    return true;
}

void TZEBLexer::RenewParameterValues(const TZEBSQLParams& params) {
    if (parameter_tokens_ == 0) return;
    for (TSQLCommand& command : commands_) {
        for (TToken& token : command.Tokens) {
            // A token whose index lies outside params keeps its old value.
            if (token.Kind != TTokenKind::tktParameter || token.ParamIndex < 0 ||
                token.ParamIndex >= params.Count())
                continue;
            // A fresh value: what was compiled from the old one keeps it.
            token.Value = std::make_shared<const TZEBVariant>(params.Items(token.ParamIndex));
        }
    }
}

bool TZEBLexer::SetCommandIndex(std::int32_t index) {
    // An invalid index is still stored; the result only reports whether it names a command.
    current_command_ = index;
    return Current() != nullptr;
}

const TToken* TZEBLexer::CurrentToken() const noexcept {
    const TSQLCommand* command = Current();
    // Bounds-checked, so a cursor before the first token or past the last yields nullptr.
    if (command == nullptr || command->CurrentToken < 0 ||
        command->CurrentToken >= static_cast<std::int32_t>(command->Tokens.size()))
        return nullptr;
    return &command->Tokens[static_cast<std::size_t>(command->CurrentToken)];
}

bool TZEBLexer::GetCurrentToken(TToken& token) const {
    const TToken* current = CurrentToken();
    if (current == nullptr) {
        token = TToken{};
        return false;
    }
    token = *current;
    return true;
}

bool TZEBLexer::LookAheadToken(TToken& token) const {
    const TSQLCommand* command = Current();
    if (command != nullptr) {
        // Computed in 64 bits so that a cursor at the int32 maximum does not overflow.
        const std::int64_t next = std::int64_t{command->CurrentToken} + 1;
        if (next >= 0 && next < static_cast<std::int64_t>(command->Tokens.size())) {
            token = command->Tokens[static_cast<std::size_t>(next)];
            return true;
        }
    }
    token = TToken{};
    return false;
}

// Moves the cursor even when there is no next token: with 3 tokens and the cursor at 2, this
// returns false and leaves the cursor at 3.
bool TZEBLexer::GetNextToken(TToken& token) {
    const bool found = LookAheadToken(token);
    TSQLCommand* command = Current();
    if (command != nullptr && command->CurrentToken < std::numeric_limits<std::int32_t>::max())
        ++command->CurrentToken;
    return found;
}

std::int32_t TZEBLexer::GetTokenPosition() const noexcept {
    const TSQLCommand* command = Current();
    return command == nullptr ? 0 : command->CurrentToken;
}

bool TZEBLexer::SetTokenPosition(std::int32_t index) {
    TSQLCommand* command = Current();
    if (command == nullptr) return false;
    // Any index is stored; the result reports whether it lies within the tokens.
    command->CurrentToken = index;
    return index >= 0 && index < static_cast<std::int32_t>(command->Tokens.size());
}

bool TZEBLexer::GetTokenAt(std::int32_t index, TToken& token) {
    // The position is moved even when the index is out of range, in which case GetCurrentToken
    // returns false and an empty token.
    SetTokenPosition(index);
    return GetCurrentToken(token);
}

std::int32_t TZEBLexer::TokenCount() const noexcept {
    const TSQLCommand* command = Current();
    return command == nullptr ? 0 : static_cast<std::int32_t>(command->Tokens.size());
}

void TZEBLexer::GetEndPosition(std::int32_t& line, std::int32_t& column) const noexcept {
    const TSQLCommand* command = Current();
    line = command == nullptr ? 0 : command->EndLine;
    column = command == nullptr ? 0 : command->EndColumn;
}

void TZEBLexer::AddCommand() {
    commands_.emplace_back();
    // The new, empty command becomes the current one.
    current_command_ = CommandCount() - 1;
}

// Appends to the current command, creating one if none is current, and puts the cursor on the new
// token.
void TZEBLexer::AddToken(const TToken& token) {
    TSQLCommand* command = Current();
    if (command == nullptr) {
        AddCommand();
        command = Current();
    }
    command->Tokens.push_back(token);
    if (token.Kind == TTokenKind::tktParameter) ++parameter_tokens_;
    command->CurrentToken = static_cast<std::int32_t>(command->Tokens.size()) - 1;
}

bool TZEBLexer::IsReservedWordToken(const TToken& token, TKeywordId id) noexcept {
    // kAnyReservedWord matches every reserved word; backquoted reserved words carry kNoKeyword and
    // so only match that.
    return token.Kind == TTokenKind::tktReservedWord &&
           (token.KeywordId == id || id == kAnyReservedWord);
}

}  // namespace zeb
