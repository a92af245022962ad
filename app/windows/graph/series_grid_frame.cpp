/*
 * Shows the series table StatMat in a read-only grid and builds the text of a series' test
 * parameters. The constructor makes the grid, wires its draw, enter and double-click handlers,
 * adds the columns from a fixed list and binds the grid to the data module. setUpFrame binds again
 * and repaints the grid with the state's colours. Rows whose verdict code is 2 are drawn red and
 * bold. Entering the grid reads the measured-value number again once after ReselectSeries was set.
 * A double-click shows the parameters, taken from the plan editor and the snapshot table
 * MessArtStatMat.
 */
#include "app/windows/graph/series_grid_frame.h"

#include <QVBoxLayout>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/state/app_state.h"
#include "app/windows/views/window_helpers.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/text_case.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/qt_text.h"

namespace app {

namespace {

constexpr ui::TDBGridOptions kGridOptions =
    ui::dgTitles | ui::dgColumnResize | ui::dgColLines | ui::dgRowLines | ui::dgRowSelect |
    ui::dgAlwaysShowSelection | ui::dgConfirmDelete | ui::dgCancelOnExit;

// One grid column: the StatMat field it shows, whether it is visible, and a width that is applied
// only when it is positive.
struct GridColumn {
    const char* field;
    bool visible;
    int width;  // -1: the field's own
};

// The order here is the grid's column order; hidden entries are still added as columns, only not
// shown.
constexpr GridColumn kColumns[] = {
    {"MessungNr", true, 27},
    {"Max", true, 71},
    {"Mittelwert", true, -1},
    {"Min", true, -1},
    {"Ein", true, -1},
    {"Einx", false, -1},
    {"Ausx", false, -1},
    {"Aus", true, -1},
    {"Range", false, -1},
    {"MaxP", false, -1},
    {"Min2", false, -1},
    {"LookUrteil", true, 54},
    {"Datum", true, 68},
    {"Zeit", true, 55},
    {"LookupPruefer", true, -1},
    {"IDNummer", true, 89},
    {"Bruchwahrscheinlichkeit", false, -1},
    {"Reserve2", false, -1},
    {"Reserve1", false, -1},
};

// UrteilCode of a series judged outside its limits.
constexpr std::int32_t kOutside = 2;

}  // namespace

// Lines are separated by carriage returns and blocks by an empty line. A sequence label "Mode"
// with sequence "Up" gives "Mode : Up\r". The speed line appears only while the motor flag is on.
std::string SeriesDetailsText(const SeriesDetails& d) {
    const std::string cr = "\r";
    std::string text = rtl::AnsiUpperCase(d.Heading) + cr + cr;
    text += d.SequenceLabel + " : " + d.Sequence + cr;
    text += "X " + d.XUnit + cr;
    text += "  Start: " + d.StartWeg + cr;
    text += "  Stop: " + d.StopWeg + cr;
    text += "Y " + d.YUnit + cr;
    text += "  Start: " + d.StartKraft + cr;
    text += "  Stop: " + d.StopKraft + cr + cr;
    text += d.Num3Label + " : " + d.Num3 + cr + cr;
    if (d.MotorOn) text += d.SpeedLabel + " : " + d.Speed + cr + cr;
    return text;
}

TFrMReihen::TFrMReihen(AppState& state, QWidget* parent) : QFrame(parent), state_(state) {
    setObjectName("FrMReihen1");
    DBGrid2 = new ui::TDBGrid(this);
    DBGrid2->setObjectName("DBGrid2");
    DBGrid2->SetOptions(kGridOptions);
    DBGrid2->SetReadOnly(true);
    // The dates, times and verdict texts are wider in the grid's font than
    // the columns' own widths.
    DBGrid2->SetFitColumnsToContent(true);
    QFont title = DBGrid2->font();
    title.setBold(true);
    title.setPixelSize(16);
    DBGrid2->SetTitleFont(title);
    DBGrid2->SetTitleFontColor(ui::ColorToQColor(ui::clBlue));
    // Handlers other than the cell drawing run inside GuardedCall.
    DBGrid2->OnDrawColumnCell = [this](ui::TDrawCellInfo& cell) { DBGrid2DrawColumnCell(cell); };
    DBGrid2->OnEnter = [this] { ui::GuardedCall([this] { DBGrid2Enter(); }); };
    DBGrid2->OnDblClick = [this] { ui::GuardedCall([this] { DBGrid2DblClick(); }); };
    // Title and cell clicks do nothing: the series keep the order of their numbers.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(DBGrid2);
    AddColumns();
    Bind();
}

TFrMReihen::~TFrMReihen() = default;

void TFrMReihen::AddColumns() {
    ui::TDBGridColumns& columns = DBGrid2->Columns();
    columns.Clear();
    for (const GridColumn& c : kColumns) {
        ui::TColumn& column = columns.Add(c.field);
        column.SetVisible(c.visible);
        if (c.width > 0) column.SetWidth(c.width);
    }
}

void TFrMReihen::Bind() {
    // Nothing happens when there is no data module or the grid is already bound to this one.
    // Repeated calls from setUpFrame therefore set the data source only when DM has changed.
    if (DM == nullptr || bound_ == DM) return;
    bound_ = DM;
    DBGrid2->SetDataSource(&DM->DataSource("StatMat"));
}

void TFrMReihen::setUpFrame() {
    Bind();
    const AppState& state = state_;
    PaintGrid(*DBGrid2, state.ColorForm, state.ColorField, state.ColorFont);
    DBGrid2->SetColor(ui::ColorToQColor(state.ColorField));
}

void TFrMReihen::DBGrid2DrawColumnCell(ui::TDrawCellInfo& cell) {
    // The verdict of the current StatMat record is looked up on every call. A missing field, a
    // null value or any code other than 2 leaves the cell's look unchanged.
    const db::TField* verdict = DM != nullptr ? DM->FindField("StatMat", "UrteilCode") : nullptr;
    if (verdict != nullptr && !verdict->IsNull() && verdict->AsInteger() == kOutside) {
        cell.Background = ui::ColorToQColor(state_.ColorRed);
        cell.Bold = true;
    }
}

void TFrMReihen::DBGrid2Enter() {
    AppState& state = state_;
    if (state.ReselectSeries == kFlagOff) return;
    // The flag is cleared before the reread, so entering the grid again does nothing until
    // something sets ReselectSeries anew.
    state.ReselectSeries = kFlagOff;
    Views().FormMesswerte->ReadMyMessNr(1);
}

std::string TFrMReihen::DetailsText() const {
    SeriesDetails d;
    d.Heading = UiText(state_, text::kTestParameters);
    d.SequenceLabel = UiText(state_, text::kTestSequence);
    d.Num3Label = UiText(state_, text::kCycles);
    d.SpeedLabel = UiText(state_, text::kSpeed);
    d.MotorOn = state_.MotorOn != kFlagOff;
    const PlanEditorView& plan_editor = *Views().FMessArt;
    d.Sequence = plan_editor.SequenceModeText();
    d.XUnit = plan_editor.XUnitText();
    d.YUnit = plan_editor.YUnitText();
    // Without a snapshot of the series the values stay empty.
    db::TDataSet* snapshot = DM != nullptr ? DM->FindTable("MessArtStatMat") : nullptr;
    // The six values are filled only when the snapshot is open and holds a record; otherwise only
    // the labels and the plan editor's texts appear.
    if (snapshot != nullptr && snapshot->Active() && !snapshot->IsEmpty()) {
        auto shown = [snapshot](const char* field) {
            return snapshot->FieldByName(field)->DisplayText();
        };
        d.StartWeg = shown("StartWeg");
        d.StopWeg = shown("StopWeg");
        d.StartKraft = shown("StartKraft");
        d.StopKraft = shown("StopKraft");
        d.Num3 = shown("Num3");
        d.Speed = shown("Speed");
    }
    return SeriesDetailsText(d);
}

void TFrMReihen::DBGrid2DblClick() {
    const std::string text = DetailsText();
    // The same text also stays on as the grid's tooltip after the message.
    DBGrid2->setToolTip(ui::ToQString(text));
    Views().Desktop->ShowMessage(text);
}

}  // namespace app
