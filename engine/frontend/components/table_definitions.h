#pragma once
// Conversions between the three forms a table's structure travels in: the
// platform's FieldDefs and IndexDefs, the dataset's TZEBAdvFieldDefs and
// TZEBAdvIndexDefs, and the engine's TZEBFieldDefs, TZEBIndexDefs and
// TZEBConstraintDefs that a cursor creates tables from and reports.
//
// They work on the lists they are given and need no open dataset, so that
// the dataset components call them from these operations:
//   CreateTable       FixGuidFieldDefSizes, FieldDefsToAdvFieldDefs or
//                     PrepareAdvFieldDefs + AdvFieldDefsToFieldDefs, then
//                     ValidateAdvFieldDefs; IndexDefsToAdvIndexDefs or
//                     AdvIndexDefsToIndexDefs; AdjustIndexSizes;
//                     AdvIndexDefsToEngineIndexDefs; AdvFieldDefsToEngineDefs
//   AddIndex          BuildIndexDef (with the platform's FieldDefs)
//   opening a table   EngineDefsToFieldDefs, EngineDefsToAdvFieldDefs
//   UpdateIndexDefs   EngineIndexDefsToAdvIndexDefs, AdvIndexDefsToIndexDefs
//   SQL and copies    FieldDefsToEngineFieldDefs
//
// Index field lists are ";"-separated; a "," counts as ";", blanks around a
// name are dropped, and a trailing separator ends the list.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/constraint_defs.h"
#include "engine/core/data_types.h"
#include "engine/core/field_defs.h"
#include "engine/core/index_defs.h"
#include "engine/frontend/components/adv_definitions.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/index_defs.h"

