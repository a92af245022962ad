#pragma once
// TDBMemo: a multi-line edit of a field of the current record (a memo's
// whole text; the Text of other fields). Editing follows TDBEdit: the first
// changing key puts the dataset into edit state, the text goes to the field
// when the memo loses the focus or the dataset asks for it, Esc drops the
// typed text. Lines are stored with CR LF.

#include <QPlainTextEdit>

#include "platform/widgets/field_binding.h"

namespace ui {

class TDBMemo : public QPlainTextEdit, public TFieldBinding {
    Q_OBJECT

  public:
    explicit TDBMemo(QWidget* parent = nullptr);
    ~TDBMemo() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void Display();

    bool loading_ = false;
};

}  // namespace ui
