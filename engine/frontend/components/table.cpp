// TZEBTable: properties, cursor creation, index choice and index definitions,
// Exists, autoincrement values, executor and provider services.

#include "engine/frontend/components/table.h"

#include <algorithm>
#include <cstring>

#include "engine/core/frontend_error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table_definitions.h"
#include "engine/frontend/local/local_session.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset_messages.h"
#include "platform/dataset/field_names.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text_case.h"

namespace zeb {

namespace {

// Any byte up to and including space counts as blank, so control characters are trimmed as well.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

}  // namespace

// ---- Construction ---------------------------------------------------------------------------

TZEBTable::TZEBTable(TZEBComponent* owner) : TZEBDataSet(owner), master_link_(*this) {
    // The master link calls back into this table when the master's data changes or the link is
    // disabled.
    master_link_.OnMasterChange = [this] { MasterChanged(); };
    master_link_.OnMasterDisable = [this] { MasterDisabled(); };
}

TZEBTable::~TZEBTable() {
    // Destroying runs first, then the callbacks are cleared so the link no longer reaches into the
    // table while it is torn down.
    db::TDataSet::Destroying();
    master_link_.OnMasterChange = nullptr;
    master_link_.OnMasterDisable = nullptr;
}

// ---- Properties -------------------------------------------------------------------------------

void TZEBTable::SetTableName(std::string_view value) {
    // While loading, the name is stored without the inactive check or a change event.
    if (Loading()) {
        table_name_ = std::string(value);
        return;
    }
    if (table_name_ == value) return;
    CheckInactive();
    table_name_ = std::string(value);
    // This event also marks the index definitions stale, through the DataEvent override below.
    DataEvent(db::TDataEvent::dePropertyChange);
}

void TZEBTable::DataEvent(db::TDataEvent event, db::TField* field, int info) {
    // A changed table, database or field list may have other indexes.
    if (event == db::TDataEvent::dePropertyChange || event == db::TDataEvent::deFieldListChange)
        IndexDefs().SetUpdated(false);
    TZEBDataSet::DataEvent(event, field, info);
}

void TZEBTable::GetDetailLinkFields(std::vector<db::TField*>& master_fields,
                                    std::vector<db::TField*>& detail_fields) {
    master_fields.clear();
    detail_fields.clear();
    if (!MasterLinkActive() || !IsCursorOpen()) return;
    // Master field i is matched to field i of the current index.
    const std::vector<int>& numbers = IndexFieldNumbers();
    // Pairs are made up to the shorter of the two lists and stop at the first index field number
    // with no field. Example: 3 master fields and a 2-field index give 2 pairs.
    for (std::size_t i = 0; i < master_link_.Fields().size() && i < numbers.size(); ++i) {
        db::TField* detail = Fields().FieldByNumber(numbers[i]);
        if (detail == nullptr) break;
        master_fields.push_back(master_link_.Fields()[i]);
        detail_fields.push_back(detail);
    }
}

void TZEBTable::SetExclusive(bool value) {
    CheckInactive();
    exclusive_ = value;
}

void TZEBTable::SetTemporary(bool value) {
    CheckInactive();
    temporary_ = value;
    // Switching temporary on also points the table at the temporary database. Switching it off
    // leaves the database name as it is.
    if (value) SetDatabaseName(kTemporaryDatabaseName);
}

void TZEBTable::SetIndexDefs(const db::TIndexDefs& value) {
    IndexDefs().Assign(value);
    store_defs_ = true;
}

void TZEBTable::DefChanged() {
    store_defs_ = true;
}

void TZEBTable::SetMasterSource(db::TDataSource* source) {
    // The check runs before the link changes, so the master is refused when it is already linked
    // to this table.
    if (source != nullptr && IsLinkedTo(source))
        db::DatabaseError("Circular datalinks are not allowed", Name());
    master_link_.SetDataSource(source);
}

void TZEBTable::SetMasterFields(std::string_view value) {
    master_link_.SetFieldNames(std::string(value));
}

void TZEBTable::CheckTableName() const {
    if (TrimBlanks(table_name_).empty()) db::DatabaseError("Missing TableName property", Name());
}

bool TZEBTable::Exists() {
    // A table with no database name does not exist.
    if (DatabaseName().empty()) return false;
    try {
        TZEBDatabase* database = Database();
        bool taken = false;
        // Without a database the table opens one for this check only and closes it on every exit
        // path.
        if (database == nullptr) {
            database = &OpenDatabase();
            taken = true;
        }
        auto let_go = rtl::OnExit([&] {
            if (taken) CloseDatabase(*database);
        });
        return database->TableExists(table_name_);
    } catch (const rtl::Exception&) {
        // Any failure to open or query counts as the table not existing.
        return false;
    }
}

// ---- Cursor -------------------------------------------------------------------------------------

void TZEBTable::AddPersistentFieldDefs() {
    db::TFieldDefs& defs = FieldDefs();
    for (db::TField* field : Fields()) {
        if (field->FieldKind() != db::TFieldKind::fkData) continue;
        // Only data fields not yet named in the definitions are added, so running this again adds
        // nothing new.
        if (defs.IndexOf(field->FieldName()) >= 0) continue;
        defs.Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
    }
}

std::unique_ptr<TZEBLocalCursor> TZEBTable::CreateOperationCursor() {
    TZEBDatabase* database = Database();
    // kRequiredObjectMissing is raised when no database is bound.
    if (database == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    auto cursor = std::make_unique<TZEBLocalCursor>();
    cursor->Session = database->LocalSession();
    cursor->TableName = table_name_;
    cursor->InMemory = InMemory();
    cursor->Temporary = temporary_;
    cursor->RepairOpen = repair_open_;
    // A table operation works alone on the table; the dataset's own cursor
    // takes the dataset's flags instead.
    cursor->ReadOnly = false;
    cursor->Exclusive = true;
    return cursor;
}

std::unique_ptr<TZEBLocalCursor> TZEBTable::CreateLocalCursor() {
    auto cursor = CreateOperationCursor();
    cursor->Exclusive = exclusive_;
    // The cursor is read-only when either the table or its database is read-only.
    cursor->ReadOnly = ReadOnly() || Database()->ReadOnly;
    AddPersistentFieldDefs();

    // The cursor is never transient here: a missing in-memory or temporary
    // table is not made on open, so it needs no definitions to make it from.
    cursor->OpenTable(nullptr, nullptr, nullptr);
    // The cursor may have fallen back to read-only access.
    if (cursor->ReadOnly && !ReadOnly()) SetReadOnly(true);
    return cursor;
}

std::unique_ptr<TZEBCursor> TZEBTable::CreateHandle() {
    CheckTableName();
    // The index definitions are marked stale because a new cursor may see a changed table.
    IndexDefs().SetUpdated(false);
    NoteFieldDefsReadFrom(nullptr);
    std::unique_ptr<TZEBLocalCursor> cursor = CreateLocalCursor();
    // The index definitions are read from the cursor that is being opened, and ReadIndexDefs also
    // loads the field definitions from it.
    ReadIndexDefs(cursor.get());
    // The index choice is resolved only after the definitions are read, since a choice by field
    // names needs them.
    const std::string index_name = ResolveIndexChoice(index_choice_, by_field_names_, cursor.get());
    if (!index_name.empty()) cursor->SetIndexName(index_name);
    return cursor;
}

void TZEBTable::PrepareCursor() {
    CheckMasterRange();
}

// ---- Definitions --------------------------------------------------------------------------------

void TZEBTable::InitFieldDefs() {
    // With a cursor already open, the base class reads the definitions from it.
    if (IsCursorOpen()) {
        db::TDataSet::InitFieldDefs();
        return;
    }
    CheckTableName();
    const TDefsReadScope reading(*this);
    // The flag stays set for the lifetime of the temporary cursor and is cleared on every exit
    // path.
    SetDBFlag(kDBFlagFieldDefs, true);
    auto release = rtl::OnExit([this] { SetDBFlag(kDBFlagFieldDefs, false); });
    std::unique_ptr<TZEBLocalCursor> cursor = CreateLocalCursor();
    LoadFieldDefs(*cursor);
}

void TZEBTable::LoadFieldDefs(TZEBCursor& cursor) {
    cursor.InitFieldDefs();
    FieldDefs().Clear();
    if (cursor.VisibleFieldDefs) {
        EngineDefsToFieldDefs(*cursor.VisibleFieldDefs, cursor.ConstraintDefs.get(), FieldDefs());
        EngineDefsToAdvFieldDefs(*cursor.VisibleFieldDefs, cursor.ConstraintDefs.get(),
                                 AdvFieldDefs());
        // A query's read-only leaf does not keep restructure copies of the definitions.
        if (!read_only_leaf_) RestructureFieldDefs().Assign(AdvFieldDefs());
    }
}

void TZEBTable::ReadIndexDefs(TZEBCursor* cursor) {
    const TDefsReadScope reading(*this);
    if (cursor != nullptr && !IsCursorOpen() && !FieldDefs().Updated()) {
        // The cursor the table is opening with has the definitions already: a
        // second cursor only to read them would open the table's data again.
        LoadFieldDefs(*cursor);
        FieldDefs().SetUpdated(true);
        NoteFieldDefsReadFrom(cursor);
    } else {
        FieldDefs().Update();
    }
    std::unique_ptr<TZEBLocalCursor> own;
    // Without a given cursor the table's own cursor is used. When neither exists, a temporary one
    // is opened under kDBFlagIndexDefs and freed on return.
    if (cursor == nullptr) cursor = Cursor();
    const bool hold = cursor == nullptr;
    if (hold) SetDBFlag(kDBFlagIndexDefs, true);
    auto release = rtl::OnExit([this, hold] {
        if (hold) SetDBFlag(kDBFlagIndexDefs, false);
    });
    if (cursor == nullptr) {
        CheckTableName();
        own = CreateLocalCursor();
        cursor = own.get();
    }
    EngineIndexDefsToAdvIndexDefs(cursor->GetIndexDefs(), AdvIndexDefs());
    AdvIndexDefsToIndexDefs(AdvIndexDefs(), IndexDefs());
    if (!read_only_leaf_) RestructureIndexDefs().Assign(AdvIndexDefs());
    IndexDefs().SetUpdated(true);
}

void TZEBTable::UpdateIndexDefs() {
    if (IndexDefs().Updated()) return;
    ReadIndexDefs(nullptr);
}

// ---- Index choice -------------------------------------------------------------------------------

std::string TZEBTable::ResolveIndexChoice(const std::string& choice, bool by_field_names,
                                          TZEBCursor* cursor) {
    // An empty choice means no index is set, which selects the default order.
    if (choice.empty()) return {};
    // A query's leaf read its definitions when it opened, moments ago, and
    // only a new temporary index of its own marks them stale since: an index
    // they already name needs no second read.
    if (read_only_leaf_ && !by_field_names && IndexDefs().Updated() &&
        IndexDefs().FindDef(choice) != nullptr)
        return choice;
    // Otherwise the definitions are read again, so a name or field list that was just created is
    // found.
    IndexDefs().SetUpdated(false);
    ReadIndexDefs(cursor);
    if (!by_field_names) return choice;
    // A field-list choice becomes the name of the index that covers those fields.
    return IndexDefs().FindIndexForFields(choice).Name();
}

void TZEBTable::SetIndexName(std::string_view value) {
    ChooseIndex(value, false);
}

void TZEBTable::SetIndexFieldNames(std::string_view value) {
    // An empty field list is stored as an empty name choice, so clearing either property clears
    // the index choice.
    ChooseIndex(value, !value.empty());
}

void TZEBTable::ChooseIndex(std::string_view value, bool by_field_names) {
    if (Active()) CheckBrowseMode();
    // The same choice in the same mode is a no-op.
    if (index_choice_ == value && by_field_names_ == by_field_names) return;
    const std::string choice(value);
    if (Active()) {
        // The index is resolved and switched before the choice is stored, so a failure leaves the
        // previous choice in place.
        const std::string index_name = ResolveIndexChoice(choice, by_field_names, Cursor());
        SwitchToIndex(index_name);
        index_choice_ = choice;
        by_field_names_ = by_field_names;
        CheckMasterRange();
        // After the switch, the master range is checked again and the buffers are resynced to the
        // new order.
        Resync(0);
        return;
    }
    index_choice_ = choice;
    by_field_names_ = by_field_names;
}

void TZEBTable::SwitchToIndex(const std::string& index_name) {
    TZEBCursor& cursor = CheckCursor(frontend_error::kSwitchIndexWithoutCursor);
    // The range and the cursor position are settled before the cursor changes order.
    ResetRange();
    UpdateCursorPos();
    cursor.SetIndexName(index_name);
    // The visible-record cache follows the order of the index it was made for.
    cursor.ResetRecordBitmap();
    RebuildIndexKeyList();
}

// ---- Autoincrement ------------------------------------------------------------------------------

std::int64_t TZEBTable::GetLastAutoincValue(std::int32_t field_no) {
    return CheckCursor(frontend_error::kAutoincWithoutCursor).GetLastAutoincValue(field_no);
}

std::int64_t TZEBTable::GetLastAutoincValue(std::string_view field_name) {
    db::TField* field = FieldByName(field_name);
    // The field's position in Fields() is used as its number. FieldByName decides what happens for
    // an unknown name.
    return GetLastAutoincValue(static_cast<std::int32_t>(Fields().IndexOf(field)));
}

// ---- Transactions -----------------------------------------------------------------------------

bool TZEBTable::DatabaseInTransaction() const {
    return Database() != nullptr && Database()->InTransaction();
}

void TZEBTable::RaiseInTransaction(std::int32_t code, std::string_view operation) const {
    // This always throws. The operation name is given to the message.
    throw EZEBException(code, "Cannot perform '%s' operation on a database in transaction",
                        {std::string(operation)});
}

// ---- Executor services --------------------------------------------------------------------------

std::string TZEBTable::CreateTemporaryIndex(rtl::TStringList& field_names,
                                            rtl::TStringList& directions, rtl::TStringList& cases,
                                            bool& created) {
    std::string index_name;
    CheckCursor(frontend_error::kCreateTemporaryIndexWithoutCursor)
        .CreateTemporaryIndex(field_names, directions, cases, index_name, created);
    // A leaf query's definitions stay valid when the index already existed. Any other table
    // rereads them.
    if (created || !read_only_leaf_) IndexDefs().SetUpdated(false);
    return index_name;
}

bool TZEBTable::FindIndexForFields(rtl::TStringList& field_names, rtl::TStringList& directions,
                                   rtl::TStringList& cases) {
    return CheckCursor(frontend_error::kFindIndexWithoutCursor)
        .FindIndexForFields(field_names, directions, cases);
}

void TZEBTable::SetTemporaryIndex(rtl::TStringList& field_names, rtl::TStringList& directions,
                                  rtl::TStringList& cases) {
    TZEBCursor& cursor = CheckCursor(frontend_error::kSwitchIndexWithoutCursor);
    cursor.SetTemporaryIndex(field_names, directions, cases);
    // The definitions are marked stale so that SetIndexName below finds the new temporary index
    // when it resolves.
    IndexDefs().SetUpdated(false);
    SetIndexName(cursor.IndexName);
}

void TZEBTable::AssignIndexFrom(TZEBTable& other) {
    TZEBCursor& cursor = CheckCursor(frontend_error::kSwitchIndexWithoutCursor);
    TZEBCursor& other_cursor = other.CheckCursor(frontend_error::kSwitchIndexWithoutCursor);
    // The other table's current index is switched in by name, its distinct-field count is copied,
    // and the record cache is reset for the new order.
    SetIndexName(other_cursor.IndexName);
    cursor.DistinctFieldCount = other_cursor.DistinctFieldCount;
    cursor.ResetRecordBitmap();
}

// ---- Provider support ---------------------------------------------------------------------------

void TZEBTable::PSSetCommandText(std::string_view text) {
    // Empty command text leaves the table name unchanged.
    if (!text.empty()) SetTableName(text);
}

std::vector<db::TIndexDef> TZEBTable::PSGetIndexDefs(db::TIndexOptions options) {
    IndexDefs().Update();
    std::vector<db::TIndexDef> result;
    for (const auto& def : IndexDefs()) {
        // With options 0 every index is returned. Otherwise an index qualifies when it shares any
        // option bit with the mask.
        if (options == 0 || (def->Options() & options) != 0) result.push_back(*def);
    }
    return result;
}

namespace {

bool AllFieldsExist(const db::TDataSet& dataset, const db::TIndexDef& def) {
    for (const std::string& name : db::SplitFieldNames(def.Fields())) {
        if (dataset.FindField(name) == nullptr) return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<db::TIndexDef> TZEBTable::PSGetDefaultOrder() {
    // The definitions are always read fresh here.
    IndexDefs().SetUpdated(false);
    IndexDefs().Update();
    const db::TIndexDef* found = nullptr;
    if (!IndexName().empty()) {
        found = IndexDefs().FindDef(IndexName());
    } else if (!IndexFieldNames().empty()) {
        found = IndexDefs().GetIndexForFields(IndexFieldNames(), false);
    }
    // The current index is dropped when any of its fields is missing from the dataset. The search
    // then falls to the first primary index with all fields present, and then the first unique
    // one.
    if (found != nullptr && !AllFieldsExist(*this, *found)) found = nullptr;
    for (const db::TIndexOption option :
         {db::TIndexOption::ixPrimary, db::TIndexOption::ixUnique}) {
        if (found != nullptr) break;
        for (const auto& def : IndexDefs()) {
            if (db::HasOption(def->Options(), option) && AllFieldsExist(*this, *def)) {
                found = def.get();
                break;
            }
        }
    }
    // A copy is returned, or nullptr when no index qualifies.
    return found != nullptr ? std::make_unique<db::TIndexDef>(*found) : nullptr;
}

std::string TZEBTable::PSGetKeyFields() {
    if (Exists()) {
        IndexDefs().Update();
        for (const auto& def : IndexDefs()) {
            if (!db::HasOption(def->Options(), db::TIndexOption::ixUnique) &&
                !db::HasOption(def->Options(), db::TIndexOption::ixPrimary)) {
                continue;
            }
            // The first unique or primary index whose fields all exist is used. With no fields
            // created, the first such index is used as it stands.
            if (FieldCount() == 0 || AllFieldsExist(*this, *def)) return def->Fields();
        }
    }
    // When the table is missing or has no such index, every field name joined by ';' is the key.
    // Fields ID and Name give "ID;Name".
    std::string names;
    for (const db::TField* field : Fields()) {
        if (!names.empty()) names += ';';
        names += field->FieldName();
    }
    return names;
}

void TZEBTable::PSSetParams(const db::TParams& params) {
    if (params.Count() > 0) {
        // The reopen of PSReset frees the key buffers and with them any range,
        // so it comes before the range, not after it.
        Open();
        PSReset();
        auto assign = [&] {
            for (int i = 0; i < params.Count(); ++i) {
                const db::TParam& param = params[i];
                // A parameter without a name fills the index field at its own position.
                db::TField* field = !param.Name().empty()
                                        ? FieldByName(param.Name())
                                        : &IndexField(static_cast<std::size_t>(i));
                field->SetAsVariant(param.Value());
            }
        };
        // The start and the end of the range get the same values, so the range selects exact
        // matches on those fields.
        SetRangeStart();
        assign();
        SetRangeEnd();
        assign();
        ApplyRange();
        return;
    }
    // Without parameters, any range is cancelled on an active table before the reset.
    if (Active()) CancelRange();
    PSReset();
}

}  // namespace zeb
