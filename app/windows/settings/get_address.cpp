/*
 * Runs the modal company address dialog. It has data-bound edits over the SetUpSt row, a logo
 * switch with a picture preview, and a hidden block of setting check boxes. Each box at a position
 * in kSettingsWindowPositions is mirrored into the station model through ProgramSwitch. Prepare
 * reloads the boxes from the Reserve string each time the dialog is activated, and HintsYNExit
 * writes the model's switches back when a box loses the focus and when the dialog closes. Every
 * close goes through FormCloseQuery, which may refuse, and then FormClose. FormClose stores the
 * switches, refreshes other windows and saves the data file path.
 */
#include "app/windows/settings/get_address.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/testplans/plans/settings_switches.h"
#include "app/testplans/plans/station_model.h"
#include "app/windows/views/window_helpers.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/qt_text.h"
#include "platform/widgets/window_geometry.h"

namespace app {

namespace {

// A text of the window's own (not from the dictionary), as written.
QString Own(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Gives the field's display label from the data module, or the bare field name when there is no
// data module or no such field; without DM, LabelOf("Kunde", "Ort") gives "Ort".
std::string LabelOf(std::string_view table, std::string_view field) {
    const db::TField* found = DM != nullptr ? DM->FindField(table, field) : nullptr;
    return found != nullptr ? found->DisplayLabel() : std::string(field);
}

// Wraps a box in a margin-free panel, so the line can be hidden by hiding the panel while the box
// keeps its checked state and still takes part in loading and writing.
QWidget* PanelWith(QCheckBox* box, QWidget* parent) {
    auto* panel = new QWidget(parent);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);
    return panel;
}

}  // namespace

// Only builds the widgets; most captions stay empty until FormShow fills them from the dictionary
// each time the dialog is shown.
TGetAddress::TGetAddress(StationModel& station, AppState& state, QWidget* parent)
    : QDialog(parent), station_(station), state_(state) {
    setObjectName("GetAddress");
    setWindowTitle(Own("Firmenanschrift"));
    setModal(true);
    ui::KeepDialogInFront(*this);

    GroupBoxAddress = new QGroupBox(this);
    auto* address = new QFormLayout(GroupBoxAddress);
    // Each call adds a label and a data-bound edit as one form row; the edits are tied to their
    // SetUpSt fields later, in FormShow.
    auto add_edit = [&](QLabel*& label, ui::TDBEdit*& edit, const char* name) {
        label = new QLabel(GroupBoxAddress);
        edit = new ui::TDBEdit(GroupBoxAddress);
        edit->setObjectName(name);
        edit->setMinimumWidth(280);
        address->addRow(label, edit);
    };
    add_edit(LabelFirma, EditFirma, "EditFirma");
    add_edit(LabelFirma2, EditFirma2, "EditFirma2");
    add_edit(LabelStrasse, EditStrasse, "EditStrasse");
    add_edit(LabelStadt, EditStadt, "EditStadt");
    add_edit(LabelTitel, DBEditMessprotokollTitel, "DBEditMessprotokollTitel");
    add_edit(LabelTitel2, DBEdit2, "DBEdit2");
    add_edit(LabelMessgeraet, DBEdit1, "DBEdit1");
    // setRowVisible hides the label and the edit of the instrument row together.
    address->setRowVisible(DBEdit1, false);

    LogoYN = new QCheckBox(this);
    LogoYN->setObjectName("LogoYN");
    Image1 = new QLabel(this);
    // The fixed 160 by 80 size is the box ShowLogo scales the picture into.
    Image1->setFixedSize(160, 80);
    Image1->setScaledContents(false);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->hide();

    GroupBoxSettings = new QGroupBox(this);
    auto* settings = new QVBoxLayout(GroupBoxSettings);
    auto make_box = [&](QCheckBox*& box, const char* name) {
        box = new QCheckBox(GroupBoxSettings);
        box->setObjectName(name);
        return box;
    };
    settings->addWidget(make_box(HintsYN, "HintsYN"));
    settings->addWidget(make_box(AutoExportYN, "AutoExportYN"));
    settings->addWidget(make_box(MotorYN, "MotorYN"));
    // The panels exist so that FormShow and Prepare can hide single switches while the rest of the
    // block is laid out unchanged.
    PanelAutoZip = PanelWith(make_box(AutoZipYN, "AutoZipYN"), GroupBoxSettings);
    settings->addWidget(PanelAutoZip);
    settings->addWidget(make_box(ShowMax, "ShowMax"));
    PanelInvertX = PanelWith(make_box(InvertX, "InvertX"), GroupBoxSettings);
    settings->addWidget(PanelInvertX);
    PanelStartSortDate = PanelWith(make_box(StartSortDate, "StartSortDate"), GroupBoxSettings);
    settings->addWidget(PanelStartSortDate);
    PanelKorrektur = PanelWith(make_box(KorrekturYN, "KorrekturYN"), GroupBoxSettings);
    settings->addWidget(PanelKorrektur);
    PanelLabor = PanelWith(make_box(laborfunktionen, "laborfunktionen"), GroupBoxSettings);
    // The laboratory switch is never offered; its panel stays hidden.
    PanelLabor->hide();
    settings->addWidget(PanelLabor);
    settings->addWidget(make_box(LineYN, "LineYN"));
    settings->addWidget(make_box(ResultYN, "ResultYN"));
    settings->addWidget(make_box(PrintBW, "PrintBW"));
    settings->addWidget(make_box(ExcelShowYN, "ExcelShowYN"));
    // These five boxes keep the texts set here, because FormShow sets no dictionary text for them.
    InvertX->setText(Own("X-Achse invertieren (Max links)"));
    KorrekturYN->setText(Own("Korrektur"));
    LineYN->setText(Own("Full-line in graph"));
    PrintBW->setText(Own("Druck schwarz weiß"));
    ExcelShowYN->setText(Own("ExcelShowYN"));
    // Holds the data file path: FormShow fills it from the settings file, FormCloseQuery refuses
    // to close while it is empty with AutoZipYN set, and FormClose copies it back into
    // state_.DataFile.
    Edit1 = new QLineEdit(GroupBoxSettings);
    Edit1->setObjectName("Edit1");
    Edit1->setReadOnly(true);
    Edit1->hide();
    settings->addWidget(Edit1);
    GroupBoxSettings->hide();

    // Every switch writes the string when it loses the focus.
    for (int position : kSettingsWindowPositions) SwitchAt(position)->installEventFilter(this);
    // The station model follows every switch, also when Prepare sets one, so
    // the run and the evaluation read them without this window; a new window
    // starts with every switch off.
    for (int position : kSettingsWindowPositions) {
        // Copying the box first makes the model match the box before any toggle arrives; toggled
        // only fires on a real change.
        QCheckBox* box = SwitchAt(position);
        *ProgramSwitch(station_, position) = box->isChecked();
        connect(box, &QCheckBox::toggled, this,
                [this, position](bool on) { *ProgramSwitch(station_, position) = on; });
    }
    // clicked fires only for a user click, not for setChecked, so Prepare loading LogoYN does not
    // touch the picture; FormShow and the focus-out filter call ShowLogo for that.
    connect(LogoYN, &QCheckBox::clicked, this, [this] { ui::GuardedCall([this] { ShowLogo(); }); });

    BitBtnBack = new QPushButton(this);
    BitBtnBack->setObjectName("BitBtnBack");
    // accept goes through done, so Back is subject to the same close check as any other close.
    connect(BitBtnBack, &QPushButton::clicked, this, &QDialog::accept);

    auto* logo = new QHBoxLayout;
    logo->addWidget(LogoYN, 0, Qt::AlignTop);
    logo->addStretch(1);
    logo->addWidget(Image1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtnBack);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBoxAddress);
    layout->addLayout(logo);
    layout->addWidget(GroupBoxSettings);
    layout->addStretch(1);
    layout->addLayout(buttons);
}

