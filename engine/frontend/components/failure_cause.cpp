#include "engine/frontend/components/failure_cause.h"

#include <cerrno>

#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"

namespace zeb {

namespace {

// The codes a file that is not a sound database raises: no database
// signature, a layout no file can have, a page of the wrong type or with a
// wrong check sum, table data that does not decompress or does not fit,
// index and BLOB links that cannot be.
bool IsDamage(std::int32_t native_error) {
    namespace error = storage_error;
    switch (native_error) {
        case error::kFileSignatureInvalid.Code:
        case error::kIndexEntryDamaged.Code:
        case error::kPageTypeUnexpected.Code:
        case error::kTableStateInvalid.Code:
        case error::kBlobFieldNotFound.Code:
        case error::kTableFileNotDecompressed.Code:
        case error::kDatabaseFormatInvalid.Code:
        case error::kPageChecksumFailed.Code:
            return true;
        default:
            return false;
    }
}

// Held by another connection: a database file whose open or creation found
// its lock taken (the lock's refusal always answers EAGAIN). A change
// refused on a connection that may only read (kSharedFileReadOnly) is not
// taken for it: a connection reads only also when it was asked to, or when
// the file is read-only.
bool IsHeld(std::int32_t native_error, int os_error) {
    return (native_error == storage_error::kFileNotCreated.Code ||
            native_error == storage_error::kFileNotOpened.Code) &&
           os_error == EAGAIN;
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
