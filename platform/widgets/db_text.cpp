/*
 * Shows a field's DisplayText as plain text in a label, refreshed on each data or active change;
 * with no field the label is cleared.
 */
#include "platform/widgets/db_text.h"

#include "platform/dataset/field.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/field_control.h"
#include "platform/widgets/qt_text.h"

namespace ui {

TDBText::TDBText(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    link_.OnDataChange = [this](db::TFieldDataLink&) { Display(); };
    link_.OnActiveChange = [this](db::TFieldDataLink&) { Display(); };
}

TDBText::~TDBText() = default;

void TDBText::Display() {
    const db::TField* field = link_.Field();
    QString shown;
    if (field != nullptr) {
        GuardedCall([&] { shown = ToQString(field->DisplayText()); });
        // A label's text stands at its top, beside the caption of its row.
        setAlignment((QtAlignment(field->Alignment()) & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
    }
    setText(shown);
}

}  // namespace ui
