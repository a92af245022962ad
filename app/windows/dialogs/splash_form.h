#pragma once
// TSplashForm: the borderless window of 348 x 98 pixels in the middle of the
// screen that the program shows while it builds its windows: a white panel
// with the splash picture, the product label with its version (StaticText1)
// and the firm's line (Label2), on the form colour. Showing it sets the firm
// data and colours first (InitFirmData).

#include <QWidget>

class QFrame;
class QLabel;

namespace app {

struct AppState;

class TSplashForm : public QWidget {
    Q_OBJECT

  public:
    explicit TSplashForm(AppState& state, QWidget* parent = nullptr);
    ~TSplashForm() override;

    QFrame* Panel1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* StaticText1 = nullptr;
    QLabel* Label2 = nullptr;

    // Shows the window and paints it at once, before the program goes on
    // building its windows.
    void ShowNow();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FormShow();
    AppState& state_;
};

}  // namespace app
