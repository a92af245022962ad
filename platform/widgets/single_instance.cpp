#include "platform/widgets/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

namespace ui {

TSingleInstanceGuard::TSingleInstanceGuard(const QString& folder) : folder_(folder) {}

TSingleInstanceGuard::~TSingleInstanceGuard() {
    if (fd_ >= 0) ::close(fd_);
}

TInstanceCheck TSingleInstanceGuard::Check() {
    if (fd_ >= 0) return TInstanceCheck::FirstCopy;
    // The folder itself, opened for reading: whatever path names it, the lock
    // lies on the one folder the system keeps for it. Not inherited by the
    // programs this one starts: a tool left running must not keep the
    // folder locked after the program ended.
    const QByteArray name = QFile::encodeName(folder_);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return TInstanceCheck::Unguarded;
    // A lock of the open file description: held until the last descriptor
    // of it closes, which the system does when the process ends.
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? TInstanceCheck::AnotherCopyRuns : TInstanceCheck::Unguarded;
    }
    fd_ = fd;
    return TInstanceCheck::FirstCopy;
}

}  // namespace ui
