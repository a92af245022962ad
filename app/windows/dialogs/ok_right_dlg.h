#pragma once
// TOKRightDlg: the general message and yes/no dialog of the whole program.
// A caller puts the text into dxButton1, shows the dialog modally and reads
// the modal result: 6 for OK or yes, 7 for no. The No button is hidden until
// a caller prepares a question (PrepareYN); every caller that prepares one
// resets it after reading the answer (ResetYN). Closed any other way (the
// close box, Esc) it answers 2. The program's message service shows the
// messages of this look in it (app/windows/dialogs/program_messages.h).

#include <QDialog>
#include <string>
#include <string_view>

class QLabel;
class QPushButton;
class QWidget;

namespace app {

struct AppState;

class TOKRightDlg : public QDialog {
    Q_OBJECT

  public:
    explicit TOKRightDlg(AppState& state, QWidget* parent = nullptr);
    ~TOKRightDlg() override;

    QLabel* Image1 = nullptr;
    // The message text (a text area of 265 x 151 pixels).
    QLabel* dxButton1 = nullptr;
    // OK: modal result 6.
    QPushButton* dxButton2 = nullptr;
    // No (a picture without caption): modal result 7.
    QPushButton* dxButton3 = nullptr;
    QWidget* Panel1 = nullptr;

    // The message, as 8-bit text.
    void SetMessage(std::string_view text);
    void PrepareYN();
    void ResetYN();
    int ShowModal() { return exec(); }

  protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

  private:
    void FormShow();
    AppState& state_;
};

}  // namespace app
