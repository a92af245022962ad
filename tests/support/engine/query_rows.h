#pragma once
// What a query answers, as text to compare with another query's answer.
// The query is opened, read and closed, whether its run fails or not.

#include <exception>
#include <string>
#include <vector>

#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "tests/support/engine/engine_error.h"

namespace testing_support {

// A query that tells whether its last open ran its kept statement again.
class KeptQuery : public zeb::TZEBQuery {
  public:
    using zeb::TZEBQuery::ResultHandedAgain;
};

// Every row (its fields' texts, each followed by ';'), or "error <code>"
// when the run fails.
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

// Every row, each after a '|' with its fields' texts after a blank; a run
// that fails raises its error.
inline std::string QueryRowsTextOrThrow(zeb::TZEBQuery& query) {
    query.Open();
    std::string text;
    for (query.First(); !query.Eof(); query.Next()) {
        text += "|";
        for (int i = 0; i < query.FieldCount(); ++i) text += " " + query.Fields()[i]->AsString();
    }
    query.Close();
    return text;
}

// The same, or "error: " and the message when the run fails.
inline std::string QueryRowsText(zeb::TZEBQuery& query) {
    std::string text;
    try {
        text = QueryRowsTextOrThrow(query);
    } catch (const std::exception& error) {
        if (query.Active()) query.Close();
        return "error: " + std::string(error.what());
    }
    return text;
}

}  // namespace testing_support
