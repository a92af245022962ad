/*
 * Implements the measured-value editor. The constructor builds the tool row, the statistics group
 * bound to StatMat fields, the running-number range group and the values frame, then applies the
 * stored window bounds. Commands that change a series' rows run inside the change bracket.
 * BeforeTableChange hides the grid, stops graph refresh, disables controls and stores bookmark 1.
 * AfterTableChange recomputes and judges, unfilters WerteStat, redraws, returns to the bookmark
 * and enables controls again. While shown, the window filters key presses application-wide,
 * turning Escape into reject and Enter into the frame's direct value command.
 */
#include "app/windows/readings/form_messwerte.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/helpers.h"
#include "app/base/state/message_box.h"
#include "app/base/state/rights.h"
#include "app/base/state/services.h"
#include "app/testplans/evaluation/series_change_scope.h"
#include "app/testplans/plans/plan_options.h"
#include "app/testplans/readings/series_readings.h"
#include "app/windows/master_data/master_data_editors.h"
#include "app/windows/plans/plan_editor.h"
#include "app/windows/readings/values_frame.h"
#include "app/windows/views/window_helpers.h"
#include "app/windows/views/window_placement.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/excel/excel_export.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/variant.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_text.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/modal_result.h"
#include "platform/widgets/qt_text.h"
#include "platform/widgets/window_geometry.h"

