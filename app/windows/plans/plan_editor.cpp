/*
 * A maximised modal dialog for browsing and editing test plans. On the left it shows a read-only
 * plan grid under a tool bar; on the right, data-bound controls show the plan's name, axis
 * lookups, remark and the current frame row's tolerances. The widgets are built once in the
 * constructor and bound lazily by BindData to the data module's "MessArt", "MessArtStep" and
 * "PPFrames" sources. Showing the dialog runs FormShow and then FormActivate, and each activation,
 * plan change or step change calls Prepare, which loads the plan options into the station model
 * and refreshes formats and unit labels. While the editor lives it sets the station model's class
 * factor and second-channel flag, and its destructor resets them along with the options. Closing
 * goes through FormCloseQuery, which asks TPlanSave whether the plan can be stored and blinks the
 * offending control when it cannot.
 */
#include "app/windows/plans/plan_editor.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <set>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/helpers.h"
#include "app/base/state/rights.h"
#include "app/instruments/device_codes.h"
#include "app/testplans/plans/display_formats.h"
#include "app/testplans/plans/kurve_nach.h"
#include "app/testplans/plans/plan_options_load.h"
#include "app/testplans/plans/pp_frames.h"
#include "app/testplans/plans/station_model.h"
#include "app/windows/master_data/master_data_editors.h"
#include "app/windows/plans/new_plan_dialog.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/field.h"
#include "platform/rtl/message_service.h"
#include "platform/rtl/number_text.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_grid_columns.h"
#include "platform/widgets/db_lookup_combo_box.h"
#include "platform/widgets/db_memo.h"
#include "platform/widgets/db_navigator.h"
#include "platform/widgets/db_text.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/field_change_link.h"
#include "platform/widgets/qt_text.h"
#include "platform/widgets/window_geometry.h"

namespace app {

namespace {

// The corners of the four tolerance windows, in the order the close check
// walks them.
std::vector<std::string> WindowCornerFields() {
    // Sixteen names, window by window: F1x1, F1x2, F1y1, F1y2, then F2x1 and so on up to F4y2.
    // BuildControls and BindData both rebuild the edits' object names from this list, so its order
    // and spelling must stay the same for both.
    std::vector<std::string> fields;
    for (int window = 1; window <= 4; ++window) {
        for (const char* corner : {"x1", "x2", "y1", "y2"}) {
            fields.push_back("F" + std::to_string(window) + corner);
        }
    }
    return fields;
}

// Shorthand for ui::ToQString, used for object names, picture paths and translated texts
// throughout the dialog.
QString Q(std::string_view text) {
    return ui::ToQString(text);
}

// Device codes of the first instrument that zero the travel and reset the
// second force.
bool ZeroesTravel(int code) {
    // A function-local static built on the first call. A code outside the set falls through to the
    // other branches in FormShow.
    static const std::set<int> codes = {21, 36, 40, 41, 42, 43, 44, 45,
                                        46, 47, 48, 54, 55, 56, 59, 84};
    return codes.count(code) != 0;
}

void SetBase(QWidget& widget, TColor colour) {
    // The palette is copied, only the Base role (the background of edits and lists) is changed,
    // and it is set back, so the widget keeps every other role it had.
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Base, ui::ColorToQColor(colour));
    widget.setPalette(palette);
}

}  // namespace

TFMessArt::TFMessArt(StationModel& station, AppState& state, QWidget* parent)
    : QDialog(parent), station_(station), state_(state), options_(station.PlanOptions) {
    setObjectName("FMessArt");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    // Modal and maximised. The flags give the window maximise and close buttons but no minimise
    // button.
    setModal(true);
    ui::KeepDialogInFront(*this);
    setAutoFillBackground(true);
    setWindowState(Qt::WindowMaximized);
    // The widgets must exist before the links and texts touch them. Data binding waits for
    // BindData, which first checks that DM exists.
    BuildControls();
    plan_code_link_ = std::make_unique<ui::TFieldChangeLink>();
    step_number_link_ = std::make_unique<ui::TFieldChangeLink>();
    // The links call PlanChanged when the plan's "Code" field changes and StepChanged when the
    // step's "Contrast" field changes. They get their data sources only in BindData.
    plan_code_link_->OnChange = [this] { PlanChanged(); };
    step_number_link_->OnChange = [this] { StepChanged(); };
    // The torque head's settings are read once (the overtravel into the
    // station model, for the run) and written back, so the settings file
    // always holds both keys; a file that cannot take them loses nothing by
    // it.
    if (!state_.IniFileName.empty()) {
        ui::GuardedCall([this] {
            QuietSettingsWrites restating;
            ReadIniMCType(state_, station_.MCPlusGrad);
            WriteIniMCType(state_, station_.MCPlusGrad);
        });
    }
    // The model's class factor follows this editor's plan from now on.
    station_.FaktorY = kDefaultFaktorY;
    // Panel17Visible is mirrored into the model here and again in FormShow when a second port is
    // in use.
    station_.SecondChannelShown = Panel17Visible;
}

TFMessArt::~TFMessArt() {
    // Without the editor every option counts as off and the class factor
    // is the default, as before there was one.
    station_.PlanOptions = TPlanOptions();
    station_.FaktorY = kDefaultFaktorY;
    station_.SecondChannelShown = false;
}

// ---- Layout ---------------------------------------------------------------------------------