TGetAddress::~TGetAddress() {
    // Without the window every switch reads as off, as it did before there was one.
    for (int position : kSettingsWindowPositions) *ProgramSwitch(station_, position) = false;
}

// Maps a position constant to its box; for example, SwitchAt(kLogoYN) gives LogoYN. ExcelShowYN
// has no position, so no position reaches it.
QCheckBox* TGetAddress::SwitchAt(int position) const {
    switch (position) {
        case kHintsYN:
            return HintsYN;
        case kAutoExportYN:
            return AutoExportYN;
        case kMotorYN:
            return MotorYN;
        case kAutoZipYN:
            return AutoZipYN;
        case kLogoYN:
            return LogoYN;
        case kShowMax:
            return ShowMax;
        case kInvertX:
            return InvertX;
        case kStartSortDate:
            return StartSortDate;
        case kKorrekturYN:
            return KorrekturYN;
        case kLaborfunktionen:
            return laborfunktionen;
        case kLineYN:
            return LineYN;
        case kResultYN:
            return ResultYN;
        case kPrintBW:
            return PrintBW;
        default:
            return nullptr;
    }
}

// The box and the model entry hold the same value, because every toggle is copied into the model.
bool TGetAddress::HintsYNChecked() const {
    return HintsYN->isChecked();
}

bool TGetAddress::ShowMaxChecked() const {
    return ShowMax->isChecked();
}

bool TGetAddress::ResultYNChecked() const {
    return ResultYN->isChecked();
}

bool TGetAddress::AutoExportYNChecked() const {
    return AutoExportYN->isChecked();
}

