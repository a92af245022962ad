/*
 * Parses and runs CREATE TABLE, DROP TABLE, TRUNCATE TABLE, ALTER TABLE and RENAME TABLE
 * statements. Each Parse walks the statement's tokens through Advance and Token and stores what it
 * reads in members: the table clause, TSQLFieldDef column definitions whose Given flags record
 * which settings were written, index clauses, and for ALTER the action and its names. Execute
 * works from those members. It builds a TZEBDDLTarget, which binds a table to the query's database
 * or to a private database for a named file. It then applies the definitions through ApplyTo and
 * AddIndexDefinitions and creates, drops, empties or restructures the table. Default values are
 * stored as literal text that reads back under any format settings.
 */
#include "engine/frontend/sql/sql_ddl_table.h"

#include <array>
#include <charconv>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "engine/core/compression.h"
#include "engine/core/exception_message.h"
#include "engine/core/frontend_error_codes.h"
#include "engine/core/sql/expression.h"
#include "engine/core/unique_name.h"
#include "engine/core/value_conversion.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/adv_definitions.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/text_case.h"

namespace zeb {

namespace {

// Message formats for RaiseToken and RaiseTokenExpected; the %s and %d slots take, in order, any
// expected text, then the current token's text, its line and its column.
constexpr std::string_view kTokenExpected =
    "Token '%s' expected, but '%s' found at line %d, column %d";
constexpr std::string_view kUnexpectedToken = "Unexpected token '%s' found at line %d, column %d";
constexpr std::string_view kFieldNameExpected =
    "Field name expected, but '%s' found at line %d, column %d";
constexpr std::string_view kIntegerExpected =
    "Integer expected, but '%s' found at line %d, column %d";
constexpr std::string_view kParenOrComma =
    "')' or ',' symbol expected, but '%s' found at line %d, column %d";
constexpr std::string_view kErrorParsingParameter =
    "Error parsing parameter '%s' at line %d, column %d";
constexpr std::string_view kIndexKeywordExpected =
    "'INDEX' keyword expected, but '%s' found at line %d, column %d";
constexpr std::string_view kActionExpected =
    "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d";
constexpr std::string_view kTableNameExpected =
    "Table name expected, but '%s' found at line %d, column %d";

bool IsKind(const TToken& token, TTokenKind kind) noexcept {
    return token.Kind == kind;
}

// Kinds is a bit set: a token matches when the bit TokenKindBit gives for its kind is in the set,
// so several kinds can be tested in one call.
bool InKinds(const TToken& token, TTokenKinds kinds) noexcept {
    return (TokenKindBit(token.Kind) & kinds) != 0;
}

// A closed range test on the enum's underlying number, so the result depends on the order in which
// TZEBDataType lists its members; both ends are included.
bool IsTypeOfRange(TZEBDataType type, int low, int high) noexcept {
    const int number = static_cast<int>(type);
    return number >= low && number <= high;
}

// The types whose declaration needs a size: the texts and byte strings.
bool NeedsSize(TZEBDataType type) noexcept {
    // Two numeric ranges of the enum plus the two byte types; a type outside them takes no "(n)"
    // part in ParseColumnDefinition, and a "(" after it is read as autoinc options or refused.
    return IsTypeOfRange(type, 1, 4) || type == TZEBDataType::Bytes ||
           type == TZEBDataType::VarBytes;
}

bool IsAutoincType(TZEBDataType type) noexcept {
    // Only columns of these types may be followed by an options list in parentheses; see
    // ParseColumnDefinition.
    return IsTypeOfRange(type, 12, 19);
}

// First row of SQLFieldTypes with that name in any letter case.
const TSQLFieldType* FindSQLFieldType(std::string_view name) noexcept {
    // Both the column type after a column name and a base type named inside AUTOINC options are
    // looked up here; nullptr makes the caller raise an error at that token.
    for (const TSQLFieldType& row : SQLFieldTypes) {
        if (rtl::SameText(row.Name, name)) return &row;
    }
    return nullptr;
}

// The autoincrement type an AUTOINC column becomes with a base type name;
// None when the type has no autoincrement form.
TZEBDataType AutoincTypeOf(TZEBDataType base) noexcept {
    // Only the seven integer base types have a mapping; for example, a LargeInt base yields
    // AutoIncLargeInt.
    switch (base) {
        case TZEBDataType::ShortInt:
            return TZEBDataType::AutoIncShortInt;
        case TZEBDataType::SmallInt:
            return TZEBDataType::AutoIncSmallInt;
        case TZEBDataType::Integer:
            return TZEBDataType::AutoInc;
        case TZEBDataType::LargeInt:
            return TZEBDataType::AutoIncLargeInt;
        case TZEBDataType::Byte:
            return TZEBDataType::AutoIncByte;
        case TZEBDataType::Word:
            return TZEBDataType::AutoIncWord;
        case TZEBDataType::Cardinal:
            return TZEBDataType::AutoIncCardinal;
        default:
            // A type that already is an autoincrement form is returned unchanged, so naming one
            // inside the options keeps it; every other type gives None and an error.
            return IsAutoincType(base) ? base : TZEBDataType::None;
    }
}

bool IsDefaultWord(std::string_view text) {
    // ParseDefault stores these as the upper-cased word itself rather than evaluating them, and
    // accepts them quoted or bare, in any letter case.
    static constexpr std::array<std::string_view, 5> kWords{
        "NOW", "CURRENT_TIMESTAMP", "CURRENT_TIME", "CURRENT_DATE", "SYSDATE"};
    for (std::string_view word : kWords) {
        if (rtl::SameText(word, text)) return true;
    }
    return false;
}

std::string TwoDigits(int value) {
    // Pads single-digit values only: 7 gives "07", while 123 stays "123".
    std::string text = std::to_string(value);
    return text.size() < 2 ? "0" + text : text;
}

// yyyy-mm-dd; empty when the value has no such form.
std::string DateLiteral(rtl::TDateTime value) {
    int year = 0, month = 0, day = 0;
    rtl::DecodeDate(value, year, month, day);
    // Years outside 1..9999 cannot be written as four digits; the empty result makes
    // DefaultLiteralText fall back to the value's own string.
    if (year < 1 || year > 9999) return {};
    std::string text = std::to_string(year);
    // Pads the year to four digits, so year 987 becomes "0987"; the bound above keeps the pad
    // count from going negative.
    text.insert(0, 4 - text.size(), '0');
    return text + "-" + TwoDigits(month) + "-" + TwoDigits(day);
}

// hh:nn:ss; empty when the value has milliseconds, which the form cannot hold.
std::string TimeLiteral(std::int32_t milliseconds) {
    // Any millisecond part makes the form inexact, so nothing is returned rather than a rounded
    // time.
    if (milliseconds % 1000 != 0) return {};
    const int seconds = milliseconds / 1000;
    // Example: 3723000 ms is 3723 s, giving 3723/3600 = 1, 3723/60 % 60 = 2 and 3723 % 60 = 3, so
    // the text is "01:02:03".
    return TwoDigits(seconds / 3600) + ":" + TwoDigits(seconds / 60 % 60) + ":" +
           TwoDigits(seconds % 60);
}

// A number text that reads back as exactly the value.
std::string FloatLiteral(long double value, TZEBStorageType type) {
    // Reads a candidate text back with point settings and compares at the precision the value is
    // stored with, so a single is compared as a float and need not match its long double widening
    // exactly.
    const auto same = [&](std::string_view text) {
        long double back = 0;
        if (!rtl::TryStrToFloat(text, back, PointSettings())) return false;
        switch (type) {
            case TZEBStorageType::Single:
                return static_cast<float>(back) == static_cast<float>(value);
            case TZEBStorageType::Float:
                return static_cast<double>(back) == static_cast<double>(value);
            default:
                return back == value;
        }
    };
    // The usual conversion is tried first; only if its text does not read back is the shortest
    // round-trip form from to_chars tried.
    std::string text = rtl::FloatToStr(value, PointSettings());
    if (same(text)) return text;
    std::array<char, 64> buffer{};
    std::to_chars_result result{};
    // to_chars runs on the stored width, so for a single it gives the short text of the float
    // rather than the many digits of its long double widening.
    if (type == TZEBStorageType::Single) {
        result = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                               static_cast<float>(value), std::chars_format::general);
    } else if (type == TZEBStorageType::Float) {
        result = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                               static_cast<double>(value), std::chars_format::general);
    } else {
        result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                               std::chars_format::general);
    }
    // If neither text reads back, the first text is kept.
    if (result.ec == std::errc()) {
        std::string exact(buffer.data(), result.ptr);
        if (same(exact)) return exact;
    }
    return text;
}

