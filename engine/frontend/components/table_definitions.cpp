/*
 * Converts field and index definitions between three forms: the platform's db::TFieldDefs and
 * db::TIndexDefs, the "adv" definitions, and the engine's field, index and constraint definitions.
 * Index field lists travel as text: SplitIndexList reads entries separated by ';' or ',', and
 * JoinList writes them back with ';', so a list written here reads back into the same entries.
 * BuildIndexDefWith is the one builder of engine index definitions; its overloads differ only in
 * how a field name is looked up. On the way to the engine, a Required flag becomes a not-null
 * constraint and min/max bounds become a check constraint. On the way back, those constraints are
 * found by the target field's object ID and set Required and the bounds again. PrepareAdvFieldDefs
 * and ValidateAdvFieldDefs work on adv field definitions in place.
 */
#include "engine/frontend/components/table_definitions.h"

#include <algorithm>
#include <functional>

#include "engine/core/frontend_error_codes.h"
#include "engine/core/meta_object_defs.h"
#include "engine/core/sql/expression_hooks.h"
#include "engine/core/string_compare.h"
#include "engine/core/zeb_exception.h"
#include "platform/rtl/number_text.h"

namespace zeb {
namespace {

// The size given to GUID fields by FixGuidFieldDefSizes and PrepareAdvFieldDefs; the
// engine-to-definition conversions below instead give GUID fields size 0.
constexpr std::int32_t kGuidTextSize = 38;

// Only space and tab count as blanks, so any other character, a line break included, stays part of
// a list entry.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Trims both ends; text made only of blanks becomes empty.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// An empty list holds nothing, so the caller must first decide whether an empty list text means
// "every column" or "none".
bool ListHolds(const std::vector<std::string>& list, std::string_view name) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& entry) { return SameAnsiText(entry, name); });
}

// No trailing separator: {"A","B"} gives "A;B" and an empty vector gives "".
std::string JoinList(const std::vector<std::string>& entries) {
    std::string text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) text += ';';
        text += entries[i];
    }
    return text;
}

// Whether a field of that name exists; nullptr accepts every name.
using FieldLookup = std::function<bool(std::string_view)>;

// Fills index_def from one list text. A descending or case-insensitive list that is empty lets the
// matching option apply to every column; a non-empty list applies only to the columns it names and
// overrides the option. For example, fields "A;B", desc_fields "B" and ixDescending in options
// give A ascending and B descending. Max indexed sizes are matched by position, not by name.
void BuildIndexDefWith(TZEBIndexDef& index_def, std::string_view name, std::string_view fields,
                       db::TIndexOptions options, bool temporary, std::string_view desc_fields,
                       std::string_view case_ins_fields, std::string_view max_indexed_sizes,
                       const FieldLookup& has_field) {
    // A longer name would be cut when stored and no longer match its index.
    if (name.empty() || name.size() > kMaxObjectNameLength)
        throw EZEBException(frontend_error::kIndexDefNameInvalid, {name});
    if (fields.empty()) throw EZEBException(frontend_error::kIndexDefWithoutFields, {fields});
    // Not empty, so at least one column; an empty entry names no field.
    const std::vector<std::string> names = SplitIndexList(fields);
    const std::vector<std::string> desc = SplitIndexList(desc_fields);
    const std::vector<std::string> case_ins = SplitIndexList(case_ins_fields);
    const std::vector<std::string> sizes = SplitIndexList(max_indexed_sizes);

    index_def.SetName(name);
    index_def.IndexKind = 0;
    index_def.Unique = db::HasOption(options, db::TIndexOption::ixUnique);
    index_def.Primary = db::HasOption(options, db::TIndexOption::ixPrimary);
    index_def.Temporary = temporary ? kTemporaryIndex : 0;
    // The column count is set before any field is checked, so a throw later in the loop leaves
    // index_def with its name, flags and count set but only the earlier columns filled.
    index_def.SetColumnCount(static_cast<std::int32_t>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& field_name = names[i];
        // With no lookup (AdjustIndexSizes passes nullptr), no field name is checked here.
        if (has_field && !has_field(field_name))
            throw EZEBException(frontend_error::kIndexDefFieldNotFound, {field_name});
        TZEBIndexColumn& column = index_def.GetColumn(static_cast<std::int32_t>(i));
        column.FieldName = field_name;
        column.Descending = desc_fields.empty()
                                ? db::HasOption(options, db::TIndexOption::ixDescending)
                                : ListHolds(desc, field_name);
        column.CaseInsensitive = case_ins_fields.empty()
                                     ? db::HasOption(options, db::TIndexOption::ixCaseInsensitive)
                                     : ListHolds(case_ins, field_name);
        column.MaxIndexedSize = kDefaultMaxIndexedSize;
        // Sizes has as many entries as the caller wrote, not one per column.
        if (i < sizes.size() && !sizes[i].empty()) {
            std::int32_t size = 0;
            if (!rtl::TryStrToInt(sizes[i], size)) {
                throw EZEBException(frontend_error::kIndexDefMaxIndexedSizeInvalid,
                                    {sizes[i], field_name});
            }
            column.MaxIndexedSize = size;
        }
    }
}

