#pragma once
// What stopped a call of the engine, as far as the system or the stored file
// tell it, for a program that says so to its user in its own words: a full
// disk, a missing permission, a file another connection holds, a damaged
// file. Everything else is Other, and the error's own message is what there
// is to show.

#include <cstdint>
#include <exception>
#include <string>

namespace zeb {

enum class TZEBFailureCause : std::uint8_t {
    Other,
    DiskFull,       // no space left (ENOSPC), or the user's quota spent
    NoPermission,   // the system refused the user (EACCES, EPERM)
    ReadOnlyDisk,   // the file lies on a file system mounted read-only
    HeldElsewhere,  // another connection, another program, holds the file
    Damaged,        // the file is not a sound database
};

struct TZEBFailure {
    TZEBFailureCause Cause = TZEBFailureCause::Other;
    // The file concerned (UTF-8); empty where the failure did not say.
    std::string FileName;
    // The engine's native code; 0 for a failure that is not the engine's.
    std::int32_t NativeError = 0;
    // The system's error number behind it; 0 when none.
    int OsError = 0;
};

// Never raises; an empty pointer or a failure of no engine class is Other.
TZEBFailure DescribeFailure(std::exception_ptr error) noexcept;

}  // namespace zeb
