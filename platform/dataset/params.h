#pragma once
// TParam(s): the parameters of an SQL text (":Name" in the text) with their
// types and values, and the parser that finds them.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/field_types.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/variant.h"

namespace db {

class TField;

class TParam {
  public:
    explicit TParam(std::string name = {}, TFieldType type = TFieldType::ftUnknown,
                    TParamType param_type = TParamType::ptUnknown)
        : name_(std::move(name)),
          data_type_(type),
          param_type_(param_type),
          value_(rtl::Variant::Null()) {}

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    TFieldType DataType() const { return data_type_; }
    void SetDataType(TFieldType type);
    TParamType ParamType() const { return param_type_; }
    void SetParamType(TParamType type) { param_type_ = type; }
    // A value was assigned (an unbound parameter of a detail query takes its
    // value from the master).
    bool Bound() const { return bound_; }
    void SetBound(bool value) { bound_ = value; }
    bool IsNull() const { return value_.IsNullOrEmpty(); }

    // Assigning a value binds the parameter; a parameter without type takes
    // the type of the value's kind.
    const rtl::Variant& Value() const { return value_; }
    void SetValue(const rtl::Variant& value);
    void Clear();

    std::string AsString() const { return rtl::VarToStr(value_); }
    void SetAsString(std::string_view value);
    std::int32_t AsInteger() const { return value_.IsNullOrEmpty() ? 0 : value_.AsInteger(); }
    void SetAsInteger(std::int32_t value);
    void SetAsSmallInt(std::int16_t value);
    void SetAsWord(std::uint16_t value);
    std::int64_t AsLargeInt() const { return value_.IsNullOrEmpty() ? 0 : value_.AsInt64(); }
    void SetAsLargeInt(std::int64_t value);
    double AsFloat() const { return value_.IsNullOrEmpty() ? 0.0 : value_.AsDouble(); }
    void SetAsFloat(double value);
    rtl::Currency AsCurrency() const {
        return value_.IsNullOrEmpty() ? rtl::Currency{} : value_.AsCurrency();
    }
    void SetAsCurrency(rtl::Currency value);
    bool AsBoolean() const { return !value_.IsNullOrEmpty() && value_.AsBoolean(); }
    void SetAsBoolean(bool value);
    rtl::TDateTime AsDateTime() const { return value_.IsNullOrEmpty() ? 0.0 : value_.AsDateTime(); }
    void SetAsDateTime(rtl::TDateTime value);
    void SetAsDate(rtl::TDateTime value);
    void SetAsTime(rtl::TDateTime value);
    // BLOB and memo values as byte strings.
    void SetAsBlob(std::string_view bytes);
    void SetAsMemo(std::string_view text);

    // Type and value of a field (its name too for AssignField).
    void AssignField(const TField& field);
    void AssignFieldValue(const TField& field, const rtl::Variant& value);
    void Assign(const TParam& source);

  private:
    void Set(TFieldType type, rtl::Variant value);

    std::string name_;
    TFieldType data_type_;
    TParamType param_type_;
    rtl::Variant value_;
    bool bound_ = false;
};

class TParams {
  public:
    TParams() = default;
    TParams(const TParams&) = delete;
    TParams& operator=(const TParams&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    // Raises EDatabaseError "Field index out of range".
    TParam& operator[](int index) const;
    TParam& CreateParam(TFieldType type, std::string name,
                        TParamType param_type = TParamType::ptInput);
    TParam& Add(std::string name) {
        return CreateParam(TFieldType::ftUnknown, std::move(name), TParamType::ptUnknown);
    }
    // Case-insensitive; nullptr when absent.
    TParam* FindParam(std::string_view name) const;
    // Raises EDatabaseError "Parameter '%s' not found".
    TParam& ParamByName(std::string_view name) const;
    void Clear() { items_.clear(); }
    void Delete(int index);
    // Copies every parameter (name, types, value).
    void Assign(const TParams& source);
    // Copies the values of the source's parameters into the parameters of the
    // same name here; others stay as they are.
    void AssignValues(const TParams& source);

    // Finds the parameters of an SQL text and answers the text with each
    // parameter replaced by "?". With do_create the list is rebuilt from the
    // text, one parameter per occurrence, in order.
    //  - ":Name" is a parameter; the name ends at a blank, a line end or an
    //    operator or punctuation character. ":\"Any name\"" quotes a name.
    //  - Inside '...', "..." and `...` nothing is a parameter; a doubled quote
    //    stays inside the literal.
    //  - "::" stands for one colon; a colon followed by nothing that makes a
    //    name is kept as it is.
    std::string ParseSQL(std::string_view sql, bool do_create);

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

  private:
    std::vector<std::unique_ptr<TParam>> items_;
};

}  // namespace db
