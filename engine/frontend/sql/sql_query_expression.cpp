// Query expressions (SELECTs combined by UNION, INTERSECT and EXCEPT) and
// what every statement with a result shares: ORDER BY, and running the
// operator tree under the tables' read locks.

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/cursor.h"
#include "engine/core/frontend_error_codes.h"
#include "engine/core/index_defs.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/local/kept_tables.h"
#include "engine/frontend/operators/query_group_by_operator.h"
#include "engine/frontend/operators/query_join_operator.h"
#include "engine/frontend/operators/query_set_operator.h"
#include "engine/frontend/operators/query_table_expr_operator.h"
#include "engine/frontend/sql/sql_select.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text_case.h"

namespace zeb {

namespace {

constexpr std::string_view kTokenExpected =
    "Token '%s' expected, but '%s' found at line %d, column %d";
constexpr std::string_view kUnexpectedToken = "Unexpected token '%s' found at line %d, column %d";

// The column number an ORDER BY item stands for; 0 for a name.
std::int32_t ColumnNumber(const std::string& text) {
    std::int32_t value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last && value > 0 ? value : 0;
}

bool AnyLeafHasInto(const TZEBQueryExprNode& node) {
    if (node.NodeKind == TZEBQueryExprNode::Kind::Leaf) return !node.Select->IntoTableName.empty();
    return AnyLeafHasInto(*node.Left) || AnyLeafHasInto(*node.Right);
}

bool HoldsSubSelect(const TZEBExprNode* node) {
    if (node == nullptr) return false;
    if (node->Kind() == TZEBExprNodeKind::Subquery) return true;
    for (const auto& operand : node->Operands)
        if (HoldsSubSelect(operand.get())) return true;
    return false;
}

bool HoldsSubSelect(const TZEBExpression* expression) {
    return expression != nullptr && HoldsSubSelect(expression->Root.get());
}

// Joins over tables whose every level can be filled again from its kept
// children: a join that copies what its fields read (no computed field,
// row limit, DISTINCT or BLOB to write through a stream), and no sub-select,
// whose result may be kept from one evaluation to the next.
// The root's computed fields read the children's rows as the root fills; a
// join below it keeps every field it links (a derived table's join, which
// shows its own list, is not kept).
bool RefillableJoinTree(TZEBAO& node, bool root) {
    if (node.IsTableAccess()) {
        return !node.IsDistinctSet() && node.RowCount() < 0 && node.FirstRow() <= 0 &&
               !HoldsSubSelect(node.OwnFilter());
    }
    auto* join = dynamic_cast<TZEBAOJoin*>(&node);
    if (join == nullptr || join->Left() == nullptr || join->Right() == nullptr ||
        join->IsDistinctSet() ||
        (!root && (join->HasComputedFields() || !join->Projection().empty())) ||
        join->RowCount() >= 0 || join->FirstRow() > 0 || !join->IntoTableName().empty() ||
        HoldsSubSelect(join->OwnFilter()) || HoldsSubSelect(join->JoinCondition()))
        return false;
    for (std::int32_t i = 0; i < join->FieldCount(); ++i) {
        const TZEBFieldLink& field = join->Field(i);
        if (IsBlobDataType(field.DataType) || HoldsSubSelect(field.Expression.get())) return false;
    }
    return RefillableJoinTree(*join->Left(), false) && RefillableJoinTree(*join->Right(), false);
}

// Every operator of a kept tree keeps its children; those below the root
// are read by the operator above them.
void KeepTree(TZEBAO& node, bool root) {
    if (node.IsTableAccess()) return;
    if (!root) node.KeepSources(true);
    for (TZEBAO* child : {node.Left(), node.Right()})
        if (child != nullptr) KeepTree(*child, false);
}

void CollectLeaves(TZEBAO& node, std::vector<TZEBAO*>& leaves) {
    if (node.IsTableAccess()) {
        leaves.push_back(&node);
        return;
    }
    for (TZEBAO* child : {node.Left(), node.Right()})
        if (child != nullptr) CollectLeaves(*child, leaves);
}

void CollectOperators(TZEBAO& node, std::vector<std::pair<TZEBAO*, TZEBAOJoin*>>& operators) {
    if (node.IsTableAccess()) return;
    operators.emplace_back(&node, dynamic_cast<TZEBAOJoin*>(&node));
    for (TZEBAO* child : {node.Left(), node.Right()})
        if (child != nullptr) CollectOperators(*child, operators);
}

// The conditions of the operators above the leaves, each with its rows in
// memory or its result table still there; false when one lost it.
bool CollectConditions(const std::vector<std::pair<TZEBAO*, TZEBAOJoin*>>& operators,
                       std::vector<TZEBExprNode*>& roots) {
    for (const auto& [node, join] : operators) {
        if (TZEBExpression* filter = node->OwnFilter()) roots.push_back(filter->Root.get());
        if (join == nullptr) continue;
        if (!join->HoldsRows() && join->ResultTable().Cursor() == nullptr) return false;
        if (TZEBExpression* condition = join->JoinCondition())
            roots.push_back(condition->Root.get());
    }
    return true;
}

// A read lock a running kept statement holds: the table it is taken on and
// the session holding it.
struct HeldReadLock {
    const void* table = nullptr;
    const void* session = nullptr;
};

// The read locks the kept statements running now on this thread hold. A
// sub-select's statement runs inside the statement around it, under that
// one's locks: a table of the same session locked there needs no lock of
// its own (the session's lock is one, however many cursors read under it).
// Plain values, so that a run pays no allocation and no thread-local set-up
// for them; a lock that finds no room is not listed, and a statement inside
// takes its own.
constexpr std::size_t kMostListedReadLocks = 64;
thread_local HeldReadLock held_read_locks[kMostListedReadLocks];
thread_local std::size_t held_read_lock_count = 0;

// The read lock of an open leaf; table nullptr where its identity is not
// known.
HeldReadLock ReadLockOf(TZEBAO& leaf) {
    TZEBTable& table = leaf.ResultTable();
    const TZEBCursor* cursor = table.Active() ? table.Cursor() : nullptr;
    if (cursor == nullptr) return {};
    return {cursor->TableLockIdentity(), cursor->Session};
}

bool ListedAround(const std::vector<TZEBAO*>& leaves) {
    if (leaves.empty()) return false;
    const HeldReadLock* const first = held_read_locks;
    const HeldReadLock* const last = held_read_locks + held_read_lock_count;
    for (TZEBAO* leaf : leaves) {
        const HeldReadLock lock = ReadLockOf(*leaf);
        if (lock.table == nullptr || std::none_of(first, last, [&lock](const HeldReadLock& held) {
                return held.table == lock.table && held.session == lock.session;
            }))
            return false;
    }
    return true;
}

// Every leaf's table is read-locked for its session by a statement running
// around this one.
inline bool ReadLocksHeldAround(const std::vector<TZEBAO*>& leaves) {
    return held_read_lock_count != 0 && ListedAround(leaves);
}

// Lists the leaves' read locks as held while it lives: made once they are
// taken, gone before they are released, on every path. Nothing is listed
// without list: a tree without sub-selects runs no statement inside its own.
class ListedReadLocks {
  public:
    ListedReadLocks(const std::vector<TZEBAO*>& leaves, bool list) {
        if (!list) return;
        count_ = held_read_lock_count;
        for (TZEBAO* leaf : leaves) {
            const HeldReadLock lock = ReadLockOf(*leaf);
            if (lock.table == nullptr) continue;
            if (held_read_lock_count == kMostListedReadLocks) break;
            held_read_locks[held_read_lock_count++] = lock;
        }
    }
    ~ListedReadLocks() {
        if (count_ != kNotListed) held_read_lock_count = count_;
    }
    ListedReadLocks(const ListedReadLocks&) = delete;
    ListedReadLocks& operator=(const ListedReadLocks&) = delete;

