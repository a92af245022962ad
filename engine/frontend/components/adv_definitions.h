#pragma once
// TZEBAdvFieldDef(s) and TZEBAdvIndexDef(s): the table structure as the
// dataset components hand it around. They carry everything the engine knows
// of a field or an index (defaults, CHECK bounds, autoincrement and BLOB
// settings, per-column index options), which the platform's FieldDefs and
// IndexDefs cannot hold. A dataset keeps the definitions as the table was
// last opened and a copy the caller edits for restructuring and copying;
// table_definitions.h converts between these, the platform's and the
// engine's own definitions.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/compressed_blob_stream.h"
#include "engine/core/data_types.h"
#include "engine/core/zeb_variant.h"
#include "platform/dataset/field_types.h"

namespace zeb {

class TZEBDataSet;  // the dataset component that owns an index list

class TZEBAdvFieldDef {
  public:
    std::string Name;
    // Object id of the engine field; it survives renames, so a restructure
    // can match a renamed field to its old values. -1 for a new field.
    std::int32_t FieldID = -1;
    TZEBDataType DataType = TZEBDataType::None;
    bool Required = false;
    // Length of a text, bytes or GUID field; 0 for the other types.
    std::int32_t Size = 0;
    // NULL = no default; a text such as NOW is an expression default.
    TZEBVariant DefaultValue;
    // Bounds of the field's CHECK constraint; NULL = no bound.
    TZEBVariant MinValue;
    TZEBVariant MaxValue;
    std::int64_t AutoincIncrement = 1;
    std::int64_t AutoincInitialValue = 0;
    std::int64_t AutoincMinValue = 0;
    std::int64_t AutoincMaxValue = INT64_MAX;
    bool AutoincCycled = false;
    // TZEBCompressionAlgorithm number: 0 none, 1 zlib, 2 bzip2, 3 PPM.
    std::uint8_t BlobCompressionAlgorithm = 0;
    // Compression level 1 to 9.
    std::uint8_t BlobCompressionMode = 0;
    // Values <= 0 become DefaultBLOBBlockSize when the table is created.
    std::int32_t BlobBlockSize = DefaultBLOBBlockSize;
};

class TZEBAdvFieldDefs {
  public:
    TZEBAdvFieldDefs() = default;
    TZEBAdvFieldDefs(const TZEBAdvFieldDefs&) = delete;
    TZEBAdvFieldDefs& operator=(const TZEBAdvFieldDefs&) = delete;

    std::int32_t GetCount() const { return static_cast<std::int32_t>(items_.size()); }
    // A position outside the list raises rtl::EListError "List index out of
    // bounds (%d)".
    TZEBAdvFieldDef& GetItem(std::int32_t index) const;
    TZEBAdvFieldDef& operator[](std::int32_t index) const { return GetItem(index); }
    // Appends an item with the default values.
    TZEBAdvFieldDef& Add();
    TZEBAdvFieldDef& Add(std::string_view name, TZEBDataType data_type, std::int32_t size,
                         bool required, std::uint8_t blob_compression_algorithm = 0,
                         std::uint8_t blob_compression_mode = 0);
    // Raises kAdvFieldDefDeleteNotFound "Field '%s' not found" when no item has that name.
    void Delete(std::string_view name);
    void Clear() { items_.clear(); }
    // Clear, then copies of the other list's items in order.
    void Assign(const TZEBAdvFieldDefs& source);
    // Position of the first item of that name, ignoring case; -1 when none.
    std::int32_t IndexOf(std::string_view name) const;
    // nullptr when none.
    TZEBAdvFieldDef* Find(std::string_view name) const;

  private:
    std::vector<std::unique_ptr<TZEBAdvFieldDef>> items_;
};

class TZEBAdvIndexDef {
  public:
    std::string Name;
    // Field names separated by ";" (a "," counts as ";").
    std::string Fields;
    // The descending columns; empty: the descending option decides for all.
    std::string DescFields;
    // The case-insensitive columns; empty: the case option decides for all.
    std::string CaseInsFields;
    // Platform index options (db::TIndexOption bits).
    db::TIndexOptions Options = 0;
    // Per column the leading characters or bytes the key keeps, ";"-separated;
    // a missing or empty entry means 20.
    std::string MaxIndexedSizes;
    // A per-session temporary index.
    bool Temporary = false;

    // Whether a copy that leaves temporary indexes out skips this one: the
    // flag is set or the upper-cased name contains "TEMPORARY".
    bool IsTemporaryItem() const;
};

class TZEBAdvIndexDefs {
  public:
    explicit TZEBAdvIndexDefs(TZEBDataSet* dataset = nullptr) : DataSet(dataset) {}
    TZEBAdvIndexDefs(const TZEBAdvIndexDefs&) = delete;
    TZEBAdvIndexDefs& operator=(const TZEBAdvIndexDefs&) = delete;

    std::int32_t GetCount() const { return static_cast<std::int32_t>(items_.size()); }
    // A position outside the list raises rtl::EListError.
    TZEBAdvIndexDef& GetItem(std::int32_t index) const;
    TZEBAdvIndexDef& operator[](std::int32_t index) const { return GetItem(index); }
    TZEBAdvIndexDef& Add();
    void Clear() { items_.clear(); }
    // Clear, then copies of the other list's items in order; with
    // skip_temporary the items IsTemporaryItem names are left out.
    void Assign(const TZEBAdvIndexDefs& source, bool skip_temporary = false);
    std::int32_t IndexOf(std::string_view name) const;
    TZEBAdvIndexDef* Find(std::string_view name) const;

    TZEBDataSet* DataSet;  // not owned

  private:
    std::vector<std::unique_ptr<TZEBAdvIndexDef>> items_;
};

}  // namespace zeb
