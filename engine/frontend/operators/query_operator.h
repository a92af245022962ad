#pragma once
// The query operators that execute a SELECT: a tree of TZEBAO descendants
// with table access at the leaves. Every operator describes its output fields
// (TZEBFieldLink) and delivers rows through First, Next and Eof. An operator
// with children gathers their rows, when it is opened, into a result table of
// its own (a temporary table of the TEMP database or the INTO target); from
// then on its rows come from that table, and the root's result table is the
// dataset the query returns.
//
// This file holds what every operator shares: the field model, name
// resolution, filters, row limits, DISTINCT, ORDER BY, materialisation and
// the table-locking helpers. Joins, set operators and grouping hook in through
// the protected virtual operations marked "hook".

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/core/data_types.h"
#include "engine/core/memory_manager.h"
#include "engine/core/sql/expression.h"
#include "engine/core/sql/select_list.h"
#include "engine/core/zeb_variant.h"
#include "platform/rtl/string_list.h"

namespace rtl {
class Sleeper;
}

namespace zeb {

class TZEBAO;
class TZEBCursor;
class TZEBDataSet;
class TZEBTable;
class TZEBLocalCursor;

// One output field of an operator.
struct TZEBFieldLink {
    std::string Name;
    // The name shown to the user; empty when none.
    std::string DisplayName;
    TZEBDataType DataType = TZEBDataType::None;
    // The expression's second size attribute for a computed field, else 0.
    std::int32_t Precision = 0;
    std::int32_t Size = 0;
    std::uint8_t BlobCompressionAlgorithm = 0;
    std::uint8_t BlobCompressionMode = 0;
    std::int32_t BlobBlockSize = 0;
    // The child that delivers the value (the operator itself for a computed
    // field); nullptr for a field read from a dataset.
    TZEBAO* SourceOperator = nullptr;
    TZEBDataSet* SourceDataSet = nullptr;
    // Not selected by the query: never copied nor shown.
    bool Hidden = false;
    std::int32_t SourceFieldNo = 0;
    bool Computed = false;
    bool Aggregate = false;
    // Owned when computed.
    std::unique_ptr<TZEBExpression> Expression;
    // The table the field comes from, by name and FROM alias: a qualified
    // name still finds it once the operators between have materialised and
    // let their tables go.
    std::string OriginTable;
    std::string OriginAlias;
    // The physical name the source operator gave the field when this
    // operator was built (MakeUniqueFieldNames); trusted while that operator
    // has not materialised.
    std::string PhysicalName;
    bool PhysicalNameKnown = false;
};

// How the table read locks of a query are waited for: each leaf tries
// LeafTries times LeafDelayMs apart; the whole tree is tried Rounds times,
// RoundPauseMs apart, every lock released between rounds. Sleeper nullptr is
// the default environment's.
//
// The data-changing statements take the Commit lock of their table
// in StatementLockTries single tries, StatementLockDelayMs apart; an UPDATE
// that meets a locked row tries the whole statement again up to
// UpdateAttempts times, UpdateAttemptPauseMs apart.
struct TZEBLockRetryPolicy {
    std::int32_t LeafTries = 2;
    std::int32_t LeafDelayMs = 20;
    std::int32_t Rounds = 900;
    std::uint32_t RoundPauseMs = 100;
    std::int32_t StatementLockTries = 1125;
    std::uint32_t StatementLockDelayMs = 80;
    std::int32_t UpdateAttempts = 15;
    std::uint32_t UpdateAttemptPauseMs = 100;
    rtl::Sleeper* Sleeper = nullptr;
};

class TZEBAO : public TZEBExprRowSource {
  public:
    // Takes the children. The result table starts empty, in the session of
    // the right child's result table when there is one, else the left's.
    TZEBAO(std::unique_ptr<TZEBAO> left, std::unique_ptr<TZEBAO> right, std::string table_name,
           std::string alias);
    // Releases a lock a table access still holds, closes the result table and
    // deletes it when it is temporary (errors ignored).
    ~TZEBAO() override;
    TZEBAO(const TZEBAO&) = delete;
    TZEBAO& operator=(const TZEBAO&) = delete;

    // ---- Row stream ---------------------------------------------------------------------
    // This operator's rows are its left child's rows as they come (First,
    // Next and Eof go straight to the child).
    virtual bool PassesRowsThrough() const { return false; }
    virtual void InternalFirst() {}
    virtual void InternalNext() {}
    virtual bool InternalEof() { return false; }
    virtual std::int32_t InternalGetRecordCount();
    virtual void First();
    virtual void Next();
    virtual bool Eof();
    virtual std::int32_t GetRecordCount();

