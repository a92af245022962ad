/*
 * Runs a modal dialog that tests the connection to the measuring instrument and edits the station
 * settings held in the current row of the setup table. The constructor builds the tool bar and the
 * visible first-instrument panel. The second-instrument and motor panels stay hidden, but their
 * check boxes still feed the shared station model. Each activation runs Prepare, which loads the
 * row into the controls and the station model. The test button opens the ports and enters
 * ShowValues, a loop that pumps events and shows readings until LiveStop, a cancel flag or a
 * failed reading ends it. The back button and closing stop that loop, cancel the ports and save,
 * with done letting FormCloseQuery veto the close first.
 */
#include "app/windows/settings/com_dev_form.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/services.h"
#include "app/instruments/device_codes.h"
#include "app/instruments/instrument_driver.h"
#include "app/instruments/motor/motor_driver.h"
#include "app/instruments/run/overload.h"
#include "app/instruments/settings/baud_rates.h"
#include "app/instruments/settings/com_ports.h"
#include "app/instruments/settings/port_opening.h"
#include "app/instruments/settings/reserve_flags.h"
#include "app/instruments/station_ports.h"
#include "app/testplans/plans/field_helpers.h"
#include "app/testplans/plans/station_model.h"
#include "app/windows/settings/sensor_form.h"
#include "app/windows/views/window_helpers.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/database_error.h"
#include "platform/dataset/field.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/scope_guard.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_lookup_combo_box.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/qt_text.h"

