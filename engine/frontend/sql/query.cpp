/*
 * TZEBQuery is a dataset that runs SQL text through a TZEBLocalSQLProcessor. Changing the text
 * disconnects the query (close, then unprepare) and parses its parameters again. A run prepares
 * the processor if needed, fills unbound parameters from the master dataset of its data link,
 * copies them into the processor, then executes for a cursor (open) or without one (ExecSQL). The
 * processor owns the handed cursor, so the dataset must let that cursor go before the processor is
 * freed. The prepared DB flag is set while a processor exists, and clearing the last set flag
 * unprepares.
 */
#include "engine/frontend/sql/query.h"

#include <cstddef>
#include <string>
#include <utility>

#include "engine/core/core_error_codes.h"
#include "engine/core/cursor.h"
#include "engine/core/data_types.h"
#include "engine/core/frontend_error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/sql/sql_processor.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/database_error.h"
#include "platform/dataset/field.h"
#include "platform/dataset/sql_utils.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/variant.h"

namespace zeb {

namespace {

// A colon standing alone in double quotes is text, not the start of a
// parameter name; it is hidden from the parameter parser and put back after.
constexpr std::string_view kQuotedColon = "\":\"";
constexpr std::string_view kCutColon = "\"<cut colon>\"";

// Scans left to right; a replaced part is not scanned again and matches do not overlap, e.g.
// ReplaceAll("aaa", "aa", "b") gives "ba".
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    result.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t found = text.find(from, pos);
        if (found == std::string_view::npos) break;
        result.append(text.substr(pos, found - pos));
        result.append(to);
        pos = found + from.size();
    }
    result.append(text.substr(pos));
    return result;
}

// Compares position by position, so the same parameters in another order differ; values are
// compared as strings, and only when both are non-null.
bool SameParams(const db::TParams& a, const db::TParams& b) {
    if (a.Count() != b.Count()) return false;
    for (int i = 0; i < a.Count(); ++i) {
        const db::TParam& x = a[i];
        const db::TParam& y = b[i];
        if (x.Name() != y.Name() || x.DataType() != y.DataType() ||
            x.ParamType() != y.ParamType() || x.IsNull() != y.IsNull())
            return false;
        if (!x.IsNull() && x.AsString() != y.AsString()) return false;
    }
    return true;
}

}  // namespace

// ---- Data link ----------------------------------------------------------------------------

void TZEBQueryDataLink::ActiveChanged() {
    // Reruns the detail query with the master's current values.
    if (query_.Active()) query_.RefreshParams();
}

void TZEBQueryDataLink::RecordChanged(db::TField* field) {
    // Only a change that names no field reruns the query; an edit of one master field leaves the
    // detail as it is.
    if (field == nullptr && query_.Active()) query_.RefreshParams();
}

void TZEBQueryDataLink::CheckBrowseMode() {
    if (query_.Active()) query_.CheckBrowseMode();
}

db::TDataSet* TZEBQueryDataLink::GetDetailDataSet() const {
    return &query_;
}

// ---- Construction -------------------------------------------------------------------------

TZEBQuery::TZEBQuery(TZEBComponent* owner) : TZEBDataSet(owner), data_link_(*this) {
    // Any change to the SQL lines, including Assign from SetSQL, goes through QueryChanged.
    sql_.OnChange = [this] { QueryChanged(); };
}

TZEBQuery::~TZEBQuery() {
    db::TDataSet::Destroying();
    // Cleared so that freeing the list does not call QueryChanged on a half-destroyed query.
    sql_.OnChange = nullptr;
    // The handed cursor belongs to the processor: the dataset forgets it
    // before the processor goes.
    try {
        // A destructor must not throw, so any failure while the handle goes is swallowed.
        DestroyHandle();
    } catch (...) {
    }
    processor_.reset();
}

// ---- Properties -----------------------------------------------------------------------------

void TZEBQuery::SetSQL(const rtl::TStringList& value) {
    // Identical text keeps the query open and prepared.
    if (sql_.Text() == value.Text()) return;
    Disconnect();
    sql_.Assign(value);
}

