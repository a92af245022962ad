/*
 * Keeps the installed shell in a function-local static pointer and answers a do-nothing shell
 * while none is installed.
 */
#include "platform/widgets/platform_shell.h"

namespace ui {

namespace {

TPlatformShell*& InstalledShell() {
    static TPlatformShell* shell = nullptr;
    return shell;
}

}  // namespace

TPlatformShell& PlatformShell() {
    static TNullPlatformShell null_shell;
    TPlatformShell* shell = InstalledShell();
    return shell != nullptr ? *shell : null_shell;
}

void SetPlatformShell(TPlatformShell* shell) {
    InstalledShell() = shell;
}

}  // namespace ui
