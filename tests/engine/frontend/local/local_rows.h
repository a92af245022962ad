#pragma once
// A local cursor driven as a dataset drives it, for the record tests: one
// active buffer and one old-record buffer, records read by stepping through
// the table, the record id written into the buffer after each read.
//
//   Rows rows(db.Create(*session, "T", Rows::Fields()));
//   rows.Insert(1, "one");        // Post(true), returns LastErrorCode
//   rows.Update(1, "uno");        // Seek, Edit, Post(false)

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/record_id.h"
#include "engine/core/zeb_variant.h"
#include "engine/frontend/local/local_cursor.h"
#include "tests/support/engine/fake_cursor.h"

namespace testing_support {

class Rows {
  public:
    using Row = std::pair<int, std::string>;

    // ID INTEGER, Name STRING(20).
    static std::vector<FakeField> Fields() {
        return {{"ID", zeb::TZEBDataType::Integer}, {"Name", zeb::TZEBDataType::String, 20}};
    }

    explicit Rows(std::unique_ptr<zeb::TZEBLocalCursor> cursor) : cursor_(std::move(cursor)) {
        buffer_ = cursor_->AllocRecordBuffer();
        old_ = cursor_->AllocRecordBuffer();
        cursor_->CurrentRecordBuffer = buffer_;
    }
    ~Rows() {
        cursor_->FreeRecordBuffer(old_);
        cursor_->FreeRecordBuffer(buffer_);
    }
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;

    zeb::TZEBLocalCursor& cursor() { return *cursor_; }
    void* buffer() { return buffer_; }
    void* old() { return old_; }
    int code() const { return cursor_->LastErrorCode; }

    // A new record with defaults; id < 0 leaves ID NULL.
    void New(int id, const std::string& name) {
        cursor_->CurrentRecordBuffer = buffer_;
        cursor_->InitRecord(buffer_, true);
        if (id >= 0) SetInt(0, id);
        SetName(name);
    }
    int Insert(int id, const std::string& name) {
        New(id, name);
        cursor_->Post(true);
        return code();
    }

    void SetInt(int field, int value) {
        zeb::TZEBVariant v;
        v.SetAsInteger(value);
        cursor_->SetFieldValue(v, field, buffer_, true);
    }
    void SetName(const std::string& name) {
        zeb::TZEBVariant v;
        v.SetAsString(name);
        cursor_->SetFieldValue(v, 1, buffer_, true);
    }
    int Int(int field) {
        zeb::TZEBVariant v;
        cursor_->GetFieldValue(v, field, true);
        return v.IsNull() ? -1 : v.GetAsInteger();
    }
    std::string Name() {
        zeb::TZEBVariant v;
        cursor_->GetFieldValue(v, 1, true);
        return v.IsNull() ? std::string() : v.GetAsString();
    }

    // Every record in the cursor's order.
    std::vector<Row> All() {
        std::vector<Row> rows;
        cursor_->CurrentRecordBuffer = buffer_;
        cursor_->First();
        while (cursor_->GetRecord(db::TGetMode::gmNext) == db::TGetResult::grOK) {
            rows.emplace_back(Int(0), Name());
        }
        return rows;
    }
    // Reads the record with that ID as the dataset's current record.
    bool Seek(int id) {
        cursor_->CurrentRecordBuffer = buffer_;
        cursor_->First();
        while (cursor_->GetRecord(db::TGetMode::gmNext) == db::TGetResult::grOK) {
            if (Int(0) != id) continue;
            StoreId();
            return true;
        }
        return false;
    }
    // What the dataset does after each read: the record id into the buffer.
    void StoreId() {
        zeb::StoreRecordId(static_cast<std::uint8_t*>(buffer_) + cursor_->RecordIDOffset,
                           cursor_->CurrentRecordID);
    }
    std::uint8_t StateByte() const {
        return static_cast<const std::uint8_t*>(
            buffer_)[cursor_->RecordIDOffset + zeb::kRecordIdSize];
    }

    // Edit of the record read last: the old buffer is taken first.
    int Edit() {
        std::memcpy(old_, buffer_, static_cast<std::size_t>(cursor_->RecordBufferSize));
        cursor_->Edit();
        return code();
    }
    int Post(const std::string& name) {
        SetName(name);
        cursor_->OldRecordBuffer = old_;
        cursor_->Post(false);
        return code();
    }
    int Update(int id, const std::string& name) {
        if (!Seek(id)) return 1;
        if (Edit() != 0) return code();
        const int result = Post(name);
        if (result != 0) cursor_->Cancel(false);
        return result;
    }
    int Delete(int id) {
        if (!Seek(id)) return 1;
        cursor_->Delete();
        return code();
    }

  private:
    std::unique_ptr<zeb::TZEBLocalCursor> cursor_;
    void* buffer_ = nullptr;
    void* old_ = nullptr;
};

}  // namespace testing_support
