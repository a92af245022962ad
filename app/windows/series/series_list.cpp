/*
 * Runs the series list window: the current series' values in large panels coloured by verdict, its
 * ID number and remark, and a grid of all series of the sample. The constructor builds the widgets
 * and two field links on StatMat; one calls DBEdit333Change when Lnr changes and the other calls
 * ColorVerdicts when UrteilCode changes. BindData attaches the controls once the data module
 * exists. START runs NeueMessrMessenClick, then the main window's run, then NachDerMessung, and
 * optionally LMDButton2Click with the result window; restore_pending_ makes NachDerMessung run
 * once. ColorMAx and SetBigField take captions, visible columns and the large field from the
 * sample's plan and step.
 */
#include "app/windows/series/series_list.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/samples/sample_records.h"
#include "app/base/series/series_records.h"
#include "app/base/state/app_state.h"
#include "app/base/state/force_modes.h"
#include "app/base/state/helpers.h"
#include "app/base/state/message_box.h"
#include "app/base/state/rights.h"
#include "app/windows/samples/sample_header.h"
#include "app/windows/samples/sample_list.h"
#include "app/windows/series/result_window.h"
#include "app/windows/series/series_display.h"
#include "app/windows/views/window_helpers.h"
#include "app/windows/views/window_placement.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_grid_columns.h"
#include "platform/widgets/db_memo.h"
#include "platform/widgets/db_navigator.h"
#include "platform/widgets/db_text.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/field_change_link.h"
#include "platform/widgets/platform_shell.h"
#include "platform/widgets/qt_text.h"
#include "platform/widgets/window_geometry.h"

namespace app {

namespace {

QString Q(std::string_view text) {
    return ui::ToQString(text);
}

// Background roles switch autofill on so the colour paints; text roles switch it off, so the
// parent's background shows behind the coloured text.
void SetColour(QWidget* widget, QPalette::ColorRole role, TColor colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, ui::ColorToQColor(colour));
    widget->setPalette(palette);
    widget->setAutoFillBackground(role == QPalette::Window || role == QPalette::Base);
}

// The columns of the series frame's grid, by index.
constexpr const char* kGridColumns[] = {"MessungNr",
                                        "Max",
                                        "Mittelwert",
                                        "Min",
                                        "Ein",
                                        "Einx",
                                        "Ausx",
                                        "Aus",
                                        "Range",
                                        "MaxP",
                                        "Min2",
                                        "LookUrteil",
                                        "Datum",
                                        "Zeit",
                                        "LookupPruefer",
                                        "IDNummer",
                                        "Bruchwahrscheinlichkeit",
                                        "Reserve2",
                                        "Reserve1"};

// Runs every step; the first failure is raised after the last step, so a
// failing step never leaves the later ones undone.
class EveryStep {
  public:
    template <typename F>
    void operator()(F&& step) {
        // Only the first exception is kept and later ones are dropped; Finish rethrows the kept
        // one with its own type.
        try {
            step();
        } catch (...) {
            if (!first_) first_ = std::current_exception();
        }
    }
    void Finish() {
        if (first_) std::rethrow_exception(first_);
    }

  private:
    std::exception_ptr first_;
};

PlanDisplayOptions PlanOptionsInForce() {
    return Views().FMessArt->DisplayOptions();
}

}  // namespace

