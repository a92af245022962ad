// The provider's statement of a dataset runs as a query. The query component
// stands on the SQL layer, which the dataset layer below it does not know:
// the dataset's member is defined here, with the layer that can run it.

#include <string_view>

#include "engine/frontend/components/dataset.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/params.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {

int TZEBDataSet::PSExecuteStatement(std::string_view sql, const db::TParams* params) {
    SetDBFlag(kDBFlagProvider, true);
    auto release = rtl::OnExit([this] { SetDBFlag(kDBFlagProvider, false); });
    TZEBQuery query;
    query.SetDatabaseName(DatabaseName());
    query.SetSessionName(GetSessionName());
    if (InMemory()) query.SetInMemory(true);
    query.SQL().SetText(sql);
    if (params != nullptr) query.Params().AssignValues(*params);
    query.ExecSQL();
    return query.RowsAffected();
}

}  // namespace zeb