// Does nothing without a data module or while SetUpSt is inactive; a Reserve value that fails
// ReserveNeedsReset is replaced and posted before any box is loaded.
void TGetAddress::Prepare() {
    if (DM == nullptr || !DM->Table("SetUpSt").Active()) return;
    db::TDataSet& setup = DM->Table("SetUpSt");
    db::TField& reserve = *setup.FieldByName("Reserve");
    if (ReserveNeedsReset(reserve.AsString())) {
        setup.Edit();
        reserve.SetAsString(EmptyReserve());
        setup.Post();
    }
    // The string is read again after the possible reset, so the boxes load from the replaced
    // value.
    const std::string stored = reserve.AsString();
    // Without KorrOn the correction switch is forced off, and through toggled the model follows,
    // whatever the string holds.
    if (state_.KorrOn) {
        PanelKorrektur->show();
        KorrekturYN->setChecked(ReserveSwitch(stored, kKorrekturYN));
    } else {
        PanelKorrektur->hide();
        KorrekturYN->setChecked(false);
    }
    for (int position : kSettingsWindowPositions) {
        // These two are skipped because they are settled just above and just below.
        if (position == kAutoExportYN || position == kKorrekturYN) continue;
        SwitchAt(position)->setChecked(ReserveSwitch(stored, position));
    }
    // Automatic export is never taken over: the next write stores it off.
    AutoExportYN->setChecked(false);
    // The laboratory panel is hidden, and then its switch is on.
    if (PanelLabor->isHidden()) laborfunktionen->setChecked(true);
}

// Reads the station model rather than the boxes and changes only the character of each listed
// position, keeping the rest of the string; the Post also stores any address text typed into the
// bound edits.
void TGetAddress::HintsYNExit() {
    if (DM == nullptr || !DM->Table("SetUpSt").Active()) return;
    db::TDataSet& setup = DM->Table("SetUpSt");
    setup.Edit();
    db::TField& reserve = *setup.FieldByName("Reserve");
    std::string switches = reserve.AsString();
    for (int position : kSettingsWindowPositions)
        switches = WithReserveSwitch(switches, position, *ProgramSwitch(station_, position));
    reserve.SetAsString(switches);
    setup.Post();
}

