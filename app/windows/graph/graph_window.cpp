/*
 * The graph window shows one measuring series in a chart of 44 series. The readings appear either
 * as a histogram of classes (balken_modus_ non-zero) or as the readings themselves, with
 * tolerance, mean and frame-limit lines drawn over them. Data comes from the tables of the data
 * module DM, found by name and used only while they are open; HaveData rebinds the chart's series
 * whenever DM is a different module. A full redraw runs through ShowGraph, which sets
 * in_show_graph_ so that helpers skip their own refresh. Every step that could leave the
 * incremental live view out of step with the chart calls InvalidateLive first. Showing the window
 * runs FormShow, which sets up the axes and ends by switching to the histogram.
 */
#include "app/windows/graph/graph_window.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/helpers.h"
#include "app/base/state/message_box.h"
#include "app/base/state/rights.h"
#include "app/instruments/run/run_rules.h"
#include "app/testplans/evaluation/series_judgement.h"
#include "app/testplans/plans/station_model.h"
#include "app/testplans/readings/series_readings.h"
#include "app/windows/graph/graph_icons.h"
#include "app/windows/graph/graph_series.h"
#include "app/windows/graph/series_grid_frame.h"
#include "app/windows/protocol/series_protocol.h"
#include "app/windows/readings/form_messwerte.h"
#include "app/windows/samples/sample_header.h"
#include "app/windows/statistics/sample_statistics_window.h"
#include "app/windows/views/window_placement.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/stream.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/db_text.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/live_paint.h"
#include "platform/widgets/qt_text.h"
#include "platform/widgets/window_geometry.h"

namespace app {

namespace {

QString Q(std::string_view text) {
    return ui::ToQString(text);
}

QColor Colour(ui::TColor colour) {
    return ui::ColorToQColor(colour);
}

// The left axis' increment of the chart's starting look.
constexpr double kLeftIncrement = 0.001;

}  // namespace

// The controls must exist before FormCreate, which reads the settings and puts the dictionary
// texts on the buttons built here.
TFormMain::TFormMain(const StationModel& station, AppState& state, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), station_(station), state_(state) {
    setObjectName("FormMain");
    BuildControls();
    FormCreate();
    // During a run's acquisition the live view paints at most 25 times a
    // second, never per reading.
    new ui::WindowPaintPacer(*this);
}

TFormMain::~TFormMain() {}

// The tool bar sits above the chart, and the chart takes all remaining height through its stretch
// of 1.
void TFormMain::BuildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setIconSize(QSize(22, 22));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(ToolBar1);
    // A widget in a QToolBar is hidden through the QAction that holds it. That action is kept in
    // the button's "action" property for SetToolButtonVisible, and the button is filed by name in
    // buttons_ for ToolButton.
    auto add = [this](const char* name, const QIcon& icon, bool visible) {
        auto* button = new QToolButton(ToolBar1);
        button->setObjectName(name);
        button->setIcon(icon);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setAutoRaise(true);
        QAction* action = ToolBar1->addWidget(button);
        action->setVisible(visible);
        button->setProperty("action", QVariant::fromValue(static_cast<QObject*>(action)));
        buttons_[name] = button;
        return button;
    };
    // The arrow of the print button opens PopupMenu3, while a click on the button itself prints
    // with the graph, the same as M3Alles.
    ButtonPrintGr = add("ButtonPrintGr", GraphIcon(GraphIconKind::Print), true);
    PopupMenu3 = new QMenu(ButtonPrintGr);
    M3Alles = PopupMenu3->addAction(QString());
    M3ohneGraph1 = PopupMenu3->addAction(QString());
    // The arrow beside the print button opens the protocol's two forms, the
    // one without the graph reachable only there.
    ButtonPrintGr->setMenu(PopupMenu3);
    ButtonPrintGr->setPopupMode(QToolButton::MenuButtonPopup);
    ToolButton3 = add("ToolButton3", GraphIcon(GraphIconKind::Grid), true);
    TolLinien = add("TolLinien", GraphIcon(GraphIconKind::ToleranceLines), true);
    ToolButtonWerte = add("ToolButtonWerte", GraphIcon(GraphIconKind::Readings), true);
    // Unlike the icon-only style that add gives, this button shows its text beside the icon.
    ToolButtonWerte->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolButtonWerte->setText(QStringLiteral("Messwerte"));
    ButtonSaveBMP = add("ButtonSaveBMP", GraphIcon(GraphIconKind::SavePicture), true);
    ButtonSaveBMP->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Made visible by the main window's hint switch.
    ToolButton8 = add("ToolButton8", GraphIcon(GraphIconKind::Histogram), false);
    ToolButton14 = add("ToolButton14", GraphIcon(GraphIconKind::Workbook), true);
    // Buttons the window keeps hidden; they hold their hints.
    for (const char* hidden :
         {"ToolButton1", "ToolButton2", "ToolButton4", "ToolButton5", "ToolButton6", "ToolButton7",
          "ToolButton12", "ToolButton19", "ToolButton20", "ToolButton21", "ButtonWerteEA",
          "BChangeX", "BChangeY", "ButtonMarksStyle", "ToolButtonSaveVal", "EHTShow"})
        add(hidden, QIcon(), false);
    // These four are made checkable so that SetToolButtonDown can set and clear their pressed
    // state.
    for (const char* name : {"ToolButton2", "ToolButton4", "ToolButton21", "ToolButton5"})
        ToolButton(name)->setCheckable(true);
    // DBText1 shows the current step's Contrast field once HaveData has bound it. ShownStepNumber
    // reads the same field, and StepNumberText reads the label's text.
    DBText1 = new ui::TDBText(ToolBar1);
    DBText1->setObjectName("DBText1");
    DBText1->setMinimumWidth(30);
    DBText1->setAlignment(Qt::AlignCenter);
    DBText1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    ToolBar1->addWidget(DBText1);

