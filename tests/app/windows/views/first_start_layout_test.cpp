// The working windows of a first start laid out on the screens a station
// has: every window within the room below the main menu, at its minimum
// size or more, and no window's frame over another's.

#include "app/windows/views/first_start_layout.h"

#include <gtest/gtest.h>

#include <QMargins>
#include <QRect>
#include <array>

namespace {

struct Screen {
    const char* name;
    QRect area;
    int menu_bottom;
    // The header's inner height at least: its rows need about 260 pixels at
    // the station's font, or the sample number hides behind the batch row.
    int header_height;
};

QRect Framed(const app::WindowBounds& bounds, const QMargins& frame) {
    return QRect(bounds.Left, bounds.Top, bounds.Width + frame.left() + frame.right(),
                 bounds.Height + frame.top() + frame.bottom());
}

TEST(FirstStartLayout, NoWindowCoversAnotherOnTheStationsScreens) {
    const QMargins frame(4, 30, 4, 4);
    for (const Screen& screen :
         {Screen{"1280x1024", QRect(0, 0, 1280, 1024), 56, 370},
          Screen{"1024x768", QRect(0, 0, 1024, 768), 56, 260},
          Screen{"1024x768 with a panel", QRect(0, 0, 1024, 740), 50, 200}}) {
        SCOPED_TRACE(screen.name);
        const auto layout = app::LayOutFirstStart(screen.area, screen.menu_bottom, frame);
        ASSERT_TRUE(layout.has_value());
        struct Placed {
            const char* name;
            app::WindowBounds bounds;
            int min_width, min_height;
        };
        const std::array<Placed, 4> windows = {{{"header", layout->Header, 600, 200},
                                                {"series", layout->Series, 434, 372},
                                                {"graph", layout->Graph, 400, 400},
                                                {"samples", layout->Samples, 300, 200}}};
        EXPECT_GE(layout->Header.Height, screen.header_height);
        QRect room = screen.area;
        room.setTop(screen.menu_bottom + 1);
        for (std::size_t i = 0; i < windows.size(); ++i) {
            const QRect framed = Framed(windows[i].bounds, frame);
            EXPECT_TRUE(room.contains(framed)) << windows[i].name;
            EXPECT_GE(windows[i].bounds.Width, windows[i].min_width) << windows[i].name;
            EXPECT_GE(windows[i].bounds.Height, windows[i].min_height) << windows[i].name;
            for (std::size_t j = i + 1; j < windows.size(); ++j)
                EXPECT_FALSE(framed.intersects(Framed(windows[j].bounds, frame)))
                    << windows[i].name << " over " << windows[j].name;
        }
    }
}

TEST(FirstStartLayout, AScreenTooSmallForTheWindowsSideBySideLeavesTheirDefaults) {
    // A scale factor of 2 on 1280 x 1024: 640 x 512 logical pixels.
    EXPECT_FALSE(app::LayOutFirstStart(QRect(0, 0, 640, 512), 40, QMargins(4, 30, 4, 4)));
}

}  // namespace
