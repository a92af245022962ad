/*
 * Runs the program's start window. It builds the menu bar, runs the start-up sequence once the
 * window is first shown, and makes sure a tester gets logged in. On close it stores pending data
 * and writes the window settings. Window events are not handled inline: `QueueActivate`,
 * `QueuePaint` and the show step hand their work to the message loop as queued calls. The flags
 * `shown_`, `closed_`, `activating_`, `activate_pending_` and `paint_pending_` keep those calls
 * from stacking up or nesting. The order is: construction (menu, `FormCreate`, log-in watch), then
 * `FormShow`, then `shown_`, then every activation running `ActivationPass` and the log-in. Each
 * menu command and start step runs inside `Guarded`, so a failure is shown and the program goes
 * on.
 */
#include "app/windows/main/form_start.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QShowEvent>
#include <QTimer>
#include <optional>
#include <sstream>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/samples/sample_records.h"
#include "app/base/schema/schema.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/firm_data.h"
#include "app/base/state/helpers.h"
#include "app/base/state/message_box.h"
#include "app/base/state/product_text.h"
#include "app/base/state/program_folder.h"
#include "app/base/state/rights.h"
#include "app/base/testers/log_in.h"
#include "app/instruments/run/run_rules.h"
#include "app/testplans/plans/station_model.h"
#include "app/windows/dialogs/dialog_pictures.h"
#include "app/windows/dialogs/info_form.h"
#include "app/windows/main/hint_switch.h"
#include "app/windows/main/main_window_texts.h"
#include "app/windows/main/sample_text_export.h"
#include "app/windows/maintenance/data_file_opener.h"
#include "app/windows/samples/new_sample_dialog.h"
#include "app/windows/samples/sample_header.h"
#include "app/windows/samples/sample_list.h"
#include "app/windows/samples/sample_selection.h"
#include "app/windows/series/new_series.h"
#include "app/windows/series/series_list.h"
#include "app/windows/testers/log_in_dialog.h"
#include "app/windows/testers/tester_editor.h"
#include "app/windows/views/window_placement.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/codec.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_replace.h"
#include "platform/rtl/scope_guard.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_memo.h"
#include "platform/widgets/db_navigator.h"
#include "platform/widgets/platform_shell.h"
#include "platform/widgets/qt_text.h"
#include "platform/widgets/qt_translations.h"
#include "platform/widgets/window_geometry.h"

namespace app {

namespace {

// The plain background under the menu. A repaint asks the window for its
// repaint step, which runs afterwards from the message loop: the step reads
// the database, which has no place inside a paint.
class MainBackground final : public QWidget {
  public:
    // The callback is stored and called after every fill; the start window passes `QueuePaint`,
    // which only queues work, so nothing heavy runs inside the paint.
    MainBackground(QWidget* parent, std::function<void()> painted)
        : QWidget(parent), painted_(std::move(painted)) {
        setObjectName("Image1Panel");
    }

    // This is only the colour until `FormShow` replaces it with the station's main colour from
    // `state.ColorMain`.
    QColor colour = QColor(0xC5, 0xCA, 0xFC);

  protected:
    // It fills first and then calls the callback, so the background is drawn even when the queued
    // repaint step later fails or rests.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), colour);
        painted_();
    }

  private:
    std::function<void()> painted_;
};

// A window event must not let a failure out into the message loop: it is
// shown, and the program goes on.
template <typename F>
void Guarded(const AppState& state, F&& step) {
    // The catch-all also takes exceptions that do not derive from `std::exception`; whatever the
    // step did before the throw stays done, and the message uses the state's language code.
    try {
        step();
    } catch (...) {
        ShowCurrentException(state.LanguageCode);
    }
}

QString Q(std::string_view text) {
    return ui::ToQString(text);
}

// A null window is skipped, because the view accessors may return null before their windows exist.
void SetCaption(QWidget* widget, const std::string& text) {
    if (widget != nullptr) widget->setWindowTitle(Q(text));
}

void ShowWindow(QWidget* window) {
    // A null window is ignored.
    if (window == nullptr) return;
    // A window the tester minimised comes back with the others.
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
}

bool IsShowing(const QWidget* window) {
    return window != nullptr && window->isVisible();
}

QWidget* SeriesListWindow() {
    return Views().FAuflistMessungen->Window();
}

QWidget* SampleListWindow() {
    return Views().FormAuflistfenster->Window();
}

// Only a window that is showing is closed and shown again, so it runs its close and show handlers
// once more; a hidden window stays hidden.
void CloseAndShow(QWidget* window) {
    if (!IsShowing(window)) return;
    window->close();
    window->show();
}

// A minimised window counts as not showing: the command brings it back
// instead of closing it out of reach.
void Toggle(QWidget* window) {
    // Null is ignored; `BringToFront` both shows a hidden window and restores a minimised one.
    if (window == nullptr) return;
    if (window->isVisible() && !window->isMinimized())
        window->close();
    else
        ui::BringToFront(*window);
}

// The folder is joined to the name as is, so it must end in a separator, as `ExeDir` is used here.
// A missing file gives an empty icon, and the menu entry simply has no picture.
QIcon MenuPicture(const std::string& folder, const char* name) {
    const QString path = QString::fromStdString(folder + name);
    return QFileInfo::exists(path) ? QIcon(path) : QIcon();
}

}  // namespace

// `BuildMenu` must run before `FormCreate`, which sets icons on the actions it creates; the log-in
// watch starts last, and its timer does nothing until `shown_` is set.
TFormStart::TFormStart(StationModel& station, AppState& state, QWidget* parent)
    : QMainWindow(parent), station_(station), state_(state) {
    setObjectName("FormStart");
    resize(1163, 725);
    // FormResize: the window never gets lower than this.
    setMinimumHeight(500);
    // `FormShow` static-casts the central widget to `MainBackground` to set its colour, so this
    // must stay the central widget.
    setCentralWidget(new MainBackground(this, [this] { QueuePaint(); }));
    // This runs at the end of every `closeEvent` and leaves the message loop with exit code 0.
    OnProgramEnd = [] { QCoreApplication::exit(0); };
    BuildMenu();
    FormCreate();
    WatchLogIn();
}

