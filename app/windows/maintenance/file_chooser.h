#pragma once
// The open dialog of a data file, replaceable so that a test can script the
// choice. The program's chooser is the desktop's file dialog.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace app {

struct FileChoice {
    std::string Title;        // 8-bit
    std::string StartFolder;  // a path (UTF-8)
    std::string Filter;       // "Name|*.ext"
    std::string DefaultExtension;
};

// The chosen file's full path (UTF-8), or nothing when the dialog was
// cancelled.
using FileChooser = std::function<std::optional<std::string>(const FileChoice& choice)>;

// The desktop's open dialog over the given window.
FileChooser DesktopFileChooser(QWidget* parent);

// The folder `name` below `parent` (with its final "/"), found whatever the
// case of its letters: the program folder holds "Data/" while the dialog
// is asked to start in "data". When there is no such folder the name is
// joined as given.
std::string FolderIgnoringCase(const std::string& parent, std::string_view name);

}  // namespace app
