#include "app/windows/main/hint_switch.h"

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

namespace app {

namespace {

// Sees every tool-tip request of the program: swallows it while hints are
// off, shows it for the hide pause while they are on.
class HintFilter final : public QObject {
  public:
    bool shown = true;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr) return false;
        if (!shown) return true;
        const auto* help = static_cast<QHelpEvent*>(event);
        if (widget->toolTip().isEmpty()) {
            QToolTip::hideText();
            return true;
        }
        QToolTip::showText(help->globalPos(), widget->toolTip(), widget, QRect(), kHintHidePauseMs);
        return true;
    }
};

HintFilter* Filter() {
    static HintFilter* filter = nullptr;
    if (filter == nullptr && qApp != nullptr) {
        filter = new HintFilter;
        filter->setParent(qApp);
        qApp->installEventFilter(filter);
    }
    return filter;
}

bool& Shown() {
    static bool shown = true;
    return shown;
}

}  // namespace

void SetHintsShown(bool shown) {
    Shown() = shown;
    if (HintFilter* filter = Filter()) filter->shown = shown;
}

bool HintsShown() {
    return Shown();
}

}  // namespace app
