#include "engine/frontend/local/local_session.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/frontend_error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/database_data_list.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text_case.h"

namespace zeb {

namespace {

bool IsProcessDatabase(std::string_view name) {
    return name == kMemoryDatabaseName || name == kTemporaryDatabaseName;
}

}  // namespace

TZEBLocalSession::TZEBLocalSession(const TZEBEnvironment& environment, TZEBDiskRetryPolicy policy,
                                   TZEBDatabaseDataList* list)
    : environment_(&environment), policy_(policy), list_(list ? list : &zeb::DatabaseDataList()) {}

TZEBLocalSession::~TZEBLocalSession() {
    try {
        Disconnect();
    } catch (...) {
        // A session going away cannot report anything; its transaction was
        // rolled back by the disconnect.
    }
}

bool TZEBLocalSession::GetConnected() {
    return database_data_ != nullptr;
}

void TZEBLocalSession::SetConnected(bool connected) {
    if (connected == GetConnected()) return;
    if (connected) {
        Connect();
    } else {
        Disconnect();
    }
}

bool TZEBLocalSession::IsMultiUserDisk() const {
    return disk_data_ != nullptr && disk_data_->MultiUser;
}

TZEBDatabaseData* TZEBLocalSession::FindDatabaseData() {
    std::lock_guard<std::recursive_mutex> guard(list_->CriticalSection());
    if (IsProcessDatabase(DatabaseName)) return list_->FindByName(DatabaseName);
    return FindDiskDatabaseData(*list_, DatabaseFileName, SessionName);
}

TZEBDiskDatabaseData* TZEBLocalSession::AddDiskDatabaseData() {
    auto made = std::make_unique<TZEBDiskDatabaseData>(*environment_, policy_);
    made->FileName = DatabaseFileName;
    made->DatabaseName = DatabaseName;
    made->ReadOnly = ReadOnly;
    made->MaxConnections = MaxConnections > 0 ? MaxConnections : made->MaxConnections;
    made->Password = Password;
    made->PageSize = static_cast<std::uint16_t>(PageSize);
    made->ExtentSize = static_cast<std::uint16_t>(ExtentSize);
    made->SessionName = SessionName;
    TZEBDiskDatabaseData* disk = made.get();
    list_->Add(std::move(made));
    return disk;
}

void TZEBLocalSession::Connect() {
    std::lock_guard<std::recursive_mutex> guard(list_->CriticalSection());
    // A refused session keeps no id: a slot number left here would name
    // another connection's slot.
    auto forget = rtl::OnFailure([this] {
        database_data_ = nullptr;
        disk_data_ = nullptr;
        SessionID = -1;
    });
    TZEBDatabaseData* data = nullptr;
    TZEBDiskDatabaseData* disk = nullptr;
    if (IsProcessDatabase(DatabaseName)) {
        data = list_->FindByName(DatabaseName);
        if (data == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    } else {
        disk = FindDiskDatabaseData(*list_, DatabaseFileName, SessionName);
        if (disk == nullptr) disk = AddDiskDatabaseData();
        data = disk;
    }
    // A database data this session made and could not open leaves the list.
    auto drop = rtl::OnFailure([data] { data->Close(); });
    data->Connect(*this);
    database_data_ = data;
    disk_data_ = disk;
    auto disconnect = rtl::OnFailure([this, data] { data->Disconnect(*this); });
    ReadOnly = data->ReadOnly || ReadOnly;
    if (disk != nullptr) {
        if (disk->IsEncrypted() && !disk->Password.Password.empty() &&
            Password.Password != disk->Password.Password) {
            throw EZEBException(frontend_error::kDatabasePasswordInvalid);
        }
        Password = disk->Password;
        PageSize = disk->PageSize;
        ExtentSize = disk->ExtentSize;
        MaxConnections = disk->MaxConnections;
    }
}

void TZEBLocalSession::Disconnect() {
    TZEBDatabaseData* data = database_data_;
    if (data == nullptr) return;
    std::lock_guard<std::recursive_mutex> guard(list_->CriticalSection());
    const bool file_database = disk_data_ != nullptr;
    database_data_ = nullptr;
    disk_data_ = nullptr;
    auto leave = rtl::OnExit([this] {
        InTransaction = false;
        SessionID = -1;
    });
    // The object goes when its last session leaves; the process databases stay.
    auto close = rtl::OnExit([data, file_database] {
        if (file_database) data->Close();
    });
    data->Disconnect(*this);
}

bool TZEBLocalSession::GetSkipRecordPageCheck() {
    return disk_data_ != nullptr && disk_data_->GetSkipRecordPageCheck();
}

void TZEBLocalSession::SetSkipRecordPageCheck(bool skip) {
    if (disk_data_ != nullptr) disk_data_->SetSkipRecordPageCheck(skip);
}

void TZEBLocalSession::CreateDatabase() {
    std::lock_guard<std::recursive_mutex> guard(list_->CriticalSection());
    if (FindDatabaseData() != nullptr) {
        throw EZEBException(frontend_error::kCreateDatabaseAlreadyOpen);
    }
    TZEBDatabaseData* data = AddDiskDatabaseData();
    auto close = rtl::OnExit([data] { data->Close(); });
    data->Open();
}

void TZEBLocalSession::GetTablesList(rtl::TStringList& list) {
    if (database_data_ == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    database_data_->GetTablesList(list);
}

bool TZEBLocalSession::TableExists(std::string_view table_name) {
    if (database_data_ == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    return database_data_->TableExists(table_name);
}

void TZEBLocalSession::StartTransaction() {
    static std::atomic<std::uint64_t> serials{0};
    transaction_serial_ = ++serials;
    InTransaction = true;
}

void TZEBLocalSession::AtTransactionEnd(std::function<void()> handler) {
    transaction_end_.push_back(std::move(handler));
}

void TZEBLocalSession::EndTransaction() noexcept {
    InTransaction = false;
    std::vector<std::function<void()>> handlers = std::move(transaction_end_);
    transaction_end_.clear();
    for (const auto& handler : handlers) handler();
}

void TZEBLocalSession::Commit(bool flush) {
    if (!InTransaction) {
        throw EZEBException(frontend_error::kNotInTransaction);
    }
    if (database_data_ == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    database_data_->Commit(SessionID, flush);
    EndTransaction();
}

void TZEBLocalSession::Rollback() {
    if (!InTransaction) {
        throw EZEBException(frontend_error::kNotInTransaction);
    }
    if (database_data_ == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    try {
        database_data_->Rollback(SessionID);
    } catch (const EZEBException& error) {
        // A failed commit that could not be undone in the file: the
        // transaction is gone all the same, and the error says the file must
        // be opened again. The session is out of it, or its next transaction
        // could never start.
        if (error.NativeError() == 20239) {
            EndTransaction();
            throw;
        }
        // A disk that takes no write at all fails the rollback itself (it
        // gives back the pages the transaction added), but the file already
        // refuses every change until it is opened again, and that opening
        // rolls the commit back: no retry of the rollback can do more. The
        // session leaves the transaction with the error the file owes.
        if (const TZEBDiskPageManager* pages =
                disk_data_ != nullptr ? disk_data_->DiskPageManager() : nullptr;
            pages != nullptr && pages->RefusesChanges()) {
            EndTransaction();
            throw EZEBException(storage_error::kFailedCommitNotUndone, {disk_data_->FileName});
        }
        throw;
    }
    EndTransaction();
}

void TZEBLocalSession::FlushBuffers() {
    if (database_data_ != nullptr) database_data_->FlushBuffers();
}

void TZEBLocalSession::TruncateUnusedPages() {
    if (disk_data_ != nullptr) disk_data_->TruncateUnusedPages();
}

}  // namespace zeb
