#pragma once
// One copy of the program at a time on a program folder. The guard is an
// advisory lock (flock) on the folder itself, held for as long as the guard
// lives. It belongs to the folder, not to a name: the same folder reached by
// any path (a link, a bind mount, a relative path), by any user, from a
// program file of any name and under any environment is one guard, and
// another folder is another. Taking it needs only the right to read the
// folder, so a folder the user may not write to is guarded as well. The
// system lets it go when its holder ends, however it ends (quit, crash,
// kill -9), so it is never stale, and nothing is written anywhere.

#include <QString>

namespace ui {

enum class TInstanceCheck {
    FirstCopy,        // the guard is ours for as long as the guard object lives
    AnotherCopyRuns,  // a living copy holds it
    Unguarded,        // the folder cannot be opened or locked here: run unguarded
};

class TSingleInstanceGuard {
  public:
    // folder: what the guard guards (the program folder).
    explicit TSingleInstanceGuard(const QString& folder);
    ~TSingleInstanceGuard();
    TSingleInstanceGuard(const TSingleInstanceGuard&) = delete;
    TSingleInstanceGuard& operator=(const TSingleInstanceGuard&) = delete;

    // Takes the guard without waiting. Changes nothing when another copy
    // holds it.
    TInstanceCheck Check();

  private:
    QString folder_;
    int fd_ = -1;
};

}  // namespace ui
