#pragma once
// Constraint definitions: NOT NULL, CHECK (minimum and maximum), UNIQUE and
// PRIMARY KEY, and their list.
//
// Every constraint names its owner, its table and its target (the field of a
// NOT NULL or CHECK constraint, the index of a UNIQUE or PRIMARY KEY one),
// each with an ObjectID. The NOT NULL and CHECK forms store each of these
// three names behind a count byte holding length + 1, so those names hold at
// most 254 characters; a longer one is refused when it is set, so that a
// constraint that exists can always be saved.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/meta_object_defs.h"
#include "engine/core/zeb_variant.h"

namespace zeb {

enum class TZEBConstraintType : std::uint8_t {
    PrimaryKey = 0,
    Unique = 2,
    NotNull = 3,
    Check = 4,
};

// Longest owner, table or target name a NOT NULL or CHECK form can hold.
inline constexpr std::size_t kMaxShortCountedNameLength = 254;

class TZEBConstraintDef : public TZEBMetaObjectDef {
  public:
    ~TZEBConstraintDef() override = default;

    // Copies the type, the three names and ids; CHECK adds its bounds, UNIQUE
    // and PRIMARY KEY their key columns.
    void Assign(const TZEBMetaObjectDef& source) override;
    const char* ClassName() const override { return "TZEBConstraintDef"; }

    TZEBConstraintType ConstraintType() const { return constraint_type_; }

    const std::string& OwnerName() const { return owner_name_; }
    const std::string& TableName() const { return table_name_; }
    const std::string& TargetName() const { return target_name_; }
    // NOT NULL and CHECK refuse names of more than 254 characters (with the
    // write code of that name's stored item); the others cut at 255.
    void SetOwnerName(std::string_view name);
    void SetTableName(std::string_view name);
    void SetTargetName(std::string_view name);

    std::int32_t OwnerID = 0;
    std::int32_t TableID = 0;
    std::int32_t TargetID = 0;

  protected:
    explicit TZEBConstraintDef(TZEBConstraintType type) : constraint_type_(type) {}
    // Checks or cuts a name for this class's stored form; name_slot 0 owner,
    // 1 table, 2 target.
    virtual std::string AcceptName(std::string_view name, int name_slot) const;

    // The three ids and the three names in the NOT NULL / CHECK form: codes of
    // owner, table, target id; then count and bytes of each name.
    struct ShortFormCodes {
        std::int32_t ids[3];
        std::int32_t names[6];
    };
    void SaveShortForm(rtl::TStream& stream, const ShortFormCodes& codes) const;
    void LoadShortForm(rtl::TStream& stream, const ShortFormCodes& codes);

    std::string owner_name_;
    std::string table_name_;
    std::string target_name_;

  private:
    TZEBConstraintType constraint_type_;
};

class TZEBConstraintDefNotNull : public TZEBConstraintDef {
  public:
    // Every field zero or empty, ObjectID included, until its creator sets one.
    TZEBConstraintDefNotNull();
    // Base form, the ids (10240-10242 / 10249-10251), the names (10243-10248 /
    // 10252-10257).
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;
    const char* ClassName() const override { return "TZEBConstraintDefNotNull"; }

  protected:
    std::string AcceptName(std::string_view name, int name_slot) const override;
};

class TZEBConstraintDefCheck : public TZEBConstraintDef {
  public:
    TZEBConstraintDefCheck();
    void Assign(const TZEBMetaObjectDef& source) override;
    // Base form, the ids (10227-10229 / 10230-10232), the names (10221-10226 /
    // 10233-10238), MinValue and MaxValue in the TZEBVariant form.
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;
    const char* ClassName() const override { return "TZEBConstraintDefCheck"; }

    // NULL = no bound.
    TZEBVariant MinValue;
    TZEBVariant MaxValue;

  protected:
    std::string AcceptName(std::string_view name, int name_slot) const override;
};

struct TZEBConstraintColumn {
    std::string FieldName;  // at most 255 characters
    std::int32_t FieldID = 0;
};

class TZEBConstraintDefUnique : public TZEBConstraintDef {
  public:
    // Empty name, ObjectID -1.
    TZEBConstraintDefUnique() : TZEBConstraintDef(TZEBConstraintType::Unique) { ObjectID = -1; }
    void Assign(const TZEBMetaObjectDef& source) override;
    // Base form, the ids (30313, 30314, 30318 / 30303, 30304, 30317), the
    // names behind 4-byte counts (30315-30318, 30323, 30324 / 30305-30308,
    // 30321, 30322), the column count (30319 / 30309), then per column its
    // field id (30320 / 30310), count (30321 / 30311) and name (30322 / 30312).
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;
    const char* ClassName() const override { return "TZEBConstraintDefUnique"; }

    // Field names longer than 255 characters are cut.
    void AddColumn(std::string_view field_name, std::int32_t field_id);
    std::vector<TZEBConstraintColumn> Columns;

  protected:
    explicit TZEBConstraintDefUnique(TZEBConstraintType type) : TZEBConstraintDef(type) {
        ObjectID = -1;
    }
};

class TZEBConstraintDefPrimary : public TZEBConstraintDefUnique {
  public:
    TZEBConstraintDefPrimary() : TZEBConstraintDefUnique(TZEBConstraintType::PrimaryKey) {}
    const char* ClassName() const override { return "TZEBConstraintDefPrimary"; }
};

class TZEBConstraintDefs : public TZEBDefinitionList<TZEBConstraintDef> {
  public:
    // Constraints come in four classes, so InternalAddCreated has no one class
    // to make and raises kMethodNotOverridden as the base list does; use AddNotNull etc.
    //
    // Assign makes per source definition a copy of the class its type names;
    // a type other than 0, 2, 3, 4 raises kNotImplemented "Not implemented yet", a name
    // met twice 10424.
    void Assign(const TZEBMetaObjectDefs& source) override;
    // Count (10158 / 10159), then per constraint its type byte (10219 /
    // 10220) and its form. Reading an unknown type byte raises kConstraintTypeUnknown "Unknown
    // Constraint Type: '%d'".
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;
    const char* ClassName() const override { return "TZEBConstraintDefs"; }

    TZEBConstraintDef& GetConstraintDef(std::int32_t index) const { return (*this)[index]; }
    TZEBConstraintDefNotNull& AddNotNull() { return AddNew<TZEBConstraintDefNotNull>(); }
    TZEBConstraintDefCheck& AddCheck() { return AddNew<TZEBConstraintDefCheck>(); }
    TZEBConstraintDefPrimary& AddPrimaryKey() { return AddNew<TZEBConstraintDefPrimary>(); }
    TZEBConstraintDefUnique& AddUnique() { return AddNew<TZEBConstraintDefUnique>(); }

    // A new empty definition of the class a type names; nullptr for others.
    static std::unique_ptr<TZEBConstraintDef> CreateOfType(std::uint8_t constraint_type);
};

class TZEBIndexDef;

// The constraint a primary or unique index stands for: PRIMARY KEY named
// "C_PK", else UNIQUE named "C_Unique", the name followed by "$" and each
// column's field name (cut to 255 characters); its target is the index by
// name, its columns the index's fields. nullptr for any other index.
std::unique_ptr<TZEBConstraintDef> IndexDefToConstraintDef(const TZEBIndexDef& index_def);

}  // namespace zeb
