#pragma once
// TZEBMetaObjectDef and TZEBMetaObjectDefs: the common base of the field,
// index and constraint definitions and of their lists.
//
// Every definition copies itself from another of its class and writes and
// reads a stream form; the disk engine keeps those forms in the database file,
// so their bytes are a file format. Every stored item is read and written with
// its own native error code (zeb_stream.h), and every count read from a
// stream is checked against what the stream can still hold before it is used.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/stream.h"

namespace zeb {

// Names of tables, fields, indexes and constraints hold at most this many
// characters (their stored form has a one-byte length).
inline constexpr std::size_t kMaxObjectNameLength = 255;

class TZEBMetaObjectDef {
  public:
    TZEBMetaObjectDef() = default;
    TZEBMetaObjectDef(const TZEBMetaObjectDef&) = delete;
    TZEBMetaObjectDef& operator=(const TZEBMetaObjectDef&) = delete;
    virtual ~TZEBMetaObjectDef() = default;

    // Copies name and ObjectID; the descendants copy their own fields too.
    // The source must be of the same class (or a descendant of it).
    virtual void Assign(const TZEBMetaObjectDef& source);
    // Base form: name as a short text (10166 length, 10167 characters), then
    // ObjectID (10169). Written with 10164, 10165 and 10168.
    virtual void LoadFromStream(rtl::TStream& stream);
    virtual void SaveToStream(rtl::TStream& stream) const;

    const std::string& Name() const { return name_; }
    // Longer names are cut to 255 characters, as the stored form holds them.
    void SetName(std::string_view name);

    // Assigned from the database's object-id counter when the object is
    // created; -1 = none.
    std::int32_t ObjectID = -1;

    // The class name for messages ("TZEBFieldDef").
    virtual const char* ClassName() const { return "TZEBMetaObjectDef"; }

  private:
    std::string name_;
};

class TZEBMetaObjectDefs {
  public:
    TZEBMetaObjectDefs() = default;
    TZEBMetaObjectDefs(const TZEBMetaObjectDefs&) = delete;
    TZEBMetaObjectDefs& operator=(const TZEBMetaObjectDefs&) = delete;
    virtual ~TZEBMetaObjectDefs() = default;

    std::int32_t GetCount() const { return static_cast<std::int32_t>(items_.size()); }

    // Creates a definition of the list's item class, appends and returns it.
    // The base list has no item class: 30339 "The method 'InternalAddCreated'
    // not overrided in class '...'".
    virtual TZEBMetaObjectDef& InternalAddCreated();
    // Count (4 bytes), then each definition. Reading first clears the list; a
    // failed read leaves the definitions read so far.
    virtual void LoadFromStream(rtl::TStream& stream);
    virtual void SaveToStream(rtl::TStream& stream) const;
    // Clear, then a copy of each definition of the other list in order. A name
    // met twice raises kDuplicateFieldName "Duplicate field name %s" (empty names, which
    // unnamed definitions have, may repeat).
    virtual void Assign(const TZEBMetaObjectDefs& source);
    // A position outside the list raises rtl::EListError "List index out of
    // bounds (%d)" (also GetItem, SetItem, Insert and Move).
    void Delete(std::int32_t index);
    void Move(std::int32_t current_index, std::int32_t new_index);
    void Clear() { items_.clear(); }

    // Inline: field and index definitions are read on every record step.
    TZEBMetaObjectDef& GetItem(std::int32_t index) const {
        if (index < 0 || index >= GetCount()) RaiseIndexOutOfBounds(index);
        return *items_[static_cast<std::size_t>(index)];
    }

    // First definition whose name equals name, ignoring case; -1 / nullptr
    // when none.
    std::int32_t IndexOfName(std::string_view name) const;
    TZEBMetaObjectDef* FindItemByName(std::string_view name) const;
    std::int32_t IndexOfObjectID(std::int32_t object_id) const;
    TZEBMetaObjectDef* FindItemByObjectID(std::int32_t object_id) const;