void TFMessArt::BuildControls() {
    PanelLeft = new QWidget(this);
    PanelLeft->setObjectName("PanelLeft");
    PanelRight = new QWidget(this);
    PanelRight->setObjectName("PanelRight");
    auto* main = new QHBoxLayout(this);
    main->setContentsMargins(8, 8, 8, 8);
    main->setSpacing(12);
    // The left panel keeps at least 470 pixels and stretch 0, so the right panel (stretch 1) takes
    // all extra width.
    PanelLeft->setMinimumWidth(470);
    main->addWidget(PanelLeft, 0);
    main->addWidget(PanelRight, 1);

    // Left: the tool bar over the plan list.
    BtBack = new QPushButton(PanelLeft);
    BtBack->setObjectName("BtBack");
    BitBtn1 = new QPushButton(PanelLeft);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn3 = new QPushButton(PanelLeft);
    BitBtn3->setObjectName("BitBtn3");
    DBNavigator = new ui::TDBNavigator(PanelLeft);
    DBNavigator->setObjectName("DBNavigator");
    // Only the first, last and cancel buttons show. The ten hints set in FormShow still follow the
    // navigator's full button order.
    DBNavigator->SetVisibleButtons(ui::ButtonBit(ui::nbFirst) | ui::ButtonBit(ui::nbLast) |
                                   ui::ButtonBit(ui::nbCancel));
    ToolButton3 = new QToolButton(PanelLeft);
    ToolButton3->setObjectName("ToolButton3");
    ToolButton3->setText(QStringLiteral("X"));
    ToolButton3->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    ToolButton3->setAutoRaise(true);
    // With auto-default off, Enter in a field of this dialog does not press one of these buttons.
    for (QPushButton* button : {BtBack, BitBtn1, BitBtn3}) button->setAutoDefault(false);
    auto* tools = new QHBoxLayout;
    tools->setSpacing(4);
    tools->addWidget(BtBack);
    tools->addWidget(BitBtn1);
    tools->addWidget(BitBtn3);
    tools->addWidget(DBNavigator);
    tools->addWidget(ToolButton3);
    tools->addStretch(1);
    DBGrid1 = new ui::TDBGrid(PanelLeft);
    DBGrid1->setObjectName("DBGrid1");
    // The grid is only for choosing a plan: editing is removed from the default options, and the
    // whole-row selection stays visible when focus leaves the grid.
    DBGrid1->SetOptions((ui::kDefaultGridOptions & ~ui::dgEditing) | ui::dgRowSelect |
                        ui::dgAlwaysShowSelection);
    DBGrid1->SetReadOnly(true);
    auto* left = new QVBoxLayout(PanelLeft);
    left->setContentsMargins(0, 0, 0, 0);
    left->addLayout(tools);
    left->addWidget(DBGrid1, 1);

    // Right: the plan's name, its Y axis, its remark and the first frame row.
    DBText1 = new ui::TDBText(PanelRight);
    DBText1->setObjectName("DBText1");
    QFont title = DBText1->font();
    // The title is one and a half times the default size; a 9 point font becomes 13.5 points.
    title.setPointSizeF(title.pointSizeF() * 1.5);
    title.setBold(true);
    DBText1->setFont(title);

    PageControl1 = new QTabWidget(PanelRight);
    PageControl1->setObjectName("PageControl1");
    // The pages are created without a parent; addTab makes the tab widget their parent.
    TabX = new QWidget;
    TabX->setObjectName("TabX");
    TabY1 = new QWidget;
    TabY1->setObjectName("TabY1");
    TabY2 = new QWidget;
    TabY2->setObjectName("TabY2");
    TabOffset = new QWidget;
    TabOffset->setObjectName("TabOffset");
    PageControl1->addTab(TabX, QStringLiteral("X"));
    PageControl1->addTab(TabY1, QStringLiteral("Y"));
    PageControl1->addTab(TabY2, QStringLiteral("Y2"));
    PageControl1->addTab(TabOffset, QStringLiteral("Offset"));

    DBLookupComboBox3 = new ui::TDBLookupComboBox(TabX);
    DBLookupComboBox3->setObjectName("DBLookupComboBox3");
    DBLookupComboBox4 = new ui::TDBLookupComboBox(TabX);
    DBLookupComboBox4->setObjectName("DBLookupComboBox4");
    auto* x_tab = new QGridLayout(TabX);
    x_tab->addWidget(DBLookupComboBox3, 0, 0);
    x_tab->addWidget(DBLookupComboBox4, 1, 0);
    x_tab->setRowStretch(2, 1);

    LabelS2 = new QLabel(TabY1);
    LabelS2->setObjectName("LabelS2");
    DBLookupComboBox1 = new ui::TDBLookupComboBox(TabY1);
    DBLookupComboBox1->setObjectName("DBLookupComboBox1");
    // The Y type combo is hidden here and again in ShowDataStat, yet BindData still binds it to
    // "LookYType".
    DBLookupComboBox1->hide();
    DBLookupComboBox2 = new ui::TDBLookupComboBox(TabY1);
    DBLookupComboBox2->setObjectName("DBLookupComboBox2");
    DBLookupComboBox2->setMinimumWidth(160);
    // With ActionsContextMenu, a right-click lists the widget's actions, here only the unit-editor
    // action. ApplyTexts names it through actions().front(), so another action added before it
    // would take that text.
    DBLookupComboBox2->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* unit_editor = new QAction(DBLookupComboBox2);
    unit_editor->setObjectName("N661");
    DBLookupComboBox2->addAction(unit_editor);
    connect(unit_editor, &QAction::triggered, this,
            [this] { ui::GuardedCall([this] { N661Click(); }); });
    // Closing the list of either the Y unit combo or the X unit combo refreshes the formats and
    // every unit label.
    DBLookupComboBox2->OnCloseUp = [this] { DBLookupComboBox4CloseUp(); };
    DBLookupComboBox4->OnCloseUp = [this] { DBLookupComboBox4CloseUp(); };
    EditTextGraphY = new ui::TDBEdit(TabY1);
    EditTextGraphY->setObjectName("EditTextGraphY");
    auto* y_tab = new QGridLayout(TabY1);
    y_tab->setColumnStretch(2, 1);
    y_tab->addWidget(DBLookupComboBox1, 0, 0, 1, 2);
    y_tab->addWidget(LabelS2, 1, 0);
    y_tab->addWidget(DBLookupComboBox2, 1, 1);
    y_tab->addWidget(EditTextGraphY, 2, 0, 1, 3);
    y_tab->setRowStretch(3, 1);

    Label7 = new QLabel(PanelRight);
    Label7->setObjectName("Label7");
    QFont heading = Label7->font();
    heading.setBold(true);
    Label7->setFont(heading);
    Label16 = new QLabel(PanelRight);
    Label16->setObjectName("Label16");
    MemoBemerkung = new ui::TDBMemo(PanelRight);
    MemoBemerkung->setObjectName("MemoBemerkung");

    Label38 = new QLabel(PanelRight);
    Label38->setObjectName("Label38");
    Label38->setFont(heading);
    LabelUtol = new QLabel(PanelRight);
    LabelUtol->setObjectName("LabelUtol");
    LabelOtol = new QLabel(PanelRight);
    LabelOtol->setObjectName("LabelOtol");
    DBEdit26 = new ui::TDBEdit(PanelRight);
    DBEdit26->setObjectName("DBEdit26");
    DBEdit22 = new ui::TDBEdit(PanelRight);
    DBEdit22->setObjectName("DBEdit22");
    DBEdit23 = new ui::TDBEdit(PanelRight);
    DBEdit23->setObjectName("DBEdit23");
    auto* frame = new QGridLayout;
    frame->setHorizontalSpacing(8);
    frame->addWidget(Label38, 0, 0, 1, 3);
    frame->addWidget(LabelUtol, 1, 1);
    frame->addWidget(LabelOtol, 1, 2);
    frame->addWidget(DBEdit26, 2, 0);
    frame->addWidget(DBEdit22, 2, 1);
    frame->addWidget(DBEdit23, 2, 2);
    frame->setColumnStretch(0, 2);
    frame->setColumnStretch(1, 1);
    frame->setColumnStretch(2, 1);

    // Hidden: the step panel and the limits with the tolerance windows.
    PanelStep = new QWidget(PanelRight);
    PanelStep->setObjectName("PanelStep");
    DBLookupComboBox7 = new ui::TDBLookupComboBox(PanelStep);
    DBLookupComboBox7->setObjectName("DBLookupComboBox7");
    auto* step = new QHBoxLayout(PanelStep);
    step->addWidget(DBLookupComboBox7);
    PanelStep->hide();
    PageControlLimits = new QWidget(PanelRight);
    PageControlLimits->setObjectName("PageControlLimits");
    auto* windows = new QGridLayout(PageControlLimits);
    int index = 0;
    for (const std::string& field : WindowCornerFields()) {
        auto* edit = new ui::TDBEdit(PageControlLimits);
        edit->setObjectName(Q("DBEdit" + field));
        // The edits are placed at row index / 4, column index % 4, so each row holds one window.
        // For example, index 6 ("F2y1") lands in row 1, column 2.
        windows->addWidget(edit, index / 4, index % 4);
        ++index;
    }
    PageControlLimits->hide();

    auto* right = new QVBoxLayout(PanelRight);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(8);
    right->addWidget(DBText1);
    right->addWidget(PageControl1);
    right->addWidget(Label7);
    right->addWidget(Label16);
    right->addWidget(MemoBemerkung, 1);
    right->addLayout(frame);
    right->addWidget(PanelStep);
    right->addWidget(PageControlLimits);

    // Each click runs inside ui::GuardedCall, the same wrapper used around the show, activation
    // and close handlers.
    connect(BtBack, &QPushButton::clicked, this,
            [this] { ui::GuardedCall([this] { BtBackClick(); }); });
    connect(BitBtn1, &QPushButton::clicked, this,
            [this] { ui::GuardedCall([this] { BitBtn1Click(); }); });
    connect(BitBtn3, &QPushButton::clicked, this,
            [this] { ui::GuardedCall([this] { BitBtn3Click(); }); });
    connect(ToolButton3, &QToolButton::clicked, this,
            [this] { ui::GuardedCall([this] { ToolButton3Click(); }); });
}

