#pragma once
// TFAuflistMessungen: the series list, the window with the series of the
// current sample, the large value field of the current series in its
// verdict colour, and the START of a measurement. The main window shows it
// at start-up, relabels it with the language and keeps its position and
// panel heights in the settings file (section AM).
//
// Its routines around a measurement: the START road hands over to the graph
// window, which hands it to the run, and NachDerMessung restores what START
// switched off (windows, start panels, task bar, screen saver); deleting one
// series renumbers the rest; deleting every series of the sample runs five
// statements in one transaction; WriteMessArtStatMat keeps the plan step a
// series was measured with; the result window shows one measurement.
//
// The windows above the shell reach it through SeriesListView.

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "app/base/samples/sample_records.h"
#include "app/base/series/measurement_result.h"
#include "app/base/settings/settings_file.h"
#include "app/windows/views/list_views.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace ui {
class TDBEdit;
class TDBGrid;
class TDBMemo;
class TDBNavigator;
class TDBText;
class TFieldChangeLink;
}  // namespace ui

namespace app {

struct AppState;

class TFAuflistMessungen : public QWidget, public SeriesListView {
    Q_OBJECT

  public:
    explicit TFAuflistMessungen(AppState& state, QWidget* parent = nullptr);
    ~TFAuflistMessungen() override;

    // ---- Controls -----------------------------------------------------------------------------
    QWidget* StartPanel = nullptr;
    QPushButton* LMDButtonStart = nullptr;  // " START"
    QWidget* ToolBar2 = nullptr;            // motor stop and zero, only with a motor
    QToolButton* ToolButton1 = nullptr;
    QToolButton* ToolButton2 = nullptr;
    QToolButton* ToolButton3 = nullptr;  // drops down PopupMenu1
    QWidget* Panel2 = nullptr;           // the value panels
    QWidget* Panel4 = nullptr;           // the large value field
    ui::TDBText* DBText1 = nullptr;
    QLabel* Label2 = nullptr;   // caption with limits
    QLabel* Label4 = nullptr;   // unit
    QLabel* Label7 = nullptr;   // percentage
    QWidget* Panel7 = nullptr;  // second and third fields, never shown
    ui::TDBText* DBText2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label8 = nullptr;
    QWidget* Panel8 = nullptr;
    ui::TDBText* DBText3 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label12 = nullptr;
    ui::TDBEdit* EditIDNummer = nullptr;
    ui::TDBMemo* DBMemo1 = nullptr;
    ui::TDBNavigator* DBNavigator = nullptr;
    // The series frame (when the program made one) and its grid; without
    // it a plain grid of the same columns.
    SeriesFrameView* SeriesFrame = nullptr;
    ui::TDBGrid* DBGrid2 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Lschen1 = nullptr;
    QAction* Messwerte1 = nullptr;  // hidden
    QAction* AlleMessreihenlschen1 = nullptr;
    // The caption of the hidden filter button.
    std::string LMDButton1Caption;

    // ResultLnr: the series of the measurement the result window showed
    // last (entries 1 .. 30).
    std::array<int, kResultLnrSlots + 1> ResultLnr{};
    int ResultLnrCount = 0;

    // Runs one statement on the data file through its query ZEBQuery1.
    std::function<void(const std::string& sql)> RunStatement;
    // Shows the result window modally.
    std::function<void()> ShowResults;

    // ---- SeriesListView ------------------------------------------------------------------------
    QWidget* Window() override { return this; }
    void ReshowSeriesList() override;
    void EnableSeriesGrid() override;
    void ShowSeriesGrid(bool visible) override;
    void NeueMessrMessenClick() override;
    void NachDerMessung() override;
    void MessreiheDel() override;
    void WriteMessArtStatMat() override;
    void DeselectStatMat() override;
    void ColorMAx() override;

    // ---- Routines -----------------------------------------------------------------------------
    void FormShow();
    void MessreiheDelClick();
    void NewLaufNr();
    void AlleMessreihenlschen1Click();
    void SetBigField();
    // The large fields in the colours of the current series' verdicts.
    void ColorVerdicts();
    // The graph's series adapted to the current plan's sequence mode.
    void ChangeAllParams() override;
    // The current series changed.
    void DBEdit333Change() override;
    void LMDButton2Click();
    void EditIDNummerEnter();
    // Keeps Panel4 at least 56 pixels high and sizes the large fields' font.
    void Panel4Resize();

    // Position, size and panel heights as the settings file keeps them.
    SeriesListSettings Settings() const;
    void WriteSettingsAtExit() override;

    // Whether START has switched windows off that NachDerMessung has not
    // restored yet.
    bool RestorePending() const { return restore_pending_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormCreate();
    void BindData();
    void SetMainWindowsEnabled(bool enabled);

    AppState& state_;
    std::unique_ptr<ui::TFieldChangeLink> series_change_;
    std::unique_ptr<ui::TFieldChangeLink> verdict_change_;
    bool bound_ = false;
    bool restore_pending_ = false;
};

}  // namespace app
