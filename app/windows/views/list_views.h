#pragma once
// The series list TFAuflistMessungen and the sample list TFormAuflistfenster
// as the windows above the shell reach them. The program installs both when
// it creates them.

class QWidget;

namespace ui {
class TDBGrid;
}

namespace app {

// The series frame TFrMReihen as the series list holds it: the grid of the
// series with the frame's columns, its colouring by verdict and its look.
class SeriesFrameView {
  public:
    virtual ~SeriesFrameView() = default;

    virtual QWidget* Frame() = 0;
    virtual ui::TDBGrid* Grid() = 0;
    // The colour scheme on grid and titles.
    virtual void setUpFrame() = 0;
};

class SeriesListView {
  public:
    virtual ~SeriesListView() = default;

    virtual QWidget* Window() { return nullptr; }
    // The series grid enabled again after a change of its rows.
    virtual void EnableSeriesGrid() {}
    // The series grid shown (true) or hidden.
    virtual void ShowSeriesGrid(bool) {}
    // The list closed and shown again, so that its show event reads the
    // settings and captions anew.
    virtual void ReshowSeriesList() {}

    // The START of a measurement (NeueMessrMessenClick) and the windows,
    // task bar and screen saver restored after it (NachDerMessung).
    virtual void NeueMessrMessenClick() {}
    virtual void NachDerMessung() {}
    // The current series deleted without asking, the rest renumbered.
    virtual void MessreiheDel() {}
    // The plan snapshot of the current series appended.
    virtual void WriteMessArtStatMat() {}
    // The series filter removed (unless a follow-up measurement runs).
    virtual void DeselectStatMat() {}
    // Captions, grid columns and verdict colours from the current plan.
    virtual void ColorMAx() {}
};

class SampleListView {
  public:
    virtual ~SampleListView() = default;

    virtual QWidget* Window() { return nullptr; }
    // When the list is showing: closed and shown again, so that it takes
    // the new captions.
    virtual void ReshowSampleList() {}
};

}  // namespace app
