#pragma once
// TZEBPassDialog: asks for the password of an encrypted database when opening
// it met a wrong or missing one.

#include <QDialog>
#include <string>
#include <string_view>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zeb {

class TZEBPassDialog final : public QDialog {
    Q_OBJECT

  public:
    // OK writes the typed text into password before the dialog closes; Cancel
    // leaves it as it was.
    TZEBPassDialog(std::string& password, std::string_view text, QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QLabel* lbName = nullptr;
    QLineEdit* Pass = nullptr;
    QPushButton* cbOk = nullptr;
    QPushButton* cbCancel = nullptr;

  private:
    void OkClicked();

    std::string& password_;
};

// Shows the dialog modally for one question. True when it closed with OK (the
// typed text is then in password); false with Cancel, password unchanged.
bool ShowPasswordDialog(std::string& password, std::string_view text);

}  // namespace zeb
