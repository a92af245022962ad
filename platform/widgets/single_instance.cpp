#include "platform/widgets/single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

namespace ui {

QString InstanceName(const QString& executable) {
    return QFileInfo(executable).fileName().toUpper();
}

QString CurrentExecutablePath() {
    const QString path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return path.isEmpty() ? QStringLiteral("torvane") : path;
}

TSingleInstanceGuard::TSingleInstanceGuard(const QString& executable, const QString& folder) {
    QString dir = folder;
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    path_ = QDir(dir).filePath(InstanceName(executable) + QStringLiteral(".lock"));
}

TSingleInstanceGuard::~TSingleInstanceGuard() = default;

TInstanceCheck TSingleInstanceGuard::Check() {
    if (lock_ && lock_->isLocked()) return TInstanceCheck::FirstCopy;
    lock_ = std::make_unique<QLockFile>(path_);
    // Only a lock whose process is gone is stale, however old it is: the
    // first copy may run for weeks.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) return TInstanceCheck::FirstCopy;
    const QLockFile::LockError error = lock_->error();
    lock_.reset();
    return error == QLockFile::LockFailedError ? TInstanceCheck::AnotherCopyRuns
                                               : TInstanceCheck::Unguarded;
}

}  // namespace ui