// The text a default value is stored as: a literal that reads back as the
// same value under any format settings. A value of the user's own forms
// ("1,5" under German settings) would not convert when the table is made or
// records take their defaults under other settings.
std::string DefaultLiteralText(const TZEBVariant& value) {
    // Floats, currency, dates, times and datetimes get a settings-free form; every other type, and
    // each case whose literal helper returned an empty text, ends in GetAsString.
    switch (value.StorageType()) {
        case TZEBStorageType::Single:
        case TZEBStorageType::Float:
        case TZEBStorageType::Extended:
            return FloatLiteral(value.GetAsExtended(), value.StorageType());
        case TZEBStorageType::Currency:
            // Currency is checked for reading back at double precision.
            return FloatLiteral(value.GetAsCurrency(), TZEBStorageType::Float);
        case TZEBStorageType::Date: {
            std::string text = DateLiteral(value.GetAsDate());
            if (!text.empty()) return text;
            break;
        }
        case TZEBStorageType::Time: {
            std::string text = TimeLiteral(value.GetAsTimeNumber());
            if (!text.empty()) return text;
            break;
        }
        case TZEBStorageType::DateTime: {
            const TZEBDateTime record = value.GetAsDateTimeRecord();
            std::string date = DateLiteral(value.GetAsDate());
            std::string time = TimeLiteral(record.Time);
            // A datetime whose time part is 0 is written as its date alone; otherwise the date,
            // one space and hh:nn:ss follow each other. An empty date or time falls back to
            // GetAsString.
            if (!date.empty() && !time.empty()) return record.Time == 0 ? date : date + " " + time;
            break;
        }
        default:
            break;
    }
    return value.GetAsString();
}

// A quoted default keeps its text between double quotes; a double quote in it
// is doubled so that the stored text still reads as one quoted string.
std::string QuotedDefaultText(std::string_view text) {
    // Example: the text say"hi becomes "say""hi", with the outer quotes added here.
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    quoted += '"';
    return quoted;
}

// Runs action; any error becomes code with fmt around its message.
template <typename Action>
void Wrapped(std::int32_t code, std::string_view fmt, Action&& action) {
    // Only std::exception and the types derived from it are caught; the caught message fills the
    // %s in fmt, and the new error carries code.
    try {
        action();
    } catch (const std::exception& error) {
        throw EZEBException(code, fmt, {MessageOf(error)});
    }
}

// The name of an index clause without a name of its own: C_PK$id.
std::string IndexClauseName(const TZEBDDLIndexClause& clause) {
    // Examples: PRIMARY KEY (id) gives C_PK$id, UNIQUE INDEX (a, b) gives C_Unique$a$b, and an
    // unnamed plain INDEX (a) gives i$a; a clause with its own name keeps it.
    if (!clause.Name.empty()) return clause.Name;
    std::string name = clause.Primary ? "C_PK" : clause.Unique ? "C_Unique" : "i";
    for (const TZEBIndexField& column : clause.Columns) name += "$" + column.Name;
    return name;
}

void AppendListItem(std::string& list, std::string_view item) {
    // Comma-separated with no spaces: adding "a" and then "b" to an empty list gives "a,b".
    if (!list.empty()) list += ",";
    list += item;
}

}  // namespace

// ---- TSQLFieldDef ------------------------------------------------------------------------

void TSQLFieldDef::ApplyTo(TZEBAdvFieldDef& target) const {
    // The name always overwrites; every other setting is copied only when its Given flag is set,
    // so ALTER TABLE MODIFY leaves the unwritten settings of an existing column as they were.
    target.Name = Name;
    if (DataTypeGiven) target.DataType = DataType;
    if (SizeGiven) target.Size = Size;
    if (RequiredGiven) target.Required = Required;
    if (AutoincIncrementGiven) target.AutoincIncrement = AutoincIncrement;
    if (AutoincInitialValueGiven) {
        // The statement names the first value; the definition keeps the
        // counter before the first record, one increment below it.
        std::int64_t before_first = 0;
        // Uses the increment already on target, which the line above may just have set. Example:
        // INITIALVALUE 100 with INCREMENT 5 stores 95; if the subtraction would overflow int64,
        // the written value is stored unchanged.
        if (__builtin_sub_overflow(AutoincInitialValue, target.AutoincIncrement, &before_first))
            before_first = AutoincInitialValue;
        target.AutoincInitialValue = before_first;
    }
    if (AutoincMinValueGiven) target.AutoincMinValue = AutoincMinValue;
    if (AutoincMaxValueGiven) target.AutoincMaxValue = AutoincMaxValue;
    if (AutoincCycledGiven) target.AutoincCycled = AutoincCycled;
    if (BlobBlockSizeGiven) target.BlobBlockSize = BlobBlockSize;
    if (BlobCompressionAlgorithmGiven) target.BlobCompressionAlgorithm = BlobCompressionAlgorithm;
    if (BlobCompressionModeGiven) target.BlobCompressionMode = BlobCompressionMode;
    if (DefaultValueGiven) target.DefaultValue = DefaultValue;
    if (MinValueGiven) target.MinValue = MinValue;
    if (MaxValueGiven) target.MaxValue = MaxValue;
}

