/*
 * Provides an in-memory file system that answers the engine's file calls with errno-style codes,
 * for tests that need injected failures and simulated crashes. Each call takes mutex_ and passes
 * through Enter, which counts the call and applies disconnection or queued faults before acting on
 * files keyed by path and handles keyed by number. Each file keeps its current bytes, its bytes as
 * of the last Sync and the ordered writes and truncations since then. PowerLossImages combines
 * these into possible on-disk states. Write and sync hooks run with the mutex released so they can
 * call back in.
 */
#include "tests/support/engine/fake_environment.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <string_view>

namespace testing_support {

using zeb::TZEBFileAccess;
using zeb::TZEBFileCreation;
using zeb::TZEBFileHandle;

// A call is counted before any failure is decided. A disconnection fails every call except Close.
// Faults are checked in the order they were queued, and the first one matching the call decides.
// For example, after FailNext(Open, EACCES, 2) the first two opens succeed, the third gets EACCES
// and the fault is removed.
int FakeFileSystem::Enter(FakeFileCall call, std::size_t* short_bytes) {
    ++calls_[call];
    if (disconnected_error_ != 0 && call != FakeFileCall::Close) return disconnected_error_;
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->call != call) continue;
        // A fault still counting down lets the call succeed without consulting later faults for
        // the same call.
        if (it->after > 0) {
            --it->after;
            return 0;
        }
        const int error = it->error;
        // Only short-write faults report a byte count. Every other fault stores nothing.
        if (short_bytes != nullptr) *short_bytes = it->short_write ? it->bytes : 0;
        if (!it->lasting) faults_.erase(it);
        return error;
    }
    return 0;
}

// Returns nullptr for a closed or unknown handle. The pointer stays valid until that handle is
// erased.
FakeFileSystem::Handle* FakeFileSystem::Find(TZEBFileHandle handle) {
    const auto it = handles_.find(handle);
    return it == handles_.end() ? nullptr : &it->second;
}

int FakeFileSystem::Open(const std::string& path, TZEBFileAccess access, TZEBFileCreation creation,
                         TZEBFileHandle& handle) {
    std::lock_guard lock(mutex_);
    // The handle is invalidated first, so no failure path leaves an earlier value in it.
    handle = zeb::kInvalidFileHandle;
    if (const int error = Enter(FakeFileCall::Open)) return error;
    // A folder cannot be opened. Creating a new file on a folder path reports EEXIST, and any
    // other mode reports EISDIR.
    if (IsFolder(path)) return creation == TZEBFileCreation::CreateNew ? EEXIST : EISDIR;
    const bool exists = files_.count(path) != 0;
    // The fake has no links, so refusing one changes nothing.
    if ((creation == TZEBFileCreation::OpenExisting ||
         creation == TZEBFileCreation::OpenExistingNoLink) &&
        !exists)
        return ENOENT;
    if (creation == TZEBFileCreation::CreateNew && exists) return EEXIST;
    // The read-only flag refuses only read-write access to an existing file.
    if (exists && access == TZEBFileAccess::ReadWrite && files_[path].read_only) return EACCES;
    // operator[] creates the empty file for the create modes that reach this point.
    if (!exists) files_[path];
    // Handle numbers only increase, so a closed number is never handed out again.
    handle = next_handle_++;
    handles_[handle] = Handle{path, access, false};
    return 0;
}

// Reads come from the current bytes, not the synced ones. For example, a 10-byte file read at
// offset 8 for 4 bytes yields done = 2. A read at or past the end succeeds with done = 0.
int FakeFileSystem::ReadAt(TZEBFileHandle handle, void* buffer, std::size_t count,
                           std::int64_t offset, std::size_t& done) {
    std::lock_guard lock(mutex_);
    done = 0;
    if (const int error = Enter(FakeFileCall::ReadAt)) return error;
    Handle* h = Find(handle);
    if (h == nullptr) return EBADF;
    if (offset < 0) return EINVAL;
    const std::vector<std::uint8_t>& bytes = files_[h->path].bytes;
    if (static_cast<std::uint64_t>(offset) >= bytes.size()) return 0;
    done = std::min(count, bytes.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, bytes.data() + offset, done);
    return 0;
}

