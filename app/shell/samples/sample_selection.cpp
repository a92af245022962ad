/*
 * Builds the modal selection dialog with three plain-text caption labels stacked in a vertical
 * layout, top to bottom Label8, Label1, Label5, and lets the caller set their texts together.
 */
#include "app/shell/samples/sample_selection.h"

#include <QLabel>
#include <QVBoxLayout>

#include "platform/widgets/qt_text.h"

namespace app {

TFormAuswahl* FormAuswahl = nullptr;

TFormAuswahl::TFormAuswahl(QWidget* parent) : QDialog(parent) {
    setObjectName("FormAuswahl");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    Label8 = new QLabel(this);
    Label1 = new QLabel(this);
    Label5 = new QLabel(this);
    for (QLabel* label : {Label8, Label1, Label5}) {
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
    }
}

TFormAuswahl::~TFormAuswahl() {
    if (FormAuswahl == this) FormAuswahl = nullptr;
}

void TFormAuswahl::SetCaptions(const std::string& label8, const std::string& label1,
                               const std::string& label5) {
    // Each caption is 8-bit text, so it goes through ui::ToQString rather than a UTF-8 conversion.
    Label8->setText(ui::ToQString(label8));
    Label1->setText(ui::ToQString(label1));
    Label5->setText(ui::ToQString(label5));
}

}  // namespace app
