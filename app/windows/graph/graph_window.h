#pragma once
// TFormMain: the measurement graph window of the current series. Its chart
// DBChart1 shows either the frequency histogram of the series' readings
// (the sample statistics with the capability indices are computed with it)
// or the readings as a curve, with the step's tolerance lines, the mean
// line and the limit line of frame row 27. The tool bar prints the
// one-series protocol, saves the chart as a picture, opens the
// measured-value editor and switches between histogram and curve.
//
// The same window hands the START of the series list to the run
// (ButtonMessenClick) and computes the statistics of a series (MakeStat and
// the date stamps), whose arithmetic lives in app/evaluation/statistics.
//
// Every window that changes the current sample, series or readings calls
// ShowGraph. During a run the run hands each stored reading to LiveReading,
// which appends it to what is drawn: the chart then holds what a full
// redraw would draw, at a cost that does not grow with the series.
//
// Made at start-up after the data module and kept to the end (FormMain);
// its position is kept in the settings file (section Ma). The other windows
// reach it through GraphWindowView.

#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/evaluation/statistics/statistics_tables.h"
#include "app/windows/views/graph_window_view.h"
#include "platform/chart/chart.h"

class QAction;
class QMenu;
class QToolBar;
class QToolButton;

namespace ui {
class TDBText;
}

namespace app {

struct AppState;

class TFrMReihen;
struct StationModel;
class TFormMain : public QWidget, public GraphWindowView {
    Q_OBJECT

  public:
    // The window reads the station model (the X axis' direction, the class
    // factor, the protocol's logo and colours) and the station's state the
    // program hands it; both outlive it.
    TFormMain(const StationModel& station, AppState& state, QWidget* parent = nullptr);
    ~TFormMain() override;

    QWidget* Window() override { return this; }

    // ---- Controls ---------------------------------------------------------------------------
    QToolBar* ToolBar1 = nullptr;
    QToolButton* ButtonPrintGr = nullptr;  // with PopupMenu3
    QMenu* PopupMenu3 = nullptr;
    QAction* M3Alles = nullptr;
    QAction* M3ohneGraph1 = nullptr;
    QToolButton* ToolButton3 = nullptr;      // grid lines on/off
    QToolButton* TolLinien = nullptr;        // tolerance lines
    QToolButton* ToolButtonWerte = nullptr;  // "Messwerte"
    QToolButton* ButtonSaveBMP = nullptr;    // the chart as a picture
    QToolButton* ToolButton8 = nullptr;      // histogram on/off
    QToolButton* ToolButton14 = nullptr;     // workbook of the readings
    ui::TDBText* DBText1 = nullptr;          // the step number (MessArtStep.Contrast)
    // The series grid of the side panel, which the window never shows.
    TFrMReihen* FrMReihen1 = nullptr;
    chart::TChart* DBChart1 = nullptr;
    // A series of the chart by its index (0 .. 43).
    chart::TChartSeries& Series(int index) const { return DBChart1->Series(index); }

    // ---- Display ----------------------------------------------------------------------------
    void ShowGraph() override;
    void showRightText() override;
    void BarOn() override;
    void BarOff() override;
    void GraphReset();
    void SetyUnit();
    void SetXUnit() {}
    void BChangeXF();
    void ShowTolLinien();
    void TolLinienClick();
    void ShowLimitLine2728();
    void ShowForceBreakLinien();
    void ToolButton3Click();
    void ToolButton8Click();
    // The chart's starting look (the main window's InitGraphData); a plan
    // whose X axis counts gets whole numbers on the bottom axis.
    void InitGraphData(bool counting) override;
    void ShowAxisGrids() override;
    // -1 while the histogram is shown, 0 in curve mode.
    std::int32_t BalkenModus() const { return balken_modus_; }

    // ---- The run ----------------------------------------------------------------------------
    // One stored reading of the current series (running number, Y): added
    // to what is drawn; the chart's automatic refresh is on afterwards.
    void LiveReading(std::int32_t laufende_nr, double y) override;
    // The chart made ready for an acquisition (the run's preparation).
    void ResetGraphForRun() override;
    // Automatic refresh of the chart (the run and the series list switch it).
    void SetAutoRefresh(bool on);
    // The chart's data read again and drawn.
    void RefreshChart();
    // The chart title and caption of the current sample and series.
    void RefreshTitle();
    bool Showing() const override { return isVisible(); }
    void SetGraphAutoRefresh(bool on) override { SetAutoRefresh(on); }
    void RefreshGraphChart() override { RefreshChart(); }
    void RefreshGraphTitle() override { RefreshTitle(); }
    bool GraphAutoRefresh() const override;
    // A chart series by its name ("Series29") made active or inactive, its
    // points cleared, or its X values read from another field; a name the
    // chart does not have changes nothing.
    void SetSeriesActive(std::string_view name, bool active) override;
    void ClearSeries(std::string_view name) override;
    void SetSeriesXValues(std::string_view name, std::string_view field) override;
    void RefreshChartSeries() override { RefreshChart(); }
    // The step number as the tool bar shows it; empty when none.
    std::string StepNumberText() const override;

