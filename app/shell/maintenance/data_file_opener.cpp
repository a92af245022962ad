/*
 * Lets the user choose the station's data file and reopens the data module's a5 database on it.
 * The chooser OpenDB starts as the desktop's, with no parent window. The result tells the caller
 * whether the file was opened, the choice cancelled or the opening failed. Only an opened file is
 * stored in the state and the settings file.
 */
#include "app/shell/maintenance/data_file_opener.h"

#include "app/shell/data/data_module.h"
#include "app/shell/dialogs/message_box.h"
#include "app/shell/main_window/form_start.h"
#include "app/shell/settings/settings_file.h"
#include "app/shell/state/app_state.h"
#include "engine/frontend/components/database.h"
#include "platform/rtl/codec.h"

namespace app {

TFDBProjekt* FDBProjekt = nullptr;

TFDBProjekt::TFDBProjekt() : OpenDB(DesktopFileChooser(nullptr)) {}

TFDBProjekt::~TFDBProjekt() {
    // Clears the global only while it still names this object, so another instance installed
    // meanwhile stays reachable.
    if (FDBProjekt == this) FDBProjekt = nullptr;
}

std::string NoDataFileClosingText(int language_code) {
    if (language_code == 1)
        return rtl::Utf8ToAnsi(
            "Keine Datenbank gefunden.\n\nDas Meßprogramm wird jetzt beendet. Starten Sie bitte "
            "neu.");
    if (language_code == 2)
        return "No database found.\n\nProgram will be closed now. Please restart.";
    return "\n\n";
}

TOpenDataFile TFDBProjekt::btnOpenDBClick() {
    AppState& state = State();
    FileChoice choice;
    choice.Title = UiText(655);
    choice.StartFolder = FolderIgnoringCase(state.ExeDir, "data");
    choice.Filter = "Quendril Database|*.zeb";
    choice.DefaultExtension = "ZEB";
    // With no chooser set, the choice counts as cancelled.
    const std::optional<std::string> chosen = OpenDB ? OpenDB(choice) : std::nullopt;
    if (!chosen || chosen->empty()) {
        // When the NoDatabase flag is set, a cancelled choice tells the user and sets Terminating.
        if (state.NoDatabase != 0) {
            ShowErrorMessage(NoDataFileClosingText(state.LanguageCode));
            state.Terminating = kFlagOn;
        }
        return TOpenDataFile::Cancelled;
    }
    if (DM == nullptr) return TOpenDataFile::Failed;
    try {
        // The database is closed before its file name changes. If any step throws, the state's
        // data file is left as it was.
        zeb::TZEBDatabase& a5 = DM->Database("a5");
        a5.Close();
        a5.SetDatabaseFileName(*chosen);
        a5.Open();
        DM->OpenAll();
    } catch (...) {
        ShowCurrentException();
        return TOpenDataFile::Failed;
    }
    state.DataFile = *chosen;
    try {
        WriteIniDataDir();
    } catch (...) {
        // The file is open all the same; the next start asks for it again.
        ShowCurrentException();
    }
    if (FormStart != nullptr) FormStart->ChangeCaption();
    return TOpenDataFile::Opened;
}

}  // namespace app