void TZEBQuery::SetDataSource(db::TDataSource* source) {
    if (source != nullptr && IsLinkedTo(source))
        db::DatabaseError("Circular datalinks are not allowed", Name());
    data_link_.SetDataSource(source);
}

bool TZEBQuery::ParamDataStored(const TZEBQuery* ancestor) const {
    // With an ancestor, the parameters count as stored only where they differ from its; without
    // one, whenever there are any.
    if (ancestor != nullptr) return !SameParams(params_, ancestor->params_);
    return params_.Count() > 0;
}

void TZEBQuery::QueryChanged() {
    // While loading, only the statement text is recomputed; the query is neither disconnected nor
    // notified.
    if (Loading()) {
        text_ = params_.ParseSQL(sql_.Text(), false);
        return;
    }
    Disconnect();
    data_.clear();
    // Parameters are parsed into a new list, the old values are carried over to it, and it then
    // replaces the old list; text_ gets its quoted colons back.
    if (param_check_) {
        db::TParams fresh;
        const std::string hidden = ReplaceAll(sql_.Text(), kQuotedColon, kCutColon);
        text_ = ReplaceAll(fresh.ParseSQL(hidden, true), kCutColon, kQuotedColon);
        fresh.AssignValues(params_);
        params_.Assign(fresh);
    } else {
        text_ = sql_.Text();
    }
    DataEvent(db::TDataEvent::dePropertyChange);
}

// ---- Preparing ------------------------------------------------------------------------------

void TZEBQuery::SetPrepared(bool value) {
    if (value) {
        Prepare();
    } else {
        Unprepare();
    }
}

void TZEBQuery::Prepare() {
    // Preparing an open dataset is an error; preparing twice does nothing.
    if (Cursor() != nullptr) throw EZEBException(frontend_error::kPrepareOnOpenDataset);
    if (processor_) return;
    rows_affected_ = -1;
    no_result_ = true;
    // The list ends every line with a line break, which is no statement.
    std::string_view text = text_;
    // Example: "SELECT 1\r\n" is checked as "SELECT 1". The trim serves only this check, because
    // the processor gets the untrimmed text_.
    if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") text.remove_suffix(2);
    if (text.size() < 2) throw EZEBException(frontend_error::kPrepareWithoutStatement);
    // The statements reach the database through the query: it is held while
    // the query is prepared.
    SetDBFlag(kDBFlagPrepared, true);
    // If making the processor throws, the flag is cleared again; Dismiss keeps it once the
    // processor is stored.
    auto release = rtl::OnFailure([this] { SetDBFlag(kDBFlagPrepared, false); });
    auto processor = std::make_unique<TZEBLocalSQLProcessor>(*this);
    processor->SetSQLText(text_);
    processor_ = std::move(processor);
    release.Dismiss();
}

void TZEBQuery::Unprepare() {
    // The cursor belongs to the processor: the dataset lets it go first.
    if (Active()) Close();
    if (processor_) {
        // The count is kept only for a run without result, so RowsAffected still answers after the
        // processor is gone.
        if (no_result_) rows_affected_ = processor_->RowsAffected();
        processor_.reset();
    }
    SetDBFlag(kDBFlagPrepared, false);
}

void TZEBQuery::Disconnect() {
    Close();
    Unprepare();
}

void TZEBQuery::SetDBFlag(int flag, bool value) {
    // Clearing a flag when no other flag is set unprepares; the 0..15 check keeps the shift in
    // range. Unprepare resets processor_ before it clears its own flag, so this call does not
    // recurse again.
    if (!value && processor_ && flag >= 0 && flag <= 15 &&
        (DBFlags() & ~(1u << static_cast<unsigned>(flag))) == 0)
        Unprepare();
    TZEBDataSet::SetDBFlag(flag, value);
}

int TZEBQuery::RowsAffected() const {
    const std::int64_t rows = processor_ ? processor_->RowsAffected() : rows_affected_;
    // Clamped to int, e.g. 5000000000 rows gives INT32_MAX.
    if (rows > INT32_MAX) return INT32_MAX;
    if (rows < INT32_MIN) return INT32_MIN;
    return static_cast<int>(rows);
}