TFAuflistMessungen::TFAuflistMessungen(AppState& state, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint),
      state_(state) {
    setObjectName("FAuflistMessungen");
    // The query's text is cleared before and after, so each statement runs alone and leaves no
    // text for the next user of ZEBQuery1.
    RunStatement = [](const std::string& sql) {
        zeb::TZEBQuery& query = DM->Query("ZEBQuery1");
        query.SQL().Clear();
        query.SQL().Add(sql);
        query.ExecSQL();
        query.SQL().Clear();
    };
    // Nothing opens when there is no result window; exec blocks until the window closes, and
    // LMDButton2Click relies on that to remove its filters afterwards.
    ShowResults = [] {
        if (TFResults* results = Views().FResults; results != nullptr) results->exec();
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    // Start panel and tool bar.
    auto* top = new QHBoxLayout();
    StartPanel = new QWidget(this);
    auto* start_row = new QHBoxLayout(StartPanel);
    start_row->setContentsMargins(0, 0, 0, 0);
    LMDButtonStart = new QPushButton(QStringLiteral(" START"), StartPanel);
    LMDButtonStart->setObjectName("LMDButtonStart");
    QFont start_font = LMDButtonStart->font();
    start_font.setBold(true);
    start_font.setPointSize(start_font.pointSize() + 4);
    LMDButtonStart->setFont(start_font);
    LMDButtonStart->setMinimumHeight(40);
    start_row->addWidget(LMDButtonStart);
    top->addWidget(StartPanel, 1);
    ToolBar2 = new QWidget(this);
    auto* tools = new QHBoxLayout(ToolBar2);
    tools->setContentsMargins(0, 0, 0, 0);
    ToolButton1 = new QToolButton(ToolBar2);
    ToolButton2 = new QToolButton(ToolBar2);
    tools->addWidget(ToolButton1);
    tools->addWidget(ToolButton2);
    top->addWidget(ToolBar2);
    ToolButton3 = new QToolButton(this);
    ToolButton3->setText(QStringLiteral("..."));
    ToolButton3->setPopupMode(QToolButton::InstantPopup);
    top->addWidget(ToolButton3);
    layout->addLayout(top);

    // The value panels.
    Panel2 = new QWidget(this);
    auto* panels = new QVBoxLayout(Panel2);
    panels->setContentsMargins(0, 0, 0, 0);
    panels->setSpacing(0);
    // A value panel: caption (and percentage line) left, the large value,
    // the unit right.
    auto value_panel = [&](QWidget*& panel, ui::TDBText*& text, QLabel*& caption, QLabel** unit,
                           QLabel** percent) {
        // unit and percent may be null for a panel without them; the percentage label starts
        // hidden and is shown by SetBigField.
        panel = new QWidget(Panel2);
        panel->setAutoFillBackground(true);
        auto* row = new QHBoxLayout(panel);
        row->setContentsMargins(4, 0, 4, 0);
        auto* captions = new QVBoxLayout();
        caption = new QLabel(panel);
        captions->addWidget(caption);
        if (percent != nullptr) {
            *percent = new QLabel(panel);
            (*percent)->hide();
            captions->addWidget(*percent);
        }
        row->addLayout(captions, 1);
        text = new ui::TDBText(panel);
        text->setAutoFillBackground(true);
        text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        text->setMinimumWidth(160);
        // The filter lets a double-click on the large value reset the panel height (see
        // eventFilter).
        text->installEventFilter(this);
        row->addWidget(text, 2);
        if (unit != nullptr) {
            *unit = new QLabel(panel);
            row->addWidget(*unit);
        }
        panels->addWidget(panel);
    };
    value_panel(Panel4, DBText1, Label2, &Label4, &Label7);
    value_panel(Panel7, DBText2, Label1, &Label3, &Label8);
    value_panel(Panel8, DBText3, Label5, &Label6, nullptr);
    Panel7->hide();
    Panel8->hide();
    layout->addWidget(Panel2);

    // ID number and remark of the series.
    auto* notes = new QHBoxLayout();
    auto* id_column = new QVBoxLayout();
    Label11 = new QLabel(this);
    EditIDNummer = new ui::TDBEdit(this);
    // Focus entering the ID edit runs EditIDNummerEnter through eventFilter.
    EditIDNummer->installEventFilter(this);
    id_column->addWidget(Label11);
    id_column->addWidget(EditIDNummer);
    DBNavigator = new ui::TDBNavigator(this);
    DBNavigator->SetVisibleButtons((1u << ui::nbFirst) | (1u << ui::nbLast));
    id_column->addWidget(DBNavigator);
    notes->addLayout(id_column, 1);
    auto* memo_column = new QVBoxLayout();
    Label12 = new QLabel(this);
    DBMemo1 = new ui::TDBMemo(this);
    DBMemo1->setMaximumHeight(60);
    memo_column->addWidget(Label12);
    memo_column->addWidget(DBMemo1);
    notes->addLayout(memo_column, 2);
    layout->addLayout(notes);

    if (Views().MakeSeriesFrame) {
        SeriesFrame = Views().MakeSeriesFrame(this);
        DBGrid2 = SeriesFrame->Grid();
        layout->addWidget(SeriesFrame->Frame(), 1);
    } else {
        DBGrid2 = new ui::TDBGrid(this);
        DBGrid2->setObjectName("DBGrid2");
        // The grid does not edit; the ID number and the remark are edited through their own
        // controls.
        DBGrid2->SetOptions(DBGrid2->Options() & ~ui::dgEditing);
        for (const char* field : kGridColumns) DBGrid2->Columns().Add(field);
        layout->addWidget(DBGrid2, 1);
    }

    PopupMenu1 = new QMenu(this);
    Lschen1 = PopupMenu1->addAction(QString());
    Messwerte1 = PopupMenu1->addAction(QString());
    Messwerte1->setVisible(false);
    AlleMessreihenlschen1 = PopupMenu1->addAction(QString());
    ToolButton3->setMenu(PopupMenu1);
    DBGrid2->setContextMenuPolicy(Qt::CustomContextMenu);
    // The context menu and the "..." button share PopupMenu1.
    connect(DBGrid2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(DBGrid2->mapToGlobal(at)); });
    connect(Lschen1, &QAction::triggered, this,
            [this] { ui::GuardedCall([this] { MessreiheDelClick(); }); });
    connect(AlleMessreihenlschen1, &QAction::triggered, this,
            [this] { ui::GuardedCall([this] { AlleMessreihenlschen1Click(); }); });
    connect(LMDButtonStart, &QPushButton::clicked, this,
            [this] { ui::GuardedCall([this] { NeueMessrMessenClick(); }); });

    // Calls DBEdit333Change when the current row's Lnr changes.
    series_change_ = std::make_unique<ui::TFieldChangeLink>();
    series_change_->OnChange = [this] { ui::GuardedCall([this] { DBEdit333Change(); }); };
    // A series judged anew (after its run, after an edit of its readings)
    // shows its new verdict at once, not when another series is chosen.
    verdict_change_ = std::make_unique<ui::TFieldChangeLink>();
    verdict_change_->OnChange = [this] {
        if (state_.Terminating == 0) ui::GuardedCall([this] { ColorVerdicts(); });
    };
    // FormCreate needs the widgets built above; BindData does nothing until the data module
    // exists.
    FormCreate();
    BindData();
}