    // ---- Building ------------------------------------------------------------------------
    virtual void MakeUniqueFieldNames();
    // Opens the tree below and materialises this operator when it has
    // children. The outer cursor and operator are those of an enclosing query
    // (subqueries); nullptr otherwise.
    virtual void OpenResult(bool open, TZEBCursor* outer_cursor, TZEBAO* outer_operator);
    virtual void SetRowLimits(std::int64_t first_row, std::int64_t row_count);
    // items[0..last_index] become the projection; kOperatorFieldNotFound "Cannot find field %s"
    // for a name no field answers to.
    virtual void BuildFieldList(TZEBFields& items, std::int32_t last_index, bool distinct);
    std::int32_t FindFields(std::string_view name, std::string_view qualifier, bool mark,
                            std::vector<std::int32_t>* positions, bool do_not_mark,
                            bool skip_hidden) override;
    // ";"-lists; membership in the descending and case-insensitive lists
    // ignores case.
    virtual void SetOrderBy(std::string_view fields, std::string_view descending_fields,
                            std::string_view case_insensitive_fields);

    // Becomes the filter, or is joined to the existing one by AND.
    void AddFilterExpression(std::unique_ptr<TZEBExpression> expression);
    // Planning view of the tree.
    TZEBExprRowSource* LeftInput() override { return left_.get(); }
    TZEBExprRowSource* RightInput() override { return right_.get(); }
    void TakeFilterCondition(std::unique_ptr<TZEBExpression> condition) override {
        AddFilterExpression(std::move(condition));
    }
    void SetIntoTable(bool in_memory, bool immediate, std::string_view table_name,
                      std::string_view database_name);
    void SetDistinct(std::string_view fields);

    // ---- Field access --------------------------------------------------------------------
    void GetFieldValue(TZEBVariant& value, std::int32_t field_no, bool allow_hidden) override;
    TZEBDataType GetFieldDataType(std::int32_t field_no) override;
    std::int32_t GetFieldSize(std::int32_t field_no) override;
    std::int32_t GetFieldPrecision(std::int32_t field_no) override;
    std::string GetFieldName(std::int32_t field_no) override;
    bool IsGroupByOperator() const override { return group_by_; }
    bool NamesQualifier(std::string_view qualifier) override;
    std::string GetPhysicalFieldName(std::int32_t field_no, bool own_name);
    std::int32_t GetProjectedFieldNo(std::int32_t index) const;
    // The display name of the index-th projected field (from 0); kOrderByFieldNumberInvalid beyond
    // the projection.
    std::string GetOrderByFieldName(std::int32_t index) const;
    // The first field whose name or display name is name (ignoring case); -1.
    std::int32_t FindFieldByName(std::string_view name) const;

    // ---- Running again --------------------------------------------------------------------
    // Materialising keeps the children and the field links to them, so that
    // Refill can fill the result again (the root of a kept prepared query).
    // read_by_parent: an operator inside a kept tree, which the operator
    // above reads through its fields; those read its result table between
    // fills, as they do after an ordinary materialisation.
    void KeepSources(bool read_by_parent = false) noexcept {
        keep_sources_ = true;
        read_by_parent_ = read_by_parent;
    }
    bool KeepsSources() const noexcept { return keep_sources_; }
    // The operator above reads this kept operator's result table.
    bool ReadByParent() const noexcept { return read_by_parent_; }
    // The result table emptied and filled again from the kept children, as
    // their tables and filters are now; kept operators below are filled
    // again first.
    void Refill();
    // The rows a Refill would store, handed one by one to visit (which
    // answers whether to go on) and not stored: for a kept root with no
    // filter, order, limits or DISTINCT of its own, whose result table
    // nothing reads (see TZEBAOGroupBy::ReadsKeptGroupInPlace).
    void VisitRefilledRows(const std::function<bool()>& visit);
    // The fields a result table would show, in order.
    std::vector<std::int32_t> ShownFields() const;
    // The condition this operator itself applies; nullptr when none.
    TZEBExpression* OwnFilter() const noexcept { return filter_.get(); }
    // That condition, taken from the operator (which then applies none).
    std::unique_ptr<TZEBExpression> TakeOwnFilter() noexcept { return std::move(filter_); }

