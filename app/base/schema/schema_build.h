#pragma once
// The schema put to work on the engine's components: a table component
// configured for its table, the table created in its database, and the
// persistent fields (display formats, captions, lookups) that the windows use.

#include <functional>
#include <string_view>

#include "app/base/schema/schema.h"
#include "platform/dataset/field_types.h"

namespace db {
class TDataSet;
}
namespace zeb {
class TZEBDatabase;
class TZEBTable;
}  // namespace zeb

namespace app::schema {

db::TFieldType DataSetFieldType(FieldType type);
db::TIndexOptions DataSetIndexOptions(std::uint8_t flags);

// Name, session, connection limit and exclusive mode of a database
// component; the file name is the caller's (it depends on the settings).
void ConfigureDatabase(const Database& database, zeb::TZEBDatabase& component);

// Component name, database name, table name, exclusive mode and the current
// index of a (closed) table component.
void ConfigureTable(const Table& table, zeb::TZEBTable& component);

// Creates the table in the database of the (closed) component from the
// table's fields and indexes. The component's field and index definitions
// are replaced.
void CreateTable(const Table& table, zeb::TZEBTable& component);

// The dataset of a table, by table name; nullptr leaves the lookup without
// a table (it then reads empty).
using LookupDataSets = std::function<db::TDataSet*(std::string_view table_name)>;

// Adds the table's persistent fields to the closed component: the stored
// fields in their order with display format, fixed caption, visibility and
// alignment, then the lookup fields bound to the datasets that
// lookup_datasets gives.
void AddPersistentFields(const Table& table, zeb::TZEBTable& component,
                         const LookupDataSets& lookup_datasets);

}  // namespace app::schema
