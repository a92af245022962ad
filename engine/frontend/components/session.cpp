/*
 * Keeps the process's registry of sessions and lets each session find, open, share and close the
 * database objects named by datasets. A TZEBSession registers itself with the global
 * TZEBSessionList when it is built and removes itself when it ends. Activation, database-list
 * changes and automatic numbering are serialised through the list's re-entrant session lock. A
 * session with AutoSessionName takes a number from the list and pushes the resulting name to the
 * databases and datasets of its owner. The global list is reached through an atomic pointer, and
 * its creation must publish that pointer before the default session is made.
 */
#include "engine/frontend/components/session.h"

#include <algorithm>
#include <atomic>

#include "engine/core/first_failure.h"
#include "engine/core/frontend_error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/session_dataset.h"
#include "platform/dataset/database_error.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text_case.h"

namespace zeb {

namespace {

// The process-wide list is set by CreateSessionList and cleared by FreeSessionList. It is only
// ever loaded or stored, never exchanged.
std::atomic<TZEBSessionList*> g_sessions{nullptr};

// This is a scoped LockSession/UnlockSession pair. Entering it can therefore also activate the
// session, and any activation failure propagates out of the constructor.
class SessionLockGuard {
  public:
    explicit SessionLockGuard(TZEBSession& session) : session_(session) { session_.LockSession(); }
    ~SessionLockGuard() { session_.UnlockSession(); }
    SessionLockGuard(const SessionLockGuard&) = delete;
    SessionLockGuard& operator=(const SessionLockGuard&) = delete;

