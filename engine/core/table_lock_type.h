#pragma once
// The seven table lock types of a multi-user database. Their numbers are the
// rows and columns of the lock manager's compatibility table and the
// positions of the lock bytes in each table's table-locks file, so they are
// part of the stored form and never change.

#include <cstdint>

namespace zeb {

enum class TZEBTableLockType : std::uint8_t {
    // A cursor has the table open.
    Open = 0,
    // Records are being read (held for one access or one statement).
    Read = 1,
    // A record is edited outside a transaction.
    Edit = 2,
    // The table was changed inside a transaction; held until its end.
    Transaction = 3,
    // Changes are being written (a commit, or a change outside a transaction).
    Commit = 4,
    // A record is locked.
    Record = 5,
    // The table is open exclusively: the table-locks file's own lock, no byte.
    Exclusive = 6,
};

inline constexpr int kTableLockTypeCount = 7;

// The type's number: its row and column in the compatibility table and its
// byte in the table-locks file.
constexpr std::uint8_t LockTypeNumber(TZEBTableLockType type) {
    return static_cast<std::uint8_t>(type);
}

}  // namespace zeb
