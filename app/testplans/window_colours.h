#pragma once
// The station's colour scheme on the windows of this folder: the window in
// ColorForm, edits and grids in ColorField, labels in ColorLabel, grid titles
// in ColorForm with ColorFont text (platform colour values, app_state.h).

#include "app/shell/state/app_state.h"

class QWidget;

namespace ui {
class TDBGrid;
}

namespace app {

// The window's background.
void PaintWindow(QWidget& window, TColor colour);
// The background of an edit, a list or a grid's cells.
void PaintField(QWidget& field, TColor colour);
// The text of a label.
void PaintLabel(QWidget& label, TColor colour);
// Every column of the grid in field colour and every title in the form
// colour with ColorFont text. When the form colour is the platform's button
// face, the grid itself is first shown in the window colour.
void PaintGrid(ui::TDBGrid& grid, TColor form, TColor field, TColor font);

}  // namespace app