// field_no is the field's 0-based position in the list as the caller walks it, reported in both
// errors.
void CheckFieldName(const TZEBAdvFieldDef& item, std::int32_t field_no,
                    std::string_view table_name) {
    if (item.Name.empty()) {
        throw EZEBException(frontend_error::kFieldNameMissing, {field_no, table_name});
    }
    // The engine stores at most 255 characters; a longer name would be cut
    // there while the dataset's fields keep the whole one and never match.
    if (item.Name.size() > kMaxObjectNameLength) {
        throw EZEBException(frontend_error::kFieldNameTooLong, {item.Name, field_no, table_name});
    }
}

// An empty text for a default or a bound means "none".
bool HasEmptyText(const TZEBVariant& value) {
    return value.GetAsString().empty();
}

// Without hooks, or when the hook throws an rtl::Exception, the value counts as a plain value,
// which the caller then casts to the field's storage type.
bool IsExpressionDefault(const TZEBVariant& value) {
    TZEBExpressionHooks* hooks = GetExpressionHooks();
    if (hooks == nullptr) return false;
    try {
        return hooks->IsExpressionDefaultValue(value);
    } catch (const rtl::Exception&) {
        return false;
    }
}

// Unlike a default, a bound is never tested for being an expression: text that is not empty is
// always cast to the storage type, while empty text becomes Null.
void PrepareBound(TZEBVariant& bound, TZEBStorageType storage_type) {
    if (bound.IsNull()) {
        bound.CastTo(storage_type);
    } else if (HasEmptyText(bound)) {
        bound.SetNull();
    } else {
        bound.CastTo(storage_type);
    }
}

}  // namespace

// Splits at each ';' or ',' and trims blanks from every entry: "A, B;C" gives "A","B","C". An
// empty list gives no entries. A trailing separator adds no entry, but a leading or doubled one
// gives an empty entry: "A;;B" gives "A","","B".
std::vector<std::string> SplitIndexList(std::string_view list) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find_first_of(";,", start);
        if (end == std::string_view::npos) end = list.size();
        entries.emplace_back(TrimBlanks(list.substr(start, end - start)));
        // Steps past the separator; when the last entry ends the text, start becomes size + 1 and
        // the loop ends.
        start = end + 1;
    }
    return entries;
}

// ---- Field definitions --------------------------------------------------------------------

void FixGuidFieldDefSizes(db::TFieldDefs& field_defs) {
    // Only ftGuid definitions change; every other definition keeps its size.
    for (const auto& def : field_defs) {
        if (def->DataType() == db::TFieldType::ftGuid) def->SetSize(kGuidTextSize);
    }
}

// Normalises defaults, bounds and sizes in place. Empty texts become Null, and plain values are
// cast to the field's storage type. Size is kept only for string and byte storage.
void PrepareAdvFieldDefs(TZEBAdvFieldDefs& adv_field_defs) {
    for (std::int32_t i = 0; i < adv_field_defs.GetCount(); ++i) {
        TZEBAdvFieldDef& item = adv_field_defs[i];
        const TZEBStorageType storage_type = DataTypeToStorageType(item.DataType);
        // A data type without storage type is refused when the field is made.
        if (storage_type != TZEBStorageType::None) {
            // A Null default stays Null; an expression default keeps its text uncast.
            if (!item.DefaultValue.IsNull()) {
                if (HasEmptyText(item.DefaultValue)) {
                    item.DefaultValue.SetNull();
                } else if (!IsExpressionDefault(item.DefaultValue)) {
                    item.DefaultValue.CastTo(storage_type);
                }
            }
            PrepareBound(item.MinValue, storage_type);
            PrepareBound(item.MaxValue, storage_type);
        }
        // A type whose storage is neither string nor byte storage has its Size set to 0, whatever
        // the caller gave.
        if (!IsStringStorageType(storage_type) && storage_type != TZEBStorageType::Bytes &&
            storage_type != TZEBStorageType::VarBytes) {
            item.Size = 0;
        }
        // Runs after the zeroing above, so a GUID field ends with size 38 whatever its storage
        // type.
        if (item.DataType == TZEBDataType::Guid) item.Size = kGuidTextSize;
    }
}