// The fault is consulted first, then the crash state. Once the crash countdown has reached 0 and
// no torn write is pending, every write fails with EIO and stores nothing.
int FakeFileSystem::WriteAt(TZEBFileHandle handle, const void* buffer, std::size_t count,
                            std::int64_t offset, std::size_t& done) {
    std::lock_guard lock(mutex_);
    done = 0;
    std::size_t short_bytes = 0;
    int error = Enter(FakeFileCall::WriteAt, &short_bytes);
    if (writes_before_crash_ == 0 && !tear_crash_write_) return EIO;
    Handle* h = Find(handle);
    // For an unknown handle, an injected error takes precedence over EBADF.
    if (h == nullptr) return error != 0 ? error : EBADF;
    // A handle opened without write access refuses writes.
    if (h->access != TZEBFileAccess::ReadWrite) return EBADF;
    // Guards the fake against a test that writes far beyond any real file.
    if (offset < 0 || static_cast<std::uint64_t>(offset) > (1ULL << 32)) return EINVAL;
    if (writes_before_crash_ == 0) {
        // The interrupted write: what lies before its first memory page boundary.
        tear_crash_write_ = false;
        constexpr std::int64_t kMemoryPage = 4096;
        // For example, offset 4000 with count 200 gives boundary 4096 and stores 96 bytes. Offset
        // 4096 with count 100 gives boundary 8192, and since 4096 is not less than 100, nothing is
        // stored.
        const std::int64_t boundary = (offset / kMemoryPage + 1) * kMemoryPage;
        short_bytes = boundary - offset < static_cast<std::int64_t>(count)
                          ? static_cast<std::size_t>(boundary - offset)
                          : 0;
        error = EIO;
    }
    // On success all bytes are stored. On an error, only the short-write byte count is stored,
    // capped at count, which is 0 for a plain failure.
    const std::size_t stored = error != 0 ? std::min(short_bytes, count) : count;
    File& file = files_[h->path];
    std::vector<std::uint8_t>& bytes = file.bytes;
    if (stored > 0) {
        const auto end = static_cast<std::size_t>(offset) + stored;
        // Writing past the end fills the gap with zeros.
        if (bytes.size() < end) bytes.resize(end, 0);
        std::memcpy(bytes.data() + offset, buffer, stored);
        const auto* from = static_cast<const std::uint8_t*>(buffer);
        // Each stored write is kept with its own copy of the bytes and a global order number until
        // the next Sync, so PowerLossImages can replay it.
        file.pending.push_back({next_order_++, false, offset, {from, from + stored}});
    }
    done = stored;
    // The crash countdown only advances on writes that succeed.
    if (writes_before_crash_ > 0 && error == 0) --writes_before_crash_;
    if (stored > 0 && on_write_) {
        // Outside the lock: the hook may look at the files.
        const std::function<void()> hook = on_write_;
        mutex_.unlock();
        hook();
        mutex_.lock();
    }
    return error;
}

// Once the crash countdown is at 0, truncation fails with EIO as well. A recorded truncation keeps
// the new size in its offset field.
int FakeFileSystem::Truncate(TZEBFileHandle handle, std::int64_t size) {
    std::lock_guard lock(mutex_);
    if (const int error = Enter(FakeFileCall::Truncate)) return error;
    if (writes_before_crash_ == 0) return EIO;
    Handle* h = Find(handle);
    if (h == nullptr || h->access != TZEBFileAccess::ReadWrite) return EBADF;
    if (size < 0 || static_cast<std::uint64_t>(size) > (1ULL << 32)) return EINVAL;
    File& file = files_[h->path];
    file.bytes.resize(static_cast<std::size_t>(size), 0);
    file.pending.push_back({next_order_++, true, size, {}});
    if (on_write_) {
        const std::function<void()> hook = on_write_;
        mutex_.unlock();
        hook();
        mutex_.lock();
    }
    return 0;
}

