// TZEBDatabase copy, compact and repair: the copy into a new file and its
// replace by one rename, abort through the progress hook, the refusal of a
// ".tmp" name that is taken, repair of damaged record pages and of a table
// whose metadata is lost (the original kept), and the repair Open starts.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/environment.h"
#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/engine_dialogs.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "engine/frontend/local/local_session.h"
#include "engine/storage/disk/database_file.h"
#include "engine/storage/disk/database_file_format.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/pages/btree_page.h"
#include "engine/storage/pages/page.h"
#include "engine/storage/tables/index.h"
#include "platform/dataset/database_error.h"
#include "tests/engine/frontend/local/local_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/platform/temp_dir.h"
#include "tests/support/platform/trials.h"

namespace database_maintenance_test {

using db::TFieldType;
using testing_support::EngineErrorCode;
using zeb::TZEBDatabase;
using zeb::TZEBTable;

// Reads the whole file into memory; a file that cannot be opened gives an empty vector, because
// the stream iterator then starts at its end.
std::vector<char> Bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// symlink_status looks at a link itself rather than its target, so a dangling link still counts as
// present; the error_code overload keeps a missing path from throwing.
bool FileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() !=
           std::filesystem::file_type::not_found;
}

// Wait windows that record what they were asked to show.
class RecordingDialogs : public zeb::TZEBEngineDialogs {
  public:
    class Window : public zeb::TZEBWaitWindow {
      public:
        explicit Window(RecordingDialogs& owner) : owner_(owner) {}
        void StartWait(std::string_view message) override { owner_.messages.emplace_back(message); }
        // Always answers true, so a recorded window never asks to stop the operation it shows.
        bool Progress(std::int32_t percent) override {
            owner_.percents.push_back(percent);
            return true;
        }
        void StopWait() override { ++owner_.stopped; }

      private:
        RecordingDialogs& owner_;
    };

    // Registers itself as the engine's dialogs for as long as it lives and unregisters on
    // destruction, so an instance must stay in scope through the call whose windows are to be
    // recorded.
    RecordingDialogs() { zeb::SetEngineDialogs(this); }
    ~RecordingDialogs() override { zeb::SetEngineDialogs(nullptr); }
    // StartWait is called here, so each window created adds its title to messages exactly once.
    std::unique_ptr<zeb::TZEBWaitWindow> CreateWaitWindow(std::string_view message) override {
        auto window = std::make_unique<Window>(*this);
        window->StartWait(message);
        return window;
    }
    // Yes/No questions get Yes, which lets a repair that Open asks about go ahead; other button
    // sets get Ok.
    zeb::TZEBMessageAnswer ShowMessage(zeb::TZEBMessageKind, std::string_view text,
                                       zeb::TZEBMessageButtons buttons) override {
        shown.emplace_back(text);
        return buttons == zeb::TZEBMessageButtons::YesNo ? zeb::TZEBMessageAnswer::Yes
                                                         : zeb::TZEBMessageAnswer::Ok;
    }

    std::vector<std::string> messages;
    std::vector<std::string> shown;
    std::vector<std::int32_t> percents;
    int stopped = 0;
};

// The real files, with a rename that fails on demand.
class RenameFailingFiles final : public zeb::TZEBFileSystem {
  public:
    // Only handles opened on exactly refuse_writes_to are remembered, and only after the real open
    // succeeds.
    int Open(const std::string& path, zeb::TZEBFileAccess access, zeb::TZEBFileCreation creation,
             zeb::TZEBFileHandle& handle) override {
        const int error = real().Open(path, access, creation, handle);
        if (error == 0 && path == refuse_writes_to) refusing.push_back(handle);
        return error;
    }
    // Reads of temporary files after temporary_reads_allowed of them (-1:
    // all of them) answer EIO.
    int ReadAt(zeb::TZEBFileHandle handle, void* buffer, std::size_t count, std::int64_t offset,
               std::size_t& done) override {
        // Post-decrement makes a single read fail: with 30 allowed, reads 1 to 30 pass, read 31
        // fails, and the counter then sits at -1, so later reads pass again.
        if (IsTemporary(handle) && temporary_reads_allowed >= 0 && temporary_reads_allowed-- == 0) {
            done = 0;
            return EIO;
        }
        return real().ReadAt(handle, buffer, count, offset, done);
    }
    // Writes to refuse_writes_to after writes_allowed of them answer ENOSPC,
    // and so do those to temporary files after temporary_writes_allowed (-1:
    // all of them).
    int WriteAt(zeb::TZEBFileHandle handle, const void* buffer, std::size_t count,
                std::int64_t offset, std::size_t& done) override {
        // writes_allowed is shared by every refusing handle and keeps counting below zero: with 3
        // allowed, writes 1 to 3 pass and every later one fails. The temporary counter fails one
        // write only, like reads; short-circuiting skips it when the first test already refused.
        if ((std::find(refusing.begin(), refusing.end(), handle) != refusing.end() &&
             writes_allowed-- <= 0) ||
            (IsTemporary(handle) && temporary_writes_allowed >= 0 &&
             temporary_writes_allowed-- == 0)) {
            done = 0;
            return ENOSPC;
        }
        return real().WriteAt(handle, buffer, count, offset, done);
    }
    int OpenTemporary(zeb::TZEBFileHandle& handle) override {
        // Counts attempts, failed ones included, so tests can check that a scratch file was tried
        // even when its open fails.
        ++temporaries_opened;
        // Fails with EMFILE before the real file system is touched, so no file is made.
        if (fail_temporary_open) return EMFILE;
        const int error = real().OpenTemporary(handle);
        // Only handles that really opened are tracked, so IsTemporary never matches a handle that
        // does not exist.
        if (error == 0) temporaries.push_back(handle);
        return error;
    }
    int Truncate(zeb::TZEBFileHandle handle, std::int64_t size) override {
        return real().Truncate(handle, size);
    }
    int Sync(zeb::TZEBFileHandle handle) override {
        // Logged before the call and whatever its result, so events records the order of attempts.
        events.emplace_back("sync");
        return real().Sync(handle);
    }
    int Size(zeb::TZEBFileHandle handle, std::int64_t& size) override {
        return real().Size(handle, size);
    }
    int Lock(zeb::TZEBFileHandle handle, std::int64_t offset, std::int64_t length) override {
        return real().Lock(handle, offset, length);
    }
    int Unlock(zeb::TZEBFileHandle handle, std::int64_t offset, std::int64_t length) override {
        return real().Unlock(handle, offset, length);
    }
    int LockShared(zeb::TZEBFileHandle handle, std::int64_t offset, std::int64_t length) override {
        return real().LockShared(handle, offset, length);
    }
    int TestLock(zeb::TZEBFileHandle handle, std::int64_t offset, std::int64_t length,
                 bool& locked) override {
        return real().TestLock(handle, offset, length, locked);
    }
    int Remove(const std::string& path) override { return real().Remove(path); }
    int ReadOnly(const std::string& path, bool& read_only) override {
        return real().ReadOnly(path, read_only);
    }
    int Close(zeb::TZEBFileHandle handle) override {
        // Drops the handle from both lists, so a handle number the system reuses later is not
        // mistaken for a refused or temporary file.
        std::erase(refusing, handle);
        std::erase(temporaries, handle);
        return real().Close(handle);
    }
    int Rename(const std::string& from, const std::string& to) override {
        // Counted and logged even when the rename is made to fail.
        ++renames;
        events.emplace_back("rename");
        // Answers EIO without calling the real rename, so both files stay where they were.
        if (fail_rename) return EIO;
        return real().Rename(from, to);
    }
    int SyncFolder(const std::string& path) override {
        events.emplace_back("sync folder");
        return real().SyncFolder(path);
    }
    int SystemRun(std::uint32_t& run) override { return real().SystemRun(run); }

    bool fail_rename = false;
    int renames = 0;
    // Syncs and renames in their order.
    std::vector<std::string> events;
    std::string refuse_writes_to;
    int writes_allowed = 0;
    std::vector<zeb::TZEBFileHandle> refusing;
    bool fail_temporary_open = false;
    int temporary_reads_allowed = -1;
    int temporary_writes_allowed = -1;
    int temporaries_opened = 0;
    std::vector<zeb::TZEBFileHandle> temporaries;