    // ---- Rows held in memory ------------------------------------------------------------
    // An operator that only a join above it reads may keep its rows as values
    // in memory instead of a result table (see HoldRowsWhenMaterialised). Its
    // First, Next, Eof, record count and field values then come from there.
    bool HoldsRows() const noexcept { return held_ != nullptr; }
    // The row the operator stands on, and a return to it (a merge's run start).
    std::size_t HeldPosition() const noexcept;
    void GotoHeldPosition(std::size_t position) noexcept;
    // The fields the held rows are sorted by, ascending integers, in order.
    const std::vector<std::int32_t>& HeldOrder() const noexcept;
    // When it materialises, the operator keeps its rows in memory if it can
    // (no BLOB kept, integer ascending order, within HeldValueLimit), else it
    // fills its result table. Only an operator above it that reads it
    // through First, Next and its fields alone (a join, a kept single group)
    // asks for this.
    void HoldRowsWhenMaterialised() noexcept { hold_rows_ = true; }
    // When it materialises, the operator only counts its rows: the parent
    // asks for nothing but their number (a single group of COUNT(*) alone).
    // Its First, Next, Eof and record count come from the count; every
    // field reads NULL.
    void CountRowsWhenMaterialised() noexcept {
        hold_rows_ = true;
        count_rows_only_ = true;
    }
    // The most values (rows times fields kept) one operator holds; one that
    // would hold more fills a result table as before. Tests lower it to
    // compare both ways.
    static std::int64_t HeldValueLimit() noexcept;
    static void SetHeldValueLimit(std::int64_t limit) noexcept;

    // ---- Locking helpers over the tree ----------------------------------------------------
    // Opens the dataset of every table-access leaf, left subtree first. A leaf
    // that fails is closed again, its message goes into error_message (when
    // given) and the answer is false.
    bool OpenTables(std::string* error_message = nullptr);
    // A read lock on every leaf's table (tries and pause from the policy).
    bool LockTables(const TZEBLockRetryPolicy& policy = {});
    bool UnlockTables();

    // ---- State ---------------------------------------------------------------------------
    bool IsTableAccess() const noexcept { return table_access_; }
    bool Materialised() const noexcept { return materialised_; }
    bool FieldListBuilt() const noexcept { return field_list_built_; }
    bool HasComputedFields() const noexcept { return computed_fields_; }
    bool Locked() const noexcept { return locked_; }
    bool IsDistinctSet() const noexcept { return distinct_; }
    const std::string& TableName() const noexcept { return table_name_; }
    const std::string& Alias() const noexcept { return alias_; }

    // ---- Derived tables --------------------------------------------------------------------
    // The operator is the root of a derived table that its FROM clause calls
    // name. Seen from the query around it, it answers to that name only and
    // shows only its visible columns, each under the name the derived table
    // shows it by; the names of the tables inside are its own query's, and
    // its own conditions look them up while it opens or fills again.
    void NameDerivedTable(std::string name);
    bool IsDerivedTable() const noexcept { return derived_; }
    const std::string& DerivedTableName() const noexcept { return derived_name_; }
    // Whether the query around this operator sees field field_no: every
    // field of an operator that is no derived table (a name found marks it
    // selected), only the visible columns of a derived table.
    bool ShowsOutside(std::int32_t field_no) const;
    // The name the query around this operator finds field field_no by.
    const std::string& OutsideName(std::int32_t field_no) const;
    // Whether field field_no has a value to read: its chain of source
    // operators ends in a dataset or a computed value, never in a column a
    // derived table does not show (nor in a field whose link is gone).
    bool Readable(std::int32_t field_no) const;
    // The first such field, which keeps the rows of an operator whose parent
    // reads none of its fields; 0 when none is.
    std::int32_t FirstReadableField() const;
    // A condition of the query around a derived table that shows its columns
    // under other names, or limits its rows, is evaluated above it.
    bool TakesConditions() override;
    // An aliased table whose own name another table of its query is called
    // by answers to its alias only: in "FROM C x JOIN A c", c is A's alias
    // and C no longer answers to it. Nothing changes for other operators.
    void AnswerToAliasOnly();
    // The INTO target the result is written to; empty when the operator does
    // not (or no longer) carry one.
    const std::string& IntoTableName() const noexcept { return into_table_name_; }
    // The result table; a table access's dataset. nullptr never.
    TZEBTable& ResultTable() const noexcept { return *result_table_; }
    std::int32_t FieldCount() const noexcept { return static_cast<std::int32_t>(fields_.size()); }
    const TZEBFieldLink& Field(std::int32_t field_no) const;
    const std::vector<std::int32_t>& Projection() const noexcept { return projection_; }
    TZEBAO* Left() const noexcept { return left_.get(); }
    TZEBAO* Right() const noexcept { return right_.get(); }
    std::int64_t FirstRow() const noexcept { return first_row_; }
    std::int64_t RowCount() const noexcept { return row_count_; }
    bool HasOrderBy() const noexcept { return order_by_fields_ != nullptr; }
    bool NoTemporaryFiles() const noexcept { return no_temporary_files_; }

