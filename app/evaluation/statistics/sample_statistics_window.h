#pragma once
// TFChargen: the sample statistics (histogram classes and capability
// statistics of the readings collected last). Its window is never shown,
// but it is created at start-up and its position is kept in the settings
// file (section CH): read when it is made, written at the program's exit.
// The shell reaches it through SampleStatisticsView.
//
// So far it is the window's frame.

#include <QWidget>

#include "app/shell/windows/sample_statistics_view.h"

namespace app {

class TFChargen : public QWidget, public SampleStatisticsView {
    Q_OBJECT

  public:
    explicit TFChargen(QWidget* parent = nullptr);
    ~TFChargen() override;

    QWidget* Window() override { return this; }

  private:
    void FormCreate();
};

// The program's instance, made at start-up.
extern TFChargen* FChargen;

}  // namespace app
