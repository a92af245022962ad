/*
 * Carries out the shell's desktop requests through Qt: a modal save-file dialog, opening a file
 * with its default application, and an information message.
 */
#include "app/shell/windows/desktop_view.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QUrl>

#include "app/shell/dialogs/message_box.h"
#include "platform/widgets/qt_text.h"

namespace app {

std::optional<std::string> DesktopView::ChooseSaveFile(const SaveFileRequest& request) {
    // The title and file name are 8-bit program text, while the folder, filter and suffix are
    // taken as UTF-8.
    QFileDialog dialog(nullptr, ui::ToQString(request.Title),
                       QString::fromStdString(request.Folder),
                       QString::fromStdString(request.Filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QString::fromStdString(request.DefaultSuffix));
    dialog.selectFile(ui::ToQString(request.FileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    // Separators become native, so on Windows "C:/out/a.csv" is returned as "C:\out\a.csv".
    return QDir::toNativeSeparators(dialog.selectedFiles().front()).toStdString();
}

void DesktopView::OpenDocument(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void DesktopView::ShowMessage(const std::string& text) {
    ShowInfoMessage(text);
}

}  // namespace app