// ---- TZEBDDLCommand ----------------------------------------------------------------------

void TZEBDDLCommand::RaiseTokenExpected(std::int32_t code, std::string_view expected) const {
    // Reports what was expected together with the text and position of the current token; it
    // always throws.
    throw EZEBException(code, kTokenExpected,
                        {std::string(expected), Token().Text, Token().Line, Token().Column});
}

std::int64_t TZEBDDLCommand::IntegerToken() const {
    // Only a token the lexer classed as an integer passes this check.
    if (!IsKind(Token(), TTokenKind::tktInt))
        RaiseToken(frontend_error::kIntegerTokenExpected, kIntegerExpected);
    std::int64_t value = 0;
    const std::string& text = Token().Text;
    // The whole token text must convert: a value beyond int64, such as twenty nines, fails
    // from_chars and raises kIntegerOutOfRange instead of wrapping.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        RaiseToken(frontend_error::kIntegerOutOfRange, kIntegerExpected);
    return value;
}

// Called with the "(" of the list current and returns with the closing ")" current. Each item is
// either a column or, where password is given, a PASSWORD clause; end_code reports a list that
// ends before its ")".
void TZEBDDLCommand::ParseIndexColumns(std::vector<TZEBIndexField>& columns, std::int32_t end_code,
                                       std::string* password) {
    for (;;) {
        if (!Advance()) RaiseEnd(end_code);
        // With password null, as for index clauses inside a table definition, the PASSWORD branch
        // is never taken.
        if (password != nullptr && IsKeyword(Token(), kwPASSWORD)) {
            AdvanceAndExpect(kPasswordTokens, frontend_error::kIndexPasswordExpected,
                             "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' "
                             "found at line %d, column %d",
                             end_code);
            *password = TokenValue(Token());
            // After the password only "," or ")" may follow, so PASSWORD takes no column
            // modifiers.
            AdvanceAndExpect(
                TokenKindBit(TTokenKind::tktRightParenthesis) | TokenKindBit(TTokenKind::tktComma),
                frontend_error::kIndexColumnEndExpected, kParenOrComma, end_code);
        } else {
            if (!InKinds(Token(), kNameOrKeywordTokens))
                RaiseToken(frontend_error::kIndexColumnNameExpected, kFieldNameExpected);
            TZEBIndexField column;
            column.Name = Token().Text;
            // Reads the modifiers after the column name up to the next "," or ")"; the last of
            // ASC/DESC and of CASE/NOCASE wins, so "x DESC ASC" is ascending.
            for (;;) {
                if (!Advance()) RaiseEnd(end_code);
                const TToken& token = Token();
                if (IsKind(token, TTokenKind::tktComma) ||
                    IsKind(token, TTokenKind::tktRightParenthesis))
                    break;
                if (IsKeyword(token, kwDESC)) {
                    column.Descending = true;
                } else if (IsKeyword(token, kwASC)) {
                    column.Descending = false;
                } else if (IsKeyword(token, kwNOCASE)) {
                    column.CaseInsensitive = true;
                } else if (IsKeyword(token, kwCASE)) {
                    column.CaseInsensitive = false;
                }
            }
            columns.push_back(std::move(column));
        }
        // After a comma the outer loop reads the next item; a ")" ends the list with that token
        // current.
        if (IsKind(Token(), TTokenKind::tktRightParenthesis)) return;
    }
}

// ---- Element lists -----------------------------------------------------------------------

void TZEBDDLTableManipulation::ParseElementList() {
    // Called with the "(" of the list current; each pass steps onto an element's first token,
    // which must be a name or keyword.
    for (;;) {
        AdvanceAndExpect(kNameOrKeywordTokens, frontend_error::kColumnNameExpected,
                         kFieldNameExpected);
        ParseElement();
        if (IsKind(Token(), TTokenKind::tktRightParenthesis)) return;
        // An element ends at "," or ")" (the attribute reader sees to it).
    }
}

void TZEBDDLTableManipulation::ParseElement() {
    // PRIMARY and INDEX go straight to the index clause; UNIQUE must be followed by INDEX, which
    // becomes the current token for ParseIndexElement; any other token starts a column definition.
    if (IsKeyword(Token(), kwPRIMARY)) {
        ParseIndexElement(true, false);
    } else if (IsKeyword(Token(), kwUNIQUE)) {
        AdvanceAndExpect(TokenKindBit(TTokenKind::tktReservedWord),
                         frontend_error::kIndexKeywordTokenExpected, kIndexKeywordExpected);
        if (!IsKeyword(Token(), kwINDEX))
            RaiseToken(frontend_error::kIndexKeywordWrong, kIndexKeywordExpected);
        ParseIndexElement(false, true);
    } else if (IsKeyword(Token(), kwINDEX)) {
        ParseIndexElement(false, false);
    } else {
        ParseColumnDefinition();
    }
}

// Current token: PRIMARY or INDEX. Leaves the token after the clause.
void TZEBDDLTableManipulation::ParseIndexElement(bool primary, bool unique) {
    TZEBDDLIndexClause clause;
    clause.Primary = primary;
    clause.Unique = unique;
    if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);
    // KEY after PRIMARY is optional, so PRIMARY (id) and PRIMARY KEY (id) read the same.
    if (primary && IsKeyword(Token(), kwKEY)) {
        if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);
    }
    // A token before "(" is taken as the index name, and the clause then needs "(" right after it.
    if (!IsKind(Token(), TTokenKind::tktLeftParenthesis)) {
        if (!InKinds(Token(), kNameOrKeywordTokens))
            RaiseToken(frontend_error::kIndexNameExpected,
                       "index name expected, but '%s' found at line %d, column %d");
        clause.Name = TokenValue(Token());
        if (!Advance()) RaiseEnd(frontend_error::kTableElementsOpenExpected);
        if (!IsKind(Token(), TTokenKind::tktLeftParenthesis))
            RaiseTokenExpected(frontend_error::kTableElementsOpenExpected, "(");
    }
    ParseIndexColumns(clause.Columns, frontend_error::kTableIndexColumnsEndedEarly, nullptr);
    index_clauses_.push_back(std::move(clause));
    // Steps past the ")" and checks that what follows can end or continue the element list.
    AdvanceAfterAttribute();
}

