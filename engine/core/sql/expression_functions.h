#pragma once
// The built-in scalar functions of the expression language: string, numeric
// and date functions, CASE and COALESCE, ROWNUM, LASTAUTOINC and MIMETOBIN.
// The compiler hands their grammar positions to ParseFunctionForm
// (expression_compiler.h), which builds the nodes declared here.
//
// The values are computed by the Evaluate* functions from the values of the
// arguments; the function nodes evaluate their operands and hand the values
// to them. Each writes the function's result into `result` (the node's own
// value).
//
// Conventions shared by all of them:
// - An argument read as a number, date or Boolean that is NULL raises the
//   variant's kValueIsNull "Value is Null"; the NULL column of each function says
//   where NULL is passed through instead.
// - Floating-point results are checked: a domain error raises
//   EZEBException kFloatFunctionInvalid "Invalid floating point operation", a pole (LOG(0),
//   POWER(0, -1)) kFloatFunctionDivisionByZero "Floating point division by zero", and a result
//   beyond the double or 64-bit integer range kFloatFunctionOverflow "Floating point
//   overflow". No NaN or infinity is ever returned.
// - MEMO arguments are read as 8-bit text, WIDEMEMO arguments as wide text.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/data_types.h"
#include "engine/core/environment.h"
#include "engine/core/sql/date_formatter.h"
#include "engine/core/sql/decimal_round.h"
#include "engine/core/sql/expression.h"
#include "engine/core/zeb_variant.h"