    // ---- ORDER BY -------------------------------------------------------------------------
    // The three lists, nullptr when there is no ORDER BY.
    rtl::TStringList* OrderByFields() const noexcept { return order_by_fields_.get(); }
    rtl::TStringList* OrderByDirections() const noexcept { return order_by_directions_.get(); }
    rtl::TStringList* OrderByCases() const noexcept { return order_by_cases_.get(); }
    void FreeOrderBy() noexcept;
    // When the result table has no current index: one for the ORDER BY lists,
    // found or created, becomes current. kOperatorResultMissing without a result table.
    void ApplyOrderBy(bool free_lists);
    // The lists as ";"-lists of fields, descending and case-insensitive ones.
    void FormatOrderByLists(std::string& fields, std::string& descending,
                            std::string& case_insensitive) const;

  protected:
    void SetTableAccess() noexcept { table_access_ = true; }
    void SetGroupBy() noexcept { group_by_ = true; }
    void SetMaterialised(bool value) noexcept { materialised_ = value; }
    void SetNoTemporaryFiles(bool value) noexcept { no_temporary_files_ = value; }
    // The operator's dataset takes the place of its result table.
    void ReplaceResultTable(std::unique_ptr<TZEBTable> table);
    TZEBFieldLink& AddField();
    std::vector<std::unique_ptr<TZEBFieldLink>>& Fields() noexcept { return fields_; }
    TZEBExpression* Filter() const noexcept { return filter_.get(); }
    // Appends an output field that reads field_no of the child (table
    // expression, TOP and join operators). shown_name: the child's display
    // name where its field list is built; a join keeps the stored name.
    void AddChildField(TZEBAO& child, std::int32_t field_no, bool shown_name = true);
    // A field whose name an earlier one has gets "_1" (then further digits)
    // appended, as MakeUniqueFieldNames does, the names themselves kept.
    // named_before (may be nullptr): an operator whose fields were named
    // before and whose names and hidden flags this one's first fields
    // repeat; their names are then taken over instead of made again.
    void MakeFieldNamesDistinct(TZEBAO* named_before = nullptr);
    // The display names of the repeated columns the statement named itself
    // (field number, column name), so that no two columns of the result
    // are shown under one name.
    void NameRepeatedColumns(const std::vector<std::pair<std::int32_t, std::string>>& made);
    // Naming over a list of entries of which only some have a field here (a
    // join leaves out what nothing above it can name): the names come out as
    // they would for the whole list. The entries of the last naming, given
    // names, hidden flags and made names, are read by the operator built
    // next. NameEntries appends given and hidden to named_before's entries
    // (taken over, named before) or, with nullptr, names them alone.
    std::size_t NamedCount() const noexcept;
    const std::string& GivenName(std::size_t entry) const;
    bool GivenHidden(std::size_t entry) const;
    const std::string& MadeName(std::size_t entry) const;
    void NameEntries(TZEBAO* named_before, std::vector<std::string> given,
                     std::vector<bool> hidden);
    // The name a column shown as display takes in a result that shows the
    // columns of shown (upper-cased names) before it: a name shown before
    // gets "_1", "_2", ... appended, as the cursor's projection does with an
    // alias. The name taken joins shown.
    static std::string NextShownName(const std::string& display,
                                     std::unordered_set<std::string>& shown);
    // Exchanges the two children; the output fields keep linking to the
    // same child operators (a join puts its smaller input left).
    void SwapChildren() noexcept { left_.swap(right_); }
    // True when the expression holds a sub-select (nullptr: false).
    static bool HasSubSelect(const TZEBExpression* expression);
    // Before the children open: when this operator's computed fields, filter
    // or the given condition hold a sub-select, the operators below keep
    // every field in their results.
    void KeepFieldsForSubSelects(const TZEBExpression* condition);
    // Hook: the operator answers a qualified name only through its children
    // (and its own table name or alias), as a join does.
    virtual bool AnswersQualifiersThroughChildren() const { return false; }
    // The operator's fields read the same child field on every row of a
    // walk (a join; not a set operator, whose fields change sides).
    virtual bool FieldLinksStayWhileWalked() const { return false; }