  private:
    static constexpr std::size_t kNotListed = ~std::size_t{0};
    std::size_t count_ = kNotListed;
};

// A sub-select in a filter, join condition or field of the tree: a
// statement may run inside the tree's run.
bool TreeHoldsSubSelect(TZEBAO& node) {
    if (HoldsSubSelect(node.OwnFilter())) return true;
    for (std::int32_t i = 0; i < node.FieldCount(); ++i)
        if (HoldsSubSelect(node.Field(i).Expression.get())) return true;
    if (const auto* join = dynamic_cast<TZEBAOJoin*>(&node);
        join != nullptr && HoldsSubSelect(join->JoinCondition()))
        return true;
    for (TZEBAO* child : {node.Left(), node.Right()})
        if (child != nullptr && TreeHoldsSubSelect(*child)) return true;
    return false;
}

}  // namespace

const TZEBLockRetryPolicy& TZEBSQLQuery::SQLLockRetryPolicy() const {
    static const TZEBLockRetryPolicy policy;
    return policy;
}

// ---- TZEBSQLCursorCommand --------------------------------------------------------------------

// The tables a kept tree reads, parked while the statement is idle: letting
// them go closes them all, and the next run parses the statement again.
class TZEBSQLCursorCommand::KeptSource final : public TZEBKeptTable {
  public:
    explicit KeptSource(std::vector<TZEBTable*> tables) : tables_(std::move(tables)) {}
    void LetGo() noexcept override {
        for (TZEBTable* table : tables_) {
            try {
                table->Close();
            } catch (...) {  // a table that fails to close is let go all the same
            }
        }
    }