TFAuflistMessungen::~TFAuflistMessungen() {}

void TFAuflistMessungen::FormCreate() {
    SeriesListSettings settings;
    ReadIniAM(state_, settings);
    ApplyWindowBounds(*this,
                      ToSectionBounds(ui::ClipSize(ToScreenBounds(settings.window), 630, 600)));
    // Panel4 is at least 56 pixels high whatever the settings hold; Panel7 and Panel8 take their
    // stored heights unchanged.
    Panel4->setFixedHeight(std::max(settings.Label, 56));
    Panel7->setFixedHeight(settings.Label2);
    Panel8->setFixedHeight(settings.Label3);
    Panel4Resize();
    ui::KeepWindowMinimumSize(*this, 434, 372);
    ui::InstallCentreWhenFarOffScreen(*this);
    // Panel2 follows the address window's ShowMax option here and again in every FormShow.
    Panel2->setVisible(Views().GetAddress->ShowMaxChecked());
}

// The window is made before the data module: its controls find their
// datasets when it is first shown.
void TFAuflistMessungen::BindData() {
    // Without a data module, bound_ stays false, so FormShow tries again; once bound, later calls
    // return at once.
    if (bound_ || DM == nullptr) return;
    db::TDataSource* series = &DM->DataSource("StatMat");
    DBGrid2->SetDataSource(series);
    DBNavigator->SetDataSource(series);
    EditIDNummer->SetDataSource(series);
    EditIDNummer->SetDataField("IDNummer");
    DBMemo1->SetDataSource(series);
    DBMemo1->SetDataField("Bemerkung");
    for (ui::TDBText* text : {DBText1, DBText2, DBText3}) text->SetDataSource(series);
    DBText1->SetDataField("Max");
    DBText2->SetDataField("Mittelwert");
    DBText3->SetDataField("Min");
    series_change_->SetDataSource(series);
    series_change_->SetDataField("Lnr");
    verdict_change_->SetDataSource(series);
    verdict_change_->SetDataField("UrteilCode");
    bound_ = true;
}

void TFAuflistMessungen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only programmatic shows run FormShow; ReshowSeriesList relies on close and show to run it
    // again.
    if (!event->spontaneous()) ui::GuardedCall([this] { FormShow(); });
}

void TFAuflistMessungen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // FormActivate: a running measurement keeps its window in front.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        QWidget* run = Views().FormComTest->Window();
        if (run != nullptr && run->isVisible()) run->raise();
    }
}