    // ---- Hooks of the operators that come later ------------------------------------------
    // Opens each child (not as the root). A set operator opened its children
    // when it was made and only sorts them here.
    virtual void OpenChildren(TZEBCursor* outer_cursor, TZEBAO* outer_operator);
    // Between opening the children and materialising: a join puts the smaller
    // input left, a group-by operator makes its second dataset.
    virtual void PrepareChildren(TZEBCursor* outer_cursor, TZEBAO* outer_operator) {
        (void)outer_cursor;
        (void)outer_operator;
    }
    // The first rows this operator keeps under row limits are the first in
    // its ORDER BY, so its child is sorted before they are taken. TOP takes
    // its child's first rows as they come: an ORDER BY an operator above
    // gives it (a join's keys) sorts what it kept.
    virtual bool LimitsFollowOrderBy() const { return true; }
    // A set operator reads its dataset fields by visible number while it is
    // opened as root or has not built its field list.
    virtual bool ReadsVisibleFieldNumbers() const { return false; }
    // A join without a filter hands DISTINCT down to its children.
    virtual bool IsJoinWithoutFilter() const { return false; }
    // Frees what a group-by operator keeps beside its children.
    virtual void ReleaseAfterMaterialise() {}
    // A value of the child's current row that this operator holds itself
    // (a join that read its inner input into memory); nullptr when the value
    // is to be read from the child.
    // Asked only while HoldsValues() is set.
    virtual const TZEBVariant* HeldValue(const TZEBAO* child, std::int32_t field_no) const {
        (void)child;
        (void)field_no;
        return nullptr;
    }
    // The only field of this operator that reads field child_field of child,
    // when the operator knows it without looking through its fields; -1 when
    // it does not (then every field is looked at).
    virtual std::int32_t FieldOfChild(const TZEBAO& child, std::int32_t child_field) const {
        (void)child;
        (void)child_field;
        return -1;
    }
    // The held value HeldValue would give, straight into target when it is
    // of the given type and size (not a text or BLOB): 1 when done (null
    // tells whether it is NULL, target then untouched), -1 when the value is
    // to be read from the child, 0 when HeldValue is to be asked. A type
    // None gives 0 for every held value.
    virtual int CopyHeldValue(const TZEBAO* child, std::int32_t field_no, TZEBStorageType type,
                              std::int32_t size, std::byte* target, bool& null) const {
        (void)child;
        (void)field_no;
        (void)type;
        (void)size;
        (void)target;
        (void)null;
        return holds_values_ ? 0 : -1;
    }
    bool HoldsValues() const noexcept { return holds_values_; }
    void SetHoldsValues(bool value) noexcept { holds_values_ = value; }
    // UNION ALL: the left child's temporary result becomes this operator's
    // (TakeLeftResult), so that only the right child's rows are copied. A
    // chain of n UNION ALLs then copies each row once, not up to n times.
    virtual bool AdoptsLeftResult() { return false; }
    // The left child's temporary result table becomes the result table when
    // it has exactly this operator's fields and this operator keeps every
    // row as it comes; false, nothing changed, otherwise.
    bool TakeLeftResult();

    // The dataset and field a field's chain of source operators ends in,
    // when no side on the way reads as NULL. held (when given) receives the
    // value an operator on the way holds for it instead, else nullptr.
    bool FindDataSetSource(std::int32_t field_no, TZEBDataSet*& dataset, std::int32_t& source_no,
                           bool& physical, const TZEBVariant** held = nullptr);

    const std::vector<std::string>& DistinctFields() const noexcept { return distinct_list_; }
    const std::vector<std::int32_t>& DistinctFieldNumbers() const noexcept {
        return distinct_numbers_;
    }

    void Materialise();

