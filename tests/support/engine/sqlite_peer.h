#pragma once
// SQLite over the same rows, in memory: the peer a test compares the
// engine's answers with. Its rows are written as the tests write the
// engine's (each row after a '|', each field after a blank, NULL as the
// empty text, as a field shows it).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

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
        std::string text;
        EachRow(sql, parameter, [&](sqlite3_stmt* statement) {
            text += "|";
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const unsigned char* value = sqlite3_column_text(statement, i);
                text +=
                    " " + std::string(value != nullptr ? reinterpret_cast<const char*>(value) : "");
            }
        });
        return text;
    }
    // The statement's rows one by one, each its values joined by commas,
    // NULL as "NULL".
    std::vector<std::string> RowList(const std::string& sql) {
        std::vector<std::string> rows;
        EachRow(sql, nullptr, [&](sqlite3_stmt* statement) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const unsigned char* value = sqlite3_column_text(statement, i);
                row +=
                    (i ? "," : "") +
                    std::string(value != nullptr ? reinterpret_cast<const char*>(value) : "NULL");
            }
            rows.push_back(row);
        });
        return rows;
    }

  private:
    template <typename Visit>
    void EachRow(const std::string& sql, const int* parameter, Visit visit) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
            return;
        }
        if (parameter != nullptr)
            sqlite3_bind_int(statement, sqlite3_bind_parameter_index(statement, ":p"), *parameter);
        while (sqlite3_step(statement) == SQLITE_ROW) visit(statement);
        sqlite3_finalize(statement);
    }

    sqlite3* db_ = nullptr;
};

}  // namespace testing_support
