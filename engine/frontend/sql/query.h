#pragma once
// TZEBQuery: the dataset component that runs SQL text through the engine's
// SQL processor. Opened, it shows the result of the text's last statement
// (the processor hands over the result's cursor and keeps owning it); with
// ExecSQL it runs the text without a result and counts the affected rows.
//
// Parameters are written ":Name" in the text. The change handler of the SQL
// list parses them into Params (values of parameters of the same name carry
// over) and keeps the processed text, in which every parameter stands as "?";
// before each run the parameters are copied into the processor, in order, so
// that the lexer matches the "?" by position.
//
// A query may be the detail of a master dataset through DataSource: a
// parameter without a value of its own takes the master's field of its name,
// and the query runs again whenever the master moves to another record.
//
// Life: unprepared (no processor) -> prepared (processor; the query holds its
// database with flag 1) -> open (cursor handed from the processor) -> closed,
// still prepared -> unprepared (Disconnect, an SQL change, or the last other
// database flag cleared).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/frontend/components/dataset.h"
#include "engine/frontend/sql/sql_command.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/index_defs.h"
#include "platform/dataset/params.h"
#include "platform/rtl/string_list.h"

namespace db {
class TDataSource;
}

namespace zeb {

class TZEBQuery;
class TZEBSQLProcessor;

// The query's link to its master's data source.
class TZEBQueryDataLink final : public db::TDetailDataLink {
  public:
    explicit TZEBQueryDataLink(TZEBQuery& query) : query_(query) {}

  protected:
    // The master opened or closed: an active query runs again.
    void ActiveChanged() override;
    // The master moved (not a single field change): an active query runs again.
    void RecordChanged(db::TField* field) override;
    // Before the master leaves its record an active query leaves its edit states.
    void CheckBrowseMode() override;
    db::TDataSet* GetDetailDataSet() const override;

  private:
    TZEBQuery& query_;
};

class TZEBQuery : public TZEBDataSet, public TZEBSQLQuery {
  public:
    explicit TZEBQuery(TZEBComponent* owner = nullptr);
    ~TZEBQuery() override;

    // ---- Published properties ------------------------------------------------------------
    // Any change of the list runs the change handler (disconnect, parse).
    rtl::TStringList& SQL() { return sql_; }
    const rtl::TStringList& SQL() const { return sql_; }
    // A different text disconnects the query and copies the lines.
    void SetSQL(const rtl::TStringList& value);
    db::TParams& Params() { return params_; }
    const db::TParams& Params() const { return params_; }
    // Copies the values by name.
    void SetParams(const db::TParams& value) { params_.AssignValues(value); }
    db::TDataSource* DataSource() const { return data_link_.DataSource(); }
    // "Circular datalinks are not allowed" for a master that depends on this query.
    void SetDataSource(db::TDataSource* source);
    bool ParamCheck() const { return param_check_; }
    void SetParamCheck(bool value) { param_check_ = value; }
    bool RequestLive() const { return request_live_; }
    void SetRequestLive(bool value) { request_live_ = value; }

    // The "Data" block stored with the form: kept unchanged, dropped whenever
    // the SQL text changes.
    const std::string& Data() const { return data_; }
    void SetData(std::string_view value) { data_ = std::string(value); }
    // Whether "ParamData" is written with the form: when the parameters
    // differ from the ancestor's, or without ancestor when there are any.
    bool ParamDataStored(const TZEBQuery* ancestor) const;

    // ---- State -------------------------------------------------------------------------------
    // The SQL text after parameter parsing: what the processor runs.
    const std::string& Text() const { return text_; }
    bool Prepared() const { return processor_ != nullptr; }
    void SetPrepared(bool value);
    // kPrepareOnOpenDataset "Cannot perform this operation on an open dataset" while open;
    // kPrepareWithoutStatement "No SQL statement available" for a text shorter than 2 characters.
    void Prepare();
    // Keeps the affected-row count of a run without result.
    void Unprepare();
    // The processor while prepared (its parameters show what the last run got).
    TZEBSQLProcessor* Processor() const { return processor_.get(); }