bool TFMessArt::BindData() {
    if (DM == nullptr) return false;
    // bound_ remembers which data module the controls were last bound to. Repeated calls from
    // Prepare, FormShow and the close check then cost nothing, and a different DM rebinds
    // everything.
    if (bound_ == DM) return true;
    bound_ = DM;
    db::TDataSource& plans = DM->DataSource("MessArt");
    db::TDataSource& steps = DM->DataSource("MessArtStep");
    db::TDataSource& frames = DM->DataSource("PPFrames");

    DBGrid1->SetDataSource(&plans);
    ui::TDBGridColumns& columns = DBGrid1->Columns();
    // Columns are added only when the grid has no customised set. The loop widens indexes 2 and 3,
    // the Y and X unit columns. ApplyTexts relies on index 1 being the sequence mode column.
    if (!columns.Customized()) {
        columns.Add("Bezeichnung").SetWidth(190);
        columns.Add("LookAblauf").SetWidth(150);
        columns.Add("LookYScale").SetTitleCaption("Y");
        columns.Add("LookXScale").SetTitleCaption("X");
        for (int i = 2; i < 4; ++i) columns[i].SetWidth(45);
    }
    DBNavigator->SetDataSource(&plans);
    // Each control takes its source and field name in the same two calls.
    auto bind = [](ui::TFieldBinding& control, db::TDataSource& source, const std::string& field) {
        control.SetDataSource(&source);
        control.SetDataField(field);
    };
    bind(*DBText1, plans, "Bezeichnung");
    bind(*DBLookupComboBox1, plans, "LookYType");
    bind(*DBLookupComboBox2, plans, "LookYScale");
    bind(*DBLookupComboBox3, plans, "LookXType");
    bind(*DBLookupComboBox4, plans, "LookXScale");
    bind(*EditTextGraphY, plans, "TextGraphY");
    bind(*MemoBemerkung, plans, "Bemerkung");
    bind(*DBEdit26, frames, "Bezeichnung");
    bind(*DBEdit22, frames, "UTOL");
    bind(*DBEdit23, frames, "OTOL");
    bind(*DBLookupComboBox7, steps, "LookAblauf");
    for (const std::string& field : WindowCornerFields()) {
        // The result of findChild is used directly, so the "DBEdit" plus field names here must
        // match those made in BuildControls.
        bind(*findChild<ui::TDBEdit*>(Q("DBEdit" + field)), steps, field);
    }
    plan_code_link_->SetDataSource(&plans);
    plan_code_link_->SetDataField("Code");
    step_number_link_->SetDataSource(&steps);
    step_number_link_->SetDataField("Contrast");
    return true;
}

