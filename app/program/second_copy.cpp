#include "app/program/second_copy.h"

#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/file_faults.h"
#include "app/base/state/message_box.h"
#include "app/windows/dialogs/program_messages.h"

namespace app {

void TellSecondCopy(const std::string& folder) {
    SetSettingsFile(State(), folder);
    ReadIniLanguage(State());
    const std::string text = SecondCopyText(folder, State().LanguageCode);
    WriteToErrorOutput(text);
    ShowWarningMessage(text);
}

int RunSecondCopy(const std::string& folder) {
    ScopedProgramMessageBoxes boxes;
    TellSecondCopy(folder);
    return 0;
}

}  // namespace app