// Throws at the first field that fails, giving its 0-based position and the table name.
void ValidateAdvFieldDefs(const TZEBAdvFieldDefs& adv_field_defs, std::string_view table_name) {
    for (std::int32_t i = 0; i < adv_field_defs.GetCount(); ++i) {
        const TZEBAdvFieldDef& item = adv_field_defs[i];
        CheckFieldName(item, i, table_name);
        if ((IsStringDataType(item.DataType) || IsBytesDataType(item.DataType)) && item.Size <= 0) {
            throw EZEBException(
                frontend_error::kCreateTableFieldInvalid,
                {table_name, item.Name, GetStorageTypeName(DataTypeToStorageType(item.DataType)),
                 item.Size});
        }
        // A mode is checked only when an algorithm is set. For example, algorithm 1 with mode 0 or
        // mode 10 throws, while algorithm 0 with any mode passes.
        if (IsBlobDataType(item.DataType) && item.BlobCompressionAlgorithm != 0 &&
            (item.BlobCompressionMode == 0 || item.BlobCompressionMode > 9)) {
            throw EZEBException(frontend_error::kBlobCompressionModeInvalid,
                                {item.Name, table_name});
        }
    }
}

// Only name, type, size and Required are carried over. Autoinc, BLOB settings, defaults and bounds
// keep whatever Add gives a new item.
void FieldDefsToAdvFieldDefs(const db::TFieldDefs& field_defs, TZEBAdvFieldDefs& adv_field_defs) {
    adv_field_defs.Clear();
    for (const auto& def : field_defs) {
        adv_field_defs.Add(def->Name(), FieldTypeToDataType(def->DataType()), def->Size(),
                           def->Required());
    }
}

// The reverse conversion drops everything the platform definitions cannot hold: autoinc, BLOB
// settings, defaults and bounds.
void AdvFieldDefsToFieldDefs(const TZEBAdvFieldDefs& adv_field_defs, db::TFieldDefs& field_defs) {
    field_defs.Clear();
    for (std::int32_t i = 0; i < adv_field_defs.GetCount(); ++i) {
        const TZEBAdvFieldDef& item = adv_field_defs[i];
        field_defs.Add(item.Name, DataTypeToFieldType(item.DataType), item.Size, item.Required);
    }
}

// Carries only name, type and size; Required is not turned into any constraint here.
void FieldDefsToEngineFieldDefs(const db::TFieldDefs& field_defs,
                                TZEBFieldDefs& engine_field_defs) {
    engine_field_defs.Clear();
    for (const auto& def : field_defs) {
        TZEBFieldDef& field = engine_field_defs.AddFieldDef();
        field.SetName(def->Name());
        field.SetDataType(FieldTypeToDataType(def->DataType()), def->Size());
    }
}