std::string TFMessArt::LookupText(const char* table, const char* field) const {
    if (DM == nullptr) return {};
    db::TField* found = DM->FindField(table, field);
    // Returns an empty string when DM is missing, the field is not found or its data set is
    // closed; otherwise it returns the field's display text, for a lookup the shown value.
    return found != nullptr && found->DataSet()->Active() ? found->DisplayText() : std::string();
}

std::string TFMessArt::YUnitText() const {
    return LookupText("MessArt", "LookYScale");
}
std::string TFMessArt::XUnitText() const {
    return LookupText("MessArt", "LookXScale");
}
std::string TFMessArt::Y2UnitText() const {
    return LookupText("MessArt", "LookY2Scale");
}
std::string TFMessArt::Y3TypeText() const {
    return LookupText("MessArt", "LookY3Type");
}
std::string TFMessArt::YTypeText() const {
    return LookupText("MessArt", "LookYType");
}
std::string TFMessArt::XTypeText() const {
    return LookupText("MessArt", "LookXType");
}
std::string TFMessArt::SequenceModeText() const {
    return LookupText("MessArtStep", "LookAblauf");
}

// ---- Messages -------------------------------------------------------------------------------

void TFMessArt::ShowText(const std::string& text) {
    rtl::ShowMessageBox(rtl::TMessageKind::Information, text);
}

bool TFMessArt::Ask(const std::string& text) {
    // True only when the tester answers yes.
    return rtl::AskYesNo(rtl::TMessageKind::Warning, text);
}

// ---- Loading --------------------------------------------------------------------------------

void TFMessArt::Prepare() {
    // Stops when nothing is bound or LoadPlanOptions reports failure; only a successful load goes
    // on to refresh the controls.
    if (!BindData()) return;
    if (!LoadPlanOptions(station_, state_, DM->Table("MessArt"), DM->Table("MessArtStep"))) return;
    OptionsLoaded();
}

void TFMessArt::OptionsLoaded() {
    if (!BindData()) return;
    // The unit labels and formats are refreshed first, then the travel fields for the current X
    // channel.
    DBLookupComboBox4CloseUp();
    XChannelCloseUp();
}

void TFMessArt::prepareRadioGroupKurven() {
    if (DM == nullptr) return;
    const db::TField& modus = DM->Field("MessArt", "KraftModus");
    // A null mode counts as 0.
    TKurveNach::PrepareRadioGroupKurven(options_, modus.IsNull() ? 0 : modus.AsInteger());
}

void TFMessArt::XChannelCloseUp() {
    // Runs only while the editor is visible; a hidden editor leaves TravelFields as it was.
    if (!isVisible() || DM == nullptr) return;
    db::TDataSet& plan = DM->Table("MessArt");
    db::TField& code = *plan.FieldByName("X1kanalCode");
    // The channel list is filtered while the editor shows: only a channel it
    // keeps shows a text.
    const rtl::Variant shown = DM->Table("KanalX").Lookup("Code", code.AsVariant(), "Kanal");
    const bool has_text = !shown.IsNull() && !rtl::VarToStr(shown).empty();
    // A null channel code is passed as 0, and a code without text in the filtered list passes
    // has_text as false.
    TravelFields = app::XChannelCloseUp(plan, DM->Table("MessArtStep"), has_text,
                                        code.IsNull() ? 0 : code.AsInteger());
}

namespace {

// A row that is being inserted is still being filled in (its defaults, a
// copy's values): its option strings are not complete yet. Whoever inserts it
// loads the controls when it is done.
bool Inserting() {
    // Uses DM directly; every caller tests DM for null before calling this.
    return DM->Table("MessArt").State() == db::TDataSetState::dsInsert ||
           DM->Table("MessArtStep").State() == db::TDataSetState::dsInsert;
}

}  // namespace

void TFMessArt::PlanChanged() {
    // Ignored while hidden, while the application is terminating, without a data module, or while
    // a plan or step is being inserted.
    if (!isVisible() || state_.Terminating != kFlagOff || DM == nullptr || Inserting()) return;
    // The Y scale table is unfiltered before the options load, so lookups see every scale of the
    // new plan.
    DM->Table("ScaleY").SetFiltered(false);
    Prepare();
    ChangeDispFormat();
}

