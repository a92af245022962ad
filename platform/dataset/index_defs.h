#pragma once
// TIndexDef(s): the indexes of a table as its cursor reports them (name,
// ";"-separated fields, options, descending and case-insensitive fields).
// Tables choose their current index by name or by a field list.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/field_types.h"

namespace db {

class TDataSet;

class TIndexDef {
  public:
    TIndexDef(std::string name, std::string fields, TIndexOptions options)
        : name_(std::move(name)), fields_(std::move(fields)), options_(options) {}

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& Fields() const { return fields_; }
    void SetFields(std::string fields) { fields_ = std::move(fields); }
    TIndexOptions Options() const { return options_; }
    void SetOptions(TIndexOptions options) { options_ = options; }
    const std::string& DescFields() const { return desc_fields_; }
    void SetDescFields(std::string fields) { desc_fields_ = std::move(fields); }
    const std::string& CaseInsFields() const { return case_ins_fields_; }
    void SetCaseInsFields(std::string fields) { case_ins_fields_ = std::move(fields); }
    const std::string& Expression() const { return expression_; }
    void SetExpression(std::string expression) { expression_ = std::move(expression); }
    const std::string& Source() const { return source_; }
    void SetSource(std::string source) { source_ = std::move(source); }

  private:
    std::string name_;
    std::string fields_;
    TIndexOptions options_;
    std::string desc_fields_;
    std::string case_ins_fields_;
    std::string expression_;
    std::string source_;
};

class TIndexDefs {
  public:
    explicit TIndexDefs(TDataSet* dataset = nullptr) : dataset_(dataset) {}
    TIndexDefs(const TIndexDefs&) = delete;
    TIndexDefs& operator=(const TIndexDefs&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    // Raises EDatabaseError "Field index out of range".
    TIndexDef& operator[](int index) const;
    TIndexDef& Add(std::string name, std::string fields, TIndexOptions options = 0);
    // Case-insensitive; -1 when absent.
    int IndexOf(std::string_view name) const;
    TIndexDef* FindDef(std::string_view name) const;
    // Raises EDatabaseError "Index '%s' not found".
    TIndexDef& Find(std::string_view name) const;
    // The first index (neither descending nor an expression; case-insensitive
    // when asked) whose fields are exactly the given ones, else the first
    // whose fields begin with them; nullptr when none.
    TIndexDef* GetIndexForFields(std::string_view fields, bool case_insensitive) const;
    // As GetIndexForFields without case; raises EDatabaseError
    // "No index for fields '%s'" when none.
    TIndexDef& FindIndexForFields(std::string_view fields) const;
    void Delete(int index);
    void Clear();
    void Assign(const TIndexDefs& source);

    bool Updated() const { return updated_; }
    void SetUpdated(bool value) { updated_ = value; }
    // Reads the definitions again from the dataset when they are not current.
    void Update();

    // Add, Delete, Clear and Assign tell the dataset (TDataSet::DefChanged)
    // and then OnChange, unless the dataset is loading or reading them itself.
    std::function<void(TIndexDefs&)> OnChange;

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

  private:
    void Changed();

    TDataSet* dataset_;
    std::vector<std::unique_ptr<TIndexDef>> items_;
    bool updated_ = false;
};

}  // namespace db
