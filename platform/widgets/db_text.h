#pragma once
// TDBText: a label that shows the DisplayText of a field of the current
// record (display format, lookup result) and never edits it.

#include <QLabel>

#include "platform/widgets/field_binding.h"

namespace ui {

class TDBText : public QLabel, public TFieldBinding {
    Q_OBJECT

  public:
    explicit TDBText(QWidget* parent = nullptr);
    ~TDBText() override;

  private:
    void Display();
};

}  // namespace ui
