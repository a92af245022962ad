#pragma once
// TFormAuflistfenster: the sample list, a stay-on-top window over the main
// window with the frame TFrameAuflist: a read-only grid of every sample that
// follows the current sample, sorted by the clicked column title, searched
// by sample number as the user types, moved with a navigator. The main
// window shows it at start-up, toggles it from its menu and relabels it with
// the language; its position and size are kept in the settings file
// (section AF): read when it is made (width at most 630, height at most
// 600), written when it is deactivated and when it is destroyed unless it is
// maximised. It keeps at least 300 x 200 pixels.

#include <QWidget>
#include <string>

#include "app/windows/views/list_views.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;

namespace ui {
class TColumn;
class TDBGrid;
class TDBNavigator;
}  // namespace ui

namespace app {

struct AppState;

class TFrameAuflist : public QWidget {
    Q_OBJECT

  public:
    explicit TFrameAuflist(AppState& state, QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;    // caption of the search
    QLineEdit* Edit1 = nullptr;  // the search by sample number
    ui::TDBGrid* DBGrid2 = nullptr;
    ui::TDBNavigator* DBNavigator1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* IDlschen1 = nullptr;  // "ID löschen"

    // Columns, colours and captions; the optional columns by the field
    // caption row's switches.
    void setUpFrame();
    // The first sample whose number begins with the text (any case) becomes
    // current; an empty text leaves the current sample.
    void Edit1Change();
    // Deletes the current sample through the selection window.
    void IDlschen1Click();

    // The title click of the grid (the window sorts).
    std::function<void(ui::TColumn&)> OnTitleClick;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    AppState& state_;
};

class TFormAuflistfenster : public QWidget, public SampleListView {
    Q_OBJECT

  public:
    explicit TFormAuflistfenster(AppState& state, QWidget* parent = nullptr);
    ~TFormAuflistfenster() override;

    TFrameAuflist* FrameAuflist1 = nullptr;

    QWidget* Window() override { return this; }
    void ReshowSampleList() override;

    void FormShow();
    // Sorts by the clicked column: date (newest first), tester, batch, or
    // else the sample number.
    void DBGrid2TitleClick(ui::TColumn& column);

    // The index a column title sorts by.
    static std::string IndexForColumn(const std::string& field_name);

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void FormCreate();
    void FormDestroy();
    void WritePlacement();

    AppState& state_;
};

// A grid and navigator of the samples: the column titles in the window and
// font colours of the scheme, both on the samples table's data source.
void LinkSampleGrid(const AppState& state, ui::TDBGrid& grid, ui::TDBNavigator& navigator);

}  // namespace app
