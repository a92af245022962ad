// Pictures of the graph window with a finished series: the histogram it
// opens with and the curve with its tolerance lines. Each is drawn and must
// show more than a handful of colours; with TORVANE_SCREENSHOT_DIR set (a
// run under xvfb-run with QT_QPA_PLATFORM=xcb) they are saved there as PNG
// files to look at.

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QSet>
#include <cmath>
#include <cstdlib>

#include "tests/app/windows/graph/graph_fixture.h"
#include "tests/support/qt/window_picture.h"

namespace {

class GraphWindowPictures : public testing_support::GraphFixture {
  protected:
    void Take(const char* name) {
        window_->DBChart1->Repaint();
        QApplication::processEvents();
        testing_support::CheckAndKeepPicture(window_->grab().toImage(), name);
    }
};

TEST_F(GraphWindowPictures, FinishedSeriesAsHistogramAndAsCurve) {
    // A finished series: 80 readings of a force around 205 N, read to whole
    // newtons, a few of them outside the limits 180..230.
    std::vector<double> readings;
    for (int i = 0; i < 80; ++i) {
        const double spread =
            ((i * 37) % 23 - 11) * 0.9 + ((i * 11) % 7 - 3) * 1.3 + ((i * 5) % 9 - 4) * 0.7;
        readings.push_back(std::round(205 + spread));
    }
    readings[17] = 177;
    readings[42] = 234;
    readings[61] = 235;
    AddReadings(readings);
    window_->MakeStat();
    window_->SetToolButtonVisible("ToolButton8", true);
    Show();
    Take("graph_window_histogram");
    window_->ToolButton8Click();
    window_->TolLinienClick();
    Take("graph_window_curve");
}

}  // namespace
