#pragma once
// TFormMesswerte: the measured-value editor. It shows the readings of the
// current series (the current StatMat row) with the series statistics, and
// lets the tester delete readings, one or a range of running numbers, edit
// them in the grid, and export them as a workbook or as text.
//
// The same window carries the routines other windows call on the current
// series: four series bookmarks (StatMat.Lnr values found again by a locate
// on "LNr"), the change bracket BeforeTableChange / AfterTableChange around
// every change of a series' rows (the closing half recomputes the
// statistics, judges the series and redraws; see SeriesChangeScope), the
// renumbering of readings and of series, the judgement, curve evaluation,
// offset and deformation correction, and the exports of readings.
//
// Made at start-up and kept to the end (global FormMesswerte); shown modally
// from the graph window (OpenFormMesswerte). What it calls in other windows
// goes through Views() (app/windows/views/window_views.h), where the other
// windows reach it as ValueEditorView.

#include <QDialog>
#include <array>
#include <functional>

#include "app/testplans/evaluation/series_tables.h"
#include "app/windows/dialogs/ok_right_dlg.h"
#include "app/windows/views/value_editor_view.h"

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace ui {
class TDBText;
}

namespace app {

struct AppState;

class TFrameMesswerte;

class TFormMesswerte : public QDialog, public SeriesChangeBracket, public ValueEditorView {
    Q_OBJECT

  public:
    explicit TFormMesswerte(AppState& state, QWidget* parent = nullptr);
    ~TFormMesswerte() override;

    // ---- Controls ------------------------------------------------------------------------
    QToolButton* ToolButtonDelete = nullptr;  // one reading: hint text::kDeleteReading
    QToolButton* ToolButton20 = nullptr;      // workbook: hint 396
    QToolButton* ToolButton21 = nullptr;      // text export: hint 115
    QPushButton* BitBtnBack = nullptr;        // text::kBack
    QGroupBox* GroupBoxStat = nullptr;        // text::kReadingStatistics
    QLabel* LabelAnzahl = nullptr;            // 76
    QLabel* LabelMin = nullptr;               // 105
    QLabel* LabelMax = nullptr;               // 80
    QLabel* LabelMittelwert = nullptr;        // 107
    QLabel* LabelRange = nullptr;             // 315
    QLabel* LabelUnit = nullptr;              // the snapshot's Y unit in brackets
    ui::TDBText* DBTextAnzahl = nullptr;
    ui::TDBText* DBTextMin = nullptr;
    ui::TDBText* DBTextMax = nullptr;
    ui::TDBText* DBTextMittelwert = nullptr;
    ui::TDBText* DBTextRange = nullptr;
    QGroupBox* GroupBoxRange = nullptr;  // running numbers: 316
    QLabel* LabelFrom = nullptr;         // 317
    QLabel* LabelTo = nullptr;           // 318
    QSpinBox* UpDownFrom = nullptr;
    QSpinBox* UpDownTo = nullptr;
    QPushButton* ButtonRange = nullptr;  // 150, hint 158
    QMenu* PopupMenu1 = nullptr;         // the grid's menu
    QAction* ItemDelete = nullptr;       // 156
    QAction* ItemYFormat = nullptr;      // 695
    QAction* ItemXFormat = nullptr;      // never shown
    TFrameMesswerte* FrameMesswerte1 = nullptr;

    // ---- The view ----------------------------------------------------------------------------
    QWidget* Window() override { return this; }
    void ShowModal() override { exec(); }
    // The values frame prepared (colours, columns, texts), and the
    // statistics bound to the series table when the editor was made before
    // the data module.
    void setUpFrame() override;

    // ---- Series bookmarks ----------------------------------------------------------------
    // Slot n (1 to 4) remembers the current series' Lnr; reading it locates
    // StatMat on "LNr" (the position stays when the series is gone).
    void StoreMyMessNr(int slot) override;
    void ReadMyMessNr(int slot) override;
    // The value grid made visible again after a follow-up measurement.
    void ShowValueGrid() override;
    void HideValueGrid() override;
    void StoreMyMessNrTStatMat() { StoreMyMessNr(1); }
    void ReadMyMessNrTStatMat() { ReadMyMessNr(1); }
    void StoreMyMessNrTStatMat2() { StoreMyMessNr(2); }
    void ReadMyMessNrTStatMat2() { ReadMyMessNr(2); }
    double MyMessNr(int slot) const;

    // ---- The change bracket --------------------------------------------------------------
    void BeforeTableChange() override;
    // Every step runs even when one fails; the first failure is raised at the end.
    void AfterTableChange() override;
    void ShowChangedTables() override;

    // ---- Routines on the current series ---------------------------------------------------
    void NewLaufNr();
    void CopyChargenNr();
    void WerteEnableControls();
    void GetTolFrameOK();
    bool GetFirstTolFrameOK();
    void GetXYfromGraph();
    void MATFunktionenClear();

    // ---- Commands ------------------------------------------------------------------------
    // One reading, after a yes to text::kDeleteReadingNumber and its number.
    void DeleteReadingClick();
    // The readings (and curve rows) from..to, after a yes to text::kDeleteReadingsInRange.
    void BereichLoeschenClick();
    // The series workbook (right 11).
    void ToolButton20Click() override;
    // The sample with all series and readings as text (right 11).
    void ToolButton21Click();
    // One line of all readings of the sample into the open export file (right 11).
    void ExportTXTMatFuncSteps();
    // The Y units edited and the plan's display formats computed again.
    void YFormatClick();
    void BackClick();

  public slots:
    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The width and height the window keeps (KeptEditorSize).
    void KeepSize();
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The bracket's end, with statistics and verdict recomputed or not.
    void AfterTableChange(bool recompute);
    void FormShow();
    void FormActivate();
    void FormClose();
    void ShowUnit();
    void BindStatistics();
    // The change with the bracket around it: a change that fails drops its
    // unposted row and still closes the bracket.
    void RunSeriesChange(const std::function<void()>& change);

    AppState& state_;
    std::array<double, 5> my_mess_nr_{};
};

// The graph window's "Messwerte" button: with right 8, the editor modally.
void OpenFormMesswerte();

}  // namespace app