namespace app {

namespace {

// Every table in this file is looked up by name in the global data module DM.
db::TDataSet& Table(std::string_view name) {
    return DM->Table(name);
}

// Only a row being edited or inserted is cancelled, and a browsing dataset is left alone, so this
// can run after a failure in any state.
void CancelPendingRow(db::TDataSet& dataset) {
    if (dataset.State() == db::TDataSetState::dsEdit ||
        dataset.State() == db::TDataSetState::dsInsert) {
        dataset.Cancel();
    }
}

// Uses the options of the plan held by the plan editor. When it holds none, a default-constructed
// TPlanOptions is used; it is static, so the reference stays valid.
JudgementOptions CurrentJudgementOptions() {
    static const TPlanOptions none;
    const TPlanOptions* options = Views().FMessArt->PlanOptions();
    return JudgementOptionsOf(options != nullptr ? *options : none);
}

}  // namespace

// Opens only when the view has a window and the tester holds the edit-readings right; exec blocks
// until the dialog closes.
void OpenFormMesswerte() {
    ValueEditorView& editor = *Views().FormMesswerte;
    if (editor.Window() == nullptr || !CheckRight(rights::kEditReadings)) return;
    editor.ShowModal();
}

// Builds controls and layout only; every translated text is set later in FormShow.
TFormMesswerte::TFormMesswerte(AppState& state, QWidget* parent) : QDialog(parent), state_(state) {
    setObjectName("FormMesswerte");
    setModal(true);
    setWindowFlag(Qt::WindowStaysOnTopHint);

    // Makes a flat tool button with a standard style icon and the caption beside it, and stores it
    // in the member passed by reference.
    auto tool = [this](QToolButton*& button, const char* name, QStyle::StandardPixmap picture,
                       const char* caption) {
        button = new QToolButton(this);
        button->setObjectName(name);
        button->setIcon(style()->standardIcon(picture));
        button->setText(QString::fromLatin1(caption));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        return button;
    };
    // The delete button shows only its icon; FormShow gives it a tooltip.
    tool(ToolButtonDelete, "ToolButtonDelete", QStyle::SP_TrashIcon, "");
    ToolButtonDelete->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tool(ToolButton20, "ToolButton20", QStyle::SP_DialogSaveButton, "Excel");
    tool(ToolButton21, "ToolButton21", QStyle::SP_FileIcon, "TXT");
    BitBtnBack = new QPushButton(this);
    BitBtnBack->setObjectName("BitBtnBack");
    BitBtnBack->setAutoDefault(false);
    connect(ToolButtonDelete, &QToolButton::clicked, this,
            [this] { ui::GuardedCall([this] { DeleteReadingClick(); }); });
    connect(ToolButton20, &QToolButton::clicked, this,
            [this] { ui::GuardedCall([this] { ToolButton20Click(); }); });
    connect(ToolButton21, &QToolButton::clicked, this,
            [this] { ui::GuardedCall([this] { ToolButton21Click(); }); });
    connect(BitBtnBack, &QPushButton::clicked, this,
            [this] { ui::GuardedCall([this] { BackClick(); }); });

    GroupBoxStat = new QGroupBox(this);
    auto* stat = new QGridLayout(GroupBoxStat);
    // Puts a caption in the given column and a right-aligned data-aware value in the next one, so
    // columns 0 and 2 hold captions and columns 1 and 3 hold values.
    auto value = [this, stat](QLabel*& label, ui::TDBText*& text, int row, int column) {
        label = new QLabel(GroupBoxStat);
        text = new ui::TDBText(GroupBoxStat);
        text->setMinimumWidth(70);
        text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        text->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        text->setAutoFillBackground(true);
        stat->addWidget(label, row, column);
        stat->addWidget(text, row, column + 1);
    };
    value(LabelAnzahl, DBTextAnzahl, 0, 0);
    value(LabelMittelwert, DBTextMittelwert, 1, 0);
    value(LabelMin, DBTextMin, 0, 2);
    value(LabelMax, DBTextMax, 1, 2);
    value(LabelRange, DBTextRange, 2, 2);
    LabelUnit = new QLabel(GroupBoxStat);
    // The unit label spans both cells of the first column pair in row 2, under count and mean.
    stat->addWidget(LabelUnit, 2, 0, 1, 2);

    GroupBoxRange = new QGroupBox(this);
    auto* range = new QHBoxLayout(GroupBoxRange);
    LabelFrom = new QLabel(GroupBoxRange);
    LabelTo = new QLabel(GroupBoxRange);
    UpDownFrom = new QSpinBox(GroupBoxRange);
    UpDownTo = new QSpinBox(GroupBoxRange);
    for (QSpinBox* spin : {UpDownFrom, UpDownTo}) {
        // The range 1..1 lasts until FormActivate raises the maximum to the series count.
        spin->setRange(1, 1);
        spin->setMinimumWidth(70);
    }
    ButtonRange = new QPushButton(GroupBoxRange);
    ButtonRange->setObjectName("ButtonRange");
    ButtonRange->setAutoDefault(false);
    connect(ButtonRange, &QPushButton::clicked, this,
            [this] { ui::GuardedCall([this] { BereichLoeschenClick(); }); });
    range->addWidget(LabelFrom);
    range->addWidget(UpDownFrom);
    range->addWidget(LabelTo);
    range->addWidget(UpDownTo);
    range->addStretch(1);
    range->addWidget(ButtonRange);

    FrameMesswerte1 = new TFrameMesswerte(state_, this);
    // The frame gets this window as its bracket, so changes made in the frame also pass through
    // BeforeTableChange and AfterTableChange.
    FrameMesswerte1->Bracket = this;
    // No button in the frame becomes the dialog's default, so Enter never clicks one; eventFilter
    // handles Enter instead.
    for (QPushButton* button : FrameMesswerte1->findChildren<QPushButton*>())
        button->setAutoDefault(false);

    PopupMenu1 = new QMenu(this);
    ItemDelete = PopupMenu1->addAction(QString());
    ItemYFormat = PopupMenu1->addAction(QString());
    // The X format item has a fixed caption and stays hidden; FormShow hides it again on every
    // show.
    ItemXFormat = PopupMenu1->addAction(QStringLiteral("X"));
    ItemXFormat->setVisible(false);
    connect(ItemDelete, &QAction::triggered, this,
            [this] { ui::GuardedCall([this] { DeleteReadingClick(); }); });
    connect(ItemYFormat, &QAction::triggered, this,
            [this] { ui::GuardedCall([this] { YFormatClick(); }); });
    QTableView& view = FrameMesswerte1->DBGrid2->View();
    view.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&view, &QWidget::customContextMenuRequested, this,
            [this, &view](const QPoint& at) { PopupMenu1->popup(view.mapToGlobal(at)); });

