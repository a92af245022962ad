/*
 * Builds and owns the station's data components from the schema. The constructor creates them in
 * order: databases, then tables with their data sources and a name index, then (once every table
 * exists) persistent fields, lookups and master links, and last the copy table and the queries.
 * DataModuleCreate must follow construction: it points the databases at their files, refuses a
 * missing or unwritable user data file, and opens the tables through OpenAll. Lookups by name
 * throw std::out_of_range for an absent component, while FindTable and FindField answer nullptr,
 * with a small cache in front of the index.
 */
#include "app/base/data/data_module.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "app/base/language/dictionary_entries.h"
#include "app/base/schema/schema.h"
#include "app/base/schema/schema_build.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/file_faults.h"
#include "app/base/state/helpers.h"
#include "app/base/state/message_box.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/engine_dialogs.h"
#include "engine/frontend/components/failure_cause.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/field.h"
#include "platform/rtl/exceptions.h"

namespace app {

// Set as the constructor's last step and cleared by the destructor only while it still points at
// that object, so the free functions at the end see nullptr before construction and after
// destruction.
TDM* DM = nullptr;

namespace {

template <typename Map>
auto& Find(Map& map, std::string_view name, const char* what) {
    auto found = map.find(name);
    if (found == map.end())
        throw std::out_of_range(std::string("The data module has no ") + what + " '" +
                                std::string(name) + "'");
    return *found->second;
}

}  // namespace

TDM::TDM(AppState& state) : state_(state) {
    zeb::StartupEngine();
    // Databases come first because the copy table and queries below read their DatabaseName by
    // component name.
    for (const schema::Database& spec : schema::Databases()) {
        auto database = std::make_unique<zeb::TZEBDatabase>();
        schema::ConfigureDatabase(spec, *database);
        databases_.emplace(std::string(spec.Component), std::move(database));
    }
    // First pass: every table and its data source must exist before any field is added, since
    // lookups and master links in the second pass refer to other tables by name.
    for (const schema::Table& spec : schema::Tables()) {
        auto table = std::make_unique<zeb::TZEBTable>();
        schema::ConfigureTable(spec, *table);
        // The filter text follows once the tables are open; the mark is set now.
        if (spec.Filtered) table->SetFiltered(true);
        auto source = std::make_unique<db::TDataSource>(table.get());
        source->SetName(std::string(spec.DataSource));
        sources_.emplace(std::string(spec.Name), std::move(source));
        // The index holds a non-owning pointer taken before the unique_ptr moves into tables_; the
        // moved pointer keeps the same object, so the index entry stays valid.
        table_index_.emplace(std::string(spec.Name), table.get());
        tables_.emplace(std::string(spec.Name), std::move(table));
    }
    for (const schema::Table& spec : schema::Tables()) {
        zeb::TZEBTable& table = Table(spec.Name);
        // The schema resolves a lookup's target table through this callback; it uses FindTable, so
        // an unknown name gives nullptr rather than an exception.
        schema::AddPersistentFields(spec, table, [this](std::string_view name) {
            return static_cast<db::TDataSet*>(FindTable(name));
        });
        // Only tables whose schema names a master are linked, and the link follows the master's
        // data source.
        if (!spec.MasterTable.empty()) {
            table.SetMasterSource(&DataSource(spec.MasterTable));
            table.SetMasterFields(spec.MasterFields);
        }
    }
    table_for_copy_ = std::make_unique<zeb::TZEBTable>();
    table_for_copy_->SetName(schema::kCopyTableComponent);
    table_for_copy_->SetDatabaseName(Database(schema::kCopyTableDatabase).DatabaseName());
    for (const schema::Query& spec : schema::Queries()) {
        auto query = std::make_unique<zeb::TZEBQuery>();
        query->SetName(spec.Component);
        query->SetDatabaseName(Database(spec.Database).DatabaseName());
        query->SetDataSource(&DataSource(spec.ParamSourceTable));
        queries_.emplace(std::string(spec.Component), std::move(query));
    }
    // Bound only after every table exists, because the handlers reach other tables by name.
    BindEvents();
    DM = this;
}

// Closes queries, then tables, then databases, so nothing is still open on a database as it
// closes; each failure is swallowed so it neither stops the rest nor leaves the destructor.
TDM::~TDM() {
    if (DM == this) DM = nullptr;
    for (auto& [name, query] : queries_) {
        try {
            query->Close();
        } catch (...) {
        }
    }
    for (auto& [name, table] : tables_) {
        try {
            table->Close();
        } catch (...) {
        }
    }
    for (auto& [name, database] : databases_) {
        try {
            database->Close();
        } catch (...) {
        }
    }
}

// ---- Start-up -------------------------------------------------------------------------------

void TDM::DataModuleCreate() {
    AppState& state = state_;
    // The settings file supplies DataFile and ExeDir before any path is set from them.
    ReadIniDataDir(state);
    zeb::TZEBDatabase& a5 = Database("a5");
    a5.SetDatabaseFileName(state.DataFile);
    // Only databases marked as program files get a path below ExeDir; a5 takes the user's data
    // file.
    for (const schema::Database& spec : schema::Databases()) {
        if (spec.File == schema::DatabaseFile::Program)
            Database(spec.Component)
                .SetDatabaseFileName(state.ExeDir + std::string(spec.RelativePath));
    }

    // A named but absent file warns and stops here; with an empty DataFile this check is passed
    // over and the write check below runs.
    if (!a5.Exists() && !state.DataFile.empty()) {
        ReadIniLanguage(state);
        ShowMessage(TDMMessageKind::Warning, NoDatabaseText(state.LanguageCode));
        state.NoDatabase = kFlagOn;
        return;
    }
    // A data file the station may not write would open for reading only,
    // and every change there would fail: it is refused at once, by name,
    // and the start-up asks for another one.
    if (const std::optional<TFileFault> fault = MissingWriteRight(state.DataFile)) {
        // The language is read just before each message so its text follows the settings file.
        ReadIniLanguage(state);
        ShowMessage(TDMMessageKind::Error,
                    FileFaultText(*fault, state.DataFile, state.LanguageCode) + "\n\n" +
                        ChooseAnotherDataFileText(state.LanguageCode));
        state.NoDatabase = kFlagOn;
        return;
    }
    try {
        // OpenAll already absorbs rtl::EAbort per table, so what reaches the handler is a failure
        // to connect or any other open failure.
        a5.Open();
        OpenAll();
    } catch (...) {
        // The file stays as it is: the start-up asks for another one. Where
        // the station knows what is wrong with the file (another copy of
        // the program holds it, it is damaged), it says so.
        const std::exception_ptr failure = std::current_exception();
        try {
            a5.Close();
        } catch (...) {
        }
        ReadIniLanguage(state);
        // A recognised cause gets an error naming it plus the request for another file; any other
        // gets the plain no-database message and the settings notice.
        if (zeb::DescribeFailure(failure).Cause != zeb::TZEBFailureCause::Other)
            ShowMessage(TDMMessageKind::Error, FailureText(failure, state.LanguageCode) + "\n\n" +
                                                   ChooseAnotherDataFileText(state.LanguageCode));
        else
            ShowMessage(TDMMessageKind::Message, NoDatabaseText(state.LanguageCode) + "  " +
                                                     UiText(state, text::kSettingsNotLoaded));
        state.NoDatabase = kFlagOn;
        return;
    }
    // Reached only after every open succeeded; the Filtered mark was set in the constructor, the
    // text now.
    Table("GERLIST").SetFilterText(std::string(schema::kDeviceListFilter));
}

// Any exception other than rtl::EAbort leaves the loop at once and reaches the caller, with the
// tables opened before it still open.
void TDM::OpenAll() {
    for (std::string_view name : schema::OpenAllOrder()) {
        try {
            Table(name).Open();
        } catch (const rtl::EAbort&) {
            // The table's upgrade failed and was reported: the program goes on
            // without that table.
        }
    }
    // A table opened before the tables its lookups read (the samples before
    // the testers and plans) looked its current row up in closed tables:
    // that row would show no plan and no tester until the table moves, and
    // START would find no plan. Read those rows again now that every table
    // is open.
    for (std::string_view name : schema::OpenAllOrder()) {
        zeb::TZEBTable& table = Table(name);
        // A table left closed by a failed upgrade, or one with no rows, has no current row to read
        // again.
        if (!table.Active() || table.IsEmpty()) continue;
        const auto& fields = table.Fields();
        // Only tables holding at least one lookup field are refreshed: one with three data fields
        // and a lookup is, one with data fields alone is not.
        if (std::any_of(fields.begin(), fields.end(),
                        [](const db::TField* field) { return field->Lookup(); }))
            table.Refresh();
    }
}

FieldLabelCaptions TDM::GetLabels() {
    return app::GetLabels(
        Table("TEXTE"),
        [this](std::string_view table, std::string_view field) { return FindField(table, field); },
        state_);
}

// ---- Components -----------------------------------------------------------------------------

zeb::TZEBDatabase& TDM::Database(std::string_view component) {
    return Find(databases_, component, "database");
}

// FindTable answers through its cache or the index; Find runs only to throw the out_of_range error
// for an unknown name.
zeb::TZEBTable& TDM::Table(std::string_view table_name) {
    if (zeb::TZEBTable* table = FindTable(table_name)) return *table;
    return Find(tables_, table_name, "table");
}

zeb::TZEBTable* TDM::FindTable(std::string_view table_name) {
    // Fibonacci hashing of the address: literals lie close together.
    const std::uint64_t key =
        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(table_name.data())) ^
        table_name.size();
    // The key mixes the text's address with its length; the multiply and a shift by 60 keep the
    // top 4 bits, giving a slot from 0 to 15, matching kTableHits.
    TableHit& hit = table_hits_[static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> 60)];
    // A hit needs the same address, length and bytes as the stored name: a buffer reused for
    // another name fails on length or on memcmp, and an untouched slot fails because its name is
    // nullptr.
    if (hit.text == table_name.data() && hit.size == table_name.size() && hit.name != nullptr &&
        std::memcmp(hit.name->data(), table_name.data(), table_name.size()) == 0) {
        return hit.table;
    }
    // On a miss the slot is overwritten, so two names sharing a slot evict each other but never
    // answer with the wrong table.
    auto found = table_index_.find(table_name);
    if (found == table_index_.end()) return nullptr;
    // The slot points at the index's own key, whose storage stays fixed while the index is not
    // changed.
    hit = {table_name.data(), table_name.size(), &found->first, found->second};
    return found->second;
}

