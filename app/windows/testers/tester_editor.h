#pragma once
// TFormPruef: the tester editor, opened modally from the main menu. A tool
// window of 316 pixels client width with a navigator (first, last, insert,
// delete, cancel, refresh), the back button, the name of the current tester
// and the list of names. Back posts the current tester and closes; Esc
// closes; a tester whose name was left empty is deleted when the window
// closes. The rights and the password of a tester lie on panels that are
// never shown and are not built; the rights are asked through CheckRight
// (app/base/state/rights.h).

#include <QDialog>

class QLabel;
class QPushButton;

namespace ui {
class TDBEdit;
class TDBGrid;
class TDBNavigator;
}  // namespace ui

namespace app {

struct AppState;

class TFormPruef : public QDialog {
    Q_OBJECT

  public:
    explicit TFormPruef(AppState& state, QWidget* parent = nullptr);
    ~TFormPruef() override;

    ui::TDBNavigator* DBNavigator1 = nullptr;
    QPushButton* BtBack = nullptr;
    QLabel* Label1 = nullptr;
    ui::TDBEdit* EditPruefer = nullptr;
    ui::TDBGrid* DBGrid1 = nullptr;

    void BtBackClick();

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

  private:
    void FormShow();
    void FormClose();
    AppState& state_;
};

}  // namespace app