  private:
    // Every field read passes here: the test stays inline, the raise does not.
    void CheckFieldNo(std::int32_t field_no, std::int32_t code) const {
        if (field_no < 0 || field_no >= FieldCount()) RaiseInvalidFieldNo(field_no, code);
    }
    [[noreturn]] void RaiseInvalidFieldNo(std::int32_t field_no, std::int32_t code) const;
    std::int32_t FindAllFields(std::string_view qualifier, bool mark,
                               std::vector<std::int32_t>* positions,
                               std::vector<std::int32_t>& matched);
    // A derived table seen from the query around it (not while it opens or
    // fills again, when its own names are looked up).
    bool SeenFromOutside() const noexcept { return derived_ && own_names_ == 0; }
    // FindFields of a derived table seen from outside: its name, its
    // visible columns.
    std::int32_t FindShownColumns(std::string_view name, std::string_view qualifier, bool mark,
                                  std::vector<std::int32_t>* positions, bool do_not_mark);
    // Opens or fills a child again; a derived table child looks up its own
    // names meanwhile.
    void OpenChild(TZEBAO& child, TZEBCursor* outer_cursor, TZEBAO* outer_operator);
    void RefillChild(TZEBAO& child);
    // Qualifiers the tree below may answer to, as a Bloom filter over their
    // case-folded names: a qualified lookup skips a subtree whose filter
    // lacks the qualifier instead of walking all of it (a chain of n joins
    // otherwise walks the whole chain for every qualified name, n² in all).
    // Every bit is set where the subtree is not only joins over tables.
    using QualifierBits = std::array<std::uint64_t, 8>;
    const QualifierBits& QualifiersBelow();
    bool MayAnswerQualifier(std::string_view qualifier);
    void KeepEveryFieldBelow();
    bool ReadsDataSetPhysically() const;
    void PrepareResultTable();
    // The fields outside the projection that nothing reads after the fill
    // become hidden (not stored in the result).
    void LeaveOutUnshownFields();
    void CopyRows();
    void FinishMaterialise();
    // Rows go straight to the result table's cursor (see CopyRows).
    bool AppendsThroughCursor() const;
    // How a field reaches the result record, worked out once per source. A
    // field read from a dataset whose value lies in the source record as the
    // result record stores it (same storage type and size, not a BLOB) is
    // copied byte for byte: the layouts of both records are looked up once,
    // not per row. The source dataset and its cursor are remembered with it,
    // because a set operator's fields change the dataset they read when the
    // walk moves to the other side, and a reopened dataset may lay out its
    // record anew.
    // A shown field taken as bytes of the one source record.
    struct ByteCopy {
        std::int32_t SourceField = 0;
        std::int32_t SourceOffset = 0;
        std::int32_t TargetField = 0;
        std::int32_t TargetOffset = 0;
        std::size_t Size = 0;
    };
    // A shown field this operator computes, beside byte copies of the one
    // source record: its expression is asked on each row and a value of the
    // result field's own type and size goes into the record as it is.
    struct ComputedCopy {
        std::int32_t FieldNo = 0;
        std::int32_t ResultField = 0;
        // The result field, when it could be resolved.
        bool TargetKnown = false;
        std::int32_t TargetField = 0;
        std::int32_t TargetOffset = 0;
        TZEBStorageType TargetType = TZEBStorageType::None;
        std::int32_t TargetSize = 0;
    };
    // A temporary result takes its records by runs of at most this many rows
    // and bytes.
    static constexpr std::int32_t kLargestAppendRun = 64;
    static constexpr std::int32_t kLargestAppendRunBytes = 64 * 1024;
    struct CopyStep {
        TZEBDataSet* Source = nullptr;
        const TZEBCursor* SourceCursor = nullptr;
        std::int32_t SourceNo = -1;
        bool Physical = false;
        // The bytes can be copied as they are.
        bool Bytes = false;
        std::int32_t SourceField = 0;
        std::int32_t SourceOffset = 0;
        std::int32_t Size = 0;
        std::int32_t TargetField = 0;
        std::int32_t TargetOffset = 0;
        // The result field as a held value (a join's row in memory) meets it.
        bool TargetKnown = false;
        TZEBStorageType TargetType = TZEBStorageType::None;
        std::int32_t TargetSize = 0;

        // A join's field read from a table child's dataset: the child, its
        // field and where that reads, found at the first row of the fill
        // numbered RouteFill, so that later rows do not walk the links.
        TZEBAO* RouteChild = nullptr;
        std::int32_t RouteChildField = -1;
        TZEBDataSet* RouteDataSet = nullptr;
        std::int32_t RouteSourceNo = 0;
        bool RoutePhysical = true;
        std::uint64_t RouteFill = 0;