namespace zeb {

// ---- String functions ----------------------------------------------------------

// UPPER and LOWER. NULL stays NULL. Wide texts map through
// WideUpperCaseEngine / WideLowerCaseEngine, 8-bit texts through the
// engine's own case mapping; a value that is no text is first converted to
// STRING (WIDEMEMO to WIDESTRING).
void EvaluateCaseMapping(const TZEBVariant& argument, bool upper, TZEBVariant& result);

// TRIM (both sides), LTRIM (leading) and RTRIM (trailing): removes blanks and
// control characters (every character up to and including the space). NULL
// stays NULL; a text trimmed to nothing is NULL, as every empty text is.
void EvaluateTrim(const TZEBVariant& argument, bool leading, bool trailing, TZEBVariant& result);

// LENGTH: characters of the text (wide characters for wide texts) as an
// INTEGER; 0 for NULL.
void EvaluateLength(const TZEBVariant& argument, TZEBVariant& result);

// POS / POSITION: the 1-based position of needle in text, 0 when it does not
// occur, when needle is empty or when either is NULL. Wide search when text
// is wide (needle widened); a wide needle in 8-bit text is narrowed.
void EvaluatePosition(const TZEBVariant& needle, const TZEBVariant& text, TZEBVariant& result);

// SUBSTRING(text, start [, length]): at most length characters from the
// 1-based start. A start below 1 counts as 1 without shortening the length;
// a start beyond the end or a negative length gives the empty text (NULL).
// NULL text stays NULL; a NULL start or length raises 30016.
void EvaluateSubstring(const TZEBVariant& text, const TZEBVariant& start, const TZEBVariant* length,
                       TZEBVariant& result);

// ---- Numeric functions -----------------------------------------------------------

// The one-argument functions by operator code: ABS 50, ACOS 51, ASIN 52,
// ATAN 53, CEIL 54, COS 55, EXP 56, FLOOR 57, LOG 58, RAND 60, SIGN 62,
// SIN 63, SQR 64, SQRT 65.
// - ABS and SQR keep the argument's type and pass NULL through; ABS of the
//   most negative value of a signed integer type raises kAbsIntegerOverflow "Integer overflow"
//   "Integer overflow" instead of coming back negative.
// - ACOS to SQRT (but CEIL and FLOOR): FLOAT.
// - CEIL and FLOOR: LARGEINT, so that values beyond 32 bits come back whole.
// - RAND(n): INTEGER r with 0 <= r < n drawn from `random`; 0 for n <= 0.
//   SIGN: INTEGER -1, 0 or 1.
// Any other code raises kNumericFunctionUnknown "Unknown operator: '%s'".
void EvaluateNumericFunction(TZEBExprOperator code, const TZEBVariant& argument,
                             TZEBVariant& result, rtl::Random& random);

// POWER(x, y): FLOAT.
void EvaluatePower(const TZEBVariant& base, const TZEBVariant& exponent, TZEBVariant& result);

// ROUND(x): DecimalRound to 0 digits, half to even, as a LARGEINT. ROUND(x,
// n [, mode]): DecimalRound to n digits (half to even without a mode) as a
// FLOAT.
void EvaluateRound(const TZEBVariant& value, const TZEBVariant* digits, TZEBRoundingMode mode,
                   TZEBVariant& result);

// ---- Date and time functions -----------------------------------------------------

enum class TZEBExtractPart : std::uint8_t { Year = 0, Month, Day, Hour, Minute, Second };

// NOW / SYSDATE / CURRENT_TIMESTAMP (40) as DATETIME with milliseconds,
// CURRENT_DATE (41) as DATE, CURRENT_TIME (42) as TIME, read from the clock
// at every call.
void EvaluateCurrentDateTime(TZEBExprOperator code, rtl::Clock& clock, TZEBVariant& result);

// EXTRACT: YEAR, MONTH and DAY of the value read as a date, HOUR, MINUTE and
// SECOND of the value read as a time, as a WORD; NULL stays NULL.
void EvaluateExtract(TZEBExtractPart part, const TZEBVariant& argument, TZEBVariant& result);

// TODATE: the text read by the formatter. A format of date words only gives
// a DATE, of time words only a TIME. Any other format gives a DATE when the
// time of day is 0, a TIME when the day is day 0, else a DATETIME. NULL
// gives a NULL of the format's result type.
void EvaluateToDate(const TDateFormater& formatter, const TZEBVariant& argument,
                    TZEBVariant& result);

// TOSTRING: the value read as a date-time, written by the formatter, as a
// STRING; NULL stays NULL.
void EvaluateToString(const TDateFormater& formatter, const TZEBVariant& argument,
                      TZEBVariant& result);

// ---- MIMETOBIN ---------------------------------------------------------------------

// The Base64 text decoded into bytes, held as a STRING whose size counts the
// bytes plus a terminating zero (the bytes may contain zeros).
void EvaluateMimeToBin(const TZEBVariant& argument, TZEBVariant& result);

// ---- LASTAUTOINC ---------------------------------------------------------------------

// The table LASTAUTOINC reads: opened read-only when the expression is
// compiled and kept open until the node is freed.
class TZEBAutoincTable {
  public:
    virtual ~TZEBAutoincTable() = default;
    // The data type of the named field among the table's engine-level field
    // definitions (case-insensitive); None when there is no such field.
    virtual TZEBDataType FindFieldDataType(std::string_view field_name) = 0;
    // The last autoincrement value the table handed out for the field.
    virtual std::int64_t GetLastAutoincValue(std::string_view field_name) = 0;
};

// Opens a table of a database for LASTAUTOINC; the front end installs it
// once tables exist. in_memory selects the process's in-memory database.
class TZEBAutoincTableOpener {
  public:
    virtual ~TZEBAutoincTableOpener() = default;
    virtual std::unique_ptr<TZEBAutoincTable> Open(std::string_view database_name,
                                                   std::string_view table_name, bool in_memory) = 0;
};

// Installs the opener (nullptr removes it). Not owned; it must outlive every
// compile. Without one LASTAUTOINC raises kNotImplemented "Not implemented yet".
void SetAutoincTableOpener(TZEBAutoincTableOpener* opener) noexcept;
TZEBAutoincTableOpener* GetAutoincTableOpener() noexcept;

// Opens the table and looks the field up: raises core_error::kAutoincFieldNotFound "Field '%s' not
// found" for a missing field; field_type receives its data type.
std::unique_ptr<TZEBAutoincTable> OpenAutoincTable(std::string_view database_name,
                                                   std::string_view table_name, bool in_memory,
                                                   std::string_view field_name,
                                                   TZEBDataType& field_type);

// ---- Function nodes -----------------------------------------------------------------

// UPPER, LOWER, TRIM, LTRIM, RTRIM (26-30), LENGTH (31), POS (32) and
// SUBSTRING (33); the concatenation (25) is the base class's own.
// Operands: the text; POS the needle, then the text; SUBSTRING the text, the
// start and the optional length.
class TZEBExprNodeStringCall final : public TZEBExprNodeStringFunction {
  public:
    explicit TZEBExprNodeStringCall(TZEBExprOperator code) : TZEBExprNodeStringFunction(code) {}

    TZEBVariant& GetValue() override;
    // LENGTH and POS: INTEGER. The others: the argument's type when it is a
    // text (CHAR, STRING, WIDECHAR, WIDESTRING, GUID), STRING for MEMO,
    // WIDESTRING for WIDEMEMO, and STRING for any other type, since the value
    // is its text.
    TZEBDataType GetDataType() override;
    // The argument's size; an argument that is no text is first wrapped in a
    // CAST to STRING, which knows the width of its text. SUBSTRING of an
    // argument without size: the length argument, or 4096 without one.
    std::int32_t GetDataSize() override;
};

// ABS to SQRT (50-65). ROUND's rounding mode is fixed when it is compiled.
class TZEBExprNodeNumericCall final : public TZEBExprNodeArithmetic {
  public:
    explicit TZEBExprNodeNumericCall(TZEBExprOperator code) : TZEBExprNodeArithmetic(code) {}