namespace app {

namespace {

// Name of the setup table; every settings read and edit in this window goes through its current
// row.
constexpr const char* kSetup = "SetUpSt";
// The light blue of the live values.
constexpr ui::TColor kValueColor = 0xE7C483;
// The device whose correction factor the window shows.
constexpr std::int32_t kCorrectedDevice = 85;

// Assumes DM is set; only Prepare, GetMMWinkel, FormShow, FormCloseQuery and FormClose check it
// before reaching here.
db::TDataSet& SetUp() {
    return DM->Table(kSetup);
}

// The FieldByName result is dereferenced unchecked, so the name must be a field of the setup
// table.
db::TField& SetUpField(std::string_view name) {
    return *SetUp().FieldByName(name);
}

std::int32_t SetUpInt(std::string_view name) {
    return SetUpField(name).AsInteger();
}

// Device codes whose second reading ValK2 shows as read; for other codes ShowValues derives it
// only through the torque head's angle factor.
bool HasSecondValue(std::int32_t code) {
    static constexpr std::int32_t kCodes[] = {35, 36, 38, 40, 43, 55, 69, 74, 83, 84, 99, 103};
    return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

// The controller type of the current motor row: its one-character Type as a
// number; a row without a number names no controller.
std::int32_t MotorTypeOfCurrentRow() {
    // Any missing, closed or empty motor list, or a Type that is not a number, gives
    // kNoController; a Type of "3" gives 3.
    zeb::TZEBTable* motors = DM->FindTable("MOTLIST");
    if (motors == nullptr || !motors->Active() || motors->IsEmpty()) return kNoController;
    std::int32_t type = kNoController;
    if (!rtl::TryStrToInt(motors->FieldByName("Type")->AsString(), type)) return kNoController;
    return type;
}

// -1 when there is no usable motor row, so the checks for code 8 in Button1Click and Button2Click
// then fail.
std::int32_t MotorCode() {
    zeb::TZEBTable* motors = DM->FindTable("MOTLIST");
    if (motors == nullptr || !motors->Active() || motors->IsEmpty()) return -1;
    return motors->FieldByName("Code")->AsInteger();
}

// The blocker keeps currentTextChanged from calling NoteBauds while settings load, which is why
// Prepare calls NoteBauds itself; an index outside the items, such as 12 with ten items, clears
// the selection (-1).
void SetIndexQuietly(QComboBox& combo, int index) {
    const QSignalBlocker block(combo);
    combo.setCurrentIndex(index >= 0 && index < combo.count() ? index : -1);
}

// Blocked so loading a value does not fire valueChanged, which for Edit1 would write CodeCOM back
// and post the row; the spin box still clamps, so a stored 0 shows as 1 in Edit1.
void SetValueQuietly(QSpinBox& spin, int value) {
    const QSignalBlocker block(spin);
    spin.setValue(value);
}

// Auto-filled background is needed for the navy Window colour FormShow sets to show behind the
// text.
QLabel* ValueLabel(QWidget* parent, int point_size) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setAutoFillBackground(true);
    label->setMargin(6);
    QFont font = label->font();
    font.setPointSize(point_size);
    font.setBold(true);
    label->setFont(font);
    label->setMinimumWidth(180);
    return label;
}

}  // namespace

// ---- Creation
// ------------------------------------------------------------------------------------

TFormComDev::TFormComDev(StationModel& station, AppState& state, QWidget* parent)
    : QDialog(parent), station_(station), state_(state) {
    setObjectName("FormComDev");
    setWindowTitle(QStringLiteral("Schnittstellentest und Programmeinstellungen"));
    // The dialog stays above other windows and blocks input to them while shown.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setModal(true);
    setAutoFillBackground(true);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto tool_button = [this](const char* caption) {
        auto* button = new QToolButton(ToolBar1);
        button->setText(QString::fromUtf8(caption));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        ToolBar1->addWidget(button);
        return button;
    };
    ToolButton1 = tool_button("Verbindung testen");
    ToolButton29 = tool_button("COM Ports List");
    BtBack = tool_button("Zurück");
    ToolButton4 = tool_button("Schließen");
    // The last action is the one addWidget made for ToolButton4; a widget in a tool bar is hidden
    // through its action, so the close button never shows.
    ToolBar1->actions().back()->setVisible(false);
    // Every handler here runs through ui::GuardedCall, as the other connections do.
    connect(ToolButton1, &QToolButton::clicked, this,
            [this] { ui::GuardedCall([this] { Button1Click(); }); });
    connect(ToolButton29, &QToolButton::clicked, this,
            [this] { ui::GuardedCall([this] { ToolButton29Click(); }); });
    connect(BtBack, &QToolButton::clicked, this,
            [this] { ui::GuardedCall([this] { Button2Click(); }); });

    // Holds the port list; hidden until ToolButton29Click fills it, and hidden again by the test
    // and back buttons.
    ListBox1 = new QListWidget(this);
    ListBox1->setMaximumHeight(110);
    ListBox1->hide();

    // ---- Instrument 1 ----
    Panel8 = new QFrame(this);
    Panel8->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    Kanal1 = new QLabel(QStringLiteral("Kanal 1"), Panel8);
    Kanal1->setCursor(Qt::PointingHandCursor);
    ValK1 = ValueLabel(Panel8, 22);
    ValK2 = ValueLabel(Panel8, 12);
    ValK2->hide();

    GroupBox2 = new QGroupBox(QStringLiteral("COM A"), Panel8);
    DBLookupComboBox4 = new ui::TDBLookupComboBox(GroupBox2);
    DBLookupComboBox4->OnCloseUp = [this] {
        ui::GuardedCall([this] { DBLookupComboBox4CloseUp(); });
    };
    Label1 = new QLabel(QStringLiteral("COM Port"), GroupBox2);
    // Port numbers 1 to 255; without keyboard tracking valueChanged fires once when editing ends,
    // so each typed number posts CodeCOM once instead of per keystroke.
    Edit1 = new QSpinBox(GroupBox2);
    Edit1->setRange(1, 255);
    Edit1->setKeyboardTracking(false);
    connect(Edit1, &QSpinBox::valueChanged, this,
            [this](int value) { ui::GuardedCall([this, value] { UpDown1ChangingEx(value); }); });
    Label8 = new QLabel(QStringLiteral("Baud"), GroupBox2);
    ComboBox1 = new QComboBox(GroupBox2);
    // Made with the dialog as parent and moved into Panel9 below; it is filled in the same loop as
    // ComboBox1, so an index means the same rate in both.
    ComboBox2 = new QComboBox(this);
    for (const std::string& item : BaudItems()) {
        ComboBox1->addItem(QString::fromStdString(item));
        ComboBox2->addItem(QString::fromStdString(item));
    }
    // activated fires only on a user choice, never on SetIndexQuietly, so loading settings does
    // not write CodeBaud back.
    connect(ComboBox1, &QComboBox::activated, this,
            [this](int) { ui::GuardedCall([this] { ComboBox1CloseUp(); }); });
    // The port opening reads the rates the boxes show from the station model.
    for (QComboBox* combo : {ComboBox1, ComboBox2}) {
        connect(combo, &QComboBox::currentTextChanged, this, [this] { NoteBauds(); });
    }
    // Stores the texts of the initial selections so the station model has them before any change.
    NoteBauds();
    DBEdit4 = new ui::TDBEdit(GroupBox2);
    // Shows the current device list row's BaudCode for reference only.
    DBEdit4->setEnabled(false);
    DBEdit4->setMaximumWidth(80);
    Label14 = new QLabel(QStringLiteral("Korrekturfaktor"), GroupBox2);
    DBEdit5 = new ui::TDBEdit(GroupBox2);
    DBEdit5->SetReadOnly(true);
    // The correction factor stays hidden unless FormShow finds the corrected device selected.
    Label14->hide();
    DBEdit5->hide();

    auto* device = new QGridLayout(GroupBox2);
    device->addWidget(DBLookupComboBox4, 0, 0, 1, 4);
    device->addWidget(Label1, 1, 0);
    device->addWidget(Edit1, 1, 1);
    device->addWidget(Label8, 2, 0);
    device->addWidget(ComboBox1, 2, 1);
    device->addWidget(DBEdit4, 2, 2);
    device->addWidget(Label14, 3, 0);
    device->addWidget(DBEdit5, 3, 1);
    device->setColumnStretch(3, 1);

    Panel3 = new QFrame(Panel8);
    Label13 = new QLabel(QStringLiteral("Sensor"), Panel3);
    DBLookupComboBox3 = new ui::TDBLookupComboBox(Panel3);
    DBLookupComboBox3->OnCloseUp = [this] {
        ui::GuardedCall([this] { DBLookupComboBox3CloseUp(); });
    };
    PopupMenu1 = new QMenu(this);
    Sensoreinstellungen1 = PopupMenu1->addAction(QStringLiteral("Sensoreinstellungen"));
    connect(Sensoreinstellungen1, &QAction::triggered, this,
            [this] { ui::GuardedCall([this] { Sensoreinstellungen1Click(); }); });
    // A right click on the sensor box pops up the menu at the pointer position, mapped from box to
    // screen coordinates.
    DBLookupComboBox3->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBLookupComboBox3, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { PopupMenu1->popup(DBLookupComboBox3->mapToGlobal(at)); });
    auto* sensor = new QHBoxLayout(Panel3);
    sensor->setContentsMargins(0, 0, 0, 0);
    sensor->addWidget(Label13);
    sensor->addWidget(DBLookupComboBox3, 1);

