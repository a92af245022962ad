#include "platform/widgets/live_paint.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Counts the paint events of a widget.
class PaintCounter final : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    int paints = 0;
};

class LivePaintTest : public ::testing::Test {
  protected:
    LivePaintTest() {
        auto* layout = new QVBoxLayout(&window);
        label = new QLabel("0", &window);
        layout->addWidget(label);
        new ui::WindowPaintPacer(window);
        window.resize(200, 100);
        window.show();
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        label->installEventFilter(&counter);
    }
    // Waits (up to a generous limit) until the label has painted.
    bool PaintedWithin(int ms) {
        for (int waited = 0; waited < ms && counter.paints == 0; waited += 5) QTest::qWait(5);
        return counter.paints > 0;
    }
    QWidget window;
    QLabel* label = nullptr;
    PaintCounter counter;
};

// While a line waits to be read nothing paints, however long; the widget
// holds its new text at once, and the paint follows once nothing waits.
TEST_F(LivePaintTest, NothingPaintsWhileALineWaitsAndTheHeldPaintFollowsAfterwards) {
    bool waiting = true;
    {
        const ui::LivePainting painting([&waiting] { return !waiting; });
        EXPECT_TRUE(ui::LivePainting::Active());
        for (int i = 1; i <= 50; ++i) {
            label->setText(QString::number(i));
            QApplication::processEvents();
        }
        EXPECT_FALSE(PaintedWithin(200));
        EXPECT_EQ(label->text(), "50");
        waiting = false;
        EXPECT_TRUE(PaintedWithin(5000));
        // Fifty texts, one paint.
        EXPECT_LE(counter.paints, 2);
    }
    EXPECT_FALSE(ui::LivePainting::Active());
    EXPECT_TRUE(ui::LivePainting::MayPaint());
}

// A run that ends with paints held back leaves nothing unpainted.
TEST_F(LivePaintTest, PaintsHeldWhenTheRunEndsFollowAfterIt) {
    {
        const ui::LivePainting painting([] { return false; });
        label->setText("held");
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        EXPECT_EQ(counter.paints, 0);
    }
    EXPECT_TRUE(PaintedWithin(5000));
}

// Outside a run a window paints as Qt schedules it.
TEST_F(LivePaintTest, OutsideARunEveryChangePaints) {
    label->setText("now");
    EXPECT_TRUE(PaintedWithin(5000));
}

}  // namespace
