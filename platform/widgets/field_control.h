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

class QKeyEvent;

namespace ui {

Qt::Alignment QtAlignment(db::TAlignment alignment);
bool IsEditingKey(const QKeyEvent& event);
QString StoredTextToLines(std::string_view text);
std::string LinesToStoredText(const QString& text);

}  // namespace ui