    auto* values = new QVBoxLayout;
    values->addWidget(Kanal1);
    values->addWidget(ValK1);
    values->addWidget(ValK2);
    values->addStretch(1);
    auto* panel8 = new QHBoxLayout;
    panel8->addLayout(values);
    auto* settings = new QVBoxLayout;
    settings->addWidget(GroupBox2);
    settings->addWidget(Panel3);
    settings->addStretch(1);
    panel8->addLayout(settings, 1);
    Panel8->setLayout(panel8);

    // ---- Instrument 2 and the motor: hidden, their controls keep state ----
    Panel9 = new QFrame(this);
    UseCom2 = new QCheckBox(QStringLiteral("COM B"), Panel9);
    Edit2 = new QSpinBox(Panel9);
    Edit2->setRange(0, 255);
    Label24 = new QLabel(Panel9);
    ValK3 = ValueLabel(Panel9, 22);
    ValK4 = ValueLabel(Panel9, 12);
    // ComboBox2 now lives in the hidden panel; its index is still loaded and its text still copied
    // to the station model.
    ComboBox2->setParent(Panel9);
    Panel9->hide();

    Panel4 = new QFrame(this);
    MotorYN = new QCheckBox(QStringLiteral("motor angeschlossen"), Panel4);
    useMotorPos = new QCheckBox(QStringLiteral("Motorposition lesen"), Panel4);
    LMDRadioGroup1 = new QGroupBox(Panel4);
    LMDRadioMM = new QRadioButton(QStringLiteral("mm"), LMDRadioGroup1);
    LMDRadioAngle = new QRadioButton(QStringLiteral("Winkel"), LMDRadioGroup1);
    Edit3 = new QSpinBox(Panel4);
    Edit3->setRange(0, 255);
    ValK5 = ValueLabel(Panel4, 12);
    ToolBar3 = new QToolBar(Panel4);
    Panel4->hide();
    // The switches are stored when they are left.
    for (QWidget* box : {static_cast<QWidget*>(UseCom2), static_cast<QWidget*>(MotorYN),
                         static_cast<QWidget*>(useMotorPos)}) {
        // FocusOut on these boxes is caught in eventFilter and stores all three switches through
        // UseCom2Exit.
        box->installEventFilter(this);
    }
    // The station model follows the boxes the run reads, also when the
    // window sets them itself; a new window starts with both off.
    station_.UseCom2 = UseCom2->isChecked();
    station_.UseMotorPos = useMotorPos->isChecked();
    station_.TorqueAngleFactor = 0;
    // These keep the station model in step with every toggle, including setChecked calls from
    // Prepare and FormShow.
    connect(UseCom2, &QCheckBox::toggled, this, [this](bool on) { station_.UseCom2 = on; });
    connect(useMotorPos, &QCheckBox::toggled, this, [this](bool on) { station_.UseMotorPos = on; });
    for (QWidget* label : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label8),
                           static_cast<QWidget*>(Kanal1), static_cast<QWidget*>(DBEdit5)}) {
        // Label clicks and double clicks, and the factor box's double click, are handled in
        // eventFilter, which consumes them.
        label->installEventFilter(this);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 6);
    layout->addWidget(ToolBar1);
    layout->addWidget(ListBox1);
    layout->addWidget(Panel8, 1);
    layout->addWidget(Panel9);
    layout->addWidget(Panel4);

    // The design holds the three panels side by side; the window shows the
    // first one only.
    resize(1080 - 560, 300);
}

TFormComDev::~TFormComDev() {
    // live_running_ is true while ShowValues runs; it can be true here when the window is
    // destroyed during one of the loop's event pumps.
    if (live_running_) {
        // The loop must not wait on a port of a window that is gone.
        LiveStop = true;
        TFormTaster5& driver = FormTaster5();
        driver.Heidenhain1.CancelJob = true;
        driver.Heidenhain2.CancelJob = true;
    }
    // Without the window the run reads no second instrument, no motor
    // position and no angle factor, as before there was one.
    station_.UseCom2 = false;
    station_.UseMotorPos = false;
    station_.TorqueAngleFactor = 0;
}

