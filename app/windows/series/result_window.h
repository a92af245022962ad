#pragma once
// TFResults: the result window of a multi-step measurement. The series list
// opens it modally after a run (when the setting "Show result window" is
// on), with the series and the readings filtered to that measurement. It
// shows one verdict for the whole measurement (pass on lime, fail on red,
// with the judgement text) and the readings of all its series, failed ones
// red and bold, those at the step's first active frame on a light
// background. Its font size is kept in the station table (SetUpSt.K2).

#include <QDialog>
#include <string>

class QLabel;
class QToolButton;
class QPushButton;

namespace ui {
class TDBGrid;
}

namespace app {

struct AppState;

class TFResults : public QDialog {
    Q_OBJECT

  public:
    explicit TFResults(AppState& state, QWidget* parent = nullptr);
    ~TFResults() override;

    QWidget* Panel2 = nullptr;             // the top bar in the verdict's colour
    QLabel* Label1 = nullptr;              // the judgement text
    QLabel* Label2 = nullptr;              // the series number
    QToolButton* SpeedButton14 = nullptr;  // font smaller
    QToolButton* SpeedButton13 = nullptr;  // font larger
    QPushButton* BtBack = nullptr;
    ui::TDBGrid* fsDBGrid1 = nullptr;

    // The name of the first active frame of the current step.
    std::string ActiveFrameName;

    void FormShow();
    // The overall verdict; true when the measurement failed.
    bool GetResultStatMat();
    void SpeedButton13Click();
    void SpeedButton14Click();
    void FormClose();
    // The font size the window uses.
    int FontSize() const { return font_size_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

  private:
    void SetFontSize(int size);
    void StoreFontSize();

    AppState& state_;
    int font_size_ = 8;
    bool closing_ = false;
};

}  // namespace app
