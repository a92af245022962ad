#pragma once
// TFormAuflistfenster: the sample list, a stay-on-top window over the main
// window. The main window shows it at start-up, toggles it from its menu and
// relabels it with the language; its position and size are kept in the
// settings file (section AF): read when it is made (width at most 630,
// height at most 600), written when it is destroyed unless it is maximised.
// It keeps at least 300 x 200 pixels.
//
// So far it is the window's frame. The windows above the shell reach it
// through SampleListView.

#include <QWidget>

#include "app/shell/windows/list_views.h"

namespace app {

class TFormAuflistfenster : public QWidget, public SampleListView {
    Q_OBJECT

  public:
    explicit TFormAuflistfenster(QWidget* parent = nullptr);
    ~TFormAuflistfenster() override;

    QWidget* Window() override { return this; }
    void ReshowSampleList() override;

  private:
    void FormCreate();
    void FormDestroy();
};

// The program's instance, made at start-up.
extern TFormAuflistfenster* FormAuflistfenster;

}  // namespace app