void TZEBDDLTableManipulation::ParseColumnDefinition() {
    TSQLFieldDef field;
    // IF NOT EXISTS is recorded on the field; ALTER TABLE ADD acts on it by skipping a column that
    // is already there.
    if (IsKeyword(Token(), kwIF)) {
        if (!Advance()) RaiseEnd(frontend_error::kColumnIfNotExpected);
        if (!IsKeyword(Token(), kwNOT))
            RaiseTokenExpected(frontend_error::kColumnIfNotExpected, "NOT");
        if (!Advance()) RaiseEnd(frontend_error::kColumnIfNotExistsExpected);
        if (!IsKeyword(Token(), kwEXISTS))
            RaiseTokenExpected(frontend_error::kColumnIfNotExistsExpected, "EXISTS");
        AdvanceAndExpect(kNameOrKeywordTokens, frontend_error::kColumnNameExpected,
                         kFieldNameExpected);
        field.IfNotExists = true;
    }
    field.Name = TokenValue(Token());
    AdvanceAndExpect(TokenKindBit(TTokenKind::tktString) |
                         TokenKindBit(TTokenKind::tktBracketedString) |
                         TokenKindBit(TTokenKind::tktReservedWord),
                     frontend_error::kColumnTypeExpected,
                     "Field type expected, but '%s' found at line %d, column %d");
    // The type text is looked up in SQLFieldTypes in any letter case; an unknown name stops the
    // parse at that token.
    const TSQLFieldType* type = FindSQLFieldType(Token().Text);
    if (type == nullptr)
        RaiseToken(frontend_error::kColumnTypeUnknown,
                   "Unknown field type '%s' at line %d, column %d");
    field.DataType = type->DataType;
    field.DataTypeGiven = true;

    // Sized types need "(n)" with a decimal that fits int32; for example, (20) stores Size 20 and
    // marks it given.
    if (NeedsSize(field.DataType)) {
        constexpr std::string_view kParenExpected =
            "'(' symbol expected, but '%s' found at line %d, column %d";
        AdvanceAndExpect(TokenKindBit(TTokenKind::tktLeftParenthesis),
                         frontend_error::kColumnSizeOpenExpected, kParenExpected,
                         frontend_error::kColumnSizeOpenExpected);
        AdvanceAndExpect(TokenKindBit(TTokenKind::tktInt), frontend_error::kColumnSizeExpected,
                         "Decimal constant expected, but '%s' found at line %d, column %d",
                         frontend_error::kColumnSizeExpected);
        std::int32_t size = 0;
        const std::string& text = Token().Text;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
        if (error != std::errc() || end != text.data() + text.size())
            RaiseToken(frontend_error::kColumnSizeExpected,
                       "Decimal constant expected, but '%s' found at line %d, column %d");
        field.Size = size;
        field.SizeGiven = true;
        AdvanceAndExpect(TokenKindBit(TTokenKind::tktRightParenthesis),
                         frontend_error::kColumnSizeCloseExpected, kParenOrComma,
                         frontend_error::kColumnSizeCloseExpected);
    }
    if (!Advance()) RaiseEnd(frontend_error::kColumnAttributeEndExpected);
    // An options list is read only for autoincrement types, and only when "(" comes right after
    // the type.
    if (IsAutoincType(field.DataType) && IsKind(Token(), TTokenKind::tktLeftParenthesis)) {
        ParseAutoincOptions(field);
        if (!Advance()) RaiseEnd(frontend_error::kColumnAttributeEndExpected);
    }
    // ParseAttributes starts on the token after the type, its size or its options.
    ParseAttributes(field);
    field_defs_.push_back(std::move(field));
}

// Current token: the "(" of the options; leaves the closing ")".
void TZEBDDLTableManipulation::ParseAutoincOptions(TSQLFieldDef& field) {
    // Each value option is followed by one integer, which this lambda steps onto and reads through
    // IntegerToken.
    const auto number = [this]() {
        if (!Advance()) RaiseEnd(frontend_error::kAutoincOptionEndedEarly);
        return IntegerToken();
    };
    for (;;) {
        if (!Advance()) RaiseEnd(frontend_error::kAutoincOptionEndedEarly);
        const TToken& token = Token();
        if (IsKind(token, TTokenKind::tktRightParenthesis)) return;
        // Commas between options are optional separators: "INCREMENT 2 CYCLED" and "INCREMENT 2,
        // CYCLED" both parse.
        if (IsKind(token, TTokenKind::tktComma)) continue;
        if (IsKeyword(token, kwINCREMENT)) {
            field.AutoincIncrement = number();
            field.AutoincIncrementGiven = true;
        } else if (IsKeyword(token, kwINITIALVALUE) || IsKeyword(token, kwSTARTVALUE)) {
            field.AutoincInitialValue = number();
            field.AutoincInitialValueGiven = true;
        } else if (IsKeyword(token, kwMINVALUE)) {
            field.AutoincMinValue = number();
            field.AutoincMinValueGiven = true;
        } else if (IsKeyword(token, kwMAXVALUE)) {
            field.AutoincMaxValue = number();
            field.AutoincMaxValueGiven = true;
        } else if (IsKeyword(token, kwNOMINVALUE)) {
            // NOMINVALUE and NOMAXVALUE store 0 and INT64_MAX and are marked given, so ApplyTo
            // overwrites the target's values with them.
            field.AutoincMinValue = 0;
            field.AutoincMinValueGiven = true;
        } else if (IsKeyword(token, kwNOMAXVALUE)) {
            field.AutoincMaxValue = INT64_MAX;
            field.AutoincMaxValueGiven = true;
        } else if (IsKeyword(token, kwCYCLED)) {
            field.AutoincCycled = true;
            field.AutoincCycledGiven = true;
        } else if (IsKeyword(token, kwNOCYCLED)) {
            field.AutoincCycled = false;
            field.AutoincCycledGiven = true;
        } else if (const TSQLFieldType* type = field.DataType == TZEBDataType::AutoInc &&
                                                       (InKinds(token, kNameOrKeywordTokens))
                                                   ? FindSQLFieldType(token.Text)
                                                   : nullptr) {
            // Reached only when the column is plain AutoInc and the token names a known type,
            // which is mapped by AutoincTypeOf; for other autoincrement types the test yields
            // nullptr and the token is unexpected.
            const TZEBDataType autoinc = AutoincTypeOf(type->DataType);
            if (autoinc == TZEBDataType::None)
                RaiseToken(frontend_error::kAutoincTypeUnsupported,
                           "Unsupported Autoinc DataType (%s) found at line %d, column %d");
            field.DataType = autoinc;
        } else {
            RaiseToken(frontend_error::kAutoincOptionUnknown, kUnexpectedToken);
        }
    }
}

