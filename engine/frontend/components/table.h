#pragma once
// TZEBTable: the dataset component that opens one table of a database by
// name. Beside the dataset core it chooses the current index (by name or by a
// field list), keeps the platform's index definitions, serves key searches
// and ranges through six key buffers, follows a master dataset, and creates,
// deletes, empties and renames its table, renames fields and adds or deletes
// indexes.
//
// Key buffers (allocated by the dataset core, KeyBufferSize bytes each): the
// cursor's record part followed by a 6-byte key header
//   +0 Modified (byte), +1 Exclusive (byte), +2 key field count (int32 LE;
//   0 means every field of the current index).
//
// The code is split by concern:
//   table.cpp            properties, cursor creation, index choice, index
//                        definitions, Exists, executor and provider services
//   table_keys.cpp       set-key state, key searches, ranges, master-detail
//   table_structure.cpp  CreateTable, DeleteTable, EmptyTable, RenameTable,
//                        RenameField, AddIndex, DeleteIndex; the copies,
//                        imports, restructures and repairs, which
//                        TZEBTableRestructure (table_restructure.h) runs

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/frontend/components/dataset.h"
#include "engine/frontend/components/engine_dialogs.h"
#include "engine/frontend/local/local_cursor.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/index_defs.h"
#include "platform/dataset/params.h"
#include "platform/rtl/variant.h"

namespace db {
class TDataSource;
}

namespace zeb {

class TZEBLocalSession;

using TZEBDataSetNotifyEvent = std::function<void(db::TDataSet& dataset)>;
using TZEBTableProgressEvent =
    std::function<void(db::TDataSet& sender, std::int32_t percent_done, bool& continue_)>;

// Options of an export to SQL text; stored with the form, read by nothing here.
class TZEBExportToSqlOptions {
  public:
    bool Structure = true;
    bool AddDropTable = true;
    bool BlobSettings = false;
    bool Data = false;
    bool FieldNamesInInserts = false;

    void Assign(const TZEBExportToSqlOptions& source) { *this = source; }
};

class TZEBTable : public TZEBDataSet {
  public:
    explicit TZEBTable(TZEBComponent* owner = nullptr);
    ~TZEBTable() override;

    // ---- Published properties ------------------------------------------------------------
    const std::string& TableName() const { return table_name_; }
    // While loading only stores; otherwise a change (case-sensitive) needs a
    // closed table.
    void SetTableName(std::string_view value);
    // Empty while the index was chosen by field names.
    std::string IndexName() const { return by_field_names_ ? std::string() : index_choice_; }
    void SetIndexName(std::string_view value);
    // Empty while the index was chosen by name.
    std::string IndexFieldNames() const { return by_field_names_ ? index_choice_ : std::string(); }
    void SetIndexFieldNames(std::string_view value);
    // Copies the given list.
    void SetIndexDefs(const db::TIndexDefs& value);
    // Set whenever the user changes a definition list (DefChanged).
    bool StoreDefs() const { return store_defs_; }
    void SetStoreDefs(bool value) { store_defs_ = value; }
    bool Exclusive() const { return exclusive_; }
    void SetExclusive(bool value);
    // A table a query only reads (a leaf of its operator tree) is never
    // restructured: it skips the restructure copies of its definitions,
    // which each open would otherwise make and throw away.
    void SetReadOnlyLeaf(bool value) { read_only_leaf_ = value; }
    // Whether the table exists in its database; any failure answers False.
    bool Exists();
    db::TDataSource* MasterSource() const { return master_link_.DataSource(); }
    // "Circular datalinks are not allowed" for a link that would make a circle.
    void SetMasterSource(db::TDataSource* source);
    const std::string& MasterFields() const { return master_link_.FieldNames(); }
    void SetMasterFields(std::string_view value);
    TZEBExportToSqlOptions& ExportToSqlOptions() { return export_to_sql_options_; }
    void SetExportToSqlOptions(const TZEBExportToSqlOptions& value) {
        export_to_sql_options_.Assign(value);
    }

