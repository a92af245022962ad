/*
 * A modal dialog, maximised when built, that filters the samples table by from/to ranges of date,
 * sample number and batch. From the shown rows it prints a list, exports a workbook, or deletes
 * the current sample or all shown samples. Six edits hold the criteria, and clicks on grid cells
 * can fill them. ButtAuswahlClick turns the criteria into the table filter, and printing and
 * deleting all run it again first. Deleting sets SelectionBusy, disables the window and installs
 * an application-wide Esc watch that sets SelectionCancel, which the deletion polls. Closing
 * clears the criteria and the filter and shows the main graph.
 */
#include "app/windows/samples/sample_selection.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <optional>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/samples/sample_deletion.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/helpers.h"
#include "app/base/state/message_box.h"
#include "app/base/state/rights.h"
#include "app/base/state/services.h"
#include "app/windows/samples/sample_list.h"
#include "app/windows/samples/sample_list_report.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/excel/excel_export.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_navigator.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/qt_text.h"

namespace app {

namespace {

// Returns null when there is no data module or no "skalen" table.
db::TDataSet* Samples() {
    return DM != nullptr ? DM->FindTable("skalen") : nullptr;
}

// The workbook of the selection shows these fields of the samples, in field order.
constexpr const char* kWorkbookFields[] = {
    "MainID",      "SkalaID",      "ChargenNr",     "Datum",       "Bemerk",          "Abteilung",
    "Lieferant",   "Lieferschein", "Behandlung",    "Zeit",        "Komentar",        "LookKunde",
    "LookupSkala", "LookUrteil",   "LookupPruefer", "LookMessArt", "LookBezeichnung",
};

// Hides every field, then shows the listed ones that exist. A name the table lacks is skipped.
void ShowSamplesForWorkbook(db::TDataSet& samples) {
    for (int i = 0; i < samples.FieldCount(); ++i) samples.Fields()[i]->SetVisible(false);
    for (const char* name : kWorkbookFields)
        if (db::TField* field = samples.FindField(name)) field->SetVisible(true);
}

// While samples are deleted the window is disabled and gets no keys: Esc is
// taken from the application's events instead.
class EscapeWatch : public QObject {
  public:
    explicit EscapeWatch(TFormAuswahl& window) : window_(window) {
        // The filter sits on the application object, so key presses for any widget pass through it
        // while this object lives. The destructor removes it, which limits the watch to the
        // deletion's scope.
        QApplication::instance()->installEventFilter(this);
    }
    ~EscapeWatch() override { QApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            window_.EscapePressed();
            // Returning true consumes Esc so it reaches no other widget.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    TFormAuswahl& window_;
};

QToolButton* Tool(QToolBar* bar, const char* name) {
    auto* button = new QToolButton(bar);
    button->setObjectName(name);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(button);
    return button;
}

}  // namespace

TFormAuswahl::TFormAuswahl(AppState& state, QWidget* parent) : QDialog(parent), state_(state) {
    setObjectName("FormAuswahl");
    setModal(true);
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    ToolButton1 = Tool(bar, "ToolButton1");
    ToolButton4 = Tool(bar, "ToolButton4");
    ToolButton13 = Tool(bar, "ToolButton13");
    ToolButton13->setText(QStringLiteral("Excel"));
    bar->addSeparator();
    ToolButton6 = Tool(bar, "ToolButton6");
    ToolButton5 = Tool(bar, "ToolButton5");
    bar->addSeparator();
    BtBack = Tool(bar, "BtBack");
    layout->addWidget(bar);

    GroupBox1 = new QGroupBox(this);
    auto* grid = new QGridLayout(GroupBox1);
    Label5 = new QLabel(GroupBox1);
    Label8 = new QLabel(GroupBox1);
    Label1 = new QLabel(GroupBox1);
    Label6 = new QLabel(GroupBox1);
    Label7 = new QLabel(GroupBox1);
    grid->addWidget(Label6, 0, 1);
    grid->addWidget(Label7, 0, 2);
    // Pointers to the members let the loop assign them. Row 0 (Label5, date) gets Edit1/Edit2, row
    // 1 (Label8, number) gets Edit3/Edit4, and row 2 (Label1, batch) gets Edit5/Edit6. Label6 and
    // Label7 head the "from" and "to" columns.
    QLineEdit** edits[] = {&Edit1, &Edit2, &Edit3, &Edit4, &Edit5, &Edit6};
    QLabel* rows[] = {Label5, Label8, Label1};
    for (int row = 0; row < 3; ++row) {
        rows[row]->setTextFormat(Qt::PlainText);
        grid->addWidget(rows[row], row + 1, 0);
        for (int column = 0; column < 2; ++column) {
            QLineEdit*& edit = *edits[row * 2 + column];
            edit = new QLineEdit(GroupBox1);
            edit->setObjectName(QStringLiteral("Edit%1").arg(row * 2 + column + 1));
            grid->addWidget(edit, row + 1, column + 1);
        }
    }
    // A double click on a date edit puts today's date into it.
    Edit1->installEventFilter(this);
    Edit2->installEventFilter(this);
    Label2 = new QLabel(GroupBox1);
    grid->addWidget(Label2, 4, 0, 1, 3);
    layout->addWidget(GroupBox1);

    DBNavigator = new ui::TDBNavigator(this);
    DBNavigator->SetVisibleButtons(ui::ButtonBit(ui::nbFirst) | ui::ButtonBit(ui::nbPrior) |
                                   ui::ButtonBit(ui::nbNext) | ui::ButtonBit(ui::nbLast));
    layout->addWidget(DBNavigator);
    DBGrid2 = new ui::TDBGrid(this);
    DBGrid2->SetOptions((ui::kDefaultGridOptions & ~ui::dgEditing) | ui::dgRowSelect |
                        ui::dgAlwaysShowSelection);
    DBGrid2->SetReadOnly(true);
    DBGrid2->Columns().Add("SkalaID").SetWidth(200);
    DBGrid2->Columns().Add("Datum").SetWidth(100);
    DBGrid2->Columns().Add("ChargenNr").SetWidth(160);
    DBGrid2->OnTitleClick = [this](ui::TColumn& column) {
        ui::GuardedCall([&] { DBGrid2TitleClick(column); });
    };
    DBGrid2->OnCellClick = [this](ui::TColumn& column) {
        ui::GuardedCall([&] { DBGrid2CellClick(column); });
    };
    layout->addWidget(DBGrid2, 1);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->hide();
    layout->addWidget(ProgressBar1);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->hide();
    layout->addWidget(StatusBar1);

    // A command that fails says why in the program's error box (a criterion
    // the filter cannot read, a deletion that fails halfway); the window
    // stays usable.
    auto guarded = [this](QToolButton* button, void (TFormAuswahl::*routine)()) {
        // EAbort ends a command silently. Any other exception is shown in the current language,
        // and the dialog stays open.
        connect(button, &QToolButton::clicked, this, [this, routine] {
            try {
                (this->*routine)();
            } catch (const rtl::EAbort&) {
            } catch (...) {
                ShowCurrentException(state_.LanguageCode);
            }
        });
    };
    guarded(ToolButton1, &TFormAuswahl::ButtAuswahlClick);
    guarded(ToolButton4, &TFormAuswahl::ButtonListeDruckenClick);
    guarded(ToolButton5, &TFormAuswahl::Button1DeleteClick);
    guarded(ToolButton6, &TFormAuswahl::ToolButton6Click);
    guarded(ToolButton13, &TFormAuswahl::ToolButton13Click);
    connect(BtBack, &QToolButton::clicked, this, &QDialog::close);
    resize(700, 560);
    // The resize gives the size used when the window is restored from maximised.
    setWindowState(Qt::WindowMaximized);
}

TFormAuswahl::~TFormAuswahl() {}

void TFormAuswahl::SetCaptions(const std::string& label8, const std::string& label1,
                               const std::string& label5) {
    Label8->setText(ui::ToQString(label8));
    Label1->setText(ui::ToQString(label1));
    Label5->setText(ui::ToQString(label5));
}

// The order is date from/to, number from/to, then batch from/to.
SelectionCriteria TFormAuswahl::Criteria() const {
    return {ui::FromQString(Edit1->text()), ui::FromQString(Edit2->text()),
            ui::FromQString(Edit3->text()), ui::FromQString(Edit4->text()),
            ui::FromQString(Edit5->text()), ui::FromQString(Edit6->text())};
}

// ---- Showing and closing ------------------------------------------------------------------------

void TFormAuswahl::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ui::GuardedCall([this] { FormShow(); });
}

void TFormAuswahl::FormShow() {
    setWindowTitle(ui::ToQString(UiText(state_, text::kSampleSelection)));
    GroupBox1->setTitle(ui::ToQString(UiText(state_, text::kSelectionCriteria)));
    if (DM != nullptr) {
        SetCaptions(DM->Field("skalen", "SkalaID").DisplayLabel(),
                    DM->Field("skalen", "ChargenNr").DisplayLabel(),
                    DM->Field("skalen", "Datum").DisplayLabel());
    }
    Label6->setText(ui::ToQString(UiText(state_, text::kSelectFrom)));
    Label7->setText(ui::ToQString(UiText(state_, text::kSelectTo)));
    ToolButton1->setText(ui::ToQString(UiText(state_, text::kFilter)));
    ToolButton1->setToolTip(ui::ToQString(UiText(state_, text::kSelectSamplesByCriteria)));
    ToolButton4->setText(ui::ToQString(UiText(state_, text::kPrint)));
    ToolButton4->setToolTip(ui::ToQString(UiText(state_, text::kPrintList)));
    ToolButton5->setText(ui::ToQString(UiText(state_, text::kDeleteAll)));
    ToolButton5->setToolTip(ui::ToQString(UiText(state_, text::kDeleteAllSelectedSamples)));
    // FormShow sets the captions before this line, so with a data module the button reads the
    // number caption, " / ", and the delete text.
    ToolButton6->setText(ui::ToQString(Label8->text().isEmpty()
                                           ? UiText(state_, text::kDelete)
                                           : ui::FromQString(Label8->text()) + " / " +
                                                 UiText(state_, text::kDelete)));
    ToolButton6->setToolTip(ui::ToQString(UiText(state_, text::kDeleteCurrentSample)));
    BtBack->setText(ui::ToQString(UiText(state_, text::kBack)));
    Views().FormStart->SetNavigatorHints(*DBNavigator);

    const AppState& state = state_;
    const QColor form = ui::ColorToQColor(state.ColorForm);
    const QColor field = ui::ColorToQColor(state.ColorField);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, form);
    setPalette(palette);
    setAutoFillBackground(true);
    for (QLineEdit* edit : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6}) {
        QPalette p = edit->palette();
        p.setColor(QPalette::Base, field);
        edit->setPalette(p);
    }
    // On the platform's button face the grid takes the window colour.
    DBGrid2->SetColor(state.ColorForm == ui::clBtnFace ? ui::ColorToQColor(ui::clWindow) : field);
    LinkSampleGrid(state_, *DBGrid2, *DBNavigator);
}