  private:
    TZEBSession& session_;
};

std::recursive_mutex& SessionLockOf(TZEBSessionList* list) {
    // A session detached by CloseAll has a null list_ and falls back to the lock of the process's
    // list through Sessions().
    return list ? list->SessionLock() : Sessions().SessionLock();
}

}  // namespace

// ---- TZEBSession --------------------------------------------------------------------------------

TZEBSession::TZEBSession(TZEBComponent* owner) : TZEBComponent(owner) {
    // Building the session fails when a sibling under the same owner already names itself
    // automatically, since only one session per owner may do so.
    if (owner != nullptr) {
        for (TZEBComponent* component : owner->Components()) {
            auto* other = dynamic_cast<TZEBSession*>(component);
            if (other != nullptr && other->AutoSessionName()) {
                db::DatabaseErrorFmt(
                    "Cannot add a session to the form or data-module while session '%s' has "
                    "AutoSessionName enabled",
                    {other->Name()});
            }
        }
    }
    // The session joins the list at once. When the list is empty it becomes the default session,
    // which is how CreateDefaultSession's session gets that role.
    list_ = &Sessions();
    list_->AddSession(*this);
    InsertIntoOwner();
}

TZEBSession::~TZEBSession() {
    try {
        // Deactivation closes the session's databases. Any failure is swallowed so the rest of the
        // teardown still runs.
        SetActive(false);
    } catch (...) {
        // A database that fails to close must not stop the session's end.
    }
    // The session-made databases it owns are freed before remove notifications go out and before
    // the session leaves the list.
    session_made_.clear();
    SendRemoveNotifications();
    // A null list_ means CloseAll already released the number and removed the session, so neither
    // is done twice.
    if (list_ != nullptr) {
        ReleaseAutoNumber();
        list_->RemoveSession(*this);
    }
    databases_.clear();
}

void TZEBSession::SetActive(bool value) {
    if (Loading()) {
        streamed_active_ = value;
        return;
    }
    // The lock is taken only for a real change. Inside it, Activate may re-enter SetActive on the
    // default session, which the recursive mutex allows.
    if (value == active_) return;
    std::lock_guard<std::recursive_mutex> guard(SessionLockOf(list_));
    if (value) {
        Activate();
    } else {
        Deactivate();
    }
}

void TZEBSession::Activate() {
    // OnStartup runs before the name check, so a handler can still set the name of a session that
    // has none.
    if (OnStartup) OnStartup(*this);
    if (session_name_.empty()) db::DatabaseError("Session name missing");
    // A non-default session switches on the default session first.
    if (!is_default_ && list_ != nullptr) {
        TZEBSession* default_session = list_->GetDefaultSession();
        if (default_session != nullptr && default_session != this) default_session->SetActive(true);
    }
    active_ = true;
}

void TZEBSession::Deactivate() {
    FirstFailure failure;
    // The loop walks from last to first. Closing or freeing a database can shrink databases_
    // underneath it, so an index that is now past the end is skipped rather than read.
    for (std::size_t i = databases_.size(); i-- > 0;) {
        if (i >= databases_.size()) continue;
        TZEBDatabase* database = databases_[i];
        failure.Run([this, database] {
            if (database->SessionMade()) {
                FreeSessionMade(*database);
            } else {
                database->Close();
            }
        });
    }
    // active_ is cleared before failure.Raise, so the session counts as inactive even when a
    // database close failed.
    active_ = false;
    failure.Raise();
}

void TZEBSession::SetAutoSessionName(bool value) {
    if (value == auto_session_name_) return;
    if (value) {
        CheckInactive();
        if (Owner() != nullptr) {
            for (TZEBComponent* component : Owner()->Components()) {
                if (component != this && dynamic_cast<TZEBSession*>(component) != nullptr) {
                    db::DatabaseError(
                        "Cannot enable AutoSessionName property with more than one session on a "
                        "form or data-module");
                }
            }
        }
        {
            std::lock_guard<std::recursive_mutex> guard(SessionLockOf(list_));
            // Numbers come from the list under the session lock. Without a list the number is 0.
            auto_number_ = list_ != nullptr ? list_->TakeAutoNumber() : 0;
        }
        auto_session_name_ = true;
        UpdateAutoSessionName();
    } else {
        ReleaseAutoNumber();
        auto_session_name_ = false;
    }
}

void TZEBSession::ReleaseAutoNumber() {
    // The value -1 means no number is held, so releasing twice is harmless.
    if (auto_number_ < 0) return;
    std::lock_guard<std::recursive_mutex> guard(SessionLockOf(list_));
    if (list_ != nullptr) list_->ReleaseAutoNumber(auto_number_);
    auto_number_ = -1;
}

void TZEBSession::UpdateAutoSessionName() {
    if (!auto_session_name_ || Loading()) return;
    // updating_name_ lets this internal SetSessionName pass the AutoSessionName check. It is reset
    // on both the failure and the success path.
    updating_name_ = true;
    try {
        // The shown name is one-based. For example, Name "Session1" with auto_number_ 0 gives
        // "Session1_1".
        SetSessionName(rtl::Format("%s_%d", {Name(), auto_number_ + 1}));
    } catch (...) {
        updating_name_ = false;
        throw;
    }
    updating_name_ = false;
    SpreadSessionName();
}

void TZEBSession::SpreadSessionName() {
    if (Owner() == nullptr) return;
    const std::vector<TZEBComponent*> components = Owner()->Components();
    for (TZEBComponent* component : components) {
        if (auto* dataset = dynamic_cast<TZEBSessionDataSet*>(component)) {
            // The case-insensitive comparison skips components that already carry the name, so
            // their setters and checks are not run again.
            if (!rtl::SameText(dataset->GetSessionName(), session_name_))
                dataset->SetSessionName(session_name_);
        } else if (auto* database = dynamic_cast<TZEBDatabase*>(component)) {
            if (!rtl::SameText(database->SessionName(), session_name_))
                database->SetSessionName(session_name_);
        }
    }
}

void TZEBSession::SetSessionName(std::string_view value) {
    if (auto_session_name_ && !updating_name_)
        db::DatabaseError("Cannot modify SessionName while AutoSessionName is enabled");
    CheckInactive();
    // Only non-empty names are checked for duplicates. An empty name would look up the default
    // session instead.
    if (!value.empty() && list_ != nullptr) {
        TZEBSession* other = list_->FindSession(value);
        if (other != nullptr && other != this)
            db::DatabaseErrorFmt("Duplicate session name '%s'", {value});
    }
    session_name_ = std::string(value);
}

void TZEBSession::SetName(std::string_view name) {
    TZEBComponent::SetName(name);
    // The automatic name is rebuilt after a rename so it keeps following the component name.
    UpdateAutoSessionName();
}

void TZEBSession::Loaded() {
    UpdateAutoSessionName();
    // Activation wished for while loading is applied only after the automatic name is set, since
    // Activate needs a non-empty name.
    if (streamed_active_) {
        streamed_active_ = false;
        SetActive(true);
    }
}

void TZEBSession::Notification(TZEBComponent& component, TZEBOperation operation) {
    // Only components newly inserted into the owner pick up the automatic name, and only while
    // AutoSessionName is on.
    if (operation != TZEBOperation::opInsert || !auto_session_name_ || &component == this) return;
    if (auto* dataset = dynamic_cast<TZEBSessionDataSet*>(&component)) {
        // Datasets get the name stored without the checks of their setter.
        dataset->StoreSessionName(session_name_);
    } else if (auto* database = dynamic_cast<TZEBDatabase*>(&component)) {
        database->SetSessionName(session_name_);
    }
}

void TZEBSession::CheckInactive() const {
    if (active_) db::DatabaseError("Cannot perform this operation on an active session");
}

void TZEBSession::LockSession() {
    // The lock stays held when this returns normally and must be balanced by UnlockSession. It is
    // released here only when activation throws.
    std::recursive_mutex& lock = SessionLockOf(list_);
    lock.lock();
    try {
        if (!active_) SetActive(true);
    } catch (...) {
        lock.unlock();
        throw;
    }
}

void TZEBSession::UnlockSession() {
    SessionLockOf(list_).unlock();
}

void TZEBSession::AddDatabase(TZEBDatabase& database) {
    {
        std::lock_guard<std::recursive_mutex> guard(SessionLockOf(list_));
        databases_.push_back(&database);
    }
    // The notification runs after the lock is left.
    DatabaseNotify(TZEBDatabaseEvent::Added, database);
}

void TZEBSession::RemoveDatabase(TZEBDatabase& database) {
    {
        std::lock_guard<std::recursive_mutex> guard(SessionLockOf(list_));
        databases_.erase(std::remove(databases_.begin(), databases_.end(), &database),
                         databases_.end());
    }
    DatabaseNotify(TZEBDatabaseEvent::Removed, database);
}

TZEBDatabase* TZEBSession::FindDatabase(std::string_view name) {
    SessionLockGuard guard(*this);
    for (TZEBDatabase* database : databases_) {
        // A database without a name matches only when it is session-made, so an unnamed component
        // database is never returned for an empty name.
        if ((!database->DatabaseName().empty() || database->SessionMade()) &&
            rtl::SameText(database->DatabaseName(), name))
            return database;
    }
    return nullptr;
}

TZEBDatabase* TZEBSession::FindDatabaseForOwner(std::string_view name, TZEBComponent* owner) {
    SessionLockGuard guard(*this);
    if (owner != nullptr) {
        for (TZEBDatabase* database : databases_) {
            if (database->Owner() == owner && database->HandleShared &&
                rtl::SameText(database->DatabaseName(), name))
                return database;
        }
    }
    // With no owner, or no shared database of that owner, the search falls back to the
    // session-wide first match.
    return FindDatabase(name);
}

TZEBDatabase& TZEBSession::OpenDatabase(std::string_view name, TZEBComponent* owner) {
    TZEBDatabase* database = nullptr;
    TZEBDatabase* made = nullptr;
    {
        SessionLockGuard guard(*this);
        database = FindDatabaseForOwner(name, owner);
        if (database == nullptr) {
            // A new session-made database takes this session's KeepConnections, runs silently and
            // is owned by session_made_, so it dies with the session.
            auto fresh = std::make_unique<TZEBDatabase>(this);
            fresh->SetDatabaseName(name);
            fresh->SetKeepConnection(KeepConnections);
            fresh->session_made_ = true;
            fresh->SilentMode = true;
            made = fresh.get();
            session_made_.push_back(std::move(fresh));
            database = made;
        }
    }
    try {
        // Opening happens outside the lock.
        database->Open();
    } catch (...) {
        // A database made by this call is freed when opening fails. A found one stays as it was.
        if (made != nullptr) FreeSessionMade(*made);
        throw;
    }
    // The reference is counted only after a successful open, so a failed open needs no
    // CloseDatabase.
    ++database->reference_count_;
    return *database;
}

void TZEBSession::CloseDatabase(TZEBDatabase& database) {
    // The count never drops below zero, so an extra close does not underflow it.
    if (database.reference_count_ > 0) --database.reference_count_;
    // A KeepConnection database stays open even without references.
    if (database.reference_count_ > 0 || database.KeepConnection()) return;
    if (!database.SessionMade()) {
        database.Close();
    } else if (!database.IsDestroying()) {
        FreeSessionMade(database);
    }
}

void TZEBSession::FreeSessionMade(TZEBDatabase& database) {
    std::unique_ptr<TZEBDatabase> freed;
    {
        std::lock_guard<std::recursive_mutex> guard(SessionLockOf(list_));
        auto it = std::find_if(session_made_.begin(), session_made_.end(),
                               [&database](const auto& item) { return item.get() == &database; });
        // A database this session does not own is ignored.
        if (it == session_made_.end()) return;
        freed = std::move(*it);
        session_made_.erase(it);
    }
    // The database is destroyed only after the lock has been left.
    freed.reset();
}

TZEBDatabase* TZEBSession::FindSharedDatabase(std::string_view name) {
    SessionLockGuard guard(*this);
    for (TZEBDatabase* database : databases_) {
        // Only connected databases with HandleShared are offered for sharing.
        if (database->Connected() && database->HandleShared &&
            rtl::SameText(database->DatabaseName(), name))
            return database;
    }
    return nullptr;
}

TZEBLocalSession* TZEBSession::FindSharedLocalSession(std::string_view name) {
    TZEBDatabase* database = FindSharedDatabase(name);
    return database != nullptr ? database->LocalSession() : nullptr;
}

void TZEBSession::DatabaseNotify(TZEBDatabaseEvent event, TZEBDatabase& database) {
    if (OnDatabaseNotification) OnDatabaseNotification(event, database);
}

// ---- TZEBSessionList ----------------------------------------------------------------------------

TZEBSessionList::TZEBSessionList() = default;

TZEBSessionList::~TZEBSessionList() {
    CloseAll();
}

void TZEBSessionList::AddSession(TZEBSession& session) {
    std::lock_guard<std::recursive_mutex> guard(list_lock_);
    // The first session added to an empty list becomes the default, and no later one does.
    session.is_default_ = sessions_.empty();
    sessions_.push_back(&session);
}

void TZEBSessionList::RemoveSession(TZEBSession& session) {
    std::lock_guard<std::recursive_mutex> guard(list_lock_);
    sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), &session), sessions_.end());
}

