#pragma once
// The engine's expression language after compiling: a tree of TZEBExprNode
// objects owned by a TZEBExpression, which evaluates it against the current
// record of a cursor or the current row of a query operator. Filters, Locate,
// default values and every SQL statement use it.
//
// Evaluation is on demand: GetValue of a node evaluates its operands first and
// leaves its result in its own Value, which stays valid until the node is
// evaluated again. A field's value borrows the bytes of the record buffer it
// reads; every node that changes a value works on a copy. Nothing is folded at
// compile time.
//
// Comparisons have two NULL modes. Strict: every comparison with NULL is
// false ("<>" included). NULL-lowest: NULL sorts before every value and equals
// NULL. Boolean operators use three-valued logic.

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/data_types.h"
#include "engine/core/zeb_variant.h"
#include "platform/rtl/variant.h"

namespace zeb {

class TZEBCursor;
class TZEBEnvironment;
class TZEBLexer;
class TZEBSQLQuery;  // the query whose statement is being compiled (the SQL layer)

// ---- Operator codes ------------------------------------------------------------

enum class TZEBExprOperator : std::uint8_t {
    None = 0,  // constants, field references, CASE/COALESCE, sub-queries
    Equal = 1,
    NotEqual = 2,
    Greater = 3,
    Less = 4,
    GreaterOrEqual = 5,
    LessOrEqual = 6,
    Not = 7,
    And = 8,
    Or = 9,
    In = 10,
    NotIn = 11,
    Exists = 12,
    Between = 13,
    NotBetween = 14,
    Like = 15,
    NotLike = 16,
    IsNull = 17,
    IsNotNull = 18,
    Sum = 21,
    Negate = 22,
    Multiply = 23,
    Divide = 24,
    Concat = 25,
    Upper = 26,
    Lower = 27,
    Trim = 28,
    LTrim = 29,
    RTrim = 30,
    Length = 31,
    Pos = 32,
    Substring = 33,
    AggSum = 34,
    AggAvg = 35,
    AggMin = 36,
    AggMax = 37,
    AggCount = 38,
    AggCountAll = 39,
    CurrentDateTime = 40,
    CurrentDate = 41,
    CurrentTime = 42,
    ToDate = 43,
    ToString = 44,
    Extract = 45,
    Cast = 46,
    LastAutoinc = 47,
    MimeToBin = 48,
    RowNum = 49,
    Abs = 50,
    Acos = 51,
    Asin = 52,
    Atan = 53,
    Ceil = 54,
    Cos = 55,
    Exp = 56,
    Floor = 57,
    Log = 58,
    Power = 59,
    Rand = 60,
    Round = 61,
    Sign = 62,
    Sin = 63,
    Sqr = 64,
    Sqrt = 65,
};

constexpr std::uint8_t OperatorCode(TZEBExprOperator op) noexcept {
    return static_cast<std::uint8_t>(op);
}
constexpr bool IsComparisonOperator(TZEBExprOperator op) noexcept {
    return op >= TZEBExprOperator::Equal && op <= TZEBExprOperator::LessOrEqual;
}
// The comparison with its operands exchanged: a < b is b > a. Codes other
// than the four ordering comparisons stay as they are.
constexpr TZEBExprOperator MirroredComparison(TZEBExprOperator op) noexcept {
    switch (op) {
        case TZEBExprOperator::Greater:
            return TZEBExprOperator::Less;
        case TZEBExprOperator::Less:
            return TZEBExprOperator::Greater;
        case TZEBExprOperator::GreaterOrEqual:
            return TZEBExprOperator::LessOrEqual;
        case TZEBExprOperator::LessOrEqual:
            return TZEBExprOperator::GreaterOrEqual;
        default:
            return op;
    }
}
// The name error messages show for a code; "unknown" for codes without one.
std::string_view OperatorDisplayName(TZEBExprOperator op) noexcept;

// The class of a node, for code that needs to recognise one (the compiler's
// rewrites, the tree dump) without probing with casts.
enum class TZEBExprNodeKind : std::uint8_t {
    Const,
    Field,
    Comparison,
    Boolean,
    Arithmetic,
    StringFunction,
    Aggregated,
    Cast,
    Case,
    Blob,
    DateFunction,
    System,
    Subquery,
};

// Constants, fields, comparisons, Boolean and arithmetic operators: the kinds
// whose value comes from their operands and the rows they read alone, which
// code may move, compare or reuse without knowing more of them.
constexpr bool IsPlainValueKind(TZEBExprNodeKind kind) noexcept {
    switch (kind) {
        case TZEBExprNodeKind::Const:
        case TZEBExprNodeKind::Field:
        case TZEBExprNodeKind::Comparison:
        case TZEBExprNodeKind::Boolean:
        case TZEBExprNodeKind::Arithmetic:
            return true;
        default:
            return false;
    }
}

class TZEBExpression;
struct TZEBSelectListItem;

// ---- What field references read besides cursors -----------------------------------

// The current row of a query operator (TZEBAO implements it). Field numbers
// count the operator's output fields.
class TZEBExprRowSource {
  public:
    virtual ~TZEBExprRowSource() = default;
    // Counts the output fields that the (possibly qualified) name stands for,
    // appending their numbers to positions when given. Names and qualifiers
    // compare ignoring case.
    virtual std::int32_t FindFields(std::string_view name, std::string_view qualifier, bool mark,
                                    std::vector<std::int32_t>* positions, bool do_not_mark,
                                    bool skip_hidden) = 0;
    virtual void GetFieldValue(TZEBVariant& value, std::int32_t field_no, bool allow_hidden) = 0;
    virtual TZEBDataType GetFieldDataType(std::int32_t field_no) = 0;
    virtual std::int32_t GetFieldSize(std::int32_t field_no) = 0;
    virtual std::int32_t GetFieldPrecision(std::int32_t field_no) = 0;
    virtual std::string GetFieldName(std::int32_t field_no) = 0;
    // Aggregates can be evaluated only by a GROUP BY operator.
    virtual bool IsGroupByOperator() const { return false; }
    // True when a qualifier names a table of this source by the name the
    // query gave it: its alias, or its own name when it has none. A source
    // that cannot tell answers true, and so claims every qualifier for its
    // own query: no enclosing query's table can be read through it.
    virtual bool NamesQualifier(std::string_view) { return true; }