void TZEBDDLTableManipulation::AdvanceAfterAttribute() {
    // The token after an attribute may be a name or keyword (the next attribute), "," or ")";
    // anything else is refused here.
    if (!Advance()) RaiseEnd(frontend_error::kColumnAttributeEndExpected);
    if (!InKinds(Token(), kNameOrKeywordTokens | TokenKindBit(TTokenKind::tktRightParenthesis) |
                              TokenKindBit(TTokenKind::tktComma)))
        RaiseToken(frontend_error::kColumnAttributeEndExpected, kParenOrComma);
}

void TZEBDDLTableManipulation::ParseAttributes(TSQLFieldDef& field) {
    // A number that does not fit its setting is refused, not cut down.
    const auto blob_number = [this](std::int64_t highest) {
        if (!Advance()) RaiseEnd(frontend_error::kAutoincOptionEndedEarly);
        const std::int64_t value = IntegerToken();
        // Example: BLOBCOMPRESSIONMODE 300 exceeds UINT8_MAX and is refused instead of becoming 44
        // through the cast below.
        if (value > highest) RaiseToken(frontend_error::kIntegerOutOfRange, kIntegerExpected);
        return value;
    };
    for (;;) {
        const TToken& token = Token();
        // A column's attributes end at the "," or ")" that ends its element, and ParseElementList
        // then sees that token.
        if (IsKind(token, TTokenKind::tktRightParenthesis) || IsKind(token, TTokenKind::tktComma))
            return;
        // NOT must be followed by the reserved word NULL; the pair sets Required, and a bare NULL
        // clears it.
        if (IsKeyword(token, kwNOT)) {
            constexpr std::string_view kNullExpected =
                "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d";
            AdvanceAndExpect(TokenKindBit(TTokenKind::tktReservedWord),
                             frontend_error::kNullAfterNotExpected, kNullExpected);
            if (!IsKeyword(Token(), kwNULL))
                RaiseToken(frontend_error::kNotNullKeywordExpected, kNullExpected);
            field.Required = true;
            field.RequiredGiven = true;
            AdvanceAfterAttribute();
        } else if (IsKeyword(token, kwNULL)) {
            field.Required = false;
            field.RequiredGiven = true;
            AdvanceAfterAttribute();
        } else if (IsKeyword(token, kwBLOBBLOCKSIZE)) {
            field.BlobBlockSize = static_cast<std::int32_t>(blob_number(INT32_MAX));
            field.BlobBlockSizeGiven = true;
            AdvanceAfterAttribute();
        } else if (IsKeyword(token, kwBLOBCOMPRESSIONMODE)) {
            field.BlobCompressionMode = static_cast<std::uint8_t>(blob_number(UINT8_MAX));
            field.BlobCompressionModeGiven = true;
            AdvanceAfterAttribute();
        } else if (IsKeyword(token, kwBLOBCOMPRESSIONALGORITHM)) {
            if (!Advance()) RaiseEnd(frontend_error::kAutoincOptionEndedEarly);
            // The name is read through TokenValue and resolved by GetCompressionAlgorithmByName;
            // the result is stored narrowed to one byte.
            field.BlobCompressionAlgorithm =
                static_cast<std::uint8_t>(GetCompressionAlgorithmByName(TokenValue(Token())));
            field.BlobCompressionAlgorithmGiven = true;
            AdvanceAfterAttribute();
        } else if (IsKeyword(token, kwDEFAULT)) {
            // ParseDefault leaves the token after the value current itself, so no
            // AdvanceAfterAttribute follows here.
            ParseDefault(field);
        } else if (IsKeyword(token, kwMINVALUE)) {
            ParseBound(field, field.MinValue);
            field.MinValueGiven = true;
            AdvanceAfterAttribute();
        } else if (IsKeyword(token, kwMAXVALUE)) {
            ParseBound(field, field.MaxValue);
            field.MaxValueGiven = true;
            AdvanceAfterAttribute();
        } else if (IsKeyword(token, kwNOMINVALUE)) {
            field.MinValue.SetNull();
            field.MinValueGiven = true;
            AdvanceAfterAttribute();
        } else if (IsKeyword(token, kwNOMAXVALUE)) {
            field.MaxValue.SetNull();
            field.MaxValueGiven = true;
            AdvanceAfterAttribute();
        } else if (IsKeyword(token, kwPRIMARY) || IsKeyword(token, kwUNIQUE)) {
            // An inline PRIMARY KEY or UNIQUE makes a one-column index clause on this column with
            // both flags false, ascending and case-sensitive; IndexClauseName later names it, e.g.
            // C_PK$id.
            TZEBDDLIndexClause clause;
            clause.Primary = IsKeyword(token, kwPRIMARY);
            clause.Unique = !clause.Primary;
            clause.Columns.push_back({field.Name, false, false});
            index_clauses_.push_back(std::move(clause));
            if (IsKeyword(Token(), kwPRIMARY)) {
                TToken next;
                // KEY is consumed only when the lookahead shows it, so a bare PRIMARY also works.
                if (Lexer().LookAheadToken(next) && IsKeyword(next, kwKEY)) Advance();
            }
            AdvanceAfterAttribute();
        } else {
            AdvanceAfterAttribute();
        }
    }
}

