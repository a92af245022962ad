#pragma once
// TFormComTest: the measurement run window. While a run records it shows the
// current value in large digits with its unit, the point number, the STOP
// button and the " C" button that takes the last reading back; the main
// window's status bar carries the run's status texts. It stays on top and
// is shown, not modal: the acquisition loop pumps the window events, so
// STOP, Esc and " C" act between readings. It is a window of its own (no
// parent): the START disables every other window, and this one must stay
// enabled and take the keyboard's focus while the run goes.
//
// The run itself (START, preparation, acquisition, stop conditions,
// finishing) is TMeasurementRun (measurement_run.h); this window holds the
// controls the run writes and hands its clicks to the run: STOP and Esc to
// Stop, " C" to TakeBackLastReading, the close event to FormClose. The
// program makes the run once the data module exists and hands it to the
// window (SetRun); until then the clicks do nothing.
//
// Created at start-up (the other windows reach it through RunWindowView,
// Views().FormComTest); its position is kept in the settings file (section CT,
// top and left only, written at the program's exit) and put at 1, 1 when
// made.

#include <QPalette>
#include <QWidget>
#include <array>
#include <string>

#include "app/instruments/run/measurement_run.h"
#include "app/instruments/run/run_display.h"
#include "app/windows/views/run_window_view.h"

class QFrame;
class QLabel;
class QPushButton;

namespace app {

struct AppState;
struct StationModel;

class TFormComTest : public QWidget, public RunDisplay, public RunWindowView {
    Q_OBJECT

  public:
    TFormComTest(const StationModel& station, AppState& state, QWidget* parent = nullptr);
    ~TFormComTest() override;

    QWidget* Window() override { return this; }

    // ---- Controls -----------------------------------------------------------------------------
    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QLabel* Label5 = nullptr;       // Y
    QLabel* StaticText6 = nullptr;  // Y unit
    QLabel* LabelY1 = nullptr;      // value type (emptied)
    QLabel* StaticText10 = nullptr;
    QLabel* StaticText1 = nullptr;           // "maxKr" (hidden)
    QPushButton* LMDShapeButton1 = nullptr;  // " C"
    QFrame* Panel4 = nullptr;                // hidden
    QLabel* Label6 = nullptr;                // X
    QLabel* LabelX = nullptr;
    QLabel* StaticText8 = nullptr;
    QLabel* StaticText9 = nullptr;
    QLabel* StaticText3 = nullptr;  // "MaxWeg"
    QLabel* ShowTimeLabel = nullptr;
    QFrame* Panel5 = nullptr;  // hidden
    QLabel* Label2 = nullptr;  // elapsed seconds
    QLabel* LabelZeit = nullptr;
    QLabel* StaticText7 = nullptr;  // "[s]"
    QFrame* Panel6 = nullptr;       // hidden
    QLabel* Label3 = nullptr;       // cycle counter
    QLabel* LabelZyklus = nullptr;
    QFrame* Panel7 = nullptr;
    QLabel* Label1 = nullptr;  // point number
    QLabel* LabelNr = nullptr;
    QPushButton* SpStopButtOLD = nullptr;  // invisible
    QPushButton* SpeedButton1 = nullptr;   // invisible
    QFrame* Panel8 = nullptr;
    QPushButton* SpStopButt = nullptr;  // "  STOP"
    QLabel* StaticText2 = nullptr;      // step caption (hidden)
    QFrame* Panel9 = nullptr;
    QLabel* Label4 = nullptr;  // "Stop"
    QLabel* Label7 = nullptr;
    QFrame* Panel10 = nullptr;  // the direction pictures (hidden)
    std::array<QLabel*, 6> DirectionImages{};
    QFrame* Panel3 = nullptr;
    QLabel* StatusBar1 = nullptr;  // the first panel of the status bar (hidden)

    // ---- The run --------------------------------------------------------------------------------
    // The run the window shows and forwards its clicks to (borrowed; it
    // must outlive the window or be taken back with nullptr).
    void SetRun(TMeasurementRun* run) { run_ = run; }
    TMeasurementRun* Run() const { return run_; }
    void StartRun() override;
    void MarkStarted(bool started) override;
    bool FollowUpAddedReadings() const override;
    double OverloadLimit() const override;
    void CompleteUnfinishedSeries() override;

    // ---- RunDisplay -----------------------------------------------------------------------------
    void SetText(RunLabel label, const std::string& text) override;
    std::string Text(RunLabel label) const override;
    void SetColor(RunLabel label, ui::TColor color) override;
    void SetFontColor(RunLabel label, ui::TColor color) override;
    void SetStatus(const std::optional<std::string>& text,
                   std::optional<ui::TColor> color) override;
    void ShowDirection(DirectionPicture picture) override;
    void SetBusyCursor(bool busy) override;
    void ShowWindow() override;
    void RefreshWindow() override;
    void CloseWindow() override;

    // The colour last given to a label (its background), and its font colour.
    ui::TColor Color(RunLabel label) const;
    ui::TColor FontColor(RunLabel label) const;
    ui::TColor StatusColor() const { return status_color_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void BuildControls();
    void FormCreate();
    void FormShow();
    QLabel* LabelOf(RunLabel label) const;
    // The whole frame, title bar included, on the screen.
    void KeepFrameOnScreen();

    static constexpr std::size_t kLabels = static_cast<std::size_t>(RunLabel::StaticText6) + 1;
    // The label's colour in the role, kept with the palette it left.
    void PaintLabel(RunLabel label, QPalette::ColorRole role, ui::TColor color,
                    std::array<ui::TColor, kLabels>& colors, std::array<qint64, kLabels>& keys);
    const StationModel& station_;
    AppState& state_;
    TMeasurementRun* run_ = nullptr;
    std::array<ui::TColor, kLabels> colors_{};
    std::array<ui::TColor, kLabels> font_colors_{};
    // The labels' palettes (QPalette::cacheKey) as the colours above left them.
    std::array<qint64, kLabels> color_keys_{};
    std::array<qint64, kLabels> font_color_keys_{};
    // The text each label was last given and the label's text as given: a
    // label that still holds it is not converted and compared again.
    std::array<std::string, kLabels> texts_{};
    std::array<QString, kLabels> shown_texts_{};
    ui::TColor status_color_ = ui::clBtnFace;
};

}  // namespace app