    TZEBDataSetNotifyEvent BeforeCopy, AfterCopy, BeforeImport, AfterImport;
    TZEBDataSetNotifyEvent BeforeRestructure, AfterRestructure;
    TZEBDataSetNotifyEvent BeforeExport, AfterExport, BeforeBatchMove, AfterBatchMove;
    TZEBTableProgressEvent OnCopyProgress, OnImportProgress, OnRestructureProgress;
    TZEBTableProgressEvent OnExportProgress, OnBatchMoveProgress;

    // ---- Public state ----------------------------------------------------------------------
    bool Temporary() const { return temporary_; }
    // True also makes DatabaseName "TEMP".
    void SetTemporary(bool value);
    db::TMasterDataLink& MasterLink() { return master_link_; }

    // ---- Platform overrides ----------------------------------------------------------------
    db::TDataSource* GetDataSource() const override { return master_link_.DataSource(); }
    void InitFieldDefs() override;
    void UpdateIndexDefs() override;
    // In set-key state they end the key edit (commit or restore the key buffer).
    void Post() override;
    void Cancel() override;
    // Property and field-list changes mark the index definitions as not updated.
    void DataEvent(db::TDataEvent event, db::TField* field = nullptr, int info = 0) override;
    // The active master link's fields and the leading fields of the current
    // index they are matched to; empty while closed or without a link.
    void GetDetailLinkFields(std::vector<db::TField*>& master_fields,
                             std::vector<db::TField*>& detail_fields) override;
    // A definition list changed by its user: StoreDefs.
    void DefChanged() override;

    // ---- Autoincrement ---------------------------------------------------------------------
    // The cursor's last autoincrement value of the field (0-based field number
    // as the cursor counts it, or the field's name).
    std::int64_t GetLastAutoincValue(std::int32_t field_no);
    std::int64_t GetLastAutoincValue(std::string_view field_name);

    // ---- Key searches and ranges (table_keys.cpp) ----------------------------------------
    // Set-key state on the lookup key: cleared (SetKey) or as it was (EditKey).
    void SetKey();
    void EditKey();
    // Positions on the record with the lookup key; False leaves the position.
    bool GotoKey();
    // Positions on the first record whose key is not below the lookup key.
    void GotoNearest();
    // The lookup key from values for the leading index fields, then GotoKey /
    // GotoNearest.
    bool FindKey(const std::vector<rtl::Variant>& key_values);
    void FindNearest(const std::vector<rtl::Variant>& key_values);
    void SetRangeStart();
    void SetRangeEnd();
    void EditRangeStart();
    void EditRangeEnd();
    void ApplyRange();
    void CancelRange();
    void SetRange(const std::vector<rtl::Variant>& start_values,
                  const std::vector<rtl::Variant>& end_values);
    // The key header of the key buffer being edited (set-key state).
    bool KeyExclusive() const;
    void SetKeyExclusive(bool value);
    std::int32_t KeyFieldCount() const;
    void SetKeyFieldCount(std::int32_t value);

    // ---- Services of the SQL executor ------------------------------------------------------
    std::string CreateTemporaryIndex(rtl::TStringList& field_names, rtl::TStringList& directions,
                                     rtl::TStringList& cases, bool& created);
    bool FindIndexForFields(rtl::TStringList& field_names, rtl::TStringList& directions,
                            rtl::TStringList& cases);
    void SetTemporaryIndex(rtl::TStringList& field_names, rtl::TStringList& directions,
                           rtl::TStringList& cases);
    void AssignIndexFrom(TZEBTable& other);

    // ---- Provider support ------------------------------------------------------------------
    std::string PSGetTableName() const { return table_name_; }
    void PSSetCommandText(std::string_view text);
    // The index definitions with any of the given options (all for 0).
    std::vector<db::TIndexDef> PSGetIndexDefs(db::TIndexOptions options = 0);
    // The index the table is ordered by; nullptr when none fits.
    std::unique_ptr<db::TIndexDef> PSGetDefaultOrder();
    // The fields of the key: of the first unique index whose fields all exist,
    // else every field.
    std::string PSGetKeyFields();
    void PSSetParams(const db::TParams& params);

