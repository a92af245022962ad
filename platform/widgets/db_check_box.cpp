/*
 * Binds a QCheckBox to a field through link_: data and active changes redisplay the box, an update
 * request stores it into the field, and a click first asks the link to edit. Non-Boolean fields
 * are compared with the ValueChecked list and written from the first text of ValueChecked or
 * ValueUnchecked.
 */
#include "platform/widgets/db_check_box.h"

#include <QFocusEvent>

#include "platform/dataset/field.h"
#include "platform/rtl/text_case.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/field_control.h"

namespace ui {

namespace {

// The first of the ";"-separated texts.
std::string FirstValue(const std::string& values) {
    // With no ';', find gives npos and the whole text is returned; "Yes;Y" gives "Yes".
    return values.substr(0, values.find(';'));
}

bool IsOneOf(const std::string& text, const std::string& values) {
    std::size_t start = 0;
    // The <= lets an empty list or a trailing ';' yield one empty piece, so "Y;" also matches
    // empty text. For "Yes;Y" and text "y", "Yes" fails at start 0, then "Y" matches at start 4.
    while (start <= values.size()) {
        const std::size_t end = std::min(values.find(';', start), values.size());
        if (rtl::SameText(text, std::string_view(values).substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

TDBCheckBox::TDBCheckBox(QWidget* parent) : QCheckBox(parent) {
    link_.OnDataChange = [this](db::TFieldDataLink&) { Display(); };
    link_.OnActiveChange = [this](db::TFieldDataLink&) { Display(); };
    link_.OnUpdateData = [this](db::TFieldDataLink& link) { Store(*link.Field()); };
    link_.OnFocusControl = [this](db::TFieldDataLink&) { setFocus(); };
}

TDBCheckBox::~TDBCheckBox() = default;

void TDBCheckBox::SetValueChecked(std::string value) {
    value_checked_ = std::move(value);
    Display();
}

void TDBCheckBox::SetValueUnchecked(std::string value) {
    value_unchecked_ = std::move(value);
    Display();
}

void TDBCheckBox::Display() {
    // Stays false when there is no field or the field is null, which shows the box unchecked.
    bool checked = false;
    if (const db::TField* field = link_.Field()) {
        GuardedCall([&] {
            if (field->IsNull()) return;
            checked = field->DataType() == db::TFieldType::ftBoolean
                          ? field->AsBoolean()
                          : IsOneOf(field->Text(), value_checked_);
        });
    }
    setChecked(checked);
}

void TDBCheckBox::Store(db::TField& field) {
    if (field.DataType() == db::TFieldType::ftBoolean) {
        field.SetAsBoolean(isChecked());
    } else {
        // Only the first text of the list is written, so ValueChecked "Yes;Y" stores "Yes".
        field.SetText(FirstValue(isChecked() ? value_checked_ : value_unchecked_));
    }
}

void TDBCheckBox::nextCheckState() {
    bool editing = false;
    // The state flips only after the link has put the dataset into edit; Modified then marks the
    // change so the link's update request calls Store.
    GuardedCall([&] { editing = link_.Edit(); });
    if (!editing) return;
    QCheckBox::nextCheckState();
    link_.Modified();
}

void TDBCheckBox::focusOutEvent(QFocusEvent* event) {
    if (!FocusStaysInWindow(*event)) GuardedCall([this] { link_.UpdateRecord(); });
    QCheckBox::focusOutEvent(event);
}

}  // namespace ui
