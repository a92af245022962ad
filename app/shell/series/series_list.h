#pragma once
// TFAuflistMessungen: the series list, the window with the series of the
// current sample, its large value fields and the START of a measurement.
// The main window shows it at start-up, relabels it with the language and
// keeps its position and panel heights in the settings file (section AM).
//
// So far it is the window's frame: its position and size from the settings
// file (width at most 630, height at most 600 when made, at least 434 x 372,
// centred when it lies far off the screen), the three value panels whose
// heights the section keeps, and the routines the main window calls.

#include <QWidget>

#include "app/shell/settings/settings_file.h"

namespace app {

class TFAuflistMessungen : public QWidget {
    Q_OBJECT

  public:
    explicit TFAuflistMessungen(QWidget* parent = nullptr);
    ~TFAuflistMessungen() override;

    // The resizable value panels (heights kept as Label, Label2, Label3).
    QWidget* Panel4 = nullptr;
    QWidget* Panel7 = nullptr;
    QWidget* Panel8 = nullptr;

    // The graph's series adapted to the current plan's sequence mode.
    void ChangeAllParams();
    // The current series changed.
    void DBEdit333Change();

    // Position, size and panel heights as the settings file keeps them.
    SeriesListSettings Settings() const;

  private:
    void FormCreate();
};

// The program's instance, made at start-up.
extern TFAuflistMessungen* FAuflistMessungen;

}  // namespace app
