#pragma once
// TFormStart: the main window of the station program. A maximised window
// whose visible part is its menu bar over a plain background; the working
// windows (sample list, series list, graph window, sample header) are
// windows of their own shown over it. Closing it ends the program.
//
// Its events run as the program comes up and goes down:
//   FormCreate   when it is made: hot key, no tester, the program folder;
//   FormShow     once per showing, queued to the message loop: the data file
//                asked for when none could be opened, texts, settings, the
//                working windows shown;
//   FormActivate every time it becomes the active window, also after every
//                modal window it opened: settings loaded, switches applied,
//                the log-in shown while nobody has logged in;
//   FormPaint    once per repaint, queued after the paint (no database work
//                while painting): firm data, plan and interface settings;
//   FormClose    when it closes: hot key, motor port, the current sample
//                stored and the data file flushed, window positions and
//                switches written to the settings file.
//
// Menu captions and hints come from the interface texts of the current
// language (GetAllHints), read from the station's state the program hands
// it. The other windows are reached through Views()
// (app/windows/views/window_views.h), where they reach this one as
// MainWindowView.

#include <QMainWindow>
#include <functional>
#include <string>

#include "app/windows/main/hidden_controls.h"
#include "app/windows/views/main_window_view.h"

class QAction;
class QMenu;
class QTimer;

namespace ui {
class TDBNavigator;
}

namespace app {

struct AppState;
struct StationModel;

class TFormStart : public QMainWindow, public MainWindowView {
    Q_OBJECT

  public:
    TFormStart(StationModel& station, AppState& state, QWidget* parent = nullptr);
    ~TFormStart() override;

    // ---- Main menu (MainMenu1) ---------------------------------------------------------------
    QMenu* Datei1 = nullptr;
    QAction* Audit = nullptr;
    QAction* DBOpen1 = nullptr;
    QAction* DBCopy1 = nullptr;
    QAction* Beenden1 = nullptr;
    QAction* Neu1 = nullptr;
    QMenu* Einstellungen = nullptr;
    QAction* SkalaEingeben = nullptr;
    QAction* Prfereingeben = nullptr;
    QAction* Kundenanschriffteingeben1 = nullptr;
    QAction* Firmenanschrift1 = nullptr;
    QAction* Urteileingeben = nullptr;
    QAction* Schnittstelle1 = nullptr;
    QAction* Datenbankreorganisation1 = nullptr;
    QAction* BeschriftungderFelder1 = nullptr;
    QAction* Deutsch2 = nullptr;
    QAction* English2 = nullptr;
    QAction* Motorfunktionen = nullptr;
    QMenu* Prfplan1 = nullptr;
    QAction* Gerteingeben = nullptr;
    QAction* Toleranzkurven1 = nullptr;
    QAction* Steps1 = nullptr;
    QAction* DB1 = nullptr;
    QAction* Passwort1 = nullptr;
    QAction* Suche1 = nullptr;
    QAction* ShowWerte1 = nullptr;
    QAction* Liste1 = nullptr;
    QAction* Graph1 = nullptr;
    QAction* Operator1 = nullptr;
    QAction* Einleitung = nullptr;
    QAction* PRINT1 = nullptr;
    QAction* Info1 = nullptr;

    // The controls that are never shown, and the run panel's sink.
    THiddenControls Hidden;
    TRunPanel RunPanel;

    QWidget* Window() override { return this; }

    // ---- Events --------------------------------------------------------------------------------
    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormPaint();
    void FormClose();

    // ---- Routines other windows call
    // ------------------------------------------------------------- The log-in dialog, modal; then
    // the hints again; the quit choice closes the window, which ends the program.
    void ChangeUser();
    // Starts a transaction on the user data file and commits it with the
    // file buffers flushed.
    void SaveDataBaseFast();
    // Interface texts of the current language into the menu, the hidden
    // tool bar, the header frame and the working windows' captions; the
    // optional sample fields shown or hidden by the field-caption row.
    void GetAllHints();
    // The settings switches applied: hints, automatic export, the motor
    // switch; ends with MotorOn cleared and the motor controller type 99.
    void SwitchHints() override;
    // The application title and the window caption.
    void ChangeCaption() override;
    // The current sample or plan changed: graph, sequence mode and percent
    // factor of the plan, the series list's graph set-up.
    void EditSkalaIDChange() override;
    // The current sample with every series and its readings into a text
    // file the user chooses (sample_text_export.h).
    void DatenExportAllClick() override;
    // A navigator's ten button hints from the interface texts.
    void SetNavigatorHints(ui::TDBNavigator& navigator) override;
    void StartSortIndex() {}

    // ---- Samples and series ------------------------------------------------------------------
    // A new sample with the number typed in the new-sample dialog; a copy of
    // the current sample under that number.
    void NewRecord();
    void ButtonSuchNeuClick();
    void SaveDataBase() {}
    void NeueMessung() override;
    bool TesterForRun() override;
    void LMDSpeedButton3Click() override;
    void StatMatFilterOn() {}
    void ShowStartPanel(bool visible) override { Hidden.StartPanelVisible = visible; }
    void EnableToolButton(int number, bool enabled) override;
    // The initial chart settings of the graph window.
    void InitGraphData();
    // The language commands: the texts loaded, then every window relabelled.
    void Deutsch1Click();
    void English1Click();
    void ChangeLanguage();

    // ---- Menu commands
    // ---------------------------------------------------------------------------
    void Open1Click();
    void Beenden1Click();
    void Neu1Click() override;
    void SkalaEingebenClick() override;
    void PrfereingebenClick();
    void Kundenanschriffteingeben1Click() override;
    void Firmenanschrift1Click();
    void TextefrBeurteilungbearbeiten1Click() override;
    void Schnittstelle1Click();
    void ReorgClick();
    void BeschriftungderFelder1Click();
    void MotorfunktionenClick();
    void GerteingebenClick();
    void Suche1Click();
    void ShowWerte1Click();
    void Liste1Click();
    void Graph1Click();
    void Operator1Click();
    void Info1Click();

    // Ends the application once the window has closed (the program's
    // message loop; a test records it instead).
    std::function<void()> OnProgramEnd;
    // Activations and repaints run since the window was made (tests).
    int ActivationCount() const { return activations_; }
    int PaintCount() const { return paints_; }

  protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildMenu();
    // Runs a modal window opened by this window, then lets the activation
    // step run, as it does whenever the window becomes active again.
    void RunModal(const std::function<void()>& show);
    // One pending activation or repaint step at a time, run from the
    // message loop.
    void QueueActivate();
    // The log-in is due: the window is up, nobody is logged in, and no
    // activation step or modal window is under way.
    bool LogInDue() const;
    bool LogInOpen() const;
    void WatchLogIn();
    void QueuePaint();
    void RunActivation();
    // The activation step once; true when the log-in was left without a
    // tester and the step has to run again.
    bool ActivationPass();
    void LoadLanguage(const char* letter);
    // Asks for a data file until one opens or the choice is cancelled.
    void OpenDataFileAtStart();
    void WriteSettingsAtExit();
    void ShowWorkingWindows();

    // The station model and the station's state, the program's own.
    StationModel& station_;
    AppState& state_;
    bool show_pending_ = false;
    bool shown_ = false;
    bool activate_pending_ = false;
    bool activating_ = false;
    bool activate_again_ = false;
    bool paint_pending_ = false;
    QTimer* log_in_watch_ = nullptr;
    bool closed_ = false;
    int activations_ = 0;
    int paints_ = 0;
};

}  // namespace app
