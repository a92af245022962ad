/*
 * Finds the program folder. A non-empty TORVANE_HOME is used first, then the folder of the
 * executable read from /proc/self/exe, and the current directory when that link cannot be read.
 */
#include "app/base/state/program_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace app {

std::string ProgramFolder() {
    std::string folder;
    if (const char* home = std::getenv("TORVANE_HOME"); home != nullptr && *home != '\0') {
        folder = home;
    } else {
        std::error_code error;
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
        folder = error ? std::filesystem::current_path(error).string() : exe.parent_path().string();
    }
    // An empty result becomes "/".
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace app
