#pragma once
// TPasswordDlg: the log-in. A stay-on-top tool window in the middle of the
// screen: the caption line and the version line, the logo, the testers'
// names as tiles in two columns (the current tester highlighted), and a bar
// with OK and the exit button.
//
// A click on a tester, or Enter, logs that tester in and closes the window;
// OK logs in the current tester; the exit button sets PrueferName to
// "99999" (the main window then ends the program). Any other key closes the
// window without a log-in. The window sees every key first.
//
// The password row and the lookup box of the active tester are never shown
// and not built: a click on the caption line, which would compare the
// hidden password with the tester's, never opens anything, so it does
// nothing here; the caption line only reacts to the mouse passing over it.

#include <QDialog>

class QLabel;
class QPushButton;

namespace ui {
class TDBCtrlGrid;
}

namespace app {

struct AppState;

class TPasswordDlg : public QDialog {
    Q_OBJECT

  public:
    explicit TPasswordDlg(AppState& state, QWidget* parent = nullptr);
    ~TPasswordDlg() override;

    QLabel* Label6 = nullptr;  // caption line
    QLabel* Label2 = nullptr;  // version line
    QLabel* Image1 = nullptr;
    ui::TDBCtrlGrid* DBCtrlGrid1 = nullptr;
    QPushButton* dxButton1 = nullptr;  // OK
    QPushButton* dxButton2 = nullptr;  // exit

    void DBCtrlGrid1Click();
    void dxButton1Click();
    void dxButton2Click();
    void WriteTabSetUpProgramm() {}

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormShow();
    // True when the key was the window's to handle.
    bool FormKeyDown(int key);
    AppState& state_;
};

}  // namespace app
