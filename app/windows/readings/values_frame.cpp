/*
 * Shows the readings of the current series in a grid and lets the user type in new readings. The
 * constructor builds every panel and binds both grids to the curve rows. setUpFrame must run
 * before the frame is used for readings: it paints the frame, binds DBGrid2 to WerteStat with its
 * columns and sets the captions. DrawReading colours each reading against the step's limits. A
 * typed value passes from InputValue into WerteStat, and the series is then recomputed and stamped
 * through the start and graph views.
 */
#include "app/windows/readings/values_frame.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/state/app_state.h"
#include "app/base/state/helpers.h"
#include "app/testplans/evaluation/series_change_scope.h"
#include "app/testplans/readings/series_readings.h"
#include "app/windows/views/window_helpers.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/scope_guard.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_navigator.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/qt_text.h"

namespace app {

namespace {

// The colour of a reading above the step's upper limit: $00E8E8.
constexpr TColor kAboveLimitColour = 0x0000E8E8;

// Row selection and no editing: the grid starts in this mode, and setUpFrame does not change it.
constexpr ui::TDBGridOptions kReadOnlyOptions =
    ui::dgTitles | ui::dgIndicator | ui::dgColumnResize | ui::dgColLines | ui::dgRowLines |
    ui::dgTabs | ui::dgRowSelect | ui::dgConfirmDelete | ui::dgCancelOnExit;
// Compared with kReadOnlyOptions, this set adds dgEditing and drops dgRowSelect, so single cells
// can be edited.
constexpr ui::TDBGridOptions kEditableOptions =
    ui::dgTitles | ui::dgIndicator | ui::dgEditing | ui::dgColumnResize | ui::dgColLines |
    ui::dgRowLines | ui::dgTabs | ui::dgConfirmDelete | ui::dgCancelOnExit;

}  // namespace

TFrameMesswerte::TFrameMesswerte(AppState& state, QWidget* parent) : QFrame(parent), state_(state) {
    setObjectName("FrameMesswerte1");

    PanelTop = new QWidget(this);
    auto* top = new QHBoxLayout(PanelTop);
    LabelGemessen = new QLabel(QStringLiteral("gemessen in"), PanelTop);
    LabelUmwertung = new QLabel(QStringLiteral("Umwertung"), PanelTop);
    LabelRemark = new QLabel(PanelTop);
    top->addWidget(LabelGemessen);
    top->addWidget(LabelUmwertung);
    top->addWidget(LabelRemark);
    // The header, step and second-grid panels start hidden, and setUpFrame hides them again. Only
    // the input panel and DBGrid2 stay visible.
    PanelTop->hide();

    PanelInput = new QGroupBox(this);
    auto* input = new QHBoxLayout(PanelInput);
    EditValue = new QLineEdit(PanelInput);
    EditValue->setObjectName("EditValue");
    CheckDiagonal = new QCheckBox(PanelInput);
    LabelDiagonal = new QLabel(PanelInput);
    EditDiagonal = new QLineEdit(PanelInput);
    ButtonTake = new QPushButton(PanelInput);
    ButtonEdit = new QPushButton(PanelInput);
    ButtonFolge = new QPushButton(PanelInput);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{EditValue, ButtonTake, CheckDiagonal, LabelDiagonal,
                                         EditDiagonal, ButtonEdit, ButtonFolge}) {
        input->addWidget(widget);
    }
    // Each button handler runs inside ui::GuardedCall, so an exception from the called routine
    // ends there and not in the Qt event loop.
    connect(ButtonTake, &QPushButton::clicked, this,
            [this] { ui::GuardedCall([this] { InputValue(); }); });
    connect(ButtonEdit, &QPushButton::clicked, this,
            [this] { ui::GuardedCall([this] { DirectValueCommand(); }); });
    connect(ButtonFolge, &QPushButton::clicked, this,
            [] { ui::GuardedCall([] { Views().FormStart->LMDSpeedButton3Click(); }); });