  private:
    std::vector<TZEBTable*> tables_;
};

TZEBSQLCursorCommand::~TZEBSQLCursorCommand() {
    FreeOperatorTree();
}

void TZEBSQLCursorCommand::FreeOperatorTree() noexcept {
    // Nobody may let go the table of a tree that goes.
    if (kept_) kept_tables::Unpark(*kept_);
    kept_.reset();
    kept_leaves_.clear();
    judged_leaves_.clear();
    kept_operators_.clear();
    kept_names_.clear();
    kept_shape_of_ = nullptr;
    run_kept_ = false;
    outer_read_ = OuterRead();
    root_.reset();
}

void TZEBSQLCursorCommand::ParkKeptTables() {
    // A tree of one table name has one entry: found where it was last.
    if (kept_names_.size() == 1) {
        kept_tables::Park(kept_, kept_names_.front(), &park_slot_);
        return;
    }
    for (const std::string& name : kept_names_) kept_tables::Park(kept_, name);
}

bool TZEBSQLCursorCommand::KeepsTree(TZEBAO& root, bool request_live) const {
    // A read-only result of one table, computed by a table expression over
    // its table access; BLOBs are written through streams of the dataset.
    if (!runs_again_ || request_live || !IntoTableName.empty()) return false;
    if (root.RowCount() >= 0) return false;
    // A sub-select inside one run for each enclosing row would keep its
    // node, and with it an answer of its own, from one enclosing row to the
    // next: a sub-select compiled anew for each row makes its nodes anew.
    if (keeps_outer_rows_ && TreeHoldsSubSelect(root)) return false;
    for (std::int32_t i = 0; i < root.FieldCount(); ++i) {
        const TZEBFieldLink& field = root.Field(i);
        if (!field.Hidden && IsBlobDataType(field.DataType)) return false;
    }
    if (dynamic_cast<TZEBAOTableExpr*>(&root) != nullptr && root.Right() == nullptr &&
        root.Left() != nullptr && root.Left()->IsTableAccess())
        return true;
    // Groups (or one whole-table group) over one table: a refill starts the
    // grouping again from the table's rows, its aggregates reset, as the
    // first fill did. HAVING and the select list must not hold a sub-select,
    // whose result may be kept from one evaluation to the next.
    if (dynamic_cast<TZEBAOGroupBy*>(&root) != nullptr && root.Right() == nullptr &&
        root.Left() != nullptr && root.Left()->IsTableAccess()) {
        const TZEBAO& table = *root.Left();
        if (table.IsDistinctSet() || table.RowCount() >= 0 || table.FirstRow() > 0 ||
            HoldsSubSelect(table.OwnFilter()) || HoldsSubSelect(root.OwnFilter()) ||
            root.IsDistinctSet() || root.FirstRow() > 0)
            return false;
        for (std::int32_t i = 0; i < root.FieldCount(); ++i)
            if (HoldsSubSelect(root.Field(i).Expression.get())) return false;
        return true;
    }
    // One whole-table group over joins of tables, for a sub-select run for
    // each row of its enclosing query: the joins are filled again first, then
    // the group from their rows.
    if (auto* group = dynamic_cast<TZEBAOGroupBy*>(&root);
        keeps_outer_rows_ && group != nullptr && group->IsSingleGroup() &&
        root.Right() == nullptr && root.Left() != nullptr &&
        dynamic_cast<TZEBAOJoin*>(root.Left()) != nullptr) {
        if (HoldsSubSelect(root.OwnFilter()) || root.IsDistinctSet() || root.FirstRow() > 0)
            return false;
        for (std::int32_t i = 0; i < root.FieldCount(); ++i)
            if (HoldsSubSelect(root.Field(i).Expression.get())) return false;
        return RefillableJoinTree(*root.Left(), false);
    }
    // Joins over tables, or a table expression over them: every level is
    // kept and filled again.
    if (dynamic_cast<TZEBAOJoin*>(&root) != nullptr) return RefillableJoinTree(root, true);
    return dynamic_cast<TZEBAOTableExpr*>(&root) != nullptr && root.Right() == nullptr &&
           root.Left() != nullptr && dynamic_cast<TZEBAOJoin*>(root.Left()) != nullptr &&
           !HoldsSubSelect(root.OwnFilter()) && RefillableJoinTree(*root.Left(), false);
}

bool TZEBSQLCursorCommand::Rebind(const TZEBSQLParams& params) {
    TZEBAO* root = root_.get();
    if (!kept_ || root == nullptr || !root->KeepsSources()) return false;
    bool usable = kept_tables::Unpark(*kept_, kept_names_.size() == 1 ? &park_slot_ : nullptr) &&
                  !kept_leaves_.empty() && root->ResultTable().Cursor() != nullptr;
    std::vector<TZEBExprNode*>& roots = rebind_roots_;
    roots.clear();
    for (TZEBAO* leaf : kept_leaves_) {
        // A table let go (closed) is opened again by a fresh parse.
        TZEBTable& table = leaf->ResultTable();
        if (!table.Active()) usable = false;
        // The index a leaf is read through may have been dropped by another
        // component meanwhile; the table itself stays open for that.
        TZEBCursor* cursor = usable ? table.Cursor() : nullptr;
        if (cursor != nullptr && cursor->IsIndexActive() &&
            cursor->GetIndexDefs().FindByObjectID(cursor->IndexID) == nullptr)
            usable = false;
        if (TZEBExpression* filter = leaf->OwnFilter()) roots.push_back(filter->Root.get());
    }
    if (!usable || !CollectConditions(kept_operators_, roots) ||
        !RebindParameterConstants(roots, parameter_tokens_, params)) {
        kept_.reset();
        return false;
    }
    run_kept_ = true;
    return true;
}

namespace {

// The parameter constants of a filter over its own cursor's fields into
// parameters; false when the filter may judge a record otherwise with the
// same values (a function, a cast, a sub-select, a field of another row,
// text met by other types).
bool FixedFilterParameters(TZEBExprNode& node, const TZEBCursor& cursor,
                           std::vector<const TZEBExprNode*>& parameters) {
    switch (node.Kind()) {
        case TZEBExprNodeKind::Const:
        case TZEBExprNodeKind::Comparison:
        case TZEBExprNodeKind::Boolean:
        case TZEBExprNodeKind::Arithmetic:
            break;
        case TZEBExprNodeKind::Field: {
            // An outer row's field moves between runs without the table.
            const auto& field = static_cast<const TZEBExprNodeField&>(node);
            if (field.IsOuterReference || field.Operator != nullptr || field.Cursor != &cursor)
                return false;
            break;
        }
        default:
            return false;
    }
    // A text converted to or from another type follows the format settings.
    try {
        if (node.Kind() != TZEBExprNodeKind::Comparison &&
            node.Kind() != TZEBExprNodeKind::Boolean && IsStringDataType(node.GetDataType()))
            return false;
    } catch (const rtl::Exception&) {
        return false;
    }
    if (node.IsConstNode() && static_cast<const TZEBExprNodeConst&>(node).ParamIndex >= 0)
        parameters.push_back(&node);
    for (const auto& operand : node.Operands)
        if (operand == nullptr || !FixedFilterParameters(*operand, cursor, parameters))
            return false;
    return true;
}

// Values the filter takes as equal may still judge a record otherwise: NaN
// compares equal to every number, -0.0 to 0.0 (1 / x). Only the same type
// and bytes count.
bool SameFilterValue(const TZEBVariant& now, const TZEBVariant& then) {
    if (now.StorageType() != then.StorageType() || now.IsNull() != then.IsNull()) return false;
    if (now.IsNull()) return true;
    const std::int32_t size = now.Size();
    return size > 0 && size == then.Size() && now.Data() != nullptr && then.Data() != nullptr &&
           std::memcmp(now.Data(), then.Data(), static_cast<std::size_t>(size)) == 0;
}

// The component's filter or a handler may judge the same records otherwise
// at the next run; a range's keys are its owner's buffers.
bool JudgedByFilterAlone(const TZEBTable& table, const TZEBCursor& cursor) {
    return table.Active() && !table.OnFilterRecord() && cursor.FilterExpression == nullptr &&
           !cursor.OnFilterRecord && !cursor.IsDistinct() && !cursor.IsRangeActive();
}

}  // namespace

bool TZEBSQLCursorCommand::NoteJudgedLeaf(TZEBAO& leaf, JudgedLeaf& judged) {
    judged.leaf = nullptr;
    TZEBTable& table = leaf.ResultTable();
    const TZEBCursor* cursor = table.Cursor();
    TZEBExpression* filter = leaf.OwnFilter();
    if (cursor == nullptr || filter == nullptr || filter->Root == nullptr ||
        cursor->SQLFilter != filter || !JudgedByFilterAlone(table, *cursor))
        return false;
    // New values of the same tree (the shape stands, each value of the type
    // it had): the constants found then are the ones still, and no text met
    // other types then or now.
    bool walked = judged.walked && judged.root == filter->Root.get() && judged.cursor == cursor &&
                  judged.shape == cursor->SubsetShapeGeneration;
    for (std::size_t i = 0; walked && i < judged.parameters.size(); ++i)
        walked = judged.parameters[i]->Value.StorageType() == judged.values[i].StorageType();
    if (!walked) {
        judged.walked = false;
        judged.parameters.clear();
        if (!FixedFilterParameters(*filter->Root, *cursor, judged.parameters)) return false;
    }
    // False for a table other programs share: their changes move nothing
    // this program sees before it reads.
    if (!cursor->RecordSetStamp(judged.records, judged.shared)) return false;
    judged.values.resize(judged.parameters.size());
    // Copied into the buffers the values had: no allocation a run.
    for (std::size_t i = 0; i < judged.parameters.size(); ++i)
        judged.values[i].Assign(judged.parameters[i]->Value, true);
    judged.walked = true;
    judged.shape = cursor->SubsetShapeGeneration;
    judged.cursor = cursor;
    judged.root = filter->Root.get();
    judged.session = cursor->Session;
    judged.subset = cursor->SubsetGeneration;
    judged.index = cursor->IndexID;
    judged.leaf = &leaf;
    return true;
}

bool TZEBSQLCursorCommand::JudgedLeafStands(TZEBAO& leaf, const JudgedLeaf& judged) {
    TZEBTable& table = leaf.ResultTable();
    const TZEBCursor* cursor = table.Cursor();
    const TZEBExpression* filter = leaf.OwnFilter();
    // The subset's count moves with any new filter, range or binding of it:
    // while it stands, so do the filter's tree and the constants noted.
    if (judged.leaf != &leaf || cursor == nullptr || cursor != judged.cursor || filter == nullptr ||
        cursor->SQLFilter != filter || filter->Root.get() != judged.root ||
        cursor->SubsetGeneration != judged.subset || cursor->Session != judged.session ||
        cursor->IndexID != judged.index || !JudgedByFilterAlone(table, *cursor))
        return false;
    for (std::size_t i = 0; i < judged.parameters.size(); ++i)
        if (!SameFilterValue(judged.parameters[i]->Value, judged.values[i])) return false;
    std::uint64_t records = 0;
    std::uint64_t shared = 0;
    return cursor->RecordSetStamp(records, shared) && records == judged.records &&
           shared == judged.shared;
}

void TZEBSQLCursorCommand::StampLeaves(TZEBAO& root, std::vector<JudgedLeaf>& stamps) {
    std::vector<TZEBAO*> leaves;
    CollectLeaves(root, leaves);
    stamps.assign(leaves.size(), JudgedLeaf());
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        JudgedLeaf& stamp = stamps[i];
        const TZEBCursor* cursor = leaves[i]->ResultTable().Cursor();
        if (cursor == nullptr || !cursor->RecordSetStamp(stamp.records, stamp.shared)) continue;
        stamp.leaf = leaves[i];
        stamp.cursor = cursor;
    }
}

