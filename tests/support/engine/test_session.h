#pragma once
// A session for tests below the front end: always connected, no database of
// its own; transactions only set and clear InTransaction.

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/core/session.h"
#include "platform/rtl/string_list.h"

namespace testing_support {

class TestSession final : public zeb::TZEBBaseSession {
  public:
    // Without an id the session keeps the base's: none given yet.
    explicit TestSession(std::optional<std::int32_t> id = 0) {
        if (id) SessionID = *id;
    }
    bool GetConnected() override { return true; }
    void SetConnected(bool) override {}
    bool GetSkipRecordPageCheck() override { return false; }
    void SetSkipRecordPageCheck(bool) override {}
    void CreateDatabase() override {}
    void GetTablesList(rtl::TStringList&) override {}
    bool TableExists(std::string_view) override { return false; }
    void StartTransaction() override { InTransaction = true; }
    void Commit(bool) override { InTransaction = false; }
    void Rollback() override { InTransaction = false; }
    void FlushBuffers() override {}
};

}  // namespace testing_support
