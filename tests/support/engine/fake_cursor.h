#pragma once
// A cursor without a table, for the expression tests and benchmarks: it has
// field definitions, a record layout and record buffers that the test fills,
// and serves the whole value of MEMO and WIDEMEMO fields from memory. Every
// table operation raises.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cursor.h"
#include "engine/core/data_types.h"
#include "engine/core/sql/expression.h"
#include "engine/core/zeb_variant.h"

namespace testing_support {

struct FakeField {
    std::string Name;
    zeb::TZEBDataType Type = zeb::TZEBDataType::Integer;
    std::int32_t Size = 0;  // characters of a text type
};

class FakeCursor final : public zeb::TZEBCursor, public zeb::TZEBBlobFieldReader {
  public:
    explicit FakeCursor(std::initializer_list<FakeField> fields);
    explicit FakeCursor(const std::vector<FakeField>& fields);
    ~FakeCursor() override;

    // A new record buffer, every field NULL, owned by the cursor; it becomes
    // the current record.
    void* NewRecord();
    // Field name: the physical field of that name. A NULL value sets NULL.
    void Set(void* record, std::string_view field, const zeb::TZEBVariant& value);
    void SetNull(void* record, std::string_view field);
    // A MEMO or WIDEMEMO value: the bytes as the BLOB stores them.
    void SetBlob(void* record, std::string_view field, std::string bytes);
    std::int32_t FieldNumber(std::string_view field) const;

    // Visible fields shown under other names: (physical name, alias) pairs.
    void Project(const std::vector<std::pair<std::string, std::string>>& names);

    int BlobReads() const { return blob_reads_; }

    // ---- TZEBBlobFieldReader --------------------------------------------------------
    std::string ReadBlobField(const void* record_buffer, std::int32_t field_no) override;

    // ---- TZEBCursor: nothing but InitRecord is supported -------------------------
    void CreateTable(const zeb::TZEBFieldDefs&, const zeb::TZEBIndexDefs&,
                     const zeb::TZEBConstraintDefs&) override;
    void DeleteTable() override;
    void EmptyTable() override;
    void RenameTable(std::string_view) override;
    void InitFieldDefs() override;
    void OpenTable(const zeb::TZEBFieldDefs*, const zeb::TZEBIndexDefs*,
                   const zeb::TZEBConstraintDefs*) override;
    void CloseTable() override;
    void Lock() override {}
    void Unlock() override {}
    bool LockTable(zeb::TZEBTableLockType, std::int32_t, std::int32_t, bool) override {
        return true;
    }
    bool UnlockTable(zeb::TZEBTableLockType, bool) override { return true; }
    void AddIndex(const zeb::TZEBIndexDef&) override;
    void DeleteIndex(std::string_view) override;
    void DeleteAllIndexes() override;
    void CreateTemporaryIndex(rtl::TStringList&, rtl::TStringList&, rtl::TStringList&, std::string&,
                              bool&) override;
    bool FindIndexForFields(rtl::TStringList&, rtl::TStringList&, rtl::TStringList&) override;
    void CopyFieldTo(std::int32_t, bool, zeb::TZEBCursor&, std::int32_t) override;
    void InitRecord(void* record_buffer, bool with_defaults) override;
    std::int64_t GetRecordCount() override;
    db::TGetResult GetRecord(db::TGetMode) override;
    void SetRecNo(std::int64_t) override;
    std::int64_t GetRecNo() override;
    void First() override;
    void Last() override;
    void Insert() override;
    void Edit() override;
    void Cancel(bool) override;
    void Post(bool) override;
    void Delete() override;
    void SetTemporaryIndex(rtl::TStringList&, rtl::TStringList&, rtl::TStringList&) override;
    void SetFilter(std::string_view, bool, bool) override;
    void CancelFilter() override;
    bool Locate(std::string_view, const rtl::Variant&, db::TLocateOptions) override;
    bool FindKey(bool) override;
    bool LocateValue(std::string_view, std::uint8_t, const zeb::TZEBVariant&) override;
    zeb::TZEBStream* OpenBlob(bool, bool, bool, std::uint8_t, std::int32_t) override;
    void CloseBlob(std::int32_t) override;
    void FreeBlobs(bool) override;
    std::int64_t GetLastAutoincValue(std::int32_t) override;
    void StartStatement() override;
    void CommitStatement() override;
    void RollbackStatement() override;
    bool CheckConstraints(bool) override;

  private:
    void Build(const std::vector<FakeField>& fields);
    std::vector<void*> records_;
    std::map<std::uint32_t, std::string> blobs_;
    std::uint32_t next_blob_ = 1;
    int blob_reads_ = 0;
};

}  // namespace testing_support
