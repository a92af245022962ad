#pragma once
// SQLite over the same rows, in memory: the peer a test compares the
// engine's answers with. Its rows are written as the tests write the
// engine's (each row after a '|', each field after a blank, NULL as the
// empty text, as a field shows it).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace testing_support {

class SQLitePeer {
  public:
    SQLitePeer() { sqlite3_open(":memory:", &db_); }
    ~SQLitePeer() { sqlite3_close(db_); }
    SQLitePeer(const SQLitePeer&) = delete;
    SQLitePeer& operator=(const SQLitePeer&) = delete;

    void Exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (error != nullptr ? error : "");
            sqlite3_free(error);
        }
    }
    // The statement's rows; `parameter`, when given, bound to :p.
    std::string Rows(const std::string& sql, const int* parameter = nullptr) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
            return {};
        }
        if (parameter != nullptr)
            sqlite3_bind_int(statement, sqlite3_bind_parameter_index(statement, ":p"), *parameter);
        std::string text;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            text += "|";
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const unsigned char* value = sqlite3_column_text(statement, i);
                text +=
                    " " + std::string(value != nullptr ? reinterpret_cast<const char*>(value) : "");
            }
        }
        sqlite3_finalize(statement);
        return text;
    }

  private:
    sqlite3* db_ = nullptr;
};

}  // namespace testing_support