    LabelGrid = new QLabel(this);
    DBGrid2 = new ui::TDBGrid(this);
    DBGrid2->setObjectName("DBGrid2");
    DBGrid2->SetOptions(kReadOnlyOptions);
    DBGrid2->SetReadOnly(true);
    // Every cell DBGrid2 paints goes through DrawReading, which can only change the font colour.
    DBGrid2->OnDrawColumnCell = [this](ui::TDrawCellInfo& cell) { DrawReading(cell); };
    DBNavigator1 = new ui::TDBNavigator(this);
    DBNavigator1->hide();

    PanelStep = new QWidget(this);
    auto* step = new QHBoxLayout(PanelStep);
    LabelStep = new QLabel(PanelStep);
    step->addWidget(LabelStep);
    PanelStep->hide();
    PanelGrid2 = new QWidget(this);
    auto* second = new QVBoxLayout(PanelGrid2);
    DBGrid1 = new ui::TDBGrid(PanelGrid2);
    second->addWidget(DBGrid1);
    PanelGrid2->hide();

    // DM can be null here, and then both grids stay unbound. setUpFrame uses DM without this
    // check.
    if (DM != nullptr) {
        // The designed binding: the curve rows of the series.
        DBGrid2->SetDataSource(&DM->DataSource("werte"));
        DBGrid1->SetDataSource(&DM->DataSource("werte"));
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PanelTop);
    layout->addWidget(PanelInput);
    layout->addWidget(LabelGrid);
    // A stretch factor of 1 gives DBGrid2 all the height the other rows leave free.
    layout->addWidget(DBGrid2, 1);
    layout->addWidget(DBNavigator1);
    layout->addWidget(PanelStep);
    layout->addWidget(PanelGrid2);
}

TFrameMesswerte::~TFrameMesswerte() = default;

void TFrameMesswerte::setUpFrame() {
    const AppState& state = state_;
    PaintWindow(*this, state.ColorForm);
    for (QWidget* edit : {static_cast<QWidget*>(EditValue), static_cast<QWidget*>(EditDiagonal)})
        PaintField(*edit, state.ColorField);
    for (QLabel* label :
         {LabelGemessen, LabelUmwertung, LabelRemark, LabelDiagonal, LabelGrid, LabelStep})
        PaintLabel(*label, state.ColorLabel);
    // The navigator is hidden, but it still takes the start form's hints.
    Views().FormStart->SetNavigatorHints(*DBNavigator1);

    // The readings of the current series, in the order of their running numbers.
    DBGrid2->SetDataSource(&DM->DataSource("WerteStat"));
    ui::TDBGridColumns& columns = DBGrid2->Columns();
    columns.Clear();
    for (const char* field :
         {"LaufendeNr", "Haerte", "Tiefe", "Datum", "Zeit", "Bemerk", "LookupPruefer"})
        columns.Add(field);
    // These indices follow the Add order above: 0 LaufendeNr, 1 Haerte, 2 Tiefe (hidden), 3 Datum
    // (centred), 5 Bemerk (hidden).
    columns[2].SetVisible(false);
    columns[3].SetAlignment(db::TAlignment::taCenter);
    columns[5].SetVisible(false);
    for (ui::TDBGrid* grid : {DBGrid2, DBGrid1})
        PaintGrid(*grid, state.ColorForm, state.ColorField, state.ColorFont);
    // The per-column colours come after PaintGrid, so the running-number and depth columns take
    // the form colour last.
    columns[0].SetColor(ui::ColorToQColor(state.ColorForm));
    columns[2].SetColor(ui::ColorToQColor(state.ColorForm));

    // The panels are hidden or shown again on every call, so calling setUpFrame a second time
    // gives the same layout.
    PanelTop->hide();
    PanelStep->hide();
    PanelGrid2->hide();
    PanelInput->show();

    PanelInput->setTitle(ui::ToQString(UiText(state_, text::kDirectReading)));
    CheckDiagonal->setText(ui::ToQString(UiText(state_, text::kConvertDiagonal)));
    LabelDiagonal->setText(ui::ToQString(UiText(state_, text::kDiagonal) + " " + InBrackets("mm")));
    LabelRemark->setText(ui::ToQString(UiText(state_, text::kSeriesRemark)));
    LabelRemark->setToolTip(ui::ToQString(UiText(state_, text::kFreeTextStoredWithSample)));
    ButtonFolge->setText(ui::ToQString(UiText(state_, text::kFollowUpMeasurement)));
    ButtonEdit->setText(ui::ToQString(UiText(state_, text::kEditReadings)));
    LabelGrid->setText(ui::ToQString(UiText(state_, text::kReadings)));
    ButtonTake->setText(ui::ToQString(UiText(state_, text::kAccept)));
    LabelStep->setText(ui::ToQString(UiText(state_, text::kCheckOptionsAndSavePlan)));
}

