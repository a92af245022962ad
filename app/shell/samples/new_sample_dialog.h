#pragma once
// TFormDialogNew: the dialog of a new sample (its number, a copy of the
// current sample, its plan). The main menu's "new" shows it modally.
//
// So far it is the dialog's frame with the number's edit.

#include <QDialog>

class QLineEdit;

namespace app {

class TFormDialogNew : public QDialog {
    Q_OBJECT

  public:
    explicit TFormDialogNew(QWidget* parent = nullptr);
    ~TFormDialogNew() override;

    // The new sample's number.
    QLineEdit* Edit1 = nullptr;
};

// The program's instance, made at start-up.
extern TFormDialogNew* FormDialogNew;

}  // namespace app