  private:
    bool IsTemporary(zeb::TZEBFileHandle handle) const {
        return std::find(temporaries.begin(), temporaries.end(), handle) != temporaries.end();
    }
    // Every call not overridden goes straight to the POSIX file system singleton.
    static zeb::TZEBFileSystem& real() { return zeb::TZEBPosixFileSystem::Instance(); }
};

class DatabaseMaintenance : public ::testing::Test {
  protected:
    // The engine and its hooks must be set up before any database object; then a new file is
    // created at path_ inside the temporary folder.
    void SetUp() override {
        zeb::StartupEngine();
        zeb::InstallExpressionHooks();
        zeb::InstallStorageHooks();
        path_ = dir_.File("data.zeb");
        database_ = Make();
        database_->CreateDatabase();
    }

    // Each call gives the new object a fresh component name and database name through count_,
    // while all of them point at the same file path_, so several objects can exist side by side.
    // SilentMode stays on unless a test clears it.
    std::unique_ptr<TZEBDatabase> Make() {
        auto database = std::make_unique<TZEBDatabase>();
        database->SetName("Maint" + std::to_string(++count_));
        database->SetDatabaseName("maint" + std::to_string(count_));
        database->SetDatabaseFileName(path_);
        database->SilentMode = true;
        return database;
    }

    // The table is bound to database_'s database name, so it works through the fixture's database
    // object even when a test made others with Make.
    std::unique_ptr<TZEBTable> Table(const std::string& name) {
        auto table = std::make_unique<TZEBTable>();
        table->SetDatabaseName(database_->DatabaseName());
        table->SetTableName(name);
        return table;
    }

    // A table of rows "Code:Name" with 1..rows; every name carries a filler
    // so that the rows spread over several pages.
    void MakeParts(const std::string& name, int rows) {
        auto table = Table(name);
        table->FieldDefs().Add("Code", TFieldType::ftInteger, 0, true);
        table->FieldDefs().Add("Name", TFieldType::ftString, 200);
        // The primary index on Code keeps codes unique, which the repair test relies on when it
        // turns code 7 into 8.
        table->IndexDefs().Add("ICode", "Code", db::Option(db::TIndexOption::ixPrimary));
        table->CreateTable();
        table->Open();
        for (int i = 1; i <= rows; ++i) {
            table->Append();
            table->FieldByName("Code")->SetAsInteger(i);
            table->FieldByName("Name")->SetAsString(NameOf(i));
            table->Post();
        }
        table->Close();
    }

    // NameOf(7) is "T7" followed by 150 dots, 152 characters, within the 200-character Name field.
    static std::string NameOf(int i) { return "T" + std::to_string(i) + std::string(150, '.'); }

    // Reads rows in the table's default order as "Code:Name", so comparing with Expected also
    // checks the order.
    std::vector<std::string> Rows(const std::string& name) {
        auto table = Table(name);
        table->Open();
        std::vector<std::string> rows;
        for (table->First(); !table->Eof(); table->Next()) {
            rows.push_back(table->FieldByName("Code")->AsString() + ":" +
                           table->FieldByName("Name")->AsString());
        }
        table->Close();
        return rows;
    }

    // Builds the "Code:Name" strings MakeParts stores, in the order the codes are given.
    static std::vector<std::string> Expected(const std::vector<int>& codes) {
        std::vector<std::string> rows;
        for (int code : codes) rows.push_back(std::to_string(code) + ":" + NameOf(code));
        return rows;
    }

    // The pages of a table in the closed file: its record pages and its
    // metadata page, as file offsets.
    struct TablePages {
        std::vector<std::int64_t> records;
        std::int64_t metadata = -1;
    };
    // Connects a local session only long enough to learn the table's entry and the page layout,
    // then disconnects and scans the raw file. It must be called while no other connection has the
    // file open.
    TablePages PagesOf(const std::string& table_name) {
        zeb::TZEBLocalSession session;
        session.DatabaseName = "pages";
        session.DatabaseFileName = path_;
        session.SetConnected(true);
        zeb::TZEBDiskDatabaseData* disk = session.DiskDatabaseData();
        const zeb::TZEBTableListFile::Entry entry = disk->GetTableInfo(table_name);
        zeb::TZEBDiskPageManager* pages = disk->DiskPageManager();
        TablePages result;
        result.metadata = pages->GetPageOffset(entry.metadata_start);
        const std::int32_t count = pages->GetPageCount();
        const std::int64_t first = pages->GetPageOffset(0);
        const std::int64_t size = pages->GetPageSize();
        session.SetConnected(false);
        std::ifstream file(path_, std::ios::binary);
        for (std::int32_t n = 0; n < count; ++n) {
            std::uint8_t header[zeb::page_header::kSize] = {};
            // Page n starts at first + n * size; size is 64-bit, so the product cannot overflow
            // for large page counts.
            file.seekg(first + n * size);
            file.read(reinterpret_cast<char*>(header), sizeof header);
            // The page type is a little-endian 16-bit value; the table id is copied in host byte
            // order.
            const int type =
                header[zeb::page_header::kPageType] | header[zeb::page_header::kPageType + 1] << 8;
            std::int32_t table_id = 0;
            std::memcpy(&table_id, header + zeb::page_header::kTableId, 4);
            if (type == static_cast<int>(zeb::TZEBPageType::TableRecord) &&
                table_id == entry.table_id)
                result.records.push_back(first + n * size);
        }
        return result;
    }

    // Entry counts of the index leaves in the closed file, by key size.
    std::map<int, std::vector<int>> LeafEntryCounts() {
        zeb::TZEBLocalSession session;
        session.DatabaseName = "leaves";
        session.DatabaseFileName = path_;
        session.SetConnected(true);
        zeb::TZEBDiskPageManager* pages = session.DiskDatabaseData()->DiskPageManager();
        const std::int32_t count = pages->GetPageCount();
        const std::int64_t first = pages->GetPageOffset(0);
        const std::int64_t size = pages->GetPageSize();
        session.SetConnected(false);
        std::map<int, std::vector<int>> leaves;
        std::ifstream file(path_, std::ios::binary);
        for (std::int32_t n = 0; n < count; ++n) {
            std::uint8_t head[zeb::page_header::kSize + zeb::btree_layout::kHeaderSize] = {};
            file.seekg(first + n * size);
            file.read(reinterpret_cast<char*>(head), sizeof head);
            const auto u16 = [&head](int at) { return head[at] | head[at + 1] << 8; };
            if (u16(zeb::page_header::kPageType) != static_cast<int>(zeb::TZEBPageType::TableIndex))
                continue;
            const std::uint8_t* tree = head + zeb::page_header::kSize;
            if (tree[zeb::btree_layout::kIsLeaf] == 0) continue;
            leaves[u16(zeb::page_header::kSize + zeb::btree_layout::kKeySize)].push_back(
                u16(zeb::page_header::kSize + zeb::btree_layout::kEntryCount));
        }
        return leaves;
    }

