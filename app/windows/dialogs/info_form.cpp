/*
 * Builds the about dialog: a frameless scroll area holding a column with two picture labels and
 * seven wrapped, selectable plain-text labels. The layout is built once in the constructor. The
 * form colour is applied on each show. The texts are filled again from the state each time the
 * window is activated, so changed firm data appears the next time the dialog gains focus. The
 * hidden Image1 still carries the mark picture, which the message dialog reads from it.
 */
#include "app/windows/dialogs/info_form.h"

#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/base/state/app_state.h"
#include "app/base/state/product_text.h"
#include "app/windows/dialogs/dialog_pictures.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/qt_text.h"
#include "platform/widgets/window_geometry.h"

namespace app {

namespace {

// Plain text keeps characters in the firm data from being read as markup. Word wrap lets long
// lines fit the width, and mouse selection lets the text be copied.
QLabel* Text(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

TFInfo::TFInfo(AppState& state, QWidget* parent) : QDialog(parent), state_(state) {
    setObjectName("FInfo");
    setWindowTitle(QStringLiteral("Info"));
    setModal(true);
    ui::KeepDialogInFront(*this);
    setAutoFillBackground(true);
    resize(380, 330);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setWidgetResizable(true);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    // The content has no parent until setWidget takes it over. It does not fill its own
    // background, so the colour behind it shows through.
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    Image1 = new QLabel(content);
    Image1->setPixmap(InfoMarkPicture());
    // The picture is set but never shown; it is kept so other windows can read it.
    Image1->hide();
    Image2 = new QLabel(content);
    Image2->setPixmap(InfoLogoPicture());
    StaticText4 = Text(content);
    QFont bold = StaticText4->font();
    bold.setBold(true);
    // Bold at 1.2 times the inherited size, so a 9 pt font becomes 10.8 pt.
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    StaticText4->setFont(bold);
    StaticText1 = Text(content);
    StaticText2 = Text(content);
    StaticText3 = Text(content);
    StaticText5 = Text(content);
    StaticText6 = Text(content);
    StaticText7 = Text(content);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(6);
    column->addWidget(Image1);
    column->addWidget(Image2);
    column->addSpacing(8);
    for (QLabel* label : {StaticText4, StaticText1, StaticText2, StaticText3, StaticText5,
                          StaticText6, StaticText7})
        column->addWidget(label);
    // The stretch keeps the labels at the top when the dialog is taller than its content.
    column->addStretch(1);
    ScrollBox1->setWidget(content);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ScrollBox1);
}

TFInfo::~TFInfo() {}

// The colours are set before the base show, so the first paint already uses them.
void TFInfo::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

bool TFInfo::event(QEvent* event) {
    // Activation happens on every focus gain, not only the first show, so the texts are refreshed
    // each time.
    if (event->type() == QEvent::WindowActivate) FormActivate();
    return QDialog::event(event);
}

void TFInfo::FormShow() {
    QPalette colours = palette();
    colours.setColor(QPalette::Window, ui::ColorToQColor(state_.ColorForm));
    setPalette(colours);
    ScrollBox1->viewport()->setPalette(colours);
}

void TFInfo::FormActivate() {
    const AppState& state = state_;
    StaticText4->setText(ui::ToQString(ProductVersionLabel()));
    StaticText1->setText(ui::ToQString(state.FirmLine));
    StaticText2->setText(ui::ToQString(state.FirmWeb));
    StaticText3->setText(ui::ToQString(state.FirmMail));
    StaticText5->setText(ui::ToQString(state.FirmAddress));
    // StaticText6 is emptied on each activation, which leaves a blank line in the column.
    StaticText6->setText(QString());
    StaticText7->setText(QStringLiteral("Made in Germany"));
}

}  // namespace app
