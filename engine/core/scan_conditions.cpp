/*
 * Implements the search-condition list of a table scan. Each condition either owns or borrows its
 * key buffer, and the array owns its conditions through unique pointers. The planning steps run in
 * this order: AssignIndexes, where expression entries yield index conditions through the installed
 * expression hooks and multi-column ones are then extended; RemoveUnusedConditions with the chosen
 * positions; DetachIndexedNodes; and later ReattachIndexedNodes. Detached nodes wait in detached_,
 * each paired with the expression it came from, and the destructor returns any that are still
 * held. Every positional access goes through operator[], which checks both the range and null
 * entries.
 */
#include "engine/core/scan_conditions.h"

#include <cstring>
#include <exception>
#include <utility>

#include "engine/core/core_error_codes.h"
#include "engine/core/first_failure.h"
#include "engine/core/index_defs.h"
#include "engine/core/sql/expression_hooks.h"
#include "engine/core/zeb_exception.h"

namespace zeb {

// ---- TZEBScanSearchCondition -------------------------------------------------------------

TZEBScanSearchCondition::~TZEBScanSearchCondition() {
    // Only an owned buffer is freed here; a borrowed one (KeyBufferNotOwned) is left to its owner.
    FreeKeyBuffer();
}

void TZEBScanSearchCondition::FreeKeyBuffer() noexcept {
    if (KeyBuffer != nullptr && !KeyBufferNotOwned) MemoryManager().FreeNoThrow(KeyBuffer);
    // The pointer is cleared whether or not anything was freed, so a second call or a later
    // SetKeyBuffer never frees the same block twice.
    KeyBuffer = nullptr;
}

void TZEBScanSearchCondition::SetKeyBuffer(void* key_buffer, std::int32_t key_buffer_size) {
    // Handing in the buffer already held keeps it instead of freeing the block about to be stored.
    // Whether the new buffer is owned still follows KeyBufferNotOwned, which this method leaves
    // unchanged.
    if (key_buffer != KeyBuffer) FreeKeyBuffer();
    KeyBuffer = key_buffer;
    KeyBufferSize = key_buffer_size;
}

void TZEBScanSearchCondition::Assign(const TZEBScanSearchCondition& other) {
    if (&other == this) return;
    // The copy is made first, so that a failed allocation leaves this
    // condition as it was.
    MemBlock key_copy;
    // A null buffer or a size of zero or less leaves key_copy empty. The result then has a null
    // KeyBuffer but still carries other's KeyBufferSize.
    if (other.KeyBuffer != nullptr && other.KeyBufferSize > 0) {
        key_copy = MemBlock(other.KeyBufferSize, true);
        std::memcpy(key_copy.get(), other.KeyBuffer, static_cast<std::size_t>(other.KeyBufferSize));
    }
    // Only the pointers are copied; the nodes and their expressions stay in their trees.
    OwnerExpressions = other.OwnerExpressions;
    Nodes = other.Nodes;
    FreeKeyBuffer();
    Expression = other.Expression;
    ScanOperator = other.ScanOperator;
    // The copy is always owned, even when other's buffer was borrowed, so it is freed together
    // with this condition.
    KeyBufferNotOwned = false;
    KeyBuffer = key_copy.release();
    KeyBufferSize = other.KeyBufferSize;
    KeyFieldCount = other.KeyFieldCount;
    IndexID = other.IndexID;
    IndexCondition = other.IndexCondition;
    PartialCompare = other.PartialCompare;
    Origin = other.Origin;
}

// ---- TZEBScanSearchConditionArray -----------------------------------------------------------

TZEBScanSearchCondition& TZEBScanSearchConditionArray::operator[](std::int32_t index) const {
    if (index < 0 || index >= Count()) {
        throw EZEBException(core_error::kItemNumberInvalid, {index, Count()});
    }
    TZEBScanSearchCondition* condition = items_[static_cast<std::size_t>(index)].get();
    // A null entry raises kListItemMissing instead of being dereferenced.
    if (condition == nullptr) throw EZEBException(core_error::kListItemMissing);
    return *condition;
}

void TZEBScanSearchConditionArray::AddExpressionCondition(TZEBExpression* expression) {
    auto condition = std::make_unique<TZEBScanSearchCondition>();
    condition->Expression = expression;
    items_.push_back(std::move(condition));
}

void TZEBScanSearchConditionArray::AddCondition(const TZEBScanSearchCondition& condition) {
    // An entry with no expression is treated as an index condition, and -1 means no index, so such
    // an entry could serve neither role.
    if (condition.Expression == nullptr && condition.IndexID == -1) {
        throw EZEBException(core_error::kScanConditionInvalid, {condition.IndexID, Count()});
    }
    auto copy = std::make_unique<TZEBScanSearchCondition>();
    copy->Assign(condition);
    items_.push_back(std::move(copy));
}

// The pointer is taken as it is, so its key buffer keeps whatever ownership it already had.
void TZEBScanSearchConditionArray::AddOwned(std::unique_ptr<TZEBScanSearchCondition> condition) {
    if (!condition) throw EZEBException(core_error::kListItemMissing);
    if (condition->Expression == nullptr && condition->IndexID == -1) {
        throw EZEBException(core_error::kScanConditionInvalid, {condition->IndexID, Count()});
    }
    items_.push_back(std::move(condition));
}

void TZEBScanSearchConditionArray::Delete(std::int32_t index) {
    if (index < 0 || index >= Count()) {
        throw EZEBException(core_error::kItemNumberInvalid, {index, Count()});
    }
    if (!items_[static_cast<std::size_t>(index)]) throw EZEBException(core_error::kListItemMissing);
    // Erasing destroys the unique_ptr, which frees an owned key buffer, and every later entry
    // moves down by one position.
    items_.erase(items_.begin() + index);
}

void TZEBScanSearchConditionArray::AssignIndexes(const TZEBIndexDefs& index_defs,
                                                 std::int32_t session_id) {
    // Only the entries present now are expressions; the conditions the
    // expressions add are appended behind them.
    const std::int32_t initial_count = Count();
    // The hooks may append to *this inside this loop, so it is bounded by initial_count, not by
    // Count().
    bool has_expression = false;
    for (std::int32_t i = 0; i < initial_count; ++i) {
        TZEBExpression* expression = (*this)[i].Expression;
        if (expression == nullptr) continue;
        has_expression = true;
        InstalledExpressionHooks().CollectIndexConditions(*expression, index_defs, *this,
                                                          session_id);
    }
    // With no expression nothing has been collected, and the entries that were passed in are left
    // untouched.
    if (!has_expression) return;

    for (std::int32_t c = 0; c < Count(); ++c) {
        TZEBScanSearchCondition& condition = (*this)[c];
        if (condition.Expression != nullptr) continue;
        const TZEBIndexDef* index = index_defs.FindByObjectID(condition.IndexID);
        // A single-column index has no further field to fill.
        if (index == nullptr || index->GetColumnCount() < 2) continue;
        bool extended = true;
        // Every extension fills one more key field, so the walk ends at the
        // index's column count whatever the expressions answer.
        while (extended && condition.KeyFieldCount < index->GetColumnCount()) {
            // A pass in which no expression extends the condition ends the loop, so KeyFieldCount
            // can stay below the column count.
            extended = false;
            for (std::int32_t e = 0; e < Count(); ++e) {
                TZEBExpression* expression = (*this)[e].Expression;
                if (expression == nullptr) continue;
                if (InstalledExpressionHooks().ExtendIndexCondition(*expression, condition, *index))
                    extended = true;
            }
        }
    }
}

void TZEBScanSearchConditionArray::RemoveUnusedConditions(std::int32_t& chosen_a,
                                                          std::int32_t& chosen_b) {
    std::int32_t i = 0;
    // The loop stops before the last entry, so the last entry is never deleted; with no entries at
    // all it does not run.
    while (i < Count() - 1) {
        const TZEBScanSearchCondition& condition = (*this)[i];
        if (i == chosen_a || i == chosen_b || !condition.IndexCondition) {
            ++i;
            continue;
        }
        // After each deletion the scan restarts at 0. Example with [E, I1, I2, I3] and chosen_a 3:
        // I1 is deleted and chosen_a becomes 2, then I2 is deleted and chosen_a becomes 1, leaving
        // [E, I3].
        Delete(i);
        // Positions above the deleted one shift down by one, so the chosen positions keep naming
        // the same conditions; -1 stays -1.
        if (chosen_a > i) --chosen_a;
        if (chosen_b > i) --chosen_b;
        i = 0;
    }
}

void TZEBScanSearchConditionArray::DetachIndexedNodes(std::int32_t chosen_a,
                                                      std::int32_t chosen_b) {
    // When neither range was chosen, no node is served by an index.
    if (chosen_a < 0 && chosen_b < 0) return;
    for (std::int32_t i = 0; i < Count(); ++i) {
        TZEBExpression* expression = (*this)[i].Expression;
        if (expression == nullptr) continue;
        auto nodes =
            InstalledExpressionHooks().DetachConditionNodes(*expression, *this, chosen_a, chosen_b);
        // Each node is stored with the expression it came from, because reattaching needs the
        // owning tree.
        for (auto& node : nodes) detached_.push_back(DetachedNode{expression, std::move(node)});
    }
}

void TZEBScanSearchConditionArray::ReattachIndexedNodes() {
    // Every node goes back even when one of them fails, so that no filter is
    // left short of a condition.
    std::vector<DetachedNode> nodes = std::move(detached_);
    detached_.clear();
    FirstFailure failure;
    for (DetachedNode& entry : nodes) {
        // Entries without an owner or without a node are skipped.
        if (entry.Owner == nullptr || !entry.Node) continue;
        failure.Run([&] {
            InstalledExpressionHooks().AttachAndOperand(*entry.Owner, std::move(entry.Node));
        });
    }
    failure.Raise();
}

TZEBScanSearchConditionArray::~TZEBScanSearchConditionArray() {
    // With nothing detached there is nothing to return.
    if (detached_.empty()) return;
    try {
        ReattachIndexedNodes();
    } catch (...) {  // a destructor must not throw; the nodes are freed then
    }
}

}  // namespace zeb
