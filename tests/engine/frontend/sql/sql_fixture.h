#pragma once
// What the SQL statement tests share: a stand-in for the query component
// that a processor runs for, and a run of a text that reports the error it
// raises.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/frontend/sql/sql_command.h"
#include "engine/frontend/sql/sql_processor.h"
#include "tests/support/engine/engine_error.h"

namespace testing_support {

class FakeQuery final : public zeb::TZEBSQLQuery {
  public:
    zeb::TZEBDatabase* SQLDatabase() override { return database; }
    const std::string& SQLSessionName() const override { return session_name; }
    const std::string& SQLDatabaseName() const override { return database_name; }
    bool SQLRequestLive() const override { return request_live; }
    bool SQLInMemory() const override { return in_memory; }

    zeb::TZEBDatabase* database = nullptr;
    std::string session_name;
    std::string database_name = "QueryDb";
    bool request_live = false;
    bool in_memory = false;
};

// The text of the error a run raises (without the native-code suffix), and
// its code; code 0 when it raises none.
struct RunResult {
    std::int32_t code = 0;
    std::string message;
};

inline RunResult RunText(zeb::TZEBSQLProcessor& processor, const std::string& text) {
    processor.SetSQLText(text);
    RunResult result;
    result.code = EngineErrorCode([&] { processor.ExecSQL(); }, &result.message);
    const std::size_t suffix = result.message.find(" - Native error:");
    if (suffix != std::string::npos) result.message.resize(suffix);
    return result;
}

}  // namespace testing_support