    void Overwrite(std::int64_t offset, const std::vector<char>& bytes) {
        // Opening with both in and out keeps the rest of the file, so only the given bytes change
        // and nothing is truncated.
        std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(offset);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    testing_support::TempDir dir_;
    std::string path_;
    std::unique_ptr<TZEBDatabase> database_;
    int count_ = 0;
};

// ---- Compact --------------------------------------------------------------------------------

TEST_F(DatabaseMaintenance, CompactOfAnEmptyDatabaseReplacesTheFileAndShowsAWaitWindow) {
    RecordingDialogs dialogs;
    // The wait window only appears when SilentMode is off.
    database_->SilentMode = false;
    EXPECT_TRUE(database_->CompactDatabase());
    // One window with this title, progress from 0 to 100, and one StopWait call.
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"Compacting Database..."});
    ASSERT_FALSE(dialogs.percents.empty());
    EXPECT_EQ(dialogs.percents.front(), 0);
    EXPECT_EQ(dialogs.percents.back(), 100);
    EXPECT_EQ(dialogs.stopped, 1);
    EXPECT_FALSE(FileExists(path_ + ".tmp"));
    // Compaction leaves the database closed; reopening shows the default page size of 4096 in the
    // compacted file.
    EXPECT_FALSE(database_->Connected());
    database_->Open();
    EXPECT_EQ(database_->PageSize, 4096u);
    database_->Close();

    // Silent: no window, the events still fire.
    database_->SilentMode = true;
    dialogs.messages.clear();
    std::vector<std::string> events;
    database_->BeforeCompact = [&events](TZEBDatabase&) { events.push_back("before"); };
    database_->OnCompactProgress = [&events](TZEBDatabase&, std::int32_t percent, bool&) {
        events.push_back(std::to_string(percent));
    };
    database_->AfterCompact = [&events](TZEBDatabase&) { events.push_back("after"); };
    EXPECT_TRUE(database_->CompactDatabase());
    EXPECT_TRUE(dialogs.messages.empty());
    // With no tables the progress hook sees only 100, and BeforeCompact and AfterCompact come
    // around it.
    EXPECT_EQ(events, (std::vector<std::string>{"before", "100", "after"}));
}

TEST_F(DatabaseMaintenance, CompactKeepsEveryRowAndShrinksAFileWithHoles) {
    MakeParts("Teile", 400);
    MakeParts("Proben", 50);
    std::vector<int> kept;
    {
        auto table = Table("Teile");
        table->Open();
        table->First();
        while (!table->Eof()) {
            const int code = table->FieldByName("Code")->AsInteger();
            // Delete moves to the next row itself, so Next is called only for kept rows; codes 10,
            // 20, ..., 400 remain, 40 of the 400.
            if (code % 10 != 0) {
                table->Delete();
            } else {
                kept.push_back(code);
                table->Next();
            }
        }
        table->Close();
    }
    database_->Close();
    // The size is taken after Close, so it covers everything written.
    const auto before = std::filesystem::file_size(path_);
    std::vector<std::int32_t> percents;
    database_->OnCompactProgress = [&percents](TZEBDatabase&, std::int32_t percent, bool&) {
        percents.push_back(percent);
    };
    EXPECT_TRUE(database_->CompactDatabase());
    EXPECT_LT(std::filesystem::file_size(path_), before);
    EXPECT_FALSE(FileExists(path_ + ".tmp"));
    EXPECT_EQ(Rows("Teile"), Expected(kept));
    std::vector<int> all;
    for (int i = 1; i <= 50; ++i) all.push_back(i);
    EXPECT_EQ(Rows("Proben"), Expected(all));
    ASSERT_FALSE(percents.empty());
    // Progress never goes backwards and ends at 100.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);
}

// The copy moves stored records and fills each index afterwards: BLOBs of
// every size and NULLs, a counter, a key cut to a prefix, a case-insensitive
// descending key, equal keys and a unique key must all come back as they were.
TEST_F(DatabaseMaintenance, CompactKeepsBlobsCountersAndTheOrderOfEveryIndex) {
    constexpr int kRows = 900;
    // Every seventh row keeps a NULL memo; the others grow by 2000 x's per step of i % 5, so i = 3
    // gets 6000 and i = 4 gets 8000.
    const auto note_of = [](int i) {
        if (i % 7 == 0) return std::string();
        return "note " + std::to_string(i) +
               std::string(static_cast<std::size_t>(i % 5) * 2000, 'x');
    };
    // (i * 37) % 101 takes only 101 values over 900 rows, so many rows share a title.
    const auto title_of = [](int i) {
        // Equal for 60 leading characters, so only the whole value orders them.
        return std::string(60, 'k') + std::to_string((i * 37) % 101);
    };
    {
        auto table = Table("Messungen");
        table->FieldDefs().Add("Nr", TFieldType::ftAutoInc);
        table->FieldDefs().Add("Probe", TFieldType::ftString, 12);
        table->FieldDefs().Add("Titel", TFieldType::ftString, 80);
        table->FieldDefs().Add("Kraft", TFieldType::ftFloat);
        table->FieldDefs().Add("Notiz", TFieldType::ftMemo);
        table->IndexDefs().Add("INr", "Nr", db::Option(db::TIndexOption::ixPrimary));
        table->IndexDefs().Add("IProbe", "Probe",
                               db::Option(db::TIndexOption::ixCaseInsensitive) |
                                   db::Option(db::TIndexOption::ixDescending));
        table->IndexDefs().Add("ITitel", "Titel");
        table->IndexDefs().Add("IKraft", "Kraft", db::Option(db::TIndexOption::ixUnique));
        table->CreateTable();
        table->Open();
        for (int i = 1; i <= kRows; ++i) {
            table->Append();
            // Odd rows write "p" and even rows "P", and i % 40 repeats, so the case-insensitive
            // index holds many equal keys.
            table->FieldByName("Probe")->SetAsString((i % 2 ? "p" : "P") + std::to_string(i % 40));
            table->FieldByName("Titel")->SetAsString(title_of(i));
            // Row 22 keeps Kraft NULL; every other value i * 0.25 is distinct, so the unique index
            // accepts them all.
            if (i != 22) table->FieldByName("Kraft")->SetAsFloat(i * 0.25);
            if (!note_of(i).empty()) table->FieldByName("Notiz")->SetAsString(note_of(i));
            table->Post();
        }
        // Holes, and the highest counter value gone.
        table->First();
        while (!table->Eof()) {
            const int nr = table->FieldByName("Nr")->AsInteger();
            // Removes every multiple of 3 and row 900, so the highest counter left is 899.
            if (nr % 3 == 0 || nr == kRows) {
                table->Delete();
            } else {
                table->Next();
            }
        }
        table->Close();
    }
    // Every row in the order of every index, with all its values.
    const auto rows_by = [this](const std::string& index) {
        auto table = Table("Messungen");
        table->SetIndexName(index);
        table->Open();
        std::vector<std::string> rows;
        for (table->First(); !table->Eof(); table->Next()) {
            std::string row;
            for (const char* field : {"Nr", "Probe", "Titel", "Kraft", "Notiz"}) {
                db::TField* value = table->FieldByName(field);
                row += (value->IsNull() ? std::string("<null>") : value->AsString()) + "|";
            }
            rows.push_back(row);
        }
        table->Close();
        return rows;
    };
    // The empty name reads the table in its default order.
    const std::vector<std::string> indexes{"", "INr", "IProbe", "ITitel", "IKraft"};
    std::vector<std::vector<std::string>> before;
    for (const std::string& index : indexes) before.push_back(rows_by(index));
    database_->Close();

    ASSERT_TRUE(database_->CompactDatabase());
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        SCOPED_TRACE(indexes[i]);
        EXPECT_EQ(rows_by(indexes[i]), before[i]);
    }
    auto table = Table("Messungen");
    table->Open();
    // The counter goes on from the highest value kept, and the unique key
    // still refuses its duplicate.
    table->Append();
    table->FieldByName("Kraft")->SetAsFloat(-1.0);
    table->Post();
    // The highest kept Nr is 899, so the new row gets 900 = kRows: the counter goes on from the
    // highest value still stored.
    EXPECT_EQ(table->FieldByName("Nr")->AsInteger(), kRows);
    table->Append();
    // 1.0 is the Kraft of row 4 (4 * 0.25), which was kept since 4 % 3 = 1, so the unique index
    // must refuse this row.
    table->FieldByName("Kraft")->SetAsFloat(1.0);
    EXPECT_THROW(table->Post(), rtl::Exception);
    table->Cancel();
    table->SetIndexName("ITitel");
    // title_of(5) ends in 84 (185 % 101), and row 5 was kept, so this lookup needs the whole key
    // and not only its 60-character prefix.
    EXPECT_TRUE(table->FindKey({rtl::Variant(title_of(5))}));
    table->Close();
}