    DBChart1 = new chart::TChart(this);
    DBChart1->setObjectName("DBChart1");
    layout->addWidget(DBChart1, 1);
    FrMReihen1 = new TFrMReihen(state_, this);
    FrMReihen1->hide();
    // This runs right after the chart is created and before anything else adds series, so the
    // indices of the GraphSeries constants hold.
    CreateGraphSeries(*DBChart1);

    // Each handler runs through ui::GuardedCall, so an exception a click raises, such as the file
    // error of ButtonSaveBMPClick, goes to GuardedCall instead of out of the Qt slot.
    auto guarded = [this](void (TFormMain::*handler)()) {
        return [this, handler] { ui::GuardedCall([this, handler] { (this->*handler)(); }); };
    };
    connect(ButtonPrintGr, &QToolButton::clicked, this, guarded(&TFormMain::ButtonPrintGrClick));
    connect(M3Alles, &QAction::triggered, this, guarded(&TFormMain::ButtonPrintGrClick));
    connect(M3ohneGraph1, &QAction::triggered, this, guarded(&TFormMain::ButtonPrintNoGrClick));
    connect(ToolButton3, &QToolButton::clicked, this, guarded(&TFormMain::ToolButton3Click));
    connect(TolLinien, &QToolButton::clicked, this, guarded(&TFormMain::TolLinienClick));
    connect(ToolButtonWerte, &QToolButton::clicked, this, guarded(&TFormMain::MesswerteClick));
    connect(ButtonSaveBMP, &QToolButton::clicked, this, guarded(&TFormMain::ButtonSaveBMPClick));
    connect(ToolButton8, &QToolButton::clicked, this, guarded(&TFormMain::ToolButton8Click));
    connect(ToolButton14, &QToolButton::clicked, this, guarded(&TFormMain::ToolButton14Click));
}

// The window takes its bounds from the stored settings and keeps at least 400 x 400. It filters
// its own events so that eventFilter sees its Move and Show events.
void TFormMain::FormCreate() {
    GraphWindowSettings settings;
    ReadIniMa(state_, settings);
    ApplyWindowBounds(*this, settings.window);
    ui::KeepWindowMinimumSize(*this, 400, 400);
    installEventFilter(this);
    ApplyTexts();
}

// ---- Data ------------------------------------------------------------------------------------

bool TFormMain::HaveData() {
    if (DM == nullptr) return false;
    // bound_ remembers the module the series were last bound to, so binding happens once for each
    // new DM. The live bookkeeping refers to the old tables and is dropped.
    if (bound_ != DM) {
        bound_ = DM;
        BindGraphSeries(*DBChart1, DM);
        DBText1->SetDataSource(&DM->DataSource("MessArtStep"));
        DBText1->SetDataField("Contrast");
        InvalidateLive();
    }
    return true;
}

// A table that exists but is not open counts as missing, so callers treat both cases with the same
// null check.
db::TDataSet* TFormMain::Table(std::string_view name) const {
    if (DM == nullptr) return nullptr;
    db::TDataSet* table = DM->FindTable(name);
    return table != nullptr && table->Active() ? table : nullptr;
}

// This dereferences DM, and it is reached only on paths that have already passed HaveData.
StatisticsTables TFormMain::Tables() const {
    return StatisticsTablesOf(*DM);
}

std::string TFormMain::PlanYUnit() const {
    return Views().FMessArt->YUnitText();
}

// Gives an empty text when MessArt is not open, and callers then use the unit alone.
std::string TFormMain::TextGraphY() const {
    const db::TDataSet* plan = Table("MessArt");
    return plan != nullptr ? plan->FieldByName("TextGraphY")->AsString() : std::string();
}

void TFormMain::ClearAllSeries() {
    for (int i = 0; i < DBChart1->SeriesCount(); ++i) Series(i).Clear();
}

void TFormMain::DeactivateAllSeries() {
    for (int i = 0; i < DBChart1->SeriesCount(); ++i) Series(i).SetActive(false);
}

void TFormMain::ReadBoundSeries() {
    // A redraw reads them once at its end.
    if (!in_show_graph_ && HaveData()) DBChart1->RefreshData();
}

// The step number is read from the display text of the Contrast field, trimmed of spaces. For
// example, " 12 " gives 12, while "", "   ", "1.5", "12a", "0" and "-3" give no step.
std::optional<int> TFormMain::ShownStepNumber() const {
    const db::TDataSet* steps = Table("MessArtStep");
    if (steps == nullptr || steps->IsEmpty()) return std::nullopt;
    std::string text = steps->FieldByName("Contrast")->DisplayText();
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    // For "  7 " the first non-space is at 2 and the last at 2, so the length is 2 - 2 + 1 = 1,
    // which leaves "7".
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    // A text that is not a whole number shows no step (the old conversion
    // raised on it in the middle of a redraw).
    int number = 0;
    // The parse must consume the whole text, so "12a" stops early and is rejected. "-3" parses but
    // fails the test number < 1.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < 1) return std::nullopt;
    return number;
}

// Puts WerteStat on the first reading whose LaufendeNr equals nr. During a live reading
// FindReadingLive may do this with the index's key search, and when it returns true the table is
// already placed. Without a match the walk runs to the end of the table.
void TFormMain::WalkReadingsTo(int nr) {
    db::TDataSet* readings = Table("WerteStat");
    if (readings == nullptr || FindReadingLive(nr)) return;
    const db::TField* number = readings->FieldByName("LaufendeNr");
    readings->First();
    while (!readings->Eof() && number->AsInteger() != nr) readings->Next();
}

