/*
 * Fills the state's firm texts from the authored firm data and sets the fixed window colours,
 * overwriting earlier values, so repeated calls give the same result.
 */
#include "app/base/state/firm_data.h"

namespace app {

void InitFirmData(AppState& state) {
    const FirmTexts& firm = TheFirmTexts();
    state.FirmLine = firm.FirmLine;
    state.FirmName = firm.FirmName;
    state.FirmWeb = firm.FirmWeb;
    state.FirmMail = firm.FirmMail;
    state.FirmAddress = firm.FirmAddress;

    state.ColorForm = 0x00FDE2DF;
    state.ColorField = 0x00FEF7F3;
    state.ColorLabel = 0x009D0000;
    state.ColorFont = 0x00FF0000;  // clBlue
    state.ColorMain = 0x00FCCAC5;
    state.ColorStart = 0x0091B5FF;
    state.ColorLink = 0x000080FF;
    // Set after ColorForm so the grid always takes the form colour just assigned.
    state.ColorGrid = state.ColorForm;
    state.ColorGreen = 0x0000EA00;
    state.ColorRed = 0x000000FF;  // clRed
    state.ColorChart = 0x00F7F7F7;
}

}  // namespace app
