/*
 * Implements the database component's life cycle. The constructor joins a session, and properties
 * that change identity are refused on an open database, or close it in the designer. Open builds a
 * local session from the public settings, connects it with password retries and a repair prompt,
 * then copies the file's real settings back into the object. Close shuts the registered datasets,
 * queries before the rest, and drops the connection; the connection is disconnected only when no
 * other HandleShared database still holds it. OpenConnection sets local_session_ and
 * CloseConnection clears it, and Connected, CheckActive and CheckInactive all test it.
 */
#include "engine/frontend/components/database.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "engine/core/frontend_error_codes.h"
#include "engine/core/protection/protection_bytes.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/engine_dialogs.h"
#include "engine/frontend/components/session.h"
#include "engine/frontend/components/session_dataset.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/components/table_restructure.h"
#include "engine/frontend/local/local_session.h"
#include "engine/storage/disk/database_file_format.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "platform/dataset/database_error.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text_case.h"

namespace zeb {

namespace {

// Native error of a failed password check; the connect loop asks for a password on this code only
// and rethrows every other error.
constexpr std::int32_t kPasswordCheckFailed = 30445;

constexpr std::string_view kRepairQuestion =
    "Database file was not correctly closed last time. Do you want to repair it?";
constexpr std::string_view kConversionNotice =
    "Database file you are opening is of old format. It will be converted to the current "
    "Quendril Database format now. It is recommended to make a backup of the database before "
    "continuing.";

// Replaces a secret text, overwriting the old bytes first.
void AssignSecret(std::string& target, std::string_view value) {
    // The old bytes are overwritten before assign, which could otherwise reallocate and release
    // the buffer with the secret still in it.
    WipeString(target);
    target.assign(value);
}

}  // namespace

TZEBDatabase::TZEBDatabase(TZEBComponent* owner)
    : TZEBComponent(owner), environment_(&DefaultEnvironment()) {
    // Any owner that is not a session, or no owner, means the default session; if none exists the
    // database starts without a session, and BindSession can attach one later by name.
    auto* owning_session = dynamic_cast<TZEBSession*>(owner);
    session_ = owning_session != nullptr ? owning_session : Sessions().GetDefaultSession();
    if (session_ != nullptr) {
        session_name_ = session_->SessionName();
        // FreeNotification makes the session's removal arrive in Notification, where session_ is
        // dropped.
        session_->FreeNotification(*this);
        session_->AddDatabase(*this);
    }
    InsertIntoOwner();
}

TZEBDatabase::~TZEBDatabase() {
    // Close may raise from a dataset; the destructor must not, so the error is swallowed and
    // CloseConnection below disconnects anyway.
    try {
        Close();
    } catch (...) {
        // The connection is released below whatever the datasets answered.
    }
    CloseConnection();
    LeaveSession();
    SendRemoveNotifications();
    WipeString(password_);
}

// ---- Properties -----------------------------------------------------------------------------

void TZEBDatabase::SetConnected(bool value) {
    // While the component is streamed in, the flag is only remembered; Loaded opens once every
    // property, the file name included, has been read.
    if (Loading()) {
        streamed_connected_ = value;
        return;
    }
    if (value) {
        Open();
    } else {
        Close();
    }
}

void TZEBDatabase::SetDatabaseFileName(std::string_view value) {
    if (Loading()) {
        database_file_name_ = std::string(value);
        return;
    }
    // Setting the same name is a no-op, so reassigning it does not drop an open connection.
    if (value == database_file_name_) return;
    SetConnected(false);
    database_file_name_ = std::string(value);
}

void TZEBDatabase::SetDatabaseName(std::string_view value) {
    if (Loading()) {
        database_name_ = std::string(value);
        return;
    }
    if (value == database_name_) return;
    // The closed check runs before the duplicate check, and the name changes only when both pass.
    CheckClosedForChange();
    CheckDuplicateName(value);
    database_name_ = std::string(value);
}

void TZEBDatabase::SetSessionName(std::string_view value) {
    if (Loading()) {
        session_name_ = std::string(value);
        return;
    }
    // The closed check comes before the equality test, so setting the same session name on an open
    // database still raises outside the designer.
    CheckClosedForChange();
    if (value == session_name_) return;
    session_name_ = std::string(value);
    // BindSession(false) only moves to a session that already exists; a name without one is bound
    // when Open calls BindSession(true).
    if (!IsDestroying()) BindSession(false);
}

void TZEBDatabase::SetKeepConnection(bool value) {
    if (value == keep_connection_) return;
    keep_connection_ = value;
    // With references outstanding nothing is closed here.
    if (!value && reference_count_ == 0) Close();
}

void TZEBDatabase::SetPassword(std::string_view value) {
    AssignSecret(password_, value);
}

void TZEBDatabase::SetEnvironment(const TZEBEnvironment& environment, TZEBDiskRetryPolicy policy) {
    environment_ = &environment;
    policy_ = policy;
}

// ---- Checks ---------------------------------------------------------------------------------

void TZEBDatabase::CheckDatabaseName() const {
    // A database with session_made_ set may open without a name.
    if (database_name_.empty() && !session_made_)
        db::DatabaseError("Database name missing", Name());
}

void TZEBDatabase::CheckActive() const {
    if (local_session_ == nullptr)
        db::DatabaseError("Cannot perform this operation on a closed database", Name());
}

void TZEBDatabase::CheckInactive() const {
    if (local_session_ != nullptr)
        db::DatabaseError("Cannot perform this operation on an open database", Name());
}

void TZEBDatabase::CheckClosedForChange() {
    if (local_session_ == nullptr) return;
    // In the designer a change closes the connection; otherwise CheckInactive raises, as
    // local_session_ is known to be set here.
    if (DesignTimeDatabaseFlag()) {
        Close();
        return;
    }
    CheckInactive();
}

void TZEBDatabase::CheckDuplicateName(std::string_view name) {
    // An empty name, or no session to search, cannot clash.
    if (name.empty() || session_ == nullptr) return;
    // The session's database list is walked, and possibly changed, under the session list's lock.
    std::lock_guard<std::recursive_mutex> guard(Sessions().SessionLock());
    TZEBDatabase* other = nullptr;
    for (TZEBDatabase* database : session_->Databases()) {
        // Names compare ignoring case, so "Main" clashes with "MAIN".
        if (database != this && rtl::SameText(database->DatabaseName(), name)) {
            other = database;
            break;
        }
    }
    // Two HandleShared databases may share a name; OpenConnection relies on that to find the one
    // whose local session it reuses.
    if (other == nullptr || (HandleShared && other->HandleShared)) return;
    // An unreferenced database with session_made_ set is freed to make way for this one, and no
    // error is raised.
    if (other->SessionMade() && other->ReferenceCount() == 0) {
        session_->FreeSessionMade(*other);
        return;
    }
    db::DatabaseErrorFmt("Duplicate database name '%s'", {name}, Name());
}

// ---- Sessions -------------------------------------------------------------------------------

void TZEBDatabase::BindSession(bool activate) {
    TZEBSessionList& sessions = Sessions();
    // With activate, GetSession yields a session by reference; otherwise FindSession may answer
    // null and the current session is kept.
    TZEBSession* target =
        activate ? &sessions.GetSession(session_name_) : sessions.FindSession(session_name_);
    if (target != nullptr && target != session_) {
        // Leaving before joining keeps this database listed in one session at a time.
        LeaveSession();
        session_ = target;
        session_->FreeNotification(*this);
        session_->AddDatabase(*this);
        try {
            CheckDuplicateName(database_name_);
        } catch (...) {
            // A clash in the new session clears the name before the error goes out, so the
            // database does not stay listed under a duplicate name.
            database_name_.clear();
            throw;
        }
    }
    if (activate && session_ != nullptr) session_->SetActive(true);
}

void TZEBDatabase::LeaveSession() noexcept {
    if (session_ == nullptr) return;
    TZEBSession* old = session_;
    // session_ is cleared before the old session is called, so anything it sends back during
    // removal finds no session here.
    session_ = nullptr;
    old->RemoveFreeNotification(*this);
    old->RemoveDatabase(*this);
}

void TZEBDatabase::Loaded() {
    if (streamed_connected_) {
        // The flag is reset before Open, so a failing Open does not leave it set.
        streamed_connected_ = false;
        Open();
    } else {
        // Without a streamed Connected, the session named in the stream is still looked up.
        BindSession(false);
    }
}

void TZEBDatabase::Notification(TZEBComponent& component, TZEBOperation operation) {
    if (operation != TZEBOperation::opRemove || &component != session_) return;
    // The session is going: it must not be called again while this one lets go.
    const bool was_default = session_->IsDefault();
    // Clearing session_ first makes Close below skip the Closing notice to the session that is
    // going away.
    session_ = nullptr;
    // When the default session goes, the connection and the session name are kept.
    if (was_default) return;
    Close();
    session_name_.clear();
    // The lookup uses the cleared name and is skipped while this object or the session list is
    // being destroyed.
    if (!IsDestroying() && SessionListExists()) BindSession(false);
}

// ---- Open and close -------------------------------------------------------------------------

std::unique_ptr<TZEBLocalSession> TZEBDatabase::MakeLocalSession() const {
    auto session = std::make_unique<TZEBLocalSession>(*environment_, policy_);
    session->DatabaseName = database_name_;
    session->DatabaseFileName = database_file_name_;
    AssignSecret(session->Password.Password, password_);
    session->Password.Algorithm = EncryptionAlgorithm;
    session->PageSize = static_cast<std::int32_t>(PageSize);
    session->ExtentSize = static_cast<std::int32_t>(ExtentSize);
    session->MaxConnections = MaxConnections;
    session->ReadOnly = ReadOnly;
    session->Exclusive = Exclusive;
    session->MultiUser = MultiUser;
    // The session name is handed on in multi-user mode only.
    if (MultiUser) session->SessionName = session_name_;
    return session;
}

// Disconnect errors are swallowed, so callers can free a half-connected session inside a catch
// block without raising a second exception.
void TZEBDatabase::FreeLocalSession(std::unique_ptr<TZEBLocalSession>& session) noexcept {
    if (!session) return;
    try {
        session->SetConnected(false);
    } catch (...) {
        // Its destructor disconnects what is left without raising.
    }
    session.reset();
}

void TZEBDatabase::ConnectLocalSession(std::unique_ptr<TZEBLocalSession>& session) {
    session->SetConnected(true);
    TZEBDiskDatabaseData* disk = session->DiskDatabaseData();
    // Only the connection that opened the file is asked.
    if (disk == nullptr || !disk->RepairNeeded || disk->Sessions().size() != 1 || SilentMode ||
        DesignTimeDatabaseFlag())
        return;
    const TZEBDiskPageManager* pages = disk->DiskPageManager();
    // A header version below kLowestCurrentVersion turns the repair question into a conversion
    // notice.
    const bool old_format = pages != nullptr && pages->GetHeader().Version < kLowestCurrentVersion;
    if (!AskRepair(old_format)) return;
    // The copy is made with the settings of the file, not with this object's
    // (defaults on a first Open): an encrypted file must not come back in clear.
    EncryptionAlgorithm = session->Password.Algorithm;
    PageSize = static_cast<std::uint32_t>(session->PageSize);
    ExtentSize = static_cast<std::uint32_t>(session->ExtentSize);
    MaxConnections = session->MaxConnections;
    // The local session is freed before the repair, which works on the closed file.
    FreeLocalSession(session);
    const bool saved_no_prompt = no_prompt_;
    // No prompt is shown during the repair; the OnExit guard restores the flag even when the
    // repair raises.
    no_prompt_ = true;
    std::string log;
    {
        auto restore = rtl::OnExit([this, saved_no_prompt] { no_prompt_ = saved_no_prompt; });
        try {
            RepairDatabase(log);
        } catch (const EZEBFileError&) {
            // The system stopped it (the file is as it was): its own message
            // says what to mend.
            throw;
        } catch (const rtl::Exception&) {
            // Any other rtl::Exception is reported as kDatabaseNotConverted, without its own text.
            throw EZEBException(frontend_error::kDatabaseNotConverted);
        }
    }
    if (!log.empty())
        EngineDialogs().ShowMessage(TZEBMessageKind::Warning, log, TZEBMessageButtons::Ok);
    // The rebuilt session is connected directly, not through ConnectLocalSession, so the repair
    // question is never asked twice in one open.
    session = MakeLocalSession();
    session->SetConnected(true);
}

bool TZEBDatabase::AskRepair(bool old_format) {
    // An old-format file is converted unless prompts are off; the notice offers no choice, and
    // OnNeedRepair is not consulted.
    if (old_format) {
        if (no_prompt_) return false;
        EngineDialogs().ShowMessage(TZEBMessageKind::Information, kConversionNotice,
                                    TZEBMessageButtons::Ok);
        return true;
    }
    // A handler replaces the dialog and is called even while no_prompt_ is set; do_repair starts
    // false, so a handler that leaves it untouched declines the repair.
    if (OnNeedRepair) {
        bool do_repair = false;
        OnNeedRepair(*this, do_repair);
        return do_repair;
    }
    if (no_prompt_) return false;
    return EngineDialogs().ShowMessage(TZEBMessageKind::Confirmation, kRepairQuestion,
                                       TZEBMessageButtons::YesNo) == TZEBMessageAnswer::Yes;
}

bool TZEBDatabase::AskPassword() {
    // A handler replaces the dialog and must set Password itself; continue_ starts false, so
    // leaving it untouched ends the retries.
    if (OnPassword) {
        bool continue_ = false;
        OnPassword(*this, continue_);
        return continue_;
    }
    if (SilentMode) return false;
    std::string typed;
    const bool ok = EngineDialogs().AskPassword(typed, "");
    if (ok) SetPassword(typed);
    // The typed text is wiped after SetPassword has copied it, whether or not the dialog was
    // confirmed.
    WipeString(typed);
    return ok;
}

void TZEBDatabase::Open() {
    if (!DesignTimeDatabaseFlag()) {
        OpenConnection();
        return;
    }
    // A form designer shows the failure instead of losing the form's state.
    try {
        OpenConnection();
    } catch (const std::exception& error) {
        EngineDialogs().ShowMessage(TZEBMessageKind::Error, error.what(), TZEBMessageButtons::Ok);
    }
}

void TZEBDatabase::RecoverRestructures(TZEBLocalSession& connection) noexcept {
    // Only the first connection to a file no other program shares may rename
    // tables: elsewhere a restructure could be running right now.
    TZEBDiskDatabaseData* disk = connection.DiskDatabaseData();
    if (disk == nullptr || disk->Sessions().size() != 1 || connection.ReadOnly ||
        (MultiUser && !Exclusive) || DesignTimeDatabaseFlag())
        return;
    try {
        RecoverInterruptedRestructures(connection);
    } catch (...) {
        // The tables stay as they are; opening the database matters more.
    }
}

void TZEBDatabase::OpenConnection() {
    // Opening an open database does nothing.
    if (local_session_ != nullptr) return;
    CheckDatabaseName();
    BindSession(true);
    if (HandleShared) {
        // If another database of the session holds this name and HandleShared, its local session
        // is reused through the shared_ptr; the existence check, the connect loop, the settings
        // read-back and the Opened notice are all skipped.
        TZEBDatabase* shared = session_->FindSharedDatabase(database_name_);
        if (shared != nullptr && shared != this) {
            local_session_holder_ = shared->local_session_holder_;
            local_session_ = local_session_holder_.get();
            shares_local_session_ = true;
            return;
        }
    }
    TZEBSession& session = *session_;
    session.LockSession();
    // The session stays locked from the existence check until the connection is registered; OnExit
    // unlocks it on every exit, raising or not.
    const auto unlock = rtl::OnExit([&session] { session.UnlockSession(); });
    // Open never creates a file: it must exist unless session_made_ is set.
    if (!session_made_ && !Exists())
        db::DatabaseErrorFmt("Database file '%s' does not exist", {database_file_name_}, Name());
    std::unique_ptr<TZEBLocalSession> connection;
    // Each pass builds a new local session. A wrong password frees it, asks, and retries with the
    // password the dialog or handler set. A refused prompt, or any other error, rethrows after
    // freeing the session.
    for (;;) {
        connection = MakeLocalSession();
        if (!connection) db::DatabaseError("Database open error", Name());
        try {
            ConnectLocalSession(connection);
            break;
        } catch (const EZEBException& error) {
            FreeLocalSession(connection);
            if (error.NativeError() != kPasswordCheckFailed || !AskPassword()) throw;
        } catch (...) {
            FreeLocalSession(connection);
            throw;
        }
    }
    // Restructure recovery runs before the settings are read back and before the database counts
    // as open.
    RecoverRestructures(*connection);
    // The read-only state the file was really opened with replaces the requested one, except in
    // the designer.
    if (!DesignTimeDatabaseFlag()) ReadOnly = connection->ReadOnly;
    // The file's settings overwrite the object's, so after Open these properties describe the
    // file, not what a new file would get.
    EncryptionAlgorithm = connection->Password.Algorithm;
    PageSize = static_cast<std::uint32_t>(connection->PageSize);
    ExtentSize = static_cast<std::uint32_t>(connection->ExtentSize);
    MaxConnections = connection->MaxConnections;
    local_session_holder_ = std::move(connection);
    local_session_ = local_session_holder_.get();
    shares_local_session_ = false;
    // Opened is announced only once local_session_ is set, so handlers see a connected database.
    session.DatabaseNotify(TZEBDatabaseEvent::Opened, *this);
}

void TZEBDatabase::Close() {
    if (local_session_ == nullptr) return;
    if (session_ != nullptr) session_->DatabaseNotify(TZEBDatabaseEvent::Closing, *this);
    // Queries first: a query's result may read the tables of the others.
    for (;;) {
        // The search restarts after each close, because CloseForDatabase may change datasets_ and
        // invalidate any iterator.
        auto query =
            std::find_if(datasets_.begin(), datasets_.end(),
                         [](const TZEBSessionDataSet* dataset) { return dataset->IsQuery(); });
        if (query == datasets_.end()) break;
        TZEBSessionDataSet* dataset = *query;
        dataset->CloseForDatabase();
        // Guards against a dataset that did not leave: the loop would not end.
        RemoveDataSet(*dataset);
    }
    while (!datasets_.empty()) {
        // The rest close from the back, each removed whether or not it left by itself.
        TZEBSessionDataSet* dataset = datasets_.back();
        dataset->CloseForDatabase();
        RemoveDataSet(*dataset);
    }
    CloseConnection();
}

void TZEBDatabase::CloseConnection() noexcept {
    // The holder is moved out first, so the object already reads as closed. Disconnecting happens
    // only for the last holder: with two HandleShared databases sharing a session, the first to
    // close sees use_count 2 and leaves it connected.
    std::shared_ptr<TZEBLocalSession> holder = std::move(local_session_holder_);
    local_session_holder_.reset();
    local_session_ = nullptr;
    shares_local_session_ = false;
    // The reference count is reset with the connection.
    reference_count_ = 0;
    if (holder && holder.use_count() == 1) {
        try {
            holder->SetConnected(false);
        } catch (...) {
            // The local session's destructor releases what is left.
        }
    }
}

void TZEBDatabase::AddDataSet(TZEBSessionDataSet& dataset) {
    // Adding a dataset twice keeps one entry.
    if (std::find(datasets_.begin(), datasets_.end(), &dataset) == datasets_.end())
        datasets_.push_back(&dataset);
}

void TZEBDatabase::RemoveDataSet(TZEBSessionDataSet& dataset) {
    // Removing a dataset that is absent changes nothing.
    datasets_.erase(std::remove(datasets_.begin(), datasets_.end(), &dataset), datasets_.end());
}

// ---- Files ----------------------------------------------------------------------------------

void TZEBDatabase::CreateDatabase() {
    CheckDatabaseName();
    BindSession(true);
    CheckInactive();
    // The creating session lives only for this call, so the object stays closed.
    std::lock_guard<std::recursive_mutex> guard(Sessions().SessionLock());
    std::unique_ptr<TZEBLocalSession> creator = MakeLocalSession();
    if (!creator) db::DatabaseError("Cannot create database", Name());
    creator->CreateDatabase();
}

void TZEBDatabase::DeleteDatabase() {
    CheckDatabaseName();
    BindSession(true);
    // CheckInactive comes first, so the file of an open database is not removed here.
    CheckInactive();
    (void)environment_->GetFileSystem().Remove(database_file_name_);
}

bool TZEBDatabase::Exists() const {
    // An empty name answers false without asking the file system; otherwise a zero result from the
    // read-only query means the file was found, and the flag it fills is ignored.
    if (database_file_name_.empty()) return false;
    bool marked_read_only = false;
    return environment_->GetFileSystem().ReadOnly(database_file_name_, marked_read_only) == 0;
}

// ---- Transactions and tables -----------------------------------------------------------------

void TZEBDatabase::StartTransaction() {
    CheckActive();
    // Nested transactions are refused.
    if (local_session_->InTransaction)
        db::DatabaseError("Database is already within a transaction");
    local_session_->StartTransaction();
}

void TZEBDatabase::Commit(bool flush) {
    CheckActive();
    local_session_->Commit(flush);
}

void TZEBDatabase::Rollback() {
    CheckActive();
    local_session_->Rollback();
}

bool TZEBDatabase::InTransaction() const {
    return local_session_ != nullptr && local_session_->InTransaction;
}

void TZEBDatabase::GetTablesList(rtl::TStringList& list) {
    // The connection state is restored: the database is opened for the call only when it was
    // closed, and closed again even when the listing failed.
    const bool was_connected = Connected();
    try {
        if (!was_connected) Open();
        if (local_session_ != nullptr) local_session_->GetTablesList(list);
    } catch (...) {
        // Whatever failed, the list keeps what it got.
    }
    if (!was_connected) {
        try {
            Close();
        } catch (...) {
        }
    }
}

bool TZEBDatabase::TableExists(std::string_view table_name) {
    // Unlike GetTablesList, a connection opened here stays open, and a failing Open raises.
    if (!Connected()) Open();
    return local_session_ != nullptr && local_session_->TableExists(table_name);
}

}  // namespace zeb
