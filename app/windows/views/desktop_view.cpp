/*
 * Puts the desktop dialogs on Qt: a save dialog owned by the asking window, opening a file through
 * QDesktopServices, and messages through ShowInfoMessage. ChooseExportFile wraps the save dialog
 * with the export folder from the settings file, reading it before the dialog and writing it only
 * after a choice.
 */
#include "app/windows/views/desktop_view.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QUrl>

#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/helpers.h"
#include "app/base/state/message_box.h"
#include "app/windows/views/window_views.h"
#include "platform/widgets/message_service.h"
#include "platform/widgets/qt_text.h"
#include "platform/widgets/window_geometry.h"

namespace app {

std::optional<std::string> DesktopView::ChooseSaveFile(const SaveFileRequest& request) {
    // The dialog belongs to the window that asked for it and shows above it.
    QFileDialog dialog(ui::DialogOwner(), ui::ToQString(request.Title),
                       QString::fromStdString(request.Folder),
                       QString::fromStdString(request.Filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QString::fromStdString(request.DefaultSuffix));
    dialog.selectFile(ui::ToQString(request.FileName));
    ui::KeepDialogInFront(dialog);
    // Cancel or an empty selection gives nothing; otherwise the first selected path is returned
    // with native separators, such as backslashes on Windows.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(dialog.selectedFiles().front()).toStdString();
}

void DesktopView::OpenDocument(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void DesktopView::ShowMessage(const std::string& text) {
    ShowInfoMessage(text);
}

std::optional<std::string> ChooseExportFile(AppState& state, SaveFileRequest request) {
    // The folder is read again before each dialog; on cancel nothing is written back.
    ReadIniDir1(state);
    request.Folder = ExportFolderOf(state.ExportDir);
    std::optional<std::string> chosen = Views().Desktop->ChooseSaveFile(request);
    if (!chosen) return std::nullopt;
    state.ExportDir = ExportDirAfter(*chosen);
    WriteIniDir1(state);
    return chosen;
}

}  // namespace app