// Binds the data-aware controls once; the data source comparison makes later calls from FormShow
// and Prepare do nothing, and a missing DM leaves them unbound.
void TFormComDev::BindData() {
    if (DM == nullptr) return;
    db::TDataSource* setup = &DM->DataSource(kSetup);
    if (DBLookupComboBox4->DataSource() == setup) return;
    DBLookupComboBox4->SetDataSource(setup);
    DBLookupComboBox4->SetDataField("LookGeraet");
    DBEdit4->SetDataSource(&DM->DataSource("GERLIST"));
    DBEdit4->SetDataField("BaudCode");
    DBEdit5->SetDataSource(setup);
    DBEdit5->SetDataField("Korrekturfaktor");
    DBLookupComboBox3->SetDataSource(setup);
    DBLookupComboBox3->SetDataField("LookSensorA");
}

InstrumentPrompts& TFormComDev::Prompts() {
    // One function-local instance serves every window of this class.
    static InstrumentPrompts boxes;
    return boxes;
}

void TFormComDev::ShowMessage(const std::string& text) {
    Prompts().ShowMessage(text);
}

void TFormComDev::SwitchHints() {
    Views().FormStart->SwitchHints();
    // The station runs without a motor controller, whatever the switch says.
    state_.MotorOn = kFlagOff;
    Motor1().ControllerType = kNoController;
}

// ---- Loading the settings
// -------------------------------------------------------------------------

void TFormComDev::Prepare() {
    // A missing data module or closed setup table is reported as a database error before any field
    // is read.
    if (DM == nullptr || !SetUp().Active()) {
        db::DatabaseError("Cannot perform this operation on a closed dataset", kSetup);
    }
    BindData();
    // The controller type is read from the motor row, but SwitchHints at the end of Prepare sets
    // it to kNoController again.
    Motor1().ControllerType = MotorTypeOfCurrentRow();
    state_.CurKorrekturfaktor = SetUpField("Korrekturfaktor").AsFloat();
    SetIndexQuietly(*ComboBox1, SetUpInt("CodeBaud"));
    SetIndexQuietly(*ComboBox2, SetUpInt("CodeBaud2"));
    // Called explicitly because the quiet index changes above do not fire currentTextChanged.
    NoteBauds();
    // Quiet, so loading does not post the values back to the row.
    SetValueQuietly(*Edit1, SetUpInt("CodeCOM"));
    SetValueQuietly(*Edit2, SetUpInt("CodeCOM2"));
    SetValueQuietly(*Edit3, SetUpInt("MotorCom"));
    const std::string reserve = SetUpField("Reserve").AsString();
    // setChecked raises no FocusOut, so loading the switches does not rewrite the Reserve field;
    // UseCom2's toggle still updates the station model.
    MotorYN->setChecked(ReserveOn(reserve, kReserveMotorConnected));
    UseCom2->setChecked(ReserveOn(reserve, kReserveSecondInstrument));
    ChangeMMWinkel();
    useMotorPos->setChecked(ReserveOn(reserve, kReserveMotorPosition));
    SwitchHints();
}

bool TFormComDev::MotorYNChecked() const {
    return MotorYN->isChecked();
}

bool TFormComDev::UseCom2Checked() const {
    return UseCom2->isChecked();
}

// The Reserve digit 0 selects millimetres and 1 the angle; the station model's angle mode is on
// only for 1, and without an open setup table the text is empty.
void TFormComDev::GetMMWinkel() {
    const std::string reserve =
        DM != nullptr && SetUp().Active() ? SetUpField("Reserve").AsString() : std::string();
    const int item = ReserveDigit(reserve, kReserveAngle);
    LMDRadioMM->setChecked(item == 0);
    LMDRadioAngle->setChecked(item == 1);
    station_.WinkelModus = Flag(item == 1);
}

void TFormComDev::ChangeMMWinkel() {
    GetMMWinkel();
    // The jog step becomes 360 in angle mode and 10 in millimetre mode.
    JogStep = station_.WinkelModus != kFlagOff ? 360.0 : 10.0;
}

// ---- Ports
// ----------------------------------------------------------------------------------------

void TFormComDev::InitCom() {
    // The opening routine reads the baud texts NoteBauds stored and reports trouble to PortFailed;
    // Baud1 copies the rate it left in the station model.
    OpenInstrumentPort1(FormTaster5(), Motor1(), *DM, station_, state_,
                        [this](PortFailure failure) { PortFailed(failure); });
    Baud1 = station_.Baud1;
}

void TFormComDev::InitCom2() {
    OpenInstrumentPort2(FormTaster5(), Motor1(), *DM, station_, state_,
                        [this](PortFailure failure) { PortFailed(failure); });
    Baud2 = station_.Baud2;
}

// Re-enables the settings group, and a cancelled opening goes on as if the back button had been
// pressed, which ends with accept.
void TFormComDev::PortFailed(PortFailure failure) {
    GroupBox2->setEnabled(true);
    if (failure == PortFailure::Cancelled) Button2Click();
}

void TFormComDev::NoteBauds() {
    // The texts, not the indices, go to the station model, so an empty selection stores an empty
    // text.
    station_.BaudText1 = ui::FromQString(ComboBox1->currentText());
    station_.BaudText2 = ui::FromQString(ComboBox2->currentText());
}

// ---- The connection test
// ----------------------------------------------------------------------------

