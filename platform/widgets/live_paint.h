#pragma once
// Painting while a run reads an instrument. A streaming instrument sends a
// line about every millisecond; a window that paints per reading spends
// more time painting than the reading costs, and a paint that starts while
// a line waits delays that line's reading by the whole paint.
//
// While a run holds a LivePainting (its acquisition loop), the windows that
// show the run paint at most 25 times a second, and a paint starts only at a
// moment when the run's idle test says that nothing waits to be read: what
// changed meanwhile is painted together at the next such moment. The
// widgets themselves change at once (a label holds its new text, a chart
// series its new point); only the drawing, and the laying out that a new
// text asks for, waits. Outside a run everything paints as Qt schedules it.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

class QWidget;

namespace ui {

class LivePainting {
  public:
    // For the lifetime of the object: `idle` answers whether nothing waits
    // to be read now (no line has come in that the run has not read).
    explicit LivePainting(std::function<bool()> idle);
    ~LivePainting();
    LivePainting(const LivePainting&) = delete;
    LivePainting& operator=(const LivePainting&) = delete;

    // A run paints live now.
    static bool Active();
    // A paint may start now: always outside a run, during one only while
    // nothing waits to be read. An instrument faster than the program keeps
    // the windows as they are until it pauses: its lines come first.
    static bool MayPaint();
    // The shortest time between two paints of a window during a run.
    static constexpr int kFrameMs = 40;
    // Calls `ended` once when the run stops painting live (at once outside a
    // run), unless `context` is gone by then: a window that drew a lighter
    // picture during the run draws its full one afterwards.
    static void WhenEnded(QObject& context, std::function<void()> ended);

  private:
    std::function<bool()> idle_;
    LivePainting* outer_ = nullptr;
};

// Paces a top-level window during a run (LivePainting): its paints come at
// least kFrameMs apart and only when LivePainting::MayPaint(), and the
// layouts of its widgets wait for the paint; what was held back is laid out
// and painted together at the next moment that allows it. Outside a run the
// window paints as usual. The pacer lives as a child of the window.
class WindowPaintPacer final : public QObject {
    Q_OBJECT

  public:
    explicit WindowPaintPacer(QWidget& window);
    ~WindowPaintPacer() override;

    // The pacer of the window, if it has one.
    static WindowPaintPacer* Of(const QWidget* window);
    // An update or layout request to the window or a widget in it during a
    // run: true when it is held back.
    bool Hold(QWidget& receiver, const QEvent& event);
    // Paints held back so far (tests and benchmarks).
    int Held() const { return held_; }

  private:
    void StartTimer();
    void Release();

    QWidget& window_;
    QTimer timer_;
    QElapsedTimer since_paint_;
    // Widgets whose layout request waits for the next paint.
    std::vector<QPointer<QWidget>> layouts_;
    bool paint_held_ = false;
    bool releasing_ = false;
    int held_ = 0;
};

}  // namespace ui
