/*
 * Constructs the modal interface dialog and clears the global FormComDev pointer only when it
 * names the window being destroyed.
 */
#include "app/instruments/interface/interface_window.h"

namespace app {

TFormComDev* FormComDev = nullptr;

TFormComDev::TFormComDev(QWidget* parent) : QDialog(parent) {
    setObjectName("FormComDev");
    setModal(true);
}

TFormComDev::~TFormComDev() {
    if (FormComDev == this) FormComDev = nullptr;
}

}  // namespace app
