#include "platform/widgets/single_instance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <string>

namespace ui {

namespace {

// A folder fit for lock files: a real folder (not a link to one) of this
// user's that nobody else may write to. Its descriptor, or -1.
int OpenLockFolder(const QString& path) {
    if (path.isEmpty()) return -1;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool UsableLockFolder(const QString& path) {
    const int fd = OpenLockFolder(path);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// The whole file, as one write lock of the open file description: held
// until the last descriptor of it closes, which the system does when the
// process ends.
struct flock WholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    lock.l_pid = 0;
    return lock;
}

void WriteHolder(int fd, const QString& folder) {
    // For a person who finds the file; nothing reads it back.
    const std::string text =
        std::to_string(::getpid()) + "\n" + QFile::encodeName(folder).toStdString() + "\n";
    if (::ftruncate(fd, 0) != 0) return;
    const ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
    (void)written;
}

}  // namespace

QString InstanceName(const QString& executable) {
    return QFileInfo(executable).fileName().toUpper();
}

QString InstanceLockName(const QString& executable, const QString& folder) {
    QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty()) canonical = QDir::cleanPath(QDir(folder).absolutePath());
    const QByteArray hash =
        QCryptographicHash::hash(QFile::encodeName(canonical), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    return InstanceName(executable) + QLatin1Char('-') + QString::fromLatin1(hash) +
           QStringLiteral(".lock");
}

QString DefaultLockFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (UsableLockFolder(runtime)) return runtime;
    const QString uid = QString::number(::geteuid());
    const QString user_run = QStringLiteral("/run/user/") + uid;
    if (UsableLockFolder(user_run)) return user_run;
    // A folder of this user's below the temporary folder. One left there by
    // anybody else, or a link, is not used: nobody else can hold, replace or
    // redirect the lock files.
    const QString own = QDir(QDir::tempPath()).filePath(QStringLiteral("torvane-") + uid);
    const QByteArray name = QFile::encodeName(own);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) return {};
    return UsableLockFolder(own) ? own : QString();
}

bool InstanceLockHeld(const QString& lock_file) {
    const QByteArray name = QFile::encodeName(lock_file);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock lock = WholeFile(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

QString CurrentExecutablePath() {
    const QString path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return path.isEmpty() ? QStringLiteral("torvane") : path;
}

TSingleInstanceGuard::TSingleInstanceGuard(const QString& executable, const QString& folder,
                                           const QString& lock_dir)
    : folder_(folder) {
    const QString dir = lock_dir.isEmpty() ? DefaultLockFolder() : lock_dir;
    if (!dir.isEmpty()) path_ = QDir(dir).filePath(InstanceLockName(executable, folder));
}

TSingleInstanceGuard::~TSingleInstanceGuard() {
    if (fd_ >= 0) ::close(fd_);
}

TInstanceCheck TSingleInstanceGuard::Check() {
    if (fd_ >= 0) return TInstanceCheck::FirstCopy;
    if (path_.isEmpty()) return TInstanceCheck::Unguarded;
    const int dir = OpenLockFolder(QFileInfo(path_).absolutePath());
    if (dir < 0) return TInstanceCheck::Unguarded;
    const QByteArray name = QFile::encodeName(QFileInfo(path_).fileName());
    const int fd = ::openat(dir, name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    ::close(dir);
    if (fd < 0) return TInstanceCheck::Unguarded;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return TInstanceCheck::Unguarded;
    }
    struct flock lock = WholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EAGAIN || error == EACCES ? TInstanceCheck::AnotherCopyRuns
                                                  : TInstanceCheck::Unguarded;
    }
    fd_ = fd;
    WriteHolder(fd_, folder_);
    return TInstanceCheck::FirstCopy;
}

}  // namespace ui