void TFMessArt::StepChanged() {
    if (!isVisible() || DM == nullptr || Inserting()) return;
    // Both the plan and the step tables must be open, or a step change does nothing.
    if (!DM->Table("MessArt").Active() || !DM->Table("MessArtStep").Active()) return;
    Prepare();
}

// ---- Units, formats, directions, sensors ----------------------------------------------------

void TFMessArt::ChangeDispFormat() {
    if (DM == nullptr || !DM->Table("MessArt").Active()) return;
    // The three decimal lookups and the current DezimalenY give the class factor and the X and Y
    // decimals. These are stored in the station and the state before they are applied to the
    // tables.
    const TPlanFormats formats = ComputePlanFormats(
        LookupText("MessArt", "LookScalXDec"), LookupText("MessArt", "LookScalY1Dec"),
        LookupText("MessArt", "LookScalY2Dec"), state_.DezimalenY);
    station_.FaktorY = formats.FaktorY;
    state_.DezimalenX = formats.DezimalenX;
    state_.DezimalenY = formats.DezimalenY;
    // The lambda lets ApplyPlanFormats reach tables by name through the data module.
    ApplyPlanFormats(formats, SecondPort(),
                     [](std::string_view table) -> db::TDataSet* { return DM->FindTable(table); });
}

bool TFMessArt::SecondPort() const {
    // The second port counts as in use when the communication form's Com2 box is checked.
    return Views().FormComDev->UseCom2Checked();
}

int TFMessArt::ControllerType() const {
    return Views().Motor1->ControllerType();
}

void TFMessArt::DBLookupComboBox4CloseUp() {
    // Skips only when the main window exists and is hidden; with no main window the refresh still
    // runs.
    if (const QWidget* main = Views().FormStart->Window(); main != nullptr && !main->isVisible())
        return;
    ChangeDispFormat();
    const std::string x = InBrackets(XUnitText());
    const std::string y = InBrackets(YUnitText());
    // Five X-unit and five Y-unit label strings get the bracketed texts. ReadPPFrames and the
    // close check read Label11 and Label106 from these.
    for (std::string* label : {&Label11, &Label108, &Label43, &Label208, &Label308}) *label = x;
    for (std::string* label : {&Label25, &Label109, &Label106, &Label206, &Label306}) *label = y;
}

void TFMessArt::WriteUnits() {
    if (DM == nullptr) return;
    app::WriteUnits(DM->Table("MessArt"), DM->Table("MessArtStep"));
}

void TFMessArt::N661Click() {
    // A caller-supplied hook takes precedence over the standard unit editor. Either way the labels
    // are refreshed afterwards to pick up changed units.
    if (OpenYUnitEditor) {
        OpenYUnitEditor();
    } else {
        ShowEditor<TGetYUnit>(state_);
    }
    DBLookupComboBox4CloseUp();
}

void TFMessArt::SetWinklelMM() {
    // Fills Direction with the direction texts and the picture file names, which are relative to
    // ExeDir.
    SetWinklelMMTexts(state_, Direction, station_.WinkelModus != kFlagOff, ControllerType());
    // A picture that cannot be read keeps the one shown before: the
    // direction texts are set all the same and the caller goes on.
    QImage first;
    if (first.load(Q(state_.ExeDir + Direction.PictureFirst))) DirectionPicture1 = first;
    QImage second;
    if (second.load(Q(state_.ExeDir + Direction.PictureSecond))) DirectionPicture2 = second;
}

void TFMessArt::WriteSensor(int channel) {
    if (DM == nullptr) return;
    // The Sensor and SetUpSt tables are written for the given channel, taking the second port into
    // account.
    app::WriteSensor(DM->Table("Sensor"), DM->Table("SetUpSt"), channel, SecondPort());
}

void TFMessArt::ReadPPFrames() {
    if (DM == nullptr) return;
    // Label11 and Label106 carry the X and Y unit texts set in DBLookupComboBox4CloseUp.
    app::ReadPPFrames(DM->Table("PPFrames"), DM->Table("MessArtStep"), Label11, Label106);
}

void TFMessArt::CBWegNullenExit() {
    // An empty plan table has no options to carry back.
    if (DM == nullptr || DM->Table("MessArt").IsEmpty()) return;
    TKurveNach(options_, DM->Table("MessArt"), DM->Table("MessArtStep")).CBWegNullenExit();
}

// ---- Modes ----------------------------------------------------------------------------------

void TFMessArt::FreeForm() {
    // Enables everything; ForBrowse and ForEdit then switch off their own parts, so the two modes
    // never stack.
    for (QWidget* widget : {PanelLeft, PanelRight, PageControlLimits, PanelStep,
                            static_cast<QWidget*>(DBGrid1), static_cast<QWidget*>(DBNavigator),
                            static_cast<QWidget*>(BitBtn1), static_cast<QWidget*>(BitBtn3),
                            static_cast<QWidget*>(ToolButton3), static_cast<QWidget*>(BtBack)}) {
        widget->setEnabled(true);
    }
}

void TFMessArt::ForBrowse() {
    FreeForm();
    // In browse mode the plan's fields are read-only and the list stays usable.
    PanelRight->setEnabled(false);
    PageControlLimits->setEnabled(false);
}

void TFMessArt::ForEdit() {
    FreeForm();
    // In edit mode the list, its navigator and the new and edit buttons are locked so the current
    // row cannot change mid-edit. Delete and Back stay enabled.
    DBGrid1->setEnabled(false);
    DBGrid1->update();
    DBNavigator->setEnabled(false);
    BitBtn1->setEnabled(false);
    BitBtn3->setEnabled(false);
}

