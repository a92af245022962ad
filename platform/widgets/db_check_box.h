#pragma once
// TDBCheckBox: a check box bound to a field of the current record. A Boolean
// field is checked when true; another field when its text is one of the
// ";"-separated ValueChecked texts (any case). A click puts the dataset into
// edit state first and is refused when the record cannot be edited; the new
// value goes to the field when the box loses the focus or the dataset asks
// its controls for their changes.

#include <QCheckBox>
#include <string>

#include "platform/widgets/field_binding.h"

namespace ui {

class TDBCheckBox : public QCheckBox, public TFieldBinding {
    Q_OBJECT

  public:
    explicit TDBCheckBox(QWidget* parent = nullptr);
    ~TDBCheckBox() override;

    const std::string& ValueChecked() const { return value_checked_; }
    void SetValueChecked(std::string value);
    const std::string& ValueUnchecked() const { return value_unchecked_; }
    void SetValueUnchecked(std::string value);

  protected:
    void nextCheckState() override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void Display();
    void Store(db::TField& field);

    std::string value_checked_ = "True";
    std::string value_unchecked_ = "False";
};

}  // namespace ui
