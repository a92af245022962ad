// The local cursor's edit protocol between two processes (fork) on one
// database file in multi-user mode, with waits shortened to a few ms.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/engine/frontend/local/local_fixture.h"
#include "tests/engine/frontend/local/local_rows.h"

namespace local_cursor_records_multi_user_test {

using namespace testing_support;
using Row = Rows::Row;

// Pipes between the test and its child; every wait ends when the other side
// goes away.
class Child {
  public:
    // Runs body in a forked child; its result is the child's exit code.
    explicit Child(const std::function<int(Child&)>& body) {
        if (pipe(to_child_) != 0 || pipe(to_parent_) != 0) std::abort();
        pid_ = fork();
        if (pid_ < 0) std::abort();
        if (pid_ == 0) {
            close(to_child_[1]);
            close(to_parent_[0]);
            in_child_ = true;
            int code = 90;
            try {
                code = body(*this);
            } catch (...) {
                code = 91;
            }
            _exit(code);
        }
        close(to_child_[0]);
        close(to_parent_[1]);
    }
    ~Child() {
        if (pid_ > 0 && !waited_) {
            close(to_child_[1]);
            Wait();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void Signal() {
        const char byte = 1;
        const int fd = in_child_ ? to_parent_[1] : to_child_[1];
        if (write(fd, &byte, 1) != 1) std::abort();
    }
    bool Await() {
        char byte = 0;
        return read(in_child_ ? to_child_[0] : to_parent_[0], &byte, 1) == 1;
    }
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }

  private:
    int to_child_[2] = {-1, -1};
    int to_parent_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool in_child_ = false;
    bool waited_ = false;
};

// A file with table T holding (1, "one") and (2, "two"), no connection open.
class LocalCursorTwoProcesses : public ::testing::Test {
  protected:
    LocalCursorTwoProcesses()
        : db_(Kind::Disk, true, zeb::DefaultEnvironment(), QuickRetryPolicy(10)) {
        auto session = db_.Connect("setup");
        Rows rows(db_.Create(*session, "T", Rows::Fields()));
        if (rows.Insert(1, "one") != 0 || rows.Insert(2, "two") != 0) ADD_FAILURE();
    }
    struct Connection {
        std::unique_ptr<zeb::TZEBLocalSession> session;
        std::unique_ptr<Rows> rows;
    };
    Connection Connect(const std::string& name) {
        Connection c;
        c.session = db_.Connect(name);
        c.rows = std::make_unique<Rows>(db_.Open(*c.session, "T"));
        return c;
    }
    LocalDatabase db_;
};

// What another process holds: a record it edits, or the table it changed in
// a transaction still open. This process's changes of what is held are
// refused with the lock's code, other records stay free while only a record
// is held, and once the other process lets go the change goes through.
struct HeldElsewhere {
    const char* name;
    // In the other process: takes the hold (0 when it holds), then lets go
    // (0 when done).
    std::function<int(zeb::TZEBLocalSession&, Rows&)> hold;
    std::function<int(zeb::TZEBLocalSession&, Rows&)> let_go;
    int refused;
    // The whole table is held: an insert is refused as well.
    bool table_held;
    // This process's change once the other let go, and the rows after it.
    std::function<int(Rows&)> change;
    std::vector<Row> after;
};

void PrintTo(const HeldElsewhere& held, std::ostream* out) {
    *out << held.name;
}

class LocalCursorHeldElsewhere : public LocalCursorTwoProcesses,
                                 public ::testing::WithParamInterface<HeldElsewhere> {};

TEST_P(LocalCursorHeldElsewhere, ChangesOfWhatIsHeldAreRefusedUntilItIsLetGo) {
    const HeldElsewhere& held = GetParam();
    Child child([this, &held](Child& self) {
        Connection c = Connect("child");
        if (held.hold(*c.session, *c.rows) != 0) return 2;
        self.Signal();
        self.Await();
        return held.let_go(*c.session, *c.rows) == 0 ? 0 : 3;
    });
    ASSERT_TRUE(child.Await());
    Connection c = Connect("parent");
    c.rows->Seek(1);
    EXPECT_EQ(c.rows->Edit(), held.refused);
    if (held.table_held) {
        EXPECT_EQ(c.rows->Insert(4, "parent"), held.refused);
    }
    EXPECT_EQ(c.rows->Delete(1), held.refused);
    // Another record of the table is free.
    if (!held.table_held) {
        EXPECT_EQ(c.rows->Update(2, "parent"), 0);
    }
    child.Signal();
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(held.change(*c.rows), 0);
    EXPECT_EQ(c.rows->All(), held.after);
}

const HeldElsewhere kRecordEdited = {
    .name = "ARecordEditedElsewhere",
    .hold =
        [](zeb::TZEBLocalSession&, Rows& rows) {
            rows.Seek(1);
            return rows.Edit();
        },
    .let_go = [](zeb::TZEBLocalSession&, Rows& rows) { return rows.Post("child"); },
    .refused = -12,
    .table_held = false,
    .change = [](Rows& rows) { return rows.Update(1, "parent"); },
    .after = {{1, "parent"}, {2, "parent"}},
};

const HeldElsewhere kTableInATransaction = {
    .name = "ATableChangedInAnotherProcessesTransaction",
    .hold =
        [](zeb::TZEBLocalSession& session, Rows& rows) {
            session.StartTransaction();
            return rows.Insert(3, "child");
        },
    .let_go =
        [](zeb::TZEBLocalSession& session, Rows&) {
            session.Rollback();
            return 0;
        },
    .refused = -13,
    .table_held = true,
    .change = [](Rows& rows) { return rows.Insert(4, "parent"); },
    .after = {{1, "one"}, {2, "two"}, {4, "parent"}},
};

INSTANTIATE_TEST_SUITE_P(TwoProcesses, LocalCursorHeldElsewhere,
                         ::testing::Values(kRecordEdited, kTableInATransaction),
                         [](const ::testing::TestParamInfo<HeldElsewhere>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(LocalCursorTwoProcesses, ChangesOfAnotherProcessAreFoundOnEditAndOnTheNextRead) {
    Connection first = Connect("parent");
    Connection second = Connect("parent2");
    ASSERT_TRUE(first.rows->Seek(1));
    ASSERT_TRUE(second.rows->Seek(2));
    Child child([this](Child&) {
        Connection c = Connect("child");
        if (c.rows->Update(1, "child") != 0) return 2;
        // Inserted first: a later insert would take the deleted record's slot.
        if (c.rows->Insert(3, "child") != 0) return 3;
        return c.rows->Delete(2) == 0 ? 0 : 4;
    });
    ASSERT_EQ(child.Wait(), 0);
    EXPECT_EQ(first.rows->Edit(), -4);
    EXPECT_EQ(first.rows->Name(), "one");
    EXPECT_EQ(second.rows->Edit(), -6);
    // No page of the earlier reads is taken for the file's newer ones.
    EXPECT_EQ(first.rows->All(), (std::vector<Row>{{1, "child"}, {3, "child"}}));
    EXPECT_EQ(first.rows->cursor().GetRecordCount(), 2);
    EXPECT_EQ(first.rows->Update(1, "parent"), 0);
}

}  // namespace local_cursor_records_multi_user_test