TFormStart::~TFormStart() {}

// ---- Menu ---------------------------------------------------------------------------------------

void TFormStart::BuildMenu() {
    QMenuBar* bar = menuBar();
    // Every handler connected here runs inside `Guarded`; the helper returns the action so it can
    // be assigned in the same statement.
    auto command = [this](QAction* action, void (TFormStart::*handler)()) {
        connect(action, &QAction::triggered, this,
                [this, handler] { Guarded(state_, [&] { (this->*handler)(); }); });
        return action;
    };

    // Entries created with an empty text get their text from `GetAllHints` or `ChangeCaption` once
    // a language is loaded.
    Datei1 = bar->addMenu(QString());
    Audit = Datei1->addAction(QStringLiteral("Audit"));
    Audit->setVisible(false);
    DBOpen1 = command(Datei1->addAction(QString()), &TFormStart::Open1Click);
    DBCopy1 = Datei1->addAction(QString());
    Beenden1 = command(Datei1->addAction(QString()), &TFormStart::Beenden1Click);

    Neu1 = command(bar->addAction(QString()), &TFormStart::Neu1Click);

    Einstellungen = bar->addMenu(QString());
    SkalaEingeben = command(Einstellungen->addAction(QString()), &TFormStart::SkalaEingebenClick);
    Prfereingeben = command(Einstellungen->addAction(QString()), &TFormStart::PrfereingebenClick);
    Kundenanschriffteingeben1 =
        command(Einstellungen->addAction(QString()), &TFormStart::Kundenanschriffteingeben1Click);
    Firmenanschrift1 =
        command(Einstellungen->addAction(QString()), &TFormStart::Firmenanschrift1Click);
    Urteileingeben = command(Einstellungen->addAction(QString()),
                             &TFormStart::TextefrBeurteilungbearbeiten1Click);
    Schnittstelle1 = command(Einstellungen->addAction(QString()), &TFormStart::Schnittstelle1Click);
    Datenbankreorganisation1 =
        command(Einstellungen->addAction(QString()), &TFormStart::ReorgClick);
    BeschriftungderFelder1 =
        command(Einstellungen->addAction(QString()), &TFormStart::BeschriftungderFelder1Click);
    Einstellungen->addSeparator();
    // The two language entries keep fixed captions in their own language, whichever language is
    // active.
    Deutsch2 =
        command(Einstellungen->addAction(QStringLiteral("Deutsch")), &TFormStart::Deutsch1Click);
    English2 =
        command(Einstellungen->addAction(QStringLiteral("English")), &TFormStart::English1Click);

    Motorfunktionen = command(bar->addAction(QString()), &TFormStart::MotorfunktionenClick);

    Prfplan1 = bar->addMenu(QString());
    Gerteingeben = command(Prfplan1->addAction(QString()), &TFormStart::GerteingebenClick);
    Toleranzkurven1 = Prfplan1->addAction(QString());
    Toleranzkurven1->setVisible(false);
    Steps1 = Prfplan1->addAction(QStringLiteral("&Weg bearbeiten"));
    Steps1->setVisible(false);

    DB1 = bar->addAction(QStringLiteral("Datenordner"));
    Passwort1 = bar->addAction(QStringLiteral("Passwort"));
    Passwort1->setVisible(false);
    Suche1 = command(bar->addAction(QString()), &TFormStart::Suche1Click);
    ShowWerte1 = command(bar->addAction(QString()), &TFormStart::ShowWerte1Click);
    Liste1 = command(bar->addAction(QString()), &TFormStart::Liste1Click);
    Graph1 = command(bar->addAction(QString()), &TFormStart::Graph1Click);
    Operator1 = command(bar->addAction(QString()), &TFormStart::Operator1Click);
    Einleitung = bar->addAction(QString());
    PRINT1 = bar->addAction(QStringLiteral("PRINT"));
    // `ChangeCaption` sets this same product text again each time captions change.
    Info1 = command(bar->addAction(QString::fromLatin1(kProductText)), &TFormStart::Info1Click);
}

// ---- Events -------------------------------------------------------------------------------------

void TFormStart::FormCreate() {
    // Id 1 is the one `FormClose` unregisters; both places must use the same id.
    ui::PlatformShell().RegisterHotKey(1, ui::kModAlt, ui::kVkTab);
    AppState& state = state_;
    // An empty tester name means nobody is logged in; `LogInDue` and `ActivationPass` start the
    // log-in from this.
    state.PrueferName.clear();
    // `ExeDir` must be set before the settings file is chosen and before the menu pictures are
    // looked up in it.
    state.ExeDir = ProgramFolder();
    SetSettingsFile(state_, state.ExeDir);

    // The menu's pictures lie in the program folder; the three window
    // switches show nothing else.
    DBOpen1->setIcon(MenuPicture(state_.ExeDir, "menu_open.png"));
    Beenden1->setIcon(MenuPicture(state_.ExeDir, "menu_exit.png"));
    Prfereingeben->setIcon(MenuPicture(state_.ExeDir, "menu_tester.png"));
    Firmenanschrift1->setIcon(MenuPicture(state_.ExeDir, "menu_settings.png"));
    Gerteingeben->setIcon(MenuPicture(state_.ExeDir, "menu_plan.png"));
    ShowWerte1->setIcon(MenuPicture(state_.ExeDir, "menu_series.png"));
    Liste1->setIcon(MenuPicture(state_.ExeDir, "menu_samples.png"));
    Graph1->setIcon(MenuPicture(state_.ExeDir, "menu_graph.png"));
}

// Every activation is queued; `QueueActivate` ignores them until the first show step has set
// `shown_`.
bool TFormStart::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) QueueActivate();
    return QMainWindow::event(event);
}

