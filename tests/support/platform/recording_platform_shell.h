#pragma once
// A desktop shell that records what the program asks of it (task bar, screen
// saver, hot key), installed for the lifetime of the object:
//
//   RecordingPlatformShell shell;
//   ... run START ...
//   EXPECT_EQ(shell.calls, (std::vector<std::string>{"TaskBar off", "ScreenSaver off", ...}));

#include <string>
#include <vector>

#include "platform/widgets/platform_shell.h"

namespace testing_support {

class RecordingPlatformShell final : public ui::TPlatformShell {
  public:
    RecordingPlatformShell() { ui::SetPlatformShell(this); }
    ~RecordingPlatformShell() override { ui::SetPlatformShell(nullptr); }
    RecordingPlatformShell(const RecordingPlatformShell&) = delete;
    RecordingPlatformShell& operator=(const RecordingPlatformShell&) = delete;

    void EnableTaskBar(bool enabled) override {
        calls.push_back(enabled ? "TaskBar on" : "TaskBar off");
    }
    void SetScreenSaverActive(bool active) override {
        calls.push_back(active ? "ScreenSaver on" : "ScreenSaver off");
    }
    bool RegisterHotKey(int id, unsigned modifiers, unsigned key) override {
        calls.push_back("RegisterHotKey " + std::to_string(id) + " " + std::to_string(modifiers) +
                        " " + std::to_string(key));
        return true;
    }
    void UnregisterHotKey(int id) override {
        calls.push_back("UnregisterHotKey " + std::to_string(id));
    }

    std::vector<std::string> calls;
};

}  // namespace testing_support