// Builds engine field definitions and their constraints from adv definitions. A temporary table
// gets no field constraints, but its index definitions are still turned into constraints below,
// because the continue only skips the rest of the field loop.
void AdvFieldDefsToEngineDefs(const TZEBAdvFieldDefs& adv_field_defs,
                              const TZEBIndexDefs& engine_index_defs, bool temporary,
                              TZEBFieldDefs& engine_field_defs,
                              TZEBConstraintDefs& engine_constraint_defs) {
    engine_field_defs.Clear();
    engine_constraint_defs.Clear();
    for (std::int32_t i = 0; i < adv_field_defs.GetCount(); ++i) {
        const TZEBAdvFieldDef& item = adv_field_defs[i];
        TZEBFieldDef& field = engine_field_defs.AddFieldDef();
        field.SetName(item.Name);
        field.SetDataType(item.DataType, item.Size);
        field.BlobCompressionAlgorithm = item.BlobCompressionAlgorithm;
        field.BlobCompressionMode = item.BlobCompressionMode;
        // A block size of 0 or below takes DefaultBLOBBlockSize.
        field.BlobBlockSize = item.BlobBlockSize <= 0 ? DefaultBLOBBlockSize : item.BlobBlockSize;
        field.AutoincIncrement = item.AutoincIncrement;
        field.AutoincInitialValue = item.AutoincInitialValue;
        field.AutoincMinValue = item.AutoincMinValue;
        field.AutoincMaxValue = item.AutoincMaxValue;
        field.AutoincCycled = item.AutoincCycled;
        field.DefaultValue.Assign(item.DefaultValue, true);
        // Compiled after the default is assigned, so the compiled expression is the one just
        // copied.
        field.CompileDefaultExpression();
        if (temporary) continue;
        // The constraints name their field and stay unnamed: the table names
        // them "$C_NotNull$<table>$<field>" and "$C_Check$<table>$<field>".
        // Named after the field, a Required field with bounds would carry two
        // constraints of one name, which a constraint list refuses.
        if (item.Required) {
            TZEBConstraintDefNotNull& not_null = engine_constraint_defs.AddNotNull();
            not_null.SetTargetName(field.Name());
        }
        // One check per field covers both bounds; when only one bound is set, the other is copied
        // as Null.
        if (!item.MinValue.IsNull() || !item.MaxValue.IsNull()) {
            TZEBConstraintDefCheck& check = engine_constraint_defs.AddCheck();
            check.SetTargetName(field.Name());
            check.MinValue.Assign(item.MinValue, true);
            check.MaxValue.Assign(item.MaxValue, true);
        }
    }
    for (std::int32_t i = 0; i < engine_index_defs.GetCount(); ++i) {
        std::unique_ptr<TZEBConstraintDef> constraint =
            IndexDefToConstraintDef(engine_index_defs[i]);
        // Index definitions for which IndexDefToConstraintDef answers nullptr add no constraint.
        if (constraint) engine_constraint_defs.Add(std::move(constraint));
    }
}

// A size is kept only for string and byte types other than GUID. A Null constraint list leaves
// every field not required.
void EngineDefsToFieldDefs(const TZEBFieldDefs& engine_field_defs,
                           const TZEBConstraintDefs* engine_constraint_defs,
                           db::TFieldDefs& field_defs) {
    field_defs.Clear();
    for (std::int32_t i = 0; i < engine_field_defs.GetCount(); ++i) {
        const TZEBFieldDef& field = engine_field_defs[i];
        const db::TFieldType field_type = DataTypeToFieldType(field.DataType);
        const bool sized = (IsStringDataType(field.DataType) || IsBytesDataType(field.DataType)) &&
                           field_type != db::TFieldType::ftGuid;
        field_defs.Add(field.Name(), field_type, sized ? field.Size : 0, false);
    }
    if (engine_constraint_defs == nullptr) return;
    for (std::int32_t i = 0; i < engine_constraint_defs->GetCount(); ++i) {
        const TZEBConstraintDef& constraint = (*engine_constraint_defs)[i];
        if (constraint.ConstraintType() != TZEBConstraintType::NotNull) continue;
        // field_defs was just filled with one entry per engine field in the same order, so the
        // engine position also indexes field_defs. A constraint whose target is not among the
        // fields is skipped.
        const std::int32_t position = engine_field_defs.IndexOfObjectID(constraint.TargetID);
        if (position == -1) continue;
        db::TFieldDef& def = field_defs[position];
        // An autoincrement field never becomes Required, even when a not-null constraint targets
        // it.
        if (def.DataType() != db::TFieldType::ftAutoInc) def.SetRequired(true);
    }
}

