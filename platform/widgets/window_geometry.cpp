#include "platform/widgets/window_geometry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QWidget>
#include <algorithm>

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

void ApplyBounds(QWidget& window, const TWindowBounds& bounds) {
    window.move(bounds.Left, bounds.Top);
    window.resize(std::max(bounds.Width, 0), std::max(bounds.Height, 0));
}

QRect ScreenRectOf(const QWidget& window) {
    const QScreen* screen = window.screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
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
            if (IsFarOffScreen(bounds)) {
                const TWindowBounds centred = CentreOnScreen(bounds, ScreenRectOf(*window));
                window->move(centred.Left, centred.Top);
            }
        }
        return false;
    }
};

}  // namespace

void InstallCentreWhenFarOffScreen(QWidget& window) {
    window.installEventFilter(new CentringFilter(&window));
}

}  // namespace ui