void TZEBSQLCursorCommand::NoteKeptLeaves(const std::vector<JudgedLeaf>& before) {
    judged_leaves_.assign(kept_leaves_.size(), JudgedLeaf());
    for (std::size_t i = 0; i < kept_leaves_.size(); ++i) {
        TZEBAO* leaf = kept_leaves_[i];
        // Found in the same order, unless a join exchanged its inputs.
        auto stamp = before.begin() + static_cast<std::ptrdiff_t>(std::min(i, before.size()));
        if (stamp == before.end() || stamp->leaf != leaf)
            stamp = std::find_if(before.begin(), before.end(),
                                 [leaf](const JudgedLeaf& b) { return b.leaf == leaf; });
        JudgedLeaf& judged = judged_leaves_[i];
        // A record changed while the result was filled may have been judged
        // before the change: only records judged under one stamp are kept.
        if (stamp == before.end() || !NoteJudgedLeaf(*leaf, judged) ||
            judged.cursor != stamp->cursor || judged.records != stamp->records ||
            judged.shared != stamp->shared)
            judged.leaf = nullptr;
    }
}

void TZEBSQLCursorCommand::RenewJudgedLeaf(TZEBAO& leaf, JudgedLeaf& judged) {
    // Nothing the judged records depend on moved since the last renewal (not
    // the table, not the cursor's settings, not the values): the records the
    // last run judged stand.
    if (JudgedLeafStands(leaf, judged)) {
        judged.misses = 0;
        return;
    }
    const bool missed = judged.leaf != nullptr;
    judged.leaf = nullptr;
    leaf.ResultTable().RenewSQLFilterValues();
    // Taken after the renewal: its own count of the subset stands in. A note
    // costs more than its check: values that change at every run (a point
    // select's key) are noted at every 2nd, 4th, ... up to every 64th run.
    if (!missed && NoteJudgedLeaf(leaf, judged)) return;
    constexpr std::uint32_t kMostMisses = 6;
    judged.misses = std::min(judged.misses + 1, kMostMisses);
    judged.idle = (1U << judged.misses) - 1;
}

void TZEBSQLCursorCommand::ForgetJudgedLeaves() {
    judged_leaves_.assign(kept_leaves_.size(), JudgedLeaf());
}

inline void TZEBSQLCursorCommand::RenewLeafFilters() {
    // Made with the leaves as the tree is kept.
    if (judged_leaves_.size() != kept_leaves_.size()) ForgetJudgedLeaves();
    JudgedLeaf* judged = judged_leaves_.data();
    for (TZEBAO* leaf : kept_leaves_) {
        JudgedLeaf& note = *judged++;
        TZEBTable& table = leaf->ResultTable();
        // The filter with this run's values: the rows it shows are judged
        // anew. Still set from the last run, only its constants changed.
        TZEBExpression* filter = leaf->OwnFilter();
        if (filter == nullptr || table.Cursor() == nullptr || table.Cursor()->SQLFilter != filter) {
            note.leaf = nullptr;
            table.SetSQLFilter(filter);
        } else if (note.idle > 0) {
            // Its last notes served no run: renewed without one.
            --note.idle;
            table.RenewSQLFilterValues();
        } else {
            RenewJudgedLeaf(*leaf, note);
        }
    }
}

namespace {

// The nodes of an expression of a kept tree that read outside the tree into
// outside; false when a node may answer otherwise from one fill to the next
// with the same values read (a function, a sub-select, an unbound field).
bool OuterReadsOf(TZEBExprNode& node, const std::vector<const TZEBExprRowSource*>& inside,
                  const std::vector<const TZEBCursor*>& cursors,
                  std::vector<TZEBExprNode*>& outside) {
    switch (node.Kind()) {
        case TZEBExprNodeKind::Const:
        case TZEBExprNodeKind::Comparison:
        case TZEBExprNodeKind::Boolean:
        case TZEBExprNodeKind::Arithmetic:
        case TZEBExprNodeKind::Aggregated:
        case TZEBExprNodeKind::Case:
            break;
        case TZEBExprNodeKind::Field: {
            const auto& field = static_cast<const TZEBExprNodeField&>(node);
            const bool in_tree =
                field.Operator != nullptr
                    ? std::find(inside.begin(), inside.end(), field.Operator) != inside.end()
                    : std::find(cursors.begin(), cursors.end(), field.Cursor) != cursors.end();
            if (field.Operator == nullptr && field.Cursor == nullptr) return false;
            if (!in_tree) outside.push_back(&node);
            break;
        }
        default:
            return false;
    }
    for (const auto& operand : node.Operands)
        if (operand == nullptr || !OuterReadsOf(*operand, inside, cursors, outside)) return false;
    return true;
}

}  // namespace

