#include "engine/core/sql/expression_index_conditions.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "engine/core/core_error_codes.h"
#include "engine/core/cursor.h"
#include "engine/core/data_types.h"
#include "engine/core/field_defs.h"
#include "engine/core/index_defs.h"
#include "engine/core/memory_manager.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/string_compare.h"
#include "engine/core/zeb_exception.h"

namespace zeb {

namespace {

using Op = TZEBExprOperator;

bool IsIndexLeaf(const TZEBExprNode& node) {
    return node.Kind() == TZEBExprNodeKind::Comparison ||
           (node.Kind() == TZEBExprNodeKind::Boolean &&
            (node.Code == Op::IsNull || node.Code == Op::IsNotNull));
}

bool IsNullTest(const TZEBExprNode& node) {
    return node.Kind() == TZEBExprNodeKind::Boolean &&
           (node.Code == Op::IsNull || node.Code == Op::IsNotNull);
}

TZEBExprNodeField* PlainColumn(TZEBExprNode& node) {
    if (node.Kind() != TZEBExprNodeKind::Field) return nullptr;
    auto& field = static_cast<TZEBExprNodeField&>(node);
    return field.IsOuterReference ? nullptr : &field;
}

// The two operands of a comparison in their roles.
struct Operands {
    TZEBExprNodeField* Column = nullptr;
    // UPPER or LOWER around the column; None for a plain column.
    Op CaseMapping = Op::None;
    TZEBExprNode* Value = nullptr;
    // The column is the right operand: the written operator must be mirrored.
    bool ColumnOnRight = false;
};

Operands RolesOf(TZEBExprNode& comparison) {
    Operands roles;
    if (comparison.OperandCount() != 2) return roles;
    for (std::int32_t side = 0; side < 2; ++side) {
        TZEBExprNode& operand = comparison.Operand(side);
        if (TZEBExprNodeField* column = PlainColumn(operand)) {
            roles.Column = column;
            roles.CaseMapping = Op::None;
            roles.ColumnOnRight = side == 1;
            continue;
        }
        if ((operand.Code == Op::Upper || operand.Code == Op::Lower) &&
            operand.OperandCount() == 1) {
            if (TZEBExprNodeField* column = PlainColumn(operand.Operand(0))) {
                roles.Column = column;
                roles.CaseMapping = operand.Code;
                roles.ColumnOnRight = side == 1;
                continue;
            }
        }
        if (operand.Kind() == TZEBExprNodeKind::Const ||
            (operand.Kind() == TZEBExprNodeKind::Field &&
             static_cast<TZEBExprNodeField&>(operand).IsOuterReference)) {
            roles.Value = &operand;
        }
    }
    return roles;
}

// The written operator as if the column stood on the left.
Op ColumnFirst(Op code, bool column_on_right) {
    return column_on_right ? MirroredComparison(code) : code;
}

const TZEBFieldDef* ColumnField(const TZEBExprNodeField& column) {
    if (column.Cursor == nullptr || !column.Cursor->FieldDefs || column.FieldNo < 0 ||
        column.FieldNo >= column.Cursor->FieldDefs->GetCount()) {
        return nullptr;
    }
    return &(*column.Cursor->FieldDefs)[column.FieldNo];
}

bool SameClass(TZEBStorageType a, TZEBStorageType b) {
    if (IsStringStorageType(a) || IsStringStorageType(b))
        return IsStringStorageType(a) && IsStringStorageType(b);
    if (IsDateTimeStorageType(a) || IsDateTimeStorageType(b))
        return IsDateTimeStorageType(a) && IsDateTimeStorageType(b);
    if (IsNumericStorageType(a) || IsNumericStorageType(b))
        return IsNumericStorageType(a) && IsNumericStorageType(b);
    return a == b;
}

std::int32_t TextLength(const TZEBVariant& value) {
    return std::max<std::int32_t>(value.GetStringLength(), 0);
}

// The value as the column stores it, or false when the column cannot hold it
// without changing it: a key made from a cut value (2.5 stored as 2, a text
// cut to the field's size) would select other records than the comparison.
bool ColumnValue(const TZEBVariant& value, const TZEBFieldDef& field, TZEBVariant& stored) {
    if (value.IsNull() || !SameClass(value.StorageType(), field.StorageType)) return false;
    if (IsStringStorageType(field.StorageType) && TextLength(value) >= field.Size) return false;
    // A text of the column's own type that fits is stored as it is.
    if (value.StorageType() == field.StorageType && IsStringStorageType(field.StorageType))
        return true;
    // An integer of the column's own type is the stored value already: the
    // cast and compare below would give it back unchanged.
    if (value.StorageType() == field.StorageType &&
        field.StorageType >= TZEBStorageType::ShortInt &&
        field.StorageType <= TZEBStorageType::Cardinal)
        return true;
    try {
        stored = value;
        stored.CastTo(field.StorageType);
        if (stored.IsNull()) return false;
        return stored.Compare(value) == TZEBCompareResult::Equal;
    } catch (const EZEBException&) {
        return false;
    }
}

// The current value of a value operand; false when it has none to give.
bool CurrentValue(TZEBExprNode& node, TZEBVariant& value) {
    try {
        value = node.GetValue();
        return true;
    } catch (const EZEBException&) {
        return false;
    }
}

// The same, read where the node holds it (a copy of a text costs a block):
// only for a look before anything can change the node.
const TZEBVariant* CurrentValueInPlace(TZEBExprNode& node) {
    try {
        return &node.GetValue();
    } catch (const EZEBException&) {
        return nullptr;
    }
}

bool ColumnNameMatches(const TZEBExprNodeField& column, const TZEBIndexDef& index_def,
                       std::int32_t position) {
    if (position < 0 || position >= index_def.GetColumnCount()) return false;
    // Upper-casing maps character for character: the names match when each
    // pair of characters does, without making the upper-case texts.
    const std::string& a = column.FieldName;
    const std::string& b = index_def.GetColumn(position).FieldName;
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && AnsiUpperChar(a[i]) != AnsiUpperChar(b[i])) return false;
    }
    return true;
}