    virtual const char* ClassName() const { return "TZEBMetaObjectDefs"; }

  protected:
    // Typed lists check the class of what they are given and call these.
    std::int32_t AddItem(std::unique_ptr<TZEBMetaObjectDef> definition);
    void InsertItem(std::int32_t index, std::unique_ptr<TZEBMetaObjectDef> definition);
    // Frees the definition it replaces.
    void SetItemAt(std::int32_t index, std::unique_ptr<TZEBMetaObjectDef> definition);
    void CheckIndex(std::int32_t index) const;
    [[noreturn]] static void RaiseIndexOutOfBounds(std::int32_t index);
    // Whether a definition of that name exists. An empty name stands for an
    // unnamed definition and never counts as taken.
    bool IsDuplicateName(std::string_view name) const;
    // Reads count definitions of the list's item class. A definition that
    // fails half-way is dropped: the list keeps the ones read completely.
    void LoadItems(rtl::TStream& stream, std::int32_t count);

    // Writes and reads the 4-byte count of a list form.
    static void WriteCount(rtl::TStream& stream, std::int32_t count, std::int32_t code);
    // A count below 0, or one that the rest of the stream cannot hold at
    // min_item_size bytes per item, raises code: a damaged file must not make
    // a reader loop or allocate beyond what it holds.
    static std::int32_t ReadCount(rtl::TStream& stream, std::int32_t code,
                                  std::int32_t min_item_size);

    std::vector<std::unique_ptr<TZEBMetaObjectDef>> items_;
};

// A list of definitions of one class (fields, indexes, constraints): typed
// access over the base list. Made of another class than the list's, a
// definition must derive from it.
template <typename Definition>
class TZEBDefinitionList : public TZEBMetaObjectDefs {
  public:
    Definition& operator[](std::int32_t index) const {
        return static_cast<Definition&>(GetItem(index));
    }
    std::int32_t Add(std::unique_ptr<Definition> definition) {
        return AddItem(std::move(definition));
    }
    void Insert(std::int32_t index, std::unique_ptr<Definition> definition) {
        InsertItem(index, std::move(definition));
    }
    // Frees the definition it replaces.
    void SetItem(std::int32_t index, std::unique_ptr<Definition> definition) {
        SetItemAt(index, std::move(definition));
    }
    Definition* FindByName(std::string_view name) const {
        return static_cast<Definition*>(FindItemByName(name));
    }
    Definition* FindByObjectID(std::int32_t object_id) const {
        return static_cast<Definition*>(FindItemByObjectID(object_id));
    }

  protected:
    // Appends a new empty definition and returns it.
    template <typename Made = Definition>
    Made& AddNew() {
        auto definition = std::make_unique<Made>();
        Made& result = *definition;
        AddItem(std::move(definition));
        return result;
    }
};

// ---- Stream helpers shared by the definition forms ---------------------------

// Short text: length byte n, then n characters.
void WriteShortText(rtl::TStream& stream, std::string_view text, std::int32_t length_code,
                    std::int32_t text_code);
std::string ReadShortText(rtl::TStream& stream, std::int32_t length_code, std::int32_t text_code);

void WriteInt32(rtl::TStream& stream, std::int32_t value, std::int32_t code);
std::int32_t ReadInt32(rtl::TStream& stream, std::int32_t code);
void WriteInt64(rtl::TStream& stream, std::int64_t value, std::int32_t code);
std::int64_t ReadInt64(rtl::TStream& stream, std::int32_t code);
void WriteByte(rtl::TStream& stream, std::uint8_t value, std::int32_t code);
std::uint8_t ReadByte(rtl::TStream& stream, std::int32_t code);

// Bytes the stream still holds after its position.
std::int64_t StreamBytesLeft(rtl::TStream& stream);

}  // namespace zeb