void TZEBSessionList::CloseAll() {
    // Each round takes the last session under the lock, then works on it outside the lock.
    for (;;) {
        TZEBSession* last = nullptr;
        {
            std::lock_guard<std::recursive_mutex> guard(list_lock_);
            if (sessions_.empty()) break;
            last = sessions_.back();
        }
        // The default session is owned by the list. Resetting it runs its destructor, which
        // removes it from sessions_.
        if (last == default_session_.get()) {
            // Its destructor leaves the list.
            default_session_.reset();
            continue;
        } else {
            try {
                last->SetActive(false);
            } catch (...) {
                // Shut-down goes on; the database's own end closes it again.
            }
            // The number is released and list_ cleared now, so the session's later destructor
            // neither releases it again nor leaves the list a second time.
            last->ReleaseAutoNumber();
            last->list_ = nullptr;
        }
        RemoveSession(*last);
    }
}

TZEBSession* TZEBSessionList::FindSession(std::string_view name) {
    std::lock_guard<std::recursive_mutex> guard(list_lock_);
    // An empty name means the default session.
    if (name.empty()) return GetDefaultSession();
    for (TZEBSession* session : sessions_) {
        if (rtl::SameText(session->SessionName(), name)) return session;
    }
    return nullptr;
}

TZEBSession& TZEBSessionList::GetSession(std::string_view name) {
    TZEBSession* session = FindSession(name);
    if (session == nullptr) throw EZEBException(frontend_error::kSessionNameInvalid, {name});
    return *session;
}

