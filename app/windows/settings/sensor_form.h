#pragma once
// TFormSensor: the list of force sensors (table Sensor). The sensor that is
// current when the window closes, however it closes, becomes the sensor of
// instrument 1 in the station settings: its maximum is the overload limit
// of the next run, its calibration value the correction factor.
//
// Opened modally from the interface window's sensor lookup ("Sensoreinstel-
// lungen"). Opening it does not move the table's current row.

#include <QDialog>

class QLabel;
class QToolBar;
class QToolButton;

namespace ui {
class TDBEdit;
class TDBGrid;
class TDBNavigator;
}  // namespace ui

namespace app {

struct AppState;

class TFormSensor : public QDialog {
    Q_OBJECT

  public:
    explicit TFormSensor(AppState& state, QWidget* parent = nullptr);
    ~TFormSensor() override;

    QToolBar* ToolBar2 = nullptr;
    QToolButton* BtBack = nullptr;
    // Code (hidden), Sensorname, Max. Wert, Kalibrierwert (with KorrOn), Kanal
    // (hidden), ResA, each with its caption.
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    // The note beside the calibration value.
    QLabel* Label7 = nullptr;
    ui::TDBEdit* EditCode = nullptr;
    ui::TDBEdit* EditFirma = nullptr;
    ui::TDBEdit* EditStrasse = nullptr;
    ui::TDBEdit* EditOrt = nullptr;
    ui::TDBEdit* EditTextzeile = nullptr;
    ui::TDBEdit* DBEdit1 = nullptr;
    ui::TDBNavigator* DBNavigator = nullptr;
    ui::TDBGrid* DBGrid2 = nullptr;

    int ShowModal() { return exec(); }

    // Stores the row (an insert begun with the navigator too) and closes; a
    // post that fails is reported and the window stays open.
    void BtBackClick();

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormShow();
    // Esc closes the window, whatever control has the focus.
    bool FormKeyDown(int key);
    // False when the sensor could not be written (a text its row refuses):
    // the window then stays open for the correction.
    bool FormClose();
    void BindData();
    AppState& state_;
};

}  // namespace app
