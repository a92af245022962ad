#pragma once
// What the windows of this folder and of the instruments share: the
// station's colour scheme (the window in ColorForm, edits and grids in
// ColorField, labels in ColorLabel, grid titles in ColorForm with ColorFont
// text; platform colour values, app_state.h; an unset colour keeps the
// platform's), data-aware controls bound to their fields, a window centred
// on its screen, the close of a window that may refuse it, and the screen
// cursor.

#include <functional>
#include <initializer_list>
#include <utility>

#include "app/base/state/app_state.h"

class QWidget;

namespace db {
class TDataSource;
}
namespace ui {
class TDBGrid;
class TFieldBinding;
}  // namespace ui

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

// Each control shows its field of the source.
void BindFields(db::TDataSource& source,
                std::initializer_list<std::pair<ui::TFieldBinding*, const char*>> controls);

// The window in the middle of its screen.
void CentreWindow(QWidget& window);

// The close of a window: FormCloseQuery may refuse it; otherwise FormClose
// runs. Failures of either go to the error box (a failing close still
// closes). Answers whether the window may close.
bool RunCloseSteps(const std::function<bool()>& close_query, const std::function<void()>& close);

// The screen cursor as the pointing hand (hover on a clickable label), and
// back to the normal arrow.
void SetCursorArrow();
void SetCursorHand();

}  // namespace app
