#pragma once
// The series list TFAuflistMessungen and the sample list TFormAuflistfenster
// as the windows above the shell reach them. The program installs both when
// it creates them.

class QWidget;

namespace app {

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
