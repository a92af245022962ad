/*
 * Counts, per case-insensitive qualifier and column name, how many references still name a field,
 * so Wants can tell whether a column of a given table or alias is still asked for. Add and
 * AddExpression raise counts, walking expression trees through AddNode; Remove, RemoveExpression
 * and Subtract lower them and drop a key once it reaches zero. A key joins the upper-cased
 * qualifier and name with a 0x01 byte. A name shaped like a join's renamed one sets a flag that
 * nothing clears. Enabled reads a file-level switch shared by every instance.
 */
#include "engine/frontend/operators/query_name_demand.h"

#include <cctype>

#include "engine/core/sql/expression.h"
#include "platform/rtl/text_case.h"

namespace zeb {

namespace {

// "<name>_<digits>": the form a join gives a name it makes distinct.
bool MayBeRenamed(std::string_view name) {
    const std::size_t bar = name.rfind('_');
    // Needs text before the last underscore and something after it: "ID_1" passes, while "_1" and
    // "ID_" do not.
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) return false;
    // Every character after the last underscore must be a digit, so "ID_1A" fails.
    for (std::size_t i = bar + 1; i < name.size(); ++i)
        if (std::isdigit(static_cast<unsigned char>(name[i])) == 0) return false;
    return true;
}

bool enabled = true;

void AppendUpper(std::string& out, std::string_view text) {
    for (const char c : text) out += rtl::AnsiUpperChar(c);
}

}  // namespace

bool TZEBNameDemand::Enabled() noexcept {
    return enabled;
}

void TZEBNameDemand::SetEnabled(bool value) noexcept {
    enabled = value;
}

std::string TZEBNameDemand::Key(std::string_view qualifier, std::string_view name) {
    std::string key;
    key.reserve(qualifier.size() + name.size() + 1);
    AppendUpper(key, qualifier);
    // The separator keeps ("AB","C") and ("A","BC") apart: Key("t","id") gives "T\x01ID".
    key += '\x01';
    AppendUpper(key, name);
    return key;
}

void TZEBNameDemand::Add(std::string_view qualifier, std::string_view name) {
    if (name.empty()) return;
    // renamed_ is only ever set here; Remove and Subtract leave it as it is.
    if (MayBeRenamed(name)) renamed_ = true;
    ++counts_[Key(qualifier, name)];
}

void TZEBNameDemand::Remove(std::string_view qualifier, std::string_view name) {
    const auto found = counts_.find(Key(qualifier, name));
    if (found == counts_.end()) return;
    // Erasing at zero lets Wants test presence alone.
    if (--found->second <= 0) counts_.erase(found);
}

void TZEBNameDemand::Subtract(const TZEBNameDemand& other) {
    for (const auto& [key, count] : other.counts_) {
        const auto found = counts_.find(key);
        if (found == counts_.end()) continue;
        found->second -= count;
        if (found->second <= 0) counts_.erase(found);
    }
}

bool TZEBNameDemand::AddNode(const TZEBExprNode& node) {
    // A sub-select stops the walk with false, and names counted before it stay counted.
    if (node.Kind() == TZEBExprNodeKind::Subquery) return false;
    if (node.IsFieldNode()) {
        const auto& field = static_cast<const TZEBExprNodeField&>(node);
        Add(field.TableName, field.FieldName);
        // The written and resolved spellings are counted too, so a lookup by any of them finds the
        // field.
        if (!field.WrittenFieldName.empty()) Add(field.TableName, field.WrittenFieldName);
        if (!field.ResolvedName.empty()) Add(field.TableName, field.ResolvedName);
    }
    for (const auto& operand : node.Operands)
        if (operand && !AddNode(*operand)) return false;
    return true;
}

void TZEBNameDemand::RemoveNode(const TZEBExprNode& node) {
    if (node.IsFieldNode()) {
        const auto& field = static_cast<const TZEBExprNodeField&>(node);
        Remove(field.TableName, field.FieldName);
        if (!field.WrittenFieldName.empty()) Remove(field.TableName, field.WrittenFieldName);
        if (!field.ResolvedName.empty()) Remove(field.TableName, field.ResolvedName);
    }
    for (const auto& operand : node.Operands)
        if (operand) RemoveNode(*operand);
}

bool TZEBNameDemand::AddExpression(const TZEBExpression* expression) {
    if (expression == nullptr || !expression->Root) return true;
    return AddNode(*expression->Root);
}

void TZEBNameDemand::RemoveExpression(const TZEBExpression* expression) {
    if (expression == nullptr || !expression->Root) return;
    RemoveNode(*expression->Root);
}

bool TZEBNameDemand::Wants(std::string_view name, std::string_view table,
                           std::string_view alias) const {
    // One key buffer for the three lookups: the name's part is upper-cased
    // once and each qualifier put in front of it.
    std::string upper_name;
    AppendUpper(upper_name, name);
    std::string key;
    const auto counted = [&](std::string_view qualifier) {
        key.clear();
        AppendUpper(key, qualifier);
        key += '\x01';
        key += upper_name;
        return counts_.find(key) != counts_.end();
    };
    // The unqualified key is tried first; an empty table or alias is skipped, since its key would
    // equal the unqualified one.
    return counted({}) || (!table.empty() && counted(table)) || (!alias.empty() && counted(alias));
}

}  // namespace zeb
