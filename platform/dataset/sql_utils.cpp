/*
 * Turns an SQL text into tokens once with Scan, then reads its FROM and ORDER BY clauses from that
 * token list without parsing the grammar. Each token records how many parentheses enclose it.
 * FindTopLevel accepts keywords only at depth 0, so a FROM or ORDER BY inside a subquery or a
 * function call is passed over. GetTableNameFromSQL joins the dotted name after the first
 * top-level FROM. GetIndexForOrderBy turns the ORDER BY list into a TIndexDef, checking names and
 * column numbers against the dataset when one is given. Both answer an empty result when the text
 * does not have the expected shape.
 */
#include "platform/dataset/sql_utils.h"

#include <cctype>
#include <cstddef>
#include <vector>

#include "platform/dataset/dataset.h"
#include "platform/dataset/field_defs.h"
#include "platform/rtl/text_case.h"

namespace db {

namespace {

enum class Kind { End, Word, QuotedName, Literal, Number, Symbol };

struct Token {
    Kind kind = Kind::End;
    std::string text;
    int depth = 0;  // parentheses around the token
};

bool IsWordChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up count as word characters, so accented Windows-1252 letters stay inside an
    // identifier instead of becoming symbols.
    return std::isalnum(u) != 0 || c == '_' || c == '$' || c == '#' || u >= 0x80;
}

// The whole text as tokens; an unterminated quote or comment runs to the end.
std::vector<Token> Scan(std::string_view sql) {
    std::vector<Token> tokens;
    int depth = 0;
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (static_cast<unsigned char>(c) <= ' ') {
            ++i;
            continue;
        }
        if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            while (i < sql.size() && sql[i] != '\n' && sql[i] != '\r') ++i;
            continue;
        }
        if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            const std::size_t end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? sql.size() : end + 2;
            continue;
        }
        Token token;
        token.depth = depth;
        // A bracketed name ends at the first ']' with no doubling; the three quote kinds accept a
        // doubled closing character, so 'O''Neil' gives the literal O'Neil.
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            token.kind = c == '\'' ? Kind::Literal : Kind::QuotedName;
            ++i;
            while (i < sql.size()) {
                if (sql[i] == close) {
                    // A doubled quote stands for one inside the text.
                    if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
                        token.text += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                token.text += sql[i++];
            }
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            // Digits and dots are gathered together, so 12.5 is one token and so is 1.2.3; a
            // leading sign stays a separate Symbol.
            token.kind = Kind::Number;
            while (i < sql.size() &&
                   (std::isdigit(static_cast<unsigned char>(sql[i])) != 0 || sql[i] == '.'))
                token.text += sql[i++];
        } else if (IsWordChar(c)) {
            token.kind = Kind::Word;
            while (i < sql.size() && IsWordChar(sql[i])) token.text += sql[i++];
        } else {
            token.kind = Kind::Symbol;
            token.text = std::string(1, c);
            ++i;
            // The opening parenthesis keeps the outer depth set above and raises it only for what
            // follows; the closing one lowers it first and takes the lowered value, so in "f(a)"
            // both parentheses and f sit at depth 0 and a sits at 1; an unmatched ')' never drives
            // depth below 0.
            if (c == '(') ++depth;
            if (c == ')' && depth > 0) token.depth = --depth;
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

bool IsWord(const Token& token, std::string_view word) {
    return token.kind == Kind::Word && rtl::SameText(token.text, word);
}

bool IsName(const Token& token) {
    return token.kind == Kind::Word || token.kind == Kind::QuotedName;
}

bool IsSymbol(const Token& token, char symbol) {
    return token.kind == Kind::Symbol && token.text.size() == 1 && token.text[0] == symbol;
}

// Index of the first token of the given words at depth 0, or npos.
std::size_t FindTopLevel(const std::vector<Token>& tokens, std::string_view first,
                         std::string_view second = {}) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].depth != 0 || !IsWord(tokens[i], first)) continue;
        if (second.empty()) return i;
        if (i + 1 < tokens.size() && IsWord(tokens[i + 1], second)) return i;
    }
    return std::string::npos;
}