// ---- Show -----------------------------------------------------------------------------------

void TFMessArt::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Show events from the window system, such as restoring the window, are skipped. Only a show
    // requested by the program runs FormShow.
    if (event->spontaneous()) return;
    ui::GuardedCall([this] {
        FormShow();
        FormActivate();
    });
}

void TFMessArt::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Every time the window becomes active again, the options are reloaded. This is skipped while
    // closing_ is set, so message boxes in the close check do not reload the plan under it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && isVisible() && !closing_) {
        ui::GuardedCall([this] { FormActivate(); });
    }
}

void TFMessArt::FormActivate() {
    Prepare();
}

void TFMessArt::ApplyTexts() {
    setWindowTitle(Q(UiText(state_, text::kEditTestPlans)));
    BtBack->setText(Q(UiText(state_, text::kBack)));
    BitBtn1->setText(Q(UiText(state_, text::kNew)));
    BitBtn1->setToolTip(Q(UiText(state_, text::kNewPlanAsCopy)));
    BitBtn3->setText(Q(UiText(state_, text::kEdit)));
    ToolButton3->setToolTip(Q(UiText(state_, text::kDeleteTestPlan)));
    LabelS2->setText(Q(UiText(state_, text::kUnit)));
    EditTextGraphY->setToolTip(Q(UiText(state_, text::kCaptionYAxis)));
    // front() is the unit-editor action added in BuildControls.
    DBLookupComboBox2->actions().front()->setText(Q(UiText(state_, text::kEditUnits)));
    Label7->setText(Q(UiText(state_, text::kNotes)));
    Label16->setText(Q(UiText(state_, text::kRemark)));
    Label38->setText(Q(UiText(state_, text::kTolerance)));
    DBEdit26->setToolTip(Q(UiText(state_, text::kCharacteristicName)));
    DBEdit22->setToolTip(
        Q(UiText(state_, text::kStepTolerance) + " - " + UiText(state_, text::kStepMin)));
    DBEdit23->setToolTip(
        Q(UiText(state_, text::kStepTolerance) + " - " + UiText(state_, text::kStepMax)));
    // The sequence mode's column: the plan's lookup has no caption of its own.
    DBGrid1->Columns()[1].SetTitleCaption(UiText(state_, text::kTestSequence));
    if (DM != nullptr) {
        // The tolerance labels use the fields' own display labels, which the data set keeps in the
        // current language.
        LabelUtol->setText(Q(DM->Field("PPFrames", "UTOL").DisplayLabel()));
        LabelOtol->setText(Q(DM->Field("PPFrames", "OTOL").DisplayLabel()));
    }
    // The four start and stop groups share the same two items, open and closed.
    for (TOptionRadio* group :
         {&options_.StartS1, &options_.StartS2, &options_.StopS1, &options_.StopS2}) {
        group->SetItems({UiText(state_, text::kOpen), UiText(state_, text::kClosed)});
    }
    options_.SaveEachLast.SetItems(
        {UiText(state_, text::kSaveEach), UiText(state_, text::kFirstLast)});
}

void TFMessArt::ApplyColours() {
    const AppState& state = state_;
    QPalette window = palette();
    window.setColor(QPalette::Window, ui::ColorToQColor(state.ColorForm));
    setPalette(window);
    for (QWidget* field :
         {static_cast<QWidget*>(DBLookupComboBox1), static_cast<QWidget*>(DBLookupComboBox2),
          static_cast<QWidget*>(DBLookupComboBox3), static_cast<QWidget*>(DBLookupComboBox4),
          static_cast<QWidget*>(DBLookupComboBox7), static_cast<QWidget*>(EditTextGraphY),
          static_cast<QWidget*>(MemoBemerkung), static_cast<QWidget*>(DBEdit22),
          static_cast<QWidget*>(DBEdit23), static_cast<QWidget*>(DBEdit26)}) {
        // Every bound field gets the same background, including the hidden step combo.
        SetBase(*field, state.ColorField);
    }
    for (ui::TDBEdit* edit : PageControlLimits->findChildren<ui::TDBEdit*>()) {
        SetBase(*edit, state.ColorField);
    }
    DBGrid1->SetColor(ui::ColorToQColor(state.ColorField));
    DBGrid1->SetFixedColor(ui::ColorToQColor(state.ColorForm));
    DBGrid1->SetTitleFontColor(ui::ColorToQColor(state.ColorFont));
    ui::TDBGridColumns& columns = DBGrid1->Columns();
    // Each column's title and cell colours are set as well, since column settings can override the
    // grid's own colours.
    for (int i = 0; i < columns.Count(); ++i) {
        columns[i].SetTitleColor(ui::ColorToQColor(state.ColorForm));
        columns[i].SetTitleFontColor(ui::ColorToQColor(state.ColorFont));
        columns[i].SetColor(ui::ColorToQColor(state.ColorField));
    }
}

