/*
 * Builds the splash window with fixed geometry: a white panel inset 3 pixels, the picture across
 * its top, and two text lines starting at x 84. Showing it first loads the firm data into the
 * state, then sets the form colour, fills both texts and centres the window. ShowNow forces the
 * paint to happen before the caller goes on with its start-up work.
 */
#include "app/windows/dialogs/splash_form.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "app/base/state/app_state.h"
#include "app/base/state/firm_data.h"
#include "app/base/state/product_text.h"
#include "app/windows/dialogs/dialog_pictures.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/qt_text.h"

namespace app {

TSplashForm::TSplashForm(AppState& state, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), state_(state) {
    setObjectName("SplashForm");
    setFixedSize(348, 98);
    setAutoFillBackground(true);

    Panel1 = new QFrame(this);
    // The 3-pixel inset (348 − 6 = 342, 98 − 6 = 92) lets the form colour show as a border around
    // the white panel.
    Panel1->setGeometry(3, 3, 342, 92);
    Panel1->setAutoFillBackground(true);
    QPalette white = Panel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(white);

    Image1 = new QLabel(Panel1);
    Image1->setGeometry(0, 0, 342, 80);
    Image1->setPixmap(SplashPicture());
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    StaticText1 = new QLabel(Panel1);
    StaticText1->setGeometry(84, 44, 250, 18);
    StaticText1->setTextFormat(Qt::PlainText);
    QFont bold = StaticText1->font();
    bold.setBold(true);
    StaticText1->setFont(bold);
    Label2 = new QLabel(Panel1);
    Label2->setGeometry(84, 66, 250, 18);
    Label2->setTextFormat(Qt::PlainText);
}

TSplashForm::~TSplashForm() = default;

void TSplashForm::ShowNow() {
    show();
    // repaint paints immediately instead of queuing an update.
    repaint();
    // Pending events such as paints are processed, but clicks and keys are left waiting meanwhile.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TSplashForm::showEvent(QShowEvent* event) {
    FormShow();
    QWidget::showEvent(event);
}

void TSplashForm::FormShow() {
    // The firm data must be loaded before the firm line is read below.
    InitFirmData(state_);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, ui::ColorToQColor(state_.ColorForm));
    setPalette(colours);
    StaticText1->setText(ui::ToQString(ProductVersionLabel()));
    Label2->setText(ui::ToQString(state_.FirmLine));
    // With no primary screen, the window stays where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

}  // namespace app