// Current token: DEFAULT. Leaves the token after the value.
void TZEBDDLTableManipulation::ParseDefault(TSQLFieldDef& field) {
    // A second DEFAULT on the same column is an error that names the column.
    if (field.DefaultValueGiven)
        throw EZEBException(frontend_error::kColumnDefaultTwice, {field.Name});
    if (!Advance()) RaiseEnd(frontend_error::kColumnDefaultNotParsed);
    const TToken start = Token();
    // Marked given before the value is known, so DEFAULT NULL leaves an empty variant that ApplyTo
    // still copies.
    field.DefaultValueGiven = true;
    field.DefaultValue = TZEBVariant();
    // A default word is kept as the upper-cased word, whether it was quoted or bare: default now
    // becomes NOW.
    if (IsDefaultWord(start.Text) &&
        (IsKind(start, TTokenKind::tktQuotedString) || InKinds(start, kNameOrKeywordTokens))) {
        field.DefaultValue.SetAsString(rtl::AnsiUpperCase(start.Text));
        AdvanceAfterAttribute();
        return;
    }
    // Other quoted strings keep their text but are stored inside double quotes, which sets them
    // apart from the bare default words.
    if (IsKind(start, TTokenKind::tktQuotedString)) {
        field.DefaultValue.SetAsString(QuotedDefaultText(start.Text));
        AdvanceAfterAttribute();
        return;
    }
    const auto raise_parsing = [&start]() {
        throw EZEBException(frontend_error::kColumnDefaultNotParsed, kErrorParsingParameter,
                            {start.Text, start.Line, start.Column});
    };
    // Anything else is compiled as a value expression on the command's lexer. A failure to
    // compile, an empty expression or a failure to evaluate all become kColumnDefaultNotParsed at
    // the default's first token.
    TZEBExpression expression;
    try {
        expression.ParseValue(nullptr, Lexer());
    } catch (const std::exception&) {
        raise_parsing();
    }
    if (expression.IsEmpty()) raise_parsing();
    const TZEBVariant* value = nullptr;
    try {
        value = expression.GetValue(true);
    } catch (const std::exception&) {
        raise_parsing();
    }
    // The evaluated value is stored as settings-free literal text; a null result keeps the empty
    // variant.
    if (value != nullptr && !value->IsNull()) {
        field.DefaultValue.SetAsString(DefaultLiteralText(*value));
    }
    // The compiler left the lexer on the first token after the value.
    const std::int32_t behind = Lexer().GetTokenPosition();
    // Stepping back one position and advancing again makes the token after the value the command's
    // current token through Advance, ready for the ParseAttributes loop.
    Lexer().SetTokenPosition(behind - 1);
    if (!Advance()) RaiseEnd(frontend_error::kColumnAttributeEndExpected);
}

// Current token: MINVALUE or MAXVALUE; leaves the last token of the value.
void TZEBDDLTableManipulation::ParseBound(TSQLFieldDef& field, TZEBVariant& bound) {
    // An optional sign token comes first; "+" is dropped and "-" is kept in the text.
    if (!Advance()) RaiseEnd(frontend_error::kColumnBoundNotParsed);
    std::string sign;
    if (IsKind(Token(), TTokenKind::tktString) && (Token().Text == "-" || Token().Text == "+")) {
        sign = Token().Text == "-" ? "-" : "";
        if (!Advance()) RaiseEnd(frontend_error::kColumnBoundNotParsed);
    }
    const TToken value_token = Token();
    const std::string text = sign + TokenValue(value_token);
    const auto invalid = [&]() {
        throw EZEBException(frontend_error::kColumnBoundNotParsed, kErrorParsingParameter,
                            {text, value_token.Line, value_token.Column});
    };
    TZEBVariant value;
    // Integers are read without the sign and negated afterwards: MINVALUE -5 reads "5" and stores
    // -5.
    if (IsKind(value_token, TTokenKind::tktInt)) {
        std::int64_t number = 0;
        const auto [end, error] = std::from_chars(text.data() + (sign.empty() ? 0 : 1),
                                                  text.data() + text.size(), number);
        if (error != std::errc() || end != text.data() + text.size()) invalid();
        value.SetAsLargeInt(sign.empty() ? number : -number);
    } else if (IsKind(value_token, TTokenKind::tktFloat)) {
        long double number = 0;
        if (!rtl::TryStrToFloat(text, number, PointSettings())) invalid();
        value.SetAsExtended(number);
    } else if (!sign.empty() ||
               !InKinds(value_token, kNameTokens | TokenKindBit(TTokenKind::tktParameter))) {
        invalid();
    } else {
        value.SetAsString(text);
    }
    // The bound takes the column's own type now, so that a value the column
    // cannot hold is told where it was written.
    const TZEBStorageType storage = DataTypeToStorageType(field.DataType);
    if (storage != TZEBStorageType::None && !IsBlobStorageType(storage)) {
        try {
            value.CastTo(storage);
        } catch (const std::exception&) {
            invalid();
        }
    }
    bound = std::move(value);
}

// Rebuilds the index definitions from the parsed clauses. IndexDefs is cleared first, and each
// clause is added to both AdvIndexDefs and RestructureIndexDefs, so the two lists hold the same
// entries in clause order.
void TZEBDDLTableManipulation::AddIndexDefinitions(TZEBTable& table) const {
    table.IndexDefs().Clear();
    for (const TZEBDDLIndexClause& clause : index_clauses_) {
        std::string fields, descending, case_insensitive;
        // Example: (a DESC, b NOCASE) gives Fields "a,b", DescFields "a" and CaseInsFields "b".
        for (const TZEBIndexField& column : clause.Columns) {
            AppendListItem(fields, column.Name);
            if (column.Descending) AppendListItem(descending, column.Name);
            if (column.CaseInsensitive) AppendListItem(case_insensitive, column.Name);
        }
        // Primary, unique and plain clauses each get their own option value.
        const db::TIndexOptions options = clause.Primary  ? db::TIndexOptions{1}
                                          : clause.Unique ? db::TIndexOptions{2}
                                                          : db::TIndexOptions{0};
        for (TZEBAdvIndexDefs* list : {&table.AdvIndexDefs(), &table.RestructureIndexDefs()}) {
            TZEBAdvIndexDef& definition = list->Add();
            definition.Name = IndexClauseName(clause);
            definition.Fields = fields;
            definition.DescFields = descending;
            definition.CaseInsFields = case_insensitive;
            definition.Options = options;
        }
    }
}

// ---- TZEBDDLTarget -----------------------------------------------------------------------

TZEBDDLTarget::TZEBDDLTarget(TZEBSQLQuery& query, const TZEBSQLTableClause& clause) {
    // With a database file named in the clause, a private database is made for that file and the
    // table is bound to it by name; otherwise the table uses the query's database name.
    table_ = std::make_unique<TZEBTable>();
    if (!clause.DatabaseName.empty()) {
        database_ = std::make_unique<TZEBDatabase>();
        // A GUID name clashes only by accident; the bound keeps a broken
        // session from looping.
        for (int attempt = 0;; ++attempt) {
            try {
                // Each attempt generates a fresh name; attempts 0 through 15 make sixteen tries
                // before the last error is rethrown.
                database_->SetDatabaseName(GenerateUniqueName("ExternalDb"));
                break;
            } catch (const rtl::Exception&) {
                if (attempt >= 15) throw;
            }
        }
        database_->SetSessionName(query.SQLSessionName());
        database_->SetDatabaseFileName(clause.DatabaseName);
        if (TZEBDatabase* query_database = query.SQLDatabase())
            database_->DisableTempFiles = query_database->DisableTempFiles;
        database_->SilentMode = true;
        database_->SetPassword(clause.Password);
        table_->SetDatabaseName(database_->DatabaseName());
    } else {
        table_->SetDatabaseName(query.SQLDatabaseName());
    }
    table_->SetSessionName(query.SQLSessionName());
    table_->SetTableName(clause.TableName);
    if (clause.InMemoryFor(query)) table_->SetInMemory(true);
}

