#pragma once
// The firm's data (name, year, web and mail address, postal address) and the
// colour scheme of the station program's windows.

#include <string>

#include "app/shell/state/app_state.h"

namespace app {

// The firm's texts (Windows-1252), authored with the program's data.
struct FirmTexts {
    std::string FirmLine;  // the firm's name with the year
    std::string FirmName;
    std::string FirmWeb;
    std::string FirmMail;
    std::string FirmAddress;
};
const FirmTexts& TheFirmTexts();

// Sets the firm texts and every colour of the state; nothing else. Runs
// when the splash window shows and on every repaint of the main window, so
// it may run any number of times.
void InitFirmData(AppState& state = State());

}  // namespace app
