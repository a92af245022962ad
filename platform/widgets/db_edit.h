#pragma once
// TDBEdit: a one-line edit of a field of the current record. It shows the
// field's DisplayText, and its Text while it has the focus. The first key
// that changes the text puts the dataset into edit state (through the data
// source's AutoEdit); a record that cannot be edited takes no typing. The
// typed text goes to the field when the edit loses the focus or the dataset
// asks its controls for their changes (before a post or a move). Esc drops
// the typed text and shows the field's value again; the record itself is
// left in its state.

#include <QLineEdit>

#include "platform/widgets/field_binding.h"

namespace ui {

class TDBEdit : public QLineEdit, public TFieldBinding {
    Q_OBJECT

  public:
    explicit TDBEdit(QWidget* parent = nullptr);
    ~TDBEdit() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void Display();

    bool focused_ = false;
};

}  // namespace ui