// The hook is read under the lock and called after the lock is released. Sync makes the current
// bytes the durable state and drops every pending change.
int FakeFileSystem::Sync(TZEBFileHandle handle) {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        if (const int error = Enter(FakeFileCall::Sync)) return error;
        Handle* h = Find(handle);
        if (h == nullptr) return EBADF;
        File& file = files_[h->path];
        file.synced = file.bytes;
        file.pending.clear();
        hook = on_sync_;
    }
    if (hook) hook();
    return 0;
}

// Reports the current size, not the synced one.
int FakeFileSystem::Size(TZEBFileHandle handle, std::int64_t& size) {
    std::lock_guard lock(mutex_);
    if (const int error = Enter(FakeFileCall::Size)) return error;
    Handle* h = Find(handle);
    if (h == nullptr) return EBADF;
    size = static_cast<std::int64_t>(files_[h->path].bytes.size());
    return 0;
}

// An exclusive lock conflicts with any overlapping range on the same path, whatever its mode or
// holder, including the caller's own. Ranges are half-open, so [10,20) and [20,30) do not overlap.
// The length check keeps offset + length from overflowing.
int FakeFileSystem::Lock(TZEBFileHandle handle, std::int64_t offset, std::int64_t length) {
    std::lock_guard lock(mutex_);
    if (const int error = Enter(FakeFileCall::Lock)) return error;
    Handle* h = Find(handle);
    if (h == nullptr) return EBADF;
    if (offset < 0 || length <= 0 || length > std::numeric_limits<std::int64_t>::max() - offset)
        return EINVAL;
    for (const HeldRange& r : locks_) {
        if (r.path == h->path && r.offset < offset + length && offset < r.offset + r.length)
            return EAGAIN;
    }
    locks_.push_back({h->path, handle, offset, length, false});
    return 0;
}

// A shared lock conflicts only with an overlapping exclusive range, or with an overlapping range
// held by the same handle.
int FakeFileSystem::LockShared(TZEBFileHandle handle, std::int64_t offset, std::int64_t length) {
    std::lock_guard lock(mutex_);
    if (const int error = Enter(FakeFileCall::LockShared)) return error;
    Handle* h = Find(handle);
    if (h == nullptr) return EBADF;
    if (offset < 0 || length <= 0 || length > std::numeric_limits<std::int64_t>::max() - offset)
        return EINVAL;
    for (const HeldRange& r : locks_) {
        if (r.path == h->path && r.offset < offset + length && offset < r.offset + r.length &&
            (!r.shared || r.handle == handle))
            return EAGAIN;
    }
    locks_.push_back({h->path, handle, offset, length, true});
    return 0;
}

// Reports any overlapping range on the path as locked, whatever its mode and even when the caller
// holds it.
int FakeFileSystem::TestLock(TZEBFileHandle handle, std::int64_t offset, std::int64_t length,
                             bool& locked) {
    std::lock_guard lock(mutex_);
    locked = false;
    if (const int error = Enter(FakeFileCall::TestLock)) return error;
    Handle* h = Find(handle);
    if (h == nullptr) return EBADF;
    if (offset < 0 || length <= 0 || length > std::numeric_limits<std::int64_t>::max() - offset)
        return EINVAL;
    for (const HeldRange& r : locks_) {
        if (r.path == h->path && r.offset < offset + length && offset < r.offset + r.length)
            locked = true;
    }
    return 0;
}

int FakeFileSystem::Remove(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (const int error = Enter(FakeFileCall::Remove)) return error;
    if (IsFolder(path)) return EISDIR;
    if (files_.erase(path) == 0) return ENOENT;
    return 0;
}