    // ---- Query planning (TZEBExpression::DistributeConditions) ------------------------
    // The operator's inputs; nullptr where there is none.
    virtual TZEBExprRowSource* LeftInput() { return nullptr; }
    virtual TZEBExprRowSource* RightInput() { return nullptr; }
    // Conditions are not pushed below an outer join: they would remove rows
    // the join must extend with NULLs.
    virtual bool IsOuterJoin() const { return false; }
    // False where conditions stay above the source (and out of its inputs):
    // a derived table whose names mean other columns inside it.
    virtual bool TakesConditions() { return true; }
    // Takes a condition that this operator evaluates on its rows (joined by
    // AND to one it already has). A source without filters raises 30035.
    virtual void TakeFilterCondition(std::unique_ptr<TZEBExpression> condition);
};

// The whole value of a BLOB field of a record buffer. A cursor whose records
// have MEMO or WIDEMEMO fields that expressions read implements this beside
// TZEBCursor; the read must leave the record buffer's BLOB data released.
class TZEBBlobFieldReader {
  public:
    virtual ~TZEBBlobFieldReader() = default;
    // The stored bytes of physical field field_no of record_buffer (a MEMO's
    // 8-bit text, a WIDEMEMO's UTF-16LE text).
    virtual std::string ReadBlobField(const void* record_buffer, std::int32_t field_no) = 0;
};

// ---- Nodes ------------------------------------------------------------------------------

class TZEBExprNode;
using TZEBExprNodePtr = std::unique_ptr<TZEBExprNode>;

namespace detail {
// Counts every destruction of a node and every operand added, anywhere: a
// list of a tree's nodes made at another count may no longer match the tree.
extern std::atomic<std::uint64_t> expression_tree_changes;
extern std::atomic<std::uint64_t> fields_found_by_table_name;
}  // namespace detail
inline std::uint64_t ExpressionTreeChanges() noexcept {
    return detail::expression_tree_changes.load(std::memory_order_relaxed);
}
// Counts the field references that planning found through an aliased
// table's own name. Such a name may mean an enclosing query's table once
// there is one, so a sub-select that has one is run for every outer row.
inline std::uint64_t FieldsFoundByTableName() noexcept {
    return detail::fields_found_by_table_name.load(std::memory_order_relaxed);
}

// While a sub-select is planned for one input of the query around it (a
// condition offered to one side of a join), that query's whole tree: a
// qualifier one of its tables is called by names that table, though the
// input offered lacks it, and never the own name of an aliased table inside
// the sub-select. Scopes nest with the queries; each thread has its own.
class TZEBEnclosingQueryScope {
  public:
    explicit TZEBEnclosingQueryScope(TZEBExprRowSource* level) noexcept;
    ~TZEBEnclosingQueryScope();
    TZEBEnclosingQueryScope(const TZEBEnclosingQueryScope&) = delete;
    TZEBEnclosingQueryScope& operator=(const TZEBEnclosingQueryScope&) = delete;

    // Whether a query being planned around the current one gives one of its
    // tables that name.
    static bool NamesQualifier(std::string_view qualifier);

  private:
    TZEBExprRowSource* level_;
    TZEBEnclosingQueryScope* previous_;
};

// A value where it lies (a record buffer, a variant), as comparisons read it
// without filling a variant first.
struct TZEBValueView {
    const void* Data = nullptr;
    std::int32_t Size = 0;
    TZEBStorageType Type = TZEBStorageType::None;
    bool Null = true;

