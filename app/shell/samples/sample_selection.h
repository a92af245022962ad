#pragma once
// TFormAuswahl: the selection window, where samples are found by ranges of
// their number, batch and date. The main menu's search shows it modally;
// three of its captions follow the field captions of the current language.
//
// So far it is the window's frame with those captions.

#include <QDialog>
#include <string>

class QLabel;

namespace app {

class TFormAuswahl : public QDialog {
    Q_OBJECT

  public:
    explicit TFormAuswahl(QWidget* parent = nullptr);
    ~TFormAuswahl() override;

    QLabel* Label8 = nullptr;  // sample number
    QLabel* Label1 = nullptr;  // batch number
    QLabel* Label5 = nullptr;  // date

    // The captions of the three labels (8-bit).
    void SetCaptions(const std::string& label8, const std::string& label1,
                     const std::string& label5);
};

// The program's instance, made at start-up.
extern TFormAuswahl* FormAuswahl;

}  // namespace app
