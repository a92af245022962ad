#include "platform/widgets/window_geometry.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <optional>

namespace ui {

TWindowBounds ClipSize(TWindowBounds bounds, int max_width, int max_height) {
    bounds.Width = std::min(bounds.Width, max_width);
    bounds.Height = std::min(bounds.Height, max_height);
    return bounds;
}

TWindowBounds KeepMinimumSize(TWindowBounds bounds, int min_width, int min_height) {
    bounds.Width = std::max(bounds.Width, min_width);
    bounds.Height = std::max(bounds.Height, min_height);
    return bounds;
}

bool IsFarOffScreen(const TWindowBounds& bounds) {
    return bounds.Left < -100 || bounds.Left > 1000 || bounds.Top < -100 || bounds.Top > 600;
}

TWindowBounds CentreOnScreen(TWindowBounds bounds, const QRect& screen) {
    bounds.Left = screen.left() + (screen.width() - bounds.Width) / 2;
    bounds.Top = screen.top() + (screen.height() - bounds.Height) / 2;
    return bounds;
}

TWindowBounds CentreWhenFarOffScreen(const TWindowBounds& bounds, const QRect& screen) {
    return IsFarOffScreen(bounds) ? CentreOnScreen(bounds, screen) : bounds;
}

TWindowBounds BoundsOf(const QWidget& window) {
    return {window.x(), window.y(), window.width(), window.height()};
}

namespace {

QMargins FrameMarginsOf(const QWidget& window);
QRect RoomOf(const QWidget& window);

// The bounds asked for, and those the program last gave the window itself
// (after keeping it on the screen), as properties of the window.
constexpr const char* kAskedFor = "torvaneBoundsAskedFor";
constexpr const char* kPlacedAt = "torvaneBoundsPlacedAt";
// The size the program shrank the window to, to fit it on the screen.
constexpr const char* kShrunkTo = "torvaneSizeShrunkTo";

QRect ToRect(const TWindowBounds& bounds) {
    return QRect(bounds.Left, bounds.Top, bounds.Width, bounds.Height);
}

std::optional<TWindowBounds> BoundsProperty(const QWidget& window, const char* name) {
    const QVariant value = window.property(name);
    if (!value.isValid()) return std::nullopt;
    const QRect rect = value.toRect();
    return TWindowBounds{rect.x(), rect.y(), rect.width(), rect.height()};
}

}  // namespace

void ApplyBounds(QWidget& window, const TWindowBounds& bounds) {
    window.move(bounds.Left, bounds.Top);
    window.resize(std::max(bounds.Width, 0), std::max(bounds.Height, 0));
    if (!window.isWindow()) return;
    window.setProperty(kAskedFor, ToRect(bounds));
    window.setProperty(kPlacedAt, ToRect(BoundsOf(window)));
    // A position from the settings file or a default may lie off the screen
    // or under the main menu: every placed window is kept within reach.
    InstallKeepOnScreen(window);
}

void PlaceBounds(QWidget& window, const TWindowBounds& bounds) {
    window.move(bounds.Left, bounds.Top);
    window.resize(std::max(bounds.Width, 0), std::max(bounds.Height, 0));
    if (!window.isWindow()) return;
    if (window.property(kAskedFor).isValid())
        window.setProperty(kPlacedAt, ToRect(BoundsOf(window)));
    InstallKeepOnScreen(window);
}

bool SamePlace(const TWindowBounds& a, const TWindowBounds& b) {
    // A frame's border and the rounding of a scaled screen shift a window
    // by a few pixels; a tester moving it moves it further.
    constexpr int kShift = 8;
    return a.Width == b.Width && a.Height == b.Height && std::abs(a.Left - b.Left) <= kShift &&
           std::abs(a.Top - b.Top) <= kShift;
}

TWindowBounds SavedBoundsOf(const QWidget& window) {
    const TWindowBounds now = BoundsOf(window);
    const std::optional<TWindowBounds> asked = BoundsProperty(window, kAskedFor);
    if (!asked) return now;
    const std::optional<TWindowBounds> placed = BoundsProperty(window, kPlacedAt);
    // On a screen with too little room for the size asked for (a scaled
    // screen), every place the window has is a clamped one.
    // (With the margins a frame is assumed to have where they are larger:
    // the window may have been kept on the screen before it was framed.)
    QMargins margins = FrameMarginsOf(window);
    if (HasWindowFrames())
        margins = QMargins(
            std::max(margins.left(), kAssumedBorder), std::max(margins.top(), kAssumedTitleBar),
            std::max(margins.right(), kAssumedBorder), std::max(margins.bottom(), kAssumedBorder));
    const QRect room = RoomOf(window);
    const bool fits = asked->Width + margins.left() + margins.right() <= room.width() &&
                      asked->Height + margins.top() + margins.bottom() <= room.height();
    const QVariant shrunk = window.property(kShrunkTo);
    const bool still_shrunk = shrunk.isValid() && shrunk.toSize() == QSize(now.Width, now.Height);
    // A window the program moved while it was being shown, before the
    // window manager framed it, keeps its inner top left where it was put;
    // framed, its frame stands higher by the title bar (20 pixels and more,
    // past what SamePlace allows for a border): either way it stands where
    // the program put it.
    const TWindowBounds inner{window.geometry().x(), window.geometry().y(), now.Width, now.Height};
    const auto stands_at = [&](const TWindowBounds& place) {
        return SamePlace(now, place) || SamePlace(inner, place);
    };
    if (fits && !still_shrunk && !stands_at(*asked) && !(placed && stands_at(*placed))) return now;
    // The window's own size rules hold for what it was asked for as well.
    TWindowBounds kept = *asked;
    kept.Width = std::clamp(kept.Width, window.minimumWidth(), window.maximumWidth());
    kept.Height = std::clamp(kept.Height, window.minimumHeight(), window.maximumHeight());
    return kept;
}

QRect ScreenRectOf(const QWidget& window) {
    const QScreen* screen = window.screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
}

QRect AvailableRectOf(const QWidget& window) {
    const QScreen* screen = window.screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

bool HasWindowFrames() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

QRect KeepFrameInside(QRect frame, const QRect& area, int min_top) {
    QRect room = area;
    if (min_top > room.top() && min_top < room.bottom()) room.setTop(min_top);
    frame.setWidth(std::min(frame.width(), room.width()));
    frame.setHeight(std::min(frame.height(), room.height()));
    if (frame.right() > room.right()) frame.moveRight(room.right());
    if (frame.bottom() > room.bottom()) frame.moveBottom(room.bottom());
    if (frame.left() < room.left()) frame.moveLeft(room.left());
    if (frame.top() < room.top()) frame.moveTop(room.top());
    return frame;
}

namespace {

std::function<int()>& MenuBottomSource() {
    static std::function<int()> source;
    return source;
}

}  // namespace

void SetMenuBottom(std::function<int()> menu_bottom) {
    MenuBottomSource() = std::move(menu_bottom);
}

int MenuBottom(const QWidget& window) {
    const std::function<int()>& source = MenuBottomSource();
    return source ? source() : AvailableRectOf(window).top();
}

namespace {

// A window's frame margins: the window manager's, or the assumed ones
// before it framed the window.
QMargins FrameMarginsOf(const QWidget& window) {
    const QRect client = window.geometry();
    const QRect frame = window.frameGeometry();
    if (frame == client && HasWindowFrames())
        return QMargins(kAssumedBorder, kAssumedTitleBar, kAssumedBorder, kAssumedBorder);
    return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                    frame.right() - client.right(), frame.bottom() - client.bottom());
}

// The room KeepFrameInside keeps a frame in.
QRect RoomOf(const QWidget& window) {
    QRect room = AvailableRectOf(window);
    const int min_top = MenuBottom(window);
    if (min_top > room.top() && min_top < room.bottom()) room.setTop(min_top);
    return room;
}

}  // namespace

int RoomHeightFor(const QWidget& window) {
    const QMargins margins = FrameMarginsOf(window);
    return RoomOf(window).height() - margins.top() - margins.bottom();
}

void KeepOnScreen(QWidget& window) {
    if (!window.isWindow() || window.isMaximized() || window.isFullScreen()) return;
    // A window's position is its frame's. Before the window manager framed
    // it, frame and client coincide in Qt's eyes; the margins it will add
    // are assumed so the title bar stays reachable.
    const QRect client = window.geometry();
    QRect frame = window.frameGeometry();
    const QMargins margins = FrameMarginsOf(window);
    if (frame == client && HasWindowFrames())
        frame = QRect(client.topLeft(), client.size().grownBy(margins));
    const QRect kept = KeepFrameInside(frame, AvailableRectOf(window), MenuBottom(window));
    if (kept == frame) return;
    const QSize inner = kept.size().shrunkBy(margins);
    if (inner != client.size()) {
        window.resize(inner);
        // Shrunk for a screen too small for it: wherever it is moved now,
        // its size is not the tester's.
        window.setProperty(kShrunkTo, window.size());
    }
    window.move(kept.topLeft());
    // Where the program put it: kept in the settings file as the bounds
    // asked for, never as this clamped place.
    if (window.property(kAskedFor).isValid())
        window.setProperty(kPlacedAt, ToRect(BoundsOf(window)));
}

void KeepPlacedWindowsOnScreen() {
    static const QString kName = QStringLiteral("KeepOnScreen");
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() &&
            window->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly) != nullptr)
            KeepOnScreen(*window);
}

