#pragma once
// Window positions and sizes as the settings file keeps them (Left, Top,
// Width, Height in pixels), and the rules the station's windows apply to
// them: a size clipped to a maximum when the window is created, a minimum
// kept on every resize, and a window whose left or top edge lies far outside
// the screen put back in the middle of it.

#include <QRect>
#include <functional>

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
// Places the window at the bounds (from the settings file or a default) and
// remembers them as the ones asked for.
void ApplyBounds(QWidget& window, const TWindowBounds& bounds);
// Moves and sizes the window as the program's own placement (centring it,
// keeping it on the screen): the bounds asked for stay the ones to keep.
void PlaceBounds(QWidget& window, const TWindowBounds& bounds);
// The bounds to keep for the window: the ones asked for while the window
// still stands where the program put it (a window manager's frame may shift
// it by its border, and the program may have clamped it to a small screen),
// and always on a screen too small for them; else where the tester moved or
// sized it.
TWindowBounds SavedBoundsOf(const QWidget& window);
// True when two bounds differ by no more than a window frame's shift: the
// same size, the position within a few pixels.
bool SamePlace(const TWindowBounds& a, const TWindowBounds& b);
// The geometry of the screen the window is on (the primary one before it is
// shown).
QRect ScreenRectOf(const QWidget& window);

// The room the desktop leaves for windows (its panels excluded) on the
// screen the window is on.
QRect AvailableRectOf(const QWidget& window);

// Frame margins assumed for a window the window manager has not framed yet:
// its title bar above and a border around.
inline constexpr int kAssumedTitleBar = 30;
inline constexpr int kAssumedBorder = 4;
// False where no window manager frames windows (the offscreen platform).
bool HasWindowFrames();

// A frame (title bar included) moved, and shrunk when larger, so that it lies
// wholly inside the area with its top no higher than min_top.
QRect KeepFrameInside(QRect frame, const QRect& area, int min_top);

// The lowest screen line of the program's main menu: windows the program
// places stay below it. Unset, windows only stay on the screen.
void SetMenuBottom(std::function<int()> menu_bottom);
int MenuBottom(const QWidget& window);

// Moves a top-level window so that its frame lies wholly on the available
// screen below the main menu (its current frame, or the assumed margins
// before the window manager framed it).
void KeepOnScreen(QWidget& window);
// KeepOnScreen each time the window is shown, and once more after the
// window manager has framed it.
void InstallKeepOnScreen(QWidget& window);
// The inner height a window can have in the room KeepOnScreen keeps it in
// (below the main menu, its frame's title bar and border included).
int RoomHeightFor(const QWidget& window);
// KeepOnScreen for every shown window that has it installed (the main
// menu moved, as when the window manager framed the main window).
void KeepPlacedWindowsOnScreen();

// The window a dialog that opens now belongs to: the given one's window, or
// the modal dialog in front, or the active window.
QWidget* DialogOwner(QWidget* owner = nullptr);
// A modal dialog about to open shows above the windows that stay on top.
void KeepDialogInFront(QWidget& dialog);
// Every modal dialog that stays on top is kept out of the stacking of a
// window that does not (the window manager keeps a transient with its
// owner), and every modal dialog is raised and activated once it is up.
// Installed once by the program.
void InstallRaiseModalDialogs();
// Raises the window when the other one (shown later, and staying on top as
// well) covers part of its frame, so that its title bar and controls stay
// in reach; once more after the window manager had its say. The cover must
// outlive the window's next event loop turns (both are program windows).
void RaiseWhenCovered(QWidget& window, const QWidget& cover);
// Shows a window the menu asks for: back from minimised, raised and active.
void BringToFront(QWidget& window);

// Keeps a window at least min_width x min_height on every resize.
void KeepWindowMinimumSize(QWidget& window, int min_width, int min_height);
// Centres the window on its screen whenever it is resized or shown while far
// off the screen.
void InstallCentreWhenFarOffScreen(QWidget& window);

}  // namespace ui
