#pragma once
// The station of the window tests: the model's station (station.h) with the
// program's own error box installed, so a failure inside a window event lands
// in the record as the error box the tester would see.
//
// StationFixture makes it the fixture of the window tests (with the other
// windows' routines stood in for, a fixed clock and German number formats),
// and the instrument tests build their bench on the station.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "platform/widgets/error_handling.h"
#include "tests/support/app/stand_in_views.h"
#include "tests/support/app/station.h"
#include "tests/support/qt/qt_application.h"

namespace testing_support {

// Types text into the focused widget key by key, umlauts included (QTest's
// own typing knows ASCII only).
inline void TypeText(QWidget& widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&widget, &release);
    }
}

// The window tests' fixture: the model tests' station with the program's
// error box, and stand-ins for the windows the test does without.
class StationFixture : public StationModelFixture {
  protected:
    explicit StationFixture(const char* language = "d")
        : StationModelFixture(language, ui::InstallErrorMessageBox) {}

    StandInViews views_;
};

}  // namespace testing_support