void TZEBSQLCursorCommand::FindOuterReads() {
    outer_read_ = OuterRead();
    std::vector<const TZEBExprRowSource*> inside;
    std::vector<const TZEBCursor*> cursors;
    std::vector<TZEBExpression*> expressions;
    const auto take = [&](TZEBAO& node) {
        inside.push_back(&node);
        if (const TZEBCursor* cursor = node.ResultTable().Cursor()) cursors.push_back(cursor);
        expressions.push_back(node.OwnFilter());
        for (std::int32_t i = 0; i < node.FieldCount(); ++i)
            expressions.push_back(node.Field(i).Expression.get());
    };
    for (TZEBAO* leaf : kept_leaves_) take(*leaf);
    for (const auto& [node, join] : kept_operators_) {
        take(*node);
        if (join != nullptr) expressions.push_back(join->JoinCondition());
    }
    for (TZEBExpression* expression : expressions) {
        if (expression == nullptr || expression->Root == nullptr) continue;
        if (!OuterReadsOf(*expression->Root, inside, cursors, outer_read_.fields)) {
            outer_read_.fields.clear();
            return;
        }
    }
    outer_read_.usable = true;
    outer_read_.values.resize(outer_read_.fields.size());
    outer_read_.stamps.resize(kept_leaves_.size());
}

bool TZEBSQLCursorCommand::StampOuterLeaves() {
    if (!outer_read_.usable || !kept_) return false;
    for (std::size_t i = 0; i < kept_leaves_.size(); ++i) {
        const TZEBCursor* cursor = kept_leaves_[i]->ResultTable().Cursor();
        auto& [records, shared] = outer_read_.stamps[i];
        if (cursor == nullptr || !cursor->RecordSetStamp(records, shared)) return false;
    }
    return true;
}

bool TZEBSQLCursorCommand::LeavesAsStamped() const {
    for (std::size_t i = 0; i < kept_leaves_.size(); ++i) {
        TZEBTable& table = kept_leaves_[i]->ResultTable();
        const TZEBCursor* cursor = table.Active() ? table.Cursor() : nullptr;
        std::uint64_t records = 0;
        std::uint64_t shared = 0;
        if (cursor == nullptr || !cursor->RecordSetStamp(records, shared) ||
            outer_read_.stamps[i] != std::make_pair(records, shared))
            return false;
    }
    return true;
}

void TZEBSQLCursorCommand::NoteOuterRead(bool stamped) {
    outer_read_.noted = false;
    // A row changed while the tree filled may have been read before the
    // change: only a fill under one stamp serves again.
    if (!stamped || !LeavesAsStamped()) return;
    try {
        for (std::size_t i = 0; i < outer_read_.fields.size(); ++i)
            outer_read_.values[i].Assign(outer_read_.fields[i]->GetValue(), true);
    } catch (const rtl::Exception&) {
        return;
    }
    outer_read_.noted = true;
}

bool TZEBSQLCursorCommand::LastFillServes() {
    if (!outer_read_.noted || !kept_ || run_kept_ || !LeavesAsStamped()) return false;
    try {
        for (std::size_t i = 0; i < outer_read_.fields.size(); ++i)
            if (!SameFilterValue(outer_read_.fields[i]->GetValue(), outer_read_.values[i]))
                return false;
    } catch (const rtl::Exception&) {
        return false;
    }
    return true;
}

void TZEBSQLCursorCommand::RunAgain(TZEBSQLQuery& query, bool open, bool request_live,
                                    bool& read_only) {
    TZEBAO& root = *root_;
    outer_read_.noted = false;
    const bool stamped = StampOuterLeaves();
    RenewLeafFilters();
    if (ReadLocksHeldAround(kept_leaves_)) {
        root.Refill();
    } else {
        TZEBAOTableLocks locks(root, query.SQLLockRetryPolicy());
        {
            ListedReadLocks listed(kept_leaves_, kept_runs_inner_);
            root.Refill();
        }
        locks.Release();
    }
    if (open) {
        read_only = !(request_live && root.IsTableAccess());
        if (TZEBCursor* cursor = root.ResultTable().Cursor()) cursor->ReadOnly = read_only;
    }
    if (stamped) NoteOuterRead(true);
    ParkKeptTables();
}

bool TZEBSQLCursorCommand::ParseOrderBy() {
    if (!Advance()) RaiseEnd(frontend_error::kOrderByKeywordExpected);
    if (!IsKeyword(Token(), kwBY)) {
        throw EZEBException(frontend_error::kOrderByKeywordExpected, kTokenExpected,
                            {std::string("BY"), Token().Text, Token().Line, Token().Column});
    }
    constexpr TTokenKinds kColumnTokens = kTableNameTokens | TokenKindBit(TTokenKind::tktInt);
    AdvanceAndExpect(kColumnTokens, frontend_error::kOrderByColumnExpected,
                     "Field name expected, but '%s' found at line %d, column %d");
    for (;;) {
        TZEBSortSpecification item;
        item.ColumnName = TokenValue(Token());
        bool more = Advance();
        if (more && Token().Kind == TTokenKind::tktDot) {
            item.TableName = std::move(item.ColumnName);
            AdvanceAndExpect(kTableNameTokens, frontend_error::kOrderByQualifierExpected,
                             kUnexpectedToken);
            item.ColumnName = TokenValue(Token());
            more = Advance();
        }
        if (more && (IsKeyword(Token(), kwASC) || IsKeyword(Token(), kwDESC))) {
            item.Descending = IsKeyword(Token(), kwDESC);
            more = Advance();
        }
        OrderBy.push_back(std::move(item));
        if (!more) return false;
        if (Token().Kind != TTokenKind::tktComma) return true;
        AdvanceAndExpect(kNameOrKeywordTokens | TokenKindBit(TTokenKind::tktInt),
                         frontend_error::kOrderByDirectionExpected, kUnexpectedToken,
                         frontend_error::kOrderByDirectionExpected);
    }
}

