#pragma once
// TFormComTest: the measurement run window. Created at start-up; its top
// and left are kept in the settings file (section CT): read when it is
// made, written at the program's exit. The shell reaches it through
// RunWindowView.
//
// So far it is the window's frame.

#include <QWidget>

#include "app/shell/windows/run_window_view.h"

namespace app {

class TFormComTest : public QWidget, public RunWindowView {
    Q_OBJECT

  public:
    explicit TFormComTest(QWidget* parent = nullptr);
    ~TFormComTest() override;

    QWidget* Window() override { return this; }

  private:
    void FormCreate();
};

// The program's instance, made at start-up.
extern TFormComTest* FormComTest;

}  // namespace app
