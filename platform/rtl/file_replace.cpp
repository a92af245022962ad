#include "platform/rtl/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/rtl/exceptions.h"

namespace rtl {

namespace {

[[noreturn]] void Fail(const std::string& path, int error) {
    throw EWriteError("Cannot write the file \"" + path + "\". " + std::strerror(error));
}

}  // namespace

void ReplaceFileContents(const std::string& path, std::string_view content) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string building = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkstemp creates the file exclusively (O_EXCL) with mode 0600.
    const int fd = ::mkstemp(building.data());
    if (fd < 0) Fail(path, errno);
    struct stat old {};
    ::fchmod(fd, ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
    int error = 0;
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(building.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(building.c_str());
        Fail(path, error);
    }
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace rtl