bool SessionMayUse(const TZEBIndexDef& index_def, std::int32_t position, std::int32_t session_id) {
    return position != 0 || !index_def.IsTemporary() || index_def.SessionID == session_id;
}

// Whether a comparison (column first) may serve the key column at position:
// the first column always; a later one only after an equality on the columns
// before it, as an equality itself or, for a bound, from one side.
bool PositionReachable(Op code, std::int32_t position, TZEBScanOperator scan_so_far, bool bound) {
    if (position == 0) return true;
    if (scan_so_far != TZEBScanOperator::Equal) return false;
    return code == Op::Equal || (bound && (code == Op::Greater || code == Op::GreaterOrEqual ||
                                           code == Op::Less || code == Op::LessOrEqual));
}

// bound: the node may bound the column at position from one side (after an
// equality on the columns before it), not only repeat an equality.
bool ComparisonUsable(TZEBExprNode& node, std::int32_t position, TZEBScanOperator scan_so_far,
                      std::int32_t session_id, const TZEBIndexDef& index_def, bool bound = false) {
    auto& comparison = static_cast<TZEBExprNodeComparison&>(node);
    if (comparison.Quantifier != 0 || !IsComparisonOperator(node.Code)) return false;
    const Operands roles = RolesOf(node);
    if (roles.Column == nullptr || roles.Value == nullptr) return false;
    // Another index's column, or a column the key cannot reach from the
    // conditions before it, is the common answer; both are known before the
    // value is taken (a case mapping still marks its node first, as below).
    if (roles.CaseMapping == Op::None) {
        if (!ColumnNameMatches(*roles.Column, index_def, position)) return false;
        if (!PositionReachable(ColumnFirst(node.Code, roles.ColumnOnRight), position, scan_so_far,
                               bound))
            return false;
    }
    const TZEBFieldDef* field = ColumnField(*roles.Column);
    if (field == nullptr) return false;
    TZEBVariant value;
    if (!CurrentValue(*roles.Value, value)) return false;
    if (roles.CaseMapping != Op::None) {
        // UPPER(name) = 'ABC' is name = 'ABC' ignoring case only when no
        // other spelling of 'ABC' maps to a different text.
        if (roles.Value->Kind() != TZEBExprNodeKind::Const || value.IsNull() ||
            !value.IsStringType()) {
            return false;
        }
        const std::string text = value.GetAsString();
        const std::string mapped =
            roles.CaseMapping == Op::Upper ? AnsiUpperCaseEngine(text) : AnsiLowerCaseEngine(text);
        if (mapped != text) return false;
        node.CaseInsensitive = true;
    }
    if (!ColumnNameMatches(*roles.Column, index_def, position)) return false;
    if (!SessionMayUse(index_def, position, session_id)) return false;
    if (IsBlobStorageType(field->StorageType)) return false;
    const bool text_column = IsStringStorageType(field->StorageType);
    if (text_column && index_def.GetColumn(position).CaseInsensitive != node.CaseInsensitive)
        return false;
    const Op code = ColumnFirst(node.Code, roles.ColumnOnRight);
    if (code == Op::NotEqual) return false;
    if (node.PartialCompare) {
        // A prefix search (LIKE 'ab%', the filter 'ab*') starts at the prefix
        // itself, so the index finds where to begin; the comparison stays in
        // the record check (see AddIndexCondition).
        if (code != Op::Equal || !text_column || roles.ColumnOnRight ||
            roles.CaseMapping != Op::None || position != 0) {
            return false;
        }
    }
    TZEBVariant stored;
    if (!ColumnValue(value, *field, stored)) return false;
    return PositionReachable(code, position, scan_so_far, bound);
}