void TFormStart::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A window restored from the task bar is not shown anew.
    if (event->spontaneous() || show_pending_) return;
    // A second show before the queued step has run does not queue it again.
    show_pending_ = true;
    // `FormShow` runs after the show event has returned, from the message loop, so its modal
    // dialogs and database reads do not run inside the event.
    QMetaObject::invokeMethod(
        this,
        [this] {
            show_pending_ = false;
            Guarded(state_, [this] { FormShow(); });
            // However the showing went (a failing step has shown its error),
            // the program goes on to its activation step and the log-in, and
            // from now on every activation runs it: a window that stopped
            // here would run with nobody logged in.
            if (closed_ || state_.Terminating != 0) return;
            // This is the only place `shown_` is set, so activations and the log-in watch start
            // working only from here.
            shown_ = true;
            QueueActivate();
        },
        Qt::QueuedConnection);
}

void TFormStart::FormShow() {
    AppState& state = state_;
    if (state.Terminating != 0 || closed_) return;
    // `FormComDev` is asked for its `GetMMWinkel` step first, before anything else in the start
    // sequence.
    Views().FormComDev->GetMMWinkel();
    // A run that ended badly may have left the task bar disabled.
    ui::PlatformShell().EnableTaskBar(true);
    Views().FormMain->ShowAxisGrids();
    Einleitung->setVisible(false);
    PRINT1->setVisible(false);
    DBCopy1->setEnabled(false);
    // Tool buttons 4, 15 and 18 carry the graph, open-file and copy-file hints in `GetAllHints`;
    // they start disabled.
    Hidden.ToolButton[4].Enabled = false;
    Hidden.ToolButton[15].Enabled = false;
    Hidden.ToolButton[18].Enabled = false;
    static_cast<MainBackground*>(centralWidget())->colour = ui::ColorToQColor(state.ColorMain);
    centralWidget()->update();
    const TFInfo* info = Views().FInfo;
    // The picture comes from the info window's `Image2` when that window exists, otherwise from
    // `InfoLogoPicture`.
    Hidden.Image1 = info != nullptr ? info->Image2->pixmap() : InfoLogoPicture();

    // Without a data file the tester is asked for one first; that step sets `Terminating` when no
    // opener window exists.
    if (state.NoDatabase != 0) OpenDataFileAtStart();
    if (state.Terminating != 0) {
        // Closing goes through `closeEvent`, so `FormClose` runs and the program ends through
        // `OnProgramEnd`.
        close();
        return;
    }

    // Each step on its own: one that fails shows its error, and the others
    // still set the window up and show the working windows.
    Guarded(state_, [&] {
        // The texts of the language the settings named; that language is
        // written back, which a folder the tester may only read refuses
        // without loss.
        QuietSettingsWrites restating;
        // A `LanguageLetter` other than "d" or "e" loads no language, and the texts stay as they
        // are.
        if (state.LanguageLetter == "d")
            Deutsch1Click();
        else if (state.LanguageLetter == "e")
            English1Click();
    });
    Guarded(state_, [this] { InitGraphData(); });
    PRINT1->setVisible(false);
    Guarded(state_, [this] {
        ReadIniZip(state_);
        ReadIniSettings(state_);
    });
    Guarded(state_, [] { Views().FormMesswerte->setUpFrame(); });
    Guarded(state_, [this] { ChangeCaption(); });
    DB1->setVisible(false);
    Guarded(state_, [this] { SwitchHints(); });
    Guarded(state_, [this] { EditSkalaIDChange(); });
    // The working windows are shown last, after the captions, hints and graph settings have been
    // set.
    Guarded(state_, [this] { ShowWorkingWindows(); });
}

void TFormStart::OpenDataFileAtStart() {
    AppState& state = state_;
    TFDBProjekt* opener = Views().FDBProjekt;
    // Without an opener window there is no way to get a data file, so the program is marked to
    // end; `FormShow` then closes the window.
    if (opener == nullptr) {
        state.Terminating = kFlagOn;
        return;
    }
    // The loop ends only on Opened or Cancelled; Failed goes round again and asks once more.
    for (;;) {
        TOpenDataFile result = TOpenDataFile::Failed;
        // During `FormShow`, `shown_` is still false, so the activation queued by `RunModal` does
        // nothing; the log-in comes from the queued show step instead.
        RunModal([&] { result = opener->btnOpenDBClick(); });
        // On cancel `NoDatabase` stays set, so the activation and log-in steps skip their work and
        // `FormPaint` rests.
        if (result == TOpenDataFile::Cancelled) return;
        if (result == TOpenDataFile::Opened) {
            // The chosen file is the data file now: the settings are loaded
            // and the log-in shown as after a start with that file.
            state.NoDatabase = kFlagOff;
            Guarded(state_, [] {
                // A failing filter is shown, but the file still counts as opened.
                DM->Table("GERLIST").SetFilterText(std::string(schema::kDeviceListFilter));
            });
            return;
        }
        // The file could not be opened and the reason was shown: ask again.
    }
}

void TFormStart::ShowWorkingWindows() {
    ShowWindow(SampleListWindow());
    ShowWindow(SeriesListWindow());
    ShowWindow(Views().FormMain->Window());
    Views().FormMain->ShowGraph();
    ShowWindow(Views().FHeadText);
    // Where the tester's layout lets the header overlap the series list,
    // START and its title bar stay in front.
    if (QWidget* series = SeriesListWindow(); series != nullptr && Views().FHeadText != nullptr)
        ui::RaiseWhenCovered(*series, *Views().FHeadText);
}

// The log-in is due only when every condition holds. For example, a tester name of `kQuitLogIn` is
// not empty, so the watch stays quiet, and an open modal dialog holds it back.
bool TFormStart::LogInDue() const {
    const AppState& state = state_;
    return shown_ && !closed_ && !activating_ && !activate_pending_ && state.PrueferName.empty() &&
           state.Terminating == 0 && state.NoDatabase == 0 &&
           QApplication::activeModalWidget() == nullptr;
}

void TFormStart::WatchLogIn() {
    // The log-in follows the show step and every activation; should a
    // window manager swallow or reorder those, nobody would be asked. While
    // nobody is logged in and nothing modal is open, the watch runs the
    // activation step itself.
    log_in_watch_ = new QTimer(this);
    // Every 500 ms the watch checks `LogInDue`; `QueueActivate` itself prevents a second queued
    // activation.
    log_in_watch_->setInterval(500);
    connect(log_in_watch_, &QTimer::timeout, this, [this] {
        if (LogInDue()) QueueActivate();
    });
    log_in_watch_->start();
}

