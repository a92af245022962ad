#pragma once
// The pictures of the about window, the message dialog and the splash
// window, kept as resources of the program.

#include <QPixmap>

namespace app {

// The station's mark (64 x 64): the about window's hidden first picture,
// which the message dialog shows.
QPixmap InfoMarkPicture();
// Mark and name (264 x 80): the about window's second picture, which the
// main window shows.
QPixmap InfoLogoPicture();
// The splash picture (351 x 80).
QPixmap SplashPicture();
// The No button's picture: a red cross.
QPixmap NoButtonPicture();

}  // namespace app