bool NullTestUsable(TZEBExprNode& node, std::int32_t position, TZEBScanOperator scan_so_far,
                    std::int32_t session_id, const TZEBIndexDef& index_def) {
    if (node.OperandCount() != 1) return false;
    TZEBExprNodeField* column = PlainColumn(node.Operand(0));
    if (column == nullptr || ColumnField(*column) == nullptr) return false;
    if (!ColumnNameMatches(*column, index_def, position)) return false;
    if (!SessionMayUse(index_def, position, session_id)) return false;
    if (IsBlobStorageType(ColumnField(*column)->StorageType)) return false;
    if (position > 0) return node.Code == Op::IsNull && scan_so_far == TZEBScanOperator::Equal;
    return true;
}

// Writes the node's key value into the condition's buffer at the column's
// field; the column's field number, or raises when the node has no column or
// value.
void WriteKeyValue(TZEBExprNode& node, TZEBScanSearchCondition& condition) {
    if (IsNullTest(node)) {
        TZEBExprNodeField* column =
            node.OperandCount() == 1 ? PlainColumn(node.Operand(0)) : nullptr;
        if (column == nullptr || column->Cursor == nullptr)
            throw EZEBException(core_error::kNullTestWithoutColumn);
        TZEBVariant null_value;
        column->Cursor->SetFieldValue(null_value, column->FieldNo, condition.KeyBuffer, true);
        return;
    }
    const Operands roles = RolesOf(node);
    if (roles.Column == nullptr || roles.Value == nullptr)
        throw EZEBException(core_error::kIndexConditionWithoutKeyBuffer);
    if (roles.Column->Cursor == nullptr)
        throw EZEBException(core_error::kIndexConditionWithoutCursor);
    const TZEBVariant& current = roles.Value->GetValue();
    const TZEBFieldDef* field = ColumnField(*roles.Column);
    if (field != nullptr && current.StorageType() == field->StorageType) {
        // Of the column's type already, the value is laid out where it stands:
        // SetFieldValue changes a value only to cast it, and a text copied on
        // every search costs a block.
        roles.Column->Cursor->SetFieldValue(const_cast<TZEBVariant&>(current),
                                            roles.Column->FieldNo, condition.KeyBuffer, true);
        return;
    }
    TZEBVariant value = current;
    roles.Column->Cursor->SetFieldValue(value, roles.Column->FieldNo, condition.KeyBuffer, true);
}

