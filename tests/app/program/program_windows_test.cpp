// The program's windows as one program: every real window is installed in
// the views under its instance name, the interface window's switches reach
// the main window, and the main menu's commands open the settings,
// interface and motor windows and the master-data editors, each shown once
// and closed again; the motor port the motor window opened is closed at the
// exit. With TORVANE_SCREENSHOT_DIR naming a folder (a run under
// xvfb-run with QT_QPA_PLATFORM=xcb) the screen with the settings window
// open over the main window is kept there. The drivers are the program's and
// end with its windows.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <functional>
#include <string>
#include <vector>

#include "app/instruments/installed_instance.h"
#include "app/instruments/instrument_driver.h"
#include "app/instruments/instrument_prompts.h"
#include "app/instruments/motor/motor_driver.h"
#include "app/testplans/plans/station_model.h"
#include "app/windows/main/form_start.h"
#include "app/windows/motor/motor_form.h"
#include "app/windows/plans/plan_editor.h"
#include "app/windows/readings/form_messwerte.h"
#include "app/windows/series/result_window.h"
#include "app/windows/series/series_list.h"
#include "app/windows/settings/com_dev_form.h"
#include "app/windows/settings/get_address.h"
#include "app/windows/views/window_views.h"
#include "tests/app/program/program_fixture.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/qt/qt_application.h"
#include "tests/support/qt/window_picture.h"
#include "tests/support/serial/fake_serial_port.h"

namespace {

using app::Views;

// Records the dialogs that show, by class, and closes each at once.
class ShownDialogs : public QObject {
  public:
    ShownDialogs() { qApp->installEventFilter(this); }
    ~ShownDialogs() override { qApp->removeEventFilter(this); }

