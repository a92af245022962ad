/*
 * Paints widgets by changing one palette role at a time and colours a data grid's columns and
 * titles. Each change reads the widget's current palette, sets one role and writes the palette
 * back, so roles set earlier are kept.
 */
#include "app/testplans/window_colours.h"

#include <QPalette>
#include <QWidget>

#include "platform/widgets/colors.h"
#include "platform/widgets/db_grid.h"

namespace app {

namespace {

void SetRole(QWidget& widget, QPalette::ColorRole role, TColor colour) {
    QPalette palette = widget.palette();
    palette.setColor(role, ui::ColorToQColor(colour));
    widget.setPalette(palette);
}

}  // namespace

void PaintWindow(QWidget& window, TColor colour) {
    // Without auto-fill, a child widget does not paint its Window role behind itself.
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
    if (form == ui::clBtnFace) grid.SetColor(ui::ColorToQColor(ui::clWindow));
    // Each column is coloured on its own, so the grid's columns must already exist when this runs.
    for (int i = 0; i < grid.Columns().Count(); ++i) {
        ui::TColumn& column = grid.Columns()[i];
        column.SetColor(ui::ColorToQColor(field));
        column.SetTitleColor(ui::ColorToQColor(form));
        column.SetTitleFontColor(ui::ColorToQColor(font));
    }
}

}  // namespace app
