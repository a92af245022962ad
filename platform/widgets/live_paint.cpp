#include "platform/widgets/live_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>

namespace ui {

namespace {

LivePainting* current = nullptr;

struct EndListener {
    QPointer<QObject> context;
    std::function<void()> ended;
};

std::vector<EndListener>& EndListeners() {
    static std::vector<EndListener> listeners;
    return listeners;
}

std::vector<WindowPaintPacer*>& Pacers() {
    static std::vector<WindowPaintPacer*> pacers;
    return pacers;
}

// Sees every event of the program while a run paints live, before the
// widget's layout does: Qt lays a widget out on its layout request before
// the widget's own event filters are asked.
class RequestFilter final : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type != QEvent::UpdateRequest && type != QEvent::LayoutRequest) ||
            !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        WindowPaintPacer* pacer = WindowPaintPacer::Of(widget->window());
        return pacer != nullptr && pacer->Hold(*widget, *event);
    }
};

RequestFilter& Filter() {
    static RequestFilter filter;
    return filter;
}

}  // namespace

LivePainting::LivePainting(std::function<bool()> idle) : idle_(std::move(idle)), outer_(current) {
    if (outer_ == nullptr) {
        if (QCoreApplication* application = QCoreApplication::instance())
            application->installEventFilter(&Filter());
    }
    current = this;
}

LivePainting::~LivePainting() {
    current = outer_;
    if (outer_ == nullptr) {
        if (QCoreApplication* application = QCoreApplication::instance())
            application->removeEventFilter(&Filter());
        std::vector<EndListener> listeners;
        listeners.swap(EndListeners());
        for (const EndListener& listener : listeners) {
            if (!listener.context.isNull()) listener.ended();
        }
    }
}

void LivePainting::WhenEnded(QObject& context, std::function<void()> ended) {
    if (current == nullptr) {
        ended();
        return;
    }
    EndListeners().push_back({QPointer<QObject>(&context), std::move(ended)});
}

bool LivePainting::Active() {
    return current != nullptr;
}

bool LivePainting::MayPaint() {
    return current == nullptr || !current->idle_ || current->idle_();
}

WindowPaintPacer::WindowPaintPacer(QWidget& window) : QObject(&window), window_(window) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &WindowPaintPacer::Release);
    Pacers().push_back(this);
}

WindowPaintPacer::~WindowPaintPacer() {
    std::erase(Pacers(), this);
}

WindowPaintPacer* WindowPaintPacer::Of(const QWidget* window) {
    for (WindowPaintPacer* pacer : Pacers()) {
        if (&pacer->window_ == window) return pacer;
    }
    return nullptr;
}

bool WindowPaintPacer::Hold(QWidget& receiver, const QEvent& event) {
    if (releasing_ || !LivePainting::Active()) return false;
    if (event.type() == QEvent::LayoutRequest) {
        // The widget's layout asks no more until this one is delivered.
        if (std::find(layouts_.begin(), layouts_.end(), &receiver) == layouts_.end())
            layouts_.emplace_back(&receiver);
        StartTimer();
        return true;
    }
    // The window's repaint manager asks for one paint of everything that
    // changed since the last one, and asks no more until it is delivered.
    if (&receiver != &window_) return false;
    const qint64 since = since_paint_.isValid() ? since_paint_.elapsed() : LivePainting::kFrameMs;
    if (since >= LivePainting::kFrameMs && layouts_.empty() && LivePainting::MayPaint()) {
        since_paint_.start();
        return false;
    }
    paint_held_ = true;
    ++held_;
    StartTimer();
    return true;
}

void WindowPaintPacer::StartTimer() {
    if (timer_.isActive()) return;
    const qint64 since = since_paint_.isValid() ? since_paint_.elapsed() : LivePainting::kFrameMs;
    timer_.start(static_cast<int>(std::max<qint64>(1, LivePainting::kFrameMs - since)));
}

void WindowPaintPacer::Release() {
    if (LivePainting::Active() && !LivePainting::MayPaint()) {
        timer_.start(1);
        return;
    }
    releasing_ = true;
    // The layouts first, then what they asked of the panels around them,
    // then one paint of everything.
    std::vector<QPointer<QWidget>> layouts;
    layouts.swap(layouts_);
    for (const QPointer<QWidget>& widget : layouts) {
        if (widget.isNull()) continue;
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(widget.data(), &request);
    }
    if (!layouts.empty()) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // A layout that moved or resized widgets asked for a paint of its own.
    if (paint_held_ || !layouts.empty()) {
        paint_held_ = false;
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(&window_, &request);
    }
    releasing_ = false;
    since_paint_.start();
}

}  // namespace ui