void AddName(std::string& list, const std::string& name) {
    if (!list.empty()) list += ';';
    list += name;
}

}  // namespace

std::string GetTableNameFromSQL(std::string_view sql) {
    const std::vector<Token> tokens = Scan(sql);
    const std::size_t from = FindTopLevel(tokens, "FROM");
    if (from == std::string::npos || from + 1 >= tokens.size()) return {};
    std::size_t i = from + 1;
    if (!IsName(tokens[i])) return {};
    std::string name = tokens[i].text;
    // Each '.' followed by a name extends the result, e.g. FROM dbo."Order Lines" x gives
    // dbo.Order Lines; the alias x is not read.
    while (i + 2 < tokens.size() && IsSymbol(tokens[i + 1], '.') && IsName(tokens[i + 2])) {
        name += '.';
        name += tokens[i + 2].text;
        i += 2;
    }
    return name;
}

std::unique_ptr<TIndexDef> GetIndexForOrderBy(std::string_view sql, const TDataSet* dataset) {
    const std::vector<Token> tokens = Scan(sql);
    const std::size_t order = FindTopLevel(tokens, "ORDER", "BY");
    if (order == std::string::npos) return nullptr;
    std::string fields;
    std::string desc_fields;
    std::size_t i = order + 2;
    while (i < tokens.size()) {
        const Token& token = tokens[i];
        std::string field;
        if (token.kind == Kind::Number) {
            if (dataset == nullptr) return nullptr;
            const TFieldDefs& defs = dataset->FieldDefs();
            // Guards against a number too long for an int.
            long position = 0;
            for (const char digit : token.text) {
                // The loop stops once the position passes the field count, before further digits
                // could overflow long; with 3 definitions "12" reaches 12 and is refused below,
                // and a dotted number such as 1.5 is refused at its dot.
                if (digit < '0' || digit > '9' || position > defs.Count()) return nullptr;
                position = position * 10 + (digit - '0');
            }
            if (position < 1 || position > defs.Count()) return nullptr;
            // Column numbers are 1-based: ORDER BY 2 names the second field definition.
            field = defs[static_cast<int>(position) - 1].Name();
            ++i;
        } else if (IsName(token)) {
            field = token.text;
            ++i;
            // table.column: the column names the field.
            while (i + 1 < tokens.size() && IsSymbol(tokens[i], '.') && IsName(tokens[i + 1])) {
                field = tokens[i + 1].text;
                i += 2;
            }
            // A dataset with neither fields nor field definitions cannot refute a name, so the
            // name is taken as given; otherwise it must match a field or a field definition.
            if (dataset != nullptr &&
                (dataset->FieldCount() > 0 || dataset->FieldDefs().Count() > 0) &&
                dataset->FindField(field) == nullptr && dataset->FieldDefs().IndexOf(field) < 0)
                return nullptr;
        } else {
            break;
        }
        AddName(fields, field);
        if (i < tokens.size() && (IsWord(tokens[i], "DESC") || IsWord(tokens[i], "DESCENDING"))) {
            AddName(desc_fields, field);
            ++i;
        } else if (i < tokens.size() &&
                   (IsWord(tokens[i], "ASC") || IsWord(tokens[i], "ASCENDING"))) {
            ++i;
        }
        // Anything but a comma after a column ends the list, e.g. a LIMIT keyword; the columns
        // read so far are kept.
        if (i >= tokens.size() || !IsSymbol(tokens[i], ',')) break;
        ++i;
    }
    if (fields.empty()) return nullptr;
    // For ORDER BY Name, Id DESC the result has Fields "Name;Id", DescFields "Id" and an empty
    // index name.
    auto index = std::make_unique<TIndexDef>(std::string(), fields, 0);
    index->SetDescFields(desc_fields);
    return index;
}

}  // namespace db
