#pragma once
// One copy of the program at a time on a folder. The guard is an advisory
// lock (an open file description lock) held on a lock file for as long as
// the guard lives; the system lets it go when its holder ends, however it
// ends (quit, crash, kill -9), so a lock is never stale and a process that
// merely has the same number as a dead holder never keeps a folder locked.
//
// The lock file is named after the executable's file name in upper case and
// a hash of the folder's canonical path ("TORVANE-<hash>.lock"): every
// folder has a guard of its own, whatever path leads to it. It is not kept
// in the folder, which may be read-only, but in the user's runtime folder
// ($XDG_RUNTIME_DIR, else /run/user/<uid>), else in a folder of the user's
// own below the temporary folder (/tmp/torvane-<uid>, mode 0700). The file
// is opened without following a link, made with mode 0600, and used only
// when it is a regular file of the user's; its contents (the holder's
// process and folder) are for people only, nothing reads them.

#include <QString>

namespace ui {

enum class TInstanceCheck {
    FirstCopy,        // the guard is ours for as long as the guard object lives
    AnotherCopyRuns,  // a living copy holds it: end quietly
    Unguarded,        // no lock file can be made or locked: run unguarded
};

class TSingleInstanceGuard {
  public:
    // executable: the program's path or file name; folder: what the guard
    // guards (the program folder); lock_dir: where the lock file lies (the
    // user's runtime folder, as above, when empty).
    TSingleInstanceGuard(const QString& executable, const QString& folder,
                         const QString& lock_dir = {});
    ~TSingleInstanceGuard();
    TSingleInstanceGuard(const TSingleInstanceGuard&) = delete;
    TSingleInstanceGuard& operator=(const TSingleInstanceGuard&) = delete;

    // Takes the guard without waiting. Changes nothing when another copy
    // holds it.
    TInstanceCheck Check();
    // Empty when no folder for lock files could be found or made.
    const QString& LockFilePath() const { return path_; }

  private:
    QString path_;
    QString folder_;
    int fd_ = -1;
};

// The guard's name for an executable: its file name without folder, upper case.
QString InstanceName(const QString& executable);
// The lock file's name for an executable on a folder.
QString InstanceLockName(const QString& executable, const QString& folder);
// The folder the lock files go to by default (empty when none can be made).
QString DefaultLockFolder();
// True while some process holds the lock of this lock file (tests, and a
// look from outside; takes nothing).
bool InstanceLockHeld(const QString& lock_file);
// The running program's executable (from the process, not from argv).
QString CurrentExecutablePath();

}  // namespace ui
