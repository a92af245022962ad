#pragma once
// What a query answers, as text to compare with another query's answer:
// every row (its fields' texts, each followed by ';'), or "error <code>"
// when the run fails. The query is closed afterwards either way.

#include <string>
#include <vector>

#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "tests/support/engine/engine_error.h"

namespace testing_support {

inline std::vector<std::string> QueryRowsOrError(zeb::TZEBQuery& query) {
    std::vector<std::string> rows;
    const int code = EngineErrorCode([&] {
        query.Open();
        for (; !query.Eof(); query.Next()) {
            std::string row;
            for (int i = 0; i < query.FieldCount(); ++i) row += query.Fields()[i]->AsString() + ";";
            rows.push_back(row);
        }
        query.Close();
    });
    if (code != 0) {
        if (query.Active()) query.Close();
        return {"error " + std::to_string(code)};
    }
    return rows;
}

}  // namespace testing_support