bool TFormComDev::CheckMax() {
    // A null MaxKraft means the sensor has no maximum force; the test then stops before any port
    // opens, and FormClose skips saving.
    if (!SetUpField("MaxKraft").IsNull()) return true;
    ShowMessage(UiText(state_, text::kEnterSensorMaxForce));
    return false;
}

void TFormComDev::Button1Click() {
    AppState& state = state_;
    // With motor code 8 the position reading is switched off before the test.
    if (state.MotorOn != kFlagOff && MotorCode() == 8) useMotorPos->setChecked(false);
    ToolButton1->setEnabled(false);
    ToolButton29->setEnabled(false);
    ListBox1->hide();
    Motor1().ClearPositions();
    // The test and port-list buttons are already disabled at this point, including when CheckMax
    // refuses.
    if (!CheckMax()) return;
    YUnitText = SetUpField("ScaleLookUp").AsString();
    // The overload limit is taken once per test and kept for ShowValues' overload checks.
    live_overload_limit_ = GetKraftMAx(state_);
    if (state.MotorOn != kFlagOff) {
        TMotor1& motor = Motor1();
        // A ParityCode of "T" reverses the jog direction (-1), any other value keeps it (+1).
        JogSign = DM->Field("MOTLIST", "ParityCode").AsString() == "T" ? -1 : 1;
        ToolBar3->show();
        MotorWindowView& motor_window = *Views().FormMotor;
        motor_window.FormCreate();
        motor_window.ButtonInitClick();
        motor.HandlingSpeed = DM->Field("MOTLIST", "HandlingSpeed").AsInteger();
        // A communication error during the motor initialisation ends the test before the
        // instruments are opened.
        if (state.ComError != kFlagOff) return;
        if (motor_window.PortConnected()) {
            motor.MotorAbort = false;
            motor.MotorInUse = true;
        }
    }
    // The instrument ports open only when the force comes from the instruments, not from the
    // motor.
    if (station_.MotorKraft == kForceFromInstruments) {
        InitCom();
        InitCom2();
    }
    // The settings group stays locked while readings run; the exit guard in ShowValues unlocks it
    // again.
    GroupBox2->setEnabled(false);
    ShowValues();
}

void TFormComDev::ShowValue(QLabel& label, double value) {
    // Fixed format, width 10, four decimals: 12.5 shows as "12.5000".
    label.setText(ui::ToQString(rtl::FloatToStrF(value, rtl::TFloatFormat::ffFixed, 10, 4)));
}

void TFormComDev::ShowValues() {
    // Events pumped below may close or destroy this window: after each wait
    // the loop looks whether the window is still there before it touches it.
    const QPointer<TFormComDev> self(this);
    auto gone = [&self] { return self.isNull(); };
    // LiveStop is the loop's stop flag, cleared here so a previous back or close does not end this
    // test at once.
    LiveStop = false;
    live_running_ = true;
    // Declared first, so it runs last; it touches the member only while the window still exists.
    const auto running = rtl::OnExit([&] {
        if (!gone()) live_running_ = false;
    });
    ToolButton1->setEnabled(false);
    TMotor1& motor = Motor1();
    motor.ClearPositions();
    AppState& state = state_;
    TFormTaster5& driver = FormTaster5();
    if (state.GeraetCode2 == device::kTorqueHead) ValK4->show();
    const std::uint16_t code1 = state.GeraetCode1;
    const std::uint16_t code2 = state.GeraetCode2;
    const std::int32_t shown_code = SetUpInt("CodeGeraet");
    double value = 0;
    double second = 0;
    double value2 = 0;
    double second2 = 0;
    // A reading that failed (its message shown once) ends the test.
    bool failed = false;
    // The overload test's step count and flag: the live test is no run, and
    // leaves the run's own state (and its limit) alone.
    TRunState overload_state;
    // A reading of instrument 1 with its overload test; false once the window is gone.
    auto read_one = [&] {
        // Cancelled jobs return true without a reading, so the caller goes on and the loop
        // condition ends the test.
        if (driver.Heidenhain1.CancelJob) return true;
        const bool error_before = state.ComError != kFlagOff;
        driver.TT1GetVal(code1, state.ComNr1, false, second, value);
        if (gone()) return false;
        // Only a switch of ComError from off to on during this reading ends the test; an error
        // already set before it does not.
        if (!error_before && state.ComError != kFlagOff) failed = true;
        // The window is checked again after the overload test, whose prompts come from the shared
        // Prompts boxes.
        TestOverLoad(state_, value, live_overload_limit_, Prompts(), overload_state);
        return !gone();
    };
    // A test that ends without the back button (a failed port, an
    // overload) leaves the window as it was before it, ready for another.
    const auto usable = rtl::OnExit([&] {
        // After the back button or FormClose (LiveStop set) the controls are left as those
        // routines set them.
        if (gone() || LiveStop) return;
        ToolButton1->setEnabled(true);
        ToolButton29->setEnabled(true);
        GroupBox2->setEnabled(true);
    });
    while (!driver.Heidenhain1.CancelJob && !LiveStop && !failed) {
        // Pumping keeps the window responsive and lets the back button set LiveStop while the loop
        // runs.
        AppPump().ProcessMessages();
        if (gone()) return;
        // A pass without an instrument to wait for (the motor supplies the
        // force) must not hold the processor.
        if (station_.MotorKraft != kForceFromInstruments) AppSleeper().Sleep(1);
        if (driver.Heidenhain1.CancelJob || LiveStop) break;
        // Without a motor instrument 1 is read at the top of every pass.
        if (state.MotorOn == kFlagOff && !read_one()) return;
        if (failed) break;
        // The second instrument is read only while its box is checked and its job is not
        // cancelled.
        if (UseCom2->isChecked() && !driver.Heidenhain2.CancelJob) {
            driver.TT2GetVal(code2, state.ComNr2, false, second2, value2);
            if (gone()) return;
            ShowValue(*ValK3, value2);
        }
        if (station_.MotorKraft == kForceFromInstruments) {
            if (!read_one()) return;
            ShowValue(*ValK1, value);
        } else {
            // With the force from the motor, ValK1 shows the motor's last second value instead.
            ShowValue(*ValK1, motor.LastSecond);
        }
        if (HasSecondValue(shown_code)) {
            ShowValue(*ValK2, second);
        } else if ((shown_code == device::kTorqueHead ||
                    shown_code == device::kTorqueHeadLiveTest) &&
                   station_.TorqueAngleFactor != 0) {
            // The torque head's angle: a second reading of 90 with a factor of 2 shows 45.0000; a
            // zero factor skips this and avoids a division by zero.
            ShowValue(*ValK2, second / station_.TorqueAngleFactor);
        }
        // The motor position is polled only with a motor and the position switch on; with motor
        // force, ValK1 is then overwritten by the motor's force.
        if (state.MotorOn != kFlagOff && useMotorPos->isChecked()) {
            double position = 0;
            double force = 0;
            bool changed = false;
            motor.TT3GetVal(motor.ControllerType, position, changed, force);
            if (gone()) return;
            ShowValue(*ValK5, position);
            if (station_.MotorKraft == kForceFromMotor) ShowValue(*ValK1, force);
        }
    }
}