    // ---- Tool bar ---------------------------------------------------------------------------
    void ButtonPrintGrClick();
    void ButtonPrintNoGrClick();
    // Both print commands: nothing without readings; the series kept, right 2
    // asked, the windows beside the graph put away while the protocol shows.
    void PrintSeriesProtocol(bool with_graph);
    void MesswerteClick();
    void ButtonSaveBMPClick();
    void ToolButton14Click();
    // A tool button by its name, shown or hidden, pressed or released.
    void SetToolButtonVisible(std::string_view name, bool visible) override;
    void SetToolButtonDown(std::string_view name, bool down) override;
    QToolButton* ToolButton(std::string_view name) const;
    void SetChartVisible(bool visible) override;
    void RepaintToolBar() override;

    // ---- Sample and series ------------------------------------------------------------------
    void StoreMyMessNr() override;
    void ReadMyMessNr() override;

    // ---- Measurement start and series statistics --------------------------------------------
    void ButtonMessenClick() override;
    void ShowNormalState() override;
    void MakeStat() override;
    void MakeStatMVar(int kind, std::string_view field);
    void SetStatToZero();
    void PutDate() override;
    void PutDateMain() override;
    void GetEHT() override;
    const chart::TChart* Chart() const override { return DBChart1; }

    // ---- Links to other windows -------------------------------------------------------------
    // The one-series protocol, with the graph or without; unset: the
    // protocol previewed (ShowSeriesProtocol).
    std::function<void(bool with_graph)> PrintProtocol;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    const StationModel& station_;
    AppState& state_;
    // Where a live reading left a table: asking a table for its record
    // number costs a search through the data file, and between two readings
    // the step and its frame rows stay where they are.
    struct LivePlace {
        const db::TDataSet* table = nullptr;
        int record = 0;
        std::vector<std::byte> bookmark;  // the table's bookmark there
        std::uint64_t events = 0;
    };
    // A reading row the live view's key search found. The search finds the
    // same row while the series only grows by readings of other numbers.
    struct LiveReadingRow {
        int nr = 0;
        double main_id = 0;
        double series = 0;
        std::vector<std::byte> bookmark;
    };
    struct LiveState {
        bool valid = false;
        double series = 0;  // StatMat.Lnr of the series drawn
        double nummer = 0;  // WerteStat.Nummer of the last reading drawn
        std::int32_t modus = 0;
        int collection = 0;  // the sample statistics' collection drawn
    };

    void BuildControls();
    void FormCreate();
    void FormShow();
    void ApplyTexts();
    // The data module's tables for the routines (the data module of the
    // moment: a test or another data file makes a new one).
    bool HaveData();
    db::TDataSet* Table(std::string_view name) const;
    StatisticsTables Tables() const;
    // The sample's plan and the series' step made current; false when
    // either is not found.
    bool LocatePlanAndStep();
    void ClearAllSeries();
    void DeactivateAllSeries();
    // The data-bound series read again (unless a redraw will read them).
    void ReadBoundSeries();
    // The step number DBText1 shows, when it is one.
    std::optional<int> ShownStepNumber() const;
    // WerteStat walked from its first row to the reading numbered nr (or its last row).
    void WalkReadingsTo(int nr);
    // During a live reading: WerteStat put where that walk ends, by a key
    // search; false when it cannot be (the walk then runs).
    bool FindReadingLive(int nr);
    // The table moved to the record number (a live reading leaves a table
    // that stands there already).
    void MoveToRecNo(db::TDataSet& table, int record);
    // The table's record number; during a live reading the one it was left
    // on by the last, when it has not moved since.
    int RecNoOf(db::TDataSet& table);
    // The live place of the table noted where it stands now; its record number.
    int RememberPlace(db::TDataSet& table);
    // The sample's statistics of what was collected last written into
    // StatAll; a data file that does not take them is reported once.
    void StoreSampleStatistics(SampleStatisticsRoutines& statistics);
    void FillHistogram();
    void DrawLiveHistogram();
    // The histogram's bars follow one more reading of the classes; false
    // when they must be filled again.
    bool AddLiveBar(const ClassChange& change);
    double HighestBar() const;
    std::string PlanYUnit() const;
    std::string TextGraphY() const;
    void CentreWhenFarOff();
    void InvalidateLive() {
        live_.valid = false;
        live_places_.clear();
        live_rows_.clear();
    }
    // Runs a display routine; the chart repaints once at the end.
    void Redraw(const std::function<void()>& draw);

    std::int32_t balken_modus_ = -1;
    int marks_counter_ = 0;
    double my_mess_nr_ = 0;
    bool in_show_graph_ = false;
    // A live reading is being drawn: the tables move the short way to where
    // a redraw leaves them.
    bool moving_live_ = false;
    // Set when a redraw drew the series (it may return early).
    bool drawn_ = false;
    // The sample's statistics were not stored, and the tester was told;
    // until they are stored again.
    bool statistics_not_stored_told_ = false;
    TDM* bound_ = nullptr;
    LiveState live_;
    std::vector<LivePlace> live_places_;
    std::vector<LiveReadingRow> live_rows_;
    std::map<std::string, QToolButton*, std::less<>> buttons_;
};

}  // namespace app
