#pragma once
// Window positions and sizes as the settings file keeps them (Left, Top,
// Width, Height in pixels), and the rules the station's windows apply to
// them: a size clipped to a maximum when the window is created, a minimum
// kept on every resize, and a window whose left or top edge lies far outside
// the screen put back in the middle of it.

#include <QRect>

class QWidget;

namespace ui {

struct TWindowBounds {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;

    friend bool operator==(const TWindowBounds&, const TWindowBounds&) = default;
};

// Width and height no larger than the maximum.
TWindowBounds ClipSize(TWindowBounds bounds, int max_width, int max_height);
// Width and height no smaller than the minimum.
TWindowBounds KeepMinimumSize(TWindowBounds bounds, int min_width, int min_height);
// The left edge below -100 or above 1000, or the top edge below -100 or above
// 600: where a window restored from another screen layout would be lost.
bool IsFarOffScreen(const TWindowBounds& bounds);
// The same size, placed in the middle of the screen.
TWindowBounds CentreOnScreen(TWindowBounds bounds, const QRect& screen);
// CentreOnScreen when IsFarOffScreen, else unchanged.
TWindowBounds CentreWhenFarOffScreen(const TWindowBounds& bounds, const QRect& screen);

// A top-level window's position (its frame's top left) and size.
TWindowBounds BoundsOf(const QWidget& window);
void ApplyBounds(QWidget& window, const TWindowBounds& bounds);
// The geometry of the screen the window is on (the primary one before it is
// shown).
QRect ScreenRectOf(const QWidget& window);

// Keeps a window at least min_width x min_height on every resize.
void KeepWindowMinimumSize(QWidget& window, int min_width, int min_height);
// Centres the window on its screen whenever it is resized or shown while far
// off the screen.
void InstallCentreWhenFarOffScreen(QWidget& window);

}  // namespace ui
