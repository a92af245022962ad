#include "platform/rtl/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"

namespace rtl {

namespace {

namespace fs = std::filesystem;

fs::path FolderOf(const fs::path& target) {
    fs::path folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// The template of the new file's name: hidden, beside the target.
std::string NewFileTemplate(const fs::path& target) {
    return (FolderOf(target) / ("." + target.filename().string() + ".XXXXXX")).string();
}

// Brings the complete new file open as fd to the disk, renames it over path
// and syncs the folder, so that the rename itself reaches the disk. error is
// the writer's outcome; the new file is removed on any failure.
int SyncAndRename(int fd, const std::string& building, const std::string& path, int error) {
    // fsync reaches the file's data whichever descriptor wrote it.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(building.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(building.c_str());
        return error;
    }
    const fs::path folder = FolderOf(fs::path(path));
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

}  // namespace

int ReplaceFile(const std::string& path, const FileWriter& write) {
    std::string building = NewFileTemplate(fs::path(path));
    // mkstemp creates the file exclusively (O_EXCL) with mode 0600.
    const int fd = ::mkstemp(building.data());
    if (fd < 0) return errno;
    struct stat old {};
    ::fchmod(fd, ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
    int error = 0;
    {
        // A writer that raises leaves neither the descriptor nor the half-built file.
        auto discard = OnFailure([fd, &building] {
            ::close(fd);
            ::unlink(building.c_str());
        });
        error = write(fd, building);
    }
    return SyncAndRename(fd, building, path, error);
}

int ReplaceFileBuiltByName(const std::string& path, const FileBuilder& build) {
    std::string building = NewFileTemplate(fs::path(path));
    // A free name: mkstemp finds one, and the builder's exclusive creation
    // fails rather than follow anything planted there meanwhile.
    const int reserved = ::mkstemp(building.data());
    if (reserved < 0) return errno;
    ::close(reserved);
    ::unlink(building.c_str());
    int error = 0;
    {
        auto discard = OnFailure([&building] { ::unlink(building.c_str()); });
        error = build(building);
    }
    if (error != 0) {
        ::unlink(building.c_str());
        return error;
    }
    const int fd = ::open(building.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        ::unlink(building.c_str());
        return error;
    }
    if (struct stat old{}; ::stat(path.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
    return SyncAndRename(fd, building, path, 0);
}

int TryReplaceFileContents(const std::string& path, std::string_view content) {
    return ReplaceFile(path, [content](int fd, const std::string&) {
        std::size_t done = 0;
        while (done < content.size()) {
            const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += static_cast<std::size_t>(n);
        }
        return 0;
    });
}

void ReplaceFileContents(const std::string& path, std::string_view content) {
    if (const int error = TryReplaceFileContents(path, content); error != 0)
        throw EWriteError("Cannot write the file \"" + path + "\". " + std::strerror(error));
}

}  // namespace rtl
