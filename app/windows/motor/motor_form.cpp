/*
 * Builds the motor dialog and routes its buttons to the driver object returned by Motor1(). Each
 * activation reloads the motor settings (FormCreate). Each show clears the connection flag and
 * locks the jog controls again, so the tester must reconnect. A successful connection
 * (MotorConnectionDone) unlocks the jog group and Stop and locks the strength edit. Jogs move by
 * fixed distances scaled by the driver's Direction, one at a time under JogBusy. Every close
 * passes through done(), which stops the motor and sets MotorAbort; the close button first shuts
 * the port and posts the RFS row.
 */
#include "app/windows/motor/motor_form.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/state/app_state.h"
#include "app/instruments/instrument_driver.h"
#include "app/instruments/motor/motor_connection.h"
#include "app/instruments/motor/motor_dialects.h"
#include "app/instruments/motor/motor_driver.h"
#include "app/testplans/plans/station_model.h"
#include "app/windows/views/window_helpers.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/field.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/scope_guard.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/qt_text.h"
#include "platform/widgets/window_geometry.h"

namespace app {

namespace {

QPushButton* JogButton(const char* caption, QWidget* parent, Qt::GlobalColor colour) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    QPalette palette = button->palette();
    // Only the text colour changes: the calls below pass red for positive moves and blue for
    // negative ones.
    palette.setColor(QPalette::ButtonText, colour);
    button->setPalette(palette);
    button->setMinimumWidth(72);
    return button;
}

}  // namespace

