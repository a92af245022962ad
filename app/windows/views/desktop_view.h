#pragma once
// The desktop's dialogs as the windows use them: the save dialog of an
// export, the program the desktop opens a saved file with, and the plain
// message box. Unlike the window views these work from the start; a test
// puts a stand-in in their place to script the choice (the message box is
// the program's message service, which a test replaces where it replaces
// every other box).

#include <optional>
#include <string>

namespace app {

struct AppState;

// The save dialog of an export.
struct SaveFileRequest {
    std::string Title;          // 8-bit text
    std::string Folder;         // where it starts (UTF-8 path)
    std::string FileName;       // the proposed name (8-bit text)
    std::string DefaultSuffix;  // "XLS"
    std::string Filter;         // "*.XLS"
};

class DesktopView {
  public:
    virtual ~DesktopView() = default;

    // The chosen path, or nothing when the dialog was cancelled.
    virtual std::optional<std::string> ChooseSaveFile(const SaveFileRequest& request);
    // Opens a saved file in the program the desktop has for it.
    virtual void OpenDocument(const std::string& path);
    // A plain message box (8-bit text) of the program's message service.
    void ShowMessage(const std::string& text);
};

// The save dialog of an export through the desktop view in force: it starts
// in the export folder, read anew from the settings file; a chosen name
// becomes the export folder (less its extension) and is written back.
// Nothing when the dialog was cancelled (the export folder then stays). The
// export folder is the given state's.
std::optional<std::string> ChooseExportFile(AppState& state, SaveFileRequest request);

}  // namespace app
