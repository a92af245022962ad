#pragma once
// TZEBBaseConstraintManager: the constraints of one table data object
// (PRIMARY KEY, UNIQUE, NOT NULL, CHECK). It binds their names to field and
// index ObjectIDs, names the unnamed ones, derives UNIQUE and PRIMARY KEY
// constraints from unique and primary indexes, and checks a record buffer
// against all constraints before a write.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "engine/core/constraint_defs.h"
#include "engine/core/index_defs.h"
#include "engine/core/record_id.h"

namespace rtl {
class TStream;
}

namespace zeb {

class TZEBTableData;

class TZEBBaseConstraintManager {
  public:
    explicit TZEBBaseConstraintManager(TZEBTableData* table_data);
    TZEBBaseConstraintManager(const TZEBBaseConstraintManager&) = delete;
    TZEBBaseConstraintManager& operator=(const TZEBBaseConstraintManager&) = delete;
    ~TZEBBaseConstraintManager();

    // Whoever asks for the definitions to change them makes the shared copy
    // stale: it is dropped here, before the change.
    TZEBConstraintDefs& ConstraintDefs() {
        ForgetSharedCopy();
        return constraint_defs_;
    }
    const TZEBConstraintDefs& ConstraintDefs() const { return constraint_defs_; }
    // One read-only copy of the definitions for every cursor that opens the
    // table, made again only after they changed: each open used to copy them
    // whole, a heap object per constraint.
    std::shared_ptr<const TZEBConstraintDefs> SharedConstraintDefs() const;

    void LoadFromStream(rtl::TStream& stream);
    void SaveToStream(rtl::TStream& stream) const;

    void BindConstraints();
    // PRIMARY KEY / UNIQUE: the index named by the target (30325 / 30326
    // "Index '%s' not found") and every key column's field (30331 / 30332
    // "Field '%s' not found"); NOT NULL and CHECK: the target field (kConstraintFieldNotFound).
    // Another type raises kConstraintBindNotImplemented "Not implemented yet".
    void BindConstraint(TZEBConstraintDef& definition);
    // "$C_NotNull$table$field" or "$C_Check$table$field", followed by a random
    // number from 0 to 65534 while the name is taken (kConstraintNameNotImplemented for other
    // types).
    void NameUnnamedConstraints();
    // A primary index derives "C_PK$field...", a unique one "C_Unique$field...".
    void AddIndexConstraint(const TZEBIndexDef& index_def);
    // Deletes the first PRIMARY KEY or UNIQUE constraint bound to the index.
    void DropIndexConstraint(std::int32_t index_id);
    // Targets and key columns naming the old field take the new name, so that a
    // later rebind by name finds the field.
    void RenameField(std::string_view old_name, std::string_view new_name);

    // Walks the constraints in order and stops at the first violation: with
    // raise it raises its engine error, without it answers false. The duplicate
    // test asks the constraint's index (IsKeyUnique on insert,
    // IsKeyUniqueForUpdate against the old buffer on update). Without
    // `look_for_duplicates` that test is left out: a caller whose indexes are
    // filled afterwards finds repeated keys then, and the indexes are empty
    // meanwhile.
    bool CheckConstraints(std::int32_t session, const void* record_buffer, bool raise,
                          const TZEBRecordID& record_id, bool inserting,
                          const void* old_record_buffer, bool look_for_duplicates = true);

  private:
    void ForgetSharedCopy();
    bool IsDuplicate(std::int32_t session, std::int32_t index_id, const void* record_buffer,
                     bool inserting, const void* old_record_buffer);

    TZEBConstraintDefs constraint_defs_;
    TZEBTableData* table_data_;
    // Cursors of several sessions may ask at once.
    mutable std::mutex shared_copy_lock_;
    mutable std::shared_ptr<const TZEBConstraintDefs> shared_copy_;
};

}  // namespace zeb
