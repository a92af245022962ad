#pragma once
// TZEBSession groups database components by name: a dataset names its
// database by DatabaseName and its session by SessionName, and the session
// resolves the name, making a private ("session-made") database object when
// no component of that name exists. TZEBSessionList is the process's list of
// sessions; its first session, "Default", is made by the engine's start-up
// and holds every database of the application.
//
// Session lock: one re-entrant lock of the session list serialises session
// activation, the lookups and changes of the sessions' database lists and the
// automatic numbering. It is taken before the database data list's lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/frontend/components/zeb_component.h"

namespace zeb {

class TZEBDatabase;
class TZEBLocalSession;
class TZEBSessionList;

// The events a session's database handler receives.
enum class TZEBDatabaseEvent : std::uint8_t { Opened = 0, Closing = 1, Added = 2, Removed = 3 };

class TZEBSession : public TZEBComponent {
  public:
    using TNotifyEvent = std::function<void(TZEBSession&)>;
    using TDatabaseNotification = std::function<void(TZEBDatabaseEvent, TZEBDatabase&)>;

    // "Cannot add a session to the form or data-module while session '%s'
    // has AutoSessionName enabled" when a session of the owner names itself.
    explicit TZEBSession(TZEBComponent* owner = nullptr);
    ~TZEBSession() override;

    bool Active() const { return active_; }
    // While loading only the wish is stored. Activation: OnStartup; "Session
    // name missing" for an empty name; the default session first. Deactivation
    // closes every database of the session (last first), freeing the
    // session-made ones.
    void SetActive(bool value);

    bool AutoSessionName() const { return auto_session_name_; }
    // On: the lowest free automatic number n, SessionName := Name + "_" + n.
    void SetAutoSessionName(bool value);

    const std::string& SessionName() const { return session_name_; }
    void SetSessionName(std::string_view value);

    // Becomes KeepConnection of the database objects the session makes.
    bool KeepConnections = true;
    TNotifyEvent OnStartup;
    // Not published: told when a database opened, is closing, was added or removed.
    TDatabaseNotification OnDatabaseNotification;

    bool IsDefault() const { return is_default_; }
    // -1 without AutoSessionName.
    std::int32_t AutoNumber() const { return auto_number_; }
    // In order of binding.
    const std::vector<TZEBDatabase*>& Databases() const { return databases_; }

    void SetName(std::string_view name) override;

    // Takes the session lock and makes the session current (activating it);
    // a failure leaves the lock again.
    void LockSession();
    void UnlockSession();

    void AddDatabase(TZEBDatabase& database);
    void RemoveDatabase(TZEBDatabase& database);
    // The first database of that name (case-insensitive); a database without
    // a name only when it is session-made.
    TZEBDatabase* FindDatabase(std::string_view name);
    // With an owner: first a database of that owner with HandleShared set.
    TZEBDatabase* FindDatabaseForOwner(std::string_view name, TZEBComponent* owner);
    // Finds or makes the database and opens it; the caller holds one reference
    // until CloseDatabase. A session-made database is freed again when it
    // fails to open.
    TZEBDatabase& OpenDatabase(std::string_view name, TZEBComponent* owner = nullptr);
    // Drops one reference; without references and KeepConnection a component
    // database closes, a session-made one is freed.
    void CloseDatabase(TZEBDatabase& database);
    // The local session of the first open HandleShared database of that name.
    TZEBLocalSession* FindSharedLocalSession(std::string_view name);
    TZEBDatabase* FindSharedDatabase(std::string_view name);
    // "Cannot perform this operation on an active session".
    void CheckInactive() const;

    // Called by the databases of this session.
    void DatabaseNotify(TZEBDatabaseEvent event, TZEBDatabase& database);

  protected:
    void Loaded() override;
    void Notification(TZEBComponent& component, TZEBOperation operation) override;

  private:
    friend class TZEBSessionList;
    friend class TZEBDatabase;

    void Activate();
    void Deactivate();
    // SessionName := Name + "_" + (number + 1), then handed to the owner's
    // databases and datasets.
    void UpdateAutoSessionName();
    void SpreadSessionName();
    void ReleaseAutoNumber();
    void FreeSessionMade(TZEBDatabase& database);

    TZEBSessionList* list_ = nullptr;
    std::string session_name_;
    bool auto_session_name_ = false;
    bool active_ = false;
    bool streamed_active_ = false;
    bool is_default_ = false;
    bool updating_name_ = false;
    std::int32_t auto_number_ = -1;
    std::vector<TZEBDatabase*> databases_;
    // The session-made databases, which the session owns.
    std::vector<std::unique_ptr<TZEBDatabase>> session_made_;
};

class TZEBSessionList {
  public:
    TZEBSessionList();
    // CloseAll.
    ~TZEBSessionList();
    TZEBSessionList(const TZEBSessionList&) = delete;
    TZEBSessionList& operator=(const TZEBSessionList&) = delete;

    // A session added to an empty list becomes the default session.
    void AddSession(TZEBSession& session);
    void RemoveSession(TZEBSession& session);
    // Ends every session, last first: the default session, which the list
    // owns, is freed; the others (owned by their makers) are deactivated and
    // leave the list.
    void CloseAll();
    // An empty name gives the default session; otherwise the first session of
    // that name (case-insensitive), else nullptr.
    TZEBSession* FindSession(std::string_view name);
    // As FindSession; kSessionNameInvalid "Invalid session name '%s'" for a name no session bears.
    TZEBSession& GetSession(std::string_view name);
    TZEBSession* GetDefaultSession();
    std::int32_t Count();

    std::recursive_mutex& SessionLock() { return session_lock_; }
    // The lowest automatic number not in use, now taken.
    std::int32_t TakeAutoNumber();
    void ReleaseAutoNumber(std::int32_t number);

    // Start-up: the default session "Default".
    void CreateDefaultSession();

  private:
    std::recursive_mutex list_lock_;
    std::recursive_mutex session_lock_;
    std::vector<TZEBSession*> sessions_;
    std::vector<bool> used_auto_numbers_;
    std::unique_ptr<TZEBSession> default_session_;
};

// The process's session list; starts the engine when it has not started yet
// (engine_startup.cpp, where the whole engine starts).
TZEBSessionList& Sessions();

// Start-up and shut-down of the process's session list (engine_startup.cpp).
void CreateSessionList();
void FreeSessionList() noexcept;
bool SessionListExists() noexcept;
// The list when it was made, else nullptr.
TZEBSessionList* SessionListIfMade() noexcept;

}  // namespace zeb
