/*
 * Implements the reference counting, chaining and bulk processing of protection objects. Each
 * object enters its address in a process-wide table when constructed and leaves it before
 * deletion, so bare pointers can be checked and counted under the table's lock. BeginAction,
 * ProcessBuffer and EndAction pass down the chain of protection_ pointers, and the whole-buffer,
 * string, stream and file routines bracket ProcessBuffer calls with BeginAction and EndAction.
 * ProcessFile runs ProcessStream into a replacement file that is renamed over the target only once
 * the stream is done.
 */
#include "engine/core/protection/protection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "engine/core/protection/protection_bytes.h"
#include "engine/core/text_encodings.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/stream.h"

namespace zeb {
namespace {

// Chunk size of ProcessStream; the last chunk holds the rest, e.g. a count of 10000 gives chunks
// of 4096, 4096 and 1808 bytes.
constexpr std::int32_t kStreamChunk = 4096;

// Addresses of the protection objects that exist. Never destroyed, so that
// objects freed during the program's exit still find it.
struct LiveObjects {
    std::mutex mutex;
    std::unordered_set<const void*> objects;
};

LiveObjects& Live() {
    static auto* live = new LiveObjects;
    return *live;
}

void Unregister(const TProtection* object) {
    LiveObjects& live = Live();
    std::lock_guard lock(live.mutex);
    live.objects.erase(object);
}

// The single hook that SetProtectionProgress installs; has_owner tells a hook set without an owner
// from one whose owner has gone, since an empty weak_ptr also reports expired.
struct ProgressHook {
    std::mutex mutex;
    TProtectionProgress callback;
    std::weak_ptr<const void> owner;
    bool has_owner = false;
};

ProgressHook& Hook() {
    static auto* hook = new ProgressHook;
    return *hook;
}

// Copies the callback under the lock and calls it outside, so the callback may itself call
// SetProtectionProgress without deadlocking on the non-recursive mutex.
void ReportProgress(TProtection& sender, std::int64_t current, std::int64_t maximum) {
    TProtectionProgress callback;
    {
        ProgressHook& hook = Hook();
        std::lock_guard lock(hook.mutex);
        if (!hook.callback) return;
        // A hook whose owner has gone would call into a dead object.
        if (hook.has_owner && hook.owner.expired()) return;
        callback = hook.callback;
    }
    callback(sender, current, maximum);
}

// Whether two names lead to the same file. Names differ in letter case on this
// file system, so equality of the files themselves decides, not of the texts.
bool IsSameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    struct stat sa {};
    struct stat sb {};
    // A name that cannot be stat'ed, such as a destination that does not exist yet, counts as a
    // different file, so ProcessFile writes to it rather than in place.
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A new file beside target, created exclusively under a name nobody can guess,
// removed again unless Commit renames it over target.
class ReplacementFile {
  public:
    explicit ReplacementFile(const std::string& target) : target_(target) {
        std::filesystem::path folder = std::filesystem::path(target).parent_path();
        if (folder.empty()) folder = ".";
        std::string pattern =
            (folder / ("." + std::filesystem::path(target).filename().string() + ".XXXXXX"))
                .string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) rtl::RaiseLastOSError("Cannot create file \"" + target + "\"");
        name_ = pattern;
        struct stat st {};
        // The replacement keeps the access rights of the file it replaces.
        if (::stat(target.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
        ::close(fd);
    }
    ~ReplacementFile() {
        // Dropped without Commit, e.g. after ProcessStream threw, the partial output is deleted
        // and the target keeps its old contents.
        if (!committed_) ::unlink(name_.c_str());
    }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    const std::string& Name() const { return name_; }
    void Commit() {
        // rename replaces target in one step; both names lie in the same folder, as the
        // constructor creates the file beside target.
        if (::rename(name_.c_str(), target_.c_str()) != 0) {
            rtl::RaiseLastOSError("Cannot create file \"" + target_ + "\"");
        }
        committed_ = true;
    }

  private:
    std::string target_;
    std::string name_;
    bool committed_ = false;
};

}  // namespace

// --- Life and references -------------------------------------------------------

TProtection::TProtection(TProtectionPtr<TProtection> protection)
    : protection_(std::move(protection)) {
    LiveObjects& live = Live();
    std::lock_guard lock(live.mutex);
    live.objects.insert(this);
}

TProtection::~TProtection() {
    // Normally gone already (ReleaseReference); not when a constructor failed.
    Unregister(this);
}

void TProtection::AddReference() noexcept {
    reference_count_.fetch_add(1, std::memory_order_relaxed);
}

void TProtection::ReleaseReference() noexcept {
    // fetch_sub returns the old count, so 1 means this call dropped the last reference; acq_rel
    // makes earlier writes by other holders visible before the delete.
    if (reference_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // Out of the table first: nobody may find the object while it is torn down.
        Unregister(this);
        delete this;
    }
}

std::int32_t TProtection::TryAddReference() noexcept {
    std::int32_t count = reference_count_.load(std::memory_order_acquire);
    // On failure compare_exchange_weak reloads count, so the loop retries with the current value
    // until it wins or sees zero; e.g. a count of 2 becomes 3 and 3 is returned, while an object
    // whose count already reached zero yields 0.
    while (count > 0) {
        if (reference_count_.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) {
            return count + 1;
        }
    }
    return 0;
}

std::int32_t AddProtectionRef(const void* pointer) {
    if (!pointer) return 0;
    LiveObjects& live = Live();
    std::lock_guard lock(live.mutex);
    // Found under the lock, the object has not been deleted yet, because both release paths remove
    // it from the table before deleting it; TryAddReference then refuses it if its count already
    // reached zero.
    if (!live.objects.contains(pointer)) return 0;
    return static_cast<TProtection*>(const_cast<void*>(pointer))->TryAddReference();
}

std::int32_t ReleaseProtectionRef(const void* pointer) {
    if (!pointer) return 0;
    TProtection* doomed = nullptr;
    std::int32_t result = 0;
    {
        LiveObjects& live = Live();
        std::lock_guard lock(live.mutex);
        if (!live.objects.contains(pointer)) return 0;
        auto* object = static_cast<TProtection*>(const_cast<void*>(pointer));
        std::int32_t count = object->reference_count_.load(std::memory_order_acquire);
        while (count > 0 && !object->reference_count_.compare_exchange_weak(
                                count, count - 1, std::memory_order_acq_rel)) {
        }
        if (count <= 0) return 0;
        result = count - 1;
        // The last reference: the object leaves the table while the lock is still held, so no
        // AddProtectionRef can find it afterwards.
        if (result == 0) {
            live.objects.erase(pointer);
            doomed = object;
        }
    }
    // Freed outside the lock: the destructor takes it again.
    delete doomed;
    return result;
}

namespace detail {
bool TestLiveProtection(const void* pointer, bool (*test)(const TProtection&)) {
    if (!pointer) return false;
    LiveObjects& live = Live();
    std::lock_guard lock(live.mutex);
    // test runs under the lock, so the object cannot be unregistered and deleted while
    // dynamic_cast inspects it.
    if (!live.objects.contains(pointer)) return false;
    return test(*static_cast<const TProtection*>(pointer));
}
}  // namespace detail

void SetProtectionProgress(TProtectionProgress callback, std::weak_ptr<const void> owner) {
    ProgressHook& hook = Hook();
    std::lock_guard lock(hook.mutex);
    // An owner given is told apart from none even when it has already gone.
    const std::weak_ptr<const void> none;
    // owner_before orders by control block; an empty weak_ptr has none, so neither comparison
    // holds only when owner is empty too, while an expired owner still has its block.
    hook.has_owner = owner.owner_before(none) || none.owner_before(owner);
    hook.owner = std::move(owner);
    hook.callback = std::move(callback);
}

// --- Chain ---------------------------------------------------------------------

void TProtection::SetProtection(TProtectionPtr<TProtection> protection) {
    // Walks the new chain to its end; e.g. with A chained to B, B.SetProtection(A) reaches B
    // through A and throws, and A.SetProtection(A) throws at once.
    for (const TProtection* p = protection.get(); p; p = p->protection_.get()) {
        if (p == this) {
            throw EProtection("Circular Protection detected, Protection Object is invalid.");
        }
    }
    protection_ = std::move(protection);
}

void TProtection::BeginAction(TPAction action) {
    if (protection_) protection_->BeginAction(action);
}

void TProtection::EndAction(TPAction action) {
    if (protection_) protection_->EndAction(action);
}

void TProtection::ProcessBuffer(void* buffer, std::int32_t size, TPAction action) {
    if (protection_) protection_->ProcessBuffer(buffer, size, action);
}

// --- Whole buffers, strings, streams and files ---------------------------------

std::int32_t TProtection::ProcessWholeBuffer(void* buffer, std::int32_t size, TPAction action) {
    BeginAction(action);
    // Makes EndAction run if ProcessBuffer throws, so chained objects are not left inside an
    // action; dismissed on success so EndAction runs once.
    auto end_action = rtl::OnFailure([&] { EndAction(action); });
    ProcessBuffer(buffer, size, action);
    end_action.Dismiss();
    EndAction(action);
    return size;
}

std::string TProtection::ProcessString(std::string_view source, TPAction action,
                                       std::int32_t format) {
    // Decode turns text into bytes before processing and returns those bytes as they are; the
    // other actions process raw bytes and format the result.
    if (action == TPAction::Decode) {
        std::string bytes = FormatToPlain(source, format);
        ProcessWholeBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), action);
        return bytes;
    }
    std::string bytes(source);
    ProcessWholeBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), action);
    std::string text = PlainToFormat(bytes, format);
    // The intermediate copy is wiped once formatted; only the text leaves.
    WipeString(bytes);
    return text;
}