// ---- Running ----------------------------------------------------------------------------------

void TZEBQuery::ExecSQL() {
    CheckInactive();
    SetDBFlag(kDBFlagExecSQL, true);
    // The flag is cleared even when the statement throws.
    auto release = rtl::OnExit([this] { SetDBFlag(kDBFlagExecSQL, false); });
    ExecuteQuery(false);
}

std::unique_ptr<TZEBCursor> TZEBQuery::CreateHandle() {
    TZEBDatabase* database = Database();
    if (database == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    // No wait window or password dialog while a query opens.
    const bool silent = database->SilentMode;
    // The previous mode is put back on exit, even if execution throws.
    database->SilentMode = true;
    auto restore = rtl::OnExit([database, silent] { database->SilentMode = silent; });
    SetHandedCursor(ExecuteQuery(true));
    // The cursor is handed over and stays owned by the processor, so no handle is returned for the
    // dataset to own.
    return nullptr;
}

TZEBCursor* TZEBQuery::ExecuteQuery(bool with_result) {
    // Checks the SQL lines, not the parsed text.
    if (sql_.Count() == 0) throw EZEBException(frontend_error::kNoSQLStatementToExecute);
    Prepare();
    SetParamsFromMaster();
    CopyParamsToProcessor();
    // Counts every run, with or without result.
    ++result_runs_;
    TZEBCursor* cursor = nullptr;
    if (with_result) {
        cursor = processor_->Execute();
        if (cursor != nullptr) cursor->ProjectionActive = true;
        const TZEBDatabase* database = Database();
        // The result is read-only if the processor says so or the database is read-only.
        SetReadOnly(processor_->ReadOnlyResult() || (database != nullptr && database->ReadOnly));
    } else {
        processor_->ExecSQL();
    }
    // A run that produced no cursor is what Unprepare later saves the affected rows for.
    no_result_ = cursor == nullptr;
    return cursor;
}

bool TZEBQuery::ResultKeptAcrossClose() const {
    return processor_ && processor_->ResultKept();
}

bool TZEBQuery::ResultHandedAgain() const {
    return processor_ && processor_->ResultRanAgain();
}

const TZEBSQLParams* TZEBQuery::SQLParams() const {
    return processor_ ? &std::as_const(*processor_).Params() : nullptr;
}

void TZEBQuery::KeepTableOpen(const TZEBTable& table) {
    if (processor_) processor_->KeepTableOpen(*this, table);
}

void TZEBQuery::SetParamsFromMaster() {
    db::TDataSource* source = data_link_.DataSource();
    db::TDataSet* master = source != nullptr ? source->DataSet() : nullptr;
    if (master == nullptr) return;
    master->FieldDefs().Update();
    for (const auto& param : params_) {
        // A bound parameter keeps its own value; the others take the master field of the same
        // name.
        if (param->Bound()) continue;
        const db::TField& field = *master->FieldByName(param->Name());
        param->AssignFieldValue(field, field.AsVariant());
        // The value follows the master: it is taken again at the next run.
        param->SetBound(false);
        // A null master value still gives the parameter a type.
        if (param->IsNull()) param->SetDataType(db::TFieldType::ftInteger);
    }
}

void TZEBQuery::CopyParamsToProcessor() {
    TZEBSQLParams& target = processor_->Params();
    // A run with as many parameters as the last one fills the same items
    // again, keeping their buffers: a statement run once per reading would
    // otherwise make and free every item each time.
    if (target.Count() != params_.Count()) {
        target.Clear();
        for (int i = 0; i < params_.Count(); ++i) target.AddParam();
    }
    std::int32_t index = 0;
    for (const auto& param : params_) {
        TZEBSQLParam& item = target.Items(index++);
        // Assigning only on change avoids rewriting the name on every run.
        if (item.Name != param->Name()) item.Name = param->Name();
        const db::TFieldType type = param->DataType();
        // A whole number or a float set per row goes over the last one.
        const rtl::Variant& value = param->Value();
        // These fast paths overwrite the item in place and skip the reset below.
        if (type == db::TFieldType::ftInteger && value.VarType() == rtl::varInteger) {
            item.ReplaceWithInteger(value.AsInteger());
            continue;
        }
        if (type == db::TFieldType::ftFloat && value.VarType() == rtl::varDouble) {
            item.ReplaceWithDouble(value.AsDouble());
            continue;
        }
        if (type == db::TFieldType::ftUnknown) {
            // A parameter of unknown type reaches the processor as an item reset to its initial
            // state.
            item.Reset();
            continue;
        }
        // A NULL without type, as a new item is: the value brings its type.
        item.ResetKeepingBuffer(TZEBStorageType::None);
        if (param->IsNull()) {
            // A typed NULL keeps the storage type matching its field type.
            item.Reset(DataTypeToStorageType(FieldTypeToDataType(type)));
            continue;
        }
        switch (type) {
            case db::TFieldType::ftTime:
                item.SetAsTime(param->AsDateTime());
                break;
            case db::TFieldType::ftBlob:
            case db::TFieldType::ftGraphic: {
                const std::string bytes = param->AsString();
                // Guards against a value too long for an engine value's size.
                if (bytes.size() > static_cast<std::size_t>(INT32_MAX - 1))
                    throw EZEBException(core_error::kValueBufferTooSmall);
                item.SetBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), true,
                               TZEBStorageType::Blob);
                break;
            }
            default:
                item.SetAsVariant(param->Value());
                break;
        }
    }
}

