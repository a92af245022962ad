#pragma once
// Number fields: integers of 16, 32 and 64 bits, words, autoincrement values,
// floating-point and money values. They show right-aligned and format with
// DisplayFormat / EditFormat when those are set.

#include <cstdint>
#include <string>

#include "platform/dataset/field.h"

namespace db {

class TNumericField : public TField {
  public:
    const std::string& DisplayFormat() const { return display_format_; }
    void SetDisplayFormat(std::string format);
    const std::string& EditFormat() const { return edit_format_; }
    void SetEditFormat(std::string format);

  protected:
    TNumericField(TFieldType type, int size = 0);

  private:
    std::string display_format_;
    std::string edit_format_;
};

// ftInteger, and the base of the other 32-bit-or-narrower integer fields.
// Values outside the type's range or outside MinValue..MaxValue (when either
// is set) are refused.
class TIntegerField : public TNumericField {
  public:
    TIntegerField();

    std::int32_t MinValue() const { return min_value_; }
    void SetMinValue(std::int32_t value) {
        Touch();
        min_value_ = value;
    }
    std::int32_t MaxValue() const { return max_value_; }
    void SetMaxValue(std::int32_t value) {
        Touch();
        max_value_ = value;
    }

  protected:
    TIntegerField(TFieldType type, std::int64_t type_min, std::int64_t type_max);

    std::string GetAsString() const override;
    void SetAsStringValue(std::string_view value) override;
    std::int32_t GetAsInteger() const override;
    void SetAsIntegerValue(std::int32_t value) override;
    std::int64_t GetAsLargeInt() const override;
    void SetAsLargeIntValue(std::int64_t value) override;
    double GetAsFloat() const override;
    void SetAsFloatValue(double value) override;
    rtl::Currency GetAsCurrency() const override;
    void SetAsCurrencyValue(rtl::Currency value) override;
    rtl::Variant GetAsVariant() const override;
    void SetVarValue(const rtl::Variant& value) override;
    void GetText(std::string& text, bool display_text) const override;
    int DefaultDisplayWidth() const override { return 11; }

    // The stored value widened to 64 bits; false for Null.
    bool ReadValue(std::int64_t& value) const;
    // Range-checks, then stores in the native width.
    void WriteValue(std::int64_t value);

  private:
    std::int64_t type_min_;
    std::int64_t type_max_;
    std::int32_t min_value_ = 0;
    std::int32_t max_value_ = 0;
};

class TSmallintField : public TIntegerField {
  public:
    TSmallintField();

  protected:
    rtl::Variant GetAsVariant() const override;
    int DefaultDisplayWidth() const override { return 6; }
};

class TWordField : public TIntegerField {
  public:
    TWordField();

  protected:
    int DefaultDisplayWidth() const override { return 5; }
};

class TAutoIncField : public TIntegerField {
  public:
    TAutoIncField();
};

// ftLargeint. AsInteger refuses values outside 32 bits.
class TLargeintField : public TNumericField {
  public:
    TLargeintField();

    std::int64_t MinValue() const { return min_value_; }
    void SetMinValue(std::int64_t value) {
        Touch();
        min_value_ = value;
    }
    std::int64_t MaxValue() const { return max_value_; }
    void SetMaxValue(std::int64_t value) {
        Touch();
        max_value_ = value;
    }

  protected:
    std::string GetAsString() const override;
    void SetAsStringValue(std::string_view value) override;
    std::int32_t GetAsInteger() const override;
    void SetAsIntegerValue(std::int32_t value) override;
    std::int64_t GetAsLargeInt() const override;
    void SetAsLargeIntValue(std::int64_t value) override;
    double GetAsFloat() const override;
    void SetAsFloatValue(double value) override;
    rtl::Variant GetAsVariant() const override;
    void SetVarValue(const rtl::Variant& value) override;
    void GetText(std::string& text, bool display_text) const override;
    int DefaultDisplayWidth() const override { return 15; }

  private:
    std::int64_t min_value_ = 0;
    std::int64_t max_value_ = 0;
};

// ftFloat (and, with Currency set, money shown in the currency format).
// Values that are not finite numbers are refused.
class TFloatField : public TNumericField {
  public:
    TFloatField();

    bool Currency() const { return currency_; }
    void SetCurrency(bool value) {
        Touch();
        currency_ = value;
    }
    // Significant digits of the general format (2..15).
    int Precision() const { return precision_; }
    void SetPrecision(int value);
    double MinValue() const { return min_value_; }
    void SetMinValue(double value) {
        Touch();
        min_value_ = value;
    }
    double MaxValue() const { return max_value_; }
    void SetMaxValue(double value) {
        Touch();
        max_value_ = value;
    }

  protected:
    TFloatField(TFieldType type);

    std::string GetAsString() const override;
    void SetAsStringValue(std::string_view value) override;
    std::int32_t GetAsInteger() const override;
    void SetAsIntegerValue(std::int32_t value) override;
    std::int64_t GetAsLargeInt() const override;
    void SetAsLargeIntValue(std::int64_t value) override;
    double GetAsFloat() const override;
    void SetAsFloatValue(double value) override;
    rtl::Currency GetAsCurrency() const override;
    void SetAsCurrencyValue(rtl::Currency value) override;
    rtl::Variant GetAsVariant() const override;
    void SetVarValue(const rtl::Variant& value) override;
    void GetText(std::string& text, bool display_text) const override;
    int DefaultDisplayWidth() const override { return 10; }

  private:
    bool currency_ = false;
    int precision_ = 15;
    double min_value_ = 0;
    double max_value_ = 0;
};

// ftCurrency: a float field with Currency set; its variant is a currency.
class TCurrencyField : public TFloatField {
  public:
    TCurrencyField();

  protected:
    rtl::Variant GetAsVariant() const override;
};

}  // namespace db
