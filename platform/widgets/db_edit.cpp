#include "platform/widgets/db_edit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QTimer>

#include "platform/dataset/field.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/field_control.h"
#include "platform/widgets/qt_text.h"

namespace ui {

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    link_.OnDataChange = [this](db::TFieldDataLink&) { Display(); };
    link_.OnEditingChange = [this](db::TFieldDataLink& link) { setReadOnly(!link.Editing()); };
    link_.OnActiveChange = [this](db::TFieldDataLink&) { Display(); };
    link_.OnUpdateData = [this](db::TFieldDataLink& link) {
        link.Field()->SetText(FromQString(text()));
    };
    link_.OnFocusControl = [this](db::TFieldDataLink&) { setFocus(); };
    connect(this, &QLineEdit::textEdited, this, [this] { link_.Modified(); });
}

TDBEdit::~TDBEdit() = default;

void TDBEdit::Display() {
    const db::TField* field = link_.Field();
    if (field == nullptr) {
        if (!text().isEmpty()) setText(QString());
        return;
    }
    // Both would reset the text (and the selection) even when unchanged.
    const Qt::Alignment alignment = QtAlignment(field->Alignment());
    if (this->alignment() != alignment) setAlignment(alignment);
    const int length =
        field->DataType() == db::TFieldType::ftString && field->Size() > 0 ? field->Size() : 32767;
    if (maxLength() != length) setMaxLength(length);
    QString shown;
    GuardedCall([&] {
        shown = ToQString(focused_ && link_.CanModify() ? field->Text() : field->DisplayText());
    });
    // The same text again keeps the cursor and the selection (the record
    // entering edit state redisplays it before the typed key lands).
    if (shown != text()) setText(shown);
}

void TDBEdit::keyPressEvent(QKeyEvent* event) {
    switch (PrepareFieldKey(link_, *event, false)) {
        case TFieldKey::Reset:
            selectAll();
            event->accept();
            return;
        case TFieldKey::Refused:
            event->accept();
            return;
        case TFieldKey::Pass:
            break;
    }
    QLineEdit::keyPressEvent(event);
}

void TDBEdit::focusInEvent(QFocusEvent* event) {
    focused_ = true;
    if (!link_.IsModified()) Display();
    QLineEdit::focusInEvent(event);
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
    if (FocusStaysInWindow(*event)) {
        // Typed text stays as typed; an unchanged field shows its display
        // form while its window is not the active one.
        if (!link_.IsModified()) {
            focused_ = false;
            Display();
        }
        QLineEdit::focusOutEvent(event);
        return;
    }
    if (!GuardedCall([this] { link_.UpdateRecord(); })) {
        // The text cannot be stored: the user corrects it here.
        selectAll();
        QTimer::singleShot(0, this, [this] { setFocus(); });
        QLineEdit::focusOutEvent(event);
        return;
    }
    focused_ = false;
    if (!link_.IsModified()) Display();
    QLineEdit::focusOutEvent(event);
}

}  // namespace ui