void TFormComDev::Button2Click() {
    AppState& state = state_;
    if (state.MotorOn != kFlagOff && MotorCode() == 8) useMotorPos->setChecked(false);
    // Setting LiveStop ends the ShowValues loop at its next check, and its exit guard then leaves
    // the controls as set here.
    LiveStop = true;
    TMotor1& motor = Motor1();
    motor.Timer2Enabled = false;
    motor.MotorLineReady = false;
    TFormTaster5& driver = FormTaster5();
    driver.TriggerMode1 = false;
    driver.TriggerMode2 = false;
    ToolButton1->setEnabled(true);
    ListBox1->hide();
    ToolBar3->hide();
    // Pending settings edits are posted before the ports are cancelled and the dialog closes.
    DataSave();
    if (driver.Port1Opened != 0) driver.ONECancel5(state.GeraetCode1, state.ComNr1);
    // The second port is cancelled only if it was opened and its job is still active.
    if (!driver.Heidenhain2.CancelJob && driver.Port2Opened != 0) {
        driver.TWOCancel5(state.GeraetCode2, state.ComNr2);
    }
    if (state.MotorOn != kFlagOff && motor.FTApdComPort().IsOpen()) {
        motor.MotorOff();
        Views().FormMotor->BitBtnStopClick();
    }
    WriteSensor(1);
    // accept goes through done, where FormCloseQuery may still keep the dialog open.
    accept();
}

void TFormComDev::DataSave() {
    // Edit then Post commits the row, including the baud and device changes the close-up handlers
    // leave unposted; only rtl::Exception is caught, other exceptions pass on.
    const bool saved = [] {
        try {
            db::TDataSet& setup = SetUp();
            setup.Edit();
            setup.Post();
            return true;
        } catch (const rtl::Exception&) {
            return false;
        }
    }();
    if (!saved) ShowMessage(UiText(state_, text::kSettingsNotSaved));
}

void TFormComDev::WriteSensor(int channel) {
    // The sensor table gets the setup row's sensor for the given channel, with the
    // second-instrument flag taken from UseCom2.
    app::WriteSensor(DM->Table("Sensor"), SetUp(), channel, UseCom2->isChecked());
}

// ---- Settings edits
// -------------------------------------------------------------------------------

void TFormComDev::UpDown1ChangingEx(int value) {
    // Unlike the baud and device choices, a port number is posted at once.
    db::TDataSet& setup = SetUp();
    setup.Edit();
    SetUpField("CodeCOM").SetAsInteger(value);
    setup.Post();
}

void TFormComDev::ComboBox1CloseUp() {
    // Leaves the row in edit state; DataSave or a later post commits the change.
    SetUp().Edit();
    SetUpField("CodeBaud").SetAsInteger(ComboBox1->currentIndex());
}

void TFormComDev::DBLookupComboBox4CloseUp() {
    // The code comes from the device list's current row, which the lookup box's choice selects.
    const std::int32_t code = DM->Field("GERLIST", "Code").AsInteger();
    SetUp().Edit();
    SetUpField("CodeGeraet").SetAsInteger(code);
}

void TFormComDev::DBLookupComboBox3CloseUp() {
    WriteSensor(1);
}