void TFormStart::QueueActivate() {
    // Several activations that arrive before the queued one runs collapse into one.
    if (!shown_ || closed_ || activate_pending_) return;
    activate_pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            activate_pending_ = false;
            Guarded(state_, [this] { FormActivate(); });
        },
        Qt::QueuedConnection);
}

// `activations_` counts the passes that got past the early returns.
void TFormStart::FormActivate() {
    // A modal window of this step runs the message loop, where the window
    // may be activated again: that activation runs after this one.
    if (activating_) {
        activate_again_ = true;
        return;
    }
    const AppState& state = state_;
    if (state.Terminating != 0 || state.NoDatabase != 0 || closed_) return;
    ++activations_;
    activating_ = true;
    activate_again_ = false;
    // If a pass throws, `activating_` is reset first so later activations are not turned away for
    // good, and the exception goes on to the `Guarded` around the queued call.
    try {
        // The log-in left with another key brings the activation back, until
        // a tester is chosen or the program ends: a loop, where a second
        // activation from within the first would nest ever deeper.
        while (ActivationPass()) {
        }
        ChangeCaption();
    } catch (...) {
        activating_ = false;
        throw;
    }
    activating_ = false;
    // An activation that came in during the log-in's modal loop is queued now, after this one has
    // finished, instead of nesting.
    if (activate_again_) QueueActivate();
}

// It returns true when the caller should run another pass. If `Prepare` fails, `NoDatabase` is
// set; the log-in of this pass may still open, but the result is false.
bool TFormStart::ActivationPass() {
    AppState& state = state_;
    try {
        Views().GetAddress->Prepare();
        Views().FormComDev->Prepare();
    } catch (...) {
        ShowInfoMessage(UiText(state_, text::kSettingsNotLoaded));
        state.NoDatabase = kFlagOn;
    }
    SwitchHints();
    // With a tester logged in, the pass only refreshes the switches.
    if (!state.PrueferName.empty()) return false;
    if (LogInOpen()) return false;
    ChangeUser();
    // Another pass runs only if the log-in closed without a name while the program is still
    // running with a data file. A name of `kQuitLogIn` ends the loop, and `ChangeUser` has closed
    // the window.
    return state.PrueferName.empty() && state.Terminating == 0 && state.NoDatabase == 0 &&
           !closed_ && !LogInOpen();
}

// Repaints that come in before the queued step has run are merged into one call of `FormPaint`.
void TFormStart::QueuePaint() {
    if (paint_pending_ || closed_) return;
    paint_pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            paint_pending_ = false;
            if (!closed_) FormPaint();
        },
        Qt::QueuedConnection);
}

// `paints_` counts every repaint step that ran, including those that return at once without a data
// file.
void TFormStart::FormPaint() {
    AppState& state = state_;
    ++paints_;
    // Once `NoDatabase` is set, here or at an activation, each repaint returns at once until a
    // data file is open again.
    if (state.NoDatabase != 0) return;
    try {
        InitFirmData(state_);
        Views().FMessArt->Prepare();
        Views().FormComDev->Prepare();
    } catch (...) {
        // As at an activation: said once, and the repaint step rests from
        // then on instead of failing at every paint.
        ShowInfoMessage(UiText(state_, text::kSettingsNotLoaded));
        state.NoDatabase = kFlagOn;
    }
}

void TFormStart::closeEvent(QCloseEvent* event) {
    // `FormClose` runs once even when the close event comes more than once; `OnProgramEnd` is
    // still called each time.
    if (!closed_) {
        closed_ = true;
        Guarded(state_, [this] { FormClose(); });
    }
    event->accept();
    QMainWindow::closeEvent(event);
    if (OnProgramEnd) OnProgramEnd();
}

void TFormStart::FormClose() {
    AppState& state = state_;
    ui::PlatformShell().UnregisterHotKey(1);
    // The motor is stopped only when the motor switch is on and the controller reports a
    // connection.
    if (state.MotorOn != 0 && Views().Motor1->MotorConnected()) Views().Motor1->StoPCom();
    // `OpenDMTable` may return null; a null or empty sample table skips the save.
    if (db::TDataSet* samples = OpenDMTable("skalen"); samples != nullptr && !samples->IsEmpty()) {
        Guarded(state_, [&] {
            // A change still pending in the current sample is stored and the
            // file flushed; a sample nobody changed is not written again, so
            // starting and quitting leaves every stored sample as it was.
            samples->CheckBrowseMode();
            SaveDataBaseFast();
        });
    }
    // `Terminating` is set before the settings are written, so later steps such as
    // `EditSkalaIDChange` and the activation step stop early.
    state.Terminating = kFlagOn;
    Guarded(state_, [this] { WriteSettingsAtExit(); });
}

void TFormStart::WriteSettingsAtExit() {
    const AppState& state = state_;
    // Each window's bounds are written only when its window exists; the series list writes its own
    // settings.
    Views().FAuflistMessungen->WriteSettingsAtExit();
    if (QWidget* editor = Views().FormMesswerte->Window())
        WriteIniMes(state_, WindowBoundsOf(*editor));
    if (QWidget* run = Views().FormComTest->Window()) WriteIniCT(state_, WindowBoundsOf(*run));
    if (TFHeadText* header = Views().FHeadText; header != nullptr) {
        // The header runs its resize step before its bounds are read.
        header->FormResize();
        WriteIniST(state_, WindowBoundsOf(*header));
    }
    if (QWidget* graph = Views().FormMain->Window()) {
        GraphWindowSettings settings;
        settings.window = WindowBoundsOf(*graph);
        settings.X = state.XAchseModus;
        settings.Y1 = state.YAchseModus;
        // The second Y axis mode is always written as 0.
        settings.Y2 = 0;
        // The maximised state goes with the bounds, so the graph window can come back maximised.
        WriteIniMa(state_, settings, graph->isMaximized());
    }
    if (QWidget* statistics = Views().FChargen->Window())
        WriteIniCH(state_, WindowBoundsOf(*statistics));
    WriteIniSettings(state_);
}