    auto* tools = new QHBoxLayout;
    tools->addWidget(ToolButtonDelete);
    tools->addWidget(ToolButton20);
    tools->addWidget(ToolButton21);
    tools->addStretch(1);
    tools->addWidget(BitBtnBack);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(GroupBoxStat);
    layout->addWidget(GroupBoxRange);
    layout->addWidget(FrameMesswerte1, 1);

    // Does nothing while there is no data module; setUpFrame tries the binding again later.
    BindStatistics();

    WindowBounds bounds;
    ReadIniMes(state_, bounds);
    // The stored size is clipped by KeptEditorSize against the room height before the bounds are
    // applied.
    const EditorSize size = KeptEditorSize(bounds.Width, bounds.Height, ui::RoomHeightFor(*this));
    bounds.Width = size.Width;
    bounds.Height = size.Height;
    ApplyWindowBounds(*this, bounds);
}

TFormMesswerte::~TFormMesswerte() {
    // Removes the application-wide filter installed in showEvent, but only while an application
    // object still exists.
    if (qApp != nullptr) qApp->removeEventFilter(this);
}

// ---- Series bookmarks ----------------------------------------------------------------------

void TFormMesswerte::StoreMyMessNr(int slot) {
    // Slots outside 1..4 are ignored. Index 0 of the five-entry array is never written.
    if (slot < 1 || slot > 4) return;
    my_mess_nr_[static_cast<std::size_t>(slot)] = Table("StatMat").FieldByName("Lnr")->AsFloat();
}

void TFormMesswerte::ReadMyMessNr(int slot) {
    if (slot < 1 || slot > 4) return;
    // A slot that was never stored still holds the array's initial 0, so it locates Lnr 0.
    Table("StatMat").Locate("LNr", rtl::Variant(my_mess_nr_[static_cast<std::size_t>(slot)]), 0);
}

void TFormMesswerte::ShowValueGrid() {
    FrameMesswerte1->DBGrid2->setVisible(true);
}

void TFormMesswerte::HideValueGrid() {
    FrameMesswerte1->DBGrid2->hide();
}

double TFormMesswerte::MyMessNr(int slot) const {
    // Answers 0 for slots outside 1..4, the same value as a slot that was never stored.
    return slot >= 1 && slot <= 4 ? my_mess_nr_[static_cast<std::size_t>(slot)] : 0;
}

// ---- The change bracket --------------------------------------------------------------------

void TFormMesswerte::BeforeTableChange() {
    // The grid is hidden and graph refresh stopped first, so nothing redraws halfway through the
    // change. Bookmark 1 lets AfterTableChange return StatMat to this series.
    FrameMesswerte1->DBGrid2->hide();
    Views().FormMain->SetGraphAutoRefresh(false);
    Table("StatMat").DisableControls();
    StoreMyMessNrTStatMat();
    db::TDataSet& curve = Table("werte");
    curve.DisableControls();
    curve.First();
}

void TFormMesswerte::AfterTableChange() {
    AfterTableChange(true);
}

void TFormMesswerte::ShowChangedTables() {
    AfterTableChange(false);
}

void TFormMesswerte::AfterTableChange(bool recompute) {
    // Steps in order: statistics and verdict (only when recompute is set); WerteStat unfiltered
    // and at its first row; graph refresh back on and drawn; bookmark located; grid shown;
    // controls re-enabled and werte refreshed; unit and series grid updated. ShowChangedTables
    // skips only the first two steps.
    db::TDataSet& readings = Table("WerteStat");
    RunEveryStep({
        [recompute] {
            if (recompute) Views().FormMain->MakeStat();
        },
        [this, recompute] {
            if (recompute) GetTolFrameOK();
        },
        [&readings] {
            readings.SetFiltered(false);
            readings.First();
        },
        [] { Views().FormMain->SetGraphAutoRefresh(true); },
        [] { Views().FormMain->ShowGraph(); },
        [this] { ReadMyMessNrTStatMat(); },
        [this] { FrameMesswerte1->DBGrid2->show(); },
        [] {
            // These calls balance the DisableControls calls on StatMat and werte made in
            // BeforeTableChange.
            Table("StatMat").EnableControls();
            Table("skalen").EnableControls();
            db::TDataSet& curve = Table("werte");
            curve.EnableControls();
            curve.Refresh();
        },
        [this] { WerteEnableControls(); },
        [this] { ShowUnit(); },
        [] { Views().FAuflistMessungen->EnableSeriesGrid(); },
    });
}

