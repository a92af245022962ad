#pragma once
// Pictures of windows for a person to look at: a drawn picture holds more
// than a handful of colours, and with TORVANE_SCREENSHOT_DIR set (a run
// under xvfb-run with QT_QPA_PLATFORM=xcb) it is saved there as name.png.

#include <gtest/gtest.h>

#include <QImage>
#include <QSet>
#include <QString>
#include <cstdlib>

namespace testing_support {

inline void CheckAndKeepPicture(const QImage& picture, const char* name) {
    ASSERT_FALSE(picture.isNull()) << name;
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 3) {
        for (int x = 0; x < picture.width(); x += 3) colours.insert(picture.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 8) << name;
    if (const char* folder = std::getenv("TORVANE_SCREENSHOT_DIR")) {
        const QString file = QString::fromLocal8Bit(folder) + "/" + name + ".png";
        EXPECT_TRUE(picture.save(file)) << file.toStdString();
    }
}

}  // namespace testing_support
