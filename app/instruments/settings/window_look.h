#pragma once
// The station's colour scheme and navigator hints on the instrument windows.

class QWidget;

namespace ui {
class TDBNavigator;
}

namespace app {

// A window's or panel's background in ColorForm.
void PaintForm(QWidget& window);
// An input control's background in ColorField.
void PaintField(QWidget& control);
// The ten button hints of a navigator: UiTexts entries 403 to 412.
void SetNavigatorHints(ui::TDBNavigator& navigator);

}  // namespace app
