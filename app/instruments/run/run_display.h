#pragma once
// What a measurement run shows in its window: the live labels, the hidden
// captions, the status bar, the direction pictures, the cursor, and the
// window itself. The run window TFormComTest implements it.

#include <optional>
#include <string>

#include "platform/rtl/color_values.h"

namespace app {

// The labels the run writes, by their names in the window.
enum class RunLabel {
    Label1,       // point number
    Label2,       // elapsed seconds
    Label3,       // cycle counter
    Label5,       // Y
    Label6,       // X or the second channel
    StaticText1,  // force stop (hidden)
    StaticText2,  // step caption (hidden)
    StaticText3,  // path stop (hidden)
    StaticText6,  // the Y unit in brackets
};

// The six direction pictures of Panel10.
enum class DirectionPicture { None, ImageL, ImageR, ImageU, ImageD, ImageDL, ImageDR };

class RunDisplay {
  public:
    virtual ~RunDisplay() = default;

    // Texts are 8-bit.
    virtual void SetText(RunLabel label, const std::string& text) = 0;
    virtual std::string Text(RunLabel label) const = 0;
    // The label's colour (its background) and its font colour.
    virtual void SetColor(RunLabel label, ui::TColor color) = 0;
    virtual void SetFontColor(RunLabel label, ui::TColor color) = 0;
    // The status bar: the first panel's text and the bar's colour, each
    // unchanged when none is given.
    virtual void SetStatus(const std::optional<std::string>& text,
                           std::optional<ui::TColor> color) = 0;
    // One picture shown, the others hidden (None hides all).
    virtual void ShowDirection(DirectionPicture picture) = 0;
    virtual void SetBusyCursor(bool busy) = 0;

    // The window shown (not modal), repainted, and closed (its close event
    // runs, also when it is hidden).
    virtual void ShowWindow() = 0;
    virtual void RefreshWindow() = 0;
    virtual void CloseWindow() = 0;
};

}  // namespace app