// Primary-key and unique constraints are skipped, and any other constraint type throws. A missing
// target field throws unless projected_fields is set, in which case the fields may be a subset and
// that constraint is skipped.
void EngineDefsToAdvFieldDefs(const TZEBFieldDefs& engine_field_defs,
                              const TZEBConstraintDefs* engine_constraint_defs,
                              TZEBAdvFieldDefs& adv_field_defs, bool projected_fields) {
    adv_field_defs.Clear();
    for (std::int32_t i = 0; i < engine_field_defs.GetCount(); ++i) {
        const TZEBFieldDef& field = engine_field_defs[i];
        TZEBAdvFieldDef& item = adv_field_defs.Add();
        item.Name = field.Name();
        item.FieldID = field.ObjectID;
        item.DataType = field.DataType;
        item.Size = field.DataType == TZEBDataType::Guid ? 0 : field.Size;
        item.AutoincIncrement = field.AutoincIncrement;
        item.AutoincInitialValue = field.AutoincInitialValue;
        item.AutoincMinValue = field.AutoincMinValue;
        item.AutoincMaxValue = field.AutoincMaxValue;
        item.AutoincCycled = field.AutoincCycled;
        // Only algorithms 1 to 3 are kept: 2 stays 2, while 4 or -1 becomes 0.
        item.BlobCompressionAlgorithm =
            field.BlobCompressionAlgorithm >= 1 && field.BlobCompressionAlgorithm <= 3
                ? field.BlobCompressionAlgorithm
                : 0;
        item.BlobCompressionMode = field.BlobCompressionMode;
        item.BlobBlockSize = field.BlobBlockSize;
        item.DefaultValue.Assign(field.DefaultValue, true);
    }
    if (engine_constraint_defs == nullptr) return;
    for (std::int32_t i = 0; i < engine_constraint_defs->GetCount(); ++i) {
        const TZEBConstraintDef& constraint = (*engine_constraint_defs)[i];
        switch (constraint.ConstraintType()) {
            case TZEBConstraintType::NotNull: {
                const std::int32_t position =
                    engine_field_defs.IndexOfObjectID(constraint.TargetID);
                if (position == -1 && projected_fields) break;
                if (position == -1)
                    throw EZEBException(frontend_error::kNotNullConstraintFieldNotFound,
                                        {constraint.TargetID});
                adv_field_defs[position].Required = true;
                break;
            }
            case TZEBConstraintType::Check: {
                const std::int32_t position =
                    engine_field_defs.IndexOfObjectID(constraint.TargetID);
                if (position == -1 && projected_fields) break;
                if (position == -1)
                    throw EZEBException(frontend_error::kCheckConstraintFieldNotFound,
                                        {constraint.TargetID});
                // The switch case has already established that the constraint type is Check, which
                // is what this downcast relies on.
                const auto& check = static_cast<const TZEBConstraintDefCheck&>(constraint);
                adv_field_defs[position].MinValue.Assign(check.MinValue, true);
                adv_field_defs[position].MaxValue.Assign(check.MaxValue, true);
                break;
            }
            case TZEBConstraintType::PrimaryKey:
            case TZEBConstraintType::Unique:
                break;
            default:
                throw EZEBException(frontend_error::kAdvFieldTypeNotImplemented);
        }
    }
}

// ---- Index definitions --------------------------------------------------------------------

void IndexDefsToAdvIndexDefs(const db::TIndexDefs& index_defs, TZEBAdvIndexDefs& adv_index_defs) {
    // MaxIndexedSizes and Temporary are not set by this conversion; they keep whatever Add gives a
    // new item.
    adv_index_defs.Clear();
    for (const auto& def : index_defs) {
        TZEBAdvIndexDef& item = adv_index_defs.Add();
        item.Name = def->Name();
        item.Fields = def->Fields();
        item.DescFields = def->DescFields();
        item.CaseInsFields = def->CaseInsFields();
        item.Options = def->Options();
    }
}

// The adv MaxIndexedSizes and Temporary are dropped, since the platform definitions are built only
// from name, fields, options and the two lists.
void AdvIndexDefsToIndexDefs(const TZEBAdvIndexDefs& adv_index_defs, db::TIndexDefs& index_defs) {
    index_defs.Clear();
    for (std::int32_t i = 0; i < adv_index_defs.GetCount(); ++i) {
        const TZEBAdvIndexDef& item = adv_index_defs[i];
        db::TIndexDef& def = index_defs.Add(item.Name, item.Fields, item.Options);
        def.SetDescFields(item.DescFields);
        def.SetCaseInsFields(item.CaseInsFields);
    }
}

void BuildIndexDef(TZEBIndexDef& index_def, std::string_view name, std::string_view fields,
                   db::TIndexOptions options, bool temporary, std::string_view desc_fields,
                   std::string_view case_ins_fields, std::string_view max_indexed_sizes,
                   const db::TFieldDefs& field_defs) {
    BuildIndexDefWith(index_def, name, fields, options, temporary, desc_fields, case_ins_fields,
                      max_indexed_sizes, [&](std::string_view field_name) {
                          // A field counts as present when the platform definitions find it by
                          // name.
                          return field_defs.IndexOf(field_name) != -1;
                      });
}

void BuildIndexDef(TZEBIndexDef& index_def, std::string_view name, std::string_view fields,
                   db::TIndexOptions options, bool temporary, std::string_view desc_fields,
                   std::string_view case_ins_fields, std::string_view max_indexed_sizes,
                   const TZEBAdvFieldDefs& field_defs) {
    BuildIndexDefWith(index_def, name, fields, options, temporary, desc_fields, case_ins_fields,
                      max_indexed_sizes, [&](std::string_view field_name) {
                          return field_defs.IndexOf(field_name) != -1;
                      });
}

