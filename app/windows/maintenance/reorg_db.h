#pragma once
// TReorgDB: the reorganisation window. Its button compacts and repairs the
// user data file and then ends the program at once (the main window's
// closing steps do not run, the data file stays closed until the next
// start). A double click on its status bar shows the button that first
// deletes all measurement data. It is made for the main menu's command and
// shown modally.
//
// A reorganisation that fails says so with the engine's text; the data file
// then stays as it was.

#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTextEdit;

namespace app {

struct AppState;

class TReorgDB : public QDialog {
    Q_OBJECT

  public:
    explicit TReorgDB(AppState& state, QWidget* parent = nullptr);
    ~TReorgDB() override;

    QPushButton* Button1 = nullptr;  // reorganise
    QPushButton* Button2 = nullptr;  // delete all measurement data, then reorganise
    QPushButton* Button3 = nullptr;  // never shown
    QTextEdit* Memo1 = nullptr;      // never shown
    QProgressBar* ProgressBar1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;

    // Ends the program (tests record it instead).
    std::function<void()> OnTerminate;

    void FormShow();
    void Button1Click();
    void Button2Click();
    void StatusBar1DblClick();

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Closes, compacts and repairs the data file; false when that failed
    // (the failure was shown).
    bool MakeIndex();

    AppState& state_;
};

// Makes the window, shows it modally and frees it (the main menu's command).
void ShowReorgDB(AppState& state, QWidget* parent);

}  // namespace app
