#pragma once
// Pictures of the windows for a person to look at: with
// TORVANE_SCREENSHOT_DIR naming a folder (a run under xvfb-run with
// QT_QPA_PLATFORM=xcb, where the windows are really drawn) a picture is
// kept there as NAME.png; without it nothing is written.

#include <gtest/gtest.h>

#include <QImage>
#include <QSet>
#include <QString>
#include <QWidget>
#include <cstdlib>
#include <string>

namespace testing_support {

// Keeps the picture when a folder is named; false only when that failed.
inline bool KeepPicture(const QImage& picture, const std::string& name) {
    const char* folder = std::getenv("TORVANE_SCREENSHOT_DIR");
    if (folder == nullptr) return true;
    return picture.save(QString::fromLocal8Bit(folder) + "/" + QString::fromStdString(name) +
                        ".png");
}

// Checks that the picture was drawn (a drawn window holds more than a
// handful of colours: one that draws nothing has one or two) and keeps it
// when a folder is named.
inline void CheckAndKeepPicture(const QImage& picture, const std::string& name) {
    ASSERT_FALSE(picture.isNull()) << name;
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 3) {
        for (int x = 0; x < picture.width(); x += 3) colours.insert(picture.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 8) << name;
    EXPECT_TRUE(KeepPicture(picture, name)) << name;
}

// The window, already shown, drawn and kept.
inline void ExpectDrawnWindow(QWidget& window, const std::string& name) {
    CheckAndKeepPicture(window.grab().toImage(), name);
}

}  // namespace testing_support
