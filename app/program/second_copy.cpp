#include "app/program/second_copy.h"

#include <memory>

#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/file_faults.h"
#include "app/base/state/message_box.h"
#include "app/windows/dialogs/program_messages.h"

namespace app {

namespace {

// Says it in the language of the given state, which is in force meanwhile.
void Tell(AppState& state, const std::string& folder) {
    const ScopedAppState in_force(state);
    SetSettingsFile(state, folder);
    ReadIniLanguage(state);
    const std::string text = SecondCopyText(folder, state.LanguageCode);
    WriteToErrorOutput(text);
    ShowWarningMessage(text);
}

}  // namespace

void TellSecondCopy(const std::string& folder) {
    // A state of its own: the box's title follows the language the settings
    // file names.
    const auto state = std::make_unique<AppState>();
    Tell(*state, folder);
}

int RunSecondCopy(const std::string& folder) {
    const auto state = std::make_unique<AppState>();
    ScopedProgramMessageBoxes boxes(*state);
    Tell(*state, folder);
    return 0;
}

}  // namespace app
