/*
 * Hands out the dialog pictures. Three are loaded from the Qt resource collection under :/dialogs,
 * which is registered on first use. The No button's cross is drawn at run time.
 */
#include "app/windows/dialogs/dialog_pictures.h"

#include <QPainter>
#include <QPen>

// Resources of a static library are registered by hand, once.
static void RegisterDialogPictures() {
    // A static local is initialised once, even across threads, so Q_INIT_RESOURCE runs only on the
    // first request.
    static const bool registered = [] {
        Q_INIT_RESOURCE(dialog_pictures);
        return true;
    }();
    (void)registered;
}

namespace app {

namespace {

QPixmap Picture(const char* name) {
    RegisterDialogPictures();
    // A name that is not in the resources gives a null pixmap.
    return QPixmap(QString::fromLatin1(":/dialogs/%1").arg(QLatin1String(name)));
}

}  // namespace

QPixmap InfoMarkPicture() {
    return Picture("info_mark.png");
}

QPixmap InfoLogoPicture() {
    return Picture("info_logo.png");
}

QPixmap SplashPicture() {
    return Picture("splash.png");
}

QPixmap NoButtonPicture() {
    QPixmap picture(20, 20);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The two strokes run from 4 to 16 of the 20 pixels each way, with round caps, on a
    // transparent ground.
    painter.setPen(QPen(QColor(0xCC, 0x10, 0x10), 3.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(4, 4), QPointF(16, 16));
    painter.drawLine(QPointF(16, 4), QPointF(4, 16));
    return picture;
}

}  // namespace app
