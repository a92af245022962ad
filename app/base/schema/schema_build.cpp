/*
 * Turns schema entries into settings on the engine's components. Database and table entries
 * configure their components, and the schema's field and index types map to dataset types.
 * CreateTable replaces the component's definitions and then creates the file table.
 * AddPersistentFields adds stored fields and then lookup fields. Both walk table.Fields in schema
 * order, which keeps field positions the same as the schema's.
 */
#include "app/base/schema/schema_build.h"

#include <memory>
#include <string>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field_factory.h"
#include "platform/dataset/numeric_fields.h"

namespace app::schema {

db::TFieldType DataSetFieldType(FieldType type) {
    using db::TFieldType;
    switch (type) {
        case FieldType::AutoInc:
            return TFieldType::ftAutoInc;
        case FieldType::Int16:
            return TFieldType::ftSmallint;
        case FieldType::Int32:
            return TFieldType::ftInteger;
        case FieldType::Int64:
            return TFieldType::ftLargeint;
        case FieldType::Float:
            return TFieldType::ftFloat;
        case FieldType::Bool:
            return TFieldType::ftBoolean;
        case FieldType::Date:
            return TFieldType::ftDate;
        case FieldType::Time:
            return TFieldType::ftTime;
        case FieldType::Memo:
            return TFieldType::ftMemo;
        case FieldType::Graphic:
            return TFieldType::ftGraphic;
        case FieldType::String:
            return TFieldType::ftString;
    }
    // Reached only for a value outside the enumerators.
    return TFieldType::ftUnknown;
}

// Each flag bit maps to one engine option; other bits are dropped. For example, flags 3 (kPrimary
// | kUnique) give ixPrimary and ixUnique, and 4 gives ixDescending alone.
db::TIndexOptions DataSetIndexOptions(std::uint8_t flags) {
    db::TIndexOptions options = 0;
    if (flags & kPrimary) options |= db::Option(db::TIndexOption::ixPrimary);
    if (flags & kUnique) options |= db::Option(db::TIndexOption::ixUnique);
    if (flags & kDescending) options |= db::Option(db::TIndexOption::ixDescending);
    return options;
}

void ConfigureDatabase(const Database& database, zeb::TZEBDatabase& component) {
    component.SetName(database.Component);
    component.SetDatabaseName(database.DatabaseName);
    // Session, connection limit and multi-user setting are the same for every database component.
    component.SetSessionName(kSessionName);
    component.MaxConnections = kMaxConnections;
    component.MultiUser = kMultiUser;
    component.Exclusive = database.Exclusive;
}

void ConfigureTable(const Table& table, zeb::TZEBTable& component) {
    component.SetName(table.Component);
    component.SetDatabaseName(table.Database);
    component.SetTableName(table.Name);
    component.SetExclusive(table.Exclusive);
    // When both are set, only IndexName is applied. When both are empty, the component's index
    // settings are left as they were.
    if (!table.IndexName.empty()) {
        component.SetIndexName(table.IndexName);
    } else if (!table.IndexFieldNames.empty()) {
        component.SetIndexFieldNames(table.IndexFieldNames);
    }
}

void CreateTable(const Table& table, zeb::TZEBTable& component) {
    db::TFieldDefs& fields = component.FieldDefs();
    // Clearing first keeps definitions left from an earlier use of the component out of the new
    // table.
    fields.Clear();
    for (const Field& field : table.Fields) {
        // Only string fields pass their Size; every other type gets 0.
        fields.Add(std::string(field.Name), DataSetFieldType(field.Type),
                   field.Type == FieldType::String ? field.Size : 0);
    }
    db::TIndexDefs& indexes = component.IndexDefs();
    indexes.Clear();
    for (const Index& index : table.Indexes) {
        indexes.Add(std::string(index.Name), std::string(index.Fields),
                    DataSetIndexOptions(index.Flags));
    }
    // Runs only after both the field and the index definitions are complete.
    component.CreateTable();
}

void AddPersistentFields(const Table& table, zeb::TZEBTable& component,
                         const LookupDataSets& lookup_datasets) {
    for (const Field& spec : table.Fields) {
        std::unique_ptr<db::TField> field =
            db::CreateFieldOfType(DataSetFieldType(spec.Type), spec.Name);
        field->SetFieldName(std::string(spec.Name));
        if (spec.Type == FieldType::String) field->SetSize(spec.Size);
        if (!spec.DisplayFormat.empty()) {
            // A display format on a non-numeric field, such as a Date, is skipped without notice.
            if (auto* numeric = dynamic_cast<db::TNumericField*>(field.get())) {
                numeric->SetDisplayFormat(std::string(spec.DisplayFormat));
            }
        }
        if (!spec.Label.empty()) field->SetDisplayLabel(std::string(spec.Label));
        if (spec.Hidden) field->SetVisible(false);
        if (spec.Centered) field->SetAlignment(db::TAlignment::taCenter);
        component.AddField(std::move(field));
    }
    for (const Lookup& spec : table.Lookups) {
        std::unique_ptr<db::TField> field =
            db::CreateFieldOfType(DataSetFieldType(spec.Type), spec.Name);
        field->SetFieldName(std::string(spec.Name));
        // fkLookup makes the field computed rather than stored. Its value comes from matching this
        // table's KeyField against LookupKeyField in the lookup dataset.
        field->SetFieldKind(db::TFieldKind::fkLookup);
        if (spec.Type == FieldType::String) field->SetSize(spec.Size);
        field->SetKeyFields(std::string(spec.KeyField));
        field->SetLookupKeyFields(std::string(spec.LookupKeyField));
        field->SetLookupResultField(std::string(spec.ResultField));
        // With an empty function no dataset is set, and a nullptr result leaves the lookup reading
        // empty.
        if (lookup_datasets) field->SetLookupDataSet(lookup_datasets(spec.Table));
        if (!spec.Label.empty()) field->SetDisplayLabel(std::string(spec.Label));
        if (spec.Hidden) field->SetVisible(false);
        component.AddField(std::move(field));
    }
}

}  // namespace app::schema
