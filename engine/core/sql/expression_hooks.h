#pragma once
// What the definitions, the cursor and the scan conditions need from the
// expression language: compiling a default value, binding a filter to a
// cursor, and the index-condition planning of table scans.
//
// The expression classes are built on top of the definitions and the cursor,
// so these calls go through one interface that the expression module installs
// at start-up (SetExpressionHooks). Without it a default value is never an
// expression, and the other calls raise kNotImplemented "Not implemented yet".

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/erased_owner.h"

namespace zeb {

class TZEBExpression;
class TZEBExprNode;
class TZEBVariant;
class TZEBCursor;
class TZEBIndexDef;
class TZEBIndexDefs;
class TZEBScanSearchCondition;
class TZEBScanSearchConditionArray;
class TZEBExprNodeField;

// What writing the key of a kept locate's one comparison needs besides its
// value: its column and value operands (they stand as long as the node does,
// and the node as long as the plan that lists it) and what the index keeps of
// a text (it stands with the index definition). Found on the first rewrite
// for the node; Node stays nullptr for a comparison of another form.
struct TZEBKeptKeyRoles {
    const TZEBExprNode* Node = nullptr;
    TZEBExprNodeField* Column = nullptr;
    TZEBExprNode* Value = nullptr;
    std::int32_t MaxIndexedSize = 0;
};

class TZEBExpressionHooks {
  public:
    virtual ~TZEBExpressionHooks() = default;

    // Whether a default value is an expression to evaluate on every insert
    // (NOW, 1+1) rather than a value (a number, a name).
    virtual bool IsExpressionDefaultValue(const TZEBVariant& value) = 0;
    // The text compiled as one stand-alone value (TZEBExpression.ParseValueText);
    // nullptr when it does not compile.
    virtual ErasedOwner<TZEBExpression> CompileValueText(std::string_view text) = 0;

    // Binds the expression's field references to the cursor (SQL filters).
    virtual void BindToCursor(TZEBExpression& expression, TZEBCursor& cursor,
                              std::int32_t source_number, std::uint32_t flags) = 0;

    // Adds one index condition per usable (node, index) pair of the
    // expression's AND tree; temporary indexes count only for session_id.
    virtual void CollectIndexConditions(TZEBExpression& expression, const TZEBIndexDefs& index_defs,
                                        TZEBScanSearchConditionArray& conditions,
                                        std::int32_t session_id) = 0;
    // Extends the condition by a node for its next index column; true when one
    // was merged.
    virtual bool ExtendIndexCondition(TZEBExpression& expression,
                                      TZEBScanSearchCondition& condition,
                                      const TZEBIndexDef& index_def) = 0;
    // Turns an equality condition into a bound on its next index column from
    // below (lower) or above, by a comparison of the expression; true when one
    // did. Without it ranges are read whole.
    virtual bool BoundIndexCondition(TZEBExpression& /*expression*/,
                                     TZEBScanSearchCondition& /*condition*/,
                                     const TZEBIndexDef& /*index_def*/, bool /*lower*/) {
        return false;
    }
    // Whether every value of the expression's AND tree fits its column: plans
    // made then serve new values that fit too, once their keys are rewritten
    // (RewriteIndexConditionKey). False without the hooks: plan every time.
    virtual bool IndexValuesFit(TZEBExpression& /*expression*/) { return false; }
    // Writes an index condition's key anew from its nodes' current values;
    // false when it cannot (plan again).
    virtual bool RewriteIndexConditionKey(TZEBScanSearchCondition& /*condition*/,
                                          const TZEBIndexDef& /*index_def*/) {
        return false;
    }
    // IndexValuesFit of the expression, then RewriteIndexConditionKey of each
    // of the count conditions, in one pass over the expression. kept (may be
    // nullptr) holds what the last call found of the one comparison's shape;
    // the caller resets it whenever the conditions or definitions may differ.
    virtual bool RewriteKeysIfValuesFit(TZEBExpression& /*expression*/,
                                        TZEBScanSearchCondition* const* /*conditions*/,
                                        const TZEBIndexDef* const* /*index_defs*/,
                                        std::int32_t /*count*/, TZEBKeptKeyRoles* /*kept*/) {
        return false;
    }
    // Takes the nodes that the conditions at positions first and second serve
    // out of the expression's tree and hands them to the caller, who puts
    // them back with AttachAndOperand after the scan.
    virtual std::vector<ErasedOwner<TZEBExprNode>> DetachConditionNodes(
        TZEBExpression& expression, TZEBScanSearchConditionArray& conditions, std::int32_t first,
        std::int32_t second) = 0;
    // Puts a detached node back into the expression's AND tree.
    virtual void AttachAndOperand(TZEBExpression& expression, ErasedOwner<TZEBExprNode> node) = 0;
};

// Installs the process's expression hooks (nullptr removes them). Not owned;
// they must outlive every use.
void SetExpressionHooks(TZEBExpressionHooks* hooks) noexcept;
TZEBExpressionHooks* GetExpressionHooks() noexcept;
// The installed hooks; raises kNotImplemented "Not implemented yet" when none are.
TZEBExpressionHooks& InstalledExpressionHooks();

}  // namespace zeb
