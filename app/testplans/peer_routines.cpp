/*
 * Keeps the one set of cross-window routines the program uses, and builds its starting values.
 * DefaultPeerRoutines fills every member, most with lambdas that do nothing or return an empty or
 * false result. Peers holds the set in force, built from those defaults on its first call.
 * ScopedPeerRoutines swaps the defaults in and puts the earlier set back when it ends. By default
 * only the plan check and the desktop routines do real work, through the data module and Qt.
 */
#include "app/testplans/peer_routines.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QUrl>

#include "app/shell/data/data_module.h"
#include "app/shell/state/app_state.h"
#include "app/testplans/plan_editor/plan_editor.h"
#include "app/testplans/plan_editor/plan_options.h"
#include "platform/dataset/field.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/qt_text.h"

namespace app {

namespace {

// False without a data module, and no message is shown. A missing LookMessArt field reads as an
// empty name. A name of spaces only, such as "   ", counts as blank and shows message 29.
bool SampleHasPlan() {
    if (DM == nullptr) return false;
    const db::TField* plan = DM->FindField("skalen", "LookMessArt");
    const std::string name = plan != nullptr ? plan->AsString() : std::string();
    if (name.find_first_not_of(' ') != std::string::npos) return true;
    Peers().ShowMessage(UiText(29));
    return false;
}

// Nothing when the dialog is cancelled or returns no file; otherwise the first chosen path,
// written with the platform's separators.
std::optional<std::string> SaveDialog(const SaveFileRequest& request) {
    QFileDialog dialog(nullptr, ui::ToQString(request.Title),
                       QString::fromStdString(request.Folder),
                       QString::fromStdString(request.Filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QString::fromStdString(request.DefaultSuffix));
    dialog.selectFile(ui::ToQString(request.FileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(dialog.selectedFiles().front()).toStdString();
}

}  // namespace

PeerRoutines DefaultPeerRoutines() {
    PeerRoutines peers;
    auto nothing = [] {};
    peers.MakeStat = nothing;
    peers.ShowGraph = nothing;
    peers.SetGraphAutoRefresh = [](bool) {};
    peers.RefreshGraphChart = nothing;
    peers.RefreshGraphTitle = nothing;
    peers.PutDate = nothing;
    peers.PutDateMain = nothing;
    peers.GetEHT = nothing;
    peers.RebuildSampleStatistics = nothing;
    peers.EnableSeriesGrid = nothing;
    peers.ShowSeriesGrid = [](bool) {};
    peers.ReshowSeriesList = nothing;
    peers.ReshowSampleList = nothing;
    peers.SwitchHints = nothing;
    peers.NavigatorHints = [] { return std::vector<std::string>(); };
    peers.EditSkalaIDChange = nothing;
    peers.DatenExportAllClick = nothing;
    peers.LMDSpeedButton3Click = nothing;
    peers.NeueMessung = nothing;
    peers.CheckMessart = SampleHasPlan;
    peers.ExcelShowYN = [] { return false; };
    // FMessArt is looked up on each call, so a plan editor made later is seen. The static fallback
    // keeps the returned reference valid after the call returns.
    peers.PlanOptions = []() -> const TPlanOptions& {
        static const TPlanOptions none;
        if (FMessArt != nullptr) return *FMessArt;
        return none;
    };
    peers.ChooseSaveFile = SaveDialog;
    peers.OpenDocument = [](const std::string& path) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    };
    peers.ShowMessage = [](const std::string& text) { ui::ShowMessage(ui::ToQString(text)); };
    return peers;
}

PeerRoutines& Peers() {
    // Built from the defaults on the first call only; later calls return the same object, which
    // start-up and tests then overwrite.
    static PeerRoutines peers = DefaultPeerRoutines();
    return peers;
}

// The copy keeps whatever start-up or an enclosing scope had put in place.
ScopedPeerRoutines::ScopedPeerRoutines() : saved_(Peers()) {
    Peers() = DefaultPeerRoutines();
}

// The whole set is assigned back, so every member a test changed is dropped together.
ScopedPeerRoutines::~ScopedPeerRoutines() {
    Peers() = saved_;
}

}  // namespace app