// The mean line and the histogram's tolerance lines reach one above this value: with a highest bar
// of 7 they end at 8.
double TFormMain::HighestBar() const {
    return Series(kSeriesHistogram).MaxY();
}

// ---- Redraw ----------------------------------------------------------------------------------

void TFormMain::ShowGraph() {
    marks_counter_ = 0;
    // Any full redraw drops the live bookkeeping. LiveReading starts it again only when drawn_
    // shows that the redraw ran to its end.
    InvalidateLive();
    const db::TDataSet* readings = HaveData() ? Table("WerteStat") : nullptr;
    // Nothing is drawn while graph updates are off, the window is hidden or WerteStat is closed.
    // drawn_ then keeps the false that LiveReading set, so no live view starts from here.
    if (state_.NoGraphUpdate != kFlagOff || !isVisible() || readings == nullptr) return;
    if (readings->IsEmpty()) {
        // A series without readings (a new one at START, or none left) shows
        // none: not the bars and lines of the series shown before, under
        // this one's title.
        InvalidateLive();
        ClearAllSeries();
        showRightText();
        return;
    }
    // With automatic refresh off, the chart keeps what it holds. LiveReading switches it on before
    // it calls ShowGraph.
    if (!DBChart1->AutoRefresh()) return;
    // The flag is cleared on every exit, an exception included. While it is set, ReadBoundSeries
    // leaves reading to the single RefreshData near the end.
    in_show_graph_ = true;
    auto done = rtl::OnExit([this] { in_show_graph_ = false; });
    // Clearing and switching series would otherwise paint in between. Painting is turned back on
    // before the bound series are read.
    DBChart1->SetAutoRepaint(false);
    GraphReset();
    ClearAllSeries();
    showRightText();
    // With MArtSkal open, a station whose CodeGeraet is 52 shows the return curve and leaves the
    // third series as it stands. Otherwise the third series is switched off, and the return curve
    // is shown unless the step has only one Reihen.
    if (Table("MArtSkal") != nullptr) {
        const db::TDataSet* station = Table("SetUpSt");
        const db::TDataSet* steps = Table("MessArtStep");
        if (station != nullptr && station->FieldByName("CodeGeraet")->AsInteger() == 52) {
            Series(kSeriesReturn).SetActive(true);
        } else {
            Series(kSeriesThird).SetActive(false);
            const bool one_curve =
                steps != nullptr && steps->FieldByName("Reihen")->AsInteger() == 1;
            Series(kSeriesReturn).SetActive(!one_curve);
        }
        GraphReset();
    }
    DBChart1->SetAutoRepaint(true);
    DBChart1->RefreshData();
    ShowForceBreakLinien();
    ShowLimitLine2728();
    // drawn_ is set only on this path. LiveReading reads it as the sign that live_ may start from
    // the chart as it now stands.
    drawn_ = true;
}

// The title has the form "SkalaID / MessungNr", such as "A12 / 3" for sample A12 and series 3, and
// it goes both on the chart's first title line and on the window.
void TFormMain::RefreshTitle() {
    const db::TDataSet* sample = Table("skalen");
    const db::TDataSet* series = Table("StatMat");
    if (sample == nullptr || series == nullptr) return;
    const std::string title = sample->FieldByName("SkalaID")->AsString() + " / " +
                              series->FieldByName("MessungNr")->AsString();
    DBChart1->SetTitleLine(0, Q(title));
    setWindowTitle(Q(title));
}

// Moves MessArt to the sample's plan code, then MessArtStep to the series' step code, and gives
// false as soon as a table or a match is missing. MessArt is moved before the step table is
// checked, so a false result can still leave the plan moved.
bool TFormMain::LocatePlanAndStep() {
    if (!HaveData()) return false;
    db::TDataSet* plan = Table("MessArt");
    const db::TDataSet* sample = Table("skalen");
    const db::TDataSet* series = Table("StatMat");
    if (plan == nullptr || sample == nullptr) return false;
    // A live reading finds the plan and the step where the last one left
    // them: moving the step would read its frame rows again.
    auto locate = [this](db::TDataSet& table, const rtl::Variant& code) {
        // The shortcut applies only during a live reading, on a non-empty table whose current Code
        // already equals a non-empty code. Every other case runs a full Locate.
        if (moving_live_ && !table.IsEmpty() && !code.IsNullOrEmpty() &&
            table.FieldByName("Code")->AsVariant() == code)
            return true;
        return table.Locate("Code", code, {});
    };
    if (!locate(*plan, sample->FieldByName("MessArtCode")->AsVariant())) return false;
    db::TDataSet* steps = Table("MessArtStep");
    if (steps == nullptr || series == nullptr) return false;
    return locate(*steps, series->FieldByName("StepCode")->AsVariant());
}

void TFormMain::showRightText() {
    if (!LocatePlanAndStep()) return;
    PlanEditorView& plan_editor = *Views().FMessArt;
    plan_editor.Repaint();
    // The bottom axis follows the station's InvertX setting on each call.
    DBChart1->BottomAxis().SetInverted(station_.InvertX);
    RefreshTitle();
    // In histogram mode BarOn clears and rebuilds everything, which also sets the axis titles.
    // Otherwise only the left axis' unit is set.
    if (balken_modus_ != 0)
        BarOn();
    else
        SetyUnit();
    // The field labels of Tiefe2 and Haerte2 follow the plan editor's units only while its window
    // exists.
    if (plan_editor.Window() != nullptr) {
        DM->Field("werte", "Tiefe2").SetDisplayLabel(plan_editor.XUnitText());
        DM->Field("werte", "Haerte2").SetDisplayLabel(plan_editor.YUnitText());
    }
}