void TZEBQuery::RefreshParams() {
    DisableControls();
    auto enable = rtl::OnExit([this] { EnableControls(); });
    db::TDataSource* source = data_link_.DataSource();
    db::TDataSet* master = source != nullptr ? source->DataSet() : nullptr;
    // Nothing is rerun while the master is missing, inactive or in dsSetKey state.
    if (master == nullptr || !master->Active() || master->State() == db::TDataSetState::dsSetKey)
        return;
    Close();
    // Reopening runs the statement again through CreateHandle with the master's new values.
    Open();
}

void TZEBQuery::InternalRefresh() {
    if (!Active()) return;
    // A read-only result is refreshed by running the query again; an editable one uses the
    // dataset's own refresh.
    if (ReadOnly()) {
        Close();
        Open();
        return;
    }
    TZEBDataSet::InternalRefresh();
}

// ---- Master-detail ------------------------------------------------------------------------

void TZEBQuery::GetDetailLinkFields(std::vector<db::TField*>& master_fields,
                                    std::vector<db::TField*>& detail_fields) {
    master_fields.clear();
    detail_fields.clear();
    db::TDataSource* source = data_link_.DataSource();
    db::TDataSet* master = source != nullptr ? source->DataSet() : nullptr;
    if (master == nullptr) return;
    // Pairs go by parameter name; a parameter with no detail field of that name adds only a master
    // field, so the lists can differ in length.
    for (const auto& param : params_) {
        db::TField* field = master->FindField(param->Name());
        if (field == nullptr) continue;
        master_fields.push_back(field);
        if (db::TField* own = FindField(param->Name())) detail_fields.push_back(own);
    }
}

// ---- Provider support -----------------------------------------------------------------------

std::unique_ptr<db::TIndexDef> TZEBQuery::PSGetDefaultOrder() const {
    return db::GetIndexForOrderBy(sql_.Text(), this);
}

std::string TZEBQuery::PSGetTableName() const {
    return db::GetTableNameFromSQL(sql_.Text());
}

void TZEBQuery::PSSetCommandText(std::string_view text) {
    // Empty text leaves the SQL as it is.
    if (!text.empty()) sql_.SetText(text);
}

void TZEBQuery::PSSetParams(const db::TParams& params) {
    // An empty list keeps the current parameters, but the query is closed either way.
    if (params.Count() > 0) params_.Assign(params);
    Close();
}

}  // namespace zeb