    std::vector<std::string> classes;
    std::vector<QWidget*> windows;
    // Runs while the dialog is up, before it is closed.
    std::function<void(QDialog&)> while_open;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (event->type() == QEvent::Show && dialog != nullptr && dialog->isWindow()) {
            classes.push_back(dialog->metaObject()->className());
            windows.push_back(dialog);
            QMetaObject::invokeMethod(
                dialog,
                [this, dialog] {
                    if (while_open) while_open(*dialog);
                    dialog->reject();
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

class ProgramWindows : public testing_support::ProgramFixture {};

TEST_F(ProgramWindows, EveryRealWindowIsInstalledUnderItsName) {
    StartLoggedIn();
    const app::WindowViews& views = Views();
    EXPECT_EQ(views.FormStart, static_cast<app::MainWindowView*>(app::FormStart));
    EXPECT_EQ(views.GetAddress->Window(), app::GetAddress);
    EXPECT_EQ(views.FormComDev->Window(), app::FormComDev);
    EXPECT_EQ(views.FormMotor->Window(), app::FormMotor);
    EXPECT_EQ(views.FormMesswerte->Window(), app::FormMesswerte);
    EXPECT_EQ(views.FMessArt->Window(), app::FMessArt);
    EXPECT_EQ(views.FMessArt->PlanOptions(), &program->Model().PlanOptions);
    EXPECT_EQ(views.FAuflistMessungen->Window(), app::FAuflistMessungen);
    EXPECT_NE(app::FResults, nullptr);
    EXPECT_EQ(views.FMessArt->DisplayOptions().ActiveField,
              app::FMessArt->Options().ActiveField.ItemIndex());
    for (auto* command :
         {&views.ShowFormSkala, &views.ShowFormKunde, &views.ShowFormUrteil, &views.ShowFTexte})
        EXPECT_TRUE(static_cast<bool>(*command));

    // The settings window's boxes are what the main window reads.
    app::GetAddress->HintsYN->setChecked(true);
    EXPECT_TRUE(views.GetAddress->HintsYNChecked());
    app::GetAddress->HintsYN->setChecked(false);
    EXPECT_FALSE(views.GetAddress->HintsYNChecked());

    // The controller type the main window sets is the driver's.
    views.Motor1->SetControllerType(4);
    EXPECT_EQ(app::Motor1().ControllerType, 4);
    app::FormStart->SwitchHints();
    EXPECT_EQ(app::Motor1().ControllerType, app::kNoMotorController);
    Exit();
    EXPECT_EQ(Views().GetAddress->Window(), nullptr);
}

TEST_F(ProgramWindows, TheMainMenuOpensEachWindowOnce) {
    StartLoggedIn();
    app::TFormStart& main = *app::FormStart;
    // The motor menu follows the interface window's switch.
    app::FormComDev->MotorYN->setChecked(true);
    main.SwitchHints();
    ASSERT_TRUE(main.Motorfunktionen->isVisible());

    struct Case {
        QAction* item;
        const char* shown;
        QWidget* instance;  // the window made at start-up, or none for one made for the command
    };
    const Case cases[] = {
        {main.Firmenanschrift1, "app::TGetAddress", app::GetAddress},
        {main.Schnittstelle1, "app::TFormComDev", app::FormComDev},
        {main.Motorfunktionen, "app::TFormMotor", app::FormMotor},
        {main.SkalaEingeben, "app::TFormSkala", nullptr},
        {main.Kundenanschriffteingeben1, "app::TFormKunde", nullptr},
        {main.Urteileingeben, "app::TFormUrteil", nullptr},
        {main.BeschriftungderFelder1, "app::TFTexte", nullptr},
    };
    for (const Case& c : cases) {
        ShownDialogs shown;
        if (c.instance == app::GetAddress) {
            shown.while_open = [](QDialog&) {
                QApplication::processEvents();
                if (QScreen* screen = QGuiApplication::primaryScreen())
                    testing_support::KeepPicture(screen->grabWindow(0).toImage(),
                                                 "main_window_with_settings");
            };
        }
        c.item->trigger();
        Settle();
        EXPECT_EQ(shown.classes, std::vector<std::string>{c.shown}) << c.shown;
        if (c.instance != nullptr && !shown.windows.empty()) {
            EXPECT_EQ(shown.windows.front(), c.instance) << c.shown;
        }
        if (c.instance != nullptr) {
            EXPECT_FALSE(c.instance->isVisible()) << c.shown;
        }
    }
    // The windows made for their command are gone again.
    EXPECT_TRUE(main.findChildren<QDialog*>("FormSkala").isEmpty());
    EXPECT_EQ(log_in.shown, 1);
    EXPECT_TRUE(dialogs.messages.empty());
    Exit();
}

// The program makes the drivers of the instruments and of the motor before
// its windows and destroys them with its windows: their Qt serial ports are
// gone while the application object still exists.
TEST_F(ProgramWindows, TheDriversAreTheProgramsAndEndWithItsWindows) {
    ASSERT_EQ(app::InstalledInstance<app::TFormTaster5>(), nullptr);
    ASSERT_EQ(app::InstalledInstance<app::TMotor1>(), nullptr);
    StartLoggedIn();
    app::TFormTaster5* instruments = app::InstalledInstance<app::TFormTaster5>();
    app::TMotor1* motor = app::InstalledInstance<app::TMotor1>();
    ASSERT_NE(instruments, nullptr);
    ASSERT_NE(motor, nullptr);
    EXPECT_EQ(&app::FormTaster5(), instruments);
    EXPECT_EQ(&app::Motor1(), motor);
    const QPointer<QObject> port1 = dynamic_cast<QObject*>(&instruments->ApdComPort1());
    const QPointer<QObject> port2 = dynamic_cast<QObject*>(&instruments->ApdComPort2());
    const QPointer<QObject> motor_port = dynamic_cast<QObject*>(&motor->FTApdComPort());
    ASSERT_FALSE(port1.isNull());
    ASSERT_FALSE(port2.isNull());
    ASSERT_FALSE(motor_port.isNull());
    Exit();
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    EXPECT_TRUE(port1.isNull());
    EXPECT_TRUE(port2.isNull());
    EXPECT_TRUE(motor_port.isNull());
    EXPECT_EQ(app::InstalledInstance<app::TFormTaster5>(), nullptr);
    EXPECT_EQ(app::InstalledInstance<app::TMotor1>(), nullptr);
}

// The main window closes the motor port at the exit when the motor is
// switched on and the motor window connected it, and leaves it otherwise.
class ProgramWindowsMotor : public ProgramWindows {
  protected:
    // The motor port after the exit: opened before the start, and connected
    // by the motor window or not.
    void ExitWithTheMotorPortOpen(bool connected) {
        motor.MotorInUse = true;
        port.Open();
        StartLoggedIn();
        motor.Connected = connected;
        // The switches of the activation leave the motor off; a run that
        // drove it has it on.
        app::State().MotorOn = app::kFlagOn;
        Exit();
    }

    testing_support::FakeClock clock;
    app::InstrumentPrompts prompts;
    testing_support::FakeSerialPort* line = new testing_support::FakeSerialPort(clock);
    testing_support::FakeSerialPort& port = *line;
    app::TMotor1 motor{std::unique_ptr<testing_support::FakeSerialPort>(line), prompts,
                       app::State()};
    app::ScopedMotor1 installed{motor};
};

TEST_F(ProgramWindowsMotor, ThePortTheMotorWindowConnectedIsClosedAtExit) {
    ExitWithTheMotorPortOpen(true);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.CloseCount(), 1);
}

TEST_F(ProgramWindowsMotor, APortTheMotorWindowDidNotConnectIsLeftAtExit) {
    ExitWithTheMotorPortOpen(false);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.CloseCount(), 0);
}

}  // namespace