db::TDataSource& TDM::DataSource(std::string_view table_name) {
    return Find(sources_, table_name, "data source of table");
}

zeb::TZEBQuery& TDM::Query(std::string_view component) {
    return Find(queries_, component, "query");
}

db::TField* TDM::FindField(std::string_view table_name, std::string_view field_name) {
    zeb::TZEBTable* table = FindTable(table_name);
    // An unknown table and an unknown field both give nullptr.
    return table == nullptr ? nullptr : table->FindField(field_name);
}

db::TField& TDM::Field(std::string_view table_name, std::string_view field_name) {
    db::TField* field = FindField(table_name, field_name);
    if (field == nullptr)
        throw std::out_of_range("The data module has no field '" + std::string(table_name) + "." +
                                std::string(field_name) + "'");
    return *field;
}

// Throws std::out_of_range if any of these eight tables is missing, so a returned set has all of
// them filled.
DictionaryTables TDM::DictTables() {
    DictionaryTables tables;
    tables.dictionary = &Table("dictionary");
    tables.KanalX = &Table("KanalX");
    tables.Ablauf = &Table("Ablauf");
    tables.KanalY = &Table("KanalY");
    tables.TypeX = &Table("TypeX");
    tables.TypeY = &Table("TypeY");
    tables.ScaleX = &Table("ScaleX");
    tables.MessArt = &Table("MessArt");
    return tables;
}