void TFormMesswerte::RunSeriesChange(const std::function<void()>& change) {
    // The failure guard lives only in the inner block, so it covers change() but not
    // scope.Close().
    SeriesChangeScope scope(*this);
    {
        // A change that fails drops the row it was editing; the rows it
        // stored stay, and the bracket closes on what is stored.
        auto drop = rtl::OnFailure([] {
            CancelPendingRow(Table("WerteStat"));
            CancelPendingRow(Table("werte"));
        });
        change();
    }
    scope.Close();
}

// ---- Routines on the current series ----------------------------------------------------------

void TFormMesswerte::NewLaufNr() {
    // The remaining readings of WerteStat are numbered again, after a single delete or a range
    // delete.
    NumberReadings(Table("WerteStat"));
}

void TFormMesswerte::CopyChargenNr() {
    db::TDataSet& series = Table("StatMat");
    // An empty StatMat is not numbered, but the series grid is enabled in any case.
    if (!series.IsEmpty()) NumberSeries(series);
    Views().FAuflistMessungen->EnableSeriesGrid();
}

void TFormMesswerte::WerteEnableControls() {
    for (const char* table : {"werte", "StatMat", "skalen", "WerteStat"})
        Table(table).EnableControls();
    // After the four tables are enabled, the graph title is refreshed so it matches the current
    // rows.
    Views().FormMain->RefreshGraphTitle();
}

void TFormMesswerte::GetTolFrameOK() {
    // Judges the series with the options of the plan open in the plan editor, or with default
    // options.
    app::GetTolFrameOK(state_, SeriesTablesOf(*DM), CurrentJudgementOptions());
}

bool TFormMesswerte::GetFirstTolFrameOK() {
    return app::GetFirstTolFrameOK(state_, SeriesTablesOf(*DM));
}

void TFormMesswerte::GetXYfromGraph() {
    app::GetXYfromGraph(state_, SeriesTablesOf(*DM));
}

void TFormMesswerte::MATFunktionenClear() {
    app::MATFunktionenClear(state_);
}

// ---- Commands --------------------------------------------------------------------------------

void TFormMesswerte::DeleteReadingClick() {
    db::TDataSet& readings = Table("WerteStat");
    // Nothing shown, nothing to delete.
    if (readings.IsEmpty()) return;
    // The running number is read before the delete, because the question shows it.
    const std::string number = readings.FieldByName("LaufendeNr")->AsString();
    if (!AskGeneralYesNo(UiText(state_, text::kDeleteReadingNumber) + "\r\n\r\n" + number)) return;
    // Bookmark 1 is stored before the change and read back inside it after the delete, so StatMat
    // is back on this series before the readings are renumbered.
    StoreMyMessNrTStatMat();
    RunSeriesChange([this, &readings] {
        readings.Delete();
        ReadMyMessNrTStatMat();
        NewLaufNr();
    });
}

void TFormMesswerte::BereichLoeschenClick() {
    // FormActivate limits both spin boxes to 1..Anzahl. A range with from >= to, e.g. 4 to 4, is
    // refused without a question.
    const int from = UpDownFrom->value();
    const int to = UpDownTo->value();
    if (from >= to) return;
    const std::string from_text = rtl::IntToStr(from);
    const std::string to_text = rtl::IntToStr(to);
    if (!AskGeneralYesNo(UiText(state_, text::kDeleteReadingsInRange) + "\r\n\r\n\r\n" + from_text +
                         " - " + to_text))
        return;
    // The button stays hidden while the deletion runs; the exit guard shows it again, also after a
    // failure.
    ButtonRange->hide();
    auto show_button = rtl::OnExit([this] { ButtonRange->show(); });
    db::TDataSet& curve = Table("werte");
    // werte's controls are disabled and the bookmark stored here by hand. That is why the scope
    // below opens as AlreadyOpen.
    curve.DisableControls();
    StoreMyMessNrTStatMat();
    curve.First();
    // The display of the curve rows is off: the scope only has to close.
    SeriesChangeScope change(*this, SeriesChangeScope::Opening::AlreadyOpen);
    auto drop = rtl::OnFailure([] {
        CancelPendingRow(Table("WerteStat"));
        CancelPendingRow(Table("werte"));
    });
    // One filter text built from the two numbers serves both tables.
    const std::string filter = RangeFilterText(from_text, to_text);
    // The curve rows of the range, and the readings the tester sees with
    // those numbers.
    for (const char* name : {"werte", "WerteStat"}) {
        db::TDataSet& rows = Table(name);
        // Each table's filter is cleared when its loop pass ends, even after a failure, so later
        // readers see all rows again.
        auto unfilter = rtl::OnExit([&rows] {
            rows.SetFilterText("");
            rows.SetFiltered(false);
        });
        rows.SetFilterText(filter);
        rows.SetFiltered(true);
        // Deletes the rows the filter shows, that is, the rows of the chosen range.
        DeleteShownRows(rows);
    }
    NewLaufNr();
    ButtonRange->show();
    change.Close();
}