// Without a data module nothing is written; otherwise the "a5" database starts a transaction and
// commits it at once with `true`.
void TFormStart::SaveDataBaseFast() {
    if (DM == nullptr) return;
    zeb::TZEBDatabase& a5 = DM->Database("a5");
    a5.StartTransaction();
    a5.Commit(true);
}

// ---- Log-in ---------------------------------------------------------------------------------

void TFormStart::RunModal(const std::function<void()>& show) {
    show();
    QueueActivate();
}

bool TFormStart::LogInOpen() const {
    // The log-in counts as open only while its dialog exists and is visible.
    const TPasswordDlg* log_in = Views().PasswordDlg;
    return log_in != nullptr && log_in->isVisible();
}

void TFormStart::ChangeUser() {
    // Asked for again while it is open (from within its own modal loop):
    // the open one answers.
    if (LogInOpen()) return;
    if (TPasswordDlg* log_in = Views().PasswordDlg; log_in != nullptr)
        RunModal([log_in] { log_in->exec(); });
    // The window the log-in hands the focus to comes to the front: START and
    // the series list's title bar stay in reach of the header.
    if (QWidget* series = SeriesListWindow(); series != nullptr && Views().FHeadText != nullptr)
        ui::RaiseWhenCovered(*series, *Views().FHeadText);
    // The hints are reloaded so the operator caption shows the tester just chosen.
    GetAllHints();
    // `kQuitLogIn` is the name the log-in leaves when the tester chose to quit; it closes the
    // program.
    if (state_.PrueferName == kQuitLogIn) close();
}

// ---- Texts and switches ---------------------------------------------------------------------

void TFormStart::GetAllHints() {
    // The operator entry shows the active user name from `SetUpSt`; when that table is not open,
    // the text stays as it was.
    if (db::TDataSet* setup = OpenDMTable("SetUpSt"))
        Operator1->setText(
            Q(OperatorCaptionText(setup->FieldByName("ActiveUserName")->AsString())));

    // Indices 0, 16 and 17 get no hint here.
    auto& button = Hidden.ToolButton;
    button[6].Hint = UiText(state_, text::kCreateNewSample);
    button[1].Hint = UiText(state_, text::kShowSampleList);
    button[2].Hint = UiText(state_, text::kShowSeriesList);
    button[4].Hint = UiText(state_, text::kShowMeasurementGraph);
    button[3].Hint = UiText(state_, text::kSampleStatistics);
    button[5].Hint = UiText(state_, text::kChangeTester);
    button[7].Hint = UiText(state_, text::kToleranceCurves);
    button[8].Hint = UiText(state_, text::kExportList);
    button[9].Hint = UiText(state_, text::kSearchSamples);
    button[10].Hint = UiText(state_, text::kExitProgram);
    button[11].Hint = UiText(state_, text::kStatistics);
    button[12].Hint = UiText(state_, text::kMoveMotor);
    button[13].Hint = UiText(state_, text::kMotorStop);
    button[14].Hint = UiText(state_, text::kSettings);
    button[15].Hint = UiText(state_, text::kOpenDataFile);
    button[18].Hint = UiText(state_, text::kCopyDataFile);

    Einstellungen->setTitle(Q(UiText(state_, text::kSettings)));
    Prfereingeben->setText(Q(UiText(state_, text::kTesters)));
    Kundenanschriffteingeben1->setText(Q(DMFieldCaption("skalen", "LookKunde")));
    Firmenanschrift1->setText(Q(UiText(state_, text::kCompanyAddress)));
    Schnittstelle1->setText(Q(UiText(state_, text::kInterface)));
    Datenbankreorganisation1->setText(Q(UiText(state_, text::kDatabaseReorganisation)));
    BeschriftungderFelder1->setText(Q(UiText(state_, text::kFieldCaptions)));
    Prfplan1->setTitle(Q(UiText(state_, text::kTestPlan)));
    Toleranzkurven1->setText(Q(UiText(state_, text::kToleranceCurves)));
    DBOpen1->setText(Q(UiText(state_, text::kOpenDataFile)));
    DBCopy1->setText(Q(UiText(state_, text::kCopyDataFile)));
    Beenden1->setText(Q(UiText(state_, text::kExit)));
    Motorfunktionen->setText(Q(UiText(state_, text::kMotorFunctions)));
    Urteileingeben->setText(Q(UiText(state_, text::kVerdictTexts)));
    // The new-sample entry is labelled with the sample number field's caption.
    Neu1->setText(Q(DMFieldCaption("skalen", "SkalaID")));
    Datei1->setTitle(Q(UiText(state_, text::kFile)));
    Suche1->setText(Q(UiText(state_, text::kSearch)));

    // The optional sample fields, switched by the caption row of the
    // current language.
    TFHeadText* header = Views().FHeadText;
    // Without the header window there is no frame; the panels are then skipped, but the data
    // fields are still switched.
    TFrameStart* frame = header != nullptr ? header->FrameStart1 : nullptr;
    // The flags are read from the current row of `TEXTE`; with that table closed or empty, the
    // visibility stays as it was.
    if (db::TDataSet* captions = OpenDMTable("TEXTE");
        captions != nullptr && !captions->IsEmpty()) {
        struct Optional {
            const char* flag;
            const char* field;
            QWidget* panel;
        };
        const Optional optional[] = {
            {"F5CB", "Abteilung", frame != nullptr ? frame->PanelAbteilung : nullptr},
            {"F6CB", "Lieferant", frame != nullptr ? frame->PanelLieferant : nullptr},
            {"F7CB", "Lieferschein", frame != nullptr ? frame->PanelLieferschein : nullptr},
            {"F8CB", "Behandlung", frame != nullptr ? frame->PanelBehandlung : nullptr},
            {"F9CB", "Bezeichnung", frame != nullptr ? frame->PanelLookBezeichnung : nullptr},
        };
        for (const Optional& item : optional) {
            // One flag switches both the data field and its panel. For example, F6CB false hides
            // the `Lieferant` field and `PanelLieferant`.
            const bool shown = captions->FieldByName(item.flag)->AsBoolean();
            if (db::TField* field = DM->FindField("skalen", item.field)) field->SetVisible(shown);
            if (item.panel != nullptr) item.panel->setVisible(shown);
        }
        // When `Abteilung` is off, its label and edit box are hidden too; nothing here shows them
        // again.
        if (frame != nullptr && !captions->FieldByName("F5CB")->AsBoolean()) {
            frame->Label21->hide();
            frame->EditAbteilung->hide();
        }
    }

    if (frame != nullptr) {
        frame->MemoBemerkung->setToolTip(Q(UiText(state_, text::kComment) + "\n" +
                                           UiText(state_, text::kFreeTextStoredWithSample)));
        frame->Label1->setText(Q(DMFieldCaption("skalen", "SkalaID")));
        frame->Label1->setToolTip(Q(UiText(state_, text::kCreateNew)));
        frame->Label8->setToolTip(Q(UiText(state_, text::kClickToEditTestPlan)));
        frame->Label22->setText(Q(DMFieldCaption("skalen", "ChargenNr")));
        frame->Label2->setText(Q(DMFieldCaption("skalen", "LookKunde")));
        frame->Label3->setText(Q(DMFieldCaption("skalen", "LookupSkala")));
        frame->Label21->setText(Q(DMFieldCaption("skalen", "Abteilung")));
        // `Label21` and `Label14` both carry the `Abteilung` caption.
        frame->Label14->setText(Q(DMFieldCaption("skalen", "Abteilung")));
        frame->Label7->setText(Q(DMFieldCaption("skalen", "Lieferant")));
        frame->Label10->setText(Q(DMFieldCaption("skalen", "Behandlung")));
        frame->Label23->setText(Q(DMFieldCaption("skalen", "Lieferschein")));
        frame->Label8->setText(Q(DMFieldCaption("skalen", "LookupGeraet")));
        frame->Label6->setText(Q(DMFieldCaption("skalen", "LookupPruefer")));
        frame->Label27->setText(Q(DMFieldCaption("skalen", "Beurteilung")));
        frame->Label4->setText(Q(DMFieldCaption("skalen", "Datum")));
        frame->Label5->setText(Q(DMFieldCaption("skalen", "Bemerk")));
        // The second comment box takes the comment field's caption with " 2" added.
        frame->LabelMemoBem->setText(Q(DMFieldCaption("skalen", "Bemerk") + " 2"));
        frame->Label12->setText(Q(DMFieldCaption("skalen", "Bezeichnung")));
    }

    Gerteingeben->setText(Q(UiText(state_, text::kEditTestPlans)));
    SkalaEingeben->setText(Q(DMFieldCaption("skalen", "LookupSkala")));
    // This replaces the text set above from `text::kTesters`, so the tester entry ends up with the
    // field caption.
    Prfereingeben->setText(Q(DMFieldCaption("skalen", "LookupPruefer")));

    SetCaption(SampleListWindow(), UiText(state_, text::kSampleList));
    SetCaption(Views().FHeadText, DMFieldCaption("skalen", "SkalaID"));
    SetCaption(SeriesListWindow(), UiText(state_, text::kMeasurementSeries));
    SetCaption(Views().FormMain->Window(), UiText(state_, text::kMeasurementGraph));
}

