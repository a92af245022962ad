/*
 * Binds a plain-text edit to one field through the link it inherits from TFieldBinding. Data and
 * active changes redraw the text, and the editing state switches read-only on and off. When the
 * dataset asks for the data, the text is written back: as a string for a blob field, and through
 * SetText for any other field. Typing marks the link modified, except while Display fills the box;
 * loading_ tells the two apart.
 */
#include "platform/widgets/db_memo.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QTimer>

#include "platform/dataset/field.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/field_control.h"

namespace ui {

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent) {
    // Starts read-only; OnEditingChange lifts this only while the link reports editing.
    setReadOnly(true);
    link_.OnDataChange = [this](db::TFieldDataLink&) { Display(); };
    link_.OnActiveChange = [this](db::TFieldDataLink&) { Display(); };
    link_.OnEditingChange = [this](db::TFieldDataLink& link) { setReadOnly(!link.Editing()); };
    link_.OnUpdateData = [this](db::TFieldDataLink& link) {
        db::TField* field = link.Field();
        const std::string stored = LinesToStoredText(toPlainText());
        if (field->IsBlob()) {
            field->SetAsString(stored);
        } else {
            field->SetText(stored);
        }
    };
    link_.OnFocusControl = [this](db::TFieldDataLink&) { setFocus(); };
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!loading_) link_.Modified();
    });
}

TDBMemo::~TDBMemo() = default;

void TDBMemo::Display() {
    const db::TField* field = link_.Field();
    QString shown;
    if (field != nullptr) {
        GuardedCall([&] {
            // A failing read is reported and leaves shown empty, so the box is cleared rather than
            // left holding the old record's text.
            shown = StoredTextToLines(field->IsBlob() ? field->AsString() : field->Text());
        });
    }
    // The same text again keeps the cursor where the user types.
    if (shown == toPlainText()) return;
    // loading_ keeps the textChanged handler from calling Modified for text that came from the
    // field itself.
    loading_ = true;
    setPlainText(shown);
    loading_ = false;
}

void TDBMemo::keyPressEvent(QKeyEvent* event) {
    if (PrepareFieldKey(link_, *event, true) != TFieldKey::Pass) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TDBMemo::focusOutEvent(QFocusEvent* event) {
    // When FocusStaysInWindow is false, the typed text is written to the record. If that fails,
    // the error is reported and the focus is taken back on the next event-loop turn, after Qt has
    // finished moving it.
    if (!FocusStaysInWindow(*event) && !GuardedCall([this] { link_.UpdateRecord(); }))
        QTimer::singleShot(0, this, [this] { setFocus(); });
    QPlainTextEdit::focusOutEvent(event);
}

}  // namespace ui
