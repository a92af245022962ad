#pragma once
// A second program holding a database file single-user (or sharing it
// multi-user) and writing to it, a round of SQL statements each time the
// test asks, so that the test's own connection (read-only, as a second
// program on a single-user file is) can check what it sees after each
// commit.
//
//   ASSERT_TRUE(testing_support::CreateDatabaseFile(path, "maker", {"CREATE TABLE ..."}));
//   testing_support::SecondProgramWriter writer(path, "station", {{"UPDATE ..."}, {...}});
//   ASSERT_TRUE(writer.Started());
//   ... open the reader, run ...
//   ASSERT_TRUE(writer.RunRound());

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/frontend/components/database.h"
#include "engine/frontend/sql/query.h"
#include "tests/support/engine/engine_error.h"

namespace testing_support {

// Names a database component and points it at the file.
inline void NameDatabase(zeb::TZEBDatabase& database, const std::string& name,
                         const std::string& path) {
    database.SetName(name);
    database.SetDatabaseName(name);
    database.SetDatabaseFileName(path);
}

// Runs a statement; the engine's error code, 0 when it ran.
inline int ExecCode(zeb::TZEBQuery& query, const std::string& sql) {
    query.SQL().SetText(sql);
    return EngineErrorCode([&] { query.ExecSQL(); });
}

// Makes the database file and runs the statements on it; false when one
// fails.
inline bool CreateDatabaseFile(const std::string& path, const std::string& name,
                               const std::vector<std::string>& statements) {
    zeb::TZEBDatabase creator;
    NameDatabase(creator, name, path);
    creator.CreateDatabase();
    creator.Open();
    zeb::TZEBQuery query;
    query.SetDatabaseName(creator.DatabaseName());
    bool ran = true;
    for (const std::string& statement : statements)
        if (ExecCode(query, statement) != 0) ran = false;
    query.Disconnect();
    creator.Close();
    return ran;
}

class SecondProgramWriter {
  public:
    // Forks the writer: it opens `path` as database `name` and waits.
    SecondProgramWriter(const std::string& path, const std::string& name,
                        std::vector<std::vector<std::string>> rounds, bool multi_user = false)
        : rounds_(std::move(rounds)), multi_user_(multi_user) {
        if (pipe(to_child_) != 0 || pipe(to_parent_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) RunWriter(path, name);
        close(to_child_[0]);
        close(to_parent_[1]);
    }
    SecondProgramWriter(const SecondProgramWriter&) = delete;
    SecondProgramWriter& operator=(const SecondProgramWriter&) = delete;
    ~SecondProgramWriter() {
        if (pid_ <= 0) return;
        close(to_child_[1]);
        close(to_parent_[0]);
        int status = 0;
        waitpid(pid_, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed";
    }

    // The writer holds the file open.
    bool Started() { return pid_ > 0 && Receive(); }
    // The next round is run and committed.
    bool RunRound() {
        char byte = 1;
        return write(to_child_[1], &byte, 1) == 1 && Receive();
    }

  private:
    bool Receive() {
        char byte = 0;
        return read(to_parent_[0], &byte, 1) == 1;
    }

    [[noreturn]] void RunWriter(const std::string& path, const std::string& name) {
        close(to_child_[1]);
        close(to_parent_[0]);
        int code = 0;
        try {
            zeb::TZEBDatabase writer;
            NameDatabase(writer, name, path);
            writer.MultiUser = multi_user_;
            writer.Open();
            zeb::TZEBQuery query;
            query.SetDatabaseName(writer.DatabaseName());
            char byte = 1;
            if (write(to_parent_[1], &byte, 1) != 1) _exit(3);
            for (const std::vector<std::string>& round : rounds_) {
                if (read(to_child_[0], &byte, 1) != 1) _exit(4);
                for (const std::string& statement : round)
                    if (ExecCode(query, statement) != 0) code = 2;
                if (write(to_parent_[1], &byte, 1) != 1) _exit(3);
            }
            query.Disconnect();
            writer.Close();
        } catch (...) {
            code = 1;
        }
        _exit(code);
    }

    std::vector<std::vector<std::string>> rounds_;
    bool multi_user_ = false;
    int to_child_[2] = {-1, -1};
    int to_parent_[2] = {-1, -1};
    pid_t pid_ = -1;
};

}  // namespace testing_support