TFormMotor::TFormMotor(StationModel& station, AppState& state, QWidget* parent)
    : QDialog(parent), station_(station), state_(state) {
    setObjectName("FormMotor");
    setWindowTitle(QStringLiteral("Motor fahren"));
    setModal(true);
    ui::KeepDialogInFront(*this);
    setAutoFillBackground(true);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolButton1 = new QToolButton(ToolBar1);
    ToolButton1->setText(QStringLiteral("       Verbindung aktivieren     "));
    ToolButton1->setToolTip(QStringLiteral("Verbindung starten"));
    ToolBar1->addWidget(ToolButton1);
    ToolButton5 = new QToolButton(ToolBar1);
    ToolButton5->setText(QStringLiteral("Schließen"));
    ToolBar1->addWidget(ToolButton5);
    // Captions for HiddenButtons, in index order. The loop indexes this array by
    // HiddenButtons.size() (8), so it needs at least that many entries.
    const char* hidden[] = {"Referenzpunkt anfahren",
                            "Referenzposition speichern",
                            "Steuerung initialisieren",
                            "Endschalter S",
                            "Endschalter O",
                            "Externe Schalter",
                            "Motor RESET",
                            "Lagzeittest 10mm"};
    for (std::size_t i = 0; i < HiddenButtons.size(); ++i) {
        HiddenButtons[i] = new QToolButton(this);
        HiddenButtons[i]->setText(QString::fromUtf8(hidden[i]));
        HiddenButtons[i]->setEnabled(false);
        // These buttons are never added to a layout or shown, and they stay disabled.
        HiddenButtons[i]->hide();
    }
    // Every click handler runs inside ui::GuardedCall rather than being called directly.
    connect(ToolButton1, &QToolButton::clicked, this,
            [this] { ui::GuardedCall([this] { ButtonInitClick(); }); });
    connect(ToolButton5, &QToolButton::clicked, this,
            [this] { ui::GuardedCall([this] { ButtonCancelClick(); }); });

    GroupBox1 =
        new QGroupBox(QStringLiteral("Fahren in mm (Vorsicht: keine Messwertüberprüfrung)"), this);
    // The jog group stays disabled until a connection succeeds.
    GroupBox1->setEnabled(false);
    BitBtn1 = JogButton("zum Motor", GroupBox1, Qt::red);
    BitBtn3 = JogButton("vom Motor", GroupBox1, Qt::blue);
    BitBtn7 = JogButton("+ 10", GroupBox1, Qt::red);
    BitBtn9 = JogButton("+ 1", GroupBox1, Qt::red);
    Panel3 = new QWidget(GroupBox1);
    BitBtn2 = JogButton("+ 0.1", Panel3, Qt::red);
    BitBtn5 = JogButton("+ 0.01", Panel3, Qt::red);
    BitBtn8 = JogButton("- 10", GroupBox1, Qt::blue);
    BitBtn10 = JogButton("- 1", GroupBox1, Qt::blue);
    BitBtn4 = JogButton("- 0.1", Panel3, Qt::blue);
    BitBtn6 = JogButton("- 0.01", Panel3, Qt::blue);
    BitBtnStop = new QPushButton(QStringLiteral("Stop"), this);
    BitBtnStop->setEnabled(false);
    BitBtnStop->setMinimumHeight(34);

    // Pairs each button with its member handler, so one loop makes all eleven connections.
    const std::pair<QPushButton*, void (TFormMotor::*)()> jogs[] = {
        {BitBtn1, &TFormMotor::BitBtn1Click},       {BitBtn2, &TFormMotor::BitBtn2Click},
        {BitBtn3, &TFormMotor::BitBtn3Click},       {BitBtn4, &TFormMotor::BitBtn4Click},
        {BitBtn5, &TFormMotor::BitBtn5Click},       {BitBtn6, &TFormMotor::BitBtn6Click},
        {BitBtn7, &TFormMotor::BitBtn7Click},       {BitBtn8, &TFormMotor::BitBtn8Click},
        {BitBtn9, &TFormMotor::BitBtn9Click},       {BitBtn10, &TFormMotor::BitBtn10Click},
        {BitBtnStop, &TFormMotor::BitBtnStopClick},
    };
    for (const auto& [button, handler] : jogs) {
        // A structured binding cannot be captured directly in C++17, so handler is copied in by an
        // init-capture, and each connection keeps its own member pointer.
        connect(button, &QPushButton::clicked, this, [this, handler = handler] {
            ui::GuardedCall([this, handler] { (this->*handler)(); });
        });
    }

    // The four small steps sit two by two inside Panel3, so the whole panel can be hidden at once.
    auto* small = new QGridLayout(Panel3);
    small->setContentsMargins(0, 0, 0, 0);
    small->addWidget(BitBtn2, 0, 0);
    small->addWidget(BitBtn4, 0, 1);
    small->addWidget(BitBtn5, 1, 0);
    small->addWidget(BitBtn6, 1, 1);
    auto* jog = new QGridLayout(GroupBox1);
    // The left column moves positive and the right column negative; Panel3 spans both columns in
    // the last row.
    jog->addWidget(BitBtn1, 0, 0);
    jog->addWidget(BitBtn3, 0, 1);
    jog->addWidget(BitBtn7, 1, 0);
    jog->addWidget(BitBtn8, 1, 1);
    jog->addWidget(BitBtn9, 2, 0);
    jog->addWidget(BitBtn10, 2, 1);
    jog->addWidget(Panel3, 3, 0, 1, 2);

    GroupBox4 = new QGroupBox(QStringLiteral("MOTOR"), this);
    DBEdit1 = new ui::TDBEdit(GroupBox4);
    auto* motor = new QHBoxLayout(GroupBox4);
    motor->addWidget(DBEdit1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 8);
    layout->addWidget(ToolBar1);
    layout->addWidget(GroupBox1);
    layout->addWidget(BitBtnStop);
    layout->addWidget(GroupBox4);
}

TFormMotor::~TFormMotor() {}

bool TFormMotor::PortConnected() const {
    return Motor1().Connected;
}

void TFormMotor::BindData() {
    // Binds only once. It does nothing without the data module or when a source is already set, so
    // repeated shows do not rebind.
    if (DM == nullptr || DBEdit1->DataSource() != nullptr) return;
    DBEdit1->SetDataSource(&DM->DataSource("RFS"));
    DBEdit1->SetDataField("Festigkeit");
}

// ---- Window events
// --------------------------------------------------------------------------------

bool TFormMotor::event(QEvent* event) {
    // Every activation reloads the motor settings, except while done() is closing the window.
    if (event->type() == QEvent::WindowActivate && !closing_) {
        ui::GuardedCall([this] { FormCreate(); });
    }
    return QDialog::event(event);
}