// A folder reports not read-only, with success.
int FakeFileSystem::ReadOnly(const std::string& path, bool& read_only) {
    std::lock_guard lock(mutex_);
    read_only = false;
    if (const int error = Enter(FakeFileCall::ReadOnly)) return error;
    if (IsFolder(path)) return 0;
    const auto it = files_.find(path);
    if (it == files_.end()) return ENOENT;
    read_only = it->second.read_only;
    return 0;
}

// Only a range matching this exact handle, offset and length is released. Ranges are never split,
// and a mismatch reports ENOLCK.
int FakeFileSystem::Unlock(TZEBFileHandle handle, std::int64_t offset, std::int64_t length) {
    std::lock_guard lock(mutex_);
    if (const int error = Enter(FakeFileCall::Unlock)) return error;
    const auto it = std::find_if(locks_.begin(), locks_.end(), [&](const HeldRange& r) {
        return r.handle == handle && r.offset == offset && r.length == length;
    });
    if (it == locks_.end()) return ENOLCK;
    locks_.erase(it);
    return 0;
}

// A counter makes each temporary name unique. The temporary flag makes Close erase the file and
// keeps it out of Paths.
int FakeFileSystem::OpenTemporary(TZEBFileHandle& handle) {
    std::lock_guard lock(mutex_);
    handle = zeb::kInvalidFileHandle;
    if (const int error = Enter(FakeFileCall::OpenTemporary)) return error;
    // A name no test opens: the temporary file is nobody else's.
    const std::string path = "\x01temporary " + std::to_string(++next_temporary_);
    files_[path];
    handle = next_handle_++;
    handles_[handle] = Handle{path, TZEBFileAccess::ReadWrite, true};
    return 0;
}

// When the run is unknown, run is set to 0 and ENOSYS is returned.
int FakeFileSystem::SystemRun(std::uint32_t& run) {
    std::lock_guard lock(mutex_);
    run = system_run_known_ ? system_run_ : 0;
    return system_run_known_ ? 0 : ENOSYS;
}

// The static counter is shared by all instances, so each restart gets a new number. The first
// restart in a process gets 2.
void FakeFileSystem::RestartSystem(bool known) {
    // Runs of restarted fake systems are told apart across all of them.
    static std::atomic<std::uint32_t> last_run{1};
    std::lock_guard lock(mutex_);
    system_run_ = ++last_run;
    system_run_known_ = known;
}

// Closing also drops every lock the handle holds and erases the handle's temporary file.
int FakeFileSystem::Close(TZEBFileHandle handle) {
    std::lock_guard lock(mutex_);
    // The handle goes away even when the close answers an error, as close(2) does.
    const int error = Enter(FakeFileCall::Close);
    const auto it = handles_.find(handle);
    if (it == handles_.end()) return error != 0 ? error : EBADF;
    if (it->second.temporary) files_.erase(it->second.path);
    handles_.erase(it);
    std::erase_if(locks_, [&](const HeldRange& r) { return r.handle == handle; });
    return error;
}

// An existing destination file is replaced. Open handles and held locks follow the file to its new
// path.
int FakeFileSystem::Rename(const std::string& from, const std::string& to) {
    std::lock_guard lock(mutex_);
    if (const int error = Enter(FakeFileCall::Rename)) return error;
    if (IsFolder(to)) return EISDIR;
    const auto it = files_.find(from);
    if (it == files_.end()) return ENOENT;
    File moved = std::move(it->second);
    files_.erase(it);
    files_[to] = std::move(moved);
    for (auto& [handle, open] : handles_) {
        if (open.path == from) open.path = to;
    }
    for (HeldRange& range : locks_) {
        if (range.path == from) range.path = to;
    }
    return 0;
}

// Folder sync keeps no state. It is only a point for faults and for the sync hook.
int FakeFileSystem::SyncFolder(const std::string&) {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        if (const int error = Enter(FakeFileCall::SyncFolder)) return error;
        hook = on_sync_;
    }
    if (hook) hook();
    return 0;
}

