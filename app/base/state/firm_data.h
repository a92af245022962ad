#pragma once
// The firm's data (name, year, web and mail address, postal address) and the
// colour scheme of the station program's windows.

#include "app/base/schema/authored_firm_data.h"
#include "app/base/state/app_state.h"

namespace app {

// The firm's texts (Windows-1252), authored with the program's data.
using FirmTexts = schema::FirmData;
const FirmTexts& TheFirmTexts();

// Sets the firm texts and every colour of the state; nothing else. Runs
// when the splash window shows and on every repaint of the main window, so
// it may run any number of times.
void InitFirmData(AppState& state);

}  // namespace app
