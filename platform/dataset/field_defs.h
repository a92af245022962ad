#pragma once
// TFieldDef(s): the physical columns of a dataset as its cursor reports them
// (name, type, size, required). Default fields are created from them when a
// dataset without persistent fields opens, and persistent fields are bound to
// them by name.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/field_types.h"

namespace db {

class TDataSet;
class TField;

class TFieldDef {
  public:
    TFieldDef(std::string name, TFieldType type, int size, bool required, int field_no);

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    TFieldType DataType() const { return data_type_; }
    void SetDataType(TFieldType type) { data_type_ = type; }
    int Size() const { return size_; }
    void SetSize(int size) { size_ = size; }
    bool Required() const { return HasOption(attributes_, TFieldAttribute::faRequired); }
    void SetRequired(bool required);
    TFieldAttributes Attributes() const { return attributes_; }
    void SetAttributes(TFieldAttributes attributes) { attributes_ = attributes; }
    int Precision() const { return precision_; }
    void SetPrecision(int precision) { precision_ = precision; }
    // 1-based position among the definitions.
    int FieldNo() const { return field_no_; }
    bool InternalCalcField() const { return internal_calc_field_; }
    void SetInternalCalcField(bool value) { internal_calc_field_ = value; }

    // True when a field made from this definition takes its size from it
    // (a sized type with a size given).
    bool TakesColumnSize() const;
    // A new field of the class this definition's type calls for, with name,
    // size, required and read-only taken over.
    std::unique_ptr<TField> CreateField() const;

  private:
    friend class TFieldDefs;

    std::string name_;
    TFieldType data_type_;
    int size_;
    TFieldAttributes attributes_ = 0;
    int precision_ = 0;
    int field_no_;
    bool internal_calc_field_ = false;
};

class TFieldDefs {
  public:
    explicit TFieldDefs(TDataSet* dataset = nullptr) : dataset_(dataset) {}
    TFieldDefs(const TFieldDefs&) = delete;
    TFieldDefs& operator=(const TFieldDefs&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    // Raises EDatabaseError "Field index out of range".
    TFieldDef& operator[](int index) const;
    TFieldDef& Add(std::string name, TFieldType type, int size = 0, bool required = false);
    // Case-insensitive; -1 when absent.
    int IndexOf(std::string_view name) const;
    TFieldDef* FindDef(std::string_view name) const;
    // Raises EDatabaseError "Field definition '%s' not found".
    TFieldDef& Find(std::string_view name) const;
    void Delete(int index);
    void Clear();
    // Copies the definitions of another list.
    void Assign(const TFieldDefs& source);

    // The definitions are current; Update refreshes them from the dataset
    // when they are not.
    bool Updated() const { return updated_; }
    void SetUpdated(bool value) { updated_ = value; }
    void Update();

    // Add, Delete, Clear and Assign tell the dataset (TDataSet::DefChanged)
    // and then OnChange, unless the dataset is loading or reading them itself.
    std::function<void(TFieldDefs&)> OnChange;

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

  private:
    void Renumber();
    void Changed();

    TDataSet* dataset_;
    std::vector<std::unique_ptr<TFieldDef>> items_;
    bool updated_ = false;
};

}  // namespace db
