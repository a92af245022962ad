/*
 * Evaluates the expression trees of SQL conditions and values row by row, binding each field
 * reference to a cursor's record buffer or to a row-source operator, and keeping per-group state
 * for aggregates. The base node walks its operands for binding, buffer hand-down, aggregate reset
 * and accumulation, and type and size queries; constants, fields, comparisons, three-valued
 * Boolean operators, arithmetic, concatenation, CAST and aggregates override what they compute. A
 * comparison of a cursor-bound field with a constant of the same storage type builds a plan that
 * reads the record bytes directly. Every structural change or rebinding bumps a process-wide
 * counter, and a plan is rebuilt at its next evaluation whenever the counter has moved.
 * TZEBExpression owns the root: it binds the root, then lets nodes adjust types to the bound
 * fields, groups buffer receivers by source, and joins conditions under AND; installed hooks hand
 * compiling and index-condition work to other code.
 */
#include "engine/core/sql/expression.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/core/byte_order.h"
#include "engine/core/core_error_codes.h"
#include "engine/core/cursor.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/sql/expression_hooks.h"
#include "engine/core/sql/expression_index_conditions.h"
#include "engine/core/string_compare.h"
#include "engine/core/value_compare.h"
#include "engine/core/zeb_exception.h"
#include "platform/rtl/codec.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text_case.h"

