#pragma once
// TDirectTest: the window of a direct drive test. It is made at start-up with
// the other windows, but nothing opens it: its only openers lie on a panel of
// the main window that is never shown. It has no behaviour beyond being there.

#include <QDialog>

namespace app {

class TDirectTest : public QDialog {
    Q_OBJECT

  public:
    explicit TDirectTest(QWidget* parent = nullptr);
    ~TDirectTest() override;
};

// The program's instance, made at start-up.
extern TDirectTest* DirectTest;

}  // namespace app
