#pragma once
// The station program's schema: its databases and every table with its stored
// fields in their order, lookup fields, indexes, current index and
// master-detail link. The data module builds its components from it, the
// program-folder tool creates the data files from it, and the schema test
// checks both against the reference list.
//
// Field order is part of the file format: plan copies and snapshots copy
// fields by position.

#include <cstdint>
#include <span>
#include <string_view>

namespace app::schema {

enum class FieldType : std::uint8_t {
    AutoInc,  // 32-bit, assigned by the engine on insert
    Int16,
    Int32,
    Int64,
    Float,  // 64-bit
    Bool,
    Date,
    Time,
    Memo,     // text of any length (BLOB)
    Graphic,  // picture (BLOB)
    String,   // at most Size characters
};

// A stored field. DisplayFormat ("0.00") and Label (a fixed column caption)
// are empty when the field has none; most captions come from table TEXTE at
// run time.
struct Field {
    std::string_view Name;
    FieldType Type = FieldType::Int32;
    int Size = 0;
    std::string_view DisplayFormat = {};
    std::string_view Label = {};
    bool Hidden = false;
    bool Centered = false;
};

// A field that is not stored: ResultField of the row of Table whose
// LookupKeyField equals this row's KeyField; empty when there is none.
struct Lookup {
    std::string_view Name;
    FieldType Type = FieldType::String;
    int Size = 0;
    std::string_view Table;
    std::string_view ResultField;
    std::string_view LookupKeyField;
    std::string_view KeyField;
    std::string_view Label = {};
    bool Hidden = false;
};

enum IndexFlag : std::uint8_t {
    kPrimary = 1,
    kUnique = 2,
    kDescending = 4,
};

struct Index {
    std::string_view Name;
    std::string_view Fields;  // separated by ";"
    std::uint8_t Flags = 0;
};

struct Table {
    std::string_view Name;       // the table's name in its data file
    std::string_view Component;  // the data module's component ("Table1")
    std::string_view Database;   // the database component ("a5")
    std::span<const Field> Fields;
    std::span<const Lookup> Lookups;
    std::span<const Index> Indexes;
    // The table is opened on IndexName, or in the order of IndexFieldNames,
    // or (both empty) in its natural order.
    std::string_view IndexName;
    std::string_view IndexFieldNames;
    // Master-detail: the table follows MasterTable; the master's
    // MasterFields match the leading fields of this table's index. A master
    // without fields filters nothing.
    std::string_view MasterTable;
    std::string_view MasterFields;
    // The data source the windows know by name; empty for the unnamed ones.
    std::string_view DataSource;
    bool Exclusive = false;
    // The table is filtered as soon as it opens (the device list).
    bool Filtered = false;

    const Field* FindField(std::string_view name) const;
    const Index* FindIndex(std::string_view name) const;
};

// Where a database's file lies.
enum class DatabaseFile : std::uint8_t {
    UserData,  // the user data file chosen in the settings ("Data/standard.zeb" by default)
    Program,   // RelativePath below the program folder
    None,      // no file of its own (the copy target)
};

struct Database {
    std::string_view Component;     // "a5"
    std::string_view DatabaseName;  // the name datasets give ("a5", "DBNew")
    DatabaseFile File = DatabaseFile::None;
    std::string_view RelativePath;  // below the program folder
    bool Exclusive = false;
};

// Every database component shares this session and these settings.
inline constexpr std::string_view kSessionName = "Default";
inline constexpr int kMaxConnections = 500;
inline constexpr bool kMultiUser = false;

// The user data file when the settings name none, below the program folder.
inline constexpr std::string_view kDefaultDataFile = "Data/standard.zeb";

// A query component: it holds no statement of its own.
struct Query {
    std::string_view Component;
    std::string_view Database;
    std::string_view ParamSourceTable;  // its parameters come from this table's data source
};

// The filter the device list is opened with: the measuring instruments of
// type M with parity code S, and those of type X. No blank stands before
// "and" and "or"; "and" binds more strongly.
inline constexpr std::string_view kDeviceListFilter = "Type = 'M'and ParityCode = 'S'or Type = 'X'";

// The table component without a table name that a data-file copy uses.
inline constexpr std::string_view kCopyTableComponent = "TableForCopy";
inline constexpr std::string_view kCopyTableDatabase = "a5";

std::span<const Database> Databases();
std::span<const Table> Tables();
std::span<const Query> Queries();
// The tables the data module opens when a data file is connected, in the
// order it opens them.
std::span<const std::string_view> OpenAllOrder();

// nullptr when there is none. Names compare exactly.
const Table* FindTable(std::string_view name);
const Database* FindDatabase(std::string_view component);

// "string", "int16", ...: the type as the reference list writes it.
std::string_view FieldTypeName(FieldType type);

}  // namespace app::schema