void TFAuflistMessungen::FormShow() {
    const AppState& state = state_;
    BindData();
    setEnabled(true);
    if (SeriesFrame != nullptr) SeriesFrame->setUpFrame();
    StartPanel->show();
    // Only std::exception is caught here; anything else leaves FormShow.
    try {
        Views().GetAddress->Prepare();
        Views().FormComDev->Prepare();
    } catch (const std::exception&) {
        // The main window's activation reports a station table that cannot
        // be read; the list still shows what it can.
    }
    Panel2->setVisible(Views().GetAddress->ShowMaxChecked());
    Panel4->setVisible(Views().GetAddress->ShowMaxChecked());
    // The motor tool bar appears only while MotorOn is set.
    ToolBar2->setVisible(state.MotorOn != 0);

    SetColour(this, QPalette::Window, state.ColorForm);
    for (QWidget* field : {static_cast<QWidget*>(EditIDNummer), static_cast<QWidget*>(DBMemo1)})
        SetColour(field, QPalette::Base, state.ColorField);
    SetColour(DBText1, QPalette::Window, state.ColorField);
    for (QLabel* label : {Label1, Label2, Label3, Label4, Label7, Label8, Label11, Label12})
        SetColour(label, QPalette::WindowText, state.ColorLabel);

    Messwerte1->setText(Q(UiText(state_, text::kEditReadings)));
    ToolButton3->setToolTip(Q(UiText(state_, text::kDeleteSeries)));
    ToolButton1->setToolTip(Q(UiText(state_, text::kStopMotor)));
    ToolButton2->setToolTip(Q(UiText(state_, text::kZero)));
    LMDButtonStart->setToolTip(Q(UiText(state_, text::kStartTheMeasurement)));
    DBMemo1->setToolTip(Q(UiText(state_, text::kSeriesRemark)));
    // LMDButton1Caption is kept only as text; DeselectStatMat sets the same caption.
    LMDButton1Caption = UiText(state_, text::kShowAll);
    Lschen1->setText(Q(UiText(state_, text::kDeleteSeries)));
    AlleMessreihenlschen1->setText(Q(UiText(state_, text::kDeleteAll)));
    Label11->setText(Q(DMFieldCaption("StatMat", "IDNummer")));
    Label12->setText(Q(DMFieldCaption("skalen", "Bemerk")));
    Views().FormStart->SetNavigatorHints(*DBNavigator);
    // Runs after the field colours above, so verdict colours override DBText1's plain colour; when
    // the sample's plan cannot be located, ColorMAx returns early and the panels keep the field
    // colour.
    ColorMAx();
}

void TFAuflistMessungen::ReshowSeriesList() {
    // Closing and showing again gives a non-spontaneous show, so FormShow rebuilds captions and
    // colours.
    close();
    show();
}

void TFAuflistMessungen::EnableSeriesGrid() {
    DBGrid2->setEnabled(true);
}

void TFAuflistMessungen::ShowSeriesGrid(bool visible) {
    DBGrid2->setVisible(visible);
}

// ---- START and after the run ---------------------------------------------------------------

void TFAuflistMessungen::SetMainWindowsEnabled(bool enabled) {
    // A view without a window gives null, which is skipped.
    QWidget* windows[] = {this, Views().FormStart->Window(), Views().FormMain->Window(),
                          Views().FormAuflistfenster->Window(), Views().FHeadText};
    for (QWidget* window : windows)
        if (window != nullptr) window->setEnabled(enabled);
}

void TFAuflistMessungen::NeueMessrMessenClick() {
    AppState& state = state_;
    WindowViews& views = Views();
    // Nobody measures without a tester: the log-in comes first.
    if (!views.FormStart->TesterForRun()) return;
    // The tester, plan and sample checks come before anything is switched off, so an early return
    // leaves nothing to restore.
    if (!views.FormStart->CheckMessart(state_)) return;
    DeselectStatMat();
    db::TDataSet* samples = OpenDMTable("skalen");
    if (samples == nullptr || NoStoredSample(*samples)) {
        views.Desktop->ShowMessage(kNoSampleMessage);
        return;
    }
    views.FormStart->StatMatFilterOff(state_);

    // From here on the run has switched the desktop and the windows off:
    // they come back however the measurement ends, a failure included.
    ui::TPlatformShell& shell = ui::PlatformShell();
    // Set before the guard exists; NachDerMessung clears it, so the guard and the check after the
    // run restore at most once.
    restore_pending_ = true;
    // The START's flag is the run's to clear once it ran; a START that never
    // reached the run clears it here.
    auto restore = rtl::OnExit([this] {
        if (!restore_pending_) return;
        Views().FormComTest->MarkStarted(false);
        NachDerMessung();
    });
    shell.SetScreenSaverActive(false);
    shell.EnableTaskBar(false);
    CheckRight(rights::kMeasure);
    // With graph saving in the plan, the chart and the series grid stay hidden during the run;
    // NachDerMessung shows the grid again.
    if (PlanOptionsInForce().GraphSave) {
        views.FormMain->SetChartVisible(false);
        ShowSeriesGrid(false);
    }
    SetMainWindowsEnabled(false);
    StartPanel->hide();
    views.FormStart->ShowStartPanel(false);
    views.FormComTest->MarkStarted(true);

    views.FormMain->ButtonMessenClick();
    // The run's START ends with NachDerMessung; should it not have,
    // the restoring runs now, before the result window.
    if (restore_pending_) {
        views.FormComTest->MarkStarted(false);
        NachDerMessung();
    }

    // With the motor on, it is stopped after each START, once the restoring is done.
    if (state.MotorOn != 0) views.Motor1->StoPCom();
    // The result window opens only when the result option is checked, after everything is enabled
    // again.
    if (views.GetAddress->ResultYNChecked()) LMDButton2Click();
}