namespace {

class OnScreenFilter final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* window = static_cast<QWidget*>(watched);
            KeepOnScreen(*window);
            // The window manager adds the frame after the show: look again.
            QTimer::singleShot(150, window, [window] { KeepOnScreen(*window); });
        }
        return false;
    }
};

}  // namespace

void InstallKeepOnScreen(QWidget& window) {
    static const QString kName = QStringLiteral("KeepOnScreen");
    if (window.findChild<QObject*>(kName, Qt::FindDirectChildrenOnly) != nullptr) return;
    auto* filter = new OnScreenFilter(&window);
    filter->setObjectName(kName);
    window.installEventFilter(filter);
    if (window.isVisible()) KeepOnScreen(window);
}

QWidget* DialogOwner(QWidget* owner) {
    if (owner != nullptr) return owner->window();
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (QWidget* active = QApplication::activeWindow()) return active;
    // Nothing active (the desktop had the focus): the program's main window.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->inherits("QMainWindow")) return window;
    return nullptr;
}

void KeepDialogInFront(QWidget& dialog) {
    // The sample header, the lists and the graph stay on top: a dialog that
    // did not would open behind them, out of the tester's sight.
    if (dialog.isVisible() || dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return;
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

namespace {

// A dialog that stays on top but is transient for a window that does not is
// made transient for a window that stays on top (the active one, else the
// first showing): the window manager keeps it above that window.
void FreeFromPlainOwner(QWidget& dialog) {
    QWindow* handle = dialog.windowHandle();
    if (handle == nullptr || !dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return;
    const QWindow* owner = handle->transientParent();
    if (owner == nullptr || owner->flags().testFlag(Qt::WindowStaysOnTopHint)) return;
    const auto on_top = [&dialog](const QWidget* window) {
        return window != nullptr && window != &dialog && window->isVisible() &&
               !window->isMinimized() && window->windowHandle() != nullptr &&
               window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    };
    const QWidget* front = QApplication::activeWindow();
    if (!on_top(front)) {
        front = nullptr;
        for (const QWidget* window : QApplication::topLevelWidgets())
            if (on_top(window)) {
                front = window;
                break;
            }
    }
    if (front != nullptr) handle->setTransientParent(front->windowHandle());
}

class ModalRaiser final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow() || !widget->isModal() || !HasWindowFrames()) return false;
        // A window manager stacks a dialog with the window it is transient
        // for: one that belongs to the main window would stay under the
        // windows that stay on top however it is flagged. Such a dialog is
        // made transient for the program as a whole (its Qt parent stays).
        FreeFromPlainOwner(*widget);
        QTimer::singleShot(0, widget, [widget] {
            if (!widget->isVisible()) return;
            widget->raise();
            widget->activateWindow();
        });
        return false;
    }
};

}  // namespace