    static TZEBValueView Of(const TZEBVariant& value) noexcept {
        return {value.Data(), value.Size(), value.StorageType(), value.IsNull()};
    }
};

// What a comparison (code = < > ...) of two constants answers, as the
// comparison node compares its operands (case-sensitive; NULL the lowest
// value and equal to NULL unless strict_null_compare). 30117 for a code that
// is no comparison.
bool ComparisonHolds(TZEBExprOperator code, const TZEBVariant& first, const TZEBVariant& second,
                     bool strict_null_compare);

class TZEBExprNode {
  public:
    explicit TZEBExprNode(TZEBExprOperator code = TZEBExprOperator::None);
    TZEBExprNode(const TZEBExprNode&) = delete;
    TZEBExprNode& operator=(const TZEBExprNode&) = delete;
    virtual ~TZEBExprNode();

    virtual TZEBExprNodeKind Kind() const noexcept = 0;
    // Kind() == Field and Kind() == Const without a virtual call, for the
    // paths that run for every row.
    bool IsFieldNode() const noexcept { return fast_kind_ == FastKind::Field; }
    bool IsConstNode() const noexcept { return fast_kind_ == FastKind::Const; }
    bool IsComparisonNode() const noexcept { return fast_kind_ == FastKind::Comparison; }
    bool IsBooleanNode() const noexcept { return fast_kind_ == FastKind::Boolean; }

    // Child nodes in order; owned.
    std::vector<TZEBExprNodePtr> Operands;
    TZEBExprOperator Code = TZEBExprOperator::None;
    // The node's last result.
    TZEBVariant Value;
    // Used by comparison and LIKE nodes.
    bool CaseInsensitive = true;
    // Used by comparison nodes: texts compare over the right operand's length.
    bool PartialCompare = false;

    TZEBExprNode& AddOperand(TZEBExprNodePtr operand);
    std::int32_t OperandCount() const noexcept {
        return static_cast<std::int32_t>(Operands.size());
    }
    TZEBExprNode& Operand(std::int32_t index) const {
        return *Operands.at(static_cast<std::size_t>(index));
    }
    // Height of the subtree (1 for a leaf), kept as operands are added, so
    // that the compiler can refuse trees too deep to evaluate recursively.
    std::int32_t Height() const noexcept { return height_; }

    // ---- Virtual operations ------------------------------------------------------
    // Run after compiling for a cursor and after every binding.
    virtual void AdjustTypes();
    // Computes Value and returns it.
    virtual TZEBVariant& GetValue() = 0;
    // Sub-queries (a row of their result).
    virtual void EvaluateRow();
    virtual const TZEBVariant* GetRowValue(std::int32_t index);
    // Aggregates.
    virtual bool HasAggregates();
    virtual bool IsCountAll();
    virtual void ResetAggregates();
    virtual void AccumulateAggregates();
    virtual void SetGroupRowCount(std::int32_t count);
    // Binding of field references.
    virtual void BindToOperator(TZEBExprRowSource* op, TZEBExprRowSource* second_op,
                                TZEBCursor* cursor);
    virtual void BindToCursor(TZEBCursor* cursor, TZEBExprRowSource* op, TZEBCursor* second_cursor);
    // Source 0 is the current query's row, 1 the enclosing query's. The
    // expression hands a new buffer down for every row without calling this
    // for nodes that only pass it on (see HandDownRecordBuffer); a class that
    // overrides it keeps the default BufferRole::Custom.
    virtual void SetRecordBuffer(const void* buffer, std::int32_t source);
    // SetRecordBuffer for this node and its subtree, with direct stores into
    // field references instead of a virtual call per node.
    void HandDownRecordBuffer(const void* buffer, std::int32_t source);
    // The nodes of the subtree that receive a record buffer themselves (field
    // references and custom receivers), in tree order.
    void CollectBufferReceivers(std::vector<TZEBExprNode*>& receivers);
    // The common data type of the operands, folded left to right; kExpressionTypeUnknown
    // "Cannot determine expression type" when there is none.
    virtual TZEBDataType GetDataType();
    virtual std::int32_t GetDataSize();
    virtual std::int32_t GetPrecision();
    // Query planning: whether the node can be evaluated by the operator (or,
    // as an outer reference, by the second operator or cursor). level is the
    // whole operator tree of the query op belongs to (op itself when not
    // given): a name that level has belongs to this query, never to an
    // enclosing one, also where op lacks it or has it more than once.
    virtual bool CanEvaluateIn(TZEBExprRowSource* op, TZEBExprRowSource* second_op, bool search,
                               TZEBCursor* cursor, TZEBExprRowSource* level = nullptr);
    // Whether every field the node reads is one of names (upper case).
    virtual bool UsesOnlyFields(const std::vector<std::string>& names);
    // Whether the node is "field = field" with one field in each input (the
    // join's key pairs); fields found are marked selected in the inputs.
    // 10404 / 10405 when the first / second field is found more than once.
    virtual bool IsJoinEquality(TZEBExprRowSource& left, TZEBExprRowSource& right);
    // Field references to an alias of a plain field of items[0..highest]
    // become references to that field.
    virtual void ReplaceSelectListReferences(const std::vector<TZEBSelectListItem>& items,
                                             std::int32_t highest);