// The indexes of a compacted table are built with full leaves: the file is
// no bigger than its keys need, and the table must still take rows whose
// keys fall between the stored ones (each splitting a full leaf), find every
// key through the nodes above and give rows back in every index's order.
TEST_F(DatabaseMaintenance, CompactedIndexesAreFullAndStillTakeSplitsAndDeletes) {
    constexpr int kRows = 6000;
    const auto probe_of = [](int nr) {
        char text[16];
        // The probe is "P" plus six digits, 7 characters within the field's 10; different numbers
        // can share a probe, so IProbe has equal keys.
        std::snprintf(text, sizeof text, "P%06d", (nr * 7919) % 100000);
        return std::string(text);
    };
    // Nr -> Probe of the rows the table holds.
    std::map<int, std::string> model;
    {
        auto table = Table("Proben");
        table->FieldDefs().Add("Nr", TFieldType::ftInteger, 0, true);
        table->FieldDefs().Add("Probe", TFieldType::ftString, 10);
        table->FieldDefs().Add("Wert", TFieldType::ftFloat);
        table->IndexDefs().Add("INr", "Nr", db::Option(db::TIndexOption::ixPrimary));
        table->IndexDefs().Add("IProbe", "Probe");
        table->CreateTable();
        table->Open();
        // Each transaction batches its many posts into one commit.
        database_->StartTransaction();
        // Even numbers only, so that odd ones fall between them later.
        for (int i = 0; i < kRows; ++i) {
            table->Append();
            table->FieldByName("Nr")->SetAsInteger(2 * i);
            table->FieldByName("Probe")->SetAsString(probe_of(2 * i));
            table->FieldByName("Wert")->SetAsFloat(i * 0.5);
            table->Post();
            model[2 * i] = probe_of(2 * i);
        }
        database_->Commit(true);
        database_->StartTransaction();
        table->First();
        while (!table->Eof()) {
            const int nr = table->FieldByName("Nr")->AsInteger();
            // Removing multiples of 6 leaves the numbers that are 2 or 4 modulo 6: 4000 of the
            // 6000 rows.
            if (nr % 6 == 0) {
                table->Delete();
                model.erase(nr);
            } else {
                table->Next();
            }
        }
        database_->Commit(true);
        table->Close();
    }
    database_->Close();
    ASSERT_TRUE(database_->CompactDatabase());

    // Each index's leaves are as few as its entries need: no leaf could have
    // taken the entries of another.
    const std::int32_t room = 4096 - zeb::page_header::kSize - zeb::btree_layout::kHeaderSize;
    int full_indexes = 0;
    for (const auto& [key_size, counts] : LeafEntryCounts()) {
        // Key sizes with fewer than three leaves are not checked; the test expects exactly two key
        // sizes to pass this filter.
        if (counts.size() < 3) continue;
        SCOPED_TRACE(key_size);
        const int capacity = room / (key_size + zeb::kRecordIdSize);
        const int entries = std::accumulate(counts.begin(), counts.end(), 0);
        EXPECT_EQ(static_cast<int>(counts.size()), (entries + capacity - 1) / capacity);
        ++full_indexes;
    }
    EXPECT_EQ(full_indexes, 2);

    // Builds the expected order of both indexes from model, walks each index forward and backward,
    // then looks up every key.
    const auto check = [&](const char* stage) {
        SCOPED_TRACE(stage);
        auto table = Table("Proben");
        table->Open();
        std::vector<std::pair<std::string, int>> by_probe;
        std::vector<int> by_nr;
        for (const auto& [nr, probe] : model) {
            by_nr.push_back(nr);
            by_probe.emplace_back(probe, nr);
        }
        std::sort(by_probe.begin(), by_probe.end());
        for (const bool forward : {true, false}) {
            table->SetIndexName("INr");
            std::vector<int> nrs;
            std::vector<std::pair<std::string, int>> probes;
            if (forward) {
                for (table->First(); !table->Eof(); table->Next())
                    nrs.push_back(table->FieldByName("Nr")->AsInteger());
            } else {
                // A backward walk is reversed, so both directions compare against the same forward
                // list.
                for (table->Last(); !table->Bof(); table->Prior())
                    nrs.push_back(table->FieldByName("Nr")->AsInteger());
                std::reverse(nrs.begin(), nrs.end());
            }
            EXPECT_EQ(nrs, by_nr);
            table->SetIndexName("IProbe");
            if (forward) {
                for (table->First(); !table->Eof(); table->Next())
                    probes.emplace_back(table->FieldByName("Probe")->AsString(),
                                        table->FieldByName("Nr")->AsInteger());
            } else {
                for (table->Last(); !table->Bof(); table->Prior())
                    probes.emplace_back(table->FieldByName("Probe")->AsString(),
                                        table->FieldByName("Nr")->AsInteger());
                std::reverse(probes.begin(), probes.end());
            }
            // Equal probes may come in any order of their numbers.
            std::sort(probes.begin(), probes.end());
            EXPECT_EQ(probes, by_probe);
        }
        // Every key is found through the nodes, not only by walking the leaves.
        for (const auto& [nr, probe] : model) {
            table->SetIndexName("INr");
            ASSERT_TRUE(table->FindKey({rtl::Variant(nr)})) << nr;
            table->SetIndexName("IProbe");
            ASSERT_TRUE(table->FindKey({rtl::Variant(probe)})) << probe;
            EXPECT_EQ(table->FieldByName("Probe")->AsString(), probe);
        }
        table->Close();
    };
    check("compacted");

    {
        auto table = Table("Proben");
        table->Open();
        // Odd numbers spread over the whole key range split the full leaves
        // of both indexes; then a run of rows goes, merging leaves.
        for (int i = 0; i < kRows; i += 7) {
            const int nr = 2 * i + 1;
            table->Append();
            table->FieldByName("Nr")->SetAsInteger(nr);
            table->FieldByName("Probe")->SetAsString(probe_of(nr));
            table->Post();
            model[nr] = probe_of(nr);
        }
        table->SetIndexName("INr");
        // 4000 is 4 modulo 6, so it is still stored and the delete run can start there.
        ASSERT_TRUE(table->FindKey({rtl::Variant(4000)}));
        // Delete moves to the next row, so this removes every row from 4000 up to 6999, new odd
        // rows included.
        while (!table->Eof() && table->FieldByName("Nr")->AsInteger() < 7000) {
            model.erase(table->FieldByName("Nr")->AsInteger());
            table->Delete();
        }
        table->Close();
    }
    check("changed");
    database_->Close();
    // After Close, check reopens the file, so the third pass reads what was written to disk.
    check("reopened");
}

// A table whose index keys go past the memory an index fill holds spills
// them to a scratch file, sorts them there and reads them back in order.
class ScopedIndexFillMemory {
  public:
    // Sets the index fill memory for one scope and restores the earlier value on destruction, even
    // if an assertion returns early.
    explicit ScopedIndexFillMemory(std::size_t bytes) : saved_(zeb::IndexFillMemory()) {
        zeb::SetIndexFillMemory(bytes);
    }
    ~ScopedIndexFillMemory() { zeb::SetIndexFillMemory(saved_); }

  private:
    std::size_t saved_;
};

