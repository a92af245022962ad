/*
 * Renders a compiled expression tree as one line of S-expression text for comparing in tests.
 * DumpExprTree prints constants and fields as bare leaves and every other node as a parenthesised
 * head followed by its operands, recursing into each. Head chooses the operator name by node kind
 * and appends that kind's flags in a fixed order. ConstText prints a value under fixed formats, so
 * the output does not depend on locale settings.
 */
#include "tests/support/engine/expression_dump.h"

#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"

namespace testing_support {

namespace {

using zeb::TZEBExprNodeKind;
using Op = zeb::TZEBExprOperator;
using S = zeb::TZEBStorageType;

// The type name comes from the value's storage type and prefixes every result, so a NULL prints as
// NULL: plus the type name and never reaches the switch.
std::string ConstText(const zeb::TZEBVariant& value) {
    const std::string type(zeb::GetDataTypeName(zeb::StorageTypeToDataType(value.StorageType())));
    if (value.IsNull()) return "NULL:" + type;
    // English settings are used with the decimal separator forced to a dot, so 2.5 prints as 2.5
    // on any machine.
    rtl::FormatSettings dot = rtl::FormatSettings::English();
    dot.DecimalSeparator = '.';
    std::string text;
    switch (value.StorageType()) {
        case S::Char:
        case S::String:
            // The text goes between single quotes without escaping, so an embedded quote appears
            // as it is.
            text = "'" + value.GetAsString() + "'";
            break;
        case S::WideChar:
        case S::WideString:
            text = "'" + value.GetAsString() + "'";
            break;
        case S::Single:
        case S::Float:
        case S::Extended:
        case S::Currency:
            // Every floating type and Currency is widened to extended precision before formatting.
            text = rtl::FloatToStr(value.GetAsExtended(), dot);
            break;
        case S::Date:
            // Dates, times and date-times use fixed ISO-like patterns, not the settings' own
            // formats.
            text = rtl::FormatDateTime("yyyy-mm-dd", value.GetAsDate());
            break;
        case S::Time:
            text = rtl::FormatDateTime("hh:nn:ss", value.GetAsTime());
            break;
        case S::DateTime:
            text = rtl::FormatDateTime("yyyy-mm-dd hh:nn:ss", value.GetAsDateTime());
            break;
        case S::Logical:
            text = value.GetAsBoolean() ? "True" : "False";
            break;
        case S::Cardinal:
            text = rtl::UIntToStr(value.GetAsCardinal());
            break;
        default:
            // Any other numeric storage type prints through a 64-bit integer. A non-numeric type
            // prints as ? instead of being dropped.
            if (value.IsNumericType()) {
                text = rtl::IntToStr(value.GetAsLargeInt());
            } else {
                text = "?";
            }
    }
    return type + ":" + text;
}

// Multi-word operators are joined with hyphens so that each head stays one token in the dump. An
// unlisted code prints as code followed by its number.
std::string BooleanName(Op code) {
    switch (code) {
        case Op::Not:
            return "NOT";
        case Op::And:
            return "AND";
        case Op::Or:
            return "OR";
        case Op::In:
            return "IN";
        case Op::NotIn:
            return "NOT-IN";
        case Op::Exists:
            return "EXISTS";
        case Op::Between:
            return "BETWEEN";
        case Op::NotBetween:
            return "NOT-BETWEEN";
        case Op::Like:
            return "LIKE";
        case Op::NotLike:
            return "NOT-LIKE";
        case Op::IsNull:
            return "IS-NULL";
        case Op::IsNotNull:
            return "IS-NOT-NULL";
        default:
            return "code" + std::to_string(zeb::OperatorCode(code));
    }
}

// Flags are appended after the operator name in a fixed order. For example, a comparison that is
// not strict about NULL and is case-insensitive prints as its display name followed by :lowest:ci.
std::string Head(const zeb::TZEBExprNode& node) {
    switch (node.Kind()) {
        case TZEBExprNodeKind::Comparison: {
            const auto& c = static_cast<const zeb::TZEBExprNodeComparison&>(node);
            std::string head(zeb::OperatorDisplayName(node.Code));
            if (!c.StrictNullCompare) head += ":lowest";
            if (c.CaseInsensitive) head += ":ci";
            if (c.PartialCompare) head += ":partial";
            // Quantifier 1 adds :all and 2 adds :any. Any other value adds nothing.
            if (c.Quantifier == 1) head += ":all";
            if (c.Quantifier == 2) head += ":any";
            return head;
        }
        case TZEBExprNodeKind::Boolean: {
            const auto& b = static_cast<const zeb::TZEBExprNodeBoolean&>(node);
            std::string head = BooleanName(node.Code);
            // Only LIKE and NOT LIKE show the case and escape flags. Other boolean operators
            // ignore those fields.
            if (node.Code == Op::Like || node.Code == Op::NotLike) {
                if (b.CaseInsensitive) head += ":ci";
                if (!b.EscapeChar.empty()) head += ":escape=" + b.EscapeChar;
            }
            return head;
        }
        case TZEBExprNodeKind::Arithmetic:
        case TZEBExprNodeKind::StringFunction:
            // This relies on the enum order: only codes from Sum through Concat get a display
            // name, and any other code prints numerically.
            if (node.Code >= Op::Sum && node.Code <= Op::Concat)
                return std::string(zeb::OperatorDisplayName(node.Code));
            return "code" + std::to_string(zeb::OperatorCode(node.Code));
        case TZEBExprNodeKind::Cast:
            return "CAST:" + std::string(zeb::GetDataTypeName(
                                 static_cast<const zeb::TZEBExprNodeCast&>(node).TargetType));
        case TZEBExprNodeKind::Aggregated: {
            std::string head(zeb::OperatorDisplayName(node.Code));
            if (static_cast<const zeb::TZEBExprNodeAggregated&>(node).Distinct) head += ":distinct";
            return head;
        }
        case TZEBExprNodeKind::Subquery:
            return "SUBQUERY";
        default:
            // An unexpected node kind still prints, as its kind number and its operator code.
            return "kind" + std::to_string(static_cast<int>(node.Kind())) + ":code" +
                   std::to_string(zeb::OperatorCode(node.Code));
    }
}

}  // namespace

// For example, an AND node over fields A and B dumps as (AND [A] [B]).
std::string DumpExprTree(const zeb::TZEBExprNode& node) {
    if (node.Kind() == TZEBExprNodeKind::Const) return ConstText(node.Value);
    if (node.Kind() == TZEBExprNodeKind::Field) {
        const auto& field = static_cast<const zeb::TZEBExprNodeField&>(node);
        // The table prefix and its dot appear only when a table name is set.
        return "[" + (field.TableName.empty() ? "" : field.TableName + ".") + field.FieldName + "]";
    }
    std::string text = "(" + Head(node);
    // Operands are printed in their stored order, each preceded by one space. A node without
    // operands prints as (HEAD).
    for (const auto& operand : node.Operands) text += " " + DumpExprTree(*operand);
    return text + ")";
}

// An expression with no root yields an empty string.
std::string DumpExpression(const zeb::TZEBExpression& expression) {
    return expression.Root ? DumpExprTree(*expression.Root) : std::string();
}

}  // namespace testing_support
