#pragma once
// TFormDialogNew: the dialog of a new sample. The tester types the sample
// number; the number must not be in use (letter case counts, and samples
// hidden by the sample list's selection count too). The first command makes
// a sample with all fields new, the second copies the current sample's
// header, plan and plan values (verdict and remarks included, date and time
// of test emptied, no series). The main menu's "new" and a click on the
// header's sample-number caption show it modally.

#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;

namespace app {

struct AppState;

class TFormDialogNew : public QDialog {
    Q_OBJECT

  public:
    explicit TFormDialogNew(AppState& state, QWidget* parent = nullptr);
    ~TFormDialogNew() override;

    // The new sample's number.
    QLineEdit* Edit1 = nullptr;
    QPushButton* BitBtn1 = nullptr;  // all fields new
    QPushButton* BitBtn2 = nullptr;  // copy the contents

    // The acceptance flag of the last check: -1 accepted, 0 not.
    int Accepted = 0;

    // The typed number as 8-bit text.
    std::string Number() const;
    // The uniqueness check of the typed number.
    void IDTest();
    void BitBtn1Click();
    void BitBtn2Click();
    // The current sample's MainID remembered as text, and located again.
    void StoreMyMessNrTab1Old();
    void ReadMyMessNrTab1Old();

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

  private:
    void FormShow();

    AppState& state_;
    bool created_ = false;
    std::string old_main_id_;
};

}  // namespace app
