#pragma once
// TFrameMesswerte: the values frame of the measured-value editor (and of the
// graph window): the grid of the readings of the current series, coloured
// against the current step's limits, and the manual-entry panel. The grid is
// read-only until the direct-value command makes it editable; then edits go
// to the readings as the dataset posts them.
//
// The grid is first bound to the curve rows (werte); setUpFrame binds it to
// the readings (WerteStat) with its columns. The graph window's copy of the
// frame keeps the first binding.

#include <QFrame>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {
class TDBGrid;
class TDBNavigator;
struct TDrawCellInfo;
}  // namespace ui

namespace app {

struct AppState;

class SeriesChangeBracket;

class TFrameMesswerte : public QFrame {
    Q_OBJECT

  public:
    explicit TFrameMesswerte(AppState& state, QWidget* parent = nullptr);
    ~TFrameMesswerte() override;

    // The header panel (never shown): the conversion labels and the remark.
    QWidget* PanelTop = nullptr;
    QLabel* LabelGemessen = nullptr;
    QLabel* LabelUmwertung = nullptr;
    QLabel* LabelRemark = nullptr;  // text::kSeriesRemark, hint text::kFreeTextStoredWithSample

    // The manual-entry panel: a reading typed in and taken over.
    QGroupBox* PanelInput = nullptr;  // text::kDirectReading
    QLineEdit* EditValue = nullptr;
    QCheckBox* CheckDiagonal = nullptr;  // text::kConvertDiagonal; converts nothing
    QLabel* LabelDiagonal = nullptr;     // text::kDiagonal [mm]
    QLineEdit* EditDiagonal = nullptr;
    QPushButton* ButtonTake = nullptr;   // text::kAccept: InputValue
    QPushButton* ButtonEdit = nullptr;   // text::kEditReadings: the direct-value command
    QPushButton* ButtonFolge = nullptr;  // text::kFollowUpMeasurement: the follow-up measurement

    // The readings.
    QLabel* LabelGrid = nullptr;  // text::kReadings
    ui::TDBGrid* DBGrid2 = nullptr;
    ui::TDBNavigator* DBNavigator1 = nullptr;  // never shown

    // The step panel and the second grid (never shown).
    QWidget* PanelStep = nullptr;
    QLabel* LabelStep = nullptr;  // text::kCheckOptionsAndSavePlan
    QWidget* PanelGrid2 = nullptr;
    ui::TDBGrid* DBGrid1 = nullptr;

    // Who recomputes the series after a reading was entered (the editor).
    SeriesChangeBracket* Bracket = nullptr;

    // Colours, captions and the grid bound to the readings with its columns.
    void setUpFrame();
    // The reading typed into EditValue, appended to the current series with
    // the next running number (a sample without series gets one first), the
    // series recomputed and stamped. Nothing happens while the edit is empty;
    // a text that is no number is reported and nothing is stored.
    void InputValue();
    // The direct-value command: InputValue, then the grid made editable.
    void DirectValueCommand();
    // Every column writable, the grid editable (titles, indicator, editing,
    // column resize, lines, tabs, confirm delete, cancel on exit).
    void MakeGridEditable();

  private:
    void DrawReading(ui::TDrawCellInfo& cell);

    AppState& state_;
};

}  // namespace app