  protected:
    // Raises "Unknown operator: '%s'" with the code's display name.
    [[noreturn]] void RaiseUnknownOperator(std::int32_t native_error) const;

    // How a record buffer reaches the node: by its (possibly overridden)
    // SetRecordBuffer, by passing it to the operands, or as a field reference.
    enum class BufferRole : std::uint8_t { Custom, PassDown, Field };
    BufferRole buffer_role_ = BufferRole::Custom;
    // The final classes that the per-row paths call without a virtual call.
    enum class FastKind : std::uint8_t { Other, Const, Field, Comparison, Boolean };
    FastKind fast_kind_ = FastKind::Other;

  private:
    std::int32_t height_ = 1;
};

class TZEBExprNodeConst final : public TZEBExprNode {
  public:
    explicit TZEBExprNodeConst(const TZEBVariant& value);
    // A NULL of the given storage type.
    explicit TZEBExprNodeConst(TZEBStorageType null_type);

    TZEBExprNodeKind Kind() const noexcept override { return TZEBExprNodeKind::Const; }
    TZEBVariant& GetValue() override { return Value; }
    TZEBDataType GetDataType() override;
    std::int32_t GetDataSize() override;
    bool CanEvaluateIn(TZEBExprRowSource*, TZEBExprRowSource*, bool, TZEBCursor*,
                       TZEBExprRowSource* = nullptr) override {
        return true;
    }

    // The parameter the value was compiled from (its position in the
    // parameters the lexer was given), -1 for any other constant: a
    // prepared statement puts the parameter's next value here.
    std::int32_t ParamIndex = -1;
    // Takes a parameter's next value of the same type; plans worked out from
    // the old value are made again.
    void Rebind(const TZEBVariant& value);
    // The same, taking over a value made for it (no copy of a text).
    void Rebind(TZEBVariant&& value);
    // The same for an 8-bit text, refilled into the value's own buffer when
    // it holds a text already and the new one fits (no block per call).
    void RebindText(std::string_view text);
};

class TZEBExprNodeField final : public TZEBExprNode {
  public:
    // With a cursor the node is bound to it at once.
    TZEBExprNodeField(std::string_view table_name, std::string_view field_name,
                      TZEBCursor* cursor = nullptr);

    TZEBExprNodeKind Kind() const noexcept override { return TZEBExprNodeKind::Field; }
    TZEBVariant& GetValue() override;
    void BindToOperator(TZEBExprRowSource* op, TZEBExprRowSource* second_op,
                        TZEBCursor* cursor) override;
    void BindToCursor(TZEBCursor* cursor, TZEBExprRowSource* op,
                      TZEBCursor* second_cursor) override;
    void SetRecordBuffer(const void* buffer, std::int32_t source) override;
    TZEBDataType GetDataType() override;
    std::int32_t GetDataSize() override { return Size; }
    bool CanEvaluateIn(TZEBExprRowSource* op, TZEBExprRowSource* second_op, bool search,
                       TZEBCursor* cursor, TZEBExprRowSource* level = nullptr) override;
    bool UsesOnlyFields(const std::vector<std::string>& names) override;
    void ReplaceSelectListReferences(const std::vector<TZEBSelectListItem>& items,
                                     std::int32_t highest) override;

    // The value GetValue would give, where it lies in the record buffer,
    // without touching Value; false when it must be read by GetValue (no
    // record buffer, a memo, a text without its terminating zero).
    bool ViewInPlace(TZEBValueView& view) const;

    TZEBCursor* Cursor = nullptr;
    TZEBExprRowSource* Operator = nullptr;
    const void* RecordBuffer = nullptr;
    std::string TableName;
    std::string FieldName;
    // The name under which a projection shows the field.
    std::string ResolvedName;
    // A qualified name taken for a select-list alias, as it was written:
    // planning goes back to it when its table has such a column.
    std::string WrittenFieldName;
    // Goes back to the written name when one of the sources has it.
    void PreferWrittenName(TZEBExprRowSource* first, TZEBExprRowSource* second);
    // Physical field of Cursor, or output field of Operator; -1 = unbound.
    std::int32_t FieldNo = -1;
    std::int32_t Offset = 0;
    TZEBDataType DataType = TZEBDataType::None;
    TZEBStorageType StorageType = TZEBStorageType::None;
    std::int32_t Size = 0;
    std::int32_t Precision = 0;
    // The field belongs to the enclosing query of a sub-select.
    bool IsOuterReference = false;
    // Set while planning: hidden fields of the operator are skipped.
    bool SearchMode = false;

    std::int32_t SourceNumber() const noexcept { return IsOuterReference ? 1 : 0; }
    // Bytes of the field in the record buffer.
    std::int32_t BufferSize() const noexcept { return buffer_size_; }