void TProtection::ProcessStream(rtl::TStream* source, rtl::TStream* dest, TPAction action,
                                std::int64_t count) {
    if (!source) return;
    // With one stream for reading and writing, read_position and write_position are tracked apart
    // and the position is set before each read and write, since both share one stream position.
    const bool in_place = dest == nullptr || dest == source;
    if (!dest) dest = source;
    // Negative count means the whole stream from its start, e.g. -1 on a 10000-byte stream
    // processes 10000 bytes from position 0.
    if (count < 0) {
        count = source->Size();
        source->SetPosition(0);
    }
    std::int64_t read_position = source->Position();
    std::int64_t write_position = dest->Position();
    BeginAction(action);
    std::vector<std::uint8_t> chunk(kStreamChunk);
    auto finish = [&] {
        ReportProgress(*this, 0, 0);
        SecureZero(chunk.data(), chunk.size());
    };
    // On failure the chunk is wiped first and the action ended after it.
    auto end_action = rtl::OnFailure([&] { EndAction(action); });
    auto finish_on_failure = rtl::OnFailure(finish);
    ReportProgress(*this, 0, count);
    std::int64_t done = 0;
    while (done < count) {
        const auto size =
            static_cast<std::int32_t>(std::min<std::int64_t>(kStreamChunk, count - done));
        if (in_place) source->SetPosition(read_position);
        source->ReadBuffer(chunk.data(), size);
        read_position += size;
        ProcessBuffer(chunk.data(), size, action);
        if (action != TPAction::Calc) {
            if (in_place) dest->SetPosition(write_position);
            dest->WriteBuffer(chunk.data(), size);
            write_position += size;
        }
        done += size;
        ReportProgress(*this, done, count);
    }
    finish_on_failure.Dismiss();
    end_action.Dismiss();
    // The final report of 0 and 0 marks the end of the run for the hook.
    finish();
    EndAction(action);
}

void TProtection::ProcessFile(const std::string& source_name, const std::string& dest_name,
                              TPAction action) {
    if (action == TPAction::Calc) {
        rtl::TFileStream source(source_name, rtl::fmOpenRead);
        ProcessStream(&source, nullptr, action, -1);
        return;
    }
    // An empty destination or another name for the source means in place; the source stays open
    // for reading while the result goes to the replacement.
    const bool in_place = dest_name.empty() || IsSameFile(source_name, dest_name);
    const std::string& target = in_place ? source_name : dest_name;
    rtl::TFileStream source(source_name, rtl::fmOpenRead);
    // The output goes to a new file that replaces the target only when complete:
    // a failure half way must not leave a half-processed file behind.
    ReplacementFile replacement(target);
    {
        rtl::TFileStream output(replacement.Name(), rtl::fmOpenReadWrite);
        ProcessStream(&source, &output, action, -1);
        output.SetSize(output.Position());
        output.FlushBuffers();
        // The output is flushed and closed before the rename, so the renamed file holds all of it.
        output.Close();
    }
    replacement.Commit();
}

}  // namespace zeb
