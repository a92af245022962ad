#pragma once
// TZEBInMemoryDatabaseDataBase: what the process databases MEMORY and TEMP
// share. Neither has a page manager of its own (each table keeps its pages),
// both live for the whole run of the process, and commit and rollback of a
// session apply the session's pages of every table.

#include <cstdint>

#include "engine/storage/tables/database_data.h"

namespace zeb {

class TZEBInMemoryDatabaseDataBase : public TZEBDatabaseData {
  public:
    // Deletes every table (unforced), then the base.
    ~TZEBInMemoryDatabaseDataBase() override;

    // The process database is never dropped from its list.
    void Close() override;
    // Ids counted up from 1, under the database data's lock.
    std::int32_t GetNewTableId() override;
    void Commit(std::int32_t session, bool flush) override;
    void Rollback(std::int32_t session) override;

  protected:
    TZEBInMemoryDatabaseDataBase(const TZEBEnvironment& environment, const char* name);

  private:
    std::int32_t table_id_counter_ = 0;
};

}  // namespace zeb