// The Y3 type's unit replaces the plan's y unit only when the series' Reserve is 1 and the Y3 text
// is not empty. The title is TextGraphY followed by the bracketed unit, or the unit alone when
// TextGraphY is empty.
void TFormMain::SetyUnit() {
    const db::TDataSet* series = Table("StatMat");
    const std::string y3 = Views().FMessArt->Y3TypeText();
    const bool corrected = series != nullptr && series->FieldByName("Reserve")->AsFloat() == 1;
    const std::string unit = !y3.empty() && corrected ? InBrackets(y3) : InBrackets(PlanYUnit());
    const std::string text = TextGraphY();
    DBChart1->LeftAxis().SetTitle(Q(text.empty() ? unit : text + " " + unit));
}

void TFormMain::GraphReset() {
    for (int i : {kSeriesForward, kSeriesReturn}) {
        Series(i).SetPointerVisible(false);
        Series(i).SetMarksVisible(false);
    }
    SetToolButtonVisible("ButtonMarksStyle", false);
    // UndoZoom returns both axes from any zoom to their full range.
    DBChart1->UndoZoom();
}

// XAchseModus chooses the x field of the readings dots. Modes 0 and 1 use Datum, with dates in the
// title; 2 uses LaufendeNr; 111 uses Zeit. Any other value leaves the source as it was.
void TFormMain::BChangeXF() {
    chart::TChartSeries& dots = Series(kSeriesReadingsDots);
    const std::int32_t mode = state_.XAchseModus;
    if (mode == 0 || mode == 1) {
        dots.SetXValuesSource("Datum");
        dots.SetXLabelsSource("Datum");
        // The dots are read at once here because the title needs the smallest and largest date of
        // the points just read.
        if (HaveData()) dots.ReadDataSet();
        const db::TDataSet* sample = Table("skalen");
        const std::string id = sample != nullptr ? sample->FieldByName("SkalaID")->AsString() : "";
        // Without readings there are no dates to show (not day 0 of the
        // calendar twice).
        DBChart1->SetTitleLine(
            0, Q(dots.HasDrawnPoints() ? id + " (" + rtl::DateToStr(dots.MinX()) + " - " +
                                             rtl::DateToStr(dots.MaxX()) + ") "
                                       : id + " "));
    } else if (mode == 2) {
        dots.SetXValuesSource("LaufendeNr");
    } else if (mode == 111) {
        dots.SetXValuesSource("Zeit");
    }
}

// ---- Histogram and curve ---------------------------------------------------------------------

void TFormMain::FillHistogram() {
    // The bars are rebuilt in the order MakeGrafMem returns them. AddLiveBar relies on that order
    // when it finds a class's bars at index times bars per class.
    chart::TChartSeries& bars = Series(kSeriesHistogram);
    bars.Clear();
    bars.SetActive(true);
    for (const ClassBar& bar : ChargenRoutines(station_).MakeGrafMem(Tables()))
        bars.AddXY(bar.X, bar.Y, ui::ToQString(bar.Label), ui::ColorToQColor(bar.Color));
    DBChart1->show();
    const db::TDataSet* series = Table("StatMat");
    const double mean = series != nullptr ? series->FieldByName("Mittelwert")->AsFloat() : 0;
    // A mean of 0 or less draws no mean line. Otherwise the line runs upright from 0 to one above
    // the highest bar: at mean 52.3 with a highest bar of 7, from (52.3, 0) to (52.3, 8).
    if (mean > 0) {
        chart::TChartSeries& line = Series(kSeriesMean);
        line.Clear();
        line.SetActive(true);
        line.AddXY(mean, 0, " ", Qt::black);
        line.AddXY(mean, HighestBar() + 1, "x", Qt::black);
    }
}

// Switches to the histogram only when there are readings; with none, the mode and the series stay
// as they were. The bottom axis takes the reading's unit and the left axis the frequency in steps
// of 1. The class data are then made and the statistics stored, and the bars and both tolerance
// series are drawn.
void TFormMain::BarOn() {
    const db::TDataSet* readings = HaveData() ? Table("WerteStat") : nullptr;
    if (readings == nullptr || readings->IsEmpty()) return;
    InvalidateLive();
    balken_modus_ = -1;
    ClearAllSeries();
    DeactivateAllSeries();
    DBChart1->BottomAxis().SetTitle(Q(TextGraphY() + " " + InBrackets(PlanYUnit())));
    DBChart1->LeftAxis().SetTitle(Q(UiText(state_, text::kFrequency)));
    DBChart1->LeftAxis().SetIncrement(1);
    SampleStatisticsRoutines& statistics = ChargenRoutines(station_);
    statistics.MakeBarDataMemVar(Tables(), 3, "haerte");
    StoreSampleStatistics(statistics);
    FillHistogram();
    Series(kSeriesLowerTol).SetActive(true);
    Series(kSeriesUpperTol).SetActive(true);
    ShowTolLinien();
}

void TFormMain::StoreSampleStatistics(SampleStatisticsRoutines& statistics) {
    try {
        // A success clears the flag, so a later failure is reported again.
        statistics.MakeStatMem(Tables());
        statistics_not_stored_told_ = false;
    } catch (...) {
        // They are computed from the readings and written again at every show
        // and repaint: a data file that does not take them (a full disk)
        // keeps the tester in it with the readings and the histogram, told
        // once instead of at every show.
        if (std::exchange(statistics_not_stored_told_, true)) return;
        ShowErrorMessage(NotStoredText(state_, text::kSampleStatisticsNotStored,
                                       DM->Database("a5").DatabaseFileName(),
                                       CurrentExceptionText(state_.LanguageCode)));
    }
}