// A file that was never synced appears with empty contents.
std::map<std::string, std::vector<std::uint8_t>> FakeFileSystem::SyncedFiles() const {
    std::lock_guard lock(mutex_);
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& [path, file] : files_) files[path] = file.synced;
    return files;
}

void FakeFileSystem::OnSync(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    on_sync_ = std::move(hook);
}

void FakeFileSystem::OnWrite(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    on_write_ = std::move(hook);
}

// Each image starts from the synced bytes of every file and applies a chosen subset of pending
// changes in global order. Up to every changes, all 2^n subsets are tried. Above that, the choices
// are each prefix (n+1), each change alone and all but each change. For example, n=3 with every=2
// gives 4 + 6 = 10 choices before duplicate images are dropped.
std::vector<std::map<std::string, std::vector<std::uint8_t>>> FakeFileSystem::PowerLossImages(
    int every) const {
    std::lock_guard lock(mutex_);
    struct Change {
        const std::string* path;
        const Pending* pending;
    };
    std::vector<Change> changes;
    for (const auto& [path, file] : files_) {
        for (const Pending& pending : file.pending) changes.push_back({&path, &pending});
    }
    // Sorting by global order makes a later change overwrite an earlier one wherever both are
    // kept.
    std::sort(changes.begin(), changes.end(),
              [](const Change& a, const Change& b) { return a.pending->order < b.pending->order; });
    const std::size_t n = changes.size();
    // Which of the changes reached the disk, one choice per picture.
    std::vector<std::vector<bool>> choices;
    if (n <= static_cast<std::size_t>(every)) {
        for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << n); ++mask) {
            std::vector<bool> kept(n);
            for (std::size_t i = 0; i < n; ++i) kept[i] = (mask >> i & 1) != 0;
            choices.push_back(std::move(kept));
        }
    } else {
        for (std::size_t k = 0; k <= n; ++k) {
            std::vector<bool> prefix(n, false);
            std::fill(prefix.begin(), prefix.begin() + static_cast<std::ptrdiff_t>(k), true);
            choices.push_back(std::move(prefix));
        }
        for (std::size_t i = 0; i < n; ++i) {
            std::vector<bool> alone(n, false);
            alone[i] = true;
            choices.push_back(std::move(alone));
            std::vector<bool> without(n, true);
            without[i] = false;
            choices.push_back(std::move(without));
        }
    }
    std::vector<std::map<std::string, std::vector<std::uint8_t>>> images;
    std::vector<std::size_t> hashes;
    for (const std::vector<bool>& kept : choices) {
        std::map<std::string, std::vector<std::uint8_t>> image;
        for (const auto& [path, file] : files_) image[path] = file.synced;
        for (std::size_t i = 0; i < n; ++i) {
            if (!kept[i]) continue;
            std::vector<std::uint8_t>& bytes = image[*changes[i].path];
            const Pending& change = *changes[i].pending;
            if (change.truncate) {
                // A truncation stores its new size in offset.
                bytes.resize(static_cast<std::size_t>(change.offset), 0);
                continue;
            }
            const auto end = static_cast<std::size_t>(change.offset) + change.bytes.size();
            if (bytes.size() < end) bytes.resize(end, 0);
            std::copy(change.bytes.begin(), change.bytes.end(), bytes.begin() + change.offset);
        }
        // Compared whole only where the hashes agree: pictures of large files
        // are many.
        const std::size_t hash = FilesHash(image);
        bool known = false;
        for (std::size_t i = 0; i < images.size() && !known; ++i)
            known = hashes[i] == hash && images[i] == image;
        if (known) continue;
        hashes.push_back(hash);
        images.push_back(std::move(image));
    }
    return images;
}

// The file count is mixed first, then each path and its contents in map order.
std::size_t FilesHash(const std::map<std::string, std::vector<std::uint8_t>>& files) {
    std::size_t hash = files.size();
    for (const auto& [path, bytes] : files) {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        hash = hash * 1000003u ^ std::hash<std::string_view>{}(path);
        hash = hash * 1000003u ^ std::hash<std::string_view>{}(text);
    }
    return hash;
}