    // ---- Structure operations (table_structure.cpp) ----------------------------------------
    void CreateTable();
    void DeleteTable();
    void EmptyTable();
    void RenameTable(std::string_view new_table_name);
    void RenameField(std::string_view old_name, std::string_view new_name);
    void AddIndex(std::string_view name, std::string_view fields, db::TIndexOptions options = 0,
                  std::string_view desc_fields = {}, std::string_view case_ins_fields = {});
    void DeleteIndex(std::string_view name);

    // ---- Copies, imports, restructures and repairs (TZEBTableRestructure) ---------------
    bool RestructureTable(std::string& log);
    // CopyTableTo without a log, ignoring nothing, copying the indexes.
    void CopyTable(std::string_view destination_table_name, std::string_view destination_file = {},
                   std::string_view destination_password = {});
    bool CopyTableTo(std::string_view destination_table_name, std::string& log, bool& continue_,
                     std::string_view destination_file, std::string_view destination_password,
                     bool ignore_errors, bool overwrite, bool copy_indexes, std::int32_t bottom,
                     std::int32_t top);
    bool ImportTable(db::TDataSet& source, std::string& log, const db::TIndexDefs* index_defs);
    void RepairTable();

  protected:
    std::unique_ptr<TZEBCursor> CreateHandle() override;
    void PrepareCursor() override;
    void ResetCursorRange() override;
    void DoOnNewRecord() override;

    // A local cursor on TableName with the table's open options, opened.
    // Needs the database held (a database flag).
    std::unique_ptr<TZEBLocalCursor> CreateLocalCursor();
    // A local cursor for an operation on the table itself, exclusive and
    // writable (not opened).
    std::unique_ptr<TZEBLocalCursor> CreateOperationCursor();
    // "Missing TableName property".
    void CheckTableName() const;

  private:
    friend class TZEBTableRestructure;

    // The field definitions from an opened cursor on the table.
    void LoadFieldDefs(TZEBCursor& cursor);
    // Index definitions from the cursor (or a temporary one when nullptr).
    void ReadIndexDefs(TZEBCursor* cursor);
    // The index name a choice stands for; reads the index definitions again.
    std::string ResolveIndexChoice(const std::string& choice, bool by_field_names,
                                   TZEBCursor* cursor);
    void ChooseIndex(std::string_view value, bool by_field_names);
    void SwitchToIndex(const std::string& index_name);
    // Whether the session of the table's database is in a transaction.
    bool DatabaseInTransaction() const;
    [[noreturn]] void RaiseInTransaction(std::int32_t code, std::string_view operation) const;
    // Persistent data fields that FieldDefs lacks are added to it.
    void AddPersistentFieldDefs();

    // ---- Keys (table_keys.cpp) ---------------------------------------------------------------
    std::int32_t KeySize() const;
    std::uint8_t* KeyHeader(void* key_buffer) const;
    void SetKeyBuffer(TZEBKeyIndex which, bool clear);
    void PostKeyBuffer(bool commit);
    // Writes values into the leading index fields of a key buffer. Answers
    // whether every value went in as stored text, so that no field holds
    // bytes behind its text.
    bool SetKeyFields(TZEBKeyIndex which, const std::vector<rtl::Variant>& values);
    // `key_clean`: the lookup key was just filled by SetKeyFields, which
    // answered true, so the clearing of bytes behind texts is not needed.
    bool GotoKeyBuffer(bool nearest, bool key_clean = false);
    bool SetCursorRange();
    // Cancels the cursor's range; answers whether one was set.
    bool ResetRange();
    db::TField& IndexField(std::size_t position);
    bool MasterLinkActive() const;
    void SetLinkRanges(const std::vector<db::TField*>& master_fields);
    void CheckMasterRange();
    void MasterChanged();
    void MasterDisabled();

    std::string table_name_;
    std::string index_choice_;
    bool by_field_names_ = false;
    bool store_defs_ = false;
    bool read_only_leaf_ = false;
    bool exclusive_ = false;
    bool temporary_ = false;
    bool repair_open_ = false;
    db::TMasterDataLink master_link_;
    TZEBExportToSqlOptions export_to_sql_options_;
};

}  // namespace zeb