void TFormComDev::Label8DblClick() {
    // Clearing the filter lets the device box list every device again; InvalidateList makes it
    // reload.
    db::TDataSet& devices = DM->Table("GERLIST");
    devices.SetFilterText("");
    devices.SetFiltered(false);
    DBLookupComboBox4->InvalidateList();
}

void TFormComDev::Kanal1Click() {
    db::TDataSet& channels = DM->Table("KanalY");
    // Renames the first and third channel rows and skips the second; with only two rows, only the
    // first is renamed.
    channels.First();
    if (channels.Eof()) return;
    channels.Edit();
    channels.FieldByName("Kanal")->SetAsString(UiText(state_, text::kReading));
    channels.Post();
    channels.Next();
    channels.Next();
    if (channels.Eof()) return;
    channels.Edit();
    channels.FieldByName("Kanal")->SetAsString(UiText(state_, text::kForce));
    channels.Post();
}

void TFormComDev::DBEdit5DblClick() {
    DBEdit5->SetReadOnly(!DBEdit5->ReadOnly());
}

void TFormComDev::Sensoreinstellungen1Click() {
    // An installed callback comes first, then the program's sensor window, else a temporary one
    // that lives until this function returns.
    if (OnSensorSettings) {
        OnSensorSettings();
    } else if (TFormSensor* program_sensors = Views().FormSensor; program_sensors != nullptr) {
        program_sensors->ShowModal();
    } else {
        TFormSensor sensors(state_, this);
        sensors.ShowModal();
    }
}

void TFormComDev::ToolButton29Click() {
    ListBox1->clear();
    // Port list entries combine the station's path overrides with the serial devices the system
    // reports.
    const serial::PortOverrides overrides = StationPortOverrides(state_, FormTaster5().PortPaths);
    for (const std::string& entry : ComPortsList(overrides, SystemSerialDevices())) {
        ListBox1->addItem(QString::fromStdString(entry));
    }
    ListBox1->show();
}

void TFormComDev::UseCom2Exit() {
    // All three switches are spliced into Reserve in one edit and post, so leaving any one box
    // stores the current state of all three.
    db::TDataSet& setup = SetUp();
    setup.Edit();
    db::TField& reserve = SetUpField("Reserve");
    std::string text = reserve.AsString();
    text = SpliceReserve(text, kReserveMotorConnected, MotorYN->isChecked());
    text = SpliceReserve(text, kReserveSecondInstrument, UseCom2->isChecked());
    text = SpliceReserve(text, kReserveMotorPosition, useMotorPos->isChecked());
    reserve.SetAsString(text);
    setup.Post();
    // Re-applies the hints and turns the motor state off again after every store.
    SwitchHints();
}

// ---- Window events
// --------------------------------------------------------------------------------

void TFormComDev::showEvent(QShowEvent* event) {
    // FormShow runs before the base class shows the window.
    ui::GuardedCall([this] { FormShow(); });
    QDialog::showEvent(event);
}

void TFormComDev::FormShow() {
    // Binds the controls first, so the labels and visibility below can read the setup row.
    BindData();
    ToolButton29->setEnabled(true);
    auto text = [this](int entry) { return ui::ToQString(UiText(state_, entry)); };
    setWindowTitle(text(text::kInterfacesAndInstruments));
    Sensoreinstellungen1->setText(text(text::kSensorSettings));
    LMDRadioMM->setText(text(text::kMillimetre));
    LMDRadioAngle->setText(text(text::kAngle));
    BtBack->setText(text(text::kBack));
    ToolButton1->setText(text(text::kTestConnection));
    ToolButton4->setText(text(text::kClose));
    MotorYN->setText(text(text::kMotorConnected));
    useMotorPos->setText(text(text::kReadMotorPosition));
    useMotorPos->setToolTip(text(text::kTravelFromMotorController));
    UseCom2->setText(text(text::kSecondInstrument));
    for (QWidget* edit : {static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Edit2),
                          static_cast<QWidget*>(Edit3)}) {
        edit->setToolTip(text(text::kComPortNumber));
    }
    Label1->setText(text(text::kComPort));
    Label24->setText(text(text::kComPort));
    DBEdit4->setToolTip(text(text::kBaudRateFromDeviceList));
    Label13->setText(text(text::kSensor));
    // text::kInstrument is also a field caption and carries no blank of its own.
    GroupBox2->setTitle(ui::ToQString(UiText(state_, text::kInstrument) + " A"));
    // The two texts on two lines.
    const QString sensor_hint = ui::ToQString(UiText(state_, text::kSensorSettings) + "\n" +
                                              UiText(state_, text::kRightClickToEdit));
    DBLookupComboBox3->setToolTip(sensor_hint);

    // The factor field and its label appear only when the current device code matches
    // kCorrectedDevice.
    const bool corrected =
        DM != nullptr && SetUp().Active() && SetUpInt("CodeGeraet") == kCorrectedDevice;
    DBEdit5->setVisible(corrected);
    Label14->setVisible(corrected);
    // The label takes the field's own display label, only when the data module exists.
    if (DM != nullptr)
        Label14->setText(ui::ToQString(SetUpField("Korrekturfaktor").DisplayLabel()));

    PaintWindow(*this, state_.ColorForm);
    for (QWidget* panel : {static_cast<QWidget*>(Panel8), static_cast<QWidget*>(Panel3),
                           static_cast<QWidget*>(Panel9), static_cast<QWidget*>(Panel4)}) {
        PaintWindow(*panel, state_.ColorForm);
    }
    for (QLabel* value : {ValK1, ValK2, ValK3, ValK4, ValK5}) {
        QPalette palette = value->palette();
        // Light blue on navy for all five readouts; the fill needs the auto-filled background set
        // in ValueLabel.
        palette.setColor(QPalette::WindowText, ui::ColorToQColor(kValueColor));
        palette.setColor(QPalette::Window, ui::ColorToQColor(ui::clNavy));
        value->setPalette(palette);
    }
    for (QWidget* input :
         {static_cast<QWidget*>(Edit1), static_cast<QWidget*>(ComboBox1),
          static_cast<QWidget*>(DBEdit4), static_cast<QWidget*>(DBEdit5),
          static_cast<QWidget*>(DBLookupComboBox3), static_cast<QWidget*>(DBLookupComboBox4)}) {
        PaintField(*input, state_.ColorField);
    }
    // Reloads the mm or angle choice and the jog step each time the window shows.
    ChangeMMWinkel();
    // The second instrument's panel is hidden: showing the window switches it off.
    UseCom2->setChecked(false);
    // The toggle already cleared the station model's flag; UseCom2Exit also clears it in the
    // stored Reserve field.
    if (DM != nullptr && SetUp().Active()) UseCom2Exit();
}