  private:
    // Physical number of the field in the cursor, -1 when it has none.
    std::int32_t SearchCursor(TZEBCursor& cursor) const;
    void ReadBlob();

    std::int32_t buffer_size_ = 0;
};

// Codes 1-6.
class TZEBExprNodeComparison final : public TZEBExprNode {
  public:
    TZEBExprNodeComparison(TZEBExprOperator code, TZEBExprNodePtr left, TZEBExprNodePtr right,
                           bool case_insensitive, bool partial_compare, bool strict_null_compare,
                           std::uint8_t quantifier = 0);

    TZEBExprNodeKind Kind() const noexcept override { return TZEBExprNodeKind::Comparison; }
    void AdjustTypes() override;
    TZEBVariant& GetValue() override;
    bool IsJoinEquality(TZEBExprRowSource& left, TZEBExprRowSource& right) override;

    bool StrictNullCompare = true;
    // 0 none, 1 ALL, 2 ANY or SOME (the right operand is a sub-query).
    std::uint8_t Quantifier = 0;

    // GetValue read as a truth value (a comparison is never NULL).
    bool Holds();
    // The same, for the Boolean operators of expression.cpp to inline.
    bool HoldsInline();

  private:
    // What the per-row path of a field compared with a constant of its type
    // needs, worked out once from the operands, the code and the flags
    // instead of checking them again for every row. It belongs to the tree
    // as it was at plan_changes_ (ExpressionTreeChanges); binding a field,
    // adjusting types and any change of the tree make it be worked out anew.
    enum class PlanKind : std::uint8_t {
        General,
        AnsiCharacter,
        AnsiEqual,
        Integer,
        Float,
        LargeInt
    };
    void MakePlan();
    // The planned comparison: the outcome's bit in plan_holds_ (Equal,
    // Less, Greater from the field's side, 3 for a NULL field); -1 when the
    // general path must decide.
    int ComparePlanned() const;
    bool HoldsGeneral();
    TZEBCompareResult CompareOperands();

    std::uint64_t plan_changes_ = ~std::uint64_t{0};
    PlanKind plan_kind_ = PlanKind::General;
    // Bit n: the comparison holds for outcome n of ComparePlanned.
    std::uint8_t plan_holds_ = 0;
    std::int32_t plan_null_byte_ = 0;
    std::uint8_t plan_null_mask_ = 0;
    std::int32_t plan_offset_ = 0;
    std::int32_t plan_buffer_size_ = 0;
    // The field's RecordBuffer; a null buffer without a plan.
    const void* const* plan_record_ = nullptr;
    // The constant, copied: a number's bytes, or a text with its zero.
    unsigned char plan_number_[8] = {};
    std::string plan_text_;
};

// A three-valued truth value.
enum class TZEBTruth : std::uint8_t { False, True, Unknown };

// Codes 7-18: NOT, AND, OR, IN, NOT IN, EXISTS, BETWEEN, NOT BETWEEN, LIKE,
// NOT LIKE, IS NULL, IS NOT NULL.
class TZEBExprNodeBoolean final : public TZEBExprNode {
  public:
    explicit TZEBExprNodeBoolean(TZEBExprOperator code);

    TZEBExprNodeKind Kind() const noexcept override { return TZEBExprNodeKind::Boolean; }
    TZEBVariant& GetValue() override;
    // GetValue as a truth value (NULL is Unknown).
    TZEBTruth Evaluate();

    // LIKE only; empty = no escape character.
    std::string EscapeChar;

  private:
    // Codes other than NOT, AND and OR.
    TZEBVariant& EvaluateOther();
    void SetResult(bool value);
    void SetUnknown() { Value.SetNull(); }
    void EvaluateLike();
    // Work value of IN and BETWEEN: the tested value copied, so that evaluating
    // the list cannot change it.
    TZEBVariant work_;
};

// Codes 21-24 (the numeric functions 50-65 join them).
class TZEBExprNodeArithmetic : public TZEBExprNode {
  public:
    explicit TZEBExprNodeArithmetic(TZEBExprOperator code);

    TZEBExprNodeKind Kind() const noexcept override { return TZEBExprNodeKind::Arithmetic; }
    TZEBVariant& GetValue() override;
    TZEBDataType GetDataType() override;
};

// Code 25, the concatenation (the string functions 26-33 join it).
class TZEBExprNodeStringFunction : public TZEBExprNode {
  public:
    explicit TZEBExprNodeStringFunction(TZEBExprOperator code);

    TZEBExprNodeKind Kind() const noexcept override { return TZEBExprNodeKind::StringFunction; }
    TZEBVariant& GetValue() override;
    TZEBDataType GetDataType() override;
    // Operands of another data type are first wrapped in a CAST to the
    // result type; then the sum of the operands' sizes.
    std::int32_t GetDataSize() override;

