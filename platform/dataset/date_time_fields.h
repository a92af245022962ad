#pragma once
// Date and time fields. Values travel as TDateTime (days since 1899-12-30 with
// the time as the fraction) and are stored in the native forms of field.h.
// Values outside 0001-01-01 .. 9999-12-31 are refused.

#include <string>

#include "platform/dataset/field.h"

namespace db {

// ftDateTime, and the base of the date and time fields.
class TDateTimeField : public TField {
  public:
    TDateTimeField();

    const std::string& DisplayFormat() const { return display_format_; }
    void SetDisplayFormat(std::string format);

  protected:
    explicit TDateTimeField(TFieldType type);

    std::string GetAsString() const override;
    void SetAsStringValue(std::string_view value) override;
    double GetAsFloat() const override;
    void SetAsFloatValue(double value) override;
    rtl::TDateTime GetAsDateTime() const override;
    void SetAsDateTimeValue(rtl::TDateTime value) override;
    rtl::Variant GetAsVariant() const override;
    void SetVarValue(const rtl::Variant& value) override;
    void GetText(std::string& text, bool display_text) const override;
    int DefaultDisplayWidth() const override { return 18; }

    // The value as a TDateTime; false for Null.
    bool ReadDateTime(rtl::TDateTime& value) const;
    // The text of a value without DisplayFormat.
    virtual std::string FormatValue(rtl::TDateTime value) const;
    virtual rtl::TDateTime ParseText(std::string_view text) const;

  private:
    std::string display_format_;
};

// ftDate: the date part only.
class TDateField : public TDateTimeField {
  public:
    TDateField();

  protected:
    std::string FormatValue(rtl::TDateTime value) const override;
    rtl::TDateTime ParseText(std::string_view text) const override;
    int DefaultDisplayWidth() const override { return 10; }
};

// ftTime: the time of day only.
class TTimeField : public TDateTimeField {
  public:
    TTimeField();

  protected:
    std::string FormatValue(rtl::TDateTime value) const override;
    rtl::TDateTime ParseText(std::string_view text) const override;
    int DefaultDisplayWidth() const override { return 10; }
};

// ftTimeStamp: date and time in the TSQLTimeStamp record.
class TSQLTimeStampField : public TDateTimeField {
  public:
    TSQLTimeStampField();

    TSQLTimeStamp AsSQLTimeStamp() const;
    void SetAsSQLTimeStamp(const TSQLTimeStamp& value);
};

// TDateTime and the native forms of the date and time types.
std::int32_t DateTimeToNativeDate(rtl::TDateTime value);
std::int32_t DateTimeToNativeTime(rtl::TDateTime value);
double DateTimeToNativeDateTime(rtl::TDateTime value);
rtl::TDateTime NativeDateToDateTime(std::int32_t days);
rtl::TDateTime NativeTimeToDateTime(std::int32_t msecs);
rtl::TDateTime NativeDateTimeToDateTime(double msecs);
TSQLTimeStamp DateTimeToSQLTimeStamp(rtl::TDateTime value);
// Raises EConvertError for a time stamp that names no valid date and time.
rtl::TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& value);

}  // namespace db
