#pragma once
// What the statement tests over every join walk share: the rows a statement
// gives (SQLite's RowList writes its rows alike), a scope that asks every
// join for one walk, the join words of the four join kinds, and a fixture
// that runs a list of statements through every join word and walk on our
// engine and on SQLite.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/frontend/operators/query_join_operator.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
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

// Tables that our engine (MEMORY or disk, each under the name the database
// gives it) and SQLite (under its bare name) both hold; a statement names
// each as "{NAME}", and "{J}" stands for a join word. A test derives with
// its kind of statement (a text member at least) and says how a statement's
// rows are read on both sides.
template <typename Statement>
class PeerTablesTest : public ::testing::TestWithParam<testing_support::Kind> {
  protected:
    explicit PeerTablesTest(std::vector<std::string> tables)
        : db(GetParam()), tables_(std::move(tables)) {
        for (const std::string& name : tables_)
            names_.push_back({"{" + name + "}", db.Table(name)});
        query.SetDatabaseName(db.DatabaseName());
    }
    ~PeerTablesTest() override { query.Disconnect(); }

    // The text for our engine and for SQLite, with join word join.
    std::string Ours(const std::string& text, const std::string& join) const {
        std::vector<std::pair<std::string, std::string>> names = names_;
        names.push_back({"{J}", join});
        return Replaced(text, names);
    }
    std::string Theirs(const std::string& text, const std::string& join) const {
        std::vector<std::pair<std::string, std::string>> names = {{"{J}", join}};
        for (const std::string& name : tables_) names.push_back({"{" + name + "}", name});
        return Replaced(text, names);
    }
    void Exec(const std::string& text) {
        query.Close();
        query.SQL().SetText(text);
        query.ExecSQL();
    }
    // The rows the statement must give (SQLite's) and the ones our engine
    // gives under walk.
    virtual Rows PeerRows(const Statement& statement, const std::string& join) = 0;
    virtual Rows OurRows(const Statement& statement, const std::string& join, Walk walk) = 0;

    // Every statement of the list with every join word (one without "{J}"
    // runs once), under every walk, gives SQLite's rows; each walk asked for
    // is taken by some join.
    void ExpectEveryWalkAsSqlite(const std::vector<Statement>& statements) {
        std::map<Walk, std::int64_t> taken;
        for (const Walk walk : {Walk::Hash, Walk::Search, Walk::Merge, Walk::Loop})
            taken[walk] = zeb::TZEBAOJoin::WalksTaken(walk);
        for (const Statement& statement : statements) {
            const bool joins = std::string(statement.text).find("{J}") != std::string::npos;
            for (const char* join : kJoins) {
                SCOPED_TRACE(Theirs(statement.text, join));
                const Rows expected = PeerRows(statement, join);
                for (const Walk walk :
                     {Walk::Loop, Walk::Hash, Walk::Search, Walk::Merge, Walk::Chosen}) {
                    SCOPED_TRACE("walk: " + WalkName(walk));
                    try {
                        EXPECT_EQ(OurRows(statement, join, walk), expected);
                    } catch (const std::exception& e) {
                        ADD_FAILURE() << "raised: " << e.what();
                    }
                }
                if (!joins) break;
            }
        }
        for (const auto& [walk, before] : taken)
            EXPECT_GT(zeb::TZEBAOJoin::WalksTaken(walk), before) << WalkName(walk);
    }

    testing_support::TableDatabase db;
    zeb::TZEBQuery query;
    Sqlite sqlite;

  private:
    std::vector<std::string> tables_;
    std::vector<std::pair<std::string, std::string>> names_;
};

}  // namespace sql_join_walks