  private:
    // The concatenation: runs of 8-bit or of wide texts are joined in one growing
    // buffer, kept between rows, so that n parts cost time in proportion to
    // the length of the result rather than n times it.
    void Concatenate();
    // The same for wide texts, from part i; answers the next part to add.
    std::size_t ConcatenateWide(std::size_t i);
    std::string text_;
};

// Code 46: CAST(value AS type [(size)]).
class TZEBExprNodeCast final : public TZEBExprNode {
  public:
    // size, when given, becomes the second operand.
    TZEBExprNodeCast(TZEBDataType target_type, TZEBExprNodePtr operand, TZEBExprNodePtr size);

    TZEBExprNodeKind Kind() const noexcept override { return TZEBExprNodeKind::Cast; }
    TZEBVariant& GetValue() override;
    TZEBDataType GetDataType() override { return TargetType; }
    std::int32_t GetDataSize() override;

    TZEBDataType TargetType;
    TZEBExprNode* SizeNode = nullptr;  // the second operand, when there is one

    // Characters a text of the target type is cut to without a size.
    static constexpr std::int32_t kDefaultStringSize = 4096;
};

// What an aggregate has gathered over the rows of one group so far.
struct TZEBAggregateState {
    // Orders values as DISTINCT rows and GROUP BY keys compare them
    // (NULL-lowest, case-sensitive).
    struct ValueLess {
        bool operator()(const TZEBVariant& left, const TZEBVariant& right) const {
            return left.Compare(right) == TZEBCompareResult::Less;
        }
    };
    std::int32_t RowCount = 0;
    // SUM's running sum, MIN's and MAX's value so far.
    TZEBVariant Value;
    // AVG's running sum.
    TZEBVariant SumValue;
    // The distinct non-NULL values seen so far (DISTINCT only).
    std::set<TZEBVariant, ValueLess> Seen;

    void Reset() {
        RowCount = 0;
        Value.Reset();
        SumValue.Reset();
        Seen.clear();
    }
};

// Codes 34-39: SUM, AVG, MIN, MAX, COUNT, COUNT(*), accumulated over the rows
// of a group.
class TZEBExprNodeAggregated final : public TZEBExprNode {
  public:
    TZEBExprNodeAggregated(TZEBExprOperator code, TZEBExprNodePtr operand, bool distinct);

    TZEBExprNodeKind Kind() const noexcept override { return TZEBExprNodeKind::Aggregated; }
    TZEBVariant& GetValue() override;
    bool HasAggregates() override { return true; }
    bool IsCountAll() override { return Code == TZEBExprOperator::AggCountAll; }
    void ResetAggregates() override { state_->Reset(); }
    // Reads the argument of the current row and adds it.
    void AccumulateAggregates() override;
    void SetGroupRowCount(std::int32_t count) override { state_->RowCount = count; }
    TZEBDataType GetDataType() override;
    std::int32_t GetDataSize() override;
    bool CanEvaluateIn(TZEBExprRowSource* op, TZEBExprRowSource* second_op, bool search,
                       TZEBCursor* cursor, TZEBExprRowSource* level = nullptr) override;
    bool UsesOnlyFields(const std::vector<std::string>&) override { return true; }

    // Adds one row whose argument has the value row (read by the caller);
    // COUNT(*) only counts.
    void AccumulateValue(const TZEBVariant& row);
    // The state the node gathers into and answers from: one the caller keeps
    // for a group (it must outlive its use), or the node's own (nullptr).
    // A grouping that holds many groups at once switches between theirs.
    void UseState(TZEBAggregateState* state) noexcept { state_ = state != nullptr ? state : &own_; }
    std::int32_t RowCount() const noexcept { return state_->RowCount; }

    // DISTINCT was written: COUNT, SUM and AVG take each non-NULL value of a
    // group once (MIN and MAX are the same either way).
    bool Distinct = false;

  private:
    // With DISTINCT: whether the value is new in this group (and remember it).
    bool FirstInGroup(const TZEBVariant& value);

    TZEBAggregateState own_;
    TZEBAggregateState* state_ = &own_;
};

// A nested SELECT. The statement machinery lives with the SQL processor; the
// expression tree reaches it through these operations.
class TZEBExprNodeSubquery : public TZEBExprNode {
  public:
    TZEBExprNodeSubquery(bool single_column, bool single_row)
        : SingleColumn(single_column), SingleRow(single_row) {}

    TZEBExprNodeKind Kind() const noexcept override { return TZEBExprNodeKind::Subquery; }

    // EXISTS: the result has a row.
    virtual bool Exists() = 0;
    // IN (sub-select): the value is in the result's first column.
    virtual bool Contains(const TZEBVariant& value) = 0;
    // value code ALL / ANY (quantifier 1 / 2) the result's first column.
    virtual bool CompareQuantified(TZEBExprOperator code, std::uint8_t quantifier,
                                   const TZEBVariant& value) = 0;
    // Each run of a statement kept between runs gets answers from that run's
    // rows, so the node may stay in a kept tree; false when an answer may
    // come from an earlier run.
    virtual bool RenewsEachRun() const { return false; }
    // How many parameter tokens the sub-select's text holds: a kept tree
    // around it counts them as the sub-select's, which takes their values
    // itself in each run. -1 when not known.
    virtual std::int32_t ParameterTokens() const { return -1; }

