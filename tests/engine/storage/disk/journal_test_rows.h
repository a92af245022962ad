#pragma once
// Rows with memos for the tests of rollback journals: the memo of a row is
// a text its key and version give, so that a reader checks every byte; a
// file of such rows is made through the fake file system.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/storage/disk/disk_database_fixture.h"
#include "tests/support/engine/fake_environment.h"

namespace testing_support {

// key -> name and memo
using JournalTestRows = std::map<int, std::pair<std::string, std::string>>;

inline std::string JournalTestMemo(int key, int version, int size) {
    std::string memo(static_cast<std::size_t>(size), '\0');
    std::uint32_t x = static_cast<std::uint32_t>(key) * 2654435761u + version * 40503u + 1;
    for (char& c : memo) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>('a' + (x >> 16) % 26);
    }
    return memo;
}

inline JournalTestRows ReadJournalTestRows(RowCursor& cursor) {
    JournalTestRows rows;
    for (const auto& row : cursor.ReadAll()) rows[row.key] = {row.name, row.note};
    return rows;
}

// A new file at `path` of table "T" with `count` rows "r<key>", every
// `memo_every`-th with a memo of `memo_size` bytes; its bytes once closed.
inline std::vector<std::uint8_t> JournalTestFile(const std::string& path,
                                                 const zeb::TZEBEnvironment& environment,
                                                 FakeFileSystem& files, int count, int memo_every,
                                                 int memo_size, JournalTestRows& rows) {
    CreateDatabase(path, environment);
    {
        Connection db(path, false, environment);
        db.Connect();
        RowCursor cursor(db.data, db.session, "T");
        cursor.Create();
        cursor.Open();
        for (int key = 0; key < count; ++key) {
            const std::string memo =
                key % memo_every == 0 ? JournalTestMemo(key, 0, memo_size) : std::string();
            cursor.Insert(key, "r" + std::to_string(key), memo);
            rows[key] = {"r" + std::to_string(key), memo};
        }
    }
    return files.Contents(path);
}

}  // namespace testing_support
