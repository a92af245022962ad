/*
 * Colours the instrument windows from the station state through their Qt palettes and fills a
 * navigator's button hints from UI text entries. Both paint functions share one helper, which
 * leaves the widget untouched when the stored colour does not convert to a valid QColor.
 */
#include "app/instruments/settings/window_look.h"

#include <QWidget>
#include <string>
#include <vector>

#include "app/shell/state/app_state.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/db_navigator.h"

namespace app {

namespace {

void Paint(QWidget& widget, QPalette::ColorRole role, TColor color) {
    const QColor qt = ui::ColorToQColor(color);
    if (!qt.isValid()) return;
    QPalette palette = widget.palette();
    palette.setColor(role, qt);
    widget.setPalette(palette);
    // A Window colour only shows on a widget that paints its own background, so auto-fill is
    // switched on for that role alone; Base colours are drawn by the input control itself.
    if (role == QPalette::Window) widget.setAutoFillBackground(true);
}

}  // namespace

void PaintForm(QWidget& window) {
    Paint(window, QPalette::Window, State().ColorForm);
}

void PaintField(QWidget& control) {
    Paint(control, QPalette::Base, State().ColorField);
}

void SetNavigatorHints(ui::TDBNavigator& navigator) {
    std::vector<std::string> hints;
    // Entries 403 to 412 inclusive make ten hints, pushed in ascending order.
    for (int entry = 403; entry <= 412; ++entry) hints.push_back(UiText(entry));
    navigator.SetHints(std::move(hints));
}

}  // namespace app
