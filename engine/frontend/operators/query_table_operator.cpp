#include "engine/frontend/operators/query_table_operator.h"

#include <string>
#include <unordered_set>
#include <utility>

#include "engine/core/cursor.h"
#include "engine/core/frontend_error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text_case.h"

namespace zeb {

TZEBAOTable::TZEBAOTable(std::string table_name, std::string alias, TZEBDatabase* database,
                         std::unique_ptr<TZEBTable> dataset)
    : TZEBAO(nullptr, nullptr, std::move(table_name), std::move(alias)), database_(database) {
    SetTableAccess();
    ReplaceResultTable(std::move(dataset));
    SetNoTemporaryFiles(database != nullptr && database->DisableTempFiles);
    TZEBTable& table = ResultTable();
    table.SetReadOnlyLeaf(true);
    try {
        table.Open();
    } catch (const rtl::Exception& error) {
        throw EZEBException(frontend_error::kQueryTableNotOpened,
                            {TableName(), table.InMemory() ? 1 : 0, error.Message()});
    }
    const TZEBAdvFieldDefs& defs = table.AdvFieldDefs();
    for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
        const TZEBAdvFieldDef& def = defs[i];
        TZEBFieldLink& link = AddField();
        link.Name = def.Name;
        link.DataType = def.DataType;
        link.Size = def.Size;
        link.BlobCompressionAlgorithm = def.BlobCompressionAlgorithm;
        link.BlobCompressionMode = def.BlobCompressionMode;
        link.BlobBlockSize = def.BlobBlockSize;
        link.SourceDataSet = &table;
        link.SourceFieldNo = i;
        link.Hidden = true;
        link.OriginTable = TableName();
        link.OriginAlias = Alias();
    }
}

void TZEBAOTable::CheckQualifiers(const TZEBFields& items, std::int32_t last_index) const {
    const std::string table_name = rtl::AnsiUpperCase(TableName());
    // A derived table's select list names it by the name its FROM clause
    // gives it, never by the table inside.
    const std::string alias = rtl::AnsiUpperCase(IsDerivedTable() ? DerivedTableName() : Alias());
    for (std::int32_t i = 0; i <= last_index && i < static_cast<std::int32_t>(items.size()); ++i) {
        const std::string qualifier =
            rtl::AnsiUpperCase(items[static_cast<std::size_t>(i)].TableName);
        if (!qualifier.empty() && qualifier != alias &&
            (IsDerivedTable() || qualifier != table_name)) {
            throw EZEBException(frontend_error::kTableReferenceInvalid,
                                {table_name, alias, qualifier});
        }
    }
}

void TZEBAOTable::BuildFieldList(TZEBFields& items, std::int32_t last_index, bool distinct) {
    if (last_index < 0) {
        TZEBAO::BuildFieldList(items, last_index, distinct);
        return;
    }
    CheckQualifiers(items, last_index);
    const auto last = static_cast<std::size_t>(last_index);
    for (std::size_t i = 0; i <= last && i < items.size(); ++i) {
        // The dataset shows all its fields: no projection is made. They are
        // selected all the same, so that an operator above (TOP, a derived
        // table's query) copies every one of them.
        if (items[i].AllFields) {
            FindFields("*", "", true, nullptr, false, false);
            return;
        }
    }
    TZEBAO::BuildFieldList(items, last_index, distinct);
    rtl::TStringList names;
    rtl::TStringList aliases;
    // The names the projection shows, as it makes them.
    std::unordered_set<std::string> shown;
    for (std::size_t i = 0; i <= last && i < items.size(); ++i) {
        names.Add(items[i].FieldName);
        // A column shown under its own name where an item before it shows
        // that name ("a AS v, v") takes it as an alias, which the projection
        // makes free ("v_1"); without one it would show a name twice.
        std::string alias = items[i].Alias;
        if (alias.empty() && shown.count(rtl::AnsiUpperCase(items[i].FieldName)) != 0)
            alias = items[i].FieldName;
        if (alias.empty()) {
            shown.insert(rtl::AnsiUpperCase(items[i].FieldName));
        } else {
            NextShownName(alias, shown);
        }
        aliases.Add(alias);
    }
    ResultTable().SetProjection(names, aliases);
}

void TZEBAOTable::OpenResult(bool open, TZEBCursor* outer_cursor, TZEBAO* outer_operator) {
    if (OrderByFields() != nullptr && OrderByFields()->Count() > 0) ApplyOrderBy(!IsDistinctSet());
    if (IsDistinctSet()) {
        rtl::TStringList fields;
        rtl::TStringList directions;
        rtl::TStringList cases;
        if (OrderByFields() != nullptr) {
            fields.Assign(*OrderByFields());
            directions.Assign(*OrderByDirections());
            cases.Assign(*OrderByCases());
        }
        for (const std::string& name : DistinctFields()) {
            bool listed = false;
            for (int i = 0; i < fields.Count() && !listed; ++i)
                listed = rtl::SameText(fields[i], name);
            if (listed) continue;
            fields.Add(name);
            directions.Add("ASC");
            cases.Add("CASE");
        }
        ResultTable().SetTemporaryIndex(fields, directions, cases);
        FreeOrderBy();
    }
    ResultTable().SetSQLFilter(Filter());
    TZEBCursor* cursor = ResultTable().Cursor();
    if (Filter() != nullptr && cursor != nullptr &&
        (outer_cursor != nullptr || outer_operator != nullptr)) {
        // A sub-select's filter reads the enclosing query's row: its outer
        // references are bound to the enclosing cursor or operator.
        Filter()->BindToCursor(cursor, outer_operator, outer_cursor);
        if (outer_cursor != nullptr && outer_cursor->CurrentRecordBuffer != nullptr)
            Filter()->SetRecordBuffer(outer_cursor->CurrentRecordBuffer, 1);
    }
    TZEBAO::OpenResult(open, outer_cursor, outer_operator);
}

}  // namespace zeb
