/*
 * Removes samples together with their dependent rows. DeleteSubRecords sends one delete statement
 * per table of SampleDetailTables through the shared query ZEBQuery1 and refreshes the open
 * tables; the two public routines then delete the skalen row itself with its display controls off.
 * Both public routines first move werte2, werte and StatMat to their first row. The window's
 * progress, message, repaint and stop hooks arrive through DeletionSteps, and any of them may be
 * left empty.
 */
#include "app/base/samples/sample_deletion.h"

#include "app/base/data/data_module.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "platform/rtl/scope_guard.h"

namespace app {

namespace {

// An empty std::function is skipped, so any member of DeletionSteps may stay unset.
void Run(const std::function<void()>& step) {
    if (step) step();
}

// The dataset's display controls off around a move or a delete.
template <typename Action>
void WithoutControls(db::TDataSet& dataset, Action&& action) {
    dataset.DisableControls();
    // The guard turns the controls back on whether action returns or throws.
    auto enable = rtl::OnExit([&dataset] { dataset.EnableControls(); });
    action();
}

void ToFirstRow(db::TDataSet& dataset) {
    if (dataset.Active()) dataset.First();
}

}  // namespace

const std::vector<std::string>& SampleDetailTables() {
    static const std::vector<std::string> kTables = {
        "werte", "werte2", "MessArtStatMat", "WerteStat", "StatMat", "StatAll", "Balken"};
    return kTables;
}

std::string DeleteStatement(const std::string& table, const std::string& main_id) {
    // Example: table werte with id 17 gives "delete from werte where MainID=17"; StatMat gives
    // "delete from StatMat where MainID= 17".
    return "delete from " + table + (table == "StatMat" ? " where MainID= " : " where MainID=") +
           main_id;
}

void DeleteSubRecords(TDM& dm) {
    // The number comes from the samples table (an autoincrement), never from typed text.
    const std::string id = std::to_string(dm.Field("skalen", "MainID").AsInteger());
    zeb::TZEBQuery& query = dm.Query("ZEBQuery1");
    for (const std::string& name : SampleDetailTables()) {
        query.SQL().Clear();
        query.SQL().Add(DeleteStatement(dm.Table(name).TableName(), id));
        query.ExecSQL();
    }
    // The last statement is cleared so that the shared query keeps no delete text.
    query.SQL().Clear();
    for (const std::string& name : SampleDetailTables()) {
        zeb::TZEBTable& table = dm.Table(name);
        if (table.Active()) table.Refresh();
    }
}

void DeleteCurrentSample(TDM& dm, const DeletionSteps& steps) {
    ToFirstRow(dm.Table("werte2"));
    ToFirstRow(dm.Table("werte"));
    db::TDataSet& series = dm.Table("StatMat");
    WithoutControls(series, [&series] { ToFirstRow(series); });
    DeleteSubRecords(dm);
    Run(steps.Step);
    db::TDataSet& samples = dm.Table("skalen");
    WithoutControls(samples, [&samples] { samples.Delete(); });
}

int DeleteShownSamples(TDM& dm, const DeletionSteps& steps) {
    db::TDataSet& samples = dm.Table("skalen");
    samples.First();
    ToFirstRow(dm.Table("werte2"));
    ToFirstRow(dm.Table("werte"));
    db::TDataSet& series = dm.Table("StatMat");
    WithoutControls(series, [&series] { ToFirstRow(series); });
    int deleted = 0;
    // The stop is read before every sample: one asked while the last one was
    // being deleted ends the loop after it.
    const auto stop = [&steps] { return steps.StopRequested && steps.StopRequested(); };
    while (!samples.Eof() && !stop()) {
        DeleteSubRecords(dm);
        Run(steps.Step);
        WithoutControls(samples, [&samples] { samples.Delete(); });
        ++deleted;
        // Messages are handled between the two progress steps, so a stop asked for now is seen by
        // the next check of the loop.
        Run(steps.ProcessMessages);
        Run(steps.Step);
        samples.Refresh();
        Run(steps.Repaint);
    }
    return deleted;
}

}  // namespace app