// Readings with holes, stored in an order none of their indexes follows:
// a primary key, a descending case-insensitive text, a long text whose keys
// are cut to a prefix, and a unique float.
void MakeReadings(TZEBTable& table, int rows) {
    table.FieldDefs().Add("Nr", TFieldType::ftInteger, 0, true);
    table.FieldDefs().Add("Probe", TFieldType::ftString, 12);
    table.FieldDefs().Add("Titel", TFieldType::ftString, 80);
    table.FieldDefs().Add("Kraft", TFieldType::ftFloat);
    table.IndexDefs().Add("INr", "Nr", db::Option(db::TIndexOption::ixPrimary));
    table.IndexDefs().Add("IProbe", "Probe",
                          db::Option(db::TIndexOption::ixCaseInsensitive) |
                              db::Option(db::TIndexOption::ixDescending));
    table.IndexDefs().Add("ITitel", "Titel");
    table.IndexDefs().Add("IKraft", "Kraft", db::Option(db::TIndexOption::ixUnique));
    table.CreateTable();
    table.Open();
    for (int i = 0; i < rows; ++i) {
        // 7919 shares no factor with 900 or 2400, so i * 7919 % rows visits each number from 0 to
        // rows - 1 exactly once, in a scattered order; for rows = 900, i = 1 gives 719.
        const int nr = (i * 7919) % rows;
        table.Append();
        table.FieldByName("Nr")->SetAsInteger(nr);
        table.FieldByName("Probe")->SetAsString((nr % 2 ? "p" : "P") + std::to_string(nr % 97));
        table.FieldByName("Titel")->SetAsString(std::string(60, 'k') +
                                                std::to_string((nr * 37) % 1001));
        // Number 7 keeps Kraft NULL, so the unique float index also holds a NULL.
        if (nr != 7) table.FieldByName("Kraft")->SetAsFloat(nr * 0.25);
        table.Post();
    }
    table.First();
    while (!table.Eof()) {
        // Numbers divisible by 3 are deleted, leaving holes in every index.
        if (table.FieldByName("Nr")->AsInteger() % 3 == 0) {
            table.Delete();
        } else {
            table.Next();
        }
    }
    table.Close();
}

// The pages of the closed file with their write counters (which start at a
// random value on every page made) left out, and the file's salt (random).
std::vector<char> PagesWithoutWriteCounters(const std::string& path) {
    std::vector<char> bytes = Bytes(path);
    // A file shorter than the header keeps its bytes as they are, and then the page loop below
    // does nothing either.
    if (bytes.size() >= zeb::kFileHeaderSize)
        std::fill_n(bytes.begin() + zeb::kFileSaltOffset, 4, '\0');
    zeb::TZEBLocalSession session;
    session.DatabaseName = "counters";
    session.DatabaseFileName = path;
    session.SetConnected(true);
    // The session is used only for the page offset and size; they stay valid after it disconnects.
    zeb::TZEBDiskPageManager* pages = session.DiskDatabaseData()->DiskPageManager();
    const std::int64_t first = pages->GetPageOffset(0);
    const std::int64_t size = pages->GetPageSize();
    session.SetConnected(false);
    // Only whole pages have their counter cleared; a shorter tail after the last full page is left
    // as it is.
    for (std::int64_t at = first; at + size <= static_cast<std::int64_t>(bytes.size()); at += size)
        std::fill_n(bytes.begin() + at + zeb::page_header::kWriteCounter, 4, '\0');
    return bytes;
}

// Whether the index keys of a compaction stay in memory or go through the
// scratch file, the compacted file is the same, byte for byte.
TEST_F(DatabaseMaintenance, CompactWithKeysBeyondTheFillMemoryWritesTheSameFile) {
    {
        auto table = Table("Messwerte");
        MakeReadings(*table, 2400);
    }
    MakeParts("Teile", 40);
    database_->Close();
    const std::vector<char> original = Bytes(path_);
    // Rewrites the original bytes, so the second compaction starts from the same file as the
    // first.
    const auto restore = [&] {
        std::ofstream file(path_, std::ios::binary | std::ios::trunc);
        file.write(original.data(), static_cast<std::streamsize>(original.size()));
    };
    ASSERT_TRUE(database_->CompactDatabase());
    const std::vector<char> in_memory = PagesWithoutWriteCounters(path_);

    restore();
    RenameFailingFiles files;
    zeb::TZEBEnvironment environment(zeb::DefaultEnvironment().GetClock(),
                                     zeb::DefaultEnvironment().GetSleeper(),
                                     zeb::DefaultEnvironment().GetRandom(), files);
    database_->SetEnvironment(environment);
    {
        // A 1-byte budget sends every index key through a scratch file.
        ScopedIndexFillMemory memory(1);
        ASSERT_TRUE(database_->CompactDatabase());
    }
    database_->SetEnvironment(zeb::DefaultEnvironment());
    // One scratch file for each index of the readings.
    EXPECT_EQ(files.temporaries_opened, 4);
    EXPECT_TRUE(files.temporaries.empty());
    // Compared with == inside EXPECT_TRUE, so a mismatch does not print both whole files.
    EXPECT_TRUE(PagesWithoutWriteCounters(path_) == in_memory);
}

// A scratch file that cannot be made, written or read back costs the fast
// road of the table's copy, never a row or an index entry: the copy goes on
// field by field.
TEST_F(DatabaseMaintenance, CompactWhoseScratchFileFailsKeepsEveryRowInEveryOrder) {
    {
        auto table = Table("Messwerte");
        MakeReadings(*table, 900);
    }
    const auto rows_by = [this](const std::string& index) {
        auto table = Table("Messwerte");
        table->SetIndexName(index);
        table->Open();
        std::vector<std::string> rows;
        for (table->First(); !table->Eof(); table->Next()) {
            std::string row;
            for (const char* field : {"Nr", "Probe", "Titel", "Kraft"}) {
                db::TField* value = table->FieldByName(field);
                row += (value->IsNull() ? std::string("<null>") : value->AsString()) + "|";
            }
            rows.push_back(row);
        }
        table->Close();
        return rows;
    };
    const std::vector<std::string> indexes{"", "INr", "IProbe", "ITitel", "IKraft"};
    std::vector<std::vector<std::string>> before;
    for (const std::string& index : indexes) before.push_back(rows_by(index));
    database_->Close();

    struct Fault {
        const char* name;
        bool open;
        int reads;
        int writes;
    };
    // Each case breaks the scratch file at one point: its open, the 1st write, the 10th write, the
    // 1st read or the 31st read; -1 lets that kind of call through.
    const Fault faults[] = {{"open", true, -1, -1},
                            {"first write", false, -1, 0},
                            {"a later write", false, -1, 9},
                            {"first read", false, 0, -1},
                            {"a later read", false, 30, -1}};
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        RenameFailingFiles files;
        files.fail_temporary_open = fault.open;
        files.temporary_reads_allowed = fault.reads;
        files.temporary_writes_allowed = fault.writes;
        zeb::TZEBEnvironment environment(zeb::DefaultEnvironment().GetClock(),
                                         zeb::DefaultEnvironment().GetSleeper(),
                                         zeb::DefaultEnvironment().GetRandom(), files);
        database_->SetEnvironment(environment);
        {
            ScopedIndexFillMemory memory(1);
            // The compaction still succeeds, and the orders below must match what the table held
            // before.
            EXPECT_TRUE(database_->CompactDatabase());
        }
        database_->SetEnvironment(zeb::DefaultEnvironment());
        // A scratch file was tried in every case, and none is left open afterwards.
        EXPECT_GT(files.temporaries_opened, 0);
        EXPECT_TRUE(files.temporaries.empty());
        EXPECT_FALSE(FileExists(path_ + ".tmp"));
        for (std::size_t i = 0; i < indexes.size(); ++i) {
            SCOPED_TRACE(indexes[i]);
            EXPECT_EQ(rows_by(indexes[i]), before[i]);
        }
        database_->Close();
    }
}

TEST_F(DatabaseMaintenance, CompactOfAnOpenOrMissingDatabaseIsRefused) {
    database_->Open();
    // An open database cannot be compacted, and no copy is started beside it.
    EXPECT_THROW(database_->CompactDatabase(), db::EDatabaseError);
    EXPECT_FALSE(FileExists(path_ + ".tmp"));
    database_->Close();

    auto missing = Make();
    missing->SetDatabaseFileName(dir_.File("missing.zeb"));
    EXPECT_THROW(missing->CompactDatabase(), db::EDatabaseError);
    std::string log;
    EXPECT_THROW(missing->RepairDatabase(log), db::EDatabaseError);
    EXPECT_FALSE(FileExists(dir_.File("missing.zeb.tmp")));
    // An empty file name is refused too, without making a ".tmp" in the working folder.
    missing->SetDatabaseFileName("");
    EXPECT_THROW(missing->CompactDatabase(), db::EDatabaseError);
    EXPECT_FALSE(FileExists(".tmp"));
}

