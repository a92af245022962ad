// TZEBTableRestructure: copying records between datasets, importing,
// copying and restructuring tables, repairing a table, and giving back a
// table that a crash left renamed aside by a restructure.

#include "engine/frontend/components/table_restructure.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/exception_message.h"
#include "engine/core/frontend_error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/field_value_copy.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/local/local_cursor.h"
#include "engine/frontend/local/local_session.h"
#include "engine/storage/tables/record_move.h"
#include "engine/storage/tables/table_data.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/guid.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text_case.h"

namespace zeb {

namespace {

// Moves rows and table structures for one TZEBTable held by reference. CopyDataSetRecords is the
// shared row pump: Import, CopyTo and Restructure each set up a destination and drive it with
// their own progress handler, which DispatchBefore, DispatchProgress and DispatchAfter route
// either to the table's events or to a wait window. CopyTo first tries MoveStoredRecords, which
// moves stored records wholesale, and falls back to the pump. Restructure renames the table aside
// under an OLD_ name, builds the new table under the original name, then deletes or restores the
// old one. RecoverInterruptedRestructures renames such a leftover back when nothing holds its
// name.
constexpr std::string_view kOldTablePrefix = "OLD_";
constexpr std::string_view kMemoryDatabase = "MEMORY";

// Two names of one database file, also when spelled differently (a relative
// path, "./"): copying a table onto itself would delete it first.
bool SameDatabaseFile(const std::string& a, const std::string& b) {
    // Equal text wins at once; otherwise both names are resolved with weakly_canonical, so
    // "./a.db" and "a.db" meet on one path even if the file does not exist yet.
    if (rtl::SameText(a, b)) return true;
    // An empty name has no file to resolve, so it only matches another empty name, which the line
    // above already caught.
    if (a.empty() || b.empty()) return false;
    std::error_code error_a;
    std::error_code error_b;
    const auto path_a = std::filesystem::weakly_canonical(a, error_a);
    const auto path_b = std::filesystem::weakly_canonical(b, error_b);
    // A name that cannot be resolved is treated as another file rather than risking a false match.
    if (error_a || error_b) return false;
    return rtl::SameText(path_a.string(), path_b.string());
}

// The table a restructure renamed aside: "OLD_" + name + "_" + a GUID in
// braces. Answers the original name, or empty.
std::string OriginalOfOldTable(const std::string& table_name) {
    // A GUID in braces is 36 characters plus two braces.
    constexpr std::size_t kGuidText = 38;
    // Smallest accepted name is prefix, one name character, the separator and the GUID: 4 + 1 + 1
    // + 38 = 44 characters.
    if (table_name.size() < kOldTablePrefix.size() + 2 + kGuidText) return {};
    if (table_name.compare(0, kOldTablePrefix.size(), kOldTablePrefix) != 0) return {};
    // The separator is counted from the end, so an original name that itself contains '_' or
    // starts with "OLD_" still comes back whole.
    const std::size_t separator = table_name.size() - kGuidText - 1;
    if (table_name[separator] != '_') return {};
    try {
        // Parsing is only a check; a tail that is not a GUID makes the name an ordinary table.
        rtl::StringToGUID(std::string_view(table_name).substr(separator + 1));
    } catch (const std::exception&) {
        return {};
    }
    // For "OLD_Orders_" plus a braced GUID, separator is 10 and this answers the 6 characters
    // "Orders".
    return table_name.substr(kOldTablePrefix.size(), separator - kOldTablePrefix.size());
}

}  // namespace

// ---- Records ------------------------------------------------------------------------------

bool CopyDataSetRecords(db::TDataSet& name_source, db::TDataSet& source, db::TDataSet& destination,
                        std::string& log, bool& continue_, bool ignore_errors,
                        bool match_by_field_id, const TZEBTableProgressEvent& progress,
                        std::int32_t bottom, std::int32_t top) {
    // Turns false on any logged error or a user stop; raised errors leave the function instead.
    bool result = true;
    const auto* named_table = dynamic_cast<const TZEBTable*>(&name_source);
    // name_source supplies only the table name used in log and error messages.
    const std::string table_name = named_table != nullptr ? named_table->TableName() : "unknown";
    source.CheckBrowseMode();

    std::int64_t counter = 1;
    const std::int64_t record_count = source.RecordCount();
    std::int64_t step = 1;
    // Example: 1000 records with bottom 0 and top 100 give 1000 / 100 + 1 = 11, so progress is
    // reported about once per percent.
    if (top != bottom) step = record_count / (static_cast<std::int64_t>(top) - bottom) + 1;
    // Guards against a range given upside down: the step must stay positive.
    if (step < 1) step = 1;

    try {
        source.Refresh();
    } catch (...) {
        // A dataset that cannot refresh is copied as it stands.
    }
    // The caller's position is taken before First() moves it and is put back by the guard on every
    // way out.
    const db::TBookmark bookmark = source.GetBookmark();
    auto back = rtl::OnExit([&source, &bookmark] {
        try {
            if (!bookmark.empty() && source.BookmarkValid(bookmark)) source.GotoBookmark(bookmark);
        } catch (...) {
            // The position is a courtesy; what ended the copy matters more.
        }
    });

    auto* source_table = dynamic_cast<TZEBTable*>(&source);
    auto* destination_table = dynamic_cast<TZEBTable*>(&destination);
    // Matching by field ID needs the restructure definitions, which only a TZEBTable on both sides
    // can give.
    const bool by_field_id =
        match_by_field_id && source_table != nullptr && destination_table != nullptr;

    source.First();
    while (!source.Eof()) {
        destination.Insert();
        const db::TFieldDefs& defs = source.FieldDefs();
        // When every field def has a field object, the two line up by index; otherwise each def is
        // looked up by name and may be missing.
        const bool by_position = source.FieldCount() == defs.Count();
        for (int i = 0; i < defs.Count(); ++i) {
            db::TField* source_field =
                by_position ? source.Fields()[i] : source.FindField(defs[i].Name());
            // A def with no field object cannot be read, so only that field is skipped and the
            // rest of the row is still copied.
            if (source_field == nullptr) {
                const std::string message = rtl::Format(
                    "Cannot copy table \"%s\". Data type of field '%s' is not supported",
                    {table_name, defs[i].Name()});
                log += message + "\r\n";
                if (!ignore_errors)
                    throw EZEBException(frontend_error::kCopyRecordsFailed, message);
                result = false;
                continue;
            }

            db::TField* destination_field = nullptr;
            if (by_field_id) {
                const TZEBAdvFieldDef* opened =
                    source_table->AdvFieldDefs().Find(source_field->FieldName());
                // A new field (-1) has no old values to receive.
                if (opened != nullptr && opened->FieldID >= 0) {
                    const TZEBAdvFieldDefs& target = source_table->RestructureFieldDefs();
                    for (std::int32_t p = 0; p < target.GetCount(); ++p) {
                        if (target[p].FieldID != opened->FieldID) continue;
                        // The destination is built from the restructure definitions, so slot p
                        // there is field p of the destination.
                        if (p < destination.FieldCount())
                            destination_field = destination.Fields()[p];
                        break;
                    }
                }
            }
            // Name matching is the fallback both when IDs are not used and when no ID slot was
            // found.
            if (destination_field == nullptr)
                destination_field = destination.FindField(source_field->FieldName());
            // A field the destination does not have (dropped by a restructure).
            if (destination_field == nullptr) continue;

            try {
                AssignFieldValue(*source_field, *destination_field);
            } catch (const EZEBFileError&) {
                // A file the system cannot read or write is no fault of the
                // field: the row is not copied with a Null in its place.
                try {
                    // Cancel drops the half-filled insert so the rethrown error leaves no pending
                    // row behind.
                    destination.Cancel();
                } catch (...) {
                }
                throw;
            } catch (const rtl::Exception&) {
                log += rtl::Format(
                    "Error copying table \"%s\". Record #%d, field '%s' was copied with Null "
                    "value due to error: %s\r\n",
                    {table_name, counter, source_field->FieldName(), CurrentMessage()});
                try {
                    // The field is cleared so the row can still be posted with Null in place of
                    // the failed value.
                    destination_field->Clear();
                } catch (...) {
                }
                // Without ignore_errors the error goes out with the insert still pending.
                if (!ignore_errors) throw;
                result = false;
            }
        }
        try {
            destination.Post();
        } catch (const rtl::Exception& error) {
            log += rtl::Format(
                "Error copying table \"%s\". Record #%d was not imported due to error: %s\r\n",
                {table_name, counter, CurrentMessage()});
            log += "\r\n";
            try {
                destination.Cancel();
            } catch (...) {
            }
            // A file the system refuses (no space, no permission) is no
            // fault of the record: it stops the copy even where record
            // errors are only logged.
            if (!ignore_errors || dynamic_cast<const EZEBFileError*>(&error) != nullptr) throw;
            result = false;
        }
        // counter becomes the number of the next record, which is what the log messages report.
        ++counter;
        source.Next();

        // counter minus 2 is the number of records copied before this one, so the first report
        // comes after record 1, then 12, 23 and so on with a step of 11.
        if ((counter - 2) % step == 0 && record_count > 0) {
            // With 1000 records and top 100, after record 12 the share is 12 * 100 / 1000 = 1.2,
            // rounded to 1 percent.
            const double share = static_cast<double>(counter - 1) *
                                 static_cast<double>(static_cast<std::int64_t>(top) - bottom) /
                                 static_cast<double>(record_count);
            const auto percent = static_cast<std::int32_t>(std::nearbyint(share)) + bottom;
            if (progress) progress(source, percent, continue_);
            // The handler may clear continue_; the row just posted stays in the destination.
            if (!continue_) {
                log += "Terminated by User.\r\n";
                result = false;
                break;
            }
        }
    }
    return result;
}

// ---- Progress -----------------------------------------------------------------------------

TZEBTableRestructure::TZEBTableRestructure(TZEBTable& table) : table_(table) {}

// A silent database or a temporary table never shows a wait window.
bool TZEBTableRestructure::WaitWindowAllowed() const {
    const TZEBDatabase* database = table_.Database();
    return !(database != nullptr && database->SilentMode) && !table_.Temporary();
}

void TZEBTableRestructure::DispatchBefore(const TZEBDataSetNotifyEvent& event,
                                          std::string_view message) {
    // A user handler replaces the wait window; the window opens only when no handler is set.
    if (event) {
        event(table_);
    } else if (WaitWindowAllowed()) {
        wait_.Open(message);
    }
}

void TZEBTableRestructure::DispatchProgress(const TZEBTableProgressEvent& event,
                                            db::TDataSet& sender, std::int32_t percent,
                                            bool& continue_) {
    // Without a handler, the open window's Progress answer decides whether the copy goes on; with
    // neither, continue_ is left as it was.
    if (event) {
        event(sender, percent, continue_);
    } else if (wait_.IsOpen()) {
        continue_ = wait_.Progress(percent);
    }
}

// noexcept because it runs from scope guards while another error may be unwinding; the window is
// closed even if the handler throws.
void TZEBTableRestructure::DispatchAfter(const TZEBDataSetNotifyEvent& event) noexcept {
    try {
        if (event) event(table_);
    } catch (...) {
        // Reached while a failure may be on its way out.
    }
    wait_.Close();
}

// A new, unopened table in the same session and database, with the same in-memory and temporary
// flags, so a rename or create lands beside the managed table.
std::unique_ptr<TZEBTable> TZEBTableRestructure::Sibling(std::string_view table_name) const {
    auto table = std::make_unique<TZEBTable>();
    table->SetSessionName(table_.GetSessionName());
    if (table_.InMemory()) table->SetInMemory(true);
    if (table_.Temporary()) table->SetTemporary(true);
    table->SetDatabaseName(table_.DatabaseName());
    table->SetTableName(table_name);
    return table;
}

// ---- Import -------------------------------------------------------------------------------

bool TZEBTableRestructure::Import(db::TDataSet& source, std::string& log,
                                  const db::TIndexDefs* index_defs) {
    // Filtering is switched off so no filter setting applies to the table built below.
    table_.SetFiltered(false);
    // Success is judged at the end by whether anything was added to the log since this point.
    const std::string log_before = log;
    table_.CheckInactive();
    table_.IndexDefs().Clear();
    table_.AdvIndexDefs().Clear();
    table_.FieldDefs().Clear();
    table_.AdvFieldDefs().Clear();

    // An engine dataset gives its full field and index definitions; any other dataset gives only
    // plain field defs, with indexes from index_defs.
    if (auto* engine_source = dynamic_cast<TZEBDataSet*>(&source)) {
        table_.AdvFieldDefs().Assign(engine_source->AdvFieldDefs());
        table_.AdvIndexDefs().Assign(engine_source->AdvIndexDefs(), true);
    } else {
        table_.FieldDefs().Assign(source.FieldDefs());
        if (index_defs != nullptr) {
            bool primary_named = false;
            for (const auto& index : *index_defs) {
                // An index without fields cannot be rebuilt here and is reported and left out.
                if (index->Fields().empty()) {
                    log += rtl::Format(
                        "Cannot import index '%s'. Index type is not supported, index skipped",
                        {index->Name()});
                    continue;
                }
                std::string name = index->Name();
                // Only the first unnamed index is given the primary key name; later unnamed ones
                // keep an empty name.
                if (name.empty() && !primary_named) {
                    name = "idxPrimaryKey";
                    primary_named = true;
                }
                db::TIndexDef& copy =
                    table_.IndexDefs().Add(name, index->Fields(), index->Options());
                copy.SetDescFields(index->DescFields());
            }
        }
    }

    try {
        table_.CreateTable();
    } catch (const rtl::Exception&) {
        log += rtl::Format("Error importing table. Cannot create table due to error: %s\r\n",
                           {CurrentMessage()});
        // Nothing has been opened yet, so there is nothing to undo.
        return false;
    }

    table_.Open();
    auto close = rtl::OnExit([this] {
        try {
            table_.Close();
        } catch (...) {
        }
    });
    TZEBCursor* cursor = table_.Cursor();
    // Without a cursor there is nothing to lock or fill, and the open table is closed by the guard
    // above.
    if (cursor == nullptr) throw EZEBException(frontend_error::kImportWithoutSource);
    cursor->Lock();
    // Guards run in reverse order: the after-event and window first, then the unlock, then the
    // close.
    auto unlock = rtl::OnExit([cursor] {
        try {
            cursor->Unlock();
        } catch (...) {
        }
    });
    DispatchBefore(table_.BeforeImport, "Import Table...");
    auto after = rtl::OnExit([this] { DispatchAfter(table_.AfterImport); });
    bool continue_ = true;

    std::string copy_log;
    // Errors are always logged and skipped here, and fields match by name since the table was
    // built from the source's own definitions.
    CopyDataSetRecords(
        table_, source, table_, copy_log, continue_, true, false,
        [this](db::TDataSet& sender, std::int32_t percent, bool& go_on) {
            DispatchProgress(table_.OnImportProgress, sender, percent, go_on);
        },
        0, 100);
    if (!copy_log.empty()) {
        log +=
            rtl::Format("Error importing table. Cannot copy data due to error: %s\r\n", {copy_log});
    }
    // true only when neither the creation nor the copy logged anything.
    return log == log_before;
}

// ---- Copies -------------------------------------------------------------------------------

bool TZEBTableRestructure::CopyTo(std::string_view destination_table_name, std::string& log,
                                  bool& continue_, std::string_view destination_file,
                                  std::string_view destination_password, bool ignore_errors,
                                  bool overwrite, bool copy_indexes, std::int32_t bottom,
                                  std::int32_t top) {
    // The open state and position are saved so the guard below can put them back whatever happens.
    const bool was_open = table_.Active();
    db::TBookmark bookmark;
    if (was_open) {
        bookmark = table_.GetBookmark();
        table_.Close();
    }
    std::unique_ptr<TZEBDatabase> own_database;
    std::unique_ptr<TZEBTable> destination;
    bool dispatched = false;
    // Runs on every exit, including the early false returns and exceptions, releasing the
    // destination before the table and the private database last.
    auto finish = rtl::OnExit([&] {
        if (dispatched) DispatchAfter(table_.AfterCopy);
        try {
            if (destination) destination->Close();
        } catch (...) {
        }
        destination.reset();
        try {
            if (was_open) {
                // The table is left open as it was found, or closed if it was closed on entry,
                // since the copy itself opened it.
                if (!table_.Active()) table_.Open();
                if (!bookmark.empty() && table_.BookmarkValid(bookmark))
                    table_.GotoBookmark(bookmark);
            } else {
                table_.Close();
            }
        } catch (...) {
            // The copy's own outcome is what the caller needs to see.
        }
        if (own_database) {
            try {
                own_database->Close();
            } catch (...) {
            }
            own_database.reset();
        }
    });
    table_.Open();

    const std::string file(destination_file);
    // "MEMORY" as destination names the in-memory database rather than a file.
    const bool to_memory = file == kMemoryDatabase;
    // Refused before any destination is opened or anything is deleted.
    {
        std::string own_file;
        if (table_.InMemory() || table_.DatabaseName() == kMemoryDatabase) {
            own_file = std::string(kMemoryDatabase);
        } else if (table_.Database() != nullptr) {
            own_file = table_.Database()->DatabaseFileName();
        }
        // An empty file means the table's own database; "MEMORY" matches only an in-memory source;
        // any other name is compared as a path.
        const bool same_file = file.empty() ? true
                               : to_memory  ? own_file == kMemoryDatabase
                                            : SameDatabaseFile(file, own_file);
        if (same_file && rtl::SameText(destination_table_name, table_.TableName())) {
            const std::string message =
                rtl::Format("Cannot copy table '%s.%s' into it self", {file, table_.TableName()});
            if (ignore_errors) {
                log += message;
                return false;
            }
            throw EZEBException(frontend_error::kRestructureCopyFailed, message);
        }
    }

    std::string destination_database_name;
    if (file.empty()) {
        destination_database_name = table_.DatabaseName();
    } else if (to_memory) {
        destination_database_name = std::string(kMemoryDatabase);
    } else {
        own_database = std::make_unique<TZEBDatabase>();
        // A GUID in the name keeps this private database from colliding with a registered one.
        own_database->SetDatabaseName("TempDb" + rtl::GUIDToString(rtl::CreateGUID()));
        own_database->SetDatabaseFileName(file);
        own_database->SetPassword(destination_password);
        own_database->SilentMode = table_.Database() != nullptr && table_.Database()->SilentMode;
        // The copy goes through the file system the table is read through.
        if (const TZEBDatabase* source = table_.Database())
            own_database->SetEnvironment(source->Environment(), source->RetryPolicy());
        try {
            own_database->Open();
        } catch (const EZEBFileError&) {
            // The system refused the file: no fault of the table.
            throw;
        } catch (const rtl::Exception&) {
            // Other open errors are logged and end the copy only when ignore_errors is set.
            if (!ignore_errors) throw;
            log += rtl::Format("Cannot open database '%s': %s", {file, CurrentMessage()});
            return false;
        }
        destination_database_name = own_database->DatabaseName();
    }

    // Every field def must have an opened field, or the copy would silently drop a column.
    for (const auto& def : table_.FieldDefs()) {
        if (table_.FindField(def->Name()) == nullptr) {
            throw EZEBException(frontend_error::kRestructureFieldNotCreated,
                                {table_.TableName(), def->Name()});
        }
    }

    DispatchBefore(table_.BeforeCopy, "Copy Table...");
    // From here on the guard fires the after-event and closes the wait window.
    dispatched = true;
    destination = std::make_unique<TZEBTable>();
    destination->SetTableName(destination_table_name);
    // Session and memory or temporary flags are inherited only for a copy into the table's own
    // database.
    if (file.empty()) {
        destination->SetSessionName(table_.GetSessionName());
        if (table_.InMemory()) destination->SetInMemory(true);
        if (table_.Temporary()) destination->SetTemporary(true);
    }
    destination->SetDatabaseName(destination_database_name);
    destination->AdvFieldDefs().Assign(table_.RestructureFieldDefs());
    if (copy_indexes) destination->AdvIndexDefs().Assign(table_.RestructureIndexDefs(), true);

    // Overwrite deletes the existing table outright; this is safe from self-deletion only because
    // the same-file check above already ran.
    if (destination->Exists()) {
        if (overwrite) {
            destination->DeleteTable();
        } else {
            const std::string message =
                rtl::Format("Table '%s.%s' already exists", {file, table_.TableName()});
            if (ignore_errors) {
                log += message;
                return false;
            }
            throw EZEBException(to_memory ? frontend_error::kRestructureToMemoryCopyFailed
                                          : frontend_error::kRestructureRecordCopyFailed,
                                message);
        }
    }
    try {
        destination->CreateTable();
    } catch (const EZEBFileError&) {
        throw;
    } catch (const rtl::Exception&) {
        const std::string message = rtl::Format("Create table '%s.%s' error: '%s'",
                                                {file, table_.TableName(), CurrentMessage()});
        if (ignore_errors) {
            log += message;
            return false;
        }
        throw EZEBException(frontend_error::kRestructureImportFailed, message);
    }

    destination->Open();
    // Into a database of its own the rows go in transactions of one progress
    // step each, not one commit per row.
    TZEBDatabase* batched = own_database.get();
    if (batched != nullptr) batched->StartTransaction();
    // Only an exception rolls the open transaction back; a normal return reaches the final commit
    // instead.
    auto rollback = rtl::OnFailure([batched] {
        try {
            if (batched != nullptr && batched->InTransaction()) batched->Rollback();
        } catch (...) {
        }
    });
    // The wholesale move is tried only into a private database; when it declines or gives up, the
    // field-by-field copy runs instead.
    if (batched == nullptr ||
        !MoveStoredRecords(*destination, *batched, log, continue_, bottom, top))
        CopyDataSetRecords(
            table_, table_, *destination, log, continue_, ignore_errors, false,
            [this, batched](db::TDataSet& sender, std::int32_t percent, bool& go_on) {
                // Each progress step commits the rows so far and opens a fresh transaction, so one
                // step is the unit of work.
                if (batched != nullptr) {
                    batched->Commit(false);
                    batched->StartTransaction();
                }
                DispatchProgress(table_.OnCopyProgress, sender, percent, go_on);
            },
            bottom, top);
    // sync_copy_ is passed through to the last commit.
    if (batched != nullptr) batched->Commit(sync_copy_);
    destination->Close();
    return true;
}

bool TZEBTableRestructure::MoveStoredRecords(TZEBTable& destination, TZEBDatabase& batched,
                                             std::string& log, bool& continue_, std::int32_t bottom,
                                             std::int32_t top) {
    auto* source_cursor = dynamic_cast<TZEBLocalCursor*>(table_.Cursor());
    auto* destination_cursor = dynamic_cast<TZEBLocalCursor*>(destination.Cursor());
    // Only two local cursors expose the stored table data this road works on.
    if (source_cursor == nullptr || destination_cursor == nullptr) return false;
    // Only a copy of every record: a filter, a range or a master narrow the
    // rows the dataset shows, and those go field by field.
    if (table_.Filtered() || table_.MasterSource() != nullptr ||
        source_cursor->RangeStartKey != nullptr || source_cursor->RangeEndKey != nullptr ||
        source_cursor->SQLFilter != nullptr || source_cursor->DistinctFieldCount != 0) {
        return false;
    }
    TZEBTableData& source_data = source_cursor->Table();
    TZEBTableData& destination_data = destination_cursor->Table();
    // The destination must accept records without building keys, share the stored layout and be
    // empty, or the move could clash with what is there.
    if (!destination_data.LoadsWithoutKeys() ||
        !StoredLayoutsAgree(source_data.FieldDefs(), destination_data.FieldDefs()) ||
        destination_data.GetPhysicalRecordCount(*destination_cursor) != 0) {
        return false;
    }
    const std::int64_t record_count = table_.RecordCount();
    std::int64_t step = 1;
    // Same step formula as the field-by-field copy, so both roads report progress at the same
    // rhythm.
    if (top != bottom) step = record_count / (static_cast<std::int64_t>(top) - bottom) + 1;
    if (step < 1) step = 1;
    TZEBRecordMoveOutcome outcome = TZEBRecordMoveOutcome::Moved;
    try {
        outcome = zeb::MoveStoredRecords(
            source_data, *source_cursor, destination_data, *destination_cursor, step,
            [&](std::int64_t moved) {
                // With no records counted there is no percentage to give, and the move simply goes
                // on.
                if (record_count <= 0) return true;
                const double share = static_cast<double>(moved) *
                                     static_cast<double>(static_cast<std::int64_t>(top) - bottom) /
                                     static_cast<double>(record_count);
                const auto percent = static_cast<std::int32_t>(std::nearbyint(share)) + bottom;
                DispatchProgress(table_.OnCopyProgress, table_, percent, continue_);
                return continue_;
            });
    } catch (const EZEBFileError&) {
        // The system stopped the copy: the other road would only meet it again.
        throw;
    } catch (const rtl::Exception&) {
        // A record this road refuses (a damaged one, a constraint it breaks)
        // is the field-by-field copy's to report, record by record.
        outcome = TZEBRecordMoveOutcome::KeysNotUnique;
    }
    // Nothing moved here may stay: the transaction is rolled back and restarted empty for the
    // fallback, and continue_ is reset so the fallback is not stopped at once.
    if (outcome == TZEBRecordMoveOutcome::KeysNotUnique) {
        batched.Rollback();
        batched.StartTransaction();
        continue_ = true;
        return false;
    }
    // A user stop still counts as handled, so the fallback does not run after it.
    if (outcome == TZEBRecordMoveOutcome::Stopped) log += "Terminated by User.\r\n";
    return true;
}

// ---- Restructuring ------------------------------------------------------------------------

void TZEBTableRestructure::RestoreOldTable(const std::string& original_name) {
    // Nothing to restore when the table already carries its original name.
    if (table_.TableName() == original_name) return;
    auto occupant = Sibling(original_name);
    // Whatever holds the original name, normally the half-built new table, is deleted so the
    // rename back can succeed.
    if (occupant->Exists()) occupant->DeleteTable();
    table_.RenameTable(original_name);
}

bool TZEBTableRestructure::Restructure(std::string& log) {
    table_.CheckInactive();
    bool continue_ = true;
    // Restructure requires the table closed; the name is saved because the rename below changes
    // it.
    const std::string original_name = table_.TableName();
    // The old table moves aside under "OLD_" + name + "_" + GUID, the form OriginalOfOldTable and
    // crash recovery recognise.
    table_.RenameTable(std::string(kOldTablePrefix) + original_name + "_" +
                       rtl::GUIDToString(rtl::CreateGUID()));

    std::unique_ptr<TZEBTable> destination;
    bool result = false;
    try {
        destination = Sibling(original_name);
        destination->AdvFieldDefs().Assign(table_.RestructureFieldDefs());
        destination->AdvIndexDefs().Assign(table_.RestructureIndexDefs());
        try {
            destination->CreateTable();
        } catch (const rtl::Exception& error) {
            log +=
                rtl::Format("Error restructuring table. Cannot create table due to error: %s\r\n",
                            {CurrentMessage()});
            const auto* engine_error = dynamic_cast<const EZEBException*>(&error);
            // Only this native error number is turned into the in-transaction error; any other
            // creation error just returns false.
            const bool in_transaction =
                engine_error != nullptr && engine_error->NativeError() == 20182;
            // The table renamed aside comes back in either case; a refusal
            // for the transaction is told as the restructure's own.
            RestoreOldTable(original_name);
            if (in_transaction)
                table_.RaiseInTransaction(frontend_error::kRestructureInTransaction,
                                          "RestructureTable");
            return false;
        }

        destination->Open();
        // The restructure definitions are saved before Open and put back after it, so the copy
        // maps fields by them whatever Open does.
        TZEBAdvFieldDefs target;
        target.Assign(table_.RestructureFieldDefs());
        table_.Open();
        table_.RestructureFieldDefs().Assign(target);

        DispatchBefore(table_.BeforeRestructure, "Restructure Table...");
        {
            auto after = rtl::OnExit([this] { DispatchAfter(table_.AfterRestructure); });
            const bool was_filtered = table_.Filtered();
            // Filtering is off during the copy so every row is moved; the guard restores the old
            // setting.
            table_.SetFiltered(false);
            auto refilter = rtl::OnExit([this, was_filtered] {
                try {
                    table_.SetFiltered(was_filtered);
                } catch (...) {
                }
            });
            // Errors stop the restructure rather than being skipped, and fields match by ID so
            // renamed fields keep their values.
            result = CopyDataSetRecords(
                table_, table_, *destination, log, continue_, false, true,
                [this](db::TDataSet& sender, std::int32_t percent, bool& go_on) {
                    DispatchProgress(table_.OnRestructureProgress, sender, percent, go_on);
                },
                0, 99);
        }
        table_.Close();
        destination->Close();

        // On success the old table is deleted and this object is pointed at the new table by name
        // without a rename.
        if (result) {
            try {
                table_.DeleteTable();
            } catch (const rtl::Exception&) {
                log += rtl::Format(
                    "Error restructuring table. Cannot delete table due to error: %s\r\n",
                    {CurrentMessage()});
                // The new table is already in place; only the old copy could not be removed and
                // stays under its OLD_ name.
                result = false;
            }
            table_.SetTableName(original_name);
        } else {
            // On failure the new table is dropped and the old one renamed back, so the original
            // stays as it was.
            destination->DeleteTable();
            table_.RenameTable(original_name);
        }
    } catch (...) {
        try {
            if (destination) destination->Close();
            table_.Close();
        } catch (...) {
        }
        destination.reset();
        RestoreOldTable(original_name);
        throw;
    }
    return result;
}

// ---- Repair -------------------------------------------------------------------------------

void TZEBTableRestructure::Repair() {
    table_.CheckInactive();
    table_.CheckTableName();
    // The repair flag and repair_open_ are set around the cursor creation; the guards clear them
    // in reverse order even if creation throws.
    table_.SetDBFlag(kDBFlagRepairOpen, true);
    auto release = rtl::OnExit([this] { table_.SetDBFlag(kDBFlagRepairOpen, false); });
    table_.repair_open_ = true;
    auto plain = rtl::OnExit([this] { table_.repair_open_ = false; });
    std::unique_ptr<TZEBLocalCursor> cursor = table_.CreateLocalCursor();
    // The cursor is released at once; creating it with the flags set is the whole step.
    cursor.reset();
}

// ---- Crash recovery -----------------------------------------------------------------------

std::vector<std::string> RecoverInterruptedRestructures(TZEBLocalSession& session) {
    std::vector<std::string> recovered;
    rtl::TStringList tables;
    session.GetTablesList(tables);
    // Original name (upper case) -> the tables renamed aside from it.
    std::map<std::string, std::vector<std::string>> aside;
    for (int i = 0; i < tables.Count(); ++i) {
        const std::string original = OriginalOfOldTable(tables[i]);
        if (!original.empty()) aside[rtl::AnsiUpperCase(original)].push_back(tables[i]);
    }
    for (const auto& [key, names] : aside) {
        // Two tables aside from one name: which one holds the rows is unknown.
        if (names.size() != 1) continue;
        const std::string original = OriginalOfOldTable(names.front());
        // An existing table under the original name means the restructure finished or the name is
        // taken; the leftover stays as it is.
        if (session.TableExists(original)) continue;
        TZEBLocalCursor cursor;
        cursor.Session = &session;
        cursor.TableName = names.front();
        // The rename runs through an exclusive cursor on the leftover table.
        cursor.Exclusive = true;
        cursor.RenameTable(original);
        // Names returned are the originals as spelled in the leftover table's name.
        recovered.push_back(original);
    }
    return recovered;
}

}  // namespace zeb
