/*
 * Turns a FileChoice into a Qt open dialog that accepts only an existing file, and finds a folder
 * by name whatever the case of its letters. DesktopFileChooser returns a closure that holds only
 * the parent window, so each call builds, runs and discards its own dialog.
 */
#include "app/windows/maintenance/file_chooser.h"

#include <QFileDialog>
#include <QString>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/widgets/qt_text.h"
#include "platform/widgets/window_geometry.h"

namespace app {

namespace {

// Sizes are compared first, so "Data" and "Data2" fail at once; the cast to unsigned char keeps
// bytes above 127 out of the negative range of std::tolower.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// "Quendril Database|*.zeb" as Qt writes a filter: "Quendril Database (*.zeb)".
QString QtFilter(const std::string& filter) {
    // Only the first bar splits the filter: "A|*.x" becomes "A (*.x)", and a filter without a bar
    // is passed on unchanged.
    const std::size_t bar = filter.find('|');
    if (bar == std::string::npos) return QString::fromStdString(filter);
    return QString::fromStdString(filter.substr(0, bar) + " (" + filter.substr(bar + 1) + ")");
}

}  // namespace

FileChooser DesktopFileChooser(QWidget* parent) {
    return [parent](const FileChoice& choice) -> std::optional<std::string> {
        QFileDialog dialog(ui::DialogOwner(parent), ui::ToQString(choice.Title),
                           QString::fromStdString(choice.StartFolder), QtFilter(choice.Filter));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setDefaultSuffix(QString::fromStdString(choice.DefaultExtension));
        ui::KeepDialogInFront(dialog);
        // Cancelling and an empty selection both give nullopt; otherwise only the first selected
        // path is returned.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().first().toStdString();
    };
}

std::string FolderIgnoringCase(const std::string& parent, std::string_view name) {
    std::string base = parent;
    // A slash is added only when it is missing; an empty parent stays empty, so the result is the
    // relative "data/".
    if (!base.empty() && base.back() != '/') base += '/';
    std::error_code error;
    // The exact spelling is tried first, so the folder is scanned only when it is missing; the
    // error_code overloads keep an absent or unreadable parent from throwing.
    if (std::filesystem::is_directory(base + std::string(name), error))
        return base + std::string(name) + "/";
    // The scan stops at its first error; the first matching directory wins, spelt as on disk:
    // parent "/p" and name "data" with "Data" present gives "/p/Data/".
    for (std::filesystem::directory_iterator it(base, error), end; !error && it != end;
         it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (SameIgnoringCase(entry, name) && it->is_directory(error)) return base + entry + "/";
    }
    return base + std::string(name) + "/";
}

}  // namespace app