void TFormMesswerte::ToolButton20Click() {
    // Cancelling the file dialog leaves everything unchanged. The file name is built from the
    // current scale's SkalaID and the series' MessungNr.
    if (!CheckRight(rights::kExportData)) return;
    db::TDataSet& readings = Table("WerteStat");
    SaveFileRequest request;
    request.Title = UiText(state_, text::kSaveExcelFile);
    request.FileName = ReadingsWorkbookName(Table("skalen").FieldByName("SkalaID")->AsString(),
                                            Table("StatMat").FieldByName("MessungNr")->AsString());
    request.DefaultSuffix = "XLS";
    request.Filter = "*.XLS";
    const std::optional<std::string> chosen = ChooseExportFile(state_, request);
    if (!chosen) return;
    // WerteStat is prepared for the export only after a file was chosen.
    ShowReadingsForExport(readings);

    xls::TscExcelExport exporter;
    exporter.ResetToDefaults();
    exporter.Visible = Views().FormStart->ExcelShowYNChecked();
    exporter.WorksheetName = UiText(state_, text::kReadingStatistics);
    // With the title in row 12 and data from row 13, rows 1 to 11 of the sheet stay above the
    // table.
    exporter.TitleRow = 12;
    exporter.FirstDataRow = 13;
    exporter.SetDataSet(&readings);
    // The exporter is disconnected from WerteStat on leaving, also when the export or the save
    // fails.
    auto disconnect = rtl::OnExit([&exporter] { exporter.Disconnect(); });
    exporter.ExportDataset();
    exporter.SaveAs(*chosen, AppClock());
    // The saved file is opened only when Excel is shown, which follows the start window's check
    // box.
    if (exporter.Visible) Views().Desktop->OpenDocument(*chosen);
}

void TFormMesswerte::ToolButton21Click() {
    if (!CheckRight(rights::kExportData)) return;
    // The value grid stays hidden while the start window's export of all series runs, and is shown
    // again on exit.
    FrameMesswerte1->DBGrid2->hide();
    auto show = rtl::OnExit([this] { FrameMesswerte1->DBGrid2->show(); });
    Views().FormStart->DatenExportAllClick();
}

void TFormMesswerte::ExportTXTMatFuncSteps() {
    if (!CheckRight(rights::kExportData)) return;
    // The export file must already be open in AppState; this method never opens it.
    std::ofstream& file = state_.ExportFile;
    if (!file.is_open()) throw rtl::Exception("The export file is not open.");
    FrameMesswerte1->DBGrid2->hide();
    Views().FAuflistMessungen->ShowSeriesGrid(false);
    auto show = rtl::OnExit([this] {
        FrameMesswerte1->DBGrid2->show();
        Views().FAuflistMessungen->ShowSeriesGrid(true);
    });
    WriteReadingsLine(file,
                      {Table("skalen"), Table("StatMat"), Table("WerteStat"), Table("MessArt")});
    // Flushing first makes the stream state below also report a failed write of the buffered line.
    file.flush();
    if (!file) throw rtl::Exception("The export file could not be written.");
}