void TFAuflistMessungen::NachDerMessung() {
    AppState& state = state_;
    WindowViews& views = Views();
    // Cleared first, so a failing step below still counts as restored and the START's guard does
    // not run NachDerMessung a second time.
    restore_pending_ = false;
    ui::TPlatformShell& shell = ui::PlatformShell();
    EveryStep step;
    step([&] { shell.EnableTaskBar(true); });
    step([&] {
        StartPanel->show();
        views.FormStart->ShowStartPanel(true);
    });
    step([&] {
        db::TDataSet* series = OpenDMTable("StatMat");
        if (series == nullptr) return;
        series->DisableControls();
        auto controls = rtl::OnExit([series] { series->EnableControls(); });
        // A new run makes the last series current; a follow-up keeps the series it added to.
        if (state.Folgemessung == 0) series->Last();
    });
    step([&] {
        // DisableControls calls nest, so EnableControls is repeated until no disabling is left; a
        // single call could leave the curve's controls disabled.
        db::TDataSet* curve = OpenDMTable("werte");
        if (curve == nullptr) return;
        while (curve->ControlsDisabled()) curve->EnableControls();
        curve->First();
    });
    step([&] { SetMainWindowsEnabled(true); });
    step([&] {
        DBGrid2->setVisible(true);
        DBGrid2->setEnabled(true);
        SetCursorArrow();
    });
    step([&] { shell.SetScreenSaverActive(true); });
    step([&] {
        if (TFHeadText* header = Views().FHeadText; header != nullptr) {
            // Closing and showing the header again gives it a fresh, non-spontaneous show.
            header->close();
            header->show();
            // The header shown again stays off START and this title bar.
            ui::RaiseWhenCovered(*this, *header);
        }
    });
    step([&] {
        if (db::TDataSet* frames = OpenDMTable("PPFrames")) frames->First();
        DBGrid2->setEnabled(true);
    });
    step([&] {
        views.FormMain->SetGraphAutoRefresh(true);
        views.FormMain->ShowGraph();
    });
    step.Finish();
}

// ---- Deleting series --------------------------------------------------------------------------

void TFAuflistMessungen::MessreiheDelClick() {
    db::TDataSet* series = OpenDMTable("StatMat");
    if (series == nullptr) return;
    const std::string question = UiText(state_, text::kNumberShort) + ": " +
                                 series->FieldByName("MessungNr")->AsString() + "     " +
                                 UiText(state_, text::kDeleteThisSeries);
    if (!AskGeneralYesNo(question)) return;
    // The guard resets the wait cursor however the deletion ends.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto cursor = rtl::OnExit([] { SetCursorArrow(); });
    // DeselectStatMat drops the filter, which can move the current row; the bookmark brings back
    // the series the question named. An empty table gives no bookmark.
    const db::TBookmark here = series->IsEmpty() ? db::TBookmark() : series->GetBookmark();
    DeselectStatMat();
    if (!here.empty() && series->BookmarkValid(here)) series->GotoBookmark(here);
    // Without the right nothing is deleted, though the filter has already been lifted.
    if (CheckRight(rights::kDeleteSeries)) MessreiheDel();
}

void TFAuflistMessungen::MessreiheDel() {
    AppState& state = state_;
    GraphWindowView& graph = *Views().FormMain;
    db::TDataSet* series = OpenDMTable("StatMat");
    if (series == nullptr) return;
    const bool auto_refresh = graph.GraphAutoRefresh();
    // NoGraphUpdate makes DBEdit333Change return early while Delete and Last move the current
    // series.
    state.NoGraphUpdate = kFlagOn;
    graph.SetGraphAutoRefresh(false);
    {
        // The guard restores the earlier auto-refresh and redraws the chart even when Delete or
        // the renumbering fails; NoGraphUpdate is cleared in every case.
        auto back = rtl::OnExit([&] {
            if (auto_refresh) {
                graph.SetGraphAutoRefresh(true);
                graph.RefreshGraphChart();
            }
            state.NoGraphUpdate = kFlagOff;
        });
        // On an empty table the delete is skipped, but renumbering and the move to the last row
        // still run.
        if (!series->IsEmpty()) series->Delete();
        NewLaufNr();
        series->DisableControls();
        auto controls = rtl::OnExit([series] { series->EnableControls(); });
        // The last series becomes current while the controls are disabled, and they are enabled
        // again at the end of the block.
        series->Last();
    }
    graph.ShowGraph();
}

void TFAuflistMessungen::NewLaufNr() {
    db::TDataSet* series = OpenDMTable("StatMat");
    if (series == nullptr) return;
    RenumberSeries(*series, DM->Database("a5"), state_);
}

