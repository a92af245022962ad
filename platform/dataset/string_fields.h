#pragma once
// Text fields: 8-bit (Windows-1252) strings, wide (UTF-16) strings and GUID
// texts.

#include <string>
#include <string_view>

#include "platform/dataset/field.h"

namespace db {

// ftString / ftFixedChar. Values longer than Size are cut to Size characters.
class TStringField : public TField {
  public:
    TStringField();

    // Fixed-length values are shown without their padding blanks.
    bool FixedChar() const { return DataType() == TFieldType::ftFixedChar; }
    void SetFixedChar(bool value);

  protected:
    TStringField(TFieldType type, int size);

    std::string GetAsString() const override;
    void SetAsStringValue(std::string_view value) override;
    std::u16string GetAsWideString() const override;
    void SetAsWideStringValue(std::u16string_view value) override;
    std::int32_t GetAsInteger() const override;
    void SetAsIntegerValue(std::int32_t value) override;
    std::int64_t GetAsLargeInt() const override;
    void SetAsLargeIntValue(std::int64_t value) override;
    double GetAsFloat() const override;
    void SetAsFloatValue(double value) override;
    rtl::Currency GetAsCurrency() const override;
    void SetAsCurrencyValue(rtl::Currency value) override;
    bool GetAsBoolean() const override;
    void SetAsBooleanValue(bool value) override;
    rtl::TDateTime GetAsDateTime() const override;
    void SetAsDateTimeValue(rtl::TDateTime value) override;
    rtl::Variant GetAsVariant() const override;
    void SetVarValue(const rtl::Variant& value) override;
    int DefaultDisplayWidth() const override { return Size(); }

    // The stored text, Null as ""; answers whether it was non-null.
    bool ReadText(std::string& text) const;
};

// ftWideString. Values longer than Size code units are cut to Size.
class TWideStringField : public TField {
  public:
    TWideStringField();

  protected:
    std::string GetAsString() const override;
    void SetAsStringValue(std::string_view value) override;
    std::u16string GetAsWideString() const override;
    void SetAsWideStringValue(std::u16string_view value) override;
    rtl::Variant GetAsVariant() const override;
    void SetVarValue(const rtl::Variant& value) override;
    int DefaultDisplayWidth() const override { return Size(); }
};

// ftGuid: a GUID in its 38-character text form with braces. Other texts are
// refused.
class TGuidField : public TStringField {
  public:
    TGuidField();

  protected:
    void SetAsStringValue(std::string_view value) override;
};

}  // namespace db
