#pragma once
// TZEBIndexDef(s): the indexes of a table, each an ordered list of columns.
//
// Temporary indexes (made for one session's ORDER BY, DISTINCT or search)
// live only in memory: the list form stores the other indexes only, and an
// index read back is never temporary.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/meta_object_defs.h"
#include "platform/rtl/string_list.h"

namespace zeb {

class TZEBFieldDefs;

// How many bytes of a value an index key keeps unless told otherwise.
inline constexpr std::int32_t kDefaultMaxIndexedSize = 20;
// Boolean bytes of the stored forms: 0 False, 255 True; any non-zero reads True.
inline constexpr std::uint8_t kStoredTrue = 255;
// Temporary byte of a temporary index.
inline constexpr std::uint8_t kTemporaryIndex = 255;

struct TZEBIndexColumn {
    std::string FieldName;
    bool Descending = false;
    bool CaseInsensitive = false;
    std::int32_t MaxIndexedSize = kDefaultMaxIndexedSize;

    // Field name as a short text (10354, 10355 / 10358, 10359), Descending
    // (10356 / 10360), CaseInsensitive (10357 / 10361), MaxIndexedSize
    // (20169 / 20168).
    void SaveToStream(rtl::TStream& stream) const;
    void LoadFromStream(rtl::TStream& stream);
    // Bytes of the smallest stored column (an empty name).
    static constexpr std::int32_t kMinStoredSize = 7;
};

class TZEBIndexDef : public TZEBMetaObjectDef {
  public:
    TZEBIndexDef() = default;

    // Copies every field and the columns one by one.
    void Assign(const TZEBMetaObjectDef& source) override;
    // Base form, IndexKind (10344 / 10349), Unique (10345 / 10350), Primary
    // (10346 / 10351), column count (10347 / 10352), RootPageNo (10348 /
    // 10353), then the columns. Temporary is not stored and reads as 0; the
    // session id reads as -1.
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;
    const char* ClassName() const override { return "TZEBIndexDef"; }

    std::int32_t GetColumnCount() const { return static_cast<std::int32_t>(columns_.size()); }
    // Position outside the columns: rtl::EListError.
    TZEBIndexColumn& GetColumn(std::int32_t index);
    const TZEBIndexColumn& GetColumn(std::int32_t index) const;
    // New columns are empty; dropped ones go. A negative count raises
    // rtl::EListError.
    void SetColumnCount(std::int32_t count);
    // One column per field name: Descending when the direction entry is
    // exactly "DESC", CaseInsensitive when the case entry is exactly
    // "NO_CASE", MaxIndexedSize 20. Lists of other lengths than the names
    // raise 10278 (directions) or 10279 (cases) "Error - different list
    // lengths. L1 = %d, L2 = %d".
    void AssignColumns(const rtl::TStringList& field_names, const rtl::TStringList& directions,
                       const rtl::TStringList& cases);

    bool IsTemporary() const { return Temporary != 0; }

    std::uint8_t IndexKind = 0;
    bool Unique = false;
    bool Primary = false;
    // Root page of the index's B-tree; -1 = none.
    std::int32_t RootPageNo = -1;
    // 255 for a temporary index.
    std::uint8_t Temporary = 0;
    // Owner of a temporary index; -1 otherwise.
    std::int32_t SessionID = -1;
    std::int32_t ChangeCounter = 0;

  private:
    std::vector<TZEBIndexColumn> columns_;
};

class TZEBIndexDefs : public TZEBDefinitionList<TZEBIndexDef> {
  public:
    TZEBMetaObjectDef& InternalAddCreated() override { return AddIndexDef(); }
    // Count of the indexes that are not temporary (10343 / 10159), then those
    // definitions in list order.
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;
    const char* ClassName() const override { return "TZEBIndexDefs"; }

    TZEBIndexDef& GetIndexDef(std::int32_t index) const { return (*this)[index]; }
    // Frees the definition it replaces.
    void SetIndexDef(std::int32_t index, std::unique_ptr<TZEBIndexDef> definition) {
        SetItem(index, std::move(definition));
    }
    // Appends a new empty index definition and returns it.
    TZEBIndexDef& AddIndexDef() { return AddNew(); }

    // ObjectID of the first index that serves the ordered field list, -1 when
    // none. Column i must carry field name i (ignoring case); direction "ASC"
    // needs an ascending and "DESC" a descending column (other entries take
    // either); case "CASE" needs a case-sensitive column for a text field (a
    // field of field_defs with a text data type), "NO_CASE" a case-insensitive
    // column for any field. The index may have more columns than names; a
    // temporary index counts only for its own session. Nil lists raise
    // kIndexLookupWithoutFieldNames, kIndexLookupWithoutDirections, kIndexLookupWithoutCases "Nil
    // pointer occured"; lists of other lengths 10276 (directions) or 10277 (cases).
    std::int32_t FindIndexIDForFields(const rtl::TStringList* field_names,
                                      const rtl::TStringList* directions,
                                      const rtl::TStringList* cases,
                                      const TZEBFieldDefs* field_defs,
                                      std::int32_t session_id) const;
    bool HasIndexForFields(const rtl::TStringList* field_names, const rtl::TStringList* directions,
                           const rtl::TStringList* cases, const TZEBFieldDefs* field_defs,
                           std::int32_t session_id) const {
        return FindIndexIDForFields(field_names, directions, cases, field_defs, session_id) != -1;
    }
};

}  // namespace zeb
