#pragma once
// TfrmWait: the progress window of the engine's long operations (compact,
// repair, copy, import, restructure). It appears only when the work takes
// longer than half a second and is not past half way by then, holds the rest
// of the program like a modal window while the work goes on in the caller's
// loop, offers Abort, and can send the whole program to the task bar.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/frontend/components/engine_dialogs.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace zeb {

class TfrmWait final : public QDialog, public TZEBWaitWindow {
    Q_OBJECT

  public:
    // Delay before the window appears.
    static constexpr int kShowDelayMs = 500;
    // Past this percentage when the delay ends, the window is not worth showing.
    static constexpr int kShowLimitPercent = 50;

    TfrmWait();
    // Gives back whatever the window still holds (disabled windows, the
    // minimised program), so that a caller that never reached StopWait
    // does not leave the program unusable.
    ~TfrmWait() override;

    void StartWait(std::string_view message) override;
    bool Progress(std::int32_t percent) override;
    void StopWait() override;

    bool Aborted() const noexcept { return aborted_; }

    QLabel* lMessage = nullptr;
    QProgressBar* pb = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnBgMode = nullptr;
    QTimer* ShowTimer = nullptr;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  public slots:
    // Esc and the window's close request end in Abort, never in a hidden window
    // the caller does not know about.
    void reject() override;

  private:
    void StartWaitWith(const QString& message);
    void Abort();
    void BackgroundMode();
    void OnShowTimer();
    void ShowWait();
    void HideWait();
    // The program's restore handler while in Background Mode.
    void RestoreFromBackground();
    void WatchRestore(bool on);
    void RestoreMinimisedWindows();

    QString message_;
    bool aborted_ = false;
    bool shown_ = false;
    bool finished_ = false;
    bool background_ = false;
    bool watching_restore_ = false;
    QPointer<QWidget> previous_active_;
    std::vector<QPointer<QWidget>> disabled_windows_;
    std::vector<QPointer<QWidget>> minimised_windows_;
};

}  // namespace zeb