    bool SingleColumn;
    bool SingleRow;
};

// ---- The compiled expression ------------------------------------------------------------

class TZEBExpression {
  public:
    TZEBExpression();
    TZEBExpression(const TZEBExpression&) = delete;
    TZEBExpression& operator=(const TZEBExpression&) = delete;
    ~TZEBExpression();

    // ---- Compiler state ----------------------------------------------------------
    // Token source while compiling; the expression never keeps it afterwards
    // unless a query owns it.
    TZEBLexer* Lexer = nullptr;
    // Cursor whose fields a filter or Locate condition reads; field
    // references are bound while they are parsed.
    TZEBCursor* Cursor = nullptr;
    // The query whose statement is compiled; nullptr for filters, Locate and
    // default values, where sub-selects and LASTAUTOINC are refused.
    TZEBSQLQuery* Query = nullptr;
    TZEBExprNodePtr Root;
    bool CaseInsensitive = false;
    bool PartialCompare = false;
    bool StrictNullCompare = true;
    // Set by the SQL processor from the query (used by LASTAUTOINC).
    bool InMemory = false;
    // The query's database name, set by the SQL processor before it compiles.
    std::string DatabaseName;
    // The clock and random source that NOW, CURRENT_DATE, CURRENT_TIME and
    // RAND read, set by the owner before it compiles (nullptr: the default
    // environment). The nodes compiled keep it, so it must outlive them.
    const TZEBEnvironment* Environment = nullptr;

    // ---- Entry points of the compiler (expression_compiler.cpp) --------------------
    // Each replaces the tree the object holds.

    // A filter text over the cursor. Leftover text after the condition is a
    // syntax error (kFilterUnexpectedToken) with its position; kFilterBlank "Blank SQL command" for
    // a text without a statement.
    void ParseFilter(TZEBCursor* cursor, std::string_view text, bool case_insensitive,
                     bool partial_compare);
    // A condition from the lexer's current token; the lexer stays behind it.
    void ParseCondition(TZEBSQLQuery* query, TZEBLexer& lexer);
    // A value from the lexer's current token; Root stays empty when none
    // compiles (the caller reports it).
    void ParseValue(TZEBSQLQuery* query, TZEBLexer& lexer);
    // A sub-select from the lexer's current token.
    void ParseSubquery(TZEBSQLQuery* query, TZEBLexer& lexer);
    // One value from a stand-alone text; false (never raising) when it does
    // not compile or more than one token is left over.
    bool ParseValueText(std::string_view text);
    // The Locate condition: field = key value for each of the ";"-separated
    // names (an AND when key_values is an array).
    void ParseForLocate(TZEBCursor* cursor, std::string_view field_names,
                        const rtl::Variant& key_values, bool case_insensitive, bool partial_key);
    // A Locate key value as the condition holds it for the field: integers and
    // floats as dates for date fields, a date as a time of day for time
    // fields, a wide text narrowed for an 8-bit text field.
    static TZEBVariant LocateKeyValue(const TZEBExprNodeField& field, const rtl::Variant& key);
    // field <code> value, NULL-lowest, case-sensitive.
    void BuildFieldComparison(TZEBCursor* cursor, std::string_view field_name,
                              const TZEBVariant& value, TZEBExprOperator code);

    // ---- Evaluation -----------------------------------------------------------------
    // The root's value; nullptr for an empty tree. A NULL result becomes False
    // (converted to the value's type) unless allow_null.
    TZEBVariant* GetValue(bool allow_null);
    // kConditionValueIsNull "Value is Null" for an empty tree. A filter ending in a Boolean
    // operator takes its truth value as it is computed, without a call more.
    bool IsTrue() {
        if (Root && Root->IsBooleanNode()) {
            const TZEBTruth truth = static_cast<TZEBExprNodeBoolean&>(*Root).Evaluate();
            if (truth != TZEBTruth::Unknown) return truth == TZEBTruth::True;
        }
        return IsTrueGeneral();
    }
    void BindToOperator(TZEBExprRowSource* op, TZEBExprRowSource* second_op, TZEBCursor* cursor);
    void BindToCursor(TZEBCursor* cursor, TZEBExprRowSource* op, TZEBCursor* second_cursor);
    // Hands the buffer to the field references of the tree (and to nodes with
    // a SetRecordBuffer of their own) without walking it for every row.
    void SetRecordBuffer(const void* buffer, std::int32_t source) {
        // A new buffer changes no field's type, so the types adjusted at
        // binding stay right; adjusting them again for every row would only
        // cost time.
        if (!Root) return;
        if (Root.get() != receivers_root_ || ExpressionTreeChanges() != receivers_changes_)
            CollectBufferReceivers();
        if (source == 0 || source == 1)
            for (TZEBExprNodeField* field : buffer_fields_[source]) field->RecordBuffer = buffer;
        for (TZEBExprNode* node : buffer_receivers_) node->SetRecordBuffer(buffer, source);
    }
    TZEBDataType GetDataType();
    std::int32_t GetDataSize();
    std::int32_t GetPrecision();
    // No root, or a root Boolean node without operands.
    bool IsEmpty() const;
    bool IsFieldReference() const;
    // kNodeNotField "Node is not a field" unless the root is a field node.
    void GetFieldReference(std::string& table_name, std::string& field_name) const;
    // The root or one of its direct operands is a field node.
    bool HasFieldOperand() const;

