#pragma once
// A file for the engine's own scratch data (the sorted runs of an index
// fill), made through the environment's file system, so that a test's fake
// one can fail its writes and reads as it fails those of a database file.
// Nobody else can open it, and it goes when the object does.

#include <cstddef>
#include <cstdint>

#include "engine/core/environment.h"

namespace zeb {

class TZEBScratchFile {
  public:
    // Raises core_error::kFileStreamNotCreated "Cannot create file. FileName = %s" when the file
    // system cannot make one.
    explicit TZEBScratchFile(TZEBFileSystem& files);
    TZEBScratchFile(const TZEBScratchFile&) = delete;
    TZEBScratchFile& operator=(const TZEBScratchFile&) = delete;
    ~TZEBScratchFile();

    // Raises 10397 when not every byte reached the file.
    void Write(std::int64_t offset, const void* bytes, std::size_t count);
    // Raises 10396 when not every byte came back.
    void Read(std::int64_t offset, void* bytes, std::size_t count);

  private:
    TZEBFileSystem& files_;
    TZEBFileHandle handle_ = kInvalidFileHandle;
};

}  // namespace zeb
