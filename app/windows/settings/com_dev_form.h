#pragma once
// TFormComDev: the interface settings of the station ("Schnittstellentest und
// Programmeinstellungen"): which instrument is on which serial port at which
// baud rate, the sensor of instrument 1, and the switches for a second
// instrument, a motor drive, the motor position and the path unit. Besides
// editing them it runs a connection test that opens the ports and shows the
// instruments' values live until the window's back button.
//
// The settings live in the one row of SetUpSt. Prepare loads them into the
// window and the shared state (at start-up, at every activation of the main
// window, when the series list shows). The run and the connection test open
// the ports through the instruments' port opening, which tells the window of
// a failure. The station model follows the boxes UseCom2 and useMotorPos and
// the baud combo boxes, and holds the torque head's angle factor that the
// opening reads; the run reads them there.
//
// The live test runs inside the connection test's click handler and pumps
// the window events; closing or destroying the window meanwhile ends the
// loop first, and the loop never touches the window once it is gone.
//
// The other windows reach it through InterfaceWindowView.

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

#include "app/windows/views/interface_window_view.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QAction;
class QRadioButton;
class QSpinBox;
class QToolBar;
class QToolButton;

namespace ui {
class TDBEdit;
class TDBLookupComboBox;
}  // namespace ui

namespace app {

struct AppState;

class InstrumentPrompts;
struct StationModel;

class TFormComDev : public QDialog, public InterfaceWindowView {
    Q_OBJECT

  public:
    // The window writes the second-instrument and motor-position switches
    // and the torque head's angle factor into the model, which outlives it.
    explicit TFormComDev(StationModel& station, AppState& state, QWidget* parent = nullptr);
    // A live test still running is ended first: both instruments cancelled.
    ~TFormComDev() override;

    // ---- Tool bar ------------------------------------------------------------------------------
    QToolBar* ToolBar1 = nullptr;
    QToolButton* ToolButton1 = nullptr;   // "Verbindung testen"
    QToolButton* ToolButton29 = nullptr;  // "COM Ports List"
    QToolButton* BtBack = nullptr;
    QToolButton* ToolButton4 = nullptr;  // "Schließen", hidden
    QListWidget* ListBox1 = nullptr;     // the ports list, hidden until asked for

    // ---- Instrument 1 --------------------------------------------------------------------------
    QFrame* Panel8 = nullptr;
    QLabel* ValK1 = nullptr;  // the value
    QLabel* ValK2 = nullptr;  // the second value, hidden
    QLabel* Kanal1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;                      // "COM A"
    ui::TDBLookupComboBox* DBLookupComboBox4 = nullptr;  // the device (LookGeraet)
    QLabel* Label1 = nullptr;                            // "COM Port"
    QLabel* Label8 = nullptr;                            // "Baud"
    // The COM number with its up-down arrows (UpDown1).
    QSpinBox* Edit1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    ui::TDBEdit* DBEdit4 = nullptr;  // the device's baud code, read-only
    ui::TDBEdit* DBEdit5 = nullptr;  // the correction factor, device 85 only
    QLabel* Label14 = nullptr;
    QFrame* Panel3 = nullptr;
    QLabel* Label13 = nullptr;                           // "Sensor"
    ui::TDBLookupComboBox* DBLookupComboBox3 = nullptr;  // the sensor (LookSensorA)
    QMenu* PopupMenu1 = nullptr;
    QAction* Sensoreinstellungen1 = nullptr;

    // ---- Instrument 2 and motor: hidden panels whose controls keep state ----------------------
    QFrame* Panel9 = nullptr;
    QCheckBox* UseCom2 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QSpinBox* Edit2 = nullptr;
    QLabel* Label24 = nullptr;
    QLabel* ValK3 = nullptr;
    QLabel* ValK4 = nullptr;
    QFrame* Panel4 = nullptr;
    QCheckBox* MotorYN = nullptr;
    QCheckBox* useMotorPos = nullptr;
    // The path unit: item 0 mm, item 1 angle.
    QGroupBox* LMDRadioGroup1 = nullptr;
    QRadioButton* LMDRadioMM = nullptr;
    QRadioButton* LMDRadioAngle = nullptr;
    QSpinBox* Edit3 = nullptr;
    QLabel* ValK5 = nullptr;
    QToolBar* ToolBar3 = nullptr;  // the motor's jog buttons

    // ---- State the window hands to the run ----------------------------------------------------
    // The baud rates of port 1 and 2, from the combo boxes.
    std::int32_t Baud1 = 0;
    std::int32_t Baud2 = 0;
    // The step of the motor's jog buttons (360 in angle mode, 10 otherwise)
    // and the sign of the angle jog moves.
    double JogStep = 10.0;
    double JogSign = 1;
    // The Y unit text remembered by the connection test.
    std::string YUnitText;
    // Set by the back button: the live test ends at its next pass.
    bool LiveStop = false;
    bool LiveRunning() const { return live_running_; }
    double LiveOverloadLimit() const { return live_overload_limit_; }

    // ---- Operations ---------------------------------------------------------------------------
    QWidget* Window() override { return this; }
    int ShowModal() override { return exec(); }
    // Loads the settings into the window and the shared state; raises when
    // SetUpSt cannot be read.
    void Prepare() override;
    // Reserve position 10 into LMDRadioGroup1 and the station model's WinkelModus.
    void GetMMWinkel() override;
    bool MotorYNChecked() const override;
    bool UseCom2Checked() const override;
    void ChangeMMWinkel();
    // Opens instrument 1's (2's) port for the connection test, as a run
    // does; ComError 0 on success, -1 on failure.
    void InitCom();
    void InitCom2();
    // A port that failed makes the settings editable again; one given up
    // closes the window.
    void PortFailed(PortFailure failure) override;
    // Settings posted; a failure shows text::kSettingsNotSaved.
    void DataSave();
    // SetUpSt.MaxKraft given? Otherwise text::kEnterSensorMaxForce.
    bool CheckMax();
    // The current sensor into the settings of instrument 1 or 2.
    void WriteSensor(int channel);
    // The live values until instrument 1 is cancelled or LiveStop is set.
    void ShowValues();

    // ---- Handlers --------------------------------------------------------------------------
    void Button1Click();  // "Verbindung testen"
    void Button2Click();  // back
    void ToolButton29Click();
    void UpDown1ChangingEx(int value);
    void ComboBox1CloseUp();
    void DBLookupComboBox4CloseUp();
    void DBLookupComboBox3CloseUp();
    void Label8DblClick();
    void Kanal1Click();
    void DBEdit5DblClick();
    void Sensoreinstellungen1Click();
    // The three switches into Reserve positions 3, 9 and 11.
    void UseCom2Exit();

    // The sensor window; unset, the program's instance is shown.
    std::function<void()> OnSensorSettings;

  protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormShow();
    void FormActivate();
    bool FormCloseQuery();
    void FormClose();
    void BindData();
    void SwitchHints();
    void ShowMessage(const std::string& text);
    InstrumentPrompts& Prompts();
    // The combo boxes' texts into the station model.
    void NoteBauds();
    void ShowValue(QLabel& label, double value);

    StationModel& station_;

    AppState& state_;
    bool live_running_ = false;
    // The live test's overload limit, loaded when it starts and raised by an
    // overload; the run keeps its own.
    double live_overload_limit_ = 0;
    bool closing_ = false;
};

}  // namespace app