namespace zeb {

// Engine data types and platform field types map through DataTypeToFieldType
// and FieldTypeToDataType of data_types.h (first row of SQLFieldTypes).

// The entries of a ";"-separated list of an index definition.
std::vector<std::string> SplitIndexList(std::string_view list);

// ---- Field definitions --------------------------------------------------------------------

// GUID fields get size 38, the length of a GUID's text with braces.
void FixGuidFieldDefSizes(db::TFieldDefs& field_defs);

// Before a table is created from the definitions: per item the default and
// the CHECK bounds take the storage type of the data type (an empty text
// becomes NULL; an expression default such as NOW stays a text), sizes of
// types without a declared size become 0, GUID fields get size 38.
void PrepareAdvFieldDefs(TZEBAdvFieldDefs& adv_field_defs);

// Raises, for item N (from 0):
//   kFieldNameMissing "Missing field name. FieldNo=%d, table '%s'" for an empty name, and
//         "Field name '%s' is too long. FieldNo=%d, table '%s'" for one of
//         more than 255 characters (the engine's stored names hold no more);
//   kCreateTableFieldInvalid "Cannot create table '%s' with field: %s %s(%d)" for a text, GUID,
//         BYTES or VARBYTES field of size <= 0;
//   kBlobCompressionModeInvalid "Invalid BlobCompressionMode (must be in 1..9 range) for blob field
//         '%s'. Cannot create table '%s'" for a compressed BLOB field whose
//         mode is 0 or above 9.
void ValidateAdvFieldDefs(const TZEBAdvFieldDefs& adv_field_defs, std::string_view table_name);

// Name, data type (FieldTypeToDataType), size and Required; the list is
// cleared first.
void FieldDefsToAdvFieldDefs(const db::TFieldDefs& field_defs, TZEBAdvFieldDefs& adv_field_defs);
// Name, field type (DataTypeToFieldType), size and Required; the list is
// cleared first.
void AdvFieldDefsToFieldDefs(const TZEBAdvFieldDefs& adv_field_defs, db::TFieldDefs& field_defs);
// Name (cut to 255 characters), data type and size; the list is cleared
// first.
void FieldDefsToEngineFieldDefs(const db::TFieldDefs& field_defs, TZEBFieldDefs& engine_field_defs);

// The engine field definitions and constraints of a new table. Both lists
// are cleared. Per item a field definition (name cut to 255 characters, type
// and size, BLOB settings with a block size <= 0 made 102400, autoincrement
// settings, default); unless the table is temporary a NOT NULL constraint
// for Required and a CHECK constraint for a MinValue or MaxValue, each named
// after its field; then a constraint for each primary or unique index of
// engine_index_defs (IndexDefToConstraintDef).
void AdvFieldDefsToEngineDefs(const TZEBAdvFieldDefs& adv_field_defs,
                              const TZEBIndexDefs& engine_index_defs, bool temporary,
                              TZEBFieldDefs& engine_field_defs,
                              TZEBConstraintDefs& engine_constraint_defs);

// The platform's definitions of the fields a cursor shows: name, field type,
// size for sized types, Required for a field a NOT NULL constraint names
// (found by its object id), except autoincrement fields. The list is cleared
// first.
void EngineDefsToFieldDefs(const TZEBFieldDefs& engine_field_defs,
                           const TZEBConstraintDefs* engine_constraint_defs,
                           db::TFieldDefs& field_defs);

// Everything the engine knows of the fields: name, FieldID, type, size (0
// for GUID), autoincrement, BLOB settings (an unknown compression algorithm
// becomes 0) and default; then NOT NULL constraints set Required, CHECK
// constraints the bounds. A constraint whose field is not among the fields
// raises kNotNullConstraintFieldNotFound (NOT NULL) or kCheckConstraintFieldNotFound (CHECK) "Field
// #%d not found"; a constraint of another kind than those and PRIMARY KEY / UNIQUE raises
// kAdvFieldTypeNotImplemented "Not implemented yet". The list is cleared first. With
// projected_fields the fields are a projection of the table's, and a
// constraint of a field left out is skipped.
void EngineDefsToAdvFieldDefs(const TZEBFieldDefs& engine_field_defs,
                              const TZEBConstraintDefs* engine_constraint_defs,
                              TZEBAdvFieldDefs& adv_field_defs, bool projected_fields = false);

// ---- Index definitions --------------------------------------------------------------------

// Name, fields, descending and case-insensitive fields and options; the list
// is cleared first.
void IndexDefsToAdvIndexDefs(const db::TIndexDefs& index_defs, TZEBAdvIndexDefs& adv_index_defs);
void AdvIndexDefsToIndexDefs(const TZEBAdvIndexDefs& adv_index_defs, db::TIndexDefs& index_defs);

// Fills index_def (name, kind 0, unique, primary, temporary, one column per
// field) from the parts of an index definition:
//   kIndexDefNameInvalid "Invalid index name '%s'" for an empty name or one of more than 255
//         characters;
//   kIndexDefWithoutFields "Cannot find index field '%s'" for an empty field list;
//   kIndexDefFieldNotFound "Cannot find index field '%s'" for a field field_defs does not
//         hold, and "Invalid MaxIndexedSize '%s' of index field '%s'" for a
//         size entry that is not a number.
// A column is descending when its field is in desc_fields, or desc_fields is
// empty and the options say descending; case-insensitive likewise. Its
// MaxIndexedSize is the entry of the same position in max_indexed_sizes when
// there is a non-empty one, else 20.
void BuildIndexDef(TZEBIndexDef& index_def, std::string_view name, std::string_view fields,
                   db::TIndexOptions options, bool temporary, std::string_view desc_fields,
                   std::string_view case_ins_fields, std::string_view max_indexed_sizes,
                   const db::TFieldDefs& field_defs);
void BuildIndexDef(TZEBIndexDef& index_def, std::string_view name, std::string_view fields,
                   db::TIndexOptions options, bool temporary, std::string_view desc_fields,
                   std::string_view case_ins_fields, std::string_view max_indexed_sizes,
                   const TZEBAdvFieldDefs& field_defs);

// The reverse: the columns' names, the descending and the case-insensitive
// ones and all sizes joined with ";"; Options holds only the unique and
// primary bits (the column lists say the rest).
void IndexDefToAdvIndexDef(const TZEBIndexDef& index_def, TZEBAdvIndexDef& adv_index_def);
// IndexDefToAdvIndexDef per item; the list is cleared first.
void EngineIndexDefsToAdvIndexDefs(const TZEBIndexDefs& engine_index_defs,
                                   TZEBAdvIndexDefs& adv_index_defs);
// BuildIndexDef per item, against the fields of adv_field_defs; the list is
// cleared first.
void AdvIndexDefsToEngineIndexDefs(const TZEBAdvIndexDefs& adv_index_defs,
                                   const TZEBAdvFieldDefs& adv_field_defs,
                                   TZEBIndexDefs& engine_index_defs);

// Per column, a MaxIndexedSizes entry stays only when it is positive and the
// column's field is a sized type (a text but GUID, BYTES, VARBYTES) or not
// among adv_field_defs; every other entry becomes 20. Each item is then
// rewritten from its engine definition (IndexDefToAdvIndexDef).
void AdjustIndexSizes(TZEBAdvIndexDefs& adv_index_defs, const TZEBAdvFieldDefs& adv_field_defs);

}  // namespace zeb