// Back to the readings view: only the readings series stays active, the axis titles swap back, and
// ReadBoundSeries reads the series unless a redraw is running.
void TFormMain::BarOff() {
    InvalidateLive();
    balken_modus_ = 0;
    DBChart1->BottomAxis().SetTitle(Q(UiText(state_, text::kCount)));
    DBChart1->LeftAxis().SetTitle(Q(TextGraphY() + " " + InBrackets(PlanYUnit())));
    // The readings' own scale, not the frequencies' step of 1.
    DBChart1->LeftAxis().SetIncrement(kLeftIncrement);
    ClearAllSeries();
    DeactivateAllSeries();
    Series(kSeriesReadings).SetActive(true);
    ReadBoundSeries();
}

void TFormMain::ToolButton8Click() {
    // The active state of the histogram series decides the direction, so the button toggles
    // between the two views.
    if (Series(kSeriesHistogram).Active()) {
        BarOff();
        return;
    }
    // The readings window's MessNr is stored before BarOn and read back afterwards.
    Views().FormMesswerte->StoreMyMessNr(1);
    BarOn();
    Views().FormMesswerte->ReadMyMessNr(1);
}

void TFormMain::ToolButton3Click() {
    // Each axis flips on its own, so if only one axis had its grid, the two stay opposite.
    for (chart::TChartAxis* axis : {&DBChart1->BottomAxis(), &DBChart1->LeftAxis()})
        axis->SetGrid(!axis->Grid());
}

// ---- Tolerance and limit lines ---------------------------------------------------------------

void TFormMain::ShowTolLinien() {
    // Clears series 1 to 5, the two tolerance series among them, before they are drawn again. Both
    // step limits must be set; otherwise StepMaxL and StepMaxU become 0, and equal limits draw
    // nothing. With limits 40 and 60, lines are drawn at 40 and 60.
    for (int i = 1; i <= 5; ++i) Series(i).Clear();
    ReadBoundSeries();
    for (int i : {kSeriesLowerTol, kSeriesUpperTol})
        Series(i).SetMarks({Series(i).Marks().Visible, true, true});
    AppState& state = state_;
    const db::TDataSet* steps = Table("MessArtStep");
    const StepLimits limits = steps != nullptr ? StepLimitsOf(*steps) : StepLimits();
    state.StepMaxL = limits.L && limits.U ? *limits.L : 0;
    state.StepMaxU = limits.L && limits.U ? *limits.U : 0;
    if (state.StepMaxL == state.StepMaxU || !HaveData()) return;
    const db::TDataSet* plan = Table("MessArt");
    // Without a plan, 2 decimals are used. With 2 decimals, 45.678 is labelled "45.68".
    const int decimals = plan != nullptr ? plan->FieldByName("LookScalY1Dec")->AsInteger() : 2;
    auto value = [decimals](double v) {
        return Q(rtl::FloatToStrF(v, rtl::TFloatFormat::ffFixed, 5, decimals));
    };
    const QString lower = Q(DM->Field("MessArt", "UTolA").DisplayLabel());
    const QString upper = Q(DM->Field("MessArt", "OTolA").DisplayLabel());
    chart::TChartSeries& low = Series(kSeriesLowerTol);
    chart::TChartSeries& high = Series(kSeriesUpperTol);
    // In the histogram the limits are upright lines from 0 to one above the highest bar. The foot
    // carries the field's label and the top carries the value.
    if (balken_modus_ != 0) {
        const double top = HighestBar() + 1;
        low.AddXY(state.StepMaxL, 0, lower);
        low.AddXY(state.StepMaxL, top, value(state.StepMaxL));
        high.AddXY(state.StepMaxU, 0, upper);
        high.AddXY(state.StepMaxU, top, value(state.StepMaxU));
        return;
    }
    // In the readings view the limits and the mean run across the range the bottom axis shows at
    // this moment, so a later zoom or scroll does not stretch them.
    const double left = DBChart1->BottomAxis().CurrentMinimum();
    const double right = DBChart1->BottomAxis().CurrentMaximum();
    const db::TDataSet* series = Table("StatMat");
    const double mean = series != nullptr ? series->FieldByName("Mittelwert")->AsFloat() : 0;
    if (mean > 0) {
        chart::TChartSeries& line = Series(kSeriesMean);
        line.AddXY(left, mean, " ", Qt::black);
        line.AddXY(right, mean, "x", Qt::black);
    }
    low.AddXY(left, state.StepMaxL, lower);
    low.AddXY(right, state.StepMaxL, value(state.StepMaxL));
    high.AddXY(left, state.StepMaxU, upper);
    high.AddXY(right, state.StepMaxU, value(state.StepMaxU));
}

// The limit line toggles on every click, and the tolerance lines toggle only when there are
// readings to draw them over.
void TFormMain::TolLinienClick() {
    InvalidateLive();
    chart::TChartSeries& limit = Series(kSeriesLimitLine);
    limit.SetActive(!limit.Active());
    const db::TDataSet* readings = HaveData() ? Table("WerteStat") : nullptr;
    if (readings == nullptr || readings->IsEmpty()) return;
    for (int i : {kSeriesLowerTol, kSeriesUpperTol}) Series(i).SetActive(!Series(i).Active());
    ShowTolLinien();
}