    void EvaluateRow();
    const TZEBVariant* GetRowValue(std::int32_t index);
    bool HasAggregates();
    bool IsCountAll();
    void ResetAggregates();
    void AccumulateAggregates();
    void SetGroupRowCount(std::int32_t count);
    // True for an empty tree; names is a ";"-separated list.
    bool UsesOnlyFields(std::string_view names);

    // Moves the top-level AND's nested AND operands up: a AND (b AND c) AND d
    // becomes the operand list a, d, b, c.
    static void FlattenAnd(TZEBExprNode& root);
    // Takes over the other's tree, joined to this one by AND; other is left
    // empty.
    void AndWith(TZEBExpression& other);
    // Appends node to the root's operands, or makes it the root.
    void AttachAndOperand(TZEBExprNodePtr node);

    // ---- Query planning (expression_planning.cpp) --------------------------------------
    // Hands every AND term that target can evaluate (fields of target, or of
    // outer as outer references, or of outer_cursor) to target as a filter
    // and takes it out of this tree. With into_children the terms first go as
    // far down target's inputs as they can, never below an outer join.
    void DistributeConditions(TZEBExprRowSource& target, TZEBExprRowSource* outer, bool search,
                              bool into_children, TZEBCursor* outer_cursor);
    // The AND terms of this condition of leaf (an input of join) that read
    // the row of the enclosing query, taken out of it as one condition that
    // join evaluates on its pairs instead (nullptr when none can be: a term
    // that join cannot evaluate, or that holds anything but fields,
    // constants, comparisons, Boolean and arithmetic operators, stays).
    // The caller hands the result to join and drops this condition when it
    // is left empty.
    std::unique_ptr<TZEBExpression> TakeOuterRowTerms(TZEBExprRowSource& leaf,
                                                      TZEBExprRowSource& join,
                                                      TZEBExprRowSource* outer,
                                                      TZEBCursor* outer_cursor);
    // Takes the join equalities between left and right out of the AND tree;
    // the first field of each (as written) goes to left_fields, the second to
    // right_fields. Answers how many were taken.
    std::int32_t ExtractJoinFields(TZEBExprRowSource& left, TZEBExprRowSource& right,
                                   std::vector<TZEBSelectListItem>& left_fields,
                                   std::vector<TZEBSelectListItem>& right_fields);
    void ReplaceSelectListReferences(const std::vector<TZEBSelectListItem>& items,
                                     std::int32_t highest);

  private:
    // DistributeConditions below level, the whole tree of the query whose
    // conditions these are.
    void DistributeConditions(TZEBExprRowSource& target, TZEBExprRowSource& level,
                              TZEBExprRowSource* outer, bool search, bool into_children,
                              TZEBCursor* outer_cursor);
    bool IsTrueGeneral();
    void CollectBufferReceivers();

    // The nodes SetRecordBuffer hands a buffer to, collected from the tree
    // once instead of walking it for every row. The lists belong to the tree
    // under receivers_root_ as it was when no node had been destroyed or
    // given an operand since receivers_changes_ (ExpressionTreeChanges); any
    // such change, anywhere, makes them be collected anew.
    // Fields by SourceNumber; a field changes its source only by planning,
    // which counts as a change of the tree.
    std::vector<TZEBExprNodeField*> buffer_fields_[2];
    std::vector<TZEBExprNode*> buffer_receivers_;
    const TZEBExprNode* receivers_root_ = nullptr;
    std::uint64_t receivers_changes_ = 0;
};

// A value read as a truth value (GetAsBoolean, without a conversion for
// LOGICAL values).
inline bool ReadTruthValue(const TZEBVariant& value) {
    if (value.StorageType() == TZEBStorageType::Logical && !value.IsNull() && value.Size() >= 2)
        return LoadI16(value.Data()) != 0;
    return value.GetAsBoolean();
}

// Whether a field's default value is an expression to evaluate on every
// insert (NOW, 1+1) rather than a plain value (a number, a date, a name).
bool IsExpressionDefaultValue(const TZEBVariant& value);

// Splits a ";"-separated list of field names, each trimmed and upper-cased;
// two adjacent separators give an empty name.
std::vector<std::string> ParseFieldNameList(std::string_view text);

// Lets the definitions and the cursor reach the expression language
// (expression_hooks.h). Called once at engine start-up; idempotent.
void InstallExpressionHooks() noexcept;

}  // namespace zeb