void TFormAuswahl::closeEvent(QCloseEvent* event) {
    // No closing while samples are being deleted: Esc asks the loop to stop.
    if (SelectionBusy != 0) {
        event->ignore();
        return;
    }
    ui::GuardedCall([this] { FormClose(); });
    QDialog::closeEvent(event);
}

void TFormAuswahl::FormClose() {
    // Clearing the edits and dropping the filter means the next opening starts with the full
    // table.
    for (QLineEdit* edit : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6}) edit->clear();
    if (db::TDataSet* samples = Samples()) {
        samples->SetFilterText("");
        samples->SetFiltered(false);
    }
    Views().FormMain->ShowGraph();
}

void TFormAuswahl::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        EscapePressed();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormAuswahl::EscapePressed() {
    // The window is enabled briefly so the red status message can paint. The cancel flag is then
    // set for the loop's StopRequested to see, and the window is disabled again.
    if (SelectionBusy != 0) {
        setEnabled(true);
        StatusBar1->setStyleSheet(QStringLiteral("background-color: red; color: white;"));
        StatusBar1->showMessage(QStringLiteral("Abbruch - bitte warten / Canceled - please wait"));
        StatusBar1->show();
        SelectionCancel = kFlagOn;
        repaint();
        setEnabled(false);
        return;
    }
    setEnabled(true);
    close();
}