void TFrameMesswerte::DrawReading(ui::TDrawCellInfo& cell) {
    // The colour check needs both tables open. If either is closed, the cell keeps the grid's font
    // colour.
    if (DM == nullptr) return;
    const db::TDataSet& readings = DM->Table("WerteStat");
    const db::TDataSet& step = DM->Table("MessArtStep");
    if (!readings.Active() || !step.Active()) return;
    const double haerte = readings.FieldByName("Haerte")->AsFloat();
    // Haerte comes from the readings' current record, and MaxL and MaxU come from the step's
    // current record. ColourOfReading picks one of three cases from these values.
    switch (ColourOfReading(haerte, step.FieldByName("MaxL")->AsFloat(),
                            step.FieldByName("MaxU")->AsFloat())) {
        case ReadingColour::BelowLimit:
            cell.FontColor = ui::ColorToQColor(state_.ColorRed);
            break;
        case ReadingColour::AboveLimit:
            cell.FontColor = ui::ColorToQColor(kAboveLimitColour);
            break;
        case ReadingColour::Plain:
            break;
    }
}

void TFrameMesswerte::InputValue() {
    const std::string text = ui::FromQString(EditValue->text().trimmed());
    // An empty or all-blank edit stores nothing, leaves the edit as it is and calls no other
    // window.
    if (text.empty()) return;
    const double value = static_cast<double>(rtl::StrToFloat(text));
    // The plan check comes before any series is created, so a reading the check rejects never
    // opens a new series.
    if (!Views().FormStart->CheckMessart(state_)) return;
    db::TDataSet& series = DM->Table("StatMat");
    db::TDataSet& readings = DM->Table("WerteStat");
    // NeueMessung may fail to open a series, so the series table is tested again just below.
    if (series.IsEmpty()) Views().FormStart->NeueMessung();
    // Without a series to take it, a reading is not stored.
    if (series.IsEmpty()) return;
    auto append = [&] {
        // Last() moves to the final row in dataset order, so the new number is one above that
        // row's number. For example, a last row numbered 7 gives 8, and no rows at all gives 1.
        readings.Last();
        const int next =
            readings.IsEmpty() ? 1 : readings.FieldByName("LaufendeNr")->AsInteger() + 1;
        readings.Append();
        // A reading that cannot be stored leaves no half row behind.
        auto drop = rtl::OnFailure([&readings] { readings.Cancel(); });
        readings.FieldByName("LaufendeNr")->SetAsInteger(next);
        readings.FieldByName("Haerte")->SetAsFloat(value);
        readings.Post();
    };
    // With a Bracket, the SeriesChangeScope surrounds the append and Close ends it. Without one,
    // MakeStat recomputes the series directly.
    if (Bracket != nullptr) {
        SeriesChangeScope change(*Bracket);
        append();
        change.Close();
    } else {
        append();
        Views().FormMain->MakeStat();
    }
    // The date stamp and GetEHT run on both paths, after the reading is posted.
    Views().FormMain->PutDateMain();
    Views().FormMain->GetEHT();
    // The edit is only cleared when nothing above returned early or threw. An entry that was not
    // stored therefore stays in the edit to be corrected.
    EditValue->clear();
}

void TFrameMesswerte::DirectValueCommand() {
    // If InputValue throws, GuardedCall stops the command here and the grid stays read-only. An
    // early return from an empty edit still goes on to make the grid editable.
    InputValue();
    MakeGridEditable();
}

void TFrameMesswerte::MakeGridEditable() {
    DBGrid2->SetReadOnly(false);
    DBGrid2->SetOptions(kEditableOptions);
    // Grid options alone are not enough, because a column keeps its own read-only flag. Each
    // column is therefore cleared as well.
    for (int i = 0; i < DBGrid2->Columns().Count(); ++i) DBGrid2->Columns()[i].SetReadOnly(false);
}

}  // namespace app
