#pragma once
// TFInfo: the about window ("Info"), opened modally from the main menu. A
// scroll box with the station's pictures (Image1 hidden; Image2, which the
// main window and the message dialog copy) and seven static texts: the
// product label with its version, the firm's line, web and mail address,
// postal address, an empty line and "Made in Germany". Esc closes it.

#include <QDialog>

class QLabel;
class QScrollArea;

namespace app {

struct AppState;

class TFInfo : public QDialog {
    Q_OBJECT

  public:
    explicit TFInfo(AppState& state, QWidget* parent = nullptr);
    ~TFInfo() override;

    QScrollArea* ScrollBox1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* StaticText1 = nullptr;
    QLabel* StaticText2 = nullptr;
    QLabel* StaticText3 = nullptr;
    QLabel* StaticText4 = nullptr;
    QLabel* StaticText5 = nullptr;
    QLabel* StaticText6 = nullptr;
    QLabel* StaticText7 = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void FormShow();
    void FormActivate();
    AppState& state_;
};

}  // namespace app
