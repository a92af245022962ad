/*
 * Gives the engine a temporary file through the environment's file system. The constructor opens
 * it or throws, and the destructor closes it. Write and Read each move exactly count bytes at a
 * given offset, and throw with the offset, requested size and bytes done on any error or short
 * transfer.
 */
#include "engine/storage/tables/scratch_file.h"

#include <cstring>
#include <string>

#include "engine/core/core_error_codes.h"
#include "engine/core/zeb_exception.h"

namespace zeb {

TZEBScratchFile::TZEBScratchFile(TZEBFileSystem& files) : files_(files) {
    // A nonzero result is an error number, and strerror turns it into the message text.
    if (const int error = files_.OpenTemporary(handle_)) {
        handle_ = kInvalidFileHandle;
        throw EZEBException(core_error::kFileStreamNotCreated,
                            {"(temporary) " + std::string(std::strerror(error))});
    }
}

TZEBScratchFile::~TZEBScratchFile() {
    // Close's error is dropped, because a destructor has no way to report it.
    if (handle_ != kInvalidFileHandle) (void)files_.Close(handle_);
}

void TZEBScratchFile::Write(std::int64_t offset, const void* bytes, std::size_t count) {
    std::size_t done = 0;
    const int error = files_.WriteAt(handle_, bytes, count, offset, done);
    // A short write with no error still fails, so callers never go on past partial data.
    if (error != 0 || done != count) {
        throw EZEBException(
            10397, "Cannot write to stream. Position = %d, Block size = %d, Bytes Write = %d",
            {offset, static_cast<std::int64_t>(count), static_cast<std::int64_t>(done)});
    }
}

void TZEBScratchFile::Read(std::int64_t offset, void* bytes, std::size_t count) {
    std::size_t done = 0;
    const int error = files_.ReadAt(handle_, bytes, count, offset, done);
    if (error != 0 || done != count) {
        throw EZEBException(
            10396, "Cannot read from stream. Position = %d, Block size = %d, Bytes Read = %d",
            {offset, static_cast<std::int64_t>(count), static_cast<std::int64_t>(done)});
    }
}

}  // namespace zeb