TEST_F(DatabaseMaintenance, AbortThroughTheProgressHookKeepsTheOldFile) {
    MakeParts("Teile", 300);
    database_->Close();
    const std::vector<char> original = Bytes(path_);
    // Stops at the first report of 20 percent or more; the compaction then raises 30456 and leaves
    // the file byte for byte as it was.
    database_->OnCompactProgress = [](TZEBDatabase&, std::int32_t percent, bool& go_on) {
        if (percent >= 20) go_on = false;
    };
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { database_->CompactDatabase(); }, &message), 30456);
    EXPECT_NE(message.find("Operation CompactDatabase failed: "), std::string::npos) << message;
    EXPECT_EQ(Bytes(path_), original);
    EXPECT_FALSE(FileExists(path_ + ".tmp"));
    EXPECT_FALSE(database_->Connected());
}

TEST_F(DatabaseMaintenance, RepairStoppedThroughTheProgressHookAnswersFalse) {
    MakeParts("Teile", 300);
    database_->Close();
    const std::vector<char> original = Bytes(path_);
    database_->OnRepairProgress = [](TZEBDatabase&, std::int32_t percent, bool& go_on) {
        if (percent >= 20) go_on = false;
    };
    std::string log;
    // A stopped repair answers false instead of raising, writes to the log and keeps the file
    // unchanged.
    EXPECT_FALSE(database_->RepairDatabase(log));
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(Bytes(path_), original);
    EXPECT_FALSE(FileExists(path_ + ".tmp"));
}

TEST_F(DatabaseMaintenance, TakenTemporaryNameIsRefusedAndNeverWrittenThrough) {
    MakeParts("Teile", 5);
    database_->Close();
    const std::vector<char> original = Bytes(path_);
    const std::string victim = dir_.File("victim.txt");
    { std::ofstream(victim) << "keep me"; }
    // A symlink at the copy's name points at another file; both operations must refuse it rather
    // than write through it or remove it.
    ASSERT_EQ(::symlink(victim.c_str(), (path_ + ".tmp").c_str()), 0);
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { database_->CompactDatabase(); }, &message),
              zeb::storage_error::kFileNotCreated.Code);
    EXPECT_NE(message.find(path_ + ".tmp"), std::string::npos) << message;
    std::string log;
    EXPECT_EQ(EngineErrorCode([&] { database_->RepairDatabase(log); }),
              zeb::storage_error::kFileNotCreated.Code);
    // The target keeps its text and the link is still there.
    EXPECT_EQ(Bytes(victim), (std::vector<char>{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    EXPECT_TRUE(std::filesystem::is_symlink(path_ + ".tmp"));
    EXPECT_EQ(Bytes(path_), original);
}

TEST_F(DatabaseMaintenance, FailedRenameRaisesAndKeepsTheOldFile) {
    MakeParts("Teile", 20);
    database_->Close();
    const std::vector<char> original = Bytes(path_);
    RenameFailingFiles files;
    files.fail_rename = true;
    zeb::TZEBEnvironment environment(zeb::DefaultEnvironment().GetClock(),
                                     zeb::DefaultEnvironment().GetSleeper(),
                                     zeb::DefaultEnvironment().GetRandom(), files);
    database_->SetEnvironment(environment);
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { database_->CompactDatabase(); }, &message), 30456);
    EXPECT_NE(message.find("Cannot rename file"), std::string::npos) << message;
    // One rename was tried, and its failure left the old file and no copy behind.
    EXPECT_EQ(files.renames, 1);
    EXPECT_EQ(Bytes(path_), original);
    EXPECT_FALSE(FileExists(path_ + ".tmp"));

    files.fail_rename = false;
    // With renames working again, the same database compacts and keeps all 20 rows.
    EXPECT_TRUE(database_->CompactDatabase());
    database_->SetEnvironment(zeb::DefaultEnvironment());
    std::vector<int> all;
    for (int i = 1; i <= 20; ++i) all.push_back(i);
    EXPECT_EQ(Rows("Teile"), Expected(all));
}

// The copy is nobody's database until its name replaces the file's, so its
// own commits need not reach the disk: it is synced once, as a whole, before
// the rename, and the folder once after it.
TEST_F(DatabaseMaintenance, CompactSyncsTheCopyOnceBeforeTheRename) {
    MakeParts("Teile", 300);
    MakeParts("Proben", 20);
    database_->Close();
    RenameFailingFiles files;
    zeb::TZEBEnvironment environment(zeb::DefaultEnvironment().GetClock(),
                                     zeb::DefaultEnvironment().GetSleeper(),
                                     zeb::DefaultEnvironment().GetRandom(), files);
    database_->SetEnvironment(environment);
    EXPECT_TRUE(database_->CompactDatabase());
    database_->SetEnvironment(zeb::DefaultEnvironment());
    // The copy is synced once, then renamed, then its folder synced, with no other sync or rename
    // in between.
    EXPECT_EQ(files.events, (std::vector<std::string>{"sync", "rename", "sync folder"}));
    std::vector<int> all;
    for (int i = 1; i <= 300; ++i) all.push_back(i);
    EXPECT_EQ(Rows("Teile"), Expected(all));
}

// Runs `work` over and over in a child process and kills it with SIGKILL
// after `delay_ms`; true when the child was killed (and did not end itself).
bool KillMidway(const std::function<void()>& work, int delay_ms) {
    // If fork fails, false is returned and no child runs.
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        try {
            // The child repeats the work until it is killed; an exception ends the loop and
            // _exit(2) ends the child without running the test framework's exit code in it.
            for (;;) work();
        } catch (...) {
        }
        _exit(2);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // True only when the child died from a signal; a child that exited by itself gives false.
    return WIFSIGNALED(status);
}

TEST_F(DatabaseMaintenance, CompactKilledAtAnyMomentLeavesACompleteDatabase) {
    MakeParts("Teile", 300);
    database_->Close();
    std::vector<int> all;
    for (int i = 1; i <= 300; ++i) all.push_back(i);
    // A fixed seed gives the same kill delays on every run.
    std::mt19937 rng(38);
    const int trials = testing_support::Trials(4);
    for (int trial = 0; trial < trials; ++trial) {
        // Each trial kills a compaction after 20 to 319 ms.
        ASSERT_TRUE(KillMidway([this] { database_->CompactDatabase(); },
                               20 + static_cast<int>(rng() % 300)))
            << "trial " << trial;
        // A copy the crash cut short is left beside the file, never in its place.
        std::filesystem::remove(path_ + ".tmp");
        EXPECT_EQ(Rows("Teile"), Expected(all)) << "trial " << trial;
        database_->Close();
    }
}

// ---- Repair ---------------------------------------------------------------------------------

TEST_F(DatabaseMaintenance, RepairRecoversTheReadableRowsOfDamagedRecordPages) {
    MakeParts("Teile", 200);
    database_->Close();
    // Damage in a record page: the code of record 7 turns into 8, which the
    // primary index of the copy refuses. The code sits just before the name.
    const std::vector<char> clean = Bytes(path_);
    const std::string name = NameOf(7);
    const auto at = std::search(clean.begin(), clean.end(), name.begin(), name.end());
    ASSERT_NE(at, clean.end());
    // The four bytes before the name hold the code as a little-endian 32-bit 7, which the
    // assertion checks before it is changed.
    const auto offset = static_cast<std::int64_t>(at - clean.begin()) - 4;
    ASSERT_EQ(std::vector<char>(clean.begin() + offset, at), (std::vector<char>{7, 0, 0, 0}));
    // Code 8 is already stored, so the copy's primary index refuses one of the two rows.
    Overwrite(offset, {8, 0, 0, 0});

    // Compacting stops at the damage and leaves the file as it is.
    const std::vector<char> damaged = Bytes(path_);
    std::string message;
    // Compaction raises 20199 naming the table, and the damaged file is kept as it was.
    EXPECT_EQ(EngineErrorCode([&] { database_->CompactDatabase(); }, &message), 20199);
    EXPECT_NE(message.find("Problem occured while copying table 'Teile'"), std::string::npos)
        << message;
    EXPECT_EQ(Bytes(path_), damaged);
    EXPECT_FALSE(FileExists(path_ + ".tmp"));

    std::string log;
    EXPECT_TRUE(database_->RepairDatabase(log));
    EXPECT_NE(log.find("Error copying table \"Teile\". Record #"), std::string::npos) << log;
    EXPECT_NE(log.find("was not imported due to error"), std::string::npos) << log;
    EXPECT_FALSE(FileExists(path_ + ".tmp"));
    // With every table copied, the repair leaves neither a copy nor a ".bak" beside the file.
    EXPECT_FALSE(FileExists(path_ + ".bak"));
    // Every other row is there.
    const std::vector<std::string> rows = Rows("Teile");
    // 199 rows come back; either the changed row or row 8 is lost, so neither 7 nor 8 is among the
    // checked codes.
    EXPECT_EQ(rows.size(), 199u);
    std::vector<int> others;
    for (int i = 1; i <= 200; ++i)
        if (i != 7 && i != 8) others.push_back(i);
    for (const std::string& row : Expected(others))
        EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << row;
}

