// TZEBTable: creating, deleting, emptying and renaming the table, renaming
// fields, adding and deleting indexes.

#include "engine/core/frontend_error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/components/table_definitions.h"
#include "engine/frontend/components/table_restructure.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {

void TZEBTable::CreateTable() {
    CheckInactive();
    CheckTableName();
    SetDBFlag(kDBFlagTableOp, true);
    // Runs on every exit, including a throw, so the table-operation flag is never left set.
    auto release = rtl::OnExit([this] { SetDBFlag(kDBFlagTableOp, false); });
    std::unique_ptr<TZEBLocalCursor> cursor = CreateOperationCursor();
    AddPersistentFieldDefs();

    TZEBAdvFieldDefs& fields = AdvFieldDefs();
    // With no advanced field definitions, the platform FieldDefs are the source: GUID sizes are
    // fixed, then the fields are copied and validated. Otherwise the advanced definitions are the
    // source and overwrite FieldDefs after validation. Either way, both lists describe the same
    // fields.
    if (fields.GetCount() == 0) {
        FixGuidFieldDefSizes(FieldDefs());
        FieldDefsToAdvFieldDefs(FieldDefs(), fields);
        ValidateAdvFieldDefs(fields, TableName());
    } else {
        PrepareAdvFieldDefs(fields);
        ValidateAdvFieldDefs(fields, TableName());
        AdvFieldDefsToFieldDefs(fields, FieldDefs());
    }
    TZEBAdvIndexDefs& indexes = AdvIndexDefs();
    // Indexes follow the same rule. Sizes are adjusted after either direction, against the final
    // field list.
    if (indexes.GetCount() == 0) {
        IndexDefsToAdvIndexDefs(IndexDefs(), indexes);
    } else {
        AdvIndexDefsToIndexDefs(indexes, IndexDefs());
    }
    AdjustIndexSizes(indexes, fields);

    TZEBIndexDefs engine_indexes;
    TZEBFieldDefs engine_fields;
    TZEBConstraintDefs engine_constraints;
    AdvIndexDefsToEngineIndexDefs(indexes, fields, engine_indexes);
    // Field conversion takes the converted indexes, so indexes must be converted first.
    AdvFieldDefsToEngineDefs(fields, engine_indexes, Temporary(), engine_fields,
                             engine_constraints);
    // Checked after all conversions, so a definition error is raised before the transaction error.
    if (DatabaseInTransaction())
        RaiseInTransaction(frontend_error::kCreateTableInTransaction, "CreateTable");
    cursor->CreateTable(engine_fields, engine_indexes, engine_constraints);
    // The updated mark on IndexDefs is cleared after each operation here that changes the stored
    // indexes or fields: create, delete, field rename, and adding or deleting an index.
    IndexDefs().SetUpdated(false);
}

void TZEBTable::DeleteTable() {
    // An open table is closed rather than refused, unlike the other table operations, which
    // require an inactive table.
    Close();
    CheckTableName();
    SetDBFlag(kDBFlagTableOp, true);
    auto release = rtl::OnExit([this] { SetDBFlag(kDBFlagTableOp, false); });
    std::unique_ptr<TZEBLocalCursor> cursor = CreateOperationCursor();
    if (DatabaseInTransaction())
        RaiseInTransaction(frontend_error::kDeleteTableInTransaction, "DeleteTable");
    cursor->DeleteTable();
    IndexDefs().SetUpdated(false);
}

// Unlike create, delete and rename, emptying is not refused inside a transaction here.
void TZEBTable::EmptyTable() {
    CheckInactive();
    CheckTableName();
    SetDBFlag(kDBFlagTableOp, true);
    auto release = rtl::OnExit([this] { SetDBFlag(kDBFlagTableOp, false); });
    std::unique_ptr<TZEBLocalCursor> cursor = CreateOperationCursor();
    cursor->EmptyTable();
}

void TZEBTable::RenameTable(std::string_view new_table_name) {
    CheckInactive();
    CheckTableName();
    SetDBFlag(kDBFlagTableOp, true);
    auto release = rtl::OnExit([this] { SetDBFlag(kDBFlagTableOp, false); });
    std::unique_ptr<TZEBLocalCursor> cursor = CreateOperationCursor();
    if (DatabaseInTransaction())
        RaiseInTransaction(frontend_error::kRenameTableInTransaction, "RenameTable");
    cursor->RenameTable(new_table_name);
    // The component takes the new name only after the cursor's rename succeeded, so on failure it
    // keeps the old name.
    SetTableName(new_table_name);
}

void TZEBTable::RenameField(std::string_view old_name, std::string_view new_name) {
    CheckInactive();
    // The rename needs the table open exclusively. The guards run in reverse order: the table is
    // closed first, then the caller's exclusive setting is restored, even when the rename raises.
    const bool was_exclusive = exclusive_;
    exclusive_ = true;
    auto restore = rtl::OnExit([this, was_exclusive] { exclusive_ = was_exclusive; });
    Open();
    auto close = rtl::OnExit([this] { Close(); });
    if (DatabaseInTransaction())
        RaiseInTransaction(frontend_error::kRenameFieldInTransaction, "RenameField");
    Cursor()->RenameField(old_name, new_name);
    IndexDefs().SetUpdated(false);
}

