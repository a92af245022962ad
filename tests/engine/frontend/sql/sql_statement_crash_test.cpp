// SQL statements killed at random moments, proven with real processes. A
// writer runs prepared INSERT, UPDATE and DELETE statements, each in its own
// statement transaction, on a disk table with an autoincrement key and an
// index, until it gets SIGKILL. A statement writes the table's state (record
// count, autoincrement counter) once, at its commit: the file the kill leaves,
// reopened, must count exactly the rows it holds, hold each of them once in
// its index, and give the next row an id above every stored one.
// CI runs a few trials; TORVANE_LONG_TESTS runs many (see trials.h).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "platform/dataset/params.h"
#include "tests/support/platform/temp_dir.h"
#include "tests/support/platform/trials.h"

namespace sql_statement_crash_test {

using testing_support::TempDir;

constexpr int kSamples = 20;

std::unique_ptr<zeb::TZEBDatabase> Database(const std::string& path, const std::string& name) {
    auto database = std::make_unique<zeb::TZEBDatabase>();
    database->SetName(name);
    database->SetDatabaseName(name);
    database->SetDatabaseFileName(path);
    return database;
}

std::unique_ptr<zeb::TZEBQuery> Query(const zeb::TZEBDatabase& database, const char* sql) {
    auto query = std::make_unique<zeb::TZEBQuery>();
    query->SetDatabaseName(database.DatabaseName());
    query->SQL().SetText(sql);
    return query;
}

// Readings(ID autoincrement, MainID indexed, N): 40 rows for each sample.
void CreateTable(const std::string& path) {
    auto database = Database(path, "Crash");
    database->CreateDatabase();
    database->Open();
    {
        zeb::TZEBTable table;
        table.SetDatabaseName("Crash");
        table.SetTableName("Readings");
        table.FieldDefs().Add("ID", db::TFieldType::ftAutoInc);
        table.FieldDefs().Add("MainID", db::TFieldType::ftInteger);
        table.FieldDefs().Add("N", db::TFieldType::ftInteger);
        table.IndexDefs().Add("IMainID", "MainID");
        table.CreateTable();
    }
    auto insert = Query(*database, "INSERT INTO Readings (MainID, N) VALUES (:M, 0)");
    database->StartTransaction();
    for (int i = 0; i < kSamples * 40; ++i) {
        insert->Params()[0].SetAsInteger(i % kSamples);
        insert->ExecSQL();
    }
    database->Commit(false);
    insert->Disconnect();
}

// Statements until the kill; 'E' on the pipe after each one returned.
[[noreturn]] void RunWriter(const std::string& path, unsigned seed, int report) {
    try {
        auto database = Database(path, "Writer");
        database->Open();
        auto update = Query(*database, "UPDATE Readings SET N = N + 1 WHERE MainID = :M");
        auto remove = Query(*database, "DELETE FROM Readings WHERE MainID = :M");
        auto insert = Query(*database, "INSERT INTO Readings (MainID, N) VALUES (:M, 0)");
        std::mt19937 rng(seed);
        for (;;) {
            const int sample = static_cast<int>(rng() % kSamples);
            const unsigned kind = rng() % 10;
            zeb::TZEBQuery& statement = kind < 4 ? *update : kind < 5 ? *remove : *insert;
            statement.Params()[0].SetAsInteger(sample);
            statement.ExecSQL();
            const char end = 'E';
            if (write(report, &end, 1) != 1) _exit(3);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "writer: %s\n", e.what());
    }
    _exit(2);
}

struct Held {
    int walked = 0;
    int by_index = 0;
    int counted = 0;
    int highest_id = 0;
    bool ids_unique = true;
    int next_id = 0;
};

Held ReadBack(const std::string& path) {
    Held held;
    auto database = Database(path, "Reader");
    database->Open();
    zeb::TZEBTable table;
    table.SetDatabaseName("Reader");
    table.SetTableName("Readings");
    table.Open();
    held.counted = table.RecordCount();
    std::set<int> ids;
    for (table.First(); !table.Eof(); table.Next()) {
        const int id = table.FieldByName("ID")->AsInteger();
        held.ids_unique = ids.insert(id).second && held.ids_unique;
        held.highest_id = std::max(held.highest_id, id);
        ++held.walked;
    }
    table.SetIndexName("IMainID");
    for (table.First(); !table.Eof(); table.Next()) ++held.by_index;
    table.Append();
    table.FieldByName("MainID")->SetAsInteger(0);
    table.FieldByName("N")->SetAsInteger(0);
    table.Post();
    held.next_id = table.FieldByName("ID")->AsInteger();
    table.Close();
    return held;
}

TEST(SQLStatementCrash, KilledStatementsLeaveTheTableCountingItsRows) {
    zeb::StartupEngine();
    TempDir dir;
    const int trials = testing_support::Trials(3);
    std::mt19937 timing(4242);
    int statements = 0;
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const std::string path = dir.File("statements" + std::to_string(trial) + ".zeb");
        CreateTable(path);
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(report[0]);
            RunWriter(path, 900u + static_cast<unsigned>(trial), report[1]);
        }
        close(report[1]);
        // The kill comes at a random moment after the first statement.
        std::string reports(1, '\0');
        if (read(report[0], reports.data(), 1) != 1) reports.clear();
        std::this_thread::sleep_for(std::chrono::microseconds(timing() % 300000));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        char buffer[4096];
        for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
            reports.append(buffer, static_cast<std::size_t>(n));
        close(report[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
        ASSERT_FALSE(reports.empty()) << "the writer ran no statement";
        statements += static_cast<int>(reports.size());

        const Held held = ReadBack(path);
        EXPECT_EQ(held.counted, held.walked);
        EXPECT_EQ(held.by_index, held.walked);
        EXPECT_TRUE(held.ids_unique);
        EXPECT_GT(held.next_id, held.highest_id);
        if (::testing::Test::HasFailure()) return;
    }
    std::printf("[ statement crash ] %d trials, %d statements before the kills\n", trials,
                statements);
}

}  // namespace sql_statement_crash_test
