#pragma once
// TFAuflistMessungen: the series list, the window with the series of the
// current sample, its large value fields and the START of a measurement.
// The main window shows it at start-up, relabels it with the language and
// keeps its position and panel heights in the settings file (section AM).
//
// So far it is the window's frame: its position and size from the settings
// file (width at most 630, height at most 600 when made, at least 434 x 372,
// centred when it lies far off the screen), the three value panels whose
// heights the section keeps, and the routines the main window calls. The
// windows above the shell reach it through SeriesListView: so far it is
// closed and shown again there, and its grid routines do nothing.

#include <QWidget>

#include "app/shell/settings/settings_file.h"
#include "app/shell/windows/list_views.h"

namespace app {

class TFAuflistMessungen : public QWidget, public SeriesListView {
    Q_OBJECT

  public:
    explicit TFAuflistMessungen(QWidget* parent = nullptr);
    ~TFAuflistMessungen() override;

    QWidget* Window() override { return this; }
    void ReshowSeriesList() override;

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