// Whether the index range of a condition with this node returns exactly the
// records the node accepts (given that the range has both ends; the caller
// decides that). A prefix search and a text the key keeps only in part do
// not.
bool EnforcedByKey(TZEBExprNode& node, const TZEBIndexDef& index_def, std::int32_t position) {
    if (IsNullTest(node)) return true;
    if (node.PartialCompare) return false;
    const Operands roles = RolesOf(node);
    if (roles.Column == nullptr || roles.Value == nullptr) return false;
    const TZEBFieldDef* field = ColumnField(*roles.Column);
    if (field == nullptr) return false;
    if (!IsStringStorageType(field->StorageType)) return true;
    const TZEBVariant* value = CurrentValueInPlace(*roles.Value);
    if (value == nullptr) return false;
    return TextLength(*value) < index_def.GetColumn(position).MaxIndexedSize;
}

template <typename Visit>
bool WalkLeaves(TZEBExprNode& node, const Visit& visit) {
    if (node.Kind() == TZEBExprNodeKind::Boolean && node.Code == Op::And) {
        for (std::int32_t i = 0; i < node.OperandCount(); ++i) {
            if (WalkLeaves(node.Operand(i), visit)) return true;
        }
        return false;
    }
    if (IsIndexLeaf(node)) return visit(node);
    return false;
}

}  // namespace

TZEBScanOperator IndexScanOperator(TZEBExprOperator code, bool descending) {
    switch (code) {
        case Op::Equal:
        case Op::IsNull:
            return TZEBScanOperator::Equal;
        case Op::Greater:
        case Op::IsNotNull:
            return descending ? TZEBScanOperator::Less : TZEBScanOperator::Greater;
        case Op::Less:
            return descending ? TZEBScanOperator::Greater : TZEBScanOperator::Less;
        case Op::GreaterOrEqual:
            return descending ? TZEBScanOperator::LessOrEqual : TZEBScanOperator::GreaterOrEqual;
        case Op::LessOrEqual:
            return descending ? TZEBScanOperator::GreaterOrEqual : TZEBScanOperator::LessOrEqual;
        default:
            return TZEBScanOperator::None;
    }
}

bool CanUseIndex(TZEBExprNode& node, std::int32_t position, TZEBScanOperator scan_so_far,
                 std::int32_t session_id, const TZEBIndexDef& index_def) {
    if (node.Kind() == TZEBExprNodeKind::Comparison)
        return ComparisonUsable(node, position, scan_so_far, session_id, index_def);
    if (IsNullTest(node)) return NullTestUsable(node, position, scan_so_far, session_id, index_def);
    return false;
}

void AddIndexCondition(TZEBExprNode& node, TZEBScanSearchConditionArray& conditions,
                       const TZEBIndexDef& index_def, TZEBExpression& owner) {
    TZEBExprNodeField* column = nullptr;
    Op code = node.Code;
    if (IsNullTest(node)) {
        column = node.OperandCount() == 1 ? PlainColumn(node.Operand(0)) : nullptr;
        if (column == nullptr || column->Cursor == nullptr)
            throw EZEBException(core_error::kNullTestWithoutColumn);
        if (index_def.GetColumnCount() == 0) throw EZEBException(core_error::kNullTestIndexInvalid);
    } else {
        const Operands roles = RolesOf(node);
        if (roles.Column == nullptr || roles.Value == nullptr)
            throw EZEBException(core_error::kIndexConditionWithoutKeyBuffer);
        if (roles.Column->Cursor == nullptr)
            throw EZEBException(core_error::kIndexConditionWithoutCursor);
        if (index_def.GetColumnCount() == 0)
            throw EZEBException(core_error::kIndexConditionIndexInvalid);
        column = roles.Column;
        code = ColumnFirst(node.Code, roles.ColumnOnRight);
    }
    auto made = std::make_unique<TZEBScanSearchCondition>();
    TZEBScanSearchCondition& condition = *made;
    const bool prefix = !IsNullTest(node) && node.PartialCompare;
    // The texts that begin with a prefix are not one run of keys: case and
    // accents are lower-level differences of the collation, so "Ab" sorts
    // between "ab" and "abc". Every one of them sorts at or after the prefix,
    // though, so the prefix serves as the lower bound of the scan.
    if (prefix) code = Op::GreaterOrEqual;
    condition.ScanOperator = IndexScanOperator(code, index_def.GetColumn(0).Descending);
    condition.IndexCondition = true;
    condition.SetKeyBuffer(MemoryManager().AllocMem(column->Cursor->RecordBufferSize),
                           column->Cursor->RecordBufferSize);
    condition.IndexID = index_def.ObjectID;
    WriteKeyValue(node, condition);
    condition.KeyFieldCount = 1;
    // Only a node the key enforces exactly may later leave the record check.
    if (EnforcedByKey(node, index_def, 0)) {
        condition.OwnerExpressions.push_back(&owner);
        condition.Nodes.push_back(&node);
    }
    conditions.AddOwned(std::move(made));
}

