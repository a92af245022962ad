/*
 * Stores a Boolean as a 16-bit integer and converts it to and from text. The true and false texts
 * are split out of DisplayValues. Parsing accepts any leading part of either text, and variants
 * that carry text go through the same matching.
 */
#include "platform/dataset/boolean_field.h"

#include <algorithm>

#include "platform/dataset/database_error.h"
#include "platform/dataset/dataset_messages.h"
#include "platform/rtl/text_case.h"

namespace db {

TBooleanField::TBooleanField() : TField(TFieldType::ftBoolean) {
    // The empty string selects the default texts from msg.
    SetDisplayValues("");
}

void TBooleanField::SetDisplayValues(std::string values) {
    Touch();
    display_values_ = std::move(values);
    // Splits at the first ';' only, so "Ja;Nein;x" gives "Ja" and "Nein;x"; without a ';' the
    // false text is empty.
    const std::size_t separator = display_values_.find(';');
    if (display_values_.empty()) {
        true_text_ = msg::kTextTrue;
        false_text_ = msg::kTextFalse;
    } else if (separator == std::string::npos) {
        true_text_ = display_values_;
        false_text_.clear();
    } else {
        true_text_ = display_values_.substr(0, separator);
        false_text_ = display_values_.substr(separator + 1);
    }
    PropertyChanged();
}

bool TBooleanField::GetAsBoolean() const {
    std::int16_t value = 0;
    // A null value, where ReadNative fails, reads false; any nonzero stored value reads true.
    return ReadNative(value) && value != 0;
}

void TBooleanField::SetAsBooleanValue(bool value) {
    // Stored as the platform's 16-bit Boolean: True is -1.
    WriteNative(static_cast<std::int16_t>(value ? -1 : 0));
}

std::string TBooleanField::GetAsString() const {
    std::int16_t value = 0;
    if (!ReadNative(value)) return {};
    // Null gives an empty string, which differs from the false text unless that text is empty.
    return value != 0 ? true_text_ : false_text_;
}

void TBooleanField::SetAsStringValue(std::string_view text) {
    std::string_view value = text;
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    // Only spaces are trimmed, and a blank entry clears the field to null instead of failing.
    if (value.empty()) {
        Clear();
        return;
    }
    bool flag = false;
    if (!MatchText(value, flag)) DatabaseErrorFmt(msg::kInvalidBoolValue, {value, DisplayName()});
    SetAsBooleanValue(flag);
}

bool TBooleanField::MatchText(std::string_view text, bool& value) const {
    // A leading part of either text will do ("T", "Fa"), as typed into a grid.
    if (rtl::StartsWithText(true_text_, text)) {
        value = true;
        return true;
    }
    if (rtl::StartsWithText(false_text_, text)) {
        value = false;
        return true;
    }
    return false;
}

rtl::Variant TBooleanField::GetAsVariant() const {
    return rtl::Variant(GetAsBoolean());
}

void TBooleanField::SetVarValue(const rtl::Variant& value) {
    bool flag = false;
    // Only a non-empty string variant that matches a text is taken as text. Any other variant,
    // including an unmatched string, goes to AsBoolean, whose conversion decides.
    const bool is_text = value.VarType() == rtl::varString || value.VarType() == rtl::varOleStr;
    if (is_text && !value.AsString().empty() && MatchText(value.AsString(), flag)) {
        SetAsBooleanValue(flag);
    } else {
        SetAsBooleanValue(value.AsBoolean());
    }
}

void TBooleanField::GetText(std::string& text, bool) const {
    text = GetAsString();
}

int TBooleanField::DefaultDisplayWidth() const {
    // The width of the longer text, so 4 for "Ja;Nein".
    return static_cast<int>(std::max(true_text_.size(), false_text_.size()));
}

}  // namespace db