TZEBDDLTarget::~TZEBDDLTarget() {
    // The table is closed and destroyed before its private database is closed, since it is bound
    // to that database. Errors are swallowed because a destructor that throws while another
    // exception unwinds the stack would end the program.
    try {
        table_->Close();
    } catch (...) {
        // Closing a table that never opened has nothing to report.
    }
    table_.reset();
    if (database_) {
        try {
            database_->Close();
        } catch (...) {
        }
    }
    database_.reset();
}

// ---- CREATE TABLE ------------------------------------------------------------------------

void TZEBDDLCreateTable::Parse() {
    RestartStatement();
    Advance();  // TABLE
    // A statement with nothing after TABLE is kCreateTableBlank rather than an end-of-statement
    // error.
    if (!Advance()) throw EZEBException(frontend_error::kCreateTableBlank);
    if (IsKeyword(Token(), kwIF)) {
        if (!Advance()) RaiseEnd(frontend_error::kCreateIfNotExpected);
        if (!IsKeyword(Token(), kwNOT))
            RaiseTokenExpected(frontend_error::kCreateIfNotExpected, "NOT");
        if (!Advance()) RaiseEnd(frontend_error::kCreateIfNotExistsExpected);
        if (!IsKeyword(Token(), kwEXISTS))
            RaiseTokenExpected(frontend_error::kCreateIfNotExistsExpected, "EXISTS");
        if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);
        if_not_exists_ = true;
    }
    // ParseTableClause returns false when the statement ends after the table name, which for
    // CREATE TABLE means the element list is missing.
    if (!ParseTableClause(clause_)) RaiseEnd(frontend_error::kTableElementsOpenExpected);
    if (!IsKind(Token(), TTokenKind::tktLeftParenthesis))
        RaiseTokenExpected(frontend_error::kTableElementsOpenExpected, "(");
    ParseElementList();
    // Any token after the closing ")" of the element list is refused.
    if (Advance()) RaiseToken(frontend_error::kDdlEndExpected, kUnexpectedToken);
}

void TZEBDDLCreateTable::Execute(TZEBSQLQuery& query, bool /*open*/, bool /*request_live*/,
                                 bool& /*read_only*/, TZEBCursor* /*outer_cursor*/,
                                 TZEBAO* /*outer_operator*/) {
    ResetRowsAffected();
    TZEBDDLTarget target(query, clause_);
    TZEBTable& table = target.Table();
    // An existing table ends the statement silently under IF NOT EXISTS and is an error otherwise.
    if (table.Exists()) {
        if (if_not_exists_) return;
        throw EZEBException(frontend_error::kCreateTableExists, {clause_.TableName});
    }
    Wrapped(frontend_error::kCreateTableFailed, "Error creating table: '%s'", [&] {
        // Fields are added in the order written; the index clauses, both column-level and
        // table-level, become index definitions before the table is created.
        for (const TSQLFieldDef& field : field_defs_) field.ApplyTo(table.AdvFieldDefs().Add());
        AddIndexDefinitions(table);
        table.CreateTable();
    });
}

// ---- DROP TABLE --------------------------------------------------------------------------

void TZEBDDLDropTable::Parse() {
    RestartStatement();
    Advance();  // TABLE
    if (!Advance()) throw EZEBException(frontend_error::kDropTableBlank);
    // IF must be followed by EXISTS; unlike CREATE there is no NOT.
    if (IsKeyword(Token(), kwIF)) {
        if (!Advance()) RaiseEnd(frontend_error::kDropIfExistsExpected);
        if (!IsKeyword(Token(), kwEXISTS))
            RaiseTokenExpected(frontend_error::kDropIfExistsExpected, "EXISTS");
        if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);
        if_exists_ = true;
    }
    // Here ParseTableClause must end the statement; a true result means a token follows the table
    // name.
    if (ParseTableClause(clause_)) RaiseToken(frontend_error::kDdlEndExpected, kUnexpectedToken);
}

void TZEBDDLDropTable::Execute(TZEBSQLQuery& query, bool /*open*/, bool /*request_live*/,
                               bool& /*read_only*/, TZEBCursor* /*outer_cursor*/,
                               TZEBAO* /*outer_operator*/) {
    ResetRowsAffected();
    TZEBDDLTarget target(query, clause_);
    TZEBTable& table = target.Table();
    // A missing table is no error, with or without IF EXISTS: scripts drop
    // before they create.
    Wrapped(frontend_error::kDropTableFailed, "Error dropping table: '%s'", [&] {
        if (table.Exists()) table.DeleteTable();
    });
}

// ---- TRUNCATE TABLE ----------------------------------------------------------------------

void TZEBDDLTruncateTable::Parse() {
    RestartStatement();
    if (!Advance()) throw EZEBException(frontend_error::kTruncateTableBlank);
    // The TABLE word is optional, so TRUNCATE t and TRUNCATE TABLE t are the same.
    if (IsKeyword(Token(), kwTABLE)) {
        if (!Advance()) throw EZEBException(frontend_error::kTruncateTableBlank);
    }
    if (ParseTableClause(clause_)) RaiseToken(frontend_error::kDdlEndExpected, kUnexpectedToken);
}

void TZEBDDLTruncateTable::Execute(TZEBSQLQuery& query, bool /*open*/, bool /*request_live*/,
                                   bool& /*read_only*/, TZEBCursor* /*outer_cursor*/,
                                   TZEBAO* /*outer_operator*/) {
    ResetRowsAffected();
    TZEBDDLTarget target(query, clause_);
    // No existence check comes first; any std::exception from EmptyTable arrives wrapped as
    // kTruncateTableFailed.
    Wrapped(frontend_error::kTruncateTableFailed, "Error truncating table: '%s'",
            [&] { target.Table().EmptyTable(); });
}

// ---- ALTER TABLE -------------------------------------------------------------------------