TEST_F(DatabaseMaintenance, RepairKeepsTheOriginalWhenWholeTablesAreLost) {
    MakeParts("Anfang", 10);
    MakeParts("Kaputt1", 10);
    MakeParts("Mitte", 10);
    MakeParts("Kaputt2", 10);
    database_->Close();
    for (const char* name : {"Kaputt1", "Kaputt2"}) {
        const TablePages pages = PagesOf(name);
        // 200 bytes right after the page header of each metadata page are overwritten, so both
        // tables become unreadable.
        Overwrite(pages.metadata + zeb::page_header::kSize, std::vector<char>(200, '\x5a'));
    }
    const std::vector<char> damaged = Bytes(path_);

    std::string log;
    EXPECT_TRUE(database_->RepairDatabase(log));
    // Each lost table is named; the first one's line is not overwritten.
    EXPECT_NE(log.find("Problem occured while copying table 'Kaputt1'"), std::string::npos) << log;
    EXPECT_NE(log.find("Problem occured while copying table 'Kaputt2'"), std::string::npos) << log;
    // The log lists both lost tables and where the untouched original was kept.
    EXPECT_NE(log.find("Tables not repaired: 'Kaputt1', 'Kaputt2'. The original database file "
                       "was kept as '" +
                       path_ + ".bak'."),
              std::string::npos)
        << log;
    EXPECT_EQ(Bytes(path_ + ".bak"), damaged);
    EXPECT_FALSE(FileExists(path_ + ".tmp"));
    std::vector<int> ten;
    for (int i = 1; i <= 10; ++i) ten.push_back(i);
    EXPECT_EQ(Rows("Anfang"), Expected(ten));
    EXPECT_EQ(Rows("Mitte"), Expected(ten));
    // A table that could not be copied is absent from the repaired file.
    EXPECT_FALSE(database_->TableExists("Kaputt1"));
    database_->Close();

    // A second repair does not overwrite the first kept file.
    database_->RepairDatabase(log);
    EXPECT_TRUE(log.empty()) << log;
    EXPECT_EQ(Bytes(path_ + ".bak"), damaged);
}

TEST_F(DatabaseMaintenance, RepairShowsAWaitWindowUnlessSilent) {
    // Registered before any repair, so the window the repair opens is recorded.
    RecordingDialogs dialogs;
    MakeParts("Teile", 5);
    database_->Close();
    database_->SilentMode = false;
    std::string log;
    database_->RepairDatabase(log);
    EXPECT_TRUE(log.empty()) << log;
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"Repairing Database..."});
    EXPECT_EQ(dialogs.stopped, 1);
    EXPECT_EQ(dialogs.percents.back(), 100);
}

// Rewrites the file header as a crash in the middle of a commit leaves it.
void FlagForRepair(const std::string& path) {
    // The file must be at least one header long; only WriteState changes, and the rest of the
    // header is stored back as it was read.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::uint8_t bytes[zeb::kFileHeaderSize];
    file.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    zeb::TZEBDatabaseFileHeader header = zeb::TZEBDatabaseFileHeader::Load(bytes);
    header.WriteState = zeb::kWriteStateWriting;
    header.Store(bytes);
    file.seekp(0);
    file.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

TEST_F(DatabaseMaintenance, OpenRepairsAFlaggedFileWhenTheUserAgrees) {
    MakeParts("Teile", 30);
    database_->Close();
    FlagForRepair(path_);
    RecordingDialogs dialogs;
    auto database = Make();
    database->SilentMode = false;
    database->Open();
    EXPECT_TRUE(database->Connected());
    // One question, answered Yes by RecordingDialogs, and one repair window; no log message is
    // shown.
    EXPECT_EQ(dialogs.shown.size(), 1u);  // the question, no log
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"Repairing Database..."});
    database->Close();
    database.reset();
    std::vector<int> all;
    for (int i = 1; i <= 30; ++i) all.push_back(i);
    EXPECT_EQ(Rows("Teile"), Expected(all));
    database_->Close();
    // Repaired: the next Open does not ask again.
    auto again = Make();
    again->SilentMode = false;
    again->Open();
    EXPECT_EQ(dialogs.shown.size(), 1u);
}

// A repair that the system stops (a folder standing at the journal's name,
// so that the mend of a table in place cannot be journaled; a disk that
// refuses the writes of the mend) raises the system's error and leaves the
// file as it was: no table is given up for it, and nothing is kept aside.
TEST_F(DatabaseMaintenance, RepairStoppedByTheSystemLeavesTheFileAsItWas) {
    MakeParts("Teile", 30);
    database_->Close();
    FlagForRepair(path_);
    std::vector<char> flagged = Bytes(path_);
    const auto nothing_beside = [this] {
        for (const char* suffix : {".tmp", ".bak", ".original"})
            EXPECT_FALSE(FileExists(path_ + suffix)) << suffix;
    };

    // A folder at the journal's name makes the in-place mend fail with kJournalNotCreated, and the
    // message names the path.
    ASSERT_TRUE(std::filesystem::create_directory(path_ + ".rollback"));
    std::string log;
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { database_->RepairDatabase(log); }, &message),
              zeb::storage_error::kJournalNotCreated.Code);
    EXPECT_NE(message.find(path_ + ".rollback"), std::string::npos) << message;
    EXPECT_EQ(Bytes(path_), flagged);
    nothing_beside();
    {
        // The repair an opening starts says the same.
        RecordingDialogs dialogs;
        auto database = Make();
        database->SilentMode = false;
        // Open raises the same error and stays disconnected.
        EXPECT_EQ(EngineErrorCode([&] { database->Open(); }, &message),
                  zeb::storage_error::kJournalNotCreated.Code);
        EXPECT_NE(message.find(path_ + ".rollback"), std::string::npos) << message;
        EXPECT_FALSE(database->Connected());
    }
    EXPECT_EQ(Bytes(path_), flagged);
    nothing_beside();
    std::filesystem::remove(path_ + ".rollback");

    // The disk refuses the writes to the file (the mend in place) or to the
    // copy, after more and more of them.
    for (const std::string& refused : {path_, path_ + ".tmp"}) {
        flagged = Bytes(path_);
        RenameFailingFiles files;
        files.refuse_writes_to = refused;
        zeb::TZEBEnvironment environment(zeb::DefaultEnvironment().GetClock(),
                                         zeb::DefaultEnvironment().GetSleeper(),
                                         zeb::DefaultEnvironment().GetRandom(), files);
        database_->SetEnvironment(environment);
        int stopped = 0;
        // Each pass allows 3 more writes, until a repair succeeds; the assertion ends the loop
        // after 200 passes (allowed reaching 600).
        for (int allowed = 0;; allowed += 3) {
            SCOPED_TRACE(refused + ", writes allowed: " + std::to_string(allowed));
            ASSERT_LT(allowed, 600) << "the repair never completed";
            files.writes_allowed = allowed;
            bool repaired = false;
            const std::int32_t error =
                EngineErrorCode([&] { repaired = database_->RepairDatabase(log); }, &message);
            if (repaired) {
                EXPECT_EQ(error, 0);
                EXPECT_TRUE(log.empty()) << log;
                break;
            }
            ++stopped;
            // Raised, or (the copy could not even be created) told in the log.
            const std::string& told = error != 0 ? message : log;
            EXPECT_NE(told.find("No space left on device"), std::string::npos) << told;
            EXPECT_EQ(told.find("Problem occured while copying table"), std::string::npos) << told;
            // A stopped repair leaves the flagged file byte for byte as it was.
            EXPECT_EQ(Bytes(path_), flagged) << error << ": " << told;
            nothing_beside();
        }
        database_->SetEnvironment(zeb::DefaultEnvironment());
        EXPECT_GT(stopped, 0);
        nothing_beside();
        std::vector<int> all;
        for (int i = 1; i <= 30; ++i) all.push_back(i);
        EXPECT_EQ(Rows("Teile"), Expected(all));
        database_->Close();
        // The file is flagged again, so the next target also starts from a file that needs repair.
        FlagForRepair(path_);
        // Ends the test at the first recorded failure instead of moving on to the next target.
        if (::testing::Test::HasFailure()) return;
    }
}

