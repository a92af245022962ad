#pragma once
// TFormComDev: the interface settings window (instruments, ports, baud
// rates, the motor switch, the live test of the instruments). Created at
// start-up, shown modally from the main menu; the shell reaches it through
// InterfaceWindowView.
//
// So far it is the window's frame: the motor switch stays off and Prepare
// loads nothing yet (the view's routines).

#include <QDialog>

#include "app/shell/windows/interface_window_view.h"

namespace app {

class TFormComDev : public QDialog, public InterfaceWindowView {
    Q_OBJECT

  public:
    explicit TFormComDev(QWidget* parent = nullptr);
    ~TFormComDev() override;

    QWidget* Window() override { return this; }
    int ShowModal() override { return exec(); }
};

// The program's instance, made at start-up.
extern TFormComDev* FormComDev;

}  // namespace app
