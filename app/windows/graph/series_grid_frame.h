#pragma once
// TFrMReihen: the grid of the measurement series of the current sample
// (StatMat), read-only, one series per row in series order. A series judged
// outside its limits is drawn on the station's red in bold; getting the
// focus locates the series the measured-value editor remembered when the
// series list asks for it; a double click shows the measuring conditions the
// series was run with (its plan snapshot).
//
// The series list shows it; the graph window keeps a second one that is
// never shown. The details text is built by SeriesDetailsText, without a
// window.

#include <QFrame>
#include <string>

#include "app/base/language/dictionary_entries.h"
#include "app/windows/views/list_views.h"

namespace ui {
class TDBGrid;
struct TDrawCellInfo;
}  // namespace ui

namespace app {

struct AppState;

// What the details text is made of: the interface texts, the plan editor's
// lookup texts and the snapshot's values as shown.
struct SeriesDetails {
    std::string Heading;        // text::kTestParameters
    std::string SequenceLabel;  // text::kTestSequence
    std::string Sequence;       // the step's sequence mode
    std::string XUnit;
    std::string StartWeg, StopWeg;
    std::string YUnit;
    std::string StartKraft, StopKraft;
    std::string Num3Label;  // text::kCycles
    std::string Num3;
    bool MotorOn = false;
    std::string SpeedLabel;  // text::kSpeed
    std::string Speed;
};

// The lines of the text end with a carriage return alone; the heading is
// in capitals.
std::string SeriesDetailsText(const SeriesDetails& details);

class TFrMReihen : public QFrame, public SeriesFrameView {
    Q_OBJECT

  public:
    explicit TFrMReihen(AppState& state, QWidget* parent = nullptr);
    ~TFrMReihen() override;

    ui::TDBGrid* DBGrid2 = nullptr;

    // ---- SeriesFrameView ------------------------------------------------------------------------
    QWidget* Frame() override { return this; }
    ui::TDBGrid* Grid() override { return DBGrid2; }
    // The colour scheme on grid and titles.
    void setUpFrame() override;
    void DBGrid2DrawColumnCell(ui::TDrawCellInfo& cell);
    void DBGrid2Enter();
    void DBGrid2DblClick();
    // The details text of the current series, as the double click shows it.
    std::string DetailsText() const;

  private:
    // Binds the grid to the series of the data module of the moment.
    void Bind();
    void AddColumns();

    AppState& state_;
    const void* bound_ = nullptr;
};

}  // namespace app
