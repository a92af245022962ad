/*
 * Keeps the databases, queries and open order as constant arrays, and joins the sample, plan and
 * master table groups into one list the first time Tables() is called. Every search here is
 * linear. Field and index names compare ignoring ASCII case, while table names and database
 * components compare exactly. The returned pointers and spans refer to static storage, so they
 * stay valid until the program ends.
 */
#include "app/base/schema/schema.h"

#include <algorithm>
#include <vector>

#include "app/base/schema/table_groups.h"

namespace app::schema {
namespace {

// Only A to Z are folded; every other byte must match exactly. The four-iterator std::equal also
// requires equal lengths, so "mainid" matches "MainID" but "Main" does not.
bool SameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        return lower(x) == lower(y);
    });
}

constexpr Database kDatabases[] = {
    {"a5", "a5", DatabaseFile::UserData, {}, true},
    {"StSys", "StSys", DatabaseFile::Program, "stdat/stsys.zeb", true},
    {"Stdev", "Stdev", DatabaseFile::Program, "stdat/StDev.zeb", true},
    {"stdict", "stdict", DatabaseFile::Program, "stdat/StDict.zeb", true},
    {"dbNew", "DBNew", DatabaseFile::None, {}, false},
};

constexpr Query kQueries[] = {
    {"ZEBQuery1", "a5", "werte"},
    {"ZEBQuery2", "StSys", "MOTLIST"},
};

constexpr std::string_view kOpenAllOrder[] = {
    "TEXTE",       "skalen",   "werteSt",     "WerteStat", "StatMat",   "werte",          "GERLIST",
    "MArtSkal",    "Kunde",    "BaudTxt",     "PRUEFER",   "SetUpSt",   "SKALLIST",       "ComTxt",
    "MessArtStep", "MessArt",  "MArtLog",     "ScaleX",    "ScaleY",    "TypeX",          "TypeY",
    "TolList",     "TolWerte", "werte2",      "UrteilTxt", "StepsList", "StepsWerte",     "Ablauf",
    "Balken",      "StatAll",  "Sensor",      "KanalX",    "KanalY",    "MOTLIST",        "RFS",
    "RMX",         "RRZ",      "Bezeichnung", "PPFrames",  "Message",   "MessArtStatMat",
};

std::vector<Table> JoinTables() {
    std::vector<Table> all;
    // Group order decides which table FindTable returns first when two groups use the same name.
    for (auto group : {SampleTables(), PlanTables(), MasterTables()}) {
        all.insert(all.end(), group.begin(), group.end());
    }
    return all;
}

}  // namespace

const Field* Table::FindField(std::string_view name) const {
    for (const Field& field : Fields) {
        if (SameName(field.Name, name)) return &field;
    }
    return nullptr;
}

const Index* Table::FindIndex(std::string_view name) const {
    for (const Index& index : Indexes) {
        if (SameName(index.Name, name)) return &index;
    }
    return nullptr;
}

std::span<const Database> Databases() {
    return kDatabases;
}

std::span<const Table> Tables() {
    // Built on the first call by thread-safe static initialisation and never changed afterwards,
    // so the span over its storage stays valid.
    static const std::vector<Table> all = JoinTables();
    return all;
}

std::span<const Query> Queries() {
    return kQueries;
}

std::span<const std::string_view> OpenAllOrder() {
    return kOpenAllOrder;
}

const Table* FindTable(std::string_view name) {
    for (const Table& table : Tables()) {
        if (table.Name == name) return &table;
    }
    return nullptr;
}

const Database* FindDatabase(std::string_view component) {
    for (const Database& database : kDatabases) {
        if (database.Component == component) return &database;
    }
    return nullptr;
}

std::string_view FieldTypeName(FieldType type) {
    switch (type) {
        case FieldType::AutoInc:
            return "autoinc";
        case FieldType::Int16:
            return "int16";
        case FieldType::Int32:
            return "int32";
        case FieldType::Int64:
            return "int64";
        case FieldType::Float:
            return "float";
        case FieldType::Bool:
            return "bool";
        case FieldType::Date:
            return "date";
        case FieldType::Time:
            return "time";
        case FieldType::Memo:
            return "memo";
        case FieldType::Graphic:
            return "graphic";
        case FieldType::String:
            return "string";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

}  // namespace app::schema
