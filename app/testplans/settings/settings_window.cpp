/*
 * Builds the modal settings dialog and clears the global GetAddress pointer when that same
 * instance is destroyed.
 */
#include "app/testplans/settings/settings_window.h"

namespace app {

TGetAddress* GetAddress = nullptr;

TGetAddress::TGetAddress(QWidget* parent) : QDialog(parent) {
    setObjectName("GetAddress");
    setModal(true);
}

TGetAddress::~TGetAddress() {
    if (GetAddress == this) GetAddress = nullptr;
}

}  // namespace app