// One-shot: after matching calls pass first, then one call fails with error, and the fault is
// removed.
void FakeFileSystem::FailNext(FakeFileCall call, int error, int after) {
    std::lock_guard lock(mutex_);
    faults_.push_back({call, error, after, false, 0});
}

// One-shot: the chosen WriteAt stores bytes, capped at its count, and returns error.
void FakeFileSystem::ShortWriteNext(std::size_t bytes, int error, int after) {
    std::lock_guard lock(mutex_);
    faults_.push_back({FakeFileCall::WriteAt, error, after, true, bytes});
}

// A lasting fault, once its after count is spent, fails every matching call until ClearFaults.
void FakeFileSystem::FailFrom(FakeFileCall call, int error, int after) {
    std::lock_guard lock(mutex_);
    faults_.push_back({call, error, after, false, 0, true});
}

void FakeFileSystem::ShortWritesFrom(std::size_t bytes, int error, int after) {
    std::lock_guard lock(mutex_);
    faults_.push_back({FakeFileCall::WriteAt, error, after, true, bytes, true});
}

// Neither a disconnection nor the crash countdown is reset here.
void FakeFileSystem::ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

// Until Reconnect, every call except Close returns error. An error of 0 acts as a reconnect.
void FakeFileSystem::Disconnect(int error) {
    std::lock_guard lock(mutex_);
    disconnected_error_ = error;
}

void FakeFileSystem::Reconnect() {
    std::lock_guard lock(mutex_);
    disconnected_error_ = 0;
}

// After writes successful writes, the next write is torn when torn is set. After that, every write
// and truncation fails with EIO. With torn unset, that next write already fails with nothing
// stored.
void FakeFileSystem::CrashAfterWrites(int writes, bool torn) {
    std::lock_guard lock(mutex_);
    writes_before_crash_ = writes;
    tear_crash_write_ = torn;
}

// An unknown path returns the same empty result as an empty file.
std::vector<std::uint8_t> FakeFileSystem::Contents(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = files_.find(path);
    return it == files_.end() ? std::vector<std::uint8_t>{} : it->second.bytes;
}

std::vector<std::uint8_t> FakeFileSystem::SyncedContents(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = files_.find(path);
    return it == files_.end() ? std::vector<std::uint8_t>{} : it->second.synced;
}

// The new contents count as already synced, with no pending changes, and the file is created if
// absent.
void FakeFileSystem::SetContents(const std::string& path, std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    File& file = files_[path];
    file.bytes = std::move(bytes);
    file.synced = file.bytes;
    file.pending.clear();
}

bool FakeFileSystem::Exists(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return files_.count(path) != 0 || IsFolder(path);
}

// A folder is stored only once. Folders are kept apart from files.
void FakeFileSystem::MakeFolder(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (!IsFolder(path)) folders_.push_back(path);
}

// Returns folders and every file except open temporary ones, sorted together.
std::vector<std::string> FakeFileSystem::Paths() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> paths = folders_;
    for (const auto& entry : files_) {
        const std::string& path = entry.first;
        const bool temporary = std::any_of(handles_.begin(), handles_.end(), [&](const auto& open) {
            return open.second.temporary && open.second.path == path;
        });
        if (!temporary) paths.push_back(path);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// operator[] creates an empty file when the path is unknown.
void FakeFileSystem::SetReadOnly(const std::string& path, bool read_only) {
    std::lock_guard lock(mutex_);
    files_[path].read_only = read_only;
}

// Counts include calls that failed, since Enter counts each call before deciding.
int FakeFileSystem::Calls(FakeFileCall call) const {
    std::lock_guard lock(mutex_);
    const auto it = calls_.find(call);
    return it == calls_.end() ? 0 : it->second;
}

// Open temporary files are counted as well.
int FakeFileSystem::OpenHandles() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(handles_.size());
}

}  // namespace testing_support