    // ---- Operations ------------------------------------------------------------------------
    // Runs the text without a result set (the query must be closed).
    void ExecSQL();
    // While prepared: the rows all statements of the last run affected. Else
    // the count kept at the last unprepare after a run without result; -1
    // before any run.
    int RowsAffected() const;
    // Closes and unprepares.
    void Disconnect() override;
    // Clearing the last flag but this one unprepares first.
    void SetDBFlag(int flag, bool value) override;
    // Runs the query again when its master moved (not in set-key state).
    void RefreshParams();
    db::TDataSource* GetMasterSource() const { return DataSource(); }

    // ---- Platform overrides ----------------------------------------------------------------
    db::TDataSource* GetDataSource() const override { return DataSource(); }
    // For each parameter named like a master field: that field, and the
    // query's own field of the name when it has one.
    void GetDetailLinkFields(std::vector<db::TField*>& master_fields,
                             std::vector<db::TField*>& detail_fields) override;

    // ---- TZEBSessionDataSet ----------------------------------------------------------------
    bool IsQuery() const override { return true; }

    // ---- TZEBSQLQuery ----------------------------------------------------------------------
    TZEBDatabase* SQLDatabase() override { return Database(); }
    const std::string& SQLSessionName() const override { return GetSessionName(); }
    const std::string& SQLDatabaseName() const override { return DatabaseName(); }
    bool SQLRequestLive() const override { return request_live_; }
    bool SQLInMemory() const override { return InMemory(); }
    const TZEBLockRetryPolicy& SQLLockRetryPolicy() const override { return lock_policy_; }
    // The processor holds the table open while the query stays prepared.
    void KeepTableOpen(const TZEBTable& table) override;
    const TZEBSQLParams* SQLParams() const override;
    // How the statements wait for the read locks of their tables (the
    // defaults: 900 rounds 100 ms apart).
    void SetLockRetryPolicy(const TZEBLockRetryPolicy& policy) { lock_policy_ = policy; }

    // ---- Provider support ------------------------------------------------------------------
    void PSExecute() { ExecSQL(); }
    // The order the ORDER BY of the text asks for; nullptr when none.
    std::unique_ptr<db::TIndexDef> PSGetDefaultOrder() const;
    db::TParams& PSGetParams() { return params_; }
    // The table the text reads (after FROM).
    std::string PSGetTableName() const;
    void PSSetCommandText(std::string_view text);
    // A non-empty list replaces Params; then the query closes.
    void PSSetParams(const db::TParams& params);

  protected:
    // The database runs silently while the query opens; the cursor is the
    // result of the text's last statement, handed over by the processor.
    std::unique_ptr<TZEBCursor> CreateHandle() override;
    // A read-only result runs the text again; a live one refreshes as a table.
    void InternalRefresh() override;
    // The processor's statement keeps its result from run to run.
    bool ResultKeptAcrossClose() const override;
    bool ResultHandedAgain() const override;

  private:
    // The SQL list changed.
    void QueryChanged();
    // Runs the text; the result cursor (nullptr without result or when
    // with_result is false).
    TZEBCursor* ExecuteQuery(bool with_result);
    // Unbound parameters take the master's field values.
    void SetParamsFromMaster();
    // The parameters into the processor's own list.
    void CopyParamsToProcessor();

    rtl::TStringList sql_;
    db::TParams params_;
    TZEBQueryDataLink data_link_;
    bool param_check_ = true;
    bool request_live_ = false;
    TZEBLockRetryPolicy lock_policy_;
    std::string data_;
    std::string text_;
    std::unique_ptr<TZEBSQLProcessor> processor_;
    std::int64_t rows_affected_ = -1;
    // The last run returned no result set.
    bool no_result_ = true;
};

}  // namespace zeb
