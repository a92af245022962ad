/*
 * Runs the modal dialog over the Sensor table, with data-bound edits, a navigator and a read-only
 * grid bound on the first show. The dialog filters its children's key presses so that Esc rejects
 * from any control. Back stores the row and accepts. Every close passes through done, which writes
 * the current sensor into SetUpSt with WriteSensor and keeps the dialog open when that write
 * fails. KorrOn decides whether the calibration value is shown.
 */
#include "app/windows/settings/sensor_form.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/state/app_state.h"
#include "app/testplans/plans/field_helpers.h"
#include "app/windows/views/window_helpers.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/field.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_navigator.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/qt_text.h"
#include "platform/widgets/window_geometry.h"

namespace app {

namespace {

constexpr const char* kTable = "Sensor";

}  // namespace

TFormSensor::TFormSensor(AppState& state, QWidget* parent) : QDialog(parent), state_(state) {
    setObjectName("FormSensor");
    setWindowTitle(QStringLiteral("Sensor"));
    setModal(true);
    ui::KeepDialogInFront(*this);
    setAutoFillBackground(true);
    resize(460, 420);

    ToolBar2 = new QToolBar(this);
    BtBack = new QToolButton(ToolBar2);
    BtBack->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QPalette red = BtBack->palette();
    red.setColor(QPalette::ButtonText, Qt::red);
    BtBack->setPalette(red);
    ToolBar2->addWidget(BtBack);
    connect(BtBack, &QToolButton::clicked, this, [this] { BtBackClick(); });

    auto make_edit = [this] { return new ui::TDBEdit(this); };
    Label1 = new QLabel(this);
    Label2 = new QLabel(this);
    Label3 = new QLabel(this);
    Label4 = new QLabel(this);
    Label5 = new QLabel(this);
    Label6 = new QLabel(QStringLiteral("Serial No."), this);
    // This text is replaced by the dictionary's kFactor100NmToNcm in FormShow.
    Label7 = new QLabel(QStringLiteral("Fakfor 100  für Umwertung von Nm in Ncm"), this);
    Label7->setWordWrap(true);
    EditCode = make_edit();
    EditFirma = make_edit();
    EditStrasse = make_edit();
    EditOrt = make_edit();
    EditTextzeile = make_edit();
    DBEdit1 = make_edit();
    // The key and the channel are the table's own; the form hides them.
    for (QWidget* hidden : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(EditCode),
                            static_cast<QWidget*>(Label3), static_cast<QWidget*>(EditTextzeile)}) {
        hidden->hide();
    }

    DBNavigator = new ui::TDBNavigator(this);
    // The buttons form a bit mask; first, last, edit and post are not offered.
    DBNavigator->SetVisibleButtons(ui::ButtonBit(ui::nbPrior) | ui::ButtonBit(ui::nbNext) |
                                   ui::ButtonBit(ui::nbInsert) | ui::ButtonBit(ui::nbDelete) |
                                   ui::ButtonBit(ui::nbCancel) | ui::ButtonBit(ui::nbRefresh));

    // Rows are chosen in the grid but edited only through the edit fields above it.
    DBGrid2 = new ui::TDBGrid(this);
    DBGrid2->SetReadOnly(true);
    DBGrid2->SetOptions(DBGrid2->Options() | ui::dgRowSelect);

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(10);
    int row = 0;
    auto add = [&](QLabel* label, QWidget* edit, QWidget* note = nullptr) {
        fields->addWidget(label, row, 0);
        fields->addWidget(edit, row, 1);
        if (note != nullptr) fields->addWidget(note, row, 2);
        ++row;
    };
    add(Label1, EditCode);
    add(Label2, EditFirma);
    add(Label4, EditStrasse);
    add(Label5, EditOrt, Label7);
    add(Label3, EditTextzeile);
    add(Label6, DBEdit1);
    fields->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 8);
    layout->addWidget(ToolBar2);
    layout->addLayout(fields);
    layout->addWidget(DBNavigator, 0, Qt::AlignLeft);
    layout->addWidget(DBGrid2, 1);

    // The form sees every key first.
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

TFormSensor::~TFormSensor() {}