void InstallRaiseModalDialogs() {
    static ModalRaiser* raiser = nullptr;
    if (raiser != nullptr || QCoreApplication::instance() == nullptr) return;
    raiser = new ModalRaiser(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(raiser);
}

void RaiseWhenCovered(QWidget& window, const QWidget& cover) {
    const auto raise = [&window, &cover] {
        if (!window.isVisible() || window.isMinimized() || !cover.isVisible() ||
            cover.isMinimized())
            return;
        if (window.frameGeometry().intersects(cover.frameGeometry())) window.raise();
    };
    raise();
    // A window manager stacks a window it maps or activates on top: look
    // again once it has done so.
    QTimer::singleShot(300, &window, raise);
}

void BringToFront(QWidget& window) {
    if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

void KeepWindowMinimumSize(QWidget& window, int min_width, int min_height) {
    window.setMinimumSize(min_width, min_height);
}

namespace {

class CentringFilter final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            auto* window = static_cast<QWidget*>(watched);
            const TWindowBounds bounds = BoundsOf(*window);
            if (IsFarOffScreen(bounds))
                PlaceBounds(*window, CentreOnScreen(bounds, ScreenRectOf(*window)));
        }
        return false;
    }
};

}  // namespace

void InstallCentreWhenFarOffScreen(QWidget& window) {
    window.installEventFilter(new CentringFilter(&window));
}

}  // namespace ui