void TFormStart::SwitchHints() {
    AppState& state = state_;
    WindowViews& views = Views();
    // The address window is refreshed before its check boxes are read.
    views.GetAddress->Refresh();
    if (views.GetAddress->HintsYNChecked()) {
        GetAllHints();
        SetHintsShown(true);
    } else {
        SetHintsShown(false);
    }
    // `Flag` turns the check box into the state's flag values.
    state.AutoExport = Flag(views.GetAddress->AutoExportYNChecked());
    state.MotorOn = Flag(views.FormComDev->MotorYNChecked());
    if (state.MotorOn == 0) views.Motor1->SetControllerType(kNoMotorController);
    if (state.MotorOn != 0) {
        Hidden.ToolButton[12].Visible = true;
        Hidden.ToolButton[13].Visible = true;
        // The motor menu is shown only when `WinkelModus` is 0.
        if (station_.WinkelModus == 0) Motorfunktionen->setVisible(true);
    } else {
        Motorfunktionen->setVisible(false);
        Hidden.ToolButton[12].Visible = false;
        Hidden.ToolButton[13].Visible = false;
    }
    // These graph tool buttons are hidden at every call, whatever the switches say.
    for (const char* button : {"ToolButton2", "ToolButton4", "ToolButton21", "ToolButton1",
                               "ToolButton5", "ToolButton12"})
        views.FormMain->SetToolButtonVisible(button, false);
    Toleranzkurven1->setVisible(false);
    views.FormMain->SetToolButtonVisible("ToolButton8", true);
    // No motor controller is driven: whatever the switch says, the run and
    // the other windows see the motor off.
    state.MotorOn = kFlagOff;
    // Whichever branch ran above, the motor flag ends up off with no controller. With the switch
    // checked, buttons 12 and 13 and the motor menu are shown, yet `MotorOn` is 0 afterwards.
    views.Motor1->SetControllerType(kNoMotorController);
    views.FormMain->showRightText();
}

void TFormStart::ChangeCaption() {
    const AppState& state = state_;
    Hidden.LMDSpeedButton1Caption = UiText(state_, text::kHelp);
    Info1->setText(QString::fromLatin1(kProductText));
    Einleitung->setText(Q(UiText(state_, text::kManual)));
    // The application's title is the caption of its message windows.
    QCoreApplication::setApplicationName(Q(ApplicationTitleText()));
    // The data file name is stored as UTF-8 and converted with `Utf8ToAnsi` before it goes into
    // the title.
    setWindowTitle(Q(MainWindowCaptionText(state.FirmName, UiText(state_, text::kDataFile),
                                           rtl::Utf8ToAnsi(state.DataFile))));
}