void ExtendIndexCondition(TZEBExprNode& node, TZEBScanSearchCondition& condition,
                          const TZEBIndexDef& index_def, TZEBExpression& owner) {
    if (condition.KeyBuffer == nullptr)
        throw EZEBException(core_error::kIndexConditionWithoutKeyBuffer);
    WriteKeyValue(node, condition);
    const std::int32_t position = condition.KeyFieldCount;
    ++condition.KeyFieldCount;
    if (EnforcedByKey(node, index_def, position)) {
        condition.OwnerExpressions.push_back(&owner);
        condition.Nodes.push_back(&node);
    }
}

bool IndexValuesFit(TZEBExpression& expression) {
    if (!expression.Root) return true;
    return !WalkLeaves(*expression.Root, [&](TZEBExprNode& leaf) {
        if (IsNullTest(leaf)) return false;
        const Operands roles = RolesOf(leaf);
        // A leaf without a column or a value never serves an index, whatever
        // its values.
        if (roles.Column == nullptr || roles.Value == nullptr) return false;
        // Whether a case-mapped text may serve depends on the text itself.
        if (roles.CaseMapping != Op::None) return true;
        const TZEBFieldDef* field = ColumnField(*roles.Column);
        if (field == nullptr) return false;
        const TZEBVariant* value = CurrentValueInPlace(*roles.Value);
        if (value == nullptr) return true;
        TZEBVariant stored;
        return !ColumnValue(*value, *field, stored);
    });
}