// Moves MessArtStep to the record numbered like the shown step and PPFrames to row 27, then draws
// that row's frame. Nothing is drawn when the row is inactive, any of its four values is null, or
// there are no readings. The colour comes from reading 27's verdict: kVerdictInside gives one
// colour and any other verdict the other. With FrameVal1 2, FrameVal2 5, UTOL 30 and OTOL 40, the
// points run (2, bottom), (2, 30), (5, 40), (5, bottom).
void TFormMain::ShowLimitLine2728() {
    db::TDataSet* steps = Table("MessArtStep");
    const std::optional<int> step = ShownStepNumber();
    if (steps == nullptr || steps->IsEmpty() || !step) return;
    MoveToRecNo(*steps, *step);
    db::TDataSet* frames = Table("PPFrames");
    if (frames == nullptr || frames->IsEmpty()) return;
    MoveToRecNo(*frames, 27);
    // A step with fewer frame rows has no row 27.
    if (RecNoOf(*frames) != 27) return;
    db::TDataSet* readings = Table("WerteStat");
    if (!frames->FieldByName("Aktiv")->AsBoolean() || readings == nullptr || readings->IsEmpty())
        return;
    WalkReadingsTo(27);
    const QColor colour = readings->FieldByName("UrteilCode")->AsInteger() == kVerdictInside
                              ? Colour(0x008000)
                              : Colour(0x0000FF);
    const db::TField& from = *frames->FieldByName("FrameVal1");
    const db::TField& to = *frames->FieldByName("FrameVal2");
    const db::TField& low = *frames->FieldByName("UTOL");
    const db::TField& high = *frames->FieldByName("OTOL");
    if (from.IsNull() || to.IsNull() || low.IsNull() || high.IsNull()) return;
    const std::string unit = frames->FieldByName("Unit")->AsString();
    const double bottom = DBChart1->LeftAxis().CurrentMinimum();
    chart::TChartSeries& line = Series(kSeriesLimitLine);
    line.SetMarksVisible(true);
    line.AddXY(from.AsFloat(), bottom, Q(from.AsString()), colour);
    line.AddXY(from.AsFloat(), low.AsFloat(), Q(low.AsString() + unit), colour);
    line.AddXY(to.AsFloat(), high.AsFloat(), Q(high.AsString() + unit), colour);
    line.AddXY(to.AsFloat(), bottom, Q(to.AsString()), colour);
}

void TFormMain::ShowForceBreakLinien() {
    db::TDataSet* steps = Table("MessArtStep");
    const std::optional<int> step = ShownStepNumber();
    if (steps == nullptr || steps->IsEmpty() || !step) return;
    // The step record is chosen before the frame rows are walked, since the frame rows read here
    // belong to that step.
    MoveToRecNo(*steps, *step);
    for (int i = kSeriesBreakFirst; i <= kSeriesBreakLast; ++i) {
        Series(i).Clear();
        Series(i).SetMarksVisible(false);
    }
    // The markers of rows 22 to 24 belong to a display the window never
    // offers; what lasts of this routine are the positions it leaves, which
    // a live reading reaches without the stops at rows 22 and 23.
    // A live reading leaves the frame rows on row 27 where it found them
    // there: ShowLimitLine2728 puts them back on it right after this.
    db::TDataSet* frames = Table("PPFrames");
    // A full redraw visits rows 22, 23 and 24 in turn, and a live reading visits row 24 only. Each
    // pass also walks the readings to the same number.
    for (int row = moving_live_ ? 24 : 22; row <= 24; ++row) {
        WalkReadingsTo(row);
        if (frames != nullptr && !frames->IsEmpty() && !(moving_live_ && RecNoOf(*frames) == 27))
            MoveToRecNo(*frames, row);
    }
}

// ---- Chart set-up ----------------------------------------------------------------------------

void TFormMain::InitGraphData(bool counting) {
    // The axes are set afresh, so any live bookkeeping of the old look is dropped.
    InvalidateLive();
    for (int i = 0; i < DBChart1->SeriesCount(); ++i) Series(i).SetShowInLegend(false);
    chart::TChartAxis& bottom = DBChart1->BottomAxis();
    chart::TChartAxis& left = DBChart1->LeftAxis();
    // With point numbers on the x axis the bottom labels are whole numbers in steps of 1;
    // otherwise the step is 0.0001.
    if (counting) {
        bottom.SetLabelsFormat("#,##0.");
        bottom.SetIncrement(1);
    } else {
        bottom.SetIncrement(0.0001);
    }
    ShowAxisGrids();
    Series(kSeriesReadingsDots).SetPointerVisible(true);
    Series(kSeriesForward).SetActive(false);
    Series(kSeriesReturn).SetActive(false);
    DBChart1->SetTitleVisible(true);
    Series(kSeriesMean).SetActive(true);
    Series(kSeriesReadingsDots).SetActive(true);
    bottom.SetLabelsAngle(0);
    bottom.SetLabelsFontHeight(-9);
    bottom.SetTitleFontHeight(-9);
    left.SetLabelsAngle(0);
    left.SetLabelsFontHeight(-9);
    left.SetLabelsSize(15);
    left.SetIncrement(kLeftIncrement);
}

void TFormMain::ShowAxisGrids() {
    DBChart1->BottomAxis().SetGrid(true);
    DBChart1->LeftAxis().SetGrid(true);
}

bool TFormMain::GraphAutoRefresh() const {
    return DBChart1->AutoRefresh();
}

// Series are found by the names NameOf gave, so "Series8" reaches index 6. An unknown name does
// nothing, and ClearSeries and SetSeriesXValues do the same.
void TFormMain::SetSeriesActive(std::string_view name, bool active) {
    if (chart::TChartSeries* series = DBChart1->FindSeries(ui::ToQString(name))) {
        series->SetActive(active);
    }
}