namespace zeb {

namespace detail {
// Bumped by CountTreeChange on every node destruction, operand addition, constant rebinding and
// field (re)binding. Comparison plans and buffer-receiver lists store ExpressionTreeChanges() when
// they are built and are rebuilt when the value differs, so any structural change makes them stale
// without having to track which node changed.
std::atomic<std::uint64_t> expression_tree_changes{0};
// Counts only the field resolutions in CanEvaluateIn that succeed in the second pass, matched by
// table name instead of by the name the query gave the table; nothing here reads it back.
std::atomic<std::uint64_t> fields_found_by_table_name{0};
}  // namespace detail

// The per-row steps of a filter are small; a call for each would cost as much
// as the step.
#define ZEB_ALWAYS_INLINE inline __attribute__((always_inline))

namespace {

using S = TZEBStorageType;
using Op = TZEBExprOperator;

// Char and String are the 8-bit texts held zero-terminated within their size. Wide texts are two
// bytes per unit, and memos are read through ReadBlob, so neither is handled by the 8-bit paths.
bool IsAnsiStorage(S type) {
    return type == S::Char || type == S::String;
}

// Sizes are summed in 64 bits and clamped on the way out, so that adding many operand sizes
// saturates instead of wrapping: two operands of 2147483647 bytes report 2147483647, not a
// negative size.
std::int32_t ClampToInt32(std::int64_t value) {
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// An 8-bit text value without copying it (texts in values and records are
// zero-terminated within their size).
std::string_view AnsiView(const TZEBVariant& value) {
    const auto* text = static_cast<const char*>(value.Data());
    // A negative size is taken as an empty text rather than turned into a huge unsigned limit.
    const std::size_t limit = value.Size() > 0 ? static_cast<std::size_t>(value.Size()) : 0;
    // A null data pointer gives the empty view; otherwise the text ends at its first zero or after
    // Size bytes, whichever comes first.
    return std::string_view(text, text == nullptr ? 0 : ::strnlen(text, limit));
}

// The two LOGICAL values in their in-memory form (True is -1), shared: a
// node's result borrows one of them instead of converting a bool into a new
// value for every row.
constexpr unsigned char kTruthBytes[2][2] = {{0x00, 0x00}, {0xFF, 0xFF}};

// The record buffer a comparison without a plan reads: none.
constexpr const void* kNoRecord = nullptr;

void SetTruthValue(TZEBVariant& value, bool truth) {
    // The value refers to the shared constant bytes instead of a copy, so setting a truth result
    // allocates nothing per row.
    value.SetBuffer(kTruthBytes[truth ? 1 : 0], 2, false, S::Logical);
}

// The length of a zero-terminated text within limit bytes; short field
// texts are scanned here rather than by a library call.
ZEB_ALWAYS_INLINE std::size_t BoundedLength(const char* text, std::size_t limit) {
    // Above 32 bytes the library scan pays off; a short field such as CHAR(10) is scanned by the
    // plain loop, which the caller can inline.
    if (limit > 32) return ::strnlen(text, limit);
    std::size_t length = 0;
    while (length < limit && text[length] != '\0') ++length;
    return length;
}

void CountTreeChange() noexcept {
    // Relaxed order is enough: the counter only signals that some change happened and guards no
    // other memory.
    detail::expression_tree_changes.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// Gives the SQL spelling for error messages (RaiseUnknownOperator, ComparisonHolds). Operators
// without a case here, such as Cast, In or Between, show as "unknown".
std::string_view OperatorDisplayName(TZEBExprOperator op) noexcept {
    switch (op) {
        case Op::Equal:
            return "=";
        case Op::NotEqual:
            return "<>";
        case Op::Greater:
            return ">";
        case Op::Less:
            return "<";
        case Op::GreaterOrEqual:
            return ">=";
        case Op::LessOrEqual:
            return "<=";
        case Op::Not:
            return "NOT";
        case Op::And:
            return "AND";
        case Op::Or:
            return "OR";
        case Op::Like:
            return "LIKE";
        case Op::NotLike:
            return "NOT LIKE";
        case Op::IsNull:
            return "IS NULL";
        case Op::IsNotNull:
            return "IS NOT NULL";
        case Op::Sum:
            return "+";
        case Op::Negate:
            return "-";
        case Op::Multiply:
            return "*";
        case Op::Divide:
            return "/";
        case Op::Concat:
            return "||";
        case Op::Upper:
            return "UPPER";
        case Op::Lower:
            return "LOWER";
        case Op::Trim:
            return "TRIM";
        case Op::LTrim:
            return "LTRIM";
        case Op::RTrim:
            return "RTRIM";
        case Op::AggSum:
            return "SUM";
        case Op::AggAvg:
            return "AVG";
        case Op::AggMin:
            return "MIN";
        case Op::AggMax:
            return "MAX";
        case Op::AggCount:
            return "COUNT";
        case Op::AggCountAll:
            return "COUNT(*)";
        default:
            return "unknown";
    }
}

// ---- Base node -------------------------------------------------------------------------

TZEBExprNode::TZEBExprNode(TZEBExprOperator code) : Code(code) {}

TZEBExprNode::~TZEBExprNode() {
    // A destroyed field node may be the target of a comparison plan, which keeps a pointer to the
    // field's RecordBuffer member; counting the change makes every plan rebuild before it reads
    // through such a pointer again.
    CountTreeChange();
}

TZEBExprNode& TZEBExprNode::AddOperand(TZEBExprNodePtr operand) {
    CountTreeChange();
    // The height is one more than the tallest operand's, and only grows as operands are added.
    height_ = std::max(height_, operand->height_ + 1);
    Operands.push_back(std::move(operand));
    // The reference stays valid as the vector grows, because the vector holds unique pointers and
    // the node itself does not move; the CAST constructor keeps it as SizeNode.
    return *Operands.back();
}

void TZEBExprNode::AdjustTypes() {
    // The default only walks down; the comparison node overrides this to narrow its constant.
    for (auto& operand : Operands) operand->AdjustTypes();
}

// No-op by default; TZEBExpression forwards EvaluateRow to the root.
void TZEBExprNode::EvaluateRow() {}

const TZEBVariant* TZEBExprNode::GetRowValue(std::int32_t) {
    // No row values by default; a caller gets nullptr.
    return nullptr;
}

bool TZEBExprNode::HasAggregates() {
    // True as soon as one operand subtree reports aggregates; the remaining operands are not
    // asked.
    return std::any_of(Operands.begin(), Operands.end(),
                       [](const TZEBExprNodePtr& operand) { return operand->HasAggregates(); });
}

bool TZEBExprNode::IsCountAll() {
    return false;
}

void TZEBExprNode::ResetAggregates() {
    for (auto& operand : Operands) operand->ResetAggregates();
}

void TZEBExprNode::AccumulateAggregates() {
    for (auto& operand : Operands) operand->AccumulateAggregates();
}

void TZEBExprNode::SetGroupRowCount(std::int32_t) {}

void TZEBExprNode::BindToOperator(TZEBExprRowSource* op, TZEBExprRowSource* second_op,
                                  TZEBCursor* cursor) {
    // Binding passes the same operators and cursor unchanged to every operand; field references
    // override this and do the actual lookup.
    for (auto& operand : Operands) operand->BindToOperator(op, second_op, cursor);
}

void TZEBExprNode::BindToCursor(TZEBCursor* cursor, TZEBExprRowSource* op,
                                TZEBCursor* second_cursor) {
    // Same walk as BindToOperator, for binding to a cursor; the field override resolves the name
    // against the cursor's field definitions.
    for (auto& operand : Operands) operand->BindToCursor(cursor, op, second_cursor);
}

void TZEBExprNode::SetRecordBuffer(const void* buffer, std::int32_t source) {
    // The base node hands the buffer on through HandDownRecordBuffer, so each operand is
    // dispatched by its buffer role instead of by a virtual call.
    for (auto& operand : Operands) operand->HandDownRecordBuffer(buffer, source);
}

void TZEBExprNode::CollectBufferReceivers(std::vector<TZEBExprNode*>& receivers) {
    // PassDown nodes are transparent and do not appear in the list; a field or custom node is
    // listed itself and its operands are not visited, so a custom node must pass the buffer on to
    // its own operands.
    if (buffer_role_ != BufferRole::PassDown) {
        receivers.push_back(this);
        return;
    }
    for (auto& operand : Operands) operand->CollectBufferReceivers(receivers);
}

void TZEBExprNode::HandDownRecordBuffer(const void* buffer, std::int32_t source) {
    // Dispatching on buffer_role_ replaces a virtual call per node for every row buffer handed
    // down.
    switch (buffer_role_) {
        case BufferRole::Field: {
            auto& field = static_cast<TZEBExprNodeField&>(*this);
            // Only the field of the matching source takes the buffer; in a join, source 0's buffer
            // leaves the fields of source 1 unchanged.
            if (field.SourceNumber() == source) field.RecordBuffer = buffer;
            return;
        }
        case BufferRole::PassDown:
            for (auto& operand : Operands) operand->HandDownRecordBuffer(buffer, source);
            return;
        case BufferRole::Custom:
            SetRecordBuffer(buffer, source);
            return;
    }
}

TZEBDataType TZEBExprNode::GetDataType() {
    // The operands' types are folded left to right with GetCommonDataType. A pair without a common
    // type gives None and ends the loop, and so does a node without operands; either case raises
    // kExpressionTypeUnknown.
    TZEBDataType type = TZEBDataType::None;
    for (std::size_t i = 0; i < Operands.size(); ++i) {
        const TZEBDataType next = Operands[i]->GetDataType();
        type = i == 0 ? next : GetCommonDataType(type, next, false);
        if (type == TZEBDataType::None) break;
    }
    if (type == TZEBDataType::None) throw EZEBException(core_error::kExpressionTypeUnknown);
    return type;
}

std::int32_t TZEBExprNode::GetDataSize() {
    // Only a sum, a concatenation or a CAST of text type has a size; every other node reports 0.
    if (Code != Op::Sum && Code != Op::Concat && Code != Op::Cast) return 0;
    if (!IsStringStorageType(DataTypeToStorageType(GetDataType()))) return 0;
    std::int64_t size = 0;
    // The size is the sum of the operands' sizes: a constant 'ab' concatenated with a 10-byte
    // field gives 2 + 10 = 12.
    for (auto& operand : Operands) size += operand->GetDataSize();
    return ClampToInt32(size);
}

std::int32_t TZEBExprNode::GetPrecision() {
    return 0;
}

void TZEBExprRowSource::TakeFilterCondition(std::unique_ptr<TZEBExpression> condition) {
    (void)condition;
    throw EZEBException(core_error::kNotImplemented);
}

bool TZEBExprNode::CanEvaluateIn(TZEBExprRowSource* op, TZEBExprRowSource* second_op, bool search,
                                 TZEBCursor* cursor, TZEBExprRowSource* level) {
    // Every operand must be evaluable in the given operators; the walk stops at the first that is
    // not, so the operands after it are not visited and keep their earlier resolution.
    for (auto& operand : Operands) {
        if (!operand->CanEvaluateIn(op, second_op, search, cursor, level)) return false;
    }
    return true;
}

bool TZEBExprNode::UsesOnlyFields(const std::vector<std::string>& names) {
    // The names must already be upper-cased, as ParseFieldNameList makes them; a node without
    // operands, such as a constant, uses no fields and passes.
    for (auto& operand : Operands) {
        if (!operand->UsesOnlyFields(names)) return false;
    }
    return true;
}

void TZEBExprNode::RaiseUnknownOperator(std::int32_t native_error) const {
    // Always throws; the caller supplies the native error number, and the message names the
    // operator as OperatorDisplayName spells it.
    throw EZEBException(native_error, "Unknown operator: '%s'", {OperatorDisplayName(Code)});
}

// ---- Constant --------------------------------------------------------------------------

TZEBExprNodeConst::TZEBExprNodeConst(const TZEBVariant& value) {
    // A constant has no operands, so a buffer handed to it reaches nothing.
    buffer_role_ = BufferRole::PassDown;
    // FastKind::Const lets comparisons and ViewOfOperand read Value directly without a GetValue
    // call.
    fast_kind_ = FastKind::Const;
    Value = value;
}

TZEBExprNodeConst::TZEBExprNodeConst(TZEBStorageType null_type) {
    buffer_role_ = BufferRole::PassDown;
    fast_kind_ = FastKind::Const;
    // The constant is a NULL that still carries a storage type, which GetDataType reports.
    Value.Reset(null_type);
}

void TZEBExprNodeConst::Rebind(const TZEBVariant& value) {
    // Replacing the value in place keeps pointers to this node valid for the tree that holds it.
    Value = value;
    // Comparisons copied the old value into their plans.
    CountTreeChange();
}

void TZEBExprNodeConst::Rebind(TZEBVariant&& value) {
    Value = std::move(value);
    // Plans copied the old constant's bytes, so the change is counted just as for the copying
    // overload.
    CountTreeChange();
}

void TZEBExprNodeConst::RebindText(std::string_view text) {
    // SetAsString keeps a text type the value has; any other type is
    // dropped first, so that the result is the plain text a fresh value
    // would hold.
    if (Value.StorageType() != TZEBStorageType::String) Value = TZEBVariant();
    Value.SetAsString(text);
    CountTreeChange();
}

TZEBDataType TZEBExprNodeConst::GetDataType() {
    // The data type follows the value's storage type, so a rebound constant may change the type
    // the tree reports.
    return StorageTypeToDataType(Value.StorageType());
}

std::int32_t TZEBExprNodeConst::GetDataSize() {
    // Only text values have a size; a NULL or a non-text constant reports 0.
    if (Value.IsNull() || !Value.IsStringType()) return 0;
    const std::int32_t length = std::max(Value.GetStringLength(), 0);
    // The size is in bytes, two per wide unit: a wide text of five characters reports 10.
    return Value.IsWideStringType() ? ClampToInt32(std::int64_t{length} * 2) : length;
}

// ---- Field reference ---------------------------------------------------------------------

namespace {

// TZEBExprNodeField::ViewInPlace, for the comparisons to inline.
inline bool ViewFieldInPlace(const TZEBExprNodeField& node, TZEBValueView& view) {
    // False sends the caller to GetValue: a field bound to an operator has no cursor, a field
    // without a current record has no buffer, and a memo must be read by ReadBlob.
    if (node.Cursor == nullptr || node.RecordBuffer == nullptr || node.StorageType == S::Memo ||
        node.StorageType == S::WideMemo)
        return false;
    view.Type = node.StorageType;
    // A NULL field gives a NULL view of the field's type, without reading the field's bytes.
    if (GetBufferBit(node.FieldNo, node.RecordBuffer)) {
        view.Data = nullptr;
        view.Size = 0;
        view.Null = true;
        return true;
    }
    const auto* field = static_cast<const unsigned char*>(node.RecordBuffer) + node.Offset;
    std::int32_t size = node.BufferSize();
    if (IsAnsiStorage(node.StorageType)) {
        const std::size_t length = BoundedLength(reinterpret_cast<const char*>(field),
                                                 static_cast<std::size_t>(node.BufferSize()));
        // A text that fills the whole field without a terminator is not viewed in place; GetValue
        // makes a terminated copy of it instead.
        if (length >= static_cast<std::size_t>(node.BufferSize())) return false;
        // The view's size counts the terminator: "abc" in a 10-byte field gives a size of 4.
        size = static_cast<std::int32_t>(length) + 1;
    } else if (node.StorageType == S::WideChar || node.StorageType == S::WideString) {
        const std::size_t units = static_cast<std::size_t>(node.BufferSize()) / 2;
        std::size_t length = 0;
        while (length < units && (field[2 * length] != 0 || field[2 * length + 1] != 0)) ++length;
        // As for 8-bit texts, a wide text without a zero unit inside the field falls back to
        // GetValue.
        if (length >= units) return false;
        // Units plus the terminating unit, in bytes: three units give a size of 8.
        size = static_cast<std::int32_t>(length + 1) * 2;
    }
    // The view points into the record buffer, so it is valid only while that buffer holds the same
    // row.
    view.Data = field;
    view.Size = size;
    view.Null = false;
    return true;
}

}  // namespace

TZEBExprNodeField::TZEBExprNodeField(std::string_view table_name, std::string_view field_name,
                                     TZEBCursor* cursor)
    : TableName(table_name), FieldName(field_name) {
    // BufferRole::Field makes HandDownRecordBuffer store the buffer here when the source number
    // matches.
    buffer_role_ = BufferRole::Field;
    fast_kind_ = FastKind::Field;
    // With a cursor given at construction the field is bound at once; otherwise a later
    // BindToCursor or BindToOperator must bind it before GetValue.
    if (cursor != nullptr) BindToCursor(cursor, nullptr, nullptr);
}

std::int32_t TZEBExprNodeField::SearchCursor(TZEBCursor& cursor) const {
    // A cursor without field definitions has no fields to find.
    if (cursor.FieldDefs == nullptr) return -1;
    const TZEBFieldDefs& physical = *cursor.FieldDefs;
    const auto search = [&](std::string_view name) -> std::int32_t {
        // The physical definitions are tried first, so a physical name wins over a projected name
        // that happens to be the same.
        const std::int32_t index = physical.IndexOfName(name);
        if (index >= 0) return index;
        if (cursor.VisibleFieldDefs != nullptr) {
            const std::int32_t visible = cursor.VisibleFieldDefs->IndexOfName(name);
            if (visible >= 0) {
                // A projection may show a physical field under another name.
                const std::int32_t field_no = cursor.VisibleFieldDefs->GetFieldDef(visible).FieldNo;
                // The visible definition's field number is used only when it lies within the
                // physical field count, so the result is always a valid physical index or -1.
                if (field_no >= 0 && field_no < physical.GetCount()) return field_no;
            }
        }
        return -1;
    };
    std::int32_t found = search(FieldName);
    // ResolvedName is the name an operator reported at binding, used when the name as written is
    // not on the cursor.
    if (found < 0 && !ResolvedName.empty()) found = search(ResolvedName);
    return found;
}

void TZEBExprNodeField::BindToCursor(TZEBCursor* cursor, TZEBExprRowSource* op,
                                     TZEBCursor* second_cursor) {
    // Comparisons planned for the field as it was bound before work them out anew.
    CountTreeChange();
    // A null cursor is refused before any state changes.
    if (cursor == nullptr) throw EZEBException(core_error::kFieldBindValueIsNull);
    // Passing an operator or a second cursor drops the earlier binding of that kind, so a stale
    // operator or cursor is not kept.
    if (op != nullptr) Operator = nullptr;
    if (second_cursor != nullptr) Cursor = nullptr;
    std::int32_t found = -1;
    // An outer reference belongs to the enclosing query and is looked for only in the second
    // cursor, then in the operator, never in the first cursor.
    if (IsOuterReference) {
        if (second_cursor != nullptr && (found = SearchCursor(*second_cursor)) >= 0) {
            Cursor = second_cursor;
        } else if (op != nullptr &&
                   op->FindFields(FieldName, TableName, false, nullptr, true, false) > 0) {
            std::vector<std::int32_t> positions;
            op->FindFields(FieldName, TableName, false, &positions, true, false);
            Operator = op;
            // Bound to an operator, the field's type and size come from the operator when asked,
            // so no cursor metadata is read here.
            FieldNo = positions.empty() ? -1 : positions.front();
            return;
        } else {
            // An outer reference found in neither place leaves the field without a new binding and
            // raises nothing.
            return;
        }
    } else {
        Operator = nullptr;
        Cursor = nullptr;
        // An inner reference starts from a clean binding and tries the first cursor, then the
        // second.
        if ((found = SearchCursor(*cursor)) >= 0) {
            Cursor = cursor;
        } else if (second_cursor != nullptr && (found = SearchCursor(*second_cursor)) >= 0) {
            Cursor = second_cursor;
        }
    }
    // Raised only when no cursor or operator has the field: kFieldNotFoundOnCursorBind with the
    // field name.
    if (Operator == nullptr && Cursor == nullptr)
        throw EZEBException(core_error::kFieldNotFoundOnCursorBind, {FieldName});
    if (Cursor == nullptr) return;
    const TZEBFieldDef& def = Cursor->FieldDefs->GetFieldDef(found);
    FieldNo = found;
    Offset = def.BufferOffset;
    DataType = def.DataType;
    // The storage type is derived once at binding, so the per-row reads do not convert the data
    // type again.
    StorageType = DataTypeToStorageType(def.DataType);
    Size = def.Size;
    buffer_size_ = def.BufferSize;
    // The buffer is cleared before it is set so that a field never keeps the previous cursor's
    // record.
    RecordBuffer = nullptr;
    // The field takes the cursor's current record at once, so a value read right after binding
    // sees the current row.
    SetRecordBuffer(Cursor->CurrentRecordBuffer, SourceNumber());
}

void TZEBExprNodeField::BindToOperator(TZEBExprRowSource* op, TZEBExprRowSource* second_op,
                                       TZEBCursor* cursor) {
    CountTreeChange();
    // Binding to an operator drops any cursor binding, so GetValue reads through the operator
    // until a cursor is bound again.
    Cursor = nullptr;
    RecordBuffer = nullptr;
    // The operator is tried before the second operator, so a name both have belongs to the first.
    for (TZEBExprRowSource* candidate : {op, second_op}) {
        if (candidate == nullptr) continue;
        // Planning found an outer reference outside this operator, though
        // the operator may answer to the qualifier as well (an aliased table
        // by its own name): the enclosing query's operator or cursor has it.
        if (IsOuterReference && candidate == op && (second_op != nullptr || cursor != nullptr))
            continue;
        std::vector<std::int32_t> positions;
        // SearchMode, set by CanEvaluateIn, chooses the FindFields flags, so the field is looked
        // up the way it was found at planning.
        if (candidate->FindFields(FieldName, TableName, !SearchMode, &positions, true, SearchMode) >
                0 &&
            !positions.empty()) {
            Operator = candidate;
            FieldNo = positions.front();
            ResolvedName = candidate->GetFieldName(FieldNo);
            DataType = candidate->GetFieldDataType(FieldNo);
            Size = candidate->GetFieldSize(FieldNo);
            Precision = candidate->GetFieldPrecision(FieldNo);
            StorageType = DataTypeToStorageType(DataType);
            // The value is fetched from the operator by field number, so no buffer offset applies.
            Offset = 0;
            return;
        }
    }
    if (IsOuterReference) {
        // An outer reference that neither operator answers for is bound to the enclosing query's
        // cursor, with the second operator as a fallback; a null cursor makes BindToCursor raise
        // kFieldBindValueIsNull.
        BindToCursor(cursor, second_op, cursor);
        return;
    }
    if (Operator == nullptr && Cursor == nullptr) {
        // The message names the field as written, qualified when a table was given: "t.a".
        const std::string name = TableName.empty() ? FieldName : TableName + "." + FieldName;
        throw EZEBException(core_error::kFieldNotFoundOnOperatorBind, {name});
    }
}

void TZEBExprNodeField::SetRecordBuffer(const void* buffer, std::int32_t source) {
    // A buffer for another source is ignored, as in HandDownRecordBuffer.
    if (source == SourceNumber()) RecordBuffer = buffer;
}

TZEBVariant& TZEBExprNodeField::GetValue() {
    // A memo's value is its text. The buffer stays for the next row's value.
    Value.ResetKeepingBuffer(StorageType == S::Memo       ? S::String
                             : StorageType == S::WideMemo ? S::WideString
                                                          : StorageType);
    // A field without a cursor or a current record reads through its operator; one with neither
    // raises kFieldWithoutDataset.
    if (Cursor == nullptr || RecordBuffer == nullptr) {
        if (Operator == nullptr || FieldNo < 0)
            throw EZEBException(core_error::kFieldWithoutDataset);
        Operator->GetFieldValue(Value, FieldNo, true);
        return Value;
    }
    // The type is reset first, so a NULL field returns a typed NULL without reading the field's
    // bytes.
    if (GetBufferBit(FieldNo, RecordBuffer)) return Value;
    if (StorageType == S::Memo || StorageType == S::WideMemo) {
        ReadBlob();
        return Value;
    }
    const auto* field = static_cast<const unsigned char*>(RecordBuffer) + Offset;
    if (IsAnsiStorage(StorageType)) {
        const auto* text = reinterpret_cast<const char*>(field);
        const std::size_t length = ::strnlen(text, static_cast<std::size_t>(buffer_size_));
        if (length < static_cast<std::size_t>(buffer_size_)) {
            // The value refers to the record bytes, with the terminator counted in its size; it is
            // only good while the buffer holds this row.
            Value.SetBuffer(field, static_cast<std::int32_t>(length) + 1, false, StorageType);
        } else {
            // Guards against a damaged record whose text lacks its terminator:
            // the value gets a terminated copy instead of a reference.
            Value.SetAsString(std::string_view(text, length));
        }
        return Value;
    }
    if (StorageType == S::WideChar || StorageType == S::WideString) {
        const std::size_t units = static_cast<std::size_t>(buffer_size_) / 2;
        std::size_t length = 0;
        while (length < units && (field[2 * length] != 0 || field[2 * length + 1] != 0)) ++length;
        if (length < units) {
            Value.SetBuffer(field, static_cast<std::int32_t>(length + 1) * 2, false, StorageType);
        } else {
            std::u16string text(length, u'\0');
            for (std::size_t i = 0; i < length; ++i)
                text[i] = static_cast<char16_t>(field[2 * i] | (field[2 * i + 1] << 8));
            Value.SetAsWideString(text);
        }
        return Value;
    }
    // A fixed-size value refers to its buffer_size_ bytes in the record.
    Value.SetBuffer(field, buffer_size_, false, StorageType);
    return Value;
}

bool TZEBExprNodeField::ViewInPlace(TZEBValueView& view) const {
    return ViewFieldInPlace(*this, view);
}

void TZEBExprNodeField::ReadBlob() {
    // Only a cursor that can read blob fields yields a memo's text; any other raises
    // kBlobValueNotRead.
    auto* reader = dynamic_cast<TZEBBlobFieldReader*>(Cursor);
    if (reader == nullptr) throw EZEBException(core_error::kBlobValueNotRead);
    const std::string bytes = reader->ReadBlobField(RecordBuffer, FieldNo);
    if (StorageType == S::Memo) {
        // A memo's text ends at its first zero byte, or at the end of the bytes read.
        Value.SetAsString(std::string_view(bytes.data(), ::strnlen(bytes.data(), bytes.size())));
        return;
    }
    // Wide memos hold UTF-16LE text.
    std::u16string text;
    text.reserve(bytes.size() / 2);
    // The bytes are read in pairs; an odd last byte is ignored, and the text ends at the first
    // zero unit.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                (static_cast<unsigned char>(bytes[i + 1]) << 8));
        if (unit == 0) break;
        text.push_back(unit);
    }
    Value.SetAsWideString(text);
}

TZEBDataType TZEBExprNodeField::GetDataType() {
    TZEBDataType type = TZEBDataType::None;
    if (Cursor != nullptr && FieldNo >= 0) {
        // A cursor-bound field reports the type cached at binding; an operator-bound one asks the
        // operator each time.
        type = DataType;
    } else if (Operator != nullptr && FieldNo >= 0) {
        type = Operator->GetFieldDataType(FieldNo);
    }
    // An unbound field raises kFieldExpressionTypeUnknown rather than reporting None.
    if (type == TZEBDataType::None) throw EZEBException(core_error::kFieldExpressionTypeUnknown);
    return type;
}

void TZEBExprNodeField::PreferWrittenName(TZEBExprRowSource* first, TZEBExprRowSource* second) {
    // Nothing is done unless parsing kept a written name apart from FieldName.
    if (WrittenFieldName.empty()) return;
    // A qualified name that its table has means that column, not the
    // select-list item it was taken for.
    const auto has_written = [&](TZEBExprRowSource* source) {
        return source != nullptr &&
               source->FindFields(WrittenFieldName, TableName, false, nullptr, true, false) == 1;
    };
    if (!has_written(first) && !has_written(second)) return;
    // The switch is made once and for good: the written name is cleared, so a later call does
    // nothing.
    FieldName = std::move(WrittenFieldName);
    WrittenFieldName.clear();
    // Plans and bindings made for the old name are stale now.
    CountTreeChange();
}

namespace {
// One chain per thread: each scope links itself in on construction and restores the previous one
// on destruction, so scopes must end in the reverse order they began, as block-scoped objects do.
thread_local TZEBEnclosingQueryScope* innermost_enclosing_query = nullptr;
}  // namespace

TZEBEnclosingQueryScope::TZEBEnclosingQueryScope(TZEBExprRowSource* level) noexcept
    : level_(level), previous_(innermost_enclosing_query) {
    // From here until this scope is destroyed, NamesQualifier also asks this query level.
    innermost_enclosing_query = this;
}

TZEBEnclosingQueryScope::~TZEBEnclosingQueryScope() {
    innermost_enclosing_query = previous_;
}

bool TZEBEnclosingQueryScope::NamesQualifier(std::string_view qualifier) {
    // The walk goes from the innermost query outwards and stops at the first level that gives a
    // table the qualifier as its name.
    for (const TZEBEnclosingQueryScope* scope = innermost_enclosing_query; scope != nullptr;
         scope = scope->previous_) {
        if (scope->level_ != nullptr && scope->level_->NamesQualifier(qualifier)) return true;
    }
    return false;
}

bool TZEBExprNodeField::CanEvaluateIn(TZEBExprRowSource* op, TZEBExprRowSource* second_op,
                                      bool search, TZEBCursor* cursor, TZEBExprRowSource* level) {
    // The earlier outer flag is kept so that a change is counted only when resolution flips the
    // field between inner and outer.
    const bool was_outer = IsOuterReference;
    IsOuterReference = false;
    bool found = false;
    // The written name is chosen before the search, so the lookups below use the name the tables
    // have.
    PreferWrittenName(op, second_op);
    // A qualifier is looked for first among the names the queries gave their
    // tables (aliases, names of unaliased tables), this query before the
    // enclosing one; an aliased table answers to its own name only when no
    // query has a table so called (inside a sub-select over "r1 AS x", r1
    // is the outer query's r1).
    const bool qualified = !TableName.empty();
    TZEBExprRowSource* const nearest = level != nullptr ? level : op;
    // Two passes: first by the names the query gave its tables, then, for a qualified name only,
    // by the tables' own names; an unqualified field ends after the first pass.
    for (const bool by_given_name : {true, false}) {
        if (!by_given_name && !qualified) break;
        const auto finds = [&](TZEBExprRowSource& source) {
            // In the first pass a qualified field matches only a source that names its qualifier,
            // so "x.a" is not found in a source that has a column a but no table called x.
            if (by_given_name && qualified && !source.NamesQualifier(TableName)) return false;
            return source.FindFields(FieldName, TableName, false, nullptr, true, false) == 1;
        };
        // Only exactly one match in the operator counts as found.
        if (op != nullptr) found = finds(*op);
        // A name that this query has is this query's, also where op lacks it
        // (another input of a join whose inputs the condition is offered to
        // has it) or has it twice: the enclosing queries are not asked. By
        // the names given to the tables, a qualifier that one of the query's
        // tables is called by is that table's, whether or not it has the
        // field.
        if (!found && nearest != nullptr &&
            (by_given_name && qualified
                 ? nearest->NamesQualifier(TableName)
                 : nearest->FindFields(FieldName, TableName, false, nullptr, true, false) > 0))
            break;
        if (!found && second_op != nullptr) {
            found = finds(*second_op);
            // A field found only in the second operator belongs to the other input and is marked
            // as an outer reference.
            IsOuterReference = found;
        }
        // The enclosing query's cursor answers for what neither operator has
        // (a correlated sub-select over a table the outer query filters).
        if (!found && cursor != nullptr &&
            (!by_given_name || !qualified || rtl::SameText(TableName, cursor->TableName))) {
            // The cursor is only asked in the first pass when an unqualified field or the
            // qualifier matches the cursor's table name, compared without regard to letter case.
            found = SearchCursor(*cursor) >= 0;
            IsOuterReference = found;
        }
        if (found) {
            if (!by_given_name)
                detail::fields_found_by_table_name.fetch_add(1, std::memory_order_relaxed);
            break;
        }
        // A table of a query around this one is so called: the name is that
        // table's, to be read where the input that has it is offered.
        if (by_given_name && qualified && TZEBEnclosingQueryScope::NamesQualifier(TableName)) break;
    }
    // The search flag is remembered only on success, and BindToOperator uses it to look the field
    // up the same way.
    if (found) SearchMode = search;
    // The expression hands each source's buffer to the fields it listed for it.
    if (IsOuterReference != was_outer) CountTreeChange();
    return found;
}

bool TZEBExprNodeField::UsesOnlyFields(const std::vector<std::string>& names) {
    // The field name is upper-cased to match the upper-cased list; the table name is ignored, so
    // "t.a" passes when "A" is listed.
    const std::string upper = AnsiUpperCaseEngine(FieldName);
    return std::find(names.begin(), names.end(), upper) != names.end();
}

// ---- Comparison ----------------------------------------------------------------------------

namespace {

// The operand's value: a bound field's where it lies, a constant's as it
// is, any other by GetValue.
inline TZEBValueView ViewOfOperand(TZEBExprNode& node) {
    TZEBValueView view;
    // A constant's value is viewed as it is, without a call to GetValue.
    if (node.IsConstNode()) return TZEBValueView::Of(node.Value);
    // A field is viewed in place when ViewFieldInPlace allows it; otherwise, as for any other
    // node, GetValue builds the value.
    if (node.IsFieldNode() && ViewFieldInPlace(static_cast<const TZEBExprNodeField&>(node), view))
        return view;
    return TZEBValueView::Of(node.GetValue());
}

// Whether comparison code (1-6) holds for a raw compare result r, in the
// strict NULL mode (every comparison with NULL false) and, folded first, in
// the NULL-lowest mode.
constexpr bool kComparisonHolds[7][6] = {
    //  equal  less   greater firstnull secondnull bothnull
    {false, false, false, false, false, false},  // (no code 0)
    {true, false, false, false, false, false},   // =
    {false, true, true, false, false, false},    // <>
    {false, false, true, false, false, false},   // >
    {false, true, false, false, false, false},   // <
    {true, false, true, false, false, false},    // >=
    {true, true, false, false, false, false},    // <=
};

// Bytes equal, without a library call for the short texts of most fields.
ZEB_ALWAYS_INLINE bool SameBytes(const void* a, const void* b, std::size_t length) {
    // Above 16 bytes the library compare is used; shorter texts, the most common in fields, use
    // the loop below.
    if (length > 16) return std::memcmp(a, b, length) == 0;
    // Without an early exit: which byte differs is data, a branch on it
    // would be mispredicted.
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    for (std::size_t i = 0; i < length; ++i)
        if (pa[i] != pb[i]) return false;
    return true;
}

// GetStringLength of the value.
std::int32_t TextLengthOf(const TZEBValueView& view) {
    // -1 for a NULL value, for missing data and for non-text types; as a compare length it means
    // the whole value.
    if (view.Null || view.Data == nullptr) return -1;
    // Characters without the terminator: an 8-bit size of 4 is 3 characters, a wide size of 8 is 3
    // units.
    if (IsAnsiStorage(view.Type)) return view.Size - 1;
    if (view.Type == S::WideChar || view.Type == S::WideString) return view.Size / 2 - 1;
    return -1;
}

// Two 8-bit texts, each ending at its zero or after its size, hold the same
// bytes.
bool SameAnsiBytes(const TZEBValueView& a, const TZEBValueView& b) {
    const auto length = [](const TZEBValueView& v) -> std::size_t {
        if (v.Data == nullptr) return 0;
        const auto* text = static_cast<const char*>(v.Data);
        // A negative size means the text is bounded only by its terminator.
        return v.Size < 0 ? std::strlen(text)
                          : BoundedLength(text, static_cast<std::size_t>(v.Size));
    };
    const std::size_t length_a = length(a);
    // The lengths are compared first, so the bytes are read only for texts of equal length.
    return length_a == length(b) && SameBytes(a.Data, b.Data, length_a);
}

}  // namespace

TZEBExprNodeComparison::TZEBExprNodeComparison(TZEBExprOperator code, TZEBExprNodePtr left,
                                               TZEBExprNodePtr right, bool case_insensitive,
                                               bool partial_compare, bool strict_null_compare,
                                               std::uint8_t quantifier)
    : TZEBExprNode(code), StrictNullCompare(strict_null_compare), Quantifier(quantifier) {
    // The comparison passes the buffer to its operands, and FastKind::Comparison lets Boolean
    // operators call HoldsInline directly.
    buffer_role_ = BufferRole::PassDown;
    fast_kind_ = FastKind::Comparison;
    CaseInsensitive = case_insensitive;
    PartialCompare = partial_compare;
    // The result is a LOGICAL that HoldsInline and HoldsGeneral point at the shared truth bytes.
    Value.Reset(S::Logical);
    AddOperand(std::move(left));
    AddOperand(std::move(right));
}

void TZEBExprNodeComparison::AdjustTypes() {
    // A wide constant meeting an 8-bit text field is narrowed once, instead of
    // widening the field's value at every comparison.
    for (int side = 0; side < 2 && Operands.size() == 2; ++side) {
        TZEBExprNode& field = *Operands[side];
        TZEBExprNode& other = *Operands[1 - side];
        if (field.Kind() != TZEBExprNodeKind::Field || other.Kind() != TZEBExprNodeKind::Const)
            continue;
        const auto& field_node = static_cast<TZEBExprNodeField&>(field);
        if (IsAnsiStorage(field_node.StorageType) && other.Value.IsWideStringType()) {
            // The constant is narrowed once at binding, so each row compares two 8-bit texts
            // instead of widening the field's value.
            other.Value.CastTo(S::String);
            CountTreeChange();  // the planned comparison holds the constant as it was
        }
    }
}

TZEBVariant& TZEBExprNodeComparison::GetValue() {
    // The result goes into Value as a side effect of Holds.
    Holds();
    return Value;
}

bool TZEBExprNodeComparison::Holds() {
    return HoldsInline();
}

ZEB_ALWAYS_INLINE bool TZEBExprNodeComparison::HoldsInline() {
    // The plan is rebuilt after any tree change, such as a rebinding or a rebound constant, before
    // its saved offsets or bytes are used.
    if (plan_changes_ != ExpressionTreeChanges()) MakePlan();
    const int outcome = ComparePlanned();
    if (outcome >= 0) {
        // Bit outcome of plan_holds_ tells whether the operator holds for that outcome: 0 to 2 for
        // equal, less and greater, 3 for a NULL field.
        const bool holds = ((plan_holds_ >> outcome) & 1) != 0;
        SetTruthValue(Value, holds);
        return holds;
    }
    // -1 means the plan cannot decide this row, so the general comparison of the operand values
    // does.
    return HoldsGeneral();
}

bool TZEBExprNodeComparison::HoldsGeneral() {
    // Only the six comparison operators are evaluated; any other raises with native error 30117.
    if (!IsComparisonOperator(Code)) RaiseUnknownOperator(30117);
    bool holds;
    if (Quantifier != 0) {
        const TZEBVariant& left = Operand(0).GetValue();
        // A quantified comparison needs a sub-select as its second operand, which decides it
        // against the left value.
        if (Operand(1).Kind() != TZEBExprNodeKind::Subquery) RaiseUnknownOperator(30117);
        auto& subquery = static_cast<TZEBExprNodeSubquery&>(Operand(1));
        holds = subquery.CompareQuantified(Code, Quantifier, left);
    } else {
        if (Operands.size() < 2) RaiseUnknownOperator(30117);
        TZEBCompareResult r = CompareOperands();
        // Outside the strict mode the NULL outcomes are folded as the NULL-lowest order sees them
        // before the table is read.
        if (!StrictNullCompare) r = FoldCompareResult(r);
        // Row by operator code, column by outcome: r Less for < (code 4) holds, r Equal for <>
        // (code 2) does not.
        holds = kComparisonHolds[OperatorCode(Code)][static_cast<int>(r)];
    }
    SetTruthValue(Value, holds);
    return holds;
}

void TZEBExprNodeComparison::MakePlan() {
    plan_changes_ = ExpressionTreeChanges();
    // The plan starts as General with no record, so any early return below leaves a plan that
    // ComparePlanned answers with -1.
    plan_kind_ = PlanKind::General;
    plan_record_ = &kNoRecord;
    if (!IsComparisonOperator(Code) || Quantifier != 0 || Operands.size() != 2) return;
    const TZEBExprNode* first = Operands[0].get();
    const TZEBExprNode* second = Operands[1].get();
    const bool field_first = first->IsFieldNode();
    if (!(field_first ? second->IsConstNode() : first->IsConstNode() && second->IsFieldNode()))
        return;
    const auto& field = static_cast<const TZEBExprNodeField&>(field_first ? *first : *second);
    const TZEBVariant& constant = (field_first ? second : first)->Value;
    const S type = field.StorageType;
    // A plan is made only for a cursor-bound field and a non-NULL constant of exactly the field's
    // storage type; mixed types go the general way.
    if (field.Cursor == nullptr || field.FieldNo < 0 || constant.IsNull() ||
        constant.StorageType() != type)
        return;
    PlanKind kind;
    if (type == S::Char || type == S::String) {
        // Case-sensitive equality of texts is equality of their bytes.
        if ((Code != Op::Equal && Code != Op::NotEqual) || CaseInsensitive || PartialCompare)
            return;
        plan_text_.assign(static_cast<const char*>(constant.Data()),
                          static_cast<std::size_t>(std::max(constant.Size(), 0)));
        // The text ends at its first zero, or at its size.
        plan_text_.resize(::strnlen(plan_text_.c_str(), plan_text_.size()));
        // A one-character constant is compared in one two-byte load of character and terminator,
        // which needs a field of at least two bytes.
        kind = plan_text_.size() == 1 && field.BufferSize() >= 2 ? PlanKind::AnsiCharacter
                                                                 : PlanKind::AnsiEqual;
    } else if (type == S::Integer && constant.Size() >= 4) {
        // The constant's raw bytes are kept, so each row compares them with the field's bytes
        // without a variant.
        std::memcpy(plan_number_, constant.Data(), 4);
        kind = PlanKind::Integer;
    } else if (type == S::Float && constant.Size() >= 8) {
        std::memcpy(plan_number_, constant.Data(), 8);
        kind = PlanKind::Float;
    } else if (type == S::LargeInt && constant.Size() >= 8) {
        std::memcpy(plan_number_, constant.Data(), 8);
        kind = PlanKind::LargeInt;
    } else {
        return;
    }
    // Outcomes seen from the field, then as the general path sees them from
    // the first operand, folded in the NULL-lowest mode.
    static constexpr TZEBCompareResult kMirrored[3] = {
        TZEBCompareResult::Equal, TZEBCompareResult::Greater, TZEBCompareResult::Less};
    plan_holds_ = 0;
    // Each outcome seen from the field is mirrored to the first operand's view: for 5 < field, a
    // field greater than 5 makes 5 Less, so bit 2 is set.
    for (int outcome = 0; outcome < 4; ++outcome) {
        TZEBCompareResult r;
        if (outcome == 3) {
            // A NULL field is FirstNull when the field comes first and SecondNull when the
            // constant does.
            r = field_first ? TZEBCompareResult::FirstNull : TZEBCompareResult::SecondNull;
        } else {
            const auto c = static_cast<TZEBCompareResult>(outcome);
            r = field_first ? c : kMirrored[outcome];
        }
        if (!StrictNullCompare) r = FoldCompareResult(r);
        if (kComparisonHolds[OperatorCode(Code)][static_cast<int>(r)])
            plan_holds_ = static_cast<std::uint8_t>(plan_holds_ | (1u << outcome));
    }
    // The plan points at the field's RecordBuffer member rather than the buffer, so a new row's
    // buffer is seen without replanning.
    plan_record_ = &field.RecordBuffer;
    // The NULL bit's byte and mask, worked out once: field 10 is byte 1, mask 0x04.
    plan_null_byte_ = field.FieldNo >> 3;
    plan_null_mask_ = static_cast<std::uint8_t>(1u << (field.FieldNo & 7));
    plan_offset_ = field.Offset;
    plan_buffer_size_ = field.BufferSize();
    plan_kind_ = kind;
}

ZEB_ALWAYS_INLINE int TZEBExprNodeComparison::ComparePlanned() const {
    // Without a plan, the record is none.
    const void* record = *plan_record_;
    // A general plan points at kNoRecord, and a field without a current record holds nullptr: both
    // return -1.
    if (record == nullptr) return -1;
    // The field's NULL bit, as GetBufferBit reads it.
    if ((static_cast<const unsigned char*>(record)[plan_null_byte_] & plan_null_mask_) != 0)
        return 3;
    const auto* value = static_cast<const unsigned char*>(record) + plan_offset_;
    // Tests in a row rather than a jump table: the conditions of one filter
    // have different kinds, and an indirect jump that changes its target
    // from one call to the next is mispredicted.
    if (plan_kind_ == PlanKind::AnsiCharacter) {
        // A text of one character (the codes filters test most) and its
        // zero in one load; the field has room for both.
        const bool same = LoadU16(value) == LoadU16(plan_text_.c_str());
        // Unequal reports Greater; only = and <> are planned for texts, and for them any unequal
        // outcome gives the same answer.
        return static_cast<int>(same ? TZEBCompareResult::Equal : TZEBCompareResult::Greater);
    }
    if (plan_kind_ == PlanKind::AnsiEqual) {
        // The field holds the constant's text exactly when its bytes match
        // the constant's up to and including its terminating zero (a field
        // without any zero holds a longer text). One pass finds both the
        // end of the constant and the first difference.
        const char* text = plan_text_.c_str();
        const auto field_size = static_cast<std::size_t>(plan_buffer_size_);
        for (std::size_t i = 0;; ++i) {
            // The field ends before the constant's text does: read by GetValue.
            if (i >= field_size) return -1;
            const auto expected = static_cast<unsigned char>(text[i]);
            if (value[i] != expected) return static_cast<int>(TZEBCompareResult::Greater);
            if (expected == 0) return static_cast<int>(TZEBCompareResult::Equal);
        }
    }
    if (plan_kind_ == PlanKind::Integer)
        return static_cast<int>(detail::Ordered(LoadI32(value), LoadI32(plan_number_)));
    if (plan_kind_ == PlanKind::Float)
        return static_cast<int>(detail::Ordered(LoadF64(value), LoadF64(plan_number_)));
    return static_cast<int>(detail::Ordered(LoadI64(value), LoadI64(plan_number_)));
}

namespace {

TZEBCompareResult CompareViews(Op code, const TZEBValueView& left, const TZEBValueView& right,
                               bool case_insensitive, bool partial_compare) {
    // With both values non-NULL 8-bit texts, case-sensitive full equality is decided by the bytes
    // alone.
    if ((code == Op::Equal || code == Op::NotEqual) && !case_insensitive && !partial_compare &&
        !left.Null && !right.Null && IsAnsiStorage(left.Type) && IsAnsiStorage(right.Type)) {
        // Case-sensitive equality of texts is equality of their bytes.
        return SameAnsiBytes(left, right) ? TZEBCompareResult::Equal : TZEBCompareResult::Greater;
    }
    // A partial compare looks at as many characters as the right text has.
    const std::int32_t max_length = partial_compare ? TextLengthOf(right) : -1;
    return CompareValueBuffers(left.Data, right.Data, left.Type, right.Type, left.Null, right.Null,
                               max_length, case_insensitive, left.Size, right.Size);
}

}  // namespace

TZEBCompareResult TZEBExprNodeComparison::CompareOperands() {
    // Field operands are compared where they lie in the record buffer.
    return CompareViews(Code, ViewOfOperand(*Operands[0]), ViewOfOperand(*Operands[1]),
                        CaseInsensitive, PartialCompare);
}

bool ComparisonHolds(TZEBExprOperator code, const TZEBVariant& first, const TZEBVariant& second,
                     bool strict_null_compare) {
    // Operators other than the six comparisons raise kComparisonOperatorUnknown with the
    // operator's name.
    if (!IsComparisonOperator(code))
        throw EZEBException(core_error::kComparisonOperatorUnknown, {OperatorDisplayName(code)});
    // A free comparison of two values: case-sensitive and over the whole text.
    TZEBCompareResult r =
        CompareViews(code, TZEBValueView::Of(first), TZEBValueView::Of(second), false, false);
    if (!strict_null_compare) r = FoldCompareResult(r);
    return kComparisonHolds[OperatorCode(code)][static_cast<int>(r)];
}

// ---- Boolean operators -------------------------------------------------------------------

TZEBExprNodeBoolean::TZEBExprNodeBoolean(TZEBExprOperator code) : TZEBExprNode(code) {
    // FastKind::Boolean lets enclosing Boolean operators call Evaluate instead of going through
    // GetValue.
    buffer_role_ = BufferRole::PassDown;
    fast_kind_ = FastKind::Boolean;
    Value.Reset(S::Logical);
}

void TZEBExprNodeBoolean::SetResult(bool value) {
    SetTruthValue(Value, value);
}

namespace {

TZEBTruth TruthOf(const TZEBVariant& value) {
    // A NULL of any type is Unknown; any other value is read as a truth value.
    if (value.IsNull()) return TZEBTruth::Unknown;
    return ReadTruthValue(value) ? TZEBTruth::True : TZEBTruth::False;
}

// An operand's GetValue as a truth value; comparisons and Boolean operators
// answer directly.
ZEB_ALWAYS_INLINE TZEBTruth TruthOfOperand(TZEBExprNode& node) {
    // A comparison never gives Unknown: its NULL outcomes are already resolved to true or false by
    // the NULL mode.
    if (node.IsComparisonNode())
        return static_cast<TZEBExprNodeComparison&>(node).HoldsInline() ? TZEBTruth::True
                                                                        : TZEBTruth::False;
    if (node.IsBooleanNode()) return static_cast<TZEBExprNodeBoolean&>(node).Evaluate();
    return TruthOf(node.GetValue());
}

}  // namespace

TZEBVariant& TZEBExprNodeBoolean::GetValue() {
    Evaluate();
    return Value;
}

// The three-valued truth is returned and also written to Value, so GetValue and Evaluate give the
// same result.
TZEBTruth TZEBExprNodeBoolean::Evaluate() {
    switch (Code) {
        case Op::Not: {
            const TZEBTruth truth = TruthOfOperand(Operand(0));
            // NOT of NULL stays NULL.
            if (truth == TZEBTruth::Unknown) {
                SetUnknown();
                return truth;
            }
            SetResult(truth == TZEBTruth::False);
            return truth == TZEBTruth::False ? TZEBTruth::True : TZEBTruth::False;
        }
        case Op::And:
        case Op::Or: {
            // AND stops at the first FALSE, OR at the first TRUE; a NULL
            // operand makes the result NULL unless a later one decides.
            const TZEBTruth decisive = Code == Op::Or ? TZEBTruth::True : TZEBTruth::False;
            bool unknown = false;
            const std::size_t count = Operands.size();
            for (std::size_t k = 0; k < count; ++k) {
                const TZEBTruth truth = TruthOfOperand(*Operands[k]);
                // An Unknown operand cannot decide; it only makes the result NULL should no later
                // operand decide.
                if (truth == TZEBTruth::Unknown) {
                    unknown = true;
                    continue;
                }
                // Once every earlier operand was known and not decisive, the last one's truth is
                // the result either way.
                if (k + 1 == count && !unknown) {
                    // The last operand after only undecisive ones is the
                    // result, taken without a branch on its value.
                    SetResult(truth == TZEBTruth::True);
                    return truth;
                }
                if (truth == decisive) {
                    SetResult(decisive == TZEBTruth::True);
                    return decisive;
                }
            }
            if (unknown) {
                SetUnknown();
                return TZEBTruth::Unknown;
            }
            // Reached only without operands: an empty AND is TRUE and an empty OR is FALSE.
            SetResult(decisive == TZEBTruth::False);
            return decisive == TZEBTruth::False ? TZEBTruth::True : TZEBTruth::False;
        }
        default:
            // The other operators set Value themselves, and their truth is read back from it.
            return TruthOf(EvaluateOther());
    }
}

TZEBVariant& TZEBExprNodeBoolean::EvaluateOther() {
    switch (Code) {
        case Op::In:
        case Op::NotIn: {
            // The left value is kept in work_ while the list items are evaluated.
            work_.Assign(Operand(0).GetValue(), true);
            bool found = false;
            // A single sub-select operand decides membership itself, even for a NULL left value.
            if (OperandCount() == 2 && Operand(1).Kind() == TZEBExprNodeKind::Subquery) {
                found = static_cast<TZEBExprNodeSubquery&>(Operand(1)).Contains(work_);
            } else {
                // A NULL left value against a list gives NULL.
                if (work_.IsNull()) {
                    SetUnknown();
                    break;
                }
                for (std::size_t i = 1; i < Operands.size() && !found; ++i) {
                    const TZEBVariant& item = Operands[i]->GetValue();
                    // NULL items are skipped, so 2 IN (1, NULL) is FALSE, not NULL.
                    if (item.IsNull()) continue;
                    found = work_.Compare(item, true, true, false) == TZEBCompareResult::Equal;
                }
            }
            SetResult(Code == Op::In ? found : !found);
            break;
        }
        case Op::Exists:
            // EXISTS needs a sub-select operand; anything else raises kOtherOperatorUnknown.
            if (Operands.empty() || Operand(0).Kind() != TZEBExprNodeKind::Subquery)
                RaiseUnknownOperator(core_error::kOtherOperatorUnknown);
            SetResult(static_cast<TZEBExprNodeSubquery&>(Operand(0)).Exists());
            break;
        case Op::Between:
        case Op::NotBetween: {
            work_.Assign(Operand(0).GetValue(), true);
            const TZEBVariant& low = Operand(1).GetValue();
            const TZEBVariant& high = Operand(2).GetValue();
            // Any NULL among the value and the two bounds gives NULL.
            if (work_.IsNull() || low.IsNull() || high.IsNull()) {
                SetUnknown();
                break;
            }
            const TZEBCompareResult to_low = work_.Compare(low, true, true, false);
            const TZEBCompareResult to_high = work_.Compare(high, true, true, false);
            // Both bounds are inclusive: 5 BETWEEN 5 AND 7 holds, and so does 7.
            const bool inside =
                (to_low == TZEBCompareResult::Equal || to_low == TZEBCompareResult::Greater) &&
                (to_high == TZEBCompareResult::Equal || to_high == TZEBCompareResult::Less);
            SetResult(Code == Op::Between ? inside : !inside);
            break;
        }
        case Op::Like:
        case Op::NotLike:
            EvaluateLike();
            break;
        case Op::IsNull:
            SetResult(Operand(0).GetValue().IsNull());
            break;
        case Op::IsNotNull:
            SetResult(!Operand(0).GetValue().IsNull());
            break;
        default:
            // Any other operator raises, so Value is never returned with a stale result for it.
            RaiseUnknownOperator(core_error::kOtherOperatorUnknown);
    }
    return Value;
}

void TZEBExprNodeBoolean::EvaluateLike() {
    const TZEBVariant& pattern = Operand(1).GetValue();
    // A NULL pattern gives NULL, whatever the value.
    if (pattern.IsNull()) {
        SetUnknown();
        return;
    }
    const TZEBVariant& value = Operand(0).GetValue();
    // A NULL value is matched as the empty text of the pattern's type.
    const S value_type = value.IsNull() ? pattern.StorageType() : value.StorageType();
    const S common = GetCommonStorageType(value_type, pattern.StorageType(), false);
    // The common type of value and pattern must be a text; otherwise kLikeArgumentNotString is
    // raised.
    if (!IsStringStorageType(common))
        throw EZEBException(core_error::kLikeArgumentNotString, {"LIKE"});
    const bool escape = !EscapeChar.empty();
    bool match;
    // If either side makes the common type wide, both are matched as wide texts.
    if (IsWideStringStorageType(common)) {
        const std::u16string text = value.IsNull() ? std::u16string() : value.GetAsWideString();
        const std::u16string wide_pattern = pattern.GetAsWideString();
        // Only the first character of the escape text is used.
        const char16_t escape_char = escape ? rtl::AnsiCharToWide(EscapeChar[0]) : u'\0';
        match = MatchLikePatternWide(text, wide_pattern, escape, CaseInsensitive, escape_char);
    } else {
        std::string text_copy;
        std::string pattern_copy;
        std::string_view text;
        std::string_view pattern_text;
        if (!value.IsNull()) {
            // 8-bit texts are matched where they lie; other types are first converted into a local
            // copy.
            if (IsAnsiStorage(value.StorageType())) {
                text = AnsiView(value);
            } else {
                text_copy = value.GetAsString();
                text = text_copy;
            }
        }
        if (IsAnsiStorage(pattern.StorageType())) {
            pattern_text = AnsiView(pattern);
        } else {
            pattern_copy = pattern.GetAsString();
            pattern_text = pattern_copy;
        }
        match = MatchLikePattern(text, pattern_text, escape, CaseInsensitive,
                                 escape ? EscapeChar[0] : '\0');
    }
    SetResult(Code == Op::Like ? match : !match);
}

// ---- Arithmetic ------------------------------------------------------------------------------

TZEBExprNodeArithmetic::TZEBExprNodeArithmetic(TZEBExprOperator code) : TZEBExprNode(code) {}

TZEBVariant& TZEBExprNodeArithmetic::GetValue() {
    switch (Code) {
        case Op::Sum:
            // The sum is n-ary and taken left to right, starting from a copy of the first operand.
            Value.Assign(Operand(0).GetValue(), true);
            for (std::size_t i = 1; i < Operands.size(); ++i) {
                TZEBExprNode& term = *Operands[i];
                // a - b is the sum of a and the negation of b; subtracting in
                // the common type keeps an unsigned b from wrapping in its
                // own width before the sum.
                if (term.Code == Op::Negate && term.Kind() == TZEBExprNodeKind::Arithmetic &&
                    term.OperandCount() == 1) {
                    // A negated term is subtracted in the common type: a BYTE b is not negated in
                    // its own width first.
                    Value.Subtract(term.Operand(0).GetValue());
                } else {
                    Value.Add(term.GetValue());
                }
            }
            break;
        case Op::Negate: {
            const TZEBVariant& operand = Operand(0).GetValue();
            // Integer negation is computed as 0 - x, which widens the result to at least INTEGER.
            if (detail::IsIntegerType(operand.StorageType())) {
                // -x is 0 - x, in the type of that difference: a BYTE of 5
                // gives the INTEGER -5 and a SHORTINT of -128 the INTEGER
                // 128, instead of an overflow in the operand's own width.
                Value.SetAsInteger(0);
                Value.Subtract(operand);
                break;
            }
            Value.Assign(operand, true);
            // A NULL stays NULL; any other value is negated in its own type.
            if (!Value.IsNull()) Value.Negate();
            break;
        }
        case Op::Multiply:
            Value.Assign(Operand(0).GetValue(), true);
            Value.Multiply(Operand(1).GetValue());
            break;
        case Op::Divide:
            Value.Assign(Operand(0).GetValue(), true);
            Value.Divide(Operand(1).GetValue());
            break;
        default:
            // Any other code raises with native error 30121.
            RaiseUnknownOperator(30121);
    }
    return Value;
}

TZEBDataType TZEBExprNodeArithmetic::GetDataType() {
    // Codes outside the range from Sum to Divide raise, as GetValue does.
    if (Code < Op::Sum || Code > Op::Divide) RaiseUnknownOperator(30121);
    const TZEBDataType type = TZEBExprNode::GetDataType();
    // The negation of an integer has the type of 0 - x (see GetValue).
    if (Code == Op::Negate && detail::IsIntegerType(DataTypeToStorageType(type)))
        return GetCommonDataType(TZEBDataType::Integer, type, false);
    return type;
}

// ---- Concatenation ------------------------------------------------------------------------

TZEBExprNodeStringFunction::TZEBExprNodeStringFunction(TZEBExprOperator code)
    : TZEBExprNode(code) {}

TZEBVariant& TZEBExprNodeStringFunction::GetValue() {
    // Only concatenation is evaluated by this node; any other code raises kConcatOperatorUnknown.
    if (Code != Op::Concat) RaiseUnknownOperator(core_error::kConcatOperatorUnknown);
    Concatenate();
    return Value;
}

void TZEBExprNodeStringFunction::Concatenate() {
    Value.Assign(Operand(0).GetValue(), true);
    // A non-text first operand is cast to an 8-bit text first, so 5 || 'a' starts from the text
    // '5'.
    if (!Value.IsStringType()) Value.CastTo(S::String);
    std::size_t i = 1;
    while (i < Operands.size()) {
        // Once the value is a wide text, the rest continues in the wide run, which returns the
        // next operand to process.
        if (!Value.IsNull() && Value.IsWideStringType()) {
            i = ConcatenateWide(i);
            continue;
        }
        // A NULL value, or a text that is not 8-bit, takes one operand through the general Add.
        if (Value.IsNull() || !IsAnsiStorage(Value.StorageType())) {
            // NULL takes the general sum (a NULL text takes the type of the
            // next value).
            Value.Add(Operands[i++]->GetValue());
            continue;
        }
        // A run of parts that keep the value an 8-bit text: each is appended
        // as the sum would, the value written once at the end of the run.
        S type = Value.StorageType();
        // text_ is a member that keeps its capacity from row to row; the run starts from the
        // current 8-bit value.
        text_.assign(AnsiView(Value));
        bool appended = false;
        const TZEBVariant* pending = nullptr;  // evaluated, but not an 8-bit sum
        for (; i < Operands.size(); ++i) {
            const TZEBVariant& part = Operands[i]->GetValue();
            if (part.IsNull()) continue;  // a text plus NULL stays the text
            const S common = GetCommonStorageType(type, part.StorageType(), false);
            // A part whose sum would not stay an 8-bit text ends the run; it is added through Add
            // once the run's text is written.
            if (!IsAnsiStorage(common)) {
                pending = &part;
                ++i;
                break;
            }
            if (IsAnsiStorage(part.StorageType())) {
                text_.append(AnsiView(part));
            } else {
                text_.append(part.GetAsString());
            }
            // The run's type follows the common type, as a sequence of Add calls would change it.
            type = common;
            appended = true;
        }
        if (appended) {
            // Guards against a text longer than the 32-bit size of a value.
            if (text_.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
                throw EZEBException(core_error::kAllocationSizeInvalid,
                                    {static_cast<std::int64_t>(text_.size()) + 1});
            // The terminator is counted in the size.
            Value.SetBuffer(text_.c_str(), static_cast<std::int32_t>(text_.size()) + 1, true, type);
        }
        if (pending != nullptr) Value.Add(*pending);
    }
    // A very long result does not keep its buffer for the next row.
    if (text_.capacity() > 65536) std::string().swap(text_);
}

std::size_t TZEBExprNodeStringFunction::ConcatenateWide(std::size_t i) {
    // A run of parts whose sum keeps the value's wide type: each is appended
    // as the sum would append it, in UTF-16LE bytes, and the value written
    // once at the end of the run.
    const S type = Value.StorageType();
    // The same member buffer as the 8-bit run, here holding little-endian UTF-16 bytes.
    text_.clear();
    const auto append = [this](std::u16string_view units) {
        const std::size_t at = text_.size();
        text_.resize(at + units.size() * 2);
        for (std::size_t k = 0; k < units.size(); ++k) StoreU16(&text_[at + 2 * k], units[k]);
    };
    append(Value.GetAsWideString());
    bool appended = false;
    const TZEBVariant* pending = nullptr;  // evaluated, but changes the type
    for (; i < Operands.size(); ++i) {
        const TZEBVariant& part = Operands[i]->GetValue();
        if (part.IsNull()) continue;  // a text plus NULL stays the text
        // A part that would change the wide type ends the run and is added by Add once the run is
        // written.
        if (GetCommonStorageType(type, part.StorageType(), false) != type) {
            pending = &part;
            ++i;
            break;
        }
        append(part.GetAsWideString());
        appended = true;
    }
    if (appended) {
        // Two zero bytes terminate the wide text, and the size counts them.
        text_.append(2, '\0');
        // Guards against a text longer than the 32-bit size of a value.
        if (text_.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            throw EZEBException(core_error::kAllocationSizeInvalid,
                                {static_cast<std::int64_t>(text_.size())});
        Value.SetBuffer(text_.data(), static_cast<std::int32_t>(text_.size()), true, type);
    }
    if (pending != nullptr) Value.Add(*pending);
    // The index returned is the first operand not yet consumed, so Concatenate resumes from it.
    return i;
}

TZEBDataType TZEBExprNodeStringFunction::GetDataType() {
    if (Code != Op::Concat) RaiseUnknownOperator(core_error::kConcatOperatorUnknown);
    // The result type is the common type of the operands.
    return TZEBExprNode::GetDataType();
}

std::int32_t TZEBExprNodeStringFunction::GetDataSize() {
    if (Code != Op::Concat) return TZEBExprNode::GetDataSize();
    const TZEBDataType result = GetDataType();
    std::int64_t size = 0;
    for (auto& operand : Operands) {
        // The tree is changed here: an operand of another type is wrapped in a CAST to the result
        // type, so its size is the converted one, such as 11 for an INTEGER joined to a text.
        if (operand->Kind() != TZEBExprNodeKind::Cast && operand->GetDataType() != result)
            operand = std::make_unique<TZEBExprNodeCast>(result, std::move(operand), nullptr);
        size += operand->GetDataSize();
    }
    return ClampToInt32(size);
}

// ---- CAST ----------------------------------------------------------------------------------

TZEBExprNodeCast::TZEBExprNodeCast(TZEBDataType target_type, TZEBExprNodePtr operand,
                                   TZEBExprNodePtr size)
    : TZEBExprNode(Op::Cast), TargetType(target_type) {
    buffer_role_ = BufferRole::PassDown;
    AddOperand(std::move(operand));
    // The size operand is kept second among the operands, with SizeNode pointing at it.
    if (size) SizeNode = &AddOperand(std::move(size));
}

namespace {

// The storage type a CAST converts into. A memo target holds its text as a
// text value: no conversion produces a MEMO value.
S CastStorageType(TZEBDataType target) {
    const S storage = DataTypeToStorageType(target);
    // A CAST to a memo yields a text value instead.
    if (storage == S::Memo) return S::String;
    if (storage == S::WideMemo) return S::WideString;
    return storage;
}

}  // namespace

TZEBVariant& TZEBExprNodeCast::GetValue() {
    const S target = CastStorageType(TargetType);
    Value.Assign(Operand(0).GetValue(), true);
    Value.CastTo(target);
    if (!Value.IsNull() && IsStringStorageType(target)) {
        // Without a size operand the limit is kDefaultStringSize; a negative size cuts the text to
        // nothing.
        std::int64_t limit = kDefaultStringSize;
        if (SizeNode != nullptr)
            limit = std::max<std::int64_t>(SizeNode->GetValue().GetAsInteger(), 0);
        if (IsWideStringStorageType(target)) {
            std::u16string text = Value.GetAsWideString();
            if (static_cast<std::int64_t>(text.size()) > limit) {
                // The limit counts characters: 8-bit characters for a text, UTF-16 units for a
                // wide text.
                text.resize(static_cast<std::size_t>(limit));
                // The value is reset before the shortened text is stored, so the result is a fresh
                // text of the target type.
                Value.Reset(target);
                Value.SetAsWideString(text);
            }
        } else {
            std::string text = Value.GetAsString();
            if (static_cast<std::int64_t>(text.size()) > limit) {
                text.resize(static_cast<std::size_t>(limit));
                Value.Reset(target);
                Value.SetAsString(text);
            }
        }
    }
    return Value;
}

std::int32_t TZEBExprNodeCast::GetDataSize() {
    // A negative size cuts the value to nothing; it must not become a
    // negative column size.
    if (SizeNode != nullptr) return std::max(SizeNode->GetValue().GetAsInteger(), 0);
    // A CAST to a non-text type has no text size.
    if (!IsStringStorageType(DataTypeToStorageType(TargetType))) return 0;
    using D = TZEBDataType;
    const D source = Operand(0).GetDataType();
    switch (source) {
        case D::Char:
        case D::String:
        case D::WideChar:
        case D::WideString:
        case D::Bytes:
        case D::VarBytes:
        case D::Blob:
        case D::Graphic:
            // Text and byte sources keep their own size.
            return Operand(0).GetDataSize();
        case D::ShortInt:
        case D::AutoIncShortInt:
            return 4;
        case D::SmallInt:
        case D::AutoIncSmallInt:
            return 6;
        case D::Integer:
        case D::AutoInc:
        case D::AutoIncInteger:
            // Each count is the longest text of the type: 11 for INTEGER holds "-2147483648", 6
            // for SMALLINT "-32768".
            return 11;
        case D::LargeInt:
        case D::AutoIncLargeInt:
            return 20;
        case D::Byte:
        case D::AutoIncByte:
            return 3;
        case D::Word:
        case D::AutoIncWord:
            return 5;
        case D::Cardinal:
        case D::AutoIncCardinal:
            return 10;
        case D::Single:
        case D::Float:
        case D::Extended:
            return 26;
        case D::Logical:
            // Five characters for the longer of the words False and True.
            return 5;
        case D::Currency:
            return 21;
        case D::Date:
        case D::Time:
        case D::DateTime:
        case D::TimeStamp:
            return 26;
        case D::Memo:
        case D::FormattedMemo:
        case D::WideMemo:
            return 4096;
        case D::Guid:
            // 38 characters is a GUID with braces.
            return 38;
        default:
            break;
    }
    // A source type without a text size here raises kCastTypeUnsupported with the type's name.
    throw EZEBException(core_error::kCastTypeUnsupported, {GetDataTypeName(source)});
}

// ---- Aggregates ----------------------------------------------------------------------------

TZEBExprNodeAggregated::TZEBExprNodeAggregated(TZEBExprOperator code, TZEBExprNodePtr operand,
                                               bool distinct)
    : TZEBExprNode(code), Distinct(distinct) {
    buffer_role_ = BufferRole::PassDown;
    // COUNT(*) is built without an operand.
    if (operand) AddOperand(std::move(operand));
}

bool TZEBExprNodeAggregated::FirstInGroup(const TZEBVariant& value) {
    // Without DISTINCT every row counts; with it, only the first occurrence of a value in the
    // group does.
    if (!Distinct) return true;
    std::set<TZEBVariant, TZEBAggregateState::ValueLess>& seen = state_->Seen;
    if (seen.find(value) != seen.end()) return false;
    TZEBVariant copy;
    // The set keeps a copy, since the row's value is replaced by the next row.
    copy.Assign(value, true);
    seen.insert(std::move(copy));
    return true;
}

void TZEBExprNodeAggregated::AccumulateAggregates() {
    if (Code == Op::AggCountAll) {
        // COUNT(*) counts rows and has no operand to evaluate; its own Value is passed and
        // ignored.
        AccumulateValue(Value);
        return;
    }
    if (Operands.empty()) RaiseUnknownOperator(core_error::kAggregateOperatorUnknown);
    AccumulateValue(Operand(0).GetValue());
}

void TZEBExprNodeAggregated::AccumulateValue(const TZEBVariant& row) {
    TZEBAggregateState& state = *state_;
    switch (Code) {
        case Op::AggCountAll:
            // The count stops with kAggregateIntegerOverflow at the 32-bit maximum instead of
            // wrapping.
            if (state.RowCount == std::numeric_limits<std::int32_t>::max())
                throw EZEBException(core_error::kAggregateIntegerOverflow);
            ++state.RowCount;
            return;
        case Op::AggSum:
            if (row.IsNull()) return;
            if (!row.IsNumericType())
                throw EZEBException(core_error::kAggregateSumNotNumeric, {"SUM"});
            if (!FirstInGroup(row)) return;
            // The first value starts the sum; later ones are added in its type.
            if (state.Value.IsNull()) {
                state.Value.Assign(row, true);
                // Integers are summed in 64 bits, the width SUM reports, so
                // that a column of INTEGER values does not wrap.
                const S type = state.Value.StorageType();
                // The storage types from ShortInt to Cardinal are widened to LARGEINT, the type
                // GetDataType reports for SUM.
                if (type >= S::ShortInt && type <= S::Cardinal) state.Value.CastTo(S::LargeInt);
            } else {
                state.Value.Add(row);
            }
            return;
        case Op::AggAvg:
            if (row.IsNull()) return;
            if (!row.IsNumericType())
                throw EZEBException(core_error::kAggregateAverageNotNumeric, {"AVG"});
            if (!FirstInGroup(row)) return;
            if (state.SumValue.IsNull()) {
                state.SumValue.Assign(row, true);
                // The average is summed in FLOAT from the first value, so integer sums cannot
                // wrap.
                state.SumValue.CastTo(S::Float);
            } else {
                state.SumValue.Add(row);
            }
            ++state.RowCount;
            return;
        case Op::AggMin:
        case Op::AggMax: {
            // While the state is NULL each row is taken, so the first non-NULL row starts the
            // comparison.
            if (state.Value.IsNull()) {
                state.Value.Assign(row, true);
                return;
            }
            if (row.IsNull()) return;
            const TZEBCompareResult r = row.Compare(state.Value, true, true, false);
            // Only a strictly smaller or greater value replaces the kept one, so of equal values
            // the first stays.
            if (r == (Code == Op::AggMin ? TZEBCompareResult::Less : TZEBCompareResult::Greater))
                state.Value.Assign(row, true);
            return;
        }
        case Op::AggCount:
            // COUNT(column) counts non-NULL values, and with DISTINCT only distinct ones.
            if (!row.IsNull() && FirstInGroup(row)) ++state.RowCount;
            return;
        default:
            RaiseUnknownOperator(core_error::kAggregateOperatorUnknown);
    }
}

TZEBVariant& TZEBExprNodeAggregated::GetValue() {
    TZEBAggregateState& state = *state_;
    switch (Code) {
        case Op::AggSum:
        case Op::AggMin:
        case Op::AggMax:
            // A group without values gives a NULL of the aggregate's type.
            if (state.Value.IsNull() && state.Value.StorageType() == S::None && !Operands.empty())
                state.Value.Reset(DataTypeToStorageType(GetDataType()));
            Value.Assign(state.Value, true);
            break;
        case Op::AggAvg:
            // No values gives a NULL FLOAT rather than a division by zero.
            if (state.SumValue.IsNull() || state.RowCount == 0) {
                Value.Reset(S::Float);
            } else {
                Value.Assign(state.SumValue, true);
                TZEBVariant count(S::Integer);
                count.SetAsInteger(state.RowCount);
                // The FLOAT sum is divided by the count: 10 over 4 rows gives 2.5.
                Value.Divide(count);
            }
            break;
        case Op::AggCount:
        case Op::AggCountAll:
            Value.Reset(S::Integer);
            // COUNT reports an INTEGER, 0 for an empty group.
            Value.SetAsInteger(state.RowCount);
            break;
        default:
            RaiseUnknownOperator(core_error::kAggregateOperatorUnknown);
    }
    return Value;
}

TZEBDataType TZEBExprNodeAggregated::GetDataType() {
    using D = TZEBDataType;
    switch (Code) {
        case Op::AggSum: {
            const D type = Operand(0).GetDataType();
            // SUM keeps a floating or currency type; every other type sums to LARGEINT.
            if (type == D::Single || type == D::Float || type == D::Extended || type == D::Currency)
                return type;
            return D::LargeInt;
        }
        case Op::AggAvg:
            return D::Float;
        case Op::AggMin:
        case Op::AggMax:
            return Operand(0).GetDataType();
        case Op::AggCount:
        case Op::AggCountAll:
            return D::Integer;
        default:
            RaiseUnknownOperator(core_error::kAggregateOperatorUnknown);
    }
}

std::int32_t TZEBExprNodeAggregated::GetDataSize() {
    // MIN and MAX are as large as their operand; the others take the base size, which is 0 for
    // non-text types.
    if (Code == Op::AggMin || Code == Op::AggMax) return Operand(0).GetDataSize();
    return TZEBExprNode::GetDataSize();
}

bool TZEBExprNodeAggregated::CanEvaluateIn(TZEBExprRowSource* op, TZEBExprRowSource* second_op,
                                           bool, TZEBCursor* cursor, TZEBExprRowSource* level) {
    // Aggregates are evaluated only in a GROUP BY operator, and their operands are then looked up
    // with the search flag off.
    if (op == nullptr || !op->IsGroupByOperator()) return false;
    return TZEBExprNode::CanEvaluateIn(op, second_op, false, cursor, level);
}

// ---- TZEBExpression --------------------------------------------------------------------------

TZEBExpression::TZEBExpression() = default;

TZEBExpression::~TZEBExpression() = default;

TZEBVariant* TZEBExpression::GetValue(bool allow_null) {
    // Without a root there is no value.
    if (!Root) return nullptr;
    TZEBVariant* value = &Root->GetValue();
    if (value->IsNull() && !allow_null) {
        // A NULL LOGICAL becomes False through the shared truth bytes, allocating nothing.
        if (value->StorageType() == S::Logical) {
            SetTruthValue(*value, false);
            return value;
        }
        try {
            // A NULL of another type is set to False in its own type where the type allows it.
            value->SetAsBoolean(false);
        } catch (const EZEBException&) {
            // A type that takes no Boolean (a date) becomes a plain False.
            value->Reset(S::Logical);
            value->SetAsBoolean(false);
        }
    }
    return value;
}

bool TZEBExpression::IsTrueGeneral() {
    if (!Root) throw EZEBException(core_error::kConditionValueIsNull);
    // A NULL truth value becomes False, as GetValue makes it; IsTrue has
    // evaluated a Boolean root already.
    if (Root->IsBooleanNode()) {
        SetTruthValue(Root->Value, false);
        return false;
    }
    // A comparison root is decided by Holds, which already resolves NULL outcomes to false.
    if (Root->IsComparisonNode()) return static_cast<TZEBExprNodeComparison&>(*Root).Holds();
    // Any other root is read through GetValue, which turns a NULL into False.
    return ReadTruthValue(*GetValue(false));
}

void TZEBExpression::BindToOperator(TZEBExprRowSource* op, TZEBExprRowSource* second_op,
                                    TZEBCursor* cursor) {
    if (!Root) return;
    Root->BindToOperator(op, second_op, cursor);
    // Types are adjusted only after binding, since the comparisons need the fields' storage types.
    Root->AdjustTypes();
}

void TZEBExpression::BindToCursor(TZEBCursor* cursor, TZEBExprRowSource* op,
                                  TZEBCursor* second_cursor) {
    if (!Root) return;
    Root->BindToCursor(cursor, op, second_cursor);
    // As after binding to an operator, the comparisons adjust to the bound fields.
    Root->AdjustTypes();
}

void TZEBExpression::CollectBufferReceivers() {
    // The lists keep their capacity: a tree changed elsewhere costs a walk,
    // not an allocation.
    buffer_receivers_.clear();
    // The per-source lists are cleared, not freed, for the same reason.
    for (auto& fields : buffer_fields_) fields.clear();
    Root->CollectBufferReceivers(buffer_receivers_);
    // Field references take the buffer of their source by a direct store.
    std::size_t others = 0;
    for (TZEBExprNode* node : buffer_receivers_) {
        if (node->IsFieldNode()) {
            auto* field = static_cast<TZEBExprNodeField*>(node);
            // The field lists are indexed by the field's source number.
            buffer_fields_[field->SourceNumber()].push_back(field);
        } else {
            // Non-field receivers are compacted in place to the front of the same list.
            buffer_receivers_[others++] = node;
        }
    }
    buffer_receivers_.resize(others);
    // The root and the tree-change count the lists were built from are kept, so that a later
    // change can be told apart from the lists as built.
    receivers_root_ = Root.get();
    receivers_changes_ = ExpressionTreeChanges();
}

TZEBDataType TZEBExpression::GetDataType() {
    return Root ? Root->GetDataType() : TZEBDataType::None;
}

std::int32_t TZEBExpression::GetDataSize() {
    return Root ? Root->GetDataSize() : 0;
}

std::int32_t TZEBExpression::GetPrecision() {
    return Root ? Root->GetPrecision() : 0;
}

bool TZEBExpression::IsEmpty() const {
    // An AND or other Boolean root left without operands counts as no condition.
    return !Root || (Root->Kind() == TZEBExprNodeKind::Boolean && Root->Operands.empty());
}

bool TZEBExpression::IsFieldReference() const {
    return Root && Root->Kind() == TZEBExprNodeKind::Field;
}

void TZEBExpression::GetFieldReference(std::string& table_name, std::string& field_name) const {
    if (!IsFieldReference()) throw EZEBException(core_error::kNodeNotField);
    const auto& field = static_cast<const TZEBExprNodeField&>(*Root);
    table_name = field.TableName;
    field_name = field.FieldName;
}

bool TZEBExpression::HasFieldOperand() const {
    // Only the root and its direct operands are checked; a field deeper in the tree is not seen.
    if (!Root) return false;
    if (Root->Kind() == TZEBExprNodeKind::Field) return true;
    return std::any_of(Root->Operands.begin(), Root->Operands.end(), [](const TZEBExprNodePtr& n) {
        return n->Kind() == TZEBExprNodeKind::Field;
    });
}

void TZEBExpression::EvaluateRow() {
    if (Root) Root->EvaluateRow();
}

const TZEBVariant* TZEBExpression::GetRowValue(std::int32_t index) {
    return Root ? Root->GetRowValue(index) : nullptr;
}

bool TZEBExpression::HasAggregates() {
    return Root && Root->HasAggregates();
}

bool TZEBExpression::IsCountAll() {
    return Root && Root->IsCountAll();
}

void TZEBExpression::ResetAggregates() {
    if (Root) Root->ResetAggregates();
}

void TZEBExpression::AccumulateAggregates() {
    if (Root) Root->AccumulateAggregates();
}

void TZEBExpression::SetGroupRowCount(std::int32_t count) {
    if (Root) Root->SetGroupRowCount(count);
}

bool TZEBExpression::UsesOnlyFields(std::string_view names) {
    if (!Root) return true;
    // The names come as one semicolon-separated text and are upper-cased before the walk.
    return Root->UsesOnlyFields(ParseFieldNameList(names));
}

void TZEBExpression::FlattenAnd(TZEBExprNode& root) {
    if (root.Kind() != TZEBExprNodeKind::Boolean || root.Code != Op::And) return;
    auto& operands = root.Operands;
    // A nested AND is removed and its operands appended at the end; the index is not advanced, so
    // nesting at any depth is flattened. AND(AND(a, b), c) becomes AND(c, a, b), which changes the
    // order of short-circuit evaluation.
    for (std::size_t i = 0; i < operands.size();) {
        TZEBExprNode& operand = *operands[i];
        if (operand.Kind() == TZEBExprNodeKind::Boolean && operand.Code == Op::And) {
            TZEBExprNodePtr nested = std::move(operands[i]);
            operands.erase(operands.begin() + static_cast<std::ptrdiff_t>(i));
            for (auto& inner : nested->Operands) operands.push_back(std::move(inner));
        } else {
            ++i;
        }
    }
}

void TZEBExpression::AndWith(TZEBExpression& other) {
    // An empty other expression adds nothing.
    if (!other.Root) return;
    if (!Root) {
        // With no root of its own, this expression takes the other's root; the other is left empty
        // in both cases.
        Root = std::move(other.Root);
        return;
    }
    // A root that is not already an AND is wrapped in a new AND before the other root is added.
    if (Root->Kind() != TZEBExprNodeKind::Boolean || Root->Code != Op::And) {
        auto node = std::make_unique<TZEBExprNodeBoolean>(Op::And);
        node->AddOperand(std::move(Root));
        Root = std::move(node);
    }
    Root->AddOperand(std::move(other.Root));
    FlattenAnd(*Root);
}

void TZEBExpression::AttachAndOperand(TZEBExprNodePtr node) {
    if (!node) return;
    if (Root) {
        // The node becomes one more operand of the current root, whatever kind of node that is.
        Root->AddOperand(std::move(node));
    } else {
        Root = std::move(node);
    }
}

// ---- Helpers -------------------------------------------------------------------------------

std::vector<std::string> ParseFieldNameList(std::string_view text) {
    std::vector<std::string> names;
    // An empty text gives an empty list.
    if (text.empty()) return names;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(';', start);
        std::string_view name =
            text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        // Leading and trailing spaces and control characters are dropped from each name.
        while (!name.empty() && static_cast<unsigned char>(name.front()) <= ' ')
            name.remove_prefix(1);
        while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ')
            name.remove_suffix(1);
        // Each name is upper-cased; "a; b;" gives "A", "B" and an empty last name.
        names.push_back(AnsiUpperCaseEngine(name));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return names;
}

// ---- Hooks for the definitions and the cursor ---------------------------------------------------

namespace {

// Adapts the hook interface to this file's expression functions, so that definitions and cursors
// can compile and use expressions through it.
class ExpressionHooks final : public TZEBExpressionHooks {
  public:
    bool IsExpressionDefaultValue(const TZEBVariant& value) override {
        return zeb::IsExpressionDefaultValue(value);
    }
    ErasedOwner<TZEBExpression> CompileValueText(std::string_view text) override {
        auto expression = MakeErased<TZEBExpression>();
        // A text that does not parse, or parses to no root, gives no expression.
        if (!expression->ParseValueText(text) || !expression->Root) return nullptr;
        return expression;
    }
    void BindToCursor(TZEBExpression& expression, TZEBCursor& cursor, std::int32_t,
                      std::uint32_t) override {
        // The extra arguments of the hook are not used here.
        expression.BindToCursor(&cursor, nullptr, nullptr);
    }
    void CollectIndexConditions(TZEBExpression& expression, const TZEBIndexDefs& index_defs,
                                TZEBScanSearchConditionArray& conditions,
                                std::int32_t session_id) override {
        zeb::CollectIndexConditions(expression, index_defs, conditions, session_id);
    }
    bool ExtendIndexCondition(TZEBExpression& expression, TZEBScanSearchCondition& condition,
                              const TZEBIndexDef& index_def) override {
        return zeb::ExtendIndexCondition(expression, condition, index_def);
    }
    bool BoundIndexCondition(TZEBExpression& expression, TZEBScanSearchCondition& condition,
                             const TZEBIndexDef& index_def, bool lower) override {
        return zeb::BoundIndexCondition(expression, condition, index_def, lower);
    }
    bool IndexValuesFit(TZEBExpression& expression) override {
        return zeb::IndexValuesFit(expression);
    }
    bool RewriteIndexConditionKey(TZEBScanSearchCondition& condition,
                                  const TZEBIndexDef& index_def) override {
        return zeb::RewriteIndexConditionKey(condition, index_def);
    }
    bool RewriteKeysIfValuesFit(TZEBExpression& expression,
                                TZEBScanSearchCondition* const* conditions,
                                const TZEBIndexDef* const* index_defs, std::int32_t count,
                                TZEBKeptKeyRoles* kept) override {
        return zeb::RewriteKeysIfValuesFit(expression, conditions, index_defs, count, kept);
    }
    std::vector<ErasedOwner<TZEBExprNode>> DetachConditionNodes(
        TZEBExpression& expression, TZEBScanSearchConditionArray& conditions, std::int32_t first,
        std::int32_t second) override {
        return zeb::DetachConditionNodes(expression, conditions, first, second);
    }
    void AttachAndOperand(TZEBExpression& expression, ErasedOwner<TZEBExprNode> node) override {
        // Ownership moves from the erased owner into the tree's node pointer.
        expression.AttachAndOperand(TZEBExprNodePtr(node.release()));
    }
};

}  // namespace

void InstallExpressionHooks() noexcept {
    // The hooks are a function-local static, so they live until program end; each call installs
    // the same object again.
    static ExpressionHooks hooks;
    SetExpressionHooks(&hooks);
}

}  // namespace zeb