void TFMessArt::FormShow() {
    ForgetReportedPlanDamage(station_);
    if (!BindData()) return;
    db::TDataSet& frames = DM->Table("PPFrames");
    // Every showing starts on the first frame row and the Y tab; the offset
    // and Y2 tabs stay hidden unless a second instrument shows Y2 below.
    if (frames.Active()) frames.First();
    PageControl1->setTabVisible(PageControl1->indexOf(TabOffset), false);
    PageControl1->setTabVisible(PageControl1->indexOf(TabY2), false);
    PageControl1->setCurrentWidget(TabY1);

    // A motor drives the stand: the speed edits keep to the range its
    // controller accepts.
    const AppState& state = state_;
    if (state.MotorOn != kFlagOff) {
        const int type = ControllerType();
        // For controller types 1, 3 and 6 the speed limits come from MOTLIST's current row. A text
        // that is not an integer keeps the previous limit; Edit3 copies Edit5's range and Edit4 is
        // capped at 20.
        if (type == 1 || type == 3 || type == 6) {
            db::TDataSet& motors = DM->Table("MOTLIST");
            options_.Edit5.Max =
                rtl::StrToIntDef(motors.FieldByName("Rampen")->AsString(), options_.Edit5.Max);
            options_.Edit5.Min =
                rtl::StrToIntDef(motors.FieldByName("Strom")->AsString(), options_.Edit5.Min);
            options_.Edit4.Max = 20;
            options_.Edit3.Min = options_.Edit5.Min;
            options_.Edit3.Max = options_.Edit5.Max;
        }
        // Runs whenever a motor is on, whatever the controller type.
        SetWinklelMM();
    }

    // Captions and hints in the current language.
    ApplyTexts();

    // Only instruments that can zero their travel or reset a second force
    // offer those switches.
    const db::TField& device = DM->Field("SetUpSt", "CodeGeraet");
    // A null device code counts as 0 and falls into the last branch.
    const int code = device.IsNull() ? 0 : device.AsInteger();
    if (ZeroesTravel(code)) {
        options_.WegNullen.Visible = true;
        options_.ResetKraft2.Visible = true;
    } else if (code == device::kSecondForceOnly) {
        options_.WegNullen.Visible = false;
        options_.ResetKraft2.Visible = true;
    } else {
        options_.ResetKraft2.Visible = false;
    }

    // The Y2 tab only when a second instrument is in use.
    if (SecondPort()) {
        PageControl1->setTabVisible(PageControl1->indexOf(TabY2), true);
        // With a second port, the flag is cleared and mirrored into the station model.
        Panel17Visible = false;
        station_.SecondChannelShown = Panel17Visible;
    }

    // The layout hides what the station does not use.
    ShowDataStat();

    // Asked for, although the station grants every right.
    CheckRight(rights::kChangeTestPlan);

    // Colours and group captions.
    ApplyColours();
    // The force group is captioned with the Y type followed by the limits word; the travel group
    // takes the X type alone.
    ForceGroupCaption = YTypeText() + " " + UiText(state_, text::kLimits);
    TravelGroupCaption = XTypeText();
    setWindowTitle(Q(UiText(state_, text::kEditTestPlans)));

    // Navigator hints: the main window's texts, and those of the hidden
    // step and frame navigators.
    std::vector<std::string> hints = {
        UiText(state_, text::kFirstRecord),  UiText(state_, text::kPriorRecord),
        UiText(state_, text::kNextRecord),   UiText(state_, text::kLastRecord),
        UiText(state_, text::kInsertRecord), UiText(state_, text::kDeleteRecord),
        UiText(state_, text::kEditRecord),   UiText(state_, text::kSave),
        UiText(state_, text::kCancel),       UiText(state_, text::kRefresh)};
    DBNavigator->SetHints(hints);
    StepNavigatorHints = hints;
    // Indexes 1, 2, 4 and 5 are prior, next, insert and delete in the ten-entry order above.
    StepNavigatorHints[1] = UiText(state_, text::kPriorRecord) + " / STEP";
    StepNavigatorHints[2] = UiText(state_, text::kNextRecord) + " / STEP";
    StepNavigatorHints[4] = UiText(state_, text::kInsertStep);
    StepNavigatorHints[5] = UiText(state_, text::kDeleteStep);
    FrameNavigatorHints = hints;
    FrameNavigatorHints[1] =
        UiText(state_, text::kPriorRecord) + " / " + UiText(state_, text::kFunction);
    FrameNavigatorHints[2] =
        UiText(state_, text::kNextRecord) + " / " + UiText(state_, text::kFunction);

    // The tabs are named after the plan's axis types.
    PageControl1->setTabText(PageControl1->indexOf(TabX), Q(XTypeText()));
    PageControl1->setTabText(PageControl1->indexOf(TabY1), Q(YTypeText()));
    // The Y2 tab takes its type text followed by " 2"; it is visible only when a second port is in
    // use.
    PageControl1->setTabText(PageControl1->indexOf(TabY2),
                             Q(LookupText("MessArt", "LookY2Type") + " 2"));
}

void TFMessArt::ShowDataStat() {
    // The point counter is the only X channel the layout offers.
    zeb::TZEBTable& channels = DM->Table("KanalX");
    channels.SetFilterText("code = 6");
    channels.SetFiltered(true);
    // A frame row that is shown counts as active (a step without rows gets none).
    db::TDataSet& frames = DM->Table("PPFrames");
    if (frames.Active() && !frames.IsEmpty() && !frames.FieldByName("Aktiv")->AsBoolean()) {
        // The row is put into edit state and not posted here; the close check's save or the
        // cancels in closeEvent end that state.
        frames.Edit();
        frames.FieldByName("Aktiv")->SetAsBoolean(true);
    }
    // What the layout hides.
    options_.WertumwandlungX.Visible = false;
    options_.WertumwandlungY.Visible = false;
    options_.Schaltkontakt.Visible = false;
    for (TOptionCheck* check : {&options_.CheckMAX, &options_.CheckMid, &options_.CheckMin,
                                &options_.CheckEinY, &options_.CheckEinX, &options_.CheckAusY,
                                &options_.CheckAusX, &options_.ShowMaxX, &options_.ShowMinX}) {
        check->Visible = false;
    }
    // The X tab is hidden, so only the Y tab can be current.
    PageControl1->setTabVisible(PageControl1->indexOf(TabX), false);
    DBLookupComboBox1->hide();
    PanelStep->hide();
    PageControlLimits->hide();
    Label38->setText(Q(UiText(state_, text::kTolerance)));
}