void TFormMesswerte::YFormatClick() {
    // The plan editor's unit item: the Y units, then the plan's captions and formats.
    if (PlanEditorView& editor = *Views().FMessArt; editor.Window() != nullptr) {
        // With the plan editor's window present, its unit item does the editing; otherwise the Y
        // unit editor is shown on its own.
        editor.N661Click();
    } else {
        ShowEditor<TGetYUnit>(state_);
    }
    // In both cases the start window then reacts as it does to a changed SkalaID.
    Views().FormStart->EditSkalaIDChange();
}

void TFormMesswerte::BackClick() {
    // StatMat returns to bookmark 1 before accept, which leads through done to FormClose.
    ReadMyMessNrTStatMat();
    accept();
}

// ---- Window --------------------------------------------------------------------------------

void TFormMesswerte::showEvent(QShowEvent* event) {
    // FormShow runs first, so the texts and the hidden input panel are in place before the size is
    // kept.
    ui::GuardedCall([this] { FormShow(); });
    // The panels the showing hid no longer widen the window (the layout
    // learns of them now, not later): it takes its kept size again.
    if (layout() != nullptr) layout()->activate();
    KeepSize();
    QDialog::showEvent(event);
    // The window sees every key of its controls first.
    qApp->installEventFilter(this);
}

void TFormMesswerte::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Runs FormActivate every time the window becomes active again, so the range limits and the
    // unit follow the current series.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        ui::GuardedCall([this] { FormActivate(); });
}

void TFormMesswerte::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    KeepSize();
}

void TFormMesswerte::KeepSize() {
    const EditorSize kept = KeptEditorSize(width(), height(), ui::RoomHeightFor(*this));
    // Resizes only when KeptEditorSize answers a different size, so the resizeEvent this causes
    // finds nothing more to change.
    if (kept.Width != width() || kept.Height != height()) resize(kept.Width, kept.Height);
}

bool TFormMesswerte::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses while the window is visible are handled; every other event passes on.
    if (event->type() != QEvent::KeyPress || !isVisible())
        return QDialog::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    // Seen once: where the key arrives first (a key a control passes on
    // travels up to its parents).
    const QWidget* first = QApplication::focusWidget() != nullptr ? QApplication::focusWidget()
                                                                  : static_cast<QWidget*>(this);
    // Keys meant for another top-level window, or seen again on a parent after the focus widget,
    // pass on untouched.
    if (widget == nullptr || widget != first || widget->window() != this)
        return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Escape closes the window through reject and is consumed.
    if (key == Qt::Key_Escape) {
        reject();
        return true;
    }
    // Enter runs the frame's direct value command but is not consumed, so the focused control
    // still receives it.
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        ui::GuardedCall([this] { FrameMesswerte1->DirectValueCommand(); });
    return QDialog::eventFilter(watched, event);
}

void TFormMesswerte::done(int result) {
    // FormClose runs before the dialog closes, for accept and reject alike. Removing the filter
    // lets keys reach other windows untouched.
    ui::GuardedCall([this] { FormClose(); });
    qApp->removeEventFilter(this);
    QDialog::done(result);
}

void TFormMesswerte::BindStatistics() {
    // Binds only once: it is skipped without a data module or when DBTextAnzahl is already bound.
    if (DM == nullptr || DBTextAnzahl->DataSource() != nullptr) return;
    BindFields(DM->DataSource("StatMat"), {{DBTextAnzahl, "Anzahl"},
                                           {DBTextMin, "Min"},
                                           {DBTextMax, "Max"},
                                           {DBTextMittelwert, "Mittelwert"},
                                           {DBTextRange, "Range"}});
}

void TFormMesswerte::setUpFrame() {
    BindStatistics();
    FrameMesswerte1->setUpFrame();
}

