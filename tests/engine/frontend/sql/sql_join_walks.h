#pragma once
// What the statement tests over every join walk share: the rows a statement
// gives (SQLite's RowList writes its rows alike), a scope that asks every
// join for one walk, and the join words of the four join kinds.

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "engine/frontend/operators/query_join_operator.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "tests/support/engine/sqlite_peer.h"

namespace sql_join_walks {

using Walk = zeb::TZEBAOJoin::Walk;
using Rows = std::vector<std::string>;
using Sqlite = testing_support::SQLitePeer;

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

// The rows of a statement run by the query, each its values' texts joined by
// commas (NULL as "NULL"), sorted unless ordered.
inline Rows RowsOf(zeb::TZEBQuery& query, const std::string& text, bool ordered) {
    query.Close();
    query.SQL().SetText(text);
    query.Open();
    Rows rows;
    for (query.First(); !query.Eof(); query.Next()) {
        std::string row;
        for (int i = 0; i < query.FieldCount(); ++i) {
            db::TField* field = query.Fields()[i];
            row += (i ? "," : "") + (field->IsNull() ? std::string("NULL") : field->AsString());
        }
        rows.push_back(row);
    }
    query.Close();
    if (!ordered) std::sort(rows.begin(), rows.end());
    return rows;
}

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