void TFormStart::EditSkalaIDChange() {
    AppState& state = state_;
    // Does nothing once the program is ending.
    if (state.Terminating != 0) return;
    if (db::TDataSet* plans = OpenDMTable("MessArt")) {
        Views().FormMain->ShowGraph();
        Views().FormMain->SetToolButtonDown("ToolButton4", false);
        state.CurKraftModus =
            static_cast<std::int16_t>(plans->FieldByName("KraftModus")->AsInteger());
        const double percent = plans->FieldByName("Prozent")->AsFloat();
        // A percentage of 25 gives the factor 0.25; zero or a negative value gives 0.
        station_.ProzentFaktor = percent > 0 ? percent / 100 : 0;
    }
    // The series list reloads its parameters even when the plan table is not open.
    Views().FAuflistMessungen->ChangeAllParams();
}

void TFormStart::NewRecord() {
    // This needs both the data module and the new-sample dialog; the number is the one entered in
    // that dialog.
    if (const TFormDialogNew* dialog = Views().FormDialogNew; DM != nullptr && dialog != nullptr)
        NewSampleRecord(DM->Table("skalen"), dialog->Number());
}

void TFormStart::ButtonSuchNeuClick() {
    // The sample record is copied together with its `MArtSkal` rows under the number from the
    // dialog.
    if (const TFormDialogNew* dialog = Views().FormDialogNew; DM != nullptr && dialog != nullptr)
        CopySampleRecord(DM->Table("skalen"), DM->Table("MArtSkal"), dialog->Number());
}

void TFormStart::NeueMessung() {
    app::NeueMessung();
}

bool TFormStart::TesterForRun() {
    const auto logged_in = [this] {
        const std::string& name = state_.PrueferName;
        // `kQuitLogIn` is not a tester, even though it is a name that is not empty.
        return !name.empty() && name != kQuitLogIn;
    };
    if (logged_in()) return true;
    // A log-in that is already open is not opened a second time; the run is refused instead.
    if (closed_ || state_.Terminating != 0 || LogInOpen()) return false;
    ChangeUser();
    return logged_in();
}

void TFormStart::LMDSpeedButton3Click() {
    FollowUpMeasurement(state_);
}

void TFormStart::EnableToolButton(int number, bool enabled) {
    // Only 1 up to size minus 1 is accepted; 0 and numbers outside the range are ignored without a
    // message.
    if (number >= 1 && number < static_cast<int>(Hidden.ToolButton.size()))
        Hidden.ToolButton[static_cast<std::size_t>(number)].Enabled = enabled;
}

void TFormStart::SetNavigatorHints(ui::TDBNavigator& navigator) {
    navigator.SetHints(NavigatorHintsText(state_, navigator.Hints()));
}

void TFormStart::InitGraphData() {
    const db::TDataSet* plans = OpenDMTable("MessArt");
    // `counting` is true only for an X axis coded as point numbers; when the plan table is closed,
    // it is false.
    const bool counting =
        plans != nullptr && plans->FieldByName("XaxTypeCode")->AsInteger() == x_axis::kPointNumber;
    Views().FormMain->InitGraphData(counting);
}

// ---- Language -------------------------------------------------------------------------------

void TFormStart::Deutsch1Click() {
    LoadLanguage("d");
}

void TFormStart::English1Click() {
    LoadLanguage("e");
}

void TFormStart::LoadLanguage(const char* letter) {
    // Without a data module, neither the dictionary texts nor the Qt translations change.
    if (DM == nullptr) return;
    // The dictionary object lives only for this call; its caption callback relabels this window.
    TFDict dictionary(state_, DM->DictTables());
    dictionary.OnChangeCaption = [this] { ChangeCaption(); };
    // A dictionary that cannot be read leaves the texts as they were; the
    // windows are relabelled all the same.
    Guarded(state_, [&] {
        if (std::string_view(letter) == "d")
            dictionary.Deutsch1Click();
        else
            dictionary.English1Click();
    });
    // Every letter other than "d" selects the English Qt texts.
    ui::UseQtTranslations(std::string_view(letter) == "d" ? QStringLiteral("de")
                                                          : QStringLiteral("en"));
    // The windows are relabelled even when the dictionary step failed.
    ChangeLanguage();
}

void TFormStart::ChangeLanguage() {
    // The label captions are read only while `TEXTE` is open; a failure there is shown and the
    // relabelling goes on.
    if (OpenDMTable("TEXTE") != nullptr) {
        Guarded(state_, [] {
            const FieldLabelCaptions captions = DM->GetLabels();
            Views().FMessArt->SetToleranceCaptions(captions.LabelOtol, captions.LabelUtol);
            if (TFormAuswahl* selection = Views().FormAuswahl; selection != nullptr)
                selection->SetCaptions(captions.AuswahlLabel8, captions.AuswahlLabel1,
                                       captions.AuswahlLabel5);
        });
    }
    GetAllHints();
    // The repaint reaches `MainBackground`, which queues the repaint step.
    update();
    CloseAndShow(SampleListWindow());
    CloseAndShow(SeriesListWindow());
    GraphWindowView& graph = *Views().FormMain;
    if (IsShowing(graph.Window())) {
        // The chart stays hidden while the graph window is closed and shown again, and is shown
        // once more after its toolbar has been repainted.
        graph.SetChartVisible(false);
        graph.Window()->close();
        graph.Window()->show();
        graph.RepaintToolBar();
        graph.SetChartVisible(true);
    }
}

// ---- Menu commands --------------------------------------------------------------------------

void TFormStart::Open1Click() {
    // The graph's bar is switched off before the open dialog; the graph and series list are then
    // closed and shown again, and the title shows the new file.
    Views().FormMain->BarOff();
    if (TFDBProjekt* opener = Views().FDBProjekt; opener != nullptr)
        RunModal([opener] { opener->btnOpenDBClick(); });
    CloseAndShow(Views().FormMain->Window());
    CloseAndShow(SeriesListWindow());
    ChangeCaption();
    // A log-in follows, as after a start with the new file.
    ChangeUser();
}