void TFormMain::ClearSeries(std::string_view name) {
    if (chart::TChartSeries* series = DBChart1->FindSeries(ui::ToQString(name))) series->Clear();
}

void TFormMain::SetSeriesXValues(std::string_view name, std::string_view field) {
    if (chart::TChartSeries* series = DBChart1->FindSeries(ui::ToQString(name))) {
        series->SetXValuesSource(std::string(field));
    }
}

// Gives the text DBText1 shows, the current step's Contrast field, as it stands.
std::string TFormMain::StepNumberText() const {
    return ui::FromQString(DBText1->text());
}

// ShowGraph draws nothing while this is off.
void TFormMain::SetAutoRefresh(bool on) {
    DBChart1->SetAutoRefresh(on);
}

// Reads the bound series again only when there is a data module, but repaints in either case.
void TFormMain::RefreshChart() {
    InvalidateLive();
    if (HaveData()) DBChart1->RefreshData();
    DBChart1->Repaint();
}

// Before a run the two curve buttons are released, the break series 36 to 41 are hidden, cleared
// and lose their marks, series 11 to 23 are switched off, and the forward and return curves are
// emptied.
void TFormMain::ResetGraphForRun() {
    InvalidateLive();
    SetToolButtonDown("ToolButton21", false);
    SetToolButtonDown("ToolButton2", false);
    for (int i = kSeriesBreakFirst; i <= kSeriesBreakLast; ++i) {
        Series(i).SetActive(false);
        Series(i).Clear();
        Series(i).SetMarksVisible(false);
    }
    for (int i = 11; i <= 23; ++i) Series(i).SetActive(false);
    Series(kSeriesForward).Clear();
    Series(kSeriesReturn).Clear();
}

// ---- Tool bar --------------------------------------------------------------------------------

QToolButton* TFormMain::ToolButton(std::string_view name) const {
    // Unknown names give nullptr, which SetToolButtonVisible and SetToolButtonDown check for.
    const auto found = buttons_.find(name);
    return found != buttons_.end() ? found->second : nullptr;
}

void TFormMain::SetToolButtonVisible(std::string_view name, bool visible) {
    QToolButton* button = ToolButton(name);
    if (button == nullptr) return;
    // Visibility goes through the QAction stored by add, because a widget in a QToolBar is shown
    // and hidden by its action.
    if (auto* action = qobject_cast<QAction*>(button->property("action").value<QObject*>()))
        action->setVisible(visible);
}

void TFormMain::SetToolButtonDown(std::string_view name, bool down) {
    if (QToolButton* button = ToolButton(name)) button->setChecked(down);
}

void TFormMain::SetChartVisible(bool visible) {
    DBChart1->setVisible(visible);
}

void TFormMain::RepaintToolBar() {
    ToolBar1->repaint();
}

// Runs at creation and at every show, so the hints and texts follow the current language. Buttons
// missing from kHints, such as ToolButton8 and ToolButton14, keep no hint.
void TFormMain::ApplyTexts() {
    struct Hint {
        const char* button;
        int entry;
    };
    constexpr Hint kHints[] = {
        {"ToolButton1", text::kStartMeasurement},
        {"ButtonWerteEA", text::kReadingsOnOff},
        {"ToolButton2", text::kMarkCurve},
        {"ToolButton3", text::kGridLinesOnOff},
        {"ToolButton4", text::kCurveEvaluation},
        {"ToolButton5", text::kZoomIn},
        {"ToolButton6", text::kCopyChart},
        {"ToolButtonWerte", text::kReadings},
        {"ButtonPrintGr", text::kPrintProtocol},
        {"ButtonSaveBMP", text::kSaveChartAsPicture},
        {"ToolButtonSaveVal", text::kExportReadingsTextFile},
        {"ButtonMarksStyle", text::kPointLabels},
        {"TolLinien", text::kToleranceLinesOnOff},
        {"BChangeX", text::kChangeXAxis},
        {"BChangeY", text::kChangeYAxis},
        {"ToolButton19", text::kLegendOnOff},
        {"ToolButton20", text::kResetAxes},
    };
    for (const Hint& hint : kHints) {
        if (QToolButton* button = ToolButton(hint.button))
            button->setToolTip(Q(UiText(state_, hint.entry)));
    }
    ButtonSaveBMP->setText(Q(UiText(state_, text::kPicture)));
    M3Alles->setText(Q(UiText(state_, text::kProtocolWithGraph)));
    M3ohneGraph1->setText(
        Q(UiText(state_, text::kProtocolWithoutGraph) + " / " + UiText(state_, text::kTableOnly)));
}

void TFormMain::ButtonPrintGrClick() {
    PrintSeriesProtocol(true);
}

void TFormMain::ButtonPrintNoGrClick() {
    PrintSeriesProtocol(false);
}

