#pragma once
// TZEBNameDemand: the column names the parts of a statement not yet built
// into its operator tree can still ask for, each with its qualifier. A join
// built under it keeps links only for the fields of its inputs that one of
// these names can find; a chain of n joins then carries a few fields at each
// level instead of every column below it.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zeb {

class TZEBExpression;
class TZEBExprNode;

class TZEBNameDemand {
  public:
    // Whether statements build their joins under a name demand; tests turn
    // it off to compare with joins that keep every field.
    static bool Enabled() noexcept;
    static void SetEnabled(bool enabled) noexcept;

    // Counts a reference; an empty qualifier finds the name in any table.
    void Add(std::string_view qualifier, std::string_view name);
    // Every field reference of the expression (nullptr: none). False when
    // the expression holds a sub-select, which may name any field.
    bool AddExpression(const TZEBExpression* expression);
    // Takes back a reference counted before, when what held it has been
    // built into the tree; one never counted is left alone.
    void Remove(std::string_view qualifier, std::string_view name);
    void RemoveExpression(const TZEBExpression* expression);
    // Takes back every reference other counts.
    void Subtract(const TZEBNameDemand& other);
    // A reference still counted finds the column name of the table known as
    // table or alias.
    bool Wants(std::string_view name, std::string_view table, std::string_view alias) const;
    // A name such as "ID_1" may stand for a field a join renamed; which field
    // gets that name depends on every field before it, so nothing may be
    // left out.
    bool NamesRenamedField() const noexcept { return renamed_; }

  private:
    static std::string Key(std::string_view qualifier, std::string_view name);
    bool AddNode(const TZEBExprNode& node);
    void RemoveNode(const TZEBExprNode& node);

    std::unordered_map<std::string, std::int32_t> counts_;
    bool renamed_ = false;
};

}  // namespace zeb