        void ResolveTarget(const TZEBCursor& target, std::int32_t result_field);
        void Resolve(TZEBDataSet& dataset, std::int32_t source_no, bool physical,
                     const TZEBCursor& target, std::int32_t result_field);
    };
    // The table whose rows this operator passes on as they come, when they
    // can be read by a walk of its dataset (TZEBDataSet::WalksRows): a view
    // of one table with the table's dataset on a row. Else nullptr.
    TZEBTable* WalkedRowSource() const;
    // The source of a field as FindDataSetSource finds it, through the
    // step's route where the field has one for this fill.
    bool FindCopySource(std::int32_t field_no, CopyStep& step, TZEBDataSet*& dataset,
                        std::int32_t& source_no, bool& physical, const TZEBVariant*& held);
    // A field on its route into direct's record, when the route's bytes are
    // known; false (nothing written) when the general copy is to decide.
    bool CopyOnRoute(CopyStep& step, TZEBCursor& direct);
    // A held value into target's result field when it is NULL or of the
    // field's own type and size (not a text or BLOB); false, nothing
    // written, otherwise or while the result field is not resolved.
    static bool CopyHeldToTarget(const CopyStep& step, const TZEBVariant& held, void* target);
    // Into the result table's record being appended; direct is its cursor
    // when the record is put together beside the dataset, else nullptr.
    // rows: the records the row's datasets showed so far while it is copied.
    void CopyFieldToResult(std::int32_t field_no, std::int32_t result_field, TZEBCursor* direct,
                           CopyStep& step,
                           std::vector<std::pair<TZEBDataSet*, const std::byte*>>& rows);
    // A computed shown field's copy into the result field result_field of
    // target, the cursor the rows are appended through.
    ComputedCopy ResolveComputedCopy(const TZEBCursor& target, std::int32_t field_no,
                                     std::int32_t result_field) const;
    // The computed field's value on this row into direct's record, as
    // CopyFieldToResult puts it there.
    void CopyComputedToResult(const ComputedCopy& copy, TZEBCursor& direct);
    // Each of copies in turn; kept out of line, so that a row of bytes only
    // is put together as tightly as before.
    [[gnu::noinline]] void CopyComputedFields(const std::vector<ComputedCopy>& copies,
                                              TZEBCursor& direct);
    void ResolveDistinct();
    void DeleteTemporaryResult() noexcept;
    // Walks the rows into memory, sorted by the ORDER BY a join above set;
    // false (nothing held) when they are to fill the result table instead.
    bool HoldRows();
    // The held value of field_no on the current row; nullptr beyond the rows
    // or for a field not kept.
    const TZEBVariant* HeldRowValue(std::int32_t field_no) const noexcept;