// Does nothing when EditFirma is already bound to the Sensor source, which also keeps the grid
// columns from being added twice.
void TFormSensor::BindData() {
    if (DM == nullptr) return;
    db::TDataSource* source = &DM->DataSource(kTable);
    if (EditFirma->DataSource() == source) return;
    const std::pair<ui::TDBEdit*, const char*> bindings[] = {
        {EditCode, "Code"},         {EditFirma, "Sensorname"}, {EditStrasse, "Max. Wert"},
        {EditOrt, "Kalibrierwert"}, {EditTextzeile, "Kanal"},  {DBEdit1, "ResA"},
    };
    // The edit names do not match their fields: for example, EditStrasse edits "Max. Wert" and
    // EditOrt edits "Kalibrierwert".
    for (const auto& [edit, field] : bindings) {
        edit->SetDataSource(source);
        edit->SetDataField(field);
    }
    DBNavigator->SetDataSource(source);
    DBGrid2->SetDataSource(source);
    ui::TDBGridColumns& columns = DBGrid2->Columns();
    for (const char* field : {"Sensorname", "Max. Wert", "Kalibrierwert", "Kanal"}) {
        columns.Add(field);
    }
    // Columns 2 and 3 are Kalibrierwert and Kanal, in the order added above; only the name and the
    // maximum stay visible.
    columns[2].SetVisible(false);
    columns[3].SetVisible(false);
}

void TFormSensor::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TFormSensor::FormShow() {
    BindData();
    AppState& state = state_;
    // Without the correction the calibration value is neither shown nor edited.
    if (!state.KorrOn) {
        EditOrt->hide();
        Label5->hide();
        Label7->hide();
    }
    BtBack->setText(ui::ToQString(UiText(state_, text::kBack)));
    if (DM != nullptr) {
        // Captions follow the table's field display labels; Label6 keeps its fixed text.
        auto label = [](const char* field) {
            return ui::ToQString(DM->Field(kTable, field).DisplayLabel());
        };
        Label2->setText(label("Sensorname"));
        Label3->setText(label("Kanal"));
        Label4->setText(label("Max. Wert"));
        Label5->setText(label("Kalibrierwert"));
        Label1->setText(label("Code"));
    }
    Label7->setText(ui::ToQString(UiText(state_, text::kFactor100NmToNcm)));

    PaintWindow(*this, state.ColorForm);
    PaintGrid(*DBGrid2, state.ColorForm, state.ColorField, state.ColorFont);
    for (ui::TDBEdit* edit : {EditCode, EditFirma, EditStrasse, EditOrt, EditTextzeile, DBEdit1}) {
        PaintField(*edit, state.ColorField);
    }
    Views().FormStart->SetNavigatorHints(*DBNavigator);
}

// GuardedCall reports whether the Edit and Post went through; accept then still passes through
// done, so the sensor is also written into SetUpSt.
void TFormSensor::BtBackClick() {
    const bool stored = ui::GuardedCall([] {
        db::TDataSet& sensor = DM->Table(kTable);
        sensor.Edit();
        sensor.Post();
    });
    if (stored) accept();
}

// Only Esc is taken and rejects, which also ends up in done and its write; any other key returns
// false so it reaches the control.
bool TFormSensor::FormKeyDown(int key) {
    if (key != Qt::Key_Escape) return false;
    reject();
    return true;
}

bool TFormSensor::eventFilter(QObject* watched, QEvent* event) {
    // While hidden, key presses are not inspected at all.
    if (event->type() == QEvent::KeyPress && isVisible()) {
        if (FormKeyDown(static_cast<QKeyEvent*>(event)->key())) return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFormSensor::done(int result) {
    // Closed over a text the row refuses, the row would stay in edit state
    // with it: every window that looks a sensor up afterwards would meet the
    // same refusal, box after box. The window stays, as when the tester's
    // Back fails, and shows the refusal once.
    if (!FormClose()) return;
    QDialog::done(result);
}

// Without a data module there is nothing to write and the close is allowed; otherwise the current
// Sensor row is written into SetUpSt with 1 and false as passed, and the result of GuardedCall
// decides the close.
bool TFormSensor::FormClose() {
    if (DM == nullptr) return true;
    return ui::GuardedCall([] { WriteSensor(DM->Table(kTable), DM->Table("SetUpSt"), 1, false); });
}

}  // namespace app
