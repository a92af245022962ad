#pragma once
// TFNeueMessart: the dialog that makes a new test plan as a copy of the
// current one. The tester types the new name (a double click fills in the
// current plan's name) and presses "Inhalte übernehmen": a name that is not
// empty and not used by another plan gets a copy of the current plan with
// its steps and frame rows, and the plan editor goes into edit mode on it.
// The editor makes the dialog for each use; Esc closes it.

#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;

namespace app {

struct AppState;

class TFMessArt;

class TFNeueMessart : public QDialog {
    Q_OBJECT

  public:
    TFNeueMessart(TFMessArt& editor, AppState& state, QWidget* parent = nullptr);
    ~TFNeueMessart() override;

    QLineEdit* Edit1 = nullptr;
    // "Inhalte übernehmen": the copy.
    QPushButton* Panel1 = nullptr;
    // "alle Felder neu eingeben": not offered.
    QPushButton* Panel2 = nullptr;

    // The name check: not empty, and no plan of exactly this name (a plan of
    // that name is made current, with a message).
    bool IDTest();
    // The copy of the current plan under the name, then the editor loads it.
    void ButtonSuchNeuClick();
    void Panel1Click();

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::string Name() const;

    TFMessArt& editor_;
    AppState& state_;
};

}  // namespace app