TZEBSession* TZEBSessionList::GetDefaultSession() {
    std::lock_guard<std::recursive_mutex> guard(list_lock_);
    for (TZEBSession* session : sessions_) {
        if (session->IsDefault()) return session;
    }
    return nullptr;
}

std::int32_t TZEBSessionList::Count() {
    std::lock_guard<std::recursive_mutex> guard(list_lock_);
    return static_cast<std::int32_t>(sessions_.size());
}

std::int32_t TZEBSessionList::TakeAutoNumber() {
    std::lock_guard<std::recursive_mutex> guard(session_lock_);
    // The first free slot is reused, otherwise a new slot is appended. Example: [used, free, used]
    // gives 1; [used, used] appends and gives 2.
    auto it = std::find(used_auto_numbers_.begin(), used_auto_numbers_.end(), false);
    const auto number = static_cast<std::int32_t>(it - used_auto_numbers_.begin());
    if (it == used_auto_numbers_.end()) {
        used_auto_numbers_.push_back(true);
    } else {
        *it = true;
    }
    return number;
}

void TZEBSessionList::ReleaseAutoNumber(std::int32_t number) {
    std::lock_guard<std::recursive_mutex> guard(session_lock_);
    // Numbers outside the table are ignored.
    if (number >= 0 && static_cast<std::size_t>(number) < used_auto_numbers_.size())
        used_auto_numbers_[static_cast<std::size_t>(number)] = false;
}

