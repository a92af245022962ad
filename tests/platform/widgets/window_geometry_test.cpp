/*
 * Tests the window placement helpers on TWindowBounds, which clip a size, keep a minimum, and find
 * and centre windows far off the screen, and the widget side, which applies bounds, keeps its
 * rules on resize and move, and reports which bounds to save. The pure functions are checked with
 * exact numbers; the widget rules are checked on a shown QWidget against what Qt reports.
 */
#include "platform/widgets/window_geometry.h"

#include <gtest/gtest.h>

#include <QRect>
#include <QWidget>
#include <functional>

namespace {

using ui::TWindowBounds;

TEST(WindowGeometry, SizeIsClippedAndKeptAtItsMinimum) {
    // The series list: at most 630 x 600 when created, at least 434 x 372.
    EXPECT_EQ(ui::ClipSize({9, 361, 800, 700}, 630, 600), (TWindowBounds{9, 361, 630, 600}));
    EXPECT_EQ(ui::ClipSize({9, 361, 444, 300}, 630, 600), (TWindowBounds{9, 361, 444, 300}));
    // KeepMinimumSize raises each dimension on its own: width 100 goes up to 434 while height 500,
    // already above 372, stays.
    EXPECT_EQ(ui::KeepMinimumSize({0, 0, 100, 500}, 434, 372), (TWindowBounds{0, 0, 434, 500}));
    EXPECT_EQ(ui::KeepMinimumSize({0, 0, 600, 100}, 600, 200), (TWindowBounds{0, 0, 600, 200}));
}

TEST(WindowGeometry, WindowFarOffTheScreenIsCentred) {
    struct Case {
        int left;
        int top;
        bool far_off;
    };
    // Each pair straddles a limit: left below -100 or above 1000, and top below -100 or above 600,
    // count as far off, but the limits themselves do not.
    const Case cases[] = {
        {-101, 0, true}, {-100, 0, false}, {1000, 0, false}, {1001, 0, true},
        {0, -101, true}, {0, -100, false}, {0, 600, false},  {0, 601, true},
    };
    const QRect screen(0, 0, 1280, 1024);
    for (const Case& c : cases) {
        const TWindowBounds bounds{c.left, c.top, 400, 300};
        EXPECT_EQ(ui::IsFarOffScreen(bounds), c.far_off) << c.left << "," << c.top;
        const TWindowBounds placed = ui::CentreWhenFarOffScreen(bounds, screen);
        if (c.far_off) {
            // A 400 x 300 window centred on 1280 x 1024 gets left (1280-400)/2 = 440 and top
            // (1024-300)/2 = 362.
            EXPECT_EQ(placed, (TWindowBounds{440, 362, 400, 300}));
        } else {
            EXPECT_EQ(placed, bounds);
        }
    }
}

TEST(WindowGeometry, WindowsKeepTheirRulesWhenResized) {
    QWidget window;
    ui::ApplyBounds(window, {20, 30, 500, 400});
    EXPECT_EQ(ui::BoundsOf(window), (TWindowBounds{20, 30, 500, 400}));

    ui::KeepWindowMinimumSize(window, 434, 372);
    window.resize(100, 100);
    // The minimum rule holds on a later resize, not only when it is set.
    EXPECT_EQ(window.size(), QSize(434, 372));

    ui::InstallCentreWhenFarOffScreen(window);
    window.show();
    // Moving to x 2000 puts the window far off; the installed rule recentres it, so its position
    // matches CentreOnScreen of its final bounds.
    window.move(2000, 30);
    window.resize(450, 380);
    const TWindowBounds centred =
        ui::CentreOnScreen(ui::BoundsOf(window), ui::ScreenRectOf(window));
    EXPECT_EQ(window.pos(), QPoint(centred.Left, centred.Top));
}

TEST(WindowGeometry, TheBoundsKeptAreThoseAskedForUntilTheTesterMovesTheWindow) {
    // The available screen area sizes the cases that must not fit on the screen.
    const QRect screen = ui::AvailableRectOf(QWidget());
    struct Case {
        const char* what;
        TWindowBounds asked;
        std::function<void(QWidget&)> then;
        bool asked_kept;
    };
    const Case cases[] = {
        {"left where it was put", {20, 30, 500, 400}, [](QWidget&) {}, true},
        // A window frame's border shifts a window a pixel or a few.
        {"shifted by a frame",
         {20, 30, 500, 400},
         [](QWidget& w) { w.move(w.x() - 1, w.y() + 2); },
         true},
        // Kept on a screen smaller than the bounds: the clamped place is the
        // program's, not the tester's.
        {"clamped to the screen",
         {20, 30, screen.width() + 300, screen.height() + 200},
         [](QWidget& w) { ui::KeepOnScreen(w); },
         true},
        // There every place is a clamped one, whoever moved it there.
        {"moved on a screen too small for it",
         {20, 30, screen.width() + 300, screen.height() + 200},
         [](QWidget& w) { w.move(5, 5); },
         true},
        {"moved by the tester", {20, 30, 500, 400}, [](QWidget& w) { w.move(200, 150); }, false},
        {"sized by the tester", {20, 30, 500, 400}, [](QWidget& w) { w.resize(520, 400); }, false},
        // The window's own minimum holds for the bounds asked for too.
        {"below its minimum",
         {20, 30, 300, 100},
         [](QWidget& w) { ui::KeepWindowMinimumSize(w, 400, 200); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        ui::ApplyBounds(window, c.asked);
        window.show();
        c.then(window);
        // Kept cases must give back exactly the bounds asked for, despite a frame shift or
        // clamping; the others give the window's actual bounds, which in the minimum case are the
        // raised size.
        if (c.asked_kept)
            EXPECT_EQ(ui::SavedBoundsOf(window), c.asked);
        else
            EXPECT_EQ(ui::SavedBoundsOf(window), ui::BoundsOf(window));
    }
}

}  // namespace
