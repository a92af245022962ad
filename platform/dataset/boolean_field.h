#pragma once
// ftBoolean: a 16-bit flag shown as "True" / "False" or the texts of
// DisplayValues ("Ja;Nein").

#include <string>

#include "platform/dataset/field.h"

namespace db {

class TBooleanField : public TField {
  public:
    TBooleanField();

    // "true text;false text"; either part may be empty.
    const std::string& DisplayValues() const { return display_values_; }
    void SetDisplayValues(std::string values);

  protected:
    std::string GetAsString() const override;
    void SetAsStringValue(std::string_view value) override;
    bool GetAsBoolean() const override;
    void SetAsBooleanValue(bool value) override;
    rtl::Variant GetAsVariant() const override;
    void SetVarValue(const rtl::Variant& value) override;
    void GetText(std::string& text, bool display_text) const override;
    int DefaultDisplayWidth() const override;

  private:
    bool MatchText(std::string_view text, bool& value) const;

    std::string display_values_;
    std::string true_text_;
    std::string false_text_;
};

}  // namespace db