namespace {

bool KeyRewritable(const TZEBScanSearchCondition& condition) {
    return condition.KeyBuffer != nullptr && !condition.KeyBufferNotOwned &&
           !condition.PartialCompare && condition.KeyFieldCount >= 1 &&
           condition.Nodes.size() == static_cast<std::size_t>(condition.KeyFieldCount);
}

// Writes a comparison's key field from its value, its roles, field and value
// already known (text: the value read where it stands). False when the key no
// longer enforces the node (a text of max_indexed_size characters or more);
// the key is then half written and the caller drops the plan with it.
bool WriteKeyField(const Operands& roles, const TZEBFieldDef& field, TZEBVariant* value,
                   std::int32_t max_indexed_size, TZEBScanSearchCondition& condition) {
    const bool text = IsStringStorageType(field.StorageType);
    if (value == nullptr || (text && TextLength(*value) >= max_indexed_size)) return false;
    if (text && !IsWideStringStorageType(field.StorageType) &&
        value->StorageType() == field.StorageType && !value->IsNull() &&
        value->Size() <= field.BufferSize && field.BufferOffset >= 0 &&
        field.BufferOffset + field.BufferSize <= condition.KeyBufferSize) {
        // A text of the column's own type that fits: its bytes are the
        // field's, the rest zero, as the cursor would write them.
        auto* field_bytes = static_cast<std::uint8_t*>(condition.KeyBuffer) + field.BufferOffset;
        SetBufferBit(false, roles.Column->FieldNo, condition.KeyBuffer);
        if (value->Size() > 0 && value->Data() != nullptr)
            std::memcpy(field_bytes, value->Data(), static_cast<std::size_t>(value->Size()));
    } else if (value->StorageType() == field.StorageType) {
        roles.Column->Cursor->SetFieldValue(*value, roles.Column->FieldNo, condition.KeyBuffer,
                                            true);
    } else {
        TZEBVariant copy = *value;
        roles.Column->Cursor->SetFieldValue(copy, roles.Column->FieldNo, condition.KeyBuffer, true);
    }
    return true;
}

// Writes the key field at position from the node's current value, the node's
// roles already known. False when the key no longer enforces the node (see
// WriteKeyField).
bool RewriteKeyField(TZEBExprNode& node, const Operands& roles, std::int32_t position,
                     TZEBScanSearchCondition& condition, const TZEBIndexDef& index_def) {
    if (IsNullTest(node)) {
        WriteKeyValue(node, condition);
        return true;
    }
    if (node.PartialCompare) return false;
    if (roles.Column == nullptr || roles.Value == nullptr) return false;
    const TZEBFieldDef* field = ColumnField(*roles.Column);
    if (field == nullptr) return false;
    // Only a text's value decides whether the key enforces it; any other
    // value is read as the key is written, and may raise.
    TZEBVariant* value = IsStringStorageType(field->StorageType)
                             ? const_cast<TZEBVariant*>(CurrentValueInPlace(*roles.Value))
                             : &roles.Value->GetValue();
    const std::int32_t max_indexed_size =
        value != nullptr && IsStringStorageType(field->StorageType)
            ? index_def.GetColumn(position).MaxIndexedSize
            : 0;
    return WriteKeyField(roles, *field, value, max_indexed_size, condition);
}

// The common locate with its roles kept: the column's field is read once for
// the check of the value and the key field, and the value once too.
bool RewriteKeptKeyField(TZEBExprNode& node, const TZEBKeptKeyRoles& kept,
                         TZEBScanSearchCondition& condition) {
    if (node.PartialCompare) return false;
    Operands roles;
    roles.Column = kept.Column;
    roles.Value = kept.Value;
    const TZEBFieldDef* field = ColumnField(*roles.Column);
    if (field == nullptr) return false;
    const TZEBVariant* value = CurrentValueInPlace(*roles.Value);
    if (value == nullptr) return false;
    if (value->StorageType() == field->StorageType && !value->IsNull() &&
        IsStringStorageType(field->StorageType) && !IsWideStringStorageType(field->StorageType) &&
        value->Size() <= field->BufferSize && field->BufferOffset >= 0 &&
        field->BufferOffset + field->BufferSize <= condition.KeyBufferSize) {
        // The usual locate on a text column: the text fits the column when it
        // is shorter than the field (ColumnValue), and the key enforces it
        // when it is shorter than what the index keeps (WriteKeyField).
        const std::int32_t length = TextLength(*value);
        if (length >= field->Size || length >= kept.MaxIndexedSize) return false;
        std::memset(condition.KeyBuffer, 0, static_cast<std::size_t>(condition.KeyBufferSize));
        SetBufferBit(false, roles.Column->FieldNo, condition.KeyBuffer);
        if (value->Size() > 0 && value->Data() != nullptr) {
            std::memcpy(static_cast<std::uint8_t*>(condition.KeyBuffer) + field->BufferOffset,
                        value->Data(), static_cast<std::size_t>(value->Size()));
        }
        return true;
    }
    TZEBVariant stored;
    if (!ColumnValue(*value, *field, stored)) return false;
    std::memset(condition.KeyBuffer, 0, static_cast<std::size_t>(condition.KeyBufferSize));
    // Any other value than a text is read as the key is written, as above.
    TZEBVariant* written = IsStringStorageType(field->StorageType) ? const_cast<TZEBVariant*>(value)
                                                                   : &roles.Value->GetValue();
    return WriteKeyField(roles, *field, written, kept.MaxIndexedSize, condition);
}

// Whether the leaf's value fits its column as the column stores it (see
// IndexValuesFit), its roles already known.
bool LeafValueFits(TZEBExprNode& leaf, const Operands& roles) {
    if (IsNullTest(leaf)) return true;
    // A leaf without a column or a value never serves an index, whatever
    // its values.
    if (roles.Column == nullptr || roles.Value == nullptr) return true;
    // Whether a case-mapped text may serve depends on the text itself.
    if (roles.CaseMapping != Op::None) return false;
    const TZEBFieldDef* field = ColumnField(*roles.Column);
    if (field == nullptr) return true;
    const TZEBVariant* value = CurrentValueInPlace(*roles.Value);
    if (value == nullptr) return false;
    TZEBVariant stored;
    return ColumnValue(*value, *field, stored);
}

}  // namespace