void TZEBSQLCursorCommand::ApplyOrderBy(TZEBAO& root) {
    if (OrderBy.empty()) return;
    const bool group_by = root.IsGroupByOperator();
    std::string fields;
    std::string descending;
    for (const TZEBSortSpecification& item : OrderBy) {
        std::string name = item.ColumnName;
        std::string table = item.TableName;
        std::vector<std::int32_t> positions;
        const std::int32_t number = table.empty() ? ColumnNumber(name) : 0;
        if (number > 0) {
            // A column number names the column itself: looked up by its
            // name it would find the first of two columns called alike
            // (x.ID, y.ID).
            const auto check_number = [number](std::size_t columns) {
                if (static_cast<std::size_t>(number) > columns) {
                    throw EZEBException(frontend_error::kOrderByFieldNumberInvalid, {number});
                }
            };
            if (!root.Projection().empty()) {
                check_number(root.Projection().size());
                positions.push_back(root.GetProjectedFieldNo(number - 1));
            } else if (!OrderByColumnName(root, number, table, name)) {
                check_number(static_cast<std::size_t>(root.FieldCount()));
                positions.push_back(number - 1);
            }
        } else if (table.empty()) {
            // A name a visible column is shown under (its alias) is that
            // column, as its number would be, also where a stored column
            // has that name.
            if (!root.Projection().empty()) {
                for (const std::int32_t field : root.Projection()) {
                    if (!rtl::SameText(root.Field(field).DisplayName, name)) continue;
                    positions.push_back(field);
                    break;
                }
            } else {
                OrderByAliasColumn(root, table, name);
            }
        }
        // A group's rows hold only what the select list shows: a column
        // hidden there has no value to sort by.
        const auto find = [&] {
            return root.FindFields(name, table, !group_by, &positions, group_by, group_by) > 0 &&
                   !positions.empty();
        };
        if (positions.empty() && !find())
            throw EZEBException(frontend_error::kOrderByColumnNotFound, {name});
        // Names as the root's result table has them.
        const std::string physical = root.GetPhysicalFieldName(positions.front(), true);
        fields += (fields.empty() ? "" : ";") + physical;
        if (item.Descending) descending += (descending.empty() ? "" : ";") + physical;
    }
    root.SetOrderBy(fields, descending, "");
}

void TZEBSQLCursorCommand::Execute(TZEBSQLQuery& query, bool open, bool request_live,
                                   bool& read_only, TZEBCursor* outer_cursor,
                                   TZEBAO* outer_operator) {
    ResetRowsAffected();
    if (std::exchange(run_kept_, false)) {
        // Whatever fails, the next run parses the statement again.
        auto forget = rtl::OnFailure([this] { kept_.reset(); });
        RunAgain(query, open, request_live, read_only);
        forget.Dismiss();
        return;
    }
    TZEBAO* const built = std::exchange(use_built_tree_, false) ? root_.get() : nullptr;
    if (built == nullptr) FreeOperatorTree();
    into_file_.reset();
    // A statement's run that fails part way leaves no tree behind: its
    // tables would stay open while the query sits idle, and nobody else
    // could restructure, empty or drop them. A sub-select's tree is its
    // outer statement's to free.
    auto free_tree = rtl::OnFailure([this, outer_cursor, outer_operator] {
        if (outer_cursor == nullptr && outer_operator == nullptr) FreeOperatorTree();
    });
    TZEBAO& root = built != nullptr ? *built
                                    : *BuildOperatorTree(query, request_live, outer_cursor,
                                                         outer_operator, false);
    const bool keep =
        (keeps_outer_rows_ || (outer_cursor == nullptr && outer_operator == nullptr)) &&
        KeepsTree(root, request_live);
    if (keep) {
        root.KeepSources();
        KeepTree(root, true);
    }

    TZEBSQLTableClause into;
    into.InMemory = IntoInMemory;
    into.DatabaseName = IntoDatabaseName;
    into.TableName = IntoTableName;
    const bool into_memory = into.InMemoryFor(query);
    // The name before the dot is a database file: the target is written
    // through a database component of its own, as a FROM table of another
    // file is read.
    std::string into_database;
    if (!IntoTableName.empty()) {
        if (!IntoDatabaseName.empty() && !into_memory) {
            into_file_ = std::make_unique<TZEBSQLStatementTable>(query, into);
            into_file_->Database().Open();
            into_database = into_file_->Database().DatabaseName();
        } else {
            into_database = IntoDatabaseName;
            if (into_database.empty())
                into_database = into_memory ? "MEMORY" : query.SQLDatabaseName();
        }
    }
    if (!IntoTableName.empty() && !root.IsTableAccess())
        root.SetIntoTable(into_memory, IntoImmediate, IntoTableName, into_database);

    // Stamped before the result opens: what its leaves judge while it fills
    // may serve the next run.
    std::vector<JudgedLeaf> stamps;
    if (keep) StampLeaves(root, stamps);
    {
        // The read locks are held while the result opens and let go on every
        // path.
        TZEBAOTableLocks locks(root, query.SQLLockRetryPolicy());
        root.OpenResult(open, outer_cursor, outer_operator);
        locks.Release();
    }

    if (open) {
        read_only = !(request_live && (root.IsTableAccess() || !IntoTableName.empty()));
        if (TZEBCursor* cursor = root.ResultTable().Cursor()) cursor->ReadOnly = read_only;
    }
    if (keep) {
        std::vector<TZEBAO*> leaves;
        CollectLeaves(root, leaves);
        std::vector<TZEBTable*> tables;
        tables.reserve(leaves.size());
        for (TZEBAO* leaf : leaves) tables.push_back(&leaf->ResultTable());
        auto kept = std::make_shared<KeptSource>(tables);
        const bool may_keep = std::all_of(tables.begin(), tables.end(), [&](TZEBTable* table) {
            return MayKeepTableOpen(query, *table, kept);
        });
        if (may_keep && !leaves.empty()) {
            kept_ = std::move(kept);
            kept_leaves_ = std::move(leaves);
            kept_operators_.clear();
            CollectOperators(root, kept_operators_);
            kept_names_.clear();
            for (TZEBTable* table : tables) {
                const std::string& name = table->TableName();
                if (std::none_of(kept_names_.begin(), kept_names_.end(),
                                 [&](const std::string& kept_name) {
                                     return rtl::SameText(kept_name, name);
                                 }))
                    kept_names_.push_back(name);
            }
            parameter_tokens_ = CountParameterTokens(Lexer());
            kept_runs_inner_ = TreeHoldsSubSelect(root);
            // Found now, while the tree is new, rather than in a run.
            ReadsKeptRowsInPlace();
            // A few rows filled now are not worth emptying after a read in
            // place.
            constexpr std::int32_t kRowsWorthEmptying = 64;
            TZEBCursor* result = root.ResultTable().Cursor();
            kept_result_emptied_ = !kept_in_place_ || result == nullptr ||
                                   result->GetRecordCount() <= kRowsWorthEmptying;
            rebind_roots_.reserve(kept_leaves_.size() + 1);
            NoteKeptLeaves(stamps);
            if (keeps_outer_rows_) FindOuterReads();
            ParkKeptTables();
        } else {
            // Kept sources stay open after the result is filled; a tree that
            // may not keep them (a shared file outside a transaction) closes
            // them now, or other connections could not restructure, empty or
            // drop the tables while this statement sits idle.
            kept->LetGo();
        }
    }

    if (!IntoTableName.empty() && root.IntoTableName().empty()) {
        // The root did not write the target itself: copy its result there.
        TZEBTable target;
        target.SetSessionName(query.SQLSessionName());
        target.SetInMemory(into_memory);
        target.SetDatabaseName(into_database);
        target.SetTableName(IntoTableName);
        TZEBDatabase* query_database = query.SQLDatabase();
        const bool was_silent = query_database != nullptr && query_database->SilentMode;
        if (query_database != nullptr) query_database->SilentMode = true;
        const auto restore = rtl::OnExit([&] {
            if (query_database != nullptr) query_database->SilentMode = was_silent;
        });
        TZEBTable& result = root.ResultTable();
        result.IndexDefs().Clear();
        std::string log;
        if (!target.ImportTable(result, log, nullptr)) {
            throw EZEBException(frontend_error::kCopySelectedRowsFailed, {log});
        }
    }
}

