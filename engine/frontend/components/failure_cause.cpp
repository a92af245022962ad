#include "engine/frontend/components/failure_cause.h"

#include <cerrno>

#include "engine/core/zeb_exception.h"

namespace zeb {

namespace {

// The codes a file that is not a sound database raises: no database
// signature, a layout no file can have, a page of the wrong type or with a
// wrong check sum, table data that does not decompress or does not fit,
// index and BLOB links that cannot be.
bool IsDamage(std::int32_t native_error) {
    switch (native_error) {
        case 10470:  // not a database file
        case 20026:  // index entry or node damaged
        case 20153:  // page of an unexpected type
        case 20164:  // table header data
        case 20171:  // BLOB data
        case 20189:  // table data that does not decompress
        case 20237:  // database layout
        case 30446:  // page check sum
            return true;
        default:
            return false;
    }
}

// Held by another connection: a file whose open found its lock taken
// (30361 create, 30364 open: the lock's refusal always answers EAGAIN). A
// change refused on a connection that may only read (20273) is not taken
// for it: a connection reads only also when it was asked to, or when the
// file is read-only.
bool IsHeld(std::int32_t native_error, int os_error) {
    return (native_error == 30361 || native_error == 30364) && os_error == EAGAIN;
}

TZEBFailureCause CauseOf(std::int32_t native_error, int os_error) {
    if (IsHeld(native_error, os_error)) return TZEBFailureCause::HeldElsewhere;
    switch (os_error) {
        case ENOSPC:
        case EDQUOT:
            return TZEBFailureCause::DiskFull;
        case EACCES:
        case EPERM:
            return TZEBFailureCause::NoPermission;
        case EROFS:
            return TZEBFailureCause::ReadOnlyDisk;
        default:
            break;
    }
    return IsDamage(native_error) ? TZEBFailureCause::Damaged : TZEBFailureCause::Other;
}

}  // namespace

TZEBFailure DescribeFailure(std::exception_ptr error) noexcept {
    TZEBFailure failure;
    if (!error) return failure;
    try {
        std::rethrow_exception(error);
    } catch (const EZEBException& e) {
        failure.NativeError = e.NativeError();
        failure.OsError = e.OsError();
        try {
            failure.FileName = e.FileName();
        } catch (...) {
            // Without memory for the name the cause still tells.
        }
        failure.Cause = CauseOf(failure.NativeError, failure.OsError);
    } catch (...) {
    }
    return failure;
}

}  // namespace zeb