void TZEBDDLAlterTable::Parse() {
    RestartStatement();
    Advance();  // TABLE
    if (!Advance()) throw EZEBException(frontend_error::kAlterTableBlank);
    // The table clause must be followed by an action word; a statement ending after the name
    // raises kAlterTableEndedEarly.
    if (!ParseTableClause(clause_)) RaiseEnd(frontend_error::kAlterTableEndedEarly);
    const TToken& token = Token();
    if (token.Kind != TTokenKind::tktReservedWord)
        RaiseToken(frontend_error::kAlterActionExpected, kActionExpected);
    // ADD and MODIFY share the element-list syntax of CREATE TABLE; ApplyAction tells them apart
    // by action_.
    if (IsKeyword(token, kwADD) || IsKeyword(token, kwMODIFY)) {
        action_ = IsKeyword(token, kwADD) ? TZEBAlterAction::Add : TZEBAlterAction::Modify;
        if (!Advance()) RaiseEnd(frontend_error::kTableElementsOpenExpected);
        if (!IsKind(Token(), TTokenKind::tktLeftParenthesis))
            RaiseTokenExpected(frontend_error::kTableElementsOpenExpected, "(");
        ParseElementList();
    } else if (IsKeyword(token, kwDROP)) {
        action_ = TZEBAlterAction::Drop;
        if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);
        // DROP takes column names with or without a "(" before them.
        if (IsKind(Token(), TTokenKind::tktLeftParenthesis) && !Advance())
            RaiseEnd(frontend_error::kStatementEndedEarly);
        ParseFieldNameList(drop_columns_);
    } else if (IsKeyword(token, kwRENAME)) {
        if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);
        // RENAME TO names a new table; any other token starts a column rename with COLUMN
        // optional, so RENAME COLUMN a TO b and RENAME a TO b are the same.
        if (IsKeyword(Token(), kwTO)) {
            action_ = TZEBAlterAction::RenameTo;
            AdvanceAndExpect(kTableNameTokens, frontend_error::kTableNameTokenExpected,
                             kTableNameExpected);
            new_table_ = TokenValue(Token());
            return;
        }
        action_ = TZEBAlterAction::RenameColumn;
        if (IsKeyword(Token(), kwCOLUMN)) {
            if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);
        }
        if (!InKinds(Token(), kNameOrKeywordTokens))
            RaiseToken(frontend_error::kColumnNameExpected, kFieldNameExpected);
        old_column_ = TokenValue(Token());
        if (!Advance()) RaiseEnd(frontend_error::kAlterRenameToExpected);
        if (!IsKeyword(Token(), kwTO))
            RaiseTokenExpected(frontend_error::kAlterRenameToExpected, "TO");
        AdvanceAndExpect(kNameOrKeywordTokens, frontend_error::kColumnNameExpected,
                         kFieldNameExpected);
        new_column_ = TokenValue(Token());
    } else {
        RaiseToken(frontend_error::kAlterTableEndedEarly, kActionExpected);
    }
}

void TZEBDDLAlterTable::ApplyAction(TZEBTable& table) {
    // Renames go straight to the table and need no restructure.
    switch (action_) {
        case TZEBAlterAction::RenameColumn:
            table.RenameField(old_column_, new_column_);
            return;
        case TZEBAlterAction::RenameTo:
            table.RenameTable(new_table_);
            return;
        default:
            break;
    }
    // The definitions as the table has them, for the restructure to edit.
    table.FieldDefs().Update();
    table.IndexDefs().SetUpdated(false);
    table.IndexDefs().Update();
    // All changes are made on RestructureFieldDefs, and RestructureTable applies them at the end.
    TZEBAdvFieldDefs& fields = table.RestructureFieldDefs();
    switch (action_) {
        case TZEBAlterAction::Add:
            for (const TSQLFieldDef& field : field_defs_) {
                // An existing column is skipped under IF NOT EXISTS and is an error otherwise; the
                // check runs per column, so columns earlier in the list are already added when the
                // error comes.
                if (fields.Find(field.Name) != nullptr) {
                    if (field.IfNotExists) continue;
                    throw EZEBException(frontend_error::kAlterTableFieldExists, {field.Name});
                }
                field.ApplyTo(fields.Add());
            }
            break;
        case TZEBAlterAction::Drop:
            for (const std::string& name : drop_columns_) fields.Delete(name);
            break;
        case TZEBAlterAction::Modify:
            for (const TSQLFieldDef& field : field_defs_) {
                TZEBAdvFieldDef* existing = fields.Find(field.Name);
                // MODIFY needs the column to exist; ApplyTo then overwrites only the settings the
                // statement wrote.
                if (existing == nullptr)
                    throw EZEBException(frontend_error::kAlterTableFieldNotFound, {field.Name});
                field.ApplyTo(*existing);
            }
            break;
        default:
            break;
    }
    // The index clauses join the indexes the table has.
    AddIndexDefinitions(table);
    std::string log;
    // A false result raises kAlterTableRestructureFailed carrying the log text that
    // RestructureTable filled.
    if (!table.RestructureTable(log))
        throw EZEBException(frontend_error::kAlterTableRestructureFailed, {log});
}

void TZEBDDLAlterTable::Execute(TZEBSQLQuery& query, bool /*open*/, bool /*request_live*/,
                                bool& /*read_only*/, TZEBCursor* /*outer_cursor*/,
                                TZEBAO* /*outer_operator*/) {
    ResetRowsAffected();
    TZEBDDLTarget target(query, clause_);
    Wrapped(frontend_error::kAlterTableFailed, "Error altering table: '%s'", [&] {
        TZEBTable& table = target.Table();
        // Opening once shows that the table is there and reachable before
        // anything is changed.
        table.Open();
        table.Close();
        ApplyAction(table);
    });
}

// ---- RENAME TABLE ------------------------------------------------------------------------

void TZEBDDLRenameTable::Parse() {
    RestartStatement();
    // Fills action_ and new_table_, the same members ALTER TABLE ... RENAME TO fills.
    action_ = TZEBAlterAction::RenameTo;
    if (!Advance()) throw EZEBException(frontend_error::kRenameTableBlank);
    if (IsKeyword(Token(), kwTABLE)) {
        if (!Advance()) throw EZEBException(frontend_error::kRenameTableBlank);
    }
    if (!ParseTableClause(clause_)) RaiseEnd(frontend_error::kRenameTableToExpected);
    if (!IsKeyword(Token(), kwTO)) RaiseTokenExpected(frontend_error::kRenameTableToExpected, "TO");
    // The new name must be a table-name token right after TO.
    AdvanceAndExpect(kTableNameTokens, frontend_error::kTableNameTokenExpected, kTableNameExpected);
    new_table_ = TokenValue(Token());
}

}  // namespace zeb
