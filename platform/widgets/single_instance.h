#pragma once
// One copy of the program at a time in a folder. The guard is a lock file
// in the folder the program names (the station program: its program folder,
// so every station folder runs one copy of its own; the user's runtime
// folder when none is named), named after the executable's file name in
// upper case ("TORVANE.lock" for .../torvane). The first copy holds it for
// its whole run; a copy started meanwhile finds it held and ends before it
// shows a window or touches a file. A lock left by a copy that died is stale
// and is taken over.

#include <QString>
#include <memory>

class QLockFile;

namespace ui {

enum class TInstanceCheck {
    FirstCopy,        // the guard is ours for as long as the guard object lives
    AnotherCopyRuns,  // a living copy holds it: end quietly
    Unguarded,        // the lock file cannot be made (no runtime folder): run unguarded
};

class TSingleInstanceGuard {
  public:
    // executable: the program's path or file name; folder: where the lock
    // file lies (the user's runtime folder when empty).
    explicit TSingleInstanceGuard(const QString& executable, const QString& folder = {});
    ~TSingleInstanceGuard();
    TSingleInstanceGuard(const TSingleInstanceGuard&) = delete;
    TSingleInstanceGuard& operator=(const TSingleInstanceGuard&) = delete;

    // Takes the guard without waiting. Writes nothing when another copy holds it.
    TInstanceCheck Check();
    const QString& LockFilePath() const { return path_; }

  private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
};

// The guard's name for an executable: its file name without folder, upper case.
QString InstanceName(const QString& executable);
// The running program's executable (from the process, not from argv).
QString CurrentExecutablePath();

}  // namespace ui