void TFAuflistMessungen::AlleMessreihenlschen1Click() {
    db::TDataSet* series = OpenDMTable("StatMat");
    db::TDataSet* samples = OpenDMTable("skalen");
    // Nothing is asked when the sample has no series.
    if (series == nullptr || samples == nullptr || series->IsEmpty()) return;
    DeselectStatMat();
    if (!AskGeneralYesNo(UiText(state_, text::kReallyDelete) + " / " +
                         UiText(state_, text::kMeasurementSeries)))
        return;
    if (!AskGeneralYesNo(UiText(state_, text::kDeletingCannotBeUndone))) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto cursor = rtl::OnExit([] { SetCursorArrow(); });
    // All series of the current sample are found by its MainID.
    const auto main_id = static_cast<std::int64_t>(samples->FieldByName("MainID")->AsInteger());
    {
        // The tables show what the file holds, whether the deletion went
        // through or was rolled back.
        auto refresh = rtl::OnExit([] {
            if (db::TDataSet* curve = OpenDMTable("werte")) curve->Refresh();
            if (db::TDataSet* rows = OpenDMTable("StatMat")) rows->Refresh();
        });
        // RunStatement carries the statements to ZEBQuery1.
        DeleteAllSeries(DM->Database("a5"), RunStatement, main_id);
    }
}

void TFAuflistMessungen::DeselectStatMat() {
    // During a follow-up, the series filter and the ID edit's marking are left as they are.
    if (state_.Folgemessung != 0) return;
    if (db::TDataSet* series = OpenDMTable("StatMat")) {
        series->SetFilterText(std::string());
        series->SetFiltered(false);
    }
    LMDButton1Caption = UiText(state_, text::kShowAll);
    QFont font = EditIDNummer->font();
    font.setBold(false);
    font.setItalic(false);
    EditIDNummer->setFont(font);
    // The ID edit goes back to regular, upright text in the window text colour.
    SetColour(EditIDNummer, QPalette::Text, ui::clWindowText);
}

// ---- The current series and the plan -----------------------------------------------------------

void TFAuflistMessungen::DBEdit333Change() {
    const AppState& state = state_;
    // Nothing runs while the program terminates, while MessreiheDel moves rows, or while the
    // window is hidden; FormShow calls ColorMAx itself.
    if (state.Terminating != 0 || state.NoGraphUpdate != 0 || !isVisible()) return;
    try {
        // Only rtl::Exception is swallowed; other errors reach the GuardedCall around this method.
        ColorMAx();
    } catch (const rtl::Exception&) {
        // A caption that cannot be set now is set with the next series.
    }
    GraphWindowView& graph = *Views().FormMain;
    // For each new current series, Series2 and Series3 are switched off and Series7 and Series8
    // are emptied.
    graph.SetSeriesActive("Series2", false);
    graph.SetSeriesActive("Series3", false);
    graph.ClearSeries("Series7");
    graph.ClearSeries("Series8");
}

void TFAuflistMessungen::ColorMAx() {
    db::TDataSet* plans = OpenDMTable("MessArt");
    db::TDataSet* steps = OpenDMTable("MessArtStep");
    db::TDataSet* samples = OpenDMTable("skalen");
    if (plans == nullptr || steps == nullptr || samples == nullptr) return;
    const db::TField* plan_code = samples->FieldByName("MessArtCode");
    // A sample without a plan code, or with a code that names no plan, leaves captions, columns
    // and colours untouched.
    if (plan_code->IsNull() || !plans->Locate("Code", plan_code->AsVariant(), {})) return;
    WindowViews& views = Views();
    // The first step is made current before the plan window prepares; SetBigField may then move to
    // the step the main window shows, and the labels below are read from that step.
    if (!steps->IsEmpty()) steps->First();
    views.FMessArt->Prepare();
    SetBigField();

    const PlanDisplayOptions options = PlanOptionsInForce();
    const std::pair<int, bool> shown[] = {{2, options.CheckMid},  {3, options.CheckMin},
                                          {4, options.CheckEinY}, {5, options.CheckEinX},
                                          {6, options.CheckAusX}, {7, options.CheckAusY},
                                          {9, options.ShowMaxX},  {10, options.ShowMinX}};
    // Positions follow kGridColumns (1 Max, 2 Mittelwert, 9 MaxP, 10 Min2, and so on), so that
    // order must stay; the Max column is always shown and the others follow the plan's check
    // boxes.
    DBGrid2->Columns()[1].SetVisible(true);
    for (const auto& [column, visible] : shown) DBGrid2->Columns()[column].SetVisible(visible);

    auto label = [&](const char* field, const std::string& text) {
        DM->Field("StatMat", field).SetDisplayLabel(text);
    };
    auto step_text = [&](const char* field) { return steps->FieldByName(field)->AsString(); };
    label("Ein", step_text("LabEinY"));
    label("Aus", step_text("LabAusY"));
    label("Einx", step_text("LabEinX"));
    label("Ausx", step_text("LabAusX"));
    struct MainLabel {
        const char* field;
        const char* step_label;
        int text;
    };
    const std::string y_unit = InBrackets(plans->FieldByName("LookYScale")->DisplayText());
    // A step's own label wins. Without one, and unless Com2 is in use, the caption is the
    // dictionary word plus the Y unit; for Mittelwert with no LabMid, that is the kMean text, a
    // space and the bracketed unit. With Com2 and no own label, the field keeps its previous
    // label.
    for (const MainLabel& m :
         {MainLabel{"Max", "LabMax", text::kSeriesMax}, MainLabel{"Min", "LabMin", text::kMin},
          MainLabel{"Mittelwert", "LabMid", text::kMean}}) {
        const std::string own = step_text(m.step_label);
        if (!own.empty())
            label(m.field, own);
        else if (!views.FormComDev->UseCom2Checked())
            label(m.field, UiText(state_, m.text) + " " + y_unit);
    }

    ColorVerdicts();
    // Series10 is shown only for plans with Schaltkontakt set.
    views.FormMain->SetSeriesActive("Series10", options.Schaltkontakt);
}