bool TFormComDev::event(QEvent* event) {
    // closing_ blocks FormActivate while done is closing the window, so a close does not reload
    // the settings.
    if (event->type() == QEvent::WindowActivate && !closing_) {
        ui::GuardedCall([this] { FormActivate(); });
    }
    return QDialog::event(event);
}

void TFormComDev::FormActivate() {
    // Blank readouts before the settings reload, so no old value stays visible.
    for (QLabel* value : {ValK1, ValK2, ValK3, ValK4, ValK5}) value->setText(QStringLiteral(" "));
    // Prepare runs on every activation, so the controls always follow the setup row.
    Prepare();
    // The main window repainted, which loads the settings again.
    if (QWidget* main = Views().FormStart->Window()) main->update();
}

bool TFormComDev::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusOut &&
        (watched == UseCom2 || watched == MotorYN || watched == useMotorPos)) {
        // FocusOut is not consumed, so the box still handles losing focus normally.
        ui::GuardedCall([this] { UseCom2Exit(); });
    } else if (type == QEvent::MouseButtonDblClick && (watched == Label1 || watched == Label8)) {
        ui::GuardedCall([this] { Label8DblClick(); });
        // Double clicks on either port label reset the device list filter and are consumed.
        return true;
    } else if (type == QEvent::MouseButtonDblClick && watched == DBEdit5) {
        DBEdit5DblClick();
        return true;
    } else if (type == QEvent::MouseButtonRelease && watched == Kanal1) {
        ui::GuardedCall([this] { Kanal1Click(); });
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool TFormComDev::FormCloseQuery() {
    // Without an open setup table there is nothing to check and the close goes ahead.
    if (DM == nullptr || !SetUp().Active()) return true;
    const std::string reserve = SetUpField("Reserve").AsString();
    // The factor is checked only when correction is on both in the program state and in the
    // Reserve flag.
    if (!state_.KorrOn || !ReserveOn(reserve, kReserveKorrektur)) return true;
    db::TField& factor = SetUpField("Korrekturfaktor");
    // A factor of 0, a negative one or none shows the message and refuses the close.
    if (!factor.IsNull() && factor.AsFloat() > 0) return true;
    ShowMessage("Faktor muss >0 sein");
    return false;
}

void TFormComDev::FormClose() {
    // A live test ends before anything else goes.
    LiveStop = true;
    AppState& state = state_;
    TFormTaster5& driver = FormTaster5();
    if (!driver.Heidenhain1.CancelJob) driver.ONECancel5(state.GeraetCode1, state.ComNr1);
    // The motor is braked only when it is on and no communication error is pending.
    if (state.MotorOn != kFlagOff && state.ComError == kFlagOff) Motor1().motorBreak();
    if (DM == nullptr || !SetUp().Active()) return;
    // A sensor without a maximum force is not saved; the message from CheckMax tells so.
    if (CheckMax()) {
        GroupBox2->setEnabled(true);
        UseCom2Exit();
        DataSave();
    }
}

void TFormComDev::done(int result) {
    // A second call while closing, such as from a handler run inside FormClose, does nothing.
    if (closing_) return;
    bool may_close = true;
    // An exception in the query leaves may_close true, so the close goes ahead.
    ui::GuardedCall([&] { may_close = FormCloseQuery(); });
    if (!may_close) return;
    closing_ = true;
    // closing_ is reset once the base class has closed the window, so the dialog can be shown and
    // closed again.
    const auto reset = rtl::OnExit([this] { closing_ = false; });
    ui::GuardedCall([this] { FormClose(); });
    QDialog::done(result);
}

}  // namespace app