// ---- Messages -------------------------------------------------------------------------------

void TDM::ShowMessage(TDMMessageKind kind, const std::string& text) {
    // Message, and any other value, falls to the information box.
    switch (kind) {
        case TDMMessageKind::Warning:
            ShowWarningMessage(text);
            break;
        case TDMMessageKind::Error:
            ShowErrorMessage(text);
            break;
        default:
            ShowInfoMessage(text);
            break;
    }
}

// Must run inside a catch block: the text is taken from the exception being handled.
void TDM::ReportUpgradeFailure() {
    ShowMessage(TDMMessageKind::Error, CurrentExceptionText(state_.LanguageCode));
}

// Checks the program-file databases in schema order and stops at the first one that cannot be
// written; the language is read only then, so when every file may be written nothing is read and
// the answer is empty.
std::string StationFilesRefusal(AppState& state) {
    for (const schema::Database& spec : schema::Databases()) {
        if (spec.File != schema::DatabaseFile::Program) continue;
        const std::string file = state.ExeDir + std::string(spec.RelativePath);
        if (const std::optional<TFileFault> fault = MissingWriteRight(file)) {
            ReadIniLanguage(state);
            return FileFaultText(*fault, file, state.LanguageCode) + "\n\n" +
                   ProgramEndsText(state.LanguageCode);
        }
    }
    return {};
}

db::TDataSet* OpenDMTable(std::string_view table_name) {
    if (DM == nullptr) return nullptr;
    db::TDataSet* table = DM->FindTable(table_name);
    // Returns the table only while it is open, so callers treat a missing module, an unknown name
    // and a closed table alike.
    return table != nullptr && table->Active() ? table : nullptr;
}

std::string DMFieldCaption(std::string_view table_name, std::string_view field_name) {
    const db::TField* found = DM != nullptr ? DM->FindField(table_name, field_name) : nullptr;
    return found != nullptr ? found->DisplayLabel() : std::string();
}

}  // namespace app