// ---- Close ----------------------------------------------------------------------------------

void TFMessArt::Blink(const TCloseRefusal& refusal) {
    if (refusal.Control.empty()) return;
    // The control is found by its object name. Without a name, or with no widget of that name,
    // nothing blinks.
    QWidget* control = findChild<QWidget*>(Q(refusal.Control));
    if (control == nullptr) return;
    // Each blink hides and shows the control with 100 ms pauses, so three blinks take about 600
    // ms.
    for (int i = 0; i < refusal.Blinks; ++i) {
        control->hide();
        Delay(100);
        control->show();
        Delay(100);
    }
    // Focus is given only if asked for and the control can take it; a control on a hidden panel
    // gets none.
    if (refusal.Focus && control->isVisible() && control->isEnabled()) control->setFocus();
}

bool TFMessArt::FormCloseQuery() {
    // Without a data module the window may close.
    if (!BindData()) return true;
    db::TDataSet& plan = DM->Table("MessArt");
    db::TDataSet& step = DM->Table("MessArtStep");
    db::TDataSet& frames = DM->Table("PPFrames");
    // Without a plan there is nothing to save (a save would make one).
    if (!plan.Active() || !step.Active() || plan.IsEmpty()) return true;
    TPlanSave save(options_, plan, step, frames, state_);
    // The close check gets the X and Y unit label texts.
    const std::optional<TCloseRefusal> refusal = save.CloseQuery(Label11, Label106);
    if (!refusal) return true;
    if (refusal->Entry == kNoSequenceModeEntry) {
        // The sequence mode sits on a panel this layout never shows: the
        // tester could not correct it and would never get out. He may close
        // without the changes not yet stored.
        if (Ask(refusal->Message + std::string(kLineBreak) + std::string(kLineBreak) +
                UiText(state_, text::kCloseTestPlanUnchanged))) {
            save.CancelEdits();
            return true;
        }
    } else {
        ShowText(refusal->Message);
    }
    // After a message, or a declined question, the control blinks and the window stays open.
    Blink(*refusal);
    return false;
}

void TFMessArt::closeEvent(QCloseEvent* event) {
    // A close request arriving while the check runs, for example from a message box's event loop,
    // is ignored.
    if (closing_) {
        event->ignore();
        return;
    }
    closing_ = true;
    bool may_close = true;
    // If the check throws, may_close stays true. The pending edits are then cancelled child first
    // (frames, steps, plan) and the window closes.
    const bool stored = ui::GuardedCall([this, &may_close] { may_close = FormCloseQuery(); });
    if (!stored && DM != nullptr) {
        // The error was shown; what could not be stored is dropped rather
        // than keeping the tester in a window that cannot close.
        ui::GuardedCall([] {
            DM->Table("PPFrames").Cancel();
            DM->Table("MessArtStep").Cancel();
            DM->Table("MessArt").Cancel();
        });
    }
    // Cleared before the decision, so a refused close can be tried again.
    closing_ = false;
    if (!may_close) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    // Ends exec() with Accepted after the close event has been accepted.
    QDialog::done(QDialog::Accepted);
}

void TFMessArt::reject() {
    // Esc and the window's close button go through the close check too.
    close();
}

void TFMessArt::FormClose() {
    // Leaves both panels enabled for the next showing.
    FreeForm();
    PanelLeft->setEnabled(true);
    PanelRight->setEnabled(true);
}

// ---- Buttons --------------------------------------------------------------------------------

void TFMessArt::BtBackClick() {
    // Units and the travel option are written back only when there is a plan; the close check
    // follows.
    if (DM != nullptr && !DM->Table("MessArt").IsEmpty()) {
        WriteUnits();
        CBWegNullenExit();
    }
    close();
}

void TFMessArt::BitBtn1Click() {
    CheckRight(rights::kNewTestPlan);
    {
        // The dialog is scoped so it is destroyed before the editor switches to edit mode.
        TFNeueMessart dialog(*this, state_, this);
        ui::KeepDialogInFront(dialog);
        dialog.exec();
    }
    ForEdit();
    // The new plan's travel option is carried back at once.
    CBWegNullenExit();
}

void TFMessArt::BitBtn3Click() {
    ForEdit();
}

void TFMessArt::ToolButton3Click() {
    if (!BindData()) return;
    zeb::TZEBTable& plans = DM->Table("MessArt");
    // The last plan stays, and an empty table has nothing to delete.
    if (plans.RecordCount() <= 1) return;
    if (!CheckRight(rights::kDeleteSamples)) return;
    // Two confirmations are needed: first the warning with the consequences, then a second "really
    // delete" question.
    std::string first = UiText(state_, text::kWarning);
    first += kLineBreak;
    first += kLineBreak;
    first += UiText(state_, text::kPlanDeletedWithSteps) +
             UiText(state_, text::kSamplesLoseTheirPlan) + UiText(state_, text::kContinueQuestion);
    if (!Ask(first)) return;
    std::string second = UiText(state_, text::kWarning);
    second += kLineBreak;
    second += UiText(state_, text::kReallyDeleteTestPlan);
    if (!Ask(second)) return;
    // Deletes the grid's current plan row.
    plans.Delete();
}

}  // namespace app