// The picture is scaled into Image1's 160 by 80 box keeping its aspect ratio, so a 320 by 100 file
// is shown at 160 by 50.
void TGetAddress::ShowLogo() {
    if (!LogoYN->isChecked()) {
        Image1->hide();
        return;
    }
    QPixmap picture;
    if (picture.load(QString::fromStdString(state_.ExeDir + "logo.bmp"))) {
        Image1->setPixmap(
            picture.scaled(Image1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        Image1->show();
        return;
    }
    Views().Desktop->ShowMessage(UiText(state_, text::kLogoNotLoaded));
    // Unchecking first also clears the model through toggled, so the HintsYNExit that follows
    // stores the logo as off.
    LogoYN->setChecked(false);
    HintsYNExit();
    update();
    Image1->hide();
}

// FormShow runs before the base class shows the dialog, so the captions and bindings are in place
// when it appears.
void TGetAddress::showEvent(QShowEvent* event) {
    ui::GuardedCall([this] { FormShow(); });
    QDialog::showEvent(event);
}

void TGetAddress::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Reloading on each activation lets the boxes pick up any Reserve change made while another
    // window was active.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        ui::GuardedCall([this] { Prepare(); });
}

bool TGetAddress::eventFilter(QObject* watched, QEvent* event) {
    // A focus loss on any watched switch writes the whole set; for LogoYN the picture is also
    // brought in line with the box.
    if (event->type() == QEvent::FocusOut) {
        ui::GuardedCall([this, watched] {
            HintsYNExit();
            if (watched == LogoYN) ShowLogo();
        });
    }
    // The event is always passed on, so the box still handles its own focus loss.
    return QDialog::eventFilter(watched, event);
}

// accept and reject both end here, so the dialog only closes when FormCloseQuery allows it and
// FormClose has run.
void TGetAddress::done(int result) {
    if (RunCloseSteps([this] { return FormCloseQuery(); }, [this] { FormClose(); }))
        QDialog::done(result);
}

void TGetAddress::FormShow() {
    setWindowTitle(ui::ToQString(UiText(state_, text::kCompanyAddress)));
    BitBtnBack->setText(ui::ToQString(UiText(state_, text::kBack)));
    GroupBoxAddress->setTitle(ui::ToQString(UiText(state_, text::kAddress)));
    GroupBoxSettings->setTitle(ui::ToQString(UiText(state_, text::kSettingsGroup)));
    LabelFirma->setText(ui::ToQString(UiText(state_, text::kCompany)));
    // These three captions come from the Kunde table's field labels, not from the dictionary.
    LabelFirma2->setText(ui::ToQString(LabelOf("Kunde", "Textzeile")));
    LabelStrasse->setText(ui::ToQString(LabelOf("Kunde", "Strasse")));
    LabelStadt->setText(ui::ToQString(LabelOf("Kunde", "Ort")));
    LabelTitel->setText(ui::ToQString(UiText(state_, text::kProtocolTitle)));
    LabelTitel2->setText(ui::ToQString(UiText(state_, text::kProtocolTitle2)));
    LabelMessgeraet->setText(ui::ToQString(UiText(state_, text::kInstrument)));
    HintsYN->setText(ui::ToQString(UiText(state_, text::kExplanatoryHints)));
    AutoExportYN->setText(ui::ToQString(UiText(state_, text::kAutomaticDataExport)));
    MotorYN->setText(ui::ToQString(UiText(state_, text::kMotorConnected)));
    AutoZipYN->setText(ui::ToQString(UiText(state_, text::kArchiveAsZip)));
    AutoZipYN->setToolTip(ui::ToQString(UiText(state_, text::kOnExitTheDataFile)) + "\n" +
                          ui::ToQString(UiText(state_, text::kIsCopiedIntoZip)) + "\n" +
                          ui::ToQString(UiText(state_, text::kZipFolderInSettings)));
    LogoYN->setText(ui::ToQString(UiText(state_, text::kLogo)));
    LogoYN->setToolTip(ui::ToQString(UiText(state_, text::kPrintLogoInProtocol)));
    ShowMax->setText(ui::ToQString(UiText(state_, text::kLargeValueDisplay)));
    ShowMax->setToolTip(ui::ToQString(UiText(state_, text::kLargeValueDisplayHint)));
    StartSortDate->setText(ui::ToQString(UiText(state_, text::kStartByDate)));
    StartSortDate->setToolTip(ui::ToQString(UiText(state_, text::kSortSamplesByDate)));
    laborfunktionen->setText(ui::ToQString(UiText(state_, text::kLaboratory)));
    laborfunktionen->setToolTip(ui::ToQString(UiText(state_, text::kLaboratoryFunctions)) + "\n" +
                                ui::ToQString(UiText(state_, text::kForDevelopmentAndService)));
    ResultYN->setText(ui::ToQString(UiText(state_, text::kShowResultWindow)));

    PaintWindow(*this, state_.ColorForm);
    for (ui::TDBEdit* edit : {EditFirma, EditFirma2, EditStrasse, EditStadt,
                              DBEditMessprotokollTitel, DBEdit2, DBEdit1}) {
        PaintField(*edit, state_.ColorField);
    }
    // EditFirma's data source serves as the mark that binding has happened, so the fields are
    // bound only on the first show.
    if (DM != nullptr && EditFirma->DataSource() == nullptr) {
        BindFields(DM->DataSource("SetUpSt"), {{EditFirma, "Firma1"},
                                               {EditFirma2, "Firma2"},
                                               {EditStrasse, "Strasse"},
                                               {EditStadt, "Stadt"},
                                               {DBEditMessprotokollTitel, "MessprotokollTitel"},
                                               {DBEdit2, "MessprotokollTitel2"},
                                               {DBEdit1, "Messgeraet"}});
    }

    // What the user sees: the address, the protocol titles and the logo.
    PanelAutoZip->hide();
    PanelInvertX->hide();
    PanelStartSortDate->hide();
    GroupBoxSettings->hide();

    // The path is reread from the settings file on each show, so Edit1 reflects the file's current
    // value.
    ReadIniDataDir(state_);
    Edit1->setText(QString::fromStdString(state_.DataFile));
    // This matches the picture to the logo switch state loaded by Prepare.
    ShowLogo();
}

bool TGetAddress::FormCloseQuery() {
    // AutoZipYN sits in a hidden panel, so its value here is the one Prepare loaded from the
    // string.
    if (AutoZipYN->isChecked() && Edit1->text().isEmpty()) {
        Views().Desktop->ShowMessage(UiText(state_, text::kNameDataFileFirst));
        return false;
    }
    // With the correction panel hidden, the switch is forced off and stored before closing.
    if (PanelKorrektur->isHidden()) {
        KorrekturYN->setChecked(false);
        HintsYNExit();
    }
    return true;
}

void TGetAddress::FormClose() {
    // The switches are stored before the other windows are refreshed, so they read the new values.
    HintsYNExit();
    if (DM != nullptr && DM->Table("SetUpSt").Active()) {
        db::TDataSet& setup = DM->Table("SetUpSt");
        setup.Edit();
        setup.Post();
    }
    Views().FormStart->SwitchHints();
    Views().FAuflistMessungen->ReshowSeriesList();
    // Whatever Edit1 holds is written back to the settings file, even if it is unchanged.
    state_.DataFile = Edit1->text().toStdString();
    WriteIniDataDir(state_);
}

}  // namespace app
