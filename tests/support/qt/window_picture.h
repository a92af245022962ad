#pragma once
// Pictures of the windows for a person to look at: with
// TORVANE_SCREENSHOT_DIR naming a folder (a run under xvfb-run with
// QT_QPA_PLATFORM=xcb, where the windows are really drawn) a picture is
// kept there as NAME.png; without it nothing is written.

#include <QImage>
#include <QString>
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

}  // namespace testing_support