void TFormStart::DatenExportAllClick() {
    // A tester without the export right, or a missing data module, ends the command without a
    // message.
    if (!CheckRight(rights::kExportData) || DM == nullptr) return;
    db::TDataSet& samples = DM->Table("skalen");
    db::TDataSet& series = DM->Table("StatMat");
    SaveFileRequest request;
    request.Title =
        DM->Field("skalen", "SkalaID").DisplayLabel() + UiText(state_, text::kSaveAsTextFile);
    // The default name joins the sample number and the series number; "S12" and "3" give "S12_3"
    // before `CleanFileName`.
    request.FileName = CleanFileName(samples.FieldByName("SkalaID")->AsString() + "_" +
                                     series.FieldByName("MessungNr")->AsString());
    request.DefaultSuffix = "TXT";
    request.Filter = "*.TXT";
    const std::optional<std::string> chosen = ChooseExportFile(state_, request);
    // A cancelled file choice returns an empty optional, and nothing is written.
    if (!chosen) return;

    // The export is complete before it replaces the chosen file: a full disk
    // or a failure halfway leaves the old file as it was, and the error box
    // says why.
    Guarded(state_, [&] {
        // The whole text is built in memory first.
        std::ostringstream text;
        WriteSampleExport(text, {samples, DM->Table("MessArt"), series, DM->Table("WerteStat")},
                          Views().FMessArt->ExportedCharacteristics());
        rtl::ReplaceFileContents(*chosen, text.view());
    });
}

void TFormStart::Beenden1Click() {
    close();
}

void TFormStart::Neu1Click() {
    if (TFormDialogNew* dialog = Views().FormDialogNew; dialog != nullptr)
        RunModal([dialog] { dialog->exec(); });
}

void TFormStart::SkalaEingebenClick() {
    if (Views().ShowFormSkala) RunModal(Views().ShowFormSkala);
}

void TFormStart::PrfereingebenClick() {
    TFormPruef* testers_window = Views().FormPruef;
    if (testers_window == nullptr) return;
    db::TDataSet* testers = OpenDMTable("PRUEFER");
    // The current tester row is remembered only when the table has records, because 0 means there
    // is nothing to restore.
    const int row = testers != nullptr && !testers->IsEmpty() ? testers->RecNo() : 0;
    RunModal([testers_window] { testers_window->exec(); });
    // The row comes back only if it still exists; row 5 with only 3 records left keeps the
    // position the editor left.
    if (testers != nullptr && testers->Active() && row > 0 && row <= testers->RecordCount())
        testers->SetRecNo(row);
}

void TFormStart::Kundenanschriffteingeben1Click() {
    if (Views().ShowFormKunde) RunModal(Views().ShowFormKunde);
}

void TFormStart::Firmenanschrift1Click() {
    // The address window is shown as a modal dialog, and an activation follows.
    RunModal([] { Views().GetAddress->ShowModal(); });
}

void TFormStart::TextefrBeurteilungbearbeiten1Click() {
    if (Views().ShowFormUrteil) RunModal(Views().ShowFormUrteil);
}

void TFormStart::Schnittstelle1Click() {
    RunModal([] { Views().FormComDev->ShowModal(); });
    // The switches are read again before a direct activation; the activation queued by `RunModal`
    // runs later, or is postponed by `activating_`.
    SwitchHints();
    FormActivate();
}

void TFormStart::ReorgClick() {
    // The sample list and graph are closed before the reorganisation and are not shown again here.
    if (QWidget* list = SampleListWindow(); IsShowing(list)) list->close();
    if (QWidget* graph = Views().FormMain->Window(); IsShowing(graph)) graph->close();
    if (Views().ShowReorgDB) RunModal(Views().ShowReorgDB);
}

void TFormStart::BeschriftungderFelder1Click() {
    if (Views().ShowFTexte) RunModal(Views().ShowFTexte);
}

void TFormStart::MotorfunktionenClick() {
    RunModal([] { Views().FormMotor->ShowModal(); });
}

void TFormStart::GerteingebenClick() {
    PlanEditorView& editor = *Views().FMessArt;
    // The plan editor is put into browsing before it opens; afterwards `EditSkalaIDChange` reads
    // the force mode and percentage again.
    editor.ForBrowse();
    RunModal([&] { editor.ShowModal(); });
    EditSkalaIDChange();
    // The editor window is enabled again whatever state the dialog left it in.
    if (QWidget* window = editor.Window()) window->setEnabled(true);
}

void TFormStart::Suche1Click() {
    QWidget* graph = Views().FormMain->Window();
    // The three working windows are closed while the selection dialog is open.
    for (QWidget* window : {SampleListWindow(), SeriesListWindow(), graph})
        if (IsShowing(window)) window->close();
    if (TFormAuswahl* selection = Views().FormAuswahl; selection != nullptr)
        RunModal([selection] { selection->exec(); });
    // All three windows are then shown, including any that were hidden before the search, and the
    // series list runs its `DBEdit333Change` step.
    ShowWindow(SeriesListWindow());
    ShowWindow(SampleListWindow());
    ShowWindow(graph);
    Views().FAuflistMessungen->DBEdit333Change();
}

void TFormStart::ShowWerte1Click() {
    Toggle(SeriesListWindow());
}

void TFormStart::Liste1Click() {
    Toggle(SampleListWindow());
}

void TFormStart::Graph1Click() {
    QWidget* graph = Views().FormMain->Window();
    if (graph == nullptr) return;
    // Works like `Toggle`, but when the graph is brought to the front, a series table whose
    // controls are disabled gets them enabled again.
    if (graph->isVisible() && !graph->isMinimized()) {
        graph->close();
        return;
    }
    ui::BringToFront(*graph);
    if (db::TDataSet* series = OpenDMTable("StatMat");
        series != nullptr && series->ControlsDisabled())
        series->EnableControls();
}

void TFormStart::Operator1Click() {
    // Opens the log-in even when a tester is already logged in, unless it is open already.
    ChangeUser();
}

void TFormStart::Info1Click() {
    // The info dialog opens only when the info window exists.
    if (TFInfo* info = Views().FInfo; info != nullptr) RunModal([info] { info->exec(); });
}

}  // namespace app