void TFormMesswerte::FormShow() {
    setEnabled(true);
    ItemXFormat->setVisible(false);
    // All texts are read from UiText on every show, so a change to those texts is picked up the
    // next time the window opens.
    setWindowTitle(ui::ToQString(UiText(state_, text::kReadings)));
    GroupBoxStat->setTitle(ui::ToQString(UiText(state_, text::kReadingStatistics)));
    LabelAnzahl->setText(ui::ToQString(UiText(state_, text::kCount)));
    LabelMin->setText(ui::ToQString(UiText(state_, text::kMin)));
    LabelMax->setText(ui::ToQString(UiText(state_, text::kMax)));
    LabelMittelwert->setText(ui::ToQString(UiText(state_, text::kMean)));
    LabelRange->setText(ui::ToQString(UiText(state_, text::kRange)));
    GroupBoxRange->setTitle(ui::ToQString(UiText(state_, text::kRunningNo)));
    LabelFrom->setText(ui::ToQString(UiText(state_, text::kFrom)));
    LabelTo->setText(ui::ToQString(UiText(state_, text::kTo)));
    ButtonRange->setText(ui::ToQString(UiText(state_, text::kDeleteRange)));
    ButtonRange->setToolTip(ui::ToQString(UiText(state_, text::kDeleteReadingsFromTo)));
    ToolButtonDelete->setToolTip(ui::ToQString(UiText(state_, text::kDeleteReading)));
    ToolButton20->setToolTip(ui::ToQString(UiText(state_, text::kExportReadingsExcel)));
    ToolButton21->setToolTip(ui::ToQString(UiText(state_, text::kExportReadingsTextFile)));
    BitBtnBack->setText(ui::ToQString(UiText(state_, text::kBack)));
    ItemDelete->setText(ui::ToQString(UiText(state_, text::kDeleteReading)));
    ItemYFormat->setText(ui::ToQString(UiText(state_, text::kDecimals)));
    PaintWindow(*this, state_.ColorForm);
    for (QSpinBox* spin : {UpDownFrom, UpDownTo}) PaintField(*spin, state_.ColorField);
    for (ui::TDBText* text : {DBTextAnzahl, DBTextMin, DBTextMax, DBTextMittelwert, DBTextRange})
        PaintWindow(*text, state_.ColorField);

    // Controls are enabled before the frame is prepared, so the frame works on live tables.
    WerteEnableControls();
    setUpFrame();
    // The manual entry is reached by Enter only.
    FrameMesswerte1->PanelInput->hide();
    ShowUnit();
}

void TFormMesswerte::FormActivate() {
    // Bookmark 1 is stored on every activation, so the bracket and BackClick return to the series
    // that is current now.
    for (const char* table : {"StatMat", "skalen", "werte"}) Table(table).EnableControls();
    Table("werte").Refresh();
    StoreMyMessNrTStatMat();
    // The maximum follows the series count but is at least 1. With Anzahl 0 the range stays 1..1,
    // and the range delete refuses it.
    const int count = std::max(1, Table("StatMat").FieldByName("Anzahl")->AsInteger());
    UpDownFrom->setMaximum(count);
    UpDownTo->setMaximum(count);
    ShowUnit();
}

void TFormMesswerte::FormClose() {
    WriteIniMes(state_, WindowBoundsOf(*this));
    // For a follow-up measurement the bracket's end runs with recompute, and the exit guard resets
    // the flag even if that end fails.
    if (state_.Folgemessung != kFlagOff) {
        auto clear = rtl::OnExit([this] { state_.Folgemessung = kFlagOff; });
        AfterTableChange();
    }
    // StatMat then moves to the series held in bookmark 2.
    ReadMyMessNrTStatMat2();
    db::TDataSet& readings = Table("WerteStat");
    // When the filter is left on WerteStat, it is removed, and the sample statistics, chart,
    // series statistics, verdict and graph are rebuilt on all readings.
    if (readings.Filtered()) {
        readings.SetFiltered(false);
        RunEveryStep({
            [] { Views().FChargen->RebuildSampleStatistics(); },
            [] { Views().FormMain->RefreshGraphChart(); },
            [] { Views().FormMain->MakeStat(); },
            [this] { GetTolFrameOK(); },
            [] { Views().FormMain->ShowGraph(); },
        });
    }
}

void TFormMesswerte::ShowUnit() {
    // FindField may answer null; then an empty text is put in brackets.
    const db::TField* unit = DM->FindField("MessArtStatMat", "LookYScale");
    LabelUnit->setText(ui::ToQString(InBrackets(unit != nullptr ? unit->AsString() : "")));
}

}  // namespace app
