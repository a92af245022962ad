/*
 * Checks, for the memory, temporary and disk engines alike, how a local cursor filters records,
 * finds them with Locate, LocateValue and FindKey, and handles BLOB streams through open, write,
 * close, cancel and free. SearchTable creates or opens table T with indexes ByName and ByCityName,
 * owns the record buffers and repeats the dataset's Edit and Post steps, so tests only insert rows
 * and drive the cursor. TestOwner plays the owner of a stream and counts the notices the cursor
 * sends when it closes an entry. The multi-user tests join two SearchTables to one disk database.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/record_id.h"
#include "engine/core/sql/expression.h"
#include "engine/frontend/local/local_cursor.h"
#include "engine/storage/disk/disk_blob_manager.h"
#include "engine/storage/disk/disk_table_data.h"
#include "tests/engine/frontend/local/local_fixture.h"
#include "tests/support/engine/engine_error.h"

namespace local_cursor_search_test {

using namespace testing_support;
using ::testing::HasSubstr;
using zeb::TZEBDataType;

// Field positions in the order Start creates the columns; Set, SetText, OpenBlob and GetFieldValue
// take these numbers, so kNote (4) is the last field and 5 is already out of range.
constexpr std::int32_t kId = 0;
constexpr std::int32_t kName = 1;
constexpr std::int32_t kCity = 2;
constexpr std::int32_t kAmount = 3;
constexpr std::int32_t kNote = 4;

// One record for Insert: a null city or note is skipped, so that field stays NULL, as id 5's City
// and id 2's Note are in kRows.
struct Row {
    std::int32_t id;
    const char* name;
    const char* city;  // nullptr: NULL
    double amount;
    const char* note;  // nullptr: NULL
};

// The same five rows in every engine. In the collation the names sort Anna,
// Bernd, bert, Berta, Carla.
const Row kRows[] = {
    {1, "Anna", "Berlin", 12.5, "short note"},
    {2, "Bernd", "Hamburg", 7.0, nullptr},
    {3, "bert", "Berlin", 55.0, "a longer memo with needle inside"},
    {4, "Carla", "Koeln", 30.0, "needle"},
    {5, "Berta", nullptr, 0.0, "x"},
};

// A cursor over table T of one engine, with a record buffer of its own.
// Rows go in through the table data directly, so that the tests need no
// Post of the cursor.
class SearchTable {
  public:
    // own_db_ is declared before db_, so the optional already holds the database when its address
    // is taken; a fresh database has no T yet, so Start creates it.
    explicit SearchTable(Kind kind) : own_db_(std::in_place, kind), db_(&*own_db_) {
        session_ = db_->Connect();
        Start(true);
    }
    // Another connection to the table T of a multi-user disk database;
    // create makes the table.
    SearchTable(LocalDatabase& db, const std::string& session_name, bool create) : db_(&db) {
        // own_db_ stays empty here, so the caller's database must outlive this object.
        session_ = db_->Connect(session_name);
        Start(create);
    }
    // Open BLOBs are freed before the buffers; old_ goes through the base
    // TZEBCursor::FreeRecordBuffer rather than the local cursor's, since the BLOB copies it names
    // are buffer_'s, and CurrentRecordBuffer is cleared so the cursor keeps no pointer to freed
    // memory. Nothing is done when no cursor was made.
    ~SearchTable() {
        if (cursor_) {
            cursor_->FreeBlobs(false);
            cursor_->TZEBCursor::FreeRecordBuffer(old_);
            cursor_->FreeRecordBuffer(buffer_);
            cursor_->CurrentRecordBuffer = nullptr;
        }
    }

    zeb::TZEBLocalCursor& cursor() { return *cursor_; }

    // A new record through Post; the note's writer is left open for Post to
    // store.
    void Insert(const Row& row) {
        // Post must leave OpenBlobs empty, so it closes the Note writer as well as storing the
        // record; a failed Post stops the test with the cursor's error text.
        zeb::TZEBLocalCursor& c = *cursor_;
        c.InitRecord(buffer_, true);
        Set(kId, row.id);
        SetText(kName, row.name);
        if (row.city) SetText(kCity, row.city);
        zeb::TZEBVariant amount;
        amount.SetAsDouble(row.amount);
        c.SetFieldValue(amount, kAmount, nullptr, false);
        if (row.note) {
            zeb::TZEBStream* writer = c.OpenBlob(true, false, false, 0, kNote);
            ASSERT_NE(writer, nullptr);
            writer->Write(row.note, static_cast<std::int32_t>(std::strlen(row.note)));
        }
        c.Post(true);
        ASSERT_EQ(c.LastErrorCode, 0) << c.LastErrorText;
        EXPECT_TRUE(c.OpenBlobs->empty());
        // The posted buffer is freed and a new one made current, so the next Insert and any GoTo
        // work on buffer_ through CurrentRecordBuffer.
        c.FreeRecordBuffer(buffer_);
        buffer_ = c.AllocRecordBuffer();
        c.CurrentRecordBuffer = buffer_;
    }
    void InsertAll() {
        for (const Row& row : kRows) Insert(row);
    }
    // Edit and Post of the current record, as the dataset runs them.
    int Edit() {
        // old_ holds the record as it was before Edit; Post later hands it to the cursor as
        // OldRecordBuffer. Both return LastErrorCode, 0 meaning success.
        std::memcpy(old_, buffer_, static_cast<std::size_t>(cursor_->RecordBufferSize));
        cursor_->Edit();
        return cursor_->LastErrorCode;
    }
    int Post() {
        // OldRecordBuffer points at old_ only for this one Post(false) call and is reset
        // afterwards, so the cursor holds no reference to old_ between edits.
        cursor_->OldRecordBuffer = old_;
        cursor_->Post(false);
        cursor_->OldRecordBuffer = nullptr;
        return cursor_->LastErrorCode;
    }

    void Set(std::int32_t field, std::int32_t value) {
        zeb::TZEBVariant v;
        v.SetAsInteger(value);
        cursor_->SetFieldValue(v, field, nullptr, false);
    }
    // A null buffer writes into the current record; the FindKey test passes its key buffer instead
    // to fill in the values searched for.
    void SetText(std::int32_t field, const std::string& value, void* buffer = nullptr) {
        zeb::TZEBVariant v;
        v.SetAsString(value);
        cursor_->SetFieldValue(v, field, buffer, false);
    }
    std::int32_t CurrentId() {
        zeb::TZEBVariant v;
        // Reads the ID of whatever record is in the current buffer, so callers position the cursor
        // first (GoTo, Locate, or FindKey followed by GetRecord).
        cursor_->GetFieldValue(v, kId, false);
        return v.GetAsInteger();
    }

    // Opens the BLOB in the mode, writes the text and closes it.
    void WriteBlob(std::int32_t field, const std::string& text, std::uint8_t mode) {
        // Opened with the writing flag; the mode decides the start: 2 keeps the stored value and 0
        // starts empty, so seeking to the end appends " again" after "hello world" in one case and
        // writes at position 0 in the other.
        zeb::TZEBStream* stream = cursor_->OpenBlob(false, true, false, mode, field);
        ASSERT_NE(stream, nullptr);
        stream->Seek(0, rtl::soEnd);
        stream->Write(text.data(), static_cast<std::int32_t>(text.size()));
        // Closing the writer is what stores the text in the record buffer; ReadBlob right after
        // sees it before any Post.
        cursor_->CloseBlob(field);
    }
    static std::string ReadAll(zeb::TZEBStream& stream) {
        // The string is sized from the stream's Size and the stream rewound first, so a stream
        // already read to its end reads whole again; for size 0 Read is not called and "" comes
        // back.
        std::string text(static_cast<std::size_t>(stream.Size()), '\0');
        stream.Seek(0, rtl::soBeginning);
        if (!text.empty()) stream.Read(text.data(), static_cast<std::int32_t>(text.size()));
        return text;
    }
    std::string ReadBlob(std::int32_t field) {
        // Mode 1 opens for reading. A null stream, as for a record another connection deleted,
        // yields "<nil>"; otherwise the field is closed again so no reader stays in OpenBlobs.
        zeb::TZEBStream* stream = cursor_->OpenBlob(false, false, true, 1, field);
        if (stream == nullptr) return "<nil>";
        std::string text = ReadAll(*stream);
        cursor_->CloseBlob(field);
        return text;
    }

    // The ids the cursor shows, in its order.
    std::vector<std::int32_t> VisibleIds() {
        // First leaves the cursor before the first visible record, so each gmNext, the first
        // included, yields one record until the result is no longer grOK; unfiltered, this gives
        // all five ids.
        std::vector<std::int32_t> ids;
        cursor_->First();
        while (cursor_->GetRecord(db::TGetMode::gmNext) == db::TGetResult::grOK)
            ids.push_back(CurrentId());
        return ids;
    }
    // Positions the cursor on the record with that id; the dataset keeps
    // the record id in its buffer.
    void GoTo(std::int32_t id) {
        // Locate by ID finds the record; its record id is then written into buffer_ at
        // RecordIDOffset, so the buffer names the record the cursor stands on, as the dataset's
        // does.
        ASSERT_TRUE(cursor_->Locate("ID", rtl::Variant(id), 0));
        ASSERT_EQ(CurrentId(), id);
        zeb::StoreRecordId(static_cast<std::uint8_t*>(buffer_) + cursor_->RecordIDOffset,
                           cursor_->CurrentRecordID);
    }

  private:
    void Start(bool create) {
        // With create the table gets ByName over Name and ByCityName over City then Name, which
        // the FindKey test selects; without it a second connection opens the existing T. Both
        // buffers come from the cursor, and buffer_ is made current.
        if (create) {
            zeb::TZEBIndexDefs indexes;
            AddIndexDef(indexes, "ByName", {"Name"});
            AddIndexDef(indexes, "ByCityName", {"City", "Name"});
            cursor_ = db_->Create(*session_, "T",
                                  {{"ID", TZEBDataType::Integer},
                                   {"Name", TZEBDataType::String, 20},
                                   {"City", TZEBDataType::String, 20},
                                   {"Amount", TZEBDataType::Float},
                                   {"Note", TZEBDataType::Memo}},
                                  indexes);
        } else {
            cursor_ = db_->Open(*session_, "T");
        }
        buffer_ = cursor_->AllocRecordBuffer();
        old_ = cursor_->AllocRecordBuffer();
        cursor_->CurrentRecordBuffer = buffer_;
    }

    // Holds the database only for the one-engine constructor; db_ points either into it or at the
    // caller's database.
    std::optional<LocalDatabase> own_db_;
    LocalDatabase* db_;
    std::unique_ptr<zeb::TZEBLocalSession> session_;
    std::unique_ptr<zeb::TZEBLocalCursor> cursor_;
    void* buffer_ = nullptr;
    // A byte copy of buffer_: the BLOB copies it names are buffer_'s.
    void* old_ = nullptr;
};

class LocalCursorSearch : public ::testing::TestWithParam<Kind> {};

// VisibleIds returns the cursor's order; sorting lets expected ids be written ascending.
std::vector<std::int32_t> Sorted(std::vector<std::int32_t> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

// ---- Filters -------------------------------------------------------------------------------

struct FilterCase {
    // Text and both flags go straight to SetFilter; ids lists the expected records in ascending
    // order.
    const char* text;
    bool case_insensitive;
    bool partial;
    std::vector<std::int32_t> ids;
};

// Worked cases: Amount > 10 keeps 12.5, 55.0 and 30.0, ids 1, 3 and 4, while 7.0 and 0.0 drop out.
// Partial 'Be*' matches Bernd and Berta but not lower-case bert; with case_insensitive set, bert
// joins as id 3. City is null finds only Berta, whose city is the null pointer in kRows.
const FilterCase kFilters[] = {
    {"Name = 'Anna'", false, false, {1}},
    {"Amount > 10", false, false, {1, 3, 4}},
    {"City = 'Berlin' and Amount < 50", false, false, {1}},
    {"Amount >= 12.5 or Name = 'Berta'", false, false, {1, 3, 4, 5}},
    {"City is null", false, false, {5}},
    {"Name = 'bernd'", true, false, {2}},
    {"Name = 'Be*'", false, true, {2, 5}},
    {"Name = 'be*'", true, true, {2, 3, 5}},
    {"Name like 'B%'", false, false, {2, 5}},
    // MEMO fields are read whole from the BLOB store for each record.
    {"Note like '%needle%'", false, false, {3, 4}},
    {"Note = 'needle'", false, false, {4}},
    {"Note is null", false, false, {2}},
    {"Note = 'NEEDLE' or Note = 'X'", true, false, {4, 5}},
};

TEST_P(LocalCursorSearch, FiltersShowTheSameRecordsInEveryEngine) {
    SearchTable t(GetParam());
    t.InsertAll();
    for (const FilterCase& c : kFilters) {
        SCOPED_TRACE(c.text);
        // Each SetFilter replaces the previous filter without a CancelFilter between, and
        // GetRecordCount must agree with the records a scan visits.
        t.cursor().SetFilter(c.text, c.case_insensitive, c.partial);
        EXPECT_EQ(Sorted(t.VisibleIds()), c.ids);
        EXPECT_EQ(t.cursor().GetRecordCount(), static_cast<std::int64_t>(c.ids.size()));
    }
    t.cursor().CancelFilter();
    EXPECT_EQ(t.VisibleIds().size(), 5u);
    EXPECT_EQ(t.cursor().GetRecordCount(), 5);
}

TEST_P(LocalCursorSearch, FilterOverMemoLeavesNoBlobCopiesInTheCache) {
    SearchTable t(GetParam());
    t.InsertAll();
    // On disk the filter reads each Note from the BLOB store; the check below makes sure none of
    // those loaded copies stay cached.
    t.cursor().SetFilter("Note like '%needle%'", false, false);
    EXPECT_EQ(t.cursor().GetRecordCount(), 2);
    EXPECT_EQ(Sorted(t.VisibleIds()), (std::vector<std::int32_t>{3, 4}));
    // Only the disk engine has a BLOB manager with a cache; the other engines end after the count
    // and scan checks.
    if (auto* disk = dynamic_cast<zeb::TZEBDiskTableData*>(t.cursor().TableData())) {
        // The scan's buffers and the current buffer hold no loaded BLOB.
        t.cursor().InitRecord(t.cursor().CurrentRecordBuffer, false);
        EXPECT_EQ(disk->BlobManager()->CacheEntryCount(), 0u);
    }
}

TEST_P(LocalCursorSearch, FilterReadsCompressedMemosOfManyBlocksWhole) {
    // Builds table C by hand: the Note field's compression and block size are set on the field
    // definition before CreateTable, then OpenTable and InitFieldDefs make the cursor usable.
    LocalDatabase db(GetParam());
    auto session = db.Connect();
    auto fields = MakeFields({{"ID", TZEBDataType::Integer}, {"Note", TZEBDataType::Memo}});
    zeb::TZEBFieldDef& note = fields->GetFieldDef(1);
    note.BlobCompressionAlgorithm = 1;  // zlib
    note.BlobCompressionMode = 6;
    // The texts are 906 and 1806 characters, with the needle at offset 0 in one and at offset 900
    // in the other, far past one 64-byte block.
    note.BlobBlockSize = 64;
    auto cursor = db.NewCursor(*session, "C");
    cursor->CreateTable(*fields, zeb::TZEBIndexDefs(), zeb::TZEBConstraintDefs());
    cursor->OpenTable(nullptr, nullptr, nullptr);
    cursor->InitFieldDefs();
    void* buffer = cursor->AllocRecordBuffer();
    cursor->CurrentRecordBuffer = buffer;
    // The needle lies in the first block, far behind it, and nowhere.
    const std::string filler(900, 'a');
    const std::string texts[] = {"needle" + filler, filler + "needle" + filler, filler};
    for (int i = 0; i < 3; ++i) {
        // Each pass starts a new record, sets ID i + 1 and leaves the Note writer open for
        // Post(true) to store, as SearchTable::Insert does.
        cursor->InitRecord(buffer, true);
        zeb::TZEBVariant id;
        id.SetAsInteger(i + 1);
        cursor->SetFieldValue(id, 0, nullptr, false);
        zeb::TZEBStream* writer = cursor->OpenBlob(true, false, false, 0, 1);
        ASSERT_NE(writer, nullptr);
        writer->Write(texts[i].data(), static_cast<std::int32_t>(texts[i].size()));
        cursor->Post(true);
        ASSERT_EQ(cursor->LastErrorCode, 0) << cursor->LastErrorText;
    }
    // Only ids 1 and 2 may match, so the filter must reach the needle at offset 900 of record 2,
    // not only its first block.
    cursor->SetFilter("Note like '%needle%'", false, false);
    std::vector<std::int32_t> ids;
    cursor->First();
    while (cursor->GetRecord(db::TGetMode::gmNext) == db::TGetResult::grOK) {
        zeb::TZEBVariant id;
        cursor->GetFieldValue(id, 0, false);
        ids.push_back(id.GetAsInteger());
    }
    EXPECT_EQ(Sorted(ids), (std::vector<std::int32_t>{1, 2}));
    // Equality with the 900 'a's matches only id 3, since the other two texts are longer; the
    // count comes from GetRecordCount without a scan.
    cursor->SetFilter("Note = '" + filler + "'", false, false);
    EXPECT_EQ(cursor->GetRecordCount(), 1);
    // Cleanup runs in this order: buffer, then CloseTable, then DeleteTable on the closed cursor.
    cursor->FreeRecordBuffer(buffer);
    cursor->CurrentRecordBuffer = nullptr;
    cursor->CloseTable();
    cursor->DeleteTable();
}

TEST_P(LocalCursorSearch, AFilterThatDoesNotCompileLeavesNoFilter) {
    SearchTable t(GetParam());
    t.InsertAll();
    t.cursor().SetFilter("Name = 'Anna'", false, false);
    // A valid filter is in place first, so the later count of 5 shows the failed compile also
    // removed it.
    ASSERT_EQ(t.cursor().GetRecordCount(), 1);
    EXPECT_NE(EngineErrorCode([&] { t.cursor().SetFilter("Name = = 'x'", false, false); }), 0);
    EXPECT_FALSE(t.cursor().IsFilterActive());
    EXPECT_EQ(t.cursor().GetRecordCount(), 5);
    // An empty filter text is refused with an error code of its own.
    EXPECT_EQ(EngineErrorCode([&] { t.cursor().SetFilter("", false, false); }), 30119);
}

// ---- Locate and LocateValue ------------------------------------------------------------------

struct LocateCase {
    // Several fields are joined with ';' and then take a VarArrayOf with one value per field, in
    // the same order.
    const char* fields;
    rtl::Variant values;
    db::TLocateOptions options;
    std::int32_t id;  // 0: not found
};

TEST_P(LocalCursorSearch, LocateFindsTheFirstMatchingRecordInEveryEngine) {
    // Each option is a single flag, cast to TLocateOptions so the two can be combined with | as in
    // the BERT case.
    const auto ci = static_cast<db::TLocateOptions>(db::TLocateOption::loCaseInsensitive);
    const auto partial = static_cast<db::TLocateOptions>(db::TLocateOption::loPartialKey);
    // Partial "Ber" finds Bernd, id 2, the first of Bernd and Berta; "BERT" with both options
    // matches bert and Berta and stops at id 3. Without loCaseInsensitive "bernd" finds nothing,
    // and "Ber" without loPartialKey needs the whole value.
    const LocateCase cases[] = {
        {"Name", rtl::Variant("Bernd"), 0, 2},
        {"Name", rtl::Variant("bernd"), 0, 0},
        {"Name", rtl::Variant("bernd"), ci, 2},
        {"Name", rtl::Variant("Ber"), 0, 0},
        {"Name", rtl::Variant("Ber"), partial, 2},
        {"Name", rtl::Variant("bert"), partial, 3},
        {"Name", rtl::Variant("BERT"), static_cast<db::TLocateOptions>(ci | partial), 3},
        {"ID", rtl::Variant(4), 0, 4},
        {"City;Amount", rtl::VarArrayOf({rtl::Variant("Berlin"), rtl::Variant(55.0)}), 0, 3},
        {"City;Amount", rtl::VarArrayOf({rtl::Variant("Berlin"), rtl::Variant(7.0)}), 0, 0},
        {"Note", rtl::Variant("needle"), 0, 4},
    };
    SearchTable t(GetParam());
    t.InsertAll();
    int n = 0;
    for (const LocateCase& c : cases) {
        SCOPED_TRACE(std::string(c.fields) + ", case " + std::to_string(n++));
        // Each case starts from id 1, so a miss shows as the cursor still standing on 1.
        t.GoTo(1);
        const bool found = t.cursor().Locate(c.fields, c.values, c.options);
        EXPECT_EQ(found, c.id != 0);
        // A failed search leaves the cursor on its record.
        EXPECT_EQ(t.CurrentId(), found ? c.id : 1);
    }
    // Locate sees only what the filter lets through.
    t.cursor().SetFilter("City = 'Berlin'", false, false);
    // City = 'Berlin' leaves ids 1 and 3; Bernd lives in Hamburg and stays hidden, while bert is
    // found as id 3.
    EXPECT_FALSE(t.cursor().Locate("Name", rtl::Variant("Bernd"), 0));
    EXPECT_TRUE(t.cursor().Locate("Name", rtl::Variant("bert"), 0));
    EXPECT_EQ(t.CurrentId(), 3);
}

TEST_P(LocalCursorSearch, LocateValueComparesTheFieldWithTheValue) {
    struct Case {
        const char* field;
        zeb::TZEBExprOperator op;
        zeb::TZEBVariant value;
        std::int32_t id;
    };
    // LocateValue takes a TZEBVariant; these lambdas build the numeric and text values for the
    // cases.
    auto number = [](double d) {
        zeb::TZEBVariant v;
        v.SetAsDouble(d);
        return v;
    };
    auto text = [](const char* s) {
        zeb::TZEBVariant v;
        v.SetAsString(s);
        return v;
    };
    using Op = zeb::TZEBExprOperator;
    // Worked cases: Amount > 20 meets 55.0 at id 3 before 30.0 at id 4; Amount < 7 fits only id 5
    // with 0.0, while <= 7 stops at id 2 with exactly 7.0. Name >= "C" gives Carla, id 4, not
    // lower-case bert, since the collation puts bert between Bernd and Berta. Equal is
    // case-sensitive: "carla" finds nothing.
    const Case cases[] = {
        {"Name", Op::Equal, text("Carla"), 4},      {"Name", Op::Equal, text("carla"), 0},
        {"Amount", Op::Greater, number(20), 3},     {"Amount", Op::Less, number(7), 5},
        {"Amount", Op::LessOrEqual, number(7), 2},  {"City", Op::NotEqual, text("Berlin"), 2},
        {"Name", Op::GreaterOrEqual, text("C"), 4}, {"Amount", Op::Greater, number(100), 0},
    };
    SearchTable t(GetParam());
    t.InsertAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " op " + std::to_string(static_cast<int>(c.op)));
        t.GoTo(1);
        const bool found =
            t.cursor().LocateValue(c.field, static_cast<std::uint8_t>(c.op), c.value);
        EXPECT_EQ(found, c.id != 0);
        EXPECT_EQ(t.CurrentId(), found ? c.id : 1);
    }
}

// ---- FindKey -------------------------------------------------------------------------------

TEST_P(LocalCursorSearch, FindKeySearchesTheCurrentIndexExactOrNearest) {
    // Uses the five fixture rows; key serves as FindKeyBuffer for every case until the last check.
    SearchTable t(GetParam());
    t.InsertAll();
    zeb::TZEBLocalCursor& c = t.cursor();
    // The key buffer comes from AllocKeyBuffer and goes back through FreeRecordBuffer in the
    // FreeKey guard, so it is freed even when an ASSERT ends the test early.
    void* key = c.AllocKeyBuffer();
    struct FreeKey {
        zeb::TZEBLocalCursor& c;
        void*& key;
        ~FreeKey() { c.FreeRecordBuffer(key); }
    } free_key{c, key};
    c.FindKeyBuffer = key;

    // Without a current index there is nothing to search.
    c.InitKeyBuffer(key);
    t.SetText(kName, "Bernd", key);
    // One key field is given, but with no index chosen the search is refused with
    // kKeySearchWithoutIndex.
    c.FindKeyFieldCount = 1;
    EXPECT_EQ(EngineErrorCode([&] { c.FindKey(false); }),
              zeb::storage_error::kKeySearchWithoutIndex.Code);

    // ByName sorts Anna, Bernd, bert, Berta, Carla. Nearest "Bern" lands on Bernd (id 2) and
    // "Bero" on bert (id 3), as Bero sorts after Bernd; exact "Bert" fails although bert and Berta
    // exist, and "Zora" finds nothing even as nearest, since no name sorts at or after it.
    c.SetIndexName("ByName");
    struct Case {
        const char* name;
        bool nearest;
        std::int32_t id;  // 0: not found
    };
    const Case cases[] = {
        {"Bernd", false, 2}, {"Bern", false, 0}, {"Bern", true, 2},   {"Bero", true, 3},
        {"bert", false, 3},  {"Bert", false, 0}, {"Berta", false, 5}, {"Zora", true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        t.GoTo(1);
        // The key buffer is reset before each case so no value from the previous case stays in it.
        c.InitKeyBuffer(key);
        t.SetText(kName, k.name, key);
        const bool found = c.FindKey(k.nearest);
        EXPECT_EQ(found, k.id != 0);
        // GetRecord with gmCurrent loads the record the cursor stands on into the current buffer,
        // so CurrentId reads what FindKey positioned on, or id 1 after a miss.
        ASSERT_EQ(c.GetRecord(db::TGetMode::gmCurrent), db::TGetResult::grOK);
        EXPECT_EQ(t.CurrentId(), found ? k.id : 1);
    }

    // On a two-field index, 0 fields means the whole key: Berlin with a NULL
    // name is no exact match, while one field finds the first Berlin record.
    c.SetIndexName("ByCityName");
    c.InitKeyBuffer(key);
    t.SetText(kCity, "Berlin", key);
    c.FindKeyFieldCount = 1;
    ASSERT_TRUE(c.FindKey(false));
    ASSERT_EQ(c.GetRecord(db::TGetMode::gmCurrent), db::TGetResult::grOK);
    // Berlin holds ids 1 and 3; in ByCityName Anna sorts before bert, so the first Berlin record
    // is id 1.
    EXPECT_EQ(t.CurrentId(), 1);
    c.FindKeyFieldCount = 0;
    EXPECT_FALSE(c.FindKey(false));
    EXPECT_TRUE(c.FindKey(true));

    c.FindKeyBuffer = nullptr;
    // With no key buffer at all, FindKey is refused with this code.
    EXPECT_EQ(EngineErrorCode([&] { c.FindKey(false); }), 20151);
}

// ---- BLOB streams ----------------------------------------------------------------------------

// Stands for the dataset-level stream: it wraps one entry, detaches and
// closes the field when it goes, and counts the cursor's notices.
class TestOwner final : public zeb::TZEBBlobStreamOwner {
  public:
    // The stream is cast to the local BLOB stream type so the owner can be set on it; from then on
    // the cursor reports to this object when it closes the entry.
    TestOwner(zeb::TZEBLocalCursor& cursor, zeb::TZEBStream* stream, std::int32_t field)
        : cursor_(cursor), stream_(static_cast<zeb::TZEBLocalBLOBStream*>(stream)), field_(field) {
        stream_->SetOwner(this);
    }
    ~TestOwner() override {
        // Detaches before closing, so the cursor's CloseBlob finds no owner to notify; after a
        // notice stream_ is null and nothing is closed.
        if (stream_ == nullptr) return;
        stream_->SetOwner(nullptr);
        stream_ = nullptr;
        cursor_.CloseBlob(field_);
    }
    void BlobClosedByCursor() noexcept override {
        ++notices;
        // Clearing stream_ here keeps the destructor from closing the field a second time.
        stream_ = nullptr;
        // An owner that goes away on the notice closes the field once more.
        if (close_field_on_notice) cursor_.CloseBlob(field_);
    }
    bool Attached() const { return stream_ != nullptr; }

    // notices counts BlobClosedByCursor calls; close_field_on_notice makes the notice call
    // CloseBlob from inside the cursor's own close.
    int notices = 0;
    bool close_field_on_notice = false;

  private:
    zeb::TZEBLocalCursor& cursor_;
    zeb::TZEBLocalBLOBStream* stream_;
    std::int32_t field_;
};

TEST_P(LocalCursorSearch, BlobStreamsWriteReadAndReadWrite) {
    SearchTable t(GetParam());
    t.Insert({1, "Anna", "Berlin", 1.0, "hello world"});
    t.GoTo(1);
    EXPECT_EQ(t.ReadBlob(kNote), "hello world");

    // Read mode refuses every change.
    zeb::TZEBStream* reader = t.cursor().OpenBlob(false, false, true, 1, kNote);
    ASSERT_NE(reader, nullptr);
    std::string message;
    // Write and SetSize fail with codes of their own but the same message, and the reader still
    // reads the full value afterwards.
    EXPECT_EQ(EngineErrorCode([&] { reader->Write("x", 1); }, &message), 10115);
    EXPECT_THAT(message, HasSubstr("Cannot write to read only stream"));
    EXPECT_EQ(EngineErrorCode([&] { reader->SetSize(0); }, &message), 10116);
    EXPECT_THAT(message, HasSubstr("Cannot write to read only stream"));
    EXPECT_EQ(SearchTable::ReadAll(*reader), "hello world");
    t.cursor().CloseBlob(kNote);
    // Closing the field removes the reader's entry, so no stream stays open.
    EXPECT_TRUE(t.cursor().OpenBlobs->empty());

    // Read/write starts from the value, write starts empty; closing stores
    // the value in the record buffer, from where the record takes it (the
    // records of a temporary table do not change).
    const bool updatable = GetParam() != Kind::Temporary;
    if (updatable) {
        ASSERT_EQ(t.Edit(), 0);
    }
    t.WriteBlob(kNote, " again", 2);
    EXPECT_EQ(t.ReadBlob(kNote), "hello world again");
    if (updatable) {
        // After Post and a new GoTo the value comes from the stored record, not from the buffer
        // written to.
        ASSERT_EQ(t.Post(), 0);
        t.GoTo(1);
        EXPECT_EQ(t.ReadBlob(kNote), "hello world again");
        ASSERT_EQ(t.Edit(), 0);
    }
    t.WriteBlob(kNote, "new", 0);
    EXPECT_EQ(t.ReadBlob(kNote), "new");
    if (updatable) {
        ASSERT_EQ(t.Post(), 0);
        t.GoTo(1);
        EXPECT_EQ(t.ReadBlob(kNote), "new");
        // Cancel drops what was written, open or closed, and keeps the
        // stored value.
        ASSERT_EQ(t.Edit(), 0);
        // One writer is closed, which stores it in the buffer, and a second left open; Cancel must
        // drop both and leave OpenBlobs empty.
        t.WriteBlob(kNote, "dropped", 0);
        zeb::TZEBStream* writer = t.cursor().OpenBlob(false, true, false, 2, kNote);
        ASSERT_NE(writer, nullptr);
        writer->Write("!", 1);
        t.cursor().Cancel(false);
        EXPECT_TRUE(t.cursor().OpenBlobs->empty());
        t.GoTo(1);
        EXPECT_EQ(t.ReadBlob(kNote), "new");
    }

    // Opening a BLOB of a field that is no BLOB of the visible list fails.
    EXPECT_EQ(EngineErrorCode([&] { t.cursor().OpenBlob(false, false, true, 1, 5); }), 10110);
    EXPECT_EQ(EngineErrorCode([&] { t.cursor().CloseBlob(-1); }), 10118);
}

TEST_P(LocalCursorSearch, OneWriterPerBlobFieldAndAnyNumberOfReaders) {
    SearchTable t(GetParam());
    t.Insert({1, "Anna", "Berlin", 1.0, "value"});
    t.GoTo(1);
    zeb::TZEBLocalCursor& c = t.cursor();
    // Mode 0 with the writing flag opens the one writer; a second open in mode 0 or 2 is refused,
    // and the message names field 4, Note.
    ASSERT_NE(c.OpenBlob(false, true, false, 0, kNote), nullptr);
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { c.OpenBlob(false, true, false, 0, kNote); }, &message), 10115);
    EXPECT_THAT(message, HasSubstr("BLOB field already opened. FieldNo = 4, FieldName = Note"));
    EXPECT_EQ(EngineErrorCode([&] { c.OpenBlob(false, true, false, 2, kNote); }), 10115);
    // Mode 1 opens readers even with the writing flag set, so the writer and two readers make
    // three entries.
    zeb::TZEBStream* first_reader = c.OpenBlob(false, true, false, 1, kNote);
    zeb::TZEBStream* second_reader = c.OpenBlob(false, true, false, 1, kNote);
    ASSERT_NE(first_reader, nullptr);
    ASSERT_NE(second_reader, nullptr);
    EXPECT_EQ(SearchTable::ReadAll(*second_reader), "value");
    EXPECT_EQ(c.OpenBlobs->size(), 3u);
    // One CloseBlob on the field closes all three entries.
    c.CloseBlob(kNote);
    EXPECT_TRUE(c.OpenBlobs->empty());
    // The writer was closed, so a new one may open.
    ASSERT_NE(c.OpenBlob(false, true, false, 0, kNote), nullptr);
    c.CloseBlob(kNote);
}

TEST_P(LocalCursorSearch, OwnersAreToldOnceAndEveryEntryIsClosedOnce) {
    SearchTable t(GetParam());
    t.Insert({1, "Anna", "Berlin", 1.0, "value"});
    t.GoTo(1);
    zeb::TZEBLocalCursor& c = t.cursor();

    // The owner goes first: it closes the field, and hears nothing.
    {
        TestOwner owner(c, c.OpenBlob(false, false, true, 1, kNote), kNote);
        EXPECT_EQ(c.OpenBlobs->size(), 1u);
    }
    EXPECT_TRUE(c.OpenBlobs->empty());

    // The cursor closes first: the owner is told and never touches the entry.
    {
        TestOwner owner(c, c.OpenBlob(false, false, true, 1, kNote), kNote);
        c.CloseBlob(kNote);
        EXPECT_EQ(owner.notices, 1);
        EXPECT_FALSE(owner.Attached());
    }

    // An owner that closes the field again from its notice: each of the two
    // entries is processed once.
    {
        // Both owners hold entries of the same field; the reentering owner calls CloseBlob while
        // the cursor is still closing, yet each owner hears once and both entries are gone.
        TestOwner reentering(c, c.OpenBlob(false, false, true, 1, kNote), kNote);
        reentering.close_field_on_notice = true;
        TestOwner plain(c, c.OpenBlob(false, false, true, 1, kNote), kNote);
        c.CloseBlob(kNote);
        EXPECT_EQ(reentering.notices, 1);
        EXPECT_EQ(plain.notices, 1);
        EXPECT_TRUE(c.OpenBlobs->empty());
    }

    // An owner that has left its record buffer already: the writer has
    // nowhere to go and is only closed.
    {
        TestOwner owner(c, c.OpenBlob(false, true, false, 0, kNote), kNote);
        // Without a current record buffer the open writer has nowhere to be stored; FreeBlobs
        // still reports no error and closes it with one notice. The buffer is put back for the
        // rest of the test.
        void* buffer = c.CurrentRecordBuffer;
        c.CurrentRecordBuffer = nullptr;
        EXPECT_EQ(EngineErrorCode([&] { c.FreeBlobs(false); }), 0);
        c.CurrentRecordBuffer = buffer;
        EXPECT_EQ(owner.notices, 1);
        EXPECT_TRUE(c.OpenBlobs->empty());
    }

    // CloseTable closes what is open and tells the owners.
    auto owned = std::make_unique<TestOwner>(c, c.OpenBlob(false, false, true, 1, kNote), kNote);
    // owned outlives the FreeBlobs; after its notice its destructor finds no stream and closes
    // nothing.
    c.FreeBlobs(false);
    EXPECT_EQ(owned->notices, 1);
    TestOwner last(c, c.OpenBlob(false, false, true, 1, kNote), kNote);
    // CloseTable also closes the last reader, and notifies it before last's destructor runs.
    c.CloseTable();
    EXPECT_EQ(last.notices, 1);
    EXPECT_FALSE(last.Attached());
}

TEST_P(LocalCursorSearch, FreeBlobsForWritingClosesOnlyTheWriters) {
    SearchTable t(GetParam());
    t.Insert({1, "Anna", "Berlin", 1.0, "old"});
    t.GoTo(1);
    zeb::TZEBLocalCursor& c = t.cursor();
    zeb::TZEBStream* writer = c.OpenBlob(false, true, false, 0, kNote);
    ASSERT_NE(writer, nullptr);
    writer->Write("fresh", 5);
    TestOwner writer_owner(c, writer, kNote);
    zeb::TZEBStream* reader = c.OpenBlob(false, true, false, 1, kNote);
    TestOwner reader_owner(c, reader, kNote);
    // No owner: closed directly.
    zeb::TZEBStream* unowned = c.OpenBlob(false, true, false, 1, kNote);
    ASSERT_NE(unowned, nullptr);

    // FreeBlobs(true) closes only the writer, storing "fresh" in the record buffer; both readers
    // stay open and keep reading "old", the value they opened with. The unowned reader gets no
    // notice.
    c.FreeBlobs(true);
    EXPECT_EQ(writer_owner.notices, 1);
    EXPECT_EQ(reader_owner.notices, 0);
    ASSERT_EQ(c.OpenBlobs->size(), 2u);
    EXPECT_EQ(SearchTable::ReadAll(*reader), "old");
    EXPECT_EQ(SearchTable::ReadAll(*unowned), "old");

    // FreeBlobs(false) closes the remaining readers; the owned one is told, the unowned one is
    // only closed.
    c.FreeBlobs(false);
    EXPECT_EQ(reader_owner.notices, 1);
    EXPECT_TRUE(c.OpenBlobs->empty());
    // The writer was stored into the record buffer when it was closed.
    EXPECT_EQ(t.ReadBlob(kNote), "fresh");
}

// ---- BLOBs between connections ---------------------------------------------------------------

TEST(LocalCursorSearchMultiUser, BrowsingOpenOfARecordAnotherConnectionDeletedGivesNil) {
    LocalDatabase db(Kind::Disk, true);
    SearchTable a(db, "A", true);
    a.Insert({1, "Anna", "Berlin", 1.0, "kept"});
    a.Insert({2, "Bernd", "Hamburg", 2.0, "gone"});
    SearchTable b(db, "B", false);
    b.GoTo(1);
    EXPECT_EQ(b.ReadBlob(kNote), "kept");
    // b stands on id 2 when a deletes it, so b's next BLOB open meets a record that no longer
    // exists.
    b.GoTo(2);

    a.GoTo(2);
    a.cursor().Delete();
    ASSERT_EQ(a.cursor().LastErrorCode, 0);

    // The open returns null instead of raising an error, and leaves no entry.
    EXPECT_EQ(b.cursor().OpenBlob(false, false, true, 1, kNote), nullptr);
    EXPECT_TRUE(b.cursor().OpenBlobs->empty());
    // The cursor keeps its place; the read lock is released again.
    EXPECT_FALSE(b.cursor().Bof);
    EXPECT_FALSE(b.cursor().Eof);
    // Taking and dropping the commit lock checks that b holds nothing from the failed read.
    EXPECT_TRUE(b.cursor().LockTable(zeb::TZEBTableLockType::Commit, 1, 0, false));
    EXPECT_TRUE(b.cursor().UnlockTable(zeb::TZEBTableLockType::Commit, false));
    b.GoTo(1);
    EXPECT_EQ(b.ReadBlob(kNote), "kept");
}

TEST(LocalCursorSearchMultiUser, OpenBlobGivesNilWhileAnotherConnectionHoldsTheCommitLock) {
    zeb::TZEBDiskRetryPolicy policy;
    // Two read tries one millisecond apart make b give up quickly while a holds the commit lock.
    policy.read_tries = 2;
    policy.read_delay_ms = 1;
    LocalDatabase db(Kind::Disk, true, zeb::DefaultEnvironment(), policy);
    SearchTable a(db, "A", true);
    a.Insert({1, "Anna", "Berlin", 1.0, "kept"});
    SearchTable b(db, "B", false);
    b.GoTo(1);
    a.GoTo(1);
    ASSERT_TRUE(a.cursor().LockTable(zeb::TZEBTableLockType::Commit, 1, 0, false));
    // b's read cannot get past a's commit lock and returns null; after the unlock the same read
    // gives the value.
    EXPECT_EQ(b.cursor().OpenBlob(false, false, true, 1, kNote), nullptr);
    ASSERT_TRUE(a.cursor().UnlockTable(zeb::TZEBTableLockType::Commit, false));
    EXPECT_EQ(b.ReadBlob(kNote), "kept");
}

TEST(LocalCursorSearchMultiUser, CancelAfterWritingABlobLeavesTheStoredBlob) {
    LocalDatabase db(Kind::Disk, true);
    SearchTable a(db, "A", true);
    a.Insert({1, "Anna", "Berlin", 1.0, "kept"});
    SearchTable b(db, "B", false);
    a.GoTo(1);
    // a edits id 1, writes one closed and one open BLOB change, then cancels.
    ASSERT_EQ(a.Edit(), 0);
    a.WriteBlob(kNote, "changed", 0);
    zeb::TZEBStream* writer = a.cursor().OpenBlob(false, true, false, 2, kNote);
    ASSERT_NE(writer, nullptr);
    writer->Write(" more", 5);
    a.cursor().Cancel(false);
    EXPECT_TRUE(a.cursor().OpenBlobs->empty());

    b.GoTo(1);
    // b still reads the stored value; neither change reached the table.
    EXPECT_EQ(b.ReadBlob(kNote), "kept");
    // The edit's locks went with the Cancel: the other connection may edit.
    ASSERT_EQ(b.Edit(), 0);
    b.WriteBlob(kNote, "by b", 0);
    ASSERT_EQ(b.Post(), 0);
    a.GoTo(1);
    EXPECT_EQ(a.ReadBlob(kNote), "by b");
}

// KindCaseName names each instance after its Kind.
INSTANTIATE_TEST_SUITE_P(Kinds, LocalCursorSearch,
                         ::testing::Values(Kind::Memory, Kind::Temporary, Kind::Disk),
                         testing_support::KindCaseName);

}  // namespace local_cursor_search_test
