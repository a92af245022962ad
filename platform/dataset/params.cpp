/*
 * Query parameters and the list that owns them. A TParam holds a name, field type, parameter type,
 * value and bound flag. Its typed setters store the matching variant kind and mark the parameter
 * bound, while SetValue infers a type from the variant only when none is set. TParams owns its
 * parameters through unique_ptr, finds them by case-insensitive name, and copies either whole
 * lists or just values matched by name. ParseSQL scans SQL text and rewrites each :name outside
 * quoted literals to '?'. When asked, it clears the list first and calls Add once per occurrence,
 * in order.
 */
#include "platform/dataset/params.h"

#include "platform/dataset/database_error.h"
#include "platform/dataset/dataset_messages.h"
#include "platform/dataset/field.h"
#include "platform/rtl/text_case.h"

namespace db {

namespace {

TFieldType TypeOfVariant(rtl::TVarType type) {
    // The mask removes flag bits, so only the base kind decides the field type.
    switch (type & rtl::varTypeMask) {
        case rtl::varSmallint:
        case rtl::varShortInt:
        case rtl::varByte:
            return TFieldType::ftSmallint;
        case rtl::varWord:
            return TFieldType::ftWord;
        case rtl::varInteger:
            return TFieldType::ftInteger;
        case rtl::varLongWord:
        case rtl::varInt64:
        case rtl::varUInt64:
            return TFieldType::ftLargeint;
        case rtl::varSingle:
        case rtl::varDouble:
            return TFieldType::ftFloat;
        case rtl::varCurrency:
            return TFieldType::ftCurrency;
        case rtl::varDate:
            return TFieldType::ftDateTime;
        case rtl::varBoolean:
            return TFieldType::ftBoolean;
        case rtl::varString:
            return TFieldType::ftString;
        case rtl::varOleStr:
            return TFieldType::ftWideString;
        default:
            // Kinds not listed leave the parameter's type at ftUnknown.
            return TFieldType::ftUnknown;
    }
}

bool IsQuote(char c) {
    return c == '\'' || c == '"' || c == '`';
}

// Characters that end a parameter name.
bool EndsName(char c) {
    switch (c) {
        case ' ':
        case '\t':
        case '\r':
        case '\n':
        case ',':
        case ';':
        case '(':
        case ')':
        case '=':
        case '<':
        case '>':
        case '+':
        case '-':
        case '*':
        case '/':
        case '|':
        case '!':
        case '\'':
        case '"':
        case '`':
        case ':':
        case '[':
        case ']':
        case '%':
        case '^':
        case '&':
        case '~':
        case '?':
        case '{':
        case '}':
            return true;
        default:
            return false;
    }
}

}  // namespace

void TParam::SetDataType(TFieldType type) {
    // Setting the same type again keeps the current value.
    if (data_type_ == type) return;
    data_type_ = type;
    // A value of the old type would not fit the new one.
    if (!value_.IsNullOrEmpty()) {
        // Any non-null value is discarded, even one the new type could hold.
        value_ = rtl::Variant::Null();
    }
}

void TParam::Set(TFieldType type, rtl::Variant value) {
    data_type_ = type;
    value_ = std::move(value);
    bound_ = true;
}

void TParam::SetValue(const rtl::Variant& value) {
    // A parameter that already has a type keeps it; an ftString parameter given an integer variant
    // stays ftString.
    if (data_type_ == TFieldType::ftUnknown) data_type_ = TypeOfVariant(value.VarType());
    value_ = value;
    // An Empty variant leaves the parameter unbound, while a Null value counts as bound.
    bound_ = !value.IsEmpty();
}

void TParam::Clear() {
    // Only the value is reset; the type and the bound flag stay as they were.
    value_ = rtl::Variant::Null();
}

void TParam::SetAsString(std::string_view value) {
    Set(TFieldType::ftString, rtl::Variant(std::string(value)));
}
void TParam::SetAsInteger(std::int32_t value) {
    Set(TFieldType::ftInteger, rtl::Variant(value));
}
void TParam::SetAsSmallInt(std::int16_t value) {
    Set(TFieldType::ftSmallint, rtl::Variant::FromSmallint(value));
}
void TParam::SetAsWord(std::uint16_t value) {
    Set(TFieldType::ftWord, rtl::Variant::FromWord(value));
}
void TParam::SetAsLargeInt(std::int64_t value) {
    Set(TFieldType::ftLargeint, rtl::Variant::FromInt64(value));
}
void TParam::SetAsFloat(double value) {
    Set(TFieldType::ftFloat, rtl::Variant(value));
}
void TParam::SetAsCurrency(rtl::Currency value) {
    Set(TFieldType::ftCurrency, rtl::Variant(value));
}
void TParam::SetAsBoolean(bool value) {
    Set(TFieldType::ftBoolean, rtl::Variant(value));
}
void TParam::SetAsDateTime(rtl::TDateTime value) {
    Set(TFieldType::ftDateTime, rtl::Variant::FromDate(value));
}
void TParam::SetAsDate(rtl::TDateTime value) {
    Set(TFieldType::ftDate, rtl::Variant::FromDate(value));
}
void TParam::SetAsTime(rtl::TDateTime value) {
    Set(TFieldType::ftTime, rtl::Variant::FromDate(value));
}
void TParam::SetAsBlob(std::string_view bytes) {
    Set(TFieldType::ftBlob, rtl::Variant(std::string(bytes)));
}
void TParam::SetAsMemo(std::string_view text) {
    Set(TFieldType::ftMemo, rtl::Variant(std::string(text)));
}

void TParam::AssignField(const TField& field) {
    name_ = field.FieldName();
    AssignFieldValue(field, field.AsVariant());
}

void TParam::AssignFieldValue(const TField& field, const rtl::Variant& value) {
    TFieldType type = field.DataType();
    // AutoInc fields are passed as plain ftInteger parameters.
    if (type == TFieldType::ftAutoInc) type = TFieldType::ftInteger;
    data_type_ = type;
    // Empty becomes Null, so a parameter bound from a field never holds Empty.
    value_ = value.IsEmpty() ? rtl::Variant::Null() : value;
    bound_ = true;
}

void TParam::Assign(const TParam& source) {
    if (&source == this) return;
    name_ = source.name_;
    data_type_ = source.data_type_;
    param_type_ = source.param_type_;
    value_ = source.value_;
    bound_ = source.bound_;
}

TParam& TParams::operator[](int index) const {
    // An out-of-range index raises the same field-index message the field lists use.
    if (index < 0 || index >= Count()) DatabaseError(msg::kFieldIndexError);
    return *items_[index];
}

TParam& TParams::CreateParam(TFieldType type, std::string name, TParamType param_type) {
    items_.push_back(std::make_unique<TParam>(std::move(name), type, param_type));
    return *items_.back();
}

TParam* TParams::FindParam(std::string_view name) const {
    for (const auto& param : items_) {
        // The first case-insensitive match wins, so a later parameter with the same name is never
        // found here.
        if (rtl::SameText(param->Name(), name)) return param.get();
    }
    return nullptr;
}

TParam& TParams::ParamByName(std::string_view name) const {
    TParam* param = FindParam(name);
    if (param == nullptr) DatabaseErrorFmt(msg::kParameterNotFound, {name});
    return *param;
}

void TParams::Delete(int index) {
    if (index < 0 || index >= Count()) DatabaseError(msg::kFieldIndexError);
    items_.erase(items_.begin() + index);
}

void TParams::Assign(const TParams& source) {
    if (&source == this) return;
    // The self-assignment guard above matters: clearing first would destroy the source's items.
    items_.clear();
    for (const auto& param : source.items_) {
        auto copy = std::make_unique<TParam>();
        copy->Assign(*param);
        items_.push_back(std::move(copy));
    }
}

// For each source parameter, every own parameter with that name gets its type, value and bound
// flag; own parameters without a match stay unchanged. SetDataType runs first, so SetValue does
// not infer a type, and SetBound runs last, replacing the flag that SetValue derived.
void TParams::AssignValues(const TParams& source) {
    for (const auto& param : source.items_) {
        for (const auto& own : items_) {
            if (rtl::SameText(own->Name(), param->Name())) {
                own->SetDataType(param->DataType());
                own->SetValue(param->Value());
                own->SetBound(param->Bound());
            }
        }
    }
}

std::string TParams::ParseSQL(std::string_view sql, bool do_create) {
    // Without do_create, the list is left untouched and only the rewritten text is returned.
    if (do_create) Clear();
    std::string result;
    result.reserve(sql.size());
    char quote = 0;  // the quote of the literal we are in, 0 outside
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (quote != 0) {
            // A doubled quote closes and reopens the literal: it stays inside.
            if (c == quote) quote = 0;
            result += c;
            ++i;
            continue;
        }
        if (IsQuote(c)) {
            quote = c;
            result += c;
            ++i;
            continue;
        }
        if (c != ':') {
            result += c;
            ++i;
            continue;
        }
        // "::" is written out as a single ':' and starts no parameter, so "x::int" becomes
        // "x:int".
        if (i + 1 < sql.size() && sql[i + 1] == ':') {
            result += ':';
            i += 2;
            continue;
        }
        std::string name;
        std::size_t end = i + 1;
        // A quoted name such as :"my param" gives the name my param; a doubled quote inside it
        // stands for one quote character.
        if (end < sql.size() && IsQuote(sql[end])) {
            const char name_quote = sql[end];
            std::size_t pos = end + 1;
            bool closed = false;
            while (pos < sql.size()) {
                if (sql[pos] == name_quote) {
                    if (pos + 1 < sql.size() && sql[pos + 1] == name_quote) {
                        name += name_quote;
                        pos += 2;
                        continue;
                    }
                    closed = true;
                    ++pos;
                    break;
                }
                name += sql[pos++];
            }
            // With an unclosed quote the name is dropped. Only the colon is then written, and the
            // quote that follows opens an ordinary literal.
            if (!closed) name.clear();
            end = pos;
        } else {
            while (end < sql.size() && !EndsName(sql[end])) name += sql[end++];
        }
        // For example, ": x" or ":)" keeps the colon as plain text.
        if (name.empty()) {
            // Nothing that makes a name follows: the colon is ordinary text.
            result += ':';
            ++i;
            continue;
        }
        // The same name used twice produces two '?' marks and two Add calls.
        if (do_create) Add(name);
        result += '?';
        // The scan resumes after the name, including the closing quote of a quoted name.
        i = end;
    }
    return result;
}

}  // namespace db
