#pragma once
// TFormMotor ("Motor fahren"): connects the motor controller of the test
// stand and jogs the motor by fixed distances. Its activation reads
// "Motor.ini"; its Stop also serves the main window, the series list and the
// run. Every move goes through the driver (motor_driver.h), which sends
// nothing with the controller type the settings leave in force (99). The
// other windows reach it through MotorWindowView.

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

#include "app/windows/views/motor_views.h"

class QGroupBox;
class QPushButton;
class QToolBar;
class QToolButton;
class QWidget;

namespace ui {
class TDBEdit;
}

namespace app {

struct AppState;
struct StationModel;

class TFormMotor : public QDialog, public MotorWindowView {
    Q_OBJECT

  public:
    TFormMotor(StationModel& station, AppState& state, QWidget* parent = nullptr);
    ~TFormMotor() override;

    QToolBar* ToolBar1 = nullptr;
    QToolButton* ToolButton1 = nullptr;  // connect
    QToolButton* ToolButton5 = nullptr;  // "Schließen"
    // The tool buttons nothing shows: reference run, store the reference,
    // initialise, the limit switches, the external switches, reset, lag test.
    std::array<QToolButton*, 8> HiddenButtons{};
    QGroupBox* GroupBox1 = nullptr;   // the jog buttons
    QWidget* Panel3 = nullptr;        // the small steps
    QPushButton* BitBtn1 = nullptr;   // "zum Motor": +100
    QPushButton* BitBtn2 = nullptr;   // "+ 0.1"
    QPushButton* BitBtn3 = nullptr;   // "vom Motor": -100
    QPushButton* BitBtn4 = nullptr;   // "- 0.1"
    QPushButton* BitBtn5 = nullptr;   // "+ 0.01"
    QPushButton* BitBtn6 = nullptr;   // "- 0.01"
    QPushButton* BitBtn7 = nullptr;   // "+ 10"
    QPushButton* BitBtn8 = nullptr;   // "- 10"
    QPushButton* BitBtn9 = nullptr;   // "+ 1"
    QPushButton* BitBtn10 = nullptr;  // "- 1"
    QPushButton* BitBtnStop = nullptr;
    QGroupBox* GroupBox4 = nullptr;  // "MOTOR"
    ui::TDBEdit* DBEdit1 = nullptr;  // RFS.Festigkeit

    // A jog button is being handled.
    bool JogBusy = false;

    QWidget* Window() override { return this; }
    int ShowModal() override { return exec(); }
    // The driver's connection (its Connected), which this window or a run
    // opened.
    bool PortConnected() const override;

    // Run at every activation: "Motor.ini" read, the jog direction taken.
    void FormCreate() override;
    // The controller connected (motor_connection.h); the window shows the
    // outcome (MotorConnectionDone).
    void ButtonInitClick() override;
    // After a connection by this window or a run: a failure closes the
    // window, a success enables the jog buttons and locks the strength field.
    void MotorConnectionDone(bool connected) override;
    void ButtonCancelClick();
    void BitBtnStopClick() override;
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();
    void BitBtn5Click();
    void BitBtn6Click();
    void BitBtn7Click();
    void BitBtn8Click();
    void BitBtn9Click();
    void BitBtn10Click();
    // The station model's MotorKraft: the force from the motor for the motor
    // code 66 (the controller supplies it).
    void GetMotorReadCode();

  protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void done(int result) override;

  private:
    void FormShow();
    void FormClose();
    // One jog: the button, the distance, the speed, and the buttons shown again.
    void Jog(QPushButton* button, double distance, bool slow, bool program_start,
             QPushButton* twin);
    void BindData();

    bool closing_ = false;
    StationModel& station_;
    AppState& state_;
};

}  // namespace app