void TFAuflistMessungen::ColorVerdicts() {
    if (DM == nullptr) return;
    const TColor field = state_.ColorField;
    // Each panel follows its own code: 1 gives lime, 2 gives red, anything else the field colour.
    // For example, UrteilCode 2 and UrteilCode2 0 make DBText1 red and leave DBText2 plain.
    SetColour(DBText1, QPalette::Window,
              VerdictColour(DM->Field("StatMat", "UrteilCode").AsInteger(), field));
    SetColour(DBText2, QPalette::Window,
              VerdictColour(DM->Field("StatMat", "UrteilCode2").AsInteger(), field));
    SetColour(DBText3, QPalette::Window,
              VerdictColour(DM->Field("StatMat", "UrteilCode3").AsInteger(), field));
}

void TFAuflistMessungen::SetBigField() {
    db::TDataSet* plans = OpenDMTable("MessArt");
    db::TDataSet* steps = OpenDMTable("MessArtStep");
    if (plans == nullptr || steps == nullptr) return;
    const PlanDisplayOptions options = PlanOptionsInForce();
    // With ShowMaxX, the second panel shows MaxP: its caption becomes the bracketed X unit and its
    // unit label becomes MaxP's caption. Without ShowMaxX, the panel keeps the field and texts it
    // had.
    if (options.ShowMaxX) {
        DBText2->SetDataField("MaxP");
        Label1->setText(Q(InBrackets(plans->FieldByName("LookXScale")->DisplayText())));
        Label3->setText(Q(DMFieldCaption("StatMat", "MaxP")));
    }
    const bool percent1 = options.ProzentMax1YN;
    Label7->setVisible(percent1);
    // Read from the step that is current now, before the step number below may move it.
    if (percent1) Label7->setText(Q(steps->FieldByName("ProzentMax1")->AsString() + "%"));
    const bool percent2 = options.ProzentMax2YN;
    Label8->setVisible(percent2);
    if (percent2) Label8->setText(Q(steps->FieldByName("ProzentMax2")->AsString() + "%"));
    const std::string step_number = Views().FormMain->StepNumberText();
    if (!steps->IsEmpty() && !step_number.empty()) {
        // A number beyond the last step goes to the last step, as a record
        // number beyond the last row does.
        const int number = std::atoi(step_number.c_str());
        // atoi gives 0 for text without a leading number, and 0 or less leaves the step where it
        // is; with 3 steps, "5" selects record 3 and "2" selects record 2.
        if (number >= 1) steps->SetRecNo(std::min(number, steps->RecordCount()));
    }
    const std::optional<TBigField> big = BigFieldOf(options.ActiveField, *steps);
    if (!big) return;
    DBText1->SetDataField(big->FieldName);
    Label2->setText(Q(big->Caption));
    // The unit follows the item: the X scale for Einx and Ausx, the Y scale for the rest.
    const char* unit = big->Unit == TBigFieldUnit::X ? "LookXScale" : "LookYScale";
    Label4->setText(Q(InBrackets(plans->FieldByName(unit)->DisplayText())));
}

void TFAuflistMessungen::ChangeAllParams() {
    const AppState& state = state_;
    GraphWindowView& graph = *Views().FormMain;
    // In depth-curve mode, Series30 is plotted over Tiefe, the bar and three series are switched
    // off, and the readings' caption is left as it is.
    if (state.CurKraftModus == force_mode::kDepthCurve) {
        graph.BarOff();
        graph.SetSeriesXValues("Series30", "Tiefe");
        for (const char* series : {"Series2", "Series3", "Series29"})
            graph.SetSeriesActive(series, false);
        return;
    }
    graph.SetSeriesActive("Series29", true);
    graph.SetSeriesXValues("Series30", "LaufendeNr");
    db::TDataSet* plans = OpenDMTable("MessArt");
    db::TDataSet* steps = OpenDMTable("MessArtStep");
    if (plans != nullptr && steps != nullptr) {
        // The readings' Haerte caption becomes the step's Y axis text followed by the plan's
        // bracketed Y unit.
        DM->Field("WerteStat", "Haerte")
            .SetDisplayLabel(steps->FieldByName("TextGraphY")->AsString() + " " +
                             InBrackets(plans->FieldByName("LookYScale")->DisplayText()));
    }
    // The bar comes back only on a visible graph window.
    if (QWidget* window = graph.Window(); window != nullptr && window->isVisible()) graph.BarOn();
}