    bool open_ = false;
    bool table_access_ = false;
    bool alias_only_ = false;
    bool derived_ = false;
    std::string derived_name_;
    // By field number: the name a derived table shows the field by; empty
    // for a field it does not show.
    std::vector<std::string> shown_names_;
    // Nonzero while the derived table opens or fills again.
    std::int32_t own_names_ = 0;
    bool group_by_ = false;
    std::unique_ptr<TZEBExpression> filter_;
    std::int64_t row_count_ = -1;
    std::int64_t first_row_ = -1;
    bool field_list_built_ = false;
    std::string into_table_name_;
    bool into_in_memory_ = false;
    bool into_immediate_ = false;
    std::string into_database_name_;
    std::string table_name_;
    std::string alias_;
    bool materialised_ = true;
    std::unique_ptr<TZEBTable> result_table_;
    // The result table was created here in the TEMP database.
    bool result_temporary_ = false;
    std::vector<std::int32_t> projection_;
    bool left_null_ = false;
    bool right_null_ = false;
    // The child stands for the NULL side of an outer join's row.
    bool OnNullSide(const TZEBAO* child) const {
        return (child == left_.get() && left_null_) || (child == right_.get() && right_null_);
    }
    bool distinct_ = false;
    std::vector<std::string> distinct_list_;
    std::vector<std::int32_t> distinct_numbers_;
    std::unique_ptr<rtl::TStringList> order_by_fields_;
    std::unique_ptr<rtl::TStringList> order_by_directions_;
    std::unique_ptr<rtl::TStringList> order_by_cases_;
    bool computed_fields_ = false;
    bool locked_ = false;
    bool no_temporary_files_ = false;
    bool holds_values_ = false;
    bool keep_sources_ = false;
    bool read_by_parent_ = false;
    // A kept operator read by its parent: where its fields read from while
    // it fills (its children), set aside while they read its result table.
    struct SourceLink {
        TZEBAO* Operator = nullptr;
        TZEBDataSet* DataSet = nullptr;
        std::int32_t FieldNo = 0;
    };
    std::vector<SourceLink> source_links_;
    // The fields read the result table (after a fill) or the children
    // (while filling).
    void SaveSourceLinks();
    void ReadFromResult();
    void ReadFromSources() noexcept;
    // Refill of a kept operator that holds its rows in memory.
    void RefillHeld();
    bool hold_rows_ = false;
    bool count_rows_only_ = false;
    struct HeldRows;
    std::unique_ptr<HeldRows> held_;
    // The held rows of the last fill while a refill reads them again.
    std::unique_ptr<HeldRows> spare_held_;
    struct NamingMemo;
    // Names memo's entries from from on; those before keep their names.
    static void NameFrom(NamingMemo& memo, std::size_t from);
    // Left by the last naming of the fields, for the operator built next
    // over this one.
    std::unique_ptr<NamingMemo> naming_;
    std::vector<std::unique_ptr<TZEBFieldLink>> fields_;
    QualifierBits qualifiers_below_{};
    bool qualifiers_below_known_ = false;
    // The value a computed or held field passes through on its way into the
    // result record.
    TZEBVariant copy_value_;
    // Counts the fills of the result (CopyRows), for the routes of CopyStep.
    std::uint64_t copy_fills_ = 0;
    // The record a kept root's refill puts each row together in, kept from
    // refill to refill (refill_record_size_ bytes).
    MemBlock refill_record_;
    // The byte copies of the last fill, their room kept for the next.
    std::vector<ByteCopy> refill_byte_copies_;
    // The computed fields' copies of the last fill that found its rows'
    // other fields as bytes of one record (a kept root's serve its refills).
    std::vector<ComputedCopy> computed_copies_;
    std::int32_t refill_record_size_ = 0;
    // A kept root's copy plan, worked out at its first fill and used by
    // every refill into the same result cursor; with it the source whose
    // record gave every shown field as bytes (nullptr until known).
    std::vector<CopyStep> refill_plan_;
    const TZEBCursor* refill_plan_target_ = nullptr;
    TZEBDataSet* refill_bytes_source_ = nullptr;
    const TZEBCursor* refill_bytes_cursor_ = nullptr;
    // refill_byte_copies_ holds the copies of that source under the plan.
    bool refill_byte_copies_ready_ = false;
    // Refill is copying: the result table's dataset is not read again.
    bool refilling_ = false;
    // The refill's result cursor as the local engine's, when it is one.
    const TZEBCursor* refill_plain_of_ = nullptr;
    TZEBLocalCursor* refill_plain_ = nullptr;
    // What refill_plain_ answered to AppendsPlainRecords.
    bool refill_append_plain_ = false;
    // The fresh record of the refill's result cursor (refill_blank_size_
    // bytes), once the first refill made one.
    MemBlock refill_blank_;
    const TZEBCursor* refill_blank_of_ = nullptr;
    std::int32_t refill_blank_size_ = 0;
    std::unique_ptr<TZEBAO> left_;
    std::unique_ptr<TZEBAO> right_;

  protected:
    bool& LeftNull() noexcept { return left_null_; }
    bool& RightNull() noexcept { return right_null_; }
};

// Opens every table of the tree and takes its read locks in rounds as the
// policy says; the locks are released when the holder goes, on every path.
// A table that cannot be opened raises kQueryTableLockedBy "Table is locked: %s" with the
// original message; locks still refused after the last round raise kQueryTableLocked
// "Table is locked"; a release between rounds that fails kQueryTableNotUnlockedForRetry "Cannot
// unlock table".
class TZEBAOTableLocks {
  public:
    explicit TZEBAOTableLocks(TZEBAO& root, const TZEBLockRetryPolicy& policy = {});
    ~TZEBAOTableLocks();
    TZEBAOTableLocks(const TZEBAOTableLocks&) = delete;
    TZEBAOTableLocks& operator=(const TZEBAOTableLocks&) = delete;
    // Releases now; kQueryTableNotUnlocked "Cannot unlock table" when that fails.
    void Release();

  private:
    TZEBAO* root_;
    bool held_ = false;
};

}  // namespace zeb