void TZEBSessionList::CreateDefaultSession() {
    // A second call makes no new default session.
    if (default_session_) return;
    // The session's constructor reaches the list through Sessions(), which
    // must already answer with this list.
    default_session_ = std::make_unique<TZEBSession>(nullptr);
    default_session_->SetSessionName("Default");
}

// ---- The process's list
// --------------------------------------------------------------------------

TZEBSessionList* SessionListIfMade() noexcept {
    return g_sessions.load();
}

void CreateSessionList() {
    if (g_sessions.load() != nullptr) return;
    auto list = std::make_unique<TZEBSessionList>();
    // The pointer is published before the default session is made, because that session's
    // constructor looks the list up through Sessions().
    g_sessions.store(list.get());
    // From here on the global pointer owns the list, and FreeSessionList deletes it.
    TZEBSessionList* raw = list.release();
    raw->CreateDefaultSession();
}

void FreeSessionList() noexcept {
    TZEBSessionList* list = g_sessions.load();
    if (list == nullptr) return;
    // Sessions that end during the close still find the list.
    list->CloseAll();
    // The pointer is cleared only after every session has ended, and the list is deleted only
    // after that.
    g_sessions.store(nullptr);
    delete list;
}

bool SessionListExists() noexcept {
    return g_sessions.load() != nullptr;
}

}  // namespace zeb
