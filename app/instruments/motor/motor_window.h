#pragma once
// TFormMotor: the motor window, shown modally from the main menu while the
// motor switch is on. Created at start-up; the shell reaches it through
// MotorWindowView.
//
// So far it is the window's frame.

#include <QDialog>

#include "app/shell/windows/motor_views.h"

namespace app {

class TFormMotor : public QDialog, public MotorWindowView {
    Q_OBJECT

  public:
    explicit TFormMotor(QWidget* parent = nullptr);
    ~TFormMotor() override;

    QWidget* Window() override { return this; }
    int ShowModal() override { return exec(); }
};

// The program's instance, made at start-up.
extern TFormMotor* FormMotor;

}  // namespace app
