#pragma once
// The modal windows of a scripted road answered as a tester answers them:
// each time a dialog shows, the next action scripted for its name (its
// object name, or its class for Qt's own dialogs such as QFileDialog) runs
// from the dialog's own event loop. A dialog the script did not expect is a
// failure and is cancelled, so a test never waits on a window.
//
//   WindowScript script;
//   script.On("FormDialogNew", [](QDialog& dialog) { ...; dialog.accept(); });
//   main.Neu1->trigger();    // returns when the script closed the dialog
//
// Pictures of the road: Picture() keeps the screen (under xvfb-run with the
// xcb platform, what a person would see) or the window (offscreen), numbered
// in the order of the road, in TORVANE_SCREENSHOT_DIR when it is set.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/qt/window_picture.h"

namespace testing_support {

class WindowScript : public QObject {
  public:
    using Action = std::function<void(QDialog&)>;

    WindowScript() { qApp->installEventFilter(this); }
    ~WindowScript() override {
        qApp->removeEventFilter(this);
        for (const auto& [name, actions] : actions_)
            EXPECT_TRUE(actions.empty() || optional_.count(name) != 0)
                << "the dialog " << name << " never showed";
    }
    WindowScript(const WindowScript&) = delete;
    WindowScript& operator=(const WindowScript&) = delete;

    void On(const std::string& name, Action action) { actions_[name].push_back(std::move(action)); }

    // A dialog another script answers (the log-in).
    void Leave(const std::string& name) { left_.insert(name); }
    // A dialog whose scripted actions need not all be used.
    void Optional(const std::string& name) { optional_.insert(name); }

    // The dialogs that showed, in order.
    std::vector<std::string> shown;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (event->type() != QEvent::Show || dialog == nullptr || !dialog->isWindow()) return false;
        std::string name = dialog->objectName().toStdString();
        if (name.empty()) name = dialog->metaObject()->className();
        shown.push_back(name);
        ExpectInFront(*dialog, name);
        if (left_.count(name) != 0) return false;
        Action action;
        auto found = actions_.find(name);
        if (found != actions_.end() && !found->second.empty()) {
            action = std::move(found->second.front());
            found->second.pop_front();
        } else {
            const auto* box = qobject_cast<QMessageBox*>(dialog);
            ADD_FAILURE() << "a dialog the road did not expect: " << name << " "
                          << (box != nullptr ? box->text().toStdString() : std::string());
            action = [](QDialog& d) { d.reject(); };
        }
        QMetaObject::invokeMethod(
            dialog, [dialog, action = std::move(action)] { action(*dialog); },
            Qt::QueuedConnection);
        return false;
    }

  private:
    static void ExpectInFront(const QDialog& dialog, const std::string& name) {
        if (!dialog.isModal() && dialog.windowModality() == Qt::NonModal) return;
        EXPECT_NE(dialog.parentWidget(), nullptr)
            << "the dialog " << name << " belongs to no window";
        bool on_top_showing = false;
        for (const QWidget* window : QApplication::topLevelWidgets())
            if (window != &dialog && window->isVisible() && !window->isMinimized() &&
                window->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
                on_top_showing = true;
        // A dialog of a window that stays on top is kept above that window
        // (a transient stands in its owner's layer).
        const QWidget* owner =
            dialog.parentWidget() != nullptr ? dialog.parentWidget()->window() : nullptr;
        const auto on_top = [](const QWidget* window) {
            return window != nullptr && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        };
        if (on_top_showing) {
            EXPECT_TRUE(on_top(&dialog) || on_top(owner))
                << "the dialog " << name << " opens behind the windows that stay on top";
        }
    }

    std::map<std::string, std::deque<Action>> actions_;
    std::set<std::string> left_;
    std::set<std::string> optional_;
};

// Keeps a picture of the road under the next number.
class RoadPictures {
  public:
    void Take(QWidget& window, const std::string& name) {
        QImage picture;
        QScreen* screen = QGuiApplication::primaryScreen();
        if (QGuiApplication::platformName() == "xcb" && screen != nullptr) {
            // The screen shows a window only once the window manager has
            // mapped it and drawn its frame; taken before, the picture shows
            // the windows behind it, and two runs of one build differ.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.window(), 3000)) << name;
            QTest::qWait(200);
            picture = screen->grabWindow(0).toImage();
        } else {
            for (int i = 0; i < 3; ++i) QApplication::processEvents();
            picture = window.grab().toImage();
        }
        char number[8];
        std::snprintf(number, sizeof number, "%02d", ++count_);
        CheckAndKeepPicture(picture, std::string("road_") + number + "_" + name);
    }

  private:
    int count_ = 0;
};

}  // namespace testing_support
