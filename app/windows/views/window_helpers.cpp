/*
 * Applies the station colours by changing single palette roles of Qt widgets, binds data-aware
 * controls to their fields, centres windows and runs a window's close steps under the error guard;
 * no state is kept between calls.
 */
#include "app/windows/views/window_helpers.h"

#include <QPalette>
#include <QWidget>

#include "platform/widgets/colors.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/field_binding.h"
#include "platform/widgets/window_geometry.h"

namespace app {

namespace {

void SetRole(QWidget& widget, QPalette::ColorRole role, TColor colour) {
    // A colour left unset (clNone, clDefault) keeps the platform's.
    const QColor qt = ui::ColorToQColor(colour);
    // An invalid QColor means the scheme leaves this role alone, and the palette is not even
    // copied.
    if (!qt.isValid()) return;
    QPalette palette = widget.palette();
    palette.setColor(role, qt);
    widget.setPalette(palette);
}

}  // namespace

void PaintWindow(QWidget& window, TColor colour) {
    // Without auto-fill, Qt does not paint the Window role behind a child widget, so the colour
    // would not show.
    window.setAutoFillBackground(true);
    SetRole(window, QPalette::Window, colour);
}

void PaintField(QWidget& field, TColor colour) {
    SetRole(field, QPalette::Base, colour);
}

void PaintLabel(QWidget& label, TColor colour) {
    SetRole(label, QPalette::WindowText, colour);
}

void PaintGrid(ui::TDBGrid& grid, TColor form, TColor field, TColor font) {
    // For any other form colour, the grid's own colour is left as it was.
    if (form == ui::clBtnFace) grid.SetColor(ui::ColorToQColor(ui::clWindow));
    for (int i = 0; i < grid.Columns().Count(); ++i) {
        ui::TColumn& column = grid.Columns()[i];
        column.SetColor(ui::ColorToQColor(field));
        column.SetTitleColor(ui::ColorToQColor(form));
        column.SetTitleFontColor(ui::ColorToQColor(font));
    }
}

void BindFields(db::TDataSource& source,
                std::initializer_list<std::pair<ui::TFieldBinding*, const char*>> controls) {
    for (const auto& [control, field] : controls) {
        control->SetDataSource(&source);
        control->SetDataField(field);
    }
}

void CentreWindow(QWidget& window) {
    ui::PlaceBounds(window, ui::CentreOnScreen(ui::BoundsOf(window), ui::ScreenRectOf(window)));
}

bool RunCloseSteps(const std::function<bool()>& close_query, const std::function<void()>& close) {
    // Starting at true means that a close query failing inside GuardedCall leaves the window
    // closable, and FormClose still runs.
    bool may_close = true;
    ui::GuardedCall([&] { may_close = close_query(); });
    if (!may_close) return false;
    ui::GuardedCall(close);
    return true;
}

}  // namespace app