bool TZEBSQLCursorCommand::ReadRowsInPlace(TZEBSQLQuery& query, bool request_live,
                                           TZEBCursor* outer_cursor, TZEBAO* outer_operator,
                                           const RowsBegin& begin, const RowVisitor& visit) {
    if (run_kept_ || !IntoTableName.empty()) return false;
    TZEBAO* root = use_built_tree_ ? root_.get() : nullptr;
    if (root == nullptr) {
        FreeOperatorTree();
        into_file_.reset();
        root = BuildOperatorTree(query, request_live, outer_cursor, outer_operator, false);
        // Declined, the tree is the one Execute runs.
        UseBuiltTree();
    }
    auto* view = dynamic_cast<TZEBAOTableExpr*>(root);
    if (view == nullptr || !view->ReadsRowsInPlace()) return false;
    use_built_tree_ = false;
    ResetRowsAffected();
    const std::vector<std::int32_t> shown = view->ShownFields();
    begin(*view, shown);
    TZEBAOTableLocks locks(*view, query.SQLLockRetryPolicy());
    view->VisitRows(outer_cursor, outer_operator, [&] { return visit(*view, shown); });
    locks.Release();
    return true;
}

bool TZEBSQLCursorCommand::ReadsKeptRowsInPlace() {
    if (!kept_ || kept_leaves_.size() != 1) return false;
    if (kept_shape_of_ != root_.get()) {
        kept_shown_.clear();
        kept_group_ = false;
        if (const auto* view = dynamic_cast<const TZEBAOTableExpr*>(root_.get())) {
            kept_in_place_ = view->ReadsKeptRowsInPlace();
            if (kept_in_place_) kept_shown_ = view->ShownFields();
        } else if (const auto* group = dynamic_cast<const TZEBAOGroupBy*>(root_.get())) {
            // A single group's one row is read from its fields, without
            // filling its result table and reading it back.
            kept_in_place_ = group->ReadsKeptGroupInPlace();
            kept_group_ = kept_in_place_;
            if (kept_in_place_) kept_shown_ = group->ShownFields();
        } else {
            kept_in_place_ = false;
        }
        kept_shape_of_ = root_.get();
    }
    return kept_in_place_;
}

bool TZEBSQLCursorCommand::ReadKeptRowsInPlace(TZEBSQLQuery& query, const RowsBegin& begin,
                                               const RowVisitor& visit) {
    if (!run_kept_ || !ReadsKeptRowsInPlace()) return false;
    TZEBAO& view = *root_;
    run_kept_ = false;
    // Whatever fails, the next run parses the statement again. (A try block
    // rather than a failure guard: it costs a nested level's run nothing.)
    try {
        ResetRowsAffected();
        RenewLeafFilters();
        begin(view, kept_shown_);
        {
            const auto row = [&] { return visit(view, kept_shown_); };
            // One reference in the function object: no allocation a run.
            const auto walk = [&] {
                if (kept_group_) {
                    view.VisitRefilledRows(std::cref(row));
                } else {
                    static_cast<TZEBAOTableExpr&>(view).VisitKeptRows(std::cref(row));
                }
            };
            if (ReadLocksHeldAround(kept_leaves_)) {
                walk();
            } else {
                TZEBAOTableLocks locks(view, query.SQLLockRetryPolicy());
                {
                    ListedReadLocks listed(kept_leaves_, kept_runs_inner_);
                    walk();
                }
                locks.Release();
            }
        }
        if (!kept_result_emptied_) {
            // The rows the keeping run filled in answer nothing any more: a
            // large result gives its memory back while the statement is kept.
            kept_result_emptied_ = true;
            try {
                if (TZEBCursor* cursor = view.ResultTable().Cursor()) cursor->EmptyOpenTable();
            } catch (const std::exception&) {  // the rows only take room
            }
        }
        ParkKeptTables();
    } catch (...) {
        kept_.reset();
        throw;
    }
    return true;
}

TZEBCursor* TZEBSQLCursorCommand::GetResultCursor() {
    return root_ ? root_->ResultTable().Cursor() : nullptr;
}

TZEBDataSet* TZEBSQLCursorCommand::GetResultDataSet() {
    return root_ ? &root_->ResultTable() : nullptr;
}

// ---- TZEBSQLUnion ----------------------------------------------------------------------------

TZEBSQLUnion::TZEBSQLUnion(TZEBLexer& lexer, TZEBSQLQuery& query)
    : TZEBSQLCursorCommand(lexer, query) {}

TZEBSQLUnion::~TZEBSQLUnion() {
    // The tree reads tables that the SELECT leaves hold open.
    FreeOperatorTree();
}

void TZEBSQLUnion::Parse() {
    if (Token().Kind == TTokenKind::tktNone) throw EZEBException(frontend_error::kSelectBlank);
    root_ = ParseExpression();
    if (Token().Kind != TTokenKind::tktNone && IsKeyword(Token(), kwORDER)) ParseOrderBy();
    if (root_->NodeKind == TZEBQueryExprNode::Kind::Leaf) {
        // A single SELECT: its INTO target is the statement's.
        const TZEBSQLSelect& select = *root_->Select;
        IntoDatabaseName = select.IntoDatabaseName;
        IntoTableName = select.IntoTableName;
        IntoInMemory = select.IntoInMemory;
        IntoImmediate = select.IntoImmediate;
        return;
    }
    // The ORDER BY written after the last SELECT sorts the whole result.
    if (OrderBy.empty() && root_->Right->NodeKind == TZEBQueryExprNode::Kind::Leaf)
        OrderBy = std::move(root_->Right->Select->OrderBy), root_->Right->Select->OrderBy.clear();
    if (AnyLeafHasInto(*root_)) {
        throw EZEBException(frontend_error::kUnionSubselectWithInto);
    }
}

