#pragma once
// How long the multi-user engine waits for its locks: tries and the pause
// between two tries, per kind of wait. Tests shorten them.

#include <cstdint>

namespace zeb {

// The waits the table-lock manager makes on its own behalf; the callers give
// theirs.
struct TZEBTableLockRetryPolicy {
    // Taking the table-locks file's lock to release a lock.
    int release_tries = 4500;
    std::uint32_t release_delay_ms = 20;
    // Commit before a commit, Edit after it for tables with a record lock.
    int transaction_tries = 900;
    std::uint32_t transaction_delay_ms = 100;
};

// The waits of the disk engine and of the cursor's edit protocol over it.
struct TZEBDiskRetryPolicy {
    // The database-tables lock (create, open, delete, rename of tables).
    int tables_tries = 4500;
    std::uint32_t tables_delay_ms = 20;
    // Opening a table (Open and Exclusive locks).
    int open_tries = 50;
    std::uint32_t open_delay_ms = 100;
    // Reading (the Read lock).
    int read_tries = 2250;
    std::uint32_t read_delay_ms = 40;
    // The local cursor's edit protocol: the table lock of Edit and Delete,
    // the record lock, and the table lock of Post (tried once a round, the
    // table's internal lock released during the pause). A BLOB opens under
    // the read lock (read_tries).
    int edit_tries = 900;
    std::uint32_t edit_delay_ms = 100;
    int record_tries = 15;
    std::uint32_t record_delay_ms = 100;
    int post_tries = 2250;
    std::uint32_t post_delay_ms = 40;
    TZEBTableLockRetryPolicy lock_manager;
};

}  // namespace zeb
