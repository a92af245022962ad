#pragma once
// TFormMesswerte: the measured-value editor of a series, with its values
// frame TFrameMesswerte. Created at start-up; its position is kept in the
// settings file (section Mes): read when it is made, written when it closes
// and at the program's exit. The shell reaches it through ValueEditorView.
//
// So far it is the window's frame.

#include <QWidget>

#include "app/shell/windows/value_editor_view.h"

namespace app {

class TFormMesswerte : public QWidget, public ValueEditorView {
    Q_OBJECT

  public:
    explicit TFormMesswerte(QWidget* parent = nullptr);
    ~TFormMesswerte() override;

    QWidget* Window() override { return this; }

  private:
    void FormCreate();
};

// The program's instance, made at start-up.
extern TFormMesswerte* FormMesswerte;

}  // namespace app
