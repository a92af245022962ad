#pragma once
// TGetAddress: the program settings window (firm address, report titles,
// the logo switch, and the switches of SetUpSt.Reserve that other windows
// read from its check boxes). Created at start-up, shown modally from the
// main menu; the shell reaches it through SettingsWindowView.
//
// So far it is the window's frame: its switches stay off and Prepare loads
// nothing yet (the view's routines).

#include <QDialog>

#include "app/shell/windows/settings_window_view.h"

namespace app {

class TGetAddress : public QDialog, public SettingsWindowView {
    Q_OBJECT

  public:
    explicit TGetAddress(QWidget* parent = nullptr);
    ~TGetAddress() override;

    QWidget* Window() override { return this; }
    int ShowModal() override { return exec(); }
    void Refresh() override { update(); }
};

// The program's instance, made at start-up.
extern TGetAddress* GetAddress;

}  // namespace app