// A compaction or a repair killed at a random moment leaves its copy beside
// the file, held by nobody any more, and a repair the byte copy it keeps of
// the file. The next compaction takes them all back, and so does the repair
// an opening starts for a file that needs one.
TEST_F(DatabaseMaintenance, KilledCompactionOrRepairNeverBlocksTheNextOne) {
    MakeParts("Teile", 300);
    database_->Close();
    std::vector<int> all;
    for (int i = 1; i <= 300; ++i) all.push_back(i);
    std::mt19937 rng(41);
    const int trials = testing_support::Trials(3);
    int stale_copies = 0;
    int stale_originals = 0;
    for (const bool kill_repair : {false, true}) {
        for (int trial = 0; trial < trials; ++trial) {
            SCOPED_TRACE(std::string(kill_repair ? "repair" : "compaction") + " killed, trial " +
                         std::to_string(trial));
            ASSERT_TRUE(KillMidway(
                [this, kill_repair] {
                    std::string log;
                    if (kill_repair)
                        database_->RepairDatabase(log);
                    else
                        database_->CompactDatabase();
                },
                10 + static_cast<int>(rng() % 200)));
            // Leftovers are counted only as test properties; their number depends on when each
            // kill lands.
            stale_copies += FileExists(path_ + ".tmp");
            stale_originals += FileExists(path_ + ".original");
            // Even trials clean up through a compaction, odd ones through the repair that Open
            // starts on a flagged file.
            if (trial % 2 == 0) {
                EXPECT_TRUE(database_->CompactDatabase());
            } else {
                FlagForRepair(path_);
                RecordingDialogs dialogs;
                auto database = Make();
                database->SilentMode = false;
                database->Open();
                EXPECT_TRUE(database->Connected());
                EXPECT_EQ(dialogs.messages, std::vector<std::string>{"Repairing Database..."});
                database->Close();
            }
            // Whichever way was taken, no copy, copy journal or byte copy is left, and all 300
            // rows are there.
            for (const char* left : {".tmp", ".tmp.rollback", ".original"})
                EXPECT_FALSE(FileExists(path_ + left)) << left;
            EXPECT_EQ(Rows("Teile"), Expected(all));
            database_->Close();
        }
    }
    RecordProperty("stale_copies", stale_copies);
    RecordProperty("stale_originals", stale_originals);
}

// What a repair killed after it kept its byte copy of the file leaves beside
// it (the copy, its journal, the byte copy) goes with the next compaction,
// which leaves the file's rows as they were.
TEST_F(DatabaseMaintenance, CompactionTakesBackWhatAKilledRepairLeft) {
    MakeParts("Teile", 30);
    database_->Close();
    const std::vector<char> original = Bytes(path_);
    // Each leftover gets the first 100 bytes of the file, enough to exist but not a valid
    // database.
    for (const char* left : {".original", ".tmp", ".tmp.rollback"})
        std::ofstream(path_ + left, std::ios::binary).write(original.data(), 100);
    EXPECT_TRUE(database_->CompactDatabase());
    for (const char* left : {".original", ".tmp", ".tmp.rollback"})
        EXPECT_FALSE(FileExists(path_ + left)) << left;
    std::vector<int> all;
    for (int i = 1; i <= 30; ++i) all.push_back(i);
    EXPECT_EQ(Rows("Teile"), Expected(all));
}

// A copy that another compaction holds is not taken: the second one is refused.
TEST_F(DatabaseMaintenance, CopyHeldByAnotherCompactionIsNotTaken) {
    MakeParts("Teile", 5);
    database_->Close();
    { std::ofstream(path_ + ".tmp") << "in use"; }
    // The copy lock is held on path_ by another object, so the ".tmp" belongs to someone else.
    zeb::TZEBCopyLock other(zeb::DefaultEnvironment().GetFileSystem());
    ASSERT_EQ(other.Acquire(path_), 0);
    EXPECT_EQ(EngineErrorCode([&] { database_->CompactDatabase(); }),
              zeb::storage_error::kFileNotCreated.Code);
    // The refused compaction left the held copy's contents as they were.
    EXPECT_EQ(Bytes(path_ + ".tmp"), (std::vector<char>{'i', 'n', ' ', 'u', 's', 'e'}));
    std::string log;
    EXPECT_EQ(EngineErrorCode([&] { database_->RepairDatabase(log); }),
              zeb::storage_error::kFileNotCreated.Code);
}

TEST_F(DatabaseMaintenance, RepairStartedByOpenKeepsTheFilesEncryptionAndSizes) {
    auto encrypted = Make();
    encrypted->SetDatabaseFileName(dir_.File("secret.zeb"));
    encrypted->SetPassword("geheim");
    // Sizes other than the defaults, which the repair must take from the file and not from the new
    // object.
    encrypted->PageSize = 8192;
    encrypted->ExtentSize = 16;
    encrypted->MaxConnections = 20;
    encrypted->EncryptionAlgorithm = zeb::TZEBEncryptionAlgorithm::Twofish_256;
    encrypted->CreateDatabase();
    encrypted->Open();
    const auto algorithm = encrypted->EncryptionAlgorithm;
    encrypted->Close();
    encrypted.reset();
    FlagForRepair(dir_.File("secret.zeb"));

    // A new object holds the defaults and only the password.
    auto database = Make();
    database->SetDatabaseFileName(dir_.File("secret.zeb"));
    database->SetPassword("geheim");
    database->SilentMode = false;
    int repairs = 0;
    // The hook is asked exactly once and agrees.
    database->OnNeedRepair = [&repairs](TZEBDatabase&, bool& do_repair) {
        ++repairs;
        do_repair = true;
    };
    database->Open();
    EXPECT_EQ(repairs, 1);
    EXPECT_EQ(database->PageSize, 8192u);
    EXPECT_EQ(database->ExtentSize, 16u);
    EXPECT_EQ(database->MaxConnections, 20);
    EXPECT_EQ(database->EncryptionAlgorithm, algorithm);
    database->Close();

    // Still encrypted: a wrong password is refused.
    auto intruder = Make();
    intruder->SetDatabaseFileName(dir_.File("secret.zeb"));
    intruder->SetPassword("falsch");
    // After the repair the file still needs the right password; a wrong one raises
    // kPasswordIncorrect.
    EXPECT_EQ(EngineErrorCode([&] { intruder->Open(); }),
              zeb::storage_error::kPasswordIncorrect.Code);
}

TEST_F(DatabaseMaintenance, TruncateUnusedPagesLeavesTheDatabaseClosed) {
    MakeParts("Teile", 5);
    database_->Close();
    // Works on a closed database and leaves it closed.
    database_->TruncateUnusedPages();
    EXPECT_FALSE(database_->Connected());
    database_->Open();
    // Refused once the database is open.
    EXPECT_THROW(database_->TruncateUnusedPages(), db::EDatabaseError);
}

}  // namespace database_maintenance_test
