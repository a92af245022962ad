#pragma once
// What the single-field controls share: the alignment of a field in Qt's
// terms, the keys that change a control's text (the control puts the dataset
// into edit state before it lets them through), and the line breaks of memo
// texts (stored CR LF, shown as Qt's LF).

#include <QString>
#include <Qt>
#include <string>
#include <string_view>

#include "platform/dataset/field_types.h"

class QFocusEvent;
class QKeyEvent;

namespace db {
class TFieldDataLink;
}

namespace ui {

// What a key pressed in a control of a field leads to before the control
// handles it.
enum class TFieldKey {
    Pass,     // the control handles it
    Reset,    // Esc with typed text: the field's value is shown again
    Refused,  // it would change the text of a record that cannot be edited
};
// Esc resets typed text (other Esc keys pass on to the window); a key that
// changes the text first puts the record into edit state. Enter changes the
// text only where enter_is_text (a memo).
TFieldKey PrepareFieldKey(db::TFieldDataLink& link, const QKeyEvent& event, bool enter_is_text);

// A focus the control loses only because its window did (a message box, a
// menu or another window came in front): the field stays the focus of its
// window, so the control keeps its text for the field until the user leaves
// it or the record is posted. Storing it here would raise the error of a text
// the field refuses again over the very box that shows it, box after box.
bool FocusStaysInWindow(const QFocusEvent& event);

Qt::Alignment QtAlignment(db::TAlignment alignment);
bool IsEditingKey(const QKeyEvent& event);
QString StoredTextToLines(std::string_view text);
std::string LinesToStoredText(const QString& text);

}  // namespace ui