bool TFormAuswahl::eventFilter(QObject* watched, QEvent* event) {
    // Only the two date edits react. The double click is consumed, so the edit does not also
    // select text.
    if (event->type() == QEvent::MouseButtonDblClick && (watched == Edit1 || watched == Edit2)) {
        static_cast<QLineEdit*>(watched)->setText(
            ui::ToQString(rtl::DateToStr(rtl::Date(AppClock()))));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Criteria and filter ------------------------------------------------------------------------

void TFormAuswahl::ButtAuswahlClick() {
    db::TDataSet* samples = Samples();
    if (samples == nullptr) return;
    // Label2 first shows the count before filtering. On success it becomes "before / after", for
    // example "120 / 15".
    const QString shown = Label2->text();
    const QString before = QString::number(samples->RecordCount());
    Label2->setText(before);
    const std::string previous = samples->Filter();
    const bool was_filtered = samples->Filtered();
    try {
        samples->SetFilterText(SelectionFilterText(Criteria()));
        samples->SetFiltered(true);
        // The engine reads a criterion (a date in another form than the
        // program's) only when it compares the first row with it.
        samples->First();
    } catch (...) {
        // The list stays as it was before this selection, and the next one
        // starts from it.
        try {
            // The previous filter and state come back. If restoring throws too, the filter is
            // switched off entirely. The label is reset and the exception rethrown so the button's
            // handler shows it.
            samples->SetFilterText(previous);
            samples->SetFiltered(was_filtered);
        } catch (...) {
            samples->SetFiltered(false);
        }
        Label2->setText(shown);
        throw;
    }
    Label2->setText(before + " / " + QString::number(samples->RecordCount()));
}

void TFormAuswahl::DBGrid2TitleClick(ui::TColumn& column) {
    if (DM == nullptr) return;
    // Only the date column sorts by date. Every other title sorts by sample number.
    DM->Table("skalen").SetIndexName(column.FieldName() == "Datum" ? "Datup" : "ISkalaID");
}

void TFormAuswahl::DBGrid2CellClick(ui::TColumn& column) {
    db::TField* field = column.Field();
    if (field == nullptr) return;
    const QString value = ui::ToQString(field->AsString());
    // The first number clicked fills "from". A different second number fills "to", and further
    // clicks change nothing until an edit is cleared. A batch fills both edits, selecting exactly
    // that batch. A date fills only "from", using its display text.
    if (column.FieldName() == "SkalaID") {
        if (Edit3->text().isEmpty()) {
            Edit3->setText(value);
        } else if (Edit4->text().isEmpty() && value != Edit3->text()) {
            Edit4->setText(value);
        }
    } else if (column.FieldName() == "Datum") {
        Edit1->setText(ui::ToQString(field->DisplayText()));
    } else if (column.FieldName() == "ChargenNr") {
        Edit5->setText(value);
        Edit6->setText(value);
    }
}

// ---- Deleting -----------------------------------------------------------------------------------

void TFormAuswahl::Step() {
    // The bar counts up and wraps to 0 after reaching 100, so it shows activity rather than real
    // progress.
    ProgressBar1->setValue(
        ProgressBar1->value() >= ProgressBar1->maximum() ? 0 : ProgressBar1->value() + 1);
}

void TFormAuswahl::BeforeDelete() {
    // The wait cursor and the busy flag are set before disabling. The werte table's controls are
    // disabled so its views do not refresh during the deletion.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    repaint();
    SelectionBusy = kFlagOn;
    setEnabled(false);
    if (DM != nullptr) DM->Table("werte").DisableControls();
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    Step();
}

void TFormAuswahl::AfterFinally() {
    // This mirrors BeforeDelete. Run through OnExit, it also runs when the deletion throws.
    QApplication::restoreOverrideCursor();
    SelectionBusy = kFlagOff;
    if (DM != nullptr) DM->Table("werte").EnableControls();
    setEnabled(true);
    ProgressBar1->hide();
    StatusBar1->hide();
    Views().Desktop->ShowMessage(UiText(state_, text::kDone));
}

void TFormAuswahl::ToolButton6Click() {
    db::TDataSet* samples = Samples();
    // Without the right, the table, or a current row, nothing happens.
    if (!CheckRight(rights::kDeleteSamples) || samples == nullptr || samples->IsEmpty()) return;
    if (!AskGeneralYesNo(samples->FieldByName("SkalaID")->AsString() + ":  " +
                         UiText(state_, text::kDeleteSampleQuestion)))
        return;
    BeforeDelete();
    // The guard is created right after BeforeDelete, so any exit from DeleteCurrentSample restores
    // the window.
    auto after = rtl::OnExit([this] { AfterFinally(); });
    DeleteCurrentSample(*DM, {[this] { Step(); }, {}, {}, {}});
}

void TFormAuswahl::Button1DeleteClick() {
    if (!CheckRight(rights::kDeleteSamples) || Samples() == nullptr) return;
    if (!AskGeneralYesNo(UiText(state_, text::kDeleteSelectedSamplesQuestion)) ||
        !AskGeneralYesNo(UiText(state_, text::kDeletingCannotBeUndone)))
        return;
    // The cancel flag is reset before the run, so an earlier Esc does not stop this one.
    SelectionCancel = kFlagOff;
    // The filter is rebuilt from the current criteria, so the deletion acts on exactly those rows.
    // If the filter fails, the exception ends the command before anything is deleted.
    ButtAuswahlClick();
    Views().Desktop->ShowMessage(UiText(state_, text::kDone));
    {
        BeforeDelete();
        auto after = rtl::OnExit([this] { AfterFinally(); });
        EscapeWatch escape(*this);
        DeletionSteps steps;
        steps.Step = [this] { Step(); };
        steps.StopRequested = [this] { return SelectionCancel != kFlagOff; };
        // Processing events lets Esc reach EscapeWatch while the loop runs.
        steps.ProcessMessages = [] { QApplication::processEvents(); };
        steps.Repaint = [this] { DBGrid2->update(); };
        DeleteShownSamples(*DM, steps);
    }
    // The inner block has ended by now, so AfterFinally has cleared SelectionBusy and closeEvent
    // does not refuse the close.
    close();
}

// ---- Printing and the workbook ------------------------------------------------------------------

void TFormAuswahl::ButtonListeDruckenClick() {
    if (DM == nullptr) return;
    ButtAuswahlClick();
    // The report lives only for the modal preview. Afterwards the samples table returns to its
    // first row.
    TListeAll ListeAll(*DM);
    ListeAll.PreviewModal(this);
    DM->Table("skalen").First();
}

void TFormAuswahl::ToolButton13Click() {
    db::TDataSet* samples = Samples();
    if (samples == nullptr) return;
    SaveFileRequest request;
    request.Title = UiText(state_, text::kSampleList);
    // The suggested file name comes from the current sample's number.
    request.FileName = CleanFileName(samples->FieldByName("SkalaID")->AsString());
    request.DefaultSuffix = "xls";
    request.Filter = ".xls";
    const std::optional<std::string> chosen = ChooseExportFile(state_, request);
    if (!chosen) return;
    // Restricts the samples table's visible fields to the workbook list before export.
    ShowSamplesForWorkbook(*samples);

    xls::TscExcelExport exporter;
    exporter.ResetToDefaults();
    exporter.Visible = false;
    exporter.WorksheetName = UiText(state_, text::kSampleList);
    exporter.SetDataSet(samples);
    // The exporter is disconnected on every exit, including a failed export or save.
    auto disconnect = rtl::OnExit([&exporter] { exporter.Disconnect(); });
    exporter.ExportDataset();
    exporter.SaveAs(*chosen, AppClock());
}

}  // namespace app
