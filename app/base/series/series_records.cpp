/*
 * Edits the series table and its dependent tables outside any window: appending a numbered series
 * row, dropping the series filter, renumbering, deleting a sample's series by SQL, listing series
 * with readings but no stored count, and writing a plan snapshot row. Dataset edits run with
 * display controls off through WithControlsOff, and the transactional routines pair
 * StartTransaction and Commit with an OnFailure rollback, so an exception leaves the data file as
 * it was.
 */
#include "app/base/series/series_records.h"

#include <memory>

#include "app/base/data/data_module.h"
#include "app/base/state/app_state.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/rtl/scope_guard.h"

namespace app {

namespace {

// The guard re-enables the controls on every exit, an exception from work included.
template <typename F>
void WithControlsOff(db::TDataSet& rows, F&& work) {
    rows.DisableControls();
    auto controls = rtl::OnExit([&] { rows.EnableControls(); });
    work();
}

// Only fkData fields, in dataset order; fields of any other kind would shift the positions that
// WritePlanSnapshot pairs.
std::vector<db::TField*> StoredFields(const db::TDataSet& rows) {
    std::vector<db::TField*> fields;
    for (db::TField* field : rows.Fields())
        if (field->FieldKind() == db::TFieldKind::fkData) fields.push_back(field);
    return fields;
}

}  // namespace

void AppendSeriesRow(db::TDataSet& series, const db::TDataSet& step) {
    WithControlsOff(series, [&] {
        series.Last();
        const db::TField* last = series.FieldByName("MessungNr");
        // Last() before reading makes the number follow the final row: a final MessungNr of 7
        // gives 8; an empty table or a null number gives 1.
        const int number = series.IsEmpty() || last->IsNull() ? 1 : last->AsInteger() + 1;
        series.Append();
        series.FieldByName("MessungNr")->SetAsInteger(number);
        const db::TField* code = step.FindField("Code");
        // A step without a Code field, or with a null Code, leaves StepCode unset on the new row.
        if (code != nullptr && !code->IsNull())
            series.FieldByName("StepCode")->SetAsInteger(code->AsInteger());
        series.Last();
    });
}

bool SeriesFilterOff(db::TDataSet& series, const AppState& state) {
    if (state.Folgemessung != 0) return false;
    WithControlsOff(series, [&] {
        series.SetFilterText(std::string());
        series.SetFiltered(false);
    });
    return true;
}

void RenumberSeries(db::TDataSet& series, zeb::TZEBDatabase& data_file, AppState& state) {
    // An empty table returns before the controls, the graph flag or a transaction are touched.
    if (series.IsEmpty()) return;
    WithControlsOff(series, [&] {
        state.NoGraphUpdate = kFlagOn;
        // NoGraphUpdate stays on for the whole walk and is reset however the block ends.
        auto graph = rtl::OnExit([&] { state.NoGraphUpdate = kFlagOff; });
        series.First();
        data_file.StartTransaction();
        auto undo = rtl::OnFailure([&] {
            // Cancel drops the row being edited, Rollback undoes the rows already stored, and
            // Refresh re-reads so the rows show the stored numbers again.
            series.Cancel();
            data_file.Rollback();
            series.Refresh();
        });
        int number = 0;
        while (!series.Eof()) {
            series.Edit();
            // Numbering follows the cursor order: rows numbered 2, 5, 9 become 1, 2, 3.
            series.FieldByName("MessungNr")->SetAsInteger(++number);
            series.Next();  // stores the row
        }
        data_file.Commit(true);
    });
}

std::vector<std::string> DeleteAllSeriesStatements(std::int64_t main_id) {
    // The number comes from the integer key: no text of a field reaches the
    // statement.
    const std::string id = std::to_string(main_id);
    std::vector<std::string> statements;
    for (const char* table : {"werte", "werte2", "MessArtStatMat", "WerteStat"})
        statements.push_back(std::string("delete from ") + table + " where MainID=" + id);
    statements.push_back("delete from StatMat where MainID= " + id);
    return statements;
}

void DeleteAllSeries(zeb::TZEBDatabase& data_file,
                     const std::function<void(const std::string& sql)>& run_statement,
                     std::int64_t main_id) {
    const std::vector<std::string> statements = DeleteAllSeriesStatements(main_id);
    data_file.StartTransaction();
    auto undo = rtl::OnFailure([&] { data_file.Rollback(); });
    // A throwing run_statement skips the commit; the guard rolls back and the exception goes on to
    // the caller.
    for (const std::string& sql : statements) run_statement(sql);
    data_file.Commit(true);
}

std::vector<SeriesKey> SeriesWithoutResults(zeb::TZEBDatabase& data_file) {
    auto query = [&data_file](const std::string& sql) {
        // Each query is owned by its unique_ptr, so the count query of one series is freed at the
        // end of its loop turn.
        auto made = std::make_unique<zeb::TZEBQuery>();
        made->SetDatabaseName(data_file.DatabaseName());
        made->SQL().Add(sql);
        made->Open();
        return made;
    };
    std::vector<SeriesKey> found;
    auto empty = query("select MainID, Lnr from StatMat where Anzahl is null order by Lnr");
    for (; !empty->Eof(); empty->Next()) {
        const SeriesKey key{empty->FieldByName("MainID")->AsLargeInt(),
                            empty->FieldByName("Lnr")->AsLargeInt()};
        // The numbers come from integer keys: no text of a field reaches
        // the statement.
        auto readings = query(
            "select count(*) as n from WerteStat where MainID = " + std::to_string(key.MainID) +
            " and LnrStatMat = " + std::to_string(key.Lnr));
        // Series with zero or one reading are left out even when Anzahl is null; results come in
        // Lnr order.
        if (readings->FieldByName("n")->AsInteger() >= 2) found.push_back(key);
    }
    return found;
}

void WritePlanSnapshot(db::TDataSet& snapshot, const db::TDataSet& step,
                       const SnapshotStationValues& station) {
    snapshot.Append();
    // Cancel runs if anything throws before Post, so no half-filled row stays appended.
    auto drop = rtl::OnFailure([&] { snapshot.Cancel(); });
    // By position: the schema keeps the step's fields from PPCode on in the
    // same order in both tables.
    const std::vector<db::TField*> to_fields = StoredFields(snapshot);
    const std::vector<db::TField*> from_fields = StoredFields(step);
    // Example: snapshot field 3 takes step field 1 and field 4 takes field 2; the loop stops at
    // whichever list ends first, and snapshot fields 0 to 2 are not written here.
    for (std::size_t k = 3; k < to_fields.size() && k - 2 < from_fields.size(); ++k) {
        const db::TField* from = from_fields[k - 2];
        db::TField* to = to_fields[k];
        // A null stays null through Clear rather than becoming empty text.
        if (from->IsNull())
            to->Clear();
        else
            to->SetAsString(from->AsString());
    }
    // Set after the positional copy, so these three overwrite whatever it put into those fields.
    snapshot.FieldByName("Text")->SetAsString(station.Messgeraet);
    snapshot.FieldByName("HandlingPos")->SetAsFloat(station.UeberlastGrenze);
    snapshot.FieldByName("LabMinP")->SetAsString(station.SensorResA);
    snapshot.Post();
}

void WriteMessArtStatMat(TDM& dm, double overload_limit) {
    const auto open = [&dm](std::string_view name) -> db::TDataSet* {
        db::TDataSet* table = dm.FindTable(name);
        // A missing or inactive table counts as absent and gives an empty string below.
        return table != nullptr && table->Active() ? table : nullptr;
    };
    const db::TDataSet* station = open("SetUpSt");
    const db::TDataSet* sensors = open("Sensor");
    SnapshotStationValues values;
    values.Messgeraet = station != nullptr ? station->FieldByName("Messgeraet")->AsString() : "";
    values.UeberlastGrenze = overload_limit;
    values.SensorResA = sensors != nullptr ? sensors->FieldByName("ResA")->AsString() : "";
    WritePlanSnapshot(dm.Table("MessArtStatMat"), dm.Table("MessArtStep"), values);
}

}  // namespace app