void TFormMotor::FormCreate() {
    LoadMotorSettings(Motor1(), DM);
}

void TFormMotor::showEvent(QShowEvent* event) {
    ui::GuardedCall([this] { FormShow(); });
    QDialog::showEvent(event);
}

void TFormMotor::FormShow() {
    BindData();
    // The small-step panel is hidden for the kSettling controller type.
    Panel3->setVisible(Motor1().ControllerType != controller::kSettling);
    // Each show starts disconnected: the jog group, Stop and the hidden buttons stay locked until
    // ButtonInitClick succeeds.
    Motor1().Connected = false;
    GroupBox1->setEnabled(false);
    BitBtnStop->setEnabled(false);
    for (QToolButton* button : HiddenButtons) button->setEnabled(false);
    // The plan editor prepared for the test stand: its direction choice
    // names the two long moves.
    PlanEditorView& editor = *Views().FMessArt;
    editor.Prepare();
    editor.SetWinklelMM();
    // The first two items caption the two long moves; with fewer than two, the fallback below
    // replaces them.
    std::vector<std::string> directions = editor.DirectionItems();
    PaintWindow(*this, state_.ColorForm);
    auto text = [this](int entry) { return ui::ToQString(UiText(state_, entry)); };
    setWindowTitle(text(text::kMotorControl));
    GroupBox1->setTitle(text(text::kManualOperation));
    GroupBox1->setToolTip(text(text::kMoveMotorByHand));
    ToolButton1->setText(text(text::kConnect));
    ToolButton5->setText(text(text::kClose));
    // Only the first seven of the eight hidden buttons get dictionary texts, from consecutive
    // entries starting at 320. The eighth keeps its constructor caption.
    for (std::size_t i = 0; i < 7; ++i) {
        HiddenButtons[i]->setText(text(320 + static_cast<int>(i)));
        HiddenButtons[i]->setToolTip(text(320 + static_cast<int>(i)));
    }
    if (directions.size() < 2) {
        // Without the plan editor: its texts for turning or travelling.
        const bool angle = station_.WinkelModus != kFlagOff;
        directions = {UiText(state_, angle ? text::kClockwise : text::kUp),
                      UiText(state_, angle ? text::kAnticlockwise : text::kDown)};
    }
    BitBtn1->setText(ui::ToQString(directions[0]));
    BitBtn3->setText(ui::ToQString(directions[1]));
}

void TFormMotor::done(int result) {
    // Prevents re-entry: a close requested while FormClose runs (for example a reject) returns at
    // once.
    if (closing_) return;
    closing_ = true;
    // Clears the flag on every exit from done, including one by exception, so later activations
    // reload the settings again.
    const auto reset = rtl::OnExit([this] { closing_ = false; });
    // The motor is stopped before the dialog's result is set.
    ui::GuardedCall([this] { FormClose(); });
    QDialog::done(result);
}

void TFormMotor::FormClose() {
    TMotor1& motor = Motor1();
    // Breaks the move, sets mode 6 and marks the driver aborted; ButtonCancelClick reads
    // MotorAbort to decide whether to shut down.
    motor.motorBreak();
    motor.Motormodus(6);
    motor.MotorAbort = true;
}

// ---- Connecting and closing
// ----------------------------------------------------------------------

void TFormMotor::GetMotorReadCode() {
    ReadMotorForceCode(station_, DM);
}

void TFormMotor::ButtonInitClick() {
    // The outcome goes straight to MotorConnectionDone, which closes the window on failure.
    MotorConnectionDone(ConnectMotor(Motor1(), station_, DM));
}

void TFormMotor::MotorConnectionDone(bool connected) {
    if (!connected) {
        // reject runs FormClose through done(), so a failed connection also stops the motor.
        reject();
        return;
    }
    GroupBox1->setEnabled(true);
    BitBtnStop->setEnabled(true);
    // The strength edit is locked while connected; ButtonCancelClick unlocks it.
    GroupBox4->setEnabled(false);
}