std::unique_ptr<TZEBQueryExprNode> TZEBSQLUnion::ParseOperation(
    TZEBQueryExprNode::Kind kind, std::unique_ptr<TZEBQueryExprNode> left) {
    // The operand so far becomes the left child; the operator word, ALL and
    // CORRESPONDING follow.
    auto parent = std::make_unique<TZEBQueryExprNode>();
    parent->NodeKind = kind;
    parent->Left = std::move(left);
    if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);
    if (IsKeyword(Token(), kwALL)) {
        parent->All = true;
        if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);
    }
    if (IsKeyword(Token(), kwCORRESPONDING)) ParseCorresponding(*parent);
    return parent;
}

std::unique_ptr<TZEBQueryExprNode> TZEBSQLUnion::ParseExpression() {
    std::unique_ptr<TZEBQueryExprNode> node = ParseTerm();
    for (;;) {
        TZEBQueryExprNode::Kind kind;
        if (IsKeyword(Token(), kwUNION)) {
            kind = TZEBQueryExprNode::Kind::Union;
        } else if (IsKeyword(Token(), kwEXCEPT) || IsKeyword(Token(), kwMINUS)) {
            kind = TZEBQueryExprNode::Kind::Except;
        } else {
            return node;
        }
        node = ParseOperation(kind, std::move(node));
        node->Right = ParseTerm();
    }
}

std::unique_ptr<TZEBQueryExprNode> TZEBSQLUnion::ParseTerm() {
    std::unique_ptr<TZEBQueryExprNode> node = ParsePrimary();
    while (IsKeyword(Token(), kwINTERSECT)) {
        node = ParseOperation(TZEBQueryExprNode::Kind::Intersect, std::move(node));
        node->Right = ParsePrimary();
    }
    return node;
}

std::unique_ptr<TZEBQueryExprNode> TZEBSQLUnion::ParsePrimary() {
    if (Token().Kind == TTokenKind::tktLeftParenthesis) {
        if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);
        std::unique_ptr<TZEBQueryExprNode> node = ParseExpression();
        if (Token().Kind == TTokenKind::tktRightParenthesis) Advance();
        return node;
    }
    if (Token().Kind == TTokenKind::tktNone) RaiseEnd(frontend_error::kUnionSelectExpected);
    if (!IsKeyword(Token(), kwSELECT)) {
        throw EZEBException(frontend_error::kUnionSelectExpected, kTokenExpected,
                            {std::string("SELECT"), Token().Text, Token().Line, Token().Column});
    }
    auto leaf = std::make_unique<TZEBQueryExprNode>();
    leaf->Select = TZEBSQLCommand::Create<TZEBSQLSelect>(Lexer(), Query());
    SyncToken();
    return leaf;
}

void TZEBSQLUnion::ParseCorresponding(TZEBQueryExprNode& node) {
    node.Corresponding = true;
    if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);
    if (!IsKeyword(Token(), kwBY)) return;
    if (!Advance()) RaiseEnd(frontend_error::kCorrespondingOpenExpected);
    if (Token().Kind != TTokenKind::tktLeftParenthesis) {
        throw EZEBException(frontend_error::kCorrespondingOpenExpected, kTokenExpected,
                            {std::string("("), Token().Text, Token().Line, Token().Column});
    }
    if (!Advance()) RaiseEnd(frontend_error::kStatementEndedEarly);
    node.HasCorrespondingBy = true;
    if (ParseFieldNameList(node.CorrespondingBy) && Token().Kind == TTokenKind::tktRightParenthesis)
        Advance();
}

bool TZEBSQLUnion::NodeConsumed(const TZEBQueryExprNode& node) const {
    if (node.NodeKind == TZEBQueryExprNode::Kind::Leaf) return node.Select->ConditionsConsumed();
    return NodeConsumed(*node.Left) && NodeConsumed(*node.Right);
}

bool TZEBSQLUnion::ConditionsConsumed() {
    return NodeConsumed(*root_);
}

std::unique_ptr<TZEBAO> TZEBSQLUnion::BuildNode(TZEBQueryExprNode& node, TZEBSQLQuery& query,
                                                bool request_live, TZEBCursor* outer_cursor,
                                                TZEBAO* outer_operator, bool subquery) {
    if (node.NodeKind == TZEBQueryExprNode::Kind::Leaf) {
        if (PlansForOuterRows()) node.Select->PlanForOuterRows();
        node.Select->BuildOperatorTree(query, request_live, outer_cursor, outer_operator, subquery);
        return node.Select->TakeOperatorTree();
    }
    std::unique_ptr<TZEBAO> left =
        BuildNode(*node.Left, query, true, outer_cursor, outer_operator, subquery);
    std::unique_ptr<TZEBAO> right =
        BuildNode(*node.Right, query, true, outer_cursor, outer_operator, subquery);
    std::int32_t kind = 0;
    if (node.NodeKind == TZEBQueryExprNode::Kind::Intersect) kind = 1;
    if (node.NodeKind == TZEBQueryExprNode::Kind::Except) kind = 2;
    TZEBFields by;
    for (const std::string& name : node.CorrespondingBy) {
        TZEBSelectListItem item;
        item.FieldName = name;
        by.push_back(std::move(item));
    }
    return std::make_unique<TZEBAOUnion>(std::move(left), std::move(right), kind, outer_cursor,
                                         outer_operator, node.Corresponding, !node.All,
                                         node.HasCorrespondingBy ? &by : nullptr);
}

TZEBAO* TZEBSQLUnion::BuildOperatorTree(TZEBSQLQuery& query, bool request_live,
                                        TZEBCursor* outer_cursor, TZEBAO* outer_operator,
                                        bool subquery) {
    FreeOperatorTree();
    std::unique_ptr<TZEBAO> root =
        BuildNode(*root_, query, request_live, outer_cursor, outer_operator, subquery);
    ApplyOrderBy(*root);
    SetOperatorTree(std::move(root));
    return OperatorTree();
}

}  // namespace zeb