void TFormMain::PrintSeriesProtocol(bool with_graph) {
    // Without readings nothing is printed and no position is stored.
    const db::TDataSet* readings = HaveData() ? Table("WerteStat") : nullptr;
    if (readings == nullptr || readings->IsEmpty()) return;
    // The sample and the readings window's MessNr are stored here and read back after the
    // protocol.
    StoreMyMessNr();
    Views().FormMesswerte->StoreMyMessNr(1);
    if (!CheckRight(rights::kPrint)) return;
    {
        // The windows that stand beside the graph make way for the preview
        // and come back afterwards, the sample header always.
        std::vector<QWidget*> put_away;
        WindowViews& views = Views();
        for (QWidget* window :
             {views.FormAuflistfenster->Window(), views.FAuflistMessungen->Window(),
              views.FormMesswerte->Window(), static_cast<QWidget*>(views.FHeadText)}) {
            if (window != nullptr && window->isVisible()) {
                window->hide();
                put_away.push_back(window);
            }
        }
        const bool showing = isVisible();
        // The window minimises itself while the preview is shown, but only if it was showing.
        if (showing) showMinimized();
        // This runs even when printing throws: hidden windows come back, the sample header is
        // shown even if it was hidden before, and the window returns to normal only if it had been
        // showing.
        auto back = rtl::OnExit([this, &put_away, showing] {
            for (QWidget* window : put_away) window->show();
            if (TFHeadText* header = Views().FHeadText; header != nullptr) header->show();
            if (showing) showNormal();
        });
        // A set PrintProtocol callback takes over the printing; otherwise the series protocol is
        // shown with this window as parent.
        if (PrintProtocol)
            PrintProtocol(with_graph);
        else
            ShowSeriesProtocol(station_, state_, with_graph, this);
    }
    ReadMyMessNr();
    Views().FormMesswerte->ReadMyMessNr(1);
}

void TFormMain::MesswerteClick() {
    OpenFormMesswerte();
}

void TFormMain::ToolButton14Click() {
    Views().FormMesswerte->ToolButton20Click();
}

void TFormMain::ButtonSaveBMPClick() {
    // Needs the export right and a data module. The file name joins the cleaned SkalaID and
    // MessungNr with "_", as in "A12_3".
    if (!CheckRight(rights::kExportData) || !HaveData()) return;
    ReadIniDir1(state_);
    const db::TDataSet* sample = Table("skalen");
    const db::TDataSet* series = Table("StatMat");
    SaveFileRequest request;
    request.Title = UiText(state_, text::kSaveChart);
    request.Folder = ExportFolderOf(state_.ExportDir);
    request.FileName =
        CleanFileName(sample != nullptr ? sample->FieldByName("SkalaID")->AsString() : "") + "_" +
        (series != nullptr ? series->FieldByName("MessungNr")->AsString() : "");
    request.DefaultSuffix = "bmp";
    request.Filter = "*.bmp";
    const std::optional<std::string> chosen = Views().Desktop->ChooseSaveFile(request);
    if (!chosen) return;
    // A failed save throws, which reaches the GuardedCall around the click, and ExportDir is then
    // left unchanged.
    if (!DBChart1->SaveToFile(QString::fromStdString(*chosen), "BMP"))
        throw rtl::EFCreateError("Cannot create file \"" + *chosen + "\". ");
    // The folder of the chosen file is where the next export starts.
    state_.ExportDir = std::filesystem::path(*chosen).parent_path().string();
    WriteIniDir1(state_);
}

// ---- Sample ----------------------------------------------------------------------------------

void TFormMain::StoreMyMessNr() {
    const db::TDataSet* sample = Table("skalen");
    if (sample == nullptr) return;
    const db::TField* id = sample->FieldByName("MainID");
    // A null MainID leaves the number stored last, so ReadMyMessNr returns to that sample.
    if (!id->IsNull()) my_mess_nr_ = id->AsFloat();
}

void TFormMain::ReadMyMessNr() {
    if (db::TDataSet* sample = Table("skalen"))
        sample->Locate("Mainid", rtl::Variant(my_mess_nr_), {});
}

// ---- Window ----------------------------------------------------------------------------------

void TFormMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ui::GuardedCall([this] { FormShow(); });
}

void TFormMain::hideEvent(QHideEvent* event) {
    // A hidden window is not drawn, so the live view must start from a full redraw the next time
    // it is shown.
    InvalidateLive();
    QWidget::hideEvent(event);
}

// Sets the colours from the state, the x axis from the plan's XaxTypeCode, the x source and the
// title. It always ends in BarOn, so with readings the window opens on the histogram.
void TFormMain::FormShow() {
    marks_counter_ = 0;
    ApplyTexts();
    const AppState& state = state_;
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Colour(state.ColorForm));
    setPalette(palette);
    DBChart1->SetBackColor(Colour(state.ColorChart));
    DBChart1->SetLegendColor(Colour(state.ColorField));
    const db::TDataSet* plan = HaveData() ? Table("MessArt") : nullptr;
    InitGraphData(plan != nullptr &&
                  plan->FieldByName("XaxTypeCode")->AsInteger() == x_axis::kPointNumber);
    BChangeXF();
    showRightText();
    DBChart1->LeftAxis().SetTitle(Q(UiText(state_, text::kFrequency)));
    SetToolButtonVisible("ButtonWerteEA", false);
    BarOn();
    Views().FormMesswerte->ReadMyMessNr(1);
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
    // Move and Show events are both checked, so a window that is shown or dragged far off is
    // brought back.
    if (watched == this && (event->type() == QEvent::Move || event->type() == QEvent::Show))
        CentreWhenFarOff();
    return QWidget::eventFilter(watched, event);
}

// With a screen 1920 wide, the right limit is 1920 - 192 = 1728, and a Left of 1800 centres the
// window. The Top limit of 600 holds whatever the screen's height.
void TFormMain::CentreWhenFarOff() {
    // A window restored from another screen layout would be lost: left of
    // -100 or past the screen less a tenth of it, above -100 or below 600.
    const QRect screen = ui::ScreenRectOf(*this);
    const ui::TWindowBounds bounds = ui::BoundsOf(*this);
    const int right_limit = screen.width() - static_cast<int>(std::lround(screen.width() / 10.0));
    if (bounds.Left < -100 || bounds.Left > right_limit || bounds.Top < -100 || bounds.Top > 600)
        ui::PlaceBounds(*this, ui::CentreOnScreen(bounds, screen));
}

}  // namespace app
