/*
 * Keeps one table's constraint definitions: loads and saves them, binds their field and index
 * names to object ids, names the unnamed ones, and checks a record buffer against them. Checks
 * look fields up by the bound ids, so BindConstraint must have run on a definition before
 * CheckConstraints uses it. Every call that changes the definitions first drops the shared copy,
 * so the next SharedConstraintDefs builds a fresh one. Duplicate checks of primary key and unique
 * constraints go to the unique checks of the index each one targets.
 */
#include "engine/storage/tables/constraint_manager.h"

#include <memory>
#include <string>

#include "engine/core/error_codes.h"
#include "engine/core/field_defs.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/value_compare.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/index.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/record_manager.h"
#include "engine/storage/tables/table_data.h"
#include "platform/rtl/text_case.h"

namespace zeb {

namespace {

// Compares names without regard to case by upper-casing both sides.
bool SameName(std::string_view a, std::string_view b) {
    return rtl::AnsiUpperCase(a) == rtl::AnsiUpperCase(b);
}

// Stored names are cut to this length, so any lookup of a generated name must use the cut form
// too.
std::string Cut(std::string text) {
    if (text.size() > kMaxObjectNameLength) text.resize(kMaxObjectNameLength);
    return text;
}

// Both types are stored as TZEBConstraintDefUnique with a column list; the casts in
// BindConstraint, RenameField and CheckConstraints rely on this.
bool IsKeyConstraint(const TZEBConstraintDef& definition) {
    return definition.ConstraintType() == TZEBConstraintType::PrimaryKey ||
           definition.ConstraintType() == TZEBConstraintType::Unique;
}

}  // namespace

TZEBBaseConstraintManager::TZEBBaseConstraintManager(TZEBTableData* table_data)
    : table_data_(table_data) {}

TZEBBaseConstraintManager::~TZEBBaseConstraintManager() = default;

// The copy is built lazily under the lock. A caller's shared_ptr stays valid after
// ForgetSharedCopy, because it only releases the manager's own reference.
std::shared_ptr<const TZEBConstraintDefs> TZEBBaseConstraintManager::SharedConstraintDefs() const {
    const std::lock_guard<std::mutex> guard(shared_copy_lock_);
    if (!shared_copy_) {
        auto copy = std::make_shared<TZEBConstraintDefs>();
        copy->Assign(constraint_defs_);
        shared_copy_ = std::move(copy);
    }
    return shared_copy_;
}

void TZEBBaseConstraintManager::ForgetSharedCopy() {
    const std::lock_guard<std::mutex> guard(shared_copy_lock_);
    shared_copy_.reset();
}

// Dropping the copy first keeps readers from getting a copy of the definitions being replaced.
void TZEBBaseConstraintManager::LoadFromStream(rtl::TStream& stream) {
    ForgetSharedCopy();
    constraint_defs_.LoadFromStream(stream);
}

void TZEBBaseConstraintManager::SaveToStream(rtl::TStream& stream) const {
    constraint_defs_.SaveToStream(stream);
}

// The first failing bind throws and stops the loop, so the definitions before it stay bound.
void TZEBBaseConstraintManager::BindConstraints() {
    ForgetSharedCopy();
    for (std::int32_t i = 0; i < constraint_defs_.GetCount(); ++i)
        BindConstraint(constraint_defs_[i]);
}

// Primary key and unique constraints find their index by TargetName and each column's field by
// FieldName; the error code tells which of the two failed. NotNull and Check bind their single
// target field. Any other type leaves the switch and raises at the end.
void TZEBBaseConstraintManager::BindConstraint(TZEBConstraintDef& definition) {
    ForgetSharedCopy();
    const TZEBFieldDefs& fields = table_data_->FieldDefs();
    switch (definition.ConstraintType()) {
        case TZEBConstraintType::PrimaryKey:
        case TZEBConstraintType::Unique: {
            const bool primary = definition.ConstraintType() == TZEBConstraintType::PrimaryKey;
            const TZEBIndexDef* index =
                table_data_->IndexManager()->IndexDefs().FindByName(definition.TargetName());
            if (!index) {
                throw EZEBException(primary ? 30325 : 30326, "Index '%s' not found",
                                    {definition.TargetName()});
            }
            // TargetID is set before the columns are resolved, so a missing field throws with the
            // index id already stored.
            definition.TargetID = index->ObjectID;
            for (TZEBConstraintColumn& column :
                 static_cast<TZEBConstraintDefUnique&>(definition).Columns) {
                const TZEBFieldDef* field = fields.FindByName(column.FieldName);
                if (!field) {
                    throw EZEBException(primary ? 30331 : 30332, "Field '%s' not found",
                                        {column.FieldName});
                }
                column.FieldID = field->ObjectID;
            }
            return;
        }
        case TZEBConstraintType::NotNull:
        case TZEBConstraintType::Check: {
            const TZEBFieldDef* field = fields.FindByName(definition.TargetName());
            if (!field)
                throw EZEBException(storage_error::kConstraintFieldNotFound,
                                    {definition.TargetName()});
            definition.TargetID = field->ObjectID;
            return;
        }
    }
    throw EZEBException(storage_error::kConstraintBindNotImplemented);
}

// Only NotNull and Check constraints get generated names; an unnamed key constraint raises. For
// table T and field A a NotNull name is "$C_NotNull$T$A". While the cut name is already taken, a
// random number is appended to the base, and the loop tries again.
void TZEBBaseConstraintManager::NameUnnamedConstraints() {
    ForgetSharedCopy();
    rtl::Random& random = table_data_->DatabaseData()->Environment().GetRandom();
    for (std::int32_t i = 0; i < constraint_defs_.GetCount(); ++i) {
        TZEBConstraintDef& definition = constraint_defs_[i];
        if (!definition.Name().empty()) continue;
        std::string base;
        if (definition.ConstraintType() == TZEBConstraintType::NotNull) {
            base = "$C_NotNull$";
        } else if (definition.ConstraintType() == TZEBConstraintType::Check) {
            base = "$C_Check$";
        } else {
            throw EZEBException(storage_error::kConstraintNameNotImplemented);
        }
        base += definition.TableName() + "$" + definition.TargetName();
        std::string name = base;
        while (constraint_defs_.FindByName(Cut(name)))
            name = base + std::to_string(random.Next(65535));
        definition.SetName(Cut(name));
    }
}

// IndexDefToConstraintDef can return null for an index that carries no constraint; then nothing is
// added. A reference is taken before the unique_ptr moves into the list, which leaves the object's
// address unchanged, so the new definition can be bound after it is added.
void TZEBBaseConstraintManager::AddIndexConstraint(const TZEBIndexDef& index_def) {
    ForgetSharedCopy();
    std::unique_ptr<TZEBConstraintDef> constraint = IndexDefToConstraintDef(index_def);
    if (!constraint) return;
    constraint->TargetID = index_def.ObjectID;
    constraint->SetTableName(table_data_->TableName());
    constraint->ObjectID = table_data_->DatabaseData()->GetNewTableId();
    TZEBConstraintDef& added = *constraint;
    constraint_defs_.Add(std::move(constraint));
    BindConstraint(added);
}

// Removes only the first key constraint that targets the index and stops there.
void TZEBBaseConstraintManager::DropIndexConstraint(std::int32_t index_id) {
    ForgetSharedCopy();
    for (std::int32_t i = 0; i < constraint_defs_.GetCount(); ++i) {
        const TZEBConstraintDef& definition = constraint_defs_[i];
        if (IsKeyConstraint(definition) && definition.TargetID == index_id) {
            constraint_defs_.Delete(i);
            return;
        }
    }
}

// Key constraints rename matching column names, which are cut to the name limit; other constraints
// rename their target. Bound ids are not touched.
void TZEBBaseConstraintManager::RenameField(std::string_view old_name, std::string_view new_name) {
    ForgetSharedCopy();
    for (std::int32_t i = 0; i < constraint_defs_.GetCount(); ++i) {
        TZEBConstraintDef& definition = constraint_defs_[i];
        if (IsKeyConstraint(definition)) {
            for (TZEBConstraintColumn& column :
                 static_cast<TZEBConstraintDefUnique&>(definition).Columns) {
                if (SameName(column.FieldName, old_name))
                    column.FieldName = Cut(std::string(new_name));
            }
        } else if (SameName(definition.TargetName(), old_name)) {
            definition.SetTargetName(new_name);
        }
    }
}

// An empty table cannot hold a duplicate, so the index is not searched. An insert checks the new
// buffer alone; an update also hands the old buffer to the index.
bool TZEBBaseConstraintManager::IsDuplicate(std::int32_t session, std::int32_t index_id,
                                            const void* record_buffer, bool inserting,
                                            const void* old_record_buffer) {
    if (table_data_->RecordManager()->GetRecordCount() == 0) return false;
    TZEBIndex& index = table_data_->IndexManager()->GetIndex(index_id);
    if (inserting) return !index.IsKeyUnique(session, record_buffer);
    return !index.IsKeyUniqueForUpdate(session, old_record_buffer, record_buffer);
}

// Checks the constraints in list order and stops at the first violation: it throws when raise is
// set and returns false otherwise. A bound id with no field throws whatever raise is, and so does
// any constraint type the switch does not handle.
bool TZEBBaseConstraintManager::CheckConstraints(std::int32_t session, const void* record_buffer,
                                                 bool raise, const TZEBRecordID& /*record_id*/,
                                                 bool inserting, const void* old_record_buffer,
                                                 bool look_for_duplicates) {
    const TZEBFieldDefs& fields = table_data_->FieldDefs();
    auto violated = [raise](std::int32_t code, std::string_view text, rtl::FormatArgs args) {
        if (raise) throw EZEBException(code, text, args);
        return false;
    };
    for (std::int32_t i = 0; i < constraint_defs_.GetCount(); ++i) {
        const TZEBConstraintDef& definition = constraint_defs_[i];
        switch (definition.ConstraintType()) {
            case TZEBConstraintType::PrimaryKey: {
                const auto& columns =
                    static_cast<const TZEBConstraintDefUnique&>(definition).Columns;
                // A set buffer bit marks a null field, as in the NotNull case. A primary key fails
                // this check only when every column is null: for key (A,B) with A null and B = 5,
                // the loop stops at B and the check passes.
                bool all_null = true;
                for (const TZEBConstraintColumn& column : columns) {
                    const std::int32_t field_no = fields.IndexOfObjectID(column.FieldID);
                    if (field_no < 0)
                        throw EZEBException(storage_error::kUniqueFieldMissing, {column.FieldID});
                    if (!GetBufferBit(field_no, record_buffer)) {
                        all_null = false;
                        break;
                    }
                }
                if (all_null) {
                    // Only a violation names the columns.
                    std::string names;
                    for (const TZEBConstraintColumn& column : columns)
                        names += fields[fields.IndexOfObjectID(column.FieldID)].Name() + ",";
                    if (!names.empty()) names.pop_back();
                    return violated(30330,
                                    "Constraint '%s' violated. Value in field '%s' cannot be null",
                                    {definition.Name(), names});
                }
                // The index search runs only when the caller asks for duplicates.
                if (look_for_duplicates && IsDuplicate(session, definition.TargetID, record_buffer,
                                                       inserting, old_record_buffer)) {
                    return violated(30319, "Primary Key constraint '%s' violated. Duplicate found.",
                                    {definition.Name()});
                }
                break;
            }
            case TZEBConstraintType::Unique:
                if (look_for_duplicates && IsDuplicate(session, definition.TargetID, record_buffer,
                                                       inserting, old_record_buffer)) {
                    return violated(30320, "Constraint unique '%s' violated. Duplicate found.",
                                    {definition.Name()});
                }
                break;
            case TZEBConstraintType::NotNull: {
                const std::int32_t field_no = fields.IndexOfObjectID(definition.TargetID);
                if (field_no < 0)
                    throw EZEBException(storage_error::kNotNullFieldMissing, {definition.TargetID});
                if (GetBufferBit(field_no, record_buffer)) {
                    return violated(30026,
                                    "Constraint '%s' violated. Value in field '%s' cannot be null",
                                    {definition.Name(), fields[field_no].Name()});
                }
                break;
            }
            case TZEBConstraintType::Check: {
                const std::int32_t field_no = fields.IndexOfObjectID(definition.TargetID);
                if (field_no < 0)
                    throw EZEBException(storage_error::kCheckFieldMissing, {definition.TargetID});
                // A null value skips the range check; rejecting nulls is left to NotNull
                // constraints.
                if (GetBufferBit(field_no, record_buffer)) break;
                const TZEBFieldDef& field = fields[field_no];
                const void* value =
                    static_cast<const std::uint8_t*>(record_buffer) + field.BufferOffset;
                const auto& check = static_cast<const TZEBConstraintDefCheck&>(definition);
                // The bound is the first operand, so Greater means the value lies below the
                // minimum: with MinValue 10 and a value of 7 this raises 30029. A value equal to
                // the bound passes.
                if (!check.MinValue.IsNull() &&
                    CompareValueBuffers(check.MinValue.Data(), value, check.MinValue.StorageType(),
                                        field.StorageType, false,
                                        false) == TZEBCompareResult::Greater) {
                    return violated(
                        30029,
                        "Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'",
                        {definition.Name(), field.Name(), check.MinValue.GetAsString()});
                }
                // Less means the maximum lies below the value: with MaxValue 5 and a value of 8
                // this raises 30030.
                if (!check.MaxValue.IsNull() &&
                    CompareValueBuffers(check.MaxValue.Data(), value, check.MaxValue.StorageType(),
                                        field.StorageType, false,
                                        false) == TZEBCompareResult::Less) {
                    return violated(
                        30030,
                        "Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'",
                        {definition.Name(), field.Name(), check.MaxValue.GetAsString()});
                }
                break;
            }
            default:
                throw EZEBException(storage_error::kConstraintCheckNotImplemented);
        }
    }
    return true;
}

}  // namespace zeb