    TZEBVariant& GetValue() override;
    // ABS, SQR: the argument's type; CEIL, FLOOR and ROUND with one argument:
    // LARGEINT; RAND, SIGN: INTEGER; the others FLOAT.
    TZEBDataType GetDataType() override;

    TZEBRoundingMode RoundingMode = TZEBRoundingMode::HalfEven;
    // RAND's random source (nullptr: the default environment's).
    const TZEBEnvironment* Environment = nullptr;
};

// NOW / SYSDATE / CURRENT_TIMESTAMP (40), CURRENT_DATE (41), CURRENT_TIME
// (42), TODATE (43), TOSTRING (44) and EXTRACT (45).
class TZEBExprNodeDateFunction final : public TZEBExprNode {
  public:
    explicit TZEBExprNodeDateFunction(TZEBExprOperator code) : TZEBExprNode(code) {}

    TZEBExprNodeKind Kind() const noexcept override { return TZEBExprNodeKind::DateFunction; }
    TZEBVariant& GetValue() override;
    TZEBDataType GetDataType() override;
    // TOSTRING: the longest text of its format; 0 for the others.
    std::int32_t GetDataSize() override;

    // TODATE and TOSTRING: the format, compiled once.
    std::unique_ptr<TDateFormater> Formatter;
    // EXTRACT.
    TZEBExtractPart Part = TZEBExtractPart::Year;
    // The clock of NOW, CURRENT_DATE and CURRENT_TIME (nullptr: the default
    // environment's).
    const TZEBEnvironment* Environment = nullptr;
};

// CASE (both forms) and COALESCE. The parts are operands of the node; the
// index fields say which operand plays which part (-1: none).
class TZEBExprNodeCase final : public TZEBExprNode {
  public:
    TZEBExprNodeCase() : TZEBExprNode(TZEBExprOperator::None) {}

    TZEBExprNodeKind Kind() const noexcept override { return TZEBExprNodeKind::Case; }
    // COALESCE: the first argument that is not NULL. Simple CASE: the THEN of
    // the first WHEN equal to the input (case-insensitive, NULL equal to
    // NULL). Searched CASE: the THEN of the first true condition; a NULL
    // condition is not true. Otherwise ELSE, or NULL. The result borrows the
    // chosen operand's value.
    TZEBVariant& GetValue() override;
    // The common type of the results (COALESCE arguments; THEN values and
    // ELSE), folded left to right.
    TZEBDataType GetDataType() override;
    // Results of another type are first wrapped in a CAST to the result
    // type; then the largest size of the results.
    std::int32_t GetDataSize() override;

    bool IsCoalesce = false;
    std::int32_t InputIndex = -1;           // simple CASE
    std::vector<std::int32_t> WhenIndexes;  // values (simple) or conditions (searched)
    std::vector<std::int32_t> ThenIndexes;  // parallel to WhenIndexes
    std::int32_t ElseIndex = -1;
    std::vector<std::int32_t> CoalesceIndexes;

  private:
    // Every operand that is a result, in order.
    std::vector<std::int32_t> ResultIndexes() const;
};

// MIMETOBIN (48): its one operand is the Base64 literal.
class TZEBExprNodeBlob final : public TZEBExprNode {
  public:
    TZEBExprNodeBlob() : TZEBExprNode(TZEBExprOperator::MimeToBin) {}

    TZEBExprNodeKind Kind() const noexcept override { return TZEBExprNodeKind::Blob; }
    TZEBVariant& GetValue() override;
    TZEBDataType GetDataType() override { return TZEBDataType::String; }
    std::int32_t GetDataSize() override { return 0; }
};

// LASTAUTOINC (47) and ROWNUM (49).
class TZEBExprNodeSystem final : public TZEBExprNode {
  public:
    explicit TZEBExprNodeSystem(TZEBExprOperator code) : TZEBExprNode(code) {}

    TZEBExprNodeKind Kind() const noexcept override { return TZEBExprNodeKind::System; }
    // LASTAUTOINC: the table's last autoincrement value (LARGEINT). ROWNUM:
    // the count of evaluations so far, from 1 (INTEGER).
    TZEBVariant& GetValue() override;
    TZEBDataType GetDataType() override;

    std::string TableName;
    std::string FieldName;
    bool InMemory = false;
    // LASTAUTOINC: open from compilation until the node is freed.
    std::unique_ptr<TZEBAutoincTable> Table;
    TZEBDataType FieldType = TZEBDataType::None;
    std::int32_t RowCounter = 0;
};

}  // namespace zeb
