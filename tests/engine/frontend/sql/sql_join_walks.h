#pragma once
// What the statement tests over every join walk share: SQLite as the peer
// whose rows a statement must give, a scope that asks every join for one
// walk, and the join words of the four join kinds.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "engine/frontend/operators/query_join_operator.h"

namespace sql_join_walks {

using Walk = zeb::TZEBAOJoin::Walk;
using Rows = std::vector<std::string>;

const std::array<const char*, 4> kJoins = {"JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL OUTER JOIN"};

// The walks a join with join fields can be asked for; the nested loop
// (Walk::Loop) is the one the others are held against.
const std::array<Walk, 4> kOtherWalks = {Walk::Hash, Walk::Search, Walk::Merge, Walk::Chosen};

// The text with each placeholder ("{J}", "{B}", ...) replaced.
inline std::string Replaced(std::string text,
                            const std::vector<std::pair<std::string, std::string>>& names) {
    for (const auto& [from, to] : names) {
        for (std::size_t at; (at = text.find(from)) != std::string::npos;)
            text.replace(at, from.size(), to);
    }
    return text;
}

// An in-memory SQLite database; a row reads as its values' texts joined by
// commas, NULL as "NULL".
class Sqlite {
  public:
    Sqlite() { sqlite3_open(":memory:", &db_); }
    ~Sqlite() { sqlite3_close(db_); }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;

    void Exec(const std::string& text) {
        char* error = nullptr;
        if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << text << ": " << (error != nullptr ? error : "?");
            sqlite3_free(error);
        }
    }
    Rows Query(const std::string& text) {
        Rows rows;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, text.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << text << ": " << sqlite3_errmsg(db_);
            return rows;
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const unsigned char* value = sqlite3_column_text(statement, i);
                row += (i ? "," : "") + (value != nullptr
                                             ? std::string(reinterpret_cast<const char*>(value))
                                             : std::string("NULL"));
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        return rows;
    }

  private:
    sqlite3* db_ = nullptr;
};

// Asks every join for a walk while it stands.
class AskedWalk {
  public:
    explicit AskedWalk(Walk walk) { zeb::TZEBAOJoin::AskForWalk(walk); }
    ~AskedWalk() { zeb::TZEBAOJoin::AskForWalk(Walk::Chosen); }
    AskedWalk(const AskedWalk&) = delete;
    AskedWalk& operator=(const AskedWalk&) = delete;
};

inline std::string WalkName(Walk walk) {
    switch (walk) {
        case Walk::Chosen:
            return "chosen";
        case Walk::Hash:
            return "hash";
        case Walk::Search:
            return "search";
        case Walk::Merge:
            return "merge";
        case Walk::Loop:
            return "nested loop";
    }
    return "?";
}

}  // namespace sql_join_walks
