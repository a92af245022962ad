#pragma once
// The desktop services a measurement run switches around itself: the task
// bar disabled for input, the screen saver off (without writing the user's
// profile), and the system-wide hot key that keeps Alt+Tab from switching
// programs while the station runs. This desktop offers none of them to a
// program, so the shell in force does nothing; tests install a recorder to
// see that the calls come in pairs.

namespace ui {

// Modifier bits and virtual-key codes of a hot key, as the station names them.
inline constexpr unsigned kModAlt = 0x0001;
inline constexpr unsigned kModControl = 0x0002;
inline constexpr unsigned kModShift = 0x0004;
inline constexpr unsigned kVkTab = 0x09;

class TPlatformShell {
  public:
    virtual ~TPlatformShell() = default;

    // The desktop's task bar accepts input (true) or not.
    virtual void EnableTaskBar(bool enabled) = 0;
    // The screen saver may start (true) or not.
    virtual void SetScreenSaverActive(bool active) = 0;
    // A system-wide hot key bound to the program's main window; answers
    // whether it was registered.
    virtual bool RegisterHotKey(int id, unsigned modifiers, unsigned key) = 0;
    virtual void UnregisterHotKey(int id) = 0;
};

// The shell of this desktop: every call does nothing.
class TNullPlatformShell final : public TPlatformShell {
  public:
    void EnableTaskBar(bool) override {}
    void SetScreenSaverActive(bool) override {}
    bool RegisterHotKey(int, unsigned, unsigned) override { return true; }
    void UnregisterHotKey(int) override {}
};

// The shell in force: the null shell unless one was installed.
TPlatformShell& PlatformShell();
// Installs a shell (borrowed; nullptr goes back to the null shell).
void SetPlatformShell(TPlatformShell* shell);

}  // namespace ui
