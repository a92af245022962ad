#include "app/windows/maintenance/data_file_opener.h"

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/file_faults.h"
#include "app/base/state/message_box.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/database.h"
#include "platform/rtl/codec.h"

namespace app {

TFDBProjekt::TFDBProjekt(AppState& state) : OpenDB(DesktopFileChooser(nullptr)), state_(state) {}

TFDBProjekt::~TFDBProjekt() {}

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
    AppState& state = state_;
    FileChoice choice;
    choice.Title = UiText(state_, text::kOpenDataFile);
    choice.StartFolder = FolderIgnoringCase(state.ExeDir, "data");
    choice.Filter = "Quendril Database|*.zeb";
    choice.DefaultExtension = "ZEB";
    const std::optional<std::string> chosen = OpenDB ? OpenDB(choice) : std::nullopt;
    if (!chosen || chosen->empty()) {
        if (state.NoDatabase != 0) {
            ShowErrorMessage(NoDataFileClosingText(state.LanguageCode));
            state.Terminating = kFlagOn;
        }
        return TOpenDataFile::Cancelled;
    }
    if (DM == nullptr) return TOpenDataFile::Failed;
    // A file the station may not write would open for reading only, and
    // every change there would fail: it is refused by name, and the file
    // open now stays open.
    if (const std::optional<TFileFault> fault = MissingWriteRight(*chosen)) {
        ShowErrorMessage(FileFaultText(*fault, *chosen, state.LanguageCode));
        return TOpenDataFile::Failed;
    }
    zeb::TZEBDatabase& a5 = DM->Database("a5");
    const std::string previous = a5.DatabaseFileName();
    const bool had_file = state.NoDatabase == kFlagOff && !previous.empty();
    try {
        a5.Close();
        a5.SetDatabaseFileName(*chosen);
        a5.Open();
        DM->OpenAll();
    } catch (...) {
        const std::string why = CurrentExceptionText(state_.LanguageCode);
        // The data module must not stay closed under a name that does not
        // open: the file that was open before is opened again.
        bool reopened = false;
        if (had_file) {
            try {
                a5.Close();
                a5.SetDatabaseFileName(previous);
                a5.Open();
                DM->OpenAll();
                reopened = true;
            } catch (...) {
                state.NoDatabase = kFlagOn;
            }
        }
        ShowErrorMessage(reopened
                             ? why + "\n\n" + UiText(state_, text::kPreviousDataFileStaysOpen) +
                                   "\n" + rtl::Utf8ToAnsi(previous)
                             : why);
        return TOpenDataFile::Failed;
    }
    state.DataFile = *chosen;
    // A usable file is open now: the activation and repaint steps that an
    // earlier failure switched off run again, so the settings load and the
    // log-in follow as after a start with this file.
    state.NoDatabase = kFlagOff;
    try {
        WriteIniDataDir(state_);
    } catch (...) {
        // The file is open all the same; the next start asks for it again.
        ShowCurrentException(state_.LanguageCode);
    }
    Views().FormStart->ChangeCaption();
    // Its series whose results were never stored get them.
    Views().FormComTest->CompleteUnfinishedSeries();
    return TOpenDataFile::Opened;
}

}  // namespace app
