#pragma once
// Search conditions of a table scan. The table data collects them for each
// search: expression entries (a filter, WHERE or SQL filter tree) and index
// conditions made from the nodes of those trees, each with a key buffer for
// an index. It then picks up to two of them for index ranges, drops the index
// conditions it does not use, and detaches the nodes the chosen ranges
// enforce from the per-record test for the length of the scan.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/erased_owner.h"
#include "engine/core/memory_manager.h"

namespace zeb {

class TZEBExpression;
class TZEBExprNode;
class TZEBIndexDefs;

enum class TZEBScanOperator : std::uint8_t {
    None = 0,
    Equal = 1,
    Less = 2,
    Greater = 3,
    LessOrEqual = 4,
    GreaterOrEqual = 5,
};

class TZEBScanSearchCondition {
  public:
    // Index ID -1, empty lists. With key_buffer_not_owned the key buffer
    // belongs to someone else and is never freed here.
    explicit TZEBScanSearchCondition(bool key_buffer_not_owned = false)
        : KeyBufferNotOwned(key_buffer_not_owned) {}
    TZEBScanSearchCondition(const TZEBScanSearchCondition&) = delete;
    TZEBScanSearchCondition& operator=(const TZEBScanSearchCondition&) = delete;
    ~TZEBScanSearchCondition();

    // Copies every field; another's key buffer is copied into a new owned
    // zero-filled block of KeyBufferSize bytes.
    void Assign(const TZEBScanSearchCondition& other);
    // Frees an owned key buffer and takes key_buffer (a MemoryManager block,
    // owned unless KeyBufferNotOwned).
    void SetKeyBuffer(void* key_buffer, std::int32_t key_buffer_size);

    // The condition tree of an expression entry (not owned); nil for an index
    // condition.
    TZEBExpression* Expression = nullptr;
    // In the order of the index keys.
    TZEBScanOperator ScanOperator = TZEBScanOperator::None;
    void* KeyBuffer = nullptr;
    std::int32_t KeyBufferSize = 0;
    // Leading index fields filled in the key buffer.
    std::int32_t KeyFieldCount = 0;
    // ObjectID of the index searched; -1 = none.
    std::int32_t IndexID = -1;
    // Made from expression nodes for an index; may be dropped when another
    // index is chosen.
    bool IndexCondition = false;
    // Per merged node, the expression whose tree holds it (not owned) ...
    std::vector<TZEBExpression*> OwnerExpressions;
    // ... and the node itself (not owned), in parallel.
    std::vector<TZEBExprNode*> Nodes;
    bool KeyBufferNotOwned;
    // Texts compare only over the length of the searched value.
    bool PartialCompare = false;
    // The planner's mark of the collected condition this one was copied
    // from (-1: none), so that a kept plan knows where each key came from.
    std::int32_t Origin = -1;

  private:
    void FreeKeyBuffer() noexcept;
};

class TZEBScanSearchConditionArray {
  public:
    std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
    // Index outside 0 .. Count - 1 raises kItemNumberInvalid "Invalid item number - ItemNo
    // = %d, ItemCount = %d".
    TZEBScanSearchCondition& operator[](std::int32_t index) const;

    // An expression entry: no key, index ID -1, scan operator none.
    void AddExpressionCondition(TZEBExpression* expression);
    // Appends a copy. A condition with neither an expression nor an index ID
    // raises kScanConditionInvalid "Invalid scan condition - indexID = %d, count = %d".
    void AddCondition(const TZEBScanSearchCondition& condition);
    // Appends the condition itself, with the same check (a planner that has
    // already made its own copies need not copy them again).
    void AddOwned(std::unique_ptr<TZEBScanSearchCondition> condition);
    // Frees and removes entry index (kItemNumberInvalid out of range, kListItemMissing "Nil pointer
    // occured" for a missing entry).
    void Delete(std::int32_t index);
    void Clear() { items_.clear(); }

    // Index conditions from every expression entry, then each multi-column
    // index condition extended by the expressions as far as they can
    // (through the expression hooks).
    void AssignIndexes(const TZEBIndexDefs& index_defs, std::int32_t session_id);
    // Deletes every index condition but those at chosen_a and chosen_b,
    // examining the entries up to the last but one; the chosen positions
    // follow the deletions.
    void RemoveUnusedConditions(std::int32_t& chosen_a, std::int32_t& chosen_b);
    // Takes the nodes the chosen conditions serve out of every expression
    // entry's tree; the array holds them until ReattachIndexedNodes puts each
    // back into the tree it came from. Positions of -1 detach nothing.
    void DetachIndexedNodes(std::int32_t chosen_a, std::int32_t chosen_b);
    void ReattachIndexedNodes();
    std::int32_t DetachedNodeCount() const { return static_cast<std::int32_t>(detached_.size()); }

    TZEBScanSearchConditionArray() = default;
    TZEBScanSearchConditionArray(const TZEBScanSearchConditionArray&) = delete;
    TZEBScanSearchConditionArray& operator=(const TZEBScanSearchConditionArray&) = delete;
    // Nodes still detached go back to their trees; the trees must outlive the
    // array while nodes are detached.
    ~TZEBScanSearchConditionArray();

  private:
    struct DetachedNode {
        TZEBExpression* Owner;
        ErasedOwner<TZEBExprNode> Node;
    };
    std::vector<std::unique_ptr<TZEBScanSearchCondition>> items_;
    std::vector<DetachedNode> detached_;
};

}  // namespace zeb