void TZEBTable::AddIndex(std::string_view name, std::string_view fields, db::TIndexOptions options,
                         std::string_view desc_fields, std::string_view case_ins_fields) {
    FieldDefs().Update();
    SetDBFlag(kDBFlagIndexDefs, true);
    auto release = rtl::OnExit([this] { SetDBFlag(kDBFlagIndexDefs, false); });
    std::unique_ptr<TZEBLocalCursor> own;
    TZEBCursor* cursor = Cursor();
    // An open table works through its own cursor in browse mode. A closed one gets a temporary
    // local cursor, owned by own and freed at exit.
    if (cursor != nullptr) {
        CheckBrowseMode();
        CursorPosChanged();
    } else {
        CheckTableName();
        own = CreateLocalCursor();
        cursor = own.get();
    }
    // These checks come after cursor setup, so a closed table with a bad name raises its
    // table-name error first.
    if (name.empty())
        throw EZEBException(frontend_error::kAddIndexNameInvalid, {std::string(name)});
    if (fields.empty())
        throw EZEBException(frontend_error::kAddIndexWithoutFields, {std::string(fields)});
    if (DatabaseInTransaction())
        RaiseInTransaction(frontend_error::kAddIndexInTransaction, "AddIndex");
    TZEBIndexDef definition;
    BuildIndexDef(definition, name, fields, options, false, desc_fields, case_ins_fields, {},
                  FieldDefs());
    cursor->InitFieldDefs();
    // Adding an index needs an exclusive lock. When it is not granted, the table is reported as
    // open elsewhere.
    if (!cursor->LockTable(TZEBTableLockType::Exclusive, 50, 100, true)) {
        throw EZEBException(frontend_error::kAddIndexTableOpenElsewhere, {TableName()});
    }
    {
        // Scoped so that the lock is released right after AddIndex, before the mark is cleared,
        // and also when AddIndex raises.
        auto unlock =
            rtl::OnExit([cursor] { cursor->UnlockTable(TZEBTableLockType::Exclusive, true); });
        cursor->AddIndex(definition);
    }
    IndexDefs().SetUpdated(false);
}

void TZEBTable::DeleteIndex(std::string_view name) {
    SetDBFlag(kDBFlagIndexDefs, true);
    auto release = rtl::OnExit([this] { SetDBFlag(kDBFlagIndexDefs, false); });
    std::unique_ptr<TZEBLocalCursor> own;
    // Same cursor choice as AddIndex, but no exclusive lock is taken and FieldDefs are not updated
    // first.
    TZEBCursor* cursor = Cursor();
    if (cursor != nullptr) {
        CheckBrowseMode();
    } else {
        CheckTableName();
        own = CreateLocalCursor();
        cursor = own.get();
    }
    if (DatabaseInTransaction())
        RaiseInTransaction(frontend_error::kDeleteIndexInTransaction, "DeleteIndex");
    cursor->InitFieldDefs();
    cursor->DeleteIndex(name);
    IndexDefs().SetUpdated(false);
}

// ---- Copies, imports, restructures and repairs -------------------------------------------------

bool TZEBTable::RestructureTable(std::string& log) {
    // The restructure object lives only for this call.
    return TZEBTableRestructure(*this).Restructure(log);
}

void TZEBTable::CopyTable(std::string_view destination_table_name,
                          std::string_view destination_file,
                          std::string_view destination_password) {
    std::string log;
    bool continue_ = true;
    // No ignoring of errors, no overwrite, indexes copied, progress over the full 0 to 100 range.
    // The result, log and continue flag are discarded, so a failure reaches the caller only as an
    // exception.
    CopyTableTo(destination_table_name, log, continue_, destination_file, destination_password,
                false, false, true, 0, 100);
}

bool TZEBTable::CopyTableTo(std::string_view destination_table_name, std::string& log,
                            bool& continue_, std::string_view destination_file,
                            std::string_view destination_password, bool ignore_errors,
                            bool overwrite, bool copy_indexes, std::int32_t bottom,
                            std::int32_t top) {
    return TZEBTableRestructure(*this).CopyTo(destination_table_name, log, continue_,
                                              destination_file, destination_password, ignore_errors,
                                              overwrite, copy_indexes, bottom, top);
}

bool TZEBTable::ImportTable(db::TDataSet& source, std::string& log,
                            const db::TIndexDefs* index_defs) {
    return TZEBTableRestructure(*this).Import(source, log, index_defs);
}

void TZEBTable::RepairTable() {
    TZEBTableRestructure(*this).Repair();
}

}  // namespace zeb
