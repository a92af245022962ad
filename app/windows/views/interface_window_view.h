#pragma once
// The interface settings window TFormComDev (instruments, ports, the motor
// switch and the live test) as the shell's windows reach it. The window is
// built with the instruments (app/instruments); the program installs it in
// WindowViews when it creates it.

#include <optional>

#include "app/instruments/settings/port_opening.h"
#include "platform/widgets/modal_result.h"

class QWidget;

namespace app {

class InterfaceWindowView {
  public:
    virtual ~InterfaceWindowView() = default;

    virtual QWidget* Window() { return nullptr; }
    virtual int ShowModal() { return ui::mrCancel; }
    // Loads the instruments, ports and switches from SetUpSt; raises when
    // the station table cannot be read.
    virtual void Prepare() {}
    // Whether travel is measured as an angle (WinkelModus).
    virtual void GetMMWinkel() {}
    // Whether the switch "motor connected" (the box MotorYN) is ticked.
    virtual bool MotorYNChecked() const { return false; }
    // Whether the second instrument is used (the box UseCom2).
    virtual bool UseCom2Checked() const { return false; }
    // An instrument's port failed to open (for a run or the connection test).
    virtual void PortFailed(PortFailure /*failure*/) {}
};

}  // namespace app
