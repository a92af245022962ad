#pragma once
// TFormMain: the measurement graph window, shown at start-up beside the
// series list. Its position is kept in the settings file (section Ma, with
// the axis choices): read when it is made, written at the program's exit
// unless it is maximised. The shell reaches it through GraphWindowView.
//
// So far it is the window's frame: it draws nothing yet, and the other
// routines of its view do nothing.

#include <QWidget>

#include "app/shell/windows/graph_window_view.h"

namespace app {

class TFormMain : public QWidget, public GraphWindowView {
    Q_OBJECT

  public:
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    QWidget* Window() override { return this; }

  private:
    void FormCreate();
};

// The program's instance, made at start-up.
extern TFormMain* FormMain;

}  // namespace app
