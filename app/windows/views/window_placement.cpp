/*
 * Converts field by field between the settings file's WindowBounds and the platform's
 * TWindowBounds, and applies or reads a window's bounds through them.
 */
#include "app/windows/views/window_placement.h"

#include <QWidget>

namespace app {

ui::TWindowBounds ToScreenBounds(const WindowBounds& bounds) {
    // The braces fill TWindowBounds in its member order, so that order must stay left, top, width,
    // height.
    return {bounds.Left, bounds.Top, bounds.Width, bounds.Height};
}

WindowBounds ToSectionBounds(const ui::TWindowBounds& bounds) {
    WindowBounds section;
    section.Height = bounds.Height;
    section.Top = bounds.Top;
    section.Width = bounds.Width;
    section.Left = bounds.Left;
    return section;
}

void ApplyWindowBounds(QWidget& window, const WindowBounds& bounds) {
    ui::ApplyBounds(window, ToScreenBounds(bounds));
}

WindowBounds WindowBoundsOf(const QWidget& window) {
    return ToSectionBounds(ui::SavedBoundsOf(window));
}

}  // namespace app
