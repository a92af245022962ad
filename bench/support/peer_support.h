#pragma once
// What the benchmarks that compare with SQLite share: their scratch folder
// and the checked calls of the SQLite API.

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace bench_support {

// A folder of this process under the system's temporary folder, made once.
inline std::string ScratchFolder(const std::string& stem) {
    const auto path =
        std::filesystem::temp_directory_path() / (stem + "_" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path.string();
}

// A failed SQLite call ends the benchmark with SQLite's message.
inline void Check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

inline void Exec(sqlite3* db, const std::string& sql) {
    Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db);
}

}  // namespace bench_support
