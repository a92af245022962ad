// Saves a picture of the whole X display it runs on, to look at the station
// program's windows under Xvfb:
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" sh -c 'torvane & sleep 5; screenshot out.png'
//
// An optional second argument waits that many milliseconds first.
//
// The picture is always of the X display named by DISPLAY. It is taken again
// until two pictures in a row agree, so windows caught while they still
// paint do not come out black. A picture that is black all over (nothing
// shown on that display, or the program drawing offscreen) is saved but
// answered with exit code 3, so a script does not take it for a good one.

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <cstdlib>

namespace {

// Pauses between two pictures while the display still changes, and how many
// pictures are taken at most (about three seconds).
constexpr unsigned long kSettlePauseMs = 200;
constexpr int kSettleTries = 15;

QImage Grab(QScreen& screen) {
    return screen.grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

bool BlackAllOver(const QImage& picture) {
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if ((picture.pixel(x, y) & 0x00FFFFFFU) != 0) return false;
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: screenshot FILE.png [DELAY_MS]\n");
        return 2;
    }
    // The X display, whatever platform the environment names for Qt: an
    // inherited QT_QPA_PLATFORM=offscreen (as the window tests run) would
    // give Qt's own empty offscreen screen, a black picture.
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        std::fprintf(stderr, "screenshot: no X display (DISPLAY is not set)\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    if (argc > 2) QThread::msleep(static_cast<unsigned long>(std::strtoul(argv[2], nullptr, 10)));
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        std::fprintf(stderr, "screenshot: no screen on display %s\n", display);
        return 1;
    }
    QImage picture = Grab(*screen);
    for (int i = 1; i < kSettleTries; ++i) {
        QThread::msleep(kSettlePauseMs);
        QImage again = Grab(*screen);
        if (again == picture) break;
        picture = std::move(again);
    }
    if (!picture.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    if (BlackAllOver(picture)) {
        std::fprintf(stderr,
                     "screenshot: display %s shows nothing (the picture is black all over); is "
                     "the program running on this display and not offscreen?\n",
                     display);
        return 3;
    }
    return 0;
}