bool RewriteIndexConditionKey(TZEBScanSearchCondition& condition, const TZEBIndexDef& index_def) {
    if (!KeyRewritable(condition)) return false;
    std::memset(condition.KeyBuffer, 0, static_cast<std::size_t>(condition.KeyBufferSize));
    for (std::int32_t position = 0; position < condition.KeyFieldCount; ++position) {
        TZEBExprNode& node = *condition.Nodes[static_cast<std::size_t>(position)];
        const Operands roles = IsNullTest(node) ? Operands{} : RolesOf(node);
        if (!RewriteKeyField(node, roles, position, condition, index_def)) return false;
    }
    return true;
}

bool RewriteKeysIfValuesFit(TZEBExpression& expression, TZEBScanSearchCondition* const* conditions,
                            const TZEBIndexDef* const* index_defs, std::int32_t count,
                            TZEBKeptKeyRoles* kept) {
    // The common locate: one comparison, the one node of one key. Its roles
    // serve both the check of its value and the key field.
    TZEBExprNode* root = expression.Root.get();
    if (count == 1 && root != nullptr && conditions[0]->Nodes.size() == 1 &&
        conditions[0]->Nodes[0] == root && (kept == nullptr || kept->Node != root) &&
        !IsNullTest(*root) && IsIndexLeaf(*root)) {
        TZEBScanSearchCondition& condition = *conditions[0];
        if (!KeyRewritable(condition)) return false;
        const Operands roles = RolesOf(*root);
        // A plain column against a value keeps its roles for the next call.
        if (kept != nullptr && roles.Column != nullptr && roles.Value != nullptr &&
            roles.CaseMapping == Op::None && index_defs[0]->GetColumnCount() > 0) {
            kept->Node = root;
            kept->Column = roles.Column;
            kept->Value = roles.Value;
            kept->MaxIndexedSize = index_defs[0]->GetColumn(0).MaxIndexedSize;
        }
        if (!LeafValueFits(*root, roles)) return false;
        std::memset(condition.KeyBuffer, 0, static_cast<std::size_t>(condition.KeyBufferSize));
        return RewriteKeyField(*root, roles, 0, condition, *index_defs[0]);
    }
    if (count == 1 && root != nullptr && kept != nullptr && kept->Node == root &&
        conditions[0]->Nodes.size() == 1 && conditions[0]->Nodes[0] == root) {
        if (!KeyRewritable(*conditions[0])) return false;
        return RewriteKeptKeyField(*root, *kept, *conditions[0]);
    }
    // Any other form: every leaf's value is checked, not only the keyed
    // ones, before any key is written.
    if (!IndexValuesFit(expression)) return false;
    for (std::int32_t c = 0; c < count; ++c) {
        if (!RewriteIndexConditionKey(*conditions[c], *index_defs[c])) return false;
    }
    return true;
}

void CollectIndexConditions(TZEBExpression& expression, const TZEBIndexDefs& index_defs,
                            TZEBScanSearchConditionArray& conditions, std::int32_t session_id) {
    if (!expression.Root) return;
    WalkLeaves(*expression.Root, [&](TZEBExprNode& leaf) {
        for (std::int32_t i = 0; i < index_defs.GetCount(); ++i) {
            const TZEBIndexDef& index_def = index_defs[i];
            if (CanUseIndex(leaf, 0, TZEBScanOperator::None, session_id, index_def))
                AddIndexCondition(leaf, conditions, index_def, expression);
        }
        return false;
    });
}

bool ExtendIndexCondition(TZEBExpression& expression, TZEBScanSearchCondition& condition,
                          const TZEBIndexDef& index_def) {
    if (!expression.Root || condition.KeyFieldCount >= index_def.GetColumnCount()) return false;
    // A partial key ends with its text: nothing can follow it.
    if (condition.PartialCompare) return false;
    return WalkLeaves(*expression.Root, [&](TZEBExprNode& leaf) {
        if (!CanUseIndex(leaf, condition.KeyFieldCount, condition.ScanOperator, -1, index_def))
            return false;
        ExtendIndexCondition(leaf, condition, index_def, expression);
        return true;
    });
}

