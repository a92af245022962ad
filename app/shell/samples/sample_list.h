#pragma once
// TFormAuflistfenster: the sample list, a stay-on-top window over the main
// window. The main window shows it at start-up, toggles it from its menu and
// relabels it with the language; its position and size are kept in the
// settings file (section AF): read when it is made (width at most 630,
// height at most 600), written when it is destroyed unless it is maximised.
// It keeps at least 300 x 200 pixels.
//
// So far it is the window's frame.

#include <QWidget>

namespace app {

class TFormAuflistfenster : public QWidget {
    Q_OBJECT

  public:
    explicit TFormAuflistfenster(QWidget* parent = nullptr);
    ~TFormAuflistfenster() override;

  private:
    void FormCreate();
    void FormDestroy();
};

// The program's instance, made at start-up.
extern TFormAuflistfenster* FormAuflistfenster;

}  // namespace app
