/*
 * Builds the reorganisation dialog and drives its two actions. Button1Click runs the compact and
 * repair through MakeIndex, reports the outcome and then always calls OnTerminate, which by
 * default exits the Qt event loop with code 0. Button2 becomes visible only after a double click
 * on the status bar, caught by eventFilter; it empties the measurement tables and then takes the
 * same path as Button1. FormShow sets the texts and colour on each showing.
 */
#include "app/windows/maintenance/reorg_db.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/state/app_state.h"
#include "app/base/state/message_box.h"
#include "app/base/state/rights.h"
#include "app/windows/maintenance/data_file_reorganisation.h"
#include "engine/frontend/components/database.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/qt_text.h"
#include "platform/widgets/window_geometry.h"

namespace app {

TReorgDB::TReorgDB(AppState& state, QWidget* parent) : QDialog(parent), state_(state) {
    setObjectName("ReorgDB");
    setModal(true);
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    ui::KeepDialogInFront(*this);
    // Replaceable before the window is shown; Button1Click checks that it is set before calling
    // it.
    OnTerminate = [] { QCoreApplication::exit(0); };

    auto* layout = new QVBoxLayout(this);
    Button1 = new QPushButton(this);
    Button1->setObjectName("Button1");
    Button2 = new QPushButton(this);
    Button2->setObjectName("Button2");
    Button2->hide();
    Button3 = new QPushButton(this);
    Button3->hide();
    Memo1 = new QTextEdit(this);
    Memo1->hide();
    ProgressBar1 = new QProgressBar(this);
    // MakeIndex sets the bar to 1 of this 0 to 10 range when the work starts.
    ProgressBar1->setRange(0, 10);
    ProgressBar1->hide();
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    // Without this filter the status bar's double clicks would never reach eventFilter.
    StatusBar1->installEventFilter(this);
    layout->addWidget(Button1);
    layout->addWidget(Button2);
    layout->addWidget(ProgressBar1);
    layout->addStretch(1);
    layout->addWidget(StatusBar1);
    connect(Button1, &QPushButton::clicked, this,
            [this] { ui::GuardedCall([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this,
            [this] { ui::GuardedCall([this] { Button2Click(); }); });
    resize(380, 180);
}

TReorgDB::~TReorgDB() = default;

void TReorgDB::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ui::GuardedCall([this] { FormShow(); });
}

bool TReorgDB::eventFilter(QObject* watched, QEvent* event) {
    // The double click is consumed (true) after Button2 is shown; every other event goes on to the
    // base class.
    if (watched == StatusBar1 && event->type() == QEvent::MouseButtonDblClick) {
        StatusBar1DblClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TReorgDB::FormShow() {
    QCoreApplication::processEvents();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ui::ColorToQColor(state_.ColorForm));
    setPalette(palette);
    setAutoFillBackground(true);
    setWindowTitle(ui::ToQString(UiText(state_, text::kSystemFunctions)));
    Button1->setText(ui::ToQString(UiText(state_, text::kStartReorganisation)));
    Button1->setToolTip(ui::ToQString(UiText(state_, text::kDataFileCompactedAndChecked) + "\n" +
                                      UiText(state_, text::kProgramClosesAfterwards) + "\n" +
                                      UiText(state_, text::kPleaseWait)));
    Button2->setText(ui::ToQString(UiText(state_, text::kDeleteAllMeasurementData)));
    Button3->setText(ui::ToQString(UiText(state_, text::kDeleteWholeArchive)));
}

void TReorgDB::StatusBar1DblClick() {
    Button2->show();
}

bool TReorgDB::MakeIndex() {
    // Set before any check, so the program counts as ending even when there is no data module and
    // false comes back with no message.
    state_.Terminating = kFlagOn;
    ProgressBar1->show();
    ProgressBar1->setValue(1);
    if (DM == nullptr) return false;
    zeb::TZEBDatabase& a5 = DM->Database("a5");
    // The engine shows its own wait window with the progress.
    a5.SilentMode = false;
    // Done false shows the failure with the engine's text; Done with a text means the repair
    // replaced the file but reported something, which is shown as information.
    const ReorganisationResult result = ReorganiseDataFile(a5, state_.LanguageCode);
    if (!result.Done) {
        ShowErrorMessage(UiText(state_, text::kReorganisationFailed) + "\n\n" + result.EngineText);
        return false;
    }
    if (!result.EngineText.empty()) ShowInfoMessage(result.EngineText);
    return true;
}

void TReorgDB::Button1Click() {
    StatusBar1->showMessage(ui::ToQString(UiText(state_, text::kReorganisation) + " - " +
                                          UiText(state_, text::kPleaseWait)));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The program ends whether or not the reorganisation worked.
    try {
        // Its result is not used, since success and failure end the same way; catching here lets
        // the cursor be restored and OnTerminate still run.
        MakeIndex();
    } catch (...) {
        ShowErrorMessage(UiText(state_, text::kReorganisationFailed) + "\n\n" +
                         CurrentExceptionText(state_.LanguageCode));
    }
    QApplication::restoreOverrideCursor();
    StatusBar1->showMessage(ui::ToQString(UiText(state_, text::kReorganisationFinished)));
    ShowInfoMessage(UiText(state_, text::kProgramClosesStartAgain));
    if (OnTerminate) OnTerminate();
}

void TReorgDB::Button2Click() {
    // Both warnings must be accepted; the second is asked only after the first, because of the
    // short-circuit.
    if (!WarningNotDeclined(UiText(state_, text::kAllDataWillBeDeleted)) ||
        !WarningNotDeclined(UiText(state_, text::kDeletingCannotBeUndone)))
        return;
    // Without the right or the data module nothing is emptied and no reorganisation runs.
    if (!CheckRight(rights::kDeleteSamples) || DM == nullptr) return;
    EmptyMeasurementTables(*DM);
    // The emptied tables are then compacted, and the program ends, as after Button1.
    Button1Click();
}

void ShowReorgDB(AppState& state, QWidget* parent) {
    // The window lives on the stack; exec blocks until it closes and it is freed on return.
    TReorgDB window(state, parent);
    window.exec();
}

}  // namespace app