void TFormMotor::ButtonCancelClick() {
    TFormTaster5& driver = FormTaster5();
    // Cancels the measuring device's job only when it is not already cancelled.
    if (!driver.Heidenhain1.CancelJob) driver.ONECancel5(state_.GeraetCode1, state_.ComNr1);
    TMotor1& motor = Motor1();
    if (motor.Connected) {
        // The port is shut down only when the driver is connected and not yet aborted.
        if (!motor.MotorAbort) {
            motor.motorBreak();
            motor.MotorOff();
            motor.ManualEnableDisable(1);
        }
        if (!motor.MotorAbort) motor.StoPCom();
    }
    // Set on every path, so done() and later calls see the motor as aborted.
    motor.MotorAbort = true;
    GroupBox4->setEnabled(true);
    if (DM != nullptr) {
        db::TDataSet& strength = DM->Table("RFS");
        if (strength.Active()) {
            // Edit followed by Post writes the shown RFS row, including a value typed into the
            // strength edit. This is skipped when the table is closed or the data module is
            // missing.
            strength.Edit();
            strength.Post();
        }
    }
    // accept leads through done() to FormClose, so the motor receives a second break.
    accept();
}

void TFormMotor::BitBtnStopClick() {
    TFormTaster5& driver = FormTaster5();
    if (!driver.Heidenhain1.CancelJob) driver.ONECancel5(state_.GeraetCode1, state_.ComNr1);
    // Stop works even before a connection: the settings are reloaded and a connection is tried
    // first. If that fails, the window is rejected before the break is sent.
    if (!Motor1().Connected) {
        FormCreate();
        ButtonInitClick();
    }
    Motor1().motorBreak();
}

// ---- Jogging
// ----------------------------------------------------------------------------------------

void TFormMotor::Jog(QPushButton* button, double distance, bool slow, bool program_start,
                     QPushButton* twin) {
    // A second jog click while one is being handled is ignored; OnExit clears the flag however the
    // jog ends.
    if (JogBusy) return;
    JogBusy = true;
    const auto done = rtl::OnExit([this] { JogBusy = false; });
    // The clicked button is hidden during the move and shown again afterwards.
    button->hide();
    TMotor1& motor = Motor1();
    // Slow steps use speed 2; the others use the driver's HandlingSpeed.
    motor.SetSpeed(slow ? 2 : motor.HandlingSpeed);
    // The distance is scaled by Direction. With Direction -1, "- 10" passes -10 and the driver
    // gets MotorGoANoAM(10).
    motor.MotorGoANoAM(motor.Direction * distance);
    if (program_start) motor.StartProgramBerger();
    button->show();
    // A negative button also shows its positive twin again.
    if (twin != nullptr) twin->show();
}

// BitBtn1, BitBtn3 and BitBtn9 move without StartProgramBerger; every other jog starts it after
// the move call.
void TFormMotor::BitBtn1Click() {
    Jog(BitBtn1, 100, false, false, nullptr);
}
void TFormMotor::BitBtn3Click() {
    Jog(BitBtn3, -100, false, false, nullptr);
}
void TFormMotor::BitBtn7Click() {
    Jog(BitBtn7, 10, false, true, nullptr);
}
void TFormMotor::BitBtn9Click() {
    Jog(BitBtn9, 1, false, false, nullptr);
}
void TFormMotor::BitBtn2Click() {
    // The tenth- and hundredth-millimetre steps are the only slow ones.
    Jog(BitBtn2, 0.1, true, true, nullptr);
}
void TFormMotor::BitBtn5Click() {
    Jog(BitBtn5, 0.01, true, true, nullptr);
}
void TFormMotor::BitBtn6Click() {
    Jog(BitBtn6, -0.01, true, true, BitBtn5);
}
void TFormMotor::BitBtn4Click() {
    Jog(BitBtn4, -0.1, true, true, BitBtn2);
}
void TFormMotor::BitBtn10Click() {
    Jog(BitBtn10, -1, false, true, BitBtn9);
}
void TFormMotor::BitBtn8Click() {
    Jog(BitBtn8, -10, false, true, BitBtn7);
}

}  // namespace app
