/*
 * Decides what a key or focus change in a single-field control means for its field, maps field
 * alignment to Qt, and converts memo line breaks. A key press goes through PrepareFieldKey, which
 * uses IsEditingKey to tell text-changing keys from the rest and asks the field's data link to
 * start editing before such a key reaches the control. StoredTextToLines and LinesToStoredText are
 * inverse conversions between the stored CR LF text and the LF lines Qt shows.
 */
#include "platform/widgets/field_control.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>

#include "platform/dataset/field_data_link.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/qt_text.h"

namespace ui {

bool FocusStaysInWindow(const QFocusEvent& event) {
    return event.reason() == Qt::ActiveWindowFocusReason || event.reason() == Qt::PopupFocusReason;
}

Qt::Alignment QtAlignment(db::TAlignment alignment) {
    switch (alignment) {
        case db::TAlignment::taRightJustify:
            return Qt::AlignRight | Qt::AlignVCenter;
        case db::TAlignment::taCenter:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        case db::TAlignment::taLeftJustify:
            break;
    }
    // taLeftJustify breaks out of the switch to land here, so it gets the same left alignment as
    // any value the switch does not name.
    return Qt::AlignLeft | Qt::AlignVCenter;
}

bool IsEditingKey(const QKeyEvent& event) {
    if (event.matches(QKeySequence::Paste) || event.matches(QKeySequence::Cut) ||
        event.matches(QKeySequence::Undo) || event.matches(QKeySequence::Redo) ||
        event.matches(QKeySequence::DeleteEndOfWord) ||
        event.matches(QKeySequence::DeleteStartOfWord))
        return true;
    switch (event.key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return true;
        default:
            break;
    }
    // A key held with Ctrl or Alt that none of the sequences above matched is a shortcut, not
    // typing, even when it carries text.
    if ((event.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0) return false;
    const QString text = event.text();
    // Otherwise only a key whose text starts with a printable character types: Shift+A does, a
    // bare arrow key (empty text) does not.
    return !text.isEmpty() && text.at(0).isPrint();
}

TFieldKey PrepareFieldKey(db::TFieldDataLink& link, const QKeyEvent& event, bool enter_is_text) {
    if (event.key() == Qt::Key_Escape) {
        if (!link.IsModified()) return TFieldKey::Pass;
        // The typed text is dropped, and Reset tells the caller the key was used up.
        link.Reset();
        return TFieldKey::Reset;
    }
    const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    // Enter in a one-line control changes nothing, so it passes without putting the record into
    // edit state.
    if (!IsEditingKey(event) || (enter && !enter_is_text)) return TFieldKey::Pass;
    bool editing = false;
    // editing stays false unless Edit ran and answered true; only then does a text-changing key
    // pass.
    GuardedCall([&] { editing = link.Edit(); });
    return editing ? TFieldKey::Pass : TFieldKey::Refused;
}

QString StoredTextToLines(std::string_view text) {
    QString lines = ToQString(text);
    // CR LF must go before a lone CR; the other order would turn "a\r\nb" into "a\n\nb", one blank
    // line too many.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines;
}

std::string LinesToStoredText(const QString& text) {
    QString stored = text;
    // Every LF becomes CR LF: "a\nb" is stored as "a\r\nb", which StoredTextToLines turns back
    // into "a\nb".
    stored.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return FromQString(stored);
}

}  // namespace ui