void TFAuflistMessungen::WriteMessArtStatMat() {
    if (DM == nullptr) return;
    const RunWindowView* run = Views().FormComTest;
    // Without a run window, the overload limit passed is 0.
    app::WriteMessArtStatMat(*DM, run != nullptr ? run->OverloadLimit() : 0);
}

// ---- The result window ------------------------------------------------------------------------

void TFAuflistMessungen::LMDButton2Click() {
    db::TDataSet* series = OpenDMTable("StatMat");
    if (series == nullptr) return;
    // The series the list showed stays current when the window closes (the
    // filter off alone would make the first series current, after a run
    // not the one just measured).
    const rtl::Variant shown = series->FieldByName("Lnr")->AsVariant();
    const std::optional<TMeasurementSeries> found = CollectMeasurement(*series);
    if (!found) {
        Views().Desktop->ShowMessage(UiText(state_, text::kNoFirstStepFound));
        return;
    }
    ResultLnr = found->ResultLnr;
    ResultLnrCount = found->ResultLnrCount;
    db::TDataSet& readings = DM->Table("WerteStat");
    // Both tables are cut to the range from FirstLnr to LastLnr that RangeFilter builds, the
    // series by Lnr and the readings by LnrStatMat.
    series->SetFilterText(RangeFilter("Lnr", found->FirstLnr, found->LastLnr));
    series->SetFiltered(true);
    readings.SetFilterText(RangeFilter("LnrStatMat", found->FirstLnr, found->LastLnr));
    readings.SetFiltered(true);
    // The guard lifts both filters and locates the shown series even when the result window fails;
    // an empty Lnr skips the locate.
    auto filters_off = rtl::OnExit([series, &readings, &shown] {
        series->SetFiltered(false);
        readings.SetFiltered(false);
        if (!shown.IsNullOrEmpty()) series->Locate("Lnr", shown, {});
    });
    ShowResults();
}

void TFAuflistMessungen::EditIDNummerEnter() {
    db::TDataSet* series = OpenDMTable("StatMat");
    if (series == nullptr || series->IsEmpty()) return;
    ValueEditorView& editor = *Views().FormMesswerte;
    // The current series is kept in the editor's slot 1 across the Edit and Post and located again
    // afterwards; ReselectSeries is set before the post.
    editor.StoreMyMessNr(1);
    state_.ReselectSeries = kFlagOn;
    series->Edit();
    series->Post();
    editor.ReadMyMessNr(1);
}

// ---- Sizes ------------------------------------------------------------------------------------

void TFAuflistMessungen::Panel4Resize() {
    // A panel lower than 56 pixels is raised to 56 before the font is derived.
    if (Panel4->height() < 56) Panel4->setFixedHeight(56);
    // The value font is set in pixels, about the panel height divided by 1.6: a height of 56 gives
    // 35, and 80 gives 50.
    const int font_size = static_cast<int>(std::lround(Panel4->height() / 1.6));
    for (ui::TDBText* text : {DBText1, DBText2, DBText3}) {
        QFont font = text->font();
        font.setPixelSize(std::max(font_size, 1));
        font.setBold(true);
        text->setFont(font);
    }
}

bool TFAuflistMessungen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == DBText1 && event->type() == QEvent::MouseButtonDblClick) {
        // A double-click on the large value resets the panel to its 56-pixel minimum.
        Panel4->setFixedHeight(56);
        Panel4Resize();
    } else if (watched == EditIDNummer && event->type() == QEvent::FocusIn) {
        ui::GuardedCall([this] { EditIDNummerEnter(); });
    }
    // The base class's result is returned, so the events still reach the two widgets.
    return QWidget::eventFilter(watched, event);
}

void TFAuflistMessungen::WriteSettingsAtExit() {
    // Window bounds, the maximized state and the panel heights go to the settings, and FormCreate
    // reads them back.
    WriteIniAM(state_, Settings(), isMaximized());
}

SeriesListSettings TFAuflistMessungen::Settings() const {
    SeriesListSettings settings;
    settings.window = WindowBoundsOf(*this);
    // Label, Label2 and Label3 hold the heights of Panel4, Panel7 and Panel8, in the form
    // FormCreate expects.
    settings.Label = Panel4->height();
    settings.Label2 = Panel7->height();
    settings.Label3 = Panel8->height();
    return settings;
}

}  // namespace app