// Rebuilds the text lists from the columns, writing one size per column. For example, A descending
// with size 10 and B case-insensitive with size 20 give Fields "A;B", DescFields "A",
// CaseInsFields "B" and MaxIndexedSizes "10;20".
void IndexDefToAdvIndexDef(const TZEBIndexDef& index_def, TZEBAdvIndexDef& adv_index_def) {
    std::vector<std::string> names;
    std::vector<std::string> desc;
    std::vector<std::string> case_ins;
    std::vector<std::string> sizes;
    for (std::int32_t i = 0; i < index_def.GetColumnCount(); ++i) {
        const TZEBIndexColumn& column = index_def.GetColumn(i);
        names.push_back(column.FieldName);
        if (column.Descending) desc.push_back(column.FieldName);
        if (column.CaseInsensitive) case_ins.push_back(column.FieldName);
        sizes.push_back(std::to_string(column.MaxIndexedSize));
    }
    adv_index_def.Name = index_def.Name();
    adv_index_def.Fields = JoinList(names);
    adv_index_def.DescFields = JoinList(desc);
    adv_index_def.CaseInsFields = JoinList(case_ins);
    adv_index_def.MaxIndexedSizes = JoinList(sizes);
    // Only unique and primary go into Options. Descending and case-insensitive columns are carried
    // only by the lists, which BuildIndexDefWith reads back the same way: an empty list there
    // means no column has the flag, because Options carries neither flag.
    adv_index_def.Options = 0;
    if (index_def.Unique) adv_index_def.Options |= db::Option(db::TIndexOption::ixUnique);
    if (index_def.Primary) adv_index_def.Options |= db::Option(db::TIndexOption::ixPrimary);
    adv_index_def.Temporary = index_def.IsTemporary();
}

void EngineIndexDefsToAdvIndexDefs(const TZEBIndexDefs& engine_index_defs,
                                   TZEBAdvIndexDefs& adv_index_defs) {
    adv_index_defs.Clear();
    for (std::int32_t i = 0; i < engine_index_defs.GetCount(); ++i)
        IndexDefToAdvIndexDef(engine_index_defs[i], adv_index_defs.Add());
}

// Each index field must exist among the adv field definitions; the first invalid name, missing
// field or unreadable size throws, and the indexes already built stay in the list.
void AdvIndexDefsToEngineIndexDefs(const TZEBAdvIndexDefs& adv_index_defs,
                                   const TZEBAdvFieldDefs& adv_field_defs,
                                   TZEBIndexDefs& engine_index_defs) {
    engine_index_defs.Clear();
    for (std::int32_t i = 0; i < adv_index_defs.GetCount(); ++i) {
        const TZEBAdvIndexDef& item = adv_index_defs[i];
        BuildIndexDef(engine_index_defs.AddIndexDef(), item.Name, item.Fields, item.Options,
                      item.Temporary, item.DescFields, item.CaseInsFields, item.MaxIndexedSizes,
                      adv_field_defs);
    }
}

// Rewrites each adv index in built form. A column whose size is 0 or below, or whose field has an
// unsized type, gets the default size, while a column whose field is not found keeps its size. The
// lists come back ';'-joined with one size per column. For example, Fields "A,B" with
// MaxIndexedSizes "0" gives the default size for both A and B.
void AdjustIndexSizes(TZEBAdvIndexDefs& adv_index_defs, const TZEBAdvFieldDefs& adv_field_defs) {
    for (std::int32_t i = 0; i < adv_index_defs.GetCount(); ++i) {
        TZEBAdvIndexDef& item = adv_index_defs[i];
        TZEBIndexDef index_def;
        // A missing field is reported when the engine definitions are built.
        BuildIndexDefWith(index_def, item.Name, item.Fields, item.Options, item.Temporary,
                          item.DescFields, item.CaseInsFields, item.MaxIndexedSizes, nullptr);
        for (std::int32_t c = 0; c < index_def.GetColumnCount(); ++c) {
            TZEBIndexColumn& column = index_def.GetColumn(c);
            const TZEBAdvFieldDef* field = adv_field_defs.Find(column.FieldName);
            const bool sized = field == nullptr || IsSizedDataType(field->DataType);
            if (column.MaxIndexedSize <= 0 || !sized)
                column.MaxIndexedSize = kDefaultMaxIndexedSize;
        }
        IndexDefToAdvIndexDef(index_def, item);
    }
}
}  // namespace zeb
