#pragma once
// TArrayDataSet: a dataset over rows kept in memory, for running the dataset
// model's contract without the engine. It implements the protected virtual
// operations of db::TDataSet the way a table cursor does: an order by an index
// field list, a master range over the leading index fields (MasterSource /
// MasterFields), filtering through OnFilterRecord, bookmarks, record numbers,
// Locate, Lookup, FindFirst/FindNext and BLOB streams.
//
// Its rows stay when it closes, like a table's. The structure comes from
// FieldDefs(), set before the first Open.
//
// Record buffer: for each field definition a null-flag byte and the native
// value (BLOBs: a 32-bit number of a stored byte string), then the calculated
// fields, then the 32-bit row id (the bookmark) and the bookmark flag byte.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dataset/data_link.h"
#include "platform/dataset/dataset.h"

namespace testing_support {

class TArrayDataSet : public db::TDataSet {
  public:
    // What Delete raises on a read-only dataset (the engine's text).
    static constexpr const char* kReadOnlyMessage = "Dataset is in read only mode";

    explicit TArrayDataSet(std::string name = {});
    ~TArrayDataSet() override;

    // Appends one record through Append / Post, the values in field order
    // (Empty leaves a field as it is).
    void AppendRecord(const std::vector<rtl::Variant>& values);

    // Order of the records: a ";"-separated field list; empty keeps the
    // order of insertion.
    const std::string& IndexFieldNames() const { return index_field_names_; }
    void SetIndexFieldNames(std::string names);

    // Master-detail: the detail shows the records whose leading index fields
    // equal the master's MasterFields.
    db::TDataSource* MasterSource() const { return master_link_.DataSource(); }
    void SetMasterSource(db::TDataSource* source) { master_link_.SetDataSource(source); }
    const std::string& MasterFields() const { return master_link_.FieldNames(); }
    void SetMasterFields(std::string names) { master_link_.SetFieldNames(std::move(names)); }
    db::TDataSource* GetDataSource() const override { return master_link_.DataSource(); }

    bool ReadOnly() const { return read_only_; }
    void SetReadOnly(bool value);

    // Every stored row, whatever range or filter shows.
    int StoredRowCount() const { return static_cast<int>(rows_.size()); }

    void SetRecNo(int value) override;
    bool BookmarkValid(const db::TBookmark& bookmark) override;
    int CompareBookmarks(const db::TBookmark& a, const db::TBookmark& b) override;
    void SetFiltered(bool value) override;
    void SetFilterText(std::string text) override;
    void SetOnFilterRecord(TFilterRecordEvent handler) override;
    bool FindRecord(bool restart, bool go_forward) override;
    bool Locate(std::string_view key_fields, const rtl::Variant& key_values,
                db::TLocateOptions options) override;
    rtl::Variant Lookup(std::string_view key_fields, const rtl::Variant& key_values,
                        std::string_view result_fields) override;
    std::unique_ptr<rtl::TStream> CreateBlobStream(db::TField& field,
                                                   db::TBlobStreamMode mode) override;
    bool GetFieldData(const db::TField& field, void* buffer) override;
    void SetFieldData(db::TField& field, const void* buffer) override;

  protected:
    std::byte* AllocRecordBuffer() override;
    void FreeRecordBuffer(std::byte*& buffer) override;
    db::TGetResult GetRecord(std::byte* buffer, db::TGetMode mode, bool do_check) override;
    int GetRecordSize() override { return data_size_; }
    void InternalInitRecord(std::byte* buffer) override;
    db::TBookmarkFlag GetBookmarkFlag(const std::byte* buffer) override;
    void SetBookmarkFlag(std::byte* buffer, db::TBookmarkFlag flag) override;
    void GetBookmarkData(const std::byte* buffer, std::byte* data) override;
    void SetBookmarkData(std::byte* buffer, const std::byte* data) override;
    void InternalGotoBookmark(const std::byte* bookmark) override;
    void InternalSetToRecord(std::byte* buffer) override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return open_; }
    void InternalFirst() override { position_ = -1; }
    void InternalLast() override { position_ = static_cast<int>(view_.size()); }
    void InternalRefresh() override;
    void InternalEdit() override;
    void InternalCancel() override;
    void InternalPost() override;
    void InternalDelete() override;
    bool GetCanModify() override { return !read_only_; }
    bool GetIsIndexField(const db::TField& field) override;
    int GetRecordCount() override;
    int GetRecNo() override;
    void DoOnNewRecord() override;

  private:
    class BlobWriteStream;

    struct Row {
        std::int32_t id = 0;
        std::vector<std::byte> data;
    };

    int BufferSize() const { return flag_offset_ + 1; }
    std::int32_t IdOf(const std::byte* buffer) const;
    void SetId(std::byte* buffer, std::int32_t id) const;
    int RowIndexOf(std::int32_t id) const;
    int ViewIndexOf(std::int32_t id) const;
    void LoadRow(std::byte* buffer, const Row& row) const;
    // The value of field definition `def` stored in record data.
    rtl::Variant StoredValue(const std::byte* data, int def) const;
    bool RangeActive() const;
    // The master's key values converted to the detail's index fields;
    // nullopt when one of them cannot match anything.
    std::optional<std::vector<rtl::Variant>> MasterKeys() const;
    // Rebuilds range, filter and order; the cursor goes to the row with
    // keep_id, or to fallback (clamped) when that row is not shown.
    void RebuildView(std::optional<std::int32_t> keep_id, int fallback);
    bool AcceptedByFilter(const Row& row);
    // Runs fn with the row loaded into the filter buffer in filter state.
    template <typename Fn>
    auto WithRowInFilterState(const Row& row, Fn fn);
    bool RowMatches(const Row& row, const std::vector<db::TField*>& fields,
                    const std::vector<rtl::Variant>& keys, db::TLocateOptions options);
    // The view position of the first row matching the keys, or -1.
    int FindMatch(std::string_view key_fields, const rtl::Variant& key_values,
                  db::TLocateOptions options);
    void MasterChanged();
    void MasterDisabled();
    std::int32_t StoreBlob(std::string bytes);

    std::vector<Row> rows_;
    std::vector<int> view_;  // indexes into rows_, in the order shown
    int position_ = -1;      // -1 before the first, view_.size() after the last
    std::int32_t next_id_ = 1;
    bool open_ = false;
    bool read_only_ = false;
    std::string index_field_names_;
    db::TMasterDataLink master_link_;
    // The range the view was last built with (nullopt: none or empty).
    bool range_applied_ = false;
    std::optional<std::vector<rtl::Variant>> applied_keys_;

    std::vector<int> def_offsets_;
    int data_size_ = 0;
    int id_offset_ = 0;
    int flag_offset_ = 0;
    std::vector<std::byte> filter_record_;
    std::vector<std::byte> old_record_;
    std::vector<std::byte> lookup_record_;
    std::map<std::int32_t, std::string> blobs_;
    std::int32_t next_blob_ = 1;
};

}  // namespace testing_support
