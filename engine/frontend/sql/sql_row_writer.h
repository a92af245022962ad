#pragma once
// TZEBSQLRowWriter: changes the records of a table dataset's cursor by record
// id, through a record buffer of its own. UPDATE and DELETE find their rows
// with a query over the table and change them here: the dataset that showed
// the rows neither moves nor reads its window of records again for every
// row, and a delete does not look for the record that follows.
//
// The changes go through the cursor's own edit protocol, the one a dataset's
// Edit, Post and Delete use: record and table locks of a shared table, the
// check that nobody changed the record meanwhile, constraints, indexes,
// autoincrement values and the statement's transaction.

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/memory_manager.h"
#include "engine/core/record_id.h"

namespace zeb {

class TZEBCursor;
class TZEBTable;

// A record buffer handed from one row writer to the next of the same open
// table, so that a statement run once per reading does not take and give
// back a buffer each time. Only a table without BLOB columns leaves its
// buffer here: such a record holds nothing but its own bytes.
class TZEBSQLKeptRow {
  public:
    TZEBSQLKeptRow() = default;
    ~TZEBSQLKeptRow();
    TZEBSQLKeptRow(const TZEBSQLKeptRow&) = delete;
    TZEBSQLKeptRow& operator=(const TZEBSQLKeptRow&) = delete;
    // The buffer goes (its table closes).
    void Release() noexcept;

  private:
    friend class TZEBSQLRowWriter;

    void* buffer_ = nullptr;
    // The cursor and record size the buffer was made for.
    const TZEBCursor* cursor_ = nullptr;
    std::int32_t size_ = 0;
};

class TZEBSQLRowWriter {
  public:
    // The table must be open; its cursor's buffers are given back at the end.
    // With kept, the record buffer is taken from there when it suits the
    // cursor and left there at the end.
    explicit TZEBSQLRowWriter(TZEBTable& table, TZEBSQLKeptRow* kept = nullptr);
    ~TZEBSQLRowWriter();
    TZEBSQLRowWriter(const TZEBSQLRowWriter&) = delete;
    TZEBSQLRowWriter& operator=(const TZEBSQLRowWriter&) = delete;

    // The ids of every record the cursor shows now (under its filter and
    // range), in its order, read before anything changes.
    std::vector<TZEBRecordID> CollectRecordIds();

    // Reads the record into Row(); a record that is gone raises "Record not
    // found" as a dataset moving to it does.
    void Read(const TZEBRecordID& id);
    // The record read last, in the cursor's record layout.
    void* Row() const noexcept { return row_; }
    // Whether the table has BLOB columns (written through streams of an
    // edited dataset record, not through Row()).
    bool HasBlobs() const noexcept { return blobs_; }

    // Begins the change of the record read: a shared table's record is
    // locked and checked against the stored one. A read-only dataset and
    // engine errors raise as the dataset's Edit does.
    void Edit();
    // While write runs, the dataset's fields read and write Row() with their
    // own conversions; then its required fields are checked.
    void WriteFields(const std::function<void()>& write);
    // Stores Row() as the record's new values; a refused change raises and
    // leaves the edit to Cancel. The caller holds the table's internal lock
    // from Read on, so that nothing in this program changes the record
    // between.
    void Post();
    // Ends an edit that did not post: its locks go, and BLOBs taken since.
    void Cancel() noexcept;
    // Deletes the record read.
    void Delete();

    // A new record in Row(): the columns' defaults, every other field NULL.
    // A read-only dataset refuses it as the dataset's Append does.
    void NewRow();
    // Stores Row() as a new record: autoincrement values, constraints,
    // indexes and the locks of a shared table as a dataset's Post of an
    // inserted record. A refused insert raises with the engine's error and
    // leaves nothing of the row behind.
    void PostNew();

  private:
    void PointCursorAtRow() noexcept;

    TZEBTable* table_;
    TZEBCursor* cursor_;
    void* saved_current_ = nullptr;
    void* saved_old_ = nullptr;
    void* row_ = nullptr;
    TZEBSQLKeptRow* kept_ = nullptr;
    // The row as read, for the check at Post that nobody changed it.
    MemBlock old_;
    bool blobs_ = false;
};

}  // namespace zeb
