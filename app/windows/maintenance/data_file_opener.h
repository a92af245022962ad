#pragma once
// TFDBProjekt: the data-file window of the station. It is created at
// start-up and never shown; only its routine that opens another user data
// file is used, by the main menu's "open data file" and by the start-up
// without a usable data file.

#include <string>

#include "app/windows/maintenance/file_chooser.h"

namespace app {

struct AppState;

enum class TOpenDataFile {
    Opened,     // the chosen file is connected, its tables open, its path kept
    Cancelled,  // nothing chosen
    Failed,     // the chosen file could not be opened; the message was shown
};

class TFDBProjekt {
  public:
    explicit TFDBProjekt(AppState& state);
    ~TFDBProjekt();
    TFDBProjekt(const TFDBProjekt&) = delete;
    TFDBProjekt& operator=(const TFDBProjekt&) = delete;

    // The open dialog (the desktop's until replaced).
    FileChooser OpenDB;

    // Asks for a data file in the folder "data" below the program folder.
    // A chosen file is connected as the user data file "a5", every table is
    // opened (TDM::OpenAll), its path becomes DataFile and goes to the
    // settings file, and the main window's caption is renewed. A file that
    // cannot be opened shows the engine's message; the previous file is
    // opened again (the message says so) and DataFile and the settings file
    // keep naming it. Cancelled while there is no
    // data file (NoDatabase), the program's end is announced in the language
    // of LanguageCode and Terminating is set; the caller ends the program.
    TOpenDataFile btnOpenDBClick();

  private:
    AppState& state_;
};

// The message shown when the start-up ends for want of a data file: German
// for language code 1, English for 2, only the line breaks otherwise.
std::string NoDataFileClosingText(int language_code);

}  // namespace app