bool BoundIndexCondition(TZEBExpression& expression, TZEBScanSearchCondition& condition,
                         const TZEBIndexDef& index_def, bool lower) {
    const std::int32_t position = condition.KeyFieldCount;
    if (!expression.Root || condition.PartialCompare ||
        condition.ScanOperator != TZEBScanOperator::Equal || position < 1 ||
        position >= index_def.GetColumnCount() || index_def.GetColumn(position).Descending) {
        return false;
    }
    return WalkLeaves(*expression.Root, [&](TZEBExprNode& leaf) {
        if (leaf.Kind() != TZEBExprNodeKind::Comparison ||
            !ComparisonUsable(leaf, position, TZEBScanOperator::Equal, -1, index_def, true)) {
            return false;
        }
        const Operands roles = RolesOf(leaf);
        const Op code = ColumnFirst(leaf.Code, roles.ColumnOnRight);
        // A key may keep only the start of a text, so a strict bound on a text
        // column could leave out a record whose key equals the bound's.
        const bool text = IsStringStorageType(ColumnField(*roles.Column)->StorageType);
        TZEBScanOperator kind = TZEBScanOperator::None;
        if (lower && (code == Op::Greater || code == Op::GreaterOrEqual || code == Op::Equal)) {
            kind = code == Op::Greater && !text ? TZEBScanOperator::Greater
                                                : TZEBScanOperator::GreaterOrEqual;
        } else if (!lower && (code == Op::Less || code == Op::LessOrEqual || code == Op::Equal)) {
            kind =
                code == Op::Less && !text ? TZEBScanOperator::Less : TZEBScanOperator::LessOrEqual;
        } else {
            return false;
        }
        // A bound that keeps the leaf's own strictness and a value the key
        // holds whole returns exactly the keys the leaf accepts: the leaf is
        // listed, so that a range with both ends may take it out of the
        // record check.
        const bool widened = (code == Op::Greater && kind != TZEBScanOperator::Greater) ||
                             (code == Op::Less && kind != TZEBScanOperator::Less);
        const bool exact =
            code != Op::Equal && !widened && EnforcedByKey(leaf, index_def, position);
        WriteKeyValue(leaf, condition);
        ++condition.KeyFieldCount;
        condition.ScanOperator = kind;
        if (exact) {
            condition.OwnerExpressions.push_back(&expression);
            condition.Nodes.push_back(&leaf);
        }
        return true;
    });
}

std::vector<ErasedOwner<TZEBExprNode>> DetachConditionNodes(
    TZEBExpression& expression, TZEBScanSearchConditionArray& conditions, std::int32_t first,
    std::int32_t second) {
    std::vector<ErasedOwner<TZEBExprNode>> detached;
    for (const std::int32_t position : {first, second}) {
        if (position < 0 || position >= conditions.Count()) continue;
        const TZEBScanSearchCondition& condition = conditions[position];
        const std::size_t n = std::min(condition.Nodes.size(), condition.OwnerExpressions.size());
        for (std::size_t k = 0; k < n; ++k) {
            if (condition.OwnerExpressions[k] != &expression || !expression.Root) continue;
            TZEBExprNode* node = condition.Nodes[k];
            if (expression.Root.get() == node) {
                detached.push_back(AdoptErased(expression.Root.release()));
                continue;
            }
            auto& operands = expression.Root->Operands;
            if (expression.Root->Kind() != TZEBExprNodeKind::Boolean ||
                expression.Root->Code != Op::And) {
                continue;
            }
            auto found = std::find_if(operands.begin(), operands.end(),
                                      [node](const TZEBExprNodePtr& p) { return p.get() == node; });
            if (found == operands.end()) continue;
            detached.push_back(AdoptErased(found->release()));
            operands.erase(found);
        }
    }
    return detached;
}

}  // namespace zeb
